// The fenced code of a highlight: each fence's lines parsed with its
// language's grammar, from the states the document remembers, and the
// window's lines coloured by the scopes they are in.
#pragma once

#include "highlight/fence_states.h"
#include "highlight/highlight.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet::highlight {

// Kinds of scope names, remembered through one call: the same names come
// back on every line. The names are kept as copies: a scope made from a
// match's captures lives in the parse state that made it, which a pass can
// drop while it goes on.
class ScopeKinds {
public:
    std::optional<TokenKind> of(std::string_view scope);

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, std::optional<TokenKind>, NameHash, std::equal_to<>> kinds_;
};

// One fence's lines of the window [first, last] (lines of the rope),
// coloured into `result`; `fence_content` marks the window's lines that
// belong to it. See FencePass in fence_pass.cpp for the bounds.
void highlight_fence(const text::Rope& text, const CodeFence& fence, std::size_t first,
                     std::size_t last, FenceStates* states, ScopeKinds& kinds,
                     std::vector<bool>& fence_content, Highlight& result, std::size_t max_lines,
                     bool compile_grammars, const GiveWay& give_way,
                     std::size_t keep_before = kRememberedLinesBeforeWindow, bool may_guess = true);

} // namespace quillet::highlight
