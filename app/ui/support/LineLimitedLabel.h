// Plain text wrapped to the width on at most a given number of lines, the
// last one cut with "…" when text is left over. It always takes the full
// height of the lines it shows (its height follows its width), so a layout
// never squeezes it. Its colour is the window text at an opacity.
#pragma once

#include <QWidget>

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
    // The lines as drawn at `width` (the last width's are kept: layouts ask
    // for the height at one width many times).
    QStringList linesFor(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList layOutLines(int width) const;
    void forgetLines() { m_linesWidth = -1; }

    const int m_maximumLines;
    QString m_text;
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    double m_opacity = 1.0;
    mutable int m_linesWidth = -1;
    mutable QStringList m_lines;
};

} // namespace quillet::app
