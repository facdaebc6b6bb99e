// The find bar's state and its search over one editor's text: the search and
// replace texts, the options, whether the bar is shown, and the matches.
//
// Counting stays off the typing path. A short text is counted at once; a
// long one is counted on a worker, which reads it from the core's text (so
// the interface thread copies nothing; when the core's text moved on before
// it was read, it is counted again), and the first match is selected when the count
// arrives. A count stops at countCap matches ("10,000+"): past the last
// match counted, the matches in sight and the next or previous one are
// searched for when asked, in the text around them.
// While the bar is shown, an edit only shifts the matches after it and
// searches its own neighbourhood again, so typing in a 10 MB note with the
// bar open costs what the edit costs. Views highlight only the matches in
// sight (matchesIn).
//
// Positions are the editor's document positions; a match is its start, and
// every match is matchLength() long.
#pragma once

#include "editor/TextMatches.h"
#include "support/BackgroundWork.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

namespace quillet::app {

class EditorTextBridge;

class TextSearch : public QObject {
    Q_OBJECT
public:
    // Texts up to this many UTF-16 units are counted at once.
    static constexpr qsizetype foregroundUnits = 1 << 18;
    // Edits made while a count ran are searched again at once when they lie
    // within a stretch this long; otherwise the text is counted again.
    static constexpr qsizetype maxLocalUnits = 1 << 16;
    // A count stops at this many matches.
    static constexpr qsizetype countCap = 10'000;

    explicit TextSearch(EditorTextBridge& bridge,
                        BackgroundWork& background = BackgroundWork::shared(),
                        QObject* parent = nullptr);
    ~TextSearch() override;

    const QString& searchText() const { return m_searchText; }
    // Searches as the text is typed: the first match from the start of the
    // selection on (wrapping) is selected once it is known.
    void setSearchText(QString text);
    const QString& replaceText() const { return m_replaceText; }
    void setReplaceText(QString text);
    FindOptions options() const { return m_options; }
    void setCaseSensitive(bool sensitive);
    void setWholeWords(bool whole);
    // Matches are kept only while the bar is shown.
    bool isShown() const { return m_isShown; }
    void setShown(bool shown);

    // A count is under way on a worker.
    bool isCounting() const { return m_count != nullptr; }
    // Whether matches() reflects the text and the query.
    bool isCounted() const { return m_counted; }
    qsizetype matchCount() const { return qsizetype(m_matches.size()); }
    // The count stopped at countCap: matches() holds those up to
    // countedEnd(), and more may follow.
    bool isCapped() const { return m_capped; }
    qsizetype countedEnd() const { return m_countedEnd; }
    qsizetype matchLength() const { return m_query.size(); }
    const std::vector<qsizetype>& matches() const { return m_matches; }
    // The starts of the matches meeting [from, to), those past the counted
    // ones included.
    std::vector<qsizetype> matchesIn(qsizetype from, qsizetype to) const;
    // The index of the match the selection covers exactly.
    std::optional<qsizetype> currentIndex() const;
    // What the bar says: nothing without a query or while counting, "Not
    // found", "1 match" / "3 matches", or "2 of 3" when a match is selected;
    // a capped count says "10,000+ matches" / "2 of 10,000+".
    QString statusText() const;

    // Select the next / previous match after / before the selection,
    // wrapping around; while a count runs, once it arrives.
    void findNext();
    void findPrevious();
    // Replaces the selected match (one undo step); nothing when the
    // selection is not a match or the text is read-only. The replacement's
    // line breaks take the form a typed break takes, as a paste's do.
    void replace();
    // Replace, then select the next match.
    void replaceAndFind();
    // Replaces every match as one undo step; returns how many.
    qsizetype replaceAll();
    // The selected text becomes the search text; without a selection nothing
    // changes.
    void useSelection();

    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

signals:
    void searchTextChanged();
    void replaceTextChanged();
    void optionsChanged();
    void isShownChanged();
    // The matches, the count or the counting state changed.
    void matchesChanged();

private:
    enum class Move { none, fromSelectionStart, next, previous };
    // A count on a worker: what it counts, and what it found.
    struct Count {
        BackgroundWork::StopFlag stop;
        std::vector<qsizetype> result;
        qsizetype textEnd = 0;
        bool stale = false;
    };
    // The text changed since the matches were found: [start, end) of the
    // text now is new, before it nothing changed, and from `end` on the text
    // is the old one from end - delta on.
    struct Changed {
        qsizetype start = 0;
        qsizetype end = 0;
        qsizetype delta = 0;
    };

    void recount();
    void cancelCount();
    void onContentsChange(int position, int removed, int added);
    // Brings the matches up to date with the changed stretch; false when it
    // is too long to search again at once.
    bool applyChange(const Changed& changed);
    // Takes a count's matches of a text `textEnd` long (capped when it
    // holds countCap).
    void takeCount(std::vector<qsizetype> matches, qsizetype textEnd);
    // Drops the matches of a query with a line break that meet it where a
    // huge line is shown cut, not where the note has a break: replacing
    // one would replace text that holds none.
    void dropMatchesOverCuts(std::vector<qsizetype>& matches) const;
    void setMatches(std::vector<qsizetype> matches);
    // The first (or, backwards, last) match within [from, to) past the
    // counted ones, searched for in the text.
    std::optional<qsizetype> searchUncounted(qsizetype from, qsizetype to, bool backwards) const;
    void perform(Move move);
    std::optional<qsizetype> nextFrom(qsizetype position) const;
    std::optional<qsizetype> previousBefore(qsizetype position) const;
    void selectMatch(qsizetype start);
    std::pair<qsizetype, qsizetype> selection() const;
    QString documentText(qsizetype start, qsizetype end) const;
    qsizetype documentLength() const;

    EditorTextBridge& m_bridge;
    BackgroundWork& m_background;
    QPointer<QTextDocument> m_document;
    QString m_searchText;
    QString m_replaceText;
    QString m_query;
    FindOptions m_options;
    bool m_isShown = false;
    bool m_readOnly = false;
    bool m_counted = false;
    std::vector<qsizetype> m_matches;
    bool m_capped = false;
    qsizetype m_countedEnd = 0;
    std::shared_ptr<Count> m_count;
    std::optional<Changed> m_changedWhileCounting;
    Move m_pendingMove = Move::none;
    qsizetype m_moveFrom = 0;
    int m_revision = 0;
};

} // namespace quillet::app
