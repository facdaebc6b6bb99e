/*
 * Turns typed text into pages of hits. A query passes through the typing delay to runSearch, which
 * replaces or extends the list and hands it to setResults, where hits, cursor and searched flag
 * change together before one signal. Whether searching is possible and how far indexing has got
 * are not stored here: the getters read them from the workspace, and statusChanged tells the view
 * to read them again.
 */
#include "sidebar/SearchSidebarModel.h"

#include "index/WorkspaceIndexing.h"
#include "support/CoreCalls.h"

namespace quillet::app {

SearchHit SearchHit::of(const api::FfiSearchHit& hit) {
    return {.path = QString::fromStdString(hit.path),
            .heading = QString::fromStdString(hit.heading.value_or(std::string())),
            .snippet = QString::fromStdString(hit.snippet),
            .offset = hit.offset};
}

QString searchHitAccessibleLabel(const SearchHit& hit) {
    QString label = hit.path;
    if (!hit.heading.isEmpty()) {
        label += QStringLiteral(", ") + hit.heading;
    }
    return label;
}

SearchSidebarModel::SearchSidebarModel(Workspace& workspace, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_workspace(workspace), m_typing(scheduler, this, typingDelay) {
    // These three values change independently: the root and the index decide canSearch, while the
    // focus counter is an event that is dropped when no search is possible.
    connect(&workspace, &Workspace::workspaceRootChanged, this, &SearchSidebarModel::statusChanged);
    connect(&workspace, &Workspace::indexingChanged, this, &SearchSidebarModel::followIndexing);
    connect(&workspace.layout(), &WindowLayout::searchFocusGenerationChanged, this, [this] {
        if (canSearch()) {
            emit focusRequested();
        }
    });
    // The workspace may already have an indexing object, whose signals would otherwise stay
    // unheard until indexingChanged.
    followIndexing();
}

// Moves the status connections to the workspace's present indexing object. The old ones go first,
// so repeated calls do not deliver one change several times.
void SearchSidebarModel::followIndexing() {
    for (const QMetaObject::Connection& connection : m_indexingConnections) {
        disconnect(connection);
    }
    m_indexingConnections.clear();
    if (WorkspaceIndexing* indexing = m_workspace.indexing().get()) {
        for (auto signal :
             {&WorkspaceIndexing::indexChanged, &WorkspaceIndexing::lastProgressChanged}) {
            m_indexingConnections.append(
                connect(indexing, signal, this, &SearchSidebarModel::statusChanged));
        }
    }
    emit statusChanged();
}

void SearchSidebarModel::setQuery(const QString& query) {
    if (query == m_query) {
        return;
    }
    m_query = query;
    emit queryChanged();
    // Before the empty check: a search still waiting for the earlier text would otherwise run
    // after the query was cleared.
    m_typing.cancel();
    if (m_query.trimmed().isEmpty()) {
        setResults({}, std::nullopt, false);
        return;
    }
    m_typing.restart([this] { runSearch(true); });
}

SearchResults SearchSidebarModel::results() const {
    if (m_query.trimmed().isEmpty()) {
        return SearchResults::prompt;
    }
    // Until the first search has run, an empty hit list reads as a list without rows, so "no
    // matches" does not appear while the typing delay is still running.
    if (m_hasSearched && m_hits.empty()) {
        return SearchResults::noMatches;
    }
    return SearchResults::list;
}

bool SearchSidebarModel::canSearch() const {
    const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing();
    return m_workspace.workspaceRoot() && indexing && indexing->index();
}

std::optional<QString> SearchSidebarModel::indexingStatus() const {
    const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing();
    const std::shared_ptr<WorkspaceIndexHandle> index = indexing ? indexing->index() : nullptr;
    if (!index || !index->isIndexing()) {
        return std::nullopt;
    }
    // A total of zero says nothing useful, so the file count takes over, then the bare text. With
    // done 3 and total 10 the line reads "Indexing 3/10…".
    if (const auto& progress = indexing->lastProgress(); progress && progress->total != 0) {
        return QStringLiteral("Indexing %1/%2…").arg(progress->done).arg(progress->total);
    }
    if (const auto count = quietly([&] { return index->fileCount(); }); count && *count > 0) {
        return QStringLiteral("Indexing… %1 files").arg(*count);
    }
    return QStringLiteral("Indexing…");
}

void SearchSidebarModel::loadMore() {
    if (m_nextCursor) {
        runSearch(false);
    }
}

void SearchSidebarModel::jump(const SearchHit& hit) {
    m_workspace.openIndexPathAt(hit.path, hit.offset);
}

// With reset the search starts at the first page and replaces the hits; without it, it continues
// from m_nextCursor and appends.
void SearchSidebarModel::runSearch(bool reset) {
    const QString trimmed = m_query.trimmed();
    const std::shared_ptr<WorkspaceIndexing>& indexing = m_workspace.indexing();
    const std::shared_ptr<WorkspaceIndexHandle> index = indexing ? indexing->index() : nullptr;
    if (trimmed.isEmpty() || !index) {
        setResults({}, std::nullopt, false);
        return;
    }
    const std::optional<api::FfiSearchCursor> cursor = reset ? std::nullopt : m_nextCursor;
    const auto page =
        quietly([&] { return index->search(trimmed.toStdString(), pageSize, cursor); });
    if (!page) {
        // A failed next page returns with hits and cursor untouched, so loading more can be tried
        // again.
        if (reset) {
            setResults({}, std::nullopt, true);
        }
        return;
    }
    std::vector<SearchHit> hits = reset ? std::vector<SearchHit>() : m_hits;
    for (const api::FfiSearchHit& hit : page->hits) {
        hits.push_back(SearchHit::of(hit));
    }
    setResults(std::move(hits), page->next, true);
}

void SearchSidebarModel::setResults(std::vector<SearchHit> hits,
                                    std::optional<api::FfiSearchCursor> next, bool hasSearched) {
    m_hits = std::move(hits);
    m_nextCursor = std::move(next);
    m_hasSearched = hasSearched;
    emit resultsChanged();
}

} // namespace quillet::app
