// What a window presents to the user over its content: the error alert, the
// notice, the questions awaiting an answer (save before closing, overwrite a
// file changed on disk, create a missing link target, confirm a rename), the
// compare sheet and the keyboard overlay. The operations that raise them live with their concern;
// the views show them and clear them through the dismiss and cancel answers, each only while the
// value is still the one with that id.
#pragma once

#include "document/DiffSession.h"
#include "support/Observable.h"
#include "workspace/WorkspaceValues.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <optional>

namespace quillet::app {

class WorkspacePrompts : public QObject {
    Q_OBJECT
public:
    explicit WorkspacePrompts(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<WorkspaceNotice>& lastNotice() const { return m_lastNotice; }
    void setLastNotice(std::optional<WorkspaceNotice> notice) {
        assignAndNotify(m_lastNotice, std::move(notice), this,
                        &WorkspacePrompts::lastNoticeChanged);
    }
    // A notice with the message and no button.
    void showNotice(QString message);
    // Clears the notice when it is still the one with this id, then runs its
    // onDismiss.
    void dismissNotice(const QUuid& id);

    const std::optional<WorkspaceAlert>& errorAlert() const { return m_errorAlert; }
    void setErrorAlert(std::optional<WorkspaceAlert> alert) {
        assignAndNotify(m_errorAlert, std::move(alert), this, &WorkspacePrompts::errorAlertChanged);
    }
    void showAlert(QString title, QString message);
    void dismissAlert(const QUuid& id);

    const std::optional<PendingClose>& pendingClose() const { return m_pendingClose; }
    void setPendingClose(std::optional<PendingClose> question) {
        assignAndNotify(m_pendingClose, std::move(question), this,
                        &WorkspacePrompts::pendingCloseChanged);
    }
    // The cancel answer: drops the question when it is still the one with
    // this id; nothing is saved or closed.
    void cancelPendingClose(const QUuid& id);

    const std::optional<PendingDiskChange>& pendingDiskChange() const {
        return m_pendingDiskChange;
    }
    void setPendingDiskChange(std::optional<PendingDiskChange> question) {
        assignAndNotify(m_pendingDiskChange, std::move(question), this,
                        &WorkspacePrompts::pendingDiskChangeChanged);
    }
    // The "Cancel" answer: nothing is written.
    void cancelPendingDiskChange(const QUuid& id);

    const std::optional<PendingCreateLink>& pendingCreateLink() const {
        return m_pendingCreateLink;
    }
    void setPendingCreateLink(std::optional<PendingCreateLink> question) {
        assignIfChanged(m_pendingCreateLink, std::move(question), this,
                        &WorkspacePrompts::pendingCreateLinkChanged);
    }
    // The "Cancel" answer: drops the question when it is still the one with
    // this id.
    void cancelPendingCreateLink(const QUuid& id);

    const std::optional<PendingRename>& pendingRename() const { return m_pendingRename; }
    void setPendingRename(std::optional<PendingRename> question) {
        assignAndNotify(m_pendingRename, std::move(question), this,
                        &WorkspacePrompts::pendingRenameChanged);
    }
    void cancelPendingRename(const QUuid& id);

    // The open compare sheet.
    const QSharedPointer<DiffSession>& diffSession() const { return m_diffSession; }
    void setDiffSession(QSharedPointer<DiffSession> session) {
        assignAndNotify(m_diffSession, std::move(session), this,
                        &WorkspacePrompts::diffSessionChanged);
    }
    // Closes the sheet when it still shows the session with this id.
    void dismissDiffSession(const QUuid& id);

    OverlayPresentation overlay() const { return m_overlay; }
    void setOverlay(OverlayPresentation overlay) {
        assignIfChanged(m_overlay, overlay, this, &WorkspacePrompts::overlayChanged);
    }

signals:
    void lastNoticeChanged();
    void errorAlertChanged();
    void pendingCloseChanged();
    void pendingDiskChangeChanged();
    void pendingCreateLinkChanged();
    void pendingRenameChanged();
    void diffSessionChanged();
    void overlayChanged();

private:
    std::optional<WorkspaceNotice> m_lastNotice;
    std::optional<WorkspaceAlert> m_errorAlert;
    std::optional<PendingClose> m_pendingClose;
    std::optional<PendingDiskChange> m_pendingDiskChange;
    std::optional<PendingCreateLink> m_pendingCreateLink;
    std::optional<PendingRename> m_pendingRename;
    QSharedPointer<DiffSession> m_diffSession;
    OverlayPresentation m_overlay = OverlayPresentation::none;
};

} // namespace quillet::app
