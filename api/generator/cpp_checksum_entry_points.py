"""client/checksum_entry_points.h: the core's checksum entry points in the
order of api::kOperations, for the client's load-time check."""

from __future__ import annotations

from idl import Api

PATH = "client/checksum_entry_points.h"


def render(api: Api) -> str:
    ops = api.operations()
    out = [
        "// Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        "#pragma once",
        "",
        '#include "api/c_api.h"',
        "",
        "#include <array>",
        "#include <cstdint>",
        "",
        "namespace quillet::client {",
        "",
        "// Entry i answers for api::kOperations[i].",
        f"inline constexpr std::array<std::uint16_t (*)() noexcept, {len(ops)}> kChecksumEntryPoints{{",
    ]
    for op in ops:
        out.append(f"    &{api.checksum_symbol(op)},")
    out += ["};", "", "} // namespace quillet::client", ""]
    return "\n".join(out)
