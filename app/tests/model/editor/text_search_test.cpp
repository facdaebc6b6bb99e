#include "editor/TextSearch.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using namespace quillet::app;

namespace {

QTextCursor selection(QTextDocument& document, int start, int end) {
    QTextCursor cursor(&document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor;
}

std::pair<int, int> range(const std::optional<QTextCursor>& cursor) {
    return cursor ? std::pair(cursor->selectionStart(), cursor->selectionEnd()) : std::pair(-1, -1);
}

} // namespace

class TextSearchTest : public QObject {
    Q_OBJECT
private slots:
    void nextAndPreviousWrapAround() {
        QTextDocument document("ab Ab\nab");
        //                      0  3   6
        TextSearch finder;
        finder.setSearchText("ab");
        QCOMPARE(range(finder.next(document, selection(document, 0, 2))), std::pair(3, 5));
        QCOMPARE(range(finder.next(document, selection(document, 3, 5))), std::pair(6, 8));
        QCOMPARE(range(finder.next(document, selection(document, 6, 8))), std::pair(0, 2));
        QCOMPARE(range(finder.previous(document, selection(document, 3, 5))), std::pair(0, 2));
        QCOMPARE(range(finder.previous(document, selection(document, 0, 2))), std::pair(6, 8));
        // From a bare caret inside a match.
        QCOMPARE(range(finder.next(document, selection(document, 4, 4))), std::pair(6, 8));
    }

    void nothingToFind() {
        QTextDocument document("abc");
        TextSearch finder;
        QVERIFY(!finder.next(document, QTextCursor(&document)));
        finder.setSearchText("x");
        QVERIFY(!finder.next(document, QTextCursor(&document)));
        QVERIFY(!finder.previous(document, QTextCursor(&document)));
    }

    void useSelection() {
        QTextDocument document("one two");
        TextSearch finder;
        finder.setSearchText("x");
        QSignalSpy changes(&finder, &TextSearch::searchTextChanged);
        finder.useSelection(selection(document, 2, 2));
        QCOMPARE(finder.searchText(), "x");
        finder.useSelection(selection(document, 4, 7));
        QCOMPARE(finder.searchText(), "two");
        QCOMPARE(changes.size(), 1);
    }
};

QTEST_MAIN(TextSearchTest)
#include "text_search_test.moc"
