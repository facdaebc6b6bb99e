/*
 * Turns the tree of nodes into a flat column of row widgets and sends the gestures made on them
 * out through FileTreeActions. showTree() gets the list of visible entries, gives each a key and
 * reconciles the row widgets against those keys; showEntry() then brings each row up to date. A
 * row does not open, rename or expand anything itself: it calls an action with its path, and the
 * outcome is drawn by a later showTree().
 */
#include "sidebar/FileTreeRows.h"

#include "sidebar/FilesSidebarModel.h"
#include "sidebar/SidebarSymbol.h"
#include "support/ElidedLabel.h"
#include "support/PlainButton.h"
#include "support/PointerHover.h"
#include "support/Theme.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

constexpr QSize disclosureSlot{12, 18};
constexpr int iconWidth = 14;
constexpr int iconSize = 11;
constexpr int nameFontSize = 12;
constexpr double hoverFillOpacity = 0.05;
constexpr qreal hoverCornerRadius = 6;

// The box a 9-pixel chevron glyph is drawn in.
constexpr int chevronSymbolSize = 12;
constexpr int chevronTurnMs = 160;

// The first control point lies on the start and the second is level with the end, so the curve
// sets off quickly and flattens out as it reaches 1. Qt needs the last segment to end at (1, 1).
QEasingCurve easeOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// A folder and a file at one path are two rows: each has its own parts.
QString rowKey(const FileTreeModel::Node& node) {
    // A folder at /n/a gets the key "d/n/a" and a file there "f/n/a". FileTreeRows::row() builds
    // the same keys by hand, so the two places must change together.
    return (node.isDir ? u'd' : u'f') + node.path;
}

} // namespace

// Builds the parts but leaves the name blank until showEntry(). The actions are kept by reference,
// so a temporary must not be passed. Whether the row is a folder is settled here for good:
// showEntry() does not change it, and the key's prefix keeps a row from being reused for the other
// kind.
FileTreeRow::FileTreeRow(const FileTreeModel::Node& node, const FileTreeActions& actions,
                         QWidget* parent)
    : QWidget(parent), m_actions(actions), m_path(node.path), m_isDir(node.isDir) {
    setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(2);
    if (m_isDir) {
        m_chevron = new ChevronButton(this);
        m_chevron->setFixedSize(disclosureSlot);
        m_chevron->setSymbolStyle(chevronSymbolSize, Theme::tertiaryOpacity);
        m_chevron->setTurnTiming(chevronTurnMs, easeOut());
        // The click turns the chevron at once; the next showEntry() sets it to
        // what the model decided.
        connect(m_chevron, &ChevronButton::clicked, this, [this] { m_actions.onToggle(m_path); });
        layout->addWidget(m_chevron);
    } else {
        // A widget, not a spacing: the layout puts its spacing after widgets
        // only, and file icons must line up with folder icons.
        auto* slot = new QWidget(this);
        slot->setFixedSize(disclosureSlot);
        layout->addWidget(slot);
    }
    m_icon = new QLabel(this);
    m_icon->setFixedWidth(iconWidth);
    m_icon->setAlignment(Qt::AlignCenter);
    showSidebarSymbol(m_icon, m_isDir ? QStringLiteral("folder") : QStringLiteral("doc.text"),
                      iconSize, Theme::tertiaryOpacity);
    layout->addWidget(m_icon);

    m_name = new ElidedLabel(QString(), this);
    m_name->setElideMode(Qt::ElideMiddle);
    m_name->setFont(Theme::font(nameFontSize));
    m_name->setOpacity(Theme::secondaryOpacity);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(m_name, 1);

    m_renameField = new QLineEdit(this);
    m_renameField->setFrame(false);
    m_renameField->setPlaceholderText(QStringLiteral("Name"));
    m_renameField->setFont(Theme::font(nameFontSize));
    Theme::clearFieldBackground(m_renameField);
    m_renameField->setAccessibleName(QStringLiteral("Name"));
    m_renameField->installEventFilter(this);
    m_renameField->hide();
    // textEdited comes from the user's edits only, so the setText() in showEntry() is not sent
    // back as a new draft.
    connect(m_renameField, &QLineEdit::textEdited, this, [this](const QString& text) {
        // This is the one action that may be left unset; the others are called without a test.
        if (m_actions.onRenameDraftEdited) {
            m_actions.onRenameDraftEdited(text);
        }
    });
    connect(m_renameField, &QLineEdit::returnPressed, this,
            [this] { m_actions.onCommitRename(m_path); });
    // Has the same stretch as the name, and showEntry() shows just one of the two, so the field
    // opens in the name's place.
    layout->addWidget(m_renameField, 1);
}

void FileTreeRow::showEntry(const FileTreeModel::Node& node, int depth, bool isExpanded,
                            bool isRenaming, const QString& renameDraft) {
    m_path = node.path;
    // An entry at depth 2 starts at 2 * 14 + 4 = 32 pixels, one at depth 0 at 4.
    layout()->setContentsMargins(depth * indentPerDepth + leadingPadding, 0, trailingPadding, 0);
    m_name->setText(node.name);
    setAccessibleName(node.name);
    if (m_chevron) {
        m_chevron->setChecked(isExpanded);
        m_chevron->setAccessibleName(isExpanded ? QStringLiteral("Collapse")
                                                : QStringLiteral("Expand"));
    }
    // Has to be read before setVisible() below. isHidden() tells whether the field itself was
    // hidden; isVisible() would also be false while a parent is hidden, and a relisting would then
    // count as an opening and reset the selection.
    const bool opening = isRenaming && m_renameField->isHidden();
    if (isRenaming && (opening || m_renameField->text() != renameDraft)) {
        m_renameField->setText(renameDraft);
    }
    m_name->setVisible(!isRenaming);
    m_renameField->setVisible(isRenaming);
    if (opening) {
        // Typing goes straight into the name, keeping its extension.
        m_renameField->setFocus(Qt::OtherFocusReason);
        m_renameField->setSelection(0,
                                    int(FilesSidebarModel::nameStemLength(renameDraft, m_isDir)));
    }
}

// Each entry holds its own copies of the action and the path, so triggering it does not read the
// row.
QMenu* FileTreeRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const QString path = m_path;
    const FileTreeActions& actions = m_actions;
    const auto add = [&](const QString& title, const FileTreeActions::PathAction& action) {
        menu->addAction(title, menu, [action, path] { action(path); });
    };
    add(QStringLiteral("Open"), actions.onOpen);
    add(QStringLiteral("Rename"), actions.onBeginRename);
    add(QStringLiteral("Show in Folder"), actions.onReveal);
    if (m_isDir) {
        menu->addSeparator();
        add(QStringLiteral("New File"), actions.onNewFile);
        add(QStringLiteral("New Folder"), actions.onNewFolder);
    }
    menu->addSeparator();
    add(QStringLiteral("Move to Trash"), actions.onTrash);
    return menu;
}

void FileTreeRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    // popup() returns while the menu is still open, so the menu cannot be deleted here. It goes
    // when it closes, or earlier with this row, its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool FileTreeRow::isHovered() const {
    return m_hovered && pointerRestsOn(*this);
}

void FileTreeRow::changeEvent(QEvent* event) {
    // A window can gain or lose activation without an enter or leave event reaching the row, so a
    // repaint is asked for and paintEvent() puts the question to isHovered() again.
    if (event->type() == QEvent::ActivationChange) {
        update();
    }
    QWidget::changeEvent(event);
}

// Paints only the hover fill; the icon, name and field are child widgets and are drawn on top of
// it.
void FileTreeRow::paintEvent(QPaintEvent*) {
    if (!isHovered()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), hoverCornerRadius, hoverCornerRadius);
    painter.fillPath(shape, Theme::label(palette(), hoverFillOpacity));
}

void FileTreeRow::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void FileTreeRow::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void FileTreeRow::mouseReleaseEvent(QMouseEvent* event) {
    // The name area reaches the row's trailing edge; the icon and the
    // padding before it do nothing.
    const bool inNameArea = event->position().x() >= m_name->geometry().left() &&
                            rect().contains(event->position().toPoint());
    // A release goes to the widget that was pressed even if the pointer has since left it, so
    // letting go outside the row opens nothing. Nor does a click while the rename field is open.
    if (event->button() == Qt::LeftButton && inNameArea && !m_renameField->isVisible()) {
        // Opening may rebuild the rows, this one too: nothing of it is
        // touched after.
        const QString path = m_path;
        const auto open = m_actions.onOpen;
        // The action takes its path by reference; given m_path itself, it could be left reading
        // from a row deleted during the call.
        open(path);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool FileTreeRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_renameField && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_actions.onCancelRename();
        // Uses the key up, so Escape reaches neither the field nor the widgets around it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The row list is built on the layout, so m_layout must stay declared before m_rows.
FileTreeRows::FileTreeRows(FileTreeActions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_layout(new QVBoxLayout(this)),
      m_rows(m_layout) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void FileTreeRows::showTree(const std::vector<FileTreeModel::Node>& roots,
                            const QSet<QString>& expanded,
                            const std::optional<QString>& renamingPath,
                            const QString& renameDraft) {
    // The items point to their nodes, so roots must stay unchanged until reconcile() returns.
    const std::vector<FileTreeRowItem> items = visibleFileTreeRows(roots, expanded);
    QList<QString> keys;
    QHash<QString, FileTreeRowItem> byKey;
    for (const FileTreeRowItem& item : items) {
        const QString key = rowKey(*item.node);
        keys << key;
        byKey.insert(key, item);
    }
    m_rows.reconcile(
        keys,
        [&](const QString& key) {
            return new FileTreeRow(*byKey.value(key).node, m_actions, this);
        },
        [&](FileTreeRow& row, const QString& key, int) {
            const FileTreeRowItem item = byKey.value(key);
            // An unset renamingPath equals no path, so no row shows its field then. Each row is
            // handed the draft, but only a renaming one uses it.
            row.showEntry(*item.node, item.depth, expanded.contains(item.node->path),
                          renamingPath == item.node->path, renameDraft);
        });
}

QList<FileTreeRow*> FileTreeRows::rows() const {
    QList<FileTreeRow*> shown;
    for (const QString& key : m_rows.keys()) {
        shown << m_rows.row(key);
    }
    return shown;
}

// Tries the folder's key first, so a folder wins over a file at the same path. The result is null
// when neither has a row.
FileTreeRow* FileTreeRows::row(const QString& path) const {
    if (FileTreeRow* folder = m_rows.row(u'd' + path)) {
        return folder;
    }
    return m_rows.row(u'f' + path);
}

} // namespace quillet::app
