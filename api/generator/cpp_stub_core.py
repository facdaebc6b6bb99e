"""client/testing/stub_core_entry_points.cpp: every entry point of the core
library, answered by the scripted stub of client/tests/stub/stub_core.h, so
the client's call sequence can be tested without the real core."""

from __future__ import annotations

from c_api import checksum_prototype, clone_prototype, free_prototype, operation_prototype
from cpp_types import cpp_type
from idl import Api, Operation

PATH = "client/testing/stub_core_entry_points.cpp"


def _operation(out: list[str], api: Api, op: Operation) -> None:
    receiver = "handle" if op.kind == "method" else "0"
    out.append(f"{operation_prototype(api, op)} noexcept {{")
    out.append(f'    auto call = beginCall("{api.operation_symbol(op)}", {receiver});')
    for a in op.args:
        lowering = api.lowering(a.type)
        if lowering == "object":
            out.append(f"    addHandle(call, {a.cpp});")
        elif lowering in ("integer", "bool"):
            out.append(f"    addScalar(call, static_cast<std::uint64_t>({a.cpp}));")
        else:
            out.append(f"    addBuffer(call, {a.cpp});")
    out.append("    const Outcome outcome = finishCall(std::move(call), status);")
    t = op.result
    lowering = api.lowering(t) if t else None
    if t is None:
        out.append("    (void)outcome;")
    elif lowering == "object":
        out.append("    return outcome.code == 0 ? makeHandle() : 0;")
    elif lowering in ("integer", "bool"):
        out.append(f"    return outcome.code == 0 ? static_cast<{api.c_type(t)}>(outcome.direct) : 0;")
    else:
        default = ("Buffer{}" if lowering == "text"
                   else f"Buffer{{defaultValueBytes<{cpp_type(t)}>()}}")
        out.append("    if (outcome.code != 0) {")
        out.append("        return CoreBuffer{};")
        out.append("    }")
        out.append(f"    return makeBuffer(outcome.result ? *outcome.result : {default});")
    out.append("}")
    out.append("")


def render(api: Api) -> str:
    out = [
        "// Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        '#include "stub/stub_core.h"',
        "",
        '#include "api/types.h"',
        "",
        "#include <utility>",
        "#include <vector>",
        "",
        "using namespace quillet::api;",
        "using namespace quillet::client::stub;",
        "",
        'extern "C" {',
        "",
    ]
    for obj in api.objects:
        out.append(f"{clone_prototype(api, obj)} noexcept {{")
        out.append("    return stubClone(handle, status);")
        out.append("}")
        out.append("")
        out.append(f"{free_prototype(api, obj)} noexcept {{")
        out.append("    stubFree(handle, status);")
        out.append("}")
        out.append("")
        for op in obj.constructors + obj.methods:
            _operation(out, api, op)
    for op in api.functions:
        _operation(out, api, op)
    for op in api.operations():
        out.append(f"{checksum_prototype(api, op)} noexcept {{")
        out.append(f'    return answerChecksum("{api.checksum_symbol(op)}", '
                   f"quillet::api::checksum::{op.symbol_words});")
        out.append("}")
        out.append("")
    out += ['} // extern "C"', ""]
    return "\n".join(out)
