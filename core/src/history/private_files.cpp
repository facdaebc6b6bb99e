/*
 * Replaces files by way of a temporary sibling, creates the folders they live in, and reads
 * regular files back. The string and span overloads of write_private_file both end in the
 * PieceSource one, which pulls batches of views until the source returns 0, then flushes, closes
 * and renames in that order. The temporary name carries the process id and a counter, and
 * temporary_file_writer parses that same name, so the two must change together.
 */
#include "history/private_files.h"

#include "io/files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quillet::history {

namespace {

// Keeps the temporary names of threads in one process apart, even for the same target.
std::atomic<unsigned> temp_counter{0};

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor does not close a number that another thread may have
    // been given since.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Reads errno, so it must run before any cleanup that makes system calls.
error::IoError last_error(const std::filesystem::path& path) {
    return error::IoError::from_errno(errno, path.string());
}

// Whatever the source hands out, straight from where it lies: writes of
// up to 1024 pieces each.
std::expected<void, error::IoError> write_pieces(int fd, const PieceSource& source) {
    std::array<std::string_view, 1024> batch;
    for (std::size_t count; (count = source(batch)) > 0;) {
        if (auto written = io::write_all(fd, std::span(batch).first(count)); !written) {
            return std::unexpected(error::IoError::from_errno(written.error()));
        }
    }
    return {};
}

} // namespace

// The source is used up after one pass: 2500 pieces asked for 1024 at a time come as 1024, 1024,
// 452 and then 0. Only views are held, so the array and the text must outlive it.
PieceSource pieces_of(std::span<const std::string_view> pieces) {
    return [pieces](std::span<std::string_view> out) mutable {
        const std::size_t count = std::min(out.size(), pieces.size());
        std::ranges::copy(pieces.first(count), out.begin());
        pieces = pieces.subspan(count);
        return count;
    };
}

std::expected<void, error::IoError> create_private_dirs(const std::filesystem::path& dir) {
    std::filesystem::path current;
    for (const auto& part : dir) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) == 0) {
            continue;
        }
        // The usual answer for the upper folders, and also when another process was quicker. stat
        // follows links, so a link to a folder passes.
        if (errno == EEXIST) {
            struct stat st {};
            if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                continue;
            }
            return std::unexpected(error::IoError::from_errno(ENOTDIR, current.string()));
        }
        return std::unexpected(last_error(current));
    }
    return {};
}

std::expected<void, error::IoError> write_private_file(const std::filesystem::path& target,
                                                       std::string_view bytes) {
    return write_private_file(target, std::span(&bytes, 1));
}

std::expected<void, error::IoError> write_private_file(const std::filesystem::path& target,
                                                       std::span<const std::string_view> pieces) {
    return write_private_file(target, pieces_of(pieces));
}

// A temporary file is named ".<target's name>.tmp.<pid>.<count>".
constexpr std::string_view temp_marker = ".tmp.";

namespace {

// The whole of `text` as a number.
template <class Number> std::optional<Number> number(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? std::optional(value)
                                                                    : std::nullopt;
}

} // namespace

std::optional<long> temporary_file_writer(std::string_view name) {
    // In ".note.md.tmp.4120.7" the marker is at 8, the rest is "4120.7" and the result is 4120.
    // The last marker counts, since the target's own name may contain one.
    const std::size_t marker = name.rfind(temp_marker);
    if (!name.starts_with('.') || marker == std::string_view::npos || marker == 0) {
        return std::nullopt;
    }
    const std::string_view rest = name.substr(marker + temp_marker.size());
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos || !number<std::uint64_t>(rest.substr(dot + 1))) {
        return std::nullopt;
    }
    const std::optional<long> pid = number<long>(rest.substr(0, dot));
    // A long may parse as negative, and kill() takes zero and negative ids for process groups.
    return pid && *pid > 0 ? pid : std::nullopt;
}

std::expected<void, error::IoError> write_private_file(const std::filesystem::path& target,
                                                       const PieceSource& pieces) {
    const std::filesystem::path dir = target.parent_path();
    std::string temp_name = ".";
    temp_name.append(target.filename().native());
    temp_name.append(temp_marker);
    temp_name.append(std::to_string(::getpid()));
    temp_name.push_back('.');
    temp_name.append(std::to_string(temp_counter.fetch_add(1)));
    const std::filesystem::path temp = dir / temp_name;
    // O_EXCL refuses a name that exists, and the mode applies from creation, so the bytes are at
    // no time open to other users.
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        return std::unexpected(last_error(temp));
    }
    auto fail = [&](error::IoError e) -> std::expected<void, error::IoError> {
        ::unlink(temp.c_str());
        return std::unexpected(std::move(e));
    };
    if (auto rc = write_pieces(fd.get(), pieces); !rc) {
        return fail(rc.error());
    }
    // The bytes must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    if (::fsync(fd.get()) != 0) {
        return fail(last_error(temp));
    }
    // close can still report a failed write, so its result counts before the target is replaced.
    if (::close(fd.release()) != 0) {
        return fail(last_error(temp));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return fail(last_error(target));
    }
    // Make the rename itself durable; some file systems cannot sync folders.
    Fd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // By now the target already holds the new bytes, even when an error is returned here. A folder
    // that cannot be opened is passed over.
    if (dir_fd.get() >= 0 && ::fsync(dir_fd.get()) != 0 && errno != EINVAL) {
        return std::unexpected(last_error(dir));
    }
    return {};
}

std::expected<std::string, error::IoError> read_regular_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (fd.get() < 0) {
        return std::unexpected(last_error(path));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return std::unexpected(last_error(path));
    }
    // Checked on the open descriptor, so the answer is about the very file that is read.
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(
            error::IoError::from_message("not a regular file: " + path.string()));
    }
    auto bytes = io::read_all(fd.get(), static_cast<std::size_t>(st.st_size));
    if (!bytes) {
        return std::unexpected(error::IoError::from_errno(bytes.error(), path.string()));
    }
    return std::move(*bytes);
}

} // namespace quillet::history
