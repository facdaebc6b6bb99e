// Parse states of fenced code remembered between highlight calls, kept with
// a document. A window far down a long fence then parses from a nearby line
// instead of the fence's first, a window seen lately (scrolling back, or
// between two places) parses nothing, and after an edit only the lines whose
// result can differ are parsed again.
//
// Per fence (found by the byte where its content starts, and checked
// against its grammar, fence character and length) the cache keeps marks at
// line starts, by offset from the content start: the state before the line,
// at checkpoints every kCheckpointLines lines and at every line whose result
// is remembered. Those lines (the windows highlighted lately and the lines
// parsed just before them) also keep their operations and the state after
// them; at most a budget of them over all fences, the least
// recently used forgotten first. A mark only exists for content lines, so it
// also records that no closing line came before it.
//
// An edit keeps marks before it as they are, drops those it touches and
// shifts those after it, which become provisional: their line is unchanged
// but the state reaching it may differ. A later parse that arrives at a
// provisional mark with an equal state takes its line's result as it is;
// and where those marks held for the text before the edit, every later one
// up to where they held does again (the same state over the same lines), so
// the parse carries on from the last of them.
//
// A document's long fences can also be parsed ahead of any window (each to
// its end, keeping only checkpoints), so that a later window anywhere in one
// starts at most kCheckpointLines lines before it.
//
// A window far beyond where the parse in order got is coloured meanwhile
// from a guess: a parse that starts some lines above the window in the state
// between two lines with nothing open, as most code is. Its lines are kept
// apart from the marks and never taken for exact, until the parse in order
// reaches the guess's first line: in the guessed state, they hold and become
// marks; in another, the guess is dropped and the window waits for the parse
// in order.
#pragma once

#include "document/text_cache.h"
#include "highlight/highlight.h"
#include "highlight/parse_state.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::highlight {

inline constexpr std::size_t kCheckpointLines = 64;
// Line results remembered over all fences of a document, unless told otherwise.
inline constexpr std::size_t kMaxRememberedLines = 6000;
// Lines parsed on the way to a window whose results are remembered too, so
// that scrolling up from it parses nothing.
inline constexpr std::size_t kRememberedLinesBeforeWindow = 512;
// How far above a window a guessed parse starts: most code is back at its
// top level somewhere within that many lines.
inline constexpr std::size_t kGuessLinesBeforeWindow = 256;
// A guess carried on further than this (scrolling down far ahead of the
// parse in order) starts afresh above the window.
inline constexpr std::size_t kMaxGuessLines = 4096;

class FenceStates final : public document::TextCache {
public:
    // Without `guesses`, a window waits for the parse in order however far it is.
    explicit FenceStates(std::size_t max_remembered_lines = kMaxRememberedLines,
                         bool guesses = true)
        : max_remembered_lines_(max_remembered_lines), guesses_(guesses) {}
    bool guesses() const { return guesses_; }

    struct Mark {
        std::uint64_t offset = 0;                // of the line start, from the content start
        std::shared_ptr<const ParseState> state; // before the line; null without a grammar
        bool checkpoint = false;
        // The line's own result, when it is remembered.
        bool has_line = false;
        std::uint64_t next = 0; // offset of the next line
        bool long_line = false;
        std::shared_ptr<const ParseState> after;
        std::vector<ScopeOp> ops;
        // The colours of `ops` over the line, from its start, once a pass
        // has shown it (`coloured`): the next pass over the line takes them.
        std::vector<HighlightSpan> spans;
        bool coloured = false;
        std::uint64_t used = 0; // when a pass last made or read the line's result
    };

    struct Fence {
        const Grammar* grammar = nullptr;
        char32_t fence_char = U'`';
        std::size_t fence_length = 0;
        // By offset; during a pass, marks made after the first `settled` are
        // ordered among themselves and merged in when the pass finishes.
        std::vector<Mark> marks;
        std::size_t settled = 0;
        // Marks before this offset hold for the current text; later ones are provisional.
        std::uint64_t exact_end = 0;
        // Provisional marks in [resync_from, resync_end) were made one after
        // another from a state that held, over the same lines as now: one of
        // them reached with its own state makes them all hold.
        std::uint64_t resync_from = 0;
        std::uint64_t resync_end = 0;
        std::uint64_t last_use = 0;

        // Lines parsed from a guessed state (see above), one after another.
        struct Guess {
            std::uint64_t from = 0;                    // offset of its first line
            std::uint64_t to = 0;                      // offset of the line it goes on with
            bool closed = false;                       // the fence's closing line is at `to`
            std::shared_ptr<const ParseState> guessed; // the state it started in
            std::shared_ptr<const ParseState> state;   // the state at `to`
            std::vector<Mark> lines;                   // with their results, by offset
        };
        std::optional<Guess> guess;

        // The last mark at or before `offset` that holds for the current text.
        const Mark* resume_point(std::uint64_t offset) const;
        // The mark at `offset`, or null.
        Mark* at(std::uint64_t offset);
        // The mark at `offset`, added when absent. Marks made in one pass
        // come in offset order; references stay valid until the next call.
        Mark& make(std::uint64_t offset);
        // The marks in one ordered list.
        void settle();
        // Drops the line results last used before `stamp`, then every
        // mark left with neither a line result nor a checkpoint.
        void forget_lines_before(std::uint64_t stamp);
        std::size_t remembered_lines() const;
    };

    // The fence whose content starts at byte `content_start`; made afresh
    // when absent or when it was remembered with another grammar or fence.
    Fence& fence(std::uint64_t content_start, const Grammar* grammar, char32_t fence_char,
                 std::size_t fence_length);

    // A parse of `fence` ran from offset `from` to `to`: the text up to `to`
    // is confirmed, the line results it made or read are the most recently
    // used, and the oldest ones over the budget are forgotten. A pass that
    // `stopped` short of its window left its state at `to` in the mark
    // there, which then holds too: the next pass resumes from it.
    void finish_pass(Fence& fence, std::uint64_t from, std::uint64_t to, bool stopped = false);

    // The parse in order reached the first line of `fence`'s guess in the
    // state it guessed: its lines become marks that hold, the guess goes.
    // `from_line` is the first line's index from the fence's first content line.
    void confirm_guess(Fence& fence, std::size_t from_line);

    void text_changed(const text::Rope& text, std::uint64_t start, std::uint64_t old_end,
                      std::uint64_t new_end) override;
    void outline_blocks_kept(std::uint64_t start, std::uint64_t old_end,
                             std::uint64_t new_end) override;

    std::size_t fence_count() const { return fences_.size(); }
    // The fence whose content starts at byte `content_start`, if remembered.
    const Fence* find(std::uint64_t content_start) const {
        const auto it = fences_.find(content_start);
        return it == fences_.end() ? nullptr : &it->second;
    }

    // Where parsing fences ahead goes on: the document's fences holding a
    // line at or after this byte may not be parsed to their end yet. An edit
    // moves it back to the edit, unless it left every fence as it was: then
    // it only moves along with the text after the edit.
    std::uint64_t ahead_from() const { return ahead_from_; }
    void set_ahead_from(std::uint64_t byte) { ahead_from_ = byte; }

    // Fences parsed ahead are at most this many: the rest are left to the
    // windows that reach them, so that none of them pushes out another.
    static constexpr std::size_t kMaxAheadFences = 16;
    std::size_t remembered_lines() const;

private:
    // Fences beyond this many are forgotten, least recently used first.
    static constexpr std::size_t kMaxFences = 32;

    // Back to the most recent line results the budget allows once there
    // are a quarter more.
    void trim();

    std::size_t max_remembered_lines_;
    bool guesses_;
    std::map<std::uint64_t, Fence> fences_; // by content start
    std::uint64_t clock_ = 0;
    std::uint64_t ahead_from_ = 0;
    // The last change reported and where parsing ahead went on before it.
    struct Change {
        std::uint64_t start = 0;
        std::uint64_t old_end = 0;
        std::uint64_t new_end = 0;
        std::uint64_t ahead_from = 0;
    };
    std::optional<Change> last_change_;
};

} // namespace quillet::highlight
