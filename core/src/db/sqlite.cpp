/*
 * Wraps SQLite's C handles in movable owners and turns result codes into SqliteError values. A
 * Connection hands out Statements that are either finalized on release or borrowed from its
 * StatementCache, which resets them for the next use. A Transaction drives the connection through
 * exec and rolls back when dropped without a commit. Damage codes passing through either error
 * method set a flag in the cache, which outlasts the statement that met them. Statements hold a
 * raw pointer to that cache, so borrowed ones must be released before their connection closes.
 */
#include "db/sqlite.h"

#include <mutex>
#include <utility>

namespace quillet::db {

// Extended result codes keep the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and
// 267 & 0xff is 11, SQLITE_CORRUPT.
bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

namespace detail {

// Finds the entry by comparing handles, one after another, as the caller passes no SQL text to
// look up.
void StatementCache::give_back(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    // A reset keeps the bound values, so they are cleared separately; the next borrower starts
    // with NULL in every parameter.
    sqlite3_clear_bindings(stmt);
    for (auto& [sql, entry] : entries) {
        if (entry.stmt == stmt) {
            entry.borrowed = false;
            return;
        }
    }
    // Not ours (cannot happen): do not leak it.
    sqlite3_finalize(stmt);
}

// Finalizes borrowed entries as well, so a Statement still holding one would be left with a dead
// handle.
StatementCache::~StatementCache() {
    for (auto& [sql, entry] : entries) {
        sqlite3_finalize(entry.stmt);
    }
}

} // namespace detail

// ---- Statement -------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), cache_(std::exchange(other.cache_, nullptr)),
      borrowed_(std::exchange(other.borrowed_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // On self-assignment, release() would give up the very handle about to be taken.
    if (this != &other) {
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        cache_ = std::exchange(other.cache_, nullptr);
        borrowed_ = std::exchange(other.borrowed_, false);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

// Does nothing when stmt_ is null, the state of a moved-from or already released statement.
// Clearing the fields at the end is what prevents a second finalize or give_back.
void Statement::release() {
    if (stmt_ == nullptr) {
        return;
    }
    if (borrowed_) {
        cache_->give_back(stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    cache_ = nullptr;
    borrowed_ = false;
}

// Records damage before building the text, so the flag is set even if the caller drops the
// returned error.
SqliteError Statement::error(int code) const {
    if (cache_ != nullptr && is_damage(code)) {
        cache_->damage_seen = true;
    }
    sqlite3* db = sqlite3_db_handle(stmt_);
    // The connection's message describes the latest failure; fall back to the
    // generic text of the code when it has been overwritten meanwhile.
    if (db != nullptr && sqlite3_errcode(db) == code) {
        return SqliteError{code, sqlite3_errmsg(db)};
    }
    return SqliteError{code, sqlite3_errstr(code)};
}

SqliteError Statement::type_error(int column, const char* wanted) const {
    const char* name = sqlite3_column_name(stmt_, column);
    // Indexed by SQLite's type codes, from 1 (INTEGER) to 5 (NULL); slot 0 is filler. Text read
    // from column 2, named size, through get_int64 gives "invalid column type TEXT at index: 2,
    // name: size (expected INTEGER)".
    static constexpr const char* kTypes[] = {"", "INTEGER", "REAL", "TEXT", "BLOB", "NULL"};
    int type = column_type(column);
    return SqliteError{SQLITE_MISMATCH, std::string("invalid column type ") +
                                            (type >= 1 && type <= 5 ? kTypes[type] : "?") +
                                            " at index: " + std::to_string(column) +
                                            ", name: " + (name != nullptr ? name : "") +
                                            " (expected " + wanted + ")"};
}

// Parameter indexes start at 1 in SQLite, while the column indexes of the getters start at 0.
SqlResult<void> Statement::bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    return {};
}

SqlResult<void> Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before it returns, so the view need not outlive
    // the call.
    int rc =
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    return {};
}

SqlResult<void> Statement::bind(int index, double value) {
    int rc = sqlite3_bind_double(stmt_, index, value);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    return {};
}

// No destructor is passed, so the caller keeps ownership and the object must live as long as it is
// bound. SQLite keeps the `type` pointer too, which therefore should be a string literal; a reader
// has to ask with an equal type name.
SqlResult<void> Statement::bind_pointer(int index, void* pointer, const char* type) {
    int rc = sqlite3_bind_pointer(stmt_, index, pointer, type, nullptr);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    return {};
}

SqlResult<void> Statement::bind_null(int index) {
    int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    return {};
}

SqlResult<void> Statement::bind_blob(int index, std::string_view bytes) {
    int rc = sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    return {};
}

SqlResult<void> Statement::bind(int index, const std::optional<std::string>& text) {
    // The explicit string_view selects the text overload, since a plain std::string would also
    // convert to this method's own optional parameter. An empty string is bound as empty text;
    // only an absent one becomes NULL.
    return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

SqlResult<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    return std::unexpected(error(rc));
}

// Steps to the end and discards any rows. The count is that of the connection's latest completed
// INSERT, UPDATE or DELETE, so after another kind of statement it still shows the earlier figure.
SqlResult<std::int64_t> Statement::execute() {
    for (;;) {
        auto row = step();
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            break;
        }
    }
    return sqlite3_changes64(sqlite3_db_handle(stmt_));
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

int Statement::column_type(int column) const {
    return sqlite3_column_type(stmt_, column);
}

// Checks the stored type first because SQLite would otherwise convert silently: the text '12'
// would read as 12 and NULL as 0. Both are mismatches here; get_optional_int64 accepts NULL.
SqlResult<std::int64_t> Statement::get_int64(int column) const {
    if (column_type(column) != SQLITE_INTEGER) {
        return std::unexpected(type_error(column, "INTEGER"));
    }
    return sqlite3_column_int64(stmt_, column);
}

SqlResult<std::optional<std::int64_t>> Statement::get_optional_int64(int column) const {
    if (is_null(column)) {
        return std::optional<std::int64_t>{};
    }
    return get_int64(column);
}

SqlResult<std::string> Statement::get_text(int column) const {
    if (column_type(column) != SQLITE_TEXT) {
        return std::unexpected(type_error(column, "TEXT"));
    }
    return bytes(column);
}

SqlResult<std::optional<std::string>> Statement::get_optional_text(int column) const {
    if (is_null(column)) {
        return std::optional<std::string>{};
    }
    return get_text(column);
}

// Blobs are fetched as blobs, and other types as SQLite's text form. The copy goes by size, not up
// to a terminator, so embedded NUL bytes survive; NULL and empty values both give an empty string.
std::string Statement::bytes(int column) const {
    // Ask for the pointer before the size, as SQLite documents.
    const void* data = column_type(column) == SQLITE_BLOB ? sqlite3_column_blob(stmt_, column)
                                                          : sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) {
        return {};
    }
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Points into SQLite's own buffer without copying: the view ends with the next step, reset or
// release of the statement, or when the column is converted to another type.
std::string_view Statement::text_view(int column) const {
    // Ask for the pointer before the size, as SQLite documents.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) {
        return {};
    }
    return {data, static_cast<std::size_t>(size)};
}

// Unlike get_int64, accepts any type and takes SQLite's conversion, so NULL reads as 0.
std::int64_t Statement::int64_value(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::double_value(int column) const {
    return sqlite3_column_double(stmt_, column);
}

int Statement::column_count() const {
    return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0;
}

// ---- Connection ------------------------------------------------------------

namespace {

// Process-wide settings, made once before SQLite's first use. Each page
// cache (the temporary b-trees of NOT IN and ORDER BY included) otherwise
// starts with one bulk allocation of about 85 KiB; allocated and freed around
// every such statement, it makes the C library grow and trim its heap each
// time, which costs ten times the statement itself.
void configure_library() {
    // Threads that arrive during the first call wait for it to finish, so none goes on to open a
    // database, which initialises SQLite, while the setting is being made.
    static std::once_flag once;
    std::call_once(once, [] {
        // SQLITE_MISUSE when SQLite was initialised already: nothing to do then.
        (void)sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    });
}

} // namespace

SqlResult<Connection> Connection::open(std::string_view path, int flags) {
    std::string name(path);
    // c_str() would end at the first NUL and SQLite would open a different file: "a\0b" would
    // become "a".
    if (name.find('\0') != std::string::npos) {
        return std::unexpected(
            SqliteError{SQLITE_MISUSE, "path contains a NUL byte: cannot be passed to SQLite"});
    }
    configure_library();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle. Its message is copied before the close
        // frees it, and closing a null handle does nothing.
        SqliteError err{rc, db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
        sqlite3_close_v2(db);
        return std::unexpected(std::move(err));
    }
    return Connection(db);
}

// The cache object itself stays at its address and only the pointer to it moves, so cached
// statements made earlier, as by a pool's initialiser, remain usable.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Connection::~Connection() {
    close();
}

void Connection::close() {
    // Cached statements must be finalized before the handle closes.
    cache_.reset();
    if (db_ != nullptr) {
        // If an uncached statement is still alive, sqlite3_close_v2 puts off the real close until
        // that statement is finalized.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

SqliteError Connection::error(int code) const {
    if (cache_ && is_damage(code)) {
        cache_->damage_seen = true;
    }
    if (db_ != nullptr && sqlite3_errcode(db_) == code) {
        return SqliteError{code, sqlite3_errmsg(db_)};
    }
    return SqliteError{code, sqlite3_errstr(code)};
}

SqlResult<void> Connection::exec(std::string_view sql) {
    // sqlite3_exec needs a terminated string, which a view does not promise. It runs each
    // statement in the text in turn and stops at the first failure.
    std::string text(sql);
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    return {};
}

SqlResult<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    // Blank text or a lone comment compiles successfully to no statement, so it needs its own
    // error.
    if (stmt == nullptr) {
        return std::unexpected(SqliteError{SQLITE_MISUSE, "empty statement"});
    }
    return Statement(stmt, cache_.get(), false);
}

// Looks up the exact SQL text, so differing whitespace makes a separate entry. Nothing here
// removes entries: values belong in bound parameters, as each new literal would add another.
SqlResult<Statement> Connection::prepare_cached(std::string_view sql) {
    auto it = cache_->entries.find(std::string(sql));
    if (it != cache_->entries.end()) {
        // A second user of the same text, such as a nested query, gets an uncached statement of
        // its own; sharing the handle would reset the outer query's cursor and bindings.
        if (it->second.borrowed) {
            return prepare(sql);
        }
        it->second.borrowed = true;
        return Statement(it->second.stmt, cache_.get(), true);
    }
    sqlite3_stmt* stmt = nullptr;
    // The persistent flag tells SQLite the statement will be kept for long, so it avoids the small
    // lookaside memory meant for short-lived allocations.
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        return std::unexpected(error(rc));
    }
    if (stmt == nullptr) {
        return std::unexpected(SqliteError{SQLITE_MISUSE, "empty statement"});
    }
    cache_->entries.emplace(std::string(sql), detail::StatementCache::Entry{stmt, true});
    return Statement(stmt, cache_.get(), true);
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}

// Counts since the connection opened and includes rows changed by triggers, which changes() leaves
// out.
std::int64_t Connection::total_changes() const {
    return sqlite3_total_changes64(db_);
}

// Zero or a negative number turns automatic checkpoints off.
void Connection::set_wal_autocheckpoint(int pages) {
    sqlite3_wal_autocheckpoint(db_, pages);
}

// True when the whole log has been copied into the database. A passive checkpoint waits for
// nobody, so a reader may hold it back: 120 frames with 100 copied succeeds in SQLite but returns
// false here. The differing start values keep unset outputs from comparing equal.
bool Connection::checkpoint_log_passive() {
    int log = -1;
    int copied = -2;
    return sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied) ==
               SQLITE_OK &&
           log == copied;
}

// Makes one attempt without waiting for readers or writers. The busy timeout is read, set to 0 for
// the checkpoint and then put back, for instance 5000, 0, 5000, because a truncating checkpoint
// would otherwise wait it out.
void Connection::checkpoint_log_truncate_now() {
    int busy_ms = 0;
    if (auto stmt = prepare("PRAGMA busy_timeout"); stmt && stmt->step().value_or(false)) {
        busy_ms = static_cast<int>(stmt->get_int64(0).value_or(0));
    }
    sqlite3_busy_timeout(db_, 0);
    (void)sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(db_, busy_ms);
}

// Reaches through SQLite to the main database's open file and syncs that file alone, not its log.
// Null pMethods means that no file is open behind the object, and the result is false.
bool Connection::sync_database_file() {
    sqlite3_file* file = nullptr;
    return sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK &&
           file != nullptr && file->pMethods != nullptr &&
           file->pMethods->xSync(file, SQLITE_SYNC_NORMAL) == SQLITE_OK;
}

// ---- Transaction -----------------------------------------------------------

SqlResult<Transaction> Transaction::begin(Connection& conn, const char* sql) {
    if (auto rc = conn.exec(sql); !rc) {
        return std::unexpected(rc.error());
    }
    // Built only after BEGIN succeeded, so a failure leaves nothing to roll back. It keeps the
    // connection's address: the Connection must not move or be destroyed before the transaction
    // ends.
    return Transaction(&conn);
}

// Takes the write lock at once, so contention shows here; a deferred transaction takes it at its
// first write, which can then fail as busy.
SqlResult<Transaction> Transaction::immediate(Connection& conn) {
    return begin(conn, "BEGIN IMMEDIATE");
}

SqlResult<Transaction> Transaction::deferred(Connection& conn) {
    return begin(conn, "BEGIN DEFERRED");
}

Transaction::Transaction(Transaction&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)) {}

Transaction::~Transaction() {
    rollback();
}

SqlResult<void> Transaction::commit() {
    if (conn_ == nullptr) {
        return std::unexpected(SqliteError{SQLITE_MISUSE, "transaction already ended"});
    }
    auto rc = conn_->exec("COMMIT");
    if (!rc) {
        // A failed COMMIT, for example a busy one, can leave the transaction open, so it is ended
        // here. The caller still gets the commit's error, held in rc.
        rollback();
        return rc;
    }
    conn_ = nullptr;
    return {};
}

// Clearing conn_ marks the transaction as ended: the destructor then does nothing and a later
// commit returns SQLITE_MISUSE.
void Transaction::rollback() {
    if (conn_ != nullptr) {
        // Only when SQLite still has the transaction open: some errors end it.
        if (sqlite3_get_autocommit(conn_->raw()) == 0) {
            (void)conn_->exec("ROLLBACK");
        }
        conn_ = nullptr;
    }
}

} // namespace quillet::db
