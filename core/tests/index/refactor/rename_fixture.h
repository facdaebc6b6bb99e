// A temporary workspace with an open index whose files and links are written
// the way the indexer writes them, for the rename tests.
#pragma once

#include "index/index.h"
#include "index/links.h"
#include "index/workspace/discovery.h"
#include "index/workspace/index_writes.h"
#include "index/workspace/workspace_fixture.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::index::refactor::testing {

// The index is opened on root_ of the temporary workspace, and both indexing helpers read file
// contents from disk when they are called. A file written or moved afterwards stays unknown to the
// index until one of them runs again.
class RenameWorkspace : public workspace::testing::TempWorkspace {
protected:
    // The base runs first because root_ has to exist before the index can be opened on it. A
    // failed open stops here and leaves index_ null.
    void SetUp() override {
        TempWorkspace::SetUp();
        auto opened = Index::open(root_, false);
        ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
        index_ = std::move(*opened);
    }
    // Lets go of the index before the base tears the workspace down, the reverse of the order in
    // SetUp.
    void TearDown() override {
        index_.reset();
        TempWorkspace::TearDown();
    }

    // Writes every document of the workspace with its links into the index.
    void index_all() {
        auto found = workspace::walk(root_, false);
        ASSERT_TRUE(found.has_value());
        std::vector<workspace::ParsedFile> batch;
        for (const auto& c : *found) {
            workspace::ParsedFile f;
            f.path = c.relative_path;
            // One extraction gives both kinds of reference. The links are moved out, while the
            // images are turned into keys that depend on f.path, so the path has to be set first.
            auto extraction = links::extract(read(c.relative_path));
            f.links = std::move(extraction.links);
            f.image_keys = workspace::image_keys(f.path, extraction.images);
            f.mtime = c.mtime;
            f.size = c.size;
            batch.push_back(std::move(f));
        }
        auto pool = index_->pool_snapshot();
        ASSERT_TRUE(pool.has_value());
        auto written = workspace::write_batch(*pool, batch);
        ASSERT_TRUE(written.has_value()) << written.error().to_string();
    }

    // What a reindex of named paths does, done with the index's own steps:
    // classified paths are written again, the others removed.
    std::expected<void, IndexError> reindex_named(const std::vector<std::filesystem::path>& paths) {
        // Counted before any step can fail, so a call that returns an error counts too. The path
        // list is replaced and holds just the latest call's paths.
        ++reindex_calls_;
        reindexed_ = paths;
        auto classified = workspace::classify(root_, paths, false);
        auto pool = index_->pool_snapshot();
        if (!pool) {
            return std::unexpected(pool.error());
        }
        // Removals go first, and a failure here returns before any candidate is read or written.
        if (auto done = workspace::delete_paths(*pool, classified.removals); !done) {
            return std::unexpected(done.error());
        }
        std::vector<workspace::ParsedFile> batch;
        for (const auto& c : classified.candidates) {
            workspace::ParsedFile f;
            f.path = c.relative_path;
            auto extraction = links::extract(read(c.relative_path));
            f.links = std::move(extraction.links);
            f.image_keys = workspace::image_keys(f.path, extraction.images);
            f.mtime = c.mtime;
            f.size = c.size;
            batch.push_back(std::move(f));
        }
        auto written = workspace::write_batch(*pool, batch);
        if (!written) {
            return std::unexpected(written.error());
        }
        return {};
    }

    // Binary mode keeps line endings as they are on disk, so byte offsets into the result match
    // the file. A file that cannot be opened reads as an empty string.
    std::string read(const std::string& rel) const {
        std::ifstream in(root_ / rel, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Paths of the `files` table, ascending.
    std::vector<std::string> indexed_paths() const {
        auto rows = index_->with_connection(
            [](db::Connection& conn) -> std::expected<std::vector<std::string>, IndexError> {
                auto stmt = conn.prepare("SELECT path FROM files ORDER BY path");
                std::vector<std::string> out;
                // A failed prepare or step ends the loop like the last row does, and a failed
                // connection gives an empty list below.
                while (stmt && stmt->step().value_or(false)) {
                    out.push_back(stmt->get_text(0).value_or(""));
                }
                return out;
            });
        return rows.value_or(std::vector<std::string>{});
    }

    std::shared_ptr<Index> index_;
    int reindex_calls_ = 0;
    std::vector<std::filesystem::path> reindexed_;
};

} // namespace quillet::index::refactor::testing
