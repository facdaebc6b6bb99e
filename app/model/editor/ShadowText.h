// A copy of the editor's text as it was before the latest change, so each
// change the document reports can be diffed against what it replaced.
//
// Held in pieces of some tens of kilobytes, each with its count of units: an
// edit finds its piece by the counts and moves only that piece's bytes, so
// the first key after a jump across a 100 MB note costs what the next one
// does, and no edit copies the text. Each UTF-16 unit is stored on its own
// in the UTF-8 form (one byte for ASCII, two up to U+07FF, three above,
// surrogates included), so the copy takes about the note's own bytes rather
// than two per unit, any sequence of units (a lone surrogate too) comes back
// exactly, and a unit's place in a piece is found by counting the bytes that
// start a unit.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <utility>
#include <vector>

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
    // The bytes held, spare room included.
    qsizetype capacity() const;

private:
    struct Piece {
        QByteArray bytes;
        qsizetype units = 0;
    };

public:
    // The text as it is now, sharing the pieces it is held in (later edits
    // leave it as it is), read out later on any thread.
    class Snapshot {
    public:
        qsizetype size() const { return m_units; }
        QString toString() const;
        // Hands out the text in order, in pieces of some kilobytes (a piece
        // may end inside a surrogate pair), while `take` returns true.
        void forEachPiece(const std::function<bool(QStringView)>& take) const;

    private:
        friend class ShadowText;
        std::vector<Piece> m_pieces;
        qsizetype m_units = 0;
    };
    Snapshot snapshot() const;

private:
    // The piece holding the unit at `position` (the last piece for the end
    // of the text) and the units before it. Needs a piece.
    std::pair<std::size_t, qsizetype> locate(qsizetype position) const;
    // The offset in piece `index` of its unit `unit` (up to its units),
    // counted from the last offset found there when that is nearer.
    qsizetype offsetIn(std::size_t index, qsizetype unit) const;
    // Cuts an overgrown piece into pieces of the usual size.
    void split(std::size_t index);

    // None for an empty text; none of them empty.
    std::vector<Piece> m_pieces;
    qsizetype m_units = 0;
    // Where the last lookup ended: reads and edits come near each other.
    mutable std::size_t m_hintPiece = 0;
    mutable qsizetype m_hintStart = 0;
    // A unit of a piece and its offset there, as last found: typing reads
    // and writes around the caret.
    struct Mark {
        std::size_t piece = std::size_t(-1);
        qsizetype unit = 0;
        qsizetype offset = 0;
    };
    mutable Mark m_mark;
};

} // namespace quillet::app
