// A document's save, given its parts: refuse a read-only file, encode the
// text in the form it was read in, replace the file atomically and record
// the write as the core's own. Document::save calls this for a dirty
// document and clears its dirty flag when it succeeds.
#pragma once

#include "document/encoding.h"
#include "document/save.h"

namespace quillet::document::save {

// Fails with ReadOnly when `path` exists and none of its write bits is set
// (the bits decide, not whether the system would refuse the write); a file
// that is gone is created again. With AtLink::Replace a link at `path` is
// replaced by the file, whatever the bits of the file it points to.
std::expected<void, DocumentError>
save_document(const std::filesystem::path& path, std::string_view text, DocumentEncoding encoding,
              bool had_bom, Roots roots, const std::filesystem::path& record_path,
              io::watcher::OwnWrites& registry = io::watcher::OwnWrites::global(),
              const WriteSeams& seams = {}, AtLink at_link = AtLink::Follow);

} // namespace quillet::document::save
