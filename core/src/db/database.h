// Opening a database: a file path and an ordered list of SQL scripts become a
// ready pool of connections with the shared settings, the schema brought up
// to date through the `schema_version` table, and one recovery policy: a
// damaged database (not a database, corrupt, one of our scripts failing, a
// schema other than the one the scripts build) is deleted with its
// write-ahead-log companions and built again once. A database that is only
// busy, or whose version is newer than ours, is reported and left alone.
#pragma once

#include "db/pool.h"
#include "db/sqlite.h"
#include "error/db_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::db {

// Script n (counting from 1) brings a database from version n-1 to n.
using Migrations = std::span<const std::string_view>;

inline constexpr std::string_view CONNECTION_PRAGMAS = "PRAGMA journal_mode = WAL;\n"
                                                       "PRAGMA synchronous = NORMAL;\n"
                                                       "PRAGMA foreign_keys = ON;\n"
                                                       "PRAGMA busy_timeout = 5000;\n";

inline constexpr std::uint32_t DEFAULT_POOL_SIZE = 4;

// Extra care for database files that may come from elsewhere.
struct OpenOptions {
    // SQLite's defensive mode and `trusted_schema` off on every connection.
    bool defensive = false;
    // "PRAGMA quick_check" after the scripts ran: a database small enough to
    // read whole at every open finds damage anywhere in its pages.
    bool quick_check = false;
    // A check on the setup connection before the scripts run; a failure
    // (its text) makes the database count as damaged.
    std::function<std::expected<void, std::string>(Connection&)> check_before_migrate;
    // Run on every connection after the shared settings, before anything
    // reads the schema (registering functions or tokenizers of the owner).
    std::function<SqlResult<void>(Connection&)> prepare_connection;
    // The page size a new database file is made with (SQLite's own when 0).
    // A file that already holds pages keeps the size it was made with.
    std::uint32_t page_size = 0;
};

std::expected<PoolHandle, DbError> open(const std::filesystem::path& path, Migrations migrations,
                                        std::uint32_t pool_size, const OpenOptions& options = {});

std::expected<void, DbError> migrate(Connection& conn, Migrations migrations);

// A schema as sqlite_master lists it: one entry per object (type, name,
// table and SQL text), in a fixed order, so that two schemas compare equal
// exactly when they hold the same objects made by the same statements.
using SchemaEntries = std::vector<std::string>;
std::expected<SchemaEntries, std::string> read_schema(Connection& conn);
// What the scripts build on an empty database.
std::expected<SchemaEntries, std::string> built_schema(Migrations migrations);

// The integer in `schema_version`; 0 without the table or without a row.
std::expected<std::int64_t, DbError> current_version(Connection& conn);

// Deletes the file and its "-wal" and "-shm" companions; never fails.
void remove_db_files(const std::filesystem::path& path);

// The pool's initialiser: the shared connection settings.
SqlResult<void> apply_pragmas(Connection& conn);

// Defensive mode and `trusted_schema` off, before anything reads the schema.
SqlResult<void> apply_defensive(Connection& conn);

} // namespace quillet::db
