// IndexError: every failure of a workspace index.
#pragma once

#include "error/db_error.h"
#include "error/io_error.h"

#include <string>
#include <variant>

namespace quillet::error {

// Holds exactly one of three cases. The constructors are implicit, so a function returning
// IndexError can simply return a case, as the factories below do.
struct IndexError {
    struct Message {
        std::string message;
        bool operator==(const Message&) const = default;
    };
    struct Migration {
        std::string message;
        bool operator==(const Migration&) const = default;
    };
    struct Io {
        IoError error;
        bool operator==(const Io&) const = default;
    };

    using Value = std::variant<Message, Migration, Io>;
    Value value;

    IndexError(Message v) : value(std::move(v)) {}
    IndexError(Migration v) : value(std::move(v)) {}
    IndexError(Io v) : value(std::move(v)) {}
    // Lets a plain I/O failure be returned directly, without naming the Io case.
    IndexError(IoError io) : value(Io{std::move(io)}) {}

    // Only the text is kept: SQLite's result code is dropped and cannot be read back from the
    // index error.
    static IndexError from_database_error(const db::SqliteError& e) {
        return Message{e.to_string()};
    }
    static IndexError from_pool_error(const db::PoolError& e) { return Message{e.to_string()}; }
    // Sqlite becomes Message; Migration and Io keep their case.
    static IndexError from_db_error(const db::DbError& e);

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    // Check with is() first: std::get throws std::bad_variant_access when another case is held.
    template <class Case> const Case& as() const { return std::get<Case>(value); }

    // "database error: …", "migration error: …", "io error: …"
    std::string to_string() const;

    bool operator==(const IndexError&) const = default;
};

} // namespace quillet::error

namespace quillet {
using error::IndexError;
}
