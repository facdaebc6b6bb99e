#include "editor/EditorView.h"

#include "document/DocumentTab.h"
#include "editor/EditorCommands.h"
#include "editor/EditorHighlighter.h"
#include "editor/EditorHighlighting.h"
#include "editor/EditorScrollSync.h"
#include "editor/EditorSpelling.h"
#include "editor/EditorTextView.h"
#include "editor/FindBar.h"
#include "editor/LineHeightLayout.h"
#include "editor/SpellChecker.h"
#include "editor/TextSearch.h"
#include "editor/TextViewScrollGeometry.h"
#include "support/BackgroundWork.h"
#include "support/DesktopServices.h"
#include "support/Scheduler.h"

#include <QAction>
#include <QEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

SystemClipboard& systemClipboard() {
    static SystemClipboard clipboard;
    return clipboard;
}

// The font until the style applies.
QFont initialFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    return font;
}

} // namespace

EditorView::EditorView(QSharedPointer<DocumentTab> tab, const EditorStyle& style,
                       Scheduler& scheduler, Workspace* workspace, QWidget* parent)
    : QWidget(parent), m_scheduler(scheduler), m_textView(new EditorTextView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_textView);

    auto* document = new QTextDocument(m_textView);
    m_layout = new LineHeightLayout(document);
    document->setDocumentLayout(m_layout);
    document->setDocumentMargin(baseTextInset);
    m_textView->setDocument(document);
    connect(m_layout, &LineHeightLayout::linesChanged, m_textView, &EditorTextView::repaintLines);
    m_layout->setWrapWidth(m_textView->viewport()->width());
    m_textView->setFont(initialFont());
    m_textView->setTextReadOnly(tab->isReadOnly());

    m_bridge = new EditorTextBridge(*document, std::move(tab), scheduler, this);
    m_bridge->setCaret(m_textView);
    m_bridge->load();
    // Hidden until the find command shows it.
    m_search = new TextSearch(*m_bridge, BackgroundWork::shared(), this);
    m_findBar = new FindBar(m_textView, *m_search, this);
    m_findBar->setEditable(!this->tab()->isReadOnly());
    layout->insertWidget(0, m_findBar);
    connect(this->tab().data(), &DocumentTab::isReadOnlyChanged, this, [this] {
        m_textView->setTextReadOnly(this->tab()->isReadOnly());
        m_findBar->setEditable(!this->tab()->isReadOnly());
        followSpellChecking();
    });
    m_textView->setBeforeInput(
        [this] {
            m_bridge->finishLoading();
            stopRestoring();
        },
        [this] {
            m_bridge->beforeTyping();
            stopRestoring();
        });
    m_commands = new EditorCommands(*m_bridge, systemClipboard(), workspace, scheduler, this);
    m_textView->setCommandHandler(m_commands);
    m_textView->setCopiedText([this](const QString& selected, qsizetype start) {
        return m_bridge->copiedText(selected, start);
    });
    m_textView->setContextMenuItems(
        [this](QMenu& menu, qsizetype position) { addSpellingItems(menu, position); });
    // The highlighting watches the document before the highlighter does, so
    // a block edited in the view is painted with ranges that followed it.
    m_highlighting = new EditorHighlighting(*m_bridge, scheduler, this);
    m_highlighting->setVisibleText([this] { return m_textView->visibleText(); });
    m_textView->setFoldMarks(
        [this](qsizetype from, qsizetype to) { return m_highlighting->foldMarks(from, to); });
    connect(m_textView, &EditorTextView::unfoldRequested, this, [this](std::uint64_t heading) {
        if (this->tab()->foldedHeadings().contains(heading)) {
            this->tab()->toggleFold(heading);
        }
    });
    m_highlighter = new EditorHighlighter(document, *m_highlighting);
    m_highlighter->setDarkAppearance(m_textView->palette().color(QPalette::Base).lightness() < 128);

    m_scrollSync = new EditorScrollSync(
        *this->tab(), std::make_unique<TextViewScrollGeometry>(*m_textView, *m_bridge), scheduler,
        this);

    // Neither follows nor publishes until the view has its position.
    m_scrollSync->setScrollSyncEnabled(false);

    applyStyle(style);
    this->tab()->syncAfterEdit();
    const std::optional<DocumentTab::EditorTop>& top = this->tab()->editorTop();
    m_restore = Restore{this->tab()->scrollOffset(), std::nullopt};
    if (top && top->scrollOffset == m_restore->scrollOffset) {
        m_restore->topOffset = top->offset;
    }
    restoreCaret();
    applyJump(this->tab()->pendingJump());

    connect(this->tab().data(), &DocumentTab::pendingJumpChanged, this,
            [this] { applyJump(this->tab()->pendingJump()); });
    connect(m_textView, &EditorTextView::viewportResized, this, [this] {
        if (m_textView->isVisible()) {
            takeSize();
        }
    });
    // The preview moved it after it was placed.
    connect(this->tab().data(), &DocumentTab::scrollSyncRequestChanged, this, [this] {
        const std::optional<ScrollSyncRequest>& request = this->tab()->scrollSyncRequest();
        if (!m_awaitsGeometry && request && request->origin == ScrollOrigin::preview) {
            stopRestoring();
        }
    });
    // The user scrolls or clicks.
    m_textView->viewport()->installEventFilter(this);
    m_textView->verticalScrollBar()->installEventFilter(this);
    connect(m_textView, &QPlainTextEdit::cursorPositionChanged, this,
            [this] { m_bridge->caretMoved(m_textView->caretPosition()); });
    connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, m_highlighting,
            &EditorHighlighting::scheduleHighlighting);
    // The caret moves the bar quietly (a jump up to a line the caret
    // scrolled to the top already moves it no further): every scroll of the
    // content comes to be coloured through updateRequest.
    connect(m_textView, &QPlainTextEdit::updateRequest, m_highlighting,
            [this](const QRect&, int dy) {
                if (dy != 0) {
                    m_highlighting->scheduleHighlighting();
                }
            });
    // The plain-text view moves its scroll bar with the bar's signals
    // blocked when the caret or the keyboard scrolls it; it announces every
    // scroll of its content through updateRequest.
    connect(m_textView, &QPlainTextEdit::updateRequest, m_scrollSync, [this](const QRect&, int dy) {
        // Before that the tab keeps its position for the restore.
        if (dy != 0 && !m_awaitsGeometry) {
            noteScroll();
        }
    });
    connect(m_textView->verticalScrollBar(), &QScrollBar::rangeChanged, m_highlighting,
            &EditorHighlighting::scheduleHighlighting);
    m_highlighting->refreshFoldSignature();
}

EditorView::~EditorView() {
    m_textView->typeHeldKeys();
    m_textView->setCommandHandler(nullptr);
    m_bridge->dismantle();
    // Its geometry reads the text view, which goes with the other children.
    delete m_scrollSync;
}

void EditorView::applyStyle(const EditorStyle& style) {
    if (m_appliedStyle == style) {
        return;
    }
    m_appliedStyle = style;
    m_textView->setFont(style.font());
    m_layout->setLineHeight(style.lineHeight);
    m_textView->setMeasure(style.measure);
    followSpellChecking();
}

EditorView* EditorView::ofTextView(QWidget* widget) {
    auto* text = qobject_cast<EditorTextView*>(widget);
    return text ? qobject_cast<EditorView*>(text->parentWidget()) : nullptr;
}

void EditorView::followSpellChecking() {
    setSpellCheckingActive(m_appliedStyle && m_appliedStyle->spellChecking);
}

void EditorView::toggleSpellChecking() {
    setSpellCheckingActive(!m_spellCheckingActive);
}

void EditorView::setSpellCheckingActive(bool active) {
    m_spellCheckingActive = active && !tab()->isReadOnly();
    if (m_spellCheckingActive && !m_spelling) {
        if (std::shared_ptr<SpellChecker> dictionary = systemSpellChecker()) {
            m_spelling = new EditorSpelling(*m_bridge, *m_highlighting, std::move(dictionary),
                                            PersonalDictionary::shared(), this);
            m_highlighting->setSpellChecker(m_spelling->checker());
        }
    }
    m_highlighting->setSpellCheckingEnabled(m_spellCheckingActive);
}

void EditorView::addSpellingItems(QMenu& menu, qsizetype position) {
    if (!m_spelling || !m_spellCheckingActive) {
        return;
    }
    const std::optional<EditorSpelling::Misspelling> misspelling =
        m_spelling->misspellingAt(position);
    if (!misspelling) {
        return;
    }
    QAction* first = menu.actions().value(0);
    const auto add = [&](const QString& text, auto action) {
        auto* item = new QAction(text, &menu);
        connect(item, &QAction::triggered, this, action);
        menu.insertAction(first, item);
        return item;
    };
    QPointer<EditorSpelling> spelling = m_spelling;
    for (const QString& suggestion : misspelling->suggestions) {
        QAction* item = add(suggestion, [spelling, misspelling = *misspelling, suggestion] {
            if (spelling) {
                spelling->correct(misspelling, suggestion);
            }
        });
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
    }
    if (misspelling->suggestions.isEmpty()) {
        add(tr("No Guesses Found"), [] {})->setEnabled(false);
    }
    menu.insertSeparator(first);
    const QString word = misspelling->word;
    add(tr("Ignore Spelling"), [spelling, word] {
        if (spelling) {
            spelling->ignore(word);
        }
    });
    add(tr("Learn Spelling"), [spelling, word] {
        if (spelling) {
            spelling->learn(word);
        }
    });
    menu.insertSeparator(first);
}

void EditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window paints when its update request comes (the view may have
    // moved to another window since it was last shown).
    if (window() != m_frameWindow) {
        if (m_frameWindow) {
            m_frameWindow->removeEventFilter(this);
        }
        m_frameWindow = window();
        m_frameWindow->installEventFilter(this);
    }
}

void EditorView::beforeFrame() {
    if (m_bridge->isFlushPending()) {
        m_bridge->flushPendingEdits();
    }
    m_highlighting->applyRequestedHighlighting();
}

void EditorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The view's own palette: the text view inside may not have heard of
        // the change yet.
        m_highlighter->setDarkAppearance(palette().color(QPalette::Base).lightness() < 128);
    }
}

bool EditorView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_frameWindow) {
        if (event->type() == QEvent::UpdateRequest) {
            beforeFrame();
        }
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        stopRestoring();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void EditorView::applyJump(const std::optional<TocJump>& jump) {
    const std::optional<qsizetype> target = m_bridge->applyJump(jump);
    if (!target) {
        return;
    }
    if (m_awaitsGeometry) {
        // Where its line lies depends on the width: it is shown in place of
        // the restored position once the view has its size.
        m_textView->placeCaret(*target);
        m_restore =
            Restore{.scrollOffset = 0, .topOffset = m_bridge->toCore(*target), .jump = true};
    } else {
        stopRestoring();
        m_scrollSync->beginProgrammaticScroll();
        // A jump shows the heading at the top, with its section below it.
        m_textView->jumpTo(*target);
        m_scrollSync->noteProgrammaticPosition();
    }
    m_scheduler.schedule(m_textView, std::chrono::milliseconds(0),
                         [view = QPointer<EditorTextView>(m_textView)] {
                             if (view) {
                                 view->setFocus(Qt::OtherFocusReason);
                             }
                         });
}

void EditorView::setScrollSyncEnabled(bool enabled) {
    m_scrollSyncWanted = enabled;
    if (!m_awaitsGeometry) {
        m_scrollSync->setScrollSyncEnabled(enabled);
    }
}

void EditorView::restoreCaret() {
    if (tab()->scrollOffset() > 0) {
        m_bridge->finishLoading();
    }
    m_bridge->ensureLoaded(tab()->cursorOffset());
    const std::uint64_t caret = std::min(tab()->cursorOffset(), m_bridge->coreLength());
    if (caret > 0) {
        m_textView->placeCaret(m_bridge->toEditor(caret));
    }
}

void EditorView::noteScroll() {
    m_scrollSync->scrolled();
    tab()->setEditorTop(
        DocumentTab::EditorTop{.scrollOffset = tab()->scrollOffset(),
                               .offset = m_bridge->toCore(m_textView->topPosition())});
}

void EditorView::takeSize() {
    if (m_restore) {
        restoreScroll();
    }
    if (!std::exchange(m_awaitsGeometry, false)) {
        return;
    }
    // The tab takes the position the view now has.
    noteScroll();
    // Turning the sync on applies the preview's latest position, which then
    // stands in for the restored one.
    const QScrollBar* bar = m_textView->verticalScrollBar();
    const int restored = bar->value();
    m_scrollSync->setScrollSyncEnabled(m_scrollSyncWanted);
    if (bar->value() != restored) {
        stopRestoring();
    } else if (m_scrollSyncWanted && restored > 0 && !tab()->scrollSyncRequest()) {
        // A place restored from the session: nothing has told the preview
        // where the editor is, so the editor says it once.
        m_scrollSync->publishEditorScroll();
    }
}

void EditorView::restoreScroll() {
    m_scrollSync->beginProgrammaticScroll();
    if (m_restore->jump) {
        m_textView->jumpTo(m_bridge->toEditor(*m_restore->topOffset));
    } else if (m_restore->topOffset) {
        m_bridge->ensureLoaded(*m_restore->topOffset);
        m_textView->scrollToLineOf(m_bridge->toEditor(*m_restore->topOffset));
    } else if (m_restore->scrollOffset > 0) {
        m_textView->scrollToShownY(m_restore->scrollOffset);
    } else {
        // Placing the caret may have scrolled the view before it had a size.
        m_textView->scrollToY(0);
        if (m_textView->caretPosition() > 0) {
            m_textView->revealCaret();
        }
    }
    m_scrollSync->noteProgrammaticPosition();
}

} // namespace quillet::app
