// A real workspace index in a fresh temporary folder, with helpers that fill
// its tables the way the indexer does, for the query tests.
#pragma once

#include "index/index.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>

namespace quillet::index::testing {

// Each helper takes a connection from the index's pool for itself, so rows added by one are
// visible to the next. Rows go straight into the tables, and no matching document is written to
// the folder.
class SeededIndex : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the six X at the end and overwrites them in place, so the string must be
        // writable and holds the real folder name afterwards.
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "quillet-search-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        auto opened = Index::open(root_, false);
        ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
        index_ = std::move(*opened);
    }

    // The index is released before its folder is deleted. The error_code form of remove_all does
    // not throw, so a failed removal leaves the test result alone.
    void TearDown() override {
        index_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Runs SQL on a pooled connection; fails the test on an error.
    void exec(std::string_view sql) {
        auto pool = index_->pool_snapshot();
        ASSERT_TRUE(pool.has_value());
        auto conn = (*pool)->get();
        ASSERT_TRUE(conn.has_value());
        auto done = conn->get().exec(sql);
        ASSERT_TRUE(done.has_value()) << done.error().message;
    }

    // Returns the rowid that add_tag takes as file_id. The size is 0 and the hash and front matter
    // are NULL, so tests can rely on the path and mtime they pass.
    std::int64_t add_file(const std::string& path, std::int64_t mtime = 0) {
        auto pool = index_->pool_snapshot();
        auto conn = (*pool)->get();
        auto stmt = conn->get().prepare("INSERT INTO files (path, mtime, size, hash, frontmatter, "
                                        "last_indexed, name_lower) VALUES (?1, ?2, 0, NULL, NULL, "
                                        "0, ?3)");
        EXPECT_TRUE(stmt.has_value());
        std::string name = std::filesystem::path(path).stem().string();
        EXPECT_TRUE(stmt->bind_all(path, mtime, name).has_value());
        EXPECT_TRUE(stmt->execute().has_value());
        // SQLite keeps the last rowid per connection, so it has to be read from the one that did
        // the insert.
        return conn->get().last_insert_rowid();
    }

    // The tag is stored exactly as given, so callers pass it in the normalised form the queries
    // look for.
    void add_tag(std::int64_t file_id, const std::string& tag) {
        auto pool = index_->pool_snapshot();
        auto conn = (*pool)->get();
        auto stmt = conn->get().prepare("INSERT INTO tags (file_id, tag) VALUES (?1, ?2)");
        EXPECT_TRUE(stmt->bind_all(file_id, tag).has_value());
        EXPECT_TRUE(stmt->execute().has_value());
    }

    // One indexed section; returns its rowid.
    std::int64_t add_section(const std::string& path, const std::string& heading,
                             const std::string& body, std::int64_t offset = 0) {
        // Fills just the fts table. A test that also needs a files row for this path calls
        // add_file itself.
        auto pool = index_->pool_snapshot();
        auto conn = (*pool)->get();
        auto stmt = conn->get().prepare(
            "INSERT INTO fts (path, heading, body, offset_utf16) VALUES (?1, ?2, ?3, ?4)");
        EXPECT_TRUE(stmt->bind_all(path, heading, body, offset).has_value());
        EXPECT_TRUE(stmt->execute().has_value());
        return conn->get().last_insert_rowid();
    }

    // Hands back the result of the callable unopened, so a test can check an error as well as a
    // value.
    template <class Query> auto query(Query&& q) {
        return index_->with_connection(std::forward<Query>(q));
    }

    std::filesystem::path root_;
    std::shared_ptr<Index> index_;
};

} // namespace quillet::index::testing
