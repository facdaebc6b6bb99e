#include "editor/ShadowText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace quillet::app {
namespace {

// Units a piece takes when the text is assigned (16 to 48 KB), and the bytes
// past which an edit cuts its piece up, into pieces of about pieceBytes.
constexpr qsizetype pieceUnits = 16 * 1024;
constexpr qsizetype pieceBytes = 32 * 1024;
constexpr qsizetype mostPieceBytes = 2 * pieceBytes;

bool startsUnit(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

qsizetype encodedLength(char16_t unit) {
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

qsizetype encodedLength(QStringView text) {
    qsizetype bytes = 0;
    for (const QChar unit : text) {
        bytes += encodedLength(unit.unicode());
    }
    return bytes;
}

// Writes `text` at `out`, which has room for encodedLength(text) bytes.
void encode(QStringView text, char* out) {
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            *out++ = static_cast<char>(0xC0 | (unit >> 6));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            *out++ = static_cast<char>(0xE0 | (unit >> 12));
            *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
}

// Decodes `count` units from `in` into `out`.
void decode(const char* in, qsizetype count, char16_t* out) {
    for (qsizetype i = 0; i < count; ++i) {
        const auto lead = static_cast<unsigned char>(*in++);
        if (lead < 0x80) {
            out[i] = lead;
        } else if (lead < 0xE0) {
            out[i] = static_cast<char16_t>(((lead & 0x1F) << 6) | (*in++ & 0x3F));
        } else {
            const auto middle = static_cast<unsigned char>(*in++);
            const auto last = static_cast<unsigned char>(*in++);
            out[i] = static_cast<char16_t>(((lead & 0x0F) << 12) | ((middle & 0x3F) << 6) |
                                           (last & 0x3F));
        }
    }
}

// How many of the eight bytes at `data` start a unit.
qsizetype unitStarts(const char* data) {
    std::uint64_t word = 0;
    std::memcpy(&word, data, sizeof word);
    constexpr std::uint64_t high = 0x8080808080808080;
    // A byte 10xxxxxx goes on a unit.
    const std::uint64_t goesOn = word & high & ~((word << 1) & high);
    return 8 - std::popcount(goesOn);
}

// The offset `count` units on from `offset`. A jump across a long text
// counts eight bytes at a time: a word holds at most eight unit starts, so
// while more than eight units are left none is passed.
qsizetype skipForward(const char* data, qsizetype offset, qsizetype count) {
    while (count > 8) {
        count -= unitStarts(data + offset);
        offset += 8;
    }
    // The rest of a unit begun in the last word. (With nothing to skip,
    // `offset` may be the end of the buffer: it is not read.)
    while (count > 0 && !startsUnit(data[offset])) {
        ++offset;
    }
    for (; count > 0; --count) {
        const auto lead = static_cast<unsigned char>(data[offset]);
        offset += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    }
    return offset;
}

// How many of the `length` bytes at `data` start a unit.
qsizetype countUnits(const char* data, qsizetype length) {
    qsizetype units = 0;
    qsizetype offset = 0;
    for (; offset + 8 <= length; offset += 8) {
        units += unitStarts(data + offset);
    }
    for (; offset < length; ++offset) {
        units += startsUnit(data[offset]) ? 1 : 0;
    }
    return units;
}

// The offset `count` units back from `offset`.
qsizetype skipBackward(const char* data, qsizetype offset, qsizetype count) {
    while (count > 8) {
        offset -= 8;
        count -= unitStarts(data + offset);
    }
    while (count > 0) {
        --offset;
        if (startsUnit(data[offset])) {
            --count;
        }
    }
    return offset;
}

} // namespace

void ShadowText::assign(QStringView text) {
    m_pieces.clear();
    m_pieces.reserve(static_cast<std::size_t>(text.size() / pieceUnits + 1));
    for (qsizetype from = 0; from < text.size(); from += pieceUnits) {
        const QStringView part = text.mid(from, pieceUnits);
        Piece piece{QByteArray(encodedLength(part), Qt::Uninitialized), part.size()};
        encode(part, piece.bytes.data());
        m_pieces.push_back(std::move(piece));
    }
    m_units = text.size();
    m_hintPiece = 0;
    m_hintStart = 0;
    m_mark = {};
}

qsizetype ShadowText::capacity() const {
    qsizetype bytes = 0;
    for (const Piece& piece : m_pieces) {
        bytes += piece.bytes.capacity();
    }
    return bytes;
}

std::pair<std::size_t, qsizetype> ShadowText::locate(qsizetype position) const {
    std::size_t index = 0;
    qsizetype start = 0;
    if (m_hintPiece < m_pieces.size() && m_hintStart <= position) {
        index = m_hintPiece;
        start = m_hintStart;
    }
    while (index + 1 < m_pieces.size() && start + m_pieces[index].units <= position) {
        start += m_pieces[index].units;
        ++index;
    }
    m_hintPiece = index;
    m_hintStart = start;
    return {index, start};
}

qsizetype ShadowText::offsetIn(std::size_t index, qsizetype unit) const {
    const char* data = m_pieces[index].bytes.constData();
    qsizetype offset = 0;
    if (m_mark.piece != index) {
        offset = skipForward(data, 0, unit);
    } else if (unit >= m_mark.unit) {
        offset = skipForward(data, m_mark.offset, unit - m_mark.unit);
    } else if (m_mark.unit - unit < unit) {
        offset = skipBackward(data, m_mark.offset, m_mark.unit - unit);
    } else {
        offset = skipForward(data, 0, unit);
    }
    m_mark = {index, unit, offset};
    return offset;
}

QString ShadowText::mid(qsizetype position, qsizetype length) const {
    position = std::clamp<qsizetype>(position, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - position);
    if (length == 0) {
        return {};
    }
    QString text(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    auto [index, start] = locate(position);
    qsizetype skip = position - start;
    for (qsizetype left = length; left > 0; ++index, skip = 0) {
        const Piece& piece = m_pieces[index];
        const qsizetype count = std::min(left, piece.units - skip);
        decode(piece.bytes.constData() + (skip == 0 ? 0 : offsetIn(index, skip)), count, out);
        out += count;
        left -= count;
    }
    return text;
}

ShadowText::Snapshot ShadowText::snapshot() const {
    Snapshot copy;
    copy.m_pieces = m_pieces;
    copy.m_units = m_units;
    return copy;
}

QString ShadowText::Snapshot::toString() const {
    QString text(m_units, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    for (const Piece& piece : m_pieces) {
        decode(piece.bytes.constData(), piece.units, out);
        out += piece.units;
    }
    return text;
}

void ShadowText::Snapshot::forEachPiece(const std::function<bool(QStringView)>& take) const {
    QString text;
    for (const Piece& piece : m_pieces) {
        text.resize(piece.units);
        decode(piece.bytes.constData(), piece.units, reinterpret_cast<char16_t*>(text.data()));
        if (!take(text)) {
            return;
        }
    }
}

void ShadowText::replace(qsizetype position, qsizetype removed, QStringView inserted) {
    position = std::clamp<qsizetype>(position, 0, size());
    removed = std::clamp<qsizetype>(removed, 0, size() - position);
    if (m_pieces.empty()) {
        m_pieces.emplace_back();
    }
    const auto [index, start] = locate(position);
    const qsizetype offset = offsetIn(index, position - start);

    // The units removed, from this piece on.
    std::size_t last = index;
    qsizetype from = offset;
    qsizetype skipped = position - start;
    for (qsizetype left = removed; left > 0; ++last, from = 0, skipped = 0) {
        Piece& piece = m_pieces[last];
        const qsizetype count = std::min(left, piece.units - skipped);
        const qsizetype to = skipForward(piece.bytes.constData(), from, count);
        piece.bytes.remove(from, to - from);
        piece.units -= count;
        left -= count;
    }

    Piece& piece = m_pieces[index];
    const qsizetype bytes = encodedLength(inserted);
    piece.bytes.insert(offset, bytes, '\0');
    encode(inserted, piece.bytes.data() + offset);
    piece.units += inserted.size();
    m_units += inserted.size() - removed;

    // Pieces emptied go; a small piece joins the next when both fit in one;
    // an overgrown one is cut up. The pieces before this one stay as they
    // were, so the lookup can start from it again, and while this one keeps
    // its bytes up to the end of the insertion, so does the mark, there.
    const bool kept = piece.units > 0;
    m_mark = {};
    const auto first = m_pieces.begin() + static_cast<std::ptrdiff_t>(index);
    const auto end = m_pieces.begin() + static_cast<std::ptrdiff_t>(std::max(last, index + 1));
    m_pieces.erase(std::remove_if(first, end, [](const Piece& p) { return p.units == 0; }), end);
    if (index < m_pieces.size()) {
        Piece& here = m_pieces[index];
        if (index + 1 < m_pieces.size() && here.bytes.size() < pieceBytes / 4 &&
            here.bytes.size() + m_pieces[index + 1].bytes.size() <= pieceBytes) {
            here.bytes += m_pieces[index + 1].bytes;
            here.units += m_pieces[index + 1].units;
            m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(index + 1));
        }
        if (m_pieces[index].bytes.size() > mostPieceBytes) {
            split(index);
        } else if (kept) {
            m_mark = {index, position - start + inserted.size(), offset + bytes};
        }
        m_hintPiece = index;
        m_hintStart = start;
    } else {
        m_hintPiece = 0;
        m_hintStart = 0;
    }
}

void ShadowText::split(std::size_t index) {
    const Piece whole = std::move(m_pieces[index]);
    const char* data = whole.bytes.constData();
    const qsizetype size = whole.bytes.size();
    std::vector<Piece> parts;
    qsizetype from = 0;
    while (size - from > mostPieceBytes) {
        qsizetype cut = from + pieceBytes;
        while (!startsUnit(data[cut])) {
            ++cut;
        }
        parts.push_back({QByteArray(data + from, cut - from), countUnits(data + from, cut - from)});
        from = cut;
    }
    qsizetype before = 0;
    for (const Piece& part : parts) {
        before += part.units;
    }
    parts.push_back({QByteArray(data + from, size - from), whole.units - before});
    m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(index));
    m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(index),
                    std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
}

} // namespace quillet::app
