// The chrome style's scroll bars: thin, without arrow buttons, the handle
// moving over the whole bar.
#include "support/ChromeStyle.h"
#include "support/Theme.h"

#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTest>

using namespace quillet::app;

class ChromeStyleTest : public QObject {
    Q_OBJECT
private slots:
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
        QCOMPARE(rect(QStyle::SC_ScrollBarSlider), QRect(0, 0, Theme::scrollBarExtent, 100));
        option.sliderPosition = 300;
        QCOMPARE(rect(QStyle::SC_ScrollBarSlider).bottom(), 399);
        QCOMPARE(style.hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(5, 50), &bar),
                 QStyle::SC_ScrollBarSubPage);
        QCOMPARE(style.hitTestComplexControl(QStyle::CC_ScrollBar, &option, QPoint(5, 350), &bar),
                 QStyle::SC_ScrollBarSlider);
        // A drag to the end reaches the last value.
        bar.setSliderPosition(300);
        QCOMPARE(bar.value(), 300);
    }
};

QTEST_MAIN(ChromeStyleTest)
#include "chrome_style_test.moc"
