// Decoding a file's bytes into the UTF-8 text the rope holds, and the
// encodings a document can be read in.
#pragma once

#include "error/document_error.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillet::document {

// The form a file was read in; save writes it back the same way.
enum class DocumentEncoding : std::uint8_t {
    utf8 = 0,
    utf8Bom = 1,
    utf16Le = 2,
    utf16Be = 3,
};

namespace encoding {

struct Decoded {
    std::string text; // UTF-8
    DocumentEncoding encoding = DocumentEncoding::utf8;
    bool had_bom = false;
};

// Tried in order: UTF-8 byte-order mark (the rest must be valid UTF-8),
// UTF-16 LE and BE byte-order marks, plain UTF-8 (NUL characters included),
// UTF-16 without a mark for an even length when zero bytes fill one half of
// at least half its units (little-endian unless more zero bytes sit at even
// offsets than at odd ones), else "unrecognized encoding".
// Text that is already UTF-8 is moved through without a copy.
std::expected<Decoded, DocumentError> decode(std::string bytes);

// The bytes of a file known to be in `encoding`, as when a document's file is
// read again: a byte-order mark of that encoding is dropped when present (a
// UTF-8 one for utf8 too) and the rest must be well formed; nothing is
// guessed.
std::expected<std::string, DocumentError> decode_as(std::string bytes, DocumentEncoding encoding);

// Strict: an odd length or an unpaired surrogate fails; nothing is ever
// replaced with U+FFFD.
std::expected<std::string, DocumentError> decode_utf16(std::string_view bytes, bool little_endian);

// Offset of the first byte that does not begin a well-formed UTF-8 sequence,
// or bytes.size() when all of it is well formed.
std::size_t first_invalid_utf8(std::string_view bytes);

} // namespace encoding
} // namespace quillet::document
