// The indexing pipeline: brings a workspace index up to date with the files
// on disk. A run compares stored stamps with the walk (or classifies named
// paths), deletes what is gone, then parses changed files on up to eight
// blocking threads and writes them through one writer in batches of 200,
// each one transaction. Progress goes out without waiting; the report of a
// successful run goes to the object that started it.
#pragma once

#include "error/index_error.h"
#include "index/index.h"
#include "index/workspace/discovery.h"
#include "index/workspace/index_writes.h"
#include "index/workspace/parse_candidate.h"
#include "runtime/cancellation.h"
#include "runtime/channel.h"
#include "runtime/runtime.h"
#include "runtime/semaphore.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace quillet::index::workspace {

inline constexpr std::size_t kBatchSize = 200;
inline constexpr std::size_t kMessageCapacity = 1000;
inline constexpr std::size_t kProgressCapacity = 64;

struct IndexScope {
    struct Full {
        bool operator==(const Full&) const = default;
    };
    struct Paths {
        std::vector<std::filesystem::path> paths;
        bool operator==(const Paths&) const = default;
    };
    struct Rebuild {
        bool operator==(const Rebuild&) const = default;
    };
    std::variant<Full, Paths, Rebuild> value;
    bool operator==(const IndexScope&) const = default;
};

struct IndexReport {
    std::uint64_t indexed = 0;
    std::uint64_t skipped = 0;
    std::uint64_t removed = 0;
    std::uint64_t failed = 0;
    bool cancelled = false;
    bool operator==(const IndexReport&) const = default;
};

// One item from the parse workers to the writer.
struct Message {
    struct Parsed {
        ParsedFile file;
    };
    struct Failed {};
    struct Cancelled {};
    std::variant<Parsed, Failed, Cancelled> value;
};

// The object a run reports to (the workspace index object of the API).
class RunOwner {
public:
    virtual ~RunOwner() = default;
    // Stores the report of a run that ended without failure.
    virtual void store_report(const IndexReport& report) = 0;
    // Called at the end of every run, whatever its outcome.
    virtual void clear_indexing() = 0;
    // Called with the error of a failed run; by default one line on stderr,
    // so that a failed run never goes unnoticed.
    virtual void run_failed(const IndexError& error);
};

// Everything a run works with besides its scope.
struct RunContext {
    runtime::Handle runtime;
    std::shared_ptr<Index> index;
    runtime::CancellationToken token;
    std::optional<ProgressSender> progress;
    std::size_t parse_concurrency = 0; // 0: the processors available, 1 to 8
    // Called before each batch is written with its number from 0; an error
    // fails the batch like a failed write. Lets tests inject write failures.
    std::function<std::expected<void, IndexError>(std::size_t batch)> before_batch;
};

// The run job: the pass its scope asks for, then the report (on success) or
// the failure to the owner, then clear_indexing. Call it with the index's
// write gate held; start_indexing does that.
void run_indexing(RunOwner& owner, const IndexScope& scope, RunContext context);

// Queues run_indexing for the index behind its write gate, on the blocking
// pool, holding `owner` until the run has ended. Returns at once.
void start_indexing(std::shared_ptr<RunOwner> owner, IndexScope scope, RunContext context);

// The incremental pass over the whole workspace.
std::expected<IndexReport, IndexError> index_pass(const RunContext& context);

// The pass over named paths: every candidate is parsed and written again,
// removals are deleted. Callers outside a run hold the index's write gate.
std::expected<IndexReport, IndexError> index_paths(const RunContext& context,
                                                   const std::vector<std::filesystem::path>& paths);

// Parses the candidates in parallel and writes them; the report holds
// indexed, failed and cancelled.
std::expected<IndexReport, IndexError>
parse_stage(const RunContext& context, std::vector<Candidate> candidates, std::uint64_t total);

// Reads messages until the channel closes, writing batches of kBatchSize.
std::expected<IndexReport, IndexError>
writer_stage(const RunContext& context, runtime::Receiver<Message> messages, std::uint64_t total);

// Analyses one candidate (or reports it cancelled or failed) and sends the
// outcome to the writer, waiting for room; the permit is held until then.
void parse_worker(const Candidate& candidate, runtime::Permit permit,
                  runtime::Sender<Message> messages, const runtime::CancellationToken& token);

// Writes one batch through the run's writer connection (see RunWriter); a
// failure of the write task becomes join_error. `targets` is the writer's
// view of link targets (see LinkTargets).
std::expected<std::size_t, IndexError> flush_batch(db::Connection& conn, const db::PoolHandle& pool,
                                                   const std::vector<ParsedFile>& batch,
                                                   LinkTargets* targets = nullptr);

} // namespace quillet::index::workspace
