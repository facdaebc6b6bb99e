// DocumentError: every failure of the document engine (open, save, slices, edits).
#pragma once

#include "error/io_error.h"

#include <cstdint>
#include <string>
#include <variant>

namespace quillet::error {

struct DocumentError {
    struct Io {
        IoError error;
        bool operator==(const Io&) const = default;
    };
    struct Encoding {
        std::string message;
        bool operator==(const Encoding&) const = default;
    };
    struct ReadOnly {
        bool operator==(const ReadOnly&) const = default;
    };
    struct NotAllowed {
        std::string what; // a path, or a message about the target path
        bool operator==(const NotAllowed&) const = default;
    };
    struct OutOfBounds {
        std::uint64_t offset;
        std::uint64_t length;
        bool operator==(const OutOfBounds&) const = default;
    };
    struct Overlap {
        std::uint64_t start;
        std::uint64_t end;
        bool operator==(const Overlap&) const = default;
    };

    using Value = std::variant<Io, Encoding, ReadOnly, NotAllowed, OutOfBounds, Overlap>;
    Value value;

    DocumentError(Io v) : value(std::move(v)) {}
    DocumentError(Encoding v) : value(std::move(v)) {}
    DocumentError(ReadOnly v) : value(v) {}
    DocumentError(NotAllowed v) : value(std::move(v)) {}
    DocumentError(OutOfBounds v) : value(v) {}
    DocumentError(Overlap v) : value(v) {}
    DocumentError(IoError io) : value(Io{std::move(io)}) {}

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case> const Case& as() const { return std::get<Case>(value); }

    // "io error: …", "encoding error: …", "document is read-only", "write not allowed: …",
    // "offset N out of bounds for length L", "overlapping replacements at S..E".
    std::string to_string() const;

    bool operator==(const DocumentError&) const = default;
};

} // namespace quillet::error

namespace quillet {
using error::DocumentError;
}
