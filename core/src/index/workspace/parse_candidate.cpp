/*
 * Turns one candidate file into the ParsedFile record that the index stores. The size check comes
 * first, then the read, and the text with its blocks goes on to the analysis. Blocks are reduced
 * to role, level and byte range for the heading and section pass, while links, tags and images are
 * extracted from the whole text. A failed check or read returns a DocumentError and no partial
 * record.
 */
#include "index/workspace/parse_candidate.h"

#include "index/links/extract.h"

#include <sys/stat.h>

namespace quillet::index::workspace {

namespace {

// Level stays 0 for all but headings, and a kind not tested here keeps the role Other.
BlockSpan span_of(const blocks::Block& block) {
    BlockSpan span{BlockSpan::Role::Other, 0, block.byte_start(), block.byte_end()};
    if (const auto heading = block.kind().get_if<blocks::BlockKind::Heading>()) {
        span.role = BlockSpan::Role::Heading;
        span.level = heading->level;
    } else if (block.kind().is<blocks::BlockKind::CodeFence>()) {
        span.role = BlockSpan::Role::CodeFence;
    } else if (block.kind().is<blocks::BlockKind::Frontmatter>()) {
        span.role = BlockSpan::Role::Frontmatter;
    }
    return span;
}

} // namespace

ParsedFile analyze_document(const document::DocumentText& doc, std::string relative_path,
                            std::int64_t mtime, std::uint64_t size) {
    std::vector<BlockSpan> spans;
    spans.reserve(doc.blocks.size());
    for (const auto& block : doc.blocks) {
        spans.push_back(span_of(block));
    }
    auto analysis = analyze_blocks(doc.text, spans);
    auto extraction = links::extract(doc.text);
    // Must run before relative_path is moved into the record below, since relative image targets
    // are joined to that path.
    auto images = image_keys(relative_path, extraction.images);
    ParsedFile file{.path = std::move(relative_path),
                    .headings = std::move(analysis.headings),
                    .sections = std::move(analysis.sections),
                    .links = std::move(extraction.links),
                    .tags = std::move(extraction.tags),
                    .image_keys = std::move(images),
                    .front_matter = std::move(analysis.front_matter),
                    .mtime = mtime,
                    .size = size,
                    .tokens = std::nullopt};
    // Computed last because it takes the assembled record as its input.
    file.tokens = search_tokens(file);
    return file;
}

std::expected<ParsedFile, DocumentError> parse_candidate(const Candidate& candidate) {
    // Checked again here because the file may have grown since the walk.
    struct stat st {};
    // A failed stat is not reported here: control falls through to the read. A file of exactly
    // kMaxIndexedFileSize bytes still passes.
    if (::stat(candidate.absolute_path.c_str(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) > kMaxIndexedFileSize) {
        return std::unexpected(DocumentError(error::IoError::from_message(
            "file too large to index: " + std::to_string(st.st_size) + " bytes")));
    }
    auto doc = document::DocumentText::read(candidate.absolute_path);
    if (!doc) {
        return std::unexpected(doc.error());
    }
    // The recorded mtime and size are the candidate's, not those of the stat above.
    return analyze_document(*doc, candidate.relative_path, candidate.mtime, candidate.size);
}

} // namespace quillet::index::workspace
