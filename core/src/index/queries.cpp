// The query operations of index::Index: each borrows one connection of the
// current pool and hands it to the query function of its module.
#include "index/index.h"

namespace quillet::index {

std::expected<fts::SearchPage, IndexError>
Index::search(std::string_view query, std::uint32_t limit,
              const std::optional<fts::SearchCursor>& cursor) const {
    return with_connection(
        [&](db::Connection& conn) { return fts::search(conn, query, limit, cursor); });
}

std::expected<tags::TagFilesPage, IndexError>
Index::files_with_tag(std::string_view tag, std::uint32_t limit,
                      const std::optional<std::string>& cursor) const {
    return with_connection(
        [&](db::Connection& conn) { return tags::files_with_tag(conn, tag, cursor, limit); });
}

std::expected<std::vector<tags::TagCount>, IndexError> Index::tags(std::string_view prefix,
                                                                   std::uint32_t limit) const {
    return with_connection([&](db::Connection& conn) { return tags::tags(conn, prefix, limit); });
}

std::expected<std::vector<quick_open::QuickOpenHit>, IndexError>
Index::quick_open(std::string_view query, std::span<const std::string> recent,
                  std::uint32_t limit) const {
    // As with_connection, with the pool at hand for the kept paths.
    auto pool = pool_snapshot();
    if (!pool) {
        return std::unexpected(pool.error());
    }
    auto conn = (*pool)->get();
    if (!conn) {
        return std::unexpected(IndexError::from_pool_error(conn.error()));
    }
    std::lock_guard lock(quick_open_mutex_);
    auto hits = quick_open_paths_.quick_open(*pool, conn->get(), query, recent, limit);
    if (!hits && conn->get().damage_seen()) {
        mark_for_rebuild(conn->get());
    }
    return hits;
}

std::expected<links::LinkResolution, IndexError> Index::resolve_link(std::string_view from_path,
                                                                     std::string_view target,
                                                                     links::LinkKind kind) const {
    LinkTarget split = split_link_target(target);
    return with_connection([&](db::Connection& conn) -> links::IndexResult<links::LinkResolution> {
        // A target that names an indexed file whole is that file: a link's
        // target comes with its own anchor split off where it was read, so
        // its "#" is the name's ("[x](C%23%20tips.md)" names "C# tips.md"),
        // as the index reads it for backlinks.
        if (split.path.size() < target.size()) {
            auto whole = links::resolve_against_db(conn, from_path, kind, target, std::nullopt);
            if (!whole || std::holds_alternative<links::Resolved>(*whole)) {
                return whole;
            }
        }
        return links::resolve_against_db(conn, from_path, kind, split.path, split.anchor);
    });
}

std::expected<std::vector<links::Backlink>, IndexError>
Index::backlinks(std::string_view path) const {
    return with_connection([&](db::Connection& conn) { return links::backlinks(conn, path); });
}

} // namespace quillet::index
