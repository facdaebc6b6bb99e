// The search section of the sidebar: full-text search over the open folder's
// index. A change of the query waits for typing to pause, then asks for the
// first page of hits; "Load more" appends the next page. Clearing the query
// answers at once without asking the index. Failures of the index are never
// reported: a fresh search that fails shows "No matches", a failing next page
// changes nothing. All of it lives as long as the section is shown.
#pragma once

#include "api/types.h"
#include "support/Scheduler.h"
#include "workspace/Workspace.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillet::app {

// What the area under the field shows.
enum class SearchResults { prompt, noMatches, list };

// A hit as the list shows it.
struct SearchHit {
    QString path;
    // Empty when the hit's section has none.
    QString heading;
    QString snippet;
    // Where the section starts in the file, in UTF-16 code units.
    std::uint64_t offset = 0;

    bool operator==(const SearchHit&) const = default;

    static SearchHit of(const api::FfiSearchHit& hit);
};

// The hit row's accessible label: the path, then ", " and the heading when
// it has one.
QString searchHitAccessibleLabel(const SearchHit& hit);

class SearchSidebarModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint32_t pageSize = 50;
    static constexpr std::chrono::milliseconds typingDelay{180};

    SearchSidebarModel(Workspace& workspace, Scheduler& scheduler, QObject* parent = nullptr);

    const QString& query() const { return m_query; }
    // Every change restarts the typing delay, or clears the results at once
    // when the trimmed query is empty.
    void setQuery(const QString& query);

    const std::vector<SearchHit>& hits() const { return m_hits; }
    // A next page exists ("Load more" shows).
    bool hasMore() const { return m_nextCursor.has_value(); }
    // A search for a non-empty query ran since the query was last empty.
    bool hasSearched() const { return m_hasSearched; }
    SearchResults results() const;

    // A folder is open and its index is attached.
    bool canSearch() const;
    // The line under the field while the folder is being indexed.
    std::optional<QString> indexingStatus() const;

    // Fetches the next page at once, for the query as it stands.
    void loadMore();
    // Opens the hit's file and scrolls its panes to the hit's section.
    void jump(const SearchHit& hit);

signals:
    void queryChanged();
    // The hits, the next page or hasSearched changed.
    void resultsChanged();
    // canSearch or the indexing line may read differently.
    void statusChanged();
    // The field should take the keyboard focus (a search was asked for by
    // command while the section is shown and searching is possible).
    void focusRequested();

private:
    void runSearch(bool reset);
    void setResults(std::vector<SearchHit> hits, std::optional<api::FfiSearchCursor> next,
                    bool hasSearched);
    void followIndexing();

    Workspace& m_workspace;
    QString m_query;
    std::vector<SearchHit> m_hits;
    std::optional<api::FfiSearchCursor> m_nextCursor;
    bool m_hasSearched = false;
    Debouncer m_typing;
    QList<QMetaObject::Connection> m_indexingConnections;
};

} // namespace quillet::app
