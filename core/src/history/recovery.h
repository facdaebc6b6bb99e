// Recovery buffers: unsaved text kept under a caller-chosen id, one file per
// buffer (root/<id>.md, the text as UTF-8), so that it can be listed, loaded
// back in a later run and discarded. The folder is all the state there is;
// `save` creates it.
//
// A buffer may have a journal beside it (root/<id>.journal): edits made to
// its text since it was written, appended and synced one batch at a time,
// so that a long text is not written whole again for every few keys. The
// journal names the buffer file it belongs to (its device, inode, size and
// modification time); `load` applies a journal that matches its buffer and
// ignores one that does not, or the torn end of one. `save` replaces the
// buffer and drops its journal; `discard` removes both.
#pragma once

#include "error/store_error.h"
#include "history/private_files.h"
#include "util/clock.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::text {
class Rope;
}

namespace quillet::history::recovery {

template <class T> using StoreResult = std::expected<T, StoreError>;

inline constexpr std::size_t MAX_ID_BYTES = 64;
inline constexpr std::size_t PREVIEW_READ_BYTES = 4096;
inline constexpr std::size_t PREVIEW_MAX_CHARS = 80;

struct RecoveryBuffer {
    std::string id;
    std::int64_t saved_at = 0; // ms since 1970
    std::string preview;
    bool operator==(const RecoveryBuffer&) const = default;
};

// One edit of a buffer's text: the bytes [start, start + removed) became
// `inserted`.
struct JournalEdit {
    std::uint64_t start = 0;
    std::uint64_t removed = 0;
    std::string_view inserted;
};

// The first line that is not blank, trimmed of white space; longer than 80
// characters it is cut to 80 followed by "…".
std::string preview_line(std::string_view text);

class Recovery {
public:
    // `clock` must outlive the Recovery.
    explicit Recovery(std::filesystem::path root, const util::Clock& clock = util::system_clock())
        : root_(std::move(root)), clock_(&clock) {}

    // root/<id>.md for an id of 1 to 64 characters from A-Z a-z 0-9 _ -;
    // any other id is InvalidInput carrying the id.
    StoreResult<std::filesystem::path> buffer_path(std::string_view id) const;

    // Newest first (ties by id). Only regular files named <id>.md count.
    // Temporary files of writes whose process is gone are removed.
    StoreResult<std::vector<RecoveryBuffer>> list() const;
    StoreResult<std::string> load(std::string_view id) const;
    StoreResult<RecoveryBuffer> save(std::string_view id, std::string_view text) const;
    // The same for a text given in pieces, joined in order.
    StoreResult<RecoveryBuffer> save(std::string_view id,
                                     std::span<const std::string_view> pieces) const;
    // The same for `head` followed by the rope's text, written from the
    // rope's leaves where they lie: a long note's text is not copied, nor
    // its leaves listed, to be written.
    StoreResult<RecoveryBuffer> save(std::string_view id, std::string_view head,
                                     const text::Rope& text) const;
    StoreResult<std::uint64_t> clear() const;
    StoreResult<std::uint64_t> count() const;
    // Appends the edits to the buffer's journal (started when missing or
    // not the buffer's) and syncs it. NotFound without the buffer.
    StoreResult<RecoveryBuffer> append(std::string_view id,
                                       std::span<const JournalEdit> edits) const;
    // False when there was no such buffer.
    StoreResult<bool> discard(std::string_view id) const;

    const std::filesystem::path& root() const { return root_; }

private:
    // Writes the text `text()` hands out (asked twice: once to write the
    // text, once for the start that gives the preview).
    StoreResult<RecoveryBuffer> save_from(std::string_view id,
                                          const std::function<PieceSource()>& text) const;

    std::filesystem::path root_;
    const util::Clock* clock_;
};

} // namespace quillet::history::recovery
