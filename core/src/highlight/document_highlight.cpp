// The document's highlight queries: the text comes from its rope, the
// fenced code blocks from its block index.
#include "blocks/block_details.h"
#include "document/document.h"
#include "highlight/fence_states.h"
#include "highlight/highlight.h"
#include "markdown/parser.h"

#include <algorithm>
#include <optional>
#include <string>

namespace quillet::highlight {

namespace {

CodeFence code_fence(const text::Rope& rope, const blocks::Block& block,
                     const blocks::BlockKind::CodeFence& fence) {
    return {static_cast<std::size_t>(block.line_start()),
            static_cast<std::size_t>(block.line_end()),
            static_cast<char32_t>(static_cast<unsigned char>(fence.fence)),
            blocks::fence_language(rope, block), fence.closed};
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
                              blocks::fence_language(document.rope(), blocks.at(i)),
                              fence->closed});
        }
    }
    return fences;
}

namespace {

// A list item or quote longer than this up to the window's end is read
// line by line: parsing it on every highlight would cost too much.
constexpr std::size_t kMaxContainerBytes = 64 * 1024;

// The roles of the lines inside a list item, quote or setext heading (bytes
// [start, end) of the text) up to `last_line`, as the parser reads them: a
// line after a line break inside text continues that text, and the lines of
// a code block and the later lines of an HTML block are literal. A code
// block's lines, its fences included, are monospaced.
void container_roles(const document::Document& document, std::uint64_t start, std::uint64_t end,
                     std::size_t last_line, std::vector<RoleLines>& roles,
                     std::vector<MonospaceLines>& monospace) {
    const text::Rope& rope = document.rope();
    // From the start of the block's first line: the blanks before a
    // marker place what is nested in it.
    const std::size_t from = rope.line_to_byte(rope.byte_to_line(static_cast<std::size_t>(start)));
    std::size_t to = std::min(static_cast<std::size_t>(end), rope.len_bytes());
    if (last_line + 1 < rope.len_lines()) {
        to = std::min(to, rope.line_to_byte(last_line + 1));
    }
    if (to <= from || to - from > kMaxContainerBytes) {
        return;
    }
    const std::string text = rope.slice_bytes(from, to);
    auto line_of = [&](std::size_t at) {
        return rope.byte_to_line(from + std::min(at, text.size()));
    };
    auto mark = [&](std::size_t first, std::size_t past, LineRole role) {
        if (first < past) {
            roles.push_back({first, past, role});
        }
    };
    std::uint32_t code_blocks = 0;
    std::optional<std::size_t> html_first_line;
    markdown::Parser parser(text, document.parse_options().markdown());
    while (const markdown::Event* e = parser.next()) {
        switch (e->kind) {
        case markdown::EventKind::Start:
            if (e->tag == markdown::Tag::CodeBlock) {
                ++code_blocks;
            } else if (e->tag == markdown::Tag::HtmlBlock) {
                html_first_line = line_of(e->start);
            }
            break;
        case markdown::EventKind::End:
            if (e->tag == markdown::Tag::CodeBlock && code_blocks > 0) {
                --code_blocks;
                // The block's range runs from its first line to its last.
                monospace.push_back(
                    {line_of(e->start), line_of(std::max(e->end, e->start + 1) - 1) + 1, true});
            } else if (e->tag == markdown::Tag::HtmlBlock) {
                html_first_line.reset();
            }
            break;
        case markdown::EventKind::Text:
            if (code_blocks > 0) {
                const std::size_t line = line_of(e->start);
                mark(line, line + 1, LineRole::nested_literal);
            }
            break;
        case markdown::EventKind::SoftBreak:
        case markdown::EventKind::HardBreak: {
            // The text goes on on the next line (a tight item has no
            // paragraph of its own to tell).
            const std::size_t line = line_of(e->start) + 1;
            mark(line, line + 1, LineRole::continuation);
            break;
        }
        case markdown::EventKind::Html:
            if (html_first_line && line_of(e->start) != *html_first_line) {
                const std::size_t line = line_of(e->start);
                mark(line, line + 1, LineRole::nested_literal);
            }
            break;
        default:
            break;
        }
    }
}

} // namespace

std::vector<RoleLines> role_lines(const document::Document& document, std::size_t first_line,
                                  std::size_t last_line, std::vector<MonospaceLines>& monospace) {
    const blocks::BlockList& blocks = document.block_list();
    std::vector<RoleLines> roles;
    for (std::size_t i = blocks.count_lines_ending_by(first_line);
         i < blocks.size() && blocks.line_start(i) <= last_line; ++i) {
        const blocks::BlockKind kind = blocks.kind(i);
        const auto line_start = static_cast<std::size_t>(blocks.line_start(i));
        const auto line_end = static_cast<std::size_t>(blocks.line_end(i));
        if (kind.is<blocks::BlockKind::Paragraph>() || kind.is<blocks::BlockKind::HtmlBlock>()) {
            roles.push_back(
                {line_start, line_end,
                 kind.is<blocks::BlockKind::HtmlBlock>() ? LineRole::html : LineRole::paragraph});
        } else if (kind.is<blocks::BlockKind::CodeFence>()) {
            monospace.push_back({line_start, line_end, true});
        } else if (kind.is<blocks::BlockKind::Table>()) {
            roles.push_back({line_start, line_end, LineRole::table_row});
        } else if (kind.is<blocks::BlockKind::Frontmatter>()) {
            // Between its fences, which are coloured as a code fence's are.
            if (line_end > line_start + 2) {
                roles.push_back({line_start + 1, line_end - 1, LineRole::front_matter});
            }
        } else if (kind.is<blocks::BlockKind::ListItem>() ||
                   kind.is<blocks::BlockKind::BlockQuote>() ||
                   // A heading of more than one line is a setext heading:
                   // its text's later lines continue it.
                   (kind.is<blocks::BlockKind::Heading>() && line_end > line_start + 1)) {
            if (kind.is<blocks::BlockKind::ListItem>()) {
                // Its lines' indents and markers keep their steps.
                monospace.push_back({line_start, line_end, false});
            }
            container_roles(document, blocks.byte_start(i), blocks.byte_end(i), last_line, roles,
                            monospace);
        }
    }
    return roles;
}

std::vector<RoleLines> role_lines(const document::Document& document, std::size_t first_line,
                                  std::size_t last_line) {
    std::vector<MonospaceLines> monospace;
    return role_lines(document, first_line, last_line, monospace);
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

FenceStates& fence_states(const document::Document& document) {
    auto* states = dynamic_cast<FenceStates*>(document.highlight_cache());
    if (states == nullptr) {
        auto fresh = std::make_unique<FenceStates>();
        states = fresh.get();
        document.set_highlight_cache(std::move(fresh));
    }
    return *states;
}

// Front matter is data, no prose: its lines of [first_line, last_line] join
// what spelling leaves alone.
void add_unspelled_front_matter(const document::Document& document, std::size_t first_line,
                                std::size_t last_line, std::vector<Utf16Range>& unspelled) {
    const blocks::BlockList& blocks = document.block_list();
    const text::Rope& rope = document.rope();
    const std::size_t i = blocks.count_lines_ending_by(first_line);
    if (i >= blocks.size() || blocks.line_start(i) > last_line ||
        !blocks.kind(i).is<blocks::BlockKind::Frontmatter>()) {
        return;
    }
    const std::size_t from = std::max<std::size_t>(blocks.line_start(i), first_line);
    const std::size_t to = std::min<std::size_t>(blocks.line_end(i), last_line + 1);
    unspelled.push_back({rope.line_to_utf16(from), rope.line_to_utf16(to)});
    std::ranges::sort(unspelled, {}, &Utf16Range::start);
    // Joined with what touches it.
    std::vector<Utf16Range> out;
    for (const Utf16Range& range : unspelled) {
        if (!out.empty() && range.start <= out.back().end) {
            out.back().end = std::max(out.back().end, range.end);
        } else {
            out.push_back(range);
        }
    }
    unspelled = std::move(out);
}

} // namespace

Highlight highlight_range(const document::Document& document, std::uint64_t start,
                          std::uint64_t end, std::size_t max_fence_lines, bool compile_grammars,
                          const GiveWay& give_way) {
    const auto [first_line, last_line] = window_lines(document, start, end);
    std::vector<MonospaceLines> monospace;
    const std::vector<RoleLines> roles = role_lines(document, first_line, last_line, monospace);
    Highlight result = highlight_range(
        document.rope(), code_fences(document, first_line, last_line), start, end,
        &fence_states(document), max_fence_lines, compile_grammars, roles, monospace, give_way);
    add_unspelled_front_matter(document, first_line, last_line, result.unspelled);
    return result;
}

AheadStep parse_fences_ahead(const document::Document& document, std::size_t max_lines,
                             bool compile_grammars, const GiveWay& give_way) {
    FenceStates& states = fence_states(document);
    const text::Rope& rope = document.rope();
    const blocks::BlockList& blocks = document.block_list();
    const std::uint64_t length = rope.len_bytes();
    if (states.ahead_from() >= length) {
        return {};
    }
    for (std::size_t i = blocks.count_lines_ending_by(rope.byte_to_line(states.ahead_from()));
         i < blocks.size(); ++i) {
        const auto fence = blocks.kind(i).get_if<blocks::BlockKind::CodeFence>();
        const std::uint64_t line_start = blocks.line_start(i);
        const std::uint64_t line_end = blocks.line_end(i);
        // A window anywhere in a shorter fence parses it whole.
        if (!fence || line_end <= line_start + 1 + kCheckpointLines) {
            continue;
        }
        const CodeFence code{static_cast<std::size_t>(line_start),
                             static_cast<std::size_t>(line_end),
                             static_cast<char32_t>(static_cast<unsigned char>(fence->fence)),
                             blocks::fence_language(rope, blocks.at(i)), fence->closed};
        const Grammar* grammar = grammar_for_fence(code.language);
        if (grammar == nullptr) {
            continue;
        }
        const std::uint64_t content_start = rope.line_to_byte(code.line_start + 1);
        const FenceStates::Fence* known = states.find(content_start);
        if (known != nullptr && known->grammar == grammar &&
            known->exact_end >= rope.line_to_byte(code.line_end - 1) - content_start) {
            continue;
        }
        states.set_ahead_from(rope.line_to_byte(code.line_start));
        if (known == nullptr && states.fence_count() >= FenceStates::kMaxAheadFences) {
            break;
        }
        if (!compile_grammars && !grammar->set().prepared(*grammar)) {
            return {true, grammar};
        }
        parse_fence_ahead(rope, code, states, max_lines, give_way);
        return {true, nullptr};
    }
    states.set_ahead_from(length);
    return {};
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
