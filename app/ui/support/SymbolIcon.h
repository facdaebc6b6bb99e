// The small line symbols of the chrome, drawn with the painter by name
// ("info.circle", "xmark", "chevron.right", ...), in the colour asked for, so
// they follow the appearance like text. An unknown name draws nothing.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

namespace quillet::app {

namespace SymbolIcon {

// Every name that draws something.
const QStringList& names();
bool exists(const QString& name);
// The symbol in a square of `size` logical pixels.
QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(const QString& name, const QColor& color, int size);

} // namespace SymbolIcon

// A symbol as a widget, in the window text at an opacity (or a tint). Its
// name is also its "symbol" property, for tests and accessibility.
class SymbolView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol)
public:
    explicit SymbolView(const QString& symbol, int size, QWidget* parent = nullptr);

    const QString& symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setOpacity(double opacity);

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    int m_size;
    double m_opacity = 1.0;
};

} // namespace quillet::app
