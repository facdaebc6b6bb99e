// The one-line bar at the bottom of a window with an active tab: the caret's
// line and column, the word count, the line ending, the encoding, the
// long-lines warning while the tab raises it, and the save state at the
// right end. It has no controls; for accessibility it is one element whose
// name is the summary sentence. The texts come from StatusBarText.
#pragma once

#include <QHash>
#include <QSharedPointer>
#include <QWidget>

class QLabel;

namespace quillet::app {

class DocumentTab;
class SymbolView;

class StatusBarView : public QWidget {
    Q_OBJECT
public:
    explicit StatusBarView(QWidget* parent = nullptr);

    // The tab shown; the bar follows its changes until another is set.
    void setTab(QSharedPointer<DocumentTab> tab);
    const QSharedPointer<DocumentTab>& tab() const { return m_tab; }

    // The items' texts left to right as shown (the long-lines label only
    // while visible), for tests and screenshots.
    QStringList shownTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    QLabel* addText();
    void showText(QLabel* label, const QString& text);
    QWidget* addSeparator();

    QSharedPointer<DocumentTab> m_tab;
    QLabel* m_caret;
    QLabel* m_words;
    QLabel* m_lineEnding;
    QLabel* m_encoding;
    QWidget* m_longLinesSeparator;
    QWidget* m_longLines;
    QLabel* m_longLinesText;
    QLabel* m_saveState;
    // The advance of the text each label was last sized for.
    QHash<const QLabel*, qreal> m_sizedAdvances;
};

} // namespace quillet::app
