/*
 * Clears presented values by id. Each answer compares the given id with the stored value and, on a
 * match, assigns an empty one through the setter, which passes the change signal along. An empty
 * slot or a newer value is left as it was, so a late answer can't take away its successor.
 */
#include "workspace/WorkspacePrompts.h"

namespace quillet::app {

void WorkspacePrompts::showNotice(QString message) {
    WorkspaceNotice notice;
    notice.message = std::move(message);
    setLastNotice(std::move(notice));
}

void WorkspacePrompts::dismissNotice(const QUuid& id) {
    if (m_lastNotice && m_lastNotice->id == id) {
        // Copied before the clear: the notice owns the callback, so a reference into it would
        // dangle once the notice is gone.
        const std::function<void()> onDismiss = m_lastNotice->onDismiss;
        setLastNotice(std::nullopt);
        // After the notice went, so what it runs may show the next one.
        if (onDismiss) {
            onDismiss();
        }
    }
}

void WorkspacePrompts::showAlert(QString title, QString message) {
    setErrorAlert(WorkspaceAlert{.title = std::move(title), .message = std::move(message)});
}

void WorkspacePrompts::dismissAlert(const QUuid& id) {
    if (m_errorAlert && m_errorAlert->id == id) {
        setErrorAlert(std::nullopt);
    }
}

void WorkspacePrompts::cancelPendingClose(const QUuid& id) {
    if (m_pendingClose && m_pendingClose->id == id) {
        setPendingClose(std::nullopt);
    }
}

void WorkspacePrompts::cancelPendingDiskChange(const QUuid& id) {
    if (m_pendingDiskChange && m_pendingDiskChange->id == id) {
        setPendingDiskChange(std::nullopt);
    }
}

void WorkspacePrompts::cancelPendingCreateLink(const QUuid& id) {
    if (m_pendingCreateLink && m_pendingCreateLink->id == id) {
        setPendingCreateLink(std::nullopt);
    }
}

void WorkspacePrompts::cancelPendingRename(const QUuid& id) {
    if (m_pendingRename && m_pendingRename->id == id) {
        setPendingRename(std::nullopt);
    }
}

void WorkspacePrompts::dismissDiffSession(const QUuid& id) {
    // A null pointer means no sheet is open, so it is tested before the id is read.
    if (m_diffSession && m_diffSession->id() == id) {
        setDiffSession({});
    }
}

} // namespace quillet::app
