// An operating-system I/O failure as the core carries it inside its error
// values: the system error code when there is one, and an optional message.
#pragma once

#include <string>
#include <system_error>

namespace quillet::error {

class IoError {
public:
    // The failure of a system call, from its errno; `context` (optional) says what was attempted.
    static IoError from_errno(int err, std::string context = {});
    static IoError from_code(std::error_code code, std::string context = {});
    // An I/O failure known only by its text.
    static IoError from_message(std::string message);

    const std::error_code& code() const { return code_; }
    const std::string& message() const { return message_; }
    bool has_code() const { return static_cast<bool>(code_); }

    // "No such file or directory (os error 2)"; a message alone shows as
    // itself; both show as "<message>: <system text> (os error N)".
    std::string text() const;

    bool operator==(const IoError&) const = default;

private:
    IoError(std::error_code code, std::string message)
        : code_(code), message_(std::move(message)) {}

    std::error_code code_;
    std::string message_;
};

// "<strerror text> (os error N)", the one shape every system error takes in our texts.
std::string os_error_text(int err);

} // namespace quillet::error
