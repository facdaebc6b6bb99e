/*
 * Builds I/O errors from an errno, an error code or a bare message, and renders them as text.
 */
#include "error/io_error.h"

#include <cstring>

namespace quillet::error {

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

IoError IoError::from_errno(int err, std::string context) {
    return IoError(std::error_code(err, std::generic_category()), std::move(context));
}

IoError IoError::from_code(std::error_code code, std::string context) {
    return IoError(code, std::move(context));
}

IoError IoError::from_message(std::string message) {
    // The empty code tests as false, so text() returns the message alone.
    return IoError({}, std::move(message));
}

std::string IoError::text() const {
    if (!code_) {
        return message_;
    }
    // Codes from other categories have numbers that strerror does not know, so their own category
    // words them.
    std::string system =
        code_.category() == std::generic_category() || code_.category() == std::system_category()
            ? os_error_text(code_.value())
            : code_.message();
    return message_.empty() ? system : message_ + ": " + system;
}

} // namespace quillet::error
