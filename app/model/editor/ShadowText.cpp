#include "editor/ShadowText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quillet::app {
namespace {

constexpr qsizetype minimumGap = 4096;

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
    const qsizetype bytes = encodedLength(text);
    m_capacity = bytes + minimumGap;
    m_buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(m_capacity));
    encode(text, m_buffer.get());
    m_gapStart = bytes;
    m_gapEnd = m_capacity;
    m_unitsBeforeGap = text.size();
    m_units = text.size();
}

qsizetype ShadowText::offsetOf(qsizetype position) const {
    const char* data = m_buffer.get();
    if (position < m_unitsBeforeGap) {
        // From whichever end of the text before the gap is nearer.
        return position <= m_unitsBeforeGap - position
                   ? skipForward(data, 0, position)
                   : skipBackward(data, m_gapStart, m_unitsBeforeGap - position);
    }
    const qsizetype afterGap = position - m_unitsBeforeGap;
    const qsizetype toEnd = m_units - position;
    return afterGap <= toEnd ? skipForward(data, m_gapEnd, afterGap)
                             : skipBackward(data, m_capacity, toEnd);
}

QString ShadowText::mid(qsizetype position, qsizetype length) const {
    position = std::clamp<qsizetype>(position, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - position);
    if (length == 0) {
        return {};
    }
    QString text(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    const qsizetype beforeGap = std::clamp<qsizetype>(m_unitsBeforeGap - position, 0, length);
    if (beforeGap > 0) {
        decode(m_buffer.get() + offsetOf(position), beforeGap, out);
    }
    if (length > beforeGap) {
        decode(m_buffer.get() + offsetOf(position + beforeGap), length - beforeGap,
               out + beforeGap);
    }
    return text;
}

ShadowText::Snapshot ShadowText::snapshot() const {
    Snapshot copy;
    const qsizetype after = m_capacity - m_gapEnd;
    copy.m_bytes.resize(m_gapStart + after);
    if (m_buffer) {
        std::memcpy(copy.m_bytes.data(), m_buffer.get(), static_cast<std::size_t>(m_gapStart));
        std::memcpy(copy.m_bytes.data() + m_gapStart, m_buffer.get() + m_gapEnd,
                    static_cast<std::size_t>(after));
    }
    copy.m_units = m_units;
    return copy;
}

QString ShadowText::Snapshot::toString() const {
    QString text(m_units, Qt::Uninitialized);
    decode(m_bytes.constData(), m_units, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

void ShadowText::replace(qsizetype position, qsizetype removed, QStringView inserted) {
    position = std::clamp<qsizetype>(position, 0, size());
    removed = std::clamp<qsizetype>(removed, 0, size() - position);
    moveGap(position);
    m_gapEnd = skipForward(m_buffer.get(), m_gapEnd, removed);
    m_units -= removed;
    const qsizetype bytes = encodedLength(inserted);
    reserveGap(bytes);
    encode(inserted, m_buffer.get() + m_gapStart);
    m_gapStart += bytes;
    m_unitsBeforeGap += inserted.size();
    m_units += inserted.size();
}

void ShadowText::moveGap(qsizetype position) {
    if (position == m_unitsBeforeGap) {
        return;
    }
    const qsizetype target = offsetOf(position);
    char* data = m_buffer.get();
    if (position < m_unitsBeforeGap) {
        const qsizetype count = m_gapStart - target;
        std::memmove(data + m_gapEnd - count, data + target, static_cast<std::size_t>(count));
        m_gapStart -= count;
        m_gapEnd -= count;
    } else {
        const qsizetype count = target - m_gapEnd;
        std::memmove(data + m_gapStart, data + m_gapEnd, static_cast<std::size_t>(count));
        m_gapStart += count;
        m_gapEnd += count;
    }
    m_unitsBeforeGap = position;
}

void ShadowText::reserveGap(qsizetype bytes) {
    if (gapSize() >= bytes) {
        return;
    }
    const qsizetype after = m_capacity - m_gapEnd;
    const qsizetype held = m_gapStart + after;
    const qsizetype grown = std::max<qsizetype>(bytes + minimumGap, held / 8);
    const qsizetype capacity = m_gapStart + grown + after;
    auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(capacity));
    std::memcpy(buffer.get(), m_buffer.get(), static_cast<std::size_t>(m_gapStart));
    std::memcpy(buffer.get() + m_gapStart + grown, m_buffer.get() + m_gapEnd,
                static_cast<std::size_t>(after));
    m_buffer = std::move(buffer);
    m_capacity = capacity;
    m_gapEnd = m_gapStart + grown;
}

} // namespace quillet::app
