/*
 * Lays out sidebar, editor and preview in one row by computing their geometry itself. Changes of
 * tab, view mode, split ratio, preferences or widget size end in relayout, which turns
 * currentFrame into the target m_row and then places it at once or lets the animation travel there
 * from m_placed. Divider moves only write the split ratio, and the layout's signal brings them
 * back through relayout. Focus goes by m_row, so it reaches the pane that is about to show even
 * while the sidebar slides.
 */
#include "app/SplitLayoutView.h"

#include "document/DocumentTab.h"
#include "editor/EditorPane.h"
#include "editor/EditorTextView.h"
#include "editor/EditorView.h"
#include "editor/FindBar.h"
#include "preview/PreviewPane.h"
#include "preview/PreviewView.h"
#include "settings/Preferences.h"
#include "sidebar/SidebarView.h"
#include "support/DesktopServices.h"
#include "support/SeparatorLine.h"
#include "support/UiEnvironment.h"
#include "workspace/SplitDivider.h"
#include "workspace/Workspace.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <cmath>

namespace quillet::app {

namespace {

constexpr int sidebarAnimationMs = 220;

QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

int mix(int from, int to, double progress) {
    return int(std::lround(from + (to - from) * progress));
}

// A span between two rows of the sidebar's animation. One that only one row
// shows slides in from, or out to, the leading edge by `slide` pixels.
RowSpan mix(const RowSpan& from, const RowSpan& to, double progress, int slide) {
    if (from.shown && to.shown) {
        return {.shown = true,
                .x = mix(from.x, to.x, progress),
                .width = mix(from.width, to.width, progress)};
    }
    if (to.shown) {
        // With slide 200 and progress 0.25, a sidebar 200 wide arriving at x 0 stands at -150,
        // while an editor moving from 0 to 200 stands at 50, so their edges stay together.
        return {.shown = true, .x = mix(to.x - slide, to.x, progress), .width = to.width};
    }
    if (from.shown) {
        // Still shown at progress 1, one slide further left; the placing in finishAnimation is
        // what hides it.
        return {.shown = true, .x = mix(from.x, from.x - slide, progress), .width = from.width};
    }
    return {};
}

// The sidebar with what follows it (its divider or rail line).
int sidebarGroupWidth(const SplitRow& row) {
    return row.sidebar.width + row.divider0.width + row.railLine.width;
}

// A pane takes its place before it shows: shown at the size it had, its text
// would scroll to keep the caret in sight there, and the other pane follow.
void placeSpan(QWidget* widget, const RowSpan& span, int height) {
    if (span.shown) {
        widget->setGeometry(span.x, 0, span.width, height);
    }
    widget->setVisible(span.shown);
}

} // namespace

SplitLayoutView::SplitLayoutView(Workspace& workspace, Scheduler& scheduler, FilePanels& panels,
                                 std::shared_ptr<Writability> writability, QWidget* parent)
    : QWidget(parent), m_workspace(workspace),
      m_writability(writability ? std::move(writability) : std::make_shared<FileModeWritability>()),
      m_animation(new QVariantAnimation(this)) {
    m_sidebar = new SidebarView(
        workspace,
        [this](int action) {
            if (QWidget* shown = window()) {
                sendTextFinderAction(*shown, TextFinderAction(action));
            }
        },
        this);
    m_divider0 = new SplitDivider(QStringLiteral("Resize Sidebar"), this);
    m_railLine = new SeparatorLine(this);
    m_editor = new EditorPane(workspace, scheduler, panels, *m_writability, this);
    m_divider1 = new SplitDivider(QStringLiteral("Resize Editor"), this);
    m_preview = new PreviewPane(
        scheduler,
        workspaceLinkActions(workspace,
                             [](const QUrl& url) { return QDesktopServices::openUrl(url); }),
        this);

    // Divider 0 follows the sidebar and divider 1 the editor; the index goes on to
    // movedDividerRatios to tell which one moves.
    for (int index : {0, 1}) {
        SplitDivider* line = divider(index);
        connect(line, &SplitDivider::dragged, this,
                [this, index](double translation) { dragDivider(index, translation); });
        connect(line, &SplitDivider::dragFinished, this, &SplitLayoutView::endDividerDrag);
        connect(line, &SplitDivider::adjusted, this,
                [this, index](double step) { adjustDivider(index, step); });
    }

    m_animation->setDuration(sidebarAnimationMs);
    m_animation->setEasingCurve(easeOut());
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { animationStep(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, &SplitLayoutView::finishAnimation);

    connect(&workspace.documents(), &DocumentSession::tabsChanged, this,
            &SplitLayoutView::followActiveTab);
    connect(&workspace.documents(), &DocumentSession::activeIndexChanged, this,
            &SplitLayoutView::followActiveTab);
    connect(&workspace, &Workspace::workspaceRootChanged, this, &SplitLayoutView::relayout);
    connect(&workspace.layout(), &WindowLayout::sidebarVisibleChanged, this,
            &SplitLayoutView::relayout);
    connect(&workspace.layout(), &WindowLayout::splitRatioChanged, this,
            &SplitLayoutView::relayout);
    connect(&workspace.preferences(), &Preferences::valuesChanged, this,
            &SplitLayoutView::relayout);

    // Set before followActiveTab, whose relayout compares the new panes with m_frame: seeded like
    // this, a sidebar shown from the beginning does not count as a change and is neither remade
    // nor animated.
    m_frame = currentFrame();
    m_row = splitRow(m_frame);
    followActiveTab();
    place(m_row);
}

SplitLayoutView::~SplitLayoutView() = default;

bool SplitLayoutView::isAnimating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void SplitLayoutView::dragDivider(int divider, double translation) {
    // The first move of a drag remembers the ratios it began with, and later translations are
    // applied to those, not to the already moved ones: translations of 10 and then 25 ask for 25
    // from the origin, not 35.
    if (!m_dragOrigin) {
        m_dragOrigin = m_workspace.layout().splitRatio();
    }
    m_workspace.layout().setSplitRatio(
        movedDividerRatios(*m_dragOrigin, divider, translation, m_frame));
}

void SplitLayoutView::endDividerDrag() {
    m_dragOrigin.reset();
}

void SplitLayoutView::adjustDivider(int divider, double step) {
    // A step counts from the current ratios, so repeated steps add up, unlike a drag's
    // translations.
    m_workspace.layout().setSplitRatio(
        movedDividerRatios(m_workspace.layout().splitRatio(), divider, step, m_frame));
}

void SplitLayoutView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SplitLayoutView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Makes up for a focusDocument call that came while the view was hidden.
    if (m_focusDocumentWhenShown) {
        focusDocument();
    }
}

void SplitLayoutView::followActiveTab() {
    const QSharedPointer<DocumentTab> tab = m_workspace.documents().activeTab();
    if (tab != m_tab) {
        if (m_tab) {
            // Without this, a view mode change in a tab no longer active would still cause a
            // relayout here and could take the focus.
            m_tab->disconnect(this);
        }
        m_tab = tab;
        m_preview->showTab(tab.get());
        if (tab) {
            connect(tab.get(), &DocumentTab::viewModeChanged, this, &SplitLayoutView::showViewMode);
        }
    }
    relayout();
}

void SplitLayoutView::showViewMode() {
    relayout();
    // The palette keeps the keyboard while it shows; closing it gives it back.
    if (m_workspace.prompts().overlay() == OverlayPresentation::none) {
        focusDocument();
    }
}

void SplitLayoutView::focusDocument() {
    // While hidden, the request is only remembered for showEvent to repeat; once visible, a
    // remembered request is cleared.
    m_focusDocumentWhenShown = !isVisible();
    if (m_focusDocumentWhenShown) {
        return;
    }
    // The row, not the panes: a sliding sidebar may not have placed them yet.
    if (m_row.editor.shown) {
        if (EditorView* editor = m_editor->editor()) {
            editor->textView()->setFocus(Qt::OtherFocusReason);
            // RootWindow waits for this signal to deliver the keys typed during the start, so it
            // is sent only after the focus has been set.
            emit documentFocused();
        }
    } else if (m_row.preview.shown) {
        m_preview->view()->setFocus(Qt::OtherFocusReason);
        emit documentFocused();
    }
}

SplitLayoutFrame SplitLayoutView::currentFrame() const {
    const VisiblePanes panes =
        visiblePanes(m_workspace.layout().sidebarVisible(), m_workspace.currentViewMode(),
                     m_workspace.preferences().sidebarMode());
    return splitLayoutFrame(width(), panes, m_workspace.layout().splitRatio());
}

void SplitLayoutView::relayout() {
    const SplitLayoutFrame next = currentFrame();
    const bool sidebarChanged = next.panes.sidebar != m_frame.panes.sidebar;
    m_frame = next;
    m_row = splitRow(next);
    if (sidebarChanged && next.panes.sidebar) {
        // A section that comes back starts from its initial state.
        m_sidebar->remakeSection();
    }
    // Only the sidebar's coming and going moves; the rail comes and goes at once.
    if (sidebarChanged && isVisible() && !next.panes.rail() && !UiEnvironment::reduceMotion()) {
        // Starts from what is on screen, not from the last target, so a sidebar toggled halfway
        // through turns round where it is.
        m_animationStart = m_placed;
        // start() does nothing on a running animation, so it is stopped first to begin again at 0.
        m_animation->stop();
        m_sidebar->setGraphicsEffect(new QGraphicsOpacityEffect(m_sidebar));
        m_animation->start();
        return;
    }
    if (sidebarChanged) {
        // Stopping early does not emit finished, so the effect's removal and the final placing are
        // called for directly.
        m_animation->stop();
        finishAnimation();
        return;
    }
    if (isAnimating()) {
        // The running animation heads for the new row.
        return;
    }
    place(m_row);
}

void SplitLayoutView::place(const SplitRow& row) {
    // Keys typed after the sidebar went away belong to the document: left
    // to the focus chain, they went to a control or were lost.
    const QWidget* focused = QApplication::focusWidget();
    // Worked out before the spans are placed, because hiding the sidebar makes Qt move the focus
    // out of it.
    const bool keyboardLeaves =
        !row.sidebar.shown && m_sidebar->isVisible() && focused && m_sidebar->isAncestorOf(focused);
    m_placed = row;
    const int h = height();
    placeSpan(m_sidebar, row.sidebar, h);
    placeSpan(m_railLine, row.railLine, h);
    placeSpan(m_divider0, row.divider0, h);
    placeSpan(m_editor, row.editor, h);
    placeSpan(m_divider1, row.divider1, h);
    placeSpan(m_preview, row.preview, h);
    if (keyboardLeaves) {
        focusDocument();
    }
}

void SplitLayoutView::animationStep(double progress) {
    const SplitRow& from = m_animationStart;
    // The target is read afresh at each step, so a window resize during the slide bends the path
    // to the new row instead of restarting it.
    const SplitRow& to = m_row;
    // The row without the sidebar has no group to measure, so the larger width gives the distance
    // to travel, whichever way it goes.
    const int slide = std::max(sidebarGroupWidth(from), sidebarGroupWidth(to));
    place({.sidebar = mix(from.sidebar, to.sidebar, progress, slide),
           .railLine = mix(from.railLine, to.railLine, progress, slide),
           .divider0 = mix(from.divider0, to.divider0, progress, slide),
           .editor = mix(from.editor, to.editor, progress, slide),
           .divider1 = mix(from.divider1, to.divider1, progress, slide),
           .preview = mix(from.preview, to.preview, progress, slide)});
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_sidebar->graphicsEffect())) {
        // At progress 0.25 an arriving sidebar has opacity 0.25 and a leaving one 0.75.
        fade->setOpacity(to.sidebar.shown ? progress : 1.0 - progress);
    }
}

void SplitLayoutView::finishAnimation() {
    // Qt deletes the effect here, so the sidebar is painted directly again before the row takes
    // its exact final place.
    m_sidebar->setGraphicsEffect(nullptr);
    place(m_row);
}

} // namespace quillet::app
