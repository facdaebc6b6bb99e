// The kit's symbols: every name draws, an unknown one draws nothing, and a
// symbol button carries its name for accessibility.
#include "support/PlainButton.h"
#include "support/SymbolIcon.h"

#include <QTest>

using namespace quillet::app;

namespace {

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

class SymbolIconTest : public QObject {
    Q_OBJECT
private slots:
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

    // Symbols are drawn once and kept: each colour, size and pixel ratio
    // keeps its own drawing (a row drawn in dark after light, or on a
    // second screen, never takes the other's).
    void keptDrawingsFollowColourSizeAndRatio() {
        const QString name = QStringLiteral("chevron.right");
        const QImage dark = SymbolIcon::pixmap(name, Qt::black, 12).toImage();
        const QImage light = SymbolIcon::pixmap(name, Qt::white, 12).toImage();
        QVERIFY(dark != light);
        QCOMPARE(SymbolIcon::pixmap(name, Qt::black, 12).toImage(), dark);
        QCOMPARE(SymbolIcon::pixmap(name, Qt::black, 16).size(), QSize(16, 16));
        const QPixmap sharp = SymbolIcon::pixmap(name, Qt::black, 12, 2.0);
        QCOMPARE(sharp.size(), QSize(24, 24));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        QCOMPARE(SymbolIcon::pixmap(name, Qt::black, 12, 1.5).size(), QSize(18, 18));
        QVERIFY(SymbolIcon::pixmap(name, QColor(0, 0, 0, 128), 12).toImage() != dark);
    }
};

QTEST_MAIN(SymbolIconTest)
#include "symbol_icon_test.moc"
