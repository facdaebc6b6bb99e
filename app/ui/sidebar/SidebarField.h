// The one field style of the sidebar's sections (the outline's filter, the
// workspace search): a rounded fill of the window text at the theme's field
// opacity, a magnifier, the text, and a clear button that the section shows
// while there is something to clear. It sits in its section with the theme's
// margins, at the top.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace quillet::app {

class SidebarField final : public QWidget {
    Q_OBJECT
public:
    SidebarField(const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    // Hidden until the section shows it.
    QToolButton* clearButton() const { return m_clear; }
    // The field's place in a section column: the theme's margins around it.
    QWidget* place() const { return m_place; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_field;
    QToolButton* m_clear;
    QWidget* m_place;
};

} // namespace quillet::app
