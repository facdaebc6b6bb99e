/*
 * Keeps the matches of a search text in step with an editor's document and moves the selection
 * between them. A changed text or option leads to recount, which searches short documents at once
 * and long ones on a worker; takeCount stores the result, and a move that was waiting is then
 * performed. Later edits arrive in onContentsChange and are worked into the sorted m_matches by
 * applyChange, or cause a new count. Counting stops at countCap; past m_countedEnd the text is
 * searched only when asked for. Positions here are the editor's and are converted by the bridge on
 * the way to and from the core.
 */
#include "editor/TextSearch.h"

#include "editor/EditorTextBridge.h"

#include <QLocale>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace quillet::app {
namespace {

QString cappedCount() {
    // The English locale fixes the digit grouping whatever the system's language is: 10000 would
    // read "10,000+".
    return QLocale(QLocale::English).toString(TextSearch::countCap) + u'+';
}

} // namespace

TextSearch::TextSearch(EditorTextBridge& bridge, BackgroundWork& background, QObject* parent)
    : QObject(parent), m_bridge(bridge), m_background(background), m_document(bridge.document()) {
    if (m_document) {
        connect(m_document, &QTextDocument::contentsChange, this, &TextSearch::onContentsChange);
    }
    connect(&bridge, &EditorTextBridge::textReplaced, this, [this] {
        if (m_isShown) {
            recount();
        }
    });
}

TextSearch::~TextSearch() {
    // Raises the stop flag, so that a worker still searching ends at its next slice.
    cancelCount();
}

void TextSearch::setSearchText(QString text) {
    if (text == m_searchText) {
        return;
    }
    m_searchText = std::move(text);
    emit searchTextChanged();
    const auto [start, end] = selection();
    Q_UNUSED(end);
    // The search starts at the selection's start, not its end, so that typing on, from "ca" to
    // "cat", can stay on the match already selected.
    m_moveFrom = start;
    m_pendingMove = Move::fromSelectionStart;
    recount();
}

void TextSearch::setReplaceText(QString text) {
    if (text != m_replaceText) {
        m_replaceText = std::move(text);
        emit replaceTextChanged();
    }
}

void TextSearch::setCaseSensitive(bool sensitive) {
    if (m_options.caseSensitive != sensitive) {
        m_options.caseSensitive = sensitive;
        emit optionsChanged();
        recount();
    }
}

void TextSearch::setWholeWords(bool whole) {
    if (m_options.wholeWords != whole) {
        m_options.wholeWords = whole;
        emit optionsChanged();
        recount();
    }
}

void TextSearch::setShown(bool shown) {
    if (m_isShown == shown) {
        return;
    }
    m_isShown = shown;
    emit isShownChanged();
    if (shown) {
        recount();
    } else {
        // Hidden, the matches are not followed through edits.
        cancelCount();
        m_counted = false;
        m_pendingMove = Move::none;
        m_matches.clear();
        m_capped = false;
        emit matchesChanged();
    }
}

void TextSearch::recount() {
    // An older count must be dropped first, as its result belongs to the previous query or
    // options. m_pendingMove is kept, so a waiting move is carried over to the new count.
    cancelCount();
    m_query = searchableQuery(m_searchText);
    m_counted = false;
    if (!m_document || m_query.isEmpty()) {
        m_pendingMove = Move::none;
        setMatches({});
        return;
    }
    // The whole text is searched, so it must all be there.
    m_bridge.finishLoading();
    // Revision and length are read after loading has finished, so they describe the text that is
    // searched. onContentsChange ignores signals that leave this revision unchanged.
    m_revision = m_document->revision();
    const qsizetype length = documentLength();
    if (length <= foregroundUnits) {
        // Has to be set before perform, which would otherwise store the move and call recount
        // again.
        m_counted = true;
        takeCount(
            findMatches(m_document->toRawText(), m_query, m_options, 0, -1, nullptr, countCap),
            length);
        emit matchesChanged();
        perform(std::exchange(m_pendingMove, Move::none));
        return;
    }
    auto count = std::make_shared<Count>();
    count->textEnd = length;
    // m_count marks the count that is wanted. The finishing callback compares its own `count` with
    // it and leaves quietly when another has taken over or it was cancelled.
    m_count = count;
    m_changedWhileCounting.reset();
    m_matches.clear();
    m_capped = false;
    emit matchesChanged();
    count->stop = m_background.run(
        this,
        [count, text = m_bridge.workerText(), query = m_query,
         options = m_options](BackgroundWork::StopFlag stop) {
            const std::optional<QString> read = text.read();
            if (!read) {
                count->stale = true;
                return;
            }
            count->result = findMatches(*read, query, options, 0, -1, stop.get(), countCap);
        },
        [this, count] {
            if (m_count != count) {
                return;
            }
            m_count.reset();
            if (count->stale) {
                // The text was sent on before it was read: read it again.
                recount();
                return;
            }
            takeCount(std::move(count->result), count->textEnd);
            // The result describes the text as it was when the count began, so the edits made
            // since are applied to it as one change. Only then is m_counted set.
            if (const std::optional<Changed> changed = std::exchange(m_changedWhileCounting, {});
                changed && !applyChange(*changed)) {
                recount();
                return;
            }
            m_counted = true;
            emit matchesChanged();
            perform(std::exchange(m_pendingMove, Move::none));
        });
}

void TextSearch::cancelCount() {
    if (m_count) {
        *m_count->stop = true;
        m_count.reset();
    }
}

void TextSearch::onContentsChange(int position, int removed, int added) {
    if (m_query.isEmpty() || !m_document || m_document->revision() == m_revision) {
        return;
    }
    m_revision = m_document->revision();
    if (m_count) {
        if (!m_changedWhileCounting) {
            // `start` and `end` bound the changed stretch in the new text, and `delta` is its
            // growth; the end in the old text is therefore `end - delta`.
            m_changedWhileCounting = Changed{position, position + added, added - removed};
        } else {
            Changed& changed = *m_changedWhileCounting;
            // Merges two edits into one stretch covering both. Inserting 3 units at 10 gives 10 to
            // 13 with delta 3; removing 2 at 20 then gives an end of max(13, 22) - 2 = 20 and
            // delta 1, so the old end is 19.
            changed.end = std::max<qsizetype>(changed.end, position + removed) + added - removed;
            changed.start = std::min<qsizetype>(changed.start, position);
            changed.delta += added - removed;
        }
        return;
    }
    // Nothing is held that could go out of date; the next recount reads the text as it is then.
    if (!m_counted) {
        return;
    }
    if (!m_isShown) {
        // Not followed while hidden: counted again when next needed.
        m_counted = false;
        return;
    }
    if (!applyChange(Changed{position, position + added, added - removed})) {
        recount();
        return;
    }
}

// Repairs m_matches around one edit instead of searching everything again. Returns false when the
// stretch is too large for that; m_countedEnd may have moved by then, so the caller must recount.
bool TextSearch::applyChange(const Changed& changed) {
    const qsizetype length = m_query.size();
    if (m_capped) {
        // Past the counted matches nothing is held; before them the counted
        // end moves with the text.
        if (changed.start >= m_countedEnd) {
            return true;
        }
        m_countedEnd = std::max<qsizetype>(changed.end, m_countedEnd + changed.delta);
    }
    // Whole words look one character beyond a match.
    const qsizetype reach = length + (m_options.wholeWords ? 1 : 0);
    const qsizetype total = documentLength();
    const qsizetype from = std::max<qsizetype>(0, changed.start - reach);
    const qsizetype to = std::min(total, changed.end + reach);
    if (to - from > maxLocalUnits + 2 * reach) {
        return false;
    }
    // Matches reaching into the changed stretch (old positions) go; those
    // after it move.
    const qsizetype oldEnd = changed.end - changed.delta;
    // With a length of 3 and a change at 10, matches starting at 8 or later go, as the one at 8
    // covers 8 to 10. With whole words it is 7 or later, because the unit after that match is the
    // one at 10.
    const auto first =
        std::lower_bound(m_matches.begin(), m_matches.end(), changed.start - reach + 1);
    // A match starting right at the old end is only moved, unless whole words are asked for: then
    // the unit before it has changed and it is checked again.
    const auto last = std::lower_bound(first, m_matches.end(), oldEnd + reach - length);
    // Copied before the erase, to be compared with what is found again.
    const std::vector<qsizetype> dropped(first, last);
    const auto kept = m_matches.erase(first, last);
    for (auto it = kept; it != m_matches.end(); ++it) {
        *it += changed.delta;
    }
    // The neighbourhood searched again, with a character of context on each
    // side for whole words.
    const qsizetype context = from > 0 ? 1 : 0;
    const QString text = documentText(from - context, std::min(total, to + 1));
    std::vector<qsizetype> found =
        findMatches(text, m_query, m_options, context, context + (to - from));
    // Bounds set by the neighbours that were kept: a found match must not overlap them. With a
    // kept match at 4 of length 2, `before` is 6 and one found at 5 is dropped. Without a
    // neighbour, -1 and total + 1 exclude nothing.
    const qsizetype before = kept == m_matches.begin() ? -1 : *(kept - 1) + length;
    const qsizetype after = kept == m_matches.end() ? total + 1 : *kept;
    std::erase_if(found, [&](qsizetype& match) {
        match += from - context;
        return match < before || match + length > after;
    });
    dropMatchesOverCuts(found);
    // The dropped matches are compared at the places the edit moved them to. If the same ones are
    // found again no signal is sent, even though later matches may have shifted.
    const bool same =
        found.size() == dropped.size() &&
        std::equal(found.begin(), found.end(), dropped.begin(), [&](qsizetype a, qsizetype b) {
            return a == (b >= changed.start ? b + changed.delta : b);
        });
    m_matches.insert(kept, found.begin(), found.end());
    if (!same) {
        emit matchesChanged();
    }
    return true;
}

void TextSearch::dropMatchesOverCuts(std::vector<qsizetype>& matches) const {
    // Only a query spanning blocks is put to the bridge; for others the list stays as it is.
    if (!m_query.contains(QChar(QChar::ParagraphSeparator))) {
        return;
    }
    const qsizetype length = matchLength();
    std::erase_if(matches,
                  [&](qsizetype match) { return m_bridge.crossesCut(match, match + length); });
}

void TextSearch::takeCount(std::vector<qsizetype> matches, qsizetype textEnd) {
    // Capped by what was found, before any is dropped.
    m_capped = qsizetype(matches.size()) >= countCap;
    // Taken from the last match found, so it must be read before dropMatchesOverCuts can remove
    // that match.
    m_countedEnd = m_capped ? matches.back() + matchLength() : textEnd;
    dropMatchesOverCuts(matches);
    m_matches = std::move(matches);
}

void TextSearch::setMatches(std::vector<qsizetype> matches) {
    m_matches = std::move(matches);
    m_capped = false;
    emit matchesChanged();
}

std::vector<qsizetype> TextSearch::matchesIn(qsizetype from, qsizetype to) const {
    // Includes a match that starts before `from` but reaches into the range: with a length of 3
    // and `from` at 10, starts from 8 on count.
    const auto first =
        std::lower_bound(m_matches.begin(), m_matches.end(), from - matchLength() + 1);
    const auto last = std::lower_bound(first, m_matches.end(), to);
    std::vector<qsizetype> found(first, last);
    if (!m_capped || to <= m_countedEnd) {
        return found;
    }
    // Past the count, the stretch asked for (views ask for what they show)
    // is searched.
    const qsizetype reach = matchLength() + (m_options.wholeWords ? 1 : 0);
    // Never starts before m_countedEnd, so nothing already taken from m_matches is found twice and
    // the list stays sorted.
    const qsizetype start = std::max(m_countedEnd, from - reach);
    const qsizetype end = std::min(documentLength(), to + reach);
    const qsizetype context = start > 0 ? 1 : 0;
    const QString text = documentText(start - context, std::min(documentLength(), end + 1));
    for (const qsizetype match :
         findMatches(text, m_query, m_options, context, context + (end - start))) {
        const qsizetype at = match + start - context;
        if (at + matchLength() > from && at < to) {
            found.push_back(at);
        }
    }
    dropMatchesOverCuts(found);
    return found;
}

std::optional<qsizetype> TextSearch::searchUncounted(qsizetype from, qsizetype to,
                                                     bool backwards) const {
    from = std::max(from, m_countedEnd);
    to = std::min(to, documentLength());
    // In slices, so that a match near `from` (or, backwards, near `to`) is
    // found without reading the rest of the text.
    constexpr qsizetype slice = 1 << 18;
    const qsizetype overlap = matchLength() + 1;
    const qsizetype length = documentLength();
    for (qsizetype done = 0; from + done < to; done += slice) {
        // From 0 to 600000, the slices run forwards as 0 to 262144, to 524288, to 600000;
        // backwards they start at 337856, 75712 and 0.
        const qsizetype start = backwards ? std::max(from, to - done - slice) : from + done;
        const qsizetype end = backwards ? to - done : std::min(to, from + done + slice);
        const qsizetype textStart = std::max<qsizetype>(0, start - 1);
        const qsizetype textEnd = std::min(length, end + overlap);
        const QString text = documentText(textStart, textEnd);
        // A match belongs to the slice it starts in. The range therefore runs matchLength() - 1
        // units past `end`, and the text fetched holds a further unit on each side, where there is
        // one, for the whole-word check.
        if (const std::optional<qsizetype> match =
                findMatch(text, m_query, m_options, start - textStart,
                          std::min(end + matchLength() - 1, textEnd) - textStart, backwards)) {
            return *match + textStart;
        }
    }
    return std::nullopt;
}

std::optional<qsizetype> TextSearch::currentIndex() const {
    const auto [start, end] = selection();
    // The selection must coincide exactly with a counted match. One selected past m_countedEnd has
    // no index, and the status then shows just the count.
    if (end - start != matchLength() || m_matches.empty()) {
        return std::nullopt;
    }
    const auto found = std::lower_bound(m_matches.begin(), m_matches.end(), start);
    if (found == m_matches.end() || *found != start) {
        return std::nullopt;
    }
    return found - m_matches.begin();
}

QString TextSearch::statusText() const {
    if (m_searchText.isEmpty() || !m_counted) {
        return {};
    }
    if (m_matches.empty()) {
        return tr("Not found");
    }
    const QString count = m_capped ? cappedCount() : QString::number(matchCount());
    if (const std::optional<qsizetype> index = currentIndex()) {
        return tr("%1 of %2").arg(*index + 1).arg(count);
    }
    return matchCount() == 1 && !m_capped ? tr("1 match") : tr("%1 matches").arg(count);
}

void TextSearch::findNext() {
    perform(Move::next);
}

void TextSearch::findPrevious() {
    perform(Move::previous);
}

void TextSearch::perform(Move move) {
    if (move == Move::none || m_query.isEmpty()) {
        return;
    }
    if (!m_counted) {
        // Hidden, or still counting: the move waits for the count.
        m_pendingMove = move;
        if (move == Move::fromSelectionStart) {
            m_moveFrom = selection().first;
        }
        if (!m_count) {
            recount();
        }
        return;
    }
    const auto [start, end] = selection();
    std::optional<qsizetype> target;
    switch (move) {
    case Move::fromSelectionStart:
        target = nextFrom(m_moveFrom);
        break;
    case Move::next:
        // With 5 to 8 selected the search goes on from 8, so the selected match is not found
        // again.
        target = nextFrom(std::max(end, start + 1));
        // A caret right before a match finds that match.
        if (start == end) {
            target = nextFrom(start);
        }
        break;
    case Move::previous:
        target = previousBefore(start);
        break;
    case Move::none:
        break;
    }
    if (target) {
        selectMatch(*target);
    }
}

// Looks in the counted matches, then in the text past them when the count was capped, and finally
// wraps round to the first match.
std::optional<qsizetype> TextSearch::nextFrom(qsizetype position) const {
    if (m_matches.empty()) {
        return std::nullopt;
    }
    const auto found = std::lower_bound(m_matches.begin(), m_matches.end(), position);
    if (found != m_matches.end()) {
        return *found;
    }
    if (m_capped) {
        if (const std::optional<qsizetype> later =
                searchUncounted(position, documentLength(), false)) {
            return later;
        }
    }
    return m_matches.front();
}

std::optional<qsizetype> TextSearch::previousBefore(qsizetype position) const {
    if (m_matches.empty()) {
        return std::nullopt;
    }
    // From a position past the count, the nearest earlier match may lie in the uncounted stretch,
    // so that is searched before m_matches.
    if (m_capped && position > m_countedEnd) {
        // A match must end by the position to lie before it.
        if (const std::optional<qsizetype> earlier =
                searchUncounted(m_countedEnd, position, true)) {
            return earlier;
        }
    }
    const auto found = std::lower_bound(m_matches.begin(), m_matches.end(), position);
    if (found != m_matches.begin()) {
        return *(found - 1);
    }
    // Wrapping round from the top leads to the last match of the whole text, which a capped
    // m_matches may not hold.
    if (m_capped) {
        if (const std::optional<qsizetype> last =
                searchUncounted(m_countedEnd, documentLength(), true)) {
            return last;
        }
    }
    return m_matches.back();
}

void TextSearch::selectMatch(qsizetype start) {
    m_bridge.selectMatch(m_bridge.toCore(start), m_bridge.toCore(start + matchLength()));
    // The status names the match now selected.
    emit matchesChanged();
}

void TextSearch::replace() {
    // Replaces only when the selection is exactly a counted match, so other selected text is left
    // alone.
    if (m_readOnly || !m_counted || !currentIndex()) {
        return;
    }
    const auto [start, end] = selection();
    m_bridge.replace(m_bridge.toCore(start), m_bridge.toCore(end),
                     m_bridge.withTypedBreaks(m_replaceText));
}

void TextSearch::replaceAndFind() {
    // When no match is selected, replace does nothing and this only moves to the next one.
    replace();
    findNext();
}

qsizetype TextSearch::replaceAll() {
    if (m_readOnly || !m_counted || m_matches.empty()) {
        return 0;
    }
    if (m_capped) {
        // Every match goes, not only those counted.
        m_matches = findMatches(m_document->toRawText(), m_query, m_options);
        dropMatchesOverCuts(m_matches);
        m_capped = false;
    }
    std::vector<api::FfiReplacement> replacements;
    replacements.reserve(m_matches.size());
    const std::string text = m_bridge.withTypedBreaks(m_replaceText).toStdString();
    // All positions refer to the text before the edit, so the replacements have to be applied
    // together: one made earlier would shift those after it.
    for (const qsizetype match : m_matches) {
        replacements.push_back(
            {m_bridge.toCore(match), m_bridge.toCore(match + matchLength()), text});
    }
    // Read before the edit, which can change m_matches through onContentsChange.
    const qsizetype replaced = matchCount();
    m_bridge.applyAsOneEdit(replacements);
    return replaced;
}

void TextSearch::useSelection() {
    const auto [start, end] = selection();
    if (start == end) {
        return;
    }
    // Block separators come back as line breaks.
    QString text = documentText(start, end);
    // setSearchText leads to searchableQuery, which turns these line breaks into separators again
    // for the search.
    text.replace(QChar::ParagraphSeparator, u'\n');
    setSearchText(std::move(text));
}

std::pair<qsizetype, qsizetype> TextSearch::selection() const {
    const auto [start, end] = m_bridge.selection();
    return {m_bridge.toEditor(start), m_bridge.toEditor(end)};
}

QString TextSearch::documentText(qsizetype start, qsizetype end) const {
    if (!m_document || end <= start) {
        return {};
    }
    QTextCursor cursor(m_document);
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    // Blocks are joined by U+2029, the same character searchableQuery puts into the query, so
    // matches across blocks can be found.
    return cursor.selectedText();
}

qsizetype TextSearch::documentLength() const {
    // characterCount includes the separator that ends the last block, so an empty document gives 1
    // - 1 = 0.
    return m_document ? m_document->characterCount() - 1 : 0;
}

} // namespace quillet::app
