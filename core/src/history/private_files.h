// Files that hold document text outside the documents (history blobs,
// recovery buffers) are readable by their owner only: folders made here are
// 0700 and files 0600. A file is written to a temporary name in its folder,
// flushed and renamed over the target, so readers see the old or the new
// bytes, never a half-written file.
#pragma once

#include "error/io_error.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillet::history {

// Creates the folder and its missing parents, each new one with mode 0700;
// folders that exist are left as they are.
std::expected<void, error::IoError> create_private_dirs(const std::filesystem::path& dir);

// Replaces `target` atomically with `bytes`, mode 0600.
std::expected<void, error::IoError> write_private_file(const std::filesystem::path& target,
                                                       std::string_view bytes);
// The same for bytes given in pieces, written in order.
std::expected<void, error::IoError> write_private_file(const std::filesystem::path& target,
                                                       std::span<const std::string_view> pieces);
// Hands out bytes in order, some pieces at a time: fills `out` from its
// start and returns how many pieces it filled, 0 once there are no more.
using PieceSource = std::function<std::size_t(std::span<std::string_view> out)>;
// The pieces of the span, in order.
PieceSource pieces_of(std::span<const std::string_view> pieces);
// The same for pieces read as they are written (a rope's leaves, say: no
// list of them all, no copy of the text).
std::expected<void, error::IoError> write_private_file(const std::filesystem::path& target,
                                                       const PieceSource& pieces);

// The process whose write_private_file writes (or, killed, left) the
// temporary file named `name`; none for any other name.
std::optional<long> temporary_file_writer(std::string_view name);

// Reads a whole regular file. Opening never blocks (a FIFO is refused) and
// never follows a symbolic link in the last component.
std::expected<std::string, error::IoError> read_regular_file(const std::filesystem::path& path);

} // namespace quillet::history
