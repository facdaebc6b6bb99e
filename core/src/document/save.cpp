/*
 * Replaces a file's content as one step: the bytes go to a temporary file beside the target, are
 * flushed, given the target's mode and renamed over it, and then the folder is flushed.
 * AtomicWrite runs that sequence and owns the descriptor and the temporary name until the rename;
 * an earlier exit removes both. Before anything is written, the target is resolved and must lie
 * under one of the allowed roots, and leftovers of dead processes are cleared from its folder. The
 * public functions are thin entries to this sequence or the single steps it is built from.
 */
#include "document/save.h"

#include "io/files.h"
#include "util/fnv.h"
#include "util/path_text.h"
#include "util/utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::document::save {

namespace fs = std::filesystem;
using error::IoError;

namespace {

// One counter for the whole process, shared by both write variants, so two
// writes never pick the same temporary name.
std::atomic<std::uint64_t> g_temp_counter{0};

// For messages only: a path need not be valid UTF-8, so the lossy text must not be used to open
// anything.
std::string path_text(const fs::path& path) {
    return util::to_utf8_lossy(path.native());
}

DocumentError io_error(int err, const std::string& what, const fs::path& path) {
    return IoError::from_errno(err, what + " " + path_text(path));
}

DocumentError not_allowed(std::string what) {
    return DocumentError::NotAllowed{std::move(what)};
}

// Turns the result into 0 or an errno value, the form that AtomicWrite::step expects from its
// actions.
int write_all(int fd, std::string_view bytes) {
    const auto written = io::write_all(fd, bytes);
    return written ? 0 : written.error();
}

int flush_file(int fd) {
#ifdef F_FULLFSYNC
    // macOS: fsync() only reaches the drive's cache.
    if (::fcntl(fd, F_FULLFSYNC) == 0) {
        return 0;
    }
#endif
    // Also reached when F_FULLFSYNC is refused, so plain fsync then decides the result.
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Length and FNV-1a 64 of a file's bytes, read piece by piece.
std::optional<std::pair<std::uint64_t, std::uint64_t>> digest_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    std::uint64_t hash = util::kFnv64Offset;
    // Pieces of 64 KiB keep memory use flat however large the file is.
    std::string buffer(std::size_t{1} << 16, '\0');
    for (;;) {
        const auto n = io::read_full(fd, buffer.data(), buffer.size());
        if (!n) {
            ::close(fd);
            return std::nullopt;
        }
        length += *n;
        // The previous hash is the seed for the next piece, so the result equals one hash over the
        // whole file.
        hash = util::fnv1a64(std::string_view(buffer.data(), *n), hash);
        // A short read marks the end. A file of exactly 65536 bytes takes a second read, which
        // returns 0 and ends the loop.
        if (*n < buffer.size()) {
            break;
        }
    }
    ::close(fd);
    return std::pair{length, hash};
}

// Accepts a whole string of decimal digits that fits 64 bits; empty text, a sign, trailing
// characters or overflow give none.
std::optional<std::uint64_t> digits(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || err != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Removes the temporary files of writes to `name` in `dir` whose process
// is gone (killed during a write): only names temp_name gives this target,
// never a running process's. Failures are ignored; the write goes on.
void remove_stale_temps(const fs::path& dir, std::string_view name, std::int64_t own_pid) {
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().native();
        if (!entry.starts_with(kTempPrefix)) {
            continue;
        }
        // "<name>-<pid>-<counter>": the two numbers are the last two parts.
        const std::size_t last = entry.rfind('-');
        // Searching from the right lets the target's own name contain dashes. The test for 0 keeps
        // last - 1 from wrapping to npos, which would search the entire name again.
        const std::size_t before =
            last == 0 || last == std::string::npos ? std::string::npos : entry.rfind('-', last - 1);
        if (before == std::string::npos) {
            continue;
        }
        const auto pid = digits(std::string_view(entry).substr(before + 1, last - before - 1));
        const auto counter = digits(std::string_view(entry).substr(last + 1));
        // Rebuilding the name from the parsed numbers and comparing it whole rejects look-alikes:
        // "007" parses as 7, but temp_name would write "7". It also matches names that were
        // shortened to fit. The range test comes first because the pid is cast to a signed type.
        if (!pid || !counter || *pid > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ||
            entry != temp_name(name, static_cast<std::int64_t>(*pid), *counter)) {
            continue;
        }
        const auto own = static_cast<std::int64_t>(*pid);
        std::error_code ignored;
        // The own pid is skipped even though it is running, since a test seam may supply one that
        // is not; another write in this process may still be using its file.
        if (own != own_pid && !process_running(own) && it->is_regular_file(ignored)) {
            fs::remove(it->path(), ignored);
        }
    }
}

} // namespace

// EPERM: the process exists, as another user.
bool process_running(std::int64_t pid) {
    // kill() takes 0 and negative values as process groups, and a value beyond pid_t would be cut
    // to some other pid, so both are answered here. Signal 0 below only asks whether the process
    // exists and delivers nothing.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void remove_stale_temps(const fs::path& dir, std::string_view name) {
    remove_stale_temps(dir, name, ::getpid());
}

namespace {

// Holds the state of one write and is meant for a single run. It keeps a reference to the seams,
// which must outlive it.
class AtomicWrite {
public:
    explicit AtomicWrite(const WriteSeams& seams) : seams_(seams) {}

    // When record_path is given, registry must be non-null too, as it is dereferenced without a
    // test.
    std::expected<void, DocumentError> run(const fs::path& target, std::string_view bytes,
                                           Roots roots, const fs::path* record_path,
                                           io::watcher::OwnWrites* registry,
                                           FolderSync folder_sync = FolderSync::Each,
                                           AtLink at_link = AtLink::Follow) {
        auto resolved = resolve_and_guard(target, roots, at_link);
        if (!resolved) {
            return std::unexpected(std::move(resolved.error()));
        }
        const fs::path& path = *resolved;
        // A bare root such as "/" has no entry that a rename could replace.
        if (!path.has_relative_path()) {
            return std::unexpected(not_allowed("target has no parent: " + path_text(path)));
        }
        const fs::path parent = path.parent_path();
        const std::string name = path.filename().native();
        // temp_name shortens long names at UTF-8 character starts, which presumes a valid name.
        if (name.empty() || !util::is_valid_utf8(name)) {
            return std::unexpected(not_allowed("invalid target name: " + path_text(path)));
        }

        std::int64_t pid = seams_.process_id ? seams_.process_id() : ::getpid();
        remove_stale_temps(parent, name, pid);
        std::uint64_t counter = g_temp_counter.fetch_add(1);
        temp_ = parent / temp_name(name, pid, counter);

        // The temporary file is readable by its owner only until it has the
        // target's bits, so a private file's text never sits in a file that
        // others may read. A new file, or one that replaces a link, keeps the
        // usual default bits.
        const bool replaces_link = at_link == AtLink::Replace && is_link(path);
        struct stat st {};
        const bool target_exists = !replaces_link && ::stat(path.c_str(), &st) == 0;
        const mode_t create_mode = target_exists ? 0600 : 0666;
        if (int err = fault(WriteStep::Create)) {
            return std::unexpected(io_error(err, "cannot create temporary file", temp_));
        }
        // O_EXCL makes an existing file of that name an error. created_ is set only after success,
        // so a failed open never leads to unlinking a file this write did not make.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
        if (fd_ < 0) {
            return std::unexpected(io_error(errno, "cannot create temporary file", temp_));
        }
        created_ = true;

        if (int err = step(WriteStep::Write, [&] { return write_all(fd_, bytes); })) {
            return fail(err, "cannot write temporary file");
        }
        // The data is flushed before the rename; otherwise a crash could leave the target's name
        // pointing at content that never reached the disk.
        if (int err = step(WriteStep::Flush, [&] { return flush_file(fd_); })) {
            return fail(err, "cannot flush temporary file");
        }
        if (int err = fault(WriteStep::CopyPermissions)) {
            return fail(err, "cannot set the mode of temporary file");
        }
        // A target deleted since it was seen still comes back with its own
        // bits, not the temporary file's private ones.
        const std::optional<mode_t> seen_mode =
            target_exists ? std::optional<mode_t>(st.st_mode & 07777) : std::nullopt;
        // The mode is set before the rename, so the target is not seen under its own name with the
        // temporary bits. When a link is replaced this is skipped, because stat would follow the
        // link and return the mode of the file it points to.
        if (auto copied = replaces_link ? std::expected<void, DocumentError>{}
                                        : copy_permissions(fd_, path, seen_mode);
            !copied) {
            remove_temp();
            return copied;
        }
        // Must come before the rename: the digest is read back through the temporary name, which
        // is gone afterwards, and the registry then knows the content before the target changes.
        if (record_path != nullptr) {
            record_own_write(temp_, *record_path, *registry);
        }
        if (int err = step(WriteStep::Close, [&] {
                int rc = ::close(fd_);
                // Cleared even when close fails, so that remove_temp does not close the same
                // number again after it may have been reused.
                fd_ = -1;
                return rc == 0 ? 0 : errno;
            })) {
            return fail(err, "cannot close temporary file");
        }
        // Both names are in one folder, so rename replaces the entry in a single step and a reader
        // opens either the old file or the new one.
        if (int err = step(WriteStep::Rename, [&] {
                return ::rename(temp_.c_str(), path.c_str()) == 0 ? 0 : errno;
            })) {
            return fail(err, "cannot replace " + path_text(path) + " with");
        }
        created_ = false; // the temporary file is the target now
        // The caller then has to flush the folder itself, for instance once after several writes
        // to it.
        if (folder_sync == FolderSync::Caller) {
            return {};
        }
        // An error from here on is reported although the target already holds the new content;
        // only the durability of the folder entry is in doubt.
        if (int err = fault(WriteStep::SyncDir)) {
            return std::unexpected(io_error(err, "cannot flush folder", parent));
        }
        return sync_dir(parent);
    }

    ~AtomicWrite() { remove_temp(); }

private:
    int fault(WriteStep s) const { return seams_.fault ? seams_.fault(s, temp_) : 0; }

    // A nonzero code from the fault hook is returned in place of running the action, so it takes
    // the same error path as a real failure.
    template <class F> int step(WriteStep s, F&& action) {
        if (int err = fault(s)) {
            return err;
        }
        return action();
    }

    // The error code arrives as an argument, so the close and unlink in the cleanup cannot
    // overwrite it.
    std::unexpected<DocumentError> fail(int err, const std::string& what) {
        remove_temp();
        return std::unexpected(io_error(err, what, temp_));
    }

    // Can be called repeatedly: each resource is marked as released, so the destructor does
    // nothing after fail() or a finished rename.
    void remove_temp() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (created_) {
            ::unlink(temp_.c_str()); // a failure to remove it is not reported
            created_ = false;
        }
    }

    const WriteSeams& seams_;
    fs::path temp_;
    int fd_ = -1;
    bool created_ = false;
};

} // namespace

// The limit counts bytes, and only the name gives way; prefix, pid and counter stay whole, which
// keeps shortened names distinct. With pid 42 and counter 7 the tail "-42-7" takes 5 bytes of the
// room.
std::string temp_name(std::string_view name, std::int64_t pid, std::uint64_t counter) {
    const std::string tail = "-" + std::to_string(pid) + "-" + std::to_string(counter);
    const std::size_t room = kNameMax - kTempPrefix.size() - tail.size();
    if (name.size() > room) {
        std::size_t cut = room;
        // Back to the start of a character, so the name stays UTF-8.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name = name.substr(0, cut);
    }
    return std::string(kTempPrefix) + std::string(name) + tail;
}

// symlink_status looks at the entry itself and does not follow it; a missing path gives false.
bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

std::expected<fs::path, DocumentError> resolve_and_guard(const fs::path& target, Roots roots,
                                                         AtLink at_link) {
    std::error_code ec;
    fs::path resolved;
    if (at_link == AtLink::Replace && is_link(target)) {
        // Any error code would do here: it only steers into the branch below, which resolves the
        // folder but leaves the last name alone, so the link itself becomes the target.
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    } else {
        resolved = fs::canonical(target, ec);
    }
    // Also the way for a new file: canonical fails for a path that does not exist, so its folder,
    // which must exist, is resolved instead.
    if (ec) {
        if (!target.has_parent_path() || !target.has_filename()) {
            return std::unexpected(not_allowed("invalid path: " + path_text(target)));
        }
        fs::path parent = fs::canonical(target.parent_path(), ec);
        if (ec) {
            return std::unexpected(DocumentError(IoError::from_code(
                ec, "cannot resolve folder " + path_text(target.parent_path()))));
        }
        resolved = parent / target.filename();
    }
    for (const fs::path& root : roots) {
        fs::path canonical_root = fs::canonical(root, ec);
        // Roots are resolved as well, so one given through a link still matches. A root that
        // cannot be resolved is passed over, and an empty list allows nothing.
        if (!ec && util::path_is_under(resolved.native(), canonical_root.native())) {
            return resolved;
        }
    }
    return std::unexpected(not_allowed(path_text(resolved)));
}

std::expected<void, DocumentError> write_atomically(const fs::path& target, std::string_view bytes,
                                                    Roots roots, const WriteSeams& seams) {
    return AtomicWrite(seams).run(target, bytes, roots, nullptr, nullptr);
}

std::expected<void, DocumentError>
write_atomically_recording(const fs::path& target, std::string_view bytes, Roots roots,
                           const fs::path& record_path, io::watcher::OwnWrites& registry,
                           const WriteSeams& seams, FolderSync folder_sync, AtLink at_link) {
    // The digest is filed under record_path, which may be spelled differently from the resolved
    // target that is written.
    return AtomicWrite(seams).run(target, bytes, roots, &record_path, &registry, folder_sync,
                                  at_link);
}

std::expected<void, DocumentError> copy_permissions(int fd, const fs::path& target,
                                                    std::optional<mode_t> fallback) {
    struct stat st {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &st) == 0) {
        // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
        // becomes 0644. The target's present mode wins over the fallback, so a change made during
        // the write is kept.
        mode = st.st_mode & 07777;
    } else if (fallback) {
        mode = *fallback;
    } else {
        // With neither a target nor a fallback, the file keeps the mode it was created with.
        return {};
    }
    if (::fchmod(fd, mode) != 0) {
        return std::unexpected(io_error(errno, "cannot copy the mode of", target));
    }
    return {};
}

void record_own_write(const fs::path& temp_path, const fs::path& record_path,
                      io::watcher::OwnWrites& registry) {
    // If the file cannot be read back, nothing is recorded and the write carries on without an
    // error.
    if (auto digest = digest_file(temp_path)) {
        registry.record_digest(record_path, digest->first, digest->second);
    }
}

std::expected<void, DocumentError> sync_dir(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(io_error(errno, "cannot open folder", dir));
    }
    // errno is saved before close, which may change it.
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot flush a folder at all (EINVAL); the rename is
    // then as durable as they make it, and the save has succeeded.
    if (err != 0 && err != EINVAL) {
        return std::unexpected(io_error(err, "cannot flush folder", dir));
    }
    return {};
}

} // namespace quillet::document::save
