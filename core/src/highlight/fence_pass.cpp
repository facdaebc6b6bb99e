#include "highlight/fence_pass.h"

#include "highlight/fence_states.h"
#include "highlight/line_text.h"
#include "text/rope.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quillet::highlight {

namespace {

struct ScopeKind {
    std::string_view text;
    TokenKind kind;
};

// Tested in order against each scope name, innermost scope first.
constexpr std::array kScopeKinds = {
    ScopeKind{"comment", TokenKind::comment},
    ScopeKind{"constant.numeric", TokenKind::number},
    ScopeKind{"constant", TokenKind::constant},
    ScopeKind{"string", TokenKind::string},
    ScopeKind{"keyword", TokenKind::keyword},
    ScopeKind{"storage.modifier", TokenKind::keyword},
    ScopeKind{"storage.type", TokenKind::type},
    ScopeKind{"entity.name.type", TokenKind::type},
    ScopeKind{"entity.name.class", TokenKind::type},
    ScopeKind{"entity.name.struct", TokenKind::type},
    ScopeKind{"entity.name.enum", TokenKind::type},
    ScopeKind{"entity.name.namespace", TokenKind::type},
    ScopeKind{"support.type", TokenKind::type},
    ScopeKind{"support.class", TokenKind::type},
    ScopeKind{"entity.name.function", TokenKind::function},
    ScopeKind{"support.function", TokenKind::function},
    ScopeKind{"entity.name.tag", TokenKind::function},
    ScopeKind{"storage", TokenKind::keyword},
};

// The fence run at the start of an opening line: fence characters after the
// leading spaces and tabs, at least 3.
std::size_t fence_length(std::string_view line, char32_t fence) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
    }
    std::size_t count = 0;
    std::u32string chars = decode(line.substr(i));
    while (count < chars.size() && chars[count] == fence) {
        ++count;
    }
    return std::max<std::size_t>(count, 3);
}

// The kind a scope name stands for: the first entry of kScopeKinds it contains.
std::optional<TokenKind> scope_kind(std::string_view scope) {
    for (const ScopeKind& entry : kScopeKinds) {
        if (scope.find(entry.text) != std::string_view::npos) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

// token_kind_for_scopes over every segment of a code line, with the kinds
// of the open scopes kept beside them.
void colour_code_line(std::string_view line, const std::vector<ScopeOp>& ops,
                      std::uint64_t line_utf16, ScopeKinds& kinds,
                      std::vector<HighlightSpan>& out) {
    std::vector<std::optional<TokenKind>> stack;
    LineUtf16 offsets(line, line_utf16);
    std::size_t prev = 0;
    auto segment = [&](std::size_t to) {
        if (to <= prev) {
            return;
        }
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (*it) {
                const std::uint64_t start = offsets.at(std::min(prev, line.size()));
                const std::uint64_t end = offsets.at(std::min(to, line.size()));
                out.push_back({start, end, **it});
                return;
            }
        }
    };
    for (const ScopeOp& op : ops) {
        segment(op.pos);
        if (op.kind == ScopeOpKind::push) {
            stack.push_back(kinds.of(op.scope));
        } else if (!stack.empty()) {
            stack.pop_back();
        }
        prev = std::max(prev, op.pos);
    }
    segment(line.size());
}

// The state a parse is in, shared with the marks that record it: copied
// only when it differs from the last copy.
class Snapshot {
public:
    const std::shared_ptr<const ParseState>& of(const std::optional<ParseState>& state) {
        if (state && (!shared_ || !(*shared_ == *state))) {
            shared_ = std::make_shared<const ParseState>(*state);
        }
        return shared_;
    }
    void set(std::shared_ptr<const ParseState> shared) { shared_ = std::move(shared); }

private:
    std::shared_ptr<const ParseState> shared_;
};

bool same_state(const std::shared_ptr<const ParseState>& remembered,
                const std::optional<ParseState>& state) {
    return remembered ? state && *remembered == *state : !state;
}

// The window's lines [window_line, stop) of a fence coloured from its guess
// (FenceStates::Fence::guess), carried on first, or made afresh
// kGuessLinesBeforeWindow lines above the window when the one there is
// cannot reach it. Parses at most `max_lines` lines before the window, and
// with `give_way` may stop earlier (GiveWay); `parsed` counts those lines,
// and reaches `max_lines` when it gave way. False, with nothing coloured,
// while the guess has not reached the window's end.
bool colour_from_guess(const text::Rope& text, const CodeFence& fence, std::uint64_t content_start,
                       FenceStates::Fence& memo, std::size_t window_line, std::size_t first,
                       std::size_t stop, std::size_t max_lines, const GiveWay& give_way,
                       ScopeKinds& kinds, std::vector<bool>& fence_content,
                       std::vector<HighlightSpan>& spans, std::uint32_t& skipped_long_lines,
                       std::size_t& parsed) {
    const auto offset_of = [&](std::size_t line) {
        return text.line_to_byte(line) - content_start;
    };
    const std::uint64_t window_offset = offset_of(window_line);
    const std::uint64_t stop_offset = offset_of(stop);
    auto& guess = memo.guess;
    if (guess) {
        const std::size_t from_line = text.byte_to_line(content_start + guess->from);
        const std::size_t to_line = text.byte_to_line(content_start + guess->to);
        const bool reaches = guess->closed || guess->to >= stop_offset ||
                             (to_line + kGuessLinesBeforeWindow >= window_line &&
                              stop - from_line <= kMaxGuessLines);
        if (guess->from > window_offset || !reaches) {
            guess.reset();
        }
    }
    if (!guess) {
        const ParseState guessed = ParseState::between_lines(*memo.grammar);
        guess.emplace();
        guess->from = offset_of(window_line - kGuessLinesBeforeWindow);
        guess->to = guess->from;
        guess->guessed = std::make_shared<const ParseState>(guessed);
        guess->state = guess->guessed;
    }
    std::size_t line = text.byte_to_line(content_start + guess->to);
    if (!guess->closed && guess->to < stop_offset) {
        std::optional<ParseState> state(*guess->state);
        Snapshot snapshot;
        snapshot.set(guess->state);
        std::uint64_t offset = guess->to;
        std::vector<ScopeOp> ops;
        LineReader lines(text);
        for (; line < stop; ++line) {
            if (line < first) {
                if (parsed >= max_lines) {
                    break;
                }
                if (parsed >= kLinesBeforeGivingWay && give_way && give_way()) {
                    parsed = max_lines;
                    break;
                }
            }
            const std::string_view text_line = lines.line(line);
            FenceStates::Mark& made = guess->lines.emplace_back();
            made.offset = offset;
            made.state = snapshot.of(state);
            made.has_line = true;
            made.next = offset + text_line.size();
            made.long_line = is_long(text_line);
            // As the parse in order does: a line too long to colour is not parsed.
            if (!made.long_line && state->parse_line(text_line, ops)) {
                made.ops = ops;
                made.after = snapshot.of(state);
            }
            parsed += line < first ? 1 : 0;
            offset = made.next;
        }
        guess->to = offset;
        guess->closed = line >= fence.content_end();
        guess->state = snapshot.of(state);
        if (!guess->closed && offset < stop_offset) {
            return false;
        }
    }
    const std::size_t from_line = text.byte_to_line(content_start + guess->from);
    LineReader lines(text);
    for (std::size_t l = window_line; l < stop && l - from_line < guess->lines.size(); ++l) {
        const FenceStates::Mark& mark = guess->lines[l - from_line];
        fence_content[l - first] = true;
        if (mark.long_line) {
            ++skipped_long_lines;
        } else if (mark.after) {
            colour_code_line(lines.line(l), mark.ops, text.line_to_utf16(l), kinds, spans);
        }
    }
    return true;
}

// Phase 1 for one fence: its content lines up to the window's last line are
// parsed (from a remembered state when `states` has one), and those inside
// the window are coloured.
// At most `max_lines` lines before the window are parsed; past that the
// pass stops (its checkpoints kept in `states`) and the window's lines of the
// fence stay plain, as they do when the grammar would have to be compiled
// and `compile_grammars` is off.
// With `give_way`, the pass may also stop there earlier (GiveWay).
// The lines kept before the window are `keep_before`.
class FencePass {
public:
    FencePass(const text::Rope& text, const CodeFence& fence, std::size_t first, std::size_t last,
              ScopeKinds& kinds, std::vector<bool>& fence_content, Highlight& result,
              std::size_t max_lines, const GiveWay& give_way, std::size_t keep_before)
        : text_(text), fence_(fence), first_(first), content_first_(fence.line_start + 1),
          // Lines after the window cannot change what the window shows.
          stop_(std::min(fence.content_end(), last + 1)),
          window_line_(std::max(first, content_first_)), kinds_(kinds),
          fence_content_(fence_content), result_(result), max_lines_(max_lines),
          give_way_(give_way), keep_before_(keep_before) {}

    void run(FenceStates* states, bool compile_grammars, bool may_guess) {
        if (content_first_ >= stop_) {
            return;
        }
        const Grammar* grammar = grammar_for_fence(fence_.language);
        if (grammar != nullptr && !compile_grammars && !grammar->set().prepared(*grammar)) {
            leave_plain();
            return;
        }
        if (grammar) {
            state_.emplace(*grammar);
        }
        content_start_ = text_.line_to_byte(content_first_);
        window_offset_ = text_.line_to_byte(window_line_) - content_start_;
        if (states) {
            const std::size_t length = fence_length(text_.line(fence_.line_start), fence_.fence);
            states_ = states;
            memo_ = &states->fence(content_start_, grammar, fence_.fence, length);
        }
        resume();
        const std::uint64_t pass_start = offset_;
        if (may_guess) {
            colour_from_guess_when_far();
        }
        parse_in_order();
        if (memo_) {
            states_->finish_pass(*memo_, pass_start, offset_, stopped_);
        }
    }

private:
    // The window's content lines are known to be code (the block index ends
    // the fence) but get no colours yet.
    void leave_plain() {
        result_.pending = true;
        for (std::size_t l = window_line_; l < stop_; ++l) {
            fence_content_[l - first_] = true;
        }
    }

    // Goes on from the remembered mark nearest before the window, if any.
    void resume() {
        if (!memo_) {
            return;
        }
        if (const FenceStates::Mark* mark = memo_->resume_point(window_offset_)) {
            go_to(*mark);
        }
    }

    void go_to(const FenceStates::Mark& mark) {
        line_ = text_.byte_to_line(content_start_ + mark.offset);
        line_utf16_.reset();
        offset_ = mark.offset;
        if (state_ && mark.state) {
            *state_ = *mark.state;
        }
        snapshot_.set(mark.state);
    }

    // A window the parse in order cannot reach in this call, far beyond
    // where it got, is coloured from a guess meanwhile (the guess's lines
    // first, with the call's budget); the parse in order goes on with what
    // is left of that. Not after an edit whose marks may soon hold again.
    void colour_from_guess_when_far() {
        if (memo_ && states_->guesses() && state_ && max_lines_ != kUnboundedFenceLines &&
            window_line_ > line_ + max_lines_ + 2 * kGuessLinesBeforeWindow &&
            memo_->resync_end <= window_offset_) {
            from_guess_ = colour_from_guess(text_, fence_, content_start_, *memo_, window_line_,
                                            first_, stop_, max_lines_, give_way_, kinds_,
                                            fence_content_, guessed_.spans,
                                            guessed_.skipped_long_lines, parsed_before_window_);
        }
    }

    void parse_in_order() {
        for (; line_ < stop_; ++line_) {
            follow_guess();
            rejoin_stretch_before_edit();
            if (line_ < first_ && out_of_budget()) {
                stop_before_window();
                break;
            }
            parse_line();
        }
    }

    // The parse in order reached the guess's first line, or went past it:
    // in the guessed state, the guess's lines hold.
    void follow_guess() {
        if (!memo_ || !memo_->guess) {
            return;
        }
        const FenceStates::Fence::Guess& guess = *memo_->guess;
        if (offset_ == guess.from && state_ && *state_ == *guess.guessed) {
            states_->confirm_guess(*memo_, line_ - content_first_);
        } else if (offset_ >= guess.from) {
            memo_->guess.reset();
        }
    }

    // Back on a stretch parsed before an edit: reached in the same state, it
    // holds to its end, and the parse goes on from its last mark before the
    // window.
    void rejoin_stretch_before_edit() {
        if (!memo_ || offset_ < memo_->exact_end || offset_ < memo_->resync_from ||
            offset_ >= memo_->resync_end) {
            return;
        }
        const FenceStates::Mark* mark = memo_->at(offset_);
        if (!mark || !same_state(mark->state, state_)) {
            return;
        }
        memo_->exact_end = memo_->resync_end;
        memo_->resync_from = memo_->resync_end = 0;
        const FenceStates::Mark* resume = memo_->resume_point(window_offset_);
        if (resume && resume->offset > offset_) {
            go_to(*resume); // lines are only skipped before the window
        }
    }

    // Out of budget, or someone waits for the document.
    bool out_of_budget() const {
        return parsed_before_window_ >= max_lines_ ||
               (parsed_before_window_ >= kLinesBeforeGivingWay && give_way_ && give_way_());
    }

    void stop_before_window() {
        stopped_ = true;
        if (memo_) {
            // The next call resumes here.
            FenceStates::Mark& made = memo_->make(offset_);
            if (!same_state(made.state, state_)) {
                made.state = snapshot_.of(state_);
                made.has_line = false;
                made.ops.clear();
                made.spans.clear();
                made.coloured = false;
                made.after.reset();
            }
            made.checkpoint = true;
        }
        if (from_guess_) {
            result_.pending = true;
            result_.provisional = true;
            result_.skipped_long_lines += guessed_.skipped_long_lines;
            result_.spans.insert(result_.spans.end(), guessed_.spans.begin(), guessed_.spans.end());
        } else {
            leave_plain();
        }
    }

    // Parses (or takes the remembered result of) the current line and
    // colours it when the window shows it.
    void parse_line() {
        const std::string_view text_line = lines_.line(line_);
        const std::uint64_t next = offset_ + text_line.size();
        const bool visible = line_ >= first_;
        if (visible) {
            fence_content_[line_ - first_] = true;
        }
        const bool checkpoint = (line_ - content_first_) % kCheckpointLines == 0;
        // The window's lines and those just before it keep their results.
        const bool keep_line = line_ + keep_before_ >= first_;
        FenceStates::Mark* mark = memo_ ? memo_->at(offset_) : nullptr;
        const bool exact = memo_ && offset_ < memo_->exact_end;

        const std::vector<ScopeOp>* line_ops = &ops_;
        // The mark that keeps the line's result, if any.
        FenceStates::Mark* kept = nullptr;
        bool long_line = false;
        bool parsed = false;
        if (mark && mark->has_line && mark->next == next &&
            (exact || same_state(mark->state, state_))) {
            // The same line reached in the same state: its result still holds.
            long_line = mark->long_line;
            parsed = state_ && mark->after;
            if (parsed) {
                *state_ = *mark->after;
                snapshot_.set(mark->after);
            }
            line_ops = &mark->ops;
            kept = mark;
        } else if (!state_ && !visible && !memo_) {
            // Without a grammar nothing before the window needs parsing.
        } else {
            const bool remember = memo_ && (keep_line || checkpoint || (mark && !exact));
            std::shared_ptr<const ParseState> before;
            if (remember) {
                before = snapshot_.of(state_);
            }
            long_line = is_long(text_line);
            // A line too long to colour is not parsed either: the grammar's
            // patterns over a line of megabytes (minified code) could hold the
            // caller for many seconds. The state carries on without it.
            // Lines nobody sees or keeps only carry the state on.
            parsed = state_ && !long_line &&
                     (keep_line ? state_->parse_line(text_line, ops_) : state_->advance(text_line));
            parsed_before_window_ += state_ && !visible ? 1 : 0;
            if (remember) {
                FenceStates::Mark& made = memo_->make(offset_);
                made.state = std::move(before);
                made.checkpoint = made.checkpoint || checkpoint;
                made.has_line = keep_line;
                made.next = next;
                made.long_line = long_line;
                made.ops.clear();
                made.spans.clear();
                made.coloured = false;
                made.after.reset();
                if (keep_line) {
                    made.ops = ops_;
                    if (parsed) {
                        made.after = snapshot_.of(state_);
                    }
                    kept = &made;
                }
                line_ops = keep_line ? &made.ops : &ops_;
            }
        }
        if (visible) {
            if (!line_utf16_) {
                line_utf16_ = text_.line_to_utf16(line_);
            }
            if (long_line) {
                ++result_.skipped_long_lines;
            } else if (parsed) {
                colour_line(text_line, *line_ops, kept);
            }
            *line_utf16_ += text::utf16_units(text_line);
        }
        offset_ = next;
    }

    // The current line's colours, from those its mark keeps when it has
    // them; a mark that keeps the line keeps them for the next pass.
    void colour_line(std::string_view text_line, const std::vector<ScopeOp>& ops,
                     FenceStates::Mark* kept) {
        if (!kept || !kept->coloured) {
            std::vector<HighlightSpan> own;
            colour_code_line(text_line, ops, 0, kinds_, own);
            if (!kept) {
                for (HighlightSpan& span : own) {
                    result_.spans.push_back(
                        {span.start + *line_utf16_, span.end + *line_utf16_, span.kind});
                }
                return;
            }
            kept->spans = std::move(own);
            kept->coloured = true;
        }
        for (const HighlightSpan& span : kept->spans) {
            result_.spans.push_back(
                {span.start + *line_utf16_, span.end + *line_utf16_, span.kind});
        }
    }

    const text::Rope& text_;
    LineReader lines_{text_};
    const CodeFence& fence_;
    const std::size_t first_;
    const std::size_t content_first_;
    const std::size_t stop_;
    const std::size_t window_line_;
    ScopeKinds& kinds_;
    std::vector<bool>& fence_content_;
    Highlight& result_;
    const std::size_t max_lines_;
    const GiveWay& give_way_;
    const std::size_t keep_before_;

    std::uint64_t content_start_ = 0;
    std::uint64_t window_offset_ = 0;
    FenceStates* states_ = nullptr;
    FenceStates::Fence* memo_ = nullptr;
    std::optional<ParseState> state_;
    Snapshot snapshot_;
    std::vector<ScopeOp> ops_;
    // Where the parse in order is: the line and its offset from the content's start.
    std::size_t line_ = content_first_;
    std::uint64_t offset_ = 0;
    // Where the current line starts in UTF-16 units, once a visible line
    // has been reached: counted on from line to line.
    std::optional<std::uint64_t> line_utf16_;
    std::size_t parsed_before_window_ = 0;
    bool stopped_ = false;
    Highlight guessed_;
    bool from_guess_ = false;
};

} // namespace

std::optional<TokenKind> ScopeKinds::of(std::string_view scope) {
    if (const auto it = kinds_.find(scope); it != kinds_.end()) {
        return it->second;
    }
    return kinds_.emplace(std::string(scope), scope_kind(scope)).first->second;
}

void highlight_fence(const text::Rope& text, const CodeFence& fence, std::size_t first,
                     std::size_t last, FenceStates* states, ScopeKinds& kinds,
                     std::vector<bool>& fence_content, Highlight& result, std::size_t max_lines,
                     bool compile_grammars, const GiveWay& give_way, std::size_t keep_before,
                     bool may_guess) {
    FencePass(text, fence, first, last, kinds, fence_content, result, max_lines, give_way,
              keep_before)
        .run(states, compile_grammars, may_guess);
}

void token_kind_for_scopes(std::string_view line, std::size_t segment_start,
                           std::size_t segment_end, const ScopeStack& stack, LineUtf16& offsets,
                           std::vector<HighlightSpan>& out) {
    if (segment_end <= segment_start || stack.empty()) {
        return;
    }
    const auto scopes = stack.scopes();
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        if (const auto kind = scope_kind(*it)) {
            const std::uint64_t start = offsets.at(std::min(segment_start, line.size()));
            const std::uint64_t end = offsets.at(std::min(segment_end, line.size()));
            out.push_back({start, end, *kind});
            return;
        }
    }
}

bool parse_fence_ahead(const text::Rope& text, const CodeFence& fence, FenceStates& states,
                       std::size_t max_lines, const GiveWay& give_way) {
    if (fence.line_end <= fence.line_start + 1) {
        return true;
    }
    // A window on the fence's last line, nothing kept before it.
    const std::size_t last = fence.line_end - 1;
    std::vector<bool> fence_content(1, false);
    ScopeKinds kinds;
    Highlight result;
    highlight_fence(text, fence, last, last, &states, kinds, fence_content, result, max_lines, true,
                    give_way, 0, false);
    return !result.pending;
}

} // namespace quillet::highlight
