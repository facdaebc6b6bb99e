#include "index/fts.h"

#include "index/text_props.h"
#include "util/utf8.h"

#include <algorithm>
#include <sqlite3.h>

namespace quillet::index::fts {

namespace {

// Ranks every matching section, then keeps the page after the cursor. The
// cursor test repeats the ORDER BY so that pages continue strictly after the
// previous page's last (score, rowid) and never repeat or skip a hit.
constexpr std::string_view kSearchSql = R"sql(
WITH hits AS (
    SELECT rowid AS rid, path, heading, bm25(fts) AS score,
           snippet(fts, 2, '', '', '…', 12) AS snip, offset_utf16 AS off
    FROM fts
    WHERE fts MATCH ?1
)
SELECT rid, path, heading, score, snip, off
FROM hits
WHERE ?2 IS NULL OR score > ?2 OR (score = ?2 AND rid > ?3)
ORDER BY score ASC, rid ASC
LIMIT ?4)sql";

db::SqliteError statement_error(const db::Statement& stmt, int code) {
    sqlite3* handle = sqlite3_db_handle(stmt.raw());
    return {code, handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code)};
}

std::expected<SearchPage, db::SqliteError> run_search(db::Connection& conn,
                                                      const std::string& query, std::uint32_t limit,
                                                      const std::optional<SearchCursor>& cursor) {
    auto stmt = conn.prepare_cached(kSearchSql);
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    if (auto r = stmt->bind(1, query); !r) {
        return std::unexpected(r.error());
    }
    if (cursor) {
        if (int rc = sqlite3_bind_double(stmt->raw(), 2, cursor->score); rc != SQLITE_OK) {
            return std::unexpected(statement_error(*stmt, rc));
        }
        if (auto r = stmt->bind(3, cursor->rowid); !r) {
            return std::unexpected(r.error());
        }
    } else {
        if (auto r = stmt->bind_null(2); !r) {
            return std::unexpected(r.error());
        }
        if (auto r = stmt->bind_null(3); !r) {
            return std::unexpected(r.error());
        }
    }
    if (auto r = stmt->bind(4, std::int64_t{limit}); !r) {
        return std::unexpected(r.error());
    }

    SearchPage page;
    SearchCursor last;
    while (true) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            break;
        }
        SearchHit hit;
        auto path = stmt->get_text(1);
        if (!path) {
            return std::unexpected(path.error());
        }
        hit.path = std::move(*path);
        // The indexer stores an empty heading for a section without one; a
        // NULL there means the same and must not break the whole search.
        auto heading = stmt->get_optional_text(2);
        if (!heading) {
            return std::unexpected(heading.error());
        }
        if (*heading && !(*heading)->empty()) {
            hit.heading = std::move(*heading);
        }
        hit.snippet = stmt->bytes(4);
        std::int64_t off = sqlite3_column_int64(stmt->raw(), 5);
        hit.offset = off > 0 ? static_cast<std::uint64_t>(off) : 0;
        last.rowid = sqlite3_column_int64(stmt->raw(), 0);
        last.score = sqlite3_column_double(stmt->raw(), 3);
        page.hits.push_back(std::move(hit));
    }
    if (page.hits.size() == limit) {
        page.next = last;
    }
    return page;
}

} // namespace

std::uint32_t clamp_limit(std::uint32_t limit) {
    return limit == 0 ? 1 : std::min(limit, kMaxPageSize);
}

std::optional<std::string> sanitize_query(std::string_view text) {
    std::string lossy;
    if (!util::is_valid_utf8(text)) {
        lossy = util::to_utf8_lossy(text);
        text = lossy;
    }
    std::string out;
    std::size_t kept = 0;
    std::size_t pos = 0;
    while (pos < text.size() && kept < kMaxQueryTerms) {
        // Skip white space, then take one term up to the next white space.
        std::size_t next = pos;
        if (text::is_white_space(text::next_char(text, next))) {
            pos = next;
            continue;
        }
        std::size_t start = pos;
        bool searchable = false;
        while (pos < text.size()) {
            next = pos;
            char32_t c = text::next_char(text, next);
            if (text::is_white_space(c)) {
                break;
            }
            searchable = searchable || text::is_alphanumeric(c);
            pos = next;
        }
        if (!searchable) {
            continue;
        }
        if (kept > 0) {
            out.push_back(' ');
        }
        out.push_back('"');
        for (char ch : text.substr(start, pos - start)) {
            if (ch == '"') {
                out.push_back('"');
            } else if (ch == '\0') {
                // FTS5 reads its query only up to a NUL, which would leave
                // the phrase unterminated; the tokenizer splits there anyway.
                ch = ' ';
            }
            out.push_back(ch);
        }
        out.push_back('"');
        ++kept;
    }
    if (kept == 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace quillet::index::fts

namespace quillet::index::fts {

std::expected<SearchPage, IndexError> search(db::Connection& conn, std::string_view text,
                                             std::uint32_t limit,
                                             const std::optional<SearchCursor>& cursor) {
    auto query = sanitize_query(text);
    if (!query) {
        return SearchPage{};
    }
    auto page = run_search(conn, *query, clamp_limit(limit), cursor);
    if (!page) {
        return std::unexpected(IndexError::from_database_error(page.error()));
    }
    return std::move(*page);
}

} // namespace quillet::index::fts
