/*
 * Builds the sidebar inside one replaceable form widget and fills its content place with the
 * section that the workspace names. The constructor installs the factories and then calls
 * rebuild(), which makes the form, marks the current button and shows the section. After that the
 * workspace drives the view: a preference change rebuilds it if the form differs, and a tab change
 * marks the buttons and remakes the section. Clicks write the tab to the workspace's layout and
 * leave the section to that signal. A null m_contentPlace means the rail form.
 */
#include "sidebar/SidebarView.h"

#include "settings/Preferences.h"
#include "sidebar/BacklinksSidebarView.h"
#include "sidebar/DocumentsSidebarView.h"
#include "sidebar/FilesSidebarView.h"
#include "sidebar/SearchSidebarView.h"
#include "sidebar/SidebarSections.h"
#include "sidebar/SidebarSymbol.h"
#include "sidebar/SidebarWidgets.h"
#include "sidebar/TocSidebarView.h"
#include "support/Theme.h"
#include "workspace/Workspace.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

constexpr int headerPadding = 8;
// Equal to SidebarView::railWidth, so a button fills the rail from side to side.
constexpr int railButtonSize = 44;
constexpr int railSymbolSize = 15;

// What a section without a registered view shows.
QWidget* makePlaceholder(const QString& title, QWidget* parent) {
    auto* placeholder = new QLabel(title, parent);
    placeholder->setObjectName(QStringLiteral("sectionPlaceholder"));
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setAlignment(Qt::AlignCenter);
    // Disabled so that the title takes the palette's disabled text colour.
    placeholder->setEnabled(false);
    return placeholder;
}

} // namespace

SidebarView::SidebarView(Workspace& workspace, FindAction findAction, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_findAction(std::move(findAction)) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The factories must be in the map before rebuild() runs below, since it shows the first
    // section at once.
    m_factories[SidebarTab::toc] = [](Workspace& shown, QWidget* into) {
        return new TocSidebarView(shown, into);
    };
    m_factories[SidebarTab::documents] = [](Workspace& shown, QWidget* into) {
        return new DocumentsSidebarView(shown, into);
    };
    m_factories[SidebarTab::files] = [](Workspace& shown, QWidget* into) {
        return new FilesSidebarView(shown, {}, into);
    };
    m_factories[SidebarTab::search] = [](Workspace& shown, QWidget* into) {
        return new SearchSidebarView(shown, into);
    };
    m_factories[SidebarTab::backlinks] = [](Workspace& shown, QWidget* into) {
        return new BacklinksSidebarView(shown, into);
    };
    rebuild();
    connect(&workspace.preferences(), &Preferences::valuesChanged, this, [this] {
        // Other preference changes leave the form alone, because a rebuild would throw away the
        // shown section and its state.
        if (showsRail(m_workspace.preferences().values().sidebarMode) != m_isRail) {
            rebuild();
        }
    });
    connect(&workspace.layout(), &WindowLayout::sidebarTabChanged, this, [this] {
        markCurrentSection();
        showSection();
    });
}

// A factory for a section that is not current is just stored and takes effect at the next switch
// to it. An empty factory brings the placeholder back.
void SidebarView::registerSection(SidebarTab tab, SectionFactory factory) {
    m_factories[tab] = std::move(factory);
    if (tab == m_workspace.layout().sidebarTab()) {
        showSection();
    }
}

void SidebarView::rebuild() {
    // Null on the constructor's call. Later the old form lives on until the event loop deletes it,
    // so it leaves the layout and is hidden first; otherwise it would share the pane with the new
    // one.
    if (m_form) {
        layout()->removeWidget(m_form);
        m_form->hide();
        m_form->deleteLater();
    }
    // These all point into the old form. Cleared here, they keep showSection() from removing the
    // old section from a layout it was not in, and the section goes with its form.
    m_sectionButtons.clear();
    m_contentPlace = nullptr;
    m_section = nullptr;
    // Set before building, because makeFindButton() and markCurrentSection() both read it.
    m_isRail = showsRail(m_workspace.preferences().values().sidebarMode);
    m_form = new QWidget(this);
    layout()->addWidget(m_form);
    if (m_isRail) {
        buildRail();
    } else {
        buildExpanded();
    }
    markCurrentSection();
    showSection();
}

void SidebarView::buildExpanded() {
    setMinimumWidth(minimumExpandedWidth);
    // Lifts the fixed width that the rail form may have left on the pane.
    setMaximumWidth(QWIDGETSIZE_MAX);
    auto* column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(headerPadding, headerPadding, headerPadding, headerPadding);
    header->setSpacing(headerPadding);
    m_picker = new QWidget(m_form);
    m_picker->setAccessibleName(QStringLiteral("Sidebar"));
    m_picker->setToolTip(QStringLiteral("Sidebar sections"));
    auto* segments = new QHBoxLayout(m_picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // A button group is exclusive by default: a click on the checked segment leaves it checked, so
    // these clicks need no marking of their own, unlike the rail's.
    auto* group = new QButtonGroup(m_picker);
    for (const SidebarSection& section : sidebarSections()) {
        auto* segment = new QToolButton(m_picker);
        segment->setCheckable(true);
        segment->setAutoRaise(true);
        segment->setAccessibleName(section.title);
        segment->setToolTip(section.title);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        showSidebarSymbol(segment, section.symbol, 14);
        group->addButton(segment);
        segments->addWidget(segment);
        m_sectionButtons.append(segment);
        // The lambda outlives the loop variable, so it captures a copy of the tab.
        const SidebarTab tab = section.tab;
        connect(segment, &QToolButton::clicked, this,
                [this, tab] { m_workspace.layout().setSidebarTab(tab); });
    }
    header->addWidget(m_picker, 1);
    auto* find = makeFindButton(m_form);
    header->addWidget(find);
    column->addLayout(header);

    column->addWidget(SeparatorLine::horizontal(m_form, sidebarDividerLook));

    m_contentPlace = new QVBoxLayout;
    m_contentPlace->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentPlace, 1);
}

void SidebarView::buildRail() {
    setMinimumWidth(railWidth);
    setMaximumWidth(railWidth);
    // The old picker still exists until its form is deleted, so the pointer would not yet be null
    // by itself.
    m_picker = nullptr;
    auto* column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 0, 0, headerPadding);
    column->setSpacing(0);
    for (const SidebarSection& section : sidebarSections()) {
        auto* button = new QToolButton(m_form);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setFixedSize(railButtonSize, railButtonSize);
        button->setToolTip(section.title);
        button->setAccessibleName(section.title);
        showSidebarSymbol(button, section.symbol, railSymbolSize);
        column->addWidget(button);
        m_sectionButtons.append(button);
        const SidebarTab tab = section.tab;
        // The checked state follows the workspace, never the click itself.
        connect(button, &QToolButton::clicked, this, [this, tab] {
            m_workspace.layout().setSidebarTab(tab);
            // A checkable button toggles itself on a click and no group holds these, so a click on
            // the current section would uncheck it. Marking again restores the state.
            markCurrentSection();
        });
    }
    column->addSpacing(headerPadding);
    column->addStretch(1);
    auto* find = makeFindButton(m_form);
    find->setFixedSize(railButtonSize, railButtonSize);
    column->addWidget(find);
}

QToolButton* SidebarView::makeFindButton(QWidget* parent) {
    auto* find = new QToolButton(parent);
    find->setAutoRaise(true);
    find->setToolTip(QStringLiteral("Find in document"));
    find->setAccessibleName(QStringLiteral("Find in document"));
    // Not the Search section's magnifier: this one finds in the open page.
    showSidebarSymbol(find, QStringLiteral("doc.text.magnifyingglass"),
                      m_isRail ? railSymbolSize : 14);
    connect(find, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws, so without an action the button does nothing.
        if (m_findAction) {
            m_findAction(showFindInterfaceAction);
        }
    });
    m_findButton = find;
    return find;
}

// Relies on the buttons having been added in the order of sidebarSections(), so that one index
// serves both lists.
void SidebarView::markCurrentSection() {
    const SidebarTab current = m_workspace.layout().sidebarTab();
    for (int index = 0; index < m_sectionButtons.size(); ++index) {
        const SidebarSection& section = sidebarSections()[std::size_t(index)];
        QAbstractButton* button = m_sectionButtons[index];
        button->setChecked(section.tab == current);
        if (m_isRail) {
            // The opacity is fixed when the symbol is shown, so a changed mark needs a new call:
            // 1.0 for the current section, secondary for the others.
            showSidebarSymbol(button, section.symbol, railSymbolSize,
                              section.tab == current ? 1.0 : Theme::secondaryOpacity);
        }
    }
}

// Does nothing in the rail form, which has no section.
void SidebarView::remakeSection() {
    if (m_section) {
        showSection();
    }
}

// The old section is removed and hidden before the new one is made, since its deletion waits for
// the event loop and both would otherwise stand in the content place.
void SidebarView::showSection() {
    if (m_section) {
        m_contentPlace->removeWidget(m_section);
        m_section->hide();
        m_section->deleteLater();
        m_section = nullptr;
    }
    if (!m_contentPlace) {
        return;
    }
    const SidebarTab tab = m_workspace.layout().sidebarTab();
    const auto factory = m_factories.find(tab);
    if (factory != m_factories.end() && factory->second) {
        m_section = factory->second(m_workspace, m_form);
    } else {
        // Indexes by the enum's value, so sidebarSections() must list the sections in the order of
        // SidebarTab.
        m_section = makePlaceholder(sidebarSections()[std::size_t(tab)].title, m_form);
    }
    m_contentPlace->addWidget(m_section);
}

} // namespace quillet::app
