/*
 * Answers whether to reduce motion or raise contrast. An override set by the program comes first,
 * then the environment; the values are looked up at each call, so a change counts from the next
 * question on.
 */
#include "support/UiEnvironment.h"

#include <QApplication>
#include <QStyle>

namespace quillet::app::UiEnvironment {
namespace {

std::optional<bool>& reduceMotionOverride() {
    static std::optional<bool> value;
    return value;
}

std::optional<bool>& increasedContrastOverride() {
    static std::optional<bool> value;
    return value;
}

} // namespace

bool reduceMotion() {
    // Tests whether an override exists, not its value: a fixed false also wins over the variable
    // and the style. Passing nullopt to the setter lifts it.
    if (const std::optional<bool> fixed = reduceMotionOverride()) {
        return *fixed;
    }
    return qEnvironmentVariable("QUILLET_REDUCE_MOTION") == u"1" ||
           QApplication::style()->styleHint(QStyle::SH_Widget_Animation_Duration) == 0;
}

void setReduceMotion(std::optional<bool> reduceMotion) {
    reduceMotionOverride() = reduceMotion;
}

bool increasedContrast() {
    if (const std::optional<bool> fixed = increasedContrastOverride()) {
        return *fixed;
    }
    return qEnvironmentVariable("QUILLET_INCREASED_CONTRAST") == u"1";
}

void setIncreasedContrast(std::optional<bool> increasedContrast) {
    increasedContrastOverride() = increasedContrast;
}

} // namespace quillet::app::UiEnvironment
