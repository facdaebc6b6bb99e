#include "history/recovery.h"

#include "history/private_files.h"
#include "io/files.h"
#include "util/utf8.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::history::recovery {

namespace {

bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The scalar value at the start of `bytes` and its length; an ill-formed
// byte counts as one character that is not white space.
std::pair<char32_t, std::size_t> decode(std::string_view bytes) {
    std::size_t len = util::valid_sequence_length(bytes);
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
        out.resize(PREVIEW_READ_BYTES);
        out.resize(io::read_full(fd, out.data(), out.size()).value_or(0));
    }
    ::close(fd);
    return out;
}

} // namespace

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

// The preview of a text in pieces, joining only as many as it takes to hold
// a finished line with text (the first piece, as a rule).
std::string preview_of(std::span<const std::string_view> pieces) {
    std::string head;
    for (const std::string_view piece : pieces) {
        head.append(piece);
        const std::size_t last_break = head.rfind('\n');
        if (last_break != std::string::npos &&
            !preview_line(std::string_view(head).substr(0, last_break)).empty()) {
            break;
        }
    }
    return preview_line(head);
}

} // namespace

StoreResult<std::filesystem::path> Recovery::buffer_path(std::string_view id) const {
    if (id.empty() || id.size() > MAX_ID_BYTES || !std::ranges::all_of(id, is_id_char)) {
        return std::unexpected(StoreError::InvalidInput{std::string(id)});
    }
    return root_ / (std::string(id) + ".md");
}

StoreResult<std::vector<RecoveryBuffer>> Recovery::list() const {
    std::vector<RecoveryBuffer> out;
    DIR* dir = ::opendir(root_.c_str());
    if (dir == nullptr) {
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
        if (::lstat(path.c_str(), &st) == 0) {
            // FIFOs, sockets, devices, folders and links are no buffers of ours.
            if (!S_ISREG(st.st_mode)) {
                continue;
            }
            saved_at = mtime_ms(st);
        }
        std::string head = util::to_utf8_lossy(read_head(path));
        out.push_back({std::string(id), saved_at, preview_line(head)});
    }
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
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) {
        return std::unexpected(StoreError::NotFound{"recovery buffer " + std::string(id)});
    }
    auto text = read_regular_file(*path);
    if (!text) {
        return std::unexpected(StoreError(text.error()));
    }
    if (!util::is_valid_utf8(*text)) {
        return std::unexpected(
            StoreError(error::IoError::from_message("stream did not contain valid UTF-8")));
    }
    return std::move(*text);
}

StoreResult<RecoveryBuffer> Recovery::save(std::string_view id, std::string_view text) const {
    return save(id, std::span(&text, 1));
}

StoreResult<RecoveryBuffer> Recovery::save(std::string_view id,
                                           std::span<const std::string_view> pieces) const {
    auto path = buffer_path(id);
    if (!path) {
        return std::unexpected(path.error());
    }
    if (auto rc = create_private_dirs(root_); !rc) {
        return std::unexpected(StoreError(rc.error()));
    }
    if (auto rc = write_private_file(*path, pieces); !rc) {
        return std::unexpected(StoreError(rc.error()));
    }
    return RecoveryBuffer{std::string(id), clock_->now_ms(), preview_of(pieces)};
}

StoreResult<bool> Recovery::discard(std::string_view id) const {
    auto path = buffer_path(id);
    if (!path) {
        return std::unexpected(path.error());
    }
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0) {
        return false;
    }
    if (::unlink(path->c_str()) != 0) {
        return std::unexpected(StoreError(error::IoError::from_errno(errno, path->string())));
    }
    return true;
}

StoreResult<std::uint64_t> Recovery::clear() const {
    auto buffers = list();
    if (!buffers) {
        return std::unexpected(buffers.error());
    }
    std::uint64_t discarded = 0;
    for (const RecoveryBuffer& buffer : *buffers) {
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
    auto buffers = list();
    if (!buffers) {
        return std::unexpected(buffers.error());
    }
    return static_cast<std::uint64_t>(buffers->size());
}

} // namespace quillet::history::recovery
