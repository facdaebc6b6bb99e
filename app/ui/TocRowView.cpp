/*
 * Lays out one outline row and turns mouse input into two signals, leaving the model to whoever
 * listens. The row copies its item at construction; after that only the current flag changes,
 * through setCurrent, so a new title, depth or expansion needs a new row.
 */
#include "TocRowView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace quillet::app {
namespace {

constexpr int disclosureSize = 16;
constexpr double currentShade = 0.2;

} // namespace

TocRowView::TocRowView(const TocRowItem& item, QWidget* parent) : QWidget(parent), m_item(item) {
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    // A heading at depth 2 starts 2 * 12 = 24 pixels in.
    layout->setContentsMargins(item.depth * indentPerDepth, 0, 4, 0);
    layout->setSpacing(2);
    if (item.hasChildren()) {
        m_disclosure = new QToolButton(this);
        m_disclosure->setAutoRaise(true);
        m_disclosure->setFixedSize(disclosureSize, disclosureSize);
        m_disclosure->setArrowType(item.isExpanded ? Qt::DownArrow : Qt::RightArrow);
        m_disclosure->setAccessibleName(item.isExpanded ? QStringLiteral("Collapse")
                                                        : QStringLiteral("Expand"));
        const QString id = item.node.id;
        connect(m_disclosure, &QToolButton::clicked, this,
                [this, id] { emit toggleRequested(id); });
        layout->addWidget(m_disclosure);
    } else {
        // Takes up the button's width, so titles with and without one nearly line up.
        layout->addSpacing(disclosureSize);
    }
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(item.node.title);
    m_title->setToolTip(item.node.title);
    // Ignored, so that a long title is cut at the row's edge and does not widen the list; the
    // tooltip has it in full.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = m_title->font();
    font.setPixelSize(12);
    font.setWeight(item.node.level <= 1 ? QFont::DemiBold : QFont::Normal);
    m_title->setFont(font);
    layout->addWidget(m_title, 1);
}

QString TocRowView::title() const {
    return m_title->text();
}

void TocRowView::setCurrent(bool current) {
    if (m_item.isCurrent != current) {
        m_item.isCurrent = current;
        update();
    }
}

void TocRowView::mouseReleaseEvent(QMouseEvent* event) {
    // The row still gets the release when the pointer was dragged off it; the position test makes
    // that cancel the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // The base handler runs after this signal, so a listener must not delete the row outright.
        emit jumpRequested(m_item.node);
    }
    QWidget::mouseReleaseEvent(event);
}

void TocRowView::paintEvent(QPaintEvent*) {
    if (!m_item.isCurrent) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor shade = palette().color(QPalette::Highlight);
    shade.setAlphaF(float(currentShade));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawRoundedRect(rect(), 4, 4);
}

} // namespace quillet::app
