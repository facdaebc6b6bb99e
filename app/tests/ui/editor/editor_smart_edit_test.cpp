// The editor's smart editing as the user reaches it: keys, the Format menu's
// slots, the clipboard, drops and Ctrl-click on an offscreen editor, over the
// real core where the bytes matter and a recording fake where the calls do.
#include "FakeScheduler.h"
#include "FakeTextDocument.h"
#include "WorkspaceHarness.h"
#include "client/proxies.h"
#include "document/DocumentTab.h"
#include "document/PreviewContent.h"
#include "editor/EditorCommands.h"
#include "editor/EditorTextBridge.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using quillet::api::FfiDocument;
using quillet::api::FfiEditCommand;
using quillet::api::FfiEditPlan;
using quillet::api::FfiLinkKind;
using quillet::api::FfiLinkTarget;
using quillet::app::DocumentTab;
using quillet::app::EditorAction;
using quillet::app::EditorStyle;
using quillet::app::EditorTextView;
using quillet::app::EditorView;
using quillet::app::FakeScheduler;
using quillet::app::FakeTextDocument;
using quillet::app::Workspace;
using quillet::app::WorkspaceHarness;

namespace {

// An editor in a window beside a line edit (somewhere for the focus to go),
// over the real core's document of a file in a temporary folder, or over a
// fake when one is given.
struct SmartEditFixture {
    // The order of these members matters: path is built from folder, and destruction runs from the
    // bottom up. The window goes first and deletes its child view while the tab and the scheduler
    // still live, and the folder is removed last.
    QTemporaryDir folder;
    QString path = folder.filePath(u"notes.md"_s);
    FakeScheduler scheduler;
    // Null over the real core. The constructor picks the document by it, and planned() reads its
    // recorded calls, so only a test that passes a fake may call planned().
    std::shared_ptr<FakeTextDocument> fake;
    QSharedPointer<DocumentTab> tab;
    QWidget window;
    QLineEdit* other = nullptr;
    EditorView* view = nullptr;

    // The bytes always go to the file, but with a fake the editor shows the fake's own text, which
    // is why such tests pass empty bytes.
    explicit SmartEditFixture(const QByteArray& bytes,
                              std::shared_ptr<FakeTextDocument> fakeDocument = {},
                              Workspace* workspace = nullptr, bool readOnly = false)
        : fake(std::move(fakeDocument)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(bytes);
        }
        // Closed before the core opens the path, so that buffered bytes are on disk when it reads
        // them.
        file.close();
        std::shared_ptr<quillet::api::FfiDocumentProtocol> document = fake;
        if (!document) {
            document = FfiDocument::open(path.toStdString(), {folder.path().toStdString()});
        }
        // Tab and view share one scheduler, so a single advance() in a test runs the deferred work
        // of both.
        tab = QSharedPointer<DocumentTab>::create(QUrl::fromLocalFile(path), document, readOnly,
                                                  scheduler);
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        layout->addWidget(other);
        view = new EditorView(tab, EditorStyle{}, scheduler, workspace, &window);
        layout->addWidget(view);
        window.resize(700, 500);
        window.show();
        // Keyboard focus belongs to the active window. Without this, setFocus() would not make the
        // text view the application's focus widget, which several tests compare against.
        QApplication::setActiveWindow(&window);
        text()->setFocus();
        // Painted: the editor takes keys at once.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        text()->viewport()->repaint();
    }
    EditorTextView* text() const { return view->textView(); }
    // Text as the view's bridge gives it, while core() below asks the document itself. Comparing
    // the two shows whether an edit has reached the document.
    QString shown() const { return view->bridge().coreText(); }
    // Offsets are UTF-16 units, as in QString, so the slice from 0 to lenUtf16() is the whole text
    // and positions in tests count the same way on both sides.
    QString core() const {
        return QString::fromStdString(tab->document()->slice(0, tab->document()->lenUtf16()));
    }
    void placeCaret(int position) { text()->placeCaret(position); }
    void select(int start, int end) { text()->selectRange(start, end); }
    std::vector<FfiEditCommand> planned() const {
        std::vector<FfiEditCommand> commands;
        for (const auto& call : fake->planCommandCalls) {
            commands.push_back(call.cmd);
        }
        return commands;
    }
    // Plays a drag as Qt delivers it: the enter event, then the drop, both to the viewport in its
    // coordinates. sendEvent() returns once the event is handled, so the mime data may live on the
    // stack. The result is left in dropAccepted, true only if both events were accepted.
    void drop(const QList<QUrl>& urls, const QPoint& at) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(text()->viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(text()->viewport(), &drop);
        dropAccepted = enter.isAccepted() && drop.isAccepted();
    }
    bool dropAccepted = false;
};

} // namespace

// Qt Test runs each private slot as a test of its own. Every test builds its own fixture, so the
// clipboard is what they share, and those that read it fill it first.
class EditorSmartEditTest : public QObject {
    Q_OBJECT
private slots:
    // A note long enough to load over several turns takes keys at once:
    // typing, Return's list continuation through the core and Backspace go
    // in while the rest loads (so does Ctrl pressed alone), and once it is
    // whole Ctrl+Z takes each back.
    void keysWhileALongNoteLoadsGoInAtOnceAndUndo() {
        // "- item\n" is seven units, so the repeats come to at most six units short of three
        // chunks. The eight units of "- first\n" in front carry the note just past three, too long
        // for one loading turn.
        const QByteArray rest =
            QByteArray("- item\n")
                .repeated(int(3 * quillet::app::EditorTextBridge::loadChunkUnits / 7));
        SmartEditFixture f("- first\n" + rest);
        QVERIFY(f.view->bridge().isLoading());
        // Offset 7 is the end of "- first". Typing x gives "- firstx", Return adds "\n- ", and yz
        // less the Backspace leaves "- y".
        f.placeCaret(7);
        QTest::keyClicks(f.text(), u"x"_s);
        QTest::keyClick(f.text(), Qt::Key_Return);
        QTest::keyClicks(f.text(), u"yz"_s);
        QTest::keyClick(f.text(), Qt::Key_Backspace);
        // Ctrl alone, as a shortcut such as Ctrl+S starts.
        QTest::keyClick(f.text(), Qt::Key_Control, Qt::ControlModifier);
        // The scheduler has not been advanced yet, so the keys above went in ahead of the
        // remaining chunks. The bridge must already give the whole note, including what is still
        // to load.
        QVERIFY(f.view->bridge().isLoading());
        const QString edited = u"- firstx\n- y\n"_s + QString::fromUtf8(rest);
        QCOMPARE(f.shown(), edited);
        // One advance by zero runs the loading turns to the end and brings the document level with
        // the editor.
        f.scheduler.advance(0ms);
        QVERIFY(!f.view->bridge().isLoading());
        QCOMPARE(f.core(), edited);

        // How many undo steps the keys made is left open: the loop goes on until nothing is left
        // to undo. The limit of ten stops a stack that never empties from hanging the test.
        for (int key = 0; key < 10 && f.text()->document()->isUndoAvailable(); ++key) {
            QTest::keyClick(f.text(), Qt::Key_Z, Qt::ControlModifier);
        }
        f.scheduler.advance(0ms);
        const QString original = u"- first\n"_s + QString::fromUtf8(rest);
        QCOMPARE(f.shown(), original);
        QCOMPARE(f.core(), original);
    }

    void returnAndTabEditListsThroughTheCore() {
        SmartEditFixture f("- [ ] task");
        // Offset 10 is the end of the line, six units of marker and four of "task". The new item
        // gets an empty box of its own.
        f.placeCaret(10);
        QTest::keyClick(f.text(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(f.shown(), u"- [ ] task\n- [ ] "_s);
        // No turn is run before this comparison: an edit planned by the core is in the document as
        // soon as the key returns.
        QCOMPARE(f.core(), f.shown());
        QTest::keyClicks(f.text(), u"sub"_s);
        QTest::keyClick(f.text(), Qt::Key_Tab);
        // Tab moves the item in by two spaces, the width of "- ", and the caret need not be at the
        // line's start.
        QCOMPARE(f.shown(), u"- [ ] task\n  - [ ] sub"_s);
        QTest::keyClick(f.text(), Qt::Key_Backtab);
        QCOMPARE(f.shown(), u"- [ ] task\n- [ ] sub"_s);
        // Backtab normally hands the focus to another widget, and the line edit is there to
        // receive it.
        QCOMPARE(QApplication::focusWidget(), f.text());

        // Outside lists the keys do what they always do; Shift+Return makes
        // a new line, not a break inside the line, and Backtab keeps the focus.
        SmartEditFixture plain("plain");
        plain.placeCaret(5);
        QTest::keyClick(plain.text(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(plain.text(), u"x"_s);
        QTest::keyClick(plain.text(), Qt::Key_Tab);
        QTest::keyClick(plain.text(), Qt::Key_Backtab);
        // Ordinary typing reaches the document later than a planned edit does, so it is flushed
        // before core() is read. The tab character survives because Backtab takes nothing away
        // here.
        plain.view->bridge().flushPendingEdits();
        QCOMPARE(plain.core(), u"plain\nx\t"_s);
        QCOMPARE(QApplication::focusWidget(), plain.text());
    }

    // Return on a fence's opening line completes it, and the fence's
    // language, as the core reads it, becomes the hint for the next one.
    void returnCompletesAFenceAndRemembersTheCoresLanguage() {
        SmartEditFixture f("```~js title");
        f.placeCaret(12);
        QTest::keyClick(f.text(), Qt::Key_Return);
        QCOMPARE(f.shown(), u"```~js title\n\n```"_s);
        // Only the first word after the backticks counts as the language: "~js" is kept as
        // written, and "title" is left out.
        QCOMPARE(f.tab->lastFenceLanguage(), std::optional<QString>(u"~js"_s));
    }

    void theFormatMenuReachesTheFocusedEditor() {
        SmartEditFixture f("one two");
        f.select(4, 7);
        f.text()->perform(EditorAction::toggleStrong);
        QCOMPARE(f.shown(), u"one **two**"_s);
        QCOMPARE(f.core(), f.shown());
        // Undo takes both pairs of asterisks away in one step and puts the caret at 4, where the
        // selection began.
        f.text()->undo();
        QCOMPARE(f.shown(), u"one two"_s);
        QCOMPARE(f.text()->caretPosition(), 4);

        f.select(0, 3);
        QApplication::clipboard()->setText(u" https://x.org "_s);
        // The selected word becomes the link's text and the clipboard its target, without the
        // spaces around it. Afterwards the clipboard too is expected to hold the trimmed address.
        f.text()->perform(EditorAction::insertLink);
        QCOMPARE(f.shown(), u"[one](https://x.org) two"_s);
        QCOMPARE(QApplication::clipboard()->text(), u"https://x.org"_s);

        QCOMPARE(EditorView::ofTextView(QApplication::focusWidget()), f.view);
        QVERIFY(!EditorView::ofTextView(nullptr));
    }

    void pastesTurnHtmlIntoMarkdownAndCopiesStayPlain() {
        SmartEditFixture f("start ");
        f.placeCaret(6);
        // The clipboard takes ownership of the mime data, so it is allocated here and not deleted.
        auto* html = new QMimeData;
        html->setText(u"Big news"_s);
        html->setHtml(u"<p><b>Big</b> <i>news</i></p>"_s);
        QApplication::clipboard()->setMimeData(html);
        f.text()->paste();
        // The HTML wins over the plain text offered with it, and the closed paragraph brings the
        // line break at the end.
        QCOMPARE(f.shown(), u"start **Big** *news*\n"_s);

        // What the editor copies pastes back unchanged.
        f.select(6, 20);
        // Offsets 6 to 20 cover "**Big** *news*" without the line break. Leaving HTML off the
        // clipboard keeps the next paste from converting the asterisks again.
        f.text()->copy();
        QVERIFY(!QApplication::clipboard()->mimeData()->hasHtml());
        f.placeCaret(21);
        f.text()->paste();
        QCOMPARE(f.shown(), u"start **Big** *news*\n**Big** *news*"_s);

        // Paste Plain Text.
        auto* again = new QMimeData;
        // The plain text looks like HTML on purpose: had it been converted, the tags would be gone
        // from the result.
        again->setText(u"<b>x</b>"_s);
        again->setHtml(u"<b>x</b>"_s);
        QApplication::clipboard()->setMimeData(again);
        f.text()->perform(EditorAction::pastePlain);
        QCOMPARE(f.shown(), u"start **Big** *news*\n**Big** *news*<b>x</b>"_s);
        QCOMPARE(f.core(), f.shown());
    }

    void imageDropsAreCopiedAndOtherFilesLeftToTheBaseClass() {
        SmartEditFixture f("text");
        QTemporaryDir outside;
        const QString image = outside.filePath(u"Shot.PNG"_s);
        const QString notes = outside.filePath(u"notes.txt"_s);
        // Both files stay empty, so their contents cannot tell the image from the text file.
        for (const QString& path : {image, notes}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The point of offset 0. It holds for the second drop as well, which lands in front of the
        // image link and so changes how the text begins.
        const QPoint start = f.text()->cursorRect(QTextCursor(f.text()->document())).center();
        f.drop({QUrl::fromLocalFile(image)}, start);
        QVERIFY(f.dropAccepted);
        // The alternative text is the file's name without its extension, and the copy's extension
        // is in lower case.
        QCOMPARE(f.shown(), u"![Shot](assets/Shot.png)text"_s);
        QCOMPARE(f.core(), f.shown());

        // A text file is no image: the plain text view inserts what it
        // carries as text, and nothing is copied.
        f.drop({QUrl::fromLocalFile(notes)}, start);
        QVERIFY(!f.shown().startsWith(u"!["_s));
        QCOMPARE(QDir(f.folder.filePath(u"assets"_s)).entryList(QDir::Files),
                 QStringList{u"Shot.png"_s});
    }

    // A file name with a space is written so that the preview still finds
    // the copied file.
    void droppedImageWithASpaceResolvesToItsCopy() {
        SmartEditFixture f("");
        QTemporaryDir outside;
        const QString image = outside.filePath(u"Photo 1.jpg"_s);
        {
            QFile file(image);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        f.drop({QUrl::fromLocalFile(image)},
               f.text()->cursorRect(QTextCursor(f.text()->document())).center());
        // The space is percent-encoded in the link only; the file on disk keeps it, as the path
        // below shows.
        QCOMPARE(f.core(), u"![Photo 1](assets/Photo%201.jpg)"_s);
        const QString copy = f.folder.filePath(u"assets/Photo 1.jpg"_s);
        QVERIFY(QFile::exists(copy));
        const std::shared_ptr<quillet::api::FfiDocumentProtocol>& document = f.tab->document();
        const std::vector<quillet::api::FfiBlockMarkup> markup =
            document->markup(0, document->lenUtf16());
        QCOMPARE(markup.size(), std::size_t(1));
        const std::vector<quillet::api::FfiImageTarget> images =
            quillet::app::paragraphImages(markup[0].runs);
        QCOMPARE(images.size(), std::size_t(1));
        // Follows the preview's own way from markup to file: the one paragraph's runs give the one
        // image, and its target, resolved against the note's folder, must decode to the copy.
        QCOMPARE(quillet::app::resolveImageSource(images[0], QUrl::fromLocalFile(f.folder.path())),
                 quillet::app::PreviewImageSource::local(QUrl::fromLocalFile(copy)));
    }

    void keysDoNothingSmartWhileComposingOrReadOnly() {
        auto fake = FakeTextDocument::make(u"- a"_s);
        SmartEditFixture f("", fake);
        // At the end of "- a" Return would continue the list, so an empty call record means the
        // key was held back, not that there was nothing to do.
        f.placeCaret(3);
        QInputMethodEvent composing(u"か"_s, {});
        QApplication::sendEvent(f.text(), &composing);
        QVERIFY(f.text()->hasMarkedText());
        QTest::keyClick(f.text(), Qt::Key_Return);
        QVERIFY(fake->planCommandCalls.empty());

        auto readOnlyFake = FakeTextDocument::make(u"- a"_s);
        SmartEditFixture readOnly("", readOnlyFake, nullptr, true);
        readOnly.placeCaret(3);
        QTest::keyClick(readOnly.text(), Qt::Key_Return);
        // The menu's way in is tried as well as the key, since a read-only editor must refuse both
        // before the core is asked for a plan.
        readOnly.text()->perform(EditorAction::toggleStrong);
        QVERIFY(readOnlyFake->planCommandCalls.empty());
        QCOMPARE(readOnly.shown(), u"- a"_s);
    }

    void ctrlClickFollowsTheLinkUnderThePointer() {
        WorkspaceHarness harness;
        harness.file(u"other.md"_s);
        auto fake = FakeTextDocument::make(u"see [x](other.md) end"_s);
        // The link "[x](other.md)" is 13 units long and starts at 4, so it covers 4 up to but not
        // including 17.
        fake->onLinkAt = [](std::uint64_t offset) -> std::optional<FfiLinkTarget> {
            if (offset < 4 || offset >= 17) {
                return std::nullopt;
            }
            return FfiLinkTarget{FfiLinkKind::relative, "other.md", std::nullopt, 4, 17};
        };
        SmartEditFixture f("", fake, &harness.workspace);
        // Relative links resolve against the tab's address, so it is moved into the harness's
        // folder, where other.md exists.
        f.tab->setUrl(QUrl::fromLocalFile(harness.path(u"notes.md"_s)));
        // Two pixels right of the caret's centre, the point lies on the character after the
        // position but near enough its left edge for a click to put the caret there.
        const auto pointAt = [&](int position) {
            QTextCursor cursor(f.text()->document());
            cursor.setPosition(position);
            return f.text()->cursorRect(cursor).center() + QPoint(2, 0);
        };

        // Plain text: an ordinary click.
        QTest::mouseClick(f.text()->viewport(), Qt::LeftButton, Qt::ControlModifier, pointAt(19));
        QCOMPARE(f.text()->caretPosition(), 19);
        // The turn is run before looking, so that a tab opened late would be seen too.
        f.scheduler.advance(0ms);
        QVERIFY(harness.workspace.documents().tabs().isEmpty());

        QTest::mouseClick(f.text()->viewport(), Qt::LeftButton, Qt::ControlModifier, pointAt(8));
        // Offset 8 is inside the link: the click is used up by following it, and the caret stays
        // where the first click put it.
        QCOMPARE(f.text()->caretPosition(), 19);
        f.scheduler.advance(0ms);
        QCOMPARE(harness.workspace.documents().tabs().size(), 1);
        QCOMPARE(harness.workspace.documents().activeTab()->filePath(),
                 harness.path(u"other.md"_s));
    }
};

// The class is declared in a source file, so its generated meta-object code is included below,
// after the full definition it needs.
QTEST_MAIN(EditorSmartEditTest)
#include "editor_smart_edit_test.moc"
