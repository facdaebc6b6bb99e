// File descriptor reads and writes that finish what they start: a write of
// every byte, a read that fills its buffer unless the file ends first, and a
// read of everything up to the end. A call a signal interrupts (EINTR) is
// made again; any other failure ends the work with its errno. Beside them,
// a path resolved to its real one.
#pragma once

#include <cstddef>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace quillet::io {

// Writes all of `bytes` to `fd`.
std::expected<void, int> write_all(int fd, std::string_view bytes);
// Writes the pieces in order, many to a call (a rope's leaves of a few
// hundred bytes each are read where they lie, not gathered into a copy).
std::expected<void, int> write_all(int fd, std::span<const std::string_view> pieces);

// Reads into [data, data + size) until it is full or the file ends; the
// number of bytes read (less than `size` only at the end of the file).
std::expected<std::size_t, int> read_full(int fd, char* data, std::size_t size);

// Reads from `fd` until the end of the file, or until more than `limit`
// bytes are in (then the text holds limit + 1 bytes and the rest is left).
// `size_hint` (the file's size, say) sets the first buffer; the file may
// still grow or shrink while it is read.
std::expected<std::string, int>
read_all(int fd, std::size_t size_hint = 0,
         std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

// The path with every link and "." or ".." resolved, empty when it cannot be
// resolved (the path or a folder on the way is missing or unreadable).
std::string canonical_or_empty(const std::string& path);

} // namespace quillet::io
