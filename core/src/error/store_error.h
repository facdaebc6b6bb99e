// StoreError: every failure of the app-wide store, local history and
// recovery buffers. It has no display of its own: `text()` is shown as is.
#pragma once

#include "error/db_error.h"
#include "error/document_error.h"
#include "error/io_error.h"

#include <string>
#include <variant>

namespace quillet::error {

struct StoreError {
    struct Sqlite {
        std::string message;
        bool operator==(const Sqlite&) const = default;
    };
    struct Migration {
        std::string message;
        bool operator==(const Migration&) const = default;
    };
    struct Io {
        IoError error;
        bool operator==(const Io&) const = default;
    };
    struct Message {
        std::string message;
        bool operator==(const Message&) const = default;
    };
    struct NotFound {
        std::string what; // "snapshot {}", "recovery buffer {}"
        bool operator==(const NotFound&) const = default;
    };
    struct InvalidInput {
        std::string argument; // the argument as passed
        bool operator==(const InvalidInput&) const = default;
    };

    using Value = std::variant<Sqlite, Migration, Io, Message, NotFound, InvalidInput>;
    Value value;

    StoreError(Sqlite v) : value(std::move(v)) {}
    StoreError(Migration v) : value(std::move(v)) {}
    StoreError(Io v) : value(std::move(v)) {}
    StoreError(Message v) : value(std::move(v)) {}
    StoreError(NotFound v) : value(std::move(v)) {}
    StoreError(InvalidInput v) : value(std::move(v)) {}
    StoreError(IoError io) : value(Io{std::move(io)}) {}

    static StoreError from_database_error(const db::SqliteError& e) {
        return Sqlite{e.to_string()};
    }
    static StoreError from_pool_error(const db::PoolError& e) { return Sqlite{e.to_string()}; }
    // Io stays an I/O error; every other case becomes Message with its full display text.
    static StoreError from_document_error(const DocumentError& e);
    // Case for case: Sqlite, Migration, Io.
    static StoreError from_db_error(const db::DbError& e);

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case> const Case& as() const { return std::get<Case>(value); }

    // The case's text: the payload (the I/O error's own text for Io).
    std::string text() const;

    bool operator==(const StoreError&) const = default;
};

} // namespace quillet::error

namespace quillet {
using error::StoreError;
}
