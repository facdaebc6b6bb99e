// Smart edits planned by the core and applied through the editor's document:
// the order in which Return, Tab and Backtab try their commands, plans as one
// undo step, failures, link and fence hints, pastes, images and links, over a
// recording fake of the core document (the real core converts HTML).
#include "EditorHarness.h"
#include "LogCapture.h"
#include "WorkspaceHarness.h"
#include "editor/EditorCommands.h"
#include "support/DesktopServices.h"
#include "support/UserMessage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using quillet::api::FfiEditCommand;
using quillet::api::FfiEditHints;
using quillet::api::FfiEditPlan;
using quillet::api::FfiError;
using quillet::api::FfiLineEnding;
using quillet::api::FfiLinkKind;
using quillet::api::FfiLinkTarget;
using quillet::api::FfiReplacement;
using quillet::api::FfiSelection;
using quillet::app::Clipboard;
using quillet::app::EditorAction;
using quillet::app::EditorCommands;
using quillet::app::EditorHarness;
using quillet::app::LogCapture;
using quillet::app::TextCommand;
using quillet::app::Workspace;
using quillet::app::WorkspaceHarness;
using Line = quillet::app::LogCapture::Line;

// Lets the key test's data table carry TextCommand values, since QTest stores its columns by meta
// type.
Q_DECLARE_METATYPE(quillet::app::TextCommand)

namespace {

// Compared in full with the category of captured lines, so renaming the editor's logging category
// breaks the failed-plan test.
const QString editorCategory = u"com.quillet.Quillet.editor"_s;

// Holds the clipboard in memory. writes counts calls to setText, not direct assignments to
// content, so a test can fill the clipboard and still tell whether the commands wrote to it.
struct FakeClipboard final : Clipboard {
    QString content;
    int writes = 0;
    QString text() const override { return content; }
    void setText(const QString& text) override {
        content = text;
        ++writes;
    }
};

// Without a selection the plan names no new caret. With a selection but no replacements it still
// counts as handled, unlike a plan that has neither.
FfiEditPlan plan(std::vector<FfiReplacement> replacements,
                 std::optional<FfiSelection> selection = std::nullopt) {
    return FfiEditPlan{std::move(replacements), selection};
}

// A plan that inserts the image its hints describe over the selection and
// selects its description, as the core does, and nothing when smart editing
// is off.
FfiEditPlan imagePlan(const FfiEditCommand& command, std::uint64_t, std::uint64_t start,
                      std::uint64_t end, const quillet::api::FfiEditSettings& settings,
                      const FfiEditHints& hints) {
    // The empty plan has no replacements and no selection, which the commands take as "not
    // handled".
    if (!settings.smartEnabled || !command.is<FfiEditCommand::insertImage>()) {
        return {};
    }
    // Skips the "![" in front of the description. With start 4 and the description "image-2" the
    // selection runs from 6 to 13. The length is taken after conversion to QString because offsets
    // count UTF-16 units: "é" is two bytes in the std::string but one unit. Both image hints must
    // be set, as they are read without a check.
    const std::uint64_t alt = start + 2;
    return plan({{start, end, "![" + *hints.imageAlt + "](" + *hints.imagePath + ")"}},
                FfiSelection{alt, alt + QString::fromStdString(*hints.imageAlt).size()});
}

// The tab's file lives in a temporary folder, made before the harness
// names it.
struct TabFolder {
    // A base class and not a member of CommandsFixture, because bases are constructed before
    // members and in the order they are listed. The folder therefore exists when the EditorHarness
    // base is given the file's address, and it is removed after that base is gone.
    QTemporaryDir folder;
};

// The commands of one editor over a bare document and a fake core document,
// the tab's file in a temporary folder.
struct CommandsFixture : TabFolder, EditorHarness {
    // Declared before commands, which keeps using this very object: tests change content after
    // construction and the commands see it. Members are destroyed in reverse order, so the
    // commands go first.
    FakeClipboard clipboard;
    std::unique_ptr<EditorCommands> commands;

    // A null workspace gives commands that can edit but have nowhere to open links or show
    // notices. Tests that pass one must declare its harness before the fixture, so that it
    // outlives the commands.
    explicit CommandsFixture(const QString& text, bool readOnly = false,
                             Workspace* workspace = nullptr,
                             FfiLineEnding ending = FfiLineEnding::lf)
        : EditorHarness(text, QUrl::fromLocalFile(folder.filePath(u"notes.md"_s)), readOnly,
                        ending) {
        commands = std::make_unique<EditorCommands>(*bridge, clipboard, workspace, scheduler);
    }
    // The editor's side of the text, with line breaks as the note has them, "\r\n" included. Tests
    // compare it with core->content, the fake's own copy, to see that an edit reached both.
    QString text() const { return bridge->coreText(); }
    // The commands the core was asked to plan, in order, since the calls were last cleared. The
    // local list hides the member of the same name.
    std::vector<FfiEditCommand> planned() const {
        std::vector<FfiEditCommand> commands;
        for (const auto& call : core->planCommandCalls) {
            commands.push_back(call.cmd);
        }
        return commands;
    }
    // Needs at least one recorded plan call, since back() on an empty vector is undefined.
    const FfiEditHints& lastHints() const { return core->planCommandCalls.back().hints; }
    QString asset(const QString& name) const { return folder.filePath(u"assets/"_s + name); }
    // A failed QVERIFY in this helper records the failure but returns from the helper alone, so
    // the calling test runs on.
    void writeAsset(const QString& name) const {
        QDir().mkpath(folder.filePath(u"assets"_s));
        QFile file(asset(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    // Also empty when the folder does not exist, so a test that cares about the folder itself has
    // to check for it separately.
    QStringList assets() const { return QDir(folder.filePath(u"assets"_s)).entryList(QDir::Files); }
};

// The caller owns the result, which has no parent; the tests wrap it in a unique_ptr. HTML is set
// only when given, so that a text-only paste does not announce an HTML format.
QMimeData* mime(const QString& text, const QString& html = {}) {
    auto* data = new QMimeData;
    data->setText(text);
    if (!html.isEmpty()) {
        data->setHtml(html);
    }
    return data;
}

// Encodes a tiny image in memory. The format is named because a buffer, unlike a file, has no
// extension to take it from.
QByteArray pngBytes() {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Each test builds its own fixture, so no text, script or recorded call carries over. The fake
// core is steered in three ways: then() queues one answer, fallback answers calls with nothing
// queued, and an on... callback answers by function until it is set back to null.
class EditorCommandsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row names a key and the two commands it tries, in order. QTest pairs this function with
    // its test by the _data suffix.
    void keysTryTheirCommandsInOrderAndFallThroughOnEmptyPlans_data() {
        QTest::addColumn<TextCommand>("key");
        QTest::addColumn<FfiEditCommand>("first");
        QTest::addColumn<FfiEditCommand>("second");
        QTest::newRow("Return") << TextCommand::newline
                                << FfiEditCommand(FfiEditCommand::insertCode{})
                                << FfiEditCommand(FfiEditCommand::continueList{});
        QTest::newRow("Tab") << TextCommand::tab << FfiEditCommand(FfiEditCommand::tableNextCell{})
                             << FfiEditCommand(FfiEditCommand::indent{});
        QTest::newRow("Backtab") << TextCommand::backtab
                                 << FfiEditCommand(FfiEditCommand::tablePrevCell{})
                                 << FfiEditCommand(FfiEditCommand::outdent{});
    }
    void keysTryTheirCommandsInOrderAndFallThroughOnEmptyPlans() {
        QFETCH(TextCommand, key);
        QFETCH(FfiEditCommand, first);
        QFETCH(FfiEditCommand, second);
        CommandsFixture f(u"- item"_s);
        f.bridge->select(6, 6);

        // Both plans empty: the view does its usual thing.
        QVERIFY(!f.commands->handleTextCommand(key));
        // With nothing scripted, both plans come back empty, so the second command is asked as
        // well before the key is given up.
        QCOMPARE(f.planned(), (std::vector{first, second}));
        // Refers into the recorded calls, so it must be read before they are cleared further down.
        // The settings checked are those of a tab nobody has configured.
        const auto& call = f.core->planCommandCalls.front();
        QCOMPARE(call.offset, std::uint64_t(6));
        QCOMPARE(call.settings.smartEnabled, true);
        QCOMPARE(int(call.settings.indentWidth), 2);
        QCOMPARE(call.settings.markerStyle, quillet::api::FfiBulletStyle::dash);

        // A failed first attempt falls through like an empty one.
        f.core->planCommandCalls.clear();
        // The throw answers the first command and the plan the second. Inserting the three
        // characters "\n- " at 6 puts the caret at 9. The same plan serves all three keys, as the
        // fake does not look at the command.
        f.core->planCommandScript.thenThrow(FfiError{FfiError::Io{"x"}})
            .then(plan({{6, 6, "\n- "}}, FfiSelection{9, 9}));
        {
            LogCapture log;
            QVERIFY(f.commands->handleTextCommand(key));
        }
        QCOMPARE(f.planned(), (std::vector{first, second}));
        QCOMPARE(f.text(), u"- item\n- "_s);
        QCOMPARE(f.core->content, f.text());

        // A handled first attempt ends the key.
        f.core->planCommandCalls.clear();
        // No replacements, yet a selection: this counts as handled, moves the caret to 0 and keeps
        // the second command from being asked.
        f.core->planCommandScript.then(plan({}, FfiSelection{0, 0}));
        QVERIFY(f.commands->handleTextCommand(key));
        QCOMPARE(f.planned(), std::vector{first});
        QCOMPARE(f.bridge->selection(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    }

    // The language is the core's reading of the fence at the caret, asked
    // before the plan completes it.
    void returnOnAFenceRemembersItsLanguageAsTheNextHint() {
        // Offset 12 is the end of the fence line: three backticks, "~js", a space and "title". The
        // tab starts with "py" so that the hint sent with this Return can be told from the
        // language remembered after it.
        CommandsFixture f(u"```~js title\n"_s);
        f.tab->setLastFenceLanguage(u"py"_s);
        f.bridge->select(12, 12);
        quillet::api::FfiContext context;
        // The remembered language comes from this context and not from the commands reading the
        // text themselves.
        context.codeFence = quillet::api::FfiCodeFenceContext{"~js", "`", 0};
        f.core->contextAtScript.then(context);
        // Adds an empty line and the closing fence; caret 13 is on the empty line between the two
        // fences.
        f.core->planCommandScript.then(plan({{12, 12, "\n\n```"}}, FfiSelection{13, 13}));
        QVERIFY(f.commands->handleTextCommand(TextCommand::newline));
        QCOMPARE(f.lastHints().lastLanguage, std::optional<std::string>("py"));
        // One question, at the caret's offset before the edit. Asked after the plan, the caret
        // would be at 13, inside the block.
        QCOMPARE(f.core->contextAtCalls.size(), std::size_t(1));
        QCOMPARE(f.core->contextAtCalls[0].offset, std::uint64_t(12));
        QCOMPARE(f.tab->lastFenceLanguage(), std::optional<QString>(u"~js"_s));

        // Not remembered when the plan is not handled.
        f.bridge->select(0, 0);
        f.document.setPlainText(u"~~~ rust"_s);
        // Changes made directly to the document reach the core on the scheduler's next turn, so it
        // has to run before the core is asked about the new text.
        f.scheduler.advance(0ms);
        f.bridge->select(8, 8);
        // No plan is scripted, so Return is not handled and "~js" has to survive even though the
        // caret is on another fence.
        QVERIFY(!f.commands->handleTextCommand(TextCommand::newline));
        QCOMPARE(f.tab->lastFenceLanguage(), std::optional<QString>(u"~js"_s));
    }

    void aPlanOfThreeReplacementsIsOneUndoStepAndSkipsStaleRanges() {
        CommandsFixture f(u"one two three"_s);
        f.bridge->select(4, 7);
        // Last position first, as the core lists them; one range is stale.
        f.core->planCommandScript.then(
            plan({{99, 100, "never"}, {8, 13, "**three**"}, {4, 7, "**two**"}, {0, 3, "**one**"}},
                 FfiSelection{6, 9}));
        // Working from the end backwards keeps the remaining offsets valid: wrapping 8–13 does not
        // move 4–7, and wrapping that does not move 0–3. The range 99–100 lies outside the 13
        // characters and is skipped without spoiling the others. The plan's selection counts in
        // the finished text, so 6 and 9 are used as they stand.
        QVERIFY(f.commands->performEditCommand(FfiEditCommand::toggleStrong{}, {}));
        QCOMPARE(f.text(), u"**one** **two** **three**"_s);
        QCOMPARE(f.core->content, f.text());
        QCOMPARE(f.bridge->selection(), (std::pair<std::uint64_t, std::uint64_t>{6, 9}));

        // One undo takes back all three replacements, and no further step is left, so loading the
        // text did not create one either.
        f.document.undo();
        QCOMPARE(f.text(), u"one two three"_s);
        QVERIFY(!f.document.isUndoAvailable());
        // The undo is passed to the core on the next turn, not within undo() itself.
        f.scheduler.advance(0ms);
        QCOMPARE(f.core->content, u"one two three"_s);
    }

    void aPlanInCrLfTextKeepsItsLineBreaks() {
        CommandsFixture f(u"- a\r\n"_s);
        f.core->lineEndingScript.fallback = quillet::api::FfiLineEnding::crlf;
        // Loads again so that the bridge picks up the line ending scripted just before; the
        // fixture was built with the default "\n".
        f.bridge->load();
        f.bridge->select(3, 3);
        // Offsets towards the core count "\r\n" as two characters, while a text document holds a
        // line break as one. Inserting four characters at 3 gives the core's offset 7, which is
        // position 6 in the document; the bridge has to convert both ways.
        f.core->planCommandScript.then(plan({{3, 3, "\r\n- "}}, FfiSelection{7, 7}));
        QVERIFY(f.commands->handleTextCommand(TextCommand::newline));
        QCOMPARE(f.core->content, u"- a\r\n- \r\n"_s);
        QCOMPARE(f.text(), f.core->content);
        QCOMPARE(f.bridge->selection(), (std::pair<std::uint64_t, std::uint64_t>{7, 7}));
        QCOMPARE(f.core->planCommandCalls.back().settings.dominantEnding,
                 quillet::api::FfiLineEnding::crlf);
    }

    void aFailedPlanLogsTwoLinesAndIsNotHandled() {
        CommandsFixture f(u"text"_s);
        // Kept in a variable because the expected log lines are built from the same error: first
        // the technical description, then the wording for the user.
        const FfiError error{FfiError::Io{"disk gone"}};
        f.core->planCommandScript.thenThrow(error);
        LogCapture log;
        QVERIFY(!f.commands->performEditCommand(FfiEditCommand::toggleStrong{}, {}));
        QCOMPARE(log.lines(u"com.quillet"),
                 (QList<Line>{{editorCategory, QtCriticalMsg,
                               u"plan failed: "_s + quillet::app::describe(error)},
                              {editorCategory, QtCriticalMsg,
                               u"Couldn’t edit: "_s + quillet::app::userMessage(error)}}));
        QCOMPARE(f.text(), u"text"_s);
    }

    void aReadOnlyTabChangesNothingAndLogsNothing() {
        CommandsFixture f(u"text"_s, true);
        f.clipboard.content = u"https://x.org"_s;
        // A fallback plan would change the text if the core were asked, so the unchanged text
        // shows that the read-only check comes first. The clipboard is filled for the same reason:
        // an empty one would make the plain paste fail anyway.
        f.core->planCommandScript.fallback = plan({{0, 0, "x"}});
        LogCapture log;
        f.commands->perform(EditorAction::toggleStrong);
        QVERIFY(!f.commands->handleTextCommand(TextCommand::newline));
        QVERIFY(!f.commands->pastePlainText());
        std::unique_ptr<QMimeData> html(mime(u"x"_s, u"<b>x</b>"_s));
        QVERIFY(!f.commands->handlePaste(*html, false));
        QVERIFY(!f.commands->insertPastedImage(pngBytes()));
        QVERIFY(f.core->planCommandCalls.empty());
        QVERIFY(log.lines().isEmpty());
        QCOMPARE(f.text(), u"text"_s);
        QVERIFY(f.assets().isEmpty());
    }

    void insertLinkTakesTheClipboardAddressAndLeavesExactlyIt() {
        CommandsFixture f(u"word"_s);
        f.bridge->select(0, 4);
        // The blanks and the line break around the address are trimmed for the hint, and the
        // trimmed address is written back to the clipboard.
        f.clipboard.content = u"  https://x.org/a \n"_s;
        f.core->planCommandScript.then(plan({{0, 4, "[word](https://x.org/a)"}}));
        f.commands->perform(EditorAction::insertLink);
        QCOMPARE(f.lastHints().linkUrl, std::optional<std::string>("https://x.org/a"));
        QCOMPARE(f.clipboard.content, u"https://x.org/a"_s);
        QCOMPARE(f.text(), u"[word](https://x.org/a)"_s);

        // Text with a space inside is no address; the core plans without one.
        f.clipboard = FakeClipboard{};
        // Replacing the fake by assignment keeps the same object for the commands and sets writes
        // back to 0; filling content directly leaves it there.
        f.clipboard.content = u"https://x.org/a b"_s;
        f.core->planCommandScript.then(plan({{0, 0, "[]()"}}));
        f.commands->perform(EditorAction::insertLink);
        QCOMPARE(f.lastHints().linkUrl, std::nullopt);
        QCOMPARE(f.clipboard.writes, 0);
    }

    // Surrounding white space is trimmed, while white space inside, a no-break space included,
    // rules the text out. The scheme is matched without regard to case but returned as typed.
    void linkURL_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link"); // empty: none
        QTest::newRow("trimmed") << u"\t https://x.org/a?b=1 \n"_s << u"https://x.org/a?b=1"_s;
        QTest::newRow("upper-case scheme") << u"HTTP://x.org"_s << u"HTTP://x.org"_s;
        QTest::newRow("mailto") << u"mailto:a@x.org"_s << u"mailto:a@x.org"_s;
        QTest::newRow("inner space") << u"https://x.org/a b"_s << QString();
        QTest::newRow("inner no-break space") << u"https://x.org/a\u00A0b"_s << QString();
        QTest::newRow("other scheme") << u"ftp://x.org"_s << QString();
        QTest::newRow("no scheme") << u"x.org/a"_s << QString();
        QTest::newRow("empty") << u"  "_s << QString();
    }
    void linkURL() {
        QFETCH(QString, text);
        QFETCH(QString, link);
        // A missing link is turned into the empty string that the table uses for "none".
        QCOMPARE(EditorCommands::linkURL(text).value_or(QString()), link);
    }

    void pastesChooseInOrder() {
        CommandsFixture f(u"ab"_s);
        // Selects the "a", so the first paste has to replace the selection and not merely insert:
        // "ab" becomes "boldb", with the caret at 4 behind the pasted word.
        f.bridge->select(0, 1);
        std::unique_ptr<QMimeData> html(mime(u"bold"_s, u"<p><b>bold</b></p>"_s));

        // Alt held: the plain text, even with HTML there.
        QVERIFY(f.commands->handlePaste(*html, true));
        QCOMPARE(f.text(), u"boldb"_s);
        QCOMPARE(f.bridge->selection(), (std::pair<std::uint64_t, std::uint64_t>{4, 4}));

        // HTML becomes Markdown through the core.
        QVERIFY(f.commands->handlePaste(*html, false));
        // The paragraph element makes this block content, which ends with a line break; the
        // richPaste test below covers inline markup, which gets none.
        QCOMPARE(f.text(), u"bold**bold**\nb"_s);
        QCOMPARE(f.core->content, f.text());
        // Converted HTML goes in directly, without asking the core for an edit plan.
        QVERIFY(f.core->planCommandCalls.empty());

        // A link pasted over a selection makes a link of it; with nothing
        // selected the view pastes the text itself.
        std::unique_ptr<QMimeData> url(mime(u" https://x.org "_s));
        QVERIFY(!f.commands->handlePaste(*url, false));
        // With just a caret, the address is not even offered to the core as a link.
        QVERIFY(f.core->planCommandCalls.empty());
        f.bridge->select(0, 4);
        f.core->planCommandScript.then(plan({{0, 4, "[bold](https://x.org)"}}));
        QVERIFY(f.commands->handlePaste(*url, false));
        // The hint carries the trimmed address although the pasted text had blanks around it.
        QCOMPARE(f.lastHints().linkUrl, std::optional<std::string>("https://x.org"));
        QCOMPARE(f.text(), u"[bold](https://x.org)**bold**\nb"_s);

        // Plain text is left to the view.
        std::unique_ptr<QMimeData> plain(mime(u"just text"_s));
        QVERIFY(!f.commands->handlePaste(*plain, false));
    }

    // Plain text goes in as the core pastes it where the caret is (inside a
    // table with its pipes escaped), by every way of pasting plain text.
    void plainTextGoesInAsTheCorePastesIt() {
        CommandsFixture f(u"| a |\n|---|\n"_s);
        // Offset 3 is right behind the "a" in the cell.
        f.bridge->select(3, 3);
        // The C++ literal stands for the four characters x\|y. They replace the pasted text, so
        // the caret moves from 3 to 7.
        f.core->pasteTextScript.then(std::string("x\\|y"));
        std::unique_ptr<QMimeData> plain(mime(u"x|y"_s));
        QVERIFY(f.commands->handlePaste(*plain, false));
        QCOMPARE(f.text(), u"| ax\\|y |\n|---|\n"_s);
        // The core gets the caret's offset before the paste and the text as it was copied, not yet
        // escaped.
        QCOMPARE(f.core->pasteTextCalls.back().offset, 3u);
        QCOMPARE(f.core->pasteTextCalls.back().text, std::string("x|y"));

        // The next two pastes go in at the caret the one before left: the first at 7, the second
        // at 9, each adding the two characters \|. One comes through Alt, the other through the
        // paste command that reads the clipboard.
        f.core->pasteTextScript.then(std::string("\\|"));
        QVERIFY(f.commands->handlePaste(*plain, true));
        f.clipboard.content = u"|"_s;
        f.core->pasteTextScript.then(std::string("\\|"));
        QVERIFY(f.commands->pastePlainText());
        QCOMPARE(f.text(), u"| ax\\|y\\|\\| |\n|---|\n"_s);

        // Where the core pastes the text as it is, the view pastes it.
        QVERIFY(!f.commands->handlePaste(*plain, false));
        // Three pastes the commands handled and one they left to the view: the core is asked in
        // each case, and its answer decides who pastes.
        QCOMPARE(f.core->pasteTextCalls.size(), 4u);
    }

    void richPasteFollowsTheWorkspaceSetting() {
        WorkspaceHarness harness;
        harness.preferences.setRichPasteEnabled(false);
        CommandsFixture f(u""_s, false, &harness.workspace);
        std::unique_ptr<QMimeData> html(mime(u"bold"_s, u"<b>bold</b>"_s));
        QVERIFY(!f.commands->handlePaste(*html, false));
        // The same commands object follows the change, so the setting is read at the time of the
        // paste and not kept from construction.
        harness.preferences.setRichPasteEnabled(true);
        QVERIFY(f.commands->handlePaste(*html, false));
        // Inline markup pastes inline: no line break after it.
        QCOMPARE(f.text(), u"**bold**"_s);
    }

    // Qt's copies open with a document type declaration: it is left out,
    // while one further in stays the page's text.
    void richPasteLeavesOutTheDocumentType() {
        // Lets Qt write the HTML itself, so the test sees the form a copy from a Qt text view
        // really has.
        const QString copied = QTextDocumentFragment::fromHtml(u"<p>word</p>"_s).toHtml();
        // Guards the test's premise: without a declaration in the input, the next check would
        // prove nothing.
        QVERIFY(copied.contains(u"<!DOCTYPE"_s));
        std::unique_ptr<QMimeData> fromQt(mime(u"word"_s, copied));
        QCOMPARE(EditorCommands::richPasteMarkdown(*fromQt).value_or(u"none"_s), u"word\n"_s);
        std::unique_ptr<QMimeData> further(mime(u"x"_s, u"<p>x</p><!DOCTYPE y>"_s));
        QVERIFY(EditorCommands::richPasteMarkdown(*further)->contains(u"DOCTYPE"_s));
    }

    // A table the core will not rebuild says so; away from a table, and on a
    // table it aligns, nothing is said.
    void alignTableSaysWhyItRefuses() {
        WorkspaceHarness harness;
        CommandsFixture f(u"| a |\n|---|\n| 1 |\n"_s, false, &harness.workspace);
        bool inTable = true;
        // Captures inTable by reference, so flipping the variable later changes what the core
        // reports about the caret.
        f.core->onContextAt = [&](std::uint64_t) {
            quillet::api::FfiContext context{};
            if (inTable) {
                context.table = quillet::api::FfiTableContext{0, 0, {}};
            }
            return std::optional(context);
        };
        // Gives the empty string when no notice has been shown, so both cases can be compared as
        // text.
        const auto notice = [&] {
            const auto& shown = harness.workspace.prompts().lastNotice();
            return shown ? shown->message : QString();
        };
        // The core's refusal is just an empty plan. Only together with a table at the caret does
        // it lead to a notice, which the two halves below tell apart.
        f.core->onPlanCommand = [](auto&&...) { return FfiEditPlan{}; };
        inTable = false;
        f.commands->perform(EditorAction::alignTable);
        QCOMPARE(notice(), QString());
        inTable = true;
        f.commands->perform(EditorAction::alignTable);
        QCOMPARE(notice(), EditorCommands::tableTooLargeToAlign);

        // The earlier notice stays until it is cleared; left in place, it would fail the last
        // check.
        harness.workspace.prompts().setLastNotice(std::nullopt);
        // Replaces the "a" at 2–3 with itself: the text stays the same, but the plan is not empty
        // and so counts as an alignment done.
        f.core->onPlanCommand = [](auto&&...) { return plan({{2, 3, "a"}}); };
        f.commands->perform(EditorAction::alignTable);
        QCOMPARE(notice(), QString());
    }

    // Pasted lines end as the note's own lines do, however they are pasted,
    // as lines the view pastes itself do: no "\n" lands in a "\r\n" note.
    void pastedLinesTakeTheNotesLineEnding() {
        CommandsFixture f(u"a\r\nb"_s, false, nullptr, FfiLineEnding::crlf);
        f.bridge->select(1, 1);
        // The plain text mixes the three kinds of line break, so a conversion that knows just one
        // of them fails.
        std::unique_ptr<QMimeData> lines(mime(u"x\ny\rz\r\n"_s, u"<p>p</p><p>q</p>"_s));
        QVERIFY(f.commands->handlePaste(*lines, true));
        QCOMPARE(f.text(), u"ax\r\ny\r\nz\r\n\r\nb"_s);
        // The pasted text grows to nine characters, x, y and z each followed by "\r\n"; put in at
        // 1, it leaves the caret at 10.
        QCOMPARE(f.bridge->selection(), (std::pair<std::uint64_t, std::uint64_t>{10, 10}));
        f.bridge->select(0, 0);
        QVERIFY(f.commands->handlePaste(*lines, false));
        f.clipboard.content = u"1\n2"_s;
        // Goes in at the caret the HTML paste left, behind "q\r\n", which is why "1" and "2" stand
        // before the "a" in the result.
        QVERIFY(f.commands->pastePlainText());
        QCOMPARE(f.text(), u"p\r\n\r\nq\r\n1\r\n2ax\r\ny\r\nz\r\n\r\nb"_s);
        QCOMPARE(f.core->content, f.text());
    }

    void pastePlainTextInsertsTheClipboardText() {
        CommandsFixture f(u"ab"_s);
        f.bridge->select(1, 1);
        QVERIFY(!f.commands->pastePlainText()); // nothing on the clipboard
        f.clipboard.content = u"<b>x</b>\ny"_s;
        QVERIFY(f.commands->pastePlainText());
        // The tags go in as literal text: ten characters inserted at 1, with the caret at 11
        // behind them.
        QCOMPARE(f.core->content, u"a<b>x</b>\nyb"_s);
        QCOMPARE(f.bridge->selection(), (std::pair<std::uint64_t, std::uint64_t>{11, 11}));
    }

    void aPastedImageTakesTheNextFreeNameInAssets() {
        CommandsFixture f(u"see "_s);
        // With image.png and image-1.png taken, the search for a free name has to go on to
        // image-2.png and overwrite neither.
        f.writeAsset(u"image.png"_s);
        f.writeAsset(u"image-1.png"_s);
        f.bridge->select(4, 4);
        f.core->onPlanCommand = imagePlan;
        const QByteArray png = pngBytes();
        std::unique_ptr<QMimeData> data(new QMimeData);
        data->setData(u"image/png"_s, png);
        QVERIFY(f.commands->handlePaste(*data, false));
        // The link is relative to the note's folder, and the description is the file name without
        // its extension.
        QCOMPARE(f.lastHints().imagePath, std::optional<std::string>("assets/image-2.png"));
        QCOMPARE(f.lastHints().imageAlt, std::optional<std::string>("image-2"));
        QCOMPARE(f.text(), u"see ![image-2](assets/image-2.png)"_s);
        QFile written(f.asset(u"image-2.png"_s));
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The clipboard's bytes are stored as they came, without decoding and encoding the image
        // again.
        QCOMPARE(written.readAll(), png);
    }

    void droppedImagesAreCopiedUnderSafeNamesEachItsOwnStep() {
        CommandsFixture f(u""_s);
        QTemporaryDir outside;
        // The two names show what changes on copying: the extension goes to lower case, a space
        // stays, and a dot inside the name becomes a dash.
        const QString photo = outside.filePath(u"Photo 1.JPG"_s);
        const QString dotted = outside.filePath(u"my.photo.png"_s);
        for (const QString& path : {photo, dotted}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Not image data at all: dropped files are copied as they are and judged without
            // decoding them.
            file.write("bytes");
        }
        f.core->onPlanCommand = imagePlan;
        LogCapture log; // the missing file
        QVERIFY(f.commands->handleDrop({QUrl::fromLocalFile(photo),
                                        QUrl::fromLocalFile(outside.filePath(u"gone.png"_s)),
                                        QUrl::fromLocalFile(dotted)}));
        // The missing file between the two is passed over without stopping the drop. The plan for
        // the first image leaves its description selected, 2 to 9, yet the second lands behind the
        // whole first image and does not replace that selection.
        QCOMPARE(f.text(), u"![Photo 1](assets/Photo 1.jpg)![my-photo](assets/my-photo.png)"_s);
        QStringList assets = f.assets();
        // Sorting the list by character code puts "P" before "m"; a folder listing may order names
        // without regard to case.
        assets.sort();
        QCOMPARE(assets, (QStringList{u"Photo 1.jpg"_s, u"my-photo.png"_s}));
        // Takes back the second image alone, as each dropped image is its own undo step.
        f.document.undo();
        QCOMPARE(f.text(), u"![Photo 1](assets/Photo 1.jpg)"_s);

        // Only image files are taken from a paste or drop.
        std::unique_ptr<QMimeData> textFile(new QMimeData);
        textFile->setUrls({QUrl::fromLocalFile(outside.filePath(u"notes.txt"_s))});
        f.core->planCommandCalls.clear();
        QVERIFY(!f.commands->handlePaste(*textFile, false));
        QVERIFY(f.core->planCommandCalls.empty());
    }

    void noImageFileIsLeftWhenNothingIsInserted() {
        CommandsFixture f(u"x"_s);
        QTemporaryDir outside;
        const QString source = outside.filePath(u"a.png"_s);
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        f.core->onPlanCommand = imagePlan;
        LogCapture log;

        // Smart editing off: the plan inserts nothing.
        f.tab->setSmartEditingEnabled(false);
        QVERIFY(!f.commands->insertPastedImage(pngBytes()));
        QVERIFY(!f.commands->handleDrop({QUrl::fromLocalFile(source)}));
        // Checks the folder itself, because an empty list of files would not show that one had
        // been created and left behind.
        QVERIFY(!QDir(f.folder.filePath(u"assets"_s)).exists());
        f.tab->setSmartEditingEnabled(true);

        // A plan whose only replacement is stale inserts nothing either.
        f.core->onPlanCommand = nullptr;
        // The text has one character, so 50–60 is out of range. The plan is not empty, which means
        // the commands must judge by what was really applied before they keep the file.
        f.core->planCommandScript.then(plan({{50, 60, "![image](assets/image.png)"}}));
        QVERIFY(!f.commands->insertPastedImage(pngBytes()));
        QVERIFY(f.assets().isEmpty());
        QCOMPARE(f.text(), u"x"_s);
        // Inserting nothing is an ordinary outcome and is not reported as a failure.
        QVERIFY(log.lines().isEmpty());
    }

    void imagesThatCannotBeStoredAreLoggedAndNotInserted() {
        CommandsFixture f(u"x"_s);
        // A file where the folder should be.
        QFile blocker(f.folder.filePath(u"assets"_s));
        // A plain file named "assets" makes creating the folder fail whatever rights the test runs
        // with.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.core->onPlanCommand = imagePlan;
        LogCapture log;
        QVERIFY(!f.commands->insertPastedImage(pngBytes()));
        QVERIFY(!f.commands->handleDrop(
            {QUrl::fromLocalFile(f.folder.filePath(u"notes.md"_s) + u".png"_s)}));
        const QList<Line> lines = log.lines(u"com.quillet");
        QCOMPARE(lines.size(), 2);
        // Only the start of each message is compared, which leaves the reason behind it open.
        QVERIFY(lines[0].message.startsWith(u"image write failed: "_s));
        QVERIFY(lines[1].message.startsWith(u"image copy failed: "_s));
        QCOMPARE(f.text(), u"x"_s);
    }

    void followLinkHandsTheLinkToTheWorkspaceOnTheNextTurn() {
        WorkspaceHarness harness;
        harness.file(u"other.md"_s);
        CommandsFixture f(u"see [x](other.md) or not"_s, false, &harness.workspace);
        // Moves the tab into the workspace harness's folder, where other.md exists, since a
        // relative link is resolved from the note's own place.
        f.tab->setUrl(QUrl::fromLocalFile(harness.path(u"notes.md"_s)));
        f.core->onLinkAt = [](std::uint64_t offset) -> std::optional<FfiLinkTarget> {
            // The link "[x](other.md)" has 13 characters from offset 4, so it covers 4 up to but
            // not including 17. The click at 18 misses it and the one at 6 hits.
            if (offset < 4 || offset >= 17) {
                return std::nullopt;
            }
            return FfiLinkTarget{FfiLinkKind::relative, "other.md", std::nullopt, 4, 17};
        };
        QVERIFY(!f.commands->followLink(18));
        QVERIFY(f.commands->followLink(6));
        QCOMPARE(f.core->linkAtCalls.back().utf16Offset, std::uint64_t(6));
        // followLink has already reported success, but the document opens on the scheduler's next
        // turn, not inside the call.
        QVERIFY(harness.workspace.documents().tabs().isEmpty());
        f.scheduler.advance(0ms);
        QCOMPARE(harness.workspace.documents().tabs().size(), 1);
        QCOMPARE(harness.workspace.documents().activeTab()->filePath(),
                 harness.path(u"other.md"_s));

        // A failing lookup is no link; without a workspace nothing is followed.
        f.core->onLinkAt = nullptr;
        f.core->linkAtScript.thenThrow(FfiError{FfiError::Io{"x"}});
        QVERIFY(!f.commands->followLink(6));
        CommandsFixture alone(u"[x](other.md)"_s);
        // The lookup does find a link here, so the refusal can come only from the missing
        // workspace.
        alone.core->linkAtScript.fallback =
            FfiLinkTarget{FfiLinkKind::relative, "other.md", {}, 0, 13};
        QVERIFY(!alone.commands->followLink(3));
    }
};

// The generated .moc is included at the end because the Q_OBJECT class is defined in this source
// file and not in a header; without it the class's meta object would be missing when linking.
QTEST_MAIN(EditorCommandsTest)
#include "editor_commands_test.moc"
