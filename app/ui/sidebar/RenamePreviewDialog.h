// The sheet that asks to confirm a rename of a workspace entry and shows
// which links in other files it would rewrite (RenamePreview): the title,
// the target path (two lines at most, shortened in the middle), the files
// with their first preview lines or "No inbound links to update.", and
// "Cancel", "Rename only" and "Update links" (the default button). The two
// confirming buttons only run their actions: the sheet closes when the model
// drops the pending rename. "Cancel", Escape and closing the window reject.
#pragma once

#include "sidebar/RenamePreview.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace quillet::app {

class RenamePreviewDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;
    static constexpr int listMaximumHeight = 220;

    struct Actions {
        std::function<void()> onUpdateLinks;
        std::function<void()> onRenameOnly;
    };

    RenamePreviewDialog(const PendingRename& pending, Actions actions, QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    // The target line's whole text, before any shortening.
    QWidget* target() const { return m_target; }
    // None when the plan rewrites no link.
    QScrollArea* list() const { return m_list; }
    QLabel* noLinks() const { return m_noLinks; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* renameOnlyButton() const { return m_renameOnly; }
    QPushButton* updateLinksButton() const { return m_updateLinks; }

private:
    QScrollArea* makeList(const RenamePreview& preview);

    const Actions m_actions;
    QLabel* m_title;
    QWidget* m_target;
    QScrollArea* m_list = nullptr;
    QLabel* m_noLinks = nullptr;
    QPushButton* m_cancel;
    QPushButton* m_renameOnly;
    QPushButton* m_updateLinks;
};

// Text on at most two lines, shortened in the middle (with "…") when it
// needs more.
class TwoLineMiddleLabel : public QWidget {
    Q_OBJECT
public:
    explicit TwoLineMiddleLabel(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    // What shows at the given width.
    QString shownText(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lineCount(const QString& text, int width) const;

    QString m_text;
};

} // namespace quillet::app
