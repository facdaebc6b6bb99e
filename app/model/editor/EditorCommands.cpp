/*
 * Turns editor keys, actions, pastes and drops into edits of the note's text. Most go through
 * planAtSelection(), which has the core plan a command for the current selection, and applyPlan(),
 * which carries the plan out through the text bridge; pasted text goes in directly by
 * insertText(). The two sides share one text, so pending edits are flushed to the core before it
 * is asked about a position and again after a change. Offsets count UTF-16 units from the start of
 * the core's text, and ranges are checked against its length.
 */
#include "editor/EditorCommands.h"

#include "client/proxies.h"
#include "document/DocumentConveniences.h"
#include "document/DocumentTab.h"
#include "editor/EditorTextBridge.h"
#include "editor/ImageImport.h"
#include "settings/Preferences.h"
#include "support/CoreCalls.h"
#include "support/DesktopServices.h"
#include "support/Log.h"
#include "support/PathExtension.h"
#include "support/Scheduler.h"
#include "support/UserMessage.h"
#include "workspace/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace quillet::app {
namespace {

using Command = api::FfiEditCommand;

// An absent text stays absent, so the core can tell a missing hint from an empty one.
std::optional<std::string> utf8(const std::optional<QString>& text) {
    return text ? std::optional<std::string>(text->toStdString()) : std::nullopt;
}

} // namespace

// The workspace may be null: the methods that use it test it first.
EditorCommands::EditorCommands(EditorTextBridge& bridge, Clipboard& clipboard, Workspace* workspace,
                               Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_bridge(bridge), m_clipboard(clipboard), m_workspace(workspace),
      m_scheduler(scheduler) {}

bool EditorCommands::isReadOnly() const {
    return m_bridge.tab()->isReadOnly();
}

// Each attempt is a whole command, so a failed or empty plan falls through
// to the next.
bool EditorCommands::handleTextCommand(TextCommand command) {
    // The order of the calls in each case is the order of preference. A return first tries to
    // complete a code fence and continues a list only when that did nothing; a tab moves through a
    // table before it indents.
    switch (command) {
    case TextCommand::newline:
        return performInsertCode() || performEditCommand(Command::continueList{}, emptyEditHints());
    case TextCommand::tab:
        return performEditCommand(Command::tableNextCell{}, emptyEditHints()) ||
               performEditCommand(Command::indent{}, emptyEditHints());
    case TextCommand::backtab:
        return performEditCommand(Command::tablePrevCell{}, emptyEditHints()) ||
               performEditCommand(Command::outdent{}, emptyEditHints());
    }
    return false;
}

void EditorCommands::perform(EditorAction action) {
    // The result is dropped: an action has no next attempt to fall through to.
    const auto plan = [this](const Command& command) {
        performEditCommand(command, emptyEditHints());
    };
    switch (action) {
    case EditorAction::toggleStrong:
        return plan(Command::toggleStrong{});
    case EditorAction::toggleEmphasis:
        return plan(Command::toggleEmphasis{});
    case EditorAction::insertLink:
        performInsertLink();
        return;
    case EditorAction::toggleCheckbox:
        return plan(Command::toggleCheckbox{});
    case EditorAction::alignTable:
        alignTable();
        return;
    case EditorAction::pastePlain:
        pastePlainText();
        return;
    }
}

// The core does not rebuild a table it could read only in part: the user
// hears why nothing happened. Away from a table the command does nothing.
void EditorCommands::alignTable() {
    const PlanResult planned = planAtSelection(Command::alignTable{}, emptyEditHints());
    // A plan that holds only a selection counts as applied, so it brings no notice. An unplanned
    // command stops here too, since a failure was already logged.
    if (!planned.planned || applyPlan(planned.plan) || !m_workspace) {
        return;
    }
    const std::uint64_t caret = m_bridge.selection().first;
    // The value_or() folds a failed call into the same empty result as a caret without context, so
    // neither shows a notice.
    const std::optional<api::FfiContext> context =
        quietly([&] {
            return m_bridge.tab()->document()->contextAt(caret);
        }).value_or(std::nullopt);
    if (context && context->table) {
        m_workspace->prompts().showNotice(tableTooLargeToAlign);
    }
}

bool EditorCommands::performInsertLink() {
    // Without a usable URL on the clipboard the command still runs, only with an empty hint.
    const std::optional<QString> url = linkURL(m_clipboard.text());
    api::FfiEditHints hints;
    hints.linkUrl = utf8(url);
    const bool handled = performEditCommand(Command::insertLink{}, hints);
    // The clipboard then holds the trimmed URL as text. It is left alone when the command did
    // nothing or no URL was found.
    if (handled && url) {
        m_clipboard.setText(*url);
    }
    return handled;
}

// The fence's language is remembered as the hint for the next fence.
bool EditorCommands::performInsertCode() {
    api::FfiEditHints hints;
    hints.lastLanguage = utf8(m_bridge.tab()->lastFenceLanguage());
    const PlanResult planned = planAtSelection(Command::insertCode{}, hints);
    if (!planned.planned) {
        return false;
    }
    // Read before the plan completes the fence, from the text it was made for.
    const std::optional<QString> language = languageOfFenceAtCaret();
    // An empty plan means there was no fence to complete; returning false lets handleTextCommand()
    // go on to the list.
    if (!applyPlan(planned.plan)) {
        return false;
    }
    // A fence without a language leaves the one remembered earlier in place.
    if (language) {
        m_bridge.tab()->setLastFenceLanguage(language);
    }
    return true;
}

bool EditorCommands::performEditCommand(const api::FfiEditCommand& command,
                                        const api::FfiEditHints& hints) {
    const PlanResult planned = planAtSelection(command, hints);
    // Tests for a value, not for a count above zero: a plan that only moves the selection yields 0
    // replacements and is still handled.
    return planned.planned && applyPlan(planned.plan).has_value();
}

EditorCommands::PlanResult EditorCommands::planAtSelection(const api::FfiEditCommand& command,
                                                           const api::FfiEditHints& hints) {
    // An unplanned result stands for a read-only note, a missing document and a failed plan alike,
    // so callers need only test `planned`.
    if (isReadOnly() || !m_bridge.document()) {
        return {};
    }
    // The core must hold exactly the view's text when it plans (a text still
    // loading is whole there).
    m_bridge.flushPendingEdits();
    // Measured after the flush, as the clamping below must use the text the core will plan on.
    const std::uint64_t length = m_bridge.coreLength();
    const auto [selectionStart, selectionEnd] = m_bridge.selection();
    // Both ends are brought within the text without an unsigned subtraction that could wrap. With
    // length 100, a selection of 90 to 130 gives 90 and 90 + min(10, 40) = 100; one of 120 to 130
    // gives 100 and 100; an end before the start gives an empty range.
    const std::uint64_t start = std::min(selectionStart, length);
    const std::uint64_t end =
        start + std::min(length - start, selectionEnd > start ? selectionEnd - start : 0);
    const std::shared_ptr<api::FfiDocumentProtocol>& document = m_bridge.tab()->document();
    try {
        const api::FfiEditSettings settings = editSettings(
            *document, m_bridge.tab()->smartEditingEnabled(), 2, api::FfiBulletStyle::dash);
        return {.planned = true,
                .plan = document->planCommand(command, start, start, end, settings, hints)};
    } catch (const std::exception& error) {
        Log::failed(Log::editor(), u"plan", error);
        reportFailure(QStringLiteral("Couldn’t edit"), userMessage(error));
        return {};
    }
}

// The core lists the replacements from the last position to the first, so
// every range still holds when its turn comes.
std::optional<int> EditorCommands::applyPlan(const api::FfiEditPlan& plan) {
    // No value means there was nothing to do. Otherwise the result counts the replacements made,
    // which is 0 for a selection alone or when every range was skipped.
    if (plan.replacements.empty() && !plan.postSelection) {
        return std::nullopt;
    }
    // A plan reaching past the loaded lines finishes the loading, which
    // stays out of its undo step.
    std::uint64_t reach = plan.postSelection ? plan.postSelection->end : 0;
    // Takes the furthest offset the plan touches: a selection ending at 40 and a replacement of 10
    // to 60 give 60.
    for (const api::FfiReplacement& replacement : plan.replacements) {
        reach = std::max({reach, replacement.start, replacement.end});
    }
    m_bridge.ensureLoaded(reach);
    int replaced = 0;
    if (!plan.replacements.empty()) {
        const EditorTextBridge::ExplicitEdits oneUndoStep(m_bridge);
        // Keep the given order. With replacements at 50 and at 10, inserting 3 characters at 10
        // first would move the text meant by 50 to 53.
        for (const api::FfiReplacement& replacement : plan.replacements) {
            if (replaceThroughTextView(replacement.start, replacement.end,
                                       QString::fromStdString(replacement.text))) {
                ++replaced;
            }
        }
    }
    // Set after the replacements, so its offsets are read in the finished text.
    applyPlanSelection(plan.postSelection);
    m_bridge.flushPendingEdits();
    return replaced;
}

// A range beyond the text is stale and skipped.
bool EditorCommands::replaceThroughTextView(std::uint64_t start, std::uint64_t end,
                                            QStringView text) {
    const std::uint64_t length = m_bridge.coreLength();
    // An end before the start removes nothing, which makes the replacement an insertion at the
    // start.
    const std::uint64_t removed = end > start ? end - start : 0;
    // The first test keeps `length - start` from wrapping. With length 10, a range of 8 to 12 is
    // refused because 4 exceeds 2, while 10 to 10 passes and appends.
    if (start > length || removed > length - start) {
        return false;
    }
    m_bridge.replace(start, start + removed, text);
    return true;
}

void EditorCommands::applyPlanSelection(const std::optional<api::FfiSelection>& selection) {
    // Without a selection in the plan, the caret stays wherever the replacements left it.
    if (selection) {
        m_bridge.select(selection->start, selection->end);
    }
}

// Pasted lines end as the note's own lines do, as they do when the view
// pastes them itself.
bool EditorCommands::insertText(QStringView text) {
    const QString pasted = m_bridge.withTypedBreaks(text);
    const auto [start, end] = m_bridge.selection();
    replaceThroughTextView(start, end, pasted);
    // Counts the converted text, whose line breaks may be longer than those passed in: if "a\nb"
    // becomes 4 units, a paste at 10 puts the caret at 14.
    const std::uint64_t caret =
        std::min(m_bridge.coreLength(), start + static_cast<std::uint64_t>(pasted.size()));
    m_bridge.select(caret, caret);
    m_bridge.flushPendingEdits();
    return true;
}

bool EditorCommands::pastePlainText() {
    const QString text = m_clipboard.text();
    return !isReadOnly() && !text.isEmpty() && insertPlainText(text);
}

bool EditorCommands::insertPlainText(const QString& text) {
    // When the core offers no text of its own, or fails, the text goes in as it came.
    return insertText(corePastedText(text).value_or(text));
}

// Gives the core's version of a paste at the selection's start. No value covers both a core that
// leaves the text alone and a failed call: insertPlainText() then uses the original text, and
// handlePaste() leaves the paste to the view.
std::optional<QString> EditorCommands::corePastedText(const QString& text) {
    if (!m_bridge.document()) {
        return std::nullopt;
    }
    // Loading and flushing come before the position is taken, so that it is clamped to the length
    // of the complete, current text.
    m_bridge.finishLoading();
    m_bridge.flushPendingEdits();
    const std::uint64_t at = std::min(m_bridge.selection().first, m_bridge.coreLength());
    try {
        if (const std::optional<std::string> pasted =
                m_bridge.tab()->document()->pasteText(at, text.toStdString())) {
            return QString::fromStdString(*pasted);
        }
    } catch (const std::exception& error) {
        Log::failed(Log::editor(), u"paste", error);
    }
    return std::nullopt;
}

// One paste can carry several formats, so the order of the tests decides: files, then an image,
// then HTML, then a URL over a selection, then plain text. A request for plain text skips all the
// others.
bool EditorCommands::handlePaste(const QMimeData& data, bool plainRequested) {
    if (isReadOnly()) {
        return false;
    }
    if (plainRequested) {
        return data.hasText() && !data.text().isEmpty() && insertPlainText(data.text());
    }
    if (const QList<QUrl> files = pasteboardFileURLs(data); !files.isEmpty()) {
        // Files settle the paste: even when none could be inserted, the other formats are not
        // tried.
        return handleDrop(files);
    }
    if (const std::optional<QByteArray> png = pasteboardImagePNG(data)) {
        return insertPastedImage(*png);
    }
    // Without a workspace there is no preference to ask, and rich paste is on.
    const bool richPasteEnabled = !m_workspace || m_workspace->preferences().richPasteEnabled();
    if (richPasteEnabled) {
        // HTML that converts to nothing falls through to the forms below.
        if (const std::optional<QString> markdown = richPasteMarkdown(data)) {
            return insertText(*markdown);
        }
    }
    const auto [start, end] = m_bridge.selection();
    // A URL turns into a link only when there is selected text to carry it; at a bare caret it is
    // pasted like other text.
    if (start != end) {
        if (const std::optional<QString> url = linkURL(data.text())) {
            api::FfiEditHints hints;
            hints.linkUrl = url->toStdString();
            return performEditCommand(Command::insertLink{}, hints);
        }
    }
    // Plain text is left to the view unless the core pastes it otherwise.
    if (data.hasText() && !data.text().isEmpty()) {
        if (const std::optional<QString> pasted = corePastedText(data.text())) {
            return insertText(*pasted);
        }
    }
    return false;
}

// The folder lies beside the note's own file. insertImageFile() writes the same folder name into
// the note as a relative path, so the two must be changed together.
QString EditorCommands::assetsFolder() const {
    return QDir(QFileInfo(m_bridge.tab()->filePath()).absolutePath())
        .filePath(sanitizedAssetsFolderName(u"assets"));
}

bool EditorCommands::insertPastedImage(const QByteArray& png) {
    const QString fileName =
        availableImageFileName(assetsFolder(), sanitizedImageBaseName(u"image.png"),
                               sanitizedImageExtension(u"image.png"));
    // The description comes from the file name finally chosen, whereas a dropped file keeps its
    // original base name. The callback may capture by reference because insertImageFile() calls it
    // before returning.
    return insertImageFile(
               fileName, sanitizedImageBaseName(fileName),
               [&png](const QString& path) { return writeCreatingFolder(png, path); },
               u"image write")
        .has_value();
}

// Each file is its own plan and undo step; a file that cannot be copied is
// skipped. An inserted image selects its description, so the next file goes
// just after it rather than over that selection (which would nest images).
bool EditorCommands::handleDrop(const QList<QUrl>& files) {
    std::optional<std::uint64_t> previousEnd;
    bool inserted = false;
    for (const QUrl& file : files) {
        if (!file.isLocalFile()) {
            continue;
        }
        // The first file goes to the user's selection. A file that failed leaves previousEnd as it
        // was, so the next one still follows the last image that went in.
        if (previousEnd) {
            m_bridge.select(*previousEnd, *previousEnd);
        }
        const QString source = file.toLocalFile();
        const QStringView original = lastPathComponent(source);
        const QString base = sanitizedImageBaseName(original);
        const QString fileName =
            availableImageFileName(assetsFolder(), base, sanitizedImageExtension(original));
        if (const std::optional<std::uint64_t> end = insertImageFile(
                fileName, base,
                [&source](const QString& path) { return copyReplacing(source, path); },
                u"image copy")) {
            previousEnd = end;
            inserted = true;
        }
    }
    return inserted;
}

// Planned before the file is stored, so an image that would not be inserted
// (smart editing off, a failed plan) leaves no file behind.
std::optional<std::uint64_t> EditorCommands::insertImageFile(
    const QString& fileName, const QString& alt,
    const std::function<std::expected<void, QString>(const QString&)>& store,
    QStringView failedStep) {
    api::FfiEditHints hints;
    hints.imagePath = (sanitizedAssetsFolderName(u"assets") + u'/' + fileName).toStdString();
    hints.imageAlt = alt.toStdString();
    const PlanResult planned = planAtSelection(Command::insertImage{}, hints);
    // A plan that would only move the selection inserts no image, so it must not store a file
    // either.
    if (!planned.planned || planned.plan.replacements.empty()) {
        return std::nullopt;
    }
    const QString path = QDir(assetsFolder()).filePath(fileName);
    // Stored before the plan is applied, so a failed write leaves the note without a reference to
    // a missing file.
    if (const std::expected<void, QString> stored = store(path); !stored) {
        Log::failed(Log::editor(), failedStep, stored.error());
        return std::nullopt;
    }
    // No range could be replaced, so the file just stored would belong to nothing and is removed.
    if (applyPlan(planned.plan).value_or(0) == 0) {
        QFile::remove(path);
        return std::nullopt;
    }
    // The first position's replacement is the one later ones did not move.
    const api::FfiReplacement& first = planned.plan.replacements.back();
    // Measured on the QString, since offsets count UTF-16 units: an "é" is two bytes in the plan's
    // UTF-8 text but one unit here. A replacement at 20 with 25 units ends at 45.
    return first.start + static_cast<std::uint64_t>(QString::fromStdString(first.text).size());
}

bool EditorCommands::followLink(qsizetype editorPosition) {
    if (!m_workspace) {
        return false;
    }
    // The core looks the link up in its own text, so typing not yet passed on would shift the
    // offset.
    m_bridge.flushPendingEdits();
    const std::uint64_t offset = m_bridge.toCore(std::max<qsizetype>(editorPosition, 0));
    const auto link = quietly([&] { return m_bridge.tab()->document()->linkAt(offset); });
    // The outer value is missing when the call failed, the inner one when there is no link at the
    // offset.
    if (!link || !*link) {
        return false;
    }
    // The link is followed from the scheduler, not from this call, so the callback holds its own
    // copy of the target. The true returned below says that a link was found, not that it opened.
    m_scheduler.schedule(this, std::chrono::milliseconds(0),
                         [workspace = m_workspace, tab = m_bridge.tab(), target = **link] {
                             if (workspace) {
                                 workspace->followLink(target, *tab);
                             }
                         });
    return true;
}

std::optional<QString> EditorCommands::languageOfFenceAtCaret() const {
    const std::uint64_t location = m_bridge.selection().first;
    if (location > m_bridge.coreLength()) {
        return std::nullopt;
    }
    try {
        const std::optional<api::FfiContext> context =
            m_bridge.tab()->document()->contextAt(location);
        // A caret outside a fence and a fence that names no language both end in no value.
        if (context && context->codeFence && context->codeFence->lang) {
            return QString::fromStdString(*context->codeFence->lang);
        }
    } catch (const std::exception& error) {
        Log::failed(Log::editor(), u"context", error);
    }
    return std::nullopt;
}

std::optional<QString> EditorCommands::linkURL(QStringView pasteboardString) {
    const QStringView trimmed = pasteboardString.trimmed();
    // The whole text must be one URL, so any white space left after trimming rules it out.
    if (trimmed.isEmpty() || std::ranges::any_of(trimmed, [](QChar c) { return c.isSpace(); })) {
        return std::nullopt;
    }
    const QUrl url(trimmed.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The scheme is compared in lower case, so capitals are accepted. An address typed without a
    // scheme has an empty one and is refused. What is returned is the trimmed text itself, not a
    // form rewritten by QUrl.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"mailto")) {
        return std::nullopt;
    }
    return trimmed.toString();
}

std::optional<QString> EditorCommands::richPasteMarkdown(const QMimeData& data) {
    QString html = data.hasHtml() ? data.html() : QString();
    // Qt's copies open with a document type declaration, which is no part
    // of the fragment copied (the converter would keep it as text).
    qsizetype start = 0;
    while (start < html.size() && html[start].isSpace()) {
        ++start;
    }
    if (QStringView(html).sliced(start).startsWith(u"<!DOCTYPE", Qt::CaseInsensitive)) {
        // Removes everything through the declaration's closing bracket, leading space included:
        // with two spaces and a declaration of 15 characters, `close` is 16 and 17 characters go.
        // Without a closing bracket the HTML stays whole.
        if (const qsizetype close = html.indexOf(u'>', start); close >= 0) {
            html.remove(0, close + 1);
        }
    }
    if (html.isEmpty()) {
        return std::nullopt;
    }
    const QString markdown = QString::fromStdString(api::htmlToMarkdown(html.toStdString()));
    // An empty conversion becomes no value, which lets handlePaste() try the next form rather than
    // replace the selection with nothing.
    return markdown.isEmpty() ? std::nullopt : std::optional<QString>(markdown);
}

// Recorded in the log only; no alert is shown for a failed edit.
void EditorCommands::reportFailure(const QString& title, const QString& message) const {
    // QDebug would otherwise put quotes around both strings and spaces between the parts.
    qCCritical(Log::editor()).noquote().nospace() << title << ": " << message;
}

} // namespace quillet::app
