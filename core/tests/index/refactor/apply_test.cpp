/*
 * Applies rename plans to a real workspace folder and checks what is left on disk, in the index
 * and in the registry of own writes. A test writes its files, indexes them and makes a plan, then
 * may change a file, the allowed roots or the options before applying it. The order matters,
 * because a plan carries file stamps that the apply step compares with the disk. Later tests kill
 * a rename in a forked child and finish it from its journal, and the last one checks the journal's
 * encoding by itself.
 */
#include "document/save.h"
#include "index/refactor/apply.h"
#include "index/refactor/journal.h"
#include "index/refactor/rename_fixture.h"
#include "runtime/runtime.h"
#include "util/fnv.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillet::index::refactor {
namespace {

namespace fs = std::filesystem;

// Adds to the workspace fixture the state that an apply needs. The roots and options are read at
// the moment of the call, so a test changes them first and then calls apply().
class Apply : public testing::RenameWorkspace {
protected:
    void SetUp() override {
        // The base set-up goes first because the next line copies root_.
        RenameWorkspace::SetUp();
        roots_ = {root_};
        options_.own_writes = &registry_;
        options_.reindex = [this](const std::shared_ptr<Index>&,
                                  const std::vector<fs::path>& paths) {
            return reindex_named(paths);
        };
    }

    RenamePlan plan(std::string_view from, std::string_view to) {
        auto made = plan_rename(*index_, from, to);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failed plan is
        // recorded here and an empty one is returned. Applying an empty plan succeeds and does
        // nothing, so this expectation is what reports the failure.
        EXPECT_TRUE(made.has_value()) << made.error().to_string();
        return made.value_or(RenamePlan{});
    }

    std::expected<void, DocumentError> apply(const RenamePlan& p,
                                             std::vector<std::string> skip = {}) {
        return apply_rename(index_, p, roots_, skip, options_);
    }

    // The new text a file edit's preview shows.
    static std::string preview_text(const FileEdit& edit) {
        // Dropping the deleted lines leaves the equal and inserted ones, which together are the
        // new text. Each gets a plain newline, so the result can be compared byte for byte only
        // with files that use "\n" and end with it, as the ones here do.
        std::string out;
        for (const auto& line : edit.preview) {
            if (line.kind != DiffLineKind::Delete) {
                out += line.text + "\n";
            }
        }
        return out;
    }

    bool recorded(const fs::path& file, const std::string& bytes) {
        // The registry is asked by size and FNV-1a hash, so a test has to pass the bytes that are
        // now in the file, not just its path.
        return registry_.matches(file, bytes.size(), util::fnv1a64(bytes));
    }

    std::vector<fs::path> roots_;
    io::watcher::OwnWrites registry_;
    ApplyOptions options_;
};

std::string io_text(const DocumentError& e) {
    // An Io error yields its bare text, so tests can compare whole messages. Other kinds fall back
    // to to_string(), which keeps a failed comparison readable.
    return e.is<DocumentError::Io>() ? e.as<DocumentError::Io>().error.text() : e.to_string();
}

TEST_F(Apply, EmptyPlanDoesNothing) {
    ASSERT_TRUE(apply(RenamePlan{}).has_value());
    // Not even an empty reindex is started for an empty plan.
    EXPECT_EQ(reindex_calls_, 0);
}

TEST_F(Apply, FileMoveRewritesAsPreviewedAndReindexes) {
    file("index.md", "# Home\n\n[A](notes/a.md#top \"T\")\n");
    file("notes/a.md", "[B](b.md)\n");
    file("notes/b.md", "b\n");
    index_all();
    RenamePlan p = plan("notes/a.md", "archive/2024/a.md");
    // One edit is for index.md, which links to the note, and one for the note itself, whose
    // relative link has to change because its folder does. They come in path order, so
    // file_edits[0] is index.md and file_edits[1] is notes/a.md.
    ASSERT_EQ(p.file_edits.size(), 2u);
    ASSERT_TRUE(apply(p).has_value());

    EXPECT_FALSE(fs::exists(root_ / "notes/a.md"));
    EXPECT_EQ(read("index.md"), "# Home\n\n[A](archive/2024/a.md#top \"T\")\n");
    EXPECT_EQ(read("index.md"), preview_text(p.file_edits[0]));
    // The moved file's own edit went to its new place.
    EXPECT_EQ(read("archive/2024/a.md"), "[B](../../notes/b.md)\n");
    EXPECT_EQ(read("archive/2024/a.md"), preview_text(p.file_edits[1]));
    EXPECT_TRUE(recorded(root_ / "index.md", read("index.md")));
    EXPECT_TRUE(recorded(root_ / "archive/2024/a.md", read("archive/2024/a.md")));

    // The old path is handed over along with the new one. Without it the index would have no cause
    // to drop notes/a.md, which the next check expects to be gone.
    EXPECT_EQ(reindexed_, (std::vector<fs::path>{root_ / "archive/2024/a.md", root_ / "index.md",
                                                 root_ / "notes/a.md"}));
    EXPECT_EQ(indexed_paths(),
              (std::vector<std::string>{"archive/2024/a.md", "index.md", "notes/b.md"}));
}

TEST_F(Apply, FolderMoveLeavesOnlyTheNewPathsInTheIndex) {
    file("docs/a.md", "[X](../x.md)\n");
    file("docs/sub/b.md", "[[a]]\n");
    file("x.md", "[A](docs/a.md) [B](docs/sub/b.md)\n");
    index_all();
    RenamePlan p = plan("docs", "archive/docs");
    ASSERT_TRUE(apply(p).has_value());
    EXPECT_FALSE(fs::exists(root_ / "docs"));
    EXPECT_EQ(read("x.md"), "[A](archive/docs/a.md) [B](archive/docs/sub/b.md)\n");
    // The file sits one folder deeper than before, so its link out of the moved folder needs one
    // more "..".
    EXPECT_EQ(read("archive/docs/a.md"), "[X](../../x.md)\n");
    EXPECT_EQ(indexed_paths(),
              (std::vector<std::string>{"archive/docs/a.md", "archive/docs/sub/b.md", "x.md"}));
    // The folders themselves were handed to the reindex too.
    EXPECT_NE(std::find(reindexed_.begin(), reindexed_.end(), root_ / "docs"), reindexed_.end());
}

TEST_F(Apply, StaleStampRefusedWithNothingMoved) {
    file("index.md", "[A](notes/a.md)\n");
    file("notes/a.md", "a\n");
    index_all();
    RenamePlan p = plan("notes/a.md", "archive/a.md");
    // The new text is longer than the old, 28 bytes against 16, so the stamp differs by size even
    // if both writes fall within the same clock tick.
    file("index.md", "[A](notes/a.md)\nsaved again\n");
    auto done = apply(p);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(io_text(done.error()), "changed since preview: index.md");
    EXPECT_TRUE(fs::exists(root_ / "notes/a.md"));
    // The destination folder must not have been created either, which shows that the stamps are
    // compared before the first change to the disk.
    EXPECT_FALSE(fs::exists(root_ / "archive"));
    EXPECT_EQ(reindex_calls_, 0);
}

TEST_F(Apply, SaveBetweenChecksAndRewriteIsNotOverwritten) {
    file("index.md", "[A](notes/a.md)\n");
    file("notes/a.md", "a\n");
    index_all();
    RenamePlan p = plan("notes/a.md", "archive/a.md");
    // The hook runs after the checks made up front and just before a file is rewritten. Saving
    // index.md at that point gets past the first comparison of stamps, so only another one right
    // at the rewrite can notice it.
    options_.before_rewrite = [this](const fs::path& f) {
        if (f == root_ / "index.md") {
            file("index.md", "[A](notes/a.md) edited meanwhile\n");
        }
    };
    auto done = apply(p);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(io_text(done.error()), "changed since preview: index.md");
    EXPECT_EQ(read("index.md"), "[A](notes/a.md) edited meanwhile\n");
}

TEST_F(Apply, ExistingDestinationRefusedWithNothingMoved) {
    file("index.md", "[A](a.md)\n");
    file("a.md", "a\n");
    file("b.md", "b\n");
    dir("full/a.md");
    index_all();
    // The first destination is taken by a file, the second by a folder of the same name. Each
    // attempt must leave a.md in place, or the next pass would have nothing to plan from.
    for (const char* to : {"b.md", "full/a.md"}) {
        RenamePlan p = plan("a.md", to);
        auto done = apply(p);
        ASSERT_FALSE(done.has_value()) << to;
        EXPECT_EQ(io_text(done.error()),
                  std::string("destination exists: ") + to + ": File exists (os error 17)");
    }
    EXPECT_EQ(read("a.md"), "a\n");
    EXPECT_EQ(read("b.md"), "b\n");
    EXPECT_EQ(read("index.md"), "[A](a.md)\n");
}

TEST_F(Apply, MovesThatMeetAreRefusedWithNothingMoved) {
    file("a.md", "a\n");
    file("b.md", "b\n");
    file("docs/c.md", "c\n");
    index_all();
    struct Case {
        std::vector<PathMove> moves;
        std::string met;
    };
    // In turn: two sources with one destination, one source with two destinations, a source inside
    // another source, and a destination inside another destination. In the last case "t" would
    // have to be a file and a folder at once. The error names the path where the two meet.
    const Case cases[] = {
        {{{"a.md", "t.md"}, {"b.md", "t.md"}}, "t.md"},
        {{{"a.md", "t.md"}, {"a.md", "u.md"}}, "a.md"},
        {{{"docs", "t"}, {"docs/c.md", "u.md"}}, "docs/c.md"},
        {{{"a.md", "t"}, {"b.md", "t/b.md"}}, "t/b.md"},
    };
    for (const auto& c : cases) {
        // The plan is put together by hand because plan_rename takes a single pair of paths and so
        // cannot give two moves.
        auto done = apply(RenamePlan{c.moves, {}, {}, {}});
        ASSERT_FALSE(done.has_value()) << c.met;
        EXPECT_EQ(io_text(done.error()), "two moves of the plan meet at " + c.met);
    }
    EXPECT_EQ(read("a.md"), "a\n");
    EXPECT_EQ(read("b.md"), "b\n");
    EXPECT_EQ(read("docs/c.md"), "c\n");
    EXPECT_FALSE(fs::exists(root_ / "t.md"));
    EXPECT_FALSE(fs::exists(root_ / "t"));
    EXPECT_EQ(reindex_calls_, 0);
    // Moves apart from each other go through.
    ASSERT_TRUE(
        apply(RenamePlan{{{"a.md", "t.md"}, {"b.md", "t.md.bak"}}, {}, {}, {}}).has_value());
    // "t.md" is the beginning of "t.md.bak" as a string but not a parent folder of it, so
    // comparing bare prefixes would wrongly refuse this plan.
    EXPECT_EQ(read("t.md.bak"), "b\n");
}

TEST_F(Apply, DestinationsOutsideAreRefusedWithNothingMoved) {
    file("notes/a.md", "a\n");
    dir("archive");
    fs::create_directories(base_ / "elsewhere");
    fs::create_symlink(base_ / "elsewhere", root_ / "out");
    index_all();

    // Outside every allowed root.
    roots_ = {root_ / "notes"};
    // The destination is inside the workspace here, but the only allowed root is notes, so being
    // in the workspace is not enough.
    auto done = apply(plan("notes/a.md", "archive/a.md"));
    ASSERT_FALSE(done.has_value());
    EXPECT_TRUE(done.error().is<DocumentError::NotAllowed>());

    // Allowed, but outside the workspace: by "..", by an absolute path, or
    // through a link to a folder elsewhere.
    roots_ = {base_};
    for (const char* to : {"../a.md", "/tmp/a.md", "out/a.md"}) {
        // Built by hand, since plan_rename would refuse a path such as "../a.md" itself. This
        // shows that apply checks the paths again and does not rely on where the plan came from.
        RenamePlan p{{PathMove{"notes/a.md", to}}, {}, {}, {}};
        auto refused = apply(p);
        ASSERT_FALSE(refused.has_value()) << to;
        EXPECT_TRUE(refused.error().is<DocumentError::NotAllowed>()) << to;
    }
    // A NUL byte would make the move land on "nul".
    RenamePlan nul{{PathMove{"notes/a.md", std::string("nul\0x.md", 8)}}, {}, {}, {}};
    // The path was given its length of 8, which counts the NUL and the five characters after it.
    // Without the length the string would end at "nul" and the test would check an ordinary name.
    auto refused = apply(nul);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(io_text(refused.error()), "path holds a NUL byte: nul\\0x.md");
    EXPECT_FALSE(fs::exists(root_ / "nul"));
    EXPECT_TRUE(fs::exists(root_ / "notes/a.md"));
    // Nothing may have been written through the link "out", whose target is this folder.
    EXPECT_TRUE(fs::is_empty(base_ / "elsewhere"));
    EXPECT_FALSE(fs::exists(base_ / "a.md"));
}

TEST_F(Apply, DestinationInMissingFoldersIsGuardedByItsNearestFolder) {
    dir("notes");
    // Neither archive nor archive/2024 exists, so the folder that decides is root_, which is
    // allowed. With notes as the only root, the same path is refused, and an empty list of roots
    // allows nothing.
    EXPECT_EQ(guard_allowlisted(root_ / "archive/2024/a.md", roots_), root_ / "archive/2024/a.md");
    std::vector<fs::path> notes_only{root_ / "notes"};
    EXPECT_FALSE(guard_allowlisted(root_ / "archive/2024/a.md", notes_only).has_value());
    EXPECT_FALSE(guard_allowlisted(root_ / "x.md", std::vector<fs::path>{}).has_value());
}

TEST_F(Apply, SkipPathsAreLeftAlone) {
    file("index.md", "[A](a.md)\n");
    file("other.md", "[A](a.md)\n");
    file("a.md", "a\n");
    index_all();
    RenamePlan p = plan("a.md", "z/a.md");
    ASSERT_EQ(p.file_edits.size(), 2u);
    // Relative skip paths are read against the workspace root.
    ASSERT_TRUE(apply(p, {"./index.md"}).has_value());
    EXPECT_TRUE(fs::exists(root_ / "z/a.md"));
    // Skipping a path holds back its text edit but not the move, so index.md still names the old
    // place while other.md follows.
    EXPECT_EQ(read("index.md"), "[A](a.md)\n");
    EXPECT_EQ(read("other.md"), "[A](z/a.md)\n");
}

TEST_F(Apply, OpenFilesStayAsTheyAreOnDiskMovedOrNot) {
    // An open file is named by its path before the move; a caller that names
    // the moved file by its new path is heard too.
    for (const char* open : {"notes/a.md", "archive/a.md"}) {
        SCOPED_TRACE(open);
        // The first pass leaves archive/a.md behind, and an existing destination is refused, so
        // both folders are cleared before the workspace is built again.
        fs::remove_all(root_ / "notes");
        fs::remove_all(root_ / "archive");
        file("notes/a.md", "[B](b.md)\n");
        file("notes/b.md", "b\n");
        file("index.md", "[A](notes/a.md)\n");
        index_all();
        RenamePlan p = plan("notes/a.md", "archive/a.md");
        ASSERT_EQ(p.file_edits.size(), 2u);
        ASSERT_TRUE(apply(p, {open}).has_value());
        // The open file was moved but its text was not touched, so its link is still written
        // relative to the old folder. index.md is not open and is rewritten as usual.
        EXPECT_EQ(read("archive/a.md"), "[B](b.md)\n");
        EXPECT_EQ(read("index.md"), "[A](archive/a.md)\n");
    }
}

TEST_F(Apply, ReindexThroughThePipeline) {
    file("docs/a.md", "# A\n[X](../x.md)\n");
    file("docs/sub/b.md", "# B\n");
    file("x.md", "[A](docs/a.md) [[b]]\n");
    index_all();
    auto rt = runtime::Runtime::start({.workers = 2});
    ASSERT_TRUE(rt.has_value());
    options_.reindex = nullptr;
    options_.runtime = rt->handle();
    ASSERT_TRUE(apply(plan("docs", "archive/docs")).has_value());
    EXPECT_EQ(indexed_paths(),
              (std::vector<std::string>{"archive/docs/a.md", "archive/docs/sub/b.md", "x.md"}));
    // Backlinks are asked for under the new path, which shows that the links of x.md were indexed
    // again and not just the file names.
    auto back = linking_files(*index_, "archive/docs/a.md");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, std::vector<std::string>{"x.md"});
}

// The files have moved: the rename is done, and the index catches up later.
TEST_F(Apply, ReindexFailureMarksTheIndexForARebuild) {
    file("a.md", "a\n");
    index_all();
    // The reindex fails at once, and apply must still report success, because the file is already
    // at its new place. The failure shows in needs_rebuild(), which is false just before.
    options_.reindex = [](const std::shared_ptr<Index>&,
                          const std::vector<fs::path>&) -> std::expected<void, IndexError> {
        return std::unexpected(IndexError::Message{"busy"});
    };
    EXPECT_FALSE(index_->needs_rebuild());
    ASSERT_TRUE(apply(plan("a.md", "b.md")).has_value());
    EXPECT_TRUE(fs::exists(root_ / "b.md"));
    EXPECT_TRUE(index_->needs_rebuild());
}

// With a runtime the rewrites run side by side. All of them land as
// previewed; after a failure every file is either untouched or fully
// rewritten, no temporary file stays behind, and the failure is reported.
TEST_F(Apply, RewritesSideBySideLeaveEveryFileOldOrNew) {
    file("notes/a.md", "# A\n");
    std::vector<std::string> linking;
    for (int i = 0; i < 60; ++i) {
        // The files are spread over three folders by i % 3, so number 31 is f1/l31.md, the one
        // saved meanwhile further down.
        linking.push_back("f" + std::to_string(i % 3) + "/l" + std::to_string(i) + ".md");
        file(linking.back(), "# L\n\n[A](../notes/a.md) and [[a]]\n");
    }
    index_all();
    auto rt = runtime::Runtime::start({.workers = 2});
    ASSERT_TRUE(rt.has_value());
    options_.runtime = rt->handle();
    auto no_temporary_files = [&] {
        for (const auto& entry : fs::recursive_directory_iterator(root_)) {
            if (entry.path().filename().string().starts_with(".quillet-tmp-")) {
                return false;
            }
        }
        return true;
    };

    RenamePlan to_b = plan("notes/a.md", "notes/b.md");
    ASSERT_EQ(to_b.file_edits.size(), 60u);
    ASSERT_TRUE(apply(to_b).has_value());
    for (const auto& edit : to_b.file_edits) {
        EXPECT_EQ(read(edit.path), preview_text(edit)) << edit.path;
        EXPECT_TRUE(recorded(root_ / edit.path, read(edit.path))) << edit.path;
    }
    EXPECT_TRUE(no_temporary_files());
    EXPECT_EQ(reindexed_.size(), 62u); // 60 rewrites and both places of the note

    // One file is saved while the rewrites run: it fails, and no rewrite
    // starts after it.
    RenamePlan to_c = plan("notes/b.md", "notes/c.md");
    ASSERT_EQ(to_c.file_edits.size(), 60u);
    const std::string saved = "f1/l31.md";
    // The hook acts on one path alone and leaves the others as they are, so just one of the 60
    // rewrites can fail for this reason.
    options_.before_rewrite = [&](const fs::path& f) {
        if (f == root_ / saved) {
            file(saved, "saved meanwhile\n");
        }
    };
    auto done = apply(to_c);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(io_text(done.error()), "changed since preview: " + saved);
    EXPECT_EQ(read(saved), "saved meanwhile\n");
    std::size_t rewritten = 0;
    for (std::size_t i = 0; i < to_c.file_edits.size(); ++i) {
        const auto& edit = to_c.file_edits[i];
        if (edit.path == saved) {
            continue;
        }
        const std::string now = read(edit.path);
        if (now == preview_text(edit)) {
            ++rewritten;
        } else {
            // Both plans edit the same 60 files in the same path order, so entry i names the same
            // file in each. The first plan's preview is therefore the text an untouched file must
            // still hold.
            EXPECT_EQ(now, preview_text(to_b.file_edits[i])) << edit.path;
        }
    }
    // Apart from the saved file there are 59 others. Fewer than 59 rewritten means that at least
    // one was held back after the failure.
    EXPECT_LT(rewritten, 59u);
    EXPECT_TRUE(no_temporary_files());
}

// A rename killed in the middle of its rewrites: the next start finishes
// what it can from the journal, names the file changed since, removes the
// temporary file the killed write left, and the index follows the move.
TEST_F(Apply, ARenameCutShortIsFinishedAtTheNextStart) {
    file("hub.md", "# Hub\n");
    for (int i = 0; i < 10; ++i) {
        file("notes/n" + std::to_string(i) + ".md", "# N\n\n[Hub](../hub.md)\n");
    }
    index_all();
    RenamePlan p = plan("notes", "deep/notes");
    ASSERT_EQ(p.file_edits.size(), 10u);
    EXPECT_EQ(finish_interrupted_renames(index_, options_).value(), std::nullopt);

    // The child works on its own copy of the fixture's memory but on the same files. The hook it
    // sets does not reach the parent, whose options_ stay fit for finishing the rename later.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rewrites = 0;
        options_.before_rewrite = [&](const fs::path& f) {
            // The count reaches 5 just before the fifth file, so n0 to n3 are rewritten and n4
            // still has its old text. _exit ends the child without running destructors, which
            // would otherwise clean up the workspace the parent still uses.
            if (++rewrites == 5) {
                // Killed during a write: its temporary file stays behind.
                std::ofstream(f.parent_path() /
                              document::save::temp_name(f.filename().string(), ::getpid(), 3))
                    << "part";
                ::_exit(9);
            }
        };
        (void)apply(p);
        ::_exit(0);
    }
    int status = 0;
    // Waiting also reaps the child. Until then it would remain as a zombie whose process id still
    // exists, and a journal is finished only once its process is gone.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    const std::string rewritten = "# N\n\n[Hub](../../hub.md)\n";
    ASSERT_EQ(read("deep/notes/n3.md"), rewritten);
    ASSERT_EQ(read("deep/notes/n4.md"), "# N\n\n[Hub](../hub.md)\n");
    // This save comes after the plan was made, so the file no longer fits its stamp and has to be
    // reported as pending instead of being rewritten.
    file("deep/notes/n9.md", "# N, changed since\n\n[Hub](../hub.md)\n");

    auto finished = finish_interrupted_renames(index_, options_);
    ASSERT_TRUE(finished.has_value()) << finished.error().to_string();
    ASSERT_TRUE(finished->has_value());
    EXPECT_EQ((*finished)->moves, p.moves);
    // Just the files rewritten by this call are named. n0 to n3 were done before the kill and are
    // absent, and n9 is listed as pending.
    EXPECT_EQ((*finished)->finished,
              (std::vector<std::string>{"deep/notes/n4.md", "deep/notes/n5.md", "deep/notes/n6.md",
                                        "deep/notes/n7.md", "deep/notes/n8.md"}));
    EXPECT_EQ((*finished)->pending, std::vector<std::string>{"deep/notes/n9.md"});
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(read("deep/notes/n" + std::to_string(i) + ".md"), rewritten) << i;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".quillet-tmp-")) << entry.path();
    }
    const auto paths = indexed_paths();
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [](const std::string& path) { return path.starts_with("notes/"); }),
              0);
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(),
                            [](const std::string& path) { return path.starts_with("deep/"); }),
              10);
    // Told once: the journal is gone.
    EXPECT_EQ(finish_interrupted_renames(index_, options_).value(), std::nullopt);
}

// A move the killed process never made is made; a running process's journal
// is its own.
TEST_F(Apply, AJournalIsFinishedOnlyOnceItsProcessIsGone) {
    file("a.md", "# A\n");
    file("b.md", "[A](a.md)\n");
    index_all();
    RenamePlan p = plan("a.md", "sub/a.md");
    const fs::path folder = index_->db_path().parent_path();
    // The plan has one edit, for b.md, and skipped holds one flag for it. The process id is the
    // test's own, which is certainly running, so this journal must be left alone.
    RenameJournal journal{.pid = ::getpid(), .plan = p, .skipped = {false}};
    // The preview is emptied, yet b.md still ends up with its new link below, so the replacements
    // are enough to finish a rename.
    journal.plan.file_edits[0].preview.clear();
    ASSERT_TRUE(write_journal(folder, journal).has_value());
    EXPECT_EQ(finish_interrupted_renames(index_, options_).value(), std::nullopt);
    EXPECT_TRUE(fs::exists(root_ / "a.md"));
    // The journal's file name depends on the process id. The first one is removed so that only the
    // one written for the ended child is found later.
    fs::remove(journal_path(folder, journal.pid));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // The child has exited and been reaped, so its id stands for a process that is gone. Nothing
    // was moved before this point, and finishing has to make the move as well as the edit.
    journal.pid = child;
    ASSERT_TRUE(write_journal(folder, journal).has_value());
    auto finished = finish_interrupted_renames(index_, options_);
    ASSERT_TRUE(finished.has_value() && finished->has_value());
    EXPECT_EQ((*finished)->finished, std::vector<std::string>{"b.md"});
    EXPECT_TRUE((*finished)->pending.empty());
    EXPECT_FALSE(fs::exists(root_ / "a.md"));
    EXPECT_EQ(read("sub/a.md"), "# A\n");
    EXPECT_EQ(read("b.md"), "[A](sub/a.md)\n");
}

TEST(RenameJournal, ReadsBackWhatItWroteAndNothingCutOff) {
    RenameJournal journal{.pid = 4242, .plan = {}, .skipped = {false, true}};
    journal.plan.moves = {{"notes", "deep/notes"}};
    // The path and the replacement text hold a colon and a newline, so a reader that split on
    // either would fail here. The second edit covers a negative time, a size of zero and an empty
    // list of replacements.
    journal.plan.file_edits = {
        FileEdit{.path = "a:b\n.md",
                 .stamp = {.mtime = 17, .size = 3},
                 .replacements = {{.start = 1, .end = 4, .text = "x:\ny"}},
                 .preview = {}},
        FileEdit{
            .path = "c.md", .stamp = {.mtime = -1, .size = 0}, .replacements = {}, .preview = {}},
    };
    const std::string bytes = encode_journal(journal);
    EXPECT_EQ(decode_journal(bytes), journal);
    // Each shorter beginning of the bytes is tried, from none at all to one byte short. A journal
    // cut off while being written must be turned down whole, not read as a smaller plan.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_EQ(decode_journal(std::string_view(bytes).substr(0, cut)), std::nullopt) << cut;
    }
}

} // namespace
} // namespace quillet::index::refactor
