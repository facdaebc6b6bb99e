// The eliding label: where it cuts a text too long for it, and the room it
// asks for in a layout.
#include "support/ElidedLabel.h"
#include "support/Theme.h"

#include <QTest>
#include <QVBoxLayout>

using namespace quillet::app;

class ElidedLabelTest : public QObject {
    Q_OBJECT
private slots:
    void elidedLabelCutsWhereAsked_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("kept");
        QTest::newRow("end") << int(Qt::ElideRight) << "alpha";
        QTest::newRow("start") << int(Qt::ElideLeft) << "omega.md";
        QTest::newRow("middle") << int(Qt::ElideMiddle) << "alp";
    }
    void elidedLabelCutsWhereAsked() {
        QFETCH(int, mode);
        QFETCH(QString, kept);
        const QString text = QStringLiteral("alpha/beta/gamma/delta/epsilon/omega.md");
        ElidedLabel label(text);
        label.setElideMode(Qt::TextElideMode(mode));
        label.resize(label.sizeHint());
        QCOMPARE(label.shownText(), text);
        label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
        QVERIFY(label.shownText().contains(u'…'));
        QVERIFY(label.shownText().contains(kept));
        QCOMPARE(label.text(), text);
    }

    // In a layout, whatever the font, the label asks for the room its text
    // needs.
    void elidedLabelAsksForItsWholeText() {
        const QString text = QStringLiteral("alpha/beta/gamma/delta/epsilon/omega.md");
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        const QStringList sentences{text, QStringLiteral("Open a Markdown file to start writing.")};
        for (const QString& sentence : sentences) {
            for (const int pixels : {12, 13, 24}) {
                auto* laidOut = new ElidedLabel(sentence, &host);
                column->addWidget(laidOut, 0, Qt::AlignHCenter);
                laidOut->setFont(Theme::font(pixels));
            }
        }
        host.resize(2000, 400);
        host.show();
        for (const ElidedLabel* laidOut : host.findChildren<ElidedLabel*>()) {
            QCOMPARE(laidOut->shownText(), laidOut->text());
        }
    }
};

QTEST_MAIN(ElidedLabelTest)
#include "elided_label_test.moc"
