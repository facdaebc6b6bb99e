// What a sidebar section shows in place of its content when it has nothing
// to list: a symbol, a title and a message, stacked and aligned leading,
// the message wrapping within the width. The section decides where it sits
// vertically; it has no actions and no state of its own.
#pragma once

#include <QWidget>

class QLabel;

namespace quillet::app {

class SymbolView;

class SidebarEmptyState : public QWidget {
    Q_OBJECT
public:
    SidebarEmptyState(const QString& systemImage, const QString& title, const QString& message,
                      QWidget* parent = nullptr);

    // Shows other texts in place (a section whose reason changed).
    void setContent(const QString& systemImage, const QString& title, const QString& message);

    QString systemImage() const;
    QString title() const;
    QString message() const;

private:
    SymbolView* m_symbol;
    QLabel* m_title;
    QLabel* m_message;
};

} // namespace quillet::app
