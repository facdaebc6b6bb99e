// Reading a whole file into memory.
#pragma once

#include "error/document_error.h"

#include <expected>
#include <filesystem>
#include <string>

namespace quillet::io::mmap {

// The file's bytes, read to its end with plain reads at every size. (Copying
// out of a memory mapping would kill the process with SIGBUS should another
// program truncate the file meanwhile.) Failures to open, inspect or read
// the file are the Io case with the system's error.
std::expected<std::string, DocumentError> read_file_bytes(const std::filesystem::path& path);

} // namespace quillet::io::mmap
