/*
 * Answers the two tag queries. The public functions clamp the limit and normalize the caller's
 * text to the stored form, then a run_ helper prepares, binds and steps one statement. The helpers
 * report SQLite errors, which the public functions turn into IndexError. Paging keeps no state
 * between calls: the last path of a full page is the cursor of the next.
 */
#include "index/tags.h"

#include "index/fts.h"
#include "index/text_props.h"

namespace quillet::index::tags {

namespace {

// Paging compares paths instead of skipping rows, so files added or removed before the cursor do
// not shift the next page. A null ?2 lifts the bound for the first page. The primary key on
// (file_id, tag) keeps a path from appearing twice.
constexpr std::string_view kFilesWithTagSql =
    "SELECT files.path FROM tags JOIN files ON files.id = tags.file_id "
    "WHERE tags.tag = ?1 AND (?2 IS NULL OR files.path > ?2) "
    "ORDER BY files.path ASC LIMIT ?3";

// The second sort key gives equal counts a fixed order, so the limit cuts at the same place every
// time.
constexpr std::string_view kTagsSql = "SELECT tag, COUNT(*) AS cnt FROM tags "
                                      "WHERE tag LIKE ?1 ESCAPE '\\' "
                                      "GROUP BY tag ORDER BY cnt DESC, tag ASC LIMIT ?2";

// A LIKE pattern that matches exactly the texts beginning with `prefix`.
std::string prefix_pattern(std::string_view prefix) {
    std::string pattern;
    pattern.reserve(prefix.size() + 1);
    for (char ch : prefix) {
        // The backslash is the ESCAPE character of kTagsSql and must be escaped itself. The prefix
        // "a_b%" becomes "a\_b\%%", where only the last "%" is a wildcard; an empty prefix becomes
        // "%", which matches every tag.
        if (ch == '%' || ch == '_' || ch == '\\') {
            pattern.push_back('\\');
        }
        pattern.push_back(ch);
    }
    pattern.push_back('%');
    return pattern;
}

std::expected<TagFilesPage, db::SqliteError>
run_files_with_tag(db::Connection& conn, const std::string& tag,
                   const std::optional<std::string>& cursor, std::uint32_t limit) {
    auto stmt = conn.prepare(kFilesWithTagSql);
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    if (auto r = stmt->bind_all(tag, cursor, std::int64_t{limit}); !r) {
        return std::unexpected(r.error());
    }
    TagFilesPage page;
    while (true) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            break;
        }
        auto path = stmt->get_text(0);
        if (!path) {
            return std::unexpected(path.error());
        }
        page.paths.push_back(std::move(*path));
    }
    // A full page may also be the last one: four files at limit 2 give two full pages, then an
    // empty page without `next`. The test for empty keeps back() off an empty vector should the
    // limit be 0.
    if (!page.paths.empty() && page.paths.size() == limit) {
        page.next = page.paths.back();
    }
    return page;
}

std::expected<std::vector<TagCount>, db::SqliteError>
run_tags(db::Connection& conn, const std::string& pattern, std::uint32_t limit) {
    auto stmt = conn.prepare(kTagsSql);
    if (!stmt) {
        return std::unexpected(stmt.error());
    }
    if (auto r = stmt->bind_all(pattern, std::int64_t{limit}); !r) {
        return std::unexpected(r.error());
    }
    std::vector<TagCount> counts;
    while (true) {
        auto row = stmt->step();
        if (!row) {
            return std::unexpected(row.error());
        }
        if (!*row) {
            break;
        }
        auto tag = stmt->get_text(0);
        if (!tag) {
            return std::unexpected(tag.error());
        }
        auto count = stmt->get_int64(1);
        if (!count) {
            return std::unexpected(count.error());
        }
        // The count is held at 0 or above before the cast, as a negative number would wrap to a
        // huge unsigned one.
        counts.push_back(
            {std::move(*tag), static_cast<std::uint64_t>(std::max<std::int64_t>(*count, 0))});
    }
    return counts;
}

} // namespace

std::string normalize_tag(std::string_view tag) {
    std::string_view trimmed = text::trim_white_space(tag);
    // Trimming has to come first, since a space before the "#" would end this search at once. A
    // tag of nothing but "#" finds no other character and becomes empty.
    std::size_t hashes = trimmed.find_first_not_of('#');
    trimmed.remove_prefix(hashes == std::string_view::npos ? trimmed.size() : hashes);
    return text::to_lower_full(trimmed);
}

std::expected<TagFilesPage, IndexError> files_with_tag(db::Connection& conn, std::string_view tag,
                                                       const std::optional<std::string>& cursor,
                                                       std::uint32_t limit) {
    // Clamped before the query, so that the full-page test compares with the limit the statement
    // ran with.
    limit = fts::clamp_limit(limit);
    std::string normalized = normalize_tag(tag);
    if (normalized.empty()) {
        return TagFilesPage{};
    }
    auto page = run_files_with_tag(conn, normalized, cursor, limit);
    if (!page) {
        return std::unexpected(IndexError::from_database_error(page.error()));
    }
    return std::move(*page);
}

std::expected<std::vector<TagCount>, IndexError> tags(db::Connection& conn, std::string_view prefix,
                                                      std::uint32_t limit) {
    limit = fts::clamp_limit(limit);
    // An empty prefix is not turned away as an empty tag is in files_with_tag: it lists the most
    // used of all tags.
    auto counts = run_tags(conn, prefix_pattern(normalize_tag(prefix)), limit);
    if (!counts) {
        return std::unexpected(IndexError::from_database_error(counts.error()));
    }
    return std::move(*counts);
}

} // namespace quillet::index::tags
