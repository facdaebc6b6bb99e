/*
 * Checks that read_file_bytes returns a file's bytes unchanged at several sizes, reports a failed
 * read as an Io error carrying the system's error code, and reads a /proc file that states no
 * size; the fixture gives each test a scratch folder and removes it afterwards.
 */
#include "io/mmap.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quillet::io::mmap {
namespace {

namespace fs = std::filesystem;

class ReadFileBytesTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        dir_ = fs::temp_directory_path() / ("quillet-read-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& name, const std::string& bytes) {
        fs::path p = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out for reading.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    fs::path dir_;
};

TEST_F(ReadFileBytesTest, ReadsEverySizeWhole) {
    // Around the old mapping threshold of 256 KiB, and empty.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{262144},
                             std::size_t{262145}, std::size_t{3} << 20}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // Neighbouring bytes differ (7, 38, 69, ...), so content shifted by one byte fails as
            // well as a wrong length.
            bytes[i] = static_cast<char>(i * 31 + 7);
        }
        auto got = read_file_bytes(write("f" + std::to_string(size), bytes));
        ASSERT_TRUE(got.has_value()) << size;
        EXPECT_EQ(*got, bytes) << size;
    }
}

TEST_F(ReadFileBytesTest, FailuresAreIoErrors) {
    auto missing = read_file_bytes(dir_ / "missing.md");
    ASSERT_FALSE(missing.has_value());
    ASSERT_TRUE(missing.error().is<DocumentError::Io>());
    EXPECT_EQ(missing.error().as<DocumentError::Io>().error.code().value(), ENOENT);

    auto folder = read_file_bytes(dir_);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().as<DocumentError::Io>().error.code().value(), EISDIR);
}

TEST_F(ReadFileBytesTest, ReadsStreamsWithoutASize) {
    // Files of a special kind report no size; they are read to their end.
    auto got = read_file_bytes("/proc/self/status");
    ASSERT_TRUE(got.has_value());
    EXPECT_NE(got->find("Name:"), std::string::npos);
}

} // namespace
} // namespace quillet::io::mmap
