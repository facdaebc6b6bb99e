// The chrome style's scroll bars: thin, without arrow buttons, the handle
// moving over the whole bar; the icons of overflow and clear buttons, read
// when first drawn.
#include "support/ChromeStyle.h"
#include "support/Theme.h"

#include <QApplication>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>
#include <memory>

using namespace quillet::app;

namespace {

// Fusion, counting the icons asked of it.
class CountingStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style it is given, so nothing here deletes it.
    CountingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        ++asked;
        return QProxyStyle::standardIcon(icon, option, widget);
    }
    // Mutable because standardIcon is const yet has to count each request.
    mutable int asked = 0;
};

// Asking for a pixmap makes the icon draw, so calling this is what "drawn" means in the tests
// below.
QImage image(const QIcon& icon) {
    return icon.pixmap(16).toImage();
}

} // namespace

class ChromeStyleTest : public QObject {
    Q_OBJECT
private slots:
    void scrollBarsAreThinWithoutArrows() {
        // Declared before the bar because setStyle takes no ownership: the bar is destroyed first,
        // while its style still exists.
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
        // The option is captured by reference, so moving sliderPosition later changes what the
        // next call returns.
        const auto rect = [&](QStyle::SubControl sub) {
            return style.subControlRect(QStyle::CC_ScrollBar, &option, sub, &bar);
        };
        QVERIFY(rect(QStyle::SC_ScrollBarAddLine).isEmpty());
        QVERIFY(rect(QStyle::SC_ScrollBarSubLine).isEmpty());
        // The handle's share of the bar is page / (range + page): 100 / (300 + 100) of 400 pixels
        // is 100, which leaves no room taken by arrows.
        QCOMPARE(rect(QStyle::SC_ScrollBarSlider), QRect(0, 0, Theme::scrollBarExtent, 100));
        option.sliderPosition = 300;
        // At the last value the handle starts at 300 and is 100 tall; QRect's bottom is the last
        // row inside it, so 399.
        QCOMPARE(rect(QStyle::SC_ScrollBarSlider).bottom(), 399);
        // The handle now covers 300 to 399: a press at y 50 lies before it and pages back, one at
        // 350 grabs it.
        QCOMPARE(style.hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(5, 50), &bar),
                 QStyle::SC_ScrollBarSubPage);
        QCOMPARE(style.hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(5, 350), &bar),
                 QStyle::SC_ScrollBarSlider);
        // A drag to the end reaches the last value.
        bar.setSliderPosition(300);
        QCOMPARE(bar.value(), 300);
    }

    void buttonIconsAreReadWhenFirstDrawn() {
        // A separate Fusion gives the expected images without adding to the count.
        std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
        for (const QStyle::StandardPixmap which :
             {QStyle::SP_ToolBarHorizontalExtensionButton,
              QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_LineEditClearButton}) {
            auto* counting = new CountingStyle;
            ChromeStyle style(counting);
            const QIcon icon = style.standardIcon(which);
            // Handing out the icon has not asked the base style for anything yet.
            QCOMPARE(counting->asked, 0);
            QCOMPARE(image(icon), image(fusion->standardIcon(which)));
            QVERIFY(!icon.isNull());
            // A second drawing must reuse what the first one read, so the count stays at 1.
            image(icon);
            QCOMPARE(counting->asked, 1);
        }
        // Other icons are the base style's at once.
        auto* counting = new CountingStyle;
        ChromeStyle style(counting);
        style.standardIcon(QStyle::SP_MessageBoxWarning);
        QCOMPARE(counting->asked, 1);
    }

    void aButtonIconOutlivesItsStyle() {
        // A change of appearance replaces the style; the menu bar keeps the
        // icon it was given.
        auto style = std::make_unique<ChromeStyle>(QStyleFactory::create("Fusion"));
        const QIcon icon = style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        // The icon has not been drawn before the style goes, so its first reading happens without
        // the style that made it.
        style.reset();
        QCOMPARE(image(icon), image(QApplication::style()->standardIcon(
                                  QStyle::SP_ToolBarHorizontalExtensionButton)));
        // Two null images compare equal, so the comparison above needs this check to prove
        // something was drawn.
        QVERIFY(!image(icon).isNull());
    }
};

QTEST_MAIN(ChromeStyleTest)
#include "chrome_style_test.moc"
