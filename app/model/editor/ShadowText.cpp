#include "editor/ShadowText.h"

#include <algorithm>
#include <cstring>

namespace quillet::app {
namespace {

constexpr qsizetype minimumGap = 4096;

} // namespace

void ShadowText::assign(QStringView text) {
    m_buffer.assign(text.utf16(), text.utf16() + text.size());
    m_buffer.resize(m_buffer.size() + minimumGap);
    m_gapStart = text.size();
    m_gapEnd = static_cast<qsizetype>(m_buffer.size());
}

QString ShadowText::mid(qsizetype position, qsizetype length) const {
    position = std::clamp<qsizetype>(position, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - position);
    if (length == 0) {
        return {};
    }
    QString text(length, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(text.data());
    const qsizetype beforeGap = std::clamp<qsizetype>(m_gapStart - position, 0, length);
    std::memcpy(out, m_buffer.data() + position, beforeGap * sizeof(char16_t));
    std::memcpy(out + beforeGap, m_buffer.data() + m_gapEnd + (position + beforeGap - m_gapStart),
                (length - beforeGap) * sizeof(char16_t));
    return text;
}

void ShadowText::replace(qsizetype position, qsizetype removed, QStringView inserted) {
    position = std::clamp<qsizetype>(position, 0, size());
    removed = std::clamp<qsizetype>(removed, 0, size() - position);
    moveGap(position);
    m_gapEnd += removed;
    reserveGap(inserted.size());
    if (inserted.isEmpty()) {
        return;
    }
    std::memcpy(m_buffer.data() + m_gapStart, inserted.utf16(), inserted.size() * sizeof(char16_t));
    m_gapStart += inserted.size();
}

void ShadowText::moveGap(qsizetype position) {
    char16_t* data = m_buffer.data();
    if (position < m_gapStart) {
        const qsizetype count = m_gapStart - position;
        std::memmove(data + m_gapEnd - count, data + position, count * sizeof(char16_t));
        m_gapStart -= count;
        m_gapEnd -= count;
    } else if (position > m_gapStart) {
        const qsizetype count = position - m_gapStart;
        std::memmove(data + m_gapStart, data + m_gapEnd, count * sizeof(char16_t));
        m_gapStart += count;
        m_gapEnd += count;
    }
}

void ShadowText::reserveGap(qsizetype needed) {
    if (gapSize() >= needed) {
        return;
    }
    const qsizetype after = static_cast<qsizetype>(m_buffer.size()) - m_gapEnd;
    const qsizetype grown = std::max<qsizetype>(needed + minimumGap, size() / 8);
    std::vector<char16_t> buffer(m_gapStart + grown + after);
    std::memcpy(buffer.data(), m_buffer.data(), m_gapStart * sizeof(char16_t));
    std::memcpy(buffer.data() + m_gapStart + grown, m_buffer.data() + m_gapEnd,
                after * sizeof(char16_t));
    m_buffer = std::move(buffer);
    m_gapEnd = m_gapStart + grown;
}

} // namespace quillet::app
