// The bar across the top of a window: the workspace's tabs in a row that
// scrolls sideways (each tab as wide as its content, matched to its tab by
// id so a reorder moves the widget), then four icon buttons: sidebar,
// editor, scroll sync and New Tab. The row keeps the active tab whole in
// sight: it scrolls to it whenever the tabs, the selection or the room
// change (the wheel still scrolls it freely in between). It redraws on
// every change of what the buttons read; their states and actions are
// TabStripRules'.
#pragma once

#include "support/KeyedRowList.h"
#include "workspace/TabItemView.h"
#include "workspace/TabStripRules.h"

#include <QAbstractButton>
#include <QUuid>
#include <QWidget>
#include <memory>

class QScrollArea;
class QVariantAnimation;

namespace quillet::app {

class Clipboard;
class DocumentTab;
class FilePanels;
class FileRevealer;
class Workspace;

// A symbol without background, border or hover effect, drawn at 0.97 of
// its size while pressed (eased over 0.12 s, at once with reduced motion).
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit IconButton(QWidget* parent = nullptr);

    void showState(const TabStripButtonState& state);
    const QString& symbol() const { return m_symbol; }
    ButtonTint tint() const { return m_tint; }
    qreal scale() const { return m_scale; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void pressChanged(bool pressed);

    QString m_symbol;
    ButtonTint m_tint = ButtonTint::secondary;
    qreal m_scale = 1.0;
    QVariantAnimation* m_animation;
};

class TabBarView : public QWidget {
    Q_OBJECT
public:
    // The revealer and the clipboard are the desktop's unless given.
    TabBarView(Workspace& workspace, FilePanels& panels,
               std::shared_ptr<FileRevealer> revealer = {},
               std::shared_ptr<Clipboard> clipboard = {}, QWidget* parent = nullptr);

    IconButton* button(TabStripButton which) const;
    TabItemView* tabItem(const QUuid& id) const { return m_items.row(id); }
    // The tab ids in the row's order.
    const QList<QUuid>& shownTabs() const { return m_items.keys(); }
    // The drag under way; tests start one without the system's drag loop.
    TabDrag& drag() { return m_drag; }

    // How far the row is scrolled sideways.
    int rowScroll() const;
    // The tab's span in the row's visible part (the viewport's coordinates).
    QRect shownSpan(const QUuid& id) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildTabs();
    // Scrolls the row so the active tab shows whole.
    void scheduleReveal();
    void revealActiveTab();
    void refreshButtons();
    void followActiveTab();

    Workspace& m_workspace;
    FilePanels& m_panels;
    std::shared_ptr<FileRevealer> m_revealer;
    std::shared_ptr<Clipboard> m_clipboard;
    TabDrag m_drag;
    QScrollArea* m_scroll;
    QWidget* m_row;
    KeyedRowList<QUuid, TabItemView> m_items;
    std::array<IconButton*, 4> m_buttons{};
    QSharedPointer<DocumentTab> m_activeTab;
    bool m_revealPending = false;
};

} // namespace quillet::app
