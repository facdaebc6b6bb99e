#include "ChromePlaceholders.h"

#include "DocumentTab.h"
#include "EditorPane.h"
#include "ElidedLabel.h"
#include "FilePanels.h"
#include "PlainButton.h"
#include "Preferences.h"
#include "PreviewPane.h"
#include "SymbolIcon.h"
#include "Theme.h"
#include "Workspace.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace quillet::app {

namespace {

QString tabTitle(const DocumentTab& tab) {
    return QFileInfo(tab.filePath()).fileName();
}

} // namespace

TabStripPlaceholder::TabStripPlaceholder(Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_tabs(new QHBoxLayout(this)) {
    setFixedHeight(Theme::tabStripHeight);
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setContentsMargins(Theme::spacing, 0, Theme::spacing, 0);
    row->setSpacing(2);
    row->addStretch(1);
    connect(&workspace, &Workspace::tabsChanged, this, &TabStripPlaceholder::refresh);
    connect(&workspace, &Workspace::activeIndexChanged, this, &TabStripPlaceholder::refresh);
    refresh();
}

void TabStripPlaceholder::refresh() {
    QList<QUuid> ids;
    for (const auto& tab : m_workspace.tabs()) {
        ids << tab->id();
    }
    const QUuid active = m_workspace.activeTab() ? m_workspace.activeTab()->id() : QUuid();
    m_tabs.reconcile(
        ids,
        [this](const QUuid& id) {
            auto* button = new PlainButton(QString(), this);
            button->setFont(Theme::font(Theme::bodyFontSize));
            connect(button, &QAbstractButton::clicked, this,
                    [this, id] { m_workspace.selectTab(id); });
            if (const auto tab = m_workspace.tab(id)) {
                connect(tab.get(), &DocumentTab::isDirtyChanged, this,
                        &TabStripPlaceholder::refresh);
            }
            return button;
        },
        [this, &active](PlainButton& button, const QUuid& id, int) {
            const auto tab = m_workspace.tab(id);
            button.setText(tab ? tabTitle(*tab) + (tab->isDirty() ? u" •"_qs : QString())
                               : QString());
            button.setToolTip(tab ? tab->filePath() : QString());
            button.setTint(id == active ? Theme::primary(palette()) : QColor());
            button.updateGeometry();
        });
}

void TabStripPlaceholder::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::bar(palette()));
}

StartViewPlaceholder::StartViewPlaceholder(Workspace& workspace, FilePanels& panels,
                                           QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(16);
    column->addStretch(1);
    auto* icon = new SymbolView(QStringLiteral("doc"), 48, this);
    icon->setOpacity(Theme::tertiaryOpacity);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Quillet"), this);
    title->setFont(Theme::font(22, QFont::DemiBold));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* message = new ElidedLabel(QStringLiteral("Open a Markdown file to start writing."), this);
    message->setFont(Theme::font(Theme::bodyFontSize));
    message->setOpacity(Theme::secondaryOpacity);
    column->addWidget(message, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* openFile = new QPushButton(QStringLiteral("Open File…"), this);
    openFile->setDefault(true);
    auto* openFolder = new QPushButton(QStringLiteral("Open Folder…"), this);
    buttons->addWidget(openFile);
    buttons->addWidget(openFolder);
    column->addLayout(buttons);
    column->setAlignment(buttons, Qt::AlignHCenter);
    column->addStretch(1);
    connect(openFile, &QPushButton::clicked, this, [&workspace, &panels] {
        if (const auto url =
                panels.chooseFileToOpen(workspace.preferences().experimentalFormatsEnabled())) {
            workspace.open(*url);
        }
    });
    connect(openFolder, &QPushButton::clicked, this, [&workspace, &panels] {
        if (const auto url = panels.chooseFolderToOpen()) {
            workspace.openFolder(*url);
        }
    });
}

SplitLayoutPlaceholder::SplitLayoutPlaceholder(Workspace& workspace, Scheduler& scheduler,
                                               QWidget* parent)
    : QWidget(parent), m_workspace(workspace) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panes = new QSplitter(Qt::Horizontal, this);
    m_panes->setChildrenCollapsible(false);
    m_editor = new EditorPane(scheduler, m_panes);
    m_preview = new PreviewPane(
        scheduler,
        PreviewLinkActions{
            .followLink = [&workspace](const api::FfiLinkTarget& link,
                                       DocumentTab& from) { workspace.followLink(link, from); },
            .openDocument = [&workspace](const QUrl& url) { workspace.open(url); },
            .openExternal = {}},
        m_panes);
    m_panes->addWidget(m_editor);
    m_panes->addWidget(m_preview);
    const QList<double>& ratios = workspace.splitRatio();
    m_panes->setSizes({qRound(ratios.value(1) * 1000), qRound(ratios.value(2) * 1000)});
    layout->addWidget(m_panes);
    m_editor->setStyle(workspace.preferences().editorStyle());
    connect(&workspace.preferences(), &Preferences::valuesChanged, this,
            [this] { m_editor->setStyle(m_workspace.preferences().editorStyle()); });
    connect(&workspace, &Workspace::tabsChanged, this, &SplitLayoutPlaceholder::showActiveTab);
    connect(&workspace, &Workspace::activeIndexChanged, this,
            &SplitLayoutPlaceholder::showActiveTab);
    showActiveTab();
}

void SplitLayoutPlaceholder::showActiveTab() {
    const QSharedPointer<DocumentTab> tab = m_workspace.activeTab();
    if (tab == m_tab) {
        return;
    }
    if (m_tab) {
        m_tab->disconnect(this);
    }
    m_tab = tab;
    m_editor->setTab(tab);
    m_preview->showTab(tab.get());
    if (tab) {
        connect(tab.get(), &DocumentTab::viewModeChanged, this, &SplitLayoutPlaceholder::showPanes);
    }
    showPanes();
}

void SplitLayoutPlaceholder::showPanes() {
    const ViewMode mode = m_workspace.currentViewMode();
    m_editor->setVisible(mode != ViewMode::preview);
    m_preview->setVisible(mode != ViewMode::editor);
}

StatusBarPlaceholder::StatusBarPlaceholder(QWidget* parent) : QWidget(parent) {
    setFixedHeight(Theme::statusBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::barPadding, 0, Theme::barPadding, 0);
    row->setSpacing(Theme::spacing);
    m_path = new ElidedLabel(QString(), this);
    m_path->setElideMode(Qt::ElideMiddle);
    m_state = new ElidedLabel(QString(), this);
    for (ElidedLabel* label : {m_path, m_state}) {
        label->setFont(Theme::font(11));
        label->setOpacity(Theme::secondaryOpacity);
    }
    m_path->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_path, 1);
    row->addWidget(m_state);
}

void StatusBarPlaceholder::setTab(QSharedPointer<DocumentTab> tab) {
    if (tab == m_tab) {
        return;
    }
    if (m_tab) {
        m_tab->disconnect(this);
    }
    m_tab = std::move(tab);
    if (m_tab) {
        connect(m_tab.get(), &DocumentTab::isDirtyChanged, this, &StatusBarPlaceholder::refresh);
        connect(m_tab.get(), &DocumentTab::urlChanged, this, &StatusBarPlaceholder::refresh);
    }
    refresh();
}

void StatusBarPlaceholder::refresh() {
    m_path->setText(m_tab ? m_tab->filePath() : QString());
    m_state->setText(!m_tab ? QString() : m_tab->isDirty() ? u"Edited"_qs : u"Saved"_qs);
}

void StatusBarPlaceholder::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::bar(palette()));
}

} // namespace quillet::app
