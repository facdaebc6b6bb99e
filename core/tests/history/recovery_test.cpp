/*
 * Tests a store that keeps unsaved text in a private folder, one Markdown file per buffer, with a
 * journal of later edits beside it. Saving writes a whole buffer, appending adds edits to its
 * journal, and loading puts the two together; listing reads the folder and gives each buffer's
 * date and preview, newest first. The fixture gives each test its own scratch folder and a clock
 * that moves only by hand. Tests that depend on dates or order set the file times themselves after
 * writing.
 */
#include "db/scratch.h"
#include "history/private_files.h"
#include "history/recovery.h"
#include "text/rope.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillet::history::recovery {
namespace {

using test::storage::mode_of;
using test::storage::Scratch;
using test::storage::write_file;

// Splits milliseconds into seconds and nanoseconds: 1'600'000'000'456 becomes 1'600'000'000 s and
// 456'000'000 ns. The value must not be negative, as the remainder would then be a negative
// nanosecond count. The access time is set too, because utimensat takes both.
void set_mtime_ms(const std::filesystem::path& path, std::int64_t ms) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The members are built in this order, and recovery takes the folder and the clock, so both have
// to be declared before it.
struct RecoveryTest : ::testing::Test {
    Scratch dir;
    util::ManualClock clock{1'700'000'000'123};
    Recovery recovery{dir / "recovery", clock};

    std::vector<std::string> ids() {
        std::vector<std::string> out;
        // The list is held in a variable because a range-for directly over value() of a temporary
        // would walk a destroyed object before C++23.
        auto list = recovery.list().value();
        for (const auto& b : list) {
            out.push_back(b.id);
        }
        return out;
    }
};

TEST_F(RecoveryTest, IdRule) {
    const std::string max(64, 'a');
    // The shortest and the longest accepted id, then one with each kind of character allowed.
    for (std::string id : {std::string("a"), max, std::string("Az09_-")}) {
        EXPECT_TRUE(recovery.buffer_path(id).has_value()) << id;
    }
    EXPECT_EQ(recovery.buffer_path("tab-1").value(), dir / "recovery" / "tab-1.md");
    // Each of these breaks one rule: empty, 65 characters, a dot, a space, a letter beyond ASCII,
    // and path separators that could lead out of the folder. All operations have to refuse them,
    // not just the path lookup.
    for (std::string id :
         {std::string(), std::string(65, 'a'), std::string("a.b"), std::string("a b"),
          std::string("caf\xc3\xa9"), std::string("../x"), std::string("a/b")}) {
        auto path = recovery.buffer_path(id);
        ASSERT_FALSE(path.has_value()) << id;
        EXPECT_EQ(path.error(), StoreError(StoreError::InvalidInput{id}));
        EXPECT_FALSE(recovery.save(id, "x").has_value());
        EXPECT_FALSE(recovery.load(id).has_value());
        EXPECT_FALSE(recovery.discard(id).has_value());
    }
    // Neither working out paths nor the refused calls may create the folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "recovery"));
}

TEST_F(RecoveryTest, SaveThenListAndLoad) {
    // The preview skips the blank first line and trims the spaces, while the text itself has to
    // come back unchanged.
    auto saved = recovery.save("tab1", "\n  # Draft title  \nbody\n");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, (RecoveryBuffer{"tab1", 1'700'000'000'123, "# Draft title"}));
    // Unsaved text is private, so folder and file are open to their owner only.
    EXPECT_EQ(mode_of(dir / "recovery"), 0700u);
    EXPECT_EQ(mode_of(dir / "recovery" / "tab1.md"), 0600u);

    // Moves the file's date away from the clock's, which shows that listing reads the date from
    // the file.
    set_mtime_ms(dir / "recovery" / "tab1.md", 1'600'000'000'456);
    auto list = recovery.list().value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (RecoveryBuffer{"tab1", 1'600'000'000'456, "# Draft title"}));
    EXPECT_EQ(recovery.load("tab1").value(), "\n  # Draft title  \nbody\n");

    ASSERT_TRUE(recovery.save("tab1", "replaced").has_value());
    EXPECT_EQ(recovery.load("tab1").value(), "replaced");
    EXPECT_EQ(recovery.count().value(), 1u);
}

// Pieces are written in order whatever their sizes: small ones gathered,
// large ones on their own, and the preview is the joined text's.
TEST_F(RecoveryTest, SaveInPieces) {
    const std::string large(300 * 1024, 'x');
    const std::string small = "line\n";
    // In the second case the first line with text spans two pieces, so a preview taken from one
    // piece alone would lose " continued". The third has 60'000 pieces, and the last alternates
    // 5-byte and 300 KiB ones, where gathered and direct writes could get out of order.
    const std::vector<std::vector<std::string_view>> cases{
        {},
        {"\n", "  # Title", " continued\n", "body"},
        std::vector<std::string_view>(60'000, small),
        {small, large, small, large, small},
    };
    for (const auto& pieces : cases) {
        std::string joined;
        for (const std::string_view piece : pieces) {
            joined.append(piece);
        }
        // The same id is used each time, so a save also has to replace the longer or shorter text
        // before it.
        auto saved = recovery.save("pieces", pieces);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->preview, preview_line(joined));
        EXPECT_EQ(recovery.load("pieces").value(), joined);
    }
}

// A head and a rope's text, written from the rope's leaves (tiny ones here,
// thousands of them), read back as the joined text would be.
TEST_F(RecoveryTest, SaveAHeadAndARope) {
    std::string long_text;
    // At least 200'000 bytes in leaves of at most 16 makes no fewer than 12'500 leaves, and the
    // two-byte "é" in each line falls near many of their edges.
    for (int i = 0; long_text.size() < 200'000; ++i) {
        long_text += "line " + std::to_string(i) + " caf\xC3\xA9\n";
    }
    const std::vector<std::pair<std::string, std::string>> cases{
        {"file:///a.md\n", ""},
        {"", "\n\n  # Title\nbody"},
        {"file:///a.md\n", long_text},
        {"\n", std::string(5000, '\n') + "late"},
    };
    // The expected text is joined the simple way, which makes it independent of how the rope is
    // cut into leaves.
    for (const auto& [head, body] : cases) {
        const text::Rope rope(body, text::Rope::Shape{.max_chunk_bytes = 16, .max_children = 4});
        auto saved = recovery.save("rope", head, rope);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->preview, preview_line(head + body));
        EXPECT_EQ(recovery.load("rope").value(), head + body);
    }
}

TEST_F(RecoveryTest, ListingOrderAndWhatCounts) {
    ASSERT_TRUE(recovery.save("b", "B").has_value());
    ASSERT_TRUE(recovery.save("a", "A").has_value());
    ASSERT_TRUE(recovery.save("new", "N").has_value());
    // An id with a space cannot be saved, yet a file of that name put there by other means is
    // listed.
    write_file(dir / "recovery" / "my notes.md", "spaced");
    write_file(dir / "recovery" / "upper.MD", "no");
    write_file(dir / "recovery" / "plain.txt", "no");
    write_file(dir / "recovery" / ".md", "no");
    // The folder, the link and the pipe have the right ending but are not regular files. Opening
    // the pipe plainly for reading would block until a writer came.
    std::filesystem::create_directory(dir / "recovery" / "folder.md");
    std::filesystem::create_symlink(dir / "recovery" / "a.md", dir / "recovery" / "link.md");
    ASSERT_EQ(::mkfifo((dir / "recovery" / "pipe.md").c_str(), 0600), 0);
    // a and b share a date, so the id breaks the tie: a comes first although b was saved before
    // it.
    for (auto [name, ms] :
         {std::pair{"b.md", 1000}, {"a.md", 1000}, {"new.md", 3000}, {"my notes.md", 2000}}) {
        set_mtime_ms(dir / "recovery" / name, ms);
    }
    EXPECT_EQ(ids(), (std::vector<std::string>{"new", "my notes", "a", "b"}));
    EXPECT_EQ(recovery.count().value(), 4u);
}

TEST_F(RecoveryTest, ListingRemovesTemporariesOfWritersThatAreGone) {
    ASSERT_TRUE(recovery.save("a", "A").has_value());
    // The child exists only to provide a process id that is no longer in use. It leaves with _exit
    // so that it runs none of the parent's exit handlers and does not flush its buffered output a
    // second time.
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) {
        ::_exit(0);
    }
    // Until it is waited for, an exited child still holds its process id and could pass for a
    // living writer.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const auto in_folder = [&](const std::string& name) { return dir / "recovery" / name; };
    // The name carries the writer's process id after ".tmp.". One file gets the dead child's id
    // and one this process's own, which is certainly alive.
    const std::string left = ".a.md.tmp." + std::to_string(gone) + ".3";
    const std::string writing = ".a.md.tmp." + std::to_string(::getpid()) + ".4";
    for (const std::string& name : {left, writing, std::string(".a.md.tmp.x.1")}) {
        write_file(in_folder(name), "unsaved text");
    }
    // Listing is what does the removing, so this call has to come before the checks below. A name
    // without a numeric id is kept, as its writer cannot be determined.
    EXPECT_EQ(ids(), (std::vector<std::string>{"a"}));
    EXPECT_FALSE(std::filesystem::exists(in_folder(left)));
    EXPECT_TRUE(std::filesystem::exists(in_folder(writing)));
    EXPECT_TRUE(std::filesystem::exists(in_folder(".a.md.tmp.x.1")));

    // The leading dot and the dot of ".tmp." are separate: "..tmp.7.1" has both around an empty
    // name and gives 7, while ".tmp.12.0" has only one and is refused.
    const std::vector<std::pair<std::string_view, std::optional<long>>> names{
        {".a.md.tmp.12.0", 12},           {"..tmp.7.1", 7},
        {"a.md.tmp.12.0", std::nullopt},  {".a.md.tmp.12", std::nullopt},
        {".a.md.tmp.-1.0", std::nullopt}, {".a.md.tmp.12.x", std::nullopt},
        {".tmp.12.0", std::nullopt},
    };
    for (const auto& [name, writer] : names) {
        EXPECT_EQ(temporary_file_writer(name), writer) << name;
    }
}

// A folder that was never created counts as an empty one. Discarding an absent buffer succeeds
// with false, but loading it is an error, since there is no text to give.
TEST_F(RecoveryTest, MissingFolderAndMissingBuffers) {
    EXPECT_TRUE(recovery.list().value().empty());
    EXPECT_EQ(recovery.count().value(), 0u);
    EXPECT_EQ(recovery.clear().value(), 0u);
    EXPECT_FALSE(recovery.discard("x").value());
    auto load = recovery.load("x");
    ASSERT_FALSE(load.has_value());
    EXPECT_EQ(load.error(), StoreError(StoreError::NotFound{"recovery buffer x"}));
}

TEST_F(RecoveryTest, PreviewComesFromTheFirst4096Bytes) {
    std::filesystem::create_directories(dir / "recovery");
    // The newlines fill all 4096 bytes, so the text starts just past the part that is read.
    write_file(dir / "recovery" / "blank.md", std::string(4096, '\n') + "late text");
    // After 4095 spaces only the first byte of the two-byte "é" falls within the limit.
    write_file(dir / "recovery" / "cut.md", std::string(4095, ' ') + "\xc3\xa9");
    auto list = recovery.list().value();
    ASSERT_EQ(list.size(), 2u);
    // Both files were just written, so their order is not fixed and the id decides what to expect.
    for (const auto& b : list) {
        if (b.id == "blank") {
            EXPECT_EQ(b.preview, "");
        } else {
            EXPECT_EQ(b.preview, "\xef\xbf\xbd"); // the cut character becomes U+FFFD
        }
    }
}

TEST_F(RecoveryTest, LoadRefusesInvalidUtf8) {
    std::filesystem::create_directories(dir / "recovery");
    // The byte 0xff occurs nowhere in valid UTF-8. The refusal is an Io error, which tells a
    // damaged file from a missing one.
    write_file(dir / "recovery" / "bad.md", "ok \xff");
    auto load = recovery.load("bad");
    ASSERT_FALSE(load.has_value());
    EXPECT_TRUE(load.error().is<StoreError::Io>());
}

TEST_F(RecoveryTest, ClearDiscardsEverythingListed) {
    for (const char* id : {"a", "b", "c"}) {
        ASSERT_TRUE(recovery.save(id, id).has_value());
    }
    // The result is the number of buffers discarded; the folder itself stays, empty.
    EXPECT_EQ(recovery.clear().value(), 3u);
    EXPECT_EQ(recovery.count().value(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "recovery"));
    EXPECT_TRUE(recovery.discard("a").has_value());
    EXPECT_FALSE(recovery.discard("a").value());
}

TEST_F(RecoveryTest, ClearStopsAtAnIdItCannotDiscard) {
    ASSERT_TRUE(recovery.save("first", "1").has_value());
    ASSERT_TRUE(recovery.save("last", "3").has_value());
    write_file(dir / "recovery" / "my notes.md", "2");
    // The dates put the id that cannot be discarded in the middle. Clearing goes newest first, so
    // "first" is gone, "my notes" stops it and "last" is never reached.
    set_mtime_ms(dir / "recovery" / "first.md", 3000);
    set_mtime_ms(dir / "recovery" / "my notes.md", 2000);
    set_mtime_ms(dir / "recovery" / "last.md", 1000);
    auto cleared = recovery.clear();
    ASSERT_FALSE(cleared.has_value());
    EXPECT_EQ(cleared.error(), StoreError(StoreError::InvalidInput{"my notes"}));
    EXPECT_EQ(ids(), (std::vector<std::string>{"my notes", "last"}));
}

// A journal brings its buffer's text up to date; it counts only beside the
// buffer file it was started on, and as far as its edits are whole.
TEST_F(RecoveryTest, AJournalAppliesToItsOwnBufferOnly) {
    ASSERT_TRUE(recovery.save("a", "head\nhello world\n").has_value());
    // Offsets count bytes. "head\n" takes 5, so the first edit turns "hello" into "café", which is
    // also 5 bytes. The second edit then starts at 11, after the space, and replaces the 6 bytes
    // of "world\n". The empty edit checks that one changing nothing is accepted.
    const JournalEdit first[]{{.start = 5, .removed = 5, .inserted = "caf\xc3\xa9"},
                              {.start = 0, .removed = 0, .inserted = ""}};
    ASSERT_TRUE(recovery.append("a", first).has_value());
    // One millisecond is enough to tell the date given by append from that of the save.
    clock.advance(std::chrono::milliseconds(1));
    const JournalEdit second[]{{.start = 11, .removed = 6, .inserted = "s!\n"}};
    auto appended = recovery.append("a", second);
    ASSERT_TRUE(appended.has_value());
    EXPECT_EQ(appended->saved_at, 1'700'000'000'124);
    EXPECT_EQ(recovery.load("a").value(), "head\ncaf\xc3\xa9 s!\n");
    const std::filesystem::path journal = dir / "recovery" / "a.journal";
    EXPECT_EQ(mode_of(journal) & 0777, 0600u);

    // A torn last write is left out.
    {
        // The block closes the stream, so the bytes are in the file before load reads it.
        std::ofstream out(journal, std::ios::app | std::ios::binary);
        out << "3 0 10\nabc";
    }
    EXPECT_EQ(recovery.load("a").value(), "head\ncaf\xc3\xa9 s!\n");
    // Written whole again, the buffer drops its journal; a journal left
    // beside another file of that name (a crash between the two) is not
    // applied.
    std::string left;
    {
        // The copy has to be taken now, because the next save removes the journal.
        std::ifstream in(journal, std::ios::binary);
        left.assign(std::istreambuf_iterator<char>(in), {});
    }
    // (The new text is long enough for the old journal's edits to fit it.)
    ASSERT_TRUE(recovery.save("a", "head\nnew text here\n").has_value());
    EXPECT_FALSE(std::filesystem::exists(journal));
    write_file(journal, left);
    EXPECT_EQ(recovery.load("a").value(), "head\nnew text here\n");
    // Offset 8 is just after "new". The stale journal is still in place when this edit is
    // appended, and its old edits must not come back along with the new one.
    const JournalEdit third[]{{.start = 8, .removed = 0, .inserted = "er"}};
    ASSERT_TRUE(recovery.append("a", third).has_value());
    EXPECT_EQ(recovery.load("a").value(), "head\nnewer text here\n");

    // A journal needs a saved buffer to build on, so appending does not create one.
    EXPECT_EQ(recovery.append("b", third).error(),
              StoreError(StoreError::NotFound{"recovery buffer b"}));
    EXPECT_EQ(ids(), std::vector<std::string>{"a"});
    // Discarding removes the journal along with the buffer file.
    EXPECT_TRUE(recovery.discard("a").value());
    EXPECT_FALSE(std::filesystem::exists(journal));
}

// Listed, a buffer was last written when its journal was.
TEST_F(RecoveryTest, AJournalDatesItsBuffer) {
    ASSERT_TRUE(recovery.save("a", "head\ntext").has_value());
    const std::filesystem::path buffer = dir / "recovery" / "a.md";
    // The buffer is dated before its journal, so the later date expected below can only come from
    // the journal.
    set_mtime_ms(buffer, 1'600'000'000'000);
    const JournalEdit edit[]{{.start = 9, .removed = 0, .inserted = "!"}};
    ASSERT_TRUE(recovery.append("a", edit).has_value());
    set_mtime_ms(dir / "recovery" / "a.journal", 1'650'000'000'000);
    EXPECT_EQ(recovery.list().value().at(0).saved_at, 1'650'000'000'000);
}

TEST(RecoveryPreview, FirstNonBlankLineTrimmedAndCut) {
    const std::string a80(80, 'a');
    struct Case {
        std::string text;
        std::string expected;
    };
    // The limit is 80 characters, not bytes: 80 pass uncut and the 81st is replaced by an
    // ellipsis. In the row with 79 x's the first "é" is the 80th character though it ends at byte
    // 81, and the outer spaces are trimmed before counting. Blanks include Unicode ones such as
    // U+3000 and U+00A0.
    const Case cases[] = {
        {"\n  \n\t Title  \nmore\n", "Title"},
        {"", ""},
        {" \n\t\r\n\u3000\n", ""},
        {a80, a80},
        {a80 + "b", a80 + "\u2026"},
        {"  " + std::string(79, 'x') + "\u00e9\u00e9  ", std::string(79, 'x') + "\u00e9\u2026"},
        {"line\r\nnext", "line"},
        {"\u00a0\u2003word\u2028", "word"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preview_line(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace quillet::history::recovery
