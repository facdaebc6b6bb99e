/*
 * Keeps the dialog in step with the id from m_current: follow() compares it with the shown and the
 * answered id, and the finished handler passes the user's answer on.
 */
#include "support/DialogPresenter.h"

namespace quillet::app {

DialogPresenter::DialogPresenter(QWidget* parent, CurrentID current, Make make, Answered answered)
    : QObject(parent), m_parent(parent), m_current(std::move(current)), m_make(std::move(make)),
      m_answered(std::move(answered)) {}

void DialogPresenter::follow() {
    const std::optional<QUuid> id = m_current();
    if (id && (*id == m_answeredID || (m_dialog && *id == m_shownID))) {
        return;
    }
    closeShown();
    if (!id) {
        return;
    }
    m_shownID = *id;
    QDialog* dialog = m_make(m_parent);
    m_dialog = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid shownID = *id;
    connect(dialog, &QDialog::finished, this, [this, dialog, shownID] {
        if (m_dialog != dialog) {
            return; // replaced or closed by the model
        }
        // Both members are set before the callback, so a follow() called from inside it with the
        // same id returns early instead of opening another dialog.
        m_dialog = nullptr;
        m_answeredID = shownID;
        m_answered(*dialog, shownID);
    });
    dialog->open();
}

void DialogPresenter::closeShown() {
    if (QDialog* shown = m_dialog) {
        // Cleared and disconnected first, so that this close does not count as an answer.
        m_dialog = nullptr;
        shown->disconnect(this);
        shown->close();
    }
}

} // namespace quillet::app
