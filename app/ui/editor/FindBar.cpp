/*
 * Shows a TextSearch as a bar with fields and buttons, and paints its matches into an editor.
 * Typing and clicks go to the search, and its change signals come back to show or hide the bar,
 * renew the status and schedule new highlights. Scrolling, resizing and selection changes in the
 * editor ask for the same highlighting, and a zero timer gathers such requests into one pass. The
 * bar stores itself as a property of the editor, so window commands can get from a focused editor
 * to its bar. The TextSearch is held by reference and must outlive the bar, while the editor may
 * go first.
 */
#include "editor/FindBar.h"

#include "editor/EditorTextView.h"
#include "support/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

namespace quillet::app {

namespace {

// Key of the dynamic property that links an editor to its bar: the constructor sets it, of() reads
// it, and the bar's destruction clears it.
constexpr const char* findBarProperty = "quilletFindBar";
// Room for a few words in a field, however narrow the editor.
constexpr int fieldLeastCharacters = 12;

// An editor the user can see, with its find bar. A hidden one (the preview
// shown alone) is none: its bar would open unseen, and the keys would edit
// its text unseen.
QPlainTextEdit* shownEditorWithFindBar(QWidget* widget) {
    // A null widget or one of another class casts to null and ends the test there. That order
    // matters, because of() dereferences the editor it is given.
    auto* editor = qobject_cast<QPlainTextEdit*>(widget);
    return editor && editor->isVisible() && FindBar::of(editor) ? editor : nullptr;
}

// Tests the object itself before its children, then goes down each child in turn and stops at the
// first hit. Objects that are not widgets cast to null, which the test accepts, but their children
// are still searched.
QPlainTextEdit* firstEditorWithFindBar(QObject& object) {
    if (QPlainTextEdit* editor = shownEditorWithFindBar(qobject_cast<QWidget*>(&object))) {
        return editor;
    }
    for (QObject* child : object.children()) {
        if (QPlainTextEdit* editor = firstEditorWithFindBar(*child)) {
            return editor;
        }
    }
    return nullptr;
}

// Without a focus policy a click on the option leaves the keyboard in the field, so the user can
// go on typing.
QToolButton* optionButton(const QString& text, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton* barButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::NoFocus);
    // The style's least width for a text button is room to spare: in a
    // narrow editor it gives way down to the text with some padding.
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A button draws "&&" as a single "&", so the text is measured that way: "Replace && Find"
    // counts as "Replace & Find". The replacement works on a copy, and the button keeps its own
    // text.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(
                                QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"))) +
                            2 * Theme::spacing);
    return button;
}

// Whether a row of a leading and a trailing part fits `width` side by side.
bool fitsOneRow(QBoxLayout* row, QLayout* lead, QLayout* trail, int width) {
    // Adds up the least widths of the parts, not of the row, so the answer does not depend on the
    // row's present direction and cannot flip back and forth at one width. Parts of 200 and 150
    // with a spacing of 8 and no margins need 358: they fit at 358 and fold at 357.
    const QMargins margins = row->contentsMargins();
    return lead->minimumSize().width() + row->spacing() + trail->minimumSize().width() +
               margins.left() + margins.right() <=
           width;
}

// A row shown side by side when it fits, else its trailing part under the
// leading one, at its end.
void foldRow(QBoxLayout* row, QLayout* lead, QLayout* trail, int width) {
    const auto direction =
        fitsOneRow(row, lead, trail, width) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row->direction() != direction) {
        row->setDirection(direction);
    }
}

// Lightness runs from 0 to 255, so a base colour in the lower half counts as dark.
bool isDarkBase(const QPalette& palette) {
    return palette.color(QPalette::Base).lightness() < 128;
}

// Every match: a soft yellow wash. The selected one: a strong yellow with
// dark text, as find bars mark the match they stand on.
QColor matchColour(const QPalette& palette) {
    // The alpha lets the base show through: 70 of 255 is about 27 percent on a dark base, 90 about
    // 35 percent on a light one.
    return isDarkBase(palette) ? QColor(255, 214, 10, 70) : QColor(255, 214, 10, 90);
}
QColor currentMatchColour(const QPalette&) {
    return QColor(255, 214, 10);
}

} // namespace

// The replace field is a child of the replace row, and members are initialised in the order of
// their declaration, so the row must stay declared before the field.
FindBar::FindBar(EditorTextView* editor, TextSearch& search, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_search(search), m_field(new QLineEdit(this)),
      m_status(new QLabel(this)),
      m_caseButton(optionButton(QStringLiteral("Aa"), tr("Match Case"), this)),
      m_wordButton(optionButton(QStringLiteral("W"), tr("Whole Words"), this)),
      m_replaceToggle(new QToolButton(this)), m_replaceRow(new QWidget(this)),
      m_replaceField(new QLineEdit(m_replaceRow)) {
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    // The filter sees Return before the field does, which is how eventFilter() turns it into a
    // search step.
    m_field->installEventFilter(this);
    m_replaceField->setPlaceholderText(tr("Replace"));
    m_replaceField->installEventFilter(this);
    // Keeps room for "Not found", so the field beside it does not change width when that text
    // comes or goes. It is only a minimum: a longer status still widens the label.
    m_status->setMinimumWidth(m_status->fontMetrics().horizontalAdvance(tr("Not found")) + 8);
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_replaceToggle->setCheckable(true);
    m_replaceToggle->setAutoRaise(true);
    m_replaceToggle->setArrowType(Qt::RightArrow);
    m_replaceToggle->setToolTip(tr("Show Replace"));
    m_replaceToggle->setFocusPolicy(Qt::NoFocus);
    auto* previous = barButton(QStringLiteral("‹"), this);
    previous->setToolTip(tr("Previous (Shift+Return)"));
    auto* next = barButton(QStringLiteral("›"), this);
    next->setToolTip(tr("Next (Return)"));
    for (QPushButton* button : {previous, next}) {
        // Replaces the least width set by barButton() with one taken from the height, so the
        // arrows are nearly square: a height of 24 gives a width of 28.
        button->setFixedWidth(button->sizeHint().height() + 4);
    }
    auto* done = barButton(tr("Done"), this);

    // Each row is a field part and a part of buttons, side by side where
    // they fit and the buttons on a line of their own in a narrow editor.
    m_field->setMinimumWidth(m_field->fontMetrics().averageCharWidth() * fieldLeastCharacters);
    m_replaceField->setMinimumWidth(m_field->minimumWidth());
    // Made without a parent; the outer layout takes it over in addLayout() below. The replace line
    // is instead the layout of its own widget, so that it can be hidden as a whole.
    m_findRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_findRow->setContentsMargins(0, 0, 0, 0);
    m_findRow->setSpacing(Theme::spacing);
    m_findLead = new QHBoxLayout;
    m_findLead->setSpacing(Theme::spacing);
    m_findLead->addWidget(m_replaceToggle);
    m_findLead->addWidget(m_field, 1);
    m_findLead->addWidget(m_status);
    m_findButtons = new QHBoxLayout;
    m_findButtons->setSpacing(Theme::spacing);
    m_findButtons->addWidget(m_caseButton);
    m_findButtons->addWidget(m_wordButton);
    m_findButtons->addWidget(previous);
    m_findButtons->addWidget(next);
    m_findButtons->addWidget(done);
    m_findRow->addLayout(m_findLead);
    m_findRow->addLayout(m_findButtons);
    m_findRow->setAlignment(m_findButtons, Qt::AlignRight);

    auto* replace = barButton(tr("Replace"), m_replaceRow);
    auto* replaceAndFind = barButton(tr("Replace && Find"), m_replaceRow);
    auto* replaceAll = barButton(tr("All"), m_replaceRow);
    replaceAll->setToolTip(tr("Replace All"));
    m_replaceLine = new QBoxLayout(QBoxLayout::LeftToRight, m_replaceRow);
    // The left margin is as wide as the toggle and the gap after it, so the replace field starts
    // under the find field. fitsOneRow() counts this margin too.
    m_replaceLine->setContentsMargins(m_replaceToggle->sizeHint().width() + Theme::spacing, 0, 0,
                                      0);
    m_replaceLine->setSpacing(Theme::spacing);
    m_replaceLead = new QHBoxLayout;
    m_replaceLead->addWidget(m_replaceField, 1);
    m_replaceButtons = new QHBoxLayout;
    m_replaceButtons->setSpacing(Theme::spacing);
    m_replaceButtons->addWidget(replace);
    m_replaceButtons->addWidget(replaceAndFind);
    m_replaceButtons->addWidget(replaceAll);
    m_replaceLine->addLayout(m_replaceLead);
    m_replaceLine->addLayout(m_replaceButtons);
    m_replaceLine->setAlignment(m_replaceButtons, Qt::AlignRight);
    // Hidden explicitly, so showing the bar does not bring the row along; it appears through
    // setReplaceShown() or setEditable().
    m_replaceRow->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::barPadding, Theme::Space::s, Theme::barPadding,
                               Theme::Space::s);
    layout->setSpacing(Theme::Space::s);
    layout->addLayout(m_findRow);
    layout->addWidget(m_replaceRow);
    setAutoFillBackground(true);
    // The filled background uses the Window role, so the bar's colour goes into its own palette.
    // The status and the highlights hold colours worked out earlier and have to be made again.
    Theme::followPalette(this, "findBar", [this](const QPalette& palette) {
        QPalette own = this->palette();
        own.setColor(QPalette::Window, Theme::bar(palette));
        setPalette(own);
        refreshStatus();
        applyHighlights();
    });

    // textEdited reports only the user's edits, not setText(), so text set from the search below
    // does not run back into it.
    connect(m_field, &QLineEdit::textEdited, &m_search,
            [this](const QString& text) { m_search.setSearchText(text); });
    connect(m_replaceField, &QLineEdit::textEdited, &m_search,
            [this](const QString& text) { m_search.setReplaceText(text); });
    connect(&m_search, &TextSearch::searchTextChanged, this, [this] {
        // Setting the same text again would move the caret to the end and drop the field's undo
        // history, which would disturb typing in the middle of the text.
        if (m_field->text() != m_search.searchText()) {
            m_field->setText(m_search.searchText());
        }
    });
    // Highlights are renewed on closing as well: with the search not shown, applyHighlights() sets
    // an empty list and so clears them.
    connect(&m_search, &TextSearch::isShownChanged, this, [this] {
        setVisible(m_search.isShown());
        scheduleHighlights();
    });
    connect(&m_search, &TextSearch::matchesChanged, this, [this] {
        refreshStatus();
        scheduleHighlights();
    });
    connect(m_caseButton, &QToolButton::toggled, &m_search, &TextSearch::setCaseSensitive);
    connect(m_wordButton, &QToolButton::toggled, &m_search, &TextSearch::setWholeWords);
    connect(m_replaceToggle, &QToolButton::toggled, this, &FindBar::setReplaceShown);
    connect(next, &QPushButton::clicked, this, [this] { perform(TextFinderAction::nextMatch); });
    connect(previous, &QPushButton::clicked, this,
            [this] { perform(TextFinderAction::previousMatch); });
    connect(done, &QPushButton::clicked, this, &FindBar::close);
    connect(replace, &QPushButton::clicked, &m_search, &TextSearch::replace);
    connect(replaceAndFind, &QPushButton::clicked, &m_search, &TextSearch::replaceAndFind);
    connect(replaceAll, &QPushButton::clicked, &m_search, [this] { m_search.replaceAll(); });

    // Starting a timer that is already waiting only restarts it, so several changes in one turn of
    // the event loop lead to one pass afterwards.
    m_highlightTimer.setSingleShot(true);
    m_highlightTimer.setInterval(0);
    connect(&m_highlightTimer, &QTimer::timeout, this, &FindBar::applyHighlights);
    // What is in sight, and which match is selected, change with these.
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &FindBar::scheduleHighlights);
    connect(editor->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &FindBar::scheduleHighlights);
    connect(editor, &QPlainTextEdit::selectionChanged, this, [this] {
        refreshStatus();
        scheduleHighlights();
    });
    m_viewport = editor->viewport();
    m_viewport->installEventFilter(this);

    // Stored as a QObject pointer because of() reads that type back; the two must match. With the
    // editor as context of the connection below, the clearing is dropped if the editor dies first.
    editor->setProperty(findBarProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    connect(this, &QObject::destroyed, editor,
            [editor] { editor->setProperty(findBarProperty, QVariant()); });
    // The signal tells only of later changes, so the state the search already has is taken over
    // here.
    setVisible(m_search.isShown());
}

// The editor must not be null. A property that is unset or cleared yields a null pointer, and so a
// null bar.
FindBar* FindBar::of(const QPlainTextEdit* editor) {
    return qobject_cast<FindBar*>(editor->property(findBarProperty).value<QObject*>());
}

// The toggle keeps its checked state while the text is read-only, so a replace row that was open
// comes back when the text becomes editable again.
void FindBar::setEditable(bool editable) {
    m_editable = editable;
    m_search.setReadOnly(!editable);
    m_replaceToggle->setVisible(editable);
    m_replaceRow->setVisible(editable && m_replaceToggle->isChecked());
}

// setChecked() emits toggled when the state changes, which calls this method once more with the
// same value; the second call changes nothing there, so it ends.
void FindBar::setReplaceShown(bool shown) {
    m_replaceToggle->setChecked(shown);
    m_replaceToggle->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
    m_replaceToggle->setToolTip(shown ? tr("Hide Replace") : tr("Show Replace"));
    m_replaceRow->setVisible(shown && m_editable);
}

// This is false while the bar itself is hidden, even if the toggle is checked.
bool FindBar::isReplaceShown() const {
    return m_replaceRow->isVisible();
}

void FindBar::perform(TextFinderAction action) {
    if (!m_editor) {
        return;
    }
    switch (action) {
    case TextFinderAction::showFindInterface:
        // Shown before the focus is asked for, since Qt gives a hidden widget the focus only once
        // it becomes visible. With the bar already open this simply returns to the field, and
        // selecting all lets typing replace the old text.
        m_search.setShown(true);
        m_field->setFocus(Qt::ShortcutFocusReason);
        m_field->selectAll();
        return;
    case TextFinderAction::nextMatch:
        m_search.findNext();
        return;
    case TextFinderAction::previousMatch:
        m_search.findPrevious();
        return;
    case TextFinderAction::setSearchString:
        m_search.useSelection();
        return;
    }
}

void FindBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width the outer layout leaves for a row: a bar 500 wide with margins of 12 on both sides
    // gives 476. The two rows fold independently, as their parts differ in width.
    const int width = contentsRect().width() - layout()->contentsMargins().left() -
                      layout()->contentsMargins().right();
    foldRow(m_findRow, m_findLead, m_findButtons, width);
    foldRow(m_replaceLine, m_replaceLead, m_replaceButtons, width);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    // The fields leave Escape to their parent.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is compared as kept: while the editor is being destroyed
    // its viewport still gets events, and the editor is no editor any more.
    if (watched == m_viewport && m_viewport) {
        // A new size changes which lines are in sight. The event is only watched, and returning
        // false lets the viewport handle it as usual.
        if (event->type() == QEvent::Resize) {
            scheduleHighlights();
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) {
        return false;
    }
    // Shift matters only in the search field; in the replace field Return replaces and finds with
    // or without it. Returning true keeps the key from the field.
    const bool backwards = key->modifiers().testFlag(Qt::ShiftModifier);
    if (watched == m_field) {
        perform(backwards ? TextFinderAction::previousMatch : TextFinderAction::nextMatch);
        return true;
    }
    if (watched == m_replaceField) {
        m_search.replaceAndFind();
        return true;
    }
    return false;
}

void FindBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        scheduleHighlights();
    }
}

void FindBar::close() {
    // Only the search's state changes here; the bar hides itself in answer to isShownChanged, so
    // closing from elsewhere takes the same path.
    m_search.setShown(false);
    if (m_editor) {
        m_editor->setFocus(Qt::OtherFocusReason);
    }
}

void FindBar::refreshStatus() {
    const QString text = m_search.statusText();
    m_status->setText(text);
    // Zero matches count as not found only once the count is done and there is text to look for,
    // so an empty field or a count under way does not turn the status red.
    const bool notFound =
        m_search.isCounted() && !m_search.searchText().isEmpty() && m_search.matchCount() == 0;
    // "Not found" stands out; a count reads as a secondary label.
    const QPalette& app = palette();
    QPalette own = m_status->palette();
    own.setColor(QPalette::WindowText,
                 notFound ? (isDarkBase(app) ? QColor(255, 105, 97) : QColor(215, 0, 21))
                          : Theme::secondary(app));
    m_status->setPalette(own);
}

void FindBar::applyHighlights() {
    if (!m_editor) {
        return;
    }
    // The list stays empty when the search is hidden or has no matches, and setting it at the end
    // then removes the old highlights.
    QList<QTextEdit::ExtraSelection> selections;
    if (m_search.isShown() && m_search.matchCount() > 0) {
        const QTextCursor selected = m_editor->textCursor();
        const QPalette& colours = m_editor->palette();
        // Only the lines on show: the body of a fold in view holds none, and
        // a hit test to the view's corner would lay out every folded line.
        std::vector<qsizetype> shown;
        for (const auto& [start, end] : m_editor->shownRuns()) {
            for (const qsizetype match : m_search.matchesIn(start, end)) {
                // Keeps the positions strictly ascending, so a match reported by two neighbouring
                // runs is painted once: 10, 40 and then 40, 75 become 10, 40, 75.
                if (shown.empty() || match > shown.back()) {
                    shown.push_back(match);
                }
            }
        }
        for (const qsizetype match : shown) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(m_editor->document());
            selection.cursor.setPosition(int(match));
            selection.cursor.setPosition(int(match + m_search.matchLength()),
                                         QTextCursor::KeepAnchor);
            // The selection must cover the match exactly: for a match at 10 of length 3, a
            // selection from 10 to 13 is the current one, and one from 10 to 14 is not.
            const bool current = selected.selectionStart() == match &&
                                 selected.selectionEnd() == match + m_search.matchLength();
            selection.format.setBackground(current ? currentMatchColour(colours)
                                                   : matchColour(colours));
            if (current) {
                selection.format.setForeground(QColor(0, 0, 0));
            }
            selections.append(selection);
        }
    }
    // This replaces the editor's whole list of extra selections, so any set by other code on the
    // same editor would be lost here.
    m_editor->setExtraSelections(selections);
}

void sendTextFinderAction(QWidget& window, TextFinderAction action) {
    // With the focus in a field of the bar, the focused widget is no editor, so the search through
    // the window decides. Both lookups return only editors that have a bar, which is why of()
    // needs no check below.
    QPlainTextEdit* target = shownEditorWithFindBar(window.focusWidget());
    if (!target) {
        target = firstEditorWithFindBar(window);
    }
    if (!target) {
        return;
    }
    if (window.focusWidget() != target) {
        target->setFocus(Qt::OtherFocusReason);
    }
    FindBar::of(target)->perform(action);
}

} // namespace quillet::app
