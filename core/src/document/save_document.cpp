#include "document/save_document.h"

#include "document/encode.h"

#include <sys/stat.h>

namespace quillet::document::save {

std::expected<void, DocumentError>
save_document(const std::filesystem::path& path, std::string_view text, DocumentEncoding encoding,
              bool had_bom, Roots roots, const std::filesystem::path& record_path,
              io::watcher::OwnWrites& registry, const WriteSeams& seams) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
        return std::unexpected(DocumentError::ReadOnly{});
    }
    std::string bytes = encoding::encode(text, encoding, had_bom);
    return write_atomically_recording(path, bytes, roots, record_path, registry, seams);
}

} // namespace quillet::document::save
