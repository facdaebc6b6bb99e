// The theme: colours a widget keeps follow a palette switch, and both fixed
// appearances set every colour.
#include "sidebar/SidebarSymbol.h"
#include "support/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace quillet::app;

namespace {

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

} // namespace

class ThemeTest : public QObject {
    Q_OBJECT
private slots:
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

    // Both fixed appearances set every colour of every group, so nothing
    // falls back to the style's own (the dark sidebar's glaring divider was
    // an unset Mid), and their divider colour is the separator's.
    void thePalettesSetEveryRoleAndOneDividerColour() {
        for (const QPalette& palette : {Theme::lightPalette(), Theme::darkPalette()}) {
            for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                for (int role = 0; role < QPalette::NColorRoles; ++role) {
                    const auto which = QPalette::ColorRole(role);
                    if (which == QPalette::NoRole) {
                        continue;
                    }
                    QVERIFY2(palette.isBrushSet(group, which),
                             qPrintable(QString("group %1 role %2").arg(group).arg(role)));
                }
            }
            QCOMPARE(palette.color(QPalette::Mid), Theme::opaqueSeparator(palette));
            // An unchecked box's outline stands out from the window.
            const int outline = Theme::controlOutline(palette).lightness();
            QVERIFY(qAbs(outline - palette.color(QPalette::Window).lightness()) >= 60);
        }
        QVERIFY(Theme::isDark(Theme::darkPalette()) && !Theme::isDark(Theme::lightPalette()));
        // The system palette's divider agrees too.
        const QPalette system = Theme::withChromeRoles(QPalette(Qt::white));
        QCOMPARE(system.color(QPalette::Mid), Theme::opaqueSeparator(system));
    }
};

QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
