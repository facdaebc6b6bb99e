#include "editor/EditorTextBridge.h"

#include "client/protocols.h"
#include "document/DocumentConveniences.h"
#include "document/DocumentTab.h"
#include "support/CoreCalls.h"
#include "support/FreedMemory.h"
#include "support/Log.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>
#include <algorithm>

namespace quillet::app {
namespace {

constexpr QChar blockSeparator(u'\u2029');

// Where a piece of about `units` of `text` from `from` on ends: whole lines,
// up to the first break at or after `units`.
qsizetype pieceEnd(QStringView text, qsizetype from, qsizetype units) {
    if (text.size() - from <= units) {
        return text.size();
    }
    const qsizetype lineEnd = text.indexOf(blockSeparator, from + units);
    return lineEnd < 0 ? text.size() : lineEnd + 1;
}

LineBreakMap::Form typedBreakForm(api::FfiLineEnding ending) {
    switch (ending) {
    case api::FfiLineEnding::crlf:
        return LineBreakMap::Form::crlf;
    case api::FfiLineEnding::cr:
        return LineBreakMap::Form::cr;
    case api::FfiLineEnding::lf:
        break;
    }
    return LineBreakMap::Form::lf;
}

bool splitsPair(QStringView text, qsizetype at) {
    if (at <= 0 || at >= text.size()) {
        return false;
    }
    const QChar before = text[at - 1];
    const QChar after = text[at];
    return (before == u'\r' && after == u'\n') ||
           (before.isHighSurrogate() && after.isLowSurrogate());
}

// The lengths of the common prefix and suffix of two texts, never cutting a
// surrogate pair or a "\r\n" in either text.
std::pair<qsizetype, qsizetype> commonEnds(QStringView a, QStringView b) {
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype prefix = 0;
    while (prefix < shorter && a[prefix] == b[prefix]) {
        ++prefix;
    }
    while (prefix > 0 && (splitsPair(a, prefix) || splitsPair(b, prefix))) {
        --prefix;
    }
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    while (suffix > 0 && (splitsPair(a, a.size() - suffix) || splitsPair(b, b.size() - suffix))) {
        --suffix;
    }
    return {prefix, suffix};
}

} // namespace

std::vector<api::FfiReplacement> replacementsOf(const std::vector<PendingEdit>& edits) {
    // One edit is its own replacement (a restore's whole text, say, which
    // the merging below would convert there and back).
    if (edits.size() == 1) {
        return {{edits.front().start, edits.front().end, edits.front().text}};
    }
    // Offsets in the text before the first edit, the text in UTF-16 units.
    struct Span {
        std::int64_t start = 0;
        std::int64_t end = 0;
        QString text;
        std::int64_t growth() const { return text.size() - (end - start); }
    };
    std::vector<Span> spans;
    for (const PendingEdit& edit : edits) {
        const auto start = static_cast<std::int64_t>(edit.start);
        const auto end = static_cast<std::int64_t>(edit.end);
        const QString text = QString::fromStdString(edit.text);
        // The spans before the edit, then those it overlaps or touches (in
        // the offsets of the text as it is now).
        std::size_t first = 0;
        std::int64_t shift = 0;
        while (first < spans.size() &&
               spans[first].start + shift + spans[first].text.size() < start) {
            shift += spans[first].growth();
            ++first;
        }
        std::size_t past = first;
        std::int64_t pastShift = shift;
        std::int64_t tailShift = shift;
        while (past < spans.size() && spans[past].start + pastShift <= end) {
            tailShift = pastShift;
            pastShift += spans[past].growth();
            ++past;
        }
        if (past == first) {
            spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(first),
                         Span{start - shift, end - shift, text});
            continue;
        }
        const Span& head = spans[first];
        const Span& tail = spans[past - 1];
        const std::int64_t headStart = head.start + shift;
        const std::int64_t tailStart = tail.start + tailShift;
        const std::int64_t tailEnd = tailStart + tail.text.size();
        Span merged;
        merged.start = start < headStart ? start - shift : head.start;
        merged.end = end > tailEnd ? tail.end + (end - tailEnd) : tail.end;
        merged.text = head.text.left(std::max<std::int64_t>(start - headStart, 0)) + text +
                      (end < tailEnd ? tail.text.mid(end - tailStart) : QString());
        spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(first),
                    spans.begin() + static_cast<std::ptrdiff_t>(past));
        spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(first), std::move(merged));
    }
    std::vector<api::FfiReplacement> replacements;
    replacements.reserve(spans.size());
    for (const Span& span : spans) {
        replacements.push_back({static_cast<std::uint64_t>(span.start),
                                static_cast<std::uint64_t>(span.end), span.text.toStdString()});
    }
    return replacements;
}

EditorTextBridge::EditorTextBridge(QTextDocument& document, QSharedPointer<DocumentTab> tab,
                                   Scheduler& scheduler, QObject* parent,
                                   BackgroundWork& background)
    : QObject(parent), m_document(&document), m_tab(std::move(tab)), m_background(background),
      m_ownCaret(&document), m_shadow(document.toRawText()),
      m_typedBreak(typedBreakForm(m_tab->lineEnding())),
      m_lastExternalEditID(m_tab->externalEditID()),
      m_flush(scheduler, this, std::chrono::milliseconds(0), [this] { flushPendingEdits(); }),
      m_divergenceCheck(scheduler, this, divergenceCheckDelay),
      m_loadMore(scheduler, this, std::chrono::milliseconds(0),
                 [this] { appendUnloaded(loadChunkUnits); }) {
    m_utf8Length = m_breaks.utf8Length(document.toRawText());
    document.documentLayout();
    connect(&document, &QTextDocument::contentsChange, this, &EditorTextBridge::onContentsChange);
    connect(m_tab.data(), &DocumentTab::externalEditIDChanged, this,
            [this] { applyExternalEdit(m_tab->externalEditID()); });
    m_tab->setPendingEdits(this);
}

EditorTextBridge::~EditorTextBridge() {
    // The tab may outlive its editor; a newer editor may have taken its place.
    if (m_tab->pendingEdits() == this) {
        m_tab->setPendingEdits(nullptr);
    }
}

qsizetype EditorTextBridge::caretPosition() const {
    return m_caret ? m_caret->caretPosition() : m_ownCaret.selectionStart();
}

std::pair<std::uint64_t, std::uint64_t> EditorTextBridge::selection() const {
    const auto [start, end] = m_caret ? m_caret->selectionRange()
                                      : std::pair<qsizetype, qsizetype>{m_ownCaret.selectionStart(),
                                                                        m_ownCaret.selectionEnd()};
    return {toCore(start), toCore(end)};
}

void EditorTextBridge::select(std::uint64_t start, std::uint64_t end) {
    const std::uint64_t length = coreLength();
    const qsizetype editorStart = toEditor(std::min(start, length));
    const qsizetype editorEnd = std::max(editorStart, toEditor(std::min(end, length)));
    if (m_caret) {
        m_caret->selectRange(editorStart, editorEnd);
    } else {
        m_ownCaret.setPosition(static_cast<int>(editorStart));
        m_ownCaret.setPosition(static_cast<int>(editorEnd), QTextCursor::KeepAnchor);
    }
}

void EditorTextBridge::selectMatch(std::uint64_t start, std::uint64_t end) {
    if (!m_caret) {
        select(start, end);
        return;
    }
    const std::uint64_t length = coreLength();
    const qsizetype editorStart = toEditor(std::min(start, length));
    m_caret->selectMatch(editorStart, std::max(editorStart, toEditor(std::min(end, length))));
}

int topLineShowingMatch(int topLine, int visibleLines, int matchLine) {
    if (matchLine >= topLine && matchLine < topLine + std::max(visibleLines, 1)) {
        return topLine;
    }
    return std::max(0, matchLine - visibleLines / 3);
}

void EditorTextBridge::placeCaret(qsizetype position) {
    if (m_caret) {
        m_caret->placeCaret(position);
    } else {
        m_ownCaret.setPosition(static_cast<int>(position));
    }
}

void EditorTextBridge::load() {
    if (!m_document) {
        return;
    }
    const std::string text = quietly([&] { return fullText(*m_tab->document()); }).value_or("");
    LineBreakMap::Parsed parsed =
        LineBreakMap::parse(QString::fromStdString(text), longestShownLine);
    m_breaks = LineBreakMap();
    m_breaks.replace(0, 0, parsed.editorText.size(), parsed.breaks);
    m_utf8Length = static_cast<qsizetype>(text.size());
    ++m_textSerial;
    m_unloaded = std::move(parsed.editorText);
    m_unloadedFrom = 0;
    m_unloadedIsEdit = false;

    m_isFilling = true;
    m_document->setUndoRedoEnabled(false);
    QTextCursor all(m_document);
    all.select(QTextCursor::Document);
    all.removeSelectedText();
    m_document->setUndoRedoEnabled(true);
    m_isFilling = false;
    m_shadow.assign(QStringView());
    appendUnloaded(loadChunkUnits);
    placeCaret(0);
}

void EditorTextBridge::appendUnloaded(qsizetype units) {
    if (!isLoading() || !m_document) {
        return;
    }
    const qsizetype from = m_unloadedFrom;
    const qsizetype to = pieceEnd(m_unloaded, from, units);
    const QStringView piece = QStringView(m_unloaded).mid(from, to - from);
    m_isFilling = true;
    QTextCursor end(m_document);
    end.movePosition(QTextCursor::End);
    if (m_unloadedIsEdit) {
        // The rest of a replacement: the same undo step as its start.
        end.joinPreviousEditBlock();
        end.insertText(piece.toString());
        end.endEditBlock();
    } else {
        // Undo stays off (and the history empty): the text was never typed.
        m_document->setUndoRedoEnabled(false);
        end.insertText(piece.toString());
        m_document->setUndoRedoEnabled(true);
    }
    m_isFilling = false;
    m_shadow.replace(m_shadow.size(), 0, piece);
    m_unloadedFrom = to;
    if (isLoading()) {
        m_loadMore.request();
    } else {
        m_unloaded.clear();
        m_unloadedFrom = 0;
        m_unloadedIsEdit = false;
        // A text loaded in pieces went through several copies of its size
        // on the way in (the core's bytes, their UTF-16 form, the form the
        // editor shows).
        if (from > 0) {
            returnFreedMemory();
        }
    }
}

void EditorTextBridge::finishLoading() {
    m_loadMore.cancel();
    appendUnloaded(m_unloaded.size());
}

void EditorTextBridge::ensureLoaded(std::uint64_t coreOffset) {
    if (isLoading() && coreOffset > toCore(documentLength())) {
        finishLoading();
    }
}

QString EditorTextBridge::coreText() const {
    if (!m_document) {
        return {};
    }
    QString text = m_document->toRawText();
    if (isLoading()) {
        text += QStringView(m_unloaded).mid(m_unloadedFrom);
    }
    return m_breaks.coreText(text);
}

qsizetype EditorTextBridge::documentLength() const {
    return m_document ? m_document->characterCount() - 1 : 0;
}

std::uint64_t EditorTextBridge::coreLength() const {
    const qsizetype unloaded = isLoading() ? m_unloaded.size() - m_unloadedFrom : 0;
    return toCore(documentLength() + unloaded);
}

QString EditorTextBridge::copiedText(QStringView editorText, qsizetype start) const {
    QString text;
    text.reserve(editorText.size());
    for (qsizetype i = 0; i < editorText.size(); ++i) {
        if (editorText[i] != blockSeparator) {
            text.append(editorText[i]);
        } else if (!m_breaks.hasCuts() || m_breaks.formAt(start + i) != LineBreakMap::Form::cut) {
            text.append(u'\n');
        }
    }
    return text;
}

qsizetype EditorTextBridge::toEditor(std::uint64_t coreOffset) const {
    return std::min(m_breaks.toEditor(coreOffset), documentLength());
}

QString EditorTextBridge::documentText(qsizetype start, qsizetype end) const {
    if (!m_document || end <= start) {
        return {};
    }
    QTextCursor cursor(m_document);
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

void EditorTextBridge::onContentsChange(int position, int removed, int added) {
    if (m_isResyncing || m_isFilling || m_explicitDepth > 0 || !m_document) {
        return;
    }
    // The change is reported after it happened and may reach over the
    // document's final separator, which is not part of its text.
    const qsizetype oldLength = m_shadow.size();
    const qsizetype newLength = documentLength();
    qsizetype start = position;
    qsizetype oldEnd = std::min<qsizetype>(position + removed, oldLength);
    qsizetype newEnd = std::min<qsizetype>(position + added, newLength);
    if (start > oldLength || oldLength - oldEnd != newLength - newEnd) {
        // Not a change the report can describe: diff the whole text.
        start = 0;
        oldEnd = oldLength;
        newEnd = newLength;
    }
    const QString before = m_shadow.mid(start, oldEnd - start);
    const QString after = documentText(start, newEnd);
    const auto [prefix, suffix] = commonEnds(before, after);
    if (prefix + suffix == before.size() && prefix + suffix == after.size()) {
        return; // formatting only
    }
    record(start + prefix, before.mid(prefix, before.size() - prefix - suffix),
           after.mid(prefix, after.size() - prefix - suffix));
}

// A change of the editor range starting at `position`: `removed` (editor
// text, from the shadow) became `inserted` (editor text, whose separators
// take the typed form).
void EditorTextBridge::record(qsizetype position, const QString& removed, const QString& inserted) {
    const qsizetype end = position + removed.size();
    PendingEdit edit{.start = toCore(position), .end = toCore(end), .text = {}};
    std::vector<LineBreakMap::Break> breaks;
    for (qsizetype i = 0; i < inserted.size(); ++i) {
        if (inserted[i] == blockSeparator) {
            breaks.push_back({i, m_typedBreak});
        }
    }
    m_utf8Length -= m_breaks.utf8Length(removed, position);
    m_breaks.replace(position, end, inserted.size(), breaks);
    const QString coreInserted = m_breaks.coreText(inserted, position);
    edit.text = coreInserted.toStdString();
    m_utf8Length += static_cast<qsizetype>(edit.text.size());
    m_shadow.replace(position, removed.size(), inserted);
    ++m_textSerial;
    // Removing a cut changes only how the line is shown.
    if (edit.start == edit.end && edit.text.empty()) {
        return;
    }
    m_pendingEdits.push_back(std::move(edit));
    scheduleFlush();
}

void EditorTextBridge::replace(std::uint64_t start, std::uint64_t end, QStringView text) {
    replace(start, end, text, [&] { return text.toString().toStdString(); });
}

void EditorTextBridge::replace(std::uint64_t start, std::uint64_t end, QStringView text,
                               const std::function<std::string()>& utf8) {
    if (!m_document) {
        return;
    }
    finishLoading();
    const qsizetype editorStart = toEditor(start);
    const qsizetype editorEnd = std::max(editorStart, toEditor(end));
    if (editorStart == editorEnd && text.isEmpty()) {
        return;
    }
    LineBreakMap::Parsed parsed = LineBreakMap::parse(text);
    PendingEdit edit{.start = toCore(editorStart), .end = toCore(editorEnd), .text = utf8()};
    // The whole text removed (a restore) is not copied to be measured.
    const qsizetype removedLength = editorEnd - editorStart;
    const qsizetype removedUtf8 =
        removedLength == documentLength()
            ? m_utf8Length
            : m_breaks.utf8Length(m_shadow.mid(editorStart, removedLength), editorStart);
    // A long text put in up to the end (a restored note) goes into the
    // document as a note loads, a piece per turn of the event loop, each
    // piece joining the first one's undo step.
    const qsizetype insertedLength = parsed.editorText.size();
    const bool inPieces = editorEnd == documentLength() && insertedLength > 2 * loadChunkUnits;
    const qsizetype firstEnd =
        inPieces ? pieceEnd(parsed.editorText, 0, loadChunkUnits) : insertedLength;
    const QStringView first = QStringView(parsed.editorText).left(firstEnd);

    ++m_explicitDepth;
    QTextCursor cursor(m_document);
    cursor.setPosition(static_cast<int>(editorStart));
    cursor.setPosition(static_cast<int>(editorEnd), QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertText(first.toString());
    cursor.endEditBlock();
    --m_explicitDepth;

    m_utf8Length += static_cast<qsizetype>(edit.text.size()) - removedUtf8;
    m_breaks.replace(editorStart, editorEnd, insertedLength, parsed.breaks);
    m_shadow.replace(editorStart, removedLength, first);
    ++m_textSerial;
    m_pendingEdits.push_back(std::move(edit));
    scheduleFlush();
    if (inPieces) {
        m_unloaded = std::move(parsed.editorText);
        m_unloadedFrom = firstEnd;
        m_unloadedIsEdit = true;
        m_loadMore.request();
    }
}

EditorTextBridge::ExplicitEdits::ExplicitEdits(EditorTextBridge& bridge)
    : m_bridge(bridge), m_cursor(bridge.m_document) {
    ++m_bridge.m_explicitDepth;
    // Undoing the group puts the caret back where this cursor stands.
    m_cursor.setPosition(static_cast<int>(
        std::clamp<qsizetype>(bridge.caretPosition(), 0, bridge.documentLength())));
    m_cursor.beginEditBlock();
}

EditorTextBridge::ExplicitEdits::~ExplicitEdits() {
    // The document reports the group's changes as one, here: still ignored.
    m_cursor.endEditBlock();
    --m_bridge.m_explicitDepth;
}

void EditorTextBridge::flushPendingEdits() {
    m_flush.cancel();
    const std::vector<PendingEdit> edits = std::exchange(m_pendingEdits, {});
    if (edits.empty()) {
        followCaretAfterFlush();
        return;
    }
    emit aboutToChangeText();
    try {
        m_tab->document()->applyEdits(replacementsOf(edits));
    } catch (const std::exception& error) {
        Log::failed(Log::editor(), u"apply", error);
        m_pendingEdits.clear();
        resyncFromCore();
        return;
    }
    m_tab->syncAfterEdit();
    followCaretAfterFlush();
    scheduleDivergenceCheck();
    emit editsSent();
}

void EditorTextBridge::resyncFromCore(std::optional<std::string> text) {
    if (!m_document) {
        return;
    }
    if (!text) {
        text = quietly([&] { return fullText(*m_tab->document()); });
        if (!text) {
            return;
        }
    }
    finishLoading();
    m_flush.cancel();
    m_pendingEdits.clear();
    m_isResyncing = true;
    emit aboutToChangeText();
    const std::uint64_t caret = toCore(caretPosition());
    replaceDocumentText(QString::fromStdString(*text));
    m_utf8Length = static_cast<qsizetype>(text->size());
    placeCaret(toEditor(std::min(caret, coreLength())));
    m_isResyncing = false;
    m_tab->syncAfterEdit();
    emit textReplaced();
}

void EditorTextBridge::replaceDocumentText(const QString& core) {
    const QString current = coreText();
    const auto [prefix, suffix] = commonEnds(current, core);
    const qsizetype editorStart = m_breaks.toEditor(prefix);
    const qsizetype editorEnd = m_breaks.toEditor(current.size() - suffix);
    const LineBreakMap::Parsed middle = LineBreakMap::parse(
        QStringView(core).mid(prefix, core.size() - suffix - prefix), longestShownLine);

    // Undo stays off for the replacement, and turning it off clears the
    // history recorded against the old text.
    m_document->setUndoRedoEnabled(false);
    if (editorStart != editorEnd || !middle.editorText.isEmpty()) {
        QTextCursor cursor(m_document);
        cursor.setPosition(static_cast<int>(editorStart));
        cursor.setPosition(static_cast<int>(editorEnd), QTextCursor::KeepAnchor);
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.insertText(middle.editorText);
        cursor.endEditBlock();
    }
    m_document->setUndoRedoEnabled(true);

    m_breaks.replace(editorStart, editorEnd, middle.editorText.size(), middle.breaks);
    m_shadow.assign(m_document->toRawText());
    ++m_textSerial;
}

void EditorTextBridge::scheduleDivergenceCheck() {
    m_divergenceCheck.cancel();
    if (m_utf8Length > maxDebouncedCheckBytes) {
        return;
    }
    m_divergenceCheck.restart([this] {
        flushPendingEdits();
        checkDivergence();
    });
}

void EditorTextBridge::checkDivergence() {
    if (!m_document) {
        return;
    }
    if (m_utf8Length > foregroundCheckBytes) {
        compareInBackground();
        return;
    }
    finishLoading();
    const std::optional<std::string> core = quietly([&] { return fullText(*m_tab->document()); });
    if (!core || coreText().toStdString() == *core) {
        return;
    }
    qCCritical(Log::divergence()).noquote() << "editor and core diverged; re-syncing from core";
    resyncFromCore(*core);
}

void EditorTextBridge::compareInBackground() {
    // What the worker compares: the loaded text as copied bytes, the rest
    // still to load (shared, not copied) and the break forms.
    struct Comparison {
        ShadowText::Snapshot loaded;
        QString unloaded;
        qsizetype unloadedFrom = 0;
        LineBreakMap breaks;
        std::shared_ptr<api::FfiDocumentProtocol> core;
        std::optional<std::string> coreText;
        bool differs = false;
    };
    auto comparison =
        std::make_shared<Comparison>(Comparison{.loaded = m_shadow.snapshot(),
                                                .unloaded = isLoading() ? m_unloaded : QString(),
                                                .unloadedFrom = m_unloadedFrom,
                                                .breaks = m_breaks,
                                                .core = m_tab->document(),
                                                .coreText = std::nullopt,
                                                .differs = false});
    const std::uint64_t serial = m_textSerial;
    ++m_comparisons;
    m_background.run(
        this,
        [comparison](const BackgroundWork::StopFlag&) {
            Comparison& c = *comparison;
            c.coreText = quietly([&] { return fullText(*c.core); });
            c.core.reset();
            if (!c.coreText) {
                return;
            }
            QString editor = c.loaded.toString();
            editor += QStringView(c.unloaded).mid(c.unloadedFrom);
            c.differs = c.breaks.coreText(editor).toStdString() != *c.coreText;
            if (!c.differs) {
                c.coreText.reset();
            }
        },
        [this, comparison, serial] {
            --m_comparisons;
            // Text typed since the copy was taken is compared again later.
            if (!comparison->differs || serial != m_textSerial || !m_document || m_dismantled) {
                return;
            }
            qCCritical(Log::divergence()).noquote()
                << "editor and core diverged; re-syncing from core";
            resyncFromCore(std::move(comparison->coreText));
        });
}

void EditorTextBridge::applyExternalEdit(int externalEditID) {
    if (externalEditID == m_lastExternalEditID) {
        return;
    }
    m_lastExternalEditID = externalEditID;
    if (!m_document) {
        return;
    }
    finishLoading();
    const std::optional<std::string> core = quietly([&] { return fullText(*m_tab->document()); });
    if (core && coreText().toStdString() != *core) {
        resyncFromCore(*core);
    }
}

void EditorTextBridge::flushBeforeSave() {
    flushPendingEdits();
    checkDivergence();
}

int EditorTextBridge::undoSteps() const {
    return m_document ? m_document->availableUndoSteps() : 0;
}

void EditorTextBridge::applyAsOneEdit(const std::vector<api::FfiReplacement>& replacements) {
    flushPendingEdits();
    std::vector<const api::FfiReplacement*> order;
    for (const api::FfiReplacement& replacement : replacements) {
        order.push_back(&replacement);
    }
    // From the last, so each range is still one of the text before.
    std::ranges::stable_sort(order, std::greater{}, &api::FfiReplacement::start);
    {
        const ExplicitEdits group(*this);
        for (const api::FfiReplacement* replacement : order) {
            replace(replacement->start, replacement->end, QString::fromStdString(replacement->text),
                    [replacement] { return replacement->text; });
        }
    }
    flushPendingEdits();
}

std::optional<qsizetype> EditorTextBridge::applyJump(const std::optional<TocJump>& jump) {
    if (!jump || jump->id == m_lastJumpID || !m_document) {
        return std::nullopt;
    }
    m_lastJumpID = jump->id;
    flushPendingEdits();
    ensureLoaded(jump->offset);
    const std::uint64_t target = std::min(jump->offset, coreLength());
    m_tab->setCursorOffset(target);
    return toEditor(target);
}

void EditorTextBridge::caretMoved(qsizetype editorPosition) {
    // A replacement under way has not brought the break map up to date yet:
    // the offset waits for the flush too.
    if (m_explicitDepth == 0) {
        m_tab->setCursorOffset(toCore(std::max<qsizetype>(editorPosition, 0)));
    }
    // The core gives the line and column of its own text, so while an edit
    // that moved the caret is on its way they wait for the flush.
    if (m_pendingEdits.empty() && m_explicitDepth == 0) {
        m_tab->refreshCursorPosition();
        return;
    }
    m_caretAwaitsFlush = true;
    scheduleFlush();
}

void EditorTextBridge::followCaretAfterFlush() {
    if (!std::exchange(m_caretAwaitsFlush, false)) {
        return;
    }
    m_tab->setCursorOffset(toCore(std::clamp<qsizetype>(caretPosition(), 0, documentLength())));
    m_tab->refreshCursorPosition();
}

void EditorTextBridge::moveCaret(qsizetype editorPosition) {
    placeCaret(editorPosition);
    caretMoved(editorPosition);
}

void EditorTextBridge::dismantle() {
    if (m_dismantled) {
        return;
    }
    flushPendingEdits();
    m_dismantled = true;
    m_flush.cancel();
    m_loadMore.cancel();
    m_divergenceCheck.cancel();
    if (m_document) {
        disconnect(m_document, nullptr, this, nullptr);
    }
    disconnect(m_tab.data(), nullptr, this, nullptr);
}

} // namespace quillet::app
