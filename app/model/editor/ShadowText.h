// A copy of the editor's text as it was before the latest change, so each
// change the document reports can be diffed against what it replaced. Held in
// a gap buffer: typing moves the gap only as far as the caret moved, so an
// edit in a 10 MB text costs what the edit costs, not a copy of the text.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace quillet::app {

class ShadowText {
public:
    ShadowText() = default;
    explicit ShadowText(QStringView text) { assign(text); }

    void assign(QStringView text);
    qsizetype size() const { return static_cast<qsizetype>(m_buffer.size()) - gapSize(); }
    QString mid(qsizetype position, qsizetype length) const;
    QString toString() const { return mid(0, size()); }
    void replace(qsizetype position, qsizetype removed, QStringView inserted);

private:
    qsizetype gapSize() const { return m_gapEnd - m_gapStart; }
    void moveGap(qsizetype position);
    void reserveGap(qsizetype needed);

    std::vector<char16_t> m_buffer;
    qsizetype m_gapStart = 0;
    qsizetype m_gapEnd = 0;
};

} // namespace quillet::app
