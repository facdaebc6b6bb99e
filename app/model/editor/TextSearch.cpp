#include "editor/TextSearch.h"

#include "editor/EditorTextBridge.h"

#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace quillet::app {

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
        emit matchesChanged();
    }
}

void TextSearch::recount() {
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
    m_revision = m_document->revision();
    const ShadowText::Snapshot snapshot = m_bridge.shadowText().snapshot();
    if (snapshot.size() <= foregroundUnits) {
        m_counted = true;
        setMatches(findMatches(snapshot.toString(), m_query, m_options));
        perform(std::exchange(m_pendingMove, Move::none));
        return;
    }
    auto count = std::make_shared<Count>();
    m_count = count;
    m_changedWhileCounting.reset();
    m_matches.clear();
    emit matchesChanged();
    count->stop = m_background.run(
        this,
        [count, snapshot, query = m_query, options = m_options](BackgroundWork::StopFlag stop) {
            count->result = findMatches(snapshot.toString(), query, options, 0, -1, stop.get());
        },
        [this, count] {
            if (m_count != count) {
                return;
            }
            m_count.reset();
            m_matches = std::move(count->result);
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
            m_changedWhileCounting = Changed{position, position + added, added - removed};
        } else {
            Changed& changed = *m_changedWhileCounting;
            changed.end = std::max<qsizetype>(changed.end, position + removed) + added - removed;
            changed.start = std::min<qsizetype>(changed.start, position);
            changed.delta += added - removed;
        }
        return;
    }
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

bool TextSearch::applyChange(const Changed& changed) {
    const qsizetype length = m_query.size();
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
    const auto first =
        std::lower_bound(m_matches.begin(), m_matches.end(), changed.start - reach + 1);
    const auto last = std::lower_bound(first, m_matches.end(), oldEnd + reach - length);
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
    const qsizetype before = kept == m_matches.begin() ? -1 : *(kept - 1) + length;
    const qsizetype after = kept == m_matches.end() ? total + 1 : *kept;
    std::erase_if(found, [&](qsizetype& match) {
        match += from - context;
        return match < before || match + length > after;
    });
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

void TextSearch::setMatches(std::vector<qsizetype> matches) {
    m_matches = std::move(matches);
    emit matchesChanged();
}

std::vector<qsizetype> TextSearch::matchesIn(qsizetype from, qsizetype to) const {
    const auto first =
        std::lower_bound(m_matches.begin(), m_matches.end(), from - matchLength() + 1);
    const auto last = std::lower_bound(first, m_matches.end(), to);
    return {first, last};
}

std::optional<qsizetype> TextSearch::currentIndex() const {
    const auto [start, end] = selection();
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
    if (const std::optional<qsizetype> index = currentIndex()) {
        return tr("%1 of %2").arg(*index + 1).arg(matchCount());
    }
    return matchCount() == 1 ? tr("1 match") : tr("%1 matches").arg(matchCount());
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

std::optional<qsizetype> TextSearch::nextFrom(qsizetype position) const {
    if (m_matches.empty()) {
        return std::nullopt;
    }
    const auto found = std::lower_bound(m_matches.begin(), m_matches.end(), position);
    return found == m_matches.end() ? m_matches.front() : *found;
}

std::optional<qsizetype> TextSearch::previousBefore(qsizetype position) const {
    if (m_matches.empty()) {
        return std::nullopt;
    }
    const auto found = std::lower_bound(m_matches.begin(), m_matches.end(), position);
    return found == m_matches.begin() ? m_matches.back() : *(found - 1);
}

void TextSearch::selectMatch(qsizetype start) {
    m_bridge.select(m_bridge.toCore(start), m_bridge.toCore(start + matchLength()));
    // The status names the match now selected.
    emit matchesChanged();
}

void TextSearch::replace() {
    if (m_readOnly || !m_counted || !currentIndex()) {
        return;
    }
    const auto [start, end] = selection();
    m_bridge.replace(m_bridge.toCore(start), m_bridge.toCore(end), m_replaceText);
}

void TextSearch::replaceAndFind() {
    replace();
    findNext();
}

qsizetype TextSearch::replaceAll() {
    if (m_readOnly || !m_counted || m_matches.empty()) {
        return 0;
    }
    std::vector<api::FfiReplacement> replacements;
    replacements.reserve(m_matches.size());
    const std::string text = m_replaceText.toStdString();
    for (const qsizetype match : m_matches) {
        replacements.push_back(
            {m_bridge.toCore(match), m_bridge.toCore(match + matchLength()), text});
    }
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
    return cursor.selectedText();
}

qsizetype TextSearch::documentLength() const {
    return m_document ? m_document->characterCount() - 1 : 0;
}

} // namespace quillet::app
