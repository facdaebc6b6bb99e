// The document's highlight queries: the text comes from its rope, the
// fenced code blocks from its block index.
#include "blocks/block_details.h"
#include "document/document.h"
#include "highlight/fence_states.h"
#include "highlight/highlight.h"

#include <algorithm>

namespace quillet::highlight {

namespace {

CodeFence code_fence(const text::Rope& rope, const blocks::Block& block,
                     const blocks::BlockKind::CodeFence& fence) {
    return {static_cast<std::size_t>(block.line_start()),
            static_cast<std::size_t>(block.line_end()),
            static_cast<char32_t>(static_cast<unsigned char>(fence.fence)),
            blocks::fence_language(rope, block)};
}

} // namespace

std::vector<CodeFence> code_fences(const document::Document& document) {
    std::vector<CodeFence> fences;
    for (const auto& block : document.blocks()) {
        if (const auto fence = block.kind().get_if<blocks::BlockKind::CodeFence>()) {
            fences.push_back(code_fence(document.rope(), block, *fence));
        }
    }
    return fences;
}

std::vector<CodeFence> code_fences(const document::Document& document, std::size_t first_line,
                                   std::size_t last_line) {
    // Blocks follow one another, so their line ranges ascend: a search
    // instead of a walk over the hundred thousand blocks of a long document.
    // The offsets are read through the list's pending shift, which is never
    // settled here: a window's fences cost the same in any size of note.
    const blocks::BlockList& blocks = document.block_list();
    std::vector<CodeFence> fences;
    for (std::size_t i = blocks.count_lines_ending_by(first_line);
         i < blocks.size() && blocks.line_start(i) <= last_line; ++i) {
        if (const auto fence = blocks.kind(i).get_if<blocks::BlockKind::CodeFence>()) {
            fences.push_back({static_cast<std::size_t>(blocks.line_start(i)),
                              static_cast<std::size_t>(blocks.line_end(i)),
                              static_cast<char32_t>(static_cast<unsigned char>(fence->fence)),
                              blocks::fence_language(document.rope(), blocks.at(i))});
        }
    }
    return fences;
}

std::vector<RoleLines> role_lines(const document::Document& document, std::size_t first_line,
                                  std::size_t last_line) {
    const blocks::BlockList& blocks = document.block_list();
    std::vector<RoleLines> roles;
    for (std::size_t i = blocks.count_lines_ending_by(first_line);
         i < blocks.size() && blocks.line_start(i) <= last_line; ++i) {
        const blocks::BlockKind kind = blocks.kind(i);
        if (kind.is<blocks::BlockKind::Paragraph>() || kind.is<blocks::BlockKind::HtmlBlock>()) {
            roles.push_back(
                {static_cast<std::size_t>(blocks.line_start(i)),
                 static_cast<std::size_t>(blocks.line_end(i)),
                 kind.is<blocks::BlockKind::HtmlBlock>() ? LineRole::html : LineRole::paragraph});
        }
    }
    return roles;
}

namespace {

std::pair<std::size_t, std::size_t> window_lines(const document::Document& document,
                                                 std::uint64_t start, std::uint64_t end) {
    const text::Rope& rope = document.rope();
    const std::uint64_t length = rope.len_utf16();
    return {rope.utf16_to_line(std::min(start, length)),
            rope.utf16_to_line(std::min(std::max(start, end), length))};
}

// The fences a highlight of the window looks at.
std::vector<CodeFence> window_fences(const document::Document& document, std::uint64_t start,
                                     std::uint64_t end) {
    const auto [first_line, last_line] = window_lines(document, start, end);
    return code_fences(document, first_line, last_line);
}

// The paragraphs and HTML blocks holding lines of the window.
std::vector<RoleLines> window_roles(const document::Document& document, std::uint64_t start,
                                    std::uint64_t end) {
    const auto [first_line, last_line] = window_lines(document, start, end);
    return role_lines(document, first_line, last_line);
}

} // namespace

Highlight highlight_range(const document::Document& document, std::uint64_t start,
                          std::uint64_t end, std::size_t max_fence_lines, bool compile_grammars) {
    auto* states = dynamic_cast<FenceStates*>(document.highlight_cache());
    if (states == nullptr) {
        auto fresh = std::make_unique<FenceStates>();
        states = fresh.get();
        document.set_highlight_cache(std::move(fresh));
    }
    return highlight_range(document.rope(), window_fences(document, start, end), start, end, states,
                           max_fence_lines, compile_grammars, window_roles(document, start, end));
}

std::vector<const Grammar*> grammars_to_prepare(const document::Document& document,
                                                std::uint64_t start, std::uint64_t end) {
    std::vector<const Grammar*> grammars;
    for (const CodeFence& fence : window_fences(document, start, end)) {
        const Grammar* grammar = grammar_for_fence(fence.language);
        if (grammar != nullptr && !grammar->set().prepared(*grammar) &&
            std::ranges::find(grammars, grammar) == grammars.end()) {
            grammars.push_back(grammar);
        }
    }
    return grammars;
}

} // namespace quillet::highlight
