// What the block index went through over the last edits, so that a reader
// holding the blocks of an earlier revision can take only what changed: for
// each revision, the stretch of text parsed again (UTF-16 offsets), or that
// every block was. A few dozen revisions are kept; older ones are unknown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace quillet::document {

// The blocks that started in [start, old_end) of the earlier text now start
// in [start, new_end); those before are as they were, those after moved by
// new_end - old_end. Offsets in UTF-16 code units.
struct BlockChange {
    std::uint64_t start = 0;
    std::uint64_t old_end = 0;
    std::uint64_t new_end = 0;

    bool operator==(const BlockChange&) const = default;
};

class BlockChanges {
public:
    static constexpr std::size_t kKept = 64;

    // Revision `revision` (the one after the last noted) changed the blocks
    // that `change` says; none changed when it is absent.
    void note(std::uint64_t revision, std::optional<BlockChange> change);
    // Revision `revision` parsed every block again.
    void note_whole(std::uint64_t revision);

    // The change from revision `since` to `current`, all the steps between
    // taken together: an empty change at 0 when nothing changed, none when a
    // step parsed every block or is no longer known.
    std::optional<BlockChange> since(std::uint64_t since, std::uint64_t current) const;

private:
    struct Step {
        std::uint64_t revision = 0;
        // Parsed whole.
        bool whole = false;
        std::optional<BlockChange> change;
    };
    std::deque<Step> steps_;
};

} // namespace quillet::document
