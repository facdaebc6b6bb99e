// Encoders: a document's text back into the bytes of the form it was read in.
// Line endings are written as they stand in the text.
#pragma once

#include "document/encoding.h"

#include <string>
#include <string_view>

namespace quillet::document::encoding {

// `text` is UTF-8. utf8 never gets a byte-order mark and utf8Bom always does;
// the UTF-16 forms get one only when `bom` is set.
std::string encode(std::string_view text, DocumentEncoding encoding, bool bom);

// Characters above U+FFFF become surrogate pairs, high surrogate first.
std::string encode_utf16(std::string_view text, bool little_endian, bool bom);

} // namespace quillet::document::encoding
