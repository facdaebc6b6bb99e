// Reads one candidate file as a document and analyses it for the index.
#pragma once

#include "document/document.h"
#include "error/document_error.h"
#include "index/workspace/discovery.h"
#include "index/workspace/index_writes.h"

#include <cstdint>
#include <expected>
#include <string>

namespace quillet::index::workspace {

// Files above this size are counted as failed without being read: up to
// eight workers reading a huge log whole would exhaust memory.
inline constexpr std::uint64_t kMaxIndexedFileSize = 16ull * 1024 * 1024;

// The file's headings, sections, front matter, links and tags, stamped with
// the candidate's stamp; the open's error when it cannot be read or decoded.
// A file larger than kMaxIndexedFileSize is refused unread.
std::expected<ParsedFile, DocumentError> parse_candidate(const Candidate& candidate);

// The analysis of a document's text: headings, sections and front matter from
// its blocks, links and tags from its text.
ParsedFile analyze_document(const document::DocumentText& doc, std::string relative_path,
                            std::int64_t mtime, std::uint64_t size);

} // namespace quillet::index::workspace
