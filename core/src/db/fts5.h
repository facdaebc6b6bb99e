// Auxiliary functions of FTS5 (functions a full-text query calls per
// matching row, as it calls bm25()): registering one with a connection's
// FTS5, and the arguments and result of a call. The function itself reads
// the row's phrase matches through FTS5's extension interface.
#pragma once

#include "db/sqlite.h"

#include <optional>

namespace quillet::db {

// One call: its SQL arguments after the table, and its result. Every call
// sets exactly one result or failure.
class Fts5Call {
public:
    Fts5Call(sqlite3_context* context, int count, sqlite3_value** values)
        : context_(context), count_(count), values_(values) {}

    int argument_count() const { return count_; }
    int int_argument(int index) const;
    // None for NULL.
    std::optional<double> optional_double_argument(int index) const;

    void set_result(int value);
    // An SQLite result code, a message, or running out of memory.
    void fail(int code);
    void fail(const char* message);
    void fail_out_of_memory();

private:
    sqlite3_context* context_;
    int count_;
    sqlite3_value** values_;
};

using Fts5Function = void (*)(const Fts5ExtensionApi* api, Fts5Context* fts, Fts5Call& call);

// Makes `function` callable as `name` in this connection's full-text
// queries; fails when the connection's SQLite has no FTS5 (version 2 or
// later of its interface).
SqlResult<void> create_fts5_function(Connection& conn, const char* name, Fts5Function function);

} // namespace quillet::db
