// The indexer's database steps: the stored stamps, a batch of analysed files
// written in one transaction (with link resolution after it), deletions, and
// the progress values a run hands out without ever waiting.
#pragma once

#include "db/pool.h"
#include "error/index_error.h"
#include "index/links.h"
#include "index/workspace/analysis.h"
#include "runtime/channel.h"
#include "runtime/task.h"
#include "util/clock.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet::index::workspace {

// One analysed file, ready to be written.
struct ParsedFile {
    std::string path; // relative path, the key in files.path
    std::vector<ParsedHeading> headings;
    std::vector<ParsedSection> sections;
    std::vector<links::ExtractedLink> links;
    std::vector<std::string> tags; // lower-case, no duplicates
    std::optional<std::string> front_matter;
    std::int64_t mtime = 0; // the stamp the file had when it was found
    std::uint64_t size = 0;
};

// One progress value of a run; `current` is always left empty by the pipeline.
struct IndexProgress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::optional<std::string> current;
    bool operator==(const IndexProgress&) const = default;
};

using ProgressSender = runtime::Sender<IndexProgress>;

// Stored (mtime, size) by relative path.
using KnownStamps = std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>>;

std::expected<KnownStamps, IndexError> load_known(const db::PoolHandle& pool);

// Writes every file of the batch in one transaction, then re-resolves the
// links still without a target (their file may have come in this batch).
// All or nothing: on failure none of the batch stays. Returns the number of
// files written.
std::expected<std::size_t, IndexError> write_batch(const db::PoolHandle& pool,
                                                   const std::vector<ParsedFile>& batch,
                                                   const util::Clock& clock = util::system_clock());

// Removes the files' rows (headings, tags and outgoing links go with them;
// links pointing at them lose their target). Unknown paths are no error.
std::expected<void, IndexError> delete_paths(const db::PoolHandle& pool,
                                             const std::vector<std::string>& paths);

// Offers a progress value without waiting; dropped when there is no sender
// or the channel is full or closed.
void emit(const std::optional<ProgressSender>& progress, std::uint64_t done, std::uint64_t total,
          std::optional<std::string> current = std::nullopt);

// "index task failed: <the runtime's description>"
IndexError join_error(const runtime::JoinError& error);

} // namespace quillet::index::workspace
