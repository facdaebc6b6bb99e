// The editor's document stores every line break as one block separator
// (U+2029), whatever the file had: "\n", "\r\n", "\r", a literal U+2029 or
// the two frame marks U+FDD0 and U+FDD1 all become one. This map remembers
// the form of each separator that was not "\n", so the core's text can be
// rebuilt exactly and offsets can cross between the two texts.
//
// A line too long for the editor to lay out at once (a 50 MB note may be
// one line) is shown cut into pieces: each cut is a separator the core's
// text does not have (the form `cut`, no text at all).
//
// Positions are UTF-16 offsets: "editor" positions count a separator as one
// unit, "core" offsets count "\r\n" as two and a cut as none. Only "\r\n"
// and cuts shift offsets, so a document without them converts for free. Every conversion is O(log
// n); an edit shifts only the entries between it and the edit before, the rest owing one shared
// delta, so typing in one place costs O(1) amortised.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace quillet::app {

// Sorted positions, those from an index on owing a shared delta.
class ShiftedPositions {
public:
    std::size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    qsizetype operator[](std::size_t index) const {
        return m_values[index] + (index >= m_from ? m_shift : 0);
    }
    // The first index whose position is at or after `position`.
    std::size_t lowerBound(qsizetype position) const;
    // Moves every position from the index on by `delta`.
    void shiftFrom(std::size_t index, qsizetype delta);
    void erase(std::size_t first, std::size_t last);
    void insert(std::size_t at, const std::vector<qsizetype>& positions);

private:
    // Pays the delta over so that it is owed from `index` on.
    void moveOwedFrom(std::size_t index);

    std::vector<qsizetype> m_values;
    std::size_t m_from = 0;
    qsizetype m_shift = 0;
};

class LineBreakMap {
public:
    // The separator as the core has it. lf is the default and never stored.
    enum class Form : std::uint8_t { lf, crlf, cr, paragraphSeparator, frameStart, frameEnd, cut };

    struct Break {
        qsizetype position; // editor position of the separator
        Form form;

        bool operator==(const Break&) const = default;
    };

    // A core text split as the editor's document splits it: the editor's
    // text (each break one U+2029) and the breaks whose form is not "\n",
    // with positions relative to the start of the text.
    struct Parsed {
        QString editorText;
        std::vector<Break> breaks;
    };
    // Lines longer than `longestLine` units (when given) are cut into pieces
    // of about cutLength units, at a space where one is near.
    static Parsed parse(QStringView coreText, qsizetype longestLine = 0);
    static constexpr qsizetype cutLength = 8192;
    // How far back from a piece's end a cut looks for a space.
    static constexpr qsizetype cutReach = 512;

    // The map of a whole core text.
    static LineBreakMap fromCoreText(QStringView coreText);

    bool isEmpty() const { return m_crlf.empty() && m_others.empty() && m_cuts.empty(); }
    bool hasCuts() const { return !m_cuts.empty(); }
    // A cut lies within the editor range [start, end).
    bool hasCutWithin(qsizetype start, qsizetype end) const;
    // Every stored break, in position order.
    std::vector<Break> breaks() const;
    // The form of the separator at an editor position (lf when not stored).
    Form formAt(qsizetype editorPosition) const;

    std::uint64_t toCore(qsizetype editorPosition) const;
    // An offset between "\r" and "\n" goes to the start of the separator;
    // one at a cut goes past it, to the start of the next piece.
    qsizetype toEditor(std::uint64_t coreOffset) const;

    // The core text of an editor text (U+2029 per separator) that starts at
    // editor position `start`.
    QString coreText(QStringView editorText, qsizetype start = 0) const;
    // UTF-8 length of that text.
    qsizetype utf8Length(QStringView editorText, qsizetype start = 0) const;
    // The editor text of the core text of the editor range [start, end): each
    // break one U+2029 (a "\r" the map holds as a lone one is one even when
    // a "\n" follows it), and the cuts in the range put back.
    QString editorText(QStringView coreText, qsizetype start, qsizetype end) const;

    // The editor range [start, end) was replaced by text of `insertedLength`
    // units whose non-"\n" separators are `inserted` (relative positions).
    void replace(qsizetype start, qsizetype end, qsizetype insertedLength,
                 const std::vector<Break>& inserted);

    static QStringView text(Form form);

private:
    // A separator of the form cr stands at the editor position.
    bool isLoneCr(qsizetype editorPosition) const;

    // Sorted editor positions of "\r\n" separators, and of the other forms
    // with their forms alongside.
    ShiftedPositions m_crlf;
    ShiftedPositions m_others;
    std::vector<Form> m_otherForms;
    ShiftedPositions m_cuts;
};

} // namespace quillet::app
