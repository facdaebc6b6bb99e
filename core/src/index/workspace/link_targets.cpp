// LinkTargets, the writer's view of the indexed files and the links still
// without a target, and the copies kept between runs.
#include "index/text_props.h"
#include "index/workspace/write_steps.h"

#include <algorithm>
#include <mutex>

namespace quillet::index::workspace {

using namespace detail;

namespace {

// The components of a "/"-separated path, empty ones dropped.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// A wiki target whose text after its last "/" is empty, "." or ".." ("n/",
// The targets kept between runs, by database file, with the pool they were
// made on.
struct Kept {
    std::weak_ptr<db::Pool> pool;
    LinkTargets targets;
};
std::mutex kept_mutex;
std::unordered_map<std::string, Kept>& kept_targets() {
    static auto* kept = new std::unordered_map<std::string, Kept>();
    return *kept;
}

} // namespace

namespace detail {

// "n/.") names by extension a file whose whole name is that text and the
// extension ("n/.md", "n/..md"): a name that shares nothing with the
// target's own. The target that the file at `path` answers so, if any.
std::optional<std::string_view> bare_extension_target(std::string_view path) {
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (std::string_view ext : links::kWikiExtensions) {
        if (name.size() <= ext.size() || !name.ends_with(ext) ||
            name[name.size() - ext.size() - 1] != '.') {
            continue;
        }
        const std::string_view rest = name.substr(0, name.size() - ext.size() - 1);
        const std::string_view target = path.substr(0, path.size() - ext.size() - 1);
        if ((rest.empty() || rest == "." || rest == "..") && !target.empty()) {
            return target;
        }
    }
    return std::nullopt;
}

// Keys under which a file can answer a wiki target: the lower-cased stem and
// the lower-cased whole last component of the target (a file named target +
// extension), or the target itself when it has no usable last component;
// for a target that names files by extension only (see
// bare_extension_target), their exact paths. More keys than needed only cost
// a lookup.
std::vector<std::string> wiki_keys(std::string_view target) {
    std::string_view t = text::trim_white_space(target);
    while (!t.empty() && t.front() == '/') {
        t.remove_prefix(1);
    }
    std::vector<std::string> keys;
    const std::string_view after_slash = t.substr(t.rfind('/') + 1);
    if (!t.empty() && (after_slash.empty() || after_slash == "." || after_slash == "..")) {
        for (std::string_view ext : links::kWikiExtensions) {
            keys.push_back(std::string(t).append(".").append(ext));
        }
    }
    auto parts = components(t);
    if (parts.empty() || parts.back() == "." || parts.back() == "..") {
        keys.push_back(text::to_lower_full(t));
        return keys;
    }
    std::string_view last = parts.back();
    keys.push_back(text::to_lower_full(last));
    auto dot = last.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        keys.push_back(text::to_lower_full(last.substr(0, dot)));
    }
    return keys;
}

} // namespace detail

std::vector<std::string> image_keys(std::string_view path,
                                    const std::vector<links::ExtractedLink>& images) {
    std::vector<std::string> keys;
    for (const auto& image : images) {
        if (image.kind == links::LinkKind::Relative) {
            std::string named = links::join_relative(path, image.target);
            keys.push_back(named + ".md");
            keys.push_back(std::move(named));
        } else {
            for (auto& key : wiki_keys(image.target)) {
                keys.push_back(std::move(key));
            }
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

std::vector<std::string> image_keys_naming(std::string_view path) {
    // The path itself, and the names a wiki target finds the file by: its
    // whole name, its stem, and the stem of a name with an extension of its
    // own ("n" of "n.md.md").
    std::vector<std::string> keys{std::string(path)};
    const std::string name = name_lower(path);
    keys.push_back(name);
    const std::string_view stem = name_stem(name);
    if (!stem.empty()) {
        keys.emplace_back(stem);
        if (const std::string_view inner = name_stem(stem); !inner.empty()) {
            keys.emplace_back(inner);
        }
    }
    return keys;
}

std::optional<LinkTargets> take_kept_targets(const db::PoolHandle& pool) {
    std::lock_guard lock(kept_mutex);
    auto node = kept_targets().extract(pool->path());
    if (node.empty() || node.mapped().pool.lock() != pool) {
        return std::nullopt;
    }
    return std::move(node.mapped().targets);
}

void keep_targets(const db::PoolHandle& pool, LinkTargets targets) {
    std::lock_guard lock(kept_mutex);
    auto& kept = kept_targets();
    std::erase_if(kept, [](const auto& entry) { return entry.second.pool.expired(); });
    kept.insert_or_assign(pool->path(), Kept{pool, std::move(targets)});
}

std::expected<LinkTargets, IndexError> LinkTargets::load(db::Connection& conn) {
    LinkTargets targets;
    auto files = conn.prepare("SELECT id, path, name_lower FROM files");
    if (!files) {
        return std::unexpected(sql_error(files.error()));
    }
    for (;;) {
        auto row = files->step();
        if (!row) {
            return std::unexpected(sql_error(row.error()));
        }
        if (!*row) {
            break;
        }
        auto id = files->get_int64(0);
        if (!id) {
            return std::unexpected(sql_error(id.error()));
        }
        std::string path = files->bytes(1);
        targets.ids_.insert_or_assign(path, *id);
        if (files->column_type(2) == SQLITE_TEXT) {
            targets.add_named(files->bytes(2), *id, path);
        }
    }
    auto pending = conn.prepare("SELECT links.id, files.path, links.to_target, links.kind "
                                "FROM links JOIN files ON files.id = links.from_file "
                                "WHERE links.to_file IS NULL");
    if (!pending) {
        return std::unexpected(sql_error(pending.error()));
    }
    for (;;) {
        auto row = pending->step();
        if (!row) {
            return std::unexpected(sql_error(row.error()));
        }
        if (!*row) {
            break;
        }
        auto kind = links::link_kind_from(pending->bytes(3));
        if (!kind) {
            continue; // an unknown kind is never resolved
        }
        targets.add_waiting(
            {pending->get_int64(0).value_or(0), pending->bytes(1), *kind, pending->bytes(2)});
    }
    targets.first_pass_ = true;
    return targets;
}

void LinkTargets::add_file(std::int64_t id, std::string_view path) {
    if (auto [it, added] = ids_.try_emplace(std::string(path), id); added) {
        add_named(name_lower(path), id, path);
    }
}

void LinkTargets::add_named(std::string_view name_lower, std::int64_t id, std::string_view path) {
    auto add = [&](TextMap<std::vector<Named>>& map, std::string_view key) {
        auto it = map.find(key);
        if (it == map.end()) {
            it = map.try_emplace(std::string(key)).first;
        }
        it->second.push_back({id, std::string(path)});
    };
    add(names_, name_lower);
    if (auto stem = name_stem(name_lower); !stem.empty()) {
        add(dotted_, stem);
    }
}

std::vector<std::int64_t> LinkTargets::rivals(std::string_view path) const {
    std::vector<std::int64_t> out;
    const std::string name = name_lower(path);
    if (name.empty()) {
        return out;
    }
    auto add = [&](const TextMap<std::vector<Named>>& map, std::string_view key) {
        if (auto it = map.find(key); it != map.end()) {
            for (const Named& file : it->second) {
                if (file.path != path) {
                    out.push_back(file.id);
                }
            }
        }
    };
    add(names_, name);
    if (auto stem = name_stem(name); !stem.empty()) {
        add(names_, stem);
    }
    add(dotted_, name);
    // A target such as "n/" names this file by its extension, before the
    // target's other extensions and the files of its name.
    if (const auto target = bare_extension_target(path)) {
        for (std::string_view ext : links::kWikiExtensions) {
            const std::string other = std::string(*target).append(".").append(ext);
            if (auto id = ids_.find(other); id != ids_.end() && other != path) {
                out.push_back(id->second);
            }
        }
        add(names_, links::wiki_name_key(*target));
    }
    return out;
}

links::IndexResult<std::optional<std::int64_t>> LinkTargets::id_of(std::string_view path) {
    auto it = ids_.find(path);
    return it == ids_.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
}

links::IndexResult<std::span<const LinkTargets::Named>>
LinkTargets::named(std::string_view name_lower) {
    auto it = names_.find(name_lower);
    return it == names_.end() ? std::span<const Named>() : std::span<const Named>(it->second);
}

namespace {

// The keys under which a waiting link is filed.
std::vector<std::string> waiting_keys(const LinkTargets::Waiting& link) {
    if (link.kind == links::LinkKind::Relative) {
        return {links::join_relative(link.from_path, link.target)};
    }
    return wiki_keys(link.target);
}

void sort_by_id(std::vector<LinkTargets::Waiting>& links) {
    std::sort(
        links.begin(), links.end(),
        [](const LinkTargets::Waiting& a, const LinkTargets::Waiting& b) { return a.id < b.id; });
}

} // namespace

void LinkTargets::add_waiting(Waiting link) {
    const std::int64_t id = link.id;
    // A link row's id can be handed out again once the row is deleted (a
    // rewritten file's links are deleted and inserted anew), so the newer
    // link replaces a waiting one with its id.
    if (auto old = waiting_.find(id); old != waiting_.end()) {
        unfile(old->second);
        waiting_.erase(old);
    }
    for (auto& key : waiting_keys(link)) {
        waiting_keys_.emplace(std::move(key), id);
    }
    auto from = waiting_from_.find(link.from_path);
    if (from == waiting_from_.end()) {
        from = waiting_from_.try_emplace(link.from_path).first;
    }
    from->second.push_back(id);
    waiting_.emplace(id, std::move(link));
}

void LinkTargets::unfile(const Waiting& link) {
    for (const auto& key : waiting_keys(link)) {
        auto [first, last] = waiting_keys_.equal_range(key);
        for (auto it = first; it != last; ++it) {
            if (it->second == link.id) {
                waiting_keys_.erase(it);
                break;
            }
        }
    }
    if (auto from = waiting_from_.find(link.from_path); from != waiting_from_.end()) {
        std::erase(from->second, link.id);
        if (from->second.empty()) {
            waiting_from_.erase(from);
        }
    }
}

void LinkTargets::drop_waiting_from(std::string_view path) {
    auto from = waiting_from_.find(path);
    if (from == waiting_from_.end()) {
        return;
    }
    std::vector<std::int64_t> ids = std::move(from->second);
    waiting_from_.erase(from);
    for (std::int64_t id : ids) {
        if (auto link = waiting_.find(id); link != waiting_.end()) {
            unfile(link->second);
            waiting_.erase(link);
        }
    }
}

void LinkTargets::remove_file(std::string_view path) {
    drop_waiting_from(path);
    auto id = ids_.find(path);
    if (id == ids_.end()) {
        return;
    }
    ids_.erase(id);
    auto forget = [&](TextMap<std::vector<Named>>& map, std::string_view key) {
        if (auto named = map.find(key); named != map.end()) {
            std::erase_if(named->second, [&](const Named& n) { return n.path == path; });
            if (named->second.empty()) {
                map.erase(named);
            }
        }
    };
    const std::string name = name_lower(path);
    forget(names_, name);
    if (auto stem = name_stem(name); !stem.empty()) {
        forget(dotted_, stem);
    }
}

void LinkTargets::hold(std::vector<Held> found) {
    if (held_.empty()) {
        held_ = std::move(found);
    } else {
        held_.insert(held_.end(), found.begin(), found.end());
    }
}

std::vector<LinkTargets::Held> LinkTargets::take_held() {
    return std::exchange(held_, {});
}

std::vector<LinkTargets::Waiting> LinkTargets::take_rechecks() {
    std::vector<Waiting> out;
    if (!first_pass_) {
        return out;
    }
    first_pass_ = false;
    out.reserve(waiting_.size());
    for (auto& [id, link] : waiting_) {
        out.push_back(std::move(link));
    }
    waiting_.clear();
    waiting_keys_.clear();
    waiting_from_.clear();
    sort_by_id(out);
    return out;
}

std::vector<LinkTargets::Waiting> LinkTargets::take_candidates(std::string_view path) {
    std::vector<Waiting> out;
    for (const std::string& key : {std::string(path), name_lower(path)}) {
        auto [first, last] = waiting_keys_.equal_range(key);
        std::vector<std::int64_t> ids;
        for (auto it = first; it != last; ++it) {
            ids.push_back(it->second);
        }
        for (std::int64_t id : ids) {
            if (auto link = waiting_.find(id); link != waiting_.end()) {
                unfile(link->second);
                out.push_back(std::move(link->second));
                waiting_.erase(link);
            }
        }
    }
    sort_by_id(out);
    return out;
}

std::vector<LinkTargets::Waiting> LinkTargets::waiting_links() const {
    std::vector<Waiting> out;
    out.reserve(waiting_.size());
    for (const auto& [id, link] : waiting_) {
        out.push_back(link);
    }
    sort_by_id(out);
    return out;
}

std::vector<std::pair<std::string, std::int64_t>> LinkTargets::files() const {
    std::vector<std::pair<std::string, std::int64_t>> out(ids_.begin(), ids_.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace quillet::index::workspace
