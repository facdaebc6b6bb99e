// The main area of a window with a workspace: the sidebar, the editor pane
// and the preview pane in a row, as wide as the window's ratios and the panes'
// limits make them, with a draggable divider between neighbouring panes (a
// 1-pixel line after the icon rail). Dragging a divider, or stepping it with
// the keyboard or an assistive tool, rewrites the workspace's ratios, which
// saves the window's layout. Showing or hiding the expanded sidebar slides it
// in or out over a fifth of a second, unless motion is reduced.
#pragma once

#include "workspace/SplitLayoutRules.h"

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace quillet::app {

class DocumentTab;
class EditorPane;
class FilePanels;
class PreviewPane;
class Scheduler;
class SidebarView;
class SplitDivider;
class Workspace;
class Writability;

class SplitLayoutView : public QWidget {
    Q_OBJECT
public:
    // The writability is the file mode's unless given.
    SplitLayoutView(Workspace& workspace, Scheduler& scheduler, FilePanels& panels,
                    std::shared_ptr<Writability> writability = {}, QWidget* parent = nullptr);
    ~SplitLayoutView() override;

    SidebarView* sidebar() const { return m_sidebar; }
    EditorPane* editorPane() const { return m_editor; }
    PreviewPane* previewPane() const { return m_preview; }
    // Divider 0 follows the sidebar, divider 1 the editor; hidden when not built.
    SplitDivider* divider(int index) const { return index == 0 ? m_divider0 : m_divider1; }
    QWidget* railLine() const { return m_railLine; }

    // The layout last applied (or being animated to).
    const SplitLayoutFrame& frame() const { return m_frame; }
    const SplitRow& row() const { return m_row; }
    bool isAnimating() const;

    // A drag of divider k: the ratios at its first change are its origin, and
    // every change sets the ratios the origin and the translation give.
    void dragDivider(int divider, double translation);
    void endDividerDrag();
    // An accessibility or keyboard step of divider k, from the current ratios.
    void adjustDivider(int divider, double step);
    // Gives the keyboard to the document on screen: the editor when it
    // shows, else the preview. A change of the view mode does so too, so
    // that the keys typed next never go to a pane that went away (nor to
    // whatever control the focus passed to then). Asked while hidden (a
    // launch opens its note before the window shows the workspace), it does
    // so once shown.
    void focusDocument();

signals:
    // The editor or the preview was given the keyboard.
    void documentFocused();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void followActiveTab();
    void showViewMode();
    void relayout();
    SplitLayoutFrame currentFrame() const;
    void place(const SplitRow& row);
    void animationStep(double progress);
    void finishAnimation();

    Workspace& m_workspace;
    std::shared_ptr<Writability> m_writability;
    SidebarView* m_sidebar;
    SplitDivider* m_divider0;
    QWidget* m_railLine;
    EditorPane* m_editor;
    SplitDivider* m_divider1;
    PreviewPane* m_preview;
    QSharedPointer<DocumentTab> m_tab;
    bool m_focusDocumentWhenShown = false;

    SplitLayoutFrame m_frame;
    SplitRow m_row;
    // What the widgets show now: m_row, or a step of the animation towards it.
    SplitRow m_placed;
    std::optional<QList<double>> m_dragOrigin;

    // The sidebar's show or hide animation: the row it started from.
    QVariantAnimation* m_animation;
    SplitRow m_animationStart;
};

} // namespace quillet::app
