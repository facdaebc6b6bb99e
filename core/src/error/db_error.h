// Errors of the database layer and of what it is built on: the SQLite
// interface and the connection pool. Their conversions into the store's and
// the index's errors live with those.
#pragma once

#include "error/io_error.h"

#include <string>
#include <variant>

namespace quillet::db {

// A failed SQLite call: its result code and the text SQLite gave for it.
struct SqliteError {
    int code = 0;
    std::string message;
    const std::string& to_string() const { return message; }
    bool operator==(const SqliteError&) const = default;
};

// The pool could not hand out a connection: none became free in time, or
// the pool's last attempt to open one failed.
struct PoolError {
    std::string message;
    const std::string& to_string() const { return message; }
    bool operator==(const PoolError&) const = default;
};

struct DbError {
    struct Sqlite {
        std::string message;
        bool operator==(const Sqlite&) const = default;
    };
    struct Migration {
        std::string message;
        bool operator==(const Migration&) const = default;
    };
    struct Io {
        error::IoError error;
        bool operator==(const Io&) const = default;
    };

    using Value = std::variant<Sqlite, Migration, Io>;
    Value value;

    DbError(Sqlite v) : value(std::move(v)) {}
    DbError(Migration v) : value(std::move(v)) {}
    DbError(Io v) : value(std::move(v)) {}

    static DbError from(const SqliteError& e) { return Sqlite{e.to_string()}; }
    static DbError from(const PoolError& e) { return Sqlite{e.to_string()}; }

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    template <class Case> const Case& as() const { return std::get<Case>(value); }

    // "database error: …", "migration error: …", "io error: …"
    std::string to_string() const;

    bool operator==(const DbError&) const = default;
};

} // namespace quillet::db
