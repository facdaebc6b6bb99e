// Literal search in the editor's text, as the find bar does it: no patterns,
// case ignored unless asked, optionally whole words only. Matches never
// overlap and all have the query's length, so a match is its start.
#pragma once

#include <QString>
#include <QStringView>
#include <atomic>
#include <optional>
#include <vector>

namespace quillet::app {

struct FindOptions {
    bool caseSensitive = false;
    // A match must not continue a word on either side: the characters just
    // outside it are not word characters (letters, digits, marks,
    // underscores) where its own first and last characters are.
    bool wholeWords = false;

    bool operator==(const FindOptions&) const = default;
};

// The query as the editor's text spells it: each line break ("\n", "\r\n",
// "\r") is the document's block separator.
QString searchableQuery(QStringView query);

// The starts of the matches of `query` lying within text[from, to), found
// from `from` onwards, each one after the end of the one before. The
// characters of `text` outside the range still count as neighbours for
// whole words. Stops early, with what it found, once `cancelled` is set or
// `most` matches are found.
std::vector<qsizetype> findMatches(QStringView text, QStringView query, FindOptions options,
                                   qsizetype from = 0, qsizetype to = -1,
                                   const std::atomic<bool>* cancelled = nullptr,
                                   qsizetype most = -1);

// The start of the first match lying within text[from, to), or of the last
// one there when searching `backwards`; none when there is none.
std::optional<qsizetype> findMatch(QStringView text, QStringView query, FindOptions options,
                                   qsizetype from, qsizetype to, bool backwards = false);

} // namespace quillet::app
