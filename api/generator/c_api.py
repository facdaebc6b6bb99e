"""api/c_api.h: the C prototype of every entry point of the core library,
shared by the core (which defines them) and the client (which calls them).
How each value crosses is the model's (Api.lowering, Api.c_type)."""

from __future__ import annotations

from idl import Api, Object, Operation

PATH = "api/c_api.h"

def c_params(api: Api, op: Operation) -> list[str]:
    """Parameters of an operation's entry point: the receiver's handle for a
    method, the arguments in declaration order, the status record."""
    params = ["uint64_t handle"] if op.kind == "method" else []
    params += [f"{api.c_type(a.type)} {a.cpp}" for a in op.args]
    params.append("CoreCallStatus* status")
    return params


def operation_prototype(api: Api, op: Operation) -> str:
    return (f"{api.c_type(op.result)} {api.operation_symbol(op)}"
            f"({', '.join(c_params(api, op))})")


def clone_prototype(api: Api, obj: Object) -> str:
    return f"uint64_t {api.clone_symbol(obj)}(uint64_t handle, CoreCallStatus* status)"


def free_prototype(api: Api, obj: Object) -> str:
    return f"void {api.free_symbol(obj)}(uint64_t handle, CoreCallStatus* status)"


def checksum_prototype(api: Api, op: Operation) -> str:
    return f"uint16_t {api.checksum_symbol(op)}(void)"


def render(api: Api) -> str:
    out = [
        "/* Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        " * Every entry point of the core library: per object its clone and free,",
        " * constructors and methods; the free functions; one API checksum per",
        " * operation. The records and the buffer entry points are api/abi.h. */",
        "#ifndef QUILLET_API_C_API_H",
        "#define QUILLET_API_C_API_H",
        "",
        '#include "api/abi.h"',
        "",
    ]

    def declare(prototype: str) -> None:
        out.append(f"QUILLET_EXPORT {prototype} QUILLET_NOEXCEPT;")

    for obj in sorted(api.objects, key=lambda o: o.name):
        out.append(f"/* {obj.name} */")
        declare(clone_prototype(api, obj))
        declare(free_prototype(api, obj))
        for op in obj.constructors + obj.methods:
            declare(operation_prototype(api, op))
        out.append("")
    out.append("/* Free functions */")
    for op in api.functions:
        declare(operation_prototype(api, op))
    out.append("")
    out.append("/* API checksums, in the order of the client's load-time check */")
    for op in api.operations():
        declare(checksum_prototype(api, op))
    out += ["", "#endif", ""]
    return "\n".join(out)
