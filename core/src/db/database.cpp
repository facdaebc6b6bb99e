#include "db/database.h"

#include <system_error>

namespace quillet::db {

namespace {

// A failed attempt, and whether the database counts as damaged (so that
// rebuilding it is the cure) rather than merely unusable right now.
struct Failure {
    DbError error;
    bool damaged;
};

bool is_contention(int code) {
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

Failure sqlite_failure(const SqliteError& e) {
    return {DbError::from(e), is_damage(e.code)};
}

// SQLite reads a name beginning with "file:" as a URI when URI names are on;
// a plain path never should be one.
std::string sqlite_name(const std::filesystem::path& path) {
    std::string name = path.native();
    if (name.starts_with("file:")) {
        name.insert(0, "./");
    }
    return name;
}

std::expected<std::int64_t, Failure> version_of(Connection& conn) {
    auto table = conn.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    if (!table) {
        return std::unexpected(sqlite_failure(table.error()));
    }
    auto found = table->step();
    if (!found) {
        return std::unexpected(sqlite_failure(found.error()));
    }
    if (!*found) {
        return 0;
    }
    auto query = conn.prepare("SELECT version FROM schema_version");
    if (!query) {
        return std::unexpected(sqlite_failure(query.error()));
    }
    auto row = query->step();
    if (!row) {
        return std::unexpected(sqlite_failure(row.error()));
    }
    if (!*row) {
        return 0;
    }
    auto version = query->get_int64(0);
    if (!version) {
        // A version that is not an integer is no version of ours.
        return std::unexpected(Failure{DbError::from(version.error()), true});
    }
    return *version;
}

std::expected<void, Failure> run_migrations(Connection& conn, Migrations migrations) {
    auto current = version_of(conn);
    if (!current) {
        return std::unexpected(current.error());
    }
    const auto count = static_cast<std::int64_t>(migrations.size());
    if (*current > count) {
        return std::unexpected(
            Failure{DbError::Migration{"schema version " + std::to_string(*current) +
                                       " is newer than supported version " + std::to_string(count)},
                    false});
    }
    for (std::int64_t n = *current + 1; n <= count; ++n) {
        // A script writes: take the write lock up front, so that two
        // processes opening the same database wait for each other instead of
        // failing half-way on a snapshot the other one moved.
        auto tx = Transaction::immediate(conn);
        if (!tx) {
            return std::unexpected(sqlite_failure(tx.error()));
        }
        if (auto rc = conn.exec(migrations[static_cast<std::size_t>(n - 1)]); !rc) {
            // Our own script failing means the database is not what it should
            // be, unless another connection merely holds it locked.
            return std::unexpected(Failure{DbError::Migration{"migration " + std::to_string(n) +
                                                              " failed: " + rc.error().message},
                                           !is_contention(rc.error().code)});
        }
        if (auto rc = conn.exec("DELETE FROM schema_version"); !rc) {
            return std::unexpected(sqlite_failure(rc.error()));
        }
        auto insert = conn.prepare("INSERT INTO schema_version(version) VALUES (?1)");
        if (!insert) {
            return std::unexpected(sqlite_failure(insert.error()));
        }
        if (auto rc = insert->bind(1, n); !rc) {
            return std::unexpected(sqlite_failure(rc.error()));
        }
        if (auto rc = insert->execute(); !rc) {
            return std::unexpected(sqlite_failure(rc.error()));
        }
        if (auto rc = tx->commit(); !rc) {
            return std::unexpected(sqlite_failure(rc.error()));
        }
    }
    return {};
}

// A table dropped or altered by hand, or an object the scripts never made,
// counts as damage: every query of the owner would fail or misread.
std::expected<void, Failure> check_schema(Connection& conn, Migrations migrations) {
    auto expected = built_schema(migrations);
    if (!expected) {
        return std::unexpected(Failure{DbError::Migration{expected.error()}, false});
    }
    auto actual = read_schema(conn);
    if (!actual) {
        return std::unexpected(Failure{DbError::Sqlite{actual.error()}, true});
    }
    if (*actual != *expected) {
        return std::unexpected(
            Failure{DbError::Migration{"schema differs from the one the migrations build"}, true});
    }
    return {};
}

std::expected<void, Failure> check_pages(Connection& conn) {
    auto stmt = conn.prepare("PRAGMA quick_check");
    if (!stmt) {
        return std::unexpected(sqlite_failure(stmt.error()));
    }
    auto row = stmt->step();
    if (!row) {
        return std::unexpected(sqlite_failure(row.error()));
    }
    if (!*row || stmt->bytes(0) != "ok") {
        return std::unexpected(Failure{
            DbError::Sqlite{"database damaged: " + (*row ? stmt->bytes(0) : std::string())}, true});
    }
    return {};
}

Pool::Initializer initializer(const OpenOptions& options) {
    return [defensive = options.defensive, prepare = options.prepare_connection,
            page_size = options.page_size](Connection& conn) -> SqlResult<void> {
        if (defensive) {
            if (auto rc = apply_defensive(conn); !rc) {
                return rc;
            }
        }
        // Before the log is switched on, which fixes the size of a new file.
        if (page_size != 0) {
            if (auto rc = conn.exec("PRAGMA page_size = " + std::to_string(page_size)); !rc) {
                return rc;
            }
        }
        if (auto rc = apply_pragmas(conn); !rc) {
            return rc;
        }
        return prepare ? prepare(conn) : SqlResult<void>{};
    };
}

std::expected<PoolHandle, Failure> attempt(const std::filesystem::path& path, Migrations migrations,
                                           std::uint32_t pool_size, const OpenOptions& options) {
    const std::string name = sqlite_name(path);
    std::expected<PoolHandle, Failure> result;
    {
        auto setup = Connection::open(name);
        if (!setup) {
            return std::unexpected(sqlite_failure(setup.error()));
        }
        if (auto rc = initializer(options)(*setup); !rc) {
            return std::unexpected(sqlite_failure(rc.error()));
        }
        if (options.check_before_migrate) {
            if (auto rc = options.check_before_migrate(*setup); !rc) {
                return std::unexpected(Failure{DbError::Migration{rc.error()}, true});
            }
        }
        if (auto rc = run_migrations(*setup, migrations); !rc) {
            return std::unexpected(rc.error());
        }
        if (auto rc = check_schema(*setup, migrations); !rc) {
            return std::unexpected(rc.error());
        }
        if (options.quick_check) {
            if (auto rc = check_pages(*setup); !rc) {
                return std::unexpected(rc.error());
            }
        }
    } // the setup connection closes here, before the pool opens its own
    auto pool = Pool::build(name, pool_size, initializer(options));
    if (!pool) {
        // The setup connection got through, so the file is sound: whatever
        // stops the pool now is not cured by deleting the database.
        return std::unexpected(Failure{DbError::from(pool.error()), false});
    }
    return *pool;
}

} // namespace

SqlResult<void> apply_pragmas(Connection& conn) {
    return conn.exec(CONNECTION_PRAGMAS);
}

SqlResult<void> apply_defensive(Connection& conn) {
    int rc = sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    }
    if (rc != SQLITE_OK) {
        return std::unexpected(conn.error(rc));
    }
    return conn.exec("PRAGMA trusted_schema = OFF;");
}

std::expected<std::int64_t, DbError> current_version(Connection& conn) {
    auto version = version_of(conn);
    if (!version) {
        return std::unexpected(version.error().error);
    }
    return *version;
}

std::expected<void, DbError> migrate(Connection& conn, Migrations migrations) {
    auto rc = run_migrations(conn, migrations);
    if (!rc) {
        return std::unexpected(rc.error().error);
    }
    return {};
}

std::expected<SchemaEntries, std::string> read_schema(Connection& conn) {
    auto stmt = conn.prepare("SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master "
                             "ORDER BY type, name");
    if (!stmt) {
        return std::unexpected(stmt.error().message);
    }
    auto entries = collect_rows(*stmt, [](const Statement& row) -> SqlResult<std::string> {
        std::string entry;
        for (int column = 0; column < 4; ++column) {
            entry += row.bytes(column);
            entry += '\x1f';
        }
        return entry;
    });
    if (!entries) {
        return std::unexpected(entries.error().message);
    }
    return std::move(*entries);
}

std::expected<SchemaEntries, std::string> built_schema(Migrations migrations) {
    auto conn = Connection::open(":memory:");
    if (!conn) {
        return std::unexpected(conn.error().message);
    }
    if (auto rc = migrate(*conn, migrations); !rc) {
        return std::unexpected(rc.error().to_string());
    }
    return read_schema(*conn);
}

void remove_db_files(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::filesystem::path wal = path;
    wal += "-wal";
    std::filesystem::remove(wal, ignored);
    std::filesystem::path shm = path;
    shm += "-shm";
    std::filesystem::remove(shm, ignored);
}

std::expected<PoolHandle, DbError> open(const std::filesystem::path& path, Migrations migrations,
                                        std::uint32_t pool_size, const OpenOptions& options) {
    // A NUL byte would cut the path short for the file system calls below.
    if (path.native().find('\0') != std::string::npos) {
        return std::unexpected(DbError::Sqlite{"path contains a NUL byte"});
    }
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
            return std::unexpected(DbError::Io{error::IoError::from_code(ec)});
        }
    }
    auto first = attempt(path, migrations, pool_size, options);
    if (first) {
        return *first;
    }
    if (!first.error().damaged) {
        return std::unexpected(first.error().error);
    }
    const DbError initial = first.error().error;
    remove_db_files(path);
    auto second = attempt(path, migrations, pool_size, options);
    if (second) {
        return *second;
    }
    return std::unexpected(
        DbError::Migration{"rebuild failed: " + second.error().error.to_string() +
                           " (initial: " + initial.to_string() + ")"});
}

} // namespace quillet::db
