// The workspace's operations on links: index paths, recent files, following
// links and creating their targets.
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
// The heading's anchor form: lower-cased, each space a "-", and only
// letters, numbers (of any script) and "-" kept. Other white space is
// dropped and runs of "-" stay as they are.
QString headingSlug(const QString& title) {
    QString slug;
    // Walking whole code points rather than UTF-16 units lets a letter outside the basic plane be
    // tested as one character instead of two surrogates. "C++ Tips & Tricks" becomes
    // "c-tips--tricks": both "+" and the "&" go, and the spaces on either side of the "&" each
    // leave a "-".
    for (const char32_t c : title.toLower().toUcs4()) {
        if (c == U' ') {
            slug += u'-';
        } else if (c == U'-' || QChar::isLetterOrNumber(c)) {
            slug += QString::fromUcs4(&c, 1);
        }
    }
    return slug;
}
} // namespace

// Null when there is no indexing or it has no index at the moment, so callers test the result
// before use. Holding the shared pointer keeps the handle alive for the length of their operation.
std::shared_ptr<WorkspaceIndexHandle> Workspace::attachedIndex() const {
    return m_indexing ? m_indexing->index() : nullptr;
}

std::optional<QString> Workspace::indexPath(const QUrl& url) const {
    if (!m_workspaceRoot) {
        return std::nullopt;
    }
    return indexPathInside(*m_workspaceRoot, url);
}

// The empty path stands for the workspace folder itself, so the result may be a folder, or nothing
// when no folder is open.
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
    // The offset is meant for the tab just opened: when the open gave none, or another tab is
    // active, no jump is requested.
    if (opened && opened == m_documents.activeTab()) {
        opened->requestJump(utf16Offset);
    }
}

void Workspace::openRecent(const QUrl& url) {
    if (QFileInfo::exists(url.toLocalFile())) {
        m_documents.open(url);
        return;
    }
    // The entry leads nowhere now, so it leaves the list before the user is told.
    m_recents.remove(url);
    m_prompts.showNotice(notFoundMessage(lastPathComponent(url.toLocalFile()).toString()));
}

void Workspace::followLink(const api::FfiLinkTarget& link, DocumentTab& from) {
    const QString target = fromUtf8(link.target);
    const std::optional<QString> linkAnchor =
        link.anchor ? std::optional<QString>(fromUtf8(*link.anchor)) : std::nullopt;

    // "#heading" names a heading of this same document, not a file.
    if (target.isEmpty() || target.startsWith(u'#')) {
        // Without a separate anchor, "#setup" gives "setup". An empty target gives an empty
        // anchor, which jumpToAnchor ignores.
        jumpToAnchor(linkAnchor.value_or(target.mid(1)), &from);
        return;
    }

    // With an index attached, its answer is final: each branch in here returns, and the path
    // lookup further down serves only a workspace without one.
    if (const std::shared_ptr<WorkspaceIndexHandle> index = attachedIndex()) {
        // A document outside the folder has no index path, so its bare file name stands in as the
        // origin.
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
            // The anchor found by the index wins over the one written in the link.
            const std::optional<QString> anchor =
                resolved->anchor ? std::optional<QString>(fromUtf8(*resolved->anchor)) : linkAnchor;
            if (opened && anchor) {
                jumpToAnchor(*anchor, opened.get());
            }
            return;
        }
        const QString suggested =
            fromUtf8(resolution->as<api::FfiLinkResolution::unresolved>().suggestedPath);
        // Only a link that isn't relative leads to an offer to create its target, and only when
        // the suggested path stays inside the folder. The offer waits in the prompts until
        // confirmCreateLink takes it up.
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
    // Beside the document, wherever it leads: only an open folder is a
    // bound, and then only for where the link leads once cleaned.
    const QString path = QDir::cleanPath(QFileInfo(from.filePath()).path() + u'/' + target);
    // The check needs the cleaned path: from "/w/a/b.md", "../../c.md" becomes "/c.md", which lies
    // outside "/w".
    if (m_workspaceRoot && !indexPathInside(*m_workspaceRoot, QUrl::fromLocalFile(path))) {
        m_prompts.showNotice(outsideWorkspaceMessage(target));
        return;
    }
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
    const TocOutline& outline = tab->outline();
    for (TocOutline::Index heading = 0; heading < outline.headingCount(); ++heading) {
        const QString title = outline.title(heading);
        // The key is already lower-cased, so a heading "Set Up" answers to both "Set up" and
        // "set-up". Where headings share a title, the first in the outline wins; without a match
        // the tab stays where it is.
        if (title.toLower() == key || headingSlug(title) == key) {
            tab->requestJump(outline.offset(heading));
            return;
        }
    }
}

void Workspace::confirmCreateLink() {
    if (!m_prompts.pendingCreateLink()) {
        return;
    }
    // Copied before the prompt is cleared, since clearing discards the stored path. The offer is
    // used up even if a later step fails.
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
            // Returning here keeps a tab from being opened on a file that could not be created.
            m_prompts.showAlert(QStringLiteral("Couldn’t create ") +
                                    lastPathComponent(url->toLocalFile()).toString(),
                                userMessage(error));
            return;
        }
    }
    m_documents.open(*url);
}

} // namespace quillet::app
