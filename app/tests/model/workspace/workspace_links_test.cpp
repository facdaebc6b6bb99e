// Index paths, recent files, following links and creating their targets,
// over fakes of the core.
#include "LinksHarness.h"
#include "index/IndexPaths.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <map>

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
using quillet::app::IndexedWorkspaceHarness;
using quillet::app::indexPathInside;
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

// An empty anchor becomes no anchor at all, not an empty string, so tests can write "" in their
// data rows for a link without one.
FfiLinkTarget link(FfiLinkKind kind, const QString& target, const QString& anchor = {}) {
    return FfiLinkTarget{kind, target.toStdString(),
                         anchor.isEmpty() ? std::nullopt : std::optional(anchor.toStdString()), 0,
                         0};
}

// Lets a data row choose the kind with a bool column: true for wiki, false for relative.
FfiLinkTarget link(bool wiki, const QString& target, const QString& anchor = {}) {
    return link(wiki ? FfiLinkKind::wiki : FfiLinkKind::relative, target, anchor);
}

// Returns -1 when there is no tab or no jump is waiting. Zero could not serve for that, as a jump
// to the first heading has offset 0. The cast to a signed type makes room for the -1.
qint64 jumpOffset(const Workspace::TabPointer& tab) {
    return tab && tab->pendingJump() ? static_cast<qint64>(tab->pendingJump()->offset) : -1;
}

} // namespace

// Tests that need scripted answers from an index call attach() on a LinksHarness, queue the
// answer, follow the link and then read the recorded calls. The plain WorkspaceHarness serves the
// cases that have no index.
class WorkspaceLinksTest : public QObject {
    Q_OBJECT
private slots:
    // The expected column uses two kinds of empty string. "" is not null and means the root
    // itself, while QString() is null and means that the file has no index path.
    void indexPathsAreTheComponentsAfterTheRoot_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected"); // null: none
        QTest::newRow("a file in a subfolder") << "/w/notes/a/b.md"
                                               << "a/b.md";
        QTest::newRow("the root itself") << "/w/notes"
                                         << "";
        QTest::newRow("the root with a slash") << "/w/notes/"
                                               << "";
        QTest::newRow("standardised first") << "/w/notes/./a/../b.md"
                                            << "b.md";
        // This path starts with the characters /w/notes too, so a plain prefix test would accept
        // it. Whole components have to match.
        QTest::newRow("a sibling sharing the name's start") << "/w/notes-old/c.md" << QString();
        // Here even the prefix "/w/notes/" with its slash matches as text. The path has to be
        // cleaned first, which gives /w/notes-old/c.md.
        QTest::newRow("leaving through ..") << "/w/notes/../notes-old/c.md" << QString();
        QTest::newRow("the parent") << "/w" << QString();
    }
    void indexPathsAreTheComponentsAfterTheRoot() {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        const auto path = indexPathInside(QUrl::fromLocalFile(QStringLiteral("/w/notes")),
                                          QUrl::fromLocalFile(file));
        // Checked apart from the value because QString compares null and empty as equal: the next
        // line alone could not tell "no path" from "the root".
        QCOMPARE(path.has_value(), !expected.isNull());
        QCOMPARE(path.value_or(QString()), expected);
    }

    void indexPathsNeedAFolder() {
        WorkspaceHarness h;
        const QUrl file = QUrl::fromLocalFile(h.path(QStringLiteral("a.md")));
        // With no folder open there is nothing to be relative to, so both directions give no value
        // instead of a guess.
        QVERIFY(!h.workspace.indexPath(file));
        QVERIFY(!h.workspace.urlForIndexPath(QStringLiteral("a.md")));
        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));
        QCOMPARE(h.workspace.indexPath(file), QString("a.md"));
    }

    // The opposite direction to the test above, from index path to file. Again "" expects the
    // folder itself and a null string expects a refusal.
    void indexPathsTurnIntoFilesInsideTheFolder_data() {
        QTest::addColumn<QString>("indexPath");
        QTest::addColumn<QString>("expected"); // relative to the folder; null: refused
        QTest::newRow("a file") << "a/b.md"
                                << "a/b.md";
        QTest::newRow("the root") << ""
                                  << "";
        QTest::newRow("a dot component") << "./a.md"
                                         << "a.md";
        QTest::newRow("absolute") << "/tmp/x.md" << QString();
        // Cleaning comes before the decision, so a .. is accepted as long as the result stays
        // below the folder: a/../b.md becomes b.md.
        QTest::newRow("a .. staying inside") << "a/../b.md"
                                             << "b.md";
        QTest::newRow("a .. back to a folder") << "a/b/../c/d.md"
                                               << "a/c/d.md";
        QTest::newRow("a .. leaving") << "../x.md" << QString();
        // One step down and two up: a/../../x.md cleans to ../x.md, which is outside.
        QTest::newRow("a .. leaving after a folder") << "a/../../x.md" << QString();
        // This cleans to the folder itself and is refused, although the empty path, which names
        // the same folder, is accepted above.
        QTest::newRow("a .. to the folder itself") << "a/.." << QString();
    }
    void indexPathsTurnIntoFilesInsideTheFolder() {
        QFETCH(QString, indexPath);
        QFETCH(QString, expected);
        WorkspaceHarness h;
        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));
        const auto url = h.workspace.urlForIndexPath(indexPath);
        QCOMPARE(url.has_value(), !expected.isNull());
        // A refused path has no URL to compare. For the root the result must equal h.folder
        // itself.
        if (url) {
            QCOMPARE(url->toLocalFile(), expected.isEmpty() ? h.folder : h.path(expected));
        }
    }

    void openingARecentFile() {
        WorkspaceHarness h;
        const QUrl present = QUrl::fromLocalFile(h.file(QStringLiteral("a.md")));
        const QUrl gone = QUrl::fromLocalFile(h.path(QStringLiteral("gone.md")));
        // Put in the list by hand, so that its removal after the failed opening can be seen.
        h.recents.add(gone);

        h.workspace.openRecent(present);
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
        h.workspace.openRecent(gone);
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
        QCOMPARE(noticeText(h.workspace), QString("“gone.md” could not be found."));
        QVERIFY(!h.recents.urls().contains(gone));
        // The test did not add this one: it is in the list because opening it put it there.
        QVERIFY(h.recents.urls().contains(present));
    }

    // Search hits and backlinks open a file at an offset.
    void openingAnIndexPathJumpsOnlyInThatFile() {
        WorkspaceHarness h;
        h.workspace.openFolder(QUrl::fromLocalFile(h.folder));
        // A second tab that must stay where it is. It becomes the active one again before the
        // failing openings below.
        const Workspace::TabPointer other = h.open(QStringLiteral("other.md"));

        h.file(QStringLiteral("notes/a.md"));
        h.workspace.openIndexPathAt(QStringLiteral("notes/a.md"), 42);
        QCOMPARE(h.workspace.documents().tabs().size(), 2);
        QCOMPARE(h.workspace.documents().activeTab()->filePath(),
                 h.path(QStringLiteral("notes/a.md")));
        // The jump waits on the tab as pending; the test reads it there and does not check any
        // scrolling.
        QCOMPARE(h.workspace.documents().activeTab()->pendingJump()->offset, 42u);

        // The file cannot be opened: its alert shows, and the tab that was
        // active does not scroll to an offset of another file.
        h.workspace.documents().selectTab(other->id());
        const QString broken = h.file(QStringLiteral("broken.md"));
        // The file exists on disk, so the failure comes from the provider and not from a missing
        // file.
        h.provider->openFailures.insert(broken, FfiError{FfiError::Io{"disk gone"}});
        h.workspace.openIndexPathAt(QStringLiteral("broken.md"), 7);
        QVERIFY(alertTitle(h.workspace).startsWith(QStringLiteral("Couldn’t open ")));
        QCOMPARE(h.workspace.documents().activeTab(), other);
        QVERIFY(!other->pendingJump());

        // Paths that could leave the folder, and the folder itself, open nothing.
        for (const QString& path :
             {QStringLiteral("../x.md"), QStringLiteral("/etc/hosts"), QString()}) {
            // A loop over the refused paths: one leads up, one is absolute, and the null string
            // stands for the folder itself.
            h.workspace.openIndexPathAt(path, 1);
        }
        QCOMPARE(h.workspace.documents().tabs().size(), 2);
        QVERIFY(!other->pendingJump());
    }

    // --- Following links ------------------------------------------------------

    void aResolvedLinkOpensItsFileAndHeading_data() {
        QTest::addColumn<QString>("resolvedPath");
        QTest::addColumn<QString>("resolvedAnchor");
        QTest::addColumn<QString>("linkAnchor");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<qint64>("jump");
        // In this test and those below, the first heading a harness document gets lies at offset 0
        // and the second at 10. The two anchors name different headings here, so 10 shows that the
        // resolution's anchor won; the link's would give 0.
        QTest::newRow("the resolution's anchor first") << "b.md"
                                                       << "second"
                                                       << "first" << true << 10ll;
        QTest::newRow("else the link's") << "b.md"
                                         << ""
                                         << "Second" << true << 10ll;
        QTest::newRow("no anchor") << "b.md"
                                   << ""
                                   << "" << true << -1ll;
        // An anchor that matches no heading does not stop the file from opening. It just leaves
        // the tab without a jump.
        QTest::newRow("an anchor without a heading") << "b.md"
                                                     << "third"
                                                     << "" << true << -1ll;
        // Even a path that the index itself resolved is checked against the folder. A refused one
        // opens no tab, so the active tab is still the document with the link.
        QTest::newRow("an absolute path") << "/etc/b.md"
                                          << ""
                                          << "" << false << -1ll;
        // This cleans to ../b.md. The b.md that exists inside the folder must not be opened in its
        // place.
        QTest::newRow("a path with ..") << "notes/../../b.md"
                                        << ""
                                        << "" << false << -1ll;
    }
    void aResolvedLinkOpensItsFileAndHeading() {
        QFETCH(QString, resolvedPath);
        QFETCH(QString, resolvedAnchor);
        QFETCH(QString, linkAnchor);
        LinksHarness h;
        const auto index = h.attach();
        const auto from = h.open(QStringLiteral("notes/a.md"));
        h.file(QStringLiteral("b.md"));
        // Has to come before followLink, since the anchor is looked up in the headings of the
        // document that the link opens.
        h.giveDocumentsHeadings({QStringLiteral("First"), QStringLiteral("Second")});
        // The fake index gives this answer whatever it is asked. An empty column becomes no
        // anchor, which is what makes the workspace fall back to the link's own.
        index->resolveLinkScript.then(FfiLinkResolution::resolved{
            resolvedPath.toStdString(),
            resolvedAnchor.isEmpty() ? std::nullopt : std::optional(resolvedAnchor.toStdString())});

        h.workspace.followLink(link(FfiLinkKind::relative, QStringLiteral("../b.md"), linkAnchor),
                               *from);
        QCOMPARE(index->resolveLinkCalls.size(), std::size_t{1});
        // The index gets the path of the linking document within the folder and the target exactly
        // as written. Working out where "../b.md" leads is its job.
        QCOMPARE(index->resolveLinkCalls[0].fromPath, std::string("notes/a.md"));
        QCOMPARE(index->resolveLinkCalls[0].target, std::string("../b.md"));
        QFETCH(bool, opens);
        QCOMPARE(h.workspace.documents().tabs().size(), opens ? 2 : 1);
        QCOMPARE(h.workspace.documents().activeTab()->filePath(),
                 opens ? h.path(QStringLiteral("b.md")) : from->filePath());
        // QTEST compares with the data column of the given name, so this column needs no QFETCH.
        QTEST(jumpOffset(h.workspace.documents().activeTab()), "jump");
    }

    void aFileOutsideTheFolderLinksFromItsName() {
        LinksHarness h;
        const auto index = h.attach();
        QTemporaryDir elsewhere;
        const QString outside = QDir(elsewhere.path()).filePath(QStringLiteral("x.md"));
        // Creates an empty file; the temporary QFile closes it at the end of the statement.
        QFile(outside).open(QIODevice::WriteOnly);
        const auto from = h.workspace.documents().open(QUrl::fromLocalFile(outside));
        h.workspace.followLink(link(FfiLinkKind::wiki, QStringLiteral("b")), *from);
        // The document has no index path, so its bare file name is passed instead of its absolute
        // path.
        QCOMPARE(index->resolveLinkCalls.at(0).fromPath, std::string("x.md"));
    }

    void anUnresolvedLink_data() {
        QTest::addColumn<bool>("wiki");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("question");
        // The two names differ on purpose: the notice shows missing.md, as the reader sees it in
        // the link, and not the suggested notes/missing.md. A relative link does not offer to
        // create its file.
        QTest::newRow("relative: the link's text is named") << false << "missing.md"
                                                            << "notes/missing.md"
                                                            << "“missing.md” could not be found."
                                                            << "";
        QTest::newRow("wiki: asks to create the suggested file") << true << "New Note"
                                                                 << "notes/New Note.md"
                                                                 << ""
                                                                 << "notes/New Note.md";
        // The suggestion is checked before the question is asked, so the user is not offered a
        // file that confirming would refuse. This notice names the suggested path, not the link's
        // text.
        QTest::newRow("wiki leading outside") << true << "../../x"
                                              << "../x.md"
                                              << "“../x.md” is outside the workspace folder."
                                              << "";
        QTest::newRow("wiki to an absolute path") << true << "/etc/x"
                                                  << "/etc/x.md"
                                                  << "“/etc/x.md” is outside the workspace folder."
                                                  << "";
    }
    void anUnresolvedLink() {
        QFETCH(bool, wiki);
        QFETCH(QString, target);
        QFETCH(QString, suggested);
        LinksHarness h;
        const auto index = h.attach();
        const auto from = h.open(QStringLiteral("notes/a.md"));
        index->resolveLinkScript.then(FfiLinkResolution::unresolved{suggested.toStdString()});

        h.workspace.followLink(link(wiki, target), *from);
        QTEST(noticeText(h.workspace), "notice");
        const auto& question = h.workspace.prompts().pendingCreateLink();
        // Without a question this yields a null string, which compares equal to the "" in the rows
        // that expect none.
        QTEST(question ? question->suggestedPath : QString(), "question");
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
        // Following the link may ask, but the file is created only after confirmCreateLink.
        QVERIFY(h.fileCreator->calls.isEmpty());
    }

    void aFailedResolutionDoesNothing() {
        LinksHarness h;
        const auto index = h.attach();
        const auto from = h.open(QStringLiteral("a.md"));
        // The index throws instead of answering. The error must not escape from followLink, and
        // the user sees no notice, alert or question.
        index->resolveLinkScript.thenThrow(ioError);
        h.workspace.followLink(link(FfiLinkKind::wiki, QStringLiteral("b")), *from);
        QVERIFY(!h.workspace.prompts().lastNotice() && !h.workspace.prompts().errorAlert() &&
                !h.workspace.prompts().pendingCreateLink());
        QCOMPARE(h.workspace.documents().tabs().size(), 1);
    }

    // An empty "opened" column means that the document with the link stays active. The linking
    // document is notes/a.md, so relative targets start from notes/.
    void withoutAnIndex_data() {
        QTest::addColumn<bool>("wiki");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("opened"); // relative to the folder
        QTest::addColumn<qint64>("jump");
        QTest::addColumn<QString>("notice");
        // A wiki link names a note, not a path, and needs the index to find it. notes/b.md exists
        // here, yet it is not opened as a guess.
        QTest::newRow("a wiki link") << true << "b"
                                     << ""
                                     << "" << -1ll << "";
        QTest::newRow("beside the document") << false << "sub/b.md"
                                             << ""
                                             << "notes/sub/b.md" << -1ll << "";
        QTest::newRow("with a heading") << false << "sub/b.md"
                                        << "Second"
                                        << "notes/sub/b.md" << 10ll << "";
        // A relative link to a missing file opens nothing and shows no notice, unlike the
        // unresolved link with an index above.
        QTest::newRow("a missing file") << false << "gone.md"
                                        << ""
                                        << "" << -1ll << "";
        // notes/sub exists because notes/sub/b.md was created in it, so a check for existence
        // alone would try to open a folder as a document.
        QTest::newRow("a folder") << false << "sub"
                                  << ""
                                  << "" << -1ll << "";
        // Without a folder a link leads where it says, as a browser's.
        QTest::newRow("up, no folder") << false << "../b.md"
                                       << ""
                                       << "b.md" << -1ll << "";
        QTest::newRow("up and down, no folder") << false << "../notes/sub/b.md"
                                                << ""
                                                << "notes/sub/b.md" << -1ll << "";
        // The leading slash does not lead to the root of the file system: /sub/b.md is looked up
        // beside the document, as notes/sub/b.md.
        QTest::newRow("absolute, no folder") << false << "/sub/b.md"
                                             << ""
                                             << "notes/sub/b.md" << -1ll << "";
        // With one, only where the cleaned path leads counts.
        QTest::newRow("folder: up and back in") << false << "../notes/sub/b.md"
                                                << ""
                                                << "notes/sub/b.md" << -1ll << "";
        // The file ../b.md does exist, and the same link opens it in the row without a folder.
        // Here notes is the open folder, so the link is refused with a notice.
        QTest::newRow("folder: up and out")
            << false << "../b.md"
            << ""
            << "" << -1ll << "“../b.md” is outside the workspace folder.";
    }
    void withoutAnIndex() {
        QFETCH(bool, wiki);
        QFETCH(QString, target);
        QFETCH(QString, anchor);
        QFETCH(QString, opened);
        WorkspaceHarness h;
        const auto from = h.open(QStringLiteral("notes/a.md"));
        // Three files named b.md in different places, so that a target resolved from the wrong
        // folder would open one of the others and fail the path check.
        h.file(QStringLiteral("notes/sub/b.md"));
        h.file(QStringLiteral("notes/b.md"));
        h.file(QStringLiteral("b.md"));
        // The row's name decides whether a folder is open: those starting with "folder" open notes
        // as the workspace folder. A renamed row would lose this step.
        if (QString(QTest::currentDataTag()).startsWith("folder")) {
            h.workspace.openFolder(QUrl::fromLocalFile(h.path(QStringLiteral("notes"))));
        }
        // Set after the linking document is open but before the link is followed, so it reaches
        // the document that the link opens.
        h.provider->prepareDocument = [](const QString&, FakeDocument& document) {
            document.tocScript.fallback =
                LinksHarness::headings({QStringLiteral("First"), QStringLiteral("Second")});
        };

        h.workspace.followLink(link(wiki, target, anchor), *from);
        QCOMPARE(h.workspace.documents().activeTab()->filePath(),
                 opened.isEmpty() ? from->filePath() : h.path(opened));
        QTEST(jumpOffset(h.workspace.documents().activeTab()), "jump");
        QTEST(noticeText(h.workspace), "notice");
    }

    void aLinkToAHeadingStaysInTheDocument_data() {
        QTest::addColumn<bool>("withIndex");
        QTest::addColumn<bool>("wiki");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("anchor");
        // "#setup" reaches the workspace as the preview reads it, or as the
        // core's link of an empty destination with an anchor.
        QTest::newRow("#anchor with an index") << true << true << "#setup"
                                               << "setup";
        QTest::newRow("#anchor without one") << false << true << "#setup"
                                             << "setup";
        // The anchor is written as the title here, "Setup", and not as its slug. Both forms have
        // to find the heading.
        QTest::newRow("an empty target") << true << false << ""
                                         << "Setup";
        // With no separate anchor, the part after the # in the target is used.
        QTest::newRow("#anchor only in the target") << true << true << "#setup"
                                                    << "";
    }
    void aLinkToAHeadingStaysInTheDocument() {
        QFETCH(bool, withIndex);
        QFETCH(bool, wiki);
        QFETCH(QString, target);
        QFETCH(QString, anchor);
        LinksHarness h;
        const auto index = withIndex ? h.attach() : nullptr;
        h.giveDocumentsHeadings({QStringLiteral("Intro"), QStringLiteral("Setup")});
        const auto from = h.open(QStringLiteral("a.md"));
        // Opened second, so b.md is the active tab when the link is followed. The jump must go to
        // the document that holds the link, not to the active one.
        h.open(QStringLiteral("b.md"));

        h.workspace.followLink(link(wiki, target, anchor), *from);
        // "Setup" is the second heading, at offset 10.
        QCOMPARE(jumpOffset(from), 10);
        QCOMPARE(h.workspace.documents().tabs().size(), 2);
        QVERIFY(!h.workspace.prompts().pendingCreateLink() && !h.workspace.prompts().lastNotice());
        if (index) {
            // The link stays in its document, so the index is not asked, even though one is
            // attached.
            QVERIFY(index->resolveLinkCalls.empty());
        }
    }

    void anchorsMatchATitleOrItsSlug_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<qint64>("jump");
        const QString intro = QStringLiteral("Intro");
        // Only the case differs, and the title matches as a whole. A slug would have lost the
        // exclamation mark.
        QTest::newRow("the title in any case")
            << QStringList{intro, "my heading!"} << "My Heading!" << 10ll;
        // The slug is the title in lower case, with the ! dropped and the space turned into a
        // dash.
        QTest::newRow("the slug") << QStringList{intro, "My Heading!"} << "my-heading" << 10ll;
        // White space around the anchor, the line break included, is removed first. The result 0
        // is a real jump to the first heading, not a missing one.
        QTest::newRow("trimmed") << QStringList{intro} << " intro\n" << 0ll;
        // Trimming leaves nothing, and an empty anchor matches no heading.
        QTest::newRow("spaces only") << QStringList{intro} << "   " << -1ll;
        // The slug of "A b" is a-b, and the title after it is a-b literally. The earlier heading
        // wins at 10, so document order counts for more than an exact title.
        QTest::newRow("the first of equal slugs")
            << QStringList{intro, "A b", "a-b"} << "a-b" << 10ll;
        // Letters keep their script and their accents. The long dash is dropped but the spaces on
        // both sides of it stay, which gives the two dashes before the ω.
        QTest::newRow("letters and numbers of any script")
            << QStringList{"Über Straße 2 — Ω"} << "über-straße-2--ω" << 0ll;
        // Only the space becomes a dash. The tab between "Tab" and "here" disappears without a
        // trace.
        QTest::newRow("other white space is dropped")
            << QStringList{"Tab\there"} << "tabhere" << 0ll;
        // The space, the hyphen and the other space each give one dash, so the slug has three.
        QTest::newRow("dashes are not collapsed") << QStringList{"a - b"} << "a---b" << 0ll;
        QTest::newRow("so a collapsed slug misses") << QStringList{"a - b"} << "a-b" << -1ll;
        QTest::newRow("no heading") << QStringList{intro} << "outro" << -1ll;
    }
    void anchorsMatchATitleOrItsSlug() {
        QFETCH(QStringList, titles);
        QFETCH(QString, anchor);
        LinksHarness h;
        h.giveDocumentsHeadings(titles);
        const auto tab = h.open(QStringLiteral("a.md"));
        // Called directly, without a link, so the row tests the matching alone.
        h.workspace.jumpToAnchor(anchor, tab.get());
        QTEST(jumpOffset(tab), "jump");
    }

    // --- Creating a link's target -----------------------------------------------

    void answeringYesCreatesTheTargetAndOpensIt() {
        LinksHarness h;
        h.attach();
        // The question is set by hand, so this test does not depend on how followLink comes to ask
        // it.
        h.workspace.prompts().setPendingCreateLink(
            PendingCreateLink{.suggestedPath = "New Note.md"});
        h.workspace.confirmCreateLink();
        QVERIFY(!h.workspace.prompts().pendingCreateLink());
        const QString created = h.path(QStringLiteral("New Note.md"));
        QCOMPARE(h.fileCreator->calls.size(), 1);
        // The creator gets the full path inside the folder and an empty text: the new note starts
        // with no content.
        QCOMPARE(h.fileCreator->calls[0], std::pair(created, std::string()));
        QCOMPARE(h.workspace.documents().activeTab()->filePath(), created);
    }

    void aFailedCreationOpensNothing() {
        LinksHarness h;
        h.attach();
        // Makes the fake creator fail with the shared I/O error, whose text "disk gone" is
        // expected in the alert below.
        h.fileCreator->failure = ioError;
        h.workspace.prompts().setPendingCreateLink(
            PendingCreateLink{.suggestedPath = "notes/New.md"});
        h.workspace.confirmCreateLink();
        // The question is gone even though the creation failed; the alert takes its place.
        QVERIFY(!h.workspace.prompts().pendingCreateLink());
        // The title shows only the file's name, without the notes/ folder.
        QCOMPARE(alertTitle(h.workspace), QString("Couldn’t create New.md"));
        QCOMPARE(h.workspace.prompts().errorAlert()->message, QString("disk gone"));
        QVERIFY(h.workspace.documents().tabs().isEmpty());
    }

    void withoutAFileCreatorTheTargetIsOpened() {
        LinksHarness h;
        // A second workspace built from the harness's parts, as the harness's own has a file
        // creator. The null is in that creator's place.
        Workspace workspace(h.provider, h.stateStore, h.sessionStore, h.recents, h.preferences,
                            nullptr, h.scheduler);
        // Needed before the answer, because the suggested path is turned into a file within this
        // folder.
        workspace.openFolder(QUrl::fromLocalFile(h.folder));
        workspace.prompts().setPendingCreateLink(PendingCreateLink{.suggestedPath = "b.md"});
        workspace.confirmCreateLink();
        // With nobody to create the file, the workspace goes straight to opening it, and the
        // provider is asked for the full path once.
        QCOMPARE(h.provider->openCalls, QStringList{h.path(QStringLiteral("b.md"))});
        QCOMPARE(workspace.documents().tabs().size(), 1);
    }

    void aTargetOutsideTheFolderIsNeverCreated_data() {
        QTest::addColumn<QString>("suggested");
        QTest::newRow("up") << "../x.md";
        // This path cleans to x.md inside the folder, and yet it is refused. Creating is stricter
        // than urlForIndexPath, which accepts a .. that stays inside.
        QTest::newRow("up inside") << "notes/../x.md";
        QTest::newRow("absolute") << "/tmp/x.md";
        // An empty path names the folder itself, which cannot be created as a file.
        QTest::newRow("empty") << "";
    }
    void aTargetOutsideTheFolderIsNeverCreated() {
        QFETCH(QString, suggested);
        LinksHarness h;
        h.attach();
        h.workspace.prompts().setPendingCreateLink(PendingCreateLink{.suggestedPath = suggested});
        h.workspace.confirmCreateLink();
        // A refused answer still takes the question away, so it does not stay on screen with
        // nothing to do.
        QVERIFY(!h.workspace.prompts().pendingCreateLink());
        QVERIFY(h.fileCreator->calls.isEmpty());
        // The refusal also stops the opening step, which would otherwise run when no file creator
        // is there.
        QVERIFY(h.provider->openCalls.isEmpty());
    }

    void answersClearOnlyTheQuestionTheyShowed() {
        LinksHarness h;
        Workspace& w = h.workspace;
        w.prompts().setPendingCreateLink(PendingCreateLink{.suggestedPath = "a.md"});
        // All three prompts are set at once, to show that each is cleared by its own call and id.
        // The plan can stay empty because the rename is not carried out.
        w.prompts().setPendingRename(
            PendingRename{.oldPath = "a.md", .newPath = "b.md", .plan = {}});
        w.prompts().setDiffSession(QSharedPointer<quillet::app::DiffSession>::create(
            h.open(QStringLiteral("a.md")),
            quillet::app::DiffSession::Target{quillet::app::DiffSession::Target::Disk{}}));
        // A new random id belongs to none of the three. It plays the part of a late answer to a
        // question that another has since replaced, which must leave the newer one alone.
        const QUuid stale = QUuid::createUuid();
        w.prompts().cancelPendingCreateLink(stale);
        w.prompts().cancelPendingRename(stale);
        w.prompts().dismissDiffSession(stale);
        QVERIFY(w.prompts().pendingCreateLink() && w.prompts().pendingRename() &&
                w.prompts().diffSession());

        // Each id is read from the prompt that is showing now, so this time the calls match and
        // clear it.
        w.prompts().cancelPendingCreateLink(w.prompts().pendingCreateLink()->id);
        w.prompts().cancelPendingRename(w.prompts().pendingRename()->id);
        w.prompts().dismissDiffSession(w.prompts().diffSession()->id());
        QVERIFY(!w.prompts().pendingCreateLink() && !w.prompts().pendingRename() &&
                !w.prompts().diffSession());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(WorkspaceLinksTest)
#include "workspace_links_test.moc"
