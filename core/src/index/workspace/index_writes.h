// The indexer's database steps: the stored stamps, a batch of analysed files
// written in one transaction (with link resolution after it), deletions, and
// the progress values a run hands out without ever waiting.
#pragma once

#include "db/fts5.h"
#include "db/pool.h"
#include "error/index_error.h"
#include "index/links.h"
#include "index/workspace/analysis.h"
#include "runtime/channel.h"
#include "runtime/task.h"
#include "util/clock.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillet::index::workspace {

// A file's full-text tokens, made ahead by its parse worker so that the
// writer need not tokenize: its path's, and each section's heading and body
// (in the order of `sections`).
struct SearchTokens {
    db::Fts5Tokens path;
    std::vector<std::pair<db::Fts5Tokens, db::Fts5Tokens>> sections;
};

// One analysed file, ready to be written.
struct ParsedFile {
    std::string path; // relative path, the key in files.path
    std::vector<ParsedHeading> headings;
    std::vector<ParsedSection> sections;
    std::vector<links::ExtractedLink> links;
    std::vector<std::string> tags; // lower-case, no duplicates
    // The keys its local images are found under (see image_keys).
    std::vector<std::string> image_keys;
    std::optional<std::string> front_matter;
    std::int64_t mtime = 0; // the stamp the file had when it was found
    std::uint64_t size = 0;
    // None, or not made from the texts above: the writer tokenizes them.
    std::optional<SearchTokens> tokens;
};

// The file's full-text tokens, made with the index's tokenizer (one instance
// per thread); none when that tokenizer cannot be had.
std::optional<SearchTokens> search_tokens(const ParsedFile& file);

// Images are no links of the index, but a move breaks them as it breaks
// links. The index keeps each document's local images under keys, so that
// a rename reads only the notes whose images may name a moved file: the
// path a relative image names (also with ".md", as a link without an
// extension is read), and for a "![[...]]" embed the keys a file that
// answers its target is filed under. Sorted, without duplicates.
std::vector<std::string> image_keys(std::string_view path,
                                    const std::vector<links::ExtractedLink>& images);
// The keys under which an image that may name the file at `path` is kept.
std::vector<std::string> image_keys_naming(std::string_view path);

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

// What the writer knows between its batches, and between its runs, about
// link targets: the indexed files (ids, paths and names, as the files table
// holds them) and the stored links still without a target, filed under the
// keys a new file would have to match to resolve them. With it the writer
// resolves links in memory, and after each batch re-resolves only the
// waiting links that one of its files may satisfy, instead of every
// unresolved link of the index each time (which grows with the square of the
// workspace on a first indexing). Kept between runs (keep_targets), it spares
// each run a reload of every file and waiting link. The cache assumes its
// writer is the only one of the database (see WriteGate); every write of
// this file keeps it current or drops it.
class LinkTargets final : public links::FileLookup {
public:
    // Reads the indexed files and the unresolved links.
    static std::expected<LinkTargets, IndexError> load(db::Connection& conn);

    // A file just written with this id (a rewritten file keeps its id).
    void add_file(std::int64_t id, std::string_view path);
    // A file just deleted: its row, and the waiting links it held.
    void remove_file(std::string_view path);
    links::IndexResult<std::optional<std::int64_t>> id_of(std::string_view path) override;
    links::IndexResult<std::span<const Named>> named(std::string_view name_lower) override;

    struct Waiting {
        std::int64_t id = 0;
        std::string from_path;
        links::LinkKind kind = links::LinkKind::Relative;
        std::string target;
    };
    void add_waiting(Waiting link);
    // Forgets the waiting links of a file whose links are written again.
    void drop_waiting_from(std::string_view path);
    // Takes out the waiting links that a file at `path` may resolve.
    std::vector<Waiting> take_candidates(std::string_view path);
    // Takes out every waiting link once after load, to look at again
    // whatever the first batch holds (the database may have been written
    // without this cache); nothing afterwards.
    std::vector<Waiting> take_rechecks();
    // The other indexed files that a wiki link may point at where the file
    // at `path` is now a better answer. A wiki target names files of two
    // names only, its last component and that component's stem (lower-
    // cased), so these are the files named as that file, as its name's
    // stem, or as its name with an extension; for a file such as "n/.md",
    // which the target "n/" names by extension, also the files that target
    // names by its other extensions or by name. The links resolved to them
    // are the only resolved links a new file can take over.
    std::vector<std::int64_t> rivals(std::string_view path) const;

    // While a run fills an empty index, the targets found after a batch for
    // links written by earlier batches are held back and set in one pass
    // at the run's end (write_held_targets), in link order. Set after each
    // batch, they rewrite pages spread over the whole links table, more of
    // them with every batch (each page written to the log again by nearly
    // every commit). Readers meanwhile see those links still without a
    // target, as they would before the target's file came.
    // A batch that writes a file again, or reads links by their target,
    // sets the held ones first.
    using Held = std::pair<std::int64_t, std::int64_t>; // link id, file id
    void set_holding(bool holding) { holding_ = holding; }
    bool holding() const { return holding_; }
    bool holds_any() const { return !held_.empty(); }
    // Adds the targets a committed batch found.
    void hold(std::vector<Held> found);
    std::vector<Held> take_held();

    // The waiting links, by id (tests compare a kept cache with a fresh load).
    std::vector<Waiting> waiting_links() const;
    // The indexed files as (path, id), by path.
    std::vector<std::pair<std::string, std::int64_t>> files() const;

private:
    // Looked up by string_view without making a string.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    template <class T>
    using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

    void add_named(std::string_view name_lower, std::int64_t id, std::string_view path);
    // Removes the link's entries under its keys and its file.
    void unfile(const Waiting& link);

    TextMap<std::int64_t> ids_;
    TextMap<std::vector<Named>> names_;
    // The files whose name has an extension of its own ("n.md" of
    // "n.md.md"), under that name's stem ("n").
    TextMap<std::vector<Named>> dotted_;
    // Waiting links by id, their ids under every key that may resolve them,
    // and under the path of their file. An id taken out under one key is
    // gone under the others too.
    std::unordered_map<std::int64_t, Waiting> waiting_;
    std::unordered_multimap<std::string, std::int64_t> waiting_keys_;
    TextMap<std::vector<std::int64_t>> waiting_from_;
    bool first_pass_ = false;
    bool holding_ = false;
    std::vector<Held> held_;
};

// The writer's LinkTargets are kept between runs, per database: a run takes
// them (none when nothing is kept or they were made on another pool, as
// after a reset) and gives them back when it ends without failure.
std::optional<LinkTargets> take_kept_targets(const db::PoolHandle& pool);
void keep_targets(const db::PoolHandle& pool, LinkTargets targets);

// Writes every file of the batch in one transaction, then re-resolves the
// links still without a target (their file may have come in this batch) and
// the wiki links that a new file of the batch names better than the file
// they point at, so that every link ends where resolving it against all the
// files gives, whatever order they came in.
// Its commit checkpoints the write-ahead log only once the log holds 64 MiB.
// All or nothing: on failure none of the batch stays. Returns the number of
// files written.
// With `targets`, the re-resolution after the batch is limited to the links
// its files may satisfy, and `targets` is kept current; it must not be used
// again after a failed batch. Targets kept for the database (keep_targets)
// are dropped: they would miss this batch.
std::expected<std::size_t, IndexError> write_batch(const db::PoolHandle& pool,
                                                   const std::vector<ParsedFile>& batch,
                                                   const util::Clock& clock = util::system_clock(),
                                                   LinkTargets* targets = nullptr);

// The same through a connection of `pool` that the caller holds (a run's
// RunWriter), whose checkpoints are the caller's.
std::expected<std::size_t, IndexError> write_batch(db::Connection& conn, const db::PoolHandle& pool,
                                                   const std::vector<ParsedFile>& batch,
                                                   const util::Clock& clock, LinkTargets* targets);

// The connection a run writes its batches through, held for the whole run,
// with a page cache of 16 MiB while a run of many files lasts (see
// kRunCacheKiB); a run of a few keeps SQLite's own, which it finds warm.
// A run that fills an empty index writes without syncing (each checkpoint of
// the log would sync it and the database, most of such a run's time on a
// slow disk). The index is marked for a rebuild first, durably, so that an
// index cut short by a crash or power loss is never trusted; finish() syncs
// everything written and clears the mark.
// Such a run of many files also leaves out the indexes that only speed up
// reads (READ_INDEXES) and builds each at the end, once, from the finished
// table: kept up to date batch by batch, their pages (those of link
// targets, names and tags above all, which arrive in no order) are written
// to the log again by nearly every commit (a fifth of the writer's time at
// 50,000 notes in one measurement, little at 10,000). Readers meanwhile
// scan instead, for the same answers. However the run ends, the writer
// builds them again before it lets go.
class RunWriter {
public:
    // `many_files`: the run may write a batch of files or more.
    RunWriter(db::PooledConnection conn, bool many_files);
    // Gives the connection its own settings back.
    ~RunWriter();
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    db::Connection& conn() { return conn_.get(); }
    // Whether the index held no file when the run began.
    bool filling() const { return filling_; }
    // After the last batch of a run that wrote: builds the read indexes,
    // syncs what was written unsynced and clears the mark, then copies and
    // empties the log (checkpoint_log). Without it (or when the indexes
    // cannot be built) the mark stays, and the next opening of the index
    // rebuilds it.
    void finish();

private:
    // Builds the read indexes if they were dropped; whether they are there.
    bool build_read_indexes();

    db::PooledConnection conn_;
    std::optional<std::int64_t> cache_size_; // the connection's own settings, if changed
    std::int64_t synchronous_ = 1;
    bool filling_ = false;
    bool unsynced_ = false;
    bool read_indexes_dropped_ = false;
};

// Sets the targets `targets` holds back, in a transaction of its own.
std::expected<void, IndexError> write_held_targets(db::Connection& conn, LinkTargets& targets);

// Copies the write-ahead log into the database and empties it, after a run
// whose batches let it grow (see write_batch). Gives up at once, silently,
// while readers hold parts of the log: a later checkpoint copies them.
void checkpoint_log(db::Connection& conn);

// Removes the files' rows (headings, tags and outgoing links go with them).
// Links pointing at them are resolved again at once: a wiki link may name
// another file, and one that names none is left without a target. Unknown
// paths are no error. Targets kept for the database follow the deletion.
std::expected<void, IndexError> delete_paths(const db::PoolHandle& pool,
                                             const std::vector<std::string>& paths);

// Offers a progress value without waiting; dropped when there is no sender
// or the channel is full or closed.
void emit(const std::optional<ProgressSender>& progress, std::uint64_t done, std::uint64_t total,
          std::optional<std::string> current = std::nullopt);

// "index task failed: <the runtime's description>"
IndexError join_error(const runtime::JoinError& error);

} // namespace quillet::index::workspace
