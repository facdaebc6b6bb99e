// Faults at the boundary. A fault is any exception that escapes the code it
// ran in; none ever crosses an entry point. Locals of the faulting code are
// released by the unwinding before a guard sees the fault.
#pragma once

#include "ffi/abi.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace quillet::ffi {

// The text of a fault that carries none: one for an operation's own catcher,
// which turns it into a Panic error, one for the guard around a whole call.
inline constexpr std::string_view kOperationFaultText = "unknown panic";
inline constexpr std::string_view kCallFaultText = "Unknown panic!";

// A broken promise inside the core, raised where an assertion would abort.
class Fault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text `fault` carries: what() of a std::exception, or a thrown C string
// or std::string, unchanged; `fallback` for anything else.
std::string fault_text(std::exception_ptr fault, std::string_view fallback);

// Writes code 2 with the fault's text into `status`. When making the text
// faults too, error_buf stays empty.
void report_fault(CoreCallStatus* status, std::exception_ptr fault) noexcept;

// Runs the body of an entry point. A fault is reported through `status`, and
// the call returns the default result: 0, false or the empty buffer.
template <class Body, class Result = std::invoke_result_t<Body&>>
Result guard_call(CoreCallStatus* status, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        report_fault(status, std::current_exception());
    }
    if constexpr (!std::is_void_v<Result>) {
        return Result{};
    }
}

} // namespace quillet::ffi
