// One open document as a tab of the strip: the file name (cut in the middle
// only when squeezed), a dot while there are unsaved changes, and a close
// button that keeps its place but shows only while the pointer is over the
// tab or the tab is active. A click selects the tab, a middle-button release
// over it closes it, and its context menu closes, reveals or copies the
// path. It is also a drag source and drop target of the strip's reorder.
// Every action names the tab by id; its place is found when the action runs.
#pragma once

#include <QAbstractButton>
#include <QPoint>
#include <QSharedPointer>
#include <QWidget>

class QMenu;

namespace quillet::app {

class Clipboard;
class DocumentTab;
class ElidedLabel;
class FileRevealer;
class TabDrag;
class Workspace;

// The tab's "xmark": drawn transparent while hidden so it keeps its place.
class TabCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TabCloseButton(QWidget* parent = nullptr);
    bool isShown() const { return m_shown; }
    void setShown(bool shown);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_shown = false;
};

class TabItemView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        Workspace& workspace;
        TabDrag& drag;
        FileRevealer& revealer;
        Clipboard& clipboard;
    };

    TabItemView(const Services& services, QSharedPointer<DocumentTab> tab,
                QWidget* parent = nullptr);

    const QSharedPointer<DocumentTab>& tab() const { return m_tab; }
    bool isActive() const;
    // "Edited" or "Saved": the tab's accessible value.
    QString accessibleValue() const;

    ElidedLabel* title() const { return m_title; }
    QWidget* dirtyDot() const { return m_dot; }
    TabCloseButton* closeButton() const { return m_close; }
    // The context menu as it would pop up; the caller owns it.
    QMenu* makeContextMenu();

    // Redraws after a change of the active tab or of the tab's state.
    void refresh();
    // The accessible actions.
    void select();
    void close();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setHovering(bool hovering);
    // Hovering as the pointer now stands, for when its moves went elsewhere.
    void followPointer();
    void startDrag();

    Services m_services;
    QSharedPointer<DocumentTab> m_tab;
    ElidedLabel* m_title;
    QWidget* m_dot;
    TabCloseButton* m_close;
    bool m_hovering = false;
    std::optional<QPoint> m_pressedAt;
};

} // namespace quillet::app
