/*
 * Draws the documents section from its model's groups and sends clicks back to that model. The
 * view's constructor makes a header, an empty text and a keyed row list per group once; after that
 * the model's changed signal runs refresh(), which rewrites the texts and reconciles the buttons
 * by key. A button keeps the row it was last given, and a click passes that row to activate(),
 * leaving the redraw to the next signal.
 */
#include "sidebar/DocumentsSidebarView.h"

#include "sidebar/SidebarSymbol.h"
#include "support/ElidedLabel.h"
#include "support/UnsavedDot.h"
#include "workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

constexpr double activeRowOpacity = 0.15;
constexpr int rowSymbolSize = 13;

} // namespace

DocumentRowButton::DocumentRowButton(QWidget* parent) : SidebarRowButton(5, parent) {
    setShowsHover(false);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(6, 3, 6, 3);
    line->setSpacing(6);
    m_icon = new QLabel(this);
    m_name = new ElidedLabel(QString(), this);
    m_name->setElideMode(Qt::ElideMiddle);
    m_name->setFont(Theme::font(12));
    // Ignored keeps the text's length out of the layout's width, so a long name is cut to the room
    // left by icon and dot instead of widening the row.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_dot = new UnsavedDot(this);
    for (QWidget* part : {static_cast<QWidget*>(m_icon), static_cast<QWidget*>(m_name), m_dot}) {
        takeIntoFace(part);
    }
    line->addWidget(m_icon);
    line->addWidget(m_name, 1);
    line->addWidget(m_dot);
}

void DocumentRowButton::setRow(const DocumentRow& row) {
    m_row = row;
    showSidebarSymbol(m_icon, row.symbol(), rowSymbolSize);
    m_name->setText(row.name);
    m_dot->setVisible(row.isDirty);
    // Stays an invalid colour for an inactive row. It is still passed to setFill(), because the
    // same button may carry the tint from when its document was active.
    QColor fill;
    if (row.isActive) {
        fill = Theme::accent(palette());
        fill.setAlphaF(activeRowOpacity);
    }
    setFill(fill);
    setAccessibleName(row.name);
    setAccessibleHint(row.accessibleHint());
}

DocumentsSidebarView::DocumentsSidebarView(Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_model(workspace) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout* groups = nullptr;
    layout->addWidget(sidebarScrollColumn(this, 10, 16, &groups));
    QWidget* content = groups->parentWidget();
    for (GroupView& group : m_groups) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(6);
        group.header = new SidebarHeader(content);
        stack->addWidget(group.header);
        group.emptyText = sidebarLabel(11, Theme::tertiaryOpacity, content);
        group.emptyText->setContentsMargins(0, 2, 0, 2);
        stack->addWidget(group.emptyText);
        group.rows = std::make_unique<KeyedRowList<QString, DocumentRowButton>>(stack, 1);
        // Inserts just before the column's last item: if the column starts with one item, the
        // first group lands at 0, the second at 1, and that item stays at the end.
        groups->insertLayout(groups->count() - 1, stack);
    }

    connect(&m_model, &DocumentsSidebarModel::changed, this, &DocumentsSidebarView::refresh);
    refresh();
}

DocumentsSidebarView::~DocumentsSidebarView() = default;

// The group must be 0 or 1, as it indexes the array directly.
QList<DocumentRowButton*> DocumentsSidebarView::rows(int group) const {
    QList<DocumentRowButton*> result;
    const GroupView& view = m_groups[std::size_t(group)];
    for (const QString& key : view.rows->keys()) {
        result << view.rows->row(key);
    }
    return result;
}

void DocumentsSidebarView::refresh() {
    const std::array<DocumentGroup, 2> groups = m_model.groups();
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const DocumentGroup& group = groups[index];
        GroupView& view = m_groups[index];
        view.header->setText(group.header);
        view.emptyText->setText(group.emptyText);
        view.emptyText->setVisible(group.rows.empty());
        // The list carries the order and the hash the data, since the callbacks below are given
        // only a key. Of two rows with equal keys the hash keeps the later.
        QList<QString> keys;
        QHash<QString, DocumentRow> byKey;
        for (const DocumentRow& row : group.rows) {
            keys << row.key();
            byKey.insert(row.key(), row);
        }
        QWidget* place = view.header->parentWidget();
        view.rows->reconcile(
            keys,
            [this, place](const QString&) {
                auto* button = new DocumentRowButton(place);
                // Captures the button, not a row: a button kept across redraws gets newer rows
                // through setRow(), and the click must act on the present one.
                connect(button, &QAbstractButton::clicked, this, [this, button] {
                    // A copy: the click redraws the row it came from.
                    const DocumentRow row = button->row();
                    m_model.activate(row);
                });
                return button;
            },
            [&byKey](DocumentRowButton& button, const QString& key, int) {
                button.setRow(byKey.value(key));
            });
    }
}

} // namespace quillet::app
