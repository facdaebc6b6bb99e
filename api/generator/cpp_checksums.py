"""api/checksums.h: the contract version, the C symbol names, and one API
checksum per constructor, method and free function, in the order of the
client's load-time check."""

from __future__ import annotations

from idl import Api

PATH = "api/checksums.h"


def render(api: Api) -> str:
    ops = api.operations()
    objects = sorted(api.objects, key=lambda o: o.name)
    out = [
        "// Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        "// The calling contract's version, the names of the C entry points, and the",
        "// API checksums. Each checksum is derived from its operation's signature and",
        "// from every record and enum that operation carries, so the core and the",
        "// client, built from one definition, always agree.",
        "#pragma once",
        "",
        "#include <array>",
        "#include <cstddef>",
        "#include <cstdint>",
        "#include <string_view>",
        "",
        "namespace quillet::api {",
        "",
        f"inline constexpr std::uint32_t kContractVersion = {api.contract_version};",
        "",
        "// Names of the entry points that belong to no operation.",
        f'inline constexpr std::string_view kBufferFromBytesSymbol = "{api.buffer_from_bytes_symbol}";',
        f'inline constexpr std::string_view kBufferFreeSymbol = "{api.buffer_free_symbol}";',
        f'inline constexpr std::string_view kContractVersionSymbol = "{api.contract_version_symbol}";',
        "",
        "enum class OperationKind { function, method, constructor };",
        "",
        "struct OperationInfo {",
        "    OperationKind kind;",
        "    std::string_view object; // empty for a free function",
        "    std::string_view name;   // snake_case",
        "    std::string_view symbol;",
        "    std::string_view checksum_symbol;",
        "    std::uint16_t checksum;",
        "    bool throws;",
        "};",
        "",
        "// Functions, then methods object by object (objects and methods in",
        "// alphabetical order), then constructors: the load-time check's order.",
        f"inline constexpr std::array<OperationInfo, {len(ops)}> kOperations{{{{",
    ]
    for op in ops:
        out.append(
            f'    {{OperationKind::{op.kind}, "{op.object}", "{op.name}", '
            f'"{api.operation_symbol(op)}", "{api.checksum_symbol(op)}", '
            f"0x{op.checksum:04x}, {'true' if op.throws else 'false'}}},"
        )
    out += [
        "}};",
        "",
        "struct ObjectInfo {",
        "    std::string_view name;",
        "    std::string_view clone_symbol;",
        "    std::string_view free_symbol;",
        "};",
        "",
        f"inline constexpr std::array<ObjectInfo, {len(objects)}> kObjects{{{{",
    ]
    for obj in objects:
        out.append(
            f'    {{"{obj.name}", "{api.clone_symbol(obj)}", "{api.free_symbol(obj)}"}},'
        )
    out += [
        "}};",
        "",
        "// One constant per operation, named after its entry point's words.",
        "namespace checksum {",
    ]
    for op in ops:
        out.append(f"inline constexpr std::uint16_t {op.symbol_words} = 0x{op.checksum:04x};")
    out += [
        "} // namespace checksum",
        "",
        "} // namespace quillet::api",
        "",
    ]
    return "\n".join(out)
