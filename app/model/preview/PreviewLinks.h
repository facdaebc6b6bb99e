// Where a click on a link in the preview leads. Links without a scheme
// ("quillet-rel:") are followed inside the workspace; file links go to the
// workspace's open path, which opens documents and explains any other file;
// only web and mail links are handed to the desktop, so a document cannot
// start any other URL handler.
#pragma once

#include "api/types.h"

#include <QUrl>
#include <functional>
#include <variant>

namespace quillet::app {

class DocumentTab;
class Workspace;

namespace previewLink {
// Follow a link target from the document (a wiki or relative link).
struct Follow {
    api::FfiLinkTarget target;
    bool operator==(const Follow&) const = default;
};
// Open a local document in a tab.
struct OpenDocument {
    QUrl url;
    bool operator==(const OpenDocument&) const = default;
};
// Let the desktop open a web or mail link.
struct OpenExternal {
    QUrl url;
    bool operator==(const OpenExternal&) const = default;
};
// Do nothing.
struct Ignore {
    bool operator==(const Ignore&) const = default;
};
} // namespace previewLink

using PreviewLinkRoute = std::variant<previewLink::Follow, previewLink::OpenDocument,
                                      previewLink::OpenExternal, previewLink::Ignore>;

// The route of a clicked link.
PreviewLinkRoute routePreviewLink(const QUrl& url);

// What the preview does with each route; an unset action does nothing.
struct PreviewLinkActions {
    std::function<void(const api::FfiLinkTarget&, DocumentTab&)> followLink;
    std::function<void(const QUrl&)> openDocument;
    // False when the desktop could not open the link (no application for it).
    std::function<bool(const QUrl&)> openExternal;
};

// A window's actions: the workspace follows the links and opens the
// documents; the desktop opens web and mail links through `openInDesktop`,
// and a link it cannot open shows a notice instead of nothing.
PreviewLinkActions workspaceLinkActions(Workspace& workspace,
                                        std::function<bool(const QUrl&)> openInDesktop);

} // namespace quillet::app
