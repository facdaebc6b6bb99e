#include "editor/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVariant>

namespace quillet::app {

namespace {

constexpr const char* findBarProperty = "quilletFindBar";

QPlainTextEdit* firstEditorWithFindBar(QObject& object) {
    if (auto* editor = qobject_cast<QPlainTextEdit*>(&object); editor && FindBar::of(editor)) {
        return editor;
    }
    for (QObject* child : object.children()) {
        if (QPlainTextEdit* editor = firstEditorWithFindBar(*child)) {
            return editor;
        }
    }
    return nullptr;
}

} // namespace

FindBar::FindBar(QPlainTextEdit* editor, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_field(new QLineEdit(this)) {
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    auto* previous = new QPushButton(tr("Previous"), this);
    auto* next = new QPushButton(tr("Next"), this);
    auto* done = new QPushButton(tr("Done"), this);
    for (QPushButton* button : {previous, next, done}) {
        button->setFocusPolicy(Qt::NoFocus);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(m_field, 1);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);

    connect(m_field, &QLineEdit::textEdited, &m_search,
            [this](const QString& text) { m_search.setSearchText(text); });
    connect(&m_search, &TextSearch::searchTextChanged, this, [this] {
        if (m_field->text() != m_search.searchText()) {
            m_field->setText(m_search.searchText());
        }
    });
    connect(&m_search, &TextSearch::isShownChanged, this,
            [this] { setVisible(m_search.isShown()); });
    connect(m_field, &QLineEdit::returnPressed, this,
            [this] { perform(TextFinderAction::nextMatch); });
    connect(next, &QPushButton::clicked, this, [this] { perform(TextFinderAction::nextMatch); });
    connect(previous, &QPushButton::clicked, this,
            [this] { perform(TextFinderAction::previousMatch); });
    connect(done, &QPushButton::clicked, this, &FindBar::close);

    editor->setProperty(findBarProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    connect(this, &QObject::destroyed, editor,
            [editor] { editor->setProperty(findBarProperty, QVariant()); });
    hide();
}

FindBar* FindBar::of(const QPlainTextEdit* editor) {
    return qobject_cast<FindBar*>(editor->property(findBarProperty).value<QObject*>());
}

void FindBar::perform(TextFinderAction action) {
    if (!m_editor) {
        return;
    }
    switch (action) {
    case TextFinderAction::showFindInterface:
        m_search.setShown(true);
        m_field->setFocus(Qt::ShortcutFocusReason);
        m_field->selectAll();
        return;
    case TextFinderAction::nextMatch:
        showMatch(m_search.next(*m_editor->document(), m_editor->textCursor()));
        return;
    case TextFinderAction::previousMatch:
        showMatch(m_search.previous(*m_editor->document(), m_editor->textCursor()));
        return;
    case TextFinderAction::setSearchString:
        m_search.useSelection(m_editor->textCursor());
        return;
    }
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    // The field leaves Escape to its parent.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FindBar::showMatch(const std::optional<QTextCursor>& match) {
    if (match) {
        m_editor->setTextCursor(*match);
    }
}

void FindBar::close() {
    m_search.setShown(false);
    if (m_editor) {
        m_editor->setFocus(Qt::OtherFocusReason);
    }
}

void sendTextFinderAction(QWidget& window, TextFinderAction action) {
    QPlainTextEdit* target = qobject_cast<QPlainTextEdit*>(window.focusWidget());
    if (!target || !FindBar::of(target)) {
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
