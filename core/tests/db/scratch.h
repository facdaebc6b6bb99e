// Helpers for the storage tests: a scratch folder removed at the end of the
// test, environment variables set for one test, and small file helpers.
#pragma once

#include "db/sqlite.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace quillet::test::storage {

// A scratch folder removed with everything in it when the test ends.
using Scratch = quillet::test::TempDir;

// Sets (or, with nullopt, unsets) an environment variable until destroyed.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

using quillet::test::read_file;
using quillet::test::write_file;

inline unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Every row of `sqlite_master` as "type|name|sql" lines, ordered by name:
// the golden form of a schema.
inline std::string schema_dump(db::Connection& conn) {
    auto stmt = conn.prepare("SELECT type, name, coalesce(sql, '') FROM sqlite_master "
                             "ORDER BY name");
    std::string out;
    while (stmt && stmt->step().value_or(false)) {
        out += stmt->bytes(0) + "|" + stmt->bytes(1) + "|" + stmt->bytes(2) + "\n";
    }
    return out;
}

// Overwrites one page of a database file (pages count from 1, SQLite's
// whatever the file's page size) with bytes from a fixed pseudo-random sequence.
inline void scramble_page(const std::filesystem::path& path, std::int64_t page) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // The page size: two bytes, big-endian, at offset 16 of the header (1
    // stands for 65536).
    unsigned char size_bytes[2] = {};
    file.seekg(16);
    file.read(reinterpret_cast<char*>(size_bytes), 2);
    std::int64_t page_size = (std::int64_t{size_bytes[0]} << 8) | size_bytes[1];
    if (page_size == 1) {
        page_size = 65536;
    }
    file.seekp((page - 1) * page_size);
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(page);
    for (std::int64_t i = 0; i < page_size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        file.put(static_cast<char>(state & 0xff));
    }
    if (!file) {
        throw std::runtime_error("cannot scramble " + path.string());
    }
}

// One integer from a query, for checks.
inline std::int64_t query_int(db::Connection& conn, std::string_view sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt || !stmt->step().value_or(false)) {
        return -1;
    }
    return stmt->get_int64(0).value_or(-1);
}

} // namespace quillet::test::storage
