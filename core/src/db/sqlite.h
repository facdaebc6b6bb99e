// A thin layer over the SQLite C interface: a connection that owns its
// handle and a cache of prepared statements, a statement with typed binds and
// column reads, and a transaction guard that rolls back unless committed.
// Every failure is a db::SqliteError carrying SQLite's own text.
#pragma once

#include "error/db_error.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet::db {

template <class T> using SqlResult = std::expected<T, SqliteError>;

class Connection;

// The result codes that mean the file itself is damaged (extended codes
// such as SQLITE_CORRUPT_VTAB included), as opposed to busy or misused.
bool is_damage(int code);

namespace detail {
// A connection's prepared statements by SQL text, and whether any call on
// the connection reported damage. It lives on the heap so that statements
// made by the connection stay valid when the connection moves.
struct StatementCache {
    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool borrowed = false;
    };
    std::unordered_map<std::string, Entry> entries;
    bool damage_seen = false;

    void give_back(sqlite3_stmt* stmt);
    ~StatementCache();
};
} // namespace detail

// A prepared statement. Positional parameters count from 1, columns from 0.
// A statement borrowed from a connection's cache is reset and its bindings
// cleared when it goes out of scope, so the next borrower finds it fresh.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    SqlResult<void> bind(int index, std::int64_t value);
    SqlResult<void> bind(int index, std::string_view text);
    SqlResult<void> bind_null(int index);
    SqlResult<void> bind_blob(int index, std::string_view bytes);
    SqlResult<void> bind(int index, const std::optional<std::string>& text);
    SqlResult<void> bind(int index, double value);
    // A pointer for an extension that asks for one of this type name (SQLite's
    // pointer passing); the pointer and the name must outlive the statement.
    SqlResult<void> bind_pointer(int index, void* pointer, const char* type);
    // Forwarding overloads so that int, bool and literals pick the right bind.
    SqlResult<void> bind(int index, int value) { return bind(index, std::int64_t{value}); }
    SqlResult<void> bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
    SqlResult<void> bind(int index, const char* text) {
        return bind(index, std::string_view(text));
    }
    SqlResult<void> bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }

    // Binds every argument in order to ?1, ?2, ...
    template <class... Args> SqlResult<void> bind_all(const Args&... args) {
        return bind_from(1, args...);
    }
    // Binds every argument in order to ?first, ?first+1, ...
    template <class... Args> SqlResult<void> bind_from(int first, const Args&... args) {
        int index = first - 1;
        SqlResult<void> result;
        ((result = result ? bind(++index, args) : result), ...);
        return result;
    }

    // One step: true when a row is ready to read, false when done.
    SqlResult<bool> step();
    // Steps to the end; the number of rows the statement changed.
    SqlResult<std::int64_t> execute();
    // Back to the start with bindings kept.
    void reset();

    // Column reads of the current row. The checked reads fail when the value
    // has another type (NULL included), naming the column.
    int column_type(int column) const;
    bool is_null(int column) const { return column_type(column) == SQLITE_NULL; }
    SqlResult<std::int64_t> get_int64(int column) const;
    SqlResult<std::optional<std::int64_t>> get_optional_int64(int column) const;
    SqlResult<std::string> get_text(int column) const;
    SqlResult<std::optional<std::string>> get_optional_text(int column) const;
    // The value as bytes whatever its type (NULL reads as empty).
    std::string bytes(int column) const;
    // The text of a TEXT column without a copy, valid until the next step or
    // reset (NULL reads as empty).
    std::string_view text_view(int column) const;
    // Unchecked reads: a value of another type converts as SQLite converts
    // it (NULL to 0).
    std::int64_t int64_value(int column) const;
    double double_value(int column) const;
    int column_count() const;

    // The current row's columns from 0 on, each read by its type with the
    // checked read above (std::int64_t, std::string, or either in a
    // std::optional for a column that may be NULL); the first failing column
    // is the error. The mirror of bind_all:
    //   auto row = stmt.read<std::int64_t, std::string>();
    template <class... Ts> SqlResult<std::tuple<Ts...>> read() const {
        return read_columns<Ts...>(std::index_sequence_for<Ts...>{});
    }
    // The current row as a T made from its columns in order, T{c0, c1, ...}.
    template <class T, class... Ts> SqlResult<T> read_as() const {
        auto row = read<Ts...>();
        if (!row) {
            return std::unexpected(std::move(row.error()));
        }
        return std::apply([](Ts&... columns) { return T{std::move(columns)...}; }, *row);
    }

    explicit operator bool() const { return stmt_ != nullptr; }

private:
    friend class Connection;
    template <class T> SqlResult<T> column(int index) const {
        if constexpr (std::is_same_v<T, std::int64_t>) {
            return get_int64(index);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return get_text(index);
        } else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>) {
            return get_optional_int64(index);
        } else {
            static_assert(std::is_same_v<T, std::optional<std::string>>,
                          "a column reads as std::int64_t, std::string or their std::optional");
            return get_optional_text(index);
        }
    }
    template <class... Ts, std::size_t... I>
    SqlResult<std::tuple<Ts...>> read_columns(std::index_sequence<I...>) const {
        std::tuple<SqlResult<Ts>...> columns{column<Ts>(static_cast<int>(I))...};
        const SqliteError* failure = nullptr;
        ((failure = failure != nullptr     ? failure
                    : std::get<I>(columns) ? nullptr
                                           : &std::get<I>(columns).error()),
         ...);
        if (failure != nullptr) {
            return std::unexpected(*failure);
        }
        return std::tuple<Ts...>{std::move(*std::get<I>(columns))...};
    }
    Statement(sqlite3_stmt* stmt, detail::StatementCache* cache, bool borrowed)
        : stmt_(stmt), cache_(cache), borrowed_(borrowed) {}
    SqliteError error(int code) const;
    SqliteError type_error(int column, const char* wanted) const;
    void release();

    sqlite3_stmt* stmt_ = nullptr;
    detail::StatementCache* cache_ = nullptr; // the connection's
    bool borrowed_ = false;                   // from the cache, to be given back
};

class Connection {
public:
    // Read-write, created when missing, URI names, no SQLite-level mutex.
    static constexpr int kDefaultFlags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

    static SqlResult<Connection> open(std::string_view path, int flags = kDefaultFlags);

    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs every statement of a batch in order.
    SqlResult<void> exec(std::string_view sql);
    // A statement of its own, finalized when dropped.
    SqlResult<Statement> prepare(std::string_view sql);
    // A statement from this connection's cache, prepared on first use. If the
    // cached one is still borrowed (a nested use), a fresh one is handed out.
    SqlResult<Statement> prepare_cached(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    // Rows changed through this connection since it opened.
    std::int64_t total_changes() const;

    // The log size, in pages, past which a commit copies the write-ahead
    // log into the database (SQLite's default is 1000).
    void set_wal_autocheckpoint(int pages);
    // Copies what it can of the log into the database without waiting for
    // readers; true when the whole log was copied.
    bool checkpoint_log_passive();
    // Copies the log and empties it, without waiting on a busy database
    // (the busy timeout is put back after); what a reader holds stays.
    void checkpoint_log_truncate_now();
    // Syncs the main database file itself to disk; false when it cannot.
    bool sync_database_file();

    // The error SQLite reports for a failed call on this connection.
    SqliteError error(int code) const;

    // Whether a call on this connection (or one of its statements) has
    // failed with a code that means the database file is damaged.
    bool damage_seen() const { return cache_ && cache_->damage_seen; }

    sqlite3* raw() const { return db_; }
    // The same for as long as this connection is open: tells connections apart.
    const void* identity() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }
    std::size_t cached_statements() const { return cache_ ? cache_->entries.size() : 0; }

private:
    explicit Connection(sqlite3* db)
        : db_(db), cache_(std::make_unique<detail::StatementCache>()) {}
    void close();

    sqlite3* db_ = nullptr;
    std::unique_ptr<detail::StatementCache> cache_;
};

// A transaction that rolls back when dropped without commit().
class Transaction {
public:
    // "BEGIN IMMEDIATE": takes the write lock at once, so a read followed by
    // a write can never fail half-way on a snapshot another writer moved.
    static SqlResult<Transaction> immediate(Connection& conn);
    static SqlResult<Transaction> deferred(Connection& conn);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    SqlResult<void> commit();
    void rollback();

private:
    explicit Transaction(Connection* conn) : conn_(conn) {}
    static SqlResult<Transaction> begin(Connection& conn, const char* sql);

    Connection* conn_;
};

// Steps through the remaining rows of `stmt`, reading each with `read`
// (a callable taking the statement and returning SqlResult<T>); the first
// failure, of a step or of a read, ends it.
template <class Read>
auto collect_rows(Statement& stmt, Read read)
    -> SqlResult<std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type>> {
    std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type> out;
    for (;;) {
        auto row = stmt.step();
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            return out;
        }
        auto value = read(std::as_const(stmt));
        if (!value) {
            return std::unexpected(value.error());
        }
        out.push_back(std::move(*value));
    }
}

} // namespace quillet::db
