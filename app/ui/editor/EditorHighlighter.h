// Paints what EditorHighlighting decided onto the editor's blocks: token
// colours, dimming and the wavy underline of misspelt words, as formats of
// the blocks' layouts (never of the text). It repaints only the blocks whose
// styles changed, without laying them out until they are shown.
#pragma once

#include <QHash>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace quillet::app {

class EditorHighlighting;
struct BlockStyle;

class EditorHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // The highlighting must already watch the document, so that an edited
    // block is painted with ranges that followed the edit.
    EditorHighlighter(QTextDocument* document, EditorHighlighting& highlighting);

    void setDarkAppearance(bool dark);

protected:
    void highlightBlock(const QString& text) override;

private:
    void repaint(qsizetype from, qsizetype to);
    const QTextCharFormat& format(const BlockStyle& style);

    EditorHighlighting& m_highlighting;
    bool m_dark = false;
    QHash<int, QTextCharFormat> m_formats;
};

} // namespace quillet::app
