// The document's highlight and line-statistics queries: the text comes from
// its rope, the fenced code blocks from its block index.
#include "document/document.h"
#include "highlight/highlight.h"

namespace quillet::highlight {

Highlight highlight_range(const document::Document& document, std::uint64_t start,
                          std::uint64_t end) {
    std::vector<CodeFence> fences;
    for (const auto& block : document.blocks()) {
        if (const auto* fence = block.kind.get_if<parser::BlockKind::CodeFence>()) {
            fences.push_back({static_cast<std::size_t>(block.line_start),
                              static_cast<std::size_t>(block.line_end),
                              static_cast<char32_t>(static_cast<unsigned char>(fence->fence)),
                              fence->language});
        }
    }
    return highlight_range(document.rope(), fences, start, end);
}

LineStats line_stats(const document::Document& document) {
    return line_stats(document.rope());
}

} // namespace quillet::highlight
