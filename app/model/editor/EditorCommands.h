// What the editor does beyond plain typing. The core plans every smart edit
// (list continuation, indent and outdent, emphasis, strong, links, code
// fences, task boxes, images, table cells and column alignment) as UTF-16
// replacements and a selection; EditorCommands applies a plan through the
// editor's document, so it is one step of undo and reaches the core by the
// ordinary road of the EditorTextBridge. Return, Tab and Backtab, the Format
// menu, pastes (HTML turned into Markdown, images saved into an "assets"
// folder beside the document, a link pasted over a selection) and dropped
// image files all come here; Ctrl-click follows the link under the pointer.
//
// The text view asks through EditorCommandHandling and does its own thing
// whenever an answer is false.
#pragma once

#include "api/types.h"
#include "workspace/WindowActions.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

class QMimeData;

namespace quillet::app {

class Clipboard;
class EditorTextBridge;
class Scheduler;
class Workspace;

// The keys that may run a smart edit before the text view's own behaviour.
enum class TextCommand { newline, tab, backtab };

// What the editor's text view asks of the object that serves it.
class EditorCommandHandling {
public:
    virtual ~EditorCommandHandling() = default;
    // Return, Tab or Backtab; false lets the text view do its usual thing.
    virtual bool handleTextCommand(TextCommand command) = 0;
    // A Format menu action.
    virtual void perform(EditorAction action) = 0;
    // A paste of `data`; `plainRequested` when Alt is held. False lets the
    // text view paste the plain text itself.
    virtual bool handlePaste(const QMimeData& data, bool plainRequested) = 0;
    // Inserts the clipboard's plain text at the selection.
    virtual bool pastePlainText() = 0;
    // Dropped image files; true when at least one was inserted.
    virtual bool handleDrop(const QList<QUrl>& files) = 0;
    // Whether there is a link at the editor position; it is followed on the
    // next turn, since following may replace the editor that asks.
    virtual bool followLink(qsizetype editorPosition) = 0;

protected:
    EditorCommandHandling() = default;
    EditorCommandHandling(const EditorCommandHandling&) = default;
    EditorCommandHandling& operator=(const EditorCommandHandling&) = default;
};

class EditorCommands final : public QObject, public EditorCommandHandling {
    Q_OBJECT
public:
    // Align Table Columns' answer on a table past the limits it rebuilds.
    static inline const QString tableTooLargeToAlign =
        QStringLiteral("Align Table Columns works on tables of up to 1,000 rows and 64 columns; "
                       "this one is larger.");
    // The workspace is held weakly: without it no link is followed and
    // rich paste counts as on.
    EditorCommands(EditorTextBridge& bridge, Clipboard& clipboard, Workspace* workspace,
                   Scheduler& scheduler, QObject* parent = nullptr);

    bool handleTextCommand(TextCommand command) override;
    void perform(EditorAction action) override;
    bool handlePaste(const QMimeData& data, bool plainRequested) override;
    bool pastePlainText() override;
    bool handleDrop(const QList<QUrl>& files) override;
    bool followLink(qsizetype editorPosition) override;

    // Plans the command at the selection and applies the plan. Not handled
    // (false) on a read-only tab, when planning fails (logged), or when the
    // plan neither replaces nor selects anything.
    bool performEditCommand(const api::FfiEditCommand& command, const api::FfiEditHints& hints);
    // Replaces the selection by the text, its line breaks in the form a
    // typed one takes, the caret after it.
    bool insertText(QStringView text);
    // Saves the PNG data as the next free assets/image[-k].png and inserts
    // an image referring to it.
    bool insertPastedImage(const QByteArray& png);

    // The trimmed text when it is one http, https or mailto address without
    // white space inside.
    static std::optional<QString> linkURL(QStringView pasteboardString);
    // The Markdown of the data's HTML, none when there is none or it gives
    // nothing.
    static std::optional<QString> richPasteMarkdown(const QMimeData& data);

private:
    struct PlanResult {
        // Not handled: read-only tab, failed planning.
        bool planned = false;
        api::FfiEditPlan plan;
    };
    PlanResult planAtSelection(const api::FfiEditCommand& command, const api::FfiEditHints& hints);
    // Plain text as the core pastes it at the selection when that differs
    // from the text itself (inside a table its pipes are escaped); none when
    // the text goes in as it is, or the core could not say (logged).
    std::optional<QString> corePastedText(const QString& text);
    bool insertPlainText(const QString& text);
    // Applies the plan (one undo step), sets its selection and sends the
    // edits; returns how many replacements were made, or none when the plan
    // has neither replacements nor a selection.
    std::optional<int> applyPlan(const api::FfiEditPlan& plan);
    bool performInsertCode();
    bool performInsertLink();
    void alignTable();
    // False when the range lies beyond the text.
    bool replaceThroughTextView(std::uint64_t start, std::uint64_t end, QStringView text);
    void applyPlanSelection(const std::optional<api::FfiSelection>& selection);
    // The language of the code fence at the caret, as the core reads it.
    std::optional<QString> languageOfFenceAtCaret() const;
    // Inserts an image stored as assets/<fileName>, which `store` writes
    // once the plan shows the image will be inserted, and gives the core
    // offset just after the inserted text. No file is written when nothing
    // would be inserted; a stored file that ends up inserted nowhere is
    // removed again.
    std::optional<std::uint64_t>
    insertImageFile(const QString& fileName, const QString& alt,
                    const std::function<std::expected<void, QString>(const QString&)>& store,
                    QStringView failedStep);
    QString assetsFolder() const;
    void reportFailure(const QString& title, const QString& message) const;
    bool isReadOnly() const;

    EditorTextBridge& m_bridge;
    Clipboard& m_clipboard;
    QPointer<Workspace> m_workspace;
    Scheduler& m_scheduler;
};

} // namespace quillet::app
