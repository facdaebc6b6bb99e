// The preview column of a window: a PreviewView of the tab it is given, or
// an empty area without one. Showing another tab builds a fresh view (new
// geometry, no pending reload); showing the same tab again keeps the view.
//
// Wiring: construct it with the window's Scheduler and the link actions
// (followLink → Workspace link following; openDocument → DocumentSession::open;
// openExternal defaults to QDesktopServices::openUrl), then call showTab()
// with the active tab whenever it changes, and setScrollSyncEnabled() with
// the scroll-sync setting. The view scrolls in step with the tab's editor
// through the tab's scrollSyncRequest.
#pragma once

#include "preview/PreviewLinks.h"
#include "preview/PreviewView.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

namespace quillet::app {

class DocumentTab;
class PreviewImageLoader;
class Scheduler;

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    // Images come from `images`, the process's shared loader when none.
    PreviewPane(Scheduler& scheduler, PreviewLinkActions links, QWidget* parent = nullptr,
                PreviewImageLoader* images = nullptr);
    ~PreviewPane() override;

    void showTab(DocumentTab* tab);
    // Whether the views keep in step with the editor; on by default.
    void setScrollSyncEnabled(bool enabled);
    // The view of the tab shown; none without one.
    PreviewView* view() const { return m_view; }

private:
    Scheduler& m_scheduler;
    PreviewLinkActions m_links;
    PreviewImageLoader& m_images;
    QPointer<PreviewView> m_view;
    QUuid m_tabID;
    bool m_scrollSyncEnabled = true;
};

} // namespace quillet::app
