/*
 * Checks that a caret stops blinking after a pause and starts again on a key press, watched
 * through Qt's application-wide cursor flash time, where 0 means no blinking. Each test sets that
 * time to 1000 before it builds the filter, since the value is shared by the whole process and is
 * what the filter gives back later. Time passes for the filter only when a test advances the fake
 * scheduler, so no test sits through a real pause.
 */
#include "FakeScheduler.h"
#include "app/CaretBlinkFilter.h"
#include "editor/EditorTextView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using quillet::app::CaretBlink;
using quillet::app::CaretBlinkFilter;
using quillet::app::EditorTextView;
using quillet::app::FakeScheduler;

class CaretBlinkFilterTest : public QObject {
    Q_OBJECT
private slots:
    void aKeyAnywhereStartsTheBlinkThatAPauseStopped() {
        QApplication::setCursorFlashTime(1000);
        FakeScheduler scheduler;
        QLineEdit field;
        {
            CaretBlinkFilter filter(scheduler);
            scheduler.advance(CaretBlink::blinkFor);
            QCOMPARE(QApplication::cursorFlashTime(), 0);

            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            // The field is neither shown nor focused, so the key counts by passing through the
            // application, whatever widget it is for. The text check below shows that the filter
            // lets the key through.
            QApplication::sendEvent(&field, &key);
            QCOMPARE(QApplication::cursorFlashTime(), 1000);
            QCOMPARE(field.text(), QStringLiteral("a"));
            scheduler.advance(CaretBlink::blinkFor);
            QCOMPARE(QApplication::cursorFlashTime(), 0);
        }
        // Gone, it leaves the desktop's setting as it found it.
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
    }

    // The editor blinks its own caret: while it has the focus the other
    // fields are told 0 and it is told the desktop's flash time.
    void theFocusedEditorBlinksItsOwnCaret() {
        QApplication::setCursorFlashTime(1000);
        FakeScheduler scheduler;
        QWidget window;
        auto* editor = new EditorTextView;
        auto* field = new QLineEdit;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        layout->addWidget(field);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        CaretBlinkFilter filter(scheduler);

        editor->setFocus();
        QCOMPARE(QApplication::cursorFlashTime(), 0);
        QVERIFY(editor->isCaretBlinking());
        field->setFocus();
        QCOMPARE(QApplication::cursorFlashTime(), 1000);
        QVERIFY(!editor->isCaretBlinking());
        editor->setFocus();
        QVERIFY(editor->isCaretBlinking());

        scheduler.advance(CaretBlink::blinkFor);
        QCOMPARE(QApplication::cursorFlashTime(), 0);
        QVERIFY(!editor->isCaretBlinking());
        // At rest the caret stays drawn; a blink stopped in its off phase would leave none to see.
        QVERIFY(editor->isCaretShown());
        QTest::keyClick(editor, Qt::Key_A);
        QVERIFY(editor->isCaretBlinking());
        QCOMPARE(editor->toPlainText(), QStringLiteral("a"));
    }
};

QTEST_MAIN(CaretBlinkFilterTest)
#include "caret_blink_filter_test.moc"
