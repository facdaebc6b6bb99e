#include "editor/EditorTextBridge.h"

#include "client/protocols.h"
#include "document/DocumentConveniences.h"
#include "document/DocumentTab.h"
#include "support/CoreCalls.h"
#include "support/FreedMemory.h"
#include "support/Log.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace quillet::app {
namespace {

constexpr QChar blockSeparator(u'\u2029');

// The UTF-16 units of well-formed UTF-8: one per sequence, two for those
// of four bytes.
std::uint64_t utf16Length(std::string_view utf8) {
    std::uint64_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80 ? 1 : 0;
        units += byte >= 0xF0 ? 1 : 0;
    }
    return units;
}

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

// A hash of texts that can be joined: that of a + b is
// hash(a) * hashPower(|b|) + hash(b).
constexpr std::uint64_t hashBase = 0x100000001b3ULL;

std::uint64_t hashPower(qsizetype length) {
    std::uint64_t power = 1;
    std::uint64_t base = hashBase;
    for (auto n = static_cast<std::uint64_t>(length); n > 0; n >>= 1) {
        if ((n & 1) != 0) {
            power *= base;
        }
        base *= base;
    }
    return power;
}

std::uint64_t addToHash(std::uint64_t hash, QStringView text) {
    for (const QChar c : text) {
        hash = hash * hashBase + c.unicode() + 1;
    }
    return hash;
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

// The separators of `text`, each in the form `form`.
std::vector<LineBreakMap::Break> breaksIn(QStringView text, LineBreakMap::Form form) {
    std::vector<LineBreakMap::Break> breaks;
    for (qsizetype i = text.indexOf(blockSeparator); i >= 0;
         i = text.indexOf(blockSeparator, i + 1)) {
        breaks.push_back({i, form});
    }
    return breaks;
}

// The separators of `breaks` (sorted) that stand where `kept` ones do, once
// moved by `shift`, take their forms.
void takeForms(std::vector<LineBreakMap::Break>& breaks,
               const std::vector<LineBreakMap::Break>& kept, qsizetype shift) {
    auto at = breaks.begin();
    for (const LineBreakMap::Break& form : kept) {
        at = std::lower_bound(at, breaks.end(), form.position + shift,
                              [](const auto& b, qsizetype p) { return b.position < p; });
        if (at != breaks.end() && at->position == form.position + shift) {
            at->form = form.form;
        }
    }
}

// Whether the editor text (the loaded text, then the pieces still to load)
// gives `core`, compared piece by piece: a whole copy of a long text in
// UTF-16 and again in the core's form would weigh several times the note.
bool sameText(const QString& loaded, const std::deque<QString>& unloaded,
              const LineBreakMap& breaks, const std::string& core) {
    std::size_t at = 0;
    qsizetype position = 0;
    // A high surrogate cut from the end of a piece waits for its pair.
    QString pending;
    const auto same = [&](QStringView piece, bool last) {
        QString text = pending;
        text += piece;
        pending.clear();
        if (!last && !text.isEmpty() && text.back().isHighSurrogate()) {
            pending = text.back();
            text.chop(1);
        }
        const QByteArray bytes = breaks.coreText(text, position).toUtf8();
        position += text.size();
        const auto size = static_cast<std::size_t>(bytes.size());
        if (size > core.size() - at || core.compare(at, size, bytes.constData(), size) != 0) {
            return false;
        }
        at += size;
        return true;
    };
    constexpr qsizetype pieceUnits = 1 << 16;
    bool equal = true;
    for (qsizetype from = 0; equal && from < loaded.size(); from += pieceUnits) {
        equal = same(QStringView(loaded).mid(from, pieceUnits), false);
    }
    for (auto piece = unloaded.begin(); equal && piece != unloaded.end(); ++piece) {
        equal = same(*piece, false);
    }
    return equal && same(QStringView(), true) && at == core.size();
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
    // A deque: Replace All makes its edits from the last match to the
    // first, each going in before every span so far.
    std::deque<Span> spans;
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

QString withEdits(QStringView text, const std::vector<PendingEdit>& edits) {
    QString edited;
    edited.reserve(text.size());
    qsizetype at = 0;
    for (const api::FfiReplacement& replacement : replacementsOf(edits)) {
        const auto start = std::clamp(qsizetype(replacement.start), at, text.size());
        edited.append(text.sliced(at, start - at));
        edited.append(QString::fromStdString(replacement.text));
        at = std::clamp(qsizetype(replacement.end), start, text.size());
    }
    edited.append(text.sliced(at));
    return edited;
}

EditorTextBridge::EditorTextBridge(QTextDocument& document, QSharedPointer<DocumentTab> tab,
                                   Scheduler& scheduler, QObject* parent,
                                   BackgroundWork& background)
    : QObject(parent), m_document(&document), m_tab(std::move(tab)), m_background(background),
      m_ownCaret(&document), m_typedBreak(typedBreakForm(m_tab->lineEnding())),
      m_lastExternalEditID(m_tab->externalEditID()),
      m_flush(scheduler, this, std::chrono::milliseconds(0), [this] { flushPendingEdits(); }),
      m_divergenceCheck(scheduler, this, divergenceCheckDelay),
      m_loadMore(scheduler, this, std::chrono::milliseconds(0), [this] { appendUnloaded(); }),
      m_takeCoreText(scheduler, this, std::chrono::milliseconds(0), [this] { resyncFromCore(); }) {
    m_utf8Length = m_breaks.utf8Length(document.toRawText());
    m_loadedLength = documentLength();
    document.documentLayout();
    connect(&document, &QTextDocument::contentsChange, this, &EditorTextBridge::onContentsChange);
    connect(m_tab.data(), &DocumentTab::externalEditIDChanged, this,
            [this] { applyExternalEdit(m_tab->externalEditID()); });
    connect(m_tab.data(), &DocumentTab::formChanged, this,
            [this] { m_typedBreak = typedBreakForm(m_tab->lineEnding()); });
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
    LineBreakMap::Parsed parsed;
    {
        // The core's bytes go before the text is cut into pieces.
        const std::string text = quietly([&] { return fullText(*m_tab->document()); }).value_or("");
        parsed = LineBreakMap::parse(QString::fromStdString(text), longestShownLine);
        m_utf8Length = static_cast<qsizetype>(text.size());
    }
    m_breaks = LineBreakMap();
    m_breaks.replace(0, 0, parsed.editorText.size(), parsed.breaks);
    forgetBreakMemos();
    parsed.breaks = {};
    ++m_textSerial;
    m_unchecked.reset();
    m_editsWhileLoading.clear();
    setUnloaded(std::move(parsed.editorText), 0, false);

    m_isFilling = true;
    m_document->setUndoRedoEnabled(false);
    QTextCursor all(m_document);
    all.select(QTextCursor::Document);
    all.removeSelectedText();
    m_document->setUndoRedoEnabled(true);
    m_isFilling = false;
    m_loadedLength = 0;
    appendUnloaded();
    placeCaret(0);
}

void EditorTextBridge::setUnloaded(QString text, qsizetype from, bool isEdit) {
    m_unloaded.clear();
    m_unloadedUnits = text.size() - from;
    m_unloadedIsEdit = isEdit;
    if (from == 0 && text.size() <= loadChunkUnits) {
        if (!text.isEmpty()) {
            m_unloaded.push_back(std::move(text));
        }
        return;
    }
    // Each piece is dropped once it is in the document, so the text waiting
    // shrinks as the document grows.
    while (from < text.size()) {
        const qsizetype to = pieceEnd(text, from, loadChunkUnits);
        m_unloaded.push_back(QStringView(text).mid(from, to - from).toString());
        from = to;
    }
}

void EditorTextBridge::appendUnloaded() {
    if (!isLoading() || !m_document) {
        return;
    }
    QString piece = std::move(m_unloaded.front());
    m_unloaded.pop_front();
    m_unloadedUnits -= piece.size();
    m_isFilling = true;
    QTextCursor end(m_document);
    end.movePosition(QTextCursor::End);
    if (m_unloadedIsEdit) {
        // The rest of a replacement: the same undo step as its start.
        end.joinPreviousEditBlock();
        end.insertText(piece);
        end.endEditBlock();
    } else {
        // Undo stays off (which clears the history): the text was never
        // typed. What was typed meanwhile gets its undo back at the end.
        m_document->setUndoRedoEnabled(false);
        end.insertText(piece);
        m_document->setUndoRedoEnabled(true);
    }
    m_isFilling = false;
    m_loadedLength += piece.size();
    piece = QString();
    if (isLoading()) {
        // What this turn freed (the piece, the places the document's
        // arrays grew out of) goes back at once: left in the heap's middle,
        // it would be taken over by those arrays as they grow further,
        // resident with stale bytes in room they never fill (6 MiB of a
        // 23 MB note).
        returnFreedMemory();
        m_loadMore.request();
        return;
    }
    m_unloadedIsEdit = false;
    redoEditsWithUndo();
    // A text loaded in pieces went through several copies of its size on
    // the way in (the core's bytes, their UTF-16 form, the pieces).
    if (m_loadedLength > loadChunkUnits) {
        returnFreedMemory();
    }
}

void EditorTextBridge::finishLoading() {
    m_loadMore.cancel();
    while (isLoading() && m_document) {
        appendUnloaded();
    }
    m_loadMore.cancel();
}

void EditorTextBridge::ensureLoaded(std::uint64_t coreOffset) {
    if (isLoading() && coreOffset > toCore(documentLength())) {
        finishLoading();
    }
}

void EditorTextBridge::beforeTyping() {
    if (m_unloadedIsEdit) {
        finishLoading();
    }
}

void EditorTextBridge::noteEditWhileLoading(qsizetype position, const QString& removed,
                                            const QString& inserted, bool grouped) {
    if (!isLoading() || m_unloadedIsEdit) {
        return;
    }
    const std::uint64_t group = grouped && m_explicitDepth > 0 ? m_groupSerial : 0;
    if (group != 0 && !m_editsWhileLoading.empty() && m_editsWhileLoading.back().group == group) {
        m_editsWhileLoading.back().edits.push_back({position, removed, inserted});
        return;
    }
    m_editsWhileLoading.push_back({{{position, removed, inserted}}, grouped, group});
}

void EditorTextBridge::redoEditsWithUndo() {
    if (m_editsWhileLoading.empty() || !m_document) {
        return;
    }
    const std::vector<StepWhileLoading> steps = std::exchange(m_editsWhileLoading, {});
    const auto selected = [this] {
        return m_caret ? m_caret->selectionRange()
                       : std::pair<qsizetype, qsizetype>{m_ownCaret.selectionStart(),
                                                         m_ownCaret.selectionEnd()};
    };
    const auto selection = selected();
    const auto change = [this](qsizetype position, qsizetype length, const QString& text,
                               QTextCursor& cursor) {
        cursor.setPosition(static_cast<int>(position));
        cursor.setPosition(static_cast<int>(position + length), QTextCursor::KeepAnchor);
        if (text.isEmpty()) {
            cursor.removeSelectedText();
        } else {
            cursor.insertText(text);
        }
    };
    m_isFilling = true;
    // Back to the text as loaded, undo off; the text stays the core's, so
    // nothing is recorded.
    m_document->setUndoRedoEnabled(false);
    QTextCursor cursor(m_document);
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        for (auto edit = step->edits.rbegin(); edit != step->edits.rend(); ++edit) {
            change(edit->position, edit->inserted.size(), edit->removed, cursor);
        }
    }
    m_document->setUndoRedoEnabled(true);
    // Then as they were made: typed edits as the view makes them (so runs
    // of keys merge as they do), replacements each in an edit block.
    for (const StepWhileLoading& step : steps) {
        QTextCursor made(m_document);
        if (step.grouped) {
            made.beginEditBlock();
        }
        for (const EditWhileLoading& edit : step.edits) {
            change(edit.position, edit.removed.size(), edit.inserted, made);
        }
        if (step.grouped) {
            made.endEditBlock();
        }
    }
    m_isFilling = false;
    if (selected() != selection) {
        if (m_caret) {
            m_caret->selectRange(selection.first, selection.second);
        } else {
            m_ownCaret.setPosition(static_cast<int>(selection.first));
            m_ownCaret.setPosition(static_cast<int>(selection.second), QTextCursor::KeepAnchor);
        }
    }
}

QString EditorTextBridge::coreText() const {
    if (!m_document) {
        return {};
    }
    QString text = m_document->toRawText();
    for (const QString& piece : m_unloaded) {
        text += piece;
    }
    return m_breaks.coreText(text);
}

EditorTextBridge::WorkerText EditorTextBridge::workerText() const {
    WorkerText text;
    text.m_core = m_tab->document();
    text.m_revision = quietly([&] { return m_tab->document()->revision(); }).value_or(0);
    text.m_pending = m_pendingEdits;
    text.m_breaks = m_breaks;
    text.m_length = documentLength() + m_unloadedUnits;
    return text;
}

std::optional<QString> EditorTextBridge::WorkerText::read() const {
    const auto unchanged = [&] {
        return quietly([&] { return m_core->revision(); }) == m_revision;
    };
    if (!unchanged()) {
        return std::nullopt;
    }
    std::optional<std::string> utf8 = quietly([&] { return fullText(*m_core); });
    if (!unchanged()) {
        return std::nullopt;
    }
    if (!utf8) {
        return QString();
    }
    QString text = QString::fromStdString(*utf8);
    utf8.reset();
    if (!m_pending.empty()) {
        text = withEdits(text, m_pending);
    }
    if (m_breaks.isEmpty()) {
        return text.replace(u'\n', blockSeparator);
    }
    return m_breaks.editorText(text, 0, m_length);
}

qsizetype EditorTextBridge::documentLength() const {
    return m_document ? m_document->characterCount() - 1 : 0;
}

std::uint64_t EditorTextBridge::coreLength() const {
    return toCore(documentLength() + m_unloadedUnits);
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
    if (!m_document) {
        return;
    }
    const int undoSteps = m_document->availableUndoSteps();
    const bool undoing = undoSteps < m_undoSteps;
    m_undoSteps = undoSteps;
    if (!m_isResyncing && !m_isFilling && m_explicitDepth == 0) {
        recordChange(position, removed, added, undoing);
    }
    // Any change but an Undo or Redo leaves nothing to redo.
    if (m_redoMemos > 0 && !m_document->isRedoAvailable()) {
        std::erase_if(m_breakMemos, [](const BreakMemo& memo) { return memo.forRedo; });
        m_memoBreaks = 0;
        for (const BreakMemo& memo : m_breakMemos) {
            m_memoBreaks += qsizetype(memo.breaks.size());
        }
        m_redoMemos = 0;
    }
}

void EditorTextBridge::recordChange(int position, int removed, int added, bool undoing) {
    // The change is reported after it happened and may reach over the
    // document's final separator, which is not part of its text.
    const qsizetype oldLength = m_loadedLength;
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
    // The text before is read by core offsets, which cannot fall inside a
    // surrogate pair: a change reported from inside one takes it whole (the
    // text around the change is the same before and after).
    if (start > 0 && m_document->characterAt(int(start - 1)).isHighSurrogate()) {
        --start;
    }
    if (newEnd < newLength && m_document->characterAt(int(newEnd)).isLowSurrogate()) {
        ++oldEnd;
        ++newEnd;
    }
    const QString before = textBefore(start, oldEnd);
    if (before.size() != oldEnd - start) {
        // The core's text is not the one the editor had.
        qCCritical(Log::divergence()).noquote() << "editor and core diverged; re-syncing from core";
        m_loadedLength = newLength;
        m_takeCoreText.request();
        return;
    }
    const QString after = documentText(start, newEnd);
    if (recordMove(start, before, after)) {
        return;
    }
    const auto [prefix, suffix] = commonEnds(before, after);
    if (prefix + suffix == before.size() && prefix + suffix == after.size()) {
        return; // formatting only
    }
    record(start + prefix, before.mid(prefix, before.size() - prefix - suffix),
           after.mid(prefix, after.size() - prefix - suffix), undoing);
}

// A change of the editor range starting at `position`: `removed` (editor
// text, as it stood) became `inserted` (editor text, whose separators
// take the typed form).
void EditorTextBridge::record(qsizetype position, const QString& removed, const QString& inserted,
                              bool undoing) {
    const std::vector<LineBreakMap::Break> breaks = breaksOfInserted(position, inserted, undoing);
    if (removed.contains(blockSeparator)) {
        BreakMemo memo = memoOf(removed, position);
        memo.forRedo = undoing;
        remember(std::move(memo));
    }
    recordEdit(position, removed, inserted, breaks);
}

bool EditorTextBridge::recordMove(qsizetype start, const QString& before, const QString& after) {
    if (before.size() != after.size() || before == after) {
        return false;
    }
    // Breaks all of the typed form come out the same either way.
    const BreakMemo forms = memoOf(before, start);
    if (forms.breaks.empty()) {
        return false;
    }
    const qsizetype length = before.size();
    const qsizetype turn = (before + before).indexOf(after, 1);
    if (turn <= 0 || turn >= length || before[turn].isLowSurrogate()) {
        return false;
    }
    // The shorter part is the one moved, from `from` in the text before to
    // `to` in the text after.
    const bool headMoved = turn <= length - turn;
    const qsizetype from = headMoved ? 0 : turn;
    const qsizetype to = headMoved ? length - turn : 0;
    const QString moved = before.mid(from, headMoved ? turn : length - turn);
    std::vector<LineBreakMap::Break> breaks = breaksIn(moved, m_typedBreak);
    takeForms(breaks, forms.breaks, -from);
    recordEdit(start + from, moved, QString(), {});
    recordEdit(start + to, QString(), moved, breaks);
    return true;
}

void EditorTextBridge::recordEdit(qsizetype position, const QString& removed,
                                  const QString& inserted,
                                  const std::vector<LineBreakMap::Break>& breaks) {
    const qsizetype end = position + removed.size();
    PendingEdit edit{.start = toCore(position), .end = toCore(end), .text = {}};
    m_utf8Length -= m_breaks.utf8Length(removed, position);
    m_breaks.replace(position, end, inserted.size(), breaks);
    const QString coreInserted = m_breaks.coreText(inserted, position);
    edit.text = coreInserted.toStdString();
    m_utf8Length += static_cast<qsizetype>(edit.text.size());
    m_loadedLength += inserted.size() - removed.size();
    noteEdited(position, removed.size(), inserted.size());
    ++m_textSerial;
    noteEditWhileLoading(position, removed, inserted, false);
    // Removing a cut changes only how the line is shown.
    if (edit.start == edit.end && edit.text.empty()) {
        return;
    }
    m_pendingEdits.push_back(std::move(edit));
    scheduleFlush();
}

EditorTextBridge::BreakMemo EditorTextBridge::memoOf(QStringView text, qsizetype position) const {
    BreakMemo memo{
        .position = position, .length = text.size(), .hash = addToHash(0, text), .breaks = {}};
    for (qsizetype i = text.indexOf(blockSeparator); i >= 0;
         i = text.indexOf(blockSeparator, i + 1)) {
        memo.holdsBreaks = true;
        const LineBreakMap::Form form = m_breaks.formAt(position + i);
        if (form != m_typedBreak) {
            memo.breaks.push_back({i, form});
        }
    }
    return memo;
}

EditorTextBridge::BreakMemo EditorTextBridge::memoOfDocument(qsizetype start, qsizetype end) const {
    BreakMemo memo{.position = start, .length = end - start, .hash = 0, .breaks = {}};
    for (QTextBlock block = m_document->findBlock(static_cast<int>(start));
         block.isValid() && block.position() < end; block = block.next()) {
        const QString text = block.text();
        const qsizetype separator = block.position() + text.size();
        const qsizetype from = std::max<qsizetype>(start, block.position());
        const qsizetype to = std::min(end, separator);
        if (to > from) {
            memo.hash =
                addToHash(memo.hash, QStringView(text).mid(from - block.position(), to - from));
        }
        if (separator < end) {
            memo.holdsBreaks = true;
            memo.hash = addToHash(memo.hash, QStringView(&blockSeparator, 1));
            const LineBreakMap::Form form = m_breaks.formAt(separator);
            if (form != m_typedBreak) {
                memo.breaks.push_back({separator - start, form});
            }
        }
    }
    return memo;
}

void EditorTextBridge::remember(BreakMemo memo) {
    if (!memo.holdsBreaks) {
        return;
    }
    m_memoBreaks += qsizetype(memo.breaks.size());
    m_redoMemos += memo.forRedo ? 1 : 0;
    m_breakMemos.push_back(std::move(memo));
    while (m_breakMemos.size() > 1 &&
           (m_breakMemos.size() > maxBreakMemos || m_memoBreaks > maxMemoBreaks)) {
        m_memoBreaks -= qsizetype(m_breakMemos.front().breaks.size());
        m_redoMemos -= m_breakMemos.front().forRedo ? 1 : 0;
        m_breakMemos.pop_front();
    }
}

std::vector<LineBreakMap::Break>
EditorTextBridge::breaksOfInserted(qsizetype position, QStringView inserted, bool undoing) {
    std::vector<LineBreakMap::Break> breaks = breaksIn(inserted, m_typedBreak);
    if (breaks.empty() || m_breakMemos.empty()) {
        return breaks;
    }
    // A memo holds when the text it was made of stands at its place again.
    // Only memos about as long as the text put in are read: an undo puts
    // back a stretch whole, and a break typed inside a long remembered
    // stretch must not cost reading it. The newest memo that holds gives
    // the forms of its stretch; older ones over the same text are of
    // earlier steps, still to be undone.
    const qsizetype end = position + inserted.size();
    const qsizetype length = documentLength();
    std::vector<std::pair<qsizetype, qsizetype>> taken;
    for (auto memo = m_breakMemos.end(); memo != m_breakMemos.begin();) {
        --memo;
        const qsizetype memoEnd = memo->position + memo->length;
        if (memo->forRedo == undoing || memo->position >= end || memoEnd <= position ||
            memoEnd > length || memo->length > 2 * inserted.size() + LineBreakMap::cutLength ||
            std::ranges::any_of(taken,
                                [&](const auto& span) {
                                    return memo->position < span.second && span.first < memoEnd;
                                }) ||
            memoOfDocument(memo->position, memoEnd).hash != memo->hash) {
            continue;
        }
        takeForms(breaks, memo->breaks, memo->position - position);
        taken.emplace_back(memo->position, memoEnd);
        const bool covers = memo->position <= position && memoEnd >= end;
        m_memoBreaks -= qsizetype(memo->breaks.size());
        m_redoMemos -= memo->forRedo ? 1 : 0;
        memo = m_breakMemos.erase(memo);
        if (covers) {
            break;
        }
    }
    return breaks;
}

void EditorTextBridge::noteReplacing(qsizetype start, qsizetype end, qsizetype insertedLength) {
    if (!m_replacing) {
        m_replacing =
            OpenReplacing{.start = start, .end = start, .length = 0, .hash = 0, .breaks = {}};
    }
    OpenReplacing& open = *m_replacing;
    // What the stretch takes in on either side has not changed in the group.
    if (start < open.start) {
        BreakMemo left = memoOfDocument(start, open.start);
        open.hash = left.hash * hashPower(open.length) + open.hash;
        open.holdsBreaks = open.holdsBreaks || left.holdsBreaks;
        for (auto kept = left.breaks.rbegin(); kept != left.breaks.rend(); ++kept) {
            open.breaks.push_front({start + kept->position, kept->form});
        }
        open.length += open.start - start;
        open.start = start;
    }
    if (end > open.end) {
        BreakMemo right = memoOfDocument(open.end, end);
        open.hash = open.hash * hashPower(right.length) + right.hash;
        open.holdsBreaks = open.holdsBreaks || right.holdsBreaks;
        // Positions in the text before the group.
        const qsizetype before = open.start + open.length;
        for (const LineBreakMap::Break& kept : right.breaks) {
            open.breaks.push_back({before + kept.position, kept.form});
        }
        open.length += end - open.end;
        open.end = end;
    }
    open.end += insertedLength - (end - start);
}

void EditorTextBridge::closeReplacing() {
    if (!m_replacing) {
        return;
    }
    OpenReplacing open = std::move(*m_replacing);
    m_replacing.reset();
    BreakMemo memo{.position = open.start,
                   .length = open.length,
                   .hash = open.hash,
                   .breaks = {},
                   .holdsBreaks = open.holdsBreaks};
    memo.breaks.reserve(open.breaks.size());
    for (const LineBreakMap::Break& kept : open.breaks) {
        memo.breaks.push_back({kept.position - open.start, kept.form});
    }
    remember(std::move(memo));
}

QString EditorTextBridge::textBefore(qsizetype start, qsizetype end) const {
    if (end <= start) {
        return {};
    }
    const QString core = pendingCoreText(m_pendingEdits.size(), toCore(start), toCore(end));
    return m_breaks.editorText(core, start, end);
}

QString EditorTextBridge::pendingCoreText(std::size_t count, std::uint64_t from,
                                          std::uint64_t to) const {
    // Edits wholly after the range leave it where it was, and those wholly
    // before it only move it: neither is a step deeper.
    while (to > from && count > 0) {
        // The edit made [start, start + inserted) of its text out of
        // [start, end) of the text before it.
        const PendingEdit& edit = m_pendingEdits[count - 1];
        const std::uint64_t insertedEnd = edit.start + utf16Length(edit.text);
        if (to <= edit.start) {
            --count;
        } else if (from >= insertedEnd) {
            from = from - (insertedEnd - edit.start) + (edit.end - edit.start);
            to = to - (insertedEnd - edit.start) + (edit.end - edit.start);
            --count;
        } else {
            break;
        }
    }
    if (to <= from) {
        return {};
    }
    if (count == 0) {
        return QString::fromStdString(
            quietly([&] { return m_tab->document()->slice(from, to); }).value_or(std::string()));
    }
    const PendingEdit& edit = m_pendingEdits[count - 1];
    const QString inserted = QString::fromStdString(edit.text);
    const std::uint64_t insertedEnd = edit.start + std::uint64_t(inserted.size());
    const auto before = [&](std::uint64_t offset) {
        return offset - std::uint64_t(inserted.size()) + (edit.end - edit.start);
    };
    QString text;
    if (from < edit.start) {
        text += pendingCoreText(count - 1, from, edit.start);
    }
    const std::uint64_t first = std::max(from, edit.start);
    text += QStringView(inserted).mid(qsizetype(first - edit.start),
                                      qsizetype(std::min(to, insertedEnd) - first));
    if (to > insertedEnd) {
        text += pendingCoreText(count - 1, before(insertedEnd), before(to));
    }
    return text;
}

void EditorTextBridge::replace(std::uint64_t start, std::uint64_t end, QStringView text) {
    replace(start, end, text, [&] { return text.toString().toStdString(); });
}

void EditorTextBridge::replace(std::uint64_t start, std::uint64_t end, QStringView text,
                               const std::function<std::string()>& utf8) {
    if (!m_document) {
        return;
    }
    // An edit of the loaded lines goes in while the rest loads.
    ensureLoaded(std::max(start, end));
    const qsizetype editorStart = toEditor(start);
    const qsizetype editorEnd = std::max(editorStart, toEditor(end));
    if (editorStart == editorEnd && text.isEmpty()) {
        return;
    }
    LineBreakMap::Parsed parsed = LineBreakMap::parse(text);
    PendingEdit edit{.start = toCore(editorStart), .end = toCore(editorEnd), .text = utf8()};
    // The whole text removed (a restore) is not copied to be measured.
    const qsizetype removedLength = editorEnd - editorStart;
    const bool removesAll = removedLength == documentLength() && !isLoading();
    // While the rest loads, the edit is kept to be made again.
    // Nothing is waiting to be recorded here: the document still holds the
    // text the replacement removes (reading it back through the turn's
    // pending edits would cost each of a Replace All's replacements all
    // those made before it).
    const QString removed = removesAll ? QString() : documentText(editorStart, editorEnd);
    const qsizetype removedUtf8 =
        removesAll ? m_utf8Length : m_breaks.utf8Length(removed, editorStart);
    // A long text put in up to the end (a restored note) goes into the
    // document as a note loads, a piece per turn of the event loop, each
    // piece joining the first one's undo step.
    const qsizetype insertedLength = parsed.editorText.size();
    const bool inPieces =
        !isLoading() && editorEnd == documentLength() && insertedLength > 2 * loadChunkUnits;
    const qsizetype firstEnd =
        inPieces ? pieceEnd(parsed.editorText, 0, loadChunkUnits) : insertedLength;
    const QStringView first = QStringView(parsed.editorText).left(firstEnd);

    const bool alone = m_explicitDepth == 0;
    noteReplacing(editorStart, editorEnd, first.size());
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
    m_loadedLength += first.size() - removedLength;
    noteEdited(editorStart, removedLength, insertedLength);
    ++m_textSerial;
    if (isLoading()) {
        // Inserted whole: a text cut in pieces happens only once loaded.
        noteEditWhileLoading(editorStart, removed, parsed.editorText, true);
    }
    m_pendingEdits.push_back(std::move(edit));
    scheduleFlush();
    if (alone) {
        closeReplacing();
    }
    if (inPieces) {
        setUnloaded(std::move(parsed.editorText), firstEnd, true);
        m_loadMore.request();
    }
}

QString EditorTextBridge::withTypedBreaks(QStringView text) const {
    return LineBreakMap::parse(text).editorText.replace(
        blockSeparator, LineBreakMap::text(m_typedBreak).toString());
}

EditorTextBridge::ExplicitEdits::ExplicitEdits(EditorTextBridge& bridge)
    : m_bridge(bridge), m_cursor(bridge.m_document) {
    if (m_bridge.m_explicitDepth == 0) {
        ++m_bridge.m_groupSerial;
    }
    ++m_bridge.m_explicitDepth;
    // Undoing the group puts the caret back where this cursor stands.
    m_cursor.setPosition(static_cast<int>(
        std::clamp<qsizetype>(bridge.caretPosition(), 0, bridge.documentLength())));
    m_cursor.beginEditBlock();
}

EditorTextBridge::ExplicitEdits::~ExplicitEdits() {
    // The document reports the group's changes as one, here: still ignored.
    m_cursor.endEditBlock();
    if (--m_bridge.m_explicitDepth == 0) {
        m_bridge.closeReplacing();
    }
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
    m_takeCoreText.cancel();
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
    forgetBreakMemos();
    m_loadedLength = documentLength();
    m_unchecked.reset();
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
        checkEditedRange();
        return;
    }
    finishLoading();
    const std::optional<std::string> core = quietly([&] { return fullText(*m_tab->document()); });
    if (!core) {
        return;
    }
    if (coreText().toStdString() == *core) {
        m_unchecked.reset();
        return;
    }
    qCCritical(Log::divergence()).noquote() << "editor and core diverged; re-syncing from core";
    resyncFromCore(*core);
}

void EditorTextBridge::checkEditedRange() {
    if (m_unchecked && (m_unchecked->second - m_unchecked->first > foregroundCheckBytes ||
                        m_unchecked->second > m_loadedLength)) {
        compareInBackground();
        return;
    }
    const std::optional<std::uint64_t> length =
        quietly([&] { return m_tab->document()->lenUtf16(); });
    if (!length) {
        return;
    }
    bool same = *length == coreLength();
    if (same && m_unchecked) {
        // Whole characters: the core reads none by half.
        auto [from, to] = *m_unchecked;
        if (from > 0 && m_document->characterAt(int(from - 1)).isHighSurrogate()) {
            --from;
        }
        if (to < m_loadedLength && m_document->characterAt(int(to)).isLowSurrogate()) {
            ++to;
        }
        const std::optional<std::string> core =
            quietly([&] { return m_tab->document()->slice(toCore(from), toCore(to)); });
        if (!core) {
            return;
        }
        same = m_breaks.coreText(documentText(from, to), from).toStdString() == *core;
    }
    if (same) {
        m_unchecked.reset();
        return;
    }
    qCCritical(Log::divergence()).noquote() << "editor and core diverged; re-syncing from core";
    resyncFromCore();
}

void EditorTextBridge::noteEdited(qsizetype position, qsizetype removed, qsizetype inserted) {
    if (!m_unchecked) {
        m_unchecked = {position, position + inserted};
        return;
    }
    // An end past the removed text moves with it; one inside it goes to its start.
    const auto moved = [&](qsizetype at) {
        return at >= position + removed ? at + inserted - removed : std::min(at, position);
    };
    m_unchecked = {std::min(moved(m_unchecked->first), position),
                   std::max(moved(m_unchecked->second), position + inserted)};
}

void EditorTextBridge::compareInBackground() {
    // What the worker compares: a copy of the loaded text, the rest still
    // to load (shared, not copied) and the break forms.
    struct Comparison {
        QString loaded;
        std::deque<QString> unloaded;
        LineBreakMap breaks;
        std::shared_ptr<api::FfiDocumentProtocol> core;
        std::optional<std::string> coreText;
        bool differs = false;
    };
    auto comparison = std::make_shared<Comparison>(Comparison{.loaded = m_document->toRawText(),
                                                              .unloaded = m_unloaded,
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
            c.differs = !sameText(c.loaded, c.unloaded, c.breaks, *c.coreText);
            if (!c.differs) {
                c.coreText.reset();
            }
        },
        [this, comparison, serial] {
            --m_comparisons;
            // Text typed since the copy was taken is compared again later.
            if (serial != m_textSerial || !m_document || m_dismantled) {
                return;
            }
            if (!comparison->differs) {
                m_unchecked.reset();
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
    // Loading stays out of the undo step.
    std::uint64_t reach = 0;
    for (const api::FfiReplacement& replacement : replacements) {
        reach = std::max({reach, replacement.start, replacement.end});
    }
    ensureLoaded(reach);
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
    m_takeCoreText.cancel();
    if (m_document) {
        disconnect(m_document, nullptr, this, nullptr);
    }
    disconnect(m_tab.data(), nullptr, this, nullptr);
}

} // namespace quillet::app
