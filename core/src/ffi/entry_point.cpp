/*
 * Decodes booleans, texts and paths from an exported call's arguments and closes calls that return
 * no value. A refused argument is thrown as ArgumentFailure; a failure the operation returned goes
 * through finish into the status instead.
 */
#include "ffi/entry_point.h"

namespace quillet::ffi::entry {

namespace {

std::string argument_failure_text(std::string_view name, std::string_view reason) {
    std::string text = "Failed to convert arg '";
    text += name;
    text += "':\n";
    text += reason;
    return text;
}

} // namespace

ArgumentFailure::ArgumentFailure(std::string_view name, std::string_view reason)
    : std::runtime_error(argument_failure_text(name, reason)) {}

bool lift_bool(std::int8_t byte, std::string_view name) {
    try {
        // The cast keeps the bits, so -1 is judged as 255 and refused rather than read as true.
        return api::CoreStrict::boolean(static_cast<std::uint8_t>(byte));
    } catch (const api::DecodeFailure& failure) {
        throw ArgumentFailure(name, failure.text());
    }
}

std::string lift_text(const OwnedBuffer& buffer) {
    return std::string(buffer.bytes());
}

void refuse_nul(std::string_view path, std::string_view name) {
    if (path.find('\0') == std::string_view::npos) {
        return;
    }
    // fault_text later reads this message through what(), a C string, so a raw NUL would cut it
    // short there.
    std::string shown;
    for (char c : path) {
        if (c == '\0') {
            shown += "\\0";
        } else {
            shown += c;
        }
    }
    throw ArgumentFailure(name, "path holds a NUL byte: " + shown);
}

std::string lift_path(const OwnedBuffer& buffer, std::string_view name) {
    refuse_nul(buffer.bytes(), name);
    return lift_text(buffer);
}

void finish(CoreCallStatus* status, ApiResult<void> result) {
    if (!result) {
        report_error(status, result.error());
    }
}

} // namespace quillet::ffi::entry
