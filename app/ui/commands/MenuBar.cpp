#include "commands/MenuBar.h"

#include "commands/AppCommands.h"
#include "editor/EditorView.h"
#include "settings/Preferences.h"
#include "settings/SettingsWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QUrl>
#include <algorithm>

namespace quillet::app {

namespace {

// The Edit menu's items reach whatever field has the focus (a line field,
// the editor, the preview) through the standard editing slots every Qt text
// widget has; a widget without the slot ignores the item.
void sendToFocusWidget(const char* slot) {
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
    : QObject(&bar), m_commands(commands), m_preferences(preferences) {
    using enum AppCommandID;
    const auto add = [this](QMenu& menu, std::initializer_list<std::optional<AppCommandID>> items) {
        for (const std::optional<AppCommandID>& item : items) {
            if (item) {
                addCommand(menu, *item);
            } else {
                menu.addSeparator();
            }
        }
    };
    constexpr std::nullopt_t separator = std::nullopt;

    QMenu& fileMenu = *bar.addMenu(tr("&File"));
    add(fileMenu, {open, openFolder, separator, newTab, separator, save, saveAll, separator,
                   compareWithDisk, separator, closeTab, closeWindow, separator, commandPalette,
                   separator, exportHTML, exportPDF});
    addFixed(fileMenu, QStringLiteral("Print…"),
             QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_P),
             [this] { m_commands.print(); });
    if (appItems.quit) {
        fileMenu.addSeparator();
        addFixed(fileMenu, tr("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), appItems.quit);
    }

    QMenu& editMenu = *bar.addMenu(tr("&Edit"));
    const auto editItem = [this, &editMenu](const QString& title, QKeySequence::StandardKey key,
                                            const char* slot) {
        addFixed(editMenu, title, QKeySequence(key), [slot] { sendToFocusWidget(slot); });
    };
    editItem(tr("Undo"), QKeySequence::Undo, "undo");
    editItem(tr("Redo"), QKeySequence::Redo, "redo");
    editMenu.addSeparator();
    editItem(tr("Cut"), QKeySequence::Cut, "cut");
    editItem(tr("Copy"), QKeySequence::Copy, "copy");
    editItem(tr("Paste"), QKeySequence::Paste, "paste");
    editItem(tr("Select All"), QKeySequence::SelectAll, "selectAll");
    if (appItems.showSettings) {
        editMenu.addSeparator();
        addFixed(editMenu, tr("Settings…"), SettingsWindow::shortcut(), appItems.showSettings);
    }

    QMenu& findMenu = *bar.addMenu(tr("F&ind"));
    add(findMenu,
        {find, findNext, findPrevious, useSelectionForFind, separator, workspaceSearch, quickOpen});

    QMenu& viewMenu = *bar.addMenu(tr("&View"));
    add(viewMenu, {toggleSidebar, separator, editorOnly, splitView, previewOnly, cycleViewMode,
                   separator, toggleScrollSync});
    m_spellChecking = addFixed(viewMenu, QStringLiteral("Check Spelling While Typing"), {}, [] {
        if (EditorView* editor = focusedEditor()) {
            editor->toggleSpellChecking();
        }
    });
    m_spellChecking->setCheckable(true);
    auto* modes = new QActionGroup(this);
    modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (const AppCommandID mode : {editorOnly, splitView, previewOnly}) {
        modes->addAction(m_commandActions.value(mode));
    }
    for (QAction* action : m_commandActions) {
        if (m_commands.checkedState(m_commandActions.key(action))) {
            action->setCheckable(true);
        }
    }

    QMenu& formatMenu = *bar.addMenu(tr("F&ormat"));
    add(formatMenu, {bold, italic, link, separator, toggleTask, alignTable, separator, pastePlain,
                     separator, toggleSmartEditingForFile});

    QMenu& tabsMenu = *bar.addMenu(tr("&Tabs"));
    add(tabsMenu, {nextTab, previousTab, separator, closeOthers, closeTabsToRight, separator});
    for (int index = 0; index < 9; ++index) {
        addFixed(tabsMenu, QStringLiteral("Tab %1").arg(index + 1),
                 QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + index)),
                 [this, index] { m_commands.selectTab(index); });
    }

    QMenu& foldingMenu = *bar.addMenu(tr("Fol&ding"));
    add(foldingMenu, {foldSection, unfoldSection, foldAll, unfoldAll, separator});
    addFixed(foldingMenu, QStringLiteral("Focus Mode"), {},
             [this] { m_commands.toggleFocusMode(); });

    QMenu& helpMenu = *bar.addMenu(tr("&Help"));
    add(helpMenu, {exportDiagnostics});
    addFixed(helpMenu, QStringLiteral("Open Releases Page"), {}, [] {
        const QUrl address(releasesPageAddress, QUrl::StrictMode);
        if (address.isValid() && !address.scheme().isEmpty()) {
            QDesktopServices::openUrl(address);
        }
    });

    // Every menu with an item that shows a check reads the checks afresh
    // when it opens.
    for (const QAction* item : bar.actions()) {
        if (QMenu* menu = item->menu()) {
            const QList<QAction*> items = menu->actions();
            if (std::ranges::any_of(items, &QAction::isCheckable)) {
                connect(menu, &QMenu::aboutToShow, this, &MenuBar::showCheckedStates);
            }
        }
    }

    connect(&m_preferences, &Preferences::valuesChanged, this, &MenuBar::applyShortcuts);
    applyShortcuts();
}

QAction* MenuBar::addCommand(QMenu& menu, AppCommandID command) {
    QAction* action = menu.addAction(title(command));
    action->setObjectName(rawValue(command));
    connect(action, &QAction::triggered, this, [this, command] { m_commands.run(command); });
    m_commandActions.insert(command, action);
    return action;
}

QAction* MenuBar::addFixed(QMenu& menu, const QString& title, const QKeySequence& shortcut,
                           std::function<void()> run) {
    QAction* action = menu.addAction(title);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    if (!shortcut.isEmpty()) {
        m_fixedShortcuts.append({action, shortcut});
    }
    return action;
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
    for (auto it = m_commandActions.cbegin(); it != m_commandActions.cend(); ++it) {
        const std::optional<KeyBinding> binding = keyBinding(it.key(), bindings);
        it.value()->setShortcut(m_suspended || !binding ? QKeySequence()
                                                        : binding->keyboardShortcut());
    }
    for (const auto& [action, shortcut] : m_fixedShortcuts) {
        action->setShortcut(m_suspended ? QKeySequence() : shortcut);
    }
}

} // namespace quillet::app
