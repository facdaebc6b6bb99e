// The workspace's operations on files rather than on one editor: renames
// planned and applied through the folder index, and new files.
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
#include <QPointer>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

namespace quillet::app {
namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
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

QString Workspace::renameRecoveryNotice(const api::FfiRenameRecovery& recovery) {
    QStringList moves;
    for (const api::FfiPathMove& move : recovery.moves) {
        moves.append(QStringLiteral("“") + fromUtf8(move.oldPath) + QStringLiteral("” to “") +
                     fromUtf8(move.newPath) + QStringLiteral("”"));
    }
    return QStringLiteral("The rename of ") + moves.join(QStringLiteral(", ")) +
           QStringLiteral(" was cut short last time and has been finished.");
}

QString Workspace::renameRecoveryPending(const api::FfiRenameRecovery& recovery) {
    QStringList files;
    for (const std::string& path : recovery.pending) {
        files.append(fromUtf8(path));
    }
    return QStringLiteral("Links in these files still lead to the old place (they changed "
                          "since, or could not be read): ") +
           files.join(QStringLiteral(", ")) + u'.';
}

void Workspace::finishInterruptedRenames() {
    const std::shared_ptr<WorkspaceIndexHandle> index = attachedIndex();
    if (!index) {
        return;
    }
    std::optional<api::FfiRenameRecovery> recovery;
    try {
        recovery = index->finishInterruptedRenames();
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"rename recovery", error);
        m_prompts.showAlert(QStringLiteral("Couldn’t finish an interrupted rename"),
                            userMessage(error));
        return;
    }
    if (!recovery || recovery->moves.empty()) {
        return;
    }
    m_indexing->raiseFileEventGeneration();
    if (recovery->pending.empty()) {
        m_prompts.showNotice(renameRecoveryNotice(*recovery));
    } else {
        m_prompts.showAlert(QStringLiteral("Couldn’t update every link of an interrupted rename"),
                            renameRecoveryNotice(*recovery) + u' ' +
                                renameRecoveryPending(*recovery));
    }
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
    // Links typed into an open document since its last save are in no file:
    // the plan reads its text instead, so that they follow the move too.
    std::vector<api::FfiOpenText> openTexts;
    for (const TabPointer& tab : m_documents.tabs()) {
        const std::optional<QString> path = indexPath(tab->url());
        if (!path || !tab->isOpen() || tab->isReadOnly()) {
            continue;
        }
        // What the editor still holds is typed text too.
        tab->flushPendingEdits();
        if (!tab->isDirty()) {
            continue;
        }
        if (std::optional<std::string> text = quietly([&] { return fullText(*tab->document()); })) {
            openTexts.push_back({path->toStdString(), std::move(*text)});
        }
    }
    try {
        api::FfiRenamePlan plan =
            index->planRename(oldPath.toStdString(), newPath.toStdString(), openTexts);
        m_prompts.setPendingRename(PendingRename{.oldPath = oldPath,
                                                 .newPath = newPath,
                                                 .plan = std::move(plan),
                                                 .openTexts = std::move(openTexts)});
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
    // A write under way would put the file it moves back at the old place
    // (and the old text at the new one): the write ends first.
    m_documents.afterEverySave([self = QPointer<Workspace>(this), pending, updateLinks] {
        if (self) {
            self->applyRename(pending, updateLinks);
        }
    });
}

void Workspace::applyRename(const PendingRename& pending, bool updateLinks) {
    const std::shared_ptr<WorkspaceIndexHandle> index = attachedIndex();
    if (!index) {
        return;
    }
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
    // The edits planned on an open document's text are for its buffer
    // alone: the core, which checks each file against its plan, never sees
    // them.
    std::vector<api::FfiFileEdit> openTextEdits;
    for (const api::FfiOpenText& open : pending.openTexts) {
        const auto edit = std::ranges::find(plan.fileEdits, open.path, &api::FfiFileEdit::path);
        if (edit != plan.fileEdits.end()) {
            openTextEdits.push_back(std::move(*edit));
            plan.fileEdits.erase(edit);
        }
    }
    // The core rewrites no open file behind its buffer: the rewrites of an
    // open file are made in its buffer instead, from the text they were
    // planned on (the core refuses the rename when any planned file changed).
    std::vector<std::string> skipPaths;
    std::vector<OpenFileRewrite> openRewrites;
    for (const TabPointer& tab : m_documents.tabs()) {
        const std::optional<QString> path = indexPath(tab->url());
        if (!path) {
            continue;
        }
        skipPaths.push_back(path->toStdString());
        const auto openText =
            std::ranges::find(pending.openTexts, skipPaths.back(), &api::FfiOpenText::path);
        if (openText != pending.openTexts.end()) {
            const auto edit =
                std::ranges::find(openTextEdits, skipPaths.back(), &api::FfiFileEdit::path);
            if (edit != openTextEdits.end()) {
                openRewrites.push_back({tab, &*edit, openText->text});
            }
            continue;
        }
        const auto edit =
            std::ranges::find(plan.fileEdits, skipPaths.back(), &api::FfiFileEdit::path);
        if (edit != plan.fileEdits.end()) {
            openRewrites.push_back({tab, &*edit, readPlannedText(tab->filePath())});
        }
    }
    // A document closed while the rename waited for a write took its text
    // away (saved or not wanted) and with it what was planned on it: its
    // file keeps its links, and the user is told.
    QStringList closedMeanwhile;
    for (const api::FfiFileEdit& edit : openTextEdits) {
        if (std::ranges::find(skipPaths, edit.path) == skipPaths.end()) {
            closedMeanwhile.append(fromUtf8(edit.path));
        }
    }
    try {
        index->applyRename(plan, allowRoots, skipPaths);
    } catch (const std::exception& error) {
        m_prompts.showAlert(QStringLiteral("Couldn’t rename"), userMessage(error));
        return;
    }

    for (const api::FfiPathMove& move : plan.moves) {
        const std::optional<QUrl> from = workspaceFileUrl(m_workspaceRoot, fromUtf8(move.oldPath));
        const std::optional<QUrl> to = workspaceFileUrl(m_workspaceRoot, fromUtf8(move.newPath));
        if (from && to) {
            m_recovery.followMove(from->toLocalFile(), to->toLocalFile());
        }
    }
    relocateMovedTabs(plan.moves);
    rewriteOpenFiles(openRewrites, closedMeanwhile);
    m_indexing->raiseFileEventGeneration();
}

void Workspace::rewriteOpenFiles(const std::vector<OpenFileRewrite>& rewrites,
                                 const QStringList& closedMeanwhile) {
    QStringList updated;
    QList<TabPointer> updatedTabs;
    QStringList skipped;
    for (const auto& [tab, edit, planned] : rewrites) {
        // Named where it is now: the tab of a moved file followed it.
        const QString name = indexPath(tab->url()).value_or(fromUtf8(edit->path));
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
    skipped.append(closedMeanwhile);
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
            const std::optional<QString> moved = movedPath(path, oldPath, newPath);
            if (!moved) {
                continue;
            }
            const QString& target = *moved;
            // The tab changes its path only once the document writes there:
            // otherwise its saves would recreate the old file. A restored
            // tab not shown yet has no document to tell (nor any text of
            // its own): it opens the file at its new path when shown.
            try {
                if (tab->isOpen()) {
                    tab->document()->relocate(target.toStdString());
                }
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

} // namespace quillet::app
