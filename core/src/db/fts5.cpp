#include "db/fts5.h"

#include <memory>

namespace quillet::db {

int Fts5Call::int_argument(int index) const {
    return sqlite3_value_int(values_[index]);
}

std::optional<double> Fts5Call::optional_double_argument(int index) const {
    if (sqlite3_value_type(values_[index]) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_value_double(values_[index]);
}

void Fts5Call::set_result(int value) {
    sqlite3_result_int(context_, value);
}

void Fts5Call::fail(int code) {
    sqlite3_result_error_code(context_, code);
}

void Fts5Call::fail(const char* message) {
    sqlite3_result_error(context_, message, -1);
}

void Fts5Call::fail_out_of_memory() {
    sqlite3_result_error_nomem(context_);
}

namespace {

void call(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int count,
          sqlite3_value** values) {
    Fts5Call one(context, count, values);
    (*static_cast<Fts5Function*>(api->xUserData(fts)))(api, fts, one);
}

} // namespace

SqlResult<void> create_fts5_function(Connection& conn, const char* name, Fts5Function function) {
    auto stmt = conn.prepare("SELECT fts5(?1)");
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    fts5_api* api = nullptr;
    if (auto bound = stmt->bind_pointer(1, &api, "fts5_api_ptr"); !bound) {
        return std::unexpected(bound.error());
    }
    if (auto row = stmt->step(); !row) {
        return std::unexpected(row.error());
    }
    if (api == nullptr || api->iVersion < 2) {
        return std::unexpected(SqliteError{SQLITE_ERROR, "FTS5 is not available"});
    }
    // FTS5 owns the copy from here and frees it with the connection.
    auto held = std::make_unique<Fts5Function>(function);
    if (int rc = api->xCreateFunction(api, name, held.get(), call,
                                      [](void* data) { delete static_cast<Fts5Function*>(data); });
        rc != SQLITE_OK) {
        return std::unexpected(conn.error(rc));
    }
    held.release();
    return {};
}

} // namespace quillet::db
