// The source editor of one tab: its text view, the bridge to the tab's core
// document, the style of the settings, outline jumps and the restored caret
// and scroll position. One EditorView serves one tab for its whole life; the
// pane makes a new one when another tab shows. Destroying it first sends the
// edits still pending, so nothing typed is lost when the tab switches or
// closes.
#pragma once

#include "editor/EditorTextBridge.h"
#include "settings/Preferences.h"

#include <QPointer>
#include <QSharedPointer>
#include <QWidget>
#include <optional>

class QMenu;

namespace quillet::app {

class DocumentTab;
class EditorCommands;
class EditorHighlighter;
class EditorHighlighting;
class EditorScrollSync;
class EditorSpelling;
class EditorTextView;
class FindBar;
class TextSearch;
class LineHeightLayout;
class Scheduler;
class Workspace;
struct TocJump;

class EditorView final : public QWidget {
    Q_OBJECT
public:
    // Loads the tab's text (empty when the core cannot give it), with no
    // undo history, applies the style, performs the tab's pending jump and
    // restores the tab's caret and, once shown at its size, scroll position. The workspace (held
    // weakly) follows Ctrl-clicked links and holds the rich paste setting.
    EditorView(QSharedPointer<DocumentTab> tab, const EditorStyle& style, Scheduler& scheduler,
               Workspace* workspace = nullptr, QWidget* parent = nullptr);
    ~EditorView() override;

    // The editor whose text view `widget` is (the focused one, say), or null.
    static EditorView* ofTextView(QWidget* widget);

    const QSharedPointer<DocumentTab>& tab() const { return m_bridge->tab(); }
    EditorTextView* textView() const { return m_textView; }
    EditorTextBridge& bridge() const { return *m_bridge; }
    EditorHighlighting& highlighting() const { return *m_highlighting; }
    EditorCommands& commands() const { return *m_commands; }
    TextSearch& search() const { return *m_search; }
    FindBar& findBar() const { return *m_findBar; }

    // Acts only when the style differs from the one applied.
    void applyStyle(const EditorStyle& style);
    // Whether the spelling of the text is checked: the style's setting (or
    // its opposite after the view's own toggle), never for read-only text.
    bool spellCheckingActive() const { return m_spellCheckingActive; }
    // Flips spell checking in this editor only, until the style changes.
    void toggleSpellChecking();

    // Puts the caret at the jump's offset (once per jump id), scrolls it into
    // view (once the view has its size) and gives the text view the focus on
    // the next turn.
    void applyJump(const std::optional<TocJump>& jump);

    // Keeps the editor in step with the tab's preview; on by default. The
    // editor follows and publishes only once its position is restored.
    void setScrollSyncEnabled(bool enabled);
    EditorScrollSync& scrollSync() const { return *m_scrollSync; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Puts the caret at the tab's caret offset, loading as far as needed.
    void restoreCaret();
    // The view is shown at a new size. Lines wrap at the view's width, so
    // the tab's scroll position is restored only now, and again at each new
    // size until the user, a jump or the preview moves the view; the scroll
    // sync starts with the first.
    void takeSize();
    // Scrolls to the tab's position as it was when the view was made.
    void restoreScroll();
    void stopRestoring() { m_restore.reset(); }
    // The view scrolled: the tab keeps the position (and the preview follows
    // when the sync allows).
    void noteScroll();
    void followSpellChecking();
    void setSpellCheckingActive(bool active);
    // A misspelt word's suggestions, Ignore Spelling and Learn Spelling.
    void addSpellingItems(QMenu& menu, qsizetype position);
    // Just before the window paints: the turn's edits go to the core and
    // the colouring they ask for runs, so a key shows its text, its colours
    // and the status they change in one frame rather than in two or three.
    void beforeFrame();

    // The window whose paints beforeFrame() precedes.
    QPointer<QWidget> m_frameWindow;

    Scheduler& m_scheduler;
    EditorTextView* m_textView;
    LineHeightLayout* m_layout;
    EditorTextBridge* m_bridge;
    EditorHighlighting* m_highlighting;
    EditorHighlighter* m_highlighter;
    EditorCommands* m_commands;
    TextSearch* m_search;
    FindBar* m_findBar;
    EditorScrollSync* m_scrollSync;
    EditorSpelling* m_spelling = nullptr;
    std::optional<EditorStyle> m_appliedStyle;
    bool m_spellCheckingActive = false;
    bool m_awaitsGeometry = true;
    bool m_scrollSyncWanted = true;
    // The tab's scroll offset and the text at the top with it when the view
    // was made, or a jump made before it had a size, while they are
    // restored.
    struct Restore {
        double scrollOffset = 0;
        std::optional<std::uint64_t> topOffset;
        bool jump = false;
    };
    std::optional<Restore> m_restore;
};

} // namespace quillet::app
