/*
 * Lays out a window's tab strip, a scrolling row of tab items followed by icon buttons, and keeps
 * both in step with the workspace. A change of the tabs or of the active index leads to
 * rebuildTabs, which matches the items to the session's tab ids, refreshes the buttons and asks
 * for a reveal. A change of the sidebar, the workspace root, the preferences or the active tab's
 * view mode refreshes the buttons alone. The reveal is queued, because it needs the geometry the
 * row gets after its layout has changed.
 */
#include "workspace/TabBarView.h"

#include "document/DocumentTab.h"
#include "settings/Preferences.h"
#include "support/DesktopServices.h"
#include "support/SymbolIcon.h"
#include "support/Theme.h"
#include "support/UiEnvironment.h"
#include "workspace/TabItemView.h"
#include "workspace/Workspace.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cstdlib>
#include <utility>

namespace quillet::app {

namespace {

// The tab row scrolls sideways only; a mouse wheel turned up or down moves
// it left or right, as a trackpad's sideways swipe does.
class SidewaysScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    // A mostly vertical turn is applied to the horizontal bar here; a sideways one, or one with
    // equal parts, goes to the base class. The step is subtracted, so turning up moves toward the
    // first tab: one notch down without pixels gives -120 / 6 = -20, and the value grows by 20.
    void wheelEvent(QWheelEvent* event) override {
        const QPoint pixels = event->pixelDelta();
        const QPoint angle = event->angleDelta();
        const bool vertical = std::abs(angle.y()) > std::abs(angle.x());
        if (!vertical) {
            QScrollArea::wheelEvent(event);
            return;
        }
        QScrollBar* bar = horizontalScrollBar();
        // 20 pixels for each notch (120) of a wheel that reports no pixels.
        const int step = !pixels.isNull() ? pixels.y() : angle.y() / 6;
        bar->setValue(bar->value() - step);
        // A row that fits its view has an empty range; the event is then left ignored, so that a
        // parent may use the wheel.
        event->setAccepted(bar->minimum() != bar->maximum());
    }
};

constexpr int symbolPixels = 12;
constexpr int buttonPadding = 8;
constexpr int tabSpacing = 4;
constexpr int rowPadding = 6;
constexpr qreal pressedScale = 0.97;
constexpr int pressMs = 120;
// The room the revealed tab keeps from the edge of the row's view: the
// row's own padding, so the first and last tabs scroll to the ends.
constexpr int revealMargin = rowPadding;

} // namespace

IconButton::IconButton(QWidget* parent)
    : QAbstractButton(parent), m_animation(new QVariantAnimation(this)) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_animation->setDuration(pressMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_scale = value.toReal();
        update();
    });
    // Qt also emits released when a held pointer leaves the button, and pressed when it comes
    // back, so the symbol grows and shrinks with it.
    connect(this, &QAbstractButton::pressed, this, [this] { pressChanged(true); });
    connect(this, &QAbstractButton::released, this, [this] { pressChanged(false); });
}

void IconButton::showState(const TabStripButtonState& state) {
    m_symbol = state.symbol;
    m_tint = state.tint;
    setToolTip(state.help);
    setAccessibleName(state.accessibleName);
    setEnabled(state.enabled);
    update();
}

QSize IconButton::sizeHint() const {
    return {symbolPixels + 2 * buttonPadding, Theme::tabStripHeight};
}

// Each change starts from the scale reached so far: a release while the symbol is at 0.98 eases
// from 0.98 to 1.0, without a jump. The running animation is stopped with reduced motion too, or
// its next value would overwrite the target.
void IconButton::pressChanged(bool pressed) {
    const qreal target = pressed ? pressedScale : 1.0;
    m_animation->stop();
    if (UiEnvironment::reduceMotion()) {
        m_scale = target;
        update();
        return;
    }
    m_animation->setStartValue(m_scale);
    m_animation->setEndValue(target);
    m_animation->start();
}

void IconButton::paintEvent(QPaintEvent*) {
    QColor color;
    if (!isEnabled()) {
        color = Theme::tertiary(palette());
    } else if (m_tint == ButtonTint::accent) {
        color = Theme::accent(palette());
    } else if (m_tint == ButtonTint::secondary) {
        color = Theme::secondary(palette());
    } else {
        color = Theme::primary(palette());
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    // The origin moves to the centre before scaling and the pixmap starts at (-6, -6), so the
    // symbol shrinks about its own middle: at 0.97 it covers 11.64 pixels instead of 12.
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.drawPixmap(QPointF(-symbolPixels / 2.0, -symbolPixels / 2.0),
                       SymbolIcon::pixmap(m_symbol, color, symbolPixels, devicePixelRatioF()));
}

// The workspace and the panels are held by reference and must outlive the bar. The row has to
// exist before m_items, whose layout is installed on it; the order of the members in the class
// ensures this.
TabBarView::TabBarView(Workspace& workspace, FilePanels& panels,
                       std::shared_ptr<FileRevealer> revealer, std::shared_ptr<Clipboard> clipboard,
                       QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_panels(panels),
      m_revealer(revealer ? std::move(revealer) : std::make_shared<SystemFileRevealer>()),
      m_clipboard(clipboard ? std::move(clipboard) : std::make_shared<SystemClipboard>()),
      m_scroll(new SidewaysScrollArea(this)), m_row(new QWidget), m_items(new QHBoxLayout(m_row)) {
    setFixedHeight(Theme::tabStripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);

    auto* tabs = static_cast<QHBoxLayout*>(m_row->layout());
    tabs->setContentsMargins(rowPadding, 0, rowPadding, 0);
    tabs->setSpacing(tabSpacing);
    tabs->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_scroll->setWidget(m_row);
    // Both would paint over the bar's fill (setWidget turns the row's on).
    m_row->setAutoFillBackground(false);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A hidden scroll bar still keeps its range and value, which the wheel, the reveal and
    // rowScroll work with.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    bar->addWidget(m_scroll, 1);
    // The row is resized after its tabs change, and the view with the window.
    m_row->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);

    for (const TabStripButton which : tabStripButtons) {
        auto* button = new IconButton(this);
        m_buttons[static_cast<std::size_t>(which)] = button;
        connect(button, &QAbstractButton::clicked, this,
                [this, which] { performTabStripButton(which, m_workspace, m_panels); });
        bar->addWidget(button);
    }

    connect(&workspace.documents(), &DocumentSession::tabsChanged, this, &TabBarView::rebuildTabs);
    connect(&workspace.documents(), &DocumentSession::activeIndexChanged, this,
            &TabBarView::rebuildTabs);
    connect(&workspace.layout(), &WindowLayout::sidebarVisibleChanged, this,
            &TabBarView::refreshButtons);
    connect(&workspace, &Workspace::workspaceRootChanged, this, &TabBarView::refreshButtons);
    connect(&workspace.preferences(), &Preferences::valuesChanged, this,
            &TabBarView::refreshButtons);
    // Comes last, because it leads to refreshButtons, which dereferences the buttons created
    // above.
    rebuildTabs();
}

IconButton* TabBarView::button(TabStripButton which) const {
    return m_buttons[static_cast<std::size_t>(which)];
}

void TabBarView::rebuildTabs() {
    QList<QUuid> ids;
    for (const auto& tab : m_workspace.documents().tabs()) {
        ids << tab->id();
    }
    const TabItemView::Services services{m_workspace, m_drag, *m_revealer, *m_clipboard};
    m_items.reconcile(
        ids,
        [&](const QUuid& id) {
            return new TabItemView(services, m_workspace.documents().tab(id), m_row);
        },
        [](TabItemView& item, const QUuid&, int) { item.refresh(); });
    followActiveTab();
    refreshButtons();
    scheduleReveal();
}

// On the next turn: the scroll area sizes the row, and sets the range its
// scroll bar allows, only after the row's layout has changed.
void TabBarView::scheduleReveal() {
    // The flag merges requests: three tabs opened in one turn rebuild the row three times but
    // reveal once. The queued call is dropped if the bar is destroyed before it runs.
    if (!std::exchange(m_revealPending, true)) {
        QMetaObject::invokeMethod(this, &TabBarView::revealActiveTab, Qt::QueuedConnection);
    }
}

void TabBarView::revealActiveTab() {
    // Cleared first, so that a resize arriving while this runs can queue another pass.
    m_revealPending = false;
    const QSharedPointer<DocumentTab> active = m_workspace.documents().activeTab();
    TabItemView* item = active ? m_items.row(active->id()) : nullptr;
    if (!item) {
        return;
    }
    // Places the tabs now rather than on the next turn of the event loop.
    m_row->layout()->activate();
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    const QRect span = item->geometry();
    // QRect::right() is the last pixel inside, so 1 is added to pass the edge after it: a tab at
    // 300 with a width of 120 has right() 419 and ends at 420.
    bar->setValue(scrollRevealingTab(bar->value(), m_scroll->viewport()->width(), span.left(),
                                     span.right() + 1, revealMargin));
}

int TabBarView::rowScroll() const {
    return m_scroll->horizontalScrollBar()->value();
}

// Item geometry is in the row's coordinates, so the scroll is taken off: a tab at 300 in a row
// scrolled by 250 shows at 50. An id without an item gives a null rectangle.
QRect TabBarView::shownSpan(const QUuid& id) const {
    const TabItemView* item = m_items.row(id);
    return item ? item->geometry().translated(-rowScroll(), 0) : QRect();
}

bool TabBarView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        scheduleReveal();
    }
    return QWidget::eventFilter(watched, event);
}

// The editor and scroll-sync buttons read the active tab's view mode.
void TabBarView::followActiveTab() {
    const QSharedPointer<DocumentTab> active = m_workspace.documents().activeTab();
    if (active == m_activeTab) {
        return;
    }
    // The shared pointer has kept the old tab alive until now, even if the session has closed it.
    // Without the disconnect, a tab no longer active would go on refreshing the buttons.
    if (m_activeTab) {
        m_activeTab->disconnect(this);
    }
    m_activeTab = active;
    if (m_activeTab) {
        connect(m_activeTab.get(), &DocumentTab::viewModeChanged, this,
                &TabBarView::refreshButtons);
    }
}

// One snapshot of the workspace serves the whole loop, so the buttons cannot show states from
// different moments.
void TabBarView::refreshButtons() {
    const TabStripState state = TabStripState::of(m_workspace);
    for (const TabStripButton which : tabStripButtons) {
        button(which)->showState(tabStripButton(which, state));
    }
}

void TabBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::bar(palette()));
}

} // namespace quillet::app
