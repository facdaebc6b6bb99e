/*
 * Shows one tab of the strip: the file name, a dot while the document has unsaved changes, and a
 * close cross. Clicks and accessibility actions become calls on the session by the tab's id, and
 * the look follows in refresh, which the tab's signals, the pointer and the bar set off. Whether
 * the tab is active is read from the session each time, not stored. A drag runs through the
 * TabDrag from the services, which is told of its start, of a tab entered and of the drop.
 */
#include "workspace/TabItemView.h"

#include "document/DocumentTab.h"
#include "support/DesktopServices.h"
#include "support/ElidedLabel.h"
#include "support/SymbolIcon.h"
#include "support/Theme.h"
#include "support/UnsavedDot.h"
#include "workspace/StatusBarText.h"
#include "workspace/TabStripRules.h"
#include "workspace/Workspace.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quillet::app {

namespace {

constexpr int tabHeight = 24;
constexpr int tabPadding = 10;
constexpr int itemSpacing = 6;
constexpr int tabRadius = 6;
constexpr int closeSymbolSize = 8;
constexpr int titleFontSize = 12;
const QString closeActionName = QStringLiteral("Close");

QString fileName(const DocumentTab& tab) {
    return QFileInfo(tab.url().path()).fileName();
}

// The tab as one element: named by the file, valued "Edited" or "Saved",
// a button (selected while active) that selects on press and offers "Close".
class TabItemAccessible : public QAccessibleWidget {
public:
    explicit TabItemAccessible(TabItemView* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return item()->accessibleValue();
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = item()->isActive();
        return state;
    }
    // The title, the dot and the close button are not offered as children: the name, the value and
    // the Close action stand for them.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction(), closeActionName}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            item()->select();
        } else if (name == closeActionName) {
            item()->close();
        }
    }

private:
    TabItemView* item() const { return static_cast<TabItemView*>(widget()); }
};

// Qt hands a factory the class name from the meta-object, namespace included. Renaming the class
// means changing this string too, or tabs get Qt's plain widget interface. Null leaves other
// objects to other factories.
QAccessibleInterface* tabItemAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("quillet::app::TabItemView") && object->isWidgetType()) {
        return new TabItemAccessible(static_cast<TabItemView*>(object));
    }
    return nullptr;
}

} // namespace

TabCloseButton::TabCloseButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Close Tab"));
}

// Only the painting is switched: the button stays in the layout, so the tab keeps its width as the
// pointer comes and goes.
void TabCloseButton::setShown(bool shown) {
    if (m_shown != shown) {
        m_shown = shown;
        update();
    }
}

void TabCloseButton::paintEvent(QPaintEvent*) {
    if (!m_shown) {
        return;
    }
    QPainter painter(this);
    const int offset = (width() - closeSymbolSize) / 2;
    painter.drawPixmap(offset, offset,
                       SymbolIcon::pixmap(QStringLiteral("xmark"),
                                          palette().color(QPalette::WindowText), closeSymbolSize,
                                          devicePixelRatioF()));
}

TabItemView::TabItemView(const Services& services, QSharedPointer<DocumentTab> tab, QWidget* parent)
    : QWidget(parent), m_services(services), m_tab(std::move(tab)) {
    static const bool registered = [] {
        QAccessible::installFactory(tabItemAccessible);
        return true;
    }();
    Q_UNUSED(registered);

    setFixedHeight(tabHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(tabPadding, 0, tabPadding, 0);
    row->setSpacing(itemSpacing);

    m_title = new ElidedLabel(QString(), this);
    m_title->setElideMode(Qt::ElideMiddle);
    m_title->setFont(Theme::font(titleFontSize));
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    m_dot = new UnsavedDot(this);
    m_dot->setAccessibleName(QStringLiteral("Unsaved changes"));
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_close = new TabCloseButton(this);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    connect(m_close, &QAbstractButton::clicked, this, &TabItemView::close);

    // The tab must not be null, as it is dereferenced from here on. These signals say nothing of a
    // change of the active tab; the bar calls refresh for that.
    connect(m_tab.get(), &DocumentTab::urlChanged, this, &TabItemView::refresh);
    connect(m_tab.get(), &DocumentTab::isDirtyChanged, this, &TabItemView::refresh);
    refresh();
}

bool TabItemView::isActive() const {
    return m_services.workspace.documents().activeTab() == m_tab;
}

// No disk state is passed, unlike in the status bar's use of the same function, so the dirty flag
// alone decides the text.
QString TabItemView::accessibleValue() const {
    return saveStateText(m_tab->isDirty());
}

// Sets the whole look from the current state, so it can be called repeatedly and in any order with
// other changes. The cross shows on the active tab and under the pointer. The final update is
// needed because paintEvent draws the active tab's background, which the child widgets do not
// cover.
void TabItemView::refresh() {
    const QString name = fileName(*m_tab);
    const bool active = isActive();
    m_title->setText(name);
    m_title->setOpacity(active ? 1.0 : Theme::secondaryOpacity);
    m_dot->setVisible(m_tab->isDirty());
    Theme::setLabelInk(m_close, active ? 1.0 : Theme::secondaryOpacity);
    m_close->setShown(active || m_hovering);
    m_close->setAccessibleName(QStringLiteral("Close ") + name);
    setAccessibleName(name);
    update();
}

void TabItemView::select() {
    m_services.workspace.documents().selectTab(m_tab->id());
}

void TabItemView::close() {
    m_services.workspace.documents().closeTab(m_tab->id());
}

// Builds the menu without showing it. Which entries exist and are enabled is settled from the
// tab's index and the number of tabs now, not when an entry is chosen.
QMenu* TabItemView::makeContextMenu() {
    const QUuid id = m_tab->id();
    Workspace& workspace = m_services.workspace;
    auto* menu = new QMenu(this);
    // The pointer's leaving the tab goes unreported while the menu is open.
    connect(menu, &QMenu::aboutToHide, this, &TabItemView::followPointer);
    for (const TabMenuItem& item : tabMenuItems(
             tabIndex(workspace, id), static_cast<int>(workspace.documents().tabs().size()))) {
        if (item.startsGroup) {
            menu->addSeparator();
        }
        QAction* action = menu->addAction(item.title);
        action->setEnabled(item.enabled);
        // The enum value and the id are captured by copy, because the loop's item is gone by the
        // time an entry is chosen. With this tab as the context object, the connection ends when
        // the tab is destroyed.
        connect(action, &QAction::triggered, this, [this, action = item.action, id] {
            switch (action) {
            case TabMenuAction::reveal:
                m_services.revealer.reveal(m_tab->url());
                return;
            case TabMenuAction::copyPath:
                m_services.clipboard.setText(m_tab->filePath());
                return;
            // Everything but reveal and copyPath goes to closeFromMenu, so a new entry that closes
            // nothing needs a case of its own.
            default:
                closeFromMenu(action, m_services.workspace, id);
                return;
            }
        });
    }
    return menu;
}

void TabItemView::paintEvent(QPaintEvent*) {
    if (!isActive()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), tabRadius, tabRadius);
    painter.fillPath(shape, Theme::control(palette()));
}

void TabItemView::setHovering(bool hovering) {
    if (m_hovering != hovering) {
        m_hovering = hovering;
        refresh();
    }
}

void TabItemView::followPointer() {
    setHovering(rect().contains(mapFromGlobal(QCursor::pos())));
}

void TabItemView::enterEvent(QEnterEvent*) {
    setHovering(true);
}

void TabItemView::leaveEvent(QEvent*) {
    setHovering(false);
}

// The press only notes its place; selecting waits for the release, so that a drag can start
// without selecting the tab.
void TabItemView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressedAt = event->position().toPoint();
    }
    event->accept();
}

void TabItemView::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of both axes: with a start distance of 10, a move by (6, 4) starts a
    // drag and one by (6, 3) does not.
    if (m_pressedAt && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - *m_pressedAt).manhattanLength() >=
            QApplication::startDragDistance()) {
        // Cleared before the drag, which blocks until it ends, so no later move starts a second
        // one and no release counts as a click.
        m_pressedAt.reset();
        startDrag();
    }
}

void TabItemView::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton && m_pressedAt && inside) {
        m_pressedAt.reset();
        select();
    } else if (event->button() == Qt::MiddleButton && inside) {
        close();
    }
    event->accept();
}

void TabItemView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu();
    // popup returns at once, so the menu cannot be deleted here; it deletes itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TabItemView::startDrag() {
    auto* drag = new QDrag(this);
    // TabDrag has to learn here which tab moves, since the later drop call names none. The QDrag
    // takes ownership of the mime data.
    drag->setMimeData(m_services.drag.start(m_tab->id()));
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
}

void TabItemView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasText()) {
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_services.drag.enter(m_services.workspace, m_tab->id());
}

// Keeps the drop allowed while the pointer moves within the tab; TabDrag was already told of this
// tab on entering.
void TabItemView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    }
}

void TabItemView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasText()) {
        return;
    }
    // No position is passed: entering a tab has already told TabDrag which one the pointer is
    // over.
    m_services.drag.drop();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

} // namespace quillet::app
