/*
 * Lays out and runs the overlay around an OverlayModel: typed text and keys go from the field to
 * the model, and the model's signals come back to showResults and showSelection. showResults
 * matches the row buttons to the model's rows, fixes the list's height and then calls placePanel,
 * which sizes the panel from its layout. The first show event focuses the field, refreshes the
 * model and starts the appearance. Its progress, from 0 to 1, drives the panel's scale and opacity
 * and the strength of the shadow, so a change to it has to go through setAppearProgress.
 */
#include "commands/OverlayChrome.h"

#include "commands/OverlayRowButton.h"
#include "commands/OverlayStyle.h"
#include "support/UiEnvironment.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace quillet::app {
namespace {

constexpr int fieldPadding = 14;
// Shared by the panel's face and its shadow, so the two outlines stay parallel.
constexpr qreal cornerRadius = 10;
constexpr double startScale = 0.97;
// The list's own margin above its first and below its last row.
constexpr int listPadding = 4;

// The panel's face: the window colour in a rounded rectangle. Clicks on it
// stay with it, so they never reach the backdrop.
class OverlayPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// The one-point line between the field and the results.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), OverlayStyle::labelColor(palette(), 0.1));
    }
};

// A soft shadow under a rounded rectangle, offset downwards: black at 18 %
// spread over the blur radius on both sides of the edge, as a blur spreads
// it, in layers of equal strength.
void paintShadow(QPainter& painter, const QRectF& panel, double opacity) {
    constexpr int blurRadius = 24;
    constexpr int offsetY = 8;
    constexpr int step = 4;
    // Counts the passes of the loop below: 2 * 24 / 4 + 1 = 13, for spreads from -24 to 24. Each
    // layer has 0.18 / 13 of the strength, so well inside the panel all 13 overlap to about the
    // full shadow, at its edge 7 do, and 24 points outside only the last one remains.
    constexpr int layers = 2 * blurRadius / step + 1;
    constexpr double shadowOpacity = 0.18;
    QColor color(Qt::black);
    color.setAlphaF(static_cast<float>(shadowOpacity * opacity / layers));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QRectF base = panel.translated(0, offsetY);
    for (int spread = -blurRadius; spread <= blurRadius; spread += step) {
        // A corner grows with its layer, to 34 at a spread of 24. For the inner layers the sum
        // falls below zero, -14 at a spread of -24, so it is held at 2.
        const qreal radius = std::max<qreal>(2, cornerRadius + spread);
        painter.drawRoundedRect(base.adjusted(-spread, -spread, spread, spread), radius, radius);
    }
}

} // namespace

OverlayChrome::OverlayChrome(OverlayModel* model, QWidget* windowContent)
    : QWidget(windowContent), m_model(model), m_windowContent(windowContent) {
    m_model->setParent(this);
    setAttribute(Qt::WA_NoSystemBackground);

    m_panel = new OverlayPanel(this);
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    m_field = new QLineEdit(m_panel);
    m_field->setFrame(false);
    m_field->setFont(OverlayStyle::font(15));
    Theme::clearFieldBackground(m_field);
    auto* fieldBox = new QVBoxLayout;
    fieldBox->setContentsMargins(fieldPadding, fieldPadding, fieldPadding, fieldPadding);
    fieldBox->addWidget(m_field);
    panelLayout->addLayout(fieldBox);
    panelLayout->addWidget(new Divider(m_panel));

    m_list = new QScrollArea(m_panel);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The focus must stay in the field, since Escape, Up and Down are caught by the filter on the
    // field alone.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->viewport()->setAutoFillBackground(false);
    m_listContent = new QWidget;
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(0, listPadding, 0, listPadding);
    m_listLayout->setSpacing(0);
    m_list->setWidget(m_listContent);
    // Transparent down to the panel, whose rounded corners stay visible.
    m_listContent->setAutoFillBackground(false);
    panelLayout->addWidget(m_list);

    m_message = new QLabel(m_panel);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(OverlayStyle::font(12));
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_message->setContentsMargins(fieldPadding, fieldPadding, fieldPadding, fieldPadding);
    Theme::setLabelInk(m_message, OverlayStyle::tertiaryOpacity);
    panelLayout->addWidget(m_message);

    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, m_model, &OverlayModel::setQuery);
    connect(m_field, &QLineEdit::returnPressed, m_model, &OverlayModel::submit);
    connect(m_model, &OverlayModel::resultsChanged, this, &OverlayChrome::showResults);
    connect(m_model, &OverlayModel::selectedChanged, this, &OverlayChrome::showSelection);

    m_windowContent->installEventFilter(this);
    setGeometry(m_windowContent->rect());
    raise();
    // Comes last because showEvent may run inside this call when the window is already visible,
    // and it uses the field, the panel and the model's connections.
    show();
}

bool OverlayChrome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_windowContent && event->type() == QEvent::Resize) {
        setGeometry(m_windowContent->rect());
        placePanel();
    } else if (watched == m_windowContent && event->type() == QEvent::ChildAdded) {
        // A widget the window content makes later would otherwise lie above.
        raise();
    } else if (watched == m_field) {
        return handleFieldKey(event);
    }
    return QWidget::eventFilter(watched, event);
}

bool OverlayChrome::handleFieldKey(QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Modifiers are not looked at, so Shift+Down counts as Down. Every other key goes on to the
    // line edit, and Return comes back through returnPressed.
    if (key->key() != Qt::Key_Escape && key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) {
        return false;
    }
    // The panel keeps these keys from the window's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        // Qt asks with ShortcutOverride before it tries shortcuts; once accepted, the same key
        // arrives as a KeyPress, which does the work below. Acting here as well would handle one
        // press twice.
        event->accept();
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Escape:
        m_model->close();
        break;
    case Qt::Key_Up:
        m_model->moveSelectionUp();
        break;
    default:
        m_model->moveSelectionDown();
        break;
    }
    return true;
}

void OverlayChrome::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown again, but the focus, the refresh and the
    // animation belong to the first one only.
    if (m_hasAppeared) {
        return;
    }
    m_hasAppeared = true;
    m_field->setFocus();
    m_model->refresh();
    if (UiEnvironment::reduceMotion()) {
        setAppearProgress(1);
        return;
    }
    // The effect must be in place before the progress is set to 0, or setAppearProgress finds
    // nothing to fade and the panel's first frame is not transparent. The panel owns the effect.
    m_panel->setGraphicsEffect(new QGraphicsOpacityEffect(m_panel));
    setAppearProgress(0);
    m_appear = new QVariantAnimation(this);
    m_appear->setStartValue(0.0);
    m_appear->setEndValue(1.0);
    m_appear->setDuration(appearMilliseconds);
    m_appear->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_appear, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setAppearProgress(value.toDouble()); });
    connect(m_appear, &QVariantAnimation::finished, this, [this] {
        setAppearProgress(1);
        // Fully opaque: the panel paints directly again.
        m_panel->setGraphicsEffect(nullptr);
    });
    // The animation deletes itself when it ends; m_appear is a QPointer and turns null by then.
    m_appear->start(QAbstractAnimation::DeleteWhenStopped);
}

void OverlayChrome::setAppearProgress(double progress) {
    m_appearProgress = progress;
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_panel->graphicsEffect())) {
        fade->setOpacity(progress);
    }
    placePanel();
    update();
}

void OverlayChrome::showResults() {
    const int count = m_model->rowCount();
    for (int i = static_cast<int>(m_rows.size()); i < count; ++i) {
        auto* button = new OverlayRowButton(m_listContent);
        // The captured index stays right because rows are added and removed only at the end, so
        // button i shows result i for as long as it exists.
        connect(button, &QAbstractButton::clicked, m_model, [this, i] { m_model->activate(i); });
        m_listLayout->insertWidget(i, button);
        // At once: the layout would show it only after an event loop turn.
        button->show();
        m_rows.push_back(button);
    }
    // Rows past the end may be the one whose click is being handled.
    while (static_cast<int>(m_rows.size()) > count) {
        OverlayRowButton* extra = m_rows.back();
        m_rows.pop_back();
        m_listLayout->removeWidget(extra);
        // Hidden now, as it stays a child of the list until the event loop deletes it.
        extra->hide();
        extra->deleteLater();
    }
    for (int i = 0; i < count; ++i) {
        m_rows[static_cast<std::size_t>(i)]->setRow(m_model->row(i));
    }
    showSelection();

    // A hidden widget takes no room in the layout, so the panel's height follows whichever of the
    // list and the message is on show.
    m_list->setVisible(count > 0);
    m_message->setVisible(count == 0);
    m_message->setText(count == 0 ? m_model->emptyMessage() : QString());
    m_field->setPlaceholderText(m_model->placeholder());
    // Sized and given its scroll bar now, not on the event loop's next turn
    // (the scroll area would first paint a stale bar over the rows).
    const int listHeight = count * OverlayRowButton::height + 2 * listPadding;
    m_listContent->setFixedHeight(listHeight);
    // Content 200 high gets a list of 200 without a scroll bar; content 400 high gets a list of
    // 320 with one. At exactly 320 everything fits and the bar stays off.
    m_list->setFixedHeight(std::min(resultsMaxHeight, listHeight));
    m_list->setVerticalScrollBarPolicy(listHeight > resultsMaxHeight ? Qt::ScrollBarAlwaysOn
                                                                     : Qt::ScrollBarAlwaysOff);
    placePanel();
}

void OverlayChrome::showSelection() {
    // Goes over all rows so that the old highlight is cleared as the new one is set. A selection
    // outside the list highlights none.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        m_rows[i]->setHighlighted(static_cast<int>(i) == m_model->selected());
    }
}

void OverlayChrome::placePanel() {
    // Settles pending layout changes now, so that the size hint read below fits the current rows.
    m_panel->layout()->activate();
    const double scale = startScale + (1 - startScale) * m_appearProgress;
    // The top edge is reckoned from this unscaled size, so it holds still during the animation
    // while the width goes from 466 to 480. For a panel 400 high, a window of 600 gives min(72,
    // 188) = 72, one of 450 gives 38, and one of 300 gives -112, which is raised to the margin of
    // 12.
    const QSize full(panelWidth, m_panel->layout()->sizeHint().height());
    const QSize scaled(qRound(full.width() * scale), qRound(full.height() * scale));
    // Grows from its top edge's middle: the field does not move as it appears.
    const int top =
        std::max(panelMargin, std::min(panelTop, height() - full.height() - panelMargin));
    m_panel->setGeometry(QRect(QPoint((width() - scaled.width()) / 2, top), scaled));
    update();
}

void OverlayChrome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor backdrop(Qt::black);
    backdrop.setAlphaF(static_cast<float>(OverlayStyle::backdropOpacity));
    painter.fillRect(rect(), backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted here because the shadow reaches beyond the panel's own rectangle, where the panel
    // cannot draw. It fades in with the progress, while the backdrop has its full strength from
    // the first frame.
    paintShadow(painter, m_panel->geometry(), m_appearProgress);
}

bool OverlayChrome::isOnBackdrop(const QPointF& position) const {
    return !m_panel->geometry().contains(position.toPoint());
}

void OverlayChrome::mousePressEvent(QMouseEvent* event) {
    // A click counts only if both press and release are on the backdrop, so dragging a text
    // selection out of the panel does not close it. The event is accepted either way, or it would
    // pass to the window content, which is the parent.
    m_pressedOnBackdrop = event->button() == Qt::LeftButton && isOnBackdrop(event->position());
    event->accept();
}

void OverlayChrome::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        m_pressedOnBackdrop && event->button() == Qt::LeftButton && isOnBackdrop(event->position());
    m_pressedOnBackdrop = false;
    event->accept();
    if (click) {
        // Kept as the last step, since closing can lead to this overlay being removed.
        m_model->close();
    }
}

} // namespace quillet::app
