"""core/entry_points.cpp: the core library's definition of every entry point
declared by api/c_api.h (clone, free, constructors, methods, free functions,
checksums), each calling its API object in core/src/ffi through the steps of
core/src/ffi/entry_point.h."""

from __future__ import annotations

from c_api import checksum_prototype, clone_prototype, free_prototype, operation_prototype
from cpp_types import cpp_type
from idl import Api, Operation

PATH = "core/entry_points.cpp"


def _header(object_name: str) -> str:
    """The header of an object's class: FfiWorkspaceIndex in ffi/workspace_index.h."""
    words = []
    for ch in object_name.removeprefix("Ffi"):
        if ch.isupper() and words:
            words.append("_")
        words.append(ch.lower())
    return f"ffi/{''.join(words)}.h"


_LOWER = {
    "integer": "entry::as_integer",
    "bool": "entry::as_bool",
    "object": "entry::as_handle",
    "text": "entry::as_text",
    "serialised": "entry::as_value",
}


def _call_body(api: Api, op: Operation) -> list[str]:
    """Lines that take the arguments over, decode them and call the
    operation, ending in `return <the operation's result>;`."""
    lines = []
    if op.kind == "method":
        lines.append(f"auto self = adopt_handle<{op.object}>(handle);")
    buffers = [a for a in op.args if api.lowering(a.type) in ("text", "serialised")]
    for a in op.args:
        if api.lowering(a.type) == "object":
            lines.append(f"auto arg_{a.name} = adopt_handle<{a.type.name}>({a.cpp});")
    if buffers:
        lines.append(f"auto buffers = entry::take_buffers({', '.join(a.cpp for a in buffers)});")
    call_args = []
    for a in op.args:
        lowering = api.lowering(a.type)
        if lowering == "integer":
            call_args.append(a.cpp)
            continue
        if lowering == "bool":
            lines.append(f'const bool arg_{a.name} = entry::lift_bool({a.cpp}, "{a.name}");')
        elif lowering == "text" and a.type.is_path:
            lines.append(f'auto arg_{a.name} = entry::lift_path(buffers[{buffers.index(a)}], "{a.name}");')
        elif lowering == "text":
            lines.append(f"auto arg_{a.name} = entry::lift_text(buffers[{buffers.index(a)}]);")
        elif lowering == "serialised":
            lift = "lift_paths" if a.type.holds_path() else "lift_value"
            lines.append(f"auto arg_{a.name} = entry::{lift}<{cpp_type(a.type)}>("
                         f'buffers[{buffers.index(a)}], "{a.name}");')
        call_args.append(f"std::move(arg_{a.name})" if lowering != "bool" else f"arg_{a.name}")
    if op.kind == "method":
        callee = f"self->{op.cpp}"
    elif op.kind == "constructor":
        callee = f"{op.object}::{op.cpp}"
    else:
        callee = f"quillet::ffi::{op.cpp}"
    lines.append(f"return {callee}({', '.join(call_args)});")
    return lines


def _operation(out: list[str], api: Api, op: Operation) -> None:
    # The operation runs in an inner scope, so the receiver's reference and
    # every argument are released before the result is lowered.
    lower = _LOWER[api.lowering(op.result)] if op.result else None
    out.append(f"{operation_prototype(api, op)} noexcept {{")
    out.append(f"    {'return ' if op.result else ''}guard_call(status, [&] {{")
    out.append("        auto result = [&] {")
    out += [f"            {line}" for line in _call_body(api, op)]
    out.append("        }();")
    if op.throws:
        lowered = f", {lower}" if lower else ""
        out.append(f"        return entry::finish(status, std::move(result){lowered});")
    elif lower:
        out.append(f"        return {lower}(std::move(result));")
    out.append("    });")
    out.append("}")
    out.append("")


def _void_operation(out: list[str], api: Api, op: Operation) -> None:
    """An operation that can neither fail nor return anything."""
    out.append(f"{operation_prototype(api, op)} noexcept {{")
    out.append("    guard_call(status, [&] {")
    out += [f"        {line}" for line in _call_body(api, op)]
    out.append("    });")
    out.append("}")
    out.append("")


def render(api: Api) -> str:
    headers = sorted({_header(o.name) for o in api.objects} | {"ffi/functions.h"})
    out = [
        "// Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        "// The core library's entry points. Each one runs under guard_call: the",
        "// receiver's handle is taken first, the arguments are decoded in order,",
        "// the operation is called, the references and argument values are",
        "// released, and the result is lowered (see ffi/entry_point.h).",
        '#include "api/c_api.h"',
        '#include "api/checksums.h"',
        '#include "ffi/entry_point.h"',
        '#include "ffi/fault.h"',
        '#include "ffi/handle.h"',
    ]
    out += [f'#include "{h}"' for h in headers]
    out += [
        "",
        "#include <utility>",
        "",
        "using namespace quillet::api;",
        "using namespace quillet::ffi;",
        "",
        'extern "C" {',
        "",
    ]
    for obj in sorted(api.objects, key=lambda o: o.name):
        out.append(f"// {obj.name}")
        out.append("")
        out.append(f"{clone_prototype(api, obj)} noexcept {{")
        out.append("    (void)status; // cloning cannot fail")
        out.append(f"    return clone_handle<{obj.name}>(handle);")
        out.append("}")
        out.append("")
        out.append(f"{free_prototype(api, obj)} noexcept {{")
        out.append(f"    guard_call(status, [&] {{ free_handle<{obj.name}>(handle); }});")
        out.append("}")
        out.append("")
        for op in obj.constructors + obj.methods:
            if op.result is None and not op.throws:
                _void_operation(out, api, op)
            else:
                _operation(out, api, op)
    out.append("// Free functions")
    out.append("")
    for op in api.functions:
        _operation(out, api, op)
    out.append("// API checksums")
    out.append("")
    for op in api.operations():
        out.append(f"{checksum_prototype(api, op)} noexcept {{")
        out.append(f"    return checksum::{op.symbol_words};")
        out.append("}")
        out.append("")
    out += ['} // extern "C"', ""]
    return "\n".join(out)
