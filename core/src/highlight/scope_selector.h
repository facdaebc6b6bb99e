// TextMate scope selectors, as injection rules use them: "L:" or "R:" for
// priority, "," or "|" between alternatives, "-" for "but not", parentheses,
// and space-separated scope names that must appear in that order in the scope
// path (each name matching a scope equal to it or starting with it and a
// dot; a "*" part matches any one part).
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace quillet::highlight {

class ScopeSelector {
public:
    // An unparsable selector matches nothing.
    static ScopeSelector parse(std::string_view text);

    // `scopes` runs from the outermost scope to the innermost.
    bool matches(std::span<const std::string_view> scopes) const;
    // -1 for "L:" (wins ties against the grammar's own rules), 1 for "R:", else 0.
    int priority() const { return priority_; }

    struct Node;

private:
    std::shared_ptr<const Node> root_;
    int priority_ = 0;
};

} // namespace quillet::highlight
