"""core/exports.map: the linker version script of the core library. It
exports exactly the entry points of api/abi.h and api/c_api.h and keeps every
other symbol local, including those of the static archives linked in."""

from __future__ import annotations

from idl import Api

PATH = "core/exports.map"


def exported_symbols(api: Api) -> list[str]:
    """Every symbol the core library exports, sorted."""
    symbols = [api.buffer_from_bytes_symbol, api.buffer_free_symbol, api.contract_version_symbol]
    for obj in api.objects:
        symbols += [api.clone_symbol(obj), api.free_symbol(obj)]
    for op in api.operations():
        symbols += [api.operation_symbol(op), api.checksum_symbol(op)]
    return sorted(symbols)


def render(api: Api) -> str:
    out = ["/* Generated from api/quillet.api by api/generator/generate.py. Do not edit. */",
           "{", "  global:"]
    out += [f"    {symbol};" for symbol in exported_symbols(api)]
    out += ["  local:", "    *;", "};", ""]
    return "\n".join(out)
