// Parse states of fenced code remembered between highlight calls, kept with
// a document. A window far down a long fence then parses from a nearby line
// instead of the fence's first, and after an edit only the lines whose
// result can differ are parsed again.
//
// Per fence (found by the byte where its content starts, and checked
// against its grammar, fence character and length) the cache keeps marks at
// line starts, by offset from the content start: the state before the line,
// at checkpoints every kCheckpointLines lines and at every line of the last
// window; the window's lines also keep their operations and the state after
// them. A mark only exists for content lines, so it also records that no
// closing line came before it.
//
// An edit keeps marks before it as they are, drops those it touches and
// shifts those after it, which become provisional: their line is unchanged
// but the state reaching it may differ. A later parse that arrives at a
// provisional mark with an equal state takes its line's result as it is.
#pragma once

#include "document/text_cache.h"
#include "highlight/parse_state.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace quillet::highlight {

inline constexpr std::size_t kCheckpointLines = 64;

class FenceStates final : public document::TextCache {
public:
    struct Mark {
        std::uint64_t offset = 0;                // of the line start, from the content start
        std::shared_ptr<const ParseState> state; // before the line; null without a grammar
        bool checkpoint = false;
        // The line's own result, kept for the lines of the last window.
        bool has_line = false;
        std::uint64_t next = 0; // offset of the next line
        bool long_line = false;
        std::shared_ptr<const ParseState> after;
        std::vector<ScopeOp> ops;
    };

    struct Fence {
        const Grammar* grammar = nullptr;
        char32_t fence_char = U'`';
        std::size_t fence_length = 0;
        std::vector<Mark> marks; // by offset
        // Marks before this offset hold for the current text; later ones are provisional.
        std::uint64_t exact_end = 0;
        std::uint64_t last_use = 0;

        // The last mark at or before `offset` that holds for the current text.
        const Mark* resume_point(std::uint64_t offset) const;
        // The mark at `offset`, or null.
        Mark* at(std::uint64_t offset);
        // The mark at `offset`, added when absent.
        Mark& make(std::uint64_t offset);
        // Keeps only checkpoints and the marks of lines in [from, to).
        void keep_lines(std::uint64_t from, std::uint64_t to);
    };

    // The fence whose content starts at byte `content_start`; made afresh
    // when absent or when it was remembered with another grammar or fence.
    Fence& fence(std::uint64_t content_start, const Grammar* grammar, char32_t fence_char,
                 std::size_t fence_length);

    void text_changed(std::uint64_t start, std::uint64_t old_end, std::uint64_t new_end) override;

    std::size_t fence_count() const { return fences_.size(); }

private:
    // Fences beyond this many are forgotten, least recently used first.
    static constexpr std::size_t kMaxFences = 32;

    std::map<std::uint64_t, Fence> fences_; // by content start
    std::uint64_t clock_ = 0;
};

} // namespace quillet::highlight
