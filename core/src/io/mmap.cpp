#include "io/mmap.h"

#include "io/files.h"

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
    const std::size_t expected =
        S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    auto bytes = read_all(file.fd, expected);
    if (!bytes) {
        return std::unexpected(io_error(bytes.error()));
    }
    return std::move(*bytes);
}

} // namespace quillet::io::mmap
