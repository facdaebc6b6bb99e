/*
 * Lays out a centred column with the application's name, two open buttons and the recent files.
 * The buttons pass the workspace and the file panels to openFileFromPanel and openFolderFromPanel,
 * while a recent row gives its file straight to the workspace. The list follows Recents: its
 * urlsChanged signal leads to showRecents, which reconciles the rows by path. The workspace, the
 * recents and the panels are held by reference and have to outlive the view.
 */
#include "workspace/EmptyStateView.h"

#include "settings/Recents.h"
#include "support/ElidedLabel.h"
#include "support/SymbolIcon.h"
#include "support/Theme.h"
#include "workspace/TabStripRules.h"
#include "workspace/Workspace.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillet::app {

namespace {

constexpr int outerPadding = 32;
constexpr int stackSpacing = 16;
constexpr int buttonSpacing = 12;
constexpr int recentSpacing = 6;
constexpr int recentWidth = 320;
constexpr int recentExtraTop = 8;
constexpr int iconSize = 48;
constexpr int titleSize = 17;
constexpr int captionSize = 10;

QLabel* text(const QString& content, int size, QFont::Weight weight, double opacity,
             QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(size, weight));
    Theme::setLabelInk(label, opacity);
    return label;
}

} // namespace

EmptyStateView::EmptyStateView(Workspace& workspace, Recents& recents, FilePanels& panels,
                               QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_recents(recents), m_panels(panels) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(outerPadding, outerPadding, outerPadding, outerPadding);
    // This stretch and the equal one after the stack share the spare height, which keeps the
    // column centred vertically.
    outer->addStretch(1);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(stackSpacing);
    outer->addLayout(stack);
    outer->addStretch(1);

    auto* icon = new SymbolView(QStringLiteral("doc.text"), iconSize, this);
    icon->setOpacity(Theme::tertiaryOpacity);
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addWidget(text(QStringLiteral("Quillet"), titleSize, QFont::DemiBold, 1.0, this), 0,
                     Qt::AlignHCenter);
    stack->addWidget(text(QStringLiteral("Open a Markdown file to start writing."),
                          Theme::bodyFontSize, QFont::Normal, Theme::secondaryOpacity, this),
                     0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(buttonSpacing);
    m_openFile = new QPushButton(QStringLiteral("Open File…"), this);
    m_openFile->setDefault(true);
    m_openFolder = new QPushButton(QStringLiteral("Open Folder…"), this);
    buttons->addStretch(1);
    buttons->addWidget(m_openFile, 0, Qt::AlignVCenter);
    buttons->addWidget(m_openFolder, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    connect(m_openFile, &QPushButton::clicked, this,
            [this] { openFileFromPanel(m_workspace, m_panels); });
    connect(m_openFolder, &QPushButton::clicked, this,
            [this] { openFolderFromPanel(m_workspace, m_panels); });
    // Outside a dialog a default button has no Return of its own.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // The keys work only while this view or one of its children has the focus, so Return typed
        // elsewhere in the window is left alone.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Goes through the button's click, so the keys do the same as the mouse and do nothing
        // while the button is disabled.
        connect(shortcut, &QShortcut::activated, m_openFile, &QPushButton::click);
    }
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the view lands on the button, which also puts it inside the context the
    // shortcuts need.
    setFocusProxy(m_openFile);

    m_recentList = new QWidget(this);
    // The window's minimum width always leaves the list its full width.
    m_recentList->setFixedWidth(recentWidth);
    auto* list = new QVBoxLayout(m_recentList);
    list->setContentsMargins(0, recentExtraTop, 0, 0);
    list->setSpacing(recentSpacing);
    list->addWidget(text(QStringLiteral("Recent"), captionSize, QFont::DemiBold,
                         Theme::secondaryOpacity, m_recentList));
    m_rows = std::make_unique<KeyedRowList<QString, PlainButton>>(list, 1);
    stack->addWidget(m_recentList, 0, Qt::AlignHCenter);

    connect(&recents, &Recents::urlsChanged, this, &EmptyStateView::showRecents);
    // The signal reports later changes only, so the present entries are shown here, once m_rows
    // exists.
    showRecents();
}

// Walks the keys of m_rows and looks up the row of each, so the result has the order of the keys.
QList<PlainButton*> EmptyStateView::recentRows() const {
    QList<PlainButton*> rows;
    for (const QString& path : m_rows->keys()) {
        rows << m_rows->row(path);
    }
    return rows;
}

void EmptyStateView::showRecents() {
    QList<QString> paths;
    for (const QUrl& url : m_recents.urls()) {
        paths << url.toLocalFile();
    }
    // The function makes the row for one path. A row shows just the file name, so "/a/x.md" and
    // "/b/x.md" both read "x.md" but remain separate rows, as the key is the full path.
    m_rows->reconcile(paths, [this](const QString& path) {
        auto* row = new PlainButton(QFileInfo(path).fileName(), m_recentList);
        row->setSymbolName(QStringLiteral("clock"));
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Captured by value in the click handler, which runs long after the path reference passed
        // in here may have ended.
        const QUrl url = QUrl::fromLocalFile(path);
        connect(row, &QAbstractButton::clicked, this, [this, url] { m_workspace.openRecent(url); });
        return row;
    });
    // The caption "Recent" is inside this widget too, so it disappears together with the rows.
    m_recentList->setVisible(!paths.isEmpty());
}

} // namespace quillet::app
