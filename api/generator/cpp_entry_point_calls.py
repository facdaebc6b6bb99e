"""core/testing/entry_point_calls.h: for the core library's tests, one call of
every operation's entry point with its arguments drawn, in declared order,
from a test's argument source, and its result handed back to that source to
be released."""

from __future__ import annotations

from cpp_types import cpp_type
from idl import Api, Operation

PATH = "core/testing/entry_point_calls.h"


def _argument(api: Api, t) -> str:
    lowering = api.lowering(t)
    if lowering == "integer":
        return f"s.template integer<{api.c_type(t)}>()"
    if lowering == "bool":
        return "s.boolean()"
    if lowering == "object":
        return f's.handle("{t.name}")'
    if lowering == "text":
        return "s.text()"
    return f"s.template value<{cpp_type(t)}>()"


def _call(out: list[str], api: Api, op: Operation) -> None:
    receiver = op.object if op.kind == "method" else ""
    out.append(f'    {{"{api.operation_symbol(op)}", "{receiver}", [](Source& s, CoreCallStatus* status) {{')
    args = []
    if op.kind == "method":
        out.append(f'        const std::uint64_t receiver = s.handle("{op.object}");')
        args.append("receiver")
    for i, a in enumerate(op.args):
        out.append(f"        const auto a{i} = {_argument(api, a.type)};")
        args.append(f"a{i}")
    args.append("status")
    call = f"{api.operation_symbol(op)}({', '.join(args)})"
    lowering = api.lowering(op.result) if op.result else None
    if lowering is None:
        out.append(f"        {call};")
    elif lowering == "object":
        free = api.free_symbol(api.object(op.result.name))
        out.append(f"        s.release_handle({call}, &{free});")
    elif lowering in ("text", "serialised"):
        out.append(f"        s.release_buffer({call});")
    else:
        out.append(f"        (void){call};")
    out.append("    }},")


def render(api: Api) -> str:
    out = [
        "// Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        "#pragma once",
        "",
        '#include "api/c_api.h"',
        '#include "api/types.h"',
        "",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "#include <string_view>",
        "#include <vector>",
        "",
        "namespace quillet::api::testing {",
        "",
        "// One call of an entry point. `Source` hands out the arguments:",
        "//   integer<T>(), boolean() (any byte), text() and value<T>() (a buffer the",
        "//   call takes over), handle(object) (a reference the call takes over);",
        "// and takes back what the call returns: release_buffer(buffer),",
        "//   release_handle(handle, free entry point).",
        "template <class Source> struct EntryPointCall {",
        "    std::string_view symbol;",
        "    std::string_view receiver; // the object of a method, empty otherwise",
        "    void (*call)(Source& s, CoreCallStatus* status);",
        "};",
        "",
        "// Every constructor, method and free function.",
        f"template <class Source> inline const EntryPointCall<Source> kEntryPointCalls[] = {{",
    ]
    for obj in api.objects:
        for op in obj.constructors + obj.methods:
            _call(out, api, op)
    for op in api.functions:
        _call(out, api, op)
    out += ["};", "", "} // namespace quillet::api::testing", ""]
    return "\n".join(out)
