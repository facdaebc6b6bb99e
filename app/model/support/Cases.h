// Named cases of the small enumerations that are stored and listed by name
// (the settings' typeface, appearance and sidebar mode). An enumeration opts
// in by specialising CaseNames with its names in declaration order; its cases
// must run from 0 without gaps.
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>

namespace quillet::app {

template <class Enum> struct CaseNames; // static constexpr std::array<const char16_t*, N> names;

template <class Enum> constexpr std::size_t caseCount = CaseNames<Enum>::names.size();

template <class Enum> QString caseName(Enum value) {
    return QString::fromUtf16(CaseNames<Enum>::names.at(static_cast<std::size_t>(value)));
}

// The case whose name is exactly `name`, or none.
template <class Enum> std::optional<Enum> caseNamed(QStringView name) {
    for (std::size_t i = 0; i < caseCount<Enum>; ++i) {
        if (name == QStringView(CaseNames<Enum>::names[i])) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

// Every case, in declaration order.
template <class Enum> constexpr std::array<Enum, caseCount<Enum>> allCases() {
    std::array<Enum, caseCount<Enum>> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i] = static_cast<Enum>(i);
    }
    return cases;
}

} // namespace quillet::app
