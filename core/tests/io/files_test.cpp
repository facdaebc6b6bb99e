#include "io/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillet::io {
namespace {

namespace fs = std::filesystem;

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 31 + 7);
    }
    return bytes;
}

// A pipe whose far end gets `bytes` from another thread, then closes: reads
// come back in pieces of the pipe's buffer, never all at once.
struct FedPipe {
    int fds[2] = {-1, -1};
    std::thread writer;

    explicit FedPipe(std::string bytes) {
        EXPECT_EQ(::pipe(fds), 0);
        writer = std::thread([fd = fds[1], bytes = std::move(bytes)] {
            EXPECT_TRUE(write_all(fd, bytes).has_value());
            ::close(fd);
        });
    }
    ~FedPipe() {
        writer.join();
        ::close(fds[0]);
    }
    int read_end() const { return fds[0]; }
};

// The flags of the memory mapping holding `address`, from /proc/self/smaps.
std::string mapping_flags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) { // a mapping's first line
            inside = start <= at && at < end;
        } else if (inside && line.starts_with("VmFlags:")) {
            return line;
        }
    }
    return {};
}

// A large file read whole lands in memory the system may back with huge
// pages ("hg"): faulted in 4 KiB pages, such a text costs more than reading
// it, and far more while other processes claim memory too.
TEST(Files, ALargeReadAsksForHugePages) {
    const std::size_t size = std::size_t{12} << 20;
    const fs::path path = fs::temp_directory_path() / ("quillet-read-" + std::to_string(getpid()));
    std::ofstream(path, std::ios::binary) << pattern(size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto got = read_all(fd, size);
    ::close(fd);
    fs::remove(path);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), size);
    EXPECT_NE(mapping_flags(got->data() + size / 2).find(" hg"), std::string::npos);
}

TEST(Files, ReadAllReadsToTheEndWhateverTheHint) {
    const std::string bytes = pattern(300'000);
    for (const std::size_t hint :
         {std::size_t{0}, std::size_t{10}, bytes.size(), bytes.size() + 1, std::size_t{4} << 20}) {
        FedPipe pipe(bytes);
        const auto got = read_all(pipe.read_end(), hint);
        ASSERT_TRUE(got.has_value()) << hint;
        ASSERT_EQ(got->size(), bytes.size()) << hint;
        EXPECT_TRUE(*got == bytes) << hint;
    }
    FedPipe empty("");
    EXPECT_EQ(read_all(empty.read_end()), std::string());
}

TEST(Files, ReadAllStopsOneBytePastTheLimit) {
    for (const std::size_t hint : {std::size_t{0}, std::size_t{5}, std::size_t{100'000}}) {
        FedPipe pipe(pattern(100'000));
        const auto got = read_all(pipe.read_end(), hint, 70'000);
        ASSERT_TRUE(got.has_value());
        ASSERT_EQ(got->size(), 70'001u) << hint;
        EXPECT_TRUE(*got == pattern(70'001)) << hint; // no dump of 70 kB on a failure
    }
    FedPipe small("abc");
    EXPECT_EQ(read_all(small.read_end(), 0, 3), "abc");
}

TEST(Files, ReadFullFillsTheBufferUnlessTheFileEnds) {
    FedPipe pipe(pattern(150'000));
    std::string buffer(100'000, '\0');
    EXPECT_EQ(read_full(pipe.read_end(), buffer.data(), buffer.size()), 100'000u);
    EXPECT_EQ(buffer, pattern(100'000));
    EXPECT_EQ(read_full(pipe.read_end(), buffer.data(), buffer.size()), 50'000u);
    EXPECT_EQ(read_full(pipe.read_end(), buffer.data(), buffer.size()), 0u);
}

// Pieces of all sizes, empty ones among them and more than one call takes,
// written into a pipe that a reader drains while it interrupts the writer
// with a signal: a write that stops inside a piece goes on from the byte it
// stopped at.
TEST(Files, WriteAllWritesPiecesInOrderThroughPartialWrites) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocked write returns what it wrote
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);

    const std::string bytes = pattern(1'500'000);
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0, i = 0; at < bytes.size(); ++i) {
        const std::size_t size = std::min(bytes.size() - at, (i * 7919) % 1500);
        pieces.push_back(std::string_view(bytes).substr(at, size));
        at += size;
    }
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    const pthread_t writer = ::pthread_self();
    std::string read;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
            read.append(buffer, static_cast<std::size_t>(n));
            ::pthread_kill(writer, SIGUSR1);
        }
    });
    const auto written = write_all(fds[1], pieces);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    ::sigaction(SIGUSR1, &before, nullptr);
    EXPECT_TRUE(written.has_value());
    EXPECT_EQ(read, bytes);
}

TEST(Files, FailuresCarryTheirErrno) {
    char byte = 0;
    EXPECT_EQ(read_full(-1, &byte, 1).error(), EBADF);
    EXPECT_EQ(read_all(-1).error(), EBADF);
    EXPECT_EQ(write_all(-1, "x").error(), EBADF);
    EXPECT_TRUE(write_all(-1, "").has_value()); // nothing to write, nothing asked
    const std::vector<std::string_view> pieces{"", "x"};
    EXPECT_EQ(write_all(-1, pieces).error(), EBADF);
    EXPECT_TRUE(write_all(-1, std::span(pieces).first(1)).has_value());
}

TEST(Files, CanonicalOrEmptyResolvesLinks) {
    const fs::path dir =
        fs::temp_directory_path() / ("quillet-files-" + std::to_string(::getpid()));
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "a.md") << "a";
    fs::create_directory_symlink(dir / "real", dir / "link");
    const std::string real = fs::canonical(dir / "real" / "a.md").string();
    EXPECT_EQ(canonical_or_empty((dir / "link" / ".." / "link" / "a.md").string()), real);
    EXPECT_EQ(canonical_or_empty((dir / "link" / "missing.md").string()), "");
    fs::remove_all(dir);
}

} // namespace
} // namespace quillet::io
