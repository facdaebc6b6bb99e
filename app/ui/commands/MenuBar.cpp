/*
 * Builds the menus once from the declared layout and afterwards changes only the text, shortcut
 * and check of their actions. The constructor makes one action for each offered item and files it
 * both by what it runs and in m_items. A triggered action goes either to AppCommands or to
 * runFixed, which also serves as the runner for fixed items that AppCommands is given. Shortcuts
 * are worked out again for the whole bar when the preferences change, while checks are read when a
 * menu opens. The tables have to be full before checks and shortcuts are set up.
 */
#include "commands/MenuBar.h"

#include "commands/AppCommands.h"
#include "editor/EditorView.h"
#include "keys/MenuItems.h"
#include "settings/Preferences.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace quillet::app {

namespace {

// The Edit menu's items reach whatever field has the focus (a line field,
// the editor, the preview) through the standard editing slots every Qt text
// widget has; a widget without the slot ignores the item.
void sendToFocusWidget(const char* slot) {
    // The slot is looked up by its full signature, so "undo" becomes "undo()" and the slot must
    // take no arguments. indexOfSlot gives -1 when the widget has no such slot; without that test
    // invokeMethod would log a warning.
    QWidget* widget = QApplication::focusWidget();
    const QByteArray signature = QByteArray(slot) + "()";
    if (widget && widget->metaObject()->indexOfSlot(signature.constData()) >= 0) {
        QMetaObject::invokeMethod(widget, slot);
    }
}

// The editor that has the focus, if any.
EditorView* focusedEditor() {
    return EditorView::ofTextView(QApplication::focusWidget());
}

} // namespace

MenuBar::MenuBar(QMenuBar& bar, AppCommands& commands, Preferences& preferences, AppItems appItems)
    : QObject(&bar), m_bar(bar), m_commands(commands), m_preferences(preferences),
      m_appItems(std::move(appItems)) {
    for (const MenuLayout& layout : menuBarLayout()) {
        QMenu& menu = *bar.addMenu(layout.title);
        // A separator stands only between items the menu holds.
        bool separatorDue = false;
        for (const std::optional<MenuCommand>& item : layout.items) {
            if (!item) {
                // A separator is only noted here and added once a later item follows, so none
                // stands first, last or twice in a row, even when isOffered drops the item beside
                // it.
                separatorDue = !menu.actions().isEmpty();
            } else if (isOffered(*item)) {
                if (std::exchange(separatorDue, false)) {
                    menu.addSeparator();
                }
                addItem(menu, *item);
            }
        }
    }
    m_commands.setFixedItemRunner([this](FixedMenuItem item) { runFixed(item); });

    // The layout must hold Check Spelling, as the action found here is used without a null test.
    m_spellChecking = m_fixedActions.value(FixedMenuItem::checkSpelling);
    m_spellChecking->setCheckable(true);
    using enum AppCommandID;
    auto* modes = new QActionGroup(this);
    modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const AppCommandID mode : {editorOnly, splitView, previewOnly}) {
        modes->addAction(m_commandActions.value(mode));
    }
    // A command has a state if checkedState returns a value, so one that is off at the moment
    // becomes checkable too. This has to come before the loop below, which looks for checkable
    // items.
    for (QAction* action : m_commandActions) {
        if (m_commands.checkedState(m_commandActions.key(action))) {
            action->setCheckable(true);
        }
    }

    // Every menu with an item that shows a check reads the checks afresh
    // when it opens.
    for (const QAction* item : bar.actions()) {
        if (QMenu* menu = item->menu()) {
            const QList<QAction*> items = menu->actions();
            if (std::ranges::any_of(items, &QAction::isCheckable)) {
                // Qt flips the check of a checkable action when it is triggered, whatever the
                // command then does, so each opening sets the check again from the real state.
                connect(menu, &QMenu::aboutToShow, this, &MenuBar::showCheckedStates);
            }
        }
    }

    connect(&m_preferences, &Preferences::valuesChanged, this, &MenuBar::applyShortcuts);
    // The signal reports only later changes, so the first shortcuts are set here, after addItem
    // has filled m_items.
    applyShortcuts();
}

bool MenuBar::isOffered(const MenuCommand& item) const {
    const auto* fixed = std::get_if<FixedMenuItem>(&item);
    return !fixed || (*fixed == FixedMenuItem::quit && m_appItems.quit) ||
           (*fixed == FixedMenuItem::settings && m_appItems.showSettings) ||
           (*fixed != FixedMenuItem::quit && *fixed != FixedMenuItem::settings);
}

void MenuBar::addItem(QMenu& menu, const MenuCommand& item) {
    const QString title = menuTitle(item);
    QAction* action = menu.addAction(title);
    // applyShortcuts may replace the text with the title plus a key, so it needs the bare title to
    // start from each time.
    action->setProperty(titleProperty, title);
    // Items about the program rather than the document answer their keys
    // in the settings window too.
    if (answersInEveryWindow(item)) {
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (const auto* command = std::get_if<AppCommandID>(&item)) {
        action->setObjectName(rawValue(*command));
        connect(action, &QAction::triggered, this,
                [this, command = *command] { m_commands.run(command); });
        m_commandActions.insert(*command, action);
    } else {
        const auto fixed = std::get<FixedMenuItem>(item);
        connect(action, &QAction::triggered, this, [this, fixed] { runFixed(fixed); });
        m_fixedActions.insert(fixed, action);
    }
    m_items.insert(action, item);
}

void MenuBar::runFixed(FixedMenuItem item) {
    if (const std::optional<int> tab = selectedTabIndex(item)) {
        m_commands.selectTab(*tab);
        return;
    }
    switch (item) {
    case FixedMenuItem::print:
        m_commands.print();
        break;
    case FixedMenuItem::quit:
        // Tested although isOffered keeps the item out of the menu, because the runner given to
        // AppCommands ends here too and calling an empty function would throw.
        if (m_appItems.quit) {
            m_appItems.quit();
        }
        break;
    case FixedMenuItem::settings:
        if (m_appItems.showSettings) {
            m_appItems.showSettings();
        }
        break;
    case FixedMenuItem::undo:
        sendToFocusWidget("undo");
        break;
    case FixedMenuItem::redo:
        sendToFocusWidget("redo");
        break;
    case FixedMenuItem::cut:
        sendToFocusWidget("cut");
        break;
    case FixedMenuItem::copy:
        sendToFocusWidget("copy");
        break;
    case FixedMenuItem::paste:
        sendToFocusWidget("paste");
        break;
    case FixedMenuItem::selectAll:
        sendToFocusWidget("selectAll");
        break;
    case FixedMenuItem::checkSpelling:
        if (EditorView* editor = focusedEditor()) {
            editor->toggleSpellChecking();
        }
        break;
    case FixedMenuItem::focusMode:
        m_commands.toggleFocusMode();
        break;
    case FixedMenuItem::openReleasesPage: {
        const QUrl address(releasesPageAddress, QUrl::StrictMode);
        if (address.isValid() && !address.scheme().isEmpty()) {
            QDesktopServices::openUrl(address);
        }
        break;
    }
    default:
        break;
    }
}

void MenuBar::showCheckedStates() {
    for (auto it = m_commandActions.cbegin(); it != m_commandActions.cend(); ++it) {
        if (const std::optional<bool> checked = m_commands.checkedState(it.key())) {
            it.value()->setChecked(*checked);
        }
    }
    // The focused editor's own switch; unchecked when no editor has the focus.
    const EditorView* editor = focusedEditor();
    m_spellChecking->setChecked(editor && editor->spellCheckingActive());
}

void MenuBar::setShortcutsSuspended(bool suspended) {
    if (m_suspended != suspended) {
        m_suspended = suspended;
        applyShortcuts();
    }
}

void MenuBar::applyShortcuts() {
    const KeyBindingMap& bindings = m_preferences.keyBindings();
    const std::map<MenuCommand, QKeySequence> inForce = menuShortcutsInForce(bindings);
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
        QAction* action = it.key();
        const QKeySequence requested = requestedShortcut(it.value(), bindings);
        // at() throws for a missing key, so menuShortcutsInForce must return an entry for every
        // item of the bar.
        const QKeySequence key = inForce.at(it.value());
        action->setShortcut(m_suspended ? QKeySequence() : key);
        // An item that gave its key to an earlier one still shows it, as its
        // binding says: the menu draws what follows a tab as the shortcut.
        const QString title = action->property(titleProperty).toString();
        // An item that asks for Ctrl+K but has an empty key in force reads as its title, a tab and
        // Ctrl+K. The comparison uses key and not the shortcut just set, so suspending the
        // shortcuts leaves the texts alone.
        action->setText(key == requested
                            ? title
                            : title + u'\t' + requested.toString(QKeySequence::NativeText));
    }
}

} // namespace quillet::app
