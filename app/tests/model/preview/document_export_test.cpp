/*
 * Checks the HTML export, the opening of preview links and the plain text gathered from a
 * document's blocks, with fakes in place of the core and the file panel. An export test queues the
 * core's answer and the panel's answer first, because exportHTML runs through to the end in one
 * call. The outcome is then read from four places: the panel's requests, the file on disk, the
 * workspace's prompts and the captured log. The plain text tests need no workspace and hand blocks
 * straight to a fake document.
 */
#include "LogCapture.h"
#include "ScriptedFilePanels.h"
#include "WorkspaceHarness.h"
#include "preview/DocumentExport.h"
#include "preview/PreviewLinks.h"
#include "support/UserMessage.h"

#include <QFile>
#include <QTest>

using quillet::api::FfiBlockMarkup;
using quillet::api::FfiError;
using quillet::app::exportedHTMLName;
using quillet::app::ExportFileType;
using quillet::app::exportHTML;
using quillet::app::LogCapture;
using quillet::app::PreviewLinkActions;
using quillet::app::printableText;
using quillet::app::ScriptedFilePanels;
using quillet::app::userMessage;
using quillet::app::WorkspaceHarness;
using quillet::app::workspaceLinkActions;
using quillet::app::writeUTF8;

// Qt Test keeps column values by meta type, and the printableText table has a column of this type.
Q_DECLARE_METATYPE(std::vector<FfiBlockMarkup>)

namespace {

// A file that can't be opened reads as empty, so a missing file and an empty one look the same
// here. A test for absence has to ask QFile::exists instead.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A block of the core's markup: its range and display text.
FfiBlockMarkup shown(std::uint64_t start, std::uint64_t end, std::string text) {
    // The start offset fills the first and last fields as well as the range, and the four fields
    // between the range and the text stay empty.
    return FfiBlockMarkup{start, start, end, {}, {}, {}, {}, std::move(text), start};
}

// Answers lenUtf16, markup and slice from the text and blocks given.
void serve(quillet::app::FakeDocument& document, const QString& text,
           std::vector<FfiBlockMarkup> blocks) {
    // QString counts UTF-16 units, so its size is the length asked for. The hooks hold copies of
    // the text and blocks and don't depend on the caller's variables.
    document.onLenUtf16 = [text] { return std::uint64_t(text.size()); };
    // The range asked for is ignored: every call gets all the blocks.
    document.onMarkup = [blocks](std::uint64_t, std::uint64_t) { return blocks; };
    // The end is exclusive: 22 to 26 takes 4 units from position 22.
    document.onSlice = [text](std::uint64_t start, std::uint64_t end) {
        return text.mid(qsizetype(start), qsizetype(end - start)).toStdString();
    };
}

} // namespace

class DocumentExportTest : public QObject {
    Q_OBJECT
private slots:
    // Only what follows the last dot is replaced, and a name without an extension gains one. A dot
    // at the very start doesn't count as an extension, so ".md" is kept whole and becomes
    // ".md.html".
    void suggestedNames_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("md") << "notes.md"
                            << "notes.html";
        QTest::newRow("no extension") << "README"
                                      << "README.html";
        QTest::newRow("last extension only") << "a.tar.md"
                                             << "a.tar.html";
        QTest::newRow("dot file") << ".md"
                                  << ".md.html";
    }
    void suggestedNames() {
        QFETCH(QString, fileName);
        QTEST(exportedHTMLName(fileName), "expected");
    }

    void exportWritesThePageAndReportsIt() {
        WorkspaceHarness h;
        const auto tab = h.open("notes.md");
        // The text has a non-ASCII letter so that the comparison of the file's bytes below also
        // proves the encoding.
        h.document(tab)->exportHtmlScript.then("<p>é</p>");
        ScriptedFilePanels panels;
        const QString target = h.path("out.html");
        // The chosen name differs from the suggested one, which shows that the file and the notice
        // follow the panel's answer and not the note's name.
        panels.answers.push_back(QUrl::fromLocalFile(target));

        exportHTML(*tab, true, panels, &h.workspace);

        QCOMPARE(h.document(tab)->exportHtmlCalls.size(), 1u);
        QCOMPARE(h.document(tab)->exportHtmlCalls[0].inlineAssets, true);
        QCOMPARE(panels.requests.size(), 1);
        // The panel opens beside the note, under the note's name.
        QCOMPARE(panels.requests[0].suggestedName, h.path("notes.html"));
        QCOMPARE(panels.requests[0].exportType, ExportFileType::html);
        QCOMPARE(contents(target), QString("<p>é</p>").toUtf8());
        // A failed QVERIFY leaves the test, so the lines below never reach into a missing notice.
        QVERIFY(h.workspace.prompts().lastNotice());
        QCOMPARE(h.workspace.prompts().lastNotice()->message, "Exported “out.html”.");
        QVERIFY(!h.workspace.prompts().lastNotice()->actionTitle);
        QVERIFY(!h.workspace.prompts().errorAlert());
    }

    void aLinkTheDesktopCannotOpenShowsANotice() {
        WorkspaceHarness h;
        QList<QUrl> asked;
        bool opens = true;
        // The opener holds both locals by reference: changing opens later alters its next answer,
        // and both must outlive links. openExternal passes the opener's result back, and only a
        // refusal leaves a notice.
        const PreviewLinkActions links = workspaceLinkActions(h.workspace, [&](const QUrl& url) {
            asked << url;
            return opens;
        });
        QVERIFY(links.openExternal(QUrl("https://example.com/a")));
        QVERIFY(!h.workspace.prompts().lastNotice());
        opens = false;
        QVERIFY(!links.openExternal(QUrl("mailto:someone@example.com")));
        QCOMPARE(asked.size(), 2);
        QVERIFY(h.workspace.prompts().lastNotice());
        QCOMPARE(h.workspace.prompts().lastNotice()->message,
                 "Couldn’t open “mailto:someone@example.com”: no application is set up to "
                 "open it.");
    }

    void aFailedCoreExportShowsNoPanel() {
        WorkspaceHarness h;
        const auto tab = h.open("notes.md");
        const FfiError failure{FfiError::Io{"render broke"}};
        h.document(tab)->exportHtmlScript.thenThrow(failure);
        ScriptedFilePanels panels;
        // The capture has to exist before the export runs, or the line it logs would be missed.
        LogCapture log;

        exportHTML(*tab, true, panels, &h.workspace);

        // The core renders before the user is asked for a target, so a failed render never opens
        // the panel.
        QVERIFY(panels.requests.isEmpty());
        QVERIFY(h.workspace.prompts().errorAlert());
        QCOMPARE(h.workspace.prompts().errorAlert()->title, "Couldn’t export HTML");
        QCOMPARE(h.workspace.prompts().errorAlert()->message, userMessage(failure));
        const auto lines = log.lines(u"com.quillet.Quillet.export");
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines[0].type, QtCriticalMsg);
        QVERIFY(lines[0].message.startsWith("export HTML failed: "));
        QVERIFY(!h.workspace.prompts().lastNotice());
    }

    void aFailedWriteShowsTheFileSystemsError() {
        WorkspaceHarness h;
        const auto tab = h.open("notes.md");
        h.document(tab)->exportHtmlScript.then("<p/>");
        ScriptedFilePanels panels;
        // Neither folder in this path has been created, and the export doesn't create them, so
        // rendering and choosing succeed and only the write fails.
        panels.answers.push_back(QUrl::fromLocalFile(h.path("missing/folder/notes.html")));
        LogCapture log;

        exportHTML(*tab, true, panels, &h.workspace);

        QVERIFY(h.workspace.prompts().errorAlert());
        QCOMPARE(h.workspace.prompts().errorAlert()->title, "Couldn’t export HTML");
        QVERIFY(!h.workspace.prompts().errorAlert()->message.isEmpty());
        // The alert must carry the write's own error, not the wording userMessage gives a core Io
        // error that has no detail.
        QVERIFY(h.workspace.prompts().errorAlert()->message !=
                userMessage(FfiError{FfiError::Io{""}}));
        const auto lines = log.lines(u"com.quillet.Quillet.export");
        QCOMPARE(lines.size(), 1);
        // The log line repeats the alert's message word for word after its prefix.
        QCOMPARE(lines[0].message,
                 "write HTML failed: " + h.workspace.prompts().errorAlert()->message);
        QVERIFY(!h.workspace.prompts().lastNotice());
    }

    void aCancelledPanelOrNoWorkspaceChangesNothing() {
        WorkspaceHarness h;
        const auto tab = h.open("notes.md");
        // Two answers, used up in order: the first export below gets the HTML, the second gets the
        // error.
        h.document(tab)->exportHtmlScript.then("<p/>").thenThrow(FfiError{FfiError::Io{"x"}});
        // No answer is queued, which the panel reports as a cancel.
        ScriptedFilePanels panels;

        exportHTML(*tab, true, panels, &h.workspace); // cancelled
        QCOMPARE(panels.requests.size(), 1);
        // The suggested name is checked, since no other path was ever chosen.
        QVERIFY(!QFile::exists(h.path("notes.html")));
        QVERIFY(!h.workspace.prompts().errorAlert());
        QVERIFY(!h.workspace.prompts().lastNotice());

        // Made after the cancelled export, so the single line counted below comes from the second
        // one.
        LogCapture log;
        exportHTML(*tab, true, panels, nullptr); // failure without a workspace: logged only
        QCOMPARE(log.lines(u"com.quillet.Quillet.export").size(), 1);
        QVERIFY(!h.workspace.prompts().errorAlert());
    }

    void writeReplacesAnExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("page.html");
        // The result is empty on success and holds an error on failure, hence the negation.
        QVERIFY(!writeUTF8("first", QUrl::fromLocalFile(path)));
        QVERIFY(!writeUTF8("ä", QUrl::fromLocalFile(path)));
        // The letter takes two bytes in UTF-8. Comparing the whole content shows that nothing of
        // the longer "first" is left behind.
        QCOMPARE(contents(path), QByteArray("\xC3\xA4"));
        // A folder in the way: the write fails and leaves it.
        QVERIFY(writeUTF8("x", QUrl::fromLocalFile(dir.path())));
    }

    void printableText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<FfiBlockMarkup>>("blocks");
        QTest::addColumn<QString>("expected");

        // Blocks with an empty display text, here 0 to 13 and 28 to 32, add neither text nor a
        // blank line, so three of the five blocks remain.
        const QString doc = "---\na: 1\n---\n# Title\n\nBody\n\n---\n\n- item\n";
        //                   0          13 14     22 23  28 29  33  34 35
        QTest::newRow("the core's display texts, blank line apart")
            << doc
            << std::vector<FfiBlockMarkup>{shown(0, 13, ""), shown(13, 21, "Title"),
                                           shown(22, 27, "Body"), shown(28, 32, ""),
                                           shown(33, 40, "item")}
            << "Title\n\nBody\n\nitem";
        // 2 + 10001 + 2 units make the block's end of 10005. The expected text drops the two line
        // breaks at the end and keeps the "# ", so the block's display text "x" is not used.
        const QString longLine = "# " + QString(10001, u'x') + "\n\n";
        QTest::newRow("a very long line: the raw text")
            << longLine << std::vector<FfiBlockMarkup>{shown(0, 10005, "x")} << longLine.chopped(2);
        // Here the raw text comes back with its line break still on the end, unlike the long line
        // above.
        QTest::newRow("nothing printable: the raw text")
            << "---\n"
            << std::vector<FfiBlockMarkup>{shown(0, 4, "")} << "---\n";
        QTest::newRow("empty") << "" << std::vector<FfiBlockMarkup>{} << "";
    }
    void printableText() {
        QFETCH(QString, text);
        QFETCH(std::vector<FfiBlockMarkup>, blocks);
        quillet::app::FakeDocument document;
        serve(document, text, blocks);
        // The full name is needed: inside the class, printableText alone finds this slot, which
        // takes no arguments.
        QTEST(quillet::app::printableText(document), "expected");
    }

    void printableTextFallsBack() {
        quillet::app::FakeDocument document;
        serve(document, "# A\n\nB", {shown(0, 3, "A"), shown(5, 6, "B")});
        // A block whose slice fails is left out.
        document.onSlice = [](std::uint64_t start, std::uint64_t end) -> std::string {
            // The first block has its display text "A" at hand and is still dropped, so a block
            // counts only if its slice can be read too.
            if (start == 0 && end == 3) {
                throw FfiError{FfiError::Io{"x"}};
            }
            // A slice from 5 is the second block; the other one needed is the whole text, 0 to 6,
            // for the fallback further down.
            return start == 5 ? "B" : "# A\n\nB";
        };
        QCOMPARE(quillet::app::printableText(document), "B");
        // Failing markup: the full text.
        document.onMarkup = nullptr;
        // The hook is cleared above so that the scripted failure answers instead.
        document.markupScript.thenThrow(FfiError{FfiError::Io{"x"}});
        QCOMPARE(quillet::app::printableText(document), "# A\n\nB");
        // The full text failing too: empty.
        document.onSlice = nullptr;
        document.sliceScript.thenThrow(FfiError{FfiError::Io{"x"}});
        // The earlier markup failure was used up by the call before, so it is queued again along
        // with the slice's.
        document.markupScript.thenThrow(FfiError{FfiError::Io{"x"}});
        QCOMPARE(quillet::app::printableText(document), "");
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output must be included after it.
QTEST_MAIN(DocumentExportTest)
#include "document_export_test.moc"
