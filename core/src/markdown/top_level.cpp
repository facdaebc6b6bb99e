// The blocks at the top level of a text, as a blocks-only parse would start
// them, read straight from the block phase's tree.
#include "markdown/block_tree.h"
#include "markdown/internal.h"
#include "markdown/parser.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace quillet::markdown {

using namespace detail;

namespace {

// The top-level blocks of the block phase's tree, parsed a run of closed
// top-level blocks at a time (see TreeStream), reported as the emitter
// would start them.
template <class Offset>
void report_top_level(Context& ctx, Tree<Offset>& tree, TopLevelSink sink, void* context) {
    // The slot ties the parser to this tree, so the blocks read below are the ones advance() adds.
    BlockPhaseSlot<Offset> parser(ctx, tree);
    const SegmentedArray<BlockRecord<Offset>>& blocks = tree.blocks;
    // Links between blocks are signed indices and a negative one ends a chain, so callers test the
    // sign before they look a block up.
    auto at = [&](std::int32_t i) -> const BlockRecord<Offset>& {
        return blocks[static_cast<std::size_t>(i)];
    };
    auto report = [&](const BlockRecord<Offset>& block, TopLevelBlock& top) {
        top.start = block.start;
        // An end before the start is raised to it, so the sink gets an empty range rather than a
        // reversed one.
        top.end = std::max<std::size_t>(block.start, block.end);
        sink(context, top);
    };
    for (bool more = true; more;) {
        more = parser->advance(true);
        // Index 0 is the root. Its first child is read afresh each round because the chain changes
        // as the parser advances.
        for (std::int32_t i = at(0).first; i >= 0; i = at(i).next) {
            const BlockRecord<Offset>& block = at(i);
            // A fresh value for each block keeps a heading's level or a fence flag from leaking
            // into the next one.
            TopLevelBlock top;
            switch (block.type) {
            case BlockType::List:
                top.tag = Tag::Item;
                top.ordered = block.ordered;
                // The list itself is not reported, only its items. They share one value, so task
                // is assigned for each item, even to nullopt, or an item would inherit the box of
                // the one before.
                for (std::int32_t item = block.first; item >= 0; item = at(item).next) {
                    const std::int32_t first = at(item).first;
                    top.task = first >= 0 && ctx.options.task_lists
                                   ? first_paragraph_box(ctx.source, tree, at(first))
                                   : std::nullopt;
                    report(at(item), top);
                }
                // Continues the outer loop, past the report call below, which would add the list
                // as well.
                continue;
            case BlockType::BlockQuote:
                top.tag = Tag::BlockQuote;
                break;
            case BlockType::FootnoteDefinition:
                top.tag = Tag::FootnoteDefinition;
                break;
            case BlockType::Paragraph:
                top.tag = Tag::Paragraph;
                break;
            case BlockType::Heading:
                top.tag = Tag::Heading;
                top.level = block.level;
                break;
            case BlockType::ThematicBreak:
                // A rule is told apart by its kind and sets no tag.
                top.kind = EventKind::Rule;
                break;
            case BlockType::CodeBlock:
                top.tag = Tag::CodeBlock;
                top.code_block_kind =
                    block.fenced ? CodeBlockKind::Fenced : CodeBlockKind::Indented;
                top.fence_closed = block.fenced && block.fence_closed;
                break;
            case BlockType::HtmlBlock:
                top.tag = Tag::HtmlBlock;
                break;
            case BlockType::Table:
                top.tag = Tag::Table;
                break;
            case BlockType::Metadata:
                top.tag = Tag::MetadataBlock;
                break;
            default:
                continue;
            }
            report(block, top);
        }
        if (more) {
            // Blocks are forgotten only after the sink has seen them, which lets a long text be
            // handled without holding its whole tree.
            parser->forget_closed_blocks();
        }
    }
}

} // namespace

void top_level_blocks(std::string_view text, Options options, TopLevelSink sink, void* context) {
    Context ctx;
    ctx.source = text;
    ctx.options = options;
    // Forced on whatever the caller passed, since inline content is not reported here.
    ctx.options.blocks_only = true;
    // 32-bit offsets serve texts shorter than 4294967295 bytes. Longer ones get a local tree with
    // 64-bit offsets instead of the borrowed one.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
        Tree<std::uint64_t> tree;
        report_top_level(ctx, tree, sink, context);
        return;
    }
    // The thread's spare tree, handed back however the sink leaves.
    struct Borrowed {
        std::unique_ptr<Tree<std::uint32_t>> tree = borrow_spare_tree();
        ~Borrowed() { give_back_spare_tree(std::move(tree)); }
    } borrowed;
    report_top_level(ctx, *borrowed.tree, sink, context);
}

} // namespace quillet::markdown
