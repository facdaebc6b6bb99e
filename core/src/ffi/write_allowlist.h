// The folders under which the core may write on behalf of the interface.
// The allowlist only collects roots and hands out copies; whether a target
// lies under one is decided by the writer, on its own copy.
#pragma once

#include "util/poison_mutex.h"

#include <filesystem>
#include <vector>

namespace quillet::ffi {

// The canonical form of `path` (absolute, links, "." and ".." resolved), or
// `path` unchanged when that fails, for example before the path exists.
std::filesystem::path canonical_or_raw(const std::filesystem::path& path);

// Shared by the runtime, its documents and its file creation (held through
// std::shared_ptr). Roots keep the order in which they were first added and
// are never removed; no two are equal by components.
class WriteAllowlist {
public:
    // Adds the canonical form of `path` when canonicalisation succeeds, else
    // `path` as given. Never fails; with a poisoned lock nothing is added.
    void add_root(const std::filesystem::path& path);

    // A copy of the roots; a poisoned lock gives none, so every write is refused.
    std::vector<std::filesystem::path> roots() const;

private:
    friend struct WriteAllowlistProbe; // tests poison the lock through it
    mutable util::PoisonMutex<std::vector<std::filesystem::path>> roots_;
};

} // namespace quillet::ffi
