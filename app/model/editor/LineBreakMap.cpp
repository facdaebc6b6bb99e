#include "editor/LineBreakMap.h"

#include <algorithm>
#include <optional>

namespace quillet::app {
namespace {

constexpr char16_t blockSeparator = u'\u2029';

qsizetype utf8Units(char16_t unit) {
    if (unit < 0x80) {
        return 1;
    }
    if (unit < 0x800) {
        return 2;
    }
    // Each half of a surrogate pair counts two of the pair's four bytes.
    if (QChar::isSurrogate(unit)) {
        return 2;
    }
    return 3;
}

bool isBreak(char16_t unit) {
    return unit == u'\n' || unit == u'\r' || unit == blockSeparator || unit == u'\uFDD0' ||
           unit == u'\uFDD1';
}

// The form of the line break at `i`, none when there is none; `i` moves to
// the last unit of a "\r\n".
// The units breakAt reads as a break.
bool isBreakUnit(char16_t unit) {
    return unit == u'\r' || unit == u'\n' || unit == u'\u2029' || unit == u'\uFDD0' ||
           unit == u'\uFDD1';
}

std::optional<LineBreakMap::Form> breakAt(QStringView text, qsizetype& i) {
    using Form = LineBreakMap::Form;
    switch (text[i].unicode()) {
    case u'\r':
        if (i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
            return Form::crlf;
        }
        return Form::cr;
    case u'\n':
        return Form::lf;
    case u'\u2029':
        return Form::paragraphSeparator;
    case u'\uFDD0':
        return Form::frameStart;
    case u'\uFDD1':
        return Form::frameEnd;
    default:
        return std::nullopt;
    }
}

} // namespace

QStringView LineBreakMap::text(Form form) {
    switch (form) {
    case Form::lf:
        return u"\n";
    case Form::crlf:
        return u"\r\n";
    case Form::cr:
        return u"\r";
    case Form::paragraphSeparator:
        return u"\u2029";
    case Form::frameStart:
        return u"\uFDD0";
    case Form::frameEnd:
        return u"\uFDD1";
    case Form::cut:
        return {};
    }
    return u"\n";
}

// The same rule as QTextCursor::insertText: "\r\n" is one break, and each of
// "\n", "\r", U+2029, U+FDD0 and U+FDD1 is one.
LineBreakMap::Parsed LineBreakMap::parse(QStringView coreText, qsizetype longestLine) {
    Parsed parsed;
    if (longestLine <= 0) {
        // Nothing is cut: the text between breaks is copied a line at a time.
        parsed.editorText.reserve(coreText.size());
        qsizetype from = 0;
        for (qsizetype i = 0; i < coreText.size(); ++i) {
            if (!isBreak(coreText[i].unicode())) {
                continue;
            }
            parsed.editorText.append(coreText.mid(from, i - from));
            const Form form = *breakAt(coreText, i);
            if (form != Form::lf) {
                parsed.breaks.push_back({parsed.editorText.size(), form});
            }
            parsed.editorText.append(QChar(blockSeparator));
            from = i + 1;
        }
        parsed.editorText.append(coreText.mid(from));
        return parsed;
    }
    parsed.editorText.reserve(coreText.size() +
                              (longestLine > 0 ? coreText.size() / (cutLength - cutReach) : 0));
    // Where the line (or piece) being read starts in the editor's text, the
    // last space in it, and whether the line is known to be cut.
    qsizetype lineStart = 0;
    qsizetype lastSpace = -1;
    std::optional<bool> cutting;
    for (qsizetype i = 0; i < coreText.size(); ++i) {
        // A run of ordinary units short of where a cut may fall goes in at
        // once: a note of 50 MB is read here before it shows.
        qsizetype runEnd = coreText.size();
        if (longestLine > 0 && cutting != false) {
            runEnd = std::min(
                runEnd,
                i + std::max<qsizetype>(0, cutLength - (parsed.editorText.size() - lineStart)));
        }
        qsizetype run = i;
        while (run < runEnd && !isBreak(coreText[run].unicode())) {
            ++run;
        }
        if (run > i) {
            const QStringView ordinary = coreText.sliced(i, run - i);
            if (const qsizetype space = ordinary.lastIndexOf(u' '); space >= 0) {
                lastSpace = parsed.editorText.size() + space;
            }
            parsed.editorText.append(ordinary);
            i = run;
            if (i == coreText.size()) {
                break;
            }
        }
        const char16_t unit = coreText[i].unicode();
        const qsizetype pieceLength = parsed.editorText.size() - lineStart;
        if (longestLine > 0 && pieceLength >= cutLength && cutting != false && !isBreak(unit)) {
            if (!cutting) {
                // Looked ahead once per line: is it longer than the longest?
                const qsizetype needed = longestLine - pieceLength;
                qsizetype ahead = i;
                while (ahead < coreText.size() && ahead - i <= needed &&
                       !isBreak(coreText[ahead].unicode())) {
                    ++ahead;
                }
                cutting = ahead - i > needed;
            }
            // After the last space of the piece's tail, else here (never
            // inside a surrogate pair).
            const qsizetype end = parsed.editorText.size();
            const qsizetype at = lastSpace >= end - cutReach ? lastSpace + 1 : end;
            if (*cutting && !(at == end && QChar::isLowSurrogate(unit))) {
                parsed.breaks.push_back({at, Form::cut});
                parsed.editorText.insert(at, QChar(blockSeparator));
                lineStart = at + 1;
                lastSpace = -1;
            }
        }
        if (unit == u' ') {
            lastSpace = parsed.editorText.size();
        }
        const std::optional<Form> form = breakAt(coreText, i);
        if (!form) {
            parsed.editorText.append(QChar(unit));
            continue;
        }
        if (*form != Form::lf) {
            parsed.breaks.push_back({parsed.editorText.size(), *form});
        }
        parsed.editorText.append(QChar(blockSeparator));
        lineStart = parsed.editorText.size();
        lastSpace = -1;
        cutting.reset();
    }
    return parsed;
}

LineBreakMap LineBreakMap::fromCoreText(QStringView coreText) {
    LineBreakMap map;
    const Parsed parsed = parse(coreText);
    map.replace(0, 0, parsed.editorText.size(), parsed.breaks);
    return map;
}

std::size_t ShiftedPositions::lowerBound(qsizetype position) const {
    std::size_t low = 0;
    std::size_t high = m_values.size();
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if ((*this)[mid] < position) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

void ShiftedPositions::moveOwedFrom(std::size_t index) {
    for (; m_from < index; ++m_from) {
        m_values[m_from] += m_shift;
    }
    for (; m_from > index; --m_from) {
        m_values[m_from - 1] -= m_shift;
    }
}

void ShiftedPositions::shiftFrom(std::size_t index, qsizetype delta) {
    moveOwedFrom(index);
    m_shift += delta;
}

void ShiftedPositions::erase(std::size_t first, std::size_t last) {
    moveOwedFrom(first);
    m_values.erase(m_values.begin() + std::ptrdiff_t(first),
                   m_values.begin() + std::ptrdiff_t(last));
}

void ShiftedPositions::insert(std::size_t at, const std::vector<qsizetype>& positions) {
    moveOwedFrom(at);
    m_values.insert(m_values.begin() + std::ptrdiff_t(at), positions.begin(), positions.end());
    for (std::size_t index = at; index < at + positions.size(); ++index) {
        m_values[index] -= m_shift;
    }
}

std::vector<LineBreakMap::Break> LineBreakMap::breaks() const {
    std::vector<Break> all;
    for (std::size_t index = 0; index < m_others.size(); ++index) {
        all.push_back({m_others[index], m_otherForms[index]});
    }
    for (std::size_t index = 0; index < m_crlf.size(); ++index) {
        all.push_back({m_crlf[index], Form::crlf});
    }
    for (std::size_t index = 0; index < m_cuts.size(); ++index) {
        all.push_back({m_cuts[index], Form::cut});
    }
    std::ranges::sort(all, {}, &Break::position);
    return all;
}

LineBreakMap::Form LineBreakMap::formAt(qsizetype editorPosition) const {
    const std::size_t crlf = m_crlf.lowerBound(editorPosition);
    if (crlf < m_crlf.size() && m_crlf[crlf] == editorPosition) {
        return Form::crlf;
    }
    const std::size_t other = m_others.lowerBound(editorPosition);
    if (other < m_others.size() && m_others[other] == editorPosition) {
        return m_otherForms[other];
    }
    const std::size_t cut = m_cuts.lowerBound(editorPosition);
    if (cut < m_cuts.size() && m_cuts[cut] == editorPosition) {
        return Form::cut;
    }
    return Form::lf;
}

bool LineBreakMap::hasCutWithin(qsizetype start, qsizetype end) const {
    const std::size_t cut = m_cuts.lowerBound(start);
    return cut < m_cuts.size() && m_cuts[cut] < end;
}

bool LineBreakMap::isLoneCr(qsizetype editorPosition) const {
    if (m_others.empty()) {
        return false;
    }
    const std::size_t other = m_others.lowerBound(editorPosition);
    return other < m_others.size() && m_others[other] == editorPosition &&
           m_otherForms[other] == Form::cr;
}

std::uint64_t LineBreakMap::toCore(qsizetype editorPosition) const {
    const auto before = qsizetype(m_crlf.lowerBound(editorPosition));
    const auto cuts = qsizetype(m_cuts.lowerBound(editorPosition));
    return static_cast<std::uint64_t>(std::max<qsizetype>(editorPosition, 0) + before - cuts);
}

qsizetype LineBreakMap::toEditor(std::uint64_t coreOffset) const {
    if (!m_cuts.empty()) {
        // The last editor position at or before the offset: toCore rises
        // (steadily but at "\r\n" and cuts), and is never below the
        // position less the cuts before it.
        const auto core = static_cast<qsizetype>(coreOffset);
        qsizetype low = 0;
        qsizetype high = core + qsizetype(m_cuts.size());
        while (low < high) {
            const qsizetype mid = low + (high - low + 1) / 2;
            if (qsizetype(toCore(mid)) <= core) {
                low = mid;
            } else {
                high = mid - 1;
            }
        }
        return low;
    }
    // The k-th "\r\n" (from 0) has its "\r" at core offset position + k, so
    // these core offsets rise strictly and can be searched.
    const auto core = static_cast<qsizetype>(coreOffset);
    qsizetype low = 0;
    qsizetype high = static_cast<qsizetype>(m_crlf.size());
    // Count the breaks that end at or before the offset.
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (m_crlf[std::size_t(mid)] + mid + 2 <= core) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low < static_cast<qsizetype>(m_crlf.size()) && m_crlf[std::size_t(low)] + low + 1 == core) {
        return m_crlf[std::size_t(low)];
    }
    return core - low;
}

QString LineBreakMap::coreText(QStringView editorText, qsizetype start) const {
    if (isEmpty()) {
        QString text = editorText.toString();
        text.replace(QChar(blockSeparator), QChar(u'\n'));
        return text;
    }
    QString text;
    text.reserve(editorText.size() + editorText.size() / 16);
    for (qsizetype i = 0; i < editorText.size(); ++i) {
        const QChar unit = editorText[i];
        if (unit == QChar(blockSeparator)) {
            text.append(LineBreakMap::text(formAt(start + i)));
        } else {
            text.append(unit);
        }
    }
    return text;
}

qsizetype LineBreakMap::utf8Length(QStringView editorText, qsizetype start) const {
    qsizetype length = 0;
    for (qsizetype i = 0; i < editorText.size(); ++i) {
        const char16_t unit = editorText[i].unicode();
        if (unit == blockSeparator) {
            const Form form = isEmpty() ? Form::lf : formAt(start + i);
            length += form == Form::crlf  ? 2
                      : form == Form::cut ? 0
                                          : utf8Units(LineBreakMap::text(form)[0].unicode());
        } else {
            length += utf8Units(unit);
        }
    }
    return length;
}

QString LineBreakMap::editorText(QStringView coreText, qsizetype start, qsizetype end) const {
    QString text;
    text.reserve(coreText.size());
    std::size_t cut = m_cuts.lowerBound(start);
    const auto putCuts = [&] {
        while (cut < m_cuts.size() && m_cuts[cut] == start + text.size() &&
               start + text.size() < end) {
            text.append(QChar(blockSeparator));
            ++cut;
        }
    };
    // The text between breaks and cuts goes in as whole runs: megabytes of
    // a cut or an undo are read through here.
    for (qsizetype i = 0; i < coreText.size();) {
        putCuts();
        const qsizetype here = start + text.size();
        const qsizetype runEnd = cut < m_cuts.size() && m_cuts[cut] > here
                                     ? std::min(coreText.size(), i + (m_cuts[cut] - here))
                                     : coreText.size();
        qsizetype j = i;
        while (j < runEnd && !isBreakUnit(coreText[j].unicode())) {
            ++j;
        }
        text.append(coreText.mid(i, j - i));
        i = j;
        if (j < runEnd) {
            // A lone "\r" stays one break when an edit took out what stood
            // between it and a "\n": the core reads the two as one "\r\n",
            // the editor still shows two lines.
            if (breakAt(coreText, j) == Form::crlf && isLoneCr(start + text.size())) {
                --j;
            }
            text.append(QChar(blockSeparator));
            i = j + 1;
        }
    }
    putCuts();
    return text;
}

void LineBreakMap::replace(qsizetype start, qsizetype end, qsizetype insertedLength,
                           const std::vector<Break>& inserted) {
    const qsizetype delta = insertedLength - (end - start);

    const std::size_t firstCrlf = m_crlf.lowerBound(start);
    m_crlf.erase(firstCrlf, m_crlf.lowerBound(end));
    m_crlf.shiftFrom(firstCrlf, delta);
    const std::size_t firstOther = m_others.lowerBound(start);
    const std::size_t lastOther = m_others.lowerBound(end);
    m_others.erase(firstOther, lastOther);
    m_otherForms.erase(m_otherForms.begin() + std::ptrdiff_t(firstOther),
                       m_otherForms.begin() + std::ptrdiff_t(lastOther));
    m_others.shiftFrom(firstOther, delta);
    const std::size_t firstCut = m_cuts.lowerBound(start);
    m_cuts.erase(firstCut, m_cuts.lowerBound(end));
    m_cuts.shiftFrom(firstCut, delta);

    std::vector<qsizetype> cuts;
    std::vector<qsizetype> crlf;
    std::vector<qsizetype> others;
    std::vector<Form> otherForms;
    for (const Break& added : inserted) {
        if (added.form == Form::crlf) {
            crlf.push_back(start + added.position);
        } else if (added.form == Form::cut) {
            cuts.push_back(start + added.position);
        } else if (added.form != Form::lf) {
            others.push_back(start + added.position);
            otherForms.push_back(added.form);
        }
    }
    m_crlf.insert(firstCrlf, crlf);
    m_cuts.insert(firstCut, cuts);
    m_others.insert(firstOther, others);
    m_otherForms.insert(m_otherForms.begin() + std::ptrdiff_t(firstOther), otherForms.begin(),
                        otherForms.end());
}

} // namespace quillet::app
