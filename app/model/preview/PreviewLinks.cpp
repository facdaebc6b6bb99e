/*
 * Decides where a link in the preview leads and supplies the callbacks that take it there. A URL
 * is sorted by its scheme into a link to follow, a document to open, an address for the desktop or
 * nothing at all; for the first, the destination is unpacked into a target, an optional anchor and
 * a kind. The callbacks pass these on to the workspace, and a failed desktop opening becomes a
 * notice.
 */
#include "preview/PreviewLinks.h"

#include "client/proxies.h"
#include "document/PreviewContent.h"
#include "workspace/Workspace.h"

namespace quillet::app {

namespace {

api::FfiLinkTarget relativeLinkTarget(const QUrl& url) {
    QString text = url.toString(QUrl::FullyEncoded);
    text.remove(QStringLiteral("quillet-rel:"));
    // The link's own encoding (percentEncodedPath) undone.
    text = QUrl::fromPercentEncoding(text.toUtf8());

    // The destination as written: its anchor is split off before the core
    // reads its own "%XX" escapes, as the index reads links, so that an
    // encoded "#" stays part of a name.
    const auto read = [](const QString& part) {
        return QString::fromStdString(api::readDestination(part.toStdString()));
    };
    // Without a "#" the whole text is the target. "a.md#Top" splits into "a.md" and "Top", "a.md#"
    // has no anchor, and "#Top" keeps the whole text as target beside the anchor "Top".
    QString target = read(text);
    std::optional<std::string> anchor;
    if (const qsizetype hash = text.indexOf(u'#'); hash >= 0) {
        const QString before = text.left(hash);
        const QString after = text.mid(hash + 1);
        if (!before.isEmpty()) {
            target = read(before);
        }
        if (!after.isEmpty()) {
            anchor = read(after).toStdString();
        }
    }
    // Judged after the anchor is split off, so "Ideas.md#Top" still counts as relative by its
    // ending, while a bare "Ideas" is a wiki link.
    const bool relative = target.contains(QStringLiteral("://")) || target.contains(u'/') ||
                          target.endsWith(QStringLiteral(".md"));
    return api::FfiLinkTarget{relative ? api::FfiLinkKind::relative : api::FfiLinkKind::wiki,
                              target.toStdString(), std::move(anchor), 0, 0};
}

} // namespace

PreviewLinkRoute routePreviewLink(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme == QStringView(relativeLinkScheme)) {
        return previewLink::Follow{relativeLinkTarget(url)};
    }
    // The workspace's open path decides what opens and tells the user
    // about any other file.
    if (url.isLocalFile()) {
        return previewLink::OpenDocument{url};
    }
    const QString lower = scheme.toLower();
    if (lower == u"http" || lower == u"https" || lower == u"mailto") {
        return previewLink::OpenExternal{url};
    }
    // Any other scheme goes nowhere; it is not handed to the desktop.
    return previewLink::Ignore{};
}

// The callbacks hold the workspace by reference, so it must outlive them.
PreviewLinkActions workspaceLinkActions(Workspace& workspace,
                                        std::function<bool(const QUrl&)> openInDesktop) {
    return {.followLink = [&workspace](const api::FfiLinkTarget& link,
                                       DocumentTab& from) { workspace.followLink(link, from); },
            .openDocument = [&workspace](const QUrl& url) { workspace.documents().open(url); },
            .openExternal =
                [&workspace, open = std::move(openInDesktop)](const QUrl& url) {
                    // A missing opener counts as a failed one: both leave the notice and return
                    // false.
                    if (open && open(url)) {
                        return true;
                    }
                    WorkspaceNotice notice;
                    notice.message =
                        QStringLiteral("Couldn’t open “%1”: no application is set up to open it.")
                            .arg(url.toDisplayString());
                    workspace.prompts().setLastNotice(std::move(notice));
                    return false;
                }};
}

} // namespace quillet::app
