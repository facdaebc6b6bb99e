// Presents a window-modal dialog for as long as a model value is set, and
// forwards the answer. The value is identified by its id: a value written
// again with the same id keeps its dialog, a new id (the model replaced the
// value) closes the shown dialog unanswered and opens one for the new value,
// no value closes it. The dialog opens without blocking (open(), never
// exec()). When the user closes it, `answered` gets the dialog and the id it
// was made for, so model operations act only while the model still holds that
// id (the model may have replaced it in the meantime); a value left behind
// with that same id is not shown again.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <optional>

namespace quillet::app {

class DialogPresenter : public QObject {
    Q_OBJECT
public:
    using CurrentID = std::function<std::optional<QUuid>()>;
    using Make = std::function<QDialog*(QWidget* parent)>;
    using Answered = std::function<void(QDialog& dialog, const QUuid& id)>;

    DialogPresenter(QWidget* parent, CurrentID current, Make make, Answered answered);

    // Call on every change of the value.
    void follow();
    // The dialog on show, or null.
    QDialog* dialog() const { return m_dialog; }

private:
    void closeShown();

    QWidget* const m_parent;
    const CurrentID m_current;
    const Make m_make;
    const Answered m_answered;
    QPointer<QDialog> m_dialog;
    QUuid m_shownID;
    QUuid m_answeredID;
};

} // namespace quillet::app
