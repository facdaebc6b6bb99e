/*
 * Runs saves against real files in a temporary folder and checks what is on disk afterwards. The
 * first tests call the path guard and the atomic write directly; later ones go through
 * save_document and Document, which add read-only checks, encodings and dirty tracking. A write
 * fills a temporary file beside the target and renames it over the target. The fault hook in
 * WriteSeams is called before a step with the temporary path: returning 0 lets the step go on, an
 * errno makes it fail. Tests use it to inspect or disturb a half-done write. The fixture's
 * registry is queried by path, size and hash.
 */
#include "document/document.h"
#include "document/save.h"
#include "document/save_document.h"
#include "support/temp_dir.h"
#include "util/fnv.h"
#include "util/utf8.h"

#include <cerrno>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillet::document::save {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;
using ::testing::EndsWith;
using ::testing::StartsWith;

// Follows links, so for a link this gives the mode of the file it points to. The mask keeps the
// permission, set-id and sticky bits and drops the file type, which lets results compare equal to
// plain octal modes.
mode_t mode_of(const fs::path& p) {
    // Zeroed because EXPECT_EQ does not stop the function: after a failed stat the result is mode
    // 0 and not stack garbage.
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Uses chmod because, unlike a mode given at creation, it is not reduced by the umask. A failed
// ASSERT here leaves only this helper; the calling test goes on.
void set_mode(const fs::path& p, mode_t mode) {
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

// Gives the mode an ordinary new file gets. With a umask of 022 this is 0666 & ~022 = 0644.
mode_t default_file_mode() {
    // The umask can only be read by setting it, so it is 0 for a moment and put back on the next
    // line. The mask belongs to the whole process: a file created by another thread in between
    // would get wider bits.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Names in the folder other than the ones given: leftovers of a write.
std::vector<std::string> temp_files(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename();
        // Filtering by prefix keeps the target itself out of the list, so an empty result means no
        // leftovers even when notes.md is there.
        if (name.starts_with(kTempPrefix)) {
            out.push_back(name);
        }
    }
    return out;
}

// Turns a result into text so that one EXPECT_EQ checks both the kind of error and its message.
// Success or another error gives a marker text that equals no expected message, so the comparison
// fails instead of reading an error that is not there.
std::string not_allowed_text(const std::expected<fs::path, DocumentError>& r) {
    if (r || !r.error().is<DocumentError::NotAllowed>()) {
        return "<not NotAllowed>";
    }
    return r.error().as<DocumentError::NotAllowed>().what;
}

// Each test gets its own instance, so folders and recorded writes are not shared between tests.
// The order of the members matters: roots is built from dir and registry from clock, and members
// are initialised in the order they are declared.
struct SaveTest : ::testing::Test {
    TempDir dir;
    std::vector<fs::path> roots{dir.path()};
    util::ManualClock clock;
    io::watcher::OwnWrites registry{clock};
};

// The guard resolves the target's folder and compares the result with the resolved roots. The file
// n.md is never created here, so the last name of an accepted target need not exist.
TEST_F(SaveTest, GuardAcceptsOnlyPathsUnderAResolvableRoot) {
    fs::create_directories(dir / "a/b");
    fs::create_directories(dir / "a/bc");
    fs::create_directories(dir / "outside");
    // One link leads into the allowed folder and one leads out of it. Judged by spelling alone,
    // link/n.md would be refused and a/b/escape/n.md accepted; both must come out the other way
    // round.
    fs::create_directory_symlink(dir / "a/b", dir / "link");
    fs::create_directory_symlink(dir / "outside", dir / "a/b/escape");
    const fs::path missing_root = dir / "not-there";

    struct Case {
        fs::path target;
        std::vector<fs::path> roots;
        std::optional<fs::path> resolved; // nullopt: NotAllowed with `refused`
        fs::path refused;
    };
    // Some rows catch easy mistakes. a/bc begins with the text a/b but is a sibling, so roots must
    // match by whole path components. A root that cannot be resolved is passed over while a later
    // root can still accept. An empty root list accepts nothing, and a target equal to its root is
    // accepted. For the escaping link the error names the resolved path, outside/n.md, and not the
    // path that was asked for.
    const Case cases[] = {
        {dir / "a/b/n.md", {dir / "a/b"}, dir / "a/b/n.md", {}},
        {dir / "a/b/./../b/n.md", {dir / "a"}, dir / "a/b/n.md", {}},
        {dir / "a/bc/n.md", {dir / "a/b"}, std::nullopt, dir / "a/bc/n.md"},
        {dir / "a/b/n.md", {dir / "a/b/no"}, std::nullopt, dir / "a/b/n.md"},
        {dir / "a/b/n.md", {}, std::nullopt, dir / "a/b/n.md"},
        {dir / "a/b/n.md", {missing_root, dir / "a"}, dir / "a/b/n.md", {}},
        {dir / "link/n.md", {dir / "a/b"}, dir / "a/b/n.md", {}},
        {dir / "a/b/escape/n.md", {dir / "a/b"}, std::nullopt, dir / "outside/n.md"},
        {dir / "a/b", {dir / "a/b"}, dir / "a/b", {}},
    };
    for (const Case& c : cases) {
        auto r = resolve_and_guard(c.target, c.roots);
        if (c.resolved) {
            // An assertion is needed before the next line, since dereferencing an expected that
            // holds an error is undefined. The streamed r.error() is evaluated only when the check
            // fails.
            ASSERT_TRUE(r.has_value()) << c.target << ": " << r.error().to_string();
            EXPECT_EQ(*r, *c.resolved) << c.target;
        } else {
            EXPECT_EQ(not_allowed_text(r), c.refused.string()) << c.target;
        }
    }
}

TEST_F(SaveTest, GuardErrorsForUnsplittableAndUnresolvablePaths) {
    // A bare file name has no folder part to resolve, so it is refused as not allowed. In the next
    // case there is a folder part but it does not exist, and the failure to resolve it is reported
    // as an Io error.
    EXPECT_EQ(not_allowed_text(resolve_and_guard("no-such-name.md", roots)),
              "invalid path: no-such-name.md");
    auto r = resolve_and_guard(dir / "missing/n.md", roots);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<DocumentError::Io>());
}

TEST_F(SaveTest, TargetNameMustBeUtf8AndHaveAParent) {
    // The byte FF can't occur in UTF-8. The message must still be valid text, so it shows the
    // replacement character EF BF BD in that place.
    auto r = write_atomically(dir / "bad\xFF.md", "x", roots);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "write not allowed: invalid target name: " +
                                         dir.path().string() + "/bad\xEF\xBF\xBD.md");
    // With "/" as root the guard lets the target "/" through, since a target may equal its root.
    // That way the check for a parent is the one that refuses it.
    std::vector<fs::path> root_only{"/"};
    r = write_atomically("/", "x", root_only);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "write not allowed: target has no parent: /");
    // Both refusals come before a temporary file is created, so the folder is still empty.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(SaveTest, ReplacesTheTargetAndKeepsItsMode) {
    // Each round replaces the file left by the one before. Every mode in the list has the owner's
    // write bit, which write_file needs to open the file again.
    for (mode_t mode : {0644, 0600, 0640, 0755}) {
        const fs::path target = dir / "notes.md";
        write_file(target, "old text");
        set_mode(target, mode);
        ASSERT_TRUE(write_atomically(target, "new text", roots).has_value());
        EXPECT_EQ(read_file(target), "new text");
        // The rename puts a new file in place of the old one, so the mode survives only because it
        // is copied to the temporary file first.
        EXPECT_EQ(mode_of(target), mode);
        EXPECT_TRUE(temp_files(dir.path()).empty());
    }
}

TEST_F(SaveTest, NewFileGetsTheDefaultMode) {
    ASSERT_TRUE(write_atomically(dir / "new.md", "", roots).has_value());
    EXPECT_EQ(read_file(dir / "new.md"), "");
    // With no old file to copy from, the private mode of the temporary file must be widened to the
    // default, or new notes would be unreadable for others. The empty text shows that zero bytes
    // still produce a file.
    EXPECT_EQ(mode_of(dir / "new.md"), default_file_mode());
}

TEST_F(SaveTest, TemporaryFileIsPrivateUntilRenamed) {
    const fs::path target = dir / "notes.md";
    write_file(target, "old");
    set_mode(target, 0644);
    // Records the mode at two points: before any text is in the file and just before it gets its
    // final name. Permissions are copied between the two.
    std::vector<std::pair<WriteStep, mode_t>> seen;
    WriteSeams seams;
    seams.fault = [&](WriteStep step, const fs::path& temp) {
        if (step == WriteStep::Write || step == WriteStep::Rename) {
            seen.emplace_back(step, mode_of(temp));
        }
        return 0;
    };
    ASSERT_TRUE(write_atomically(target, "secret", roots, seams).has_value());
    // ElementsAre also fixes the order and the count: one Write at 0600, then one Rename at 0644.
    // The text is thus written while only the owner can open the file.
    EXPECT_THAT(seen, ::testing::ElementsAre(std::pair{WriteStep::Write, mode_t{0600}},
                                             std::pair{WriteStep::Rename, mode_t{0644}}));
}

// Another program deletes the target while it is written: the file comes
// back with the bits it had, not those of the private temporary file.
TEST_F(SaveTest, TargetDeletedDuringTheWriteKeepsItsMode) {
    const fs::path target = dir / "notes.md";
    write_file(target, "old");
    set_mode(target, 0644);
    WriteSeams seams;
    seams.fault = [&](WriteStep step, const fs::path&) {
        // The hook runs before the step itself, so by then the target is gone. Its mode must have
        // been read earlier for 0644 to be restored.
        if (step == WriteStep::CopyPermissions) {
            fs::remove(target);
        }
        return 0;
    };
    ASSERT_TRUE(write_atomically(target, "new", roots, seams).has_value());
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), mode_t{0644});
}

TEST_F(SaveTest, TemporaryNamesTakeProcessIdAndAGrowingCounter) {
    std::vector<std::string> names;
    WriteSeams seams;
    // A fixed process id makes the whole name predictable except for the counter.
    seams.process_id = [] { return 4242; };
    seams.fault = [&](WriteStep step, const fs::path& temp) {
        if (step == WriteStep::Create) {
            EXPECT_EQ(temp.parent_path(), dir.path());
            names.push_back(temp.filename());
        }
        return 0;
    };
    ASSERT_TRUE(write_atomically(dir / "notes.md", "1", roots, seams).has_value());
    // The recording variant stands between two plain writes to show that both draw from the same
    // counter.
    ASSERT_TRUE(
        write_atomically_recording(dir / "notes.md", "2", roots, dir / "notes.md", registry, seams)
            .has_value());
    ASSERT_TRUE(write_atomically(dir / "notes.md", "3", roots, seams).has_value());
    ASSERT_EQ(names.size(), 3u);
    const std::string prefix = ".quillet-tmp-notes.md-4242-";
    std::vector<std::uint64_t> counters;
    for (const std::string& name : names) {
        ASSERT_THAT(name, StartsWith(prefix));
        counters.push_back(std::stoull(name.substr(prefix.size())));
    }
    // Only differences are compared, because earlier tests in the same process may have advanced
    // the counter already.
    EXPECT_EQ(counters[1], counters[0] + 1);
    EXPECT_EQ(counters[2], counters[1] + 1);
}

// The temporary name is longer than the target's: near the limit it takes
// a shortened copy of the name, cut between characters.
TEST_F(SaveTest, TargetsWithNamesAtTheLengthLimitCanBeSaved) {
    // The single "x" shifts the two-byte characters to odd offsets and brings the name to 1 + 127
    // * 2 = 255 bytes.
    std::string accented = "x";
    for (int i = 0; i < 127; ++i) {
        accented += "\xC3\xA9"; // two bytes each: the cut must not split one
    }
    for (const std::string& name :
         {std::string(255, 'a'), std::string(240, 'b') + ".md", accented}) {
        ASSERT_LE(name.size(), kNameMax);
        const fs::path target = dir / name;
        write_file(target, "old");
        auto done = write_atomically(target, "new", roots);
        ASSERT_TRUE(done.has_value()) << done.error().to_string();
        EXPECT_EQ(read_file(target), "new");
        // Uses the largest 64-bit counter, 20 digits, as the longest case. The prefix takes 13
        // bytes and the suffix 26, so a 255-byte limit leaves at most 216 for the name. In the
        // accented name byte 216 is the first half of a character, so the cut has to fall at 215
        // or earlier.
        const std::string temp = temp_name(name, 4242, 18446744073709551615u);
        EXPECT_LE(temp.size(), kNameMax);
        EXPECT_TRUE(util::is_valid_utf8(temp));
        // Compares bytes, so it does not matter that eight bytes of the accented name end inside a
        // character.
        EXPECT_THAT(temp, StartsWith(".quillet-tmp-" + name.substr(0, 8)));
        EXPECT_THAT(temp, EndsWith("-4242-18446744073709551615"));
    }
    EXPECT_EQ(temp_name("notes.md", 4242, 0), ".quillet-tmp-notes.md-4242-0");
}

TEST_F(SaveTest, FailedStepRemovesTheTemporaryFile) {
    const fs::path target = dir / "notes.md";
    // SyncDir is not in this list because it comes after the rename, when the old text is already
    // gone.
    for (WriteStep failing : {WriteStep::Create, WriteStep::Write, WriteStep::Flush,
                              WriteStep::CopyPermissions, WriteStep::Close, WriteStep::Rename}) {
        write_file(target, "old");
        WriteSeams seams;
        // EIO is returned for the chosen step alone. The steps before it really run, so a failing
        // Rename leaves a complete temporary file to clean up.
        seams.fault = [&](WriteStep step, const fs::path&) { return step == failing ? EIO : 0; };
        auto r = write_atomically_recording(target, "new", roots, target, registry, seams);
        ASSERT_FALSE(r.has_value()) << static_cast<int>(failing);
        ASSERT_TRUE(r.error().is<DocumentError::Io>());
        EXPECT_EQ(r.error().as<DocumentError::Io>().error.code().value(), EIO);
        EXPECT_EQ(read_file(target), "old");
        EXPECT_TRUE(temp_files(dir.path()).empty()) << static_cast<int>(failing);
    }
}

TEST_F(SaveTest, FailedFolderFlushComesAfterTheReplacement) {
    WriteSeams seams;
    seams.fault = [](WriteStep step, const fs::path&) {
        return step == WriteStep::SyncDir ? EIO : 0;
    };
    // An error from this call does not mean the old file is still there: the rename has happened
    // and only the flush of the folder failed. Callers can't take an Io error as proof that
    // nothing changed.
    auto r = write_atomically(dir / "notes.md", "new", roots, seams);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<DocumentError::Io>());
    EXPECT_EQ(read_file(dir / "notes.md"), "new");
    EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST_F(SaveTest, RenameOverAFolderFailsCleanly) {
    // A file can't be renamed over a folder, so here the system itself fails the rename, without a
    // hook.
    fs::create_directories(dir / "notes.md/inside");
    auto r = write_atomically(dir / "notes.md", "new", roots);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<DocumentError::Io>());
    EXPECT_TRUE(fs::is_directory(dir / "notes.md/inside"));
    EXPECT_TRUE(temp_files(dir.path()).empty());
}

TEST_F(SaveTest, ForeignFileWithTheTemporaryNameIsNeverOverwritten) {
    fs::path foreign;
    WriteSeams seams;
    seams.fault = [&](WriteStep step, const fs::path& temp) {
        if (step == WriteStep::Create) {
            foreign = temp;
            // The file appears after the name was chosen and just before it is created. Creation
            // must therefore fail on an existing file, and the cleanup must not delete a file that
            // this write did not create.
            write_file(temp, "someone else's");
        }
        return 0;
    };
    auto r = write_atomically(dir / "notes.md", "new", roots, seams);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<DocumentError::Io>());
    EXPECT_EQ(read_file(foreign), "someone else's");
    EXPECT_FALSE(fs::exists(dir / "notes.md"));
}

// The id of a process that has ended.
std::int64_t ended_process() {
    // The child leaves through _exit, which skips exit handlers and buffered output inherited from
    // the test. Waiting for it matters: until it is reaped, an ended child still holds its process
    // id and would look alive.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(SaveTest, LeftoversOfKilledWritesToTheTargetAreRemoved) {
    const std::int64_t gone = ended_process();
    // At 253 bytes this name is shortened inside the temporary name, so its leftover must be
    // recognised from the shortened form.
    const std::string long_name = std::string(250, 'n') + ".md";
    const std::vector<std::string> stale = {temp_name("notes.md", gone, 3),
                                            temp_name("notes.md", gone, 4),
                                            temp_name(long_name, gone, 5)};
    // Removal needs a matching target, a well-formed name and an owner that has ended. Each entry
    // here breaks one of these conditions.
    const std::vector<std::string> kept = {
        temp_name("notes.md", ::getppid(), 1), // a running process's
        temp_name("notes.md", ::getpid(), 2),  // this process's own
        temp_name("other.md", gone, 3),        // another target's
        temp_name("notes.md", gone, 3) + "x",  // not a temporary name
        temp_name("notes.md.md", gone, 3),     // a longer target's
    };
    for (const auto& name : stale) {
        write_file(dir / name, "left");
    }
    for (const auto& name : kept) {
        write_file(dir / name, "left");
    }
    // Two saves are needed, since each one clears the leftovers of its own target only.
    ASSERT_TRUE(write_atomically(dir / "notes.md", "new", roots).has_value());
    ASSERT_TRUE(write_atomically(dir / long_name, "new", roots).has_value());
    std::vector<std::string> left = temp_files(dir.path());
    // Directory order is unspecified, so both lists are sorted before they are compared.
    std::ranges::sort(left);
    std::vector<std::string> expected = kept;
    std::ranges::sort(expected);
    EXPECT_EQ(left, expected);
}

TEST_F(SaveTest, RecordingVariantRegistersTheBytesWritten) {
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    const fs::path target = dir / "link/notes.md";
    ASSERT_TRUE(write_atomically_recording(target, "hello", roots, target, registry).has_value());
    // The write went through link/, but the entry is found under the resolved path real/notes.md.
    // The size 5 and the hash are those of "hello".
    EXPECT_TRUE(registry.matches(dir / "real/notes.md", 5, util::fnv1a64("hello")));
    // A read-back that fails records nothing.
    record_own_write(dir / "no-such-temp", dir / "real/other.md", registry);
    // Asks for size 0 and the hash of no bytes, which is what a failed read would look like if it
    // were taken for an empty file.
    EXPECT_FALSE(registry.matches(dir / "real/other.md", 0, util::fnv1a64("")));
    // The plain variant records nothing.
    ASSERT_TRUE(write_atomically(target, "other", roots).has_value());
    EXPECT_FALSE(registry.matches(target, 5, util::fnv1a64("other")));
}

TEST_F(SaveTest, DocumentSaveRefusesFilesWithoutWriteBits) {
    const fs::path target = dir / "notes.md";
    write_file(target, "old");
    // Replacing a file by rename needs write permission on the folder and not on the file, so the
    // system would not stop this save. The refusal has to come from a look at the mode bits.
    for (mode_t mode : {0444, 0400, 0555}) {
        set_mode(target, mode);
        auto r =
            save_document(target, "new", DocumentEncoding::utf8, false, roots, target, registry);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), DocumentError(DocumentError::ReadOnly{}));
        EXPECT_EQ(read_file(target), "old");
        EXPECT_FALSE(registry.matches(target, 3, util::fnv1a64("new")));
    }
    // One write bit, anyone's, is enough.
    set_mode(target, 0464);
    ASSERT_TRUE(
        save_document(target, "new", DocumentEncoding::utf8, false, roots, target, registry));
    EXPECT_EQ(mode_of(target), 0464);
}

// Files as other programs write them: each is read, decoded and saved back,
// and must come out byte for byte as it was, and be recorded as written.
TEST_F(SaveTest, DocumentSaveRoundTripsEveryEncodingByteForByte) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        DocumentEncoding encoding;
    };
    // The s suffix keeps the zero bytes, at which a plain literal would end as a std::string. The
    // marked UTF-8 bytes are split in two literals because an "a" right after \xBF would be read
    // as another hex digit. D83D DE00 is the UTF-16 surrogate pair for the same character as F0 9F
    // 98 80.
    const Case cases[] = {
        {"utf-8 lf", "# T\n\nb\xC3\xA9\n", DocumentEncoding::utf8},
        {"utf-8 crlf", "# T\r\n\r\nb\r\n", DocumentEncoding::utf8},
        {"utf-8 cr", "# T\r\rb\r", DocumentEncoding::utf8},
        {"utf-8 mixed, no final newline", "a\r\nb\rc\n\xF0\x9F\x98\x80", DocumentEncoding::utf8},
        {"utf-8 with mark",
         "\xEF\xBB\xBF"
         "a\r\nb\n",
         DocumentEncoding::utf8Bom},
        {"utf-16le with mark", "\xFF\xFE\xE9\0\r\0\n\0=\xD8\0\xDE"s, DocumentEncoding::utf16Le},
        {"utf-16le", "\xE9\0\r\0\n\0x\0\r\0"s, DocumentEncoding::utf16Le},
        {"utf-16be with mark", "\xFE\xFF\0\xE9\0\n\xD8=\xDE\0"s, DocumentEncoding::utf16Be},
        {"utf-16be", "\0\xE9\0\r\0\n\0x"s, DocumentEncoding::utf16Be},
        {"empty", "", DocumentEncoding::utf8},
    };
    const fs::path target = dir / "notes.md";
    for (const Case& c : cases) {
        write_file(target, c.bytes);
        auto decoded = encoding::decode(read_file(target));
        ASSERT_TRUE(decoded.has_value()) << c.name;
        ASSERT_EQ(decoded->encoding, c.encoding) << c.name;
        // UTF-8 with a mark is an encoding value of its own, but UTF-16 has one value for both
        // forms. Without had_bom the marked and unmarked UTF-16 rows could not both come back
        // unchanged.
        auto saved = save_document(target, decoded->text, decoded->encoding, decoded->had_bom,
                                   roots, target, registry);
        ASSERT_TRUE(saved.has_value()) << c.name << ": " << saved.error().to_string();
        EXPECT_EQ(read_file(target), c.bytes) << c.name;
        EXPECT_TRUE(registry.matches(target, c.bytes.size(), util::fnv1a64(c.bytes))) << c.name;
    }
}

TEST_F(SaveTest, DocumentSaveCreatesADeletedFileAgain) {
    const fs::path target = dir / "gone.md";
    // The check for write bits must let a missing file pass, or a note deleted by another program
    // could not be saved again.
    auto r = save_document(target, "back", DocumentEncoding::utf8, false, roots, target, registry);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(read_file(target), "back");
    EXPECT_EQ(mode_of(target), default_file_mode());
}

// A note read from a file whose name became a link to another note since:
// the save replaces the link, and the other note keeps its bytes.
TEST_F(SaveTest, DocumentSaveNeverWritesThroughALinkMadeSinceItWasRead) {
    const fs::path note = dir / "a.md";
    const fs::path other = dir / "other.md";
    write_file(note, "# A\n");
    write_file(other, "# Other\n");
    set_mode(other, 0444);
    auto doc = Document::open(note);
    ASSERT_TRUE(doc.has_value());
    ASSERT_TRUE(doc->apply_edit(0, 0, "typed ").has_value());
    fs::remove(note);
    // The linked file is read-only at this point. A save that judged or followed the link would be
    // refused or change other.md, so success shows that the name itself is replaced.
    fs::create_symlink("other.md", note);
    auto saved = doc->save(roots, note, registry);
    ASSERT_TRUE(saved.has_value()) << saved.error().to_string();
    EXPECT_EQ(read_file(other), "# Other\n");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(note)));
    EXPECT_EQ(read_file(note), "typed # A\n");
    // The new file takes the default mode and not the 0444 of the file behind the link.
    EXPECT_EQ(mode_of(note), default_file_mode());
    EXPECT_TRUE(temp_files(dir.path()).empty());

    // A note read through a link writes into the file it points to, and the
    // link stays.
    set_mode(other, 0644);
    const fs::path link = dir / "link.md";
    fs::create_symlink("other.md", link);
    // The same link form as above, but present when the note was opened. What the name was at that
    // time decides whether the save follows it.
    auto through = Document::open(link);
    ASSERT_TRUE(through.has_value());
    ASSERT_TRUE(through->apply_edit(0, 0, "more ").has_value());
    ASSERT_TRUE(through->save(roots, link, registry).has_value());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(read_file(other), "more # Other\n");
}

// A save in steps: the file gets the text as copied, in its own form, and
// the document turns clean only when nothing was edited while it was
// written; a document moved meanwhile stays dirty too.
TEST_F(SaveTest, AStepwiseSaveKeepsEditsMadeDuringTheWriteUnsaved) {
    const fs::path note = dir / "a.md";
    write_file(note, "\xEF\xBB\xBFone\r\ntwo\r\n");
    auto doc = Document::open(note);
    ASSERT_TRUE(doc.has_value());
    EXPECT_FALSE(doc->save_copy().has_value()) << "a clean document has nothing to write";

    ASSERT_TRUE(doc->apply_edit(0, 0, "0 ").has_value());
    // The copy is fixed here: it holds "0 one" and not the edit made two lines below.
    const std::optional<Document::SaveCopy> copy = doc->save_copy();
    ASSERT_TRUE(copy.has_value());
    ASSERT_TRUE(doc->apply_edit(0, 0, "typed meanwhile ").has_value());
    // Called on the type with the copy alone, so the write needs nothing from the document while
    // that is being edited.
    ASSERT_TRUE(Document::write_save_copy(*copy, roots, note, registry).has_value());
    doc->mark_saved(*copy);
    // Split because the "0" would otherwise be read as part of the \xBF escape. The mark and the
    // CRLF endings come back although the edits were made at offset 0 of the text.
    EXPECT_EQ(read_file(note), "\xEF\xBB\xBF"
                               "0 one\r\ntwo\r\n");
    EXPECT_TRUE(doc->dirty());

    const std::optional<Document::SaveCopy> again = doc->save_copy();
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(Document::write_save_copy(*again, roots, note, registry).has_value());
    doc->mark_saved(*again);
    EXPECT_FALSE(doc->dirty());
    EXPECT_EQ(read_file(note), "\xEF\xBB\xBF"
                               "typed meanwhile 0 one\r\ntwo\r\n");

    ASSERT_TRUE(doc->apply_edit(0, 0, "x").has_value());
    const std::optional<Document::SaveCopy> moved = doc->save_copy();
    ASSERT_TRUE(moved.has_value());
    // The copy was taken for a.md. Marking it saved after the move must not make the document
    // clean, since nothing has been written to b.md.
    doc->set_path(dir / "b.md");
    doc->mark_saved(*moved);
    EXPECT_TRUE(doc->dirty());
}

} // namespace
} // namespace quillet::document::save
