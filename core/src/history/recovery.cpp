/*
 * Keeps unsaved text as one .md file per id under root_, with an optional .journal beside it for
 * later edits. save_from replaces the buffer whole and drops the journal; append only adds edit
 * records, and load replays them over the buffer. The journal's first line describes the exact
 * buffer file it was started for, so one left from a replaced buffer is ignored by load and list
 * and restarted by append. Previews come from the buffer's own text, without the journal's edits.
 */
#include "history/recovery.h"

#include "history/private_files.h"
#include "io/files.h"
#include "text/rope.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillet::history::recovery {

namespace {

// Neither '.' nor '/' is let in, so an id stays a single file name and the only extension is the
// one buffer_path adds.
bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// U+200B lies just past the 0x2000 range and is not white space here, so a line holding only that
// character counts as text.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The scalar value at the start of `bytes` and its length; an ill-formed
// byte counts as one character that is not white space.
std::pair<char32_t, std::size_t> decode(std::string_view bytes) {
    std::size_t len = util::valid_sequence_length(bytes);
    // A length of 1 keeps the callers' loops moving past a bad byte. They pass non-empty views
    // only.
    if (len == 0) {
        return {util::kReplacementChar, 1};
    }
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    char32_t c = 0;
    switch (len) {
    case 1:
        c = b(0);
        break;
    case 2:
        c = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        break;
    case 3:
        // The bytes E2 80 A6 give 0x2000, 0 and 0x26, together U+2026.
        c = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        break;
    default:
        c = ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
            (b(3) & 0x3Fu);
        break;
    }
    return {c, len};
}

std::string_view trim(std::string_view line) {
    // Leading white space.
    while (!line.empty()) {
        auto [c, len] = decode(line);
        if (!is_white_space(c)) {
            break;
        }
        line.remove_prefix(len);
    }
    // Trailing white space: find the end of the last character that is not.
    std::size_t end = 0;
    // Goes forward because characters are decoded from their first byte. For "a b" and two spaces,
    // end becomes 1, then 3, and stays there.
    for (std::size_t pos = 0; pos < line.size();) {
        auto [c, len] = decode(line.substr(pos));
        pos += len;
        if (!is_white_space(c)) {
            end = pos;
        }
    }
    return line.substr(0, end);
}

std::int64_t mtime_ms(const struct stat& st) {
    std::int64_t ms = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 +
                      static_cast<std::int64_t>(st.st_mtim.tv_nsec) / 1'000'000;
    // Times before 1970 become 0, the same value list() uses when it has no time at all.
    return ms < 0 ? 0 : ms;
}

// At most the first PREVIEW_READ_BYTES of a regular file; empty when it
// cannot be opened or read. Never blocks and never follows a link.
std::string read_head(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        return {};
    }
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // Sized for the full read first, then cut to what arrived; a failed read leaves it empty.
        // The cut may fall inside a character.
        out.resize(PREVIEW_READ_BYTES);
        out.resize(io::read_full(fd, out.data(), out.size()).value_or(0));
    }
    ::close(fd);
    return out;
}

std::filesystem::path journal_path(std::filesystem::path buffer) {
    // "a.md" becomes "a.journal", a name that list() passes over because its extension is not
    // "md".
    buffer.replace_extension(".journal");
    return buffer;
}

// The journal's first line: the buffer file it belongs to.
std::string journal_header(const struct stat& buffer) {
    // A buffer of 1200 bytes on device 5, inode 77, changed at 9 s and 40 ns gives
    // "quillet-journal 5 77 1200 9.40". The nanoseconds are not padded, which does no harm as the
    // line is compared as text and not parsed. Changing the format makes existing journals count
    // as another buffer's.
    return "quillet-journal " + std::to_string(buffer.st_dev) + ' ' +
           std::to_string(buffer.st_ino) + ' ' + std::to_string(buffer.st_size) + ' ' +
           std::to_string(buffer.st_mtim.tv_sec) + '.' + std::to_string(buffer.st_mtim.tv_nsec) +
           '\n';
}

// Reads "<number><end>" at `at`, moving past it.
bool read_number(std::string_view bytes, std::size_t& at, char end, std::uint64_t& value) {
    const char* first = bytes.data() + at;
    const char* last = bytes.data() + bytes.size();
    const auto [stop, error] = std::from_chars(first, last, value);
    // An overflowing number fails too, and a number that runs to the end of the bytes is refused
    // before *stop is read. On failure `at` stays where it was.
    if (error != std::errc() || stop == first || stop == last || *stop != end) {
        return false;
    }
    at = static_cast<std::size_t>(stop + 1 - bytes.data());
    return true;
}

// The text with the journal's edits applied, as far as they are whole and
// fit the text; the text alone when the journal is not the buffer's.
std::string apply_journal(std::string text, std::string_view journal, const struct stat& buffer) {
    const std::string header = journal_header(buffer);
    if (!journal.starts_with(header)) {
        return text;
    }
    std::size_t at = header.size();
    // With a header and no edits the rope need not be built.
    if (at == journal.size()) {
        return text;
    }
    text::Rope rope = text::Rope::from_valid_utf8(std::move(text));
    while (at < journal.size()) {
        std::uint64_t start = 0;
        std::uint64_t removed = 0;
        std::uint64_t length = 0;
        // Each read moves `at`, so the order matters: the length is held against what follows its
        // own line. start is checked before it is subtracted, which keeps the unsigned difference
        // from wrapping.
        if (!read_number(journal, at, ' ', start) || !read_number(journal, at, ' ', removed) ||
            !read_number(journal, at, '\n', length) || length > journal.size() - at ||
            start > rope.len_bytes() || removed > rope.len_bytes() - start) {
            break; // the torn end of a write that did not finish
        }
        // Taken by length, so inserted text may itself contain line breaks. On "hello world" the
        // record "6 5 5", a line break and "there" gives "hello there".
        const std::string_view inserted = journal.substr(at, static_cast<std::size_t>(length));
        at += static_cast<std::size_t>(length);
        // Records count in bytes and the rope in characters. Both offsets refer to the text as the
        // earlier records left it, so records must be applied in order.
        rope.replace(rope.byte_to_char(static_cast<std::size_t>(start)),
                     rope.byte_to_char(static_cast<std::size_t>(start + removed)), inserted);
    }
    return rope.to_string();
}

// When the journal beside the buffer was last written, if it is the buffer's.
std::optional<std::int64_t> journal_time(const std::filesystem::path& buffer,
                                         const struct stat& buffer_stat) {
    const std::filesystem::path journal = journal_path(buffer);
    struct stat st {};
    if (::lstat(journal.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // A journal of an earlier buffer must not lend its time to this one.
    if (!read_head(journal).starts_with(journal_header(buffer_stat))) {
        return std::nullopt;
    }
    return mtime_ms(st);
}

} // namespace

// Gives the first line that is not blank, trimmed and cut to PREVIEW_MAX_CHARS characters. The
// ellipsis is added only when something was cut: with a limit of 3, "abcde" would give "abc…" and
// "abc" would stay as it is.
std::string preview_line(std::string_view text) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        std::string_view trimmed = trim(line);
        if (trimmed.empty()) {
            continue;
        }
        std::size_t pos = 0;
        std::size_t chars = 0;
        while (pos < trimmed.size() && chars < PREVIEW_MAX_CHARS) {
            pos += decode(trimmed.substr(pos)).second;
            ++chars;
        }
        if (pos < trimmed.size()) {
            return std::string(trimmed.substr(0, pos)) + "\u2026";
        }
        return std::string(trimmed);
    }
    return {};
}

namespace {

// The preview of the text the source hands out, joining only as many pieces
// as it takes to hold a finished line with text (the first, as a rule).
std::string preview_of(const PieceSource& source) {
    std::string head;
    std::array<std::string_view, 16> batch;
    for (std::size_t count; (count = source(batch)) > 0;) {
        for (const std::string_view piece : std::span(batch).first(count)) {
            head.append(piece);
            // Only finished lines are tried, because the next piece may continue the last one. For
            // the pieces "\n  Ti" and "tle\nBody" the first yields nothing yet and the second
            // yields "Title".
            const std::size_t last_break = head.rfind('\n');
            if (last_break != std::string::npos &&
                !preview_line(std::string_view(head).substr(0, last_break)).empty()) {
                return preview_line(head);
            }
        }
    }
    // Reached when no line with text was finished, such as a single line without a line break at
    // its end.
    return preview_line(head);
}

// Hands out the head once, if it is not empty, then the rope's chunks, resuming where the last
// batch was full. It holds only views and an iterator, so head and rope must outlive it unchanged,
// and `out` must have room for at least one piece.
PieceSource head_then_text(std::string_view head, const text::Rope& text) {
    return [head, chunk = text.chunks().begin()](std::span<std::string_view> out) mutable {
        std::size_t count = 0;
        if (!head.empty()) {
            out[count++] = std::exchange(head, {});
        }
        for (; count < out.size() && chunk != std::default_sentinel; ++chunk) {
            out[count++] = *chunk;
        }
        return count;
    };
}

} // namespace

StoreResult<std::filesystem::path> Recovery::buffer_path(std::string_view id) const {
    // Checked before the id becomes part of a path; the methods that take an id all come through
    // here.
    if (id.empty() || id.size() > MAX_ID_BYTES || !std::ranges::all_of(id, is_id_char)) {
        return std::unexpected(StoreError::InvalidInput{std::string(id)});
    }
    return root_ / (std::string(id) + ".md");
}

StoreResult<std::vector<RecoveryBuffer>> Recovery::list() const {
    std::vector<RecoveryBuffer> out;
    DIR* dir = ::opendir(root_.c_str());
    if (dir == nullptr) {
        // No folder yet means that nothing was saved, which is an empty list and not an error.
        if (errno == ENOENT) {
            return out;
        }
        return std::unexpected(StoreError(error::IoError::from_errno(errno, root_.string())));
    }
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{dir};

    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) {
                return std::unexpected(
                    StoreError(error::IoError::from_errno(errno, root_.string())));
            }
            break;
        }
        std::string_view name(entry->d_name);
        // A write cut short by a kill leaves its temporary file behind:
        // unsaved text nothing reads, removed once its writer is gone.
        if (const std::optional<long> writer = temporary_file_writer(name);
            writer && ::kill(pid_t(*writer), 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
            // Signal 0 sends nothing and only asks whether the process exists. Any error but
            // ESRCH, such as EPERM for another user's process, keeps the file.
            continue;
        }
        std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "md") {
            continue;
        }
        std::string_view id = name.substr(0, dot);
        if (!util::is_valid_utf8(id)) {
            continue;
        }
        const std::filesystem::path path = root_ / std::string(name);
        std::int64_t saved_at = 0;
        struct stat st {};
        // An entry whose lstat fails keeps the time 0 and is still listed, after those with a
        // later time.
        if (::lstat(path.c_str(), &st) == 0) {
            // FIFOs, sockets, devices, folders and links are no buffers of ours.
            if (!S_ISREG(st.st_mode)) {
                continue;
            }
            // append leaves the buffer file untouched, so the latest edit shows only in the
            // journal's time.
            saved_at = std::max(mtime_ms(st), journal_time(path, st).value_or(0));
        }
        // The head may end in the middle of a character, hence the lossy conversion.
        std::string head = util::to_utf8_lossy(read_head(path));
        out.push_back({std::string(id), saved_at, preview_line(head)});
    }
    // Newest first; the id settles equal times, as readdir promises no order.
    std::ranges::sort(out, [](const RecoveryBuffer& a, const RecoveryBuffer& b) {
        if (a.saved_at != b.saved_at) {
            return a.saved_at > b.saved_at;
        }
        return a.id < b.id;
    });
    return out;
}

StoreResult<std::string> Recovery::load(std::string_view id) const {
    auto path = buffer_path(id);
    if (!path) {
        return std::unexpected(path.error());
    }
    // Also supplies the device, inode, size and time that the journal's header is compared with
    // below.
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) {
        return std::unexpected(StoreError::NotFound{"recovery buffer " + std::string(id)});
    }
    auto text = read_regular_file(*path);
    if (!text) {
        return std::unexpected(StoreError(text.error()));
    }
    // Must come before the replay, which builds its rope from text taken to be valid.
    if (!util::is_valid_utf8(*text)) {
        return std::unexpected(
            StoreError(error::IoError::from_message("stream did not contain valid UTF-8")));
    }
    auto journal = read_regular_file(journal_path(*path));
    // Most often there is simply no journal; one that cannot be read is treated the same, and the
    // buffer's text is returned alone.
    if (!journal) {
        return std::move(*text);
    }
    return apply_journal(std::move(*text), *journal, st);
}

StoreResult<RecoveryBuffer> Recovery::save(std::string_view id, std::string_view text) const {
    return save(id, std::span(&text, 1));
}

StoreResult<RecoveryBuffer> Recovery::save(std::string_view id,
                                           std::span<const std::string_view> pieces) const {
    // Passes a maker of sources and not a source, because save_from needs two passes over the
    // text.
    return save_from(id, [pieces] { return pieces_of(pieces); });
}

StoreResult<RecoveryBuffer> Recovery::save(std::string_view id, std::string_view head,
                                           const text::Rope& text) const {
    return save_from(id, [head, &text] { return head_then_text(head, text); });
}

StoreResult<RecoveryBuffer> Recovery::save_from(std::string_view id,
                                                const std::function<PieceSource()>& text) const {
    auto path = buffer_path(id);
    if (!path) {
        return std::unexpected(path.error());
    }
    if (auto rc = create_private_dirs(root_); !rc) {
        return std::unexpected(StoreError(rc.error()));
    }
    // The journal is dropped only after this succeeds, so a write that fails before the rename
    // leaves the old buffer and its edits usable.
    if (auto rc = write_private_file(*path, text()); !rc) {
        return std::unexpected(StoreError(rc.error()));
    }
    // The journal of the buffer replaced names the file it was; it no
    // longer counts, and goes.
    ::unlink(journal_path(*path).c_str());
    // The write used up its source, so the preview asks for a fresh one. The time is the clock's,
    // while list() reports file times.
    return RecoveryBuffer{std::string(id), clock_->now_ms(), preview_of(text())};
}

StoreResult<RecoveryBuffer> Recovery::append(std::string_view id,
                                             std::span<const JournalEdit> edits) const {
    auto path = buffer_path(id);
    if (!path) {
        return std::unexpected(path.error());
    }
    struct stat buffer {};
    if (::stat(path->c_str(), &buffer) != 0) {
        return std::unexpected(StoreError::NotFound{"recovery buffer " + std::string(id)});
    }
    const std::string head = read_head(*path);
    RecoveryBuffer appended{std::string(id), clock_->now_ms(), preview_line(head)};
    // Without edits no journal is created, though the buffer must still exist.
    if (edits.empty()) {
        return appended;
    }
    const std::filesystem::path journal = journal_path(*path);
    // O_APPEND puts each write at the current end, and reading is needed to check the header.
    const int fd =
        ::open(journal.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return std::unexpected(StoreError(error::IoError::from_errno(errno, journal.string())));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const auto fail = [&] {
        return std::unexpected(StoreError(error::IoError::from_errno(errno, journal.string())));
    };
    const std::string header = journal_header(buffer);
    std::string start(header.size(), '\0');
    // A new file yields 0 bytes and so counts as not started. pread takes its own offset and
    // leaves the descriptor's alone.
    const ssize_t got = ::pread(fd, start.data(), start.size(), 0);
    std::string bytes;
    if (got != static_cast<ssize_t>(header.size()) || start != header) {
        // Not started, or another buffer's.
        if (::ftruncate(fd, 0) != 0) {
            return fail();
        }
        // After the truncation the end is at 0, so the header becomes the first line again.
        bytes = header;
    }
    // Header and records are gathered first and go out in one write_all. The byte count in each
    // record is what lets apply_journal notice a torn one.
    for (const JournalEdit& edit : edits) {
        bytes += std::to_string(edit.start) + ' ' + std::to_string(edit.removed) + ' ' +
                 std::to_string(edit.inserted.size()) + '\n';
        bytes += edit.inserted;
    }
    if (auto written = io::write_all(fd, bytes); !written) {
        // write_all returns its error as a value, while fail() reads errno.
        errno = written.error();
        return fail();
    }
    // Success is reported only once the records, and the file size needed to read them, have been
    // flushed.
    if (::fdatasync(fd) != 0) {
        return fail();
    }
    return appended;
}

StoreResult<bool> Recovery::discard(std::string_view id) const {
    auto path = buffer_path(id);
    if (!path) {
        return std::unexpected(path.error());
    }
    struct stat st {};
    // lstat looks at the entry itself, so a dangling link is still found and removed. Any failure
    // here counts as nothing to discard.
    if (::lstat(path->c_str(), &st) != 0) {
        return false;
    }
    // The buffer goes first: if that fails, the journal stays and its edits still apply.
    if (::unlink(path->c_str()) != 0) {
        return std::unexpected(StoreError(error::IoError::from_errno(errno, path->string())));
    }
    ::unlink(journal_path(*path).c_str());
    return true;
}

StoreResult<std::uint64_t> Recovery::clear() const {
    auto buffers = list();
    if (!buffers) {
        return std::unexpected(buffers.error());
    }
    std::uint64_t discarded = 0;
    for (const RecoveryBuffer& buffer : *buffers) {
        // The first failure ends the loop, and buffers discarded before it stay gone. One that
        // vanished since list() gives false and is not counted.
        auto rc = discard(buffer.id);
        if (!rc) {
            return std::unexpected(rc.error());
        }
        if (*rc) {
            ++discarded;
        }
    }
    return discarded;
}

StoreResult<std::uint64_t> Recovery::count() const {
    // Does the full work of list(), reading each buffer's head and removing temporary files whose
    // writers are gone.
    auto buffers = list();
    if (!buffers) {
        return std::unexpected(buffers.error());
    }
    return static_cast<std::uint64_t>(buffers->size());
}

} // namespace quillet::history::recovery
