// Myers' O(ND) difference algorithm, in its linear-space form (divide and
// conquer on the middle snake), over sequences of interned line ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillet::diff {

enum class OpTag : std::uint8_t { Equal, Delete, Insert, Replace };

// One step of an edit script: old[old_start, old_end) becomes
// new[new_start, new_end). Runs of deletions and insertions between two equal
// runs always come as one op (Delete, Insert or Replace), never interleaved.
struct DiffOp {
    OpTag tag;
    std::size_t old_start;
    std::size_t old_end;
    std::size_t new_start;
    std::size_t new_end;
    bool operator==(const DiffOp&) const = default;
};

// A shortest edit script turning `a` into `b`. `budget` bounds the work
// (diagonal steps and element comparisons); nullopt when it runs out, so
// that two large, very different inputs cannot stall the caller.
std::optional<std::vector<DiffOp>>
myers_ops(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b, std::uint64_t budget);

} // namespace quillet::diff
