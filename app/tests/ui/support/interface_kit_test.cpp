/*
 * Drives the interface kit's widgets, style and palettes directly and reads back texts, geometry,
 * angles and pixels. The slots run one after another in one process, so the application palette
 * and the reduced-motion setting, which they share, are put back at the end of the slots that
 * change them. Rows are followed through a click that rebuilds the list they belong to, which
 * makes the order of events part of the check. Drawn symbols are judged by scanning their pixmaps
 * for ink.
 */
#include "sidebar/SidebarSymbol.h"
#include "support/ChromeStyle.h"
#include "support/ElidedLabel.h"
#include "support/KeyedRowList.h"
#include "support/PlainButton.h"
#include "support/SymbolIcon.h"
#include "support/Theme.h"
#include "support/UiEnvironment.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <QVBoxLayout>

using namespace quillet::app;

namespace {

// Lists the buttons in layout order, the header included. Items without a widget, or with one of
// another type, fail the cast and are skipped.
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
    // Starts fully transparent, so a pixmap without ink returns alpha 0. The comparison below is
    // strict: among equally opaque pixels the first one found wins.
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

// One pixel that is not fully transparent is enough. A null pixmap gives an image of no size, so
// the loops do not run and the answer is false.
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
        // The rows start at layout index 1, which leaves the header in place at 0.
        KeyedRowList<QString, PlainButton> rows(layout, 1);
        int made = 0;
        const auto make = [&](const QString& key) {
            ++made;
            return new PlainButton(key, &host);
        };
        // The repeated "b" makes no second row: three rows are made for four keys, and "b" stays
        // where it first came.
        rows.reconcile({"a", "b", "c", "b"}, make);
        QCOMPARE(made, 3);
        QCOMPARE(texts(*layout), (QStringList{"header", "a", "b", "c"}));
        // A QPointer turns null when its object is destroyed, which lets the test tell a hidden
        // row from a deleted one.
        QPointer<PlainButton> a = rows.row("a");
        QPointer<PlainButton> c = rows.row("c");

        // Row "c" rebuilds the list from its own click handler, removing
        // itself: it must outlive the handler.
        QObject::connect(c, &QAbstractButton::clicked, &host, [&] {
            // Only "d" is new, which brings the count of made rows from 3 to 4; "a" is reused and
            // "b" and "c" go. The update function runs for reused rows too, with the index among
            // the keys, not in the layout: "a" gets "a1" although the header puts it at layout
            // index 2.
            rows.reconcile({"d", "a"}, make, [](PlainButton& row, const QString& key, int index) {
                row.setToolTip(key + QString::number(index));
            });
            QVERIFY(c);
        });
        // click() calls the handler before it returns, so the list is already rebuilt on the next
        // line.
        c->click();
        QCOMPARE(made, 4);
        QCOMPARE(rows.row("a"), a.data());
        QCOMPARE(a->toolTip(), QStringLiteral("a1"));
        QCOMPARE(rows.keys(), (QStringList{"d", "a"}));
        QCOMPARE(texts(*layout), (QStringList{"header", "d", "a"}));
        QVERIFY(c && c->isHidden());
        // Deferred deletions normally wait for the event loop; sending them by hand shows that "c"
        // was only waiting for that.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!c);
        QVERIFY(!rows.row("b"));
    }

    // QTest pairs this with the slot of the same name without "_data" and runs that slot once for
    // each row.
    void elidedLabelCutsWhereAsked_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("kept");
        QTest::newRow("end") << int(Qt::ElideRight) << "alpha";
        QTest::newRow("start") << int(Qt::ElideLeft) << "omega.md";
        // A cut in the middle shares the width between both ends, so less of the start is sure to
        // remain than with a cut at the end.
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
        // Half the width the text needs forces a cut; the full text must still be returned by
        // text().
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
                // The alignment gives each label the width it asks for. Without it the column
                // would stretch the labels to its own width, and one that asked for too little
                // would not show up.
                column->addWidget(laidOut, 0, Qt::AlignHCenter);
                // The font is set after the label joined the layout, so the label's request has to
                // follow a later change of font.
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
        // An unknown name still returns a pixmap that can be scanned, one without ink.
        QVERIFY(!drawsSomething(SymbolIcon::pixmap(QStringLiteral("no.such"), Qt::black, 16)));
        auto* button = PlainButton::symbol(QStringLiteral("xmark"), QStringLiteral("Close"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Close"));
        QCOMPARE(button->sizeHint(), QSize(22, 22));
        // The button was made without a parent, so the test deletes it.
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
        // rgb() leaves the opacity out, so colour and opacity are compared separately. An ink of
        // 0.5 is 127.5 of 255, rounded to 128.
        QCOMPARE(label->palette().color(QPalette::WindowText).rgb(), lightText.rgb());
        QCOMPARE(label->palette().color(QPalette::WindowText).alpha(), 128);
        QCOMPARE(inkOf(symbol->pixmap()).rgb(), lightText.rgb());

        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
        QApplication::setPalette(dark);
        // Lets work posted by the palette change run before the colours are read again.
        QCoreApplication::processEvents();
        QCOMPARE(label->palette().color(QPalette::WindowText).rgba(), qRgba(240, 240, 240, 128));
        QCOMPARE(inkOf(symbol->pixmap()).rgb(), QColor(240, 240, 240).rgb());
        // The palette belongs to the whole application, so later slots would otherwise run in dark
        // colours.
        QApplication::setPalette(light);
    }

    void chevronTurnsWithItsState() {
        // With motion reduced the chevron stands at its final angle as soon as its state changes,
        // so the angles can be read without waiting.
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

    // Both fixed appearances set every colour of every group, so nothing
    // falls back to the style's own (the dark sidebar's glaring divider was
    // an unset Mid), and their divider colour is the separator's.
    void thePalettesSetEveryRoleAndOneDividerColour() {
        for (const QPalette& palette : {Theme::lightPalette(), Theme::darkPalette()}) {
            for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                for (int role = 0; role < QPalette::NColorRoles; ++role) {
                    const auto which = QPalette::ColorRole(role);
                    // NoRole has a number below NColorRoles but stands for no colour, so the loop
                    // has to step over it.
                    if (which == QPalette::NoRole) {
                        continue;
                    }
                    // isBrushSet tells a role that was set explicitly from one that merely has a
                    // default colour; reading the colour would not show the difference.
                    QVERIFY2(palette.isBrushSet(group, which),
                             qPrintable(QString("group %1 role %2").arg(group).arg(role)));
                }
            }
            QCOMPARE(palette.color(QPalette::Mid), Theme::opaqueSeparator(palette));
            // An unchecked box's outline stands out from the window.
            const int outline = Theme::controlOutline(palette).lightness();
            // Lightness runs from 0 to 255. The absolute difference serves both palettes, whether
            // the outline is darker or lighter than the window.
            QVERIFY(qAbs(outline - palette.color(QPalette::Window).lightness()) >= 60);
        }
        QVERIFY(Theme::isDark(Theme::darkPalette()) && !Theme::isDark(Theme::lightPalette()));
        // The system palette's divider agrees too.
        const QPalette system = Theme::withChromeRoles(QPalette(Qt::white));
        QCOMPARE(system.color(QPalette::Mid), Theme::opaqueSeparator(system));
    }

    // Scroll bars are thin and have no arrow buttons: the handle moves over
    // the whole bar.
    void scrollBarsAreThinWithoutArrows() {
        ChromeStyle style(QStyleFactory::create("Fusion"));
        QScrollBar bar(Qt::Vertical);
        bar.setStyle(&style);
        bar.setRange(0, 300);
        bar.setPageStep(100);
        bar.resize(bar.sizeHint().width(), 400);
        QCOMPARE(bar.sizeHint().width(), Theme::scrollBarExtent);
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = Qt::Vertical;
        option.minimum = 0;
        option.maximum = 300;
        option.pageStep = 100;
        option.sliderPosition = 0;
        option.rect = bar.rect();
        const auto rect = [&](QStyle::SubControl sub) {
            return style.subControlRect(QStyle::CC_ScrollBar, &option, sub, &bar);
        };
        QVERIFY(rect(QStyle::SC_ScrollBarAddLine).isEmpty());
        QVERIFY(rect(QStyle::SC_ScrollBarSubLine).isEmpty());
        // 100 / (300 + 100) of the bar's 400 pixels makes a handle of 100, starting at the very
        // top.
        QCOMPARE(rect(QStyle::SC_ScrollBarSlider), QRect(0, 0, Theme::scrollBarExtent, 100));
        option.sliderPosition = 300;
        QCOMPARE(rect(QStyle::SC_ScrollBarSlider).bottom(), 399);
        // With the handle at 300 to 399, y 50 is on the track before it and y 350 is on the
        // handle.
        QCOMPARE(style.hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(5, 50), &bar),
                 QStyle::SC_ScrollBarSubPage);
        QCOMPARE(style.hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(5, 350), &bar),
                 QStyle::SC_ScrollBarSlider);
        // A drag to the end reaches the last value.
        bar.setSliderPosition(300);
        // A slider tracks by default, so its value follows the position at once.
        QCOMPARE(bar.value(), 300);
    }
};

QTEST_MAIN(InterfaceKitTest)
#include "interface_kit_test.moc"
