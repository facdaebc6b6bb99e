// The keyed row list: rows kept by key across rebuilds, put in the new
// order, and removed only once the event loop is back.
#include "support/KeyedRowList.h"
#include "support/PlainButton.h"

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

using namespace quillet::app;

namespace {

QStringList texts(const QVBoxLayout& layout) {
    QStringList result;
    for (int i = 0; i < layout.count(); ++i) {
        if (auto* button = qobject_cast<PlainButton*>(layout.itemAt(i)->widget())) {
            result << button->text();
        }
    }
    return result;
}

} // namespace

class KeyedRowListTest : public QObject {
    Q_OBJECT
private slots:
    void keyedRowsAreReusedReorderedAndRemovedLater() {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* header = new PlainButton(QStringLiteral("header"), &host);
        layout->addWidget(header);
        KeyedRowList<QString, PlainButton> rows(layout, 1);
        int made = 0;
        const auto make = [&](const QString& key) {
            ++made;
            return new PlainButton(key, &host);
        };
        rows.reconcile({"a", "b", "c", "b"}, make);
        QCOMPARE(made, 3);
        QCOMPARE(texts(*layout), (QStringList{"header", "a", "b", "c"}));
        QPointer<PlainButton> a = rows.row("a");
        QPointer<PlainButton> c = rows.row("c");

        // Row "c" rebuilds the list from its own click handler, removing
        // itself: it must outlive the handler.
        QObject::connect(c, &QAbstractButton::clicked, &host, [&] {
            rows.reconcile({"d", "a"}, make, [](PlainButton& row, const QString& key, int index) {
                row.setToolTip(key + QString::number(index));
            });
            QVERIFY(c);
        });
        c->click();
        QCOMPARE(made, 4);
        QCOMPARE(rows.row("a"), a.data());
        QCOMPARE(a->toolTip(), QStringLiteral("a1"));
        QCOMPARE(rows.keys(), (QStringList{"d", "a"}));
        QCOMPARE(texts(*layout), (QStringList{"header", "d", "a"}));
        QVERIFY(c && c->isHidden());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!c);
        QVERIFY(!rows.row("b"));
    }
};

QTEST_MAIN(KeyedRowListTest)
#include "keyed_row_list_test.moc"
