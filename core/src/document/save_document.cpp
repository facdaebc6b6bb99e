/*
 * Saves a document's text by refusing a target without write bits, encoding the text when it is
 * not UTF-8, and passing the bytes on to write_atomically_recording.
 */
#include "document/save_document.h"

#include "document/encode.h"

#include <sys/stat.h>

namespace quillet::document::save {

std::expected<void, DocumentError>
save_document(const std::filesystem::path& path, std::string_view text, DocumentEncoding encoding,
              bool had_bom, Roots roots, const std::filesystem::path& record_path,
              io::watcher::OwnWrites& registry, const WriteSeams& seams, AtLink at_link) {
    struct stat st {};
    const bool replaces_link = at_link == AtLink::Replace && is_link(path);
    // A failed stat, as for a missing file, skips the check. Mode 0444 is refused, while 0464
    // passes because 0464 & 0222 leaves 0020.
    if (!replaces_link && ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
        return std::unexpected(DocumentError::ReadOnly{});
    }
    // UTF-8 text is written as it stands, without a copy.
    std::string encoded;
    std::string_view bytes = text;
    if (encoding != DocumentEncoding::utf8) {
        encoded = encoding::encode(text, encoding, had_bom);
        // This view borrows from `encoded`, which must therefore outlive the write below.
        bytes = encoded;
    }
    return write_atomically_recording(path, bytes, roots, record_path, registry, seams,
                                      FolderSync::Each, at_link);
}

} // namespace quillet::document::save
