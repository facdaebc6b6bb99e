// Plain text wrapped to the width on at most a given number of lines, the
// last one cut with "…" when text is left over. It always takes the full
// height of the lines it shows (its height follows its width), so a layout
// never squeezes it. Its colour is the window text at an opacity.
#pragma once

#include <QWidget>
#include <array>

namespace quillet::app {

class LineLimitedLabel : public QWidget {
    Q_OBJECT
public:
    explicit LineLimitedLabel(int maximumLines, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    // Where the last line is cut.
    void setElideMode(Qt::TextElideMode mode);
    void setOpacity(double opacity);
    // The lines as drawn at `width` (the last width's are kept for painting).
    QStringList linesFor(int width) const;
    // How many of them there are, without cutting the last: what the
    // height needs. Kept for the last few widths, as a layout asks for the
    // height at several widths in turn, each many times.
    int lineCount(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text as laid out: line breaks count as white space.
    QString paragraph() const;
    QStringList layOutLines(int width) const;
    int countLines(int width) const;
    void forgetLines();

    const int m_maximumLines;
    QString m_text;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    double m_opacity = 1.0;
    mutable int m_linesWidth = -1;
    mutable QStringList m_lines;
    struct CountAt {
        int width = -1;
        int count = 0;
    };
    mutable std::array<CountAt, 4> m_counts{};
    mutable std::size_t m_nextCount = 0;
    mutable int m_hintWidth = -1;
};

} // namespace quillet::app
