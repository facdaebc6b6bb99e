// What every generic algorithm over the API's values (codec, hashing, the
// error description, test generators) knows about a type: the generated
// header specialises TypeInfo for each record, enum and enum case, listing
// fields and cases in wire order. The algorithms here walk those lists, so
// no per-type code is written by hand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace quillet::api {

// The `bytes` type of the interface.
using Bytes = std::vector<std::uint8_t>;

// How a declared type is built:
//   record:     an aggregate; TypeInfo::fields lists its fields in wire order.
//               Each case of an enum with fields is a record too.
//   plain_enum: an `enum class` over std::int32_t whose values are the wire
//               tags (first case = 1); TypeInfo::cases names the cases.
//   data_enum:  a struct whose `value` is a std::variant of its case records,
//               in wire order (tag = variant index + 1).
enum class Shape { record, plain_enum, data_enum };

template <class T> struct TypeInfo {}; // specialised by the generated header

template <class Owner, class Member> struct FieldInfo {
    using owner_type = Owner;
    using member_type = Member;
    std::string_view name;
    Member Owner::*member;
};

template <class... T> struct TypeList {};

template <class T>
concept Described = requires {
    { TypeInfo<T>::shape } -> std::convertible_to<Shape>;
};

template <class T>
concept RecordType = Described<T> && TypeInfo<T>::shape == Shape::record;
template <class T>
concept PlainEnumType = Described<T> && TypeInfo<T>::shape == Shape::plain_enum;
template <class T>
concept DataEnumType = Described<T> && TypeInfo<T>::shape == Shape::data_enum;

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsSequence : std::false_type {};
template <class T> struct IsSequence<std::vector<T>> : std::true_type {};

// Calls f(field_info) for every field of a record, in wire order.
template <RecordType T, class F> constexpr void for_each_field(F&& f) {
    std::apply([&](const auto&... field) { (f(field), ...); }, TypeInfo<T>::fields);
}

// Number of cases of an enum of either shape.
template <class T> constexpr std::int32_t case_count() {
    if constexpr (PlainEnumType<T>) {
        return static_cast<std::int32_t>(TypeInfo<T>::cases.size());
    } else {
        return static_cast<std::int32_t>(std::variant_size_v<typename T::Value>);
    }
}

// The wire tag of an enum value (first case = 1).
template <class T> constexpr std::int32_t tag_of(const T& value) {
    if constexpr (PlainEnumType<T>) {
        return static_cast<std::int32_t>(value);
    } else {
        return static_cast<std::int32_t>(value.value.index()) + 1;
    }
}

// --- hashing ---------------------------------------------------------------
// Member by member in wire order, so equal values hash alike. A double hashes
// -0.0 as 0.0 (they compare equal); NaN compares unequal to everything, so
// its hash does not matter.

inline std::size_t hash_mix(std::size_t seed, std::size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class T> std::size_t hash_value(const T& value) {
    if constexpr (std::is_same_v<T, double>) {
        return std::hash<double>{}(value == 0.0 ? 0.0 : value);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return std::hash<T>{}(value);
    } else if constexpr (IsOptional<T>::value) {
        return value ? hash_mix(1, hash_value(*value)) : 0;
    } else if constexpr (IsSequence<T>::value) {
        std::size_t seed = value.size();
        for (const auto& element : value) {
            seed = hash_mix(seed, hash_value(element));
        }
        return seed;
    } else if constexpr (PlainEnumType<T>) {
        return std::hash<std::int32_t>{}(static_cast<std::int32_t>(value));
    } else if constexpr (DataEnumType<T>) {
        return std::visit(
            [&](const auto& alternative) {
                return hash_mix(static_cast<std::size_t>(tag_of(value)), hash_value(alternative));
            },
            value.value);
    } else {
        static_assert(RecordType<T>, "not a type of the interface");
        std::size_t seed = 0;
        for_each_field<T>(
            [&](const auto& field) { seed = hash_mix(seed, hash_value(value.*(field.member))); });
        return seed;
    }
}

// Base of the generated std::hash specialisations.
template <class T> struct ValueHash {
    std::size_t operator()(const T& value) const { return hash_value(value); }
};

// --- description -------------------------------------------------------------

// A text as a debugger shows it: between double quotes, with quotes,
// backslashes and control characters escaped.
inline std::string debug_quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u{";
                if (byte >= 0x10) {
                    out.push_back(hex[byte >> 4]);
                }
                out.push_back(hex[byte & 0xF]);
                out += "}";
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
    return out;
}

// "<qualified>.<Case>" followed, for a case with fields, by
// "(label: value, …)": texts quoted, integers in decimal.
template <DataEnumType T> std::string describe_case(const T& value, std::string_view qualified) {
    return std::visit(
        [&](const auto& alternative) {
            using Case = std::decay_t<decltype(alternative)>;
            std::string out(qualified);
            out += '.';
            out += TypeInfo<Case>::name;
            if constexpr (std::tuple_size_v < decltype(TypeInfo<Case>::fields) >> 0) {
                const char* separator = "(";
                for_each_field<Case>([&](const auto& field) {
                    const auto& member = alternative.*(field.member);
                    out += separator;
                    out += field.name;
                    out += ": ";
                    if constexpr (std::is_same_v<std::decay_t<decltype(member)>, std::string>) {
                        out += debug_quoted(member);
                    } else {
                        out += std::to_string(member);
                    }
                    separator = ", ";
                });
                out += ')';
            }
            return out;
        },
        value.value);
}

} // namespace quillet::api
