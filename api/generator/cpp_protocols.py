"""client/protocols.h: one abstract class per object of the interface, whose
pure virtual members are the object's methods in order. Interface code holds
core objects through them (std::shared_ptr<FfiDocumentProtocol>), so tests
can stand fakes in for the proxies.

Also the C++ signatures of operations, shared by the proxies and the fakes."""

from __future__ import annotations

from cpp_types import cpp_type
from idl import Api, Object, Operation, TypeRef

PATH = "client/protocols.h"

_BY_VALUE = ("u8", "u32", "u64", "i64", "f64", "bool")


def param_type(api: Api, t: TypeRef) -> str:
    if api.lowering(t) == "object":
        return f"const {t.name}&"
    if t.kind == "primitive" and t.name in _BY_VALUE:
        return cpp_type(t)
    return f"const {cpp_type(t)}&"


def result_type(api: Api, t: TypeRef | None) -> str:
    if t is None:
        return "void"
    if api.lowering(t) == "object":
        return f"std::shared_ptr<{t.name}>"
    return cpp_type(t)


def method_name(op: Operation) -> str:
    return op.cpp_camel


def arg_name(arg) -> str:
    return arg.cpp_camel


def params(api: Api, op: Operation) -> str:
    return ", ".join(f"{param_type(api, a.type)} {arg_name(a)}" for a in op.args)


def signature(api: Api, op: Operation, owner: str = "") -> str:
    """`R name(params)`, qualified by `owner::` when given."""
    qualified = f"{owner}::{method_name(op)}" if owner else method_name(op)
    return f"{result_type(api, op.result)} {qualified}({params(api, op)})"


def failure_note(op: Operation) -> str:
    return ("throws FfiError or FfiInternalError" if op.throws
            else "cannot fail: a failure stops the process")


def protocol_name(obj: Object) -> str:
    return obj.name + "Protocol"


def render(api: Api) -> str:
    out = [
        "// Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        "// The roles of the core's objects: one abstract class per object, its",
        "// methods in the object's order. The proxies of client/proxies.h",
        "// answer them by calling the core; tests answer them with fakes.",
        "#pragma once",
        "",
        '#include "api/types.h"',
        "",
        "#include <cstdint>",
        "#include <memory>",
        "#include <optional>",
        "#include <string>",
        "#include <vector>",
        "",
        "namespace quillet::api {",
        "",
    ]
    for obj in api.objects:
        out.append(f"class {obj.name};")
    out.append("")
    for obj in api.objects:
        name = protocol_name(obj)
        out.append(f"class {name} {{")
        out.append("public:")
        out.append(f"    virtual ~{name}() = default;")
        out.append("")
        for op in obj.methods:
            out.append(f"    // {failure_note(op)}")
            out.append(f"    virtual {signature(api, op)} = 0;")
        out.append("")
        out.append("protected:")
        out.append(f"    {name}() = default;")
        out.append(f"    {name}(const {name}&) = default;")
        out.append(f"    {name}& operator=(const {name}&) = default;")
        out.append("};")
        out.append("")
    out.append("} // namespace quillet::api")
    out.append("")
    return "\n".join(out)
