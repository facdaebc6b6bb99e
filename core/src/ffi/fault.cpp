/*
 * Gets a readable text out of a caught exception of any type and writes it into a call's status
 * with the code for an unexpected fault.
 */
#include "ffi/fault.h"

#include "ffi/buffer.h"
#include "util/utf8.h"

namespace quillet::ffi {

std::string fault_text(std::exception_ptr fault, std::string_view fallback) {
    // Rethrowing a null exception_ptr is undefined, so that case is answered first.
    if (!fault) {
        return std::string(fallback);
    }
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (std::string_view text) {
        return std::string(text);
    } catch (const char* text) {
        return text != nullptr ? std::string(text) : std::string(fallback);
    } catch (...) {
        return std::string(fallback);
    }
}

void report_fault(CoreCallStatus* status, std::exception_ptr fault) noexcept {
    if (status == nullptr) {
        return;
    }
    // Set before the text is built: if building it throws, the caller still sees the code, with an
    // empty buffer.
    status->code = QUILLET_CALL_UNEXPECTED;
    try {
        // Well-formed UTF-8 like every text of the interface, whatever the fault carried.
        status->error_buf = make_buffer(util::to_utf8_lossy(fault_text(fault, kCallFaultText)));
    } catch (...) {
        status->error_buf = CoreBuffer{};
    }
}

} // namespace quillet::ffi
