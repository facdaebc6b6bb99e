// A writer killed at any moment leaves the target with its old content or
// its new content, never a mix, a shorter file or no file.
#include "document/save.h"
#include "support/temp_dir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace quillet::document::save {
namespace {

namespace fs = std::filesystem;

TEST(CrashTest, KilledWriterLeavesOldOrNewContent) {
    test::TempDir dir;
    const fs::path target = dir / "notes.md";
    // Different sizes and fillers, so a mix or a truncation cannot pass for either.
    const std::string first(700'000, 'a');
    const std::string second(300'000, 'b');
    test::write_file(target, first);
    const std::vector<fs::path> roots{dir.path()};

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> delay_us(0, 40'000);
    int killed_while_running = 0;
    int ended_with_second = 0;
    for (int round = 0; round < 40; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (std::uint64_t i = 0;; ++i) {
                if (!write_atomically(target, i % 2 == 0 ? second : first, roots)) {
                    ::_exit(1);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: a save failed";
        killed_while_running += WTERMSIG(status) == SIGKILL ? 1 : 0;

        std::string now = test::read_file(target);
        ASSERT_TRUE(now == first || now == second)
            << "round " << round << ": " << now.size() << " bytes";
        ended_with_second += now == second ? 1 : 0;
        // Temporary files of killed writers are left behind; clear them so
        // each round starts alike.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            if (entry.path() != target) {
                fs::remove(entry.path());
            }
        }
    }
    EXPECT_EQ(killed_while_running, 40);
    // The kills landed at different points of the loop, not always before
    // the first save or always between saves of the same content.
    EXPECT_GT(ended_with_second, 0);
    EXPECT_LT(ended_with_second, 40);
}

} // namespace
} // namespace quillet::document::save
