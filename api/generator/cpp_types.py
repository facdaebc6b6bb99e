"""api/types.h: every record and enum of the interface and FfiError as C++
value types, with their TypeInfo descriptions and std::hash specialisations."""

from __future__ import annotations

from idl import Api, Enum, Field, Record, TypeRef

PATH = "api/types.h"

_PRIMITIVE_CPP = {
    "u8": "std::uint8_t",
    "u32": "std::uint32_t",
    "u64": "std::uint64_t",
    "i64": "std::int64_t",
    "f64": "double",
    "bool": "bool",
    "string": "std::string",
    "bytes": "Bytes",
}


def cpp_type(t: TypeRef) -> str:
    """The C++ type of a value of the interface (objects are not values)."""
    if t.kind == "optional":
        return f"std::optional<{cpp_type(t.inner)}>"
    if t.kind == "sequence":
        return f"std::vector<{cpp_type(t.inner)}>"
    if t.kind == "primitive":
        return _PRIMITIVE_CPP[t.name]
    return t.name


def _doc(out: list[str], doc: str, indent: str) -> None:
    if doc:
        out.append(f"{indent}// {doc}")


def _fields(out: list[str], owner: str, fields: list[Field], indent: str,
            initialised: bool) -> None:
    # A record's fields start value-initialised, so one declared and filled
    # in field by field never holds an indeterminate number. A data enum's
    # cases go without: g++ cannot default-construct the variant of nested
    # structs that have member initialisers while the enum is incomplete.
    init = "{}" if initialised else ""
    for f in fields:
        _doc(out, f.doc, indent)
        out.append(f"{indent}{cpp_type(f.type)} {f.cpp}{init};")
    out.append(f"{indent}bool operator==(const {owner}&) const = default;")


def _field_tuple(owner: str, fields: list[Field]) -> str:
    items = ", ".join(
        f'FieldInfo<{owner}, {cpp_type(f.type)}>{{"{f.name}", &{owner}::{f.cpp}}}' for f in fields
    )
    return f"std::make_tuple({items})"


def _record(out: list[str], r: Record) -> None:
    _doc(out, r.doc, "")
    out.append(f"struct {r.name} {{")
    _fields(out, r.name, r.fields, "    ", initialised=True)
    out.append("};")
    out.append("")
    out.append(f"template <> struct TypeInfo<{r.name}> {{")
    out.append("    static constexpr Shape shape = Shape::record;")
    out.append(f'    static constexpr std::string_view name = "{r.name}";')
    out.append(f"    static constexpr auto fields = {_field_tuple(r.name, r.fields)};")
    out.append("};")
    out.append("")


def _plain_enum(out: list[str], e: Enum) -> None:
    _doc(out, e.doc, "")
    cases = ", ".join(f"{c.cpp} = {i}" for i, c in enumerate(e.cases, start=1))
    out.append(f"enum class {e.name} : std::int32_t {{ {cases} }};")
    out.append("")
    names = ", ".join(f'"{c.name}"' for c in e.cases)
    out.append(f"template <> struct TypeInfo<{e.name}> {{")
    out.append("    static constexpr Shape shape = Shape::plain_enum;")
    out.append(f'    static constexpr std::string_view name = "{e.name}";')
    out.append(
        f"    static constexpr std::array<std::string_view, {len(e.cases)}> cases{{{names}}};"
    )
    out.append("};")
    out.append("")


def _data_enum(out: list[str], e: Enum) -> None:
    _doc(out, e.doc, "")
    base = " : std::exception" if e.is_error else ""
    out.append(f"struct {e.name}{base} {{")
    for c in e.cases:
        _doc(out, c.doc, "    ")
        out.append(f"    struct {c.cpp} {{")
        _fields(out, c.cpp, c.fields, "        ", initialised=False)
        out.append("    };")
    alternatives = ", ".join(c.cpp for c in e.cases)
    out.append("")
    out.append(f"    using Value = std::variant<{alternatives}>;")
    out.append("    Value value;")
    out.append("")
    out.append(f"    {e.name}() = default;")
    for c in e.cases:
        out.append(f"    {e.name}({c.cpp} v) : value(std::move(v)) {{}}")
    out.append("")
    out.append("    std::int32_t tag() const { return static_cast<std::int32_t>(value.index()) + 1; }")
    out.append("    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }")
    out.append("    template <class Case> const Case& as() const { return std::get<Case>(value); }")
    out.append("    template <class Case> Case& as() { return std::get<Case>(value); }")
    out.append("")
    if e.is_error:
        out.append(f'    // "Quillet.{e.name}.<Case>", then "(label: value, …)" for a case with fields.')
        out.append("    std::string description() const;")
        out.append("    // The description. Not safe to call from two threads on one object.")
        out.append("    const char* what() const noexcept override;")
        out.append(f"    bool operator==(const {e.name}& other) const {{ return value == other.value; }}")
        out.append("")
        out.append("private:")
        out.append("    mutable std::string what_;")
    else:
        out.append(f"    bool operator==(const {e.name}&) const = default;")
    out.append("};")
    out.append("")
    for c in e.cases:
        owner = f"{e.name}::{c.cpp}"
        out.append(f"template <> struct TypeInfo<{owner}> {{")
        out.append("    static constexpr Shape shape = Shape::record;")
        out.append(f'    static constexpr std::string_view name = "{c.name}";')
        out.append(f"    static constexpr auto fields = {_field_tuple(owner, c.fields)};")
        out.append("};")
    out.append(f"template <> struct TypeInfo<{e.name}> {{")
    out.append("    static constexpr Shape shape = Shape::data_enum;")
    out.append(f'    static constexpr std::string_view name = "{e.name}";')
    out.append("};")
    out.append("")


def render(api: Api) -> str:
    out = [
        "// Generated from api/quillet.api by api/generator/generate.py. Do not edit.",
        "// The records and enums of the core's programming interface and its one",
        "// error, FfiError. Fields and cases are in wire order; TypeInfo describes",
        "// each type to the generic codec, hashing and description (api/value.h).",
        "#pragma once",
        "",
        '#include "api/value.h"',
        "",
        "#include <array>",
        "#include <cstdint>",
        "#include <exception>",
        "#include <optional>",
        "#include <string>",
        "#include <string_view>",
        "#include <tuple>",
        "#include <utility>",
        "#include <variant>",
        "#include <vector>",
        "",
        "namespace quillet::api {",
        "",
    ]
    ordered = api.value_types_in_dependency_order()
    for t in ordered:
        if isinstance(t, Record):
            _record(out, t)
        elif t.has_fields:
            _data_enum(out, t)
        else:
            _plain_enum(out, t)

    error = api.error
    out.append(f"inline std::string {error.name}::description() const {{")
    out.append(f'    return describe_case(*this, "Quillet.{error.name}");')
    out.append("}")
    out.append("")
    out.append(f"inline const char* {error.name}::what() const noexcept {{")
    out.append("    try {")
    out.append("        what_ = description();")
    out.append("    } catch (...) {")
    out.append(f'        return "Quillet.{error.name}";')
    out.append("    }")
    out.append("    return what_.c_str();")
    out.append("}")
    out.append("")

    declared = [t.name for t in [*api.records, *api.enums]]
    out.append("// Every record, then every enum (FfiError included), each in declaration order.")
    out.append(f"using AllValueTypes = TypeList<{', '.join(declared)}>;")
    out.append("")
    out.append("} // namespace quillet::api")
    out.append("")
    for t in ordered:
        if isinstance(t, Record) or t.has_fields:
            out.append(
                f"template <> struct std::hash<quillet::api::{t.name}>"
                f" : quillet::api::ValueHash<quillet::api::{t.name}> {{}};"
            )
    out.append("")
    return "\n".join(out)
