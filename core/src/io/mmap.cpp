#include "io/mmap.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillet::io::mmap {

namespace {

DocumentError io_error(int err) {
    return error::IoError::from_errno(err);
}

// Closes the descriptor on every path out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

std::expected<std::string, DocumentError> read_file_bytes(const std::filesystem::path& path) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        return std::unexpected(io_error(errno));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        return std::unexpected(io_error(errno));
    }
    // The size is a hint only: the file may grow or shrink while we read.
    std::size_t expected =
        S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    std::size_t room = expected > 0 ? expected + 1 : 64 * 1024;
    std::string bytes;
    std::size_t filled = 0;
    int failure = 0;
    for (bool done = false; !done; room *= 2) {
        // Grown without zeros written first over what read() is about to write.
        bytes.resize_and_overwrite(room, [&](char* data, std::size_t size) {
            while (filled < size) {
                ssize_t got = ::read(file.fd, data + filled, size - filled);
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    failure = got < 0 ? errno : 0;
                    done = true;
                    break;
                }
                filled += static_cast<std::size_t>(got);
            }
            return filled;
        });
    }
    if (failure != 0) {
        return std::unexpected(io_error(failure));
    }
    return bytes;
}

} // namespace quillet::io::mmap
