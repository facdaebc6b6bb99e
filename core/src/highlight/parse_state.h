// The line parser: a parse state follows one run of code through a grammar,
// one line at a time. Each line goes in with its line break and comes out as
// scope operations at byte positions of that line; the state carries the
// open rules (strings, comments, blocks) on to the next line. A ScopeStack
// applies the operations.
#pragma once

#include "highlight/grammar_set.h"
#include "highlight/regex.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillet::highlight {

enum class ScopeOpKind : std::uint8_t { push, pop };

struct ScopeOp {
    std::size_t pos = 0; // byte offset in the line
    ScopeOpKind kind = ScopeOpKind::push;
    std::string_view scope; // the pushed scope's dotted name; empty for a pop

    friend bool operator==(const ScopeOp&, const ScopeOp&) = default;
};

class ScopeStack {
public:
    void apply(const ScopeOp& op);
    void clear() { scopes_.clear(); }
    bool empty() const { return scopes_.empty(); }
    // From the outermost scope to the innermost.
    std::span<const std::string_view> scopes() const { return scopes_; }

private:
    std::vector<std::string_view> scopes_;
};

class ParseState {
public:
    explicit ParseState(const Grammar& grammar);
    // The state between two lines of the grammar's code when nothing is
    // open: a guess for where a parse that starts in the middle of code may
    // begin, to be checked against the state a parse from the start reaches.
    static ParseState between_lines(const Grammar& grammar);
    ~ParseState();
    // A copy carries on from the same place; scope names made from captured
    // text are shared, so operations of either stay readable while any lives.
    ParseState(const ParseState& other);
    ParseState& operator=(const ParseState& other);

    // Parses the next line (its text including the line break) and replaces
    // `ops` with its scope operations, ordered by position. Scopes opened on
    // earlier lines are not repeated. Returns false, with the state
    // unchanged, when the line is not valid UTF-8.
    bool parse_line(std::string_view line, std::vector<ScopeOp>& ops);
    // Parses the next line as parse_line does, for the state only: it ends
    // the same, but no operations are made (for lines nobody shows).
    bool advance(std::string_view line);

    const Grammar& grammar() const { return *grammar_; }

    // True when the next line parses alike in both states.
    friend bool operator==(const ParseState& a, const ParseState& b);

    struct Frame;

private:
    friend class LineParser;
    bool parse(std::string_view line, std::vector<ScopeOp>* ops);

    const Grammar* grammar_;
    std::vector<Frame> frames_;
    std::vector<std::string_view> scopes_;                   // every open scope, outermost first
    std::shared_ptr<std::unordered_set<std::string>> names_; // scope names made from captured text
    bool first_line_ = true;
};

} // namespace quillet::highlight
