/*
 * Builds two plain screens, one for a failed start and one for the wait while starting. Each is
 * put together once, in its constructor, from a vertical layout with a stretch at both ends that
 * keeps the content centred, and nothing updates it afterwards. The only thing that flows back out
 * is the failure screen's quitRequested signal, sent by its button; acting on it is left to the
 * receiver.
 */
#include "app/StartupFailureView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillet::app {

namespace {

constexpr QSize minimumScreenSize{720, 420};

// The warning symbol: an orange triangle with an exclamation mark, size
// logical pixels square.
QPixmap orangeWarning(int size, qreal devicePixelRatio) {
    // The pixmap holds device pixels while the painter works in logical ones: size 40 at a ratio
    // of 1.5 gives 60 by 60 pixels, still drawn with coordinates from 0 to 40.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPainterPath triangle;
    triangle.moveTo(s * 0.5, s * 0.06);
    triangle.lineTo(s * 0.97, s * 0.9);
    triangle.lineTo(s * 0.03, s * 0.9);
    triangle.closeSubpath();
    // The pen has the fill's colour and only rounds the corners. Half its width, 0.03 of the size,
    // falls outside the path, so the base corners at 0.03 and 0.97 just reach the pixmap's edges
    // without being cut.
    painter.setPen(QPen(QColor(255, 149, 0), s * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(255, 149, 0));
    painter.drawPath(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(s * 0.45, s * 0.32, s * 0.1, s * 0.32), s * 0.05, s * 0.05);
    painter.drawEllipse(QPointF(s * 0.5, s * 0.76), s * 0.055, s * 0.055);
    return pixmap;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Left to itself a QLabel guesses the format, and an error message that looks like markup
    // would lose characters.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

StartupFailureView::StartupFailureView(const QString& message, QWidget* parent) : QWidget(parent) {
    setMinimumSize(minimumScreenSize);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->addStretch();

    auto* symbol = new QLabel(this);
    symbol->setPixmap(orangeWarning(40, devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol);

    QLabel* heading = plainLabel(title, this);
    QFont headingFont = heading->font();
    headingFont.setPixelSize(15);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    QLabel* detail = plainLabel(message, this);
    detail->setWordWrap(true);
    detail->setMaximumWidth(420);
    detail->setForegroundRole(QPalette::PlaceholderText);
    // Centred between stretches, so the label takes its full width before
    // it wraps.
    auto* detailRow = new QHBoxLayout;
    detailRow->addStretch();
    detailRow->addWidget(detail, 1);
    detailRow->addStretch();
    layout->addLayout(detailRow);

    auto* quit = new QPushButton(QStringLiteral("Quit Quillet"), this);
    // Outside a dialog, Return reaches a push button only while it has the focus, hence the focus
    // proxy set below.
    quit->setDefault(true);
    quit->setAutoDefault(true);
    connect(quit, &QPushButton::clicked, this, &StartupFailureView::quitRequested);
    layout->addWidget(quit, 0, Qt::AlignHCenter);
    layout->addStretch();
    setFocusProxy(quit);
}

StartingView::StartingView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(minimumScreenSize);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* busy = new QProgressBar(this);
    // An empty range makes the bar a busy indicator instead of a percentage.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(160);
    layout->addWidget(busy, 0, Qt::AlignHCenter);
    layout->addWidget(plainLabel(label, this));
    layout->addStretch();
}

} // namespace quillet::app
