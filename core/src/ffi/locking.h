// What the API layer's call sites do when their lock is poisoned. Each picks
// one: fail with an Internal error (see ffi/error.h), answer an empty value,
// or skip the work. None ever clears the mark.
#pragma once

#include "util/poison_mutex.h"

#include <utility>

namespace quillet::ffi {

// Runs `work` on the locked value; a poisoned lock answers `empty` instead.
template <class T, class R, class Work>
R locked_or(util::PoisonMutex<T>& mutex, R empty, Work&& work) {
    auto guard = mutex.lock();
    if (!guard) {
        return empty;
    }
    return std::forward<Work>(work)(**guard);
}

// Runs `work` on the locked value; a poisoned lock skips it silently.
template <class T, class Work> void locked_or_skip(util::PoisonMutex<T>& mutex, Work&& work) {
    if (auto guard = mutex.lock()) {
        std::forward<Work>(work)(**guard);
    }
}

} // namespace quillet::ffi
