// Reads of derived state from the core fail quietly: the caller keeps its
// previous value or takes an empty one, and nothing is shown or logged.
#pragma once

#include <exception>
#include <optional>
#include <type_traits>

namespace quillet::app {

// The call's answer, or none when it threw (the core's errors and the
// client's own both derive from std::exception).
template <class Call> auto quietly(Call&& call) -> std::optional<std::invoke_result_t<Call>> {
    try {
        return std::forward<Call>(call)();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace quillet::app
