/*
 * Passes the workspace's requests on to the core's runtime, turning Qt paths into UTF-8 strings on
 * the way. The one state it adds is the map of live indexes, keyed by the folder path exactly as
 * given: openIndex fills it, closeIndex takes one entry out, and shutdown empties it before the
 * runtime itself ends.
 */
#include "app/AppRuntime.h"

#include "client/proxies.h"

namespace quillet::app {

// The queue is taken from m_ffi, not from the parameter, which has been moved from by then; this
// relies on m_ffi being declared before m_eventQueue.
AppRuntime::AppRuntime(std::shared_ptr<api::FfiRuntimeProtocol> ffi,
                       bool experimentalFormatsEnabled)
    : m_ffi(std::move(ffi)), m_eventQueue(m_ffi->eventQueue()),
      m_experimentalFormatsEnabled(experimentalFormatsEnabled) {}

AppRuntime::~AppRuntime() = default;

void AppRuntime::allowRoot(const QString& folder) {
    m_ffi->addAllowedRoot(folder.toStdString());
}

std::shared_ptr<api::FfiDocumentProtocol> AppRuntime::openDocument(const QString& path) {
    return m_ffi->openDocument(path.toStdString());
}

void AppRuntime::createFile(const QString& path, const std::string& initialText) {
    m_ffi->createFile(path.toStdString(), initialText);
}

std::shared_ptr<WorkspaceIndexHandle> AppRuntime::openIndex(const QString& root) {
    if (const auto cached = m_indexes.constFind(root); cached != m_indexes.cend()) {
        return *cached;
    }
    const std::string path = root.toStdString();
    std::shared_ptr<api::FfiWorkspaceIndex> index =
        m_ffi->openWorkspaceIndexWith(path, m_experimentalFormatsEnabled);
    m_ffi->attachIndex(*index);
    m_ffi->watchWorkspace(path);
    index->indexNow();
    // The pointer is given away only here, after the calls that still need it.
    auto live = std::make_shared<LiveWorkspaceIndex>(std::move(index));
    m_indexes.insert(root, live);
    return live;
}

void AppRuntime::closeIndex(const QString& root) {
    // The entry goes first, so a second close of the same folder returns here.
    if (m_indexes.remove(root) == 0) {
        return;
    }
    const std::string path = root.toStdString();
    try {
        m_ffi->detachIndex(path);
    } catch (const std::exception&) {
        // The entry is gone all the same; the watch is still dropped below.
    }
    try {
        m_ffi->unwatch(path);
    } catch (const std::exception&) {
    }
}

std::vector<api::FfiEvent> AppRuntime::drainEvents() {
    return m_eventQueue->drain();
}

void AppRuntime::shutdown() {
    for (auto entry = m_indexes.cbegin(); entry != m_indexes.cend(); ++entry) {
        try {
            m_ffi->detachIndex(entry.key().toStdString());
        } catch (const std::exception&) {
        }
    }
    m_indexes.clear();
    m_ffi->shutdown();
}

} // namespace quillet::app
