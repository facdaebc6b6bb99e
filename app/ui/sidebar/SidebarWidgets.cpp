/*
 * Supplies the rows, headers, labels and scroll column that sections are put together from, and
 * tells assistive technology how to read them. The first header or row made installs an
 * accessibility factory, which later matches objects by class name and wraps them in the
 * interfaces below. A row keeps its hover flag and fill colour, and each change to them asks for a
 * repaint that decides afresh what to draw. The pager listens to a list's scroll bar and calls
 * back for more rows until enough lie below the view.
 */
#include "sidebar/SidebarWidgets.h"

#include "support/PointerHover.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

class SidebarHeaderAccessible : public QAccessibleWidget {
public:
    explicit SidebarHeaderAccessible(QWidget* header)
        : QAccessibleWidget(header, QAccessible::Heading) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            // The cast holds because the factory makes this interface just for a SidebarHeader,
            // which is a QLabel.
            return static_cast<QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

class SidebarRowAccessible : public QAccessibleWidget {
public:
    explicit SidebarRowAccessible(SidebarRowButton* row)
        : QAccessibleWidget(row, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return row()->accessibleValue();
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Asked of the row's virtual method at each query, so a subclass reports its present state
        // without notifying this class.
        state.selected = row()->isAccessibleSelected();
        return state;
    }
    // Hides the labels inside, whose text would otherwise be read as separate items. child() must
    // agree with this count.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // Goes through click(), so a press from assistive technology emits the same signals as
            // the mouse.
            row()->click();
        }
    }

private:
    SidebarRowButton* row() const { return static_cast<SidebarRowButton*>(widget()); }
};

// Asked for each class of an object's ancestry, so rows of every subclass
// get the row's interface.
QAccessibleInterface* sidebarAccessible(const QString& className, QObject* object) {
    if (!object->isWidgetType()) {
        return nullptr;
    }
    // The names must match the classes' qualified names exactly. Renaming a class or the namespace
    // would silently give its objects Qt's standard interface.
    if (className == QLatin1String("quillet::app::SidebarRowButton")) {
        return new SidebarRowAccessible(static_cast<SidebarRowButton*>(object));
    }
    if (className == QLatin1String("quillet::app::SidebarHeader")) {
        return new SidebarHeaderAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

void installSidebarAccessibility() {
    // The initializer of a static local runs once, however many rows and headers are constructed.
    static const bool installed = [] {
        QAccessible::installFactory(sidebarAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void styleLabel(QLabel* label, int pixels, double opacity, QFont::Weight weight) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(pixels, weight));
    Theme::setLabelInk(label, opacity);
    // Inside a button a label would take the button's text role.
    label->setForegroundRole(QPalette::WindowText);
}

} // namespace

QLabel* sidebarLabel(int pixels, double opacity, QWidget* parent, QFont::Weight weight) {
    auto* label = new QLabel(parent);
    styleLabel(label, pixels, opacity, weight);
    return label;
}

// The stretch is the last item and keeps short lists at the top. With three rows the layout's
// count() is 4, so a new last row is inserted at index 3.
QScrollArea* sidebarScrollColumn(QWidget* parent, int margins, int spacing, QVBoxLayout** column) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(margins, margins, margins, margins);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    scroll->setWidget(content);
    *column = layout;
    return scroll;
}

// The list is the pager's parent, so the pager goes with it and m_list stays valid for the pager's
// life.
SidebarRowPager::SidebarRowPager(QScrollArea* list, std::function<void(int)> more)
    : QObject(list), m_list(list), m_more(std::move(more)) {
    // The range changes once rows just made are laid out: only then is it
    // known whether they reach far enough.
    QScrollBar* bar = list->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &SidebarRowPager::check);
    connect(bar, &QScrollBar::rangeChanged, this, &SidebarRowPager::check);
}

void SidebarRowPager::check() {
    const QScrollBar* bar = m_list->verticalScrollBar();
    // With a maximum of 1000, a value of 500 and a view 600 high, 500 pixels remain, so a page is
    // made. Its rows change the range, which brings the check back until more than a screen
    // remains or no rows are added. A hidden list asks for nothing.
    if (m_list->isVisible() && bar->maximum() - bar->value() <= m_list->viewport()->height()) {
        m_more(pageSize);
    }
}

SidebarHeader::SidebarHeader(QWidget* parent) : QLabel(parent) {
    installSidebarAccessibility();
    styleLabel(this, 11, Theme::secondaryOpacity, QFont::DemiBold);
}

SidebarRowButton::SidebarRowButton(int cornerRadius, QWidget* parent)
    : QAbstractButton(parent), m_cornerRadius(cornerRadius) {
    installSidebarAccessibility();
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void SidebarRowButton::setShowsHover(bool shows) {
    m_showsHover = shows;
    update();
}

// An invalid colour means no fill of its own and lets the hover fill show again.
void SidebarRowButton::setFill(const QColor& fill) {
    if (fill != m_fill) {
        m_fill = fill;
        update();
    }
}

void SidebarRowButton::takeIntoFace(QWidget* child) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool SidebarRowButton::isHovered() const {
    // The flag from the enter and leave events is not enough alone; pointerRestsOn() must agree
    // when the row is painted.
    return m_hovered && pointerRestsOn(*this);
}

void SidebarRowButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

void SidebarRowButton::paintEvent(QPaintEvent*) {
    QColor fill = m_fill;
    // A set fill wins over hovering, so a filled row looks the same under the pointer.
    if (!fill.isValid() && m_showsHover && isHovered()) {
        fill = Theme::label(palette(), sidebarRowHoverOpacity);
    }
    if (!fill.isValid()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(shape, fill);
}

void SidebarRowButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRowButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace quillet::app
