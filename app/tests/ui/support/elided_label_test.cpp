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

    // A label whose width the layout sets alone (a breadcrumb retitled with
    // every key in a heading) asks for no new layout when its text grows,
    // and shows the new text cut to the width it has.
    void labelOfAnIgnoredWidthAsksNoLayout() {
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* label = new ElidedLabel(QStringLiteral("Chapter"), &host);
        label->setElideMode(Qt::ElideLeft);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        column->addWidget(label);
        host.resize(120, 60);
        host.show();
        QCoreApplication::processEvents();
        struct LayoutSpy : QObject {
            int requests = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                requests += event->type() == QEvent::LayoutRequest;
                return false;
            }
        } spy;
        host.installEventFilter(&spy);
        const int height = label->height();
        QString title = QStringLiteral("Chapter");
        for (int key = 0; key < 40; ++key) {
            title += u'x';
            label->setText(title);
            QCoreApplication::processEvents();
        }
        QCOMPARE(spy.requests, 0);
        QCOMPARE(label->height(), height);
        QVERIFY(label->shownText().startsWith(u'…'));
        QVERIFY(label->shownText().endsWith(QStringLiteral("xxx")));
    }
};

QTEST_MAIN(ElidedLabelTest)
#include "elided_label_test.moc"
