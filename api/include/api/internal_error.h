// FfiInternalError: the client's own error, for values that do not decode and
// for calls that break the protocol. The core never sends it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace quillet::api {

// Callers branch on the kind, while the text is for display and follows from the kind except for
// corePanic. The codec's ClientLenient policy throws the first four kinds.
class FfiInternalError : public std::exception {
public:
    enum class Kind : std::uint8_t {
        bufferOverflow,
        incompleteData,
        unexpectedOptionalTag,
        unexpectedEnumCase,
        unexpectedNullPointer,
        unexpectedCallStatusCode,
        unexpectedCallError,
        unexpectedStaleHandle,
        corePanic,
    };

    // Every kind but corePanic, which carries the core's message.
    explicit FfiInternalError(Kind kind) : kind_(kind), description_(fixed_description(kind)) {}

    // Shares its name with the enumerator without a clash, because Kind is a scoped enum. It goes
    // through the private constructor, so code outside the class cannot pair its own text with
    // another kind.
    static FfiInternalError corePanic(std::string message) {
        return FfiInternalError(Kind::corePanic, std::move(message));
    }

    Kind kind() const { return kind_; }

    // The case's fixed text, or the core's message for corePanic.
    const std::string& description() const { return description_; }
    // The pointer goes into description_, so it holds only while this exception object lives.
    const char* what() const noexcept override { return description_.c_str(); }

    // Two panics with different messages differ; for the other kinds the text is fixed, so the
    // kind decides.
    bool operator==(const FfiInternalError& other) const {
        return kind_ == other.kind_ && description_ == other.description_;
    }

private:
    FfiInternalError(Kind kind, std::string description)
        : kind_(kind), description_(std::move(description)) {}

    // Never returns null, since the result initialises a std::string. With no default label, a
    // compiler that checks switches can point out a new kind without a text; the last return
    // serves values outside the enumerators.
    static const char* fixed_description(Kind kind) {
        switch (kind) {
        case Kind::bufferOverflow:
            return "Reading the requested value would read past the end of the buffer";
        case Kind::incompleteData:
            return "The buffer still has data after lifting its containing value";
        case Kind::unexpectedOptionalTag:
            return "Unexpected optional tag; should be 0 or 1";
        case Kind::unexpectedEnumCase:
            return "Raw enum value doesn't match any cases";
        case Kind::unexpectedNullPointer:
            return "Raw pointer value was null";
        case Kind::unexpectedCallStatusCode:
            return "The call status code is not one of the expected codes";
        case Kind::unexpectedCallError:
            return "CALL_ERROR but no errorClass specified";
        case Kind::unexpectedStaleHandle:
            return "The object in the handle map has been dropped already";
        case Kind::corePanic:
            return "";
        }
        return "";
    }

    Kind kind_;
    std::string description_;
};

} // namespace quillet::api
