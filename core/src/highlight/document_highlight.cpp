// The document's highlight and line-statistics queries: the text comes from
// its rope, the fenced code blocks from its block index.
#include "document/document.h"
#include "highlight/fence_states.h"
#include "highlight/highlight.h"

namespace quillet::highlight {

std::vector<CodeFence> code_fences(const document::Document& document) {
    std::vector<CodeFence> fences;
    for (const auto& block : document.blocks()) {
        if (const auto* fence = block.kind.get_if<parser::BlockKind::CodeFence>()) {
            fences.push_back({static_cast<std::size_t>(block.line_start),
                              static_cast<std::size_t>(block.line_end),
                              static_cast<char32_t>(static_cast<unsigned char>(fence->fence)),
                              fence->language});
        }
    }
    return fences;
}

Highlight highlight_range(const document::Document& document, std::uint64_t start,
                          std::uint64_t end) {
    auto* states = dynamic_cast<FenceStates*>(document.highlight_cache());
    if (states == nullptr) {
        auto fresh = std::make_unique<FenceStates>();
        states = fresh.get();
        document.set_highlight_cache(std::move(fresh));
    }
    return highlight_range(document.rope(), code_fences(document), start, end, states);
}

LineStats line_stats(const document::Document& document) {
    return line_stats(document.rope());
}

} // namespace quillet::highlight
