#include "util/clock.h"

#include <algorithm>

namespace quillet::util {

std::int64_t SystemClock::now_ms() const {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

const Clock& system_clock() {
    // Never destroyed: threads left running at process exit may still read it.
    static const auto* clock = new SystemClock;
    return *clock;
}

} // namespace quillet::util
