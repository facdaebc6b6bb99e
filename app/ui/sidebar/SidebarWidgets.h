// Pieces the sidebar's sections share (with SidebarEmptyState): the
// borderless row button of their lists, their scroll column, the labels
// they are built from and the look of their divider.
#pragma once

#include "support/SeparatorLine.h"
#include "support/Theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace quillet::app {

// The fill of a list row under the pointer.
inline constexpr double sidebarRowHoverOpacity = 0.05;
// Snippets and contexts under a row's first line.
inline constexpr double sidebarDetailOpacity = 0.56;

// A plain-text label in the interface font at `pixels`, in the window text
// at `opacity`.
QLabel* sidebarLabel(int pixels, double opacity, QWidget* parent,
                     QFont::Weight weight = QFont::Normal);
// The look of the one-pixel line across a section: the palette's mid
// colour, a pixel of space above and below.
inline constexpr SeparatorLook sidebarDividerLook{.role = QPalette::Mid, .margin = 1};
// A frameless vertical scroll view whose content is as wide as the view:
// a column with `margins` around it, `spacing` between its items, and a
// stretch at its end. Items go before the stretch.
QScrollArea* sidebarScrollColumn(QWidget* parent, int margins, int spacing, QVBoxLayout** column);

// Makes the rows of a long list as they scroll into view: a page at a time,
// whenever the end of the rows made so far comes within a screen of the
// bottom of the list's view. The section makes the first page itself.
class SidebarRowPager : public QObject {
    Q_OBJECT
public:
    static constexpr int pageSize = 50;
    // `more` makes up to `count` further rows; it makes none at the end.
    SidebarRowPager(QScrollArea* list, std::function<void(int count)> more);

private:
    void check();

    QScrollArea* m_list;
    std::function<void(int)> m_more;
};

// A group's title in a section's list, a heading for assistive technology.
class SidebarHeader : public QLabel {
    Q_OBJECT
public:
    explicit SidebarHeader(QWidget* parent = nullptr);
};

// A borderless button holding a row's labels in a layout of the subclass's
// own. Its whole rectangle takes clicks (the labels let them through). It
// draws a rounded fill: the fill colour when one is set, else, while hover
// is shown, a faint fill under the pointer. Assistive technology sees one
// button, without the labels inside, named by its accessible name.
class SidebarRowButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarRowButton(int cornerRadius, QWidget* parent = nullptr);

    // Lit: the pointer is on the row (see PointerHover.h).
    bool isHovered() const;
    void setShowsHover(bool shows);
    void setFill(const QColor& fill);
    // The accessible description, as assistive technology reads a hint.
    void setAccessibleHint(const QString& hint) { setAccessibleDescription(hint); }
    // The row's accessible value and selected state; none by default.
    virtual QString accessibleValue() const { return {}; }
    virtual bool isAccessibleSelected() const { return false; }

protected:
    // Makes a child label part of the face: clicks and hovering pass through.
    static void takeIntoFace(QWidget* child);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    const int m_cornerRadius;
    bool m_showsHover = true;
    bool m_hovered = false;
    QColor m_fill;
};

} // namespace quillet::app
