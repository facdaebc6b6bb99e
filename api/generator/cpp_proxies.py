"""client/proxies.h: the proxy classes of the core's objects, their handle
converters and the free functions. Each proxy owns one reference to its core
object and answers its protocol by calling the core (client/proxies.cpp)."""

from __future__ import annotations

from cpp_protocols import failure_note, params, protocol_name, result_type, signature
from idl import Api, Object

PATH = "client/proxies.h"


def constructor_name(op) -> str:
    return op.cpp_camel


def _proxy(out: list[str], api: Api, obj: Object) -> None:
    name = obj.name
    out += [
        f"class {name} : public {protocol_name(obj)} {{",
        "public:",
        "    // The argument of the proxy that holds no core object (handle 0). Such a",
        "    // proxy makes no call when it goes; using it for a call stops the process.",
        "    struct NoHandle {};",
        "    // Taking over one reference the caller owns, without cloning it.",
        "    struct UnsafeFromHandle {};",
        "",
        f"    {name}(UnsafeFromHandle, std::uint64_t handle) noexcept;",
        f"    explicit {name}(NoHandle) noexcept;",
        f"    {name}(const {name}&) = delete;",
        f"    {name}& operator=(const {name}&) = delete;",
        "    // Releases the proxy's reference (never for handle 0).",
        f"    ~{name}() override;",
        "",
    ]
    for op in obj.constructors:
        out.append(f"    // Named constructor; {failure_note(op)}.")
        out.append(f"    static std::shared_ptr<{name}> {constructor_name(op)}({params(api, op)});")
    if obj.constructors:
        out.append("")
    out += [
        "    // One more reference to the same core object, for the core to take over.",
        "    std::uint64_t cloneHandle() const noexcept;",
        "",
    ]
    for op in obj.methods:
        out.append(f"    {signature(api, op)} override;")
    out += [
        "",
        "    // The core's handle of this proxy's one reference; 0 for no object.",
        "    const std::uint64_t handle;",
        "};",
        "",
    ]


def _converter(out: list[str], obj: Object) -> None:
    name = obj.name
    out += [
        f"// Between a {name} and its handle; in a buffer, the handle's 8 bytes.",
        f"struct FfiConverterType{name} {{",
        f"    static std::shared_ptr<{name}> lift(std::uint64_t handle) {{",
        f"        return std::make_shared<{name}>({name}::UnsafeFromHandle{{}}, handle);",
        "    }",
        f"    static std::uint64_t lower(const {name}& value) {{ return value.cloneHandle(); }}",
        "    template <class Policy>",
        f"    static std::shared_ptr<{name}> read(Reader<Policy>& reader) {{",
        "        return lift(reader.template fixed<std::uint64_t>());",
        "    }",
        "    template <class Sink>",
        f"    static void write(const {name}& value, Sink& writer) {{ writer.fixed(lower(value)); }}",
        "};",
        "",
    ]


def render(api: Api) -> str:
    out = [
        "// Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        "// Proxies of the core's objects. Hold them in a std::shared_ptr: every",
        "// holder shares the proxy's one core reference, released with the last.",
        "// A method clones that reference for its call and leaves the proxy as it",
        "// was; a throwing method throws FfiError for a failure the core reports",
        "// and FfiInternalError for a call that breaks the protocol.",
        "#pragma once",
        "",
        '#include "api/codec.h"',
        '#include "client/protocols.h"',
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
        _proxy(out, api, obj)
    for obj in api.objects:
        _converter(out, obj)
    out.append("// Free functions; none of them can fail (a failure stops the process).")
    for op in api.functions:
        out.append(f"{signature(api, op)};")
    out += ["", "} // namespace quillet::api", ""]
    return "\n".join(out)
