// A copy of the editor's text as it was before the latest change, so each
// change the document reports can be diffed against what it replaced.
//
// Held in a gap buffer: typing moves the gap only as far as the caret moved,
// so an edit in a 10 MB text costs what the edit costs, not a copy of the
// text. Each UTF-16 unit is stored on its own in the UTF-8 form (one byte
// for ASCII, two up to U+07FF, three above, surrogates included), so the
// copy takes about the note's own bytes rather than two per unit, any
// sequence of units (a lone surrogate too) comes back exactly, and a unit's
// place is found by counting the bytes that start a unit.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <memory>

namespace quillet::app {

class ShadowText {
public:
    ShadowText() = default;
    explicit ShadowText(QStringView text) { assign(text); }

    void assign(QStringView text);
    // The length in UTF-16 units.
    qsizetype size() const { return m_units; }
    QString mid(qsizetype position, qsizetype length) const;
    QString toString() const { return mid(0, size()); }
    void replace(qsizetype position, qsizetype removed, QStringView inserted);
    // The bytes held, the gap included.
    qsizetype capacity() const { return m_capacity; }

    // The text as it is now, copied as it is held (a copy of its bytes, no
    // decoding) and read out later on any thread.
    class Snapshot {
    public:
        qsizetype size() const { return m_units; }
        QString toString() const;

    private:
        friend class ShadowText;
        QByteArray m_bytes;
        qsizetype m_units = 0;
    };
    Snapshot snapshot() const;

private:
    qsizetype gapSize() const { return m_gapEnd - m_gapStart; }
    // The offset in the buffer of the unit at `position` (< size()), or of
    // the gap's end when it is the first unit after the gap.
    qsizetype offsetOf(qsizetype position) const;
    void moveGap(qsizetype position);
    void reserveGap(qsizetype bytes);

    // Not zeroed when made: the gap's pages are never touched until text
    // fills them.
    std::unique_ptr<char[]> m_buffer;
    qsizetype m_capacity = 0;
    qsizetype m_gapStart = 0;
    qsizetype m_gapEnd = 0;
    // Units before the gap, and in all.
    qsizetype m_unitsBeforeGap = 0;
    qsizetype m_units = 0;
};

} // namespace quillet::app
