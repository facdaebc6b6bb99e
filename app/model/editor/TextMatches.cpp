/*
 * Finds literal matches in a text and reports them as UTF-16 offsets, keeping no state between
 * calls. searchableQuery prepares a typed query, findMatches collects matches going forwards, and
 * findMatch gives a single one, using findMatches forwards and its own loop backwards. Whole words
 * are checked against the full text, not just the range searched.
 */
#include "editor/TextMatches.h"

#include <algorithm>

namespace quillet::app {
namespace {

bool isWordUnit(QChar unit) {
    // Surrogates count as word units without being decoded, so an emoji touching a word keeps it
    // from being whole, just as a letter would.
    return unit.isLetterOrNumber() || unit.isMark() || unit == u'_' || unit.isSurrogate();
}

bool isWholeWord(QStringView text, qsizetype start, qsizetype length) {
    // Each side matters only where the match itself has a word unit at that edge: "(a" is whole in
    // "b(a", but "a" is not whole in "ba". The length must be at least 1.
    const bool startsWord = isWordUnit(text[start]);
    const bool endsWord = isWordUnit(text[start + length - 1]);
    const bool before = start > 0 && isWordUnit(text[start - 1]);
    const bool after = start + length < text.size() && isWordUnit(text[start + length]);
    return !(startsWord && before) && !(endsWord && after);
}

} // namespace

QString searchableQuery(QStringView query) {
    QString result;
    result.reserve(query.size());
    for (qsizetype i = 0; i < query.size(); ++i) {
        if (query[i] == u'\r' && i + 1 < query.size() && query[i + 1] == u'\n') {
            continue;
        }
        result +=
            query[i] == u'\n' || query[i] == u'\r' ? QChar(QChar::ParagraphSeparator) : query[i];
    }
    return result;
}

std::vector<qsizetype> findMatches(QStringView text, QStringView query, FindOptions options,
                                   qsizetype from, qsizetype to, const std::atomic<bool>* cancelled,
                                   qsizetype most) {
    std::vector<qsizetype> matches;
    const qsizetype length = query.size();
    to = to < 0 ? text.size() : std::min(to, text.size());
    from = std::max<qsizetype>(from, 0);
    if (length == 0 || to - from < length) {
        return matches;
    }
    const Qt::CaseSensitivity sensitivity =
        options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // In slices, so that a cancelled search stops soon even without matches.
    constexpr qsizetype slice = 1 << 20;
    qsizetype at = from;
    while (at <= to - length && !(cancelled && cancelled->load(std::memory_order_relaxed))) {
        // Matches starting before `end` lie within the slice's view.
        const qsizetype end = std::min(to - length + 1, at + slice);
        const QStringView view = text.first(end + length - 1);
        while (true) {
            const qsizetype found = view.indexOf(query, at, sensitivity);
            if (found < 0) {
                // A match crossing the slice's end has already put `at` past `end`; going back
                // would allow overlapping matches.
                at = std::max(at, end);
                break;
            }
            if (options.wholeWords && !isWholeWord(text, found, length)) {
                // A rejected match uses up only one unit, so an overlapping one can still be
                // found.
                at = found + 1;
            } else {
                matches.push_back(found);
                at = found + length;
                if (most >= 0 && qsizetype(matches.size()) >= most) {
                    return matches;
                }
            }
        }
    }
    return matches;
}

std::optional<qsizetype> findMatch(QStringView text, QStringView query, FindOptions options,
                                   qsizetype from, qsizetype to, bool backwards) {
    const qsizetype length = query.size();
    // A negative `to` gives an empty range here, not the end of the text as in findMatches.
    to = std::min(to, text.size());
    from = std::max<qsizetype>(from, 0);
    if (length == 0 || to - from < length) {
        return std::nullopt;
    }
    const Qt::CaseSensitivity sensitivity =
        options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (!backwards) {
        const std::vector<qsizetype> first =
            findMatches(text, query, options, from, to, nullptr, 1);
        return first.empty() ? std::nullopt : std::optional<qsizetype>(first.front());
    }
    const QStringView view = text.first(to);
    for (qsizetype at = to - length; at >= from;) {
        const qsizetype found = view.lastIndexOf(query, at, sensitivity);
        // Also covers -1, since `from` is at least 0.
        if (found < from) {
            return std::nullopt;
        }
        if (!options.wholeWords || isWholeWord(text, found, length)) {
            return found;
        }
        at = found - 1;
    }
    return std::nullopt;
}

} // namespace quillet::app
