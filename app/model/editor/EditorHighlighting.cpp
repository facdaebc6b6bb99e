#include "editor/EditorHighlighting.h"

#include "client/protocols.h"
#include "document/DocumentTab.h"
#include "editor/EditorTextBridge.h"
#include "editor/SpellChecker.h"
#include "support/CoreCalls.h"
#include "support/Log.h"

#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>

namespace quillet::app {
namespace {

using EditorRange = std::pair<qsizetype, qsizetype>;

// Sorted, overlapping and touching ranges joined.
std::vector<EditorRange> merged(std::vector<EditorRange> ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::vector<EditorRange> result;
    for (const EditorRange& range : ranges) {
        if (!result.empty() && range.first <= result.back().second) {
            result.back().second = std::max(result.back().second, range.second);
        } else {
            result.push_back(range);
        }
    }
    return result;
}

bool overlapsAny(const std::vector<EditorRange>& sorted, qsizetype start, qsizetype end) {
    const auto next = std::upper_bound(
        sorted.begin(), sorted.end(), start,
        [](qsizetype position, const EditorRange& range) { return position < range.second; });
    return next != sorted.end() && next->first < end;
}

} // namespace

qsizetype EditorHighlighting::longest(const std::vector<Painted>& ranges) {
    qsizetype result = 0;
    for (const Painted& range : ranges) {
        result = std::max(result, range.end - range.start);
    }
    return result;
}

EditorHighlighting::EditorHighlighting(EditorTextBridge& bridge, Scheduler& scheduler,
                                       QObject* parent, BackgroundWork& background)
    : QObject(parent), m_bridge(bridge), m_background(background), m_document(bridge.document()),
      m_pass(scheduler, this, std::chrono::milliseconds(0), [this] { applyHighlighting(); }),
      m_aheadAfterTyping(scheduler, this, aheadDelay) {
    if (m_document) {
        m_lineCount = m_document->blockCount();
        connect(m_document, &QTextDocument::contentsChange, this,
                &EditorHighlighting::onContentsChange);
    }
    connect(&bridge, &EditorTextBridge::editsSent, this, &EditorHighlighting::scheduleHighlighting);
    connect(&bridge, &EditorTextBridge::textReplaced, this, [this] {
        m_foldsFollowMoves = false;
        applyHighlighting();
    });
    // The core's text changed: its fences are parsed ahead again once typing
    // rests.
    for (auto changed : {&EditorTextBridge::editsSent, &EditorTextBridge::textReplaced}) {
        connect(&bridge, changed, this, [this] {
            stopParsingAhead();
            m_aheadWanted = false;
            m_aheadAfterTyping.restart([this] {
                m_aheadWanted = true;
                resumeParsingAhead();
            });
        });
    }
    DocumentTab* tab = bridge.tab().data();
    connect(tab, &DocumentTab::tocRetitled, this,
            [this](const std::vector<TocOutline::Index>& headings) {
                if (m_foldsFollowMoves) {
                    m_retitledSinceFolds.insert(m_retitledSinceFolds.end(), headings.begin(),
                                                headings.end());
                }
            });
    // Before the passes these changes ask for. A heading that came or went
    // may start or end a fold anywhere in the sections around it.
    for (auto changed : {&DocumentTab::tocChanged, &DocumentTab::foldedHeadingsChanged}) {
        connect(tab, changed, this, [this] { m_foldsFollowMoves = false; });
    }
    connect(tab, &DocumentTab::tocSpliced, this, [this] { m_foldsFollowMoves = false; });
    connect(tab, &DocumentTab::foldedHeadingsChanged, this, [this] { ++m_foldedChanges; });
    // Before the repaint the move asks for, so that it shows the fold open.
    connect(tab, &DocumentTab::cursorOffsetChanged, this, [this] { revealCaret({}); });
    for (auto changed : {&DocumentTab::focusModeEnabledChanged, &DocumentTab::foldedHeadingsChanged,
                         &DocumentTab::cursorOffsetChanged, &DocumentTab::tocGenerationChanged}) {
        connect(tab, changed, this, &EditorHighlighting::refreshFoldSignature);
    }
}

EditorHighlighting::~EditorHighlighting() {
    stopBackgroundParse();
    stopParsingAhead();
}

void EditorHighlighting::setSpellChecker(std::shared_ptr<SpellChecker> checker) {
    if (m_spellChecker == checker) {
        return;
    }
    m_spellChecker = std::move(checker);
    m_misspeltWords.clear();
    if (m_spellCheckingEnabled) {
        applyHighlighting();
    }
}

void EditorHighlighting::setSpellCheckingEnabled(bool enabled) {
    if (m_spellCheckingEnabled == enabled) {
        return;
    }
    m_spellCheckingEnabled = enabled;
    applyHighlighting();
}

void EditorHighlighting::respell() {
    m_misspeltWords.clear();
    if (m_spellCheckingEnabled && m_spellChecker) {
        applyHighlighting();
    }
}

void EditorHighlighting::scheduleHighlighting() {
    m_pass.request();
}

void EditorHighlighting::applyRequestedHighlighting() {
    if (m_pass.isPending()) {
        applyHighlighting();
    }
}

void EditorHighlighting::applyHighlighting() {
    if (!m_document || m_bridge.isFlushPending()) {
        return;
    }
    m_pass.cancel();
    const DocumentTab& tab = *m_bridge.tab();
    const std::uint64_t length = m_bridge.coreLength();
    const auto [top, bottom] =
        m_visibleText ? m_visibleText() : EditorRange{0, m_document->characterCount() - 1};
    const std::optional<Utf16Range> window =
        highlightWindow(m_bridge.toCore(top), m_bridge.toCore(bottom), length);
    if (!window) {
        return;
    }
    api::FfiHighlight highlight;
    try {
        highlight = windowHighlight(*window);
    } catch (const std::exception& error) {
        Log::failed(Log::editor(), u"highlight", error);
        return;
    }
    if (highlight.pending) {
        parseInBackground(*window);
    } else if (m_backgroundParse) {
        // The view moved where no more parsing is needed.
        stopBackgroundParse();
        m_backgroundParse.reset();
    }
    resumeParsingAhead();

    // Until the outline is read again after an edit, its offsets are those
    // of the text before it: the folds stay as made, their cursors having
    // followed the edit. (Read from the old offsets, a fold below removed
    // text would reach into the next heading's line and hide it, and open
    // the fold the caret then seemed to be in.)
    const bool foldsFollowOutline = !tab.isTocRefreshPending();
    const bool readsFolds = foldsFollowOutline && !foldsStillHold();
    // A long document has thousands of headings: the outline is read only
    // when focus mode or a fold needs it.
    const bool needsOutline =
        tab.focusModeEnabled() || (readsFolds && !tab.foldedHeadings().isEmpty());
    const std::vector<TocNode> nodes = needsOutline ? outlineNodes() : std::vector<TocNode>{};
    const std::vector<Utf16Range> dims = tab.focusModeEnabled()
                                             ? focusDimRanges(nodes, tab.cursorOffset(), length)
                                             : std::vector<Utf16Range>{};
    std::vector<std::uint64_t> foldHeadings;
    const std::vector<Utf16Range> folds =
        readsFolds ? foldRanges(
                         nodes, tab.foldedHeadings(), length,
                         [this](std::uint64_t from, std::uint64_t limit) {
                             return lineBreakAfter(from, limit);
                         },
                         &foldHeadings)
                   : std::vector<Utf16Range>{};

    const std::optional<EditorRange> oldWindow = m_window;
    const PaintedLists before = takePaintedLists();
    const qsizetype windowStart = m_bridge.toEditor(window->start);
    const qsizetype windowEnd = m_bridge.toEditor(window->end);
    m_appliedWindow = window;
    m_window = EditorRange{windowStart, windowEnd};

    for (const api::FfiHighlightSpan& span : highlight.spans) {
        if (span.start >= span.end) {
            continue;
        }
        const qsizetype start = m_bridge.toEditor(span.start);
        const qsizetype end = m_bridge.toEditor(span.end);
        if (start < end) {
            m_tokens.push_back({start, end, span.kind});
        }
    }
    std::stable_sort(m_tokens.begin(), m_tokens.end(),
                     [](const Painted& a, const Painted& b) { return a.start < b.start; });
    m_longestToken = longest(m_tokens);

    // Dimming is painted inside the window only; a scroll repaints.
    for (const Utf16Range& dim : dims) {
        const qsizetype start = std::max(windowStart, m_bridge.toEditor(dim.start));
        const qsizetype end = std::min(windowEnd, m_bridge.toEditor(dim.end));
        if (start < end) {
            m_dims.push_back({start, end, std::nullopt});
        }
    }

    for (const api::FfiTextRange& range : highlight.monospace) {
        const qsizetype start = m_bridge.toEditor(range.start);
        const qsizetype end = m_bridge.toEditor(range.end);
        if (start < end) {
            m_monospace.push_back({start, end, std::nullopt});
        }
    }
    m_longestMonospace = longest(m_monospace);

    m_misspelt = m_spellCheckingEnabled && m_spellChecker
                     ? misspellings(highlight.unspelled, windowStart, windowEnd)
                     : std::vector<Painted>{};
    m_longestMisspelling = longest(m_misspelt);

    repaintChanges(oldWindow, before);
    if (foldsFollowOutline) {
        // Checked, or read now.
        m_retitledSinceFolds.clear();
    }
    if (readsFolds) {
        // Until the folded headings change (opening the caret's fold, say).
        m_foldsFollowMoves = !m_bridge.isLoading();
        applyFolds(folds, std::move(foldHeadings));
        m_foldlessHeadings = foldlessHeadings(m_foldHeadings);
    }
}

std::vector<TocOutline::Index>
EditorHighlighting::foldlessHeadings(const std::vector<std::uint64_t>& withFolds) const {
    const DocumentTab& tab = *m_bridge.tab();
    const QSet<std::uint64_t>& folded = tab.foldedHeadings();
    std::vector<TocOutline::Index> foldless;
    if (folded.size() == qsizetype(withFolds.size())) {
        return foldless;
    }
    // Both in document order.
    const TocOutline& outline = tab.outline();
    auto next = withFolds.begin();
    for (TocOutline::Index at = 0; at < outline.headingCount(); ++at) {
        const std::uint64_t id = outline.blockId(at);
        if (next != withFolds.end() && *next == id) {
            ++next;
        } else if (folded.contains(id)) {
            foldless.push_back(at);
        }
    }
    return foldless;
}

bool EditorHighlighting::foldsStillHold() const {
    if (!m_foldsFollowMoves || m_bridge.isLoading()) {
        return false;
    }
    const TocOutline& outline = m_bridge.tab()->outline();
    const auto inOutline = [&](TocOutline::Index index) { return index < outline.headingCount(); };
    const auto read = [&](TocOutline::Index index) {
        return foldRanges({outline.heading(index)}, {outline.blockId(index)}, m_bridge.coreLength(),
                          [this](std::uint64_t from, std::uint64_t limit) {
                              return lineBreakAfter(from, limit);
                          });
    };
    // The fold the heading has, as a reading gives it and as it stands.
    const auto holds = [&](TocOutline::Index index) {
        const auto fold =
            std::find(m_foldHeadings.begin(), m_foldHeadings.end(), outline.blockId(index));
        if (fold == m_foldHeadings.end()) {
            return true;
        }
        const QTextCursor& cursor = m_foldCursors[std::size_t(fold - m_foldHeadings.begin())];
        const std::vector<Utf16Range> folds = read(index);
        return folds.size() == 1 &&
               editorFold(folds.front()) ==
                   std::optional(EditorRange{cursor.selectionStart(), cursor.selectionEnd()});
    };
    // A folded heading whose body was empty gains a fold once text goes
    // under it.
    for (const TocOutline::Index index : m_foldlessHeadings) {
        if (!inOutline(index)) {
            return false;
        }
        const std::vector<Utf16Range> folds = read(index);
        if (!folds.empty() && editorFold(folds.front())) {
            return false;
        }
    }
    // A retitled heading may start elsewhere in the text (text typed at its
    // line's start, a setext heading's lines split): its fold, and those of
    // the headings whose sections end at it, are checked.
    for (const TocOutline::Index index : m_retitledSinceFolds) {
        if (!inOutline(index) || !holds(index)) {
            return false;
        }
        const std::uint8_t level = outline.level(index);
        std::uint8_t between = std::numeric_limits<std::uint8_t>::max();
        for (TocOutline::Index before = index; before-- > 0 && outline.level(before) >= level;) {
            if (outline.level(before) < between && !holds(before)) {
                return false;
            }
            between = std::min(between, outline.level(before));
        }
    }
    return true;
}

EditorHighlighting::PaintedLists EditorHighlighting::takePaintedLists() {
    return {std::exchange(m_tokens, {}), std::exchange(m_dims, {}), std::exchange(m_misspelt, {}),
            std::exchange(m_monospace, {})};
}

void EditorHighlighting::repaintChanges(std::optional<EditorRange> old,
                                        const PaintedLists& before) {
    if (!old || !m_window || old->second < m_window->first || m_window->second < old->first) {
        m_dropped.clear();
        requestRepaint(old);
        return;
    }
    std::vector<EditorRange> changed = std::exchange(m_dropped, {});
    // Blocks across an end of the window that moved gain or lose styles.
    for (const auto end : {&EditorRange::first, &EditorRange::second}) {
        if ((*old).*end != (*m_window).*end) {
            changed.emplace_back(std::minmax((*old).*end, (*m_window).*end));
        }
    }
    // A key changes the stretches of its line alone: the other lines of the
    // window are not looked at again.
    const auto order = [](const Painted& a, const Painted& b) {
        const auto key = [](const Painted& p) {
            return std::tuple(p.start, p.end, p.token ? int(*p.token) : -1);
        };
        return key(a) < key(b);
    };
    const std::array<const std::vector<Painted>*, 4> after{&m_tokens, &m_dims, &m_misspelt,
                                                           &m_monospace};
    for (std::size_t list = 0; list < before.size(); ++list) {
        std::vector<Painted> was = before[list];
        std::vector<Painted> now = *after[list];
        std::sort(was.begin(), was.end(), order);
        std::sort(now.begin(), now.end(), order);
        std::vector<Painted> gone;
        std::vector<Painted> came;
        std::set_difference(was.begin(), was.end(), now.begin(), now.end(),
                            std::back_inserter(gone), order);
        std::set_difference(now.begin(), now.end(), was.begin(), was.end(),
                            std::back_inserter(came), order);
        changedStretches(gone, came, changed);
    }
    for (const EditorRange& range : merged(std::move(changed))) {
        emit repaintNeeded(range.first, range.second);
    }
}

void EditorHighlighting::changedStretches(const std::vector<Painted>& gone,
                                          const std::vector<Painted>& came,
                                          std::vector<EditorRange>& changed) {
    // A range that kept its style and one end (a fence's monospaced face, or
    // a comment, as a key lengthens them) changed only between its old and
    // new other end: the rest of its lines keep their styles.
    using End = std::pair<qsizetype, int>;
    const auto token = [](const Painted& p) { return p.token ? int(*p.token) : -1; };
    std::map<End, std::size_t> byStart;
    std::map<End, std::size_t> byEnd;
    for (std::size_t i = 0; i < came.size(); ++i) {
        byStart.try_emplace({came[i].start, token(came[i])}, i);
        byEnd.try_emplace({came[i].end, token(came[i])}, i);
    }
    std::vector<bool> paired(came.size(), false);
    const auto partner = [&](const std::map<End, std::size_t>& ends, End end) {
        const auto found = ends.find(end);
        if (found == ends.end() || paired[found->second]) {
            return std::optional<std::size_t>();
        }
        paired[found->second] = true;
        return std::optional(found->second);
    };
    for (const Painted& range : gone) {
        if (const auto same = partner(byStart, {range.start, token(range)})) {
            changed.emplace_back(std::minmax(range.end, came[*same].end));
        } else if (const auto other = partner(byEnd, {range.end, token(range)})) {
            changed.emplace_back(std::minmax(range.start, came[*other].start));
        } else {
            changed.emplace_back(range.start, range.end);
        }
    }
    for (std::size_t i = 0; i < came.size(); ++i) {
        if (!paired[i]) {
            changed.emplace_back(came[i].start, came[i].end);
        }
    }
}

api::FfiHighlight EditorHighlighting::windowHighlight(const Utf16Range& window) {
    const std::uint64_t revision = m_bridge.tab()->revision();
    if (m_reuseAnswer && m_answered && m_answered->window == window &&
        m_answered->textGeneration == m_textGeneration && m_answered->revision == revision &&
        m_answered->document == m_bridge.tab()->document().get()) {
        return m_answered->highlight;
    }
    m_answered.reset();
    api::FfiHighlight highlight;
    if (m_parsed && m_parsed->first == window) {
        highlight = std::move(m_parsed->second);
        m_parsed.reset();
    } else {
        highlight =
            m_bridge.tab()->document()->highlightPrepared(window.start, window.end, passFenceLines);
    }
    if (!highlight.pending) {
        m_answered = Answered{window, m_textGeneration, revision, m_bridge.tab()->document().get(),
                              highlight};
    }
    return highlight;
}

void EditorHighlighting::parseInBackground(const Utf16Range& window) {
    if (m_backgroundParse) {
        if (m_backgroundParse->window == window) {
            return;
        }
        // The view moved on: the parse so far stays with the core's document.
        stopBackgroundParse();
    }
    // The window's parse goes first; the parse ahead resumes after it.
    stopParsingAhead();
    auto parse = std::make_shared<BackgroundParse>();
    parse->window = window;
    parse->textGeneration = m_textGeneration;
    m_backgroundParse = parse;
    parseStep(parse);
}

// Bounded steps one after another on the worker: the core lets a call of the
// interface that waits for the document in between two of them. The task
// reports back now and then, so that a parse no longer wanted ends there.
void EditorHighlighting::parseStep(const std::shared_ptr<BackgroundParse>& parse) {
    auto work = [parse, document = m_bridge.tab()->document()](BackgroundWork::StopFlag stop) {
        for (int step = 0; step < backgroundStepsPerTask && !*stop; ++step) {
            try {
                api::FfiHighlight next = document->highlightStep(
                    parse->window.start, parse->window.end, backgroundFenceLines);
                if (!next.pending) {
                    parse->result = std::move(next);
                    return;
                }
                if (next.provisional && !parse->provisionalReported) {
                    parse->provisionalReported = true;
                    parse->provisional = std::move(next);
                    return;
                }
            } catch (const std::exception&) {
                // The pass that follows asks again and reports what fails.
                parse->failed = true;
                return;
            }
        }
    };
    parse->stop = m_background.run(this, std::move(work), [this, parse] {
        if (m_backgroundParse != parse) {
            return;
        }
        if (auto provisional = std::exchange(parse->provisional, std::nullopt);
            provisional && parse->textGeneration == m_textGeneration) {
            // Painted by the next pass; the exact parse goes on meanwhile.
            m_parsed.emplace(parse->window, std::move(*provisional));
            scheduleHighlighting();
        }
        if (!parse->result && !parse->failed && parse->textGeneration == m_textGeneration) {
            parseStep(parse);
            return;
        }
        m_backgroundParse.reset();
        if (parse->result && parse->textGeneration == m_textGeneration) {
            m_parsed.emplace(parse->window, std::move(*parse->result));
        }
        scheduleHighlighting();
        resumeParsingAhead();
    });
}

void EditorHighlighting::stopBackgroundParse() {
    if (m_backgroundParse) {
        *m_backgroundParse->stop = true;
    }
}

void EditorHighlighting::stopParsingAhead() {
    if (m_aheadParse) {
        *m_aheadParse->stop = true;
        m_aheadParse.reset();
    }
}

// Bounded steps, as for a window; the core remembers where the parse got to,
// so a stopped parse loses nothing.
void EditorHighlighting::resumeParsingAhead() {
    if (!m_aheadWanted || m_aheadParse || m_backgroundParse || !m_document) {
        return;
    }
    auto parse = std::make_shared<AheadParse>();
    m_aheadParse = parse;
    auto work = [parse, document = m_bridge.tab()->document()](BackgroundWork::StopFlag stop) {
        for (int step = 0; step < backgroundStepsPerTask && !*stop; ++step) {
            try {
                if (!document->highlightAhead(backgroundFenceLines)) {
                    parse->finished = true;
                    return;
                }
            } catch (const std::exception&) {
                // Left to the windows' own parses, which report what fails.
                parse->finished = true;
                return;
            }
        }
    };
    parse->stop = m_background.run(this, std::move(work), [this, parse] {
        if (m_aheadParse != parse) {
            return;
        }
        m_aheadParse.reset();
        if (parse->finished) {
            m_aheadWanted = false;
            return;
        }
        resumeParsingAhead();
    });
}

std::vector<TocNode> EditorHighlighting::outlineNodes() const {
    const DocumentTab& tab = *m_bridge.tab();
    const TocOutline& outline = tab.outline();
    const std::optional<TocOutline::Index> current =
        tab.focusModeEnabled() ? outline.at(tab.cursorOffset()) : std::nullopt;
    const QSet<std::uint64_t>& folded = tab.foldedHeadings();
    std::vector<TocNode> nodes;
    if (folded.isEmpty()) {
        if (current) {
            nodes.push_back(outline.heading(*current));
        }
        return nodes;
    }
    for (TocOutline::Index at = 0; at < outline.headingCount(); ++at) {
        if (at == current || folded.contains(outline.blockId(at))) {
            nodes.push_back(outline.heading(at));
        }
    }
    return nodes;
}

void EditorHighlighting::refreshFoldSignature() {
    const DocumentTab& tab = *m_bridge.tab();
    const FoldSignature signature =
        foldSignature(tab.focusModeEnabled(), !tab.foldedHeadings().isEmpty(), m_foldedChanges,
                      tab.cursorOffset(), tab.tocGeneration());
    if (signature == m_lastFoldSignature) {
        return;
    }
    m_lastFoldSignature = signature;
    // A caret move or a new outline changes no text: over the same window,
    // the core's last answer serves.
    const QScopedValueRollback reuse(m_reuseAnswer, true);
    applyHighlighting();
}

void EditorHighlighting::reset() {
    const std::optional<EditorRange> oldWindow = m_window;
    m_dropped.clear();
    m_appliedWindow.reset();
    m_window.reset();
    m_answered.reset();
    m_tokens.clear();
    m_dims.clear();
    m_misspelt.clear();
    m_monospace.clear();
    requestRepaint(oldWindow);
    applyFolds({}, {});
    m_lastFolded.clear();
    m_foldsFollowMoves = false;
}

void EditorHighlighting::requestRepaint(std::optional<EditorRange> old) {
    if (old && m_window && old->first <= m_window->second && m_window->first <= old->second) {
        emit repaintNeeded(std::min(old->first, m_window->first),
                           std::max(old->second, m_window->second));
        return;
    }
    if (old) {
        emit repaintNeeded(old->first, old->second);
    }
    if (m_window) {
        emit repaintNeeded(m_window->first, m_window->second);
    }
}

const std::vector<WordRange>& EditorHighlighting::misspeltWords(const QString& line) {
    if (const auto known = m_misspeltWords.constFind(line); known != m_misspeltWords.cend()) {
        return *known;
    }
    if (m_misspeltWords.size() >= 20'000) {
        m_misspeltWords.clear();
    }
    std::vector<WordRange> wrong;
    for (const WordRange& word : checkableWords(line)) {
        if (!m_spellChecker->isCorrect(QStringView(line).mid(word.start, word.length))) {
            wrong.push_back(word);
        }
    }
    return *m_misspeltWords.insert(line, std::move(wrong));
}

std::vector<EditorHighlighting::Painted>
EditorHighlighting::misspellings(const std::vector<api::FfiTextRange>& unspelled,
                                 qsizetype windowStart, qsizetype windowEnd) {
    // The core says what is no prose (code, links' addresses, character
    // references, literal blocks).
    std::vector<EditorRange> hidden;
    hidden.reserve(unspelled.size());
    for (const api::FfiTextRange& range : unspelled) {
        if (range.start < range.end) {
            hidden.emplace_back(m_bridge.toEditor(range.start), m_bridge.toEditor(range.end));
        }
    }
    hidden = merged(std::move(hidden));

    std::vector<Painted> result;
    for (QTextBlock block = m_document->findBlock(int(windowStart));
         block.isValid() && block.position() < windowEnd; block = block.next()) {
        const qsizetype base = block.position();
        for (const WordRange& word : misspeltWords(block.text())) {
            const qsizetype start = base + word.start;
            const qsizetype end = start + word.length;
            if (start >= windowStart && end <= windowEnd && !overlapsAny(hidden, start, end)) {
                result.push_back({start, end, std::nullopt});
            }
        }
    }
    return result;
}

std::vector<BlockStyle> EditorHighlighting::blockStyles(qsizetype blockPosition,
                                                        qsizetype blockLength) const {
    std::vector<BlockStyle> styles;
    if (!m_window || blockLength <= 0) {
        return styles;
    }
    const qsizetype blockEnd = blockPosition + blockLength;
    if (blockEnd <= m_window->first || blockPosition >= m_window->second) {
        return styles;
    }
    // The painted ranges meeting the block, and the points where a style
    // may change.
    std::vector<qsizetype> cuts{0, blockLength};
    std::vector<const Painted*> tokens;
    std::vector<const Painted*> dims;
    std::vector<const Painted*> misspelt;
    std::vector<const Painted*> monospace;
    // Each list is ordered by start, and no range is longer than the list's
    // longest, so the search starts where a range could first reach the block.
    const auto collect = [&](const std::vector<Painted>& ranges, qsizetype reach,
                             std::vector<const Painted*>& into) {
        auto range = std::lower_bound(
            ranges.begin(), ranges.end(), blockPosition - reach,
            [](const Painted& painted, qsizetype position) { return painted.start < position; });
        for (; range != ranges.end() && range->start < blockEnd; ++range) {
            if (range->end > blockPosition) {
                into.push_back(&*range);
                cuts.push_back(std::clamp(range->start - blockPosition, qsizetype(0), blockLength));
                cuts.push_back(std::clamp(range->end - blockPosition, qsizetype(0), blockLength));
            }
        }
    };
    collect(m_tokens, m_longestToken, tokens);
    collect(m_dims, std::numeric_limits<qsizetype>::max() / 2, dims);
    collect(m_misspelt, m_longestMisspelling, misspelt);
    collect(m_monospace, m_longestMonospace, monospace);
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const qsizetype from = blockPosition + cuts[i];
        const qsizetype to = blockPosition + cuts[i + 1];
        const auto covers = [&](const Painted* range) {
            return range->start <= from && range->end >= to;
        };
        BlockStyle style{cuts[i], cuts[i + 1] - cuts[i], std::nullopt, false, false, false};
        for (const Painted* token : tokens) {
            if (covers(token)) {
                style.token = token->token;
            }
        }
        style.dimmed = std::any_of(dims.begin(), dims.end(), covers);
        style.misspelt = std::any_of(misspelt.begin(), misspelt.end(), covers);
        style.monospace = std::any_of(monospace.begin(), monospace.end(), covers);
        if (!style.token && !style.dimmed && !style.misspelt && !style.monospace) {
            continue;
        }
        if (!styles.empty() && styles.back().start + styles.back().length == style.start &&
            styles.back().token == style.token && styles.back().dimmed == style.dimmed &&
            styles.back().misspelt == style.misspelt &&
            styles.back().monospace == style.monospace) {
            styles.back().length += style.length;
        } else {
            styles.push_back(style);
        }
    }
    return styles;
}

void EditorHighlighting::onContentsChange(int position, int removed, int added) {
    ++m_textGeneration;
    m_parsed.reset();
    if (m_backgroundParse) {
        // Its window is of the old text: it stops at its next step, and
        // what it leads to is another pass.
        stopBackgroundParse();
    }
    const qsizetype changeEnd = qsizetype(position) + removed;
    const qsizetype delta = qsizetype(added) - removed;
    // Ranges before the change stay, ranges after it move; the others are
    // dropped or, for stretches, stretched over the new text.
    const auto moved = [&](qsizetype& start, qsizetype& end) {
        if (end <= position) {
            return true;
        }
        if (start >= changeEnd) {
            start += delta;
            end += delta;
            return true;
        }
        return false;
    };
    const auto stretched = [&](qsizetype& start, qsizetype& end) {
        if (!moved(start, end)) {
            start = std::min<qsizetype>(start, position);
            end = end >= changeEnd ? end + delta : qsizetype(position) + added;
        }
    };
    for (EditorRange& range : m_dropped) {
        stretched(range.first, range.second);
    }
    // Text typed inside a token, or at the end of one that runs to the end
    // of its line (a comment, say), mostly takes its colour: the token
    // stretches over it, so that the line is laid out with the colours the
    // pass will most likely bring, and only once. A guess that proves wrong
    // differs from the pass's answer and is repainted then.
    const QTextBlock changed = m_document->findBlock(position);
    const qsizetype lineEnd = changed.position() + changed.length() - 1;
    const bool withinLine = position + added <= lineEnd;
    const auto continues = [&](const Painted& range) {
        return withinLine && range.start < position &&
               (range.end > changeEnd || (range.end == changeEnd && position + added == lineEnd));
    };
    std::erase_if(m_tokens, [&](Painted& token) {
        if (continues(token)) {
            token.end += delta;
            m_longestToken = std::max(m_longestToken, token.end - token.start);
            return false;
        }
        if (moved(token.start, token.end)) {
            return false;
        }
        stretched(token.start, token.end);
        m_dropped.emplace_back(token.start, token.end);
        return true;
    });
    std::erase_if(m_misspelt, [&](Painted& word) {
        if (moved(word.start, word.end)) {
            return false;
        }
        stretched(word.start, word.end);
        m_dropped.emplace_back(word.start, word.end);
        return true;
    });
    // Dimming, and the monospaced face of code being typed in or continued
    // at its line's end, stretch over the new text until the next pass.
    for (std::vector<Painted>* ranges : {&m_dims, &m_monospace}) {
        for (Painted& range : *ranges) {
            if (continues(range)) {
                range.end += delta;
            } else {
                stretched(range.start, range.end);
            }
        }
    }
    m_longestMonospace = longest(m_monospace);
    if (m_window) {
        stretched(m_window->first, m_window->second);
    }
    if (!m_layingOutFolds) {
        followFolds(position, added);
    }
}

void EditorHighlighting::followFolds(qsizetype position, qsizetype added) {
    const int lineCount = m_document->blockCount();
    bool linesChanged =
        std::exchange(m_lineCount, lineCount) != lineCount || added > maxScannedChange;
    for (qsizetype at = position; at < position + added && !linesChanged; ++at) {
        linesChanged = isLineBreak(m_document->characterAt(int(at)));
    }
    if (m_foldCursors.empty()) {
        return;
    }
    // Text at a fold's edge may belong either side of it: spaces typed
    // before the next heading's mark are the heading's.
    const auto touched = [&](qsizetype at) { return at >= position && at <= position + added; };
    // A line made or removed may make or end a heading's line (a setext
    // heading's text, say).
    if (linesChanged ||
        std::any_of(m_foldCursors.begin(), m_foldCursors.end(), [&](const QTextCursor& fold) {
            return touched(fold.selectionStart()) || touched(fold.selectionEnd());
        })) {
        m_foldsFollowMoves = false;
        // Even for text typed over with the same text, which the core never hears of.
        scheduleHighlighting();
    }
    if (linesChanged) {
        refoldLines(position, added);
    }
}

void EditorHighlighting::refoldLines(qsizetype position, qsizetype added) {
    const QTextBlock first = m_document->findBlock(int(position));
    const qsizetype last = m_document->findBlock(int(position + added)).position();
    // The folds reaching into those lines, by start.
    std::vector<EditorRange> folds;
    for (const QTextCursor& fold : m_foldCursors) {
        if (fold.selectionStart() <= last && fold.selectionEnd() > first.position()) {
            folds.emplace_back(fold.selectionStart(), fold.selectionEnd());
        }
    }
    std::sort(folds.begin(), folds.end());
    auto next = folds.begin();
    qsizetype hiddenUntil = 0;
    // The layout reads them once this change is told.
    for (QTextBlock block = first; block.isValid() && block.position() <= last;
         block = block.next()) {
        for (; next != folds.end() && next->first <= block.position(); ++next) {
            hiddenUntil = std::max(hiddenUntil, next->second);
        }
        block.setVisible(block.position() >= hiddenUntil);
    }
}

std::optional<std::uint64_t> EditorHighlighting::lineBreakAfter(std::uint64_t from,
                                                                std::uint64_t limit) const {
    const QTextBlock block = m_document->findBlock(int(m_bridge.toEditor(from)));
    if (!block.isValid()) {
        return std::nullopt;
    }
    const QString text = block.text();
    for (qsizetype i = m_bridge.toEditor(from) - block.position(); i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            const std::uint64_t at = m_bridge.toCore(block.position() + i);
            return at < limit ? std::optional(at + 1) : std::nullopt;
        }
    }
    if (!block.next().isValid() || m_bridge.toCore(block.position() + text.size()) >= limit) {
        return std::nullopt;
    }
    return m_bridge.toCore(block.next().position());
}

std::vector<Utf16Range> EditorHighlighting::appliedFolds() const {
    std::vector<Utf16Range> folds;
    folds.reserve(m_foldCursors.size());
    for (const QTextCursor& fold : m_foldCursors) {
        folds.push_back(
            {m_bridge.toCore(fold.selectionStart()), m_bridge.toCore(fold.selectionEnd())});
    }
    return folds;
}

std::vector<FoldMark> EditorHighlighting::foldMarks(qsizetype from, qsizetype to) const {
    // A body starts on the line after its heading's: the heading's line
    // ends just before it. The folds lie in document order.
    const auto lineEnd = [](const QTextCursor& fold) {
        return std::max<qsizetype>(0, fold.selectionStart() - 1);
    };
    const std::size_t count = std::min(m_foldCursors.size(), m_foldHeadings.size());
    std::vector<FoldMark> marks;
    for (std::size_t i = std::size_t(
             std::partition_point(m_foldCursors.begin(), m_foldCursors.begin() + qsizetype(count),
                                  [&](const QTextCursor& fold) { return lineEnd(fold) < from; }) -
             m_foldCursors.begin());
         i < count && lineEnd(m_foldCursors[i]) <= to; ++i) {
        marks.push_back({lineEnd(m_foldCursors[i]), m_foldHeadings[i]});
    }
    return marks;
}

std::optional<EditorRange> EditorHighlighting::editorFold(const Utf16Range& fold) const {
    const qsizetype start = m_bridge.toEditor(fold.start);
    qsizetype end = m_bridge.toEditor(fold.end);
    // A section ends where the next heading's line starts: an indented
    // heading's mark stands further in.
    if (m_document && end < m_document->characterCount() - 1) {
        end = m_document->findBlock(int(end)).position();
    }
    return start < end ? std::optional(EditorRange{start, end}) : std::nullopt;
}

void EditorHighlighting::applyFolds(const std::vector<Utf16Range>& folds,
                                    std::vector<std::uint64_t> headings) {
    std::vector<EditorRange> wanted;
    std::vector<std::uint64_t> foldHeadings;
    for (std::size_t i = 0; i < folds.size() && i < headings.size(); ++i) {
        if (const std::optional<EditorRange> fold = editorFold(folds[i])) {
            wanted.push_back(*fold);
            foldHeadings.push_back(headings[i]);
        }
    }
    headings = std::move(foldHeadings);
    std::vector<EditorRange> current;
    for (const QTextCursor& cursor : m_foldCursors) {
        current.emplace_back(cursor.selectionStart(), cursor.selectionEnd());
    }
    // Folded now, not at the last look: a heading folded while its body was
    // empty, which text typed under it then gives a fold, was not; the
    // caret typing there opens that fold, as a move into it does.
    QSet<std::uint64_t> justFolded;
    for (std::uint64_t heading : headings) {
        if (!m_lastFolded.contains(heading)) {
            justFolded.insert(heading);
        }
    }
    m_lastFolded = m_bridge.tab()->foldedHeadings();
    m_foldHeadings = std::move(headings);
    if (wanted == current || !m_document) {
        return;
    }
    FoldedSpan changed;
    for (const EditorRange& range : current) {
        changed.take(setFoldedBlocks(range.first, range.second, false));
    }
    m_foldCursors.clear();
    // A cursor placed outside an edit block lays out the block it ends in,
    // to know where its caret would be drawn: two lines shaped per fold, a
    // hidden one among them. These cursors only keep their range; the block
    // changes no text and records no undo step.
    QTextCursor batch(m_document);
    batch.beginEditBlock();
    for (const EditorRange& range : wanted) {
        changed.take(setFoldedBlocks(range.first, range.second, true));
        QTextCursor cursor(m_document);
        cursor.setPosition(int(range.second));
        cursor.setPosition(int(range.first), QTextCursor::KeepAnchor);
        // Text typed at the body's start is the body's.
        cursor.setKeepPositionOnInsert(true);
        m_foldCursors.push_back(cursor);
    }
    batch.endEditBlock();
    layOutAgain(changed);
    revealCaret(justFolded);
}

void EditorHighlighting::revealCaret(const QSet<std::uint64_t>& justFolded) {
    if (!m_document || m_foldCursors.empty()) {
        return;
    }
    const DocumentTab& tab = *m_bridge.tab();
    const qsizetype caret = m_bridge.toEditor(std::min(tab.cursorOffset(), m_bridge.coreLength()));
    const QTextBlock caretBlock = m_document->findBlock(int(caret));
    if (!caretBlock.isValid() || caretBlock.isVisible()) {
        return;
    }
    // A fold hides the blocks that start inside it (setFoldedBlocks).
    std::optional<qsizetype> newFold;
    std::vector<std::size_t> oldFolds;
    for (std::size_t i = 0; i < m_foldCursors.size(); ++i) {
        const qsizetype start = m_foldCursors[i].selectionStart();
        if (caretBlock.position() < start ||
            caretBlock.position() >= m_foldCursors[i].selectionEnd()) {
            continue;
        }
        if (justFolded.contains(m_foldHeadings[i])) {
            newFold = std::min(newFold.value_or(start), start);
        } else {
            oldFolds.push_back(i);
        }
    }
    if (newFold) {
        QTextBlock hidden = m_document->findBlock(int(*newFold));
        if (hidden.position() < *newFold) {
            hidden = hidden.next();
        }
        const QTextBlock heading = hidden.previous();
        if (heading.isValid()) {
            m_bridge.moveCaret(heading.position() + heading.length() - 1);
        }
        return;
    }
    if (oldFolds.empty()) {
        return;
    }
    // Opened at once, even while a pass waits for edits on their way.
    QSet<std::uint64_t> folded = tab.foldedHeadings();
    FoldedSpan changed;
    for (auto i = oldFolds.rbegin(); i != oldFolds.rend(); ++i) {
        const auto at = std::ptrdiff_t(*i);
        changed.take(setFoldedBlocks(m_foldCursors[*i].selectionStart(),
                                     m_foldCursors[*i].selectionEnd(), false));
        folded.remove(m_foldHeadings[*i]);
        m_foldCursors.erase(m_foldCursors.begin() + at);
        m_foldHeadings.erase(m_foldHeadings.begin() + at);
    }
    // Folds around the opened one may still hide other blocks of it.
    for (std::size_t i = 0; i < m_foldCursors.size(); ++i) {
        changed.take(setFoldedBlocks(m_foldCursors[i].selectionStart(),
                                     m_foldCursors[i].selectionEnd(), true));
    }
    layOutAgain(changed);
    m_bridge.tab()->setFoldedHeadings(std::move(folded));
}

std::optional<EditorHighlighting::FoldedSpan>
EditorHighlighting::setFoldedBlocks(qsizetype from, qsizetype to, bool hidden) {
    QTextBlock block = m_document->findBlock(int(from));
    if (hidden && block.isValid() && block.position() < from) {
        block = block.next();
    }
    if (!block.isValid() || block.position() >= to) {
        return std::nullopt;
    }
    FoldedSpan span{.start = block.position(), .end = block.position()};
    for (; block.isValid() && block.position() < to; block = block.next()) {
        block.setVisible(!hidden);
        span.end = block.position() + block.length();
    }
    return span;
}

void EditorHighlighting::layOutAgain(const FoldedSpan& span) {
    const qsizetype end = std::min<qsizetype>(span.end, m_document->characterCount());
    if (span.start < end) {
        // Without touching text or undo history.
        const QScopedValueRollback layingOut(m_layingOutFolds, true);
        m_document->markContentsDirty(int(span.start), int(end - span.start));
    }
}

} // namespace quillet::app
