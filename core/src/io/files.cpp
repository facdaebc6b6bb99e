#include "io/files.h"

#include "util/pages.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <sys/uio.h>
#include <unistd.h>

namespace quillet::io {

std::expected<void, int> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Linux writes at most about 2 GiB per call.
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
        const ssize_t n = ::write(fd, bytes.data(), chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, int> write_all(int fd, std::span<const std::string_view> pieces) {
    constexpr std::size_t most_per_call = 1024; // IOV_MAX
    std::array<iovec, most_per_call> vectors;
    std::size_t next = 0;    // the first piece not written whole
    std::size_t written = 0; // bytes of it written already
    for (;;) {
        std::size_t count = 0;
        for (std::size_t i = next; i < pieces.size() && count < most_per_call; ++i) {
            const std::string_view rest = pieces[i].substr(i == next ? written : 0);
            if (!rest.empty()) {
                vectors[count++] = {const_cast<char*>(rest.data()), rest.size()};
            }
        }
        if (count == 0) {
            return {};
        }
        const ssize_t n = ::writev(fd, vectors.data(), static_cast<int>(count));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        if (n == 0) {
            return std::unexpected(EIO); // no progress: never spin
        }
        // Past the pieces written whole, into the one written in part.
        for (auto left = static_cast<std::size_t>(n); left > 0;) {
            const std::size_t rest = pieces[next].size() - written;
            if (left < rest) {
                written += left;
                break;
            }
            left -= rest;
            ++next;
            written = 0;
        }
    }
}

std::expected<std::size_t, int> read_full(int fd, char* data, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, data + filled, size - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

std::expected<std::string, int> read_all(int fd, std::size_t size_hint, std::size_t limit) {
    const std::size_t most = limit + 1;
    // One byte past the hint, so that a file of that size ends in the first
    // buffer and the end is seen without growing it.
    std::size_t room = std::min(most, size_hint > 0 ? size_hint + 1 : std::size_t{64} * 1024);
    std::string bytes;
    std::size_t filled = 0;
    int failure = 0;
    for (bool done = false; !done; room = std::min(most, room * 2)) {
        // Grown without zeros written first over what read() is about to
        // write. The operation reads up to `room`, not up to the size it is
        // handed: libstdc++ 12 hands it the grown capacity instead.
        bytes.resize_and_overwrite(room, [&](char* data, std::size_t) {
            // A large file's text faulted in 4 KiB pages costs more than
            // reading it, and far more while other processes claim memory
            // too; in huge pages it costs a few hundred faults.
            util::prefer_huge_pages(data + filled, room - filled);
            const auto got = read_full(fd, data + filled, room - filled);
            if (!got) {
                failure = got.error();
                done = true;
                return filled;
            }
            filled += *got;
            done = filled < room || filled == most;
            return filled;
        });
    }
    if (failure != 0) {
        return std::unexpected(failure);
    }
    return bytes;
}

std::string canonical_or_empty(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return {};
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

} // namespace quillet::io
