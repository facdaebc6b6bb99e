"""client/proxies.cpp: the body of every proxy member and free function, each
one run of the call sequence of client/call.h over its entry point."""

from __future__ import annotations

from cpp_protocols import arg_name, params, result_type, signature
from cpp_proxies import constructor_name
from cpp_types import cpp_type
from idl import Api, Operation, TypeRef

PATH = "client/proxies.cpp"


def _lower(api: Api, t: TypeRef, value: str) -> str:
    return {
        "integer": value,
        "bool": f"client::lowerBool({value})",
        "object": f"{value}.cloneHandle()",
        "text": f"client::lowerText({value})",
        "serialised": f"client::lowerValue({value})",
    }[api.lowering(t)]


def _lift(api: Api, t: TypeRef, direct: str) -> str:
    return {
        "integer": direct,
        "bool": f"client::liftBool({direct})",
        "object": f"FfiConverterType{t.name}::lift({direct})",
        "text": f"client::liftText({direct})",
        "serialised": f"client::liftValue<{cpp_type(t)}>({direct})",
    }[api.lowering(t)]


def _body(api: Api, op: Operation) -> list[str]:
    """Statements of one operation: the entry-point call inside the call
    sequence, its result lifted; a call that cannot fail wrapped so that any
    failure stops the process."""
    policy = "client::ErrorPolicy::liftsFfiError" if op.throws else "client::ErrorPolicy::none"
    call = [f"client::callCore({policy}, [&](CoreCallStatus* status) {{"]
    args = []
    if op.kind == "method":
        call.append("    const auto receiver = cloneHandle();")
        args.append("receiver")
    for a in op.args:
        lowered = f"lowered_{a.name}"
        call.append(f"    const auto {lowered} = {_lower(api, a.type, arg_name(a))};")
        args.append(lowered)
    args.append("status")
    call.append(f"    return {api.operation_symbol(op)}({', '.join(args)});")
    call.append("})")

    if op.result is None:
        call[-1] += ";"
        statements = call
    else:
        first = _lift(api, op.result, "\x00").split("\x00")
        call[0] = f"return {first[0]}{call[0]}"
        call[-1] += first[1] + ";"
        statements = call
    if op.throws:
        return statements
    wrapped = ["return client::stopOnFailure([&] {"] if op.result else ["client::stopOnFailure([&] {"]
    wrapped += ["    " + s for s in statements]
    wrapped.append("});")
    return wrapped


def _define(out: list[str], head: str, body: list[str]) -> None:
    out.append(head + " {")
    out += ["    " + s for s in body]
    out.append("}")
    out.append("")


def render(api: Api) -> str:
    out = [
        "// Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        '#include "client/proxies.h"',
        "",
        '#include "api/c_api.h"',
        '#include "client/call.h"',
        "",
        "namespace quillet::api {",
        "",
    ]
    for obj in api.objects:
        name = obj.name
        out += [
            f"{name}::{name}(UnsafeFromHandle, std::uint64_t handle) noexcept : handle(handle) {{}}",
            "",
            f"{name}::{name}(NoHandle) noexcept : handle(0) {{}}",
            "",
            f"{name}::~{name}() {{",
            f'    client::releaseHandle(handle, &{api.free_symbol(obj)}, "{name}");',
            "}",
            "",
            f"std::uint64_t {name}::cloneHandle() const noexcept {{",
            f'    return client::cloneHandle(handle, &{api.clone_symbol(obj)}, "{name}");',
            "}",
            "",
        ]
        for op in obj.constructors:
            head = (f"std::shared_ptr<{name}> {name}::{constructor_name(op)}"
                    f"({params(api, op)})")
            _define(out, head, _body(api, op))
        for op in obj.methods:
            _define(out, signature(api, op, name), _body(api, op))
    for op in api.functions:
        _define(out, signature(api, op), _body(api, op))
    out += ["} // namespace quillet::api", ""]
    return "\n".join(out)
