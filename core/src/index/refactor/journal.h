// The journal of a rename under way: its moves and link rewrites (without
// their previews), the rewrites it leaves alone and the process carrying it
// out. It is written before the first move and removed once the rename has
// ended, so a journal whose process is gone tells of a rename that a crash
// cut short (finish_interrupted_renames, apply.h).
#pragma once

#include "error/document_error.h"
#include "index/refactor/plan.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::index::refactor {

struct RenameJournal {
    std::int64_t pid = 0;
    RenamePlan plan;           // moves and file edits, previews left out
    std::vector<bool> skipped; // one per file edit: left alone on purpose
    bool operator==(const RenameJournal&) const = default;
};

// What finishing the renames that a crash cut short did.
struct RenameRecovery {
    std::vector<PathMove> moves; // the renames, in the order they were made
    // Root-relative paths (after the move) of the files whose links were
    // brought up to date now, and of those whose links still lead to the
    // old place: changed since the rename began, gone or unreadable.
    std::vector<std::string> finished;
    std::vector<std::string> pending;
    bool operator==(const RenameRecovery&) const = default;
};

// The journal's bytes: a first line naming the form, then every field as
// its length in decimal, ":" and its bytes, so any path may stand in it.
std::string encode_journal(const RenameJournal& journal);
// None when the bytes are not a whole journal (cut off, or of another form).
std::optional<RenameJournal> decode_journal(std::string_view bytes);

// Where process `pid` keeps the journal of its rename in `folder` (the
// folder of the workspace's index).
std::filesystem::path journal_path(const std::filesystem::path& folder, std::int64_t pid);

// The journals in `folder` whose process is gone, in name order.
std::vector<std::filesystem::path> orphaned_journals(const std::filesystem::path& folder);

// Writes the journal of this process durably (atomic replacement).
std::expected<void, DocumentError> write_journal(const std::filesystem::path& folder,
                                                 const RenameJournal& journal);

} // namespace quillet::index::refactor
