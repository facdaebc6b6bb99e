/*
 * Builds the files section as two stacked pages, an empty state and a browser holding a folder
 * header, a create row and the tree, and keeps them in step with FilesSidebarModel. Input goes to
 * the model, whose signals lead to three redraws: showFace() picks the page, showTree() passes the
 * tree on to FileTreeRows, and showCreateRow() shows, fills or hides the name field. Each redraw
 * reads the model's present state and takes nothing from the signal. The rename preview goes its
 * own way, through a DialogPresenter that follows the workspace's pending rename.
 */
#include "sidebar/FilesSidebarView.h"

#include "sidebar/FileTreeRows.h"
#include "sidebar/RenamePreviewDialog.h"
#include "sidebar/SidebarEmptyState.h"
#include "sidebar/SidebarSymbol.h"
#include "sidebar/SidebarWidgets.h"
#include "support/DesktopServices.h"
#include "support/DialogPresenter.h"
#include "support/ElidedLabel.h"
#include "support/PlainButton.h"
#include "support/Theme.h"
#include "workspace/Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

using Kind = FilesSidebarModel::CreatingTarget::Kind;

// Equal to FileTreeRow::rowHeight, which makes the create row as tall as an entry. They are
// separate constants, so a change to one has to be made to the other.
constexpr int rowHeight = 22;
constexpr int listPadding = 6;

} // namespace

// A null revealer is replaced by a SystemFileRevealer. The model is given *m_revealer, so
// m_revealer must be initialised, and therefore declared, before m_model.
FilesSidebarView::FilesSidebarView(Workspace& workspace, std::shared_ptr<FileRevealer> revealer,
                                   QWidget* parent)
    : QWidget(parent), m_workspace(workspace),
      m_revealer(revealer ? std::move(revealer) : std::make_shared<SystemFileRevealer>()),
      m_model(std::make_unique<FilesSidebarModel>(workspace, *m_revealer)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    m_emptyPage = new QWidget(m_pages);
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->addStretch(1);
    // Made blank; showFace() fills in the symbol and texts for the case at hand.
    m_emptyState = new SidebarEmptyState(QString(), QString(), QString(), m_emptyPage);
    empty->addWidget(m_emptyState);
    empty->addStretch(1);
    m_pages->addWidget(m_emptyPage);
    // Comes after the model, whose pointer the tree's actions take, and before the redraws at the
    // end of the constructor, which use the widgets made here.
    m_browser = buildBrowser();
    m_pages->addWidget(m_browser);

    FilesSidebarModel& model = *m_model;
    connect(&model, &FilesSidebarModel::displayChanged, this, &FilesSidebarView::showFace);
    connect(&model.tree(), &FileTreeModel::rootsChanged, this, &FilesSidebarView::showTree);
    connect(&model.tree(), &FileTreeModel::expandedChanged, this, &FilesSidebarView::showTree);
    // The rename draft has no connection here: typed text is already in the field, and showEntry()
    // leaves the field alone while the two are equal.
    connect(&model, &FilesSidebarModel::renamingPathChanged, this, &FilesSidebarView::showTree);
    connect(&model, &FilesSidebarModel::creatingInChanged, this, &FilesSidebarView::showCreateRow);
    connect(&model, &FilesSidebarModel::createDraftChanged, this, &FilesSidebarView::showCreateRow);

    // The presenter is given three things: the id of the rename that should have a sheet, or none;
    // a way to build that sheet; and what to do when the user dismisses it.
    m_renamePreview = new DialogPresenter(
        this,
        [this]() -> std::optional<QUuid> {
            const auto& pending = m_workspace.prompts().pendingRename();
            return pending ? std::optional(pending->id) : std::nullopt;
        },
        [this](QWidget* parent) -> QDialog* {
            // Expects a pending rename, as the first callback gives an id only when there is one.
            // The id is copied so that the buttons remember which rename they were made for.
            const QUuid id = m_workspace.prompts().pendingRename()->id;
            // The pending rename may be gone or replaced by the time a button is pressed. A sheet
            // made for one rename then does nothing, rather than confirming another.
            const auto confirm = [this, id](bool updateLinks) {
                if (m_workspace.prompts().pendingRename() &&
                    m_workspace.prompts().pendingRename()->id == id) {
                    m_workspace.confirmRename(updateLinks);
                }
            };
            return new RenamePreviewDialog(
                *m_workspace.prompts().pendingRename(),
                RenamePreviewDialog::Actions{.onUpdateLinks = [confirm] { confirm(true); },
                                             .onRenameOnly = [confirm] { confirm(false); }},
                parent);
        },
        // Only Cancel, Escape and closing the sheet get here: the model
        // closes it after a confirmation.
        [this](QDialog&, const QUuid& id) { m_workspace.prompts().cancelPendingRename(id); });
    connect(&workspace.prompts(), &WorkspacePrompts::pendingRenameChanged, m_renamePreview,
            &DialogPresenter::follow);

    // Signals sent before the connections were made are not repeated, so each redraw runs once by
    // hand, and the presenter looks for a rename already pending.
    showFace();
    showTree();
    showCreateRow();
    m_renamePreview->follow();
}

FilesSidebarView::~FilesSidebarView() = default;

QWidget* FilesSidebarView::buildBrowser() {
    auto* browser = new QWidget(m_pages);
    auto* column = new QVBoxLayout(browser);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 8, 6);
    header->setSpacing(Theme::spacing);
    m_folderIcon = new QLabel(browser);
    showSidebarSymbol(m_folderIcon, QStringLiteral("folder.fill"), 11);
    header->addWidget(m_folderIcon);
    m_folderName = new ElidedLabel(QString(), browser);
    m_folderName->setElideMode(Qt::ElideMiddle);
    m_folderName->setFont(Theme::font(Theme::smallFontSize, QFont::DemiBold));
    m_folderName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    header->addWidget(m_folderName, 1);
    header->addSpacing(4);
    m_newFile =
        PlainButton::symbol(QStringLiteral("doc.badge.plus"), QStringLiteral("New file"), browser);
    m_newFolder = PlainButton::symbol(QStringLiteral("folder.badge.plus"),
                                      QStringLiteral("New folder"), browser);
    header->addWidget(m_newFile);
    header->addWidget(m_newFolder);
    connect(m_newFile, &PlainButton::clicked, this, [this] {
        // The header buttons pass an empty path, whereas the row menu passes the path of the
        // folder it was opened on.
        m_model->beginCreate({Kind::file, QString()});
    });
    connect(m_newFolder, &PlainButton::clicked, this, [this] {
        m_model->beginCreate({Kind::folder, QString()});
    });
    column->addLayout(header);
    column->addWidget(SeparatorLine::horizontal(browser, sidebarDividerLook));

    m_treeList = new QScrollArea(browser);
    m_treeList->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. With the horizontal bar off as well, long names
    // are cut instead of scrolled to.
    m_treeList->setWidgetResizable(true);
    m_treeList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(m_treeList);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(listPadding, listPadding, listPadding, listPadding);
    list->setSpacing(0);
    // There is one create row, above the entries, whichever folder is the target; being part of
    // the content, it scrolls with them.
    m_createRow = buildCreateRow(content);
    list->addWidget(m_createRow);
    // The actions hold this plain pointer without owning the model, which must exist whenever one
    // of them runs.
    FilesSidebarModel* model = m_model.get();
    m_rows = new FileTreeRows(
        FileTreeActions{
            .onToggle = [model](const QString& path) { model->toggle(path); },
            .onOpen = [model](const QString& path) { model->open(path); },
            .onBeginRename = [model](const QString& path) { model->beginRename(path); },
            .onCommitRename = [model](const QString& path) { model->commitRename(path); },
            .onCancelRename = [model] { model->cancelRename(); },
            .onReveal = [model](const QString& path) { model->reveal(path); },
            .onTrash = [model](const QString& path) { model->moveToTrash(path); },
            .onNewFile =
                [model](const QString& path) {
                    model->beginCreate({Kind::file, path});
                },
            .onNewFolder =
                [model](const QString& path) {
                    model->beginCreate({Kind::folder, path});
                },
            .onRenameDraftEdited = [model](const QString& draft) { model->setRenameDraft(draft); },
        },
        content);
    list->addWidget(m_rows);
    // Takes up the spare height, so a short tree stays at the top.
    list->addStretch(1);
    m_treeList->setWidget(content);
    column->addWidget(m_treeList, 1);
    return browser;
}

QWidget* FilesSidebarView::buildCreateRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(4);
    m_createIcon = new QLabel(row);
    layout->addWidget(m_createIcon);
    m_createField = new QLineEdit(row);
    m_createField->setFrame(false);
    m_createField->setPlaceholderText(QStringLiteral("Name"));
    m_createField->setAccessibleName(QStringLiteral("Name"));
    m_createField->setFont(Theme::font(Theme::smallFontSize));
    Theme::clearFieldBackground(m_createField);
    layout->addWidget(m_createField, 1);
    m_createCancel = new PlainButton(QStringLiteral("Cancel"), row);
    m_createCancel->setFont(Theme::font(11));
    layout->addWidget(m_createCancel);
    // textEdited leaves out changes made by setText(), so a draft shown by showCreateRow() does
    // not go back to the model as typing.
    connect(m_createField, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model->setCreateDraft(text); });
    connect(m_createField, &QLineEdit::returnPressed, this, [this] { m_model->commitCreate(); });
    connect(m_createCancel, &PlainButton::clicked, this, [this] { m_model->cancelCreate(); });
    // showCreateRow() recognises an opening by this hidden state, so the row has to start out
    // hidden.
    row->hide();
    return row;
}

QWidget* FilesSidebarView::shownPage() const {
    return m_pages->currentWidget();
}

RenamePreviewDialog* FilesSidebarView::renameSheet() const {
    // The cast gives null for a null dialog as well as for one of another class.
    return qobject_cast<RenamePreviewDialog*>(m_renamePreview->dialog());
}

void FilesSidebarView::showFace() {
    const FilesSidebarModel& model = *m_model;
    // The two empty cases return early; the browser case leaves the switch and fills the header
    // before its page is shown. There is no default, so a Display value added without a case would
    // end up on the browser page.
    switch (model.display()) {
    case FilesSidebarModel::Display::noFolder:
        m_emptyState->setContent(QStringLiteral("folder"), QStringLiteral("No folder open"),
                                 QStringLiteral("Open a folder to browse its files."));
        m_pages->setCurrentWidget(m_emptyPage);
        return;
    case FilesSidebarModel::Display::indexUnavailable:
        m_emptyState->setContent(QStringLiteral("exclamationmark.triangle"),
                                 QStringLiteral("Index unavailable"), model.indexError());
        m_pages->setCurrentWidget(m_emptyPage);
        return;
    case FilesSidebarModel::Display::browser:
        break;
    }
    const QString name = model.folderName();
    // Without a name the icon and label go, but the two create buttons stay.
    m_folderIcon->setVisible(!name.isEmpty());
    m_folderName->setVisible(!name.isEmpty());
    m_folderName->setText(name);
    m_folderName->setToolTip(model.folderPath());
    m_folderName->setAccessibleName(QStringLiteral("Folder ") + name);
    m_pages->setCurrentWidget(m_browser);
}

// Passes the complete state whichever signal came; which rows are kept is worked out in
// FileTreeRows.
void FilesSidebarView::showTree() {
    const FilesSidebarModel& model = *m_model;
    m_rows->showTree(model.tree().roots(), model.tree().expanded(), model.renamingPath(),
                     model.renameDraft());
}

void FilesSidebarView::showCreateRow() {
    const std::optional<FilesSidebarModel::CreatingTarget>& target = m_model->creatingIn();
    // Must be read before setVisible() below. isHidden() looks at the row's own state, so a row
    // that is open behind the empty page does not count as opening again.
    const bool opening = target && m_createRow->isHidden();
    m_createRow->setVisible(target.has_value());
    if (!target) {
        return;
    }
    // Set on each call, not just on opening, since a new target can change the kind while the row
    // is already open.
    showSidebarSymbol(m_createIcon,
                      target->kind == Kind::folder ? QStringLiteral("folder")
                                                   : QStringLiteral("doc.text"),
                      11, Theme::tertiaryOpacity);
    // A name the model sets (the default) is selected, so typing replaces it
    // and keeps its extension; what the user typed stays as it is.
    const bool newDraft = m_createField->text() != m_model->createDraft();
    // When the user types "no", the model is sent "no"; if its signal leads back here, field and
    // draft agree, and neither the text nor the caret is touched.
    if (newDraft) {
        m_createField->setText(m_model->createDraft());
    }
    // Focus is taken on opening only, so a later change of draft does not pull it away from
    // another widget.
    if (opening) {
        m_createField->setFocus(Qt::OtherFocusReason);
    }
    // Opening is tested too because the field keeps its text while hidden: if the new draft equals
    // the old text, newDraft is false, yet the name still has to be selected.
    if (opening || newDraft) {
        m_createField->setSelection(0, int(FilesSidebarModel::nameStemLength(
                                           m_createField->text(), target->kind == Kind::folder)));
    }
}

} // namespace quillet::app
