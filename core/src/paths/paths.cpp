#include "paths/paths.h"

#include "util/fnv.h"
#include "util/utf8.h"

#include <cstdlib>

namespace quillet::paths {

namespace {

// An environment value that is set and not empty.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace

std::optional<std::filesystem::path> support_dir() {
    // The XDG rule: a relative XDG_DATA_HOME is invalid and ignored.
    if (auto data = env("XDG_DATA_HOME"); data && data->front() == '/') {
        return std::filesystem::path(*data) / "Quillet";
    }
    // An empty HOME counts as unset: it would put the folder wherever the
    // process happens to run.
    if (auto home = env("HOME")) {
        return std::filesystem::path(*home) / ".local" / "share" / "Quillet";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> global_db_path() {
    auto dir = support_dir();
    return dir ? std::optional(*dir / "global.db") : std::nullopt;
}

std::optional<std::filesystem::path> history_root() {
    auto dir = support_dir();
    return dir ? std::optional(*dir / "history") : std::nullopt;
}

std::optional<std::filesystem::path> recovery_dir() {
    auto dir = support_dir();
    return dir ? std::optional(*dir / "recovery") : std::nullopt;
}

std::optional<std::filesystem::path> index_fallback_dir(const std::filesystem::path& root) {
    auto dir = support_dir();
    return dir ? std::optional(*dir / "indexes" / path_hash(root)) : std::nullopt;
}

std::string path_text(const std::filesystem::path& path) {
    return util::to_utf8_lossy(path.native());
}

std::string path_hash(const std::filesystem::path& path) {
    return util::hex16(util::fnv1a64(path_text(path)));
}

} // namespace quillet::paths
