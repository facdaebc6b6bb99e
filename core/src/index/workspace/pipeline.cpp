/*
 * Carries one indexing run from its scope to its report. start_indexing queues run_indexing behind
 * the index's write gate; that picks index_pass or index_paths, and both delete vanished paths
 * before they call parse_stage. There the parse_worker jobs feed a bounded channel, which a single
 * writer_stage drains into batches over one connection. Shutdown order matters in that stage: the
 * senders go first, then the workers are joined, then the writer's result is read.
 */
#include "index/workspace/pipeline.h"

#include "index/workspace/write_gate.h"
#include "runtime/join_set.h"
#include "runtime/semaphore.h"

#include <cstdio>
#include <string_view>
#include <type_traits>
#include <unordered_set>

namespace quillet::index::workspace {

namespace {

// Runs a step that the run's own (blocking) thread can carry: a fault in it
// is reported as a failed task, as if it had run on a thread of its own.
template <class F> auto on_blocking(F&& f) -> std::invoke_result_t<F&> {
    // The outcome has two layers: the outer one holds a fault caught while f ran, the inner one
    // f's own result. Turning the fault into join_error leaves callers one error to check.
    auto outcome = runtime::detail::run_caught(f);
    if (!outcome) {
        return std::unexpected(join_error(outcome.error()));
    }
    return std::move(*outcome);
}

// A count set in the context is used as it stands, without the cap of eight; 0 derives one from
// the processors.
std::size_t parse_concurrency(const RunContext& context) {
    if (context.parse_concurrency != 0) {
        return context.parse_concurrency;
    }
    return runtime::worker_count(runtime::available_processors());
}

} // namespace

void RunOwner::run_failed(const IndexError& error) {
    std::fprintf(stderr, "quillet: indexing run failed: %s\n", error.to_string().c_str());
}

void run_indexing(RunOwner& owner, const IndexScope& scope, RunContext context) {
    auto pass = [&]() -> std::expected<IndexReport, IndexError> {
        // A damaged index is disposable: any run starts it again from scratch.
        const bool rebuild = std::holds_alternative<IndexScope::Rebuild>(scope.value) ||
                             context.index->needs_rebuild();
        if (rebuild) {
            if (auto reset = context.index->reset(); !reset) {
                return std::unexpected(reset.error());
            }
        }
        const auto* paths = std::get_if<IndexScope::Paths>(&scope.value);
        // After a reset the index is empty, and named paths alone would leave the rest of the
        // workspace out, so a Paths scope then becomes the full pass.
        if (paths != nullptr && !rebuild) {
            return index_paths(context, paths->paths);
        }
        return index_pass(context);
    };
    auto result = on_blocking(pass);
    if (result) {
        owner.store_report(*result);
    } else {
        // Asked again after the pass, since damage can come to light while it runs.
        if (context.index->needs_rebuild()) {
            context.index->mark_for_rebuild();
        }
        owner.run_failed(result.error());
    }
    // Comes after store_report or run_failed, so the owner has the outcome before the run counts
    // as ended.
    owner.clear_indexing();
    context.progress.reset(); // closes the run's progress channel
}

void start_indexing(std::shared_ptr<RunOwner> owner, IndexScope scope, RunContext context) {
    // The gate and the handle are taken out first: the capture below moves the context away, and
    // arguments are evaluated in no fixed order.
    auto gate = WriteGate::for_index(*context.index);
    auto handle = context.runtime;
    // The unnamed Guard lives until the lambda returns, which keeps the gate held for the whole
    // run.
    gate->submit(handle, [owner = std::move(owner), scope = std::move(scope),
                          context = std::move(context)](WriteGate::Guard) mutable {
        run_indexing(*owner, scope, std::move(context));
    });
}

std::expected<IndexReport, IndexError> index_pass(const RunContext& context) {
    auto pool = context.index->pool_snapshot();
    if (!pool) {
        return std::unexpected(pool.error());
    }
    // The stored stamps are read while the folder is walked.
    auto loading = context.runtime.spawn_blocking([&pool] { return load_known(*pool); });
    auto walked = on_blocking(
        [&] { return walk(context.index->root(), context.index->experimental_formats()); });
    // The spawned read borrows the local pool, so no path may leave this function before this
    // wait. That is why the walk's error is checked only afterwards, and why the walk runs inside
    // on_blocking.
    auto loaded = loading.wait();
    if (!loaded) {
        return std::unexpected(join_error(loaded.error()));
    }
    auto& known = *loaded;
    if (!known) {
        return std::unexpected(known.error());
    }
    if (!walked) {
        return std::unexpected(walked.error());
    }

    IndexReport report;
    std::vector<Candidate> to_parse;
    std::size_t still_there = 0;
    // Names made valid UTF-8 may meet on one key, and then count twice.
    bool replaced = false;
    for (auto& candidate : *walked) {
        replaced = replaced || candidate.relative_path.find("\xEF\xBF\xBD") != std::string::npos;
        auto stored = known->find(candidate.relative_path);
        if (stored != known->end()) {
            // Counted before the stamps are compared, because a changed file is still present.
            ++still_there;
            // Both parts must match: a file stored as (100, 50) and now found as (100, 51) is
            // parsed again.
            if (stored->second.first == candidate.mtime &&
                stored->second.second == static_cast<std::int64_t>(candidate.size)) {
                ++report.skipped;
                continue;
            }
        }
        to_parse.push_back(std::move(candidate));
    }
    // Walked paths are unique: when every stored one was found, none is gone.
    std::vector<std::string> removed;
    // The count alone can mislead when names merge. With K and "gone" stored and two walked files
    // that both became K, still_there is 2, equal to the stored count, although "gone" no longer
    // exists; `replaced` forces the full comparison.
    if (still_there != known->size() || replaced) {
        // Holds views into the strings of both vectors, so neither may change while it is used.
        // Changed files were moved out of `walked`, which is why their names are added from
        // to_parse.
        std::unordered_set<std::string_view> seen;
        seen.reserve(walked->size());
        for (const auto& candidate : *walked) {
            seen.insert(candidate.relative_path);
        }
        for (const auto& candidate : to_parse) {
            seen.insert(candidate.relative_path);
        }
        for (const auto& [path, stamp] : *known) {
            if (!seen.contains(path)) {
                removed.push_back(path);
            }
        }
    }
    report.removed = removed.size();
    // Deletions go in before the parse stage, as the writer may load its link targets from the
    // database and must not find removed files there.
    if (!removed.empty()) {
        if (auto deleted = on_blocking([&] { return delete_paths(*pool, removed); }); !deleted) {
            return std::unexpected(deleted.error());
        }
    }

    std::uint64_t total = to_parse.size();
    emit(context.progress, 0, total);
    if (!to_parse.empty()) {
        auto parsed = parse_stage(context, std::move(to_parse), total);
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        report.indexed = parsed->indexed;
        report.failed = parsed->failed;
        report.cancelled = parsed->cancelled;
    }
    return report;
}

std::expected<IndexReport, IndexError>
index_paths(const RunContext& context, const std::vector<std::filesystem::path>& paths) {
    auto pool = context.index->pool_snapshot();
    if (!pool) {
        return std::unexpected(pool.error());
    }
    auto classified = on_blocking([&]() -> std::expected<Classified, IndexError> {
        return classify(context.index->root(), paths, context.index->experimental_formats());
    });
    if (!classified) {
        return std::unexpected(classified.error());
    }
    // No stamps are compared for named paths, so `skipped` stays 0.
    IndexReport report;
    report.removed = classified->removals.size();
    if (!classified->removals.empty()) {
        auto deleted = on_blocking([&] { return delete_paths(*pool, classified->removals); });
        if (!deleted) {
            return std::unexpected(deleted.error());
        }
    }
    if (!classified->candidates.empty()) {
        // Counted before the move, since the vector may already be emptied when the other
        // arguments are evaluated.
        std::uint64_t total = classified->candidates.size();
        auto parsed = parse_stage(context, std::move(classified->candidates), total);
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        report.indexed = parsed->indexed;
        report.failed = parsed->failed;
        report.cancelled = parsed->cancelled;
    }
    return report;
}

std::expected<IndexReport, IndexError>
parse_stage(const RunContext& context, std::vector<Candidate> candidates, std::uint64_t total) {
    auto [sender, receiver] = runtime::channel<Message>(kMessageCapacity);
    // The writer borrows the context: this stage waits for it below in every case.
    auto writer =
        context.runtime.spawn_blocking([&context, receiver = std::move(receiver), total]() mutable {
            return writer_stage(context, std::move(receiver), total);
        });

    // Declared before the workers, so that it outlives them and their permits.
    runtime::Semaphore permits(parse_concurrency(context));
    runtime::JoinSet<void> workers;
    for (auto& candidate : candidates) {
        // Taken on this thread before a job is spawned: candidates beyond the limit wait here and
        // do not occupy blocking threads.
        auto permit = permits.acquire();
        if (!permit) {
            break;
        }
        workers.spawn_blocking(context.runtime, [candidate = std::move(candidate),
                                                 permit = std::move(*permit), sender = sender,
                                                 token = context.token]() mutable {
            parse_worker(candidate, std::move(permit), std::move(sender), token);
        });
    }
    // While this copy is open the writer keeps waiting in recv, and the wait for it below would
    // never return.
    sender.reset(); // the channel closes when the last worker is done
    // Workers stuck on a full channel still finish: either the writer drains it, or it has
    // returned and dropped the receiver, which makes send fail.
    workers.wait_all();

    auto written = writer.wait();
    if (!written) {
        return std::unexpected(join_error(written.error()));
    }
    return std::move(*written);
}

void parse_worker(const Candidate& candidate, runtime::Permit permit,
                  runtime::Sender<Message> messages, const runtime::CancellationToken& token) {
    // Starts as Failed, so a caught fault and a read error both leave it as it is.
    Message message{Message::Failed{}};
    // Checked once, before the file is read. After a cancellation, files already being parsed are
    // still sent, and each later candidate reports Cancelled.
    if (token.is_cancelled()) {
        message.value = Message::Cancelled{};
    } else {
        auto parsed = runtime::detail::run_caught([&] { return parse_candidate(candidate); });
        if (parsed && *parsed) {
            message.value = Message::Parsed{std::move(**parsed)};
        }
    }
    // Waits while the writer is 1000 messages behind; fails (and drops the
    // file) when the writer has gone after a failed write.
    (void)messages.send(std::move(message));
    // Held across the send, so parsed documents waiting for room count against the limit too.
    permit.release();
}

std::expected<IndexReport, IndexError>
writer_stage(const RunContext& context, runtime::Receiver<Message> messages, std::uint64_t total) {
    auto pool = context.index->pool_snapshot();
    if (!pool) {
        return std::unexpected(pool.error());
    }
    auto conn = (*pool)->get();
    if (!conn) {
        return std::unexpected(IndexError::from_pool_error(conn.error()));
    }
    // The planned total decides the setup: 200 candidates count as many files, 199 do not. On an
    // early return the destructor puts the connection's settings back.
    RunWriter writer(std::move(*conn), total >= kBatchSize);
    IndexReport report;
    std::vector<ParsedFile> batch;
    batch.reserve(kBatchSize);
    std::size_t batch_number = 0;
    // Kept from the last run, or loaded at the first batch, after the run's
    // deletions; kept for the next run when this one succeeds.
    std::optional<LinkTargets> targets = take_kept_targets(*pool);

    // Expects a batch that is not empty. The batch is cleared and counted only after its write
    // succeeded.
    auto flush = [&]() -> std::expected<void, IndexError> {
        if (context.before_batch) {
            if (auto allowed = context.before_batch(batch_number); !allowed) {
                return std::unexpected(allowed.error());
            }
        }
        ++batch_number;
        // Loaded on demand, so a run in which no file parses never pays for it.
        if (!targets) {
            auto loaded = on_blocking([&]() -> std::expected<LinkTargets, IndexError> {
                return LinkTargets::load(writer.conn());
            });
            if (!loaded) {
                return std::unexpected(loaded.error());
            }
            targets.emplace(std::move(*loaded));
        }
        // Set before each batch, because targets kept from an earlier run arrive with holding
        // switched off by write_held.
        targets->set_holding(writer.filling());
        auto written = flush_batch(writer.conn(), *pool, batch, &*targets);
        if (!written) {
            return std::unexpected(written.error());
        }
        report.indexed += *written;
        batch.clear();
        // Failed files count as progress, but show up only with the next batch: 200 written and 3
        // failed out of 500 emits 203.
        emit(context.progress, report.indexed + report.failed, total);
        return {};
    };

    // The targets held back for the end of a filling run; on failure too,
    // for the batches that went in.
    auto write_held = [&]() -> std::expected<void, IndexError> {
        if (!targets) {
            return {};
        }
        targets->set_holding(false);
        return on_blocking([&] { return write_held_targets(writer.conn(), *targets); });
    };
    // The error that stopped the run is returned; one from write_held is dropped. The targets are
    // not kept for the next run on this path.
    auto fail = [&](IndexError error) -> std::expected<IndexReport, IndexError> {
        (void)write_held();
        return std::unexpected(std::move(error));
    };

    while (auto message = messages.recv()) {
        if (auto* parsed = std::get_if<Message::Parsed>(&message->value)) {
            batch.push_back(std::move(parsed->file));
            if (batch.size() >= kBatchSize) {
                if (auto flushed = flush(); !flushed) {
                    return fail(flushed.error());
                }
            }
        } else if (std::holds_alternative<Message::Failed>(message->value)) {
            ++report.failed;
        } else {
            // Only sets the flag: parsed files that arrive later are still written.
            report.cancelled = true;
        }
    }
    // Writes the remainder: 450 parsed files go in as 200, 200 and 50.
    if (!batch.empty()) {
        if (auto flushed = flush(); !flushed) {
            return fail(flushed.error());
        }
    }
    if (auto held = write_held(); !held) {
        return std::unexpected(held.error());
    }
    // A filling run must finish even when small: finish clears the rebuild mark that RunWriter set
    // before going unsynced. Without it, an index filled with 30 files would keep the mark.
    if (report.indexed >= kBatchSize || writer.filling()) {
        // The batches let the log grow; a large run leaves it copied and empty.
        writer.finish();
    }
    if (targets) {
        keep_targets(*pool, std::move(*targets));
    }
    return report;
}

std::expected<std::size_t, IndexError> flush_batch(db::Connection& conn, const db::PoolHandle& pool,
                                                   const std::vector<ParsedFile>& batch,
                                                   LinkTargets* targets) {
    return on_blocking(
        [&] { return write_batch(conn, pool, batch, util::system_clock(), targets); });
}

} // namespace quillet::index::workspace
