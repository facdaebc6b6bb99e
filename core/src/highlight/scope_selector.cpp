/*
 * Parses a selector once into a tree and evaluates that tree against scope paths. A
 * recursive-descent parser makes any_of nodes of alternatives, all_of nodes of adjoining operands
 * and path leaves of runs of names. A null node stands for a syntax error and is passed up until
 * the whole parse fails. Matching walks the tree and compares names only at the leaves. Priority
 * is read separately from the start of the text and plays no part in matching.
 */
#include "highlight/scope_selector.h"

#include <string>

namespace quillet::highlight {

// Nodes are constant once parsing ends, so copies of a selector can share one tree.
struct ScopeSelector::Node {
    enum class Kind { path, negation, all_of, any_of };
    Kind kind = Kind::path;
    std::vector<std::string> names;                // path
    std::vector<std::shared_ptr<const Node>> subs; // negation (one), all_of, any_of
};

namespace {

using Node = ScopeSelector::Node;
using NodePtr = std::shared_ptr<const Node>;

bool name_matches(std::string_view selector, std::string_view scope) {
    // Part by part: every selector part equals the scope part or is "*"; the
    // scope may have more parts after them.
    for (;;) {
        const std::size_t s_dot = selector.find('.');
        const std::size_t c_dot = scope.find('.');
        // When there is no further dot, the position is npos and substr takes all that is left.
        const std::string_view part = selector.substr(0, s_dot);
        if (part != "*" && part != scope.substr(0, c_dot)) {
            return false;
        }
        if (s_dot == std::string_view::npos) {
            return true;
        }
        // The selector still has parts but the scope has none: "source.js" does not match
        // "source".
        if (c_dot == std::string_view::npos) {
            return false;
        }
        selector.remove_prefix(s_dot + 1);
        scope.remove_prefix(c_dot + 1);
    }
}

// Finds the names in order, with other scopes allowed in between. Taking the earliest scope for
// each name leaves the most for the names after it, so no backtracking is needed. With "source
// string" on source.js, meta.block, string.quoted, the first name takes index 0, the second skips
// 1 and takes 2.
bool path_matches(const std::vector<std::string>& names, std::span<const std::string_view> scopes) {
    std::size_t at = 0;
    for (const auto& name : names) {
        while (at < scopes.size() && !name_matches(name, scopes[at])) {
            ++at;
        }
        if (at == scopes.size()) {
            return false;
        }
        // Moves past the scope just used, so "string string" needs two matching scopes.
        ++at;
    }
    return true;
}

bool eval(const Node& node, std::span<const std::string_view> scopes) {
    switch (node.kind) {
    case Node::Kind::path:
        return path_matches(node.names, scopes);
    case Node::Kind::negation:
        return !eval(*node.subs.front(), scopes);
    case Node::Kind::all_of:
        for (const auto& sub : node.subs) {
            if (!eval(*sub, scopes)) {
                return false;
            }
        }
        return true;
    case Node::Kind::any_of:
        for (const auto& sub : node.subs) {
            if (eval(*sub, scopes)) {
                return true;
            }
        }
        return false;
    }
    return false;
}

// Each parse function leaves `at_` behind what it consumed. "a b - c, d" becomes any_of with two
// all_of nodes: the first holds the path "a b" and the negation of "c", the second the path "d".
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    NodePtr parse_all() {
        NodePtr node = parse_any();
        skip_space();
        // Text left over, such as the ")" in "a)", makes the whole selector invalid.
        return at_ < text_.size() ? nullptr : node;
    }

private:
    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    static bool is_name_char(char c) {
        return c != ' ' && c != '\t' && c != ',' && c != '|' && c != '(' && c != ')' && c != '-';
    }

    NodePtr parse_any() {
        auto any = std::make_shared<Node>();
        any->kind = Node::Kind::any_of;
        for (;;) {
            NodePtr all = parse_all_of();
            // An empty alternative is an error, so "a," fails as a whole instead of matching on
            // "a" alone.
            if (!all) {
                return nullptr;
            }
            any->subs.push_back(std::move(all));
            skip_space();
            if (at_ < text_.size() && (text_[at_] == ',' || text_[at_] == '|')) {
                ++at_;
                continue;
            }
            return any;
        }
    }

    NodePtr parse_all_of() {
        auto all = std::make_shared<Node>();
        all->kind = Node::Kind::all_of;
        for (;;) {
            skip_space();
            // A priority prefix may start any alternative; only its presence matters here.
            if (at_ + 1 < text_.size() &&
                (text_[at_] == 'L' || text_[at_] == 'R' || text_[at_] == 'B') &&
                text_[at_ + 1] == ':') {
                at_ += 2;
                continue;
            }
            // The delimiter is left unread: parse_any consumes a separator, and parse_operand the
            // parenthesis that closes its group.
            if (at_ >= text_.size() || text_[at_] == ',' || text_[at_] == '|' ||
                text_[at_] == ')') {
                break;
            }
            NodePtr operand = parse_operand();
            if (!operand) {
                return nullptr;
            }
            all->subs.push_back(std::move(operand));
        }
        return all->subs.empty() ? nullptr : all;
    }

    NodePtr parse_operand() {
        skip_space();
        if (at_ >= text_.size()) {
            return nullptr;
        }
        if (text_[at_] == '-') {
            ++at_;
            // The minus covers just the next operand, but a run of names is one operand: "- b c"
            // negates the path "b c", not "b" alone. Repeated minus signs nest.
            NodePtr inner = parse_operand();
            if (!inner) {
                return nullptr;
            }
            auto neg = std::make_shared<Node>();
            neg->kind = Node::Kind::negation;
            neg->subs.push_back(std::move(inner));
            return neg;
        }
        if (text_[at_] == '(') {
            ++at_;
            NodePtr inner = parse_any();
            skip_space();
            if (!inner || at_ >= text_.size() || text_[at_] != ')') {
                return nullptr;
            }
            ++at_;
            return inner;
        }
        auto path = std::make_shared<Node>();
        while (at_ < text_.size() && is_name_char(text_[at_])) {
            const std::size_t start = at_;
            while (at_ < text_.size() && is_name_char(text_[at_])) {
                ++at_;
            }
            path->names.emplace_back(text_.substr(start, at_ - start));
            // Consecutive names form one path; stop at anything else.
            const std::size_t save = at_;
            skip_space();
            // A colon counts as a name character, so without this check the "L:b" in "a L:b" would
            // be read as a second name. Stopping here lets parse_all_of skip the prefix.
            if (at_ >= text_.size() || !is_name_char(text_[at_]) ||
                (at_ + 1 < text_.size() && text_[at_ + 1] == ':')) {
                at_ = save;
                break;
            }
        }
        // No names are found when an operand starts at a delimiter, as after the minus in "(a -)".
        return path->names.empty() ? nullptr : path;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

ScopeSelector ScopeSelector::parse(std::string_view text) {
    ScopeSelector selector;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    // Only the prefix at the very start sets the priority, so "L:a, R:b" gives -1. The parser gets
    // the full text and skips prefixes itself. The priority is set even if parsing then fails.
    if (i + 1 < text.size() && text[i + 1] == ':') {
        selector.priority_ = text[i] == 'L' ? -1 : text[i] == 'R' ? 1 : 0;
    }
    selector.root_ = Parser(text).parse_all();
    return selector;
}

bool ScopeSelector::matches(std::span<const std::string_view> scopes) const {
    // The root is null after a failed parse and in a default-constructed selector; both match
    // nothing.
    return root_ && eval(*root_, scopes);
}

} // namespace quillet::highlight
