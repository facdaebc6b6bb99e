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
    std::string bytes;
    // The size is a hint only: the file may grow or shrink while we read.
    std::size_t expected =
        S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    bytes.resize(expected > 0 ? expected + 1 : 64 * 1024);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        ssize_t got = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(io_error(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace quillet::io::mmap
