/*
 * Carries a grammar's open rules and scopes from one line to the next. parse_line and advance
 * share parse, which opens the grammar's own scope on the first line and then runs a LineParser
 * over the state. Lines must go in in order, since each starts from what the last one left.
 */
#include "highlight/parse_state.h"

#include "highlight/line_parser.h"
#include "util/utf8.h"

#include <algorithm>
#include <memory>

namespace quillet::highlight {

// A pop on an empty stack is ignored: a stack fed from the middle of code can meet the end of a
// scope whose push it was not given. Scopes are kept as views, so their text must outlive them
// here.
void ScopeStack::apply(const ScopeOp& op) {
    if (op.kind == ScopeOpKind::push) {
        scopes_.push_back(op.scope);
    } else if (!scopes_.empty()) {
        scopes_.pop_back();
    }
}

ParseState::ParseState(const Grammar& grammar)
    : grammar_(&grammar), names_(std::make_shared<std::unordered_set<std::string>>()) {
    Frame root;
    root.rule = grammar.root();
    frames_.push_back(root);
}

ParseState ParseState::between_lines(const Grammar& grammar) {
    ParseState state(grammar);
    // As the first line leaves it when it opens nothing.
    if (!grammar.scope_name().empty()) {
        state.scopes_.push_back(grammar.scope_name());
        state.frames_.front().content_depth = 1;
    }
    // Keeps parse from pushing the grammar's scope a second time.
    state.first_line_ = false;
    return state;
}

ParseState::~ParseState() = default;

ParseState::ParseState(const ParseState& other)
    : grammar_(other.grammar_), frames_(other.frames_), scopes_(other.scopes_),
      names_(other.names_), first_line_(other.first_line_) {}

ParseState& ParseState::operator=(const ParseState& other) {
    if (this != &other) {
        grammar_ = other.grammar_;
        frames_ = other.frames_;
        scopes_ = other.scopes_;
        // Shares the set instead of copying its strings, so views into it in scopes_ stay valid.
        names_ = other.names_;
        first_line_ = other.first_line_;
    }
    return *this;
}

bool operator==(const ParseState& a, const ParseState& b) {
    auto same_frame = [](const ParseState::Frame& x, const ParseState::Frame& y) {
        // End patterns held as separate objects still match when their source text does; a null
        // one equals only another null.
        const bool same_end =
            x.end_pattern == y.end_pattern ||
            (x.end_pattern && y.end_pattern && x.end_pattern->source == y.end_pattern->source);
        return x.rule == y.rule && x.captured_eol == y.captured_eol && same_end &&
               x.name_depth == y.name_depth && x.content_depth == y.content_depth;
    };
    return a.grammar_ == b.grammar_ && a.first_line_ == b.first_line_ && a.scopes_ == b.scopes_ &&
           std::equal(a.frames_.begin(), a.frames_.end(), b.frames_.begin(), b.frames_.end(),
                      same_frame);
}

bool ParseState::parse_line(std::string_view line, std::vector<ScopeOp>& ops) {
    ops.clear();
    return parse(line, &ops);
}

bool ParseState::advance(std::string_view line) {
    return parse(line, nullptr);
}

bool ParseState::parse(std::string_view line, std::vector<ScopeOp>* ops) {
    // Checked before the state changes, so a rejected line leaves it as it was; parse_line has
    // emptied its ops by then.
    if (!util::is_valid_utf8(line)) {
        return false;
    }
    if (first_line_ && !grammar_->scope_name().empty()) {
        if (ops != nullptr) {
            ops->push_back({0, ScopeOpKind::push, grammar_->scope_name()});
        }
        scopes_.push_back(grammar_->scope_name());
        frames_.front().content_depth = 1;
    }
    // What searches found only holds for the line searched: one cache per
    // thread serves every parse state, so a state copied to parse one line
    // makes none.
    thread_local SearchCache cache;
    cache.next_line();
    LineParser parser(*this, cache, ops, line.size());
    parser.run(line);
    first_line_ = false;
    return true;
}

} // namespace quillet::highlight
