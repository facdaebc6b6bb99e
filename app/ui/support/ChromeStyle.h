// The application's style over the platform's: thin scroll bars without
// arrow buttons (a rounded handle in the window text, on the scroll view's own
// background), and check boxes outlined so that an unchecked one shows in
// both appearances. The icons every window's widgets ask for as they are
// made (overflow and clear buttons) are read from the base style when first
// drawn. Everything else is the base style's.
#pragma once

#include <QProxyStyle>

namespace quillet::app {

class ChromeStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // Takes ownership of `base` (the base style when null).
    explicit ChromeStyle(QStyle* base = nullptr);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& position,
                                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace quillet::app
