/*
 * Shows a document's outline as a tree that paints its own rows and turns gestures into signals
 * for its owner. Outlines arrive through showOutline(), moveOutline(), retitleOutline() or the
 * pair aboutToSpliceOutline() and spliceOutline(), which pass them to the model and then settle
 * expansion, selection and any open rename. Clicks, drops and renames leave as signals and do not
 * edit the outline here. Expansion changes both by click and by program; m_applyingExpansion tells
 * them apart, so that just the user's are reported. One rename and one chevron turn can be under
 * way at a time.
 */
#include "sidebar/TocOutlineView.h"

#include "support/SymbolIcon.h"
#include "support/Theme.h"
#include "support/UiEnvironment.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QVariantAnimation>

namespace quillet::app {
namespace {

constexpr int titleFontSize = 12;
// The control sits this far into its level's indentation; the title starts
// as far after the indentation, 2 pixels after the control.
constexpr int controlInset = 4;
constexpr QSize controlSize{12, 18};
// The kit's symbols fill about half their box: a 12-pixel box draws a
// chevron the height of a 9-pixel glyph.
constexpr int chevronSize = 12;
constexpr int titleLeadingInset = 4;
constexpr int titleTrailingInset = 6;
constexpr double rowRadius = 6;
constexpr double currentOpacity = 0.09;
constexpr double hoverOpacity = 0.05;
// The disclosure and fold controls: plainer than the title, never faint.
constexpr double controlOpacity = 0.5;
constexpr int chevronTurnMs = 120;

// The curve runs from (0, 0) to (1, 1) and both control points are at full progress, so the
// chevron covers most of its turn early and then settles.
QEasingCurve chevronCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.23, 1), QPointF(0.32, 1), QPointF(1, 1));
    return curve;
}

QString foldItemTitle(bool folded) {
    return folded ? QStringLiteral("Unfold Section") : QStringLiteral("Fold Section");
}

// Shared by the painted title, the rename field and the drop line, so the three stay aligned. An
// item 200 pixels wide leaves 190 for the title: 4 off the left and 6 off the right.
QRect titleRect(const QRect& item) {
    return item.adjusted(titleLeadingInset, 0, -titleTrailingInset, 0);
}

// The heading's title, one line cut at the end, secondary or, while its
// section is folded, tertiary; the rename field, while open, in its place.
class TitleDelegate : public QStyledItemDelegate {
public:
    explicit TitleDelegate(TocOutlineView* view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The rename field stands in this place, and the old title would be painted beneath it.
        if (index == m_view->renamingIndex()) {
            return;
        }
        const QRect area = titleRect(option.rect);
        const QFont font = Theme::font(titleFontSize);
        // Cut by hand, because drawText() adds no ellipsis of its own.
        const QString title = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                            Qt::ElideRight, area.width());
        const bool folded =
            m_view->hasRowActions() && index.data(TocOutlineModel::FoldedRole).toBool();
        painter->save();
        painter->setFont(font);
        painter->setPen(Theme::label(option.palette,
                                     folded ? Theme::tertiaryOpacity : Theme::secondaryOpacity));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // One height for each row, as setUniformRowHeights() in the view's constructor requires.
        return {QStyledItemDelegate::sizeHint(option, index).width(), TocOutlineView::rowHeight};
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        auto* field = new QLineEdit(parent);
        field->setFrame(false);
        field->setPlaceholderText(QStringLiteral("Heading"));
        field->setFont(Theme::font(titleFontSize));
        Theme::clearFieldBackground(field);
        return field;
    }
    // The view fills the field and takes its text on Return.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    // Left empty so that the delegate does not write to the model; the new title leaves through
    // the view's renameRequested signal.
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override {
        // For an item at x = 40 the title's rectangle starts at 44 and the field at 42.
        editor->setGeometry(titleRect(option.rect).adjusted(-2, 0, 0, 0));
    }

protected:
    // Return commits and Escape cancels; leaving the field does neither.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The base delegate's filter would commit and close the editor when it loses focus.
        // Returning here keeps the field open, for instance while the user works in another
        // window.
        if (event->type() == QEvent::FocusOut) {
            return false;
        }
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
            return QObject::eventFilter(watched, event);
        }
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool escape = key == Qt::Key_Escape;
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Other keys go to the field untouched, including Tab, which the base delegate would take
        // as a commit and a move to the next item.
        if (!escape && !enter) {
            return false;
        }
        // Claimed before any window shortcut, so the keys reach the field.
        event->accept();
        // This pass just claims the key. The rename ends when the same key comes again as a key
        // press.
        if (event->type() == QEvent::ShortcutOverride) {
            return false;
        }
        if (escape) {
            m_view->cancelRename();
        } else {
            m_view->commitRename();
        }
        // The field is already closed by now, so the key must not travel on to it.
        return true;
    }

private:
    TocOutlineView* m_view;
};

} // namespace

TocOutlineView::TocOutlineView(QWidget* parent)
    : QTreeView(parent), m_model(this), m_turn(new QVariantAnimation(this)) {
    setModel(&m_model);
    setItemDelegate(new TitleDelegate(this));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setIndentation(indentPerLevel);
    // Only the current section is ever selected, by the view (see
    // selectCurrent): the pointer's presses never reach the selection.
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No click or key opens an editor through the base class; openRenameField() is the way in.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextElideMode(Qt::ElideRight);
    setMouseTracking(true);
    // The base class must not start drags of its own, since mouseMoveEvent() does that with its
    // own payload. Drops stay on, and the base still helps with scrolling near the edges.
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    header()->setStretchLastSection(true);
    viewport()->setAutoFillBackground(false);
    QPalette clear = palette();
    // Lets the background behind the view show through the rows.
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    setViewportMargins(0, 4, 0, 4);
    setAccessibleName(QStringLiteral("Table of contents"));
    setAccessibleDescription(QStringLiteral("Headings in the current document"));

    m_turn->setDuration(chevronTurnMs);
    m_turn->setEasingCurve(chevronCurve());
    // Each step of the animation stores the angle and repaints just the turning row, which reads
    // it back in chevronAngle().
    connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
        m_turningAngle = angle.toReal();
        updateWholeRow(m_turning);
    });
    // Both signals also come when the program expands rows, so reportExpansion() has to sort out
    // whose change it is.
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { reportExpansion(index, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { reportExpansion(index, false); });
}

void TocOutlineView::showOutline(std::shared_ptr<const TocOutline> outline,
                                 const std::optional<QString>& currentID,
                                 const TocExpansion& expansion,
                                 const QSet<std::uint64_t>& foldedHeadings, Rows rows) {
    // A switch to the other kind of rows ends an open rename instead of carrying it over.
    if (rows != m_rows) {
        m_rows = rows;
        closeRenameField();
        viewport()->update();
    }
    const TocOutlineModel::Change change = m_model.update(std::move(outline), currentID);
    m_model.setFoldedHeadings(foldedHeadings);
    // New titles show the outline as reloaded: the expansion applies again.
    if (change != TocOutlineModel::Change::none || !m_appliedExpansion ||
        (rows == Rows::list && *m_appliedExpansion != expansion)) {
        // With unchanged titles and rows other than Rows::list, a differing expansion alone does
        // not lead here, and the view's present state stands.
        applyExpansion(expansion);
    }
    // New rows carry no selection. When the rows stay, dataChanged() moves the selection as the
    // current section changes.
    if (change == TocOutlineModel::Change::rebuilt) {
        selectCurrent();
    }
    // Comes after the expansion, so that a field opened again lands in rows that are already
    // settled.
    followRename();
}

// Leaves the expansion as it is, and checks the open rename whatever the model answers.
bool TocOutlineView::moveOutline(const TocOutline& outline,
                                 const std::optional<QString>& currentID) {
    const bool moved = m_model.move(outline, currentID);
    followRename();
    return moved;
}

bool TocOutlineView::retitleOutline(const TocOutline& outline,
                                    const std::vector<TocOutline::Index>& headings,
                                    const std::optional<QString>& currentID,
                                    const TocExpansion& expansion) {
    // A refusal by the model returns before the expansion or the rename is touched, so the caller
    // can show the outline another way.
    if (!m_model.retitle(outline, headings, currentID)) {
        return false;
    }
    // Unlike showOutline(), this compares the expansion for both kinds of rows.
    if (!m_appliedExpansion || *m_appliedExpansion != expansion) {
        applyExpansion(expansion);
    }
    followRename();
    return true;
}

bool TocOutlineView::aboutToSpliceOutline(const TocOutline& outline,
                                          const TocOutline::Splice& splice) {
    // Has to be recorded before the splice: afterwards the heading in front may have children, and
    // spliceOutline() could not tell that it used to be a leaf. A splice at 0 has no heading in
    // front, and the first test keeps the index from going below zero.
    m_leafBeforeSplice = splice.first > 0 && outline.children(splice.first - 1).empty();
    return m_model.aboutToSplice(outline);
}

bool TocOutlineView::spliceOutline(const TocOutline& outline, const TocOutline::Splice& splice,
                                   const std::vector<TocOutline::Index>& retitled,
                                   const std::optional<QString>& currentID,
                                   const TocExpansion& expansion) {
    if (!m_model.splice(outline, splice, retitled, currentID)) {
        return false;
    }
    if (m_rows == Rows::list) {
        // A row may have gained children: the short list takes the
        // expansion again, as a list made afresh would.
        applyExpansion(expansion);
    } else {
        // Only the headings before a splice that lead to it (the last one
        // and its parents) can take others as children: the new rows, and
        // the one before them when it had none, take the expansion a
        // rebuild would give them.
        std::vector<TocOutline::Index> fresh;
        // With splice.first 4, two headings inserted and heading 3 a leaf until now, the list
        // becomes 3, 4, 5. Rows outside it keep what the user did to them.
        if (m_leafBeforeSplice) {
            fresh.push_back(splice.first - 1);
        }
        for (TocOutline::Index heading = splice.first; heading < splice.first + splice.inserted;
             ++heading) {
            fresh.push_back(heading);
        }
        // Keeps these changes from being reported as the user's, and restores the flag's earlier
        // value when the block ends.
        const QScopedValueRollback applying(m_applyingExpansion, true);
        for (const TocOutline::Index heading : fresh) {
            const QModelIndex index = m_model.indexOfHeading(heading);
            if (m_model.hasChildren(index) &&
                m_model.expands(expansion, index) != isExpanded(index)) {
                setExpanded(index, !isExpanded(index));
            }
        }
    }
    // The splice may have removed the selected row or brought in the current one.
    selectCurrent();
    followRename();
    return true;
}

void TocOutlineView::showCurrent(const std::optional<QString>& id) {
    m_model.setCurrentID(id);
    const QModelIndex index = m_model.currentIndex();
    // The list does not scroll while the pointer is over it, which would move rows away from under
    // the user's hand.
    if (!index.isValid() || underMouse()) {
        return;
    }
    // scrollTo() expands the parents of its target. Stopping at a collapsed one leaves closed what
    // the user has closed.
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) {
        if (!isExpanded(above)) {
            return;
        }
    }
    scrollTo(index, QAbstractItemView::EnsureVisible);
}

void TocOutlineView::clearOutline() {
    closeRenameField();
    m_model.clear();
    // Forgotten, so the next outline shown takes its expansion even if that equals the last one
    // applied.
    m_appliedExpansion.reset();
}

// Walks the tree with a stack of its own, starting at the invisible root. Rows are pushed from
// last to first, so the first is popped first: of parents A and B, B is pushed, then A, and A's
// children come next.
void TocOutlineView::applyExpansion(const TocExpansion& expansion) {
    m_applyingExpansion = true;
    // Parents before their children.
    std::vector<QModelIndex> parents{QModelIndex()};
    while (!parents.empty()) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        for (int row = m_model.rowCount(parent) - 1; row >= 0; --row) {
            const QModelIndex index = m_model.index(row, 0, parent);
            if (!m_model.hasChildren(index)) {
                continue;
            }
            const bool expand = m_model.expands(expansion, index);
            if (expand != isExpanded(index)) {
                // Emits expanded or collapsed at once, which reportExpansion() does not pass on
                // while the flag is set.
                setExpanded(index, expand);
            }
            // Pushed even when collapsed, so the rows inside are already right when the user opens
            // it.
            parents.push_back(index);
        }
    }
    m_applyingExpansion = false;
    m_appliedExpansion = expansion;
}

void TocOutlineView::reportExpansion(const QModelIndex& index, bool expanded) {
    // A turn under way is aimed at the row's new state from the angle it has reached, whoever
    // changed the row.
    if (index == m_turning && m_turn->state() == QAbstractAnimation::Running) {
        turnChevron(index, expanded);
    }
    if (!expanded && m_rename) {
        // A rename whose row is folded away ends.
        for (QModelIndex above = m_rename->index.parent(); above.isValid();
             above = above.parent()) {
            if (above == index) {
                closeRenameField();
                break;
            }
        }
    }
    // The chevron and the rename above are looked after for any change; what follows is for the
    // user's own.
    if (m_applyingExpansion) {
        return;
    }
    // The rows now differ from the tab's set: whatever the tab makes of the
    // click is applied.
    if (m_rows == Rows::list) {
        m_appliedExpansion.reset();
    }
    if (const std::optional<TocNode> heading = m_model.heading(index)) {
        emit expansionToggled(heading->id, expanded);
    }
}

// The control lies in the indentation, left of the item's own rectangle, and is centred in height:
// in a row 24 pixels high, the 18-pixel control starts 3 below the top. A row that is not laid out
// gives an empty rectangle, which contains no point.
QRect TocOutlineView::controlRect(const QModelIndex& index) const {
    const QRect item = visualRect(index);
    if (item.isEmpty()) {
        return {};
    }
    return {item.left() - indentPerLevel + controlInset,
            item.top() + (item.height() - controlSize.height()) / 2, controlSize.width(),
            controlSize.height()};
}

qreal TocOutlineView::chevronAngle(const QModelIndex& index) const {
    if (index == m_turning && m_turn->state() == QAbstractAnimation::Running) {
        return m_turningAngle;
    }
    return isExpanded(index) ? 90 : 0;
}

// A parent's control expands or collapses its row in this list. A leaf has nothing to expand, so
// its control asks the owner to fold the section, provided the rows have actions.
void TocOutlineView::pressControl(const QModelIndex& index) {
    const std::optional<TocNode> heading = m_model.heading(index);
    if (!heading) {
        return;
    }
    if (!m_model.hasChildren(index)) {
        if (hasRowActions()) {
            emit foldRequested(*heading);
        }
        return;
    }
    const bool expand = !isExpanded(index);
    // The turn must start before setExpanded(): its first angle comes from isExpanded(), which
    // would afterwards give the final angle and leave nothing to animate.
    turnChevron(index, expand);
    setExpanded(index, expand);
}

void TocOutlineView::turnChevron(const QModelIndex& index, bool expanded) {
    // Read before stop(), because chevronAngle() gives the moving angle just while the animation
    // runs. A parent clicked again at 60 degrees on its way open thus turns back from 60 to 0
    // without jumping to 90.
    const qreal from = chevronAngle(index);
    m_turn->stop();
    m_turning = index;
    // Without animation a repaint is enough, since chevronAngle() then answers from the row's
    // expansion.
    if (UiEnvironment::reduceMotion() || !isVisible()) {
        updateWholeRow(index);
        return;
    }
    m_turningAngle = from;
    m_turn->setStartValue(from);
    m_turn->setEndValue(expanded ? 90.0 : 0.0);
    m_turn->start();
}

// Must run again whenever rows are replaced, as the selection mirrors the model's current heading
// and has no other source.
void TocOutlineView::selectCurrent() {
    // The current section is the selected row for assistive technologies;
    // the view draws no selection of its own.
    const QModelIndex current = m_model.currentIndex();
    if (current.isValid()) {
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clearSelection();
    }
}

// Takes the place of the base class's painting entirely, so anything that should appear in a row
// has to be drawn by drawRow().
void TocOutlineView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const bool enabled = option.state.testFlag(QStyle::State_Enabled);
    // The theme's inks are taken from this palette, so it is set to the group that fits the view's
    // state before any row is drawn.
    option.palette.setCurrentColorGroup(!enabled ? QPalette::Disabled
                                        : option.state.testFlag(QStyle::State_Active)
                                            ? QPalette::Active
                                            : QPalette::Inactive);
    // Every row the update reaches, once: its shading is translucent.
    const QRect area = event->region().boundingRect();
    // Starts at the row under the top edge of the area and walks down the visible rows. With rows
    // 24 pixels high and an area from 30 to 50, it draws the rows at 24 and 48 and stops at 72.
    // With no row there, nothing is drawn.
    for (QModelIndex index = indexAt(QPoint(0, area.top())); index.isValid();
         index = indexBelow(index)) {
        const QRect item = visualRect(index);
        if (item.top() > area.bottom()) {
            break;
        }
        // Spans the full width for the shading, while visualRect() begins after the indentation.
        option.rect = QRect(0, item.top(), viewport()->width(), item.height());
        drawRow(&painter, option, index);
    }
}

// Paints from back to front: the shading, the title, the control and last the drop line, so the
// line lies over all the rest.
void TocOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool current = index.data(TocOutlineModel::CurrentRole).toBool();
    const bool hovered = index == m_hovered && isActiveWindow();
    if (current || hovered) {
        const QRectF row(0, option.rect.y(), viewport()->width(), option.rect.height());
        QPainterPath shape;
        // One pixel is left free above and below, so shaded neighbours stand 2 pixels apart.
        shape.addRoundedRect(row.adjusted(4, 1, -4, -1), rowRadius, rowRadius);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A current row under the pointer keeps the current shade; the two opacities do not add
        // up.
        painter->fillPath(shape, Theme::label(palette(), current ? currentOpacity : hoverOpacity));
        painter->restore();
    }
    // The view shades rows itself: the selection (the current section, for
    // assistive technologies) has no colour of its own, and the branches
    // are the row's own control (below), so only the title is the delegate's.
    QStyleOptionViewItem title = option;
    title.rect = visualRect(index);
    title.viewItemPosition = QStyleOptionViewItem::OnlyOne;
    itemDelegateForIndex(index)->paint(painter, title, index);

    // A parent's chevron turns as it expands; a leaf's fold control points
    // right while its section is folded away and down while it shows.
    const QRect control = controlRect(index);
    const QColor ink = Theme::label(palette(), controlOpacity);
    const qreal ratio = devicePixelRatioF();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the control's centre, so rotate() turns the symbol about its own middle.
    // The 12-pixel pixmap is then drawn from (-6, -6).
    painter->translate(QRectF(control).center());
    if (m_model.hasChildren(index)) {
        painter->rotate(chevronAngle(index));
        painter->drawPixmap(
            QPointF(-chevronSize / 2.0, -chevronSize / 2.0),
            SymbolIcon::pixmap(QStringLiteral("chevron.right"), ink, chevronSize, ratio));
    } else if (hasRowActions()) {
        const bool folded = index.data(TocOutlineModel::FoldedRole).toBool();
        painter->drawPixmap(QPointF(-chevronSize / 2.0, -chevronSize / 2.0),
                            SymbolIcon::pixmap(folded ? QStringLiteral("chevron.right")
                                                      : QStringLiteral("chevron.down"),
                                               ink, chevronSize, ratio));
    }
    painter->restore();

    if (index == m_dropTarget) {
        // The dragged section goes before this heading: a line along the
        // row's top, from where its title starts.
        const double left = titleRect(visualRect(index)).left() - 4;
        const double top = option.rect.top();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Theme::accent(palette()));
        painter->drawRoundedRect(QRectF(left, top, viewport()->width() - left, 2), 1, 1);
        // The dot is 6 pixels across and starts 2 above the line, so its centre lies at top + 1,
        // the middle of the 2-pixel line. It reaches over the row's top edge, which
        // setDropTarget() allows for when it repaints.
        painter->drawEllipse(QRectF(left - 2, top - 2, 6, 6));
        painter->restore();
    }
}

void TocOutlineView::setHovered(const QModelIndex& index) {
    if (index == m_hovered) {
        return;
    }
    const QModelIndex previous = m_hovered;
    m_hovered = index;
    // Both rows need painting: one loses its shade and the other gains it.
    for (const QModelIndex& changed : {previous, index}) {
        updateWholeRow(changed);
    }
}

void TocOutlineView::setDropTarget(const QModelIndex& index) {
    if (index == m_dropTarget) {
        return;
    }
    const QModelIndex previous = m_dropTarget;
    m_dropTarget = index;
    for (const QModelIndex& changed : {previous, index}) {
        // The line's dot reaches into the row above.
        if (changed.isValid()) {
            viewport()->update(
                QRect(0, visualRect(changed).top() - 3, viewport()->width(), rowHeight + 3));
        }
    }
}

void TocOutlineView::updateWholeRow(const QModelIndex& index) {
    if (index.isValid()) {
        // An item's rectangle leaves out the indentation with the control. Widening it by the
        // view's width on both sides covers the whole row at any depth, and the viewport clips the
        // rest.
        viewport()->update(
            visualRect(index).adjusted(-viewport()->width(), 0, viewport()->width(), 0));
    }
}

void TocOutlineView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                 const QList<int>& roles) {
    QTreeView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid()) {
        return;
    }
    // Folding changes the control, left of the item, too.
    if (roles.isEmpty() || roles.contains(TocOutlineModel::CurrentRole) ||
        roles.contains(TocOutlineModel::FoldedRole)) {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            updateWholeRow(topLeft.siblingAtRow(row));
        }
    }
    // Keeps the selection in step when the model reports a new current heading without replacing
    // rows.
    if (roles.isEmpty() || roles.contains(TocOutlineModel::CurrentRole)) {
        selectCurrent();
    }
}

void TocOutlineView::forgetPress() {
    m_pressed = QModelIndex();
    m_pressedAt.reset();
}

// Shared by presses and double clicks. It drops any earlier press, accepts the event and handles a
// hit on the control itself, so the caller gets a row just for a left press elsewhere on it. As
// the second press of a quick pair arrives as a double click, the control still answers both.
QModelIndex TocOutlineView::leftButtonRow(QMouseEvent* event) {
    forgetPress();
    event->accept();
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        return {};
    }
    if (controlRect(index).contains(at)) {
        pressControl(index);
        return {};
    }
    return index;
}

void TocOutlineView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = leftButtonRow(event);
    if (index.isValid()) {
        // The base class is not called, so a press selects nothing. It is remembered until a
        // release makes it a click or a move makes it a drag.
        m_pressed = index;
        m_pressedAt = event->position().toPoint();
    }
}

void TocOutlineView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    setHovered(indexAt(at));
    // With a start distance of 10, a press at (20, 20) becomes a drag at (26, 25), since 6 + 5 is
    // 11. Smaller movements still count as a click.
    if (hasRowActions() && m_pressedAt && m_pressed.isValid() &&
        (event->buttons() & Qt::LeftButton) &&
        (at - *m_pressedAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Copied because forgetPress() clears the member. The press is dropped before the drag, so
        // a release that ends it cannot count as a click.
        const QModelIndex dragged = m_pressed;
        forgetPress();
        startDrag(dragged);
    }
    event->accept();
}

void TocOutlineView::mouseReleaseEvent(QMouseEvent* event) {
    // A double click's second release comes without a press of its own, so
    // it does not jump again; nor does a release below the last row.
    const QModelIndex released = indexAt(event->position().toPoint());
    // A release on a different row from the press is no click, and neither is one that follows a
    // press on the control, which leaves m_pressed invalid.
    const bool click =
        event->button() == Qt::LeftButton && m_pressed.isValid() && released == m_pressed;
    forgetPress();
    event->accept();
    // A jump may rebuild the rows: the heading is a copy.
    if (const std::optional<TocNode> heading = click ? m_model.heading(released) : std::nullopt) {
        emit jumpRequested(*heading);
    }
}

void TocOutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = leftButtonRow(event);
    // A double click on the row being renamed is passed over, since starting again would discard
    // the draft. The first click of the pair has already asked for a jump.
    if (index.isValid() && hasRowActions() && index != renamingIndex()) {
        startRename(index);
    }
}

void TocOutlineView::leaveEvent(QEvent* event) {
    setHovered({});
    QTreeView::leaveEvent(event);
}

void TocOutlineView::changeEvent(QEvent* event) {
    // The hovered row is shaded only in the active window.
    if (event->type() == QEvent::ActivationChange) {
        updateWholeRow(m_hovered);
    }
    QTreeView::changeEvent(event);
}

QAction* TocOutlineView::addFoldItem(QMenu* menu, const QModelIndex& index) {
    QAction* fold =
        menu->addAction(foldItemTitle(index.data(TocOutlineModel::FoldedRole).toBool()));
    // The menu does not block, so rows may change while it is open. The persistent index follows
    // its row, and heading() gives nothing once the row is gone.
    connect(fold, &QAction::triggered, this, [this, row = QPersistentModelIndex(index)] {
        if (const std::optional<TocNode> heading = m_model.heading(row)) {
            emit foldRequested(*heading);
        }
    });
    return fold;
}

QMenu* TocOutlineView::makeContextMenu(const QModelIndex& index) {
    auto* menu = new QMenu(this);
    addFoldItem(menu, index);
    connect(menu->addAction(QStringLiteral("Rename")), &QAction::triggered, this,
            [this, row = QPersistentModelIndex(index)] { startRename(row); });
    return menu;
}

QMenu* TocOutlineView::makeDisclosureMenu(const QModelIndex& index) {
    auto* menu = new QMenu(this);
    addFoldItem(menu, index);
    return menu;
}

void TocOutlineView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!hasRowActions() || !index.isValid()) {
        return;
    }
    // A parent's chevron offers just the fold item, because it expands the list and folding is a
    // separate act. A leaf's control already folds, so it gets the row's full menu.
    QMenu* menu = controlRect(index).contains(event->pos()) && m_model.hasChildren(index)
                      ? makeDisclosureMenu(index)
                      : makeContextMenu(index);
    // popup() returns at once and each request makes a new menu, so the menu deletes itself when
    // it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TocOutlineView::startDrag(const QModelIndex& index) {
    auto* drag = new QDrag(this);
    auto* payload = new QMimeData;
    // The heading's id is the whole payload: dragMoveEvent() compares it with the row below the
    // pointer, and dropEvent() hands it on as the section to move.
    payload->setText(index.data(TocOutlineModel::IDRole).toString());
    drag->setMimeData(payload);
    const QRect item = visualRect(index);
    drag->setPixmap(viewport()->grab(QRect(0, item.top(), viewport()->width(), item.height())));
    // Runs its own event loop until the drop, during which the rows may be rebuilt, so the index
    // is not used after it.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void TocOutlineView::dragEnterEvent(QDragEnterEvent* event) {
    QTreeView::dragEnterEvent(event);
    // Applies the move rules on entry, so the first answer and the first drop line do not wait for
    // a movement.
    dragMoveEvent(event);
}

void TocOutlineView::dragMoveEvent(QDragMoveEvent* event) {
    // The base scrolls near the edges.
    QTreeView::dragMoveEvent(event);
    // Overrides whatever the base class answered: text over rows with actions is accepted and
    // anything else refused.
    if (!hasRowActions() || !event->mimeData()->hasText()) {
        setDropTarget({});
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QModelIndex target = indexAt(event->position().toPoint());
    // A heading over itself moves nowhere.
    const bool itself =
        target.data(TocOutlineModel::IDRole).toString() == event->mimeData()->text();
    setDropTarget(itself ? QModelIndex() : target);
}

void TocOutlineView::dragLeaveEvent(QDragLeaveEvent* event) {
    QTreeView::dragLeaveEvent(event);
    setDropTarget({});
}

void TocOutlineView::dropEvent(QDropEvent* event) {
    // The base class's drop handling is left out, as it would offer the data to the model. Its
    // scrolling and its dragging state therefore have to be ended here.
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    setDropTarget({});
    // A copy of the heading, still usable if the receiver of the signal rebuilds the rows. A drop
    // below the last row finds none and is refused.
    const std::optional<TocNode> target = m_model.heading(indexAt(event->position().toPoint()));
    if (!hasRowActions() || !event->mimeData()->hasText() || !target) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit sectionDropped(event->mimeData()->text(), *target);
}

QModelIndex TocOutlineView::renamingIndex() const {
    return m_rename ? QModelIndex(m_rename->index) : QModelIndex();
}

// Null when no rename is open, when its row is gone or when the row holds no editor, so callers
// test the result.
QLineEdit* TocOutlineView::renameField() const {
    return m_rename && m_rename->index.isValid()
               ? qobject_cast<QLineEdit*>(indexWidget(m_rename->index))
               : nullptr;
}

void TocOutlineView::startRename(const QModelIndex& index) {
    if (!hasRowActions() || !m_model.heading(index)) {
        return;
    }
    // An earlier rename is closed without being committed, which leaves at most one field open.
    closeRenameField();
    openRenameField(index, index.data(Qt::DisplayRole).toString());
    // Ready for typing: the field takes the keys, the old title selected.
    if (QLineEdit* field = renameField()) {
        field->selectAll();
    }
}

void TocOutlineView::openRenameField(const QModelIndex& index, const QString& draft) {
    // Stored before the editor opens, because renameField() finds the field through it and the
    // delegate leaves out the title by it.
    m_rename = Rename{
        .index = index, .id = index.data(TocOutlineModel::IDRole).toString(), .draft = draft};
    openPersistentEditor(index);
    if (QLineEdit* field = renameField()) {
        field->setText(draft);
        // textEdited comes from typing and not from setText(). The draft kept here outlives the
        // field when a rebuild takes the row away.
        connect(field, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (m_rename) {
                m_rename->draft = text;
            }
        });
        field->setFocus(Qt::OtherFocusReason);
    }
    updateWholeRow(index);
}

void TocOutlineView::closeRenameField() {
    if (!m_rename) {
        return;
    }
    const QPersistentModelIndex index = m_rename->index;
    // Cleared before the editor closes, so anything the closing sets off finds no rename and a
    // second call returns at once.
    m_rename.reset();
    if (index.isValid()) {
        closePersistentEditor(index);
        updateWholeRow(index);
    }
}

// The heading and the text are taken before the field closes, and the signal goes last, when the
// receiver is free to rebuild the rows. The text is passed on as typed, even when empty. If the
// row is gone, the rename ends without a signal.
void TocOutlineView::commitRename() {
    if (!m_rename) {
        return;
    }
    const std::optional<TocNode> heading = m_model.heading(m_rename->index);
    const QString draft = renameField() ? renameField()->text() : m_rename->draft;
    closeRenameField();
    if (heading) {
        emit renameRequested(*heading, draft);
    }
}

void TocOutlineView::cancelRename() {
    closeRenameField();
}

// Run after each change to the outline. The rename goes on if its row still has the same id, ends
// if the id differs, and moves to a new row if the old one is gone.
void TocOutlineView::followRename() {
    if (!m_rename) {
        return;
    }
    if (m_rename->index.isValid()) {
        // Text typed above the heading gave it another id: another heading.
        if (m_rename->index.data(TocOutlineModel::IDRole).toString() != m_rename->id) {
            closeRenameField();
        }
        return;
    }
    // The rows were rebuilt (another title changed): the heading, if it is
    // still there by its id, gets its field back with the draft.
    const Rename rename = *m_rename;
    m_rename.reset();
    if (const QModelIndex index = m_model.indexOf(rename.id); index.isValid()) {
        // Nothing is selected this time, unlike in startRename(), so further typing adds to the
        // draft instead of replacing it.
        openRenameField(index, rename.draft);
    }
}

} // namespace quillet::app
