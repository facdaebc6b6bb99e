// How a line of a comparison differs, as the app shows it: the one kind for
// the lines of the core's diff hunks and of its rename previews.
#pragma once

namespace quillet::app {

enum class DiffLineKind { unchanged, removed, added };

// The kind of a line of either of the core's comparisons, whose kinds both
// name the removed and the added lines delete_ and insert.
template <class CoreKind> DiffLineKind diffLineKind(CoreKind kind) {
    if (kind == CoreKind::delete_) {
        return DiffLineKind::removed;
    }
    if (kind == CoreKind::insert) {
        return DiffLineKind::added;
    }
    return DiffLineKind::unchanged;
}

} // namespace quillet::app
