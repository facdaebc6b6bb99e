// The workspace's operations on files and links rather than on one editor:
// index paths, recent files, following links and creating their targets,
// renames planned and applied through the folder index, new files, and edits
// planned by the core and applied outside the editor (heading renames,
// section moves).
#include "client/protocols.h"
#include "document/DocumentConveniences.h"
#include "document/TocNode.h"
#include "index/IndexPaths.h"
#include "index/WorkspaceIndexing.h"
#include "settings/Recents.h"
#include "support/CoreCalls.h"
#include "support/FilePaths.h"
#include "support/Log.h"
#include "support/PathExtension.h"
#include "support/UserMessage.h"
#include "workspace/RenameRewriteRules.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

namespace quillet::app {
namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString notFoundMessage(const QString& name) {
    return u'“' + name + QStringLiteral("” could not be found.");
}

// The heading's anchor form: lower-cased, each space a "-", and only
// letters, numbers (of any script) and "-" kept. Other white space is
// dropped and runs of "-" stay as they are.
QString headingSlug(const QString& title) {
    QString slug;
    for (const char32_t c : title.toLower().toUcs4()) {
        if (c == U' ') {
            slug += u'-';
        } else if (c == U'-' || QChar::isLetterOrNumber(c)) {
            slug += QString::fromUcs4(&c, 1);
        }
    }
    return slug;
}

std::optional<TocNode> outlineNode(const DocumentTab& tab, const QString& id) {
    const std::vector<TocNode> nodes = TocNode::flatten(TocNode::buildTree(tab.toc(), QString()));
    const auto found = std::ranges::find(nodes, id, &TocNode::id);
    return found == nodes.end() ? std::nullopt : std::optional<TocNode>(*found);
}

// The file's bytes, none when it cannot be read.
std::optional<std::string> readPlannedText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll().toStdString();
}

[[noreturn]] void throwIo(const QString& message) {
    throw api::FfiError{api::FfiError::Io{message.toStdString()}};
}

} // namespace

std::shared_ptr<WorkspaceIndexHandle> Workspace::attachedIndex() const {
    return m_indexing ? m_indexing->index() : nullptr;
}

std::optional<QString> Workspace::indexPath(const QUrl& url) const {
    if (!m_workspaceRoot) {
        return std::nullopt;
    }
    return indexPathInside(*m_workspaceRoot, url);
}

std::optional<QUrl> Workspace::urlForIndexPath(const QString& indexPath) const {
    if (indexPath.isEmpty()) {
        return m_workspaceRoot;
    }
    return workspaceFileUrl(m_workspaceRoot, indexPath);
}

void Workspace::openIndexPathAt(const QString& indexPath, std::uint64_t utf16Offset) {
    // Not urlForIndexPath: its empty path is the folder, which is no file.
    const std::optional<QUrl> url = workspaceFileUrl(m_workspaceRoot, indexPath);
    if (!url) {
        return;
    }
    const TabPointer opened = m_documents.open(*url);
    if (opened && opened == m_documents.activeTab()) {
        opened->requestJump(utf16Offset);
    }
}

void Workspace::openRecent(const QUrl& url) {
    if (QFileInfo::exists(url.toLocalFile())) {
        m_documents.open(url);
        return;
    }
    m_recents.remove(url);
    m_prompts.showNotice(notFoundMessage(lastPathComponent(url.toLocalFile()).toString()));
}

void Workspace::followLink(const api::FfiLinkTarget& link, DocumentTab& from) {
    const QString target = fromUtf8(link.target);
    const std::optional<QString> linkAnchor =
        link.anchor ? std::optional<QString>(fromUtf8(*link.anchor)) : std::nullopt;

    // "#heading" names a heading of this same document, not a file.
    if (target.isEmpty() || target.startsWith(u'#')) {
        jumpToAnchor(linkAnchor.value_or(target.mid(1)), &from);
        return;
    }

    if (const std::shared_ptr<WorkspaceIndexHandle> index = attachedIndex()) {
        const QString origin =
            indexPath(from.url()).value_or(lastPathComponent(from.filePath()).toString());
        const auto resolution = quietly(
            [&] { return index->resolveLink(origin.toStdString(), link.target, link.kind); });
        if (!resolution) {
            return;
        }
        if (const auto* resolved =
                std::get_if<api::FfiLinkResolution::resolved>(&resolution->value)) {
            const std::optional<QUrl> url = urlForIndexPath(fromUtf8(resolved->path));
            if (!url) {
                return;
            }
            const TabPointer opened = m_documents.open(*url);
            const std::optional<QString> anchor =
                resolved->anchor ? std::optional<QString>(fromUtf8(*resolved->anchor)) : linkAnchor;
            if (opened && anchor) {
                jumpToAnchor(*anchor, opened.get());
            }
            return;
        }
        const QString suggested =
            fromUtf8(resolution->as<api::FfiLinkResolution::unresolved>().suggestedPath);
        if (link.kind == api::FfiLinkKind::relative) {
            m_prompts.showNotice(notFoundMessage(target));
        } else if (!isPlainIndexPath(suggested)) {
            m_prompts.showNotice(outsideWorkspaceMessage(suggested));
        } else {
            m_prompts.setPendingCreateLink(PendingCreateLink{.suggestedPath = suggested});
        }
        return;
    }

    if (link.kind == api::FfiLinkKind::wiki) {
        return;
    }
    if (!isPlainIndexPath(target)) {
        m_prompts.showNotice(outsideWorkspaceMessage(target));
        return;
    }
    const QString path = QDir::cleanPath(QFileInfo(from.filePath()).path() + u'/' + target);
    if (!QFileInfo(path).isFile()) {
        return;
    }
    const TabPointer opened = m_documents.open(QUrl::fromLocalFile(path));
    if (opened && linkAnchor) {
        jumpToAnchor(*linkAnchor, opened.get());
    }
}

void Workspace::jumpToAnchor(const QString& anchor, DocumentTab* tab) {
    if (!tab) {
        return;
    }
    const QString key = anchor.trimmed().toLower();
    if (key.isEmpty()) {
        return;
    }
    for (const TocNode& node : TocNode::flatten(TocNode::buildTree(tab->toc(), QString()))) {
        if (node.title.toLower() == key || headingSlug(node.title) == key) {
            tab->requestJump(node.utf16Offset);
            return;
        }
    }
}

void Workspace::confirmCreateLink() {
    if (!m_prompts.pendingCreateLink()) {
        return;
    }
    const QString suggested = m_prompts.pendingCreateLink()->suggestedPath;
    m_prompts.setPendingCreateLink(std::nullopt);
    // The path comes from a document's link: it must name a file inside.
    if (!isPlainIndexPath(suggested)) {
        return;
    }
    const std::optional<QUrl> url = urlForIndexPath(suggested);
    if (!url) {
        return;
    }
    if (m_fileCreator) {
        try {
            m_fileCreator->createFile(url->toLocalFile(), std::string());
        } catch (const std::exception& error) {
            m_prompts.showAlert(QStringLiteral("Couldn’t create ") +
                                    lastPathComponent(url->toLocalFile()).toString(),
                                userMessage(error));
            return;
        }
    }
    m_documents.open(*url);
}

void Workspace::planRename(const QString& oldPath, const QString& newPath) {
    const std::shared_ptr<WorkspaceIndexHandle> index = attachedIndex();
    if (!index) {
        return;
    }
    const QString title = QStringLiteral("Couldn’t plan rename");
    for (const QString& path : {oldPath, newPath}) {
        if (!isPlainIndexPath(path)) {
            m_prompts.showAlert(title, outsideWorkspaceMessage(path));
            return;
        }
    }
    try {
        api::FfiRenamePlan plan = index->planRename(oldPath.toStdString(), newPath.toStdString());
        m_prompts.setPendingRename(
            PendingRename{.oldPath = oldPath, .newPath = newPath, .plan = std::move(plan)});
    } catch (const std::exception& error) {
        m_prompts.showAlert(title, userMessage(error));
    }
}

void Workspace::confirmRename(bool updateLinks) {
    const std::shared_ptr<WorkspaceIndexHandle> index = attachedIndex();
    if (!m_prompts.pendingRename() || !index) {
        return;
    }
    const PendingRename pending = *m_prompts.pendingRename();
    m_prompts.setPendingRename(std::nullopt);

    api::FfiRenamePlan plan = pending.plan;
    if (!updateLinks) {
        plan.fileEdits.clear();
        if (plan.moves.empty()) {
            plan.moves.push_back(
                api::FfiPathMove{pending.oldPath.toStdString(), pending.newPath.toStdString()});
        }
    }
    std::vector<std::string> allowRoots;
    if (m_workspaceRoot) {
        allowRoots.push_back(m_workspaceRoot->toLocalFile().toStdString());
    }
    // The core rewrites no open file behind its buffer: the rewrites of an
    // open file are made in its buffer instead, from the file's text as
    // planned (the core refuses the rename when any planned file changed).
    std::vector<std::string> skipPaths;
    std::vector<OpenFileRewrite> openRewrites;
    for (const TabPointer& tab : m_documents.tabs()) {
        const std::optional<QString> path = indexPath(tab->url());
        if (!path) {
            continue;
        }
        skipPaths.push_back(path->toStdString());
        const auto edit =
            std::ranges::find(plan.fileEdits, skipPaths.back(), &api::FfiFileEdit::path);
        if (edit != plan.fileEdits.end()) {
            openRewrites.push_back({tab, &*edit, readPlannedText(tab->filePath())});
        }
    }
    try {
        index->applyRename(plan, allowRoots, skipPaths);
    } catch (const std::exception& error) {
        m_prompts.showAlert(QStringLiteral("Couldn’t rename"), userMessage(error));
        return;
    }

    relocateMovedTabs(plan.moves);
    rewriteOpenFiles(openRewrites);
    m_indexing->raiseFileEventGeneration();
}

void Workspace::rewriteOpenFiles(const std::vector<OpenFileRewrite>& rewrites) {
    QStringList updated;
    QList<TabPointer> updatedTabs;
    QStringList skipped;
    for (const auto& [tab, edit, planned] : rewrites) {
        const QString name = fromUtf8(edit->path);
        std::optional<std::vector<api::FfiReplacement>> replacements;
        if (planned && !tab->isReadOnly()) {
            tab->flushPendingEdits();
            if (const std::optional<std::string> current =
                    quietly([&] { return fullText(*tab->document()); })) {
                replacements =
                    renameRewriteRules::carriedOver(*planned, *current, edit->replacements);
            }
        }
        if (!replacements) {
            skipped.append(name);
            continue;
        }
        if (replacements->empty()) {
            continue;
        }
        try {
            tab->applyAsUserEdit(*replacements);
            updated.append(name);
            updatedTabs.append(tab);
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"link rewrite of an open document", error);
            skipped.append(name);
        }
    }
    // Neither kind reached the file on disk: the user must know.
    QStringList sentences;
    if (!updated.isEmpty()) {
        sentences.append(QStringLiteral("Links were updated in open documents (not yet saved): ") +
                         updated.join(QStringLiteral(", ")) + u'.');
    }
    const QString notUpdated = skipped.isEmpty()
                                   ? QString()
                                   : QStringLiteral("Links were not updated in open documents: ") +
                                         skipped.join(QStringLiteral(", ")) + u'.';
    if (!notUpdated.isEmpty()) {
        sentences.append(notUpdated);
    }
    if (sentences.isEmpty()) {
        return;
    }
    m_prompts.showNotice(sentences.join(u' '));
    if (!updatedTabs.isEmpty()) {
        // "Not yet saved" is no longer true once they are saved.
        withdrawNoticeOnceSaved(m_prompts.lastNotice()->id, updatedTabs, notUpdated);
    }
}

void Workspace::withdrawNoticeOnceSaved(const QUuid& noticeID, const QList<TabPointer>& tabs,
                                        const QString& rest) {
    delete m_unsavedLinksWatch;
    auto* watch = new QObject(this);
    m_unsavedLinksWatch = watch;
    QList<QPointer<DocumentTab>> followed;
    for (const TabPointer& tab : tabs) {
        followed.append(tab.data());
    }
    const auto isShown = [this, noticeID] {
        return m_prompts.lastNotice() && m_prompts.lastNotice()->id == noticeID;
    };
    const auto settle = [this, watch, followed, rest, isShown] {
        if (!isShown()) {
            watch->deleteLater();
            return;
        }
        const bool unsaved = std::ranges::any_of(followed, [this](const auto& tab) {
            return tab && m_documents.tab(tab->id()) && tab->isDirty();
        });
        if (unsaved) {
            return;
        }
        watch->deleteLater();
        if (rest.isEmpty()) {
            m_prompts.setLastNotice(std::nullopt);
        } else {
            m_prompts.showNotice(rest);
        }
    };
    for (const QPointer<DocumentTab>& tab : followed) {
        connect(tab.data(), &DocumentTab::isDirtyChanged, watch, settle);
    }
    connect(&m_documents, &DocumentSession::tabsChanged, watch, settle);
    connect(&m_prompts, &WorkspacePrompts::lastNoticeChanged, watch, [watch, isShown] {
        if (!isShown()) {
            watch->deleteLater();
        }
    });
}

void Workspace::relocateMovedTabs(const std::vector<api::FfiPathMove>& moves) {
    bool relocated = false;
    for (const api::FfiPathMove& move : moves) {
        // Never the folder itself (the empty path): only what lies inside it.
        const std::optional<QUrl> from = workspaceFileUrl(m_workspaceRoot, fromUtf8(move.oldPath));
        const std::optional<QUrl> to = workspaceFileUrl(m_workspaceRoot, fromUtf8(move.newPath));
        if (!from || !to) {
            continue;
        }
        const QString oldPath = from->toLocalFile();
        const QString newPath = to->toLocalFile();
        for (const TabPointer& tab : QList<TabPointer>(m_documents.tabs())) {
            const QString path = tab->filePath();
            QString target;
            if (path == oldPath) {
                target = newPath;
            } else if (path.startsWith(oldPath + u'/')) {
                // A file inside a moved folder.
                target = newPath + path.mid(oldPath.size());
            } else {
                continue;
            }
            // The tab changes its path only once the document writes there:
            // otherwise its saves would recreate the old file.
            try {
                tab->document()->relocate(target.toStdString());
            } catch (const std::exception& error) {
                m_prompts.showAlert(QStringLiteral("Couldn’t move the tab of ") +
                                        lastPathComponent(path).toString() +
                                        QStringLiteral(" to ") +
                                        lastPathComponent(target).toString(),
                                    userMessage(error));
                continue;
            }
            tab->setUrl(QUrl::fromLocalFile(canonicalPath(target)));
            relocated = true;
        }
    }
    if (relocated) {
        m_documents.saveSession();
    }
}

void Workspace::createFile(const QUrl& url, const QString& contents) {
    const QString path = url.toLocalFile();
    if (m_fileCreator) {
        m_fileCreator->createFile(path, contents.toStdString());
        return;
    }
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder)) {
        throwIo(folder + QStringLiteral(": the folder could not be created"));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throwIo(path + QStringLiteral(": ") + file.errorString());
    }
    file.write(contents.toUtf8());
    if (!file.commit()) {
        throwIo(path + QStringLiteral(": ") + file.errorString());
    }
}

void Workspace::renameHeading(const TocNode& heading, const QString& newTitle, DocumentTab& tab) {
    const QString title = newTitle.trimmed();
    if (title.isEmpty() || title == heading.title) {
        return;
    }
    // The outline may lag the text by its refresh delay: plan at the offset
    // the heading has now, and not at all once an edit above it moved it.
    tab.refreshToc();
    const std::optional<TocNode> current = outlineNode(tab, heading.id);
    if (!current || title == current->title) {
        return;
    }
    api::FfiEditPlan plan;
    try {
        plan = tab.document()->planHeadingRename(current->utf16Offset, title.toStdString());
    } catch (const std::exception& error) {
        m_prompts.showAlert(QStringLiteral("Couldn’t rename heading"), userMessage(error));
        return;
    }
    applyEdits(plan.replacements, tab);
}

void Workspace::moveSection(const QString& draggedID, const TocNode& target, DocumentTab& tab) {
    if (draggedID == target.id) {
        return;
    }
    tab.refreshToc();
    const std::optional<TocNode> dragged = outlineNode(tab, draggedID);
    const std::optional<TocNode> destination = outlineNode(tab, target.id);
    if (!dragged || !destination) {
        return;
    }
    api::FfiEditPlan plan;
    try {
        plan = tab.document()->planSectionMove(dragged->utf16Offset, destination->utf16Offset,
                                               api::FfiSectionPlacement::before);
    } catch (const std::exception& error) {
        m_prompts.showAlert(QStringLiteral("Couldn’t move section"), userMessage(error));
        return;
    }
    applyEdits(plan.replacements, tab);
}

void Workspace::applyEdits(const std::vector<api::FfiReplacement>& replacements, DocumentTab& tab) {
    if (replacements.empty()) {
        return;
    }
    try {
        tab.applyExternalEdits(replacements);
    } catch (const std::exception& error) {
        m_prompts.showAlert(QStringLiteral("Couldn’t apply edit"), userMessage(error));
    }
}

} // namespace quillet::app
