/*
 * Decides whether animations are cut down: a value set by setReduceMotion wins, then
 * QUILLET_REDUCE_MOTION equal to 1, then a style with zero animation duration.
 */
#include "UiEnvironment.h"

#include <QApplication>
#include <QStyle>

namespace quillet::app::UiEnvironment {
namespace {

std::optional<bool>& reduceMotionOverride() {
    static std::optional<bool> value;
    return value;
}

} // namespace

bool reduceMotion() {
    if (const std::optional<bool> fixed = reduceMotionOverride()) {
        return *fixed;
    }
    return qEnvironmentVariable("QUILLET_REDUCE_MOTION") == u"1" ||
           QApplication::style()->styleHint(QStyle::SH_Widget_Animation_Duration) == 0;
}

// An empty optional hands the choice back to the environment and style.
void setReduceMotion(std::optional<bool> reduceMotion) {
    reduceMotionOverride() = reduceMotion;
}

} // namespace quillet::app::UiEnvironment
