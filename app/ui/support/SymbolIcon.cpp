/*
 * Turns a symbol name into a pixmap, an icon or a small widget. A table maps each name to a
 * function that draws in a 16 by 16 box; drawnSymbol sets up the painter, scales that box to the
 * size asked for and runs the function. SymbolIcon::pixmap puts the shared pixmap cache in front
 * of this, and both icon() and SymbolView go through it. The colour is baked into the pixels, so
 * whoever keeps a result has to ask again when the palette changes, as SymbolView does by asking
 * at each paint.
 */
#include "support/SymbolIcon.h"

#include "support/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <functional>
#include <map>

namespace quillet::app {

namespace {

// Each symbol draws in a 16 by 16 box with a pen of about 1.3 units.
using Draw = std::function<void(QPainter&)>;

// Built on the first call and kept for the rest of the run, so references into it stay valid. An
// entry relies on the painter drawnSymbol prepares: a round-capped pen in the symbol's colour, no
// brush, and the 16-unit box as its coordinates.
const std::map<QString, Draw>& drawings() {
    static const std::map<QString, Draw> table{
        {QStringLiteral("info.circle"),
         [](QPainter& p) {
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawLine(QPointF(8, 7), QPointF(8, 11.5));
             // With a round cap a point comes out as a dot as wide as the pen, here 1.3 units.
             p.drawPoint(QPointF(8, 4.8));
         }},
        {QStringLiteral("xmark"),
         [](QPainter& p) {
             p.drawLine(QPointF(4, 4), QPointF(12, 12));
             p.drawLine(QPointF(12, 4), QPointF(4, 12));
         }},
        {QStringLiteral("chevron.right"),
         [](QPainter& p) {
             p.drawPolyline(QPolygonF({{6, 3.5}, {10.5, 8}, {6, 12.5}}));
         }},
        {QStringLiteral("chevron.down"),
         [](QPainter& p) {
             p.drawPolyline(QPolygonF({{3.5, 6}, {8, 10.5}, {12.5, 6}}));
         }},
        {QStringLiteral("plus"),
         [](QPainter& p) {
             p.drawLine(QPointF(8, 3), QPointF(8, 13));
             p.drawLine(QPointF(3, 8), QPointF(13, 8));
         }},
        {QStringLiteral("magnifyingglass"),
         [](QPainter& p) {
             p.drawEllipse(QRectF(2, 2, 9, 9));
             p.drawLine(QPointF(9.8, 9.8), QPointF(14, 14));
         }},
        {QStringLiteral("lock"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(3, 7.5, 10, 7), 1.5, 1.5);
             QPainterPath shackle;
             shackle.moveTo(5.5, 7.5);
             shackle.lineTo(5.5, 5);
             // Angles run counter-clockwise from the right, so starting at 180 and sweeping -180
             // goes from the left end (5.5, 5) over the top to (10.5, 5), where the right leg
             // begins.
             shackle.arcTo(QRectF(5.5, 2.5, 5, 5), 180, -180);
             shackle.lineTo(10.5, 7.5);
             p.drawPath(shackle);
         }},
        {QStringLiteral("doc"),
         [](QPainter& p) {
             p.drawPolygon(
                 QPolygonF({{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}}));
         }},
        {QStringLiteral("sidebar.left"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
             p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
         }},
        {QStringLiteral("rectangle.split.2x1"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
             p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
         }},
        {QStringLiteral("arrow.up.arrow.down"),
         [](QPainter& p) {
             p.drawLine(QPointF(5, 2.5), QPointF(5, 13));
             p.drawPolyline(QPolygonF({{2.5, 5}, {5, 2.5}, {7.5, 5}}));
             p.drawLine(QPointF(11, 3), QPointF(11, 13.5));
             p.drawPolyline(QPolygonF({{8.5, 11}, {11, 13.5}, {13.5, 11}}));
         }},
        {QStringLiteral("doc.text"),
         [](QPainter& p) {
             p.drawPolygon(
                 QPolygonF({{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}}));
             p.drawLine(QPointF(5.5, 7.5), QPointF(10.5, 7.5));
             p.drawLine(QPointF(5.5, 10), QPointF(10.5, 10));
             p.drawLine(QPointF(5.5, 12.5), QPointF(9, 12.5));
         }},
        {QStringLiteral("doc.text.magnifyingglass"),
         [](QPainter& p) {
             // The outline is left open at the lower right, from (11.5, 6.5) to (7, 14.5), so that
             // the lens drawn there does not cross the page's edge.
             p.drawPolyline(QPolygonF(
                 {{7, 14.5}, {2.5, 14.5}, {2.5, 1.5}, {8.5, 1.5}, {11.5, 4.5}, {11.5, 6.5}}));
             p.drawLine(QPointF(4.5, 5.5), QPointF(8, 5.5));
             p.drawLine(QPointF(4.5, 8), QPointF(7, 8));
             p.drawEllipse(QRectF(8, 8, 5, 5));
             p.drawLine(QPointF(12.3, 12.3), QPointF(14.8, 14.8));
         }},
        {QStringLiteral("doc.badge.plus"),
         [](QPainter& p) {
             p.drawPolyline(QPolygonF(
                 {{8.5, 14.5}, {2.5, 14.5}, {2.5, 1.5}, {8.5, 1.5}, {11.5, 4.5}, {11.5, 7}}));
             p.drawLine(QPointF(12, 9.5), QPointF(12, 15));
             p.drawLine(QPointF(9.25, 12.25), QPointF(14.75, 12.25));
         }},
        {QStringLiteral("folder.badge.plus"),
         [](QPainter& p) {
             p.drawPolyline(QPolygonF(
                 {{9, 13}, {1.5, 13}, {1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 8.5}}));
             // The plus ends at 15.25; the round cap adds half the pen, 0.65, and reaches 15.9,
             // just inside the 16-unit box. Moving it further out would clip it.
             p.drawLine(QPointF(12.5, 9.75), QPointF(12.5, 15.25));
             p.drawLine(QPointF(9.75, 12.5), QPointF(15.25, 12.5));
         }},
        {QStringLiteral("folder.fill"),
         [](QPainter& p) {
             // The brush takes the pen's colour, without which this would look the same as
             // "folder". It need not be put back, since each drawing gets a painter of its own.
             p.setBrush(p.pen().color());
             p.drawPolygon(
                 QPolygonF({{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13}, {1.5, 13}}));
         }},
        {QStringLiteral("clock"),
         [](QPainter& p) {
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawPolyline(QPolygonF({{8, 4.5}, {8, 8}, {10.5, 9.5}}));
         }},
        {QStringLiteral("exclamationmark.triangle"),
         [](QPainter& p) {
             p.drawPolygon(QPolygonF({{8, 1.8}, {14.8, 13.8}, {1.2, 13.8}}));
             p.drawLine(QPointF(8, 6), QPointF(8, 9.5));
             p.drawPoint(QPointF(8, 11.8));
         }},
        {QStringLiteral("list.bullet.indent"),
         [](QPainter& p) {
             for (const double y : {4.0, 8.0, 12.0}) {
                 // The middle row is indented: its dot sits at 5.5 and its line starts at 8,
                 // against 2.5 and 5 for the outer rows. The exact comparison holds because y
                 // comes straight from the literals above.
                 const double x = y == 8.0 ? 5.5 : 2.5;
                 p.drawPoint(QPointF(x, y));
                 p.drawLine(QPointF(x + 2.5, y), QPointF(14, y));
             }
         }},
        {QStringLiteral("doc.on.doc"),
         [](QPainter& p) {
             p.drawRoundedRect(QRectF(5.5, 4.5, 8, 10), 1.5, 1.5);
             p.drawPolyline(QPolygonF({{2.5, 11.5}, {2.5, 1.5}, {9.5, 1.5}}));
         }},
        {QStringLiteral("link"),
         [](QPainter& p) {
             // The two links are laid out flat around the box's centre, spanning -7 to 1 and -1 to
             // 7, so they overlap by 2 units; the turn of -45 degrees then makes the chain rise to
             // the right.
             p.save();
             p.translate(8, 8);
             p.rotate(-45);
             p.drawRoundedRect(QRectF(-7, -2.5, 8, 5), 2.5, 2.5);
             p.drawRoundedRect(QRectF(-1, -2.5, 8, 5), 2.5, 2.5);
             p.restore();
         }},
        {QStringLiteral("xmark.circle.fill"),
         [](QPainter& p) {
             p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
             p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
             p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
         }},
        {QStringLiteral("folder"),
         [](QPainter& p) {
             p.drawPolygon(
                 QPolygonF({{1.5, 3.5}, {6, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13}, {1.5, 13}}));
         }},
    };
    return table;
}

} // namespace

const QStringList& SymbolIcon::names() {
    // Copied from the table's keys once; the map keeps them sorted, so the list is in key order
    // and a new entry in drawings() appears here by itself.
    static const QStringList all = [] {
        QStringList list;
        for (const auto& entry : drawings()) {
            list << entry.first;
        }
        return list;
    }();
    return all;
}

bool SymbolIcon::exists(const QString& name) {
    return drawings().contains(name);
}

namespace {

// Size is in logical pixels: 14 at a ratio of 2 makes a pixmap of 28 by 28 device pixels. An
// unknown name gives a fully transparent pixmap of the same size, not a null one, so callers can
// draw it without a check.
QPixmap drawnSymbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    // Set before the painter opens, so that the painter works in logical pixels and the scale
    // below need not know the ratio.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined; the untouched parts of the symbol would show them
    // without this.
    pixmap.fill(Qt::transparent);
    const auto found = drawings().find(name);
    if (found == drawings().end()) {
        return pixmap;
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen scales along with the shape: at size 14 the factor is 0.875 and the 1.3 pen draws
    // about 1.14 logical pixels wide.
    painter.scale(size / 16.0, size / 16.0);
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    found->second(painter);
    return pixmap;
}

} // namespace

// The key holds all that changes the pixels. The colour goes in with its alpha, so two opacities
// of one label colour are kept apart, and the ratio goes in as hundredths, 1.25 as 125. A new
// argument that alters the drawing must join the key, or callers would get each other's pixmaps.
QPixmap SymbolIcon::pixmap(const QString& name, const QColor& color, int size,
                           qreal devicePixelRatio) {
    // Rows draw their chevrons on every paint: each symbol is drawn once per
    // colour and size.
    const QString key = QStringLiteral("quillet-symbol:") + name + u':' +
                        QString::number(color.rgba(), 16) + u':' + QString::number(size) + u':' +
                        QString::number(qRound(devicePixelRatio * 100));
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    pixmap = drawnSymbol(name, color, size, devicePixelRatio);
    // The cache may drop an entry when it is full; the next call then simply draws the symbol
    // again.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Holds the symbol at one and two device pixels per logical pixel, for QIcon to choose from by
// screen. The colour is fixed here, so the icon must be made anew after a switch of appearance.
QIcon SymbolIcon::icon(const QString& name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(pixmap(name, color, size, 1.0));
    icon.addPixmap(pixmap(name, color, size, 2.0));
    return icon;
}

SymbolView::SymbolView(const QString& symbol, int size, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_size(size) {
    setFixedSize(size, size);
}

void SymbolView::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    update();
}

void SymbolView::setOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

// The colour and the pixel ratio are looked up at each paint, so a palette change or a move to a
// denser screen needs no handling beyond the repaint.
void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0,
                       SymbolIcon::pixmap(m_symbol, Theme::label(palette(), m_opacity), m_size,
                                          devicePixelRatioF()));
}

} // namespace quillet::app
