// The sidebar pane: the expanded form (a header with the section picker and
// the find button, a divider, the current section) or, in the rail mode, a
// 44-pixel rail of section buttons with the find button at the bottom. The
// current section is Workspace::sidebarTab; every switch destroys the shown
// section and makes the new one, so a section that comes back starts afresh
// (as it does when the hidden sidebar comes back: remakeSection).
// Sections come from factories registered per SidebarTab (all five are
// built in; registerSection replaces one); a section without one shows a
// placeholder.
#pragma once

#include "workspace/WorkspaceValues.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

class QAbstractButton;
class QToolButton;
class QVBoxLayout;

namespace quillet::app {

class Workspace;

class SidebarView : public QWidget {
    Q_OBJECT
public:
    using SectionFactory = std::function<QWidget*(Workspace& workspace, QWidget* parent)>;
    // Receives the text finder's action number (1: show the find interface).
    using FindAction = std::function<void(int action)>;

    static constexpr int railWidth = 44;
    static constexpr int minimumExpandedWidth = 160;

    SidebarView(Workspace& workspace, FindAction findAction, QWidget* parent = nullptr);

    // Makes the section's view with the factory from now on (the shown
    // section is made again at once).
    void registerSection(SidebarTab tab, SectionFactory factory);
    // Makes the shown section again, from its initial state (the sidebar
    // came back after being hidden).
    void remakeSection();

    bool isRail() const { return m_isRail; }
    // The section view in the content place; none in the rail form.
    QWidget* sectionView() const { return m_section; }
    // The picker's segments (expanded) or the rail's buttons, in section order.
    QList<QAbstractButton*> sectionButtons() const { return m_sectionButtons; }
    QAbstractButton* findButton() const { return m_findButton; }
    // The segmented control (expanded form only).
    QWidget* picker() const { return m_picker; }

private:
    void rebuild();
    void buildExpanded();
    void buildRail();
    void showSection();
    void markCurrentSection();
    QToolButton* makeFindButton(QWidget* parent);

    Workspace& m_workspace;
    FindAction m_findAction;
    std::map<SidebarTab, SectionFactory> m_factories;
    bool m_isRail = false;
    QPointer<QWidget> m_form;
    QPointer<QWidget> m_picker;
    QVBoxLayout* m_contentPlace = nullptr;
    QPointer<QWidget> m_section;
    QList<QAbstractButton*> m_sectionButtons;
    QAbstractButton* m_findButton = nullptr;
};

} // namespace quillet::app
