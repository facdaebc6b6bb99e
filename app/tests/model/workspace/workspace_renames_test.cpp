// Renames through the folder index, headings renamed and sections moved,
// new files and edits applied outside the editor, over fakes of the core.
#include "FakeRecoveryStore.h"
#include "LinksHarness.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>

using quillet::api::FfiEditPlan;
using quillet::api::FfiError;
using quillet::api::FfiFileEdit;
using quillet::api::FfiLinkKind;
using quillet::api::FfiLinkResolution;
using quillet::api::FfiLinkTarget;
using quillet::api::FfiPathMove;
using quillet::api::FfiRenamePlan;
using quillet::api::FfiReplacement;
using quillet::api::FfiSectionPlacement;
using quillet::api::FfiTocItem;
using quillet::api::testing::RecordingFfiWorkspaceIndex;
using quillet::app::alertTitle;
using quillet::app::FakeDocument;
using quillet::app::FakeRecoveryStore;
using quillet::app::IndexedWorkspaceHarness;
using quillet::app::ioError;
using quillet::app::LinksHarness;
using quillet::app::noticeText;
using quillet::app::PendingCreateLink;
using quillet::app::PendingRename;
using quillet::app::TocNode;
using quillet::app::Workspace;
using quillet::app::WorkspaceHarness;
using quillet::app::WorkspaceIndexing;

namespace {

// Builds a plan from the moves and one file edit for each edited path. These edits carry no
// replacements, so they show which files a rename would rewrite without saying how; a test that
// needs real replacements fills them in itself, as the one over open buffers does.
FfiRenamePlan plan(std::vector<FfiPathMove> moves, const std::vector<std::string>& editedPaths) {
    FfiRenamePlan result{std::move(moves), {}, {}, {}};
    for (const std::string& path : editedPaths) {
        result.fileEdits.push_back(FfiFileEdit{path, {1, 2}, {}, {}});
    }
    return result;
}

// Positions count from zero: node(tab, 1) is the second heading. The node is a copy of the outline
// as it stands at the call, so a test can hold on to it while the document changes underneath.
TocNode node(const Workspace::TabPointer& tab, qsizetype position) {
    return tab->outline().heading(quillet::app::TocOutline::Index(position));
}

// A tab's editor: its flushes join the core's calls, and what it applies
// as one undo step is kept.
struct EditorEdits final : quillet::app::PendingEdits {
    // Must be set before the tab first flushes, since flush() writes through it.
    std::shared_ptr<FakeDocument> document;
    std::vector<std::vector<FfiReplacement>> applied;
    // The marker goes into the document's own call list, so one list shows whether a flush came
    // before or after a plan request.
    void flush() override { document->calls.emplace_back("editor flush"); }
    void flushBeforeSave() override { flush(); }
    // Nothing is passed on to the document here. A test can therefore tell edits that went through
    // the editor from edits applied straight to the document.
    void applyAsOneEdit(const std::vector<FfiReplacement>& replacements) override {
        applied.push_back(replacements);
    }
};

} // namespace

// Each test builds its own harness, so no state passes from one to the next. Tests of a rename's
// second half put a PendingRename into the prompts themselves and call confirmRename, without
// going through planRename. A slot ending in _data supplies the rows for the test of the same
// name.
class WorkspaceRenamesTest : public QObject {
    Q_OBJECT
private slots:

    void planningARename() {
        LinksHarness h;
        // No index is attached yet, so there is nobody to ask for a plan and no question comes up.
        h.workspace.planRename(QStringLiteral("a.md"), QStringLiteral("b.md"));
        QVERIFY(!h.workspace.prompts().pendingRename());

        const auto index = h.attach();
        const FfiRenamePlan planned = plan({{"a.md", "b.md"}}, {"c.md"});
        // Scripted answers are used up in order: the first request gets the plan, the second
        // fails.
        index->planRenameScript.then(planned).thenThrow(ioError);
        h.workspace.planRename(QStringLiteral("a.md"), QStringLiteral("b.md"));
        QCOMPARE(h.workspace.prompts().pendingRename()->oldPath, QString("a.md"));
        QCOMPARE(h.workspace.prompts().pendingRename()->newPath, QString("b.md"));
        QCOMPARE(h.workspace.prompts().pendingRename()->plan, planned);
        // Planning just raises the question; nothing is applied until the user confirms.
        QVERIFY(index->applyRenameCalls.empty());

        h.workspace.planRename(QStringLiteral("a.md"), QStringLiteral("c.md"));
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t plan rename"));
        QCOMPARE(h.workspace.prompts().errorAlert()->message, QString("disk gone"));
    }

    // The plan reads the unsaved text of open documents, what their editors
    // still hold included, and the files of the others.
    void planningReadsUnsavedTexts() {
        LinksHarness h;
        const auto index = h.attach();
        // Has to be set before the tabs are opened, because it prepares the documents as they are
        // made.
        h.provider->prepareDocument = [](const QString&, FakeDocument& document) {
            document.keepText("# Title\n");
        };
        const auto typed = h.open(QStringLiteral("typed.md"));
        const auto held = h.open(QStringLiteral("held.md"));
        h.open(QStringLiteral("clean.md"));
        const auto readOnly = h.open(QStringLiteral("read-only.md"));
        // The text is changed first and then marked as an edit, which makes the tab count as
        // unsaved. clean.md gets neither, and so its text is left to be read from disk.
        h.document(typed)->content = "# Title\n[[a]]\n";
        h.edit(typed);
        h.document(readOnly)->content = "[[a]]\n";
        h.edit(readOnly);
        // Made read-only only after the edit, so it has changed text like typed.md and yet is left
        // out of the texts sent.
        readOnly->setReadOnly(true);
        // Typed into the editor, not sent yet.
        struct Holding final : quillet::app::PendingEdits {
            std::function<void()> send;
            void flush() override { send(); }
            void flushBeforeSave() override { flush(); }
            void applyAsOneEdit(const std::vector<FfiReplacement>&) override {}
        } holding;
        // Stands for typing that reaches the document at the first flush. The check on the content
        // makes later flushes do nothing, so however often planning flushes, the document is
        // edited once.
        holding.send = [&] {
            if (h.document(held)->content != "# Held [[a]]\n") {
                h.document(held)->content = "# Held [[a]]\n";
                h.edit(held);
            }
        };
        held->setPendingEdits(&holding);

        index->planRenameScript.then(plan({{"a.md", "b.md"}}, {}));
        h.workspace.planRename(QStringLiteral("a.md"), QStringLiteral("b.md"));
        // `holding` is destroyed before the harness, so the tab has to let go of it while both
        // still exist.
        held->setPendingEdits(nullptr);
        // Paths are relative to the folder and follow the order of the tabs. The text of held.md
        // is what the flush sent, which shows that planning flushes the editor before it reads the
        // document.
        const std::vector<quillet::api::FfiOpenText> expected{{"typed.md", "# Title\n[[a]]\n"},
                                                              {"held.md", "# Held [[a]]\n"}};
        QCOMPARE(index->planRenameCalls.at(0).openTexts, expected);
        // The same texts stay with the question, so that confirming can later tell which text the
        // edits were planned on.
        QCOMPARE(h.workspace.prompts().pendingRename()->openTexts, expected);
    }

    // The second row goes down one level and up two: notes/../../b.md ends beside the workspace
    // folder, although it starts with a folder inside it. The empty name gets the same refusal.
    void aTypedNameNeverLeavesTheFolder_data() {
        QTest::addColumn<QString>("newPath");
        QTest::newRow("up") << "../b.md";
        QTest::newRow("up from a folder") << "notes/../../b.md";
        QTest::newRow("absolute") << "/tmp/b.md";
        QTest::newRow("empty") << "";
    }
    void aTypedNameNeverLeavesTheFolder() {
        QFETCH(QString, newPath);
        LinksHarness h;
        const auto index = h.attach();
        h.workspace.planRename(QStringLiteral("a.md"), newPath);
        // The name is refused before the index is asked, so no plan exists that could be
        // confirmed.
        QVERIFY(index->planRenameCalls.empty());
        QVERIFY(!h.workspace.prompts().pendingRename());
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t plan rename"));
        // The message quotes the name as typed, not a resolved path; for the empty name the quotes
        // are simply empty.
        QCOMPARE(h.workspace.prompts().errorAlert()->message,
                 u'“' + newPath + QStringLiteral("” is outside the workspace folder."));
    }

    // In these rows appliesEdits has the same value as updateLinks: the file edits go along
    // exactly when the user wants links updated, whether or not the plan names moves.
    void confirmingARename_data() {
        QTest::addColumn<bool>("updateLinks");
        QTest::addColumn<bool>("planMoves");
        QTest::addColumn<bool>("appliesEdits");
        QTest::newRow("with link updates") << true << true << true;
        QTest::newRow("without them") << false << true << false;
        QTest::newRow("without them, a plan without moves") << false << false << false;
        QTest::newRow("with them, a plan without moves") << true << false << true;
    }
    void confirmingARename() {
        QFETCH(bool, updateLinks);
        QFETCH(bool, planMoves);
        QFETCH(bool, appliesEdits);
        LinksHarness h;
        const auto index = h.attach();
        // Read before confirming, so that the rename's own step can be told from steps taken while
        // the index was attached.
        const int generation = h.indexing->fileEventGeneration();
        std::vector<FfiPathMove> moves;
        if (planMoves) {
            moves.push_back({"a.md", "b.md"});
        }
        const FfiRenamePlan planned = plan(moves, {"c.md"});
        h.workspace.prompts().setPendingRename(
            PendingRename{.oldPath = "a.md", .newPath = "b.md", .plan = planned});

        h.workspace.confirmRename(updateLinks);
        QVERIFY(!h.workspace.prompts().pendingRename());
        QCOMPARE(index->applyRenameCalls.size(), std::size_t{1});
        const FfiRenamePlan& applied = index->applyRenameCalls[0].plan;
        // The plan holds one file edit, for c.md. Declining link updates has to drop it from what
        // is applied while keeping the move.
        QCOMPARE(applied.fileEdits.size(), appliesEdits ? std::size_t{1} : std::size_t{0});
        // The move the user asked for is made even when the plan names none,
        // unless the whole plan is applied as it is.
        const std::vector<FfiPathMove> asked{{"a.md", "b.md"}};
        // The condition reads as (planMoves || !updateLinks). With both false the move is filled
        // in from the old and new path; with updateLinks true and no planned moves the list stays
        // empty, because the plan is passed on untouched.
        QCOMPARE(applied.moves, planMoves || !updateLinks ? asked : std::vector<FfiPathMove>());
        // The workspace folder is the one root the core is allowed to write in for this rename.
        QCOMPARE(index->applyRenameCalls[0].allowRoots, std::vector{h.folder.toStdString()});
        // One confirmed rename counts as one file event, however many files the plan touches.
        QCOMPARE(h.indexing->fileEventGeneration(), generation + 1);
    }

    void openFilesAreSkippedAndNamed() {
        LinksHarness h;
        const auto index = h.attach();
        h.open(QStringLiteral("b.md"));
        h.open(QStringLiteral("notes/c.md"));
        QTemporaryDir elsewhere;
        const QString outside = QDir(elsewhere.path()).filePath(QStringLiteral("x.md"));
        // Opening for writing creates the empty file, and the temporary QFile closes it again at
        // the end of the statement.
        QFile(outside).open(QIODevice::WriteOnly);
        h.workspace.documents().open(QUrl::fromLocalFile(outside));
        // The three edited paths cover both cases: b.md and notes/c.md are open in tabs, d.md is
        // not.
        const FfiRenamePlan planned = plan({{"a.md", "z.md"}}, {"b.md", "d.md", "notes/c.md"});

        h.workspace.prompts().setPendingRename(
            PendingRename{.oldPath = "a.md", .newPath = "z.md", .plan = planned});
        h.workspace.confirmRename(true);
        // d.md is missing because no tab holds it, so the core may rewrite it on disk. x.md is
        // open but lies outside the folder and is not listed either.
        QCOMPARE(index->applyRenameCalls.at(0).skipPaths,
                 (std::vector<std::string>{"b.md", "notes/c.md"}));

        // Without link updates nothing was to be rewritten.
        h.workspace.prompts().setLastNotice(std::nullopt);
        // The first confirmation used up its question, so the same one has to be put again.
        h.workspace.prompts().setPendingRename(
            PendingRename{.oldPath = "a.md", .newPath = "z.md", .plan = planned});
        h.workspace.confirmRename(false);
        QVERIFY(!h.workspace.prompts().lastNotice());
    }

    // The core leaves open files alone; their links are rewritten in their
    // buffers, which the user then saves, from the text the plan was made on.
    void openFilesGetTheirRewritesInTheirBuffers() {
        LinksHarness h;
        // Node-based, so each document's reference stays valid.
        std::map<QString, QString> texts;
        // Backs each fake document with a live text read from its file. The callbacks capture a
        // reference into the map, so later edits show up in `texts`, where the test reads them,
        // while the file on disk stays as it was.
        h.provider->prepareDocument = [&texts](const QString& path, FakeDocument& document) {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            texts[path] = QString::fromUtf8(file.readAll());
            QString& text = texts[path];
            document.onText = [&text] { return text.toStdString(); };
            // Lengths and slices are in UTF-16 units, which are also QString's own, so no
            // conversion is needed here; the text itself is handed out as UTF-8.
            document.onLenUtf16 = [&text] { return std::uint64_t(text.size()); };
            document.onSlice = [&text](std::uint64_t start, std::uint64_t end) {
                return text.mid(qsizetype(start), qsizetype(end - start)).toStdString();
            };
            document.onApplyEdits = [&text, &document](const std::vector<FfiReplacement>& edits) {
                // Goes from the last edit to the first. With edits in ascending order, replacing a
                // later range leaves the offsets of the earlier ones valid even when the new text
                // has another length.
                for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
                    text.replace(qsizetype(edit->start), qsizetype(edit->end - edit->start),
                                 QString::fromStdString(edit->text));
                }
                document.edit();
                return document.currentRevision;
            };
        };
        const auto index = h.attach();
        // "é" and "—" are two and three bytes, one UTF-16 unit each.
        const QByteArray linking = "# Plan\n\nSee [a](a.md) — café [[a]].\n\nMore.\n";
        // QByteArray::indexOf counts bytes, so these are byte offsets into the file. The first
        // link starts at 16 in either count, but the second starts at byte 34 and at UTF-16 unit
        // 31: the dash before it takes two extra bytes and the é one. Taking bytes for units would
        // put the second rewrite three places too far.
        const auto rewrite = [&](const QByteArray& text) {
            const auto first = std::uint64_t(text.indexOf("a.md"));
            const auto second = std::uint64_t(text.indexOf("[[a]]") + 2);
            return FfiFileEdit{
                "", {1, 2}, {{second, second + 1, "z"}, {first, first + 4, "z.md"}}, {}};
        };
        // The part of the text that every updated document ends up sharing; what follows it
        // differs with what was typed.
        const QString planAndLinks = QStringLiteral("# Plan\n\nSee [a](z.md) — café [[z]].\n\n");
        struct Open {
            QString name;
            QByteArray file;
            // Typed in the buffer since it was read; empty: none.
            QString typed;
            // A byte offset into `file`, turned into UTF-16 units before typing. For
            // typed-below.md it is 45, just before the last newline, which becomes unit 42.
            qsizetype typedAt = 0;
            bool readOnly = false;
        };
        // The order matters twice: it is the order of the tabs, which are picked by index further
        // down, and the order of the names in the notice.
        const std::vector<Open> opened{
            {"clean.md", linking, {}, 0, false},
            {"typed-below.md", linking, "Added.\n", linking.size() - 1, false},
            {"typed-above.md", linking, "Intro.\n", 0, false},
            {"typed-in-the-link.md", linking, "x", 16, false},
            {"read-only.md", linking, {}, 0, true},
        };
        FfiRenamePlan planned = plan({{"a.md", "z.md"}}, {});
        for (const Open& open : opened) {
            // The file must exist before the tab is opened, since the prepared document reads its
            // text from it.
            h.file(open.name, open.file);
            const auto tab = h.workspace.documents().open(QUrl::fromLocalFile(h.path(open.name)));
            if (!open.typed.isEmpty()) {
                // Decoding the bytes to the left of the spot and counting the result gives the
                // same spot in UTF-16 units.
                const qsizetype at = QString::fromUtf8(open.file.left(open.typedAt)).size();
                tab->document()->applyEdits(
                    {{std::uint64_t(at), std::uint64_t(at), open.typed.toStdString()}});
                // The edit went to the document directly, so the tab has to be told about it
                // before it can count as changed.
                tab->syncAfterEdit();
            }
            tab->setReadOnly(open.readOnly);
            // Planned on the file's text, never on what was typed. In typed-above.md the seven
            // units of "Intro.\n" push the first link from 16 to 23 in the buffer, so confirming
            // has to carry the planned offsets across the typing.
            FfiFileEdit edit = rewrite(open.file);
            edit.path = open.name.toStdString();
            planned.fileEdits.push_back(edit);
        }
        // No openTexts are given here, which leaves the files' text as the one the edits were
        // planned on.
        h.workspace.prompts().setPendingRename(
            PendingRename{.oldPath = "a.md", .newPath = "z.md", .plan = planned});
        h.workspace.confirmRename(true);

        const auto text = [&](const QString& name) { return texts.at(h.path(name)); };
        QCOMPARE(text("clean.md"), planAndLinks + "More.\n");
        // "Added.\n" went in between "More." and the final newline, hence the two newlines at the
        // end.
        QCOMPARE(text("typed-below.md"), planAndLinks + "More.Added.\n\n");
        QCOMPARE(text("typed-above.md"), "Intro.\n" + planAndLinks + "More.\n");
        // The typed x sits at offset 16, right where the planned range starts. The link now reads
        // xa.md, and the document is left alone instead of being rewritten on a guess.
        QVERIFY(text("typed-in-the-link.md").contains(QStringLiteral("[a](xa.md)")));
        QVERIFY(text("read-only.md").contains(QStringLiteral("[a](a.md)")));
        for (const Open& open : opened) {
            // Their files keep their text until they are saved.
            QFile file(h.path(open.name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), open.file);
        }
        // Nothing was typed in clean.md, so the link rewrite alone made it unsaved.
        const auto clean = h.workspace.documents().tabs().at(0);
        QVERIFY(clean->isDirty());
        QCOMPARE(noticeText(h.workspace),
                 QString("Links were updated in open documents (not yet saved): clean.md, "
                         "typed-below.md, typed-above.md. Links were not updated in open "
                         "documents: typed-in-the-link.md, read-only.md."));
        const QString notice = noticeText(h.workspace);

        // Once the updated documents are saved (or closed), "not yet saved"
        // goes; what was not updated stays said.
        const auto& tabs = h.workspace.documents().tabs();
        // Two of the three updated documents are saved. One is still unsaved, so the notice has to
        // stay word for word as it was.
        QVERIFY(h.workspace.documents().save(tabs.at(0)));
        QVERIFY(h.workspace.documents().save(tabs.at(1)));
        QCOMPARE(noticeText(h.workspace), notice);
        // With typed-above.md closed no updated document is left unsaved, so the first sentence
        // goes and the second stays.
        h.workspace.documents().closeTab(tabs.at(2)->id());
        QCOMPARE(noticeText(h.workspace),
                 QString("Links were not updated in open documents: typed-in-the-link.md, "
                         "read-only.md."));
    }

    // The notice names an open file whose links the move touched where the
    // file is now, not where it was.
    void anOpenMovedFileIsNamedAtItsNewPlace() {
        LinksHarness h;
        h.attach();
        h.open(QStringLiteral("notes/a.md"));
        // Moved on disk by the rename.
        QVERIFY(QDir().rename(h.path(QStringLiteral("notes")), h.path(QStringLiteral("archive"))));
        // The plan moves the folder and not the note, so the tab's new path has to come from
        // swapping the leading notes for archive. The edit still names the note by its path before
        // the move.
        h.workspace.prompts().setPendingRename(
            PendingRename{.oldPath = "notes",
                          .newPath = "archive",
                          .plan = plan({{"notes", "archive"}}, {"notes/a.md"})});
        h.workspace.confirmRename(true);
        QCOMPARE(h.workspace.documents().tabs().at(0)->filePath(),
                 h.path(QStringLiteral("archive/a.md")));
        QCOMPARE(noticeText(h.workspace),
                 QString("Links were not updated in open documents: archive/a.md."));
    }

    void aRefusedRenameChangesNothing() {
        LinksHarness h;
        const auto index = h.attach();
        const auto tab = h.open(QStringLiteral("a.md"));
        const int generation = h.indexing->fileEventGeneration();
        index->applyRenameScript.thenThrow(ioError);
        h.workspace.prompts().setPendingRename(PendingRename{
            .oldPath = "a.md", .newPath = "b.md", .plan = plan({{"a.md", "b.md"}}, {})});
        h.workspace.confirmRename(true);
        // The question closes even though the core failed; the alert takes its place, and trying
        // again means planning again.
        QVERIFY(!h.workspace.prompts().pendingRename());
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t rename"));
        // The tab may follow only after the core has made the move. Moving it first would leave it
        // pointing at b.md while the file is still a.md.
        QCOMPARE(tab->filePath(), h.path(QStringLiteral("a.md")));
        QVERIFY(h.document(tab)->relocateCalls.empty());
        // A successful rename raises this by one; a failed one changed no files and must leave it
        // alone.
        QCOMPARE(h.indexing->fileEventGeneration(), generation);
    }

    // Confirming without an index can't apply anything, so the question is kept instead of being
    // dropped without effect.
    void withoutAnIndexTheQuestionStays() {
        LinksHarness h;
        h.workspace.prompts().setPendingRename(
            PendingRename{.oldPath = "a.md", .newPath = "b.md", .plan = {}});
        h.workspace.confirmRename(true);
        QVERIFY(h.workspace.prompts().pendingRename());
    }

    void theTabsOfMovedFilesFollowThem_data() {
        QTest::addColumn<QString>("moveFrom");
        QTest::addColumn<QString>("moveTo");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("expected"); // empty: the tab stays
        QTest::newRow("the file") << "notes/a.md"
                                  << "notes/b.md"
                                  << "notes/a.md"
                                  << "notes/b.md";
        QTest::newRow("a file in a moved folder") << "notes"
                                                  << "archive"
                                                  << "notes/a.md"
                                                  << "archive/a.md";
        // notes-old/a.md begins with the letters of notes but isn't inside it. Comparing bare
        // prefixes would move this tab to archive-old/a.md.
        QTest::newRow("a folder sharing the name's start") << "notes"
                                                           << "archive"
                                                           << "notes-old/a.md"
                                                           << "";
        // An empty source path stands for the workspace folder itself. It must not be taken as a
        // prefix of every path, or each tab would move.
        QTest::newRow("the folder itself") << ""
                                           << "archive"
                                           << "notes/a.md"
                                           << "";
        QTest::newRow("another file") << "notes/x.md"
                                      << "notes/y.md"
                                      << "notes/a.md"
                                      << "";
    }
    void theTabsOfMovedFilesFollowThem() {
        QFETCH(QString, moveFrom);
        QFETCH(QString, moveTo);
        QFETCH(QString, open);
        QFETCH(QString, expected);
        LinksHarness h;
        h.attach();
        const auto tab = h.open(open);
        const auto document = h.document(tab);
        // Opening the tab may have written the session already, so the count starts here.
        const qsizetype writes = h.sessionWrites();
        h.workspace.prompts().setPendingRename(
            PendingRename{.oldPath = moveFrom,
                          .newPath = moveTo,
                          .plan = plan({{moveFrom.toStdString(), moveTo.toStdString()}}, {})});
        h.workspace.confirmRename(true);

        const auto& relocations = document->relocateCalls;
        // In the rows without an expected path, the document is not even asked to relocate.
        if (expected.isEmpty()) {
            QVERIFY(relocations.empty());
            QCOMPARE(tab->filePath(), h.path(open));
            return;
        }
        QCOMPARE(relocations.size(), std::size_t{1});
        // The document is given the absolute path, while the plan works with paths relative to the
        // folder.
        QCOMPARE(relocations[0].newPath, h.path(expected).toStdString());
        QCOMPARE(tab->filePath(), h.path(expected));
        // The session is written again at once, and once, so that a restart finds the file at its
        // new place.
        QCOMPARE(h.sessionStore->stored->tabs.at(0).path, h.path(expected));
        QCOMPARE(h.sessionWrites(), writes + 1);
    }

    void aTabKeepsItsPathWhenItsDocumentRefusesTheNewOne() {
        LinksHarness h;
        h.attach();
        const auto tab = h.open(QStringLiteral("a.md"));
        // The core's rename goes through; it's the document that refuses its new path afterwards.
        h.document(tab)->relocateScript.thenThrow(ioError);
        const int generation = h.indexing->fileEventGeneration();
        h.workspace.prompts().setPendingRename(PendingRename{
            .oldPath = "a.md", .newPath = "b.md", .plan = plan({{"a.md", "b.md"}}, {})});
        // Link updates are declined here, and the tab is still asked to follow: that part doesn't
        // depend on them.
        h.workspace.confirmRename(false);
        QCOMPARE(tab->filePath(), h.path(QStringLiteral("a.md")));
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t move the tab of a.md to b.md"));
        QCOMPARE(h.workspace.prompts().errorAlert()->message, QString("disk gone"));
        // The file has moved on disk whatever the tab does, so the file event counts all the same.
        QCOMPARE(h.indexing->fileEventGeneration(), generation + 1);
    }

    // A file is never moved while a worker writes it: the write would put
    // it back at the old place, with the new text, and leave the old text
    // at the new one. The rename waits for the write to end.
    void aRenameWaitsForTheWriteUnderWay() {
        LinksHarness h;
        const auto index = h.attach();
        // One unit more than backgroundSaveUnits makes the save go to a worker. The harness queues
        // that job until the test runs it, which holds the write open for as long as the test
        // needs.
        h.provider->prepareDocument = [](const QString&, FakeDocument& document) {
            document.keepText(
                std::string(quillet::app::DocumentSession::backgroundSaveUnits + 1, 'a'));
        };
        const auto tab = h.open(QStringLiteral("a.md"));
        const auto document = h.document(tab);
        h.edit(tab);
        // True here means that the save was started; the next check shows it is still under way.
        QVERIFY(h.workspace.documents().save(tab));
        QVERIFY(h.workspace.documents().isSaving(tab->id()));

        h.workspace.prompts().setPendingRename(PendingRename{
            .oldPath = "a.md", .newPath = "b.md", .plan = plan({{"a.md", "b.md"}}, {})});
        h.workspace.confirmRename(true);
        // The question is answered at once, although the rename itself is still waiting.
        QVERIFY(!h.workspace.prompts().pendingRename());
        QVERIFY(index->applyRenameCalls.empty());
        QVERIFY(document->relocateCalls.empty());

        // Running the queued write is all it takes: its end sets off the waiting rename, with no
        // second confirmation.
        QCOMPARE(h.background.runAll(), 1);
        QCOMPARE(document->saveCalls.size(), std::size_t{1});
        QCOMPARE(index->applyRenameCalls.size(), std::size_t{1});
        QCOMPARE(tab->filePath(), h.path(QStringLiteral("b.md")));
    }

    // A write that starts while the rename waits for another one (the
    // moved note saved by hand meanwhile) is waited for too: moved under
    // it, the file would come back at the old place with the new text.
    void aRenameWaitsForWritesThatStartWhileItWaits() {
        LinksHarness h;
        const auto index = h.attach();
        h.provider->prepareDocument = [](const QString&, FakeDocument& document) {
            document.keepText(
                std::string(quillet::app::DocumentSession::backgroundSaveUnits + 1, 'a'));
        };
        const auto other = h.open(QStringLiteral("other.md"));
        const auto moved = h.open(QStringLiteral("a.md"));
        // The first write belongs to a note the rename doesn't touch, and the rename waits for it
        // anyway.
        h.edit(other);
        QVERIFY(h.workspace.documents().save(other));
        h.workspace.prompts().setPendingRename(PendingRename{
            .oldPath = "a.md", .newPath = "b.md", .plan = plan({{"a.md", "b.md"}}, {})});
        h.workspace.confirmRename(true);
        // The rename is already waiting when this second write is started.
        h.edit(moved);
        QVERIFY(h.workspace.documents().save(moved));

        // Ends the write of other.md. The rename has to look again for running writes at this
        // point, and it finds the one of a.md.
        QVERIFY(h.background.runNext());
        QVERIFY(h.workspace.documents().isSaving(moved->id()));
        QVERIFY(index->applyRenameCalls.empty());
        QVERIFY(h.document(moved)->relocateCalls.empty());

        // Now no write is left, and the move goes ahead in the same step.
        QVERIFY(h.background.runNext());
        QCOMPARE(index->applyRenameCalls.size(), std::size_t{1});
        QCOMPARE(moved->filePath(), h.path(QStringLiteral("b.md")));
    }

    // The links planned for an open document's unsaved text are rewritten
    // in its tab; a tab closed while the rename waited for a write (its
    // text saved, or not wanted) can take them no more, and its file keeps
    // the links it had: the user is told, as for an open one.
    void aDocumentClosedWhileTheRenameWaitedIsNamedAmongThoseNotUpdated() {
        LinksHarness h;
        const auto index = h.attach();
        // Only long.md gets a text long enough for a background save, so linking.md can be edited
        // and closed without adding a job to the queue.
        h.provider->prepareDocument = [](const QString& path, FakeDocument& document) {
            if (path.endsWith(QStringLiteral("long.md"))) {
                document.keepText(
                    std::string(quillet::app::DocumentSession::backgroundSaveUnits + 1, 'a'));
            }
        };
        const auto writing = h.open(QStringLiteral("long.md"));
        h.edit(writing);
        QVERIFY(h.workspace.documents().save(writing));
        const auto linking = h.open(QStringLiteral("linking.md"));
        h.document(linking)->content = "[a](a.md)\n";
        h.edit(linking);
        // openTexts records that the edit for linking.md was planned on its unsaved text. That is
        // how the rename still knows about the document after its tab has gone.
        h.workspace.prompts().setPendingRename(
            PendingRename{.oldPath = "a.md",
                          .newPath = "b.md",
                          .plan = plan({{"a.md", "b.md"}}, {"linking.md"}),
                          .openTexts = {{"linking.md", "[a](a.md)\n"}}});
        h.workspace.confirmRename(true);
        // The tab has unsaved text, so closing it asks first; the answer false lets it close.
        // `linking` still holds the tab object, which is why its id can be used afterwards.
        h.workspace.documents().requestClose({linking->id()});
        h.workspace.documents().resolvePendingClose(false);
        QVERIFY(!h.workspace.documents().tab(linking->id()));

        QCOMPARE(h.background.runAll(), 1);
        QCOMPARE(index->applyRenameCalls.size(), std::size_t{1});
        QCOMPARE(noticeText(h.workspace),
                 QString("Links were not updated in open documents: linking.md."));
    }

    // A restored tab not shown yet has no document: its file, once moved,
    // can no longer be opened at the old path, so the tab takes the new one
    // by name and opens it there when first shown.
    void aRestoredTabNotShownYetFollowsItsMovedFile() {
        LinksHarness h;
        h.attach();
        const QString a = h.file(QStringLiteral("notes/a.md"));
        const QString b = h.file(QStringLiteral("b.md"));
        const auto entry = [](const QString& path) {
            return quillet::app::TabSnapshot{
                .path = path, .cursorOffset = 0, .scrollOffset = 0, .viewMode = {}};
        };
        // The 1 selects the second tab. Restoring therefore opens b.md and leaves the tab of a.md
        // without a document.
        h.sessionStore->stored = quillet::app::SessionSnapshot{{entry(a), entry(b)}, 1, {}};
        h.workspace.documents().restoreSession();
        const auto tab = h.workspace.documents().tabs().at(0);
        QVERIFY(!tab->isOpen());
        // Moved on disk by the rename.
        QVERIFY(QDir().rename(h.path(QStringLiteral("notes")), h.path(QStringLiteral("archive"))));
        // Makes an attempt to open the old path fail, so that it would show up as an alert.
        h.provider->openFailures.insert(a, ioError);
        const qsizetype writes = h.sessionWrites();

        h.workspace.prompts().setPendingRename(PendingRename{
            .oldPath = "notes", .newPath = "archive", .plan = plan({{"notes", "archive"}}, {})});
        h.workspace.confirmRename(true);
        QVERIFY(!h.workspace.prompts().errorAlert());
        QCOMPARE(tab->filePath(), h.path(QStringLiteral("archive/a.md")));
        // b.md is the one file opened so far: the rename changed the waiting tab's path without
        // opening it.
        QCOMPARE(h.provider->openCalls, QStringList{b});
        QCOMPARE(h.sessionStore->stored->tabs.at(0).path, h.path(QStringLiteral("archive/a.md")));
        // Changing the path of a tab that isn't open still has to reach the stored session, in one
        // write.
        QCOMPARE(h.sessionWrites(), writes + 1);

        // Selecting the tab shows it for the first time, and its document is then opened at the
        // new path.
        h.workspace.documents().selectTab(0);
        QVERIFY(tab->isOpen());
        QCOMPARE(h.provider->openCalls.last(), h.path(QStringLiteral("archive/a.md")));
    }

    // An earlier run's unsaved text for a note moved since goes with the
    // note, stored and offered: the offer names it, and a restore opens it at its new place
    // rather than bringing the file back at the old one.
    void anOfferOfRecoveredTextFollowsItsMovedNote() {
        LinksHarness h;
        h.attach();
        const auto store = std::make_shared<FakeRecoveryStore>();
        h.workspace.recovery().setStore(store);
        const QString old = h.file(QStringLiteral("notes/a.md"));
        // Stored under the old path before the folder is renamed, as an earlier run would have
        // left it.
        store->buffers.insert(QStringLiteral("earlier"),
                              {old, "# Title\nrecovered\n", QDateTime::currentMSecsSinceEpoch()});
        h.workspace.recovery().offerRecovered();
        QVERIFY(noticeText(h.workspace).contains(QStringLiteral("“a.md”")));
        // This run's unsaved text in a note of the folder, kept already.
        const auto typed = h.open(QStringLiteral("notes/c.md"));
        h.document(typed)->content = "typed\n";
        h.edit(typed);
        // Puts the typed text into the store now, so there is a stored buffer for the rename to
        // move.
        h.workspace.recovery().keepAll();
        const std::optional<QString> typedID = h.workspace.recovery().bufferID(typed->id());
        QVERIFY(typedID);

        // Both moves are made on disk up front, since the fake index moves no files. The loop
        // below then confirms them one after the other.
        QVERIFY(QDir().rename(h.path(QStringLiteral("notes")), h.path(QStringLiteral("archive"))));
        QVERIFY(QFile::rename(h.path(QStringLiteral("archive/a.md")),
                              h.path(QStringLiteral("archive/b.md"))));
        for (const auto& [from, to] :
             {std::pair{"notes", "archive"}, std::pair{"archive/a.md", "archive/b.md"}}) {
            h.workspace.prompts().setPendingRename(
                PendingRename{.oldPath = from, .newPath = to, .plan = plan({{from, to}}, {})});
            h.workspace.confirmRename(true);
        }
        const QString moved = h.path(QStringLiteral("archive/b.md"));
        QCOMPARE(h.workspace.recovery().offers().at(0).path, moved);
        // So do the stored buffers, at once: a start after a kill offers
        // them where the notes are now.
        QCOMPARE(store->buffers.value(QStringLiteral("earlier")).path, moved);
        QCOMPARE(store->buffers.value(*typedID).path, h.path(QStringLiteral("archive/c.md")));
        // The notice already on show has to be worded again, as it named the note a.md until now.
        QVERIFY2(noticeText(h.workspace).contains(QStringLiteral("“b.md”")),
                 qPrintable(noticeText(h.workspace)));

        // The action is copied out before it runs, because running it may replace the notice that
        // holds it.
        const auto restore = h.workspace.prompts().lastNotice()->action;
        restore();
        const auto tab = h.workspace.documents().activeTab();
        QVERIFY(tab);
        QCOMPARE(tab->filePath(), moved);
        QVERIFY(!QFileInfo::exists(old));
    }

    // --- New files ----------------------------------------------------------------

    void creatingAFile() {
        LinksHarness h;
        const QUrl url = QUrl::fromLocalFile(h.path(QStringLiteral("a.md")));
        h.workspace.createFile(url, QStringLiteral("# Ä\n"));
        // With a creator set, the workspace hands over the local path and the text as UTF-8, and
        // leaves the writing to it.
        QCOMPARE(h.fileCreator->calls.at(0), std::pair(url.toLocalFile(), std::string("# Ä\n")));

        h.fileCreator->failure = ioError;
        // A failure reaches the caller as an exception rather than ending as an alert, so whoever
        // creates a file has to handle it.
        QVERIFY_THROWS_EXCEPTION(FfiError, h.workspace.createFile(url, QString()));
    }

    void creatingAFileWithoutACreator() {
        WorkspaceHarness h;
        // The null argument stands where the file creator goes; without one the workspace writes
        // the file itself.
        Workspace workspace(h.provider, h.stateStore, h.sessionStore, h.recents, h.preferences,
                            nullptr, h.scheduler);
        // Neither new nor deeper exists yet, so the missing parent folders have to be made along
        // the way.
        const QString nested = h.path(QStringLiteral("new/deeper/a.md"));
        workspace.createFile(QUrl::fromLocalFile(nested), QStringLiteral("# Ä\n"));
        QFile file(nested);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The Ä is stored as the two UTF-8 bytes C3 84, with no byte order mark in front.
        QCOMPARE(file.readAll(), QByteArray("# \xc3\x84\n"));

        // A file where a folder must go.
        const QString blocked = h.file(QStringLiteral("plain")) + QStringLiteral("/a.md");
        QVERIFY_THROWS_EXCEPTION(FfiError, workspace.createFile(QUrl::fromLocalFile(blocked), {}));
    }

    // --- Edits planned by the core ---------------------------------------------

    void aHeadingRenameThatChangesNothingCallsNothing_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("empty") << "";
        QTest::newRow("white space") << " \t\n";
        QTest::newRow("the same title") << "Second";
        QTest::newRow("the same title padded") << "  Second\n";
    }
    // The title is trimmed before it is compared, so padding around the old title doesn't count as
    // a change, and white space alone counts as empty.
    void aHeadingRenameThatChangesNothingCallsNothing() {
        QFETCH(QString, title);
        LinksHarness h;
        h.giveDocumentsHeadings({QStringLiteral("First"), QStringLiteral("Second")});
        const auto tab = h.open(QStringLiteral("a.md"));
        // Opening the tab made calls of its own; clearing them makes an empty list mean that the
        // rename made none.
        h.document(tab)->calls.clear();
        h.workspace.renameHeading(node(tab, 1), title, *tab);
        QVERIFY(h.document(tab)->calls.empty());
    }

    void renamingAHeading() {
        LinksHarness h;
        h.giveDocumentsHeadings({QStringLiteral("First"), QStringLiteral("Second")});
        const auto tab = h.open(QStringLiteral("a.md"));
        const auto document = h.document(tab);
        // The second heading starts at offset 10. Its marker and space take two units, so the six
        // letters of "Second" fill 12 to 18, and the edit replaces the title without touching the
        // marker.
        const std::vector<FfiReplacement> replacements{{12, 18, "Renamed"}};
        document->planHeadingRenameScript.then(FfiEditPlan{replacements, std::nullopt})
            .thenThrow(ioError);

        h.workspace.renameHeading(node(tab, 1), QStringLiteral("  Renamed \n"), *tab);
        QCOMPARE(document->planHeadingRenameCalls.at(0).offset, 10u);
        // The title is sent trimmed; a newline left in it would split the heading line.
        QCOMPARE(document->planHeadingRenameCalls.at(0).newText, std::string("Renamed"));
        QCOMPARE(document->applyEditsCalls.at(0).replacements, replacements);
        // No editor is on the tab, so the edit goes straight to the document, and the raised ID
        // marks it as coming from outside.
        QCOMPARE(tab->externalEditID(), 1);

        // The second scripted answer fails, so no edit is applied and the count of one from before
        // stands.
        h.workspace.renameHeading(node(tab, 1), QStringLiteral("Again"), *tab);
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t rename heading"));
        QCOMPARE(document->applyEditsCalls.size(), std::size_t{1});
    }

    void aHeadingMovedByAnEditIsNotRenamed() {
        LinksHarness h;
        h.giveDocumentsHeadings({QStringLiteral("First"), QStringLiteral("Second")});
        const auto tab = h.open(QStringLiteral("a.md"));
        // Taken while the outline still has the heading at offset 10, as a user would see it in
        // the sidebar.
        const TocNode drawn = node(tab, 1);
        // Text typed above the heading, the outline not yet read again.
        h.document(tab)->tocScript.fallback[1].utf16Offset = 14;
        h.workspace.renameHeading(drawn, QStringLiteral("Renamed"), *tab);
        // The heading is no longer where it was drawn, so the request is dropped without an alert.
        // Planning at the old offset could have changed other text.
        QVERIFY(h.document(tab)->planHeadingRenameCalls.empty());
        QVERIFY(!h.workspace.prompts().errorAlert());
    }

    void movingASection() {
        LinksHarness h;
        h.giveDocumentsHeadings(
            {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        const auto tab = h.open(QStringLiteral("a.md"));
        const auto document = h.document(tab);
        // A move is an insertion at the target and a removal at the source, here the third section
        // taken from 20 to 30 and put at 0. Both ranges refer to the text before either edit.
        const std::vector<FfiReplacement> replacements{{0, 0, "# Three\n"}, {20, 30, ""}};
        document->planSectionMoveScript.then(FfiEditPlan{replacements, std::nullopt})
            .thenThrow(ioError);

        // The dragged heading is given by its ID and the target by its node.
        h.workspace.moveSection(node(tab, 2).id, node(tab, 0), *tab);
        QCOMPARE(document->planSectionMoveCalls.size(), std::size_t{1});
        QCOMPARE(document->planSectionMoveCalls[0].sourceHeadingUtf16, 20u);
        QCOMPARE(document->planSectionMoveCalls[0].targetUtf16, 0u);
        // The section is dragged upwards, from 20 to 0, and so it is placed before its target.
        QCOMPARE(document->planSectionMoveCalls[0].placement, FfiSectionPlacement::before);
        QCOMPARE(document->applyEditsCalls.at(0).replacements, replacements);
        QCOMPARE(tab->externalEditID(), 1);

        // Onto itself, or text that names no heading: nothing.
        h.workspace.moveSection(node(tab, 1).id, node(tab, 1), *tab);
        h.workspace.moveSection(QStringLiteral("dragged text"), node(tab, 1), *tab);
        QCOMPARE(document->planSectionMoveCalls.size(), std::size_t{1});

        // A valid move this time, so the planner is asked, and its second scripted answer fails;
        // the earlier edit remains the only one.
        h.workspace.moveSection(node(tab, 1).id, node(tab, 0), *tab);
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t move section"));
        QCOMPARE(document->applyEditsCalls.size(), std::size_t{1});
    }

    // With an editor on the tab, the plan is made once the editor's held
    // edits reached the core, and its replacements go through the editor, so
    // undo takes the rename or the move back.
    void outlineEditsGoThroughTheTabsEditor() {
        LinksHarness h;
        h.giveDocumentsHeadings(
            {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        const auto tab = h.open(QStringLiteral("a.md"));
        const auto document = h.document(tab);
        EditorEdits editor;
        editor.document = document;
        tab->setPendingEdits(&editor);
        const std::vector<FfiReplacement> renamed{{12, 15, "Renamed"}};
        const std::vector<FfiReplacement> moved{{0, 0, "# Three\n"}, {20, 30, ""}};
        document->planHeadingRenameScript.then(FfiEditPlan{renamed, std::nullopt});
        document->planSectionMoveScript.then(FfiEditPlan{moved, std::nullopt});
        // Looks for the editor's marker among the calls made before the plan request, and gives
        // false if the plan was never requested. It also clears the list, so a flush from one step
        // can't be counted for the next.
        const auto flushedBefore = [&](const std::string& plan) {
            const auto at = std::ranges::find(document->calls, plan);
            const bool flushed = at != document->calls.end() &&
                                 std::find(document->calls.begin(), at, "editor flush") != at;
            document->calls.clear();
            return flushed;
        };
        document->calls.clear();

        h.workspace.renameHeading(node(tab, 1), QStringLiteral("Renamed"), *tab);
        QVERIFY(flushedBefore("planHeadingRename"));
        h.workspace.moveSection(node(tab, 2).id, node(tab, 0), *tab);
        QVERIFY(flushedBefore("planSectionMove"));
        // Each plan arrives as one group of replacements, which makes it one step for undo.
        QCOMPARE(editor.applied, (std::vector<std::vector<FfiReplacement>>{renamed, moved}));
        // The document gets no edit directly and the external edit ID stays at 0: the editor
        // applied the change itself and need not be told to take in one from outside.
        QVERIFY(document->applyEditsCalls.empty());
        QCOMPARE(tab->externalEditID(), 0);
        // The editor goes out of scope before the harness does, so the tab must not keep its
        // pointer.
        tab->setPendingEdits(nullptr);
    }

    void applyingEditsFromOutsideTheEditor() {
        LinksHarness h;
        const auto tab = h.open(QStringLiteral("a.md"));
        const auto document = h.document(tab);
        QSignalSpy externalEdits(tab.get(), &quillet::app::DocumentTab::externalEditIDChanged);
        const int tocGeneration = tab->tocGeneration();
        // An empty list is no edit: the document is not called at all.
        h.workspace.applyEdits({}, *tab);
        QVERIFY(document->applyEditsCalls.empty());

        const std::vector<FfiReplacement> replacements{{0, 1, "x"}, {4, 4, "y"}};
        // Makes the fake behave like a document that took the edit: it is edited and returns the
        // revision it has afterwards.
        document->onApplyEdits = [&](const std::vector<FfiReplacement>&) {
            document->edit();
            return document->currentRevision;
        };
        h.workspace.applyEdits(replacements, *tab);
        QCOMPARE(document->applyEditsCalls.size(), std::size_t{1});
        QCOMPARE(document->applyEditsCalls[0].replacements, replacements);
        QVERIFY(tab->isDirty());
        // One call counts as one change of the outline and sends one signal, though it carries two
        // replacements.
        QCOMPARE(tab->tocGeneration(), tocGeneration + 1);
        QCOMPARE(externalEdits.count(), 1);

        // From here on the document refuses the edits as overlapping.
        document->onApplyEdits = [](const std::vector<FfiReplacement>&) -> std::uint64_t {
            throw FfiError{FfiError::Overlap{1, 2}};
        };
        h.workspace.applyEdits(replacements, *tab);
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t apply edit"));
        // Still the one signal from before: a refused edit changed nothing that an editor would
        // have to take in.
        QCOMPARE(externalEdits.count(), 1);
    }
};

// Runs on a QCoreApplication, without a GUI. The moc file is included after it because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(WorkspaceRenamesTest)
#include "workspace_renames_test.moc"
