#include "ScriptedFilePanels.h"
#include "commands/WindowCommandActions.h"
#include "editor/EditorTextView.h"
#include "editor/FindBar.h"
#include "preview/DocumentPrinter.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace quillet::app;

namespace {

// A command handler that records the editor actions it is asked for.
struct RecordingHandler final : EditorCommandHandling {
    QList<EditorAction> performed;

    bool handleTextCommand(TextCommand) override { return false; }
    void perform(EditorAction action) override { performed.append(action); }
    bool handlePaste(const QMimeData&, bool) override { return false; }
    bool pastePlainText() override { return false; }
    bool handleDrop(const QList<QUrl>&) override { return false; }
    bool followLink(qsizetype) override { return false; }
};

// A window with a search field (focused) beside an editor and its find bar.
struct FindWindow {
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QPlainTextEdit* other = new QPlainTextEdit(&window); // no find bar: never a target
    RecordingHandler handler;
    EditorTextView* editor = new EditorTextView;
    FindBar* bar = new FindBar(editor, &window);

    FindWindow() {
        editor->setCommandHandler(&handler);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        layout->addWidget(bar);
        layout->addWidget(editor);
        editor->setPlainText("alpha beta\nalpha gamma\n");
        window.show();
        window.activateWindow();
    }
    std::pair<int, int> selection() const {
        return {editor->textCursor().selectionStart(), editor->textCursor().selectionEnd()};
    }
};

} // namespace

class FindBarTest : public QObject {
    Q_OBJECT
private slots:
    void findActionsTargetTheEditorFromAnotherField() {
        FindWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.bar->search().setSearchText("alpha");

        w.field->setFocus();
        QTRY_VERIFY(w.field->hasFocus());
        sendTextFinderAction(w.window, TextFinderAction::nextMatch);
        QVERIFY(w.editor->hasFocus());
        QCOMPARE(w.selection(), std::pair(0, 5));
        sendTextFinderAction(w.window, TextFinderAction::nextMatch);
        QCOMPARE(w.selection(), std::pair(11, 16));
        sendTextFinderAction(w.window, TextFinderAction::nextMatch); // wraps
        QCOMPARE(w.selection(), std::pair(0, 5));
        w.field->setFocus();
        sendTextFinderAction(w.window, TextFinderAction::previousMatch); // wraps back
        QCOMPARE(w.selection(), std::pair(11, 16));

        // Use selection for find, with the focus elsewhere.
        QTextCursor cursor = w.editor->textCursor();
        cursor.setPosition(6);
        cursor.setPosition(10, QTextCursor::KeepAnchor);
        w.editor->setTextCursor(cursor);
        w.other->setFocus();
        sendTextFinderAction(w.window, TextFinderAction::setSearchString);
        QCOMPARE(w.bar->search().searchText(), "beta");
        QCOMPARE(w.bar->field()->text(), "beta");
        QVERIFY(w.editor->hasFocus());
    }

    void showFindInterfaceAndEscape() {
        FindWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QVERIFY(!w.bar->isVisible());
        sendTextFinderAction(w.window, TextFinderAction::showFindInterface);
        QVERIFY(w.bar->isVisible());
        QVERIFY(w.bar->field()->hasFocus());

        QTest::keyClicks(w.bar->field(), "gam");
        QCOMPARE(w.bar->search().searchText(), "gam");
        QTest::keyClick(w.bar->field(), Qt::Key_Return);
        QCOMPARE(w.selection(), std::pair(17, 20));
        QTest::keyClick(w.bar->field(), Qt::Key_Escape);
        QVERIFY(!w.bar->isVisible());
        QVERIFY(w.editor->hasFocus());
    }

    void noEditorNoAction() {
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        field->setFocus();
        sendTextFinderAction(window, TextFinderAction::showFindInterface);
        QVERIFY(!window.findChild<FindBar*>());
    }

    void editorActionsGoToTheFocusedEditorOnly() {
        FindWindow w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        ScriptedFilePanels panels;
        QtPrintPanel printPanel;
        WindowCommandActions actions(
            w.window, [] { return nullptr; }, panels, printPanel);
        w.field->setFocus();
        actions.editorAction(EditorAction::toggleStrong);
        w.other->setFocus(); // a plain text field is no editor
        actions.editorAction(EditorAction::toggleStrong);
        QVERIFY(w.handler.performed.isEmpty());
        w.editor->setFocus();
        actions.editorAction(EditorAction::toggleStrong);
        actions.editorAction(EditorAction::pastePlain);
        QCOMPARE(w.handler.performed,
                 (QList<EditorAction>{EditorAction::toggleStrong, EditorAction::pastePlain}));
        actions.textFinderAction(TextFinderAction::showFindInterface);
        QVERIFY(w.bar->isVisible());
    }
};

QTEST_MAIN(FindBarTest)
#include "find_bar_test.moc"
