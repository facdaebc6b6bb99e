/*
 * Keeps each snapshot as a blob file plus a database row, and finds the blob through the row
 * whenever a text is read, compressed or deleted. path_key turns the caller's path into the text
 * that is stored in the row and, hashed, names the blob folder, so saving, listing and deleting by
 * path all start from it. Database steps take a connection from the shared pool for a short scope,
 * which makes the order of file and row steps matter. Saving ends in prune, which compresses
 * first, then deletes by age and count, then by total size. Database errors reach the caller as
 * StoreError, while failures to remove a blob are ignored.
 */
#include "history/snapshots.h"

#include "history/private_files.h"
#include "paths/paths.h"
#include "util/saturating.h"

#include <algorithm>
#include <system_error>
#include <zstd.h>

namespace quillet::history::snapshots {

namespace {

// The plain name and the suffixes -1 to -1000 are tried, 1001 names in all, before snapshot gives
// up with EEXIST.
constexpr std::uint32_t kMaxNameCounter = 1000;

StoreError sql_error(const db::SqliteError& e) {
    return StoreError::from_database_error(e);
}

// The cast drops any part of a millisecond, so 1.5 ms becomes 1. Stored times and cutoffs are in
// ms, so each limit passes through here before it is compared with them.
std::int64_t to_ms(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// SQLite integers are signed. A negative size counts as 0, because a bare cast would turn -1 into
// 18446744073709551615 and upset the size budget.
std::uint64_t as_size(std::int64_t bytes) {
    return bytes < 0 ? 0 : static_cast<std::uint64_t>(bytes);
}

// The connection belongs to the caller's variable for as long as that lives, so callers put it in
// a narrow scope when file work or another connect follows.
StoreResult<db::PooledConnection> connect(const db::PoolHandle& pool) {
    auto conn = pool->get();
    if (!conn) {
        return std::unexpected(StoreError::from_pool_error(conn.error()));
    }
    return std::move(*conn);
}

// Runs a cached query with its parameters and reads every row with `read`.
template <class T, class Read, class... Args>
StoreResult<std::vector<T>> query_all(db::Connection& conn, std::string_view sql, Read read,
                                      const Args&... args) {
    // The arguments bind in order to ?1, ?2 and so on. The rows are gathered into a vector before
    // the statement goes out of scope, so the result does not depend on the statement or the
    // connection.
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) {
        return std::unexpected(sql_error(stmt.error()));
    }
    if (auto rc = stmt->bind_all(args...); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    auto rows = db::collect_rows(*stmt, read);
    if (!rows) {
        return std::unexpected(sql_error(rows.error()));
    }
    return std::vector<T>(std::move(*rows));
}

// Reads either shape of selection: id, path, blob_name, with or without bytes as a fourth column.
// Without it Row::bytes stays 0, so a query whose rows go to delete_rows must select bytes, or the
// report's freed_bytes will be too low.
db::SqlResult<Row> read_row(const db::Statement& stmt) {
    if (stmt.column_count() > 3) {
        return stmt.read_as<Row, std::int64_t, std::string, std::string, std::int64_t>();
    }
    return stmt.read_as<Row, std::int64_t, std::string, std::string>();
}

// Takes a connection just for this query and lets it go on return, so the caller may connect again
// while working through the rows. A second parameter counts only together with the first; p2 alone
// would be left unbound.
StoreResult<std::vector<Row>> select_rows(const db::PoolHandle& pool, std::string_view sql,
                                          std::optional<std::int64_t> p1 = std::nullopt,
                                          std::optional<std::int64_t> p2 = std::nullopt) {
    auto conn = connect(pool);
    if (!conn) {
        return std::unexpected(conn.error());
    }
    if (p1 && p2) {
        return query_all<Row>(conn->get(), sql, read_row, *p1, *p2);
    }
    if (p1) {
        return query_all<Row>(conn->get(), sql, read_row, *p1);
    }
    return query_all<Row>(conn->get(), sql, read_row);
}

std::expected<std::string, error::IoError> zstd_compress(std::string_view bytes) {
    // ZSTD_compressBound is the worst-case size for this input, so even text that does not shrink
    // fits; the string is cut to the real length afterwards. The one-shot call also records the
    // text's size in the frame header, which zstd_decompress uses as its limit.
    std::string out(ZSTD_compressBound(bytes.size()), '\0');
    std::size_t n = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
    if (ZSTD_isError(n)) {
        return std::unexpected(error::IoError::from_message(ZSTD_getErrorName(n)));
    }
    out.resize(n);
    return out;
}

// No snapshot text is larger than this: the history's whole budget as the
// interface sets it (a larger text would be pruned at once).
constexpr std::uint64_t kMaxSnapshotText = 524'288'000;

// Decodes one stream, never past the size its frame header records (our
// frames always record it) nor past kMaxSnapshotText: a damaged or foreign
// blob can claim little and expand to a lot.
std::expected<std::string, error::IoError> zstd_decompress(std::string_view bytes) {
    auto failed = [](std::string why) {
        return std::unexpected(error::IoError::from_message("zstd decompression failed: " + why));
    };
    std::uint64_t limit = kMaxSnapshotText;
    // With no readable size in the header the limit stays at kMaxSnapshotText, and the decoder
    // itself rejects data that is no zstd frame. A recorded size over the cap fails here, before
    // anything is decoded.
    const unsigned long long declared = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR) {
        if (declared > kMaxSnapshotText) {
            return failed("recorded size " + std::to_string(declared) + " is too large");
        }
        limit = declared;
    }
    // The unique_ptr frees the context on every return below, the failures included.
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!ctx) {
        return std::unexpected(error::IoError::from_message("zstd: out of memory"));
    }
    std::string out;
    std::string chunk(ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    // One call of the decoder: how many bytes it gave, or its failure (also
    // when they would take the output past the limit).
    auto decode = [&](std::size_t& last) -> std::expected<std::size_t, error::IoError> {
        ZSTD_outBuffer buf{chunk.data(), chunk.size(), 0};
        last = ZSTD_decompressStream(ctx.get(), &buf, &in);
        if (ZSTD_isError(last)) {
            return failed(ZSTD_getErrorName(last));
        }
        // out never grows past limit, so the subtraction cannot wrap round. With a limit of 1000
        // and 900 bytes already out, a step that yields 150 fails, since only 100 are left; the
        // check comes before the append, so the excess is never stored.
        if (buf.pos > limit - out.size()) {
            return failed("output passes the recorded size of " + std::to_string(limit));
        }
        out.append(chunk.data(), buf.pos);
        return buf.pos;
    };
    std::size_t last = 0;
    // One call gives at most one chunk of output and may leave input unread, so it is repeated
    // until the input is used up. Empty input skips both loops and gives an empty text.
    while (in.pos < in.size) {
        if (auto got = decode(last); !got) {
            return std::unexpected(got.error());
        }
    }
    // Flush what the decoder still holds for a frame whose input is all read.
    while (last != 0) {
        auto got = decode(last);
        if (!got) {
            return std::unexpected(got.error());
        }
        if (*got == 0 && last != 0) {
            return failed("truncated stream");
        }
    }
    return out;
}

// symlink_status looks at the entry itself and does not follow it, so a dangling symlink also
// counts as a taken name.
bool entry_exists(const std::filesystem::path& path) {
    std::error_code ec;
    // Any failure to read the entry counts as free.
    return std::filesystem::symlink_status(path, ec).type() !=
               std::filesystem::file_type::not_found &&
           !ec;
}

} // namespace

// These texts go into the reason column and into blob names. If one is changed, rows already
// stored with the old text no longer parse, and list shows them as Manual.
std::string_view reason_text(SnapshotReason reason) {
    switch (reason) {
    case SnapshotReason::Save:
        return "save";
    case SnapshotReason::Close:
        return "close";
    case SnapshotReason::PreReload:
        return "pre-reload";
    case SnapshotReason::Manual:
        return "manual";
    }
    return "manual";
}

std::optional<SnapshotReason> parse_reason(std::string_view text) {
    // Matching against reason_text keeps the two directions in step, but a new enumerator must be
    // added to this list as well, or its stored text is not recognised.
    for (auto reason : {SnapshotReason::Save, SnapshotReason::Close, SnapshotReason::PreReload,
                        SnapshotReason::Manual}) {
        if (reason_text(reason) == text) {
            return reason;
        }
    }
    return std::nullopt;
}

// Canonical form makes a relative path, or a symlink to the same file, share one history. It needs
// the file to exist; the error_code overload turns a failure into the fallback to the path as
// passed instead of an exception.
std::string path_key(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    return paths::path_text(ec ? path : canonical);
}

// The test for ".." covers the whole name, so "a..b.md" is refused too. A NUL is refused because
// system calls would end the path there and reach another file. Names made by snapshot, such as
// "1700000000000-save-1.md", pass.
bool is_safe_blob_name(std::string_view name) {
    return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

History::History(std::filesystem::path root, db::PoolHandle pool, Limits limits,
                 const util::Clock& clock)
    : root_(std::move(root)), pool_(std::move(pool)), limits_(limits), clock_(&clock) {}

// Expects the key exactly as stored in the row's path column: any other spelling hashes to a
// different folder and the blob is not found.
std::filesystem::path History::blob_dir(std::string_view key) const {
    return root_ / paths::path_hash(std::filesystem::path(std::string(key)));
}

std::filesystem::path History::blob_path(std::string_view key, std::string_view blob_name) const {
    return blob_dir(key) / std::string(blob_name);
}

// Works in the order throttle, blob, row, prune. The row is inserted only once its blob is
// written, so a failed write leaves no row pointing at an absent file.
StoreResult<std::optional<Snapshot>> History::snapshot(const std::filesystem::path& path,
                                                       SnapshotReason reason,
                                                       std::string_view text) const {
    const std::string key = path_key(path);
    const std::int64_t now = clock_->now_ms();

    if (reason == SnapshotReason::Save) {
        auto conn = connect(pool_);
        if (!conn) {
            return std::unexpected(conn.error());
        }
        // max() over no rows still gives one row, holding NULL, hence the optional: a file without
        // history is never throttled.
        auto newest = query_all<std::optional<std::int64_t>>(
            conn->get(), "SELECT max(taken_at) FROM snapshots WHERE path = ?1",
            [](const db::Statement& s) { return s.get_optional_int64(0); }, key);
        if (!newest) {
            return std::unexpected(newest.error());
        }
        // Only a Save is held back, but the newest snapshot of whatever reason starts the
        // interval. With the default 300 s and a newest of 1,000,000 ms, a save at 1,299,999 is
        // skipped and one at 1,300,000 is stored. The empty optional tells the caller that nothing
        // was stored and is not an error.
        if (!newest->empty() && newest->front() &&
            util::sat_sub(now, *newest->front()) < to_ms(limits_.min_save_interval)) {
            return std::optional<Snapshot>{};
        }
    }

    const std::filesystem::path dir = blob_dir(key);
    if (auto rc = create_private_dirs(dir); !rc) {
        return std::unexpected(StoreError(rc.error()));
    }

    // Two snapshots with the same reason in the same millisecond share this stem, and the loop
    // below then numbers them: stem.md, stem-1.md, stem-2.md.
    const std::string stem = std::to_string(now) + "-" + std::string(reason_text(reason));
    std::string name = stem + ".md";
    for (std::uint32_t n = 1; entry_exists(dir / name); ++n) {
        if (n > kMaxNameCounter) {
            // Never replace an existing blob.
            return std::unexpected(StoreError(
                error::IoError::from_errno(EEXIST, "no free snapshot name for " + stem)));
        }
        name = stem + "-" + std::to_string(n) + ".md";
    }

    if (auto rc = write_private_file(dir / name, text); !rc) {
        return std::unexpected(StoreError(rc.error()));
    }

    std::int64_t id = 0;
    {
        // The inner scope ends the use of this connection before prune asks the pool for its own.
        // The row id must be read from this same connection, as SQLite keeps the last insert id
        // per connection.
        auto conn = connect(pool_);
        if (!conn) {
            return std::unexpected(conn.error());
        }
        auto insert = conn->get().prepare(
            "INSERT INTO snapshots(path, taken_at, reason, blob_name, bytes, compressed)\n"
            "                 VALUES (?1, ?2, ?3, ?4, ?5, 0)");
        if (!insert) {
            return std::unexpected(sql_error(insert.error()));
        }
        if (auto rc = insert->bind_all(key, now, reason_text(reason), name,
                                       static_cast<std::int64_t>(text.size()));
            !rc) {
            return std::unexpected(sql_error(rc.error()));
        }
        if (auto rc = insert->execute(); !rc) {
            return std::unexpected(sql_error(rc.error()));
        }
        id = conn->get().last_insert_rowid();
    }

    // Blob and row are already in place here, so an error returned from pruning does not mean that
    // the snapshot was not stored.
    if (auto rc = prune(); !rc) {
        return std::unexpected(rc.error());
    }
    // Built from the local values, not read back from the table after pruning.
    return std::optional<Snapshot>(
        Snapshot{id, key, now, reason, static_cast<std::uint64_t>(text.size()), false});
}

StoreResult<std::vector<Snapshot>> History::list(const std::filesystem::path& path) const {
    const std::string key = path_key(path);
    auto conn = connect(pool_);
    if (!conn) {
        return std::unexpected(conn.error());
    }
    return query_all<Snapshot>(
        conn->get(),
        "SELECT id, path, taken_at, reason, bytes, compressed FROM snapshots\n"
        "             WHERE path = ?1 ORDER BY taken_at DESC, id DESC",
        [](const db::Statement& s) -> db::SqlResult<Snapshot> {
            // The types follow the column order of the SELECT above; change both together.
            auto row = s.read<std::int64_t, std::string, std::int64_t, std::string, std::int64_t,
                              std::int64_t>();
            if (!row) {
                return std::unexpected(row.error());
            }
            auto& [id, path, taken, reason, bytes, compressed] = *row;
            Snapshot snap;
            snap.id = id;
            snap.path = std::move(path);
            snap.taken_at = taken;
            // A reason text this code does not know is shown as Manual, so that one odd row does
            // not make the whole list fail.
            snap.reason = parse_reason(reason).value_or(SnapshotReason::Manual);
            snap.bytes = as_size(bytes);
            snap.compressed = compressed != 0;
            return snap;
        },
        key);
}

StoreResult<std::string> History::read(std::int64_t id) const {
    struct Found {
        std::string path;
        std::string blob_name;
        bool compressed;
    };
    // The row is copied out and the connection let go before the blob is read and decoded, so slow
    // file work does not hold a pooled connection.
    std::vector<Found> found;
    {
        auto conn = connect(pool_);
        if (!conn) {
            return std::unexpected(conn.error());
        }
        auto rows = query_all<Found>(
            conn->get(), "SELECT path, blob_name, compressed FROM snapshots WHERE id = ?1",
            [](const db::Statement& s) -> db::SqlResult<Found> {
                auto row = s.read<std::string, std::string, std::int64_t>();
                if (!row) {
                    return std::unexpected(row.error());
                }
                auto& [path, blob, compressed] = *row;
                return Found{std::move(path), std::move(blob), compressed != 0};
            },
            id);
        if (!rows) {
            return std::unexpected(rows.error());
        }
        found = std::move(*rows);
    }
    if (found.empty()) {
        return std::unexpected(StoreError::NotFound{"snapshot " + std::to_string(id)});
    }
    const Found& row = found.front();
    if (!is_safe_blob_name(row.blob_name)) {
        return std::unexpected(
            StoreError(error::IoError::from_message("invalid blob name: " + row.blob_name)));
    }
    auto bytes = read_regular_file(blob_path(row.path, row.blob_name));
    if (!bytes) {
        return std::unexpected(StoreError(bytes.error()));
    }
    // The row's flag, not the file's ending, decides whether to decode, so it must change in the
    // same update as the blob name.
    if (!row.compressed) {
        return std::move(*bytes);
    }
    auto decoded = zstd_decompress(*bytes);
    if (!decoded) {
        return std::unexpected(StoreError(decoded.error()));
    }
    return std::move(*decoded);
}

StoreResult<bool> History::delete_snapshot(std::int64_t id) const {
    // The path and blob name are fetched first because they are gone once the row is deleted. The
    // blob goes last: if the DELETE fails, the snapshot can still be read.
    auto rows = select_rows(pool_, "SELECT id, path, blob_name FROM snapshots WHERE id = ?1", id);
    if (!rows) {
        return std::unexpected(rows.error());
    }
    if (rows->empty()) {
        return false;
    }
    {
        auto conn = connect(pool_);
        if (!conn) {
            return std::unexpected(conn.error());
        }
        auto del = conn->get().prepare("DELETE FROM snapshots WHERE id = ?1");
        if (!del) {
            return std::unexpected(sql_error(del.error()));
        }
        if (auto rc = del->bind(1, id); !rc) {
            return std::unexpected(sql_error(rc.error()));
        }
        if (auto rc = del->execute(); !rc) {
            return std::unexpected(sql_error(rc.error()));
        }
    }
    remove_blob(rows->front().path, rows->front().blob_name);
    return true;
}

StoreResult<std::uint64_t> History::delete_for_path(const std::filesystem::path& path) const {
    const std::string key = path_key(path);
    std::vector<Row> rows;
    {
        auto conn = connect(pool_);
        if (!conn) {
            return std::unexpected(conn.error());
        }
        auto read = query_all<Row>(
            conn->get(), "SELECT id, path, blob_name, bytes FROM snapshots WHERE path = ?1",
            read_row, key);
        if (!read) {
            return std::unexpected(read.error());
        }
        rows = std::move(*read);
    }
    // Each call also tries to remove the folder, which works on the call that leaves it empty.
    for (const Row& row : rows) {
        remove_blob(key, row.blob_name);
    }
    auto conn = connect(pool_);
    if (!conn) {
        return std::unexpected(conn.error());
    }
    auto del = conn->get().prepare("DELETE FROM snapshots WHERE path = ?1");
    if (!del) {
        return std::unexpected(sql_error(del.error()));
    }
    if (auto rc = del->bind(1, key); !rc) {
        return std::unexpected(sql_error(rc.error()));
    }
    auto changed = del->execute();
    if (!changed) {
        return std::unexpected(sql_error(changed.error()));
    }
    // The result is the count the DELETE itself reports, not the number of rows read earlier.
    return as_size(*changed);
}

StoreResult<std::uint64_t> History::total_bytes() const {
    auto conn = connect(pool_);
    if (!conn) {
        return std::unexpected(conn.error());
    }
    // sum() over an empty table is NULL, which coalesce turns into 0. Compressed snapshots count
    // with their compressed length, since compression_pass rewrites the column.
    auto total =
        query_all<std::int64_t>(conn->get(), "SELECT coalesce(sum(bytes), 0) FROM snapshots",
                                [](const db::Statement& s) { return s.get_int64(0); });
    if (!total) {
        return std::unexpected(total.error());
    }
    return total->empty() ? 0 : as_size(total->front());
}

void History::remove_blob(std::string_view key, std::string_view blob_name) const {
    // An unsafe name is passed over silently: no file is touched, and callers go on to handle the
    // row as usual.
    if (!is_safe_blob_name(blob_name)) {
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(blob_path(key, blob_name), ignored);
    // Succeeds only once the folder is empty.
    std::filesystem::remove(blob_dir(key), ignored);
}

// Rows go first, in a scope of their own, then blobs. A database error returns from inside that
// scope, so blobs are removed and the report is updated only after every row has been deleted.
StoreResult<void> History::delete_rows(const std::vector<Row>& rows, PruneReport& report) const {
    if (rows.empty()) {
        return {};
    }
    {
        auto conn = connect(pool_);
        if (!conn) {
            return std::unexpected(conn.error());
        }
        auto del = conn->get().prepare_cached("DELETE FROM snapshots WHERE id = ?1");
        if (!del) {
            return std::unexpected(sql_error(del.error()));
        }
        for (const Row& row : rows) {
            // SQLite refuses to bind to a statement that has been stepped and not reset, so each
            // round, the first on a cached statement included, starts with a reset.
            del->reset();
            if (auto rc = del->bind(1, row.id); !rc) {
                return std::unexpected(sql_error(rc.error()));
            }
            if (auto rc = del->execute(); !rc) {
                return std::unexpected(sql_error(rc.error()));
            }
        }
    }
    for (const Row& row : rows) {
        remove_blob(row.path, row.blob_name);
        report.deleted += 1;
        report.freed_bytes = util::sat_add(report.freed_bytes, as_size(row.bytes));
    }
    return {};
}

// Swaps each old plain blob for a compressed one and points its row at it. Trouble with one blob
// skips that row, which stays uncompressed and is picked again by the next prune; a database error
// ends the pass and is returned.
StoreResult<void> History::compression_pass(std::int64_t now, PruneReport& report) const {
    // With the default of 7 days, 604,800,000 ms, and now at 1,000,000,000 the cutoff is
    // 395,200,000. A snapshot taken exactly at the cutoff is left for later.
    const std::int64_t cutoff = util::sat_sub(now, to_ms(limits_.compress_after));
    auto rows = select_rows(pool_,
                            "SELECT id, path, blob_name FROM snapshots\n"
                            "                 WHERE compressed = 0 AND taken_at < ?1",
                            cutoff);
    if (!rows) {
        return std::unexpected(rows.error());
    }
    for (const Row& row : *rows) {
        if (!is_safe_blob_name(row.blob_name)) {
            continue;
        }
        const std::filesystem::path old_path = blob_path(row.path, row.blob_name);
        auto bytes = read_regular_file(old_path);
        if (!bytes) {
            continue;
        }
        auto packed = zstd_compress(*bytes);
        if (!packed) {
            continue;
        }
        // "1700000000000-save.md" becomes "1700000000000-save.md.zst". The different name lets
        // both blobs exist until the row has moved.
        const std::string new_name = row.blob_name + ".zst";
        const std::filesystem::path new_path = blob_path(row.path, new_name);
        if (!write_private_file(new_path, *packed)) {
            continue;
        }
        // The row moves to the new blob before the old one goes, so a failed
        // update leaves a readable snapshot behind.
        auto conn = connect(pool_);
        if (!conn) {
            std::error_code ignored;
            std::filesystem::remove(new_path, ignored);
            return std::unexpected(conn.error());
        }
        // Name, size and flag change in one statement, so a reader never sees the new name with
        // the old flag. bytes takes the packed length, which the size budget then counts.
        auto update = conn->get().prepare(
            "UPDATE snapshots SET blob_name = ?1, bytes = ?2, compressed = 1 WHERE id = ?3");
        // Starts out as an error and is replaced in each branch below, so a failure to prepare,
        // bind or execute reaches the single cleanup that removes the new blob.
        db::SqlResult<std::int64_t> done = std::unexpected(db::SqliteError{});
        if (update) {
            if (auto rc =
                    update->bind_all(new_name, static_cast<std::int64_t>(packed->size()), row.id);
                rc) {
                done = update->execute();
            } else {
                done = std::unexpected(rc.error());
            }
        } else {
            done = std::unexpected(update.error());
        }
        if (!done) {
            std::error_code ignored;
            std::filesystem::remove(new_path, ignored);
            return std::unexpected(sql_error(done.error()));
        }
        std::error_code ignored;
        std::filesystem::remove(old_path, ignored);
        report.compressed += 1;
    }
    return {};
}

// The order matters: compression lowers the stored sizes, and the age and count limits drop what
// has to go anyway, before the total is measured against the budget.
StoreResult<PruneReport> History::prune() const {
    PruneReport report;
    const std::int64_t now = clock_->now_ms();

    if (auto rc = compression_pass(now, report); !rc) {
        return std::unexpected(rc.error());
    }

    // Age and count.
    {
        const std::int64_t cutoff = util::sat_sub(now, to_ms(limits_.max_age));
        // SQLite has no unsigned 64-bit integers, so a larger limit is brought down to INT64_MAX
        // instead of turning negative and matching every row.
        const auto max_per_file =
            static_cast<std::int64_t>(std::min<std::uint64_t>(limits_.max_per_file, INT64_MAX));
        // Rank 1 is a file's newest snapshot, so with a limit of 50 the 51st and older go. The age
        // test makes no exception for the newest. A row that meets both conditions is still
        // returned once, so it is not counted twice in the report.
        auto rows = select_rows(pool_,
                                "SELECT id, path, blob_name, bytes FROM snapshots\n"
                                "                 WHERE taken_at < ?1\n"
                                "                    OR id IN (\n"
                                "                        SELECT id FROM (\n"
                                "                            SELECT id, ROW_NUMBER() OVER (\n"
                                "                                PARTITION BY path ORDER BY "
                                "taken_at DESC, id DESC\n"
                                "                            ) AS rank\n"
                                "                            FROM snapshots\n"
                                "                        ) WHERE rank > ?2\n"
                                "                    )",
                                cutoff, max_per_file);
        if (!rows) {
            return std::unexpected(rows.error());
        }
        if (auto rc = delete_rows(*rows, report); !rc) {
            return std::unexpected(rc.error());
        }
    }

    // Budget: oldest first across files, never a file's newest.
    auto total = total_bytes();
    if (!total) {
        return std::unexpected(total.error());
    }
    // A total equal to the budget is within it.
    if (*total <= limits_.max_total_bytes) {
        return report;
    }
    // Rank 1 of each path is left out, so the total can stay above the budget when the newest
    // snapshots alone exceed it.
    auto candidates = select_rows(pool_, "SELECT id, path, blob_name, bytes FROM snapshots\n"
                                         "                 WHERE id NOT IN (\n"
                                         "                     SELECT id FROM (\n"
                                         "                         SELECT id, ROW_NUMBER() OVER (\n"
                                         "                             PARTITION BY path ORDER BY "
                                         "taken_at DESC, id DESC\n"
                                         "                         ) AS rank\n"
                                         "                         FROM snapshots\n"
                                         "                     ) WHERE rank = 1\n"
                                         "                 )\n"
                                         "                 ORDER BY taken_at ASC, id ASC");
    if (!candidates) {
        return std::unexpected(candidates.error());
    }
    // Measured again after the selection, so the countdown starts from the table's current sizes.
    total = total_bytes();
    if (!total) {
        return std::unexpected(total.error());
    }
    std::uint64_t running = *total;
    std::vector<Row> taken;
    // Counts down on paper and deletes nothing yet. With a budget of 500, a total of 650 and
    // candidates of 100, 80 and 60 bytes, running goes to 550 and then 470, so the first two are
    // taken and the third stays.
    for (Row& row : *candidates) {
        if (running <= limits_.max_total_bytes) {
            break;
        }
        running = util::sat_sub(running, as_size(row.bytes));
        taken.push_back(std::move(row));
    }
    if (auto rc = delete_rows(taken, report); !rc) {
        return std::unexpected(rc.error());
    }
    return report;
}

} // namespace quillet::history::snapshots
