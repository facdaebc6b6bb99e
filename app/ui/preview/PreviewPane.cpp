/*
 * Keeps at most one view, matched to its tab by id, and replaces it when the tab changes.
 */
#include "preview/PreviewPane.h"

#include "document/DocumentTab.h"
#include "preview/PreviewImageLoader.h"
#include "preview/PreviewView.h"

#include <QDesktopServices>
#include <QVBoxLayout>

namespace quillet::app {

PreviewPane::PreviewPane(Scheduler& scheduler, PreviewLinkActions links, QWidget* parent,
                         PreviewImageLoader* images)
    : QWidget(parent), m_scheduler(scheduler), m_links(std::move(links)),
      m_images(images ? *images : PreviewImageLoader::shared()) {
    if (!m_links.openExternal) {
        // Filled in before any view exists, since each takes its own copy of the links.
        m_links.openExternal = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

PreviewPane::~PreviewPane() = default;

void PreviewPane::showTab(DocumentTab* tab) {
    const QUuid id = tab ? tab->id() : QUuid();
    // The view is tested too: a null tab's id equals the initial m_tabID.
    if (m_view && id == m_tabID) {
        return;
    }
    delete m_view;
    m_tabID = id;
    if (!tab) {
        return;
    }
    m_view = new PreviewView(*tab, m_scheduler, m_links, m_images, this);
    m_view->model().setScrollSyncEnabled(m_scrollSyncEnabled);
    layout()->addWidget(m_view);
    // A tab closing takes its view with it, before its preview goes.
    connect(tab, &QObject::destroyed, m_view, [this] {
        // The view is the connection's context, so replacing it drops the connection: an earlier
        // tab closing can't delete a later tab's view.
        delete m_view;
        m_tabID = QUuid();
    });
}

void PreviewPane::setScrollSyncEnabled(bool enabled) {
    // Remembered even without a view, for showTab() to pass to the next one.
    m_scrollSyncEnabled = enabled;
    if (m_view) {
        m_view->model().setScrollSyncEnabled(enabled);
    }
}

} // namespace quillet::app
