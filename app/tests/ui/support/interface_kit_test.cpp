#include "sidebar/SidebarSymbol.h"
#include "support/ElidedLabel.h"
#include "support/KeyedRowList.h"
#include "support/PlainButton.h"
#include "support/SymbolIcon.h"
#include "support/Theme.h"
#include "support/UiEnvironment.h"

#include <QApplication>
#include <QLabel>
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

// The colour of the most opaque pixel.
QColor inkOf(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    QColor ink(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > ink.alpha()) {
                ink = pixel;
            }
        }
    }
    return ink;
}

bool drawsSomething(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

class InterfaceKitTest : public QObject {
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

    void symbolsDrawByName() {
        for (const QString& name : SymbolIcon::names()) {
            QVERIFY2(drawsSomething(SymbolIcon::pixmap(name, Qt::black, 16)), qPrintable(name));
        }
        QVERIFY(SymbolIcon::exists(QStringLiteral("info.circle")));
        QVERIFY(!drawsSomething(SymbolIcon::pixmap(QStringLiteral("no.such"), Qt::black, 16)));
        auto* button = PlainButton::symbol(QStringLiteral("xmark"), QStringLiteral("Close"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Close"));
        QCOMPARE(button->sizeHint(), QSize(22, 22));
        delete button;
    }


    void keptColoursFollowAPaletteSwitch() {
        const QPalette light = QApplication::palette();
        QWidget host;
        auto* label = new QLabel(QStringLiteral("text"), &host);
        Theme::setLabelInk(label, 1.0);
        Theme::setLabelInk(label, 0.5); // replaces the first
        auto* symbol = new QLabel(&host);
        showSidebarSymbol(symbol, QStringLiteral("doc"), 16, 1.0);
        host.show();
        const QColor lightText = light.color(QPalette::WindowText);
        QCOMPARE(label->palette().color(QPalette::WindowText).rgb(), lightText.rgb());
        QCOMPARE(label->palette().color(QPalette::WindowText).alpha(), 128);
        QCOMPARE(inkOf(symbol->pixmap()).rgb(), lightText.rgb());

        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
        QApplication::setPalette(dark);
        QCoreApplication::processEvents();
        QCOMPARE(label->palette().color(QPalette::WindowText).rgba(), qRgba(240, 240, 240, 128));
        QCOMPARE(inkOf(symbol->pixmap()).rgb(), QColor(240, 240, 240).rgb());
        QApplication::setPalette(light);
    }

    void chevronTurnsWithItsState() {
        UiEnvironment::setReduceMotion(true);
        ChevronButton chevron;
        chevron.show();
        QCOMPARE(chevron.angle(), 0.0);
        chevron.click();
        QVERIFY(chevron.isChecked());
        QCOMPARE(chevron.angle(), 90.0);
        chevron.setChecked(false);
        QCOMPARE(chevron.angle(), 0.0);
        UiEnvironment::setReduceMotion(std::nullopt);
    }
};

QTEST_MAIN(InterfaceKitTest)
#include "interface_kit_test.moc"
