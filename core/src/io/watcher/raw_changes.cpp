/*
 * Sorts a backend event by its kind into the changes it means; renames take a second switch on the
 * side they name, and the other kinds give every path one change or give nothing.
 */
#include "io/watcher/raw_changes.h"

namespace quillet::io::watcher {

namespace {

std::vector<RawChange> each_path(const BackendEvent& event, FileChangeKind kind) {
    std::vector<RawChange> out;
    out.reserve(event.paths.size());
    for (const auto& path : event.paths) {
        out.push_back({path, kind});
    }
    return out;
}

std::vector<RawChange> renamed(const BackendEvent& event) {
    switch (event.rename) {
    case RenameMode::Any:
    case RenameMode::To:
    case RenameMode::Both:
        // Paths a and b give a Removed, then b Created, even when the mode is To. With fewer than
        // two there is no pair to split, so a single path becomes Renamed.
        if (event.paths.size() >= 2) {
            return {{event.paths[0], FileChangeKind::Removed},
                    {event.paths[1], FileChangeKind::Created}};
        }
        return each_path(event, FileChangeKind::Renamed);
    case RenameMode::From:
        return each_path(event, FileChangeKind::Removed);
    case RenameMode::Other:
        return each_path(event, FileChangeKind::Modified);
    }
    return {};
}

} // namespace

std::vector<RawChange> raw_changes(const BackendEvent& event) {
    // Without a default case, a compiler's switch warning can point out an enumerator added later.
    switch (event.kind) {
    case BackendEventKind::Create:
        return each_path(event, FileChangeKind::Created);
    case BackendEventKind::Remove:
        return each_path(event, FileChangeKind::Removed);
    case BackendEventKind::ModifyName:
        return renamed(event);
    case BackendEventKind::ModifyData:
    case BackendEventKind::ModifyMetadata:
    case BackendEventKind::ModifyAny:
    case BackendEventKind::ModifyOther:
        return each_path(event, FileChangeKind::Modified);
    case BackendEventKind::Access:
    case BackendEventKind::Any:
    case BackendEventKind::Other:
        return {};
    }
    return {};
}

} // namespace quillet::io::watcher
