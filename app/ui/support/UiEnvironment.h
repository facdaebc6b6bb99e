// What the interface reads of the desktop's accessibility settings. Qt offers
// no reduce-motion setting: it is on when QUILLET_REDUCE_MOTION is "1" or the
// style turns widget animations off. Nor an increased-contrast one: it is on
// when QUILLET_INCREASED_CONTRAST is "1". Tests set them directly.
#pragma once

#include <optional>

namespace quillet::app::UiEnvironment {

bool reduceMotion();
// A fixed answer in place of the desktop's; none goes back to the desktop's.
void setReduceMotion(std::optional<bool> reduceMotion);

bool increasedContrast();
void setIncreasedContrast(std::optional<bool> increasedContrast);

} // namespace quillet::app::UiEnvironment
