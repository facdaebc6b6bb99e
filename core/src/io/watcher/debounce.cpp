/*
 * Turns a stream of raw changes into settled ones. A single loop receives a change, tests its path
 * against the shared filter, compares the file on disk with the core's own writes, and adds what
 * is left to a pending set that only this loop touches. The set's deadline bounds each wait on the
 * channel. Due changes go to the callback while the filter's lock is free.
 */
#include "io/watcher/debounce.h"

#include "io/files.h"
#include "io/watcher/pending.h"
#include "util/fnv.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::io::watcher {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kIdleWait = 3600s;

struct Digest {
    std::uint64_t length = 0;
    std::uint64_t hash = util::kFnv64Offset;
};

// The whole file's length and hash, read piece by piece so that a large file
// costs no more memory than a small one; none when a read fails.
std::optional<Digest> digest_file(const fs::path& path) {
    // O_NONBLOCK matters if a FIFO took the file's place after the caller's stat: a plain open
    // would wait for a writer and stall the thread.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    Digest digest;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const auto n = io::read_full(fd, buffer.data(), buffer.size());
        if (!n) {
            ::close(fd);
            return std::nullopt;
        }
        digest.length += *n;
        digest.hash = util::fnv1a64({buffer.data(), *n}, digest.hash);
        // A short count ends the file. One of exactly 65536 bytes takes a second round, which adds
        // 0 bytes.
        if (*n < buffer.size()) {
            break;
        }
    }
    ::close(fd);
    return digest;
}

void deliver(PendingChanges& pending, const ChangeCallback& callback) {
    for (const FileChange& change : pending.take()) {
        // A failing callback loses its own change, never the thread.
        try {
            callback(change);
        } catch (...) {
        }
    }
}

std::optional<FileChangeKind> accept(const RawChange& change, util::PoisonMutex<Filter>& filter,
                                     OwnWrites& own_writes) {
    {
        // A poisoned lock drops the change. The lock is released before the disk is read, so
        // hashing a large file holds up no one who needs the filter.
        auto state = filter.lock();
        if (!state || !accepts(**state, change.path)) {
            return std::nullopt;
        }
    }
    return check_on_disk(change.path, change.kind, own_writes);
}

} // namespace

std::optional<FileChangeKind> check_on_disk(const fs::path& path, FileChangeKind kind,
                                            OwnWrites& own_writes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        if (kind == FileChangeKind::Removed) {
            return kind;
        }
        return std::nullopt;
    }
    if (kind == FileChangeKind::Removed) {
        kind = FileChangeKind::Modified;
    }
    auto digest = digest_file(path);
    if (!digest) {
        return std::nullopt;
    }
    // A size that differs from the bytes read means the file changed in between, so it is not
    // taken for an echo.
    if (digest->length == static_cast<std::uint64_t>(info.st_size) &&
        own_writes.matches(path, digest->length, digest->hash)) {
        return std::nullopt;
    }
    return kind;
}

void debounce_loop(DebounceInput input) {
    PendingChanges pending(input.debounce);
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        // Checked before waiting, so that changes arriving without a pause
        // cannot keep what is due from being delivered.
        if (pending.due(now)) {
            deliver(pending, input.callback);
            continue;
        }
        auto change = input.changes.recv_until(pending.deadline().value_or(now + kIdleWait));
        if (change) {
            if (auto kind = accept(*change, *input.filter, *input.own_writes)) {
                pending.add(change->path, *kind, std::chrono::steady_clock::now());
            }
            continue;
        }
        // Reached on a timeout and on closing; closing sends out what waits without letting it
        // settle.
        deliver(pending, input.callback);
        if (change.error() == runtime::RecvError::Closed) {
            return;
        }
    }
}

} // namespace quillet::io::watcher
