#include "index/fts.h"

#include "db/fts5.h"
#include "index/text_props.h"
#include "util/utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <queue>
#include <sqlite3.h>
#include <vector>

namespace quillet::index::fts {

namespace {

// Ranks the matching sections, then keeps the page after the cursor. The
// cursor test repeats the ORDER BY so that pages continue strictly after the
// previous page's last (score, rowid) and never repeat or skip a hit.
// quillet_page (below) leaves out, before the snippet and the sort, the
// sections that cannot be on the page (in the WHERE clause), and gives the
// others their score (in the result); it works each section out once. ?2 is
// the search's state (PageScores).
constexpr std::string_view kSearchSql = R"sql(
WITH hits AS (
    SELECT rowid AS rid, path, heading, quillet_page(fts, ?2, 1) AS score,
           snippet(fts, 2, '', '', '…', 12) AS snip, offset_utf16 AS off
    FROM fts
    WHERE fts MATCH ?1 AND quillet_page(fts, ?2, 0)
)
SELECT rid, path, heading, score, snip, off
FROM hits
WHERE ?3 IS NULL OR score > ?3 OR (score = ?3 AND rid > ?4)
ORDER BY score ASC, rid ASC
LIMIT ?5)sql";

constexpr const char* kPageScore = "quillet_page";
constexpr const char* kPageState = "quillet_page_state";

// Most of a search's time goes into scoring, for the size of each matching
// section (a lookup per row). quillet_page(fts, state, what) scores a
// section as bm25() does (k1 1.2, b 0.75, equal column weights, the same
// arithmetic in the same order, so the very same value; bm25() itself would
// count every phrase's matches once more), and decides first whether it can
// be on the page at all:
//  - From the phrase matches alone (cheap), a bound on the best score the
//    section can have: bm25 only gets worse as a section gets longer, and a
//    section is at least as long as its last match reaches in each column.
//  - Once `limit` sections surely after the cursor have been seen, a section
//    whose bound is worse than the worst of those best `limit` cannot make the
//    page; only the others are sized and scored.
// With `what` 0 it returns whether the section may be on the page, with 1 its
// score (NULL when it may not). Comparisons leave a margin, so that rounding
// can only keep a section, never drop one that belongs on the page.
//
// bm25 weighs each phrase by how many sections hold it, which FTS5 counts
// with a second pass over the phrase's matches before the first row. A
// search of one phrase for a first page may skip that pass (`counting`): the
// query's own matches are exactly that phrase's, so the scan counts them,
// and the weight, the same for every section, only scales the scores. The
// statement then ranks and cuts the sections by their unweighted scores;
// run_search weighs them (weighed) and ranks them again. The order is the
// same, bar one case: two sections whose unweighted scores differ by a
// rounding step may weigh the same, and then rank by rowid; when that could
// happen at the cut (cut_is_exact), the search is run again the long way.
class PageScores {
public:
    static constexpr double kK1 = 1.2;
    static constexpr double kB = 0.75;

    PageScores(std::size_t limit, std::optional<double> cursor, bool counting)
        : limit_(limit), cursor_(cursor), may_count_(counting && !cursor) {}

    // Whether the scores the statement gave were unweighted.
    bool counting() const { return counting_; }

    // The bm25() score of a section the statement gave `result` for.
    double weighed(double result) const {
        return counting_ ? detail::weighed_score(weight(counted_), result) : result;
    }

    // Whether the statement's cut after the unweighted score `last` is
    // where the weighed ranking cuts.
    bool cut_is_exact(double last) const {
        return !counting_ || detail::weighed_cut_is_exact(weight(counted_), last);
    }

    // The current section's score (unweighted while counting), or none when
    // it cannot be on the page: worked out once per section, however often
    // the query asks.
    std::expected<std::optional<double>, int> decide(const Fts5ExtensionApi* api,
                                                     Fts5Context* fts) {
        if (!set_up_) {
            if (int rc = setup(api, fts); rc != SQLITE_OK) {
                return std::unexpected(rc);
            }
            set_up_ = true;
        }
        const sqlite3_int64 row = api->xRowid(fts);
        if (decided_row_ != row || !decided_) {
            auto result = admit(api, fts);
            if (!result) {
                return result;
            }
            ++counted_;
            decided_row_ = row;
            decided_ = true;
            decision_ = *result;
        }
        return decision_;
    }

private:
    // Per-query figures, as bm25() takes them.
    int setup(const Fts5ExtensionApi* api, Fts5Context* fts) {
        sqlite3_int64 tokens = 0;
        if (int rc = api->xRowCount(fts, &rows_); rc != SQLITE_OK) {
            return rc;
        }
        if (int rc = api->xColumnTotalSize(fts, -1, &tokens); rc != SQLITE_OK) {
            return rc;
        }
        average_size_ = static_cast<double>(tokens) / static_cast<double>(rows_);
        const int phrases = api->xPhraseCount(fts);
        counting_ = may_count_ && phrases == 1;
        for (int i = 0; i < phrases; ++i) {
            phrase_tokens_.push_back(api->xPhraseSize(fts, i));
            if (counting_) {
                idf_.push_back(1.0);
                continue;
            }
            sqlite3_int64 hits = 0;
            int rc = api->xQueryPhrase(fts, i, &hits,
                                       [](const Fts5ExtensionApi*, Fts5Context*, void* count) {
                                           ++*static_cast<sqlite3_int64*>(count);
                                           return SQLITE_OK;
                                       });
            if (rc != SQLITE_OK) {
                return rc;
            }
            fewest_hits_ = std::min(fewest_hits_, hits);
            idf_.push_back(weight(hits));
        }
        frequency_.resize(idf_.size());
        column_end_.resize(static_cast<std::size_t>(api->xColumnCount(fts)));
        return SQLITE_OK;
    }

    // A phrase's weight when `hits` sections hold it, as bm25() has it.
    double weight(sqlite3_int64 hits) const {
        const double idf = std::log((rows_ - hits + 0.5) / (hits + 0.5));
        return idf <= 0.0 ? 1e-6 : idf;
    }

    std::expected<std::optional<double>, int> admit(const Fts5ExtensionApi* api, Fts5Context* fts) {
        std::fill(frequency_.begin(), frequency_.end(), 0.0);
        std::fill(column_end_.begin(), column_end_.end(), 0);
        for (std::size_t phrase = 0; phrase < idf_.size(); ++phrase) {
            Fts5PhraseIter it;
            int column = 0;
            int offset = 0;
            int rc = api->xPhraseFirst(fts, static_cast<int>(phrase), &it, &column, &offset);
            if (rc != SQLITE_OK) {
                return std::unexpected(rc);
            }
            for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
                frequency_[phrase] += 1.0;
                auto& end = column_end_[static_cast<std::size_t>(column)];
                end = std::max(end, offset + phrase_tokens_[phrase]);
            }
        }
        // No more matches than the page holds: nothing to leave out. (While
        // counting, the matches are not known yet; leaving out only what
        // cannot be on the page is right either way.)
        const bool pruning = fewest_hits_ > static_cast<sqlite3_int64>(limit_);
        const bool full = pruning && best_.size() >= limit_;
        if (full) {
            int shortest = 0;
            for (int end : column_end_) {
                shortest += end;
            }
            if (clearly_worse(score(shortest), best_.top())) {
                return std::nullopt;
            }
        }
        int size = 0;
        if (int rc = api->xColumnSize(fts, -1, &size); rc != SQLITE_OK) {
            return std::unexpected(rc);
        }
        const double exact = score(size);
        if (!pruning) {
            return exact;
        }
        if (full && clearly_worse(exact, best_.top())) {
            return std::nullopt;
        }
        if (cursor_) {
            if (clearly_worse(*cursor_, exact)) {
                return std::nullopt; // before the cursor: on an earlier page
            }
            if (!clearly_worse(exact, *cursor_)) {
                return exact; // as good as the cursor: the rowid decides
            }
        }
        best_.push(exact);
        if (best_.size() > limit_) {
            best_.pop();
        }
        return exact;
    }

    // bm25() of the current section's matches for a section of `size` tokens.
    double score(int size) const {
        double sum = 0.0;
        for (std::size_t i = 0; i < idf_.size(); ++i) {
            const double f = frequency_[i];
            sum +=
                idf_[i] * ((f * (kK1 + 1.0)) /
                           (f + kK1 * (1 - kB + kB * static_cast<double>(size) / average_size_)));
        }
        return -1.0 * sum;
    }

    // Scores are negative, the best the lowest; `a` ranks clearly behind `b`.
    // Scaling both by a positive weight keeps the answer, bar rounding far
    // inside the margin.
    static bool clearly_worse(double a, double b) {
        return a > b + 1e-9 * std::max(std::fabs(a), std::fabs(b));
    }

    std::size_t limit_;
    std::optional<double> cursor_;
    bool may_count_;
    bool set_up_ = false;
    bool counting_ = false;     // one phrase, first page: its weight comes at the end
    sqlite3_int64 counted_ = 0; // sections seen so far
    sqlite3_int64 rows_ = 1;
    double average_size_ = 1.0;
    // All phrases must match, so no more sections match than the rarest has.
    sqlite3_int64 fewest_hits_ = std::numeric_limits<sqlite3_int64>::max();
    std::vector<double> idf_;
    std::vector<int> phrase_tokens_;
    std::vector<double> frequency_;
    std::vector<int> column_end_;
    std::priority_queue<double> best_; // the best `limit` scores so far; the worst on top
    bool decided_ = false;
    sqlite3_int64 decided_row_ = 0;
    std::optional<double> decision_;
};

void page_score(const Fts5ExtensionApi* api, Fts5Context* fts, db::Fts5Call& call) {
    if (call.argument_count() != 2) {
        call.fail("quillet_page takes the search's state and what to return");
        return;
    }
    auto* state = static_cast<PageScores*>(call.pointer_argument(0, kPageState));
    if (state == nullptr) {
        call.fail("quillet_page: no search state");
        return;
    }
    try {
        auto admitted = state->decide(api, fts);
        if (!admitted) {
            call.fail(admitted.error());
            return;
        }
        if (call.int_argument(1) == 0) {
            call.set_result(*admitted ? 1.0 : 0.0);
        } else if (*admitted) {
            call.set_result(**admitted);
        } else {
            call.set_null_result();
        }
    } catch (const std::bad_alloc&) {
        call.fail_out_of_memory();
    }
}

// The search statement from the connection's cache; the first search on a
// connection registers the function it needs.
db::SqlResult<db::Statement> search_statement(db::Connection& conn) {
    auto stmt = conn.prepare_cached(kSearchSql);
    if (stmt || stmt.error().message.find(std::string("no such function: ") + kPageScore) ==
                    std::string::npos) {
        return stmt;
    }
    if (auto registered = db::create_fts5_function(conn, kPageScore, page_score); !registered) {
        return std::unexpected(registered.error());
    }
    return conn.prepare_cached(kSearchSql);
}

struct Ranked {
    double score = 0;
    std::int64_t rowid = 0;
    SearchHit hit;
};

// The statement's rows for one search, scored by `state`.
std::expected<std::vector<Ranked>, db::SqliteError>
fetch(db::Connection& conn, const std::string& query, std::uint32_t limit,
      const std::optional<SearchCursor>& cursor, PageScores& state) {
    auto stmt = search_statement(conn);
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    // The statement stays in the connection's cache: it lets go of the state
    // however this call ends.
    struct Release {
        db::Statement& stmt;
        ~Release() {
            stmt.reset();
            (void)stmt.bind_null(2);
        }
    } release{*stmt};
    auto bound = stmt->bind_all(query);
    if (bound) {
        bound = stmt->bind_pointer(2, &state, kPageState);
    }
    if (bound && cursor) {
        bound = stmt->bind_from(3, cursor->score, cursor->rowid);
    } else if (bound) {
        bound = stmt->bind_null(3);
        if (bound) {
            bound = stmt->bind_null(4);
        }
    }
    if (bound) {
        bound = stmt->bind(5, std::int64_t{limit});
    }
    if (!bound) {
        return std::unexpected(bound.error());
    }
    std::vector<Ranked> ranked;
    while (true) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            return ranked;
        }
        Ranked r;
        r.rowid = stmt->int64_value(0);
        auto path = stmt->get_text(1);
        if (!path) {
            return std::unexpected(path.error());
        }
        r.hit.path = std::move(*path);
        // The indexer stores an empty heading for a section without one; a
        // NULL there means the same and must not break the whole search.
        auto heading = stmt->get_optional_text(2);
        if (!heading) {
            return std::unexpected(heading.error());
        }
        if (*heading && !(*heading)->empty()) {
            r.hit.heading = std::move(*heading);
        }
        r.score = stmt->double_value(3);
        r.hit.snippet = stmt->bytes(4);
        const std::int64_t off = stmt->int64_value(5);
        r.hit.offset = off > 0 ? static_cast<std::uint64_t>(off) : 0;
        ranked.push_back(std::move(r));
    }
}

std::expected<SearchPage, db::SqliteError> run_search(db::Connection& conn,
                                                      const std::string& query, std::uint32_t limit,
                                                      const std::optional<SearchCursor>& cursor,
                                                      bool count_in_scan) {
    const std::optional<double> after = cursor ? std::optional(cursor->score) : std::nullopt;
    PageScores state(limit, after, count_in_scan);
    auto ranked = fetch(conn, query, limit, cursor, state);
    if (ranked && state.counting()) {
        if (ranked->size() == limit && !state.cut_is_exact(ranked->back().score)) {
            PageScores weighing(limit, after, false);
            ranked = fetch(conn, query, limit, cursor, weighing);
        } else {
            for (auto& r : *ranked) {
                r.score = state.weighed(r.score);
            }
            std::stable_sort(ranked->begin(), ranked->end(), [](const Ranked& a, const Ranked& b) {
                return a.score < b.score || (a.score == b.score && a.rowid < b.rowid);
            });
        }
    }
    if (!ranked) {
        return std::unexpected(ranked.error());
    }
    SearchPage page;
    page.hits.reserve(ranked->size());
    for (auto& r : *ranked) {
        page.hits.push_back(std::move(r.hit));
    }
    if (page.hits.size() == limit) {
        page.next = SearchCursor{ranked->back().score, ranked->back().rowid};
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
    return detail::search(conn, text, limit, cursor, true);
}

namespace detail {

std::expected<SearchPage, IndexError> search(db::Connection& conn, std::string_view text,
                                             std::uint32_t limit,
                                             const std::optional<SearchCursor>& cursor,
                                             bool count_in_scan) {
    auto query = sanitize_query(text);
    if (!query) {
        return SearchPage{};
    }
    auto page = run_search(conn, *query, clamp_limit(limit), cursor, count_in_scan);
    if (!page) {
        return std::unexpected(IndexError::from_database_error(page.error()));
    }
    return std::move(*page);
}

double weighed_score(double weight, double unweighted) {
    // As bm25() sums: 0 plus the phrase's weighted term, then negated.
    double sum = 0.0;
    sum += weight * -unweighted;
    return -1.0 * sum;
}

bool weighed_cut_is_exact(double weight, double last) {
    // Unweighted scores are negative; the next one ranked after `last` is at
    // least the next double towards 0, and weighing keeps the order.
    return weighed_score(weight, std::nextafter(last, 0.0)) != weighed_score(weight, last);
}

} // namespace detail

} // namespace quillet::index::fts
