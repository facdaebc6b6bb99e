/*
 * Answers accessibility queries about a preview by way of its viewport. Qt asks the factory for an
 * interface to a widget; for a preview's viewport it gets a container that reads the view's
 * element list and hands out one child object per element. A child holds just the view and a key,
 * and finds its element anew for a query, so its answers follow the column as it is rewritten.
 * Ticking a task box goes the other way, from the child to the view's model.
 */
#include "preview/PreviewAccessible.h"

#include "preview/PreviewAccessibility.h"
#include "preview/PreviewView.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <optional>

namespace quillet::app {
namespace {

using Element = PreviewAccessibleElement;
using Key = PreviewAccessibleKey;

// One element, known by its key. It may outlive both the element and the view; it then reports
// itself invalid and gives empty texts and an empty rectangle.
class PreviewElementAccessible final : public QAccessibleInterface,
                                       public QAccessibleActionInterface {
public:
    PreviewElementAccessible(PreviewView* view, Key key) : m_view(view), m_key(key) {}

    const PreviewView* view() const { return m_view; }
    const Key& key() const { return m_key; }

    bool isValid() const override { return element() != nullptr; }
    // No QObject stands behind an element, so its window and parent are worked out from the view.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return m_view ? QAccessible::queryAccessibleInterface(m_view->viewport()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }

    QString text(QAccessible::Text t) const override {
        const Element* shown = element();
        if (!shown) {
            return {};
        }
        switch (t) {
        case QAccessible::Name:
            return shown->name;
        case QAccessible::Description:
            return shown->description;
        case QAccessible::Value:
            // A heading's value is its level as text: level 2 gives "2".
            return shown->kind == Element::Kind::heading ? QString::number(shown->level)
                                                         : QString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    // In screen coordinates. elementRect() has already taken the scrolling off, so the viewport's
    // own mapping is enough. Fractions grow outwards to whole pixels: from 10.4 to 20.2 across
    // becomes left 10, width 11.
    QRect rect() const override {
        const Element* shown = element();
        if (!shown) {
            return {};
        }
        const std::optional<QRectF> area = m_view->elementRect(*shown);
        if (!area) {
            return {};
        }
        const QRect local = area->toAlignedRect();
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

    // Read from the key, so the role stays the same after the element has gone.
    QAccessible::Role role() const override {
        switch (m_key.kind) {
        case Element::Kind::heading:
            return QAccessible::Heading;
        case Element::Kind::taskBox:
            return QAccessible::CheckBox;
        case Element::Kind::image:
            return QAccessible::Graphic;
        }
        return QAccessible::NoRole;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        const Element* shown = element();
        if (!shown) {
            state.invalid = true;
            return state;
        }
        const std::optional<QRectF> area = m_view->elementRect(*shown);
        // An element without a rectangle counts as offscreen, as does one scrolled out of the
        // viewport; invisible speaks of the whole view instead.
        state.offscreen = !area || !area->intersects(QRectF(m_view->viewport()->rect()));
        state.invisible = !m_view->isVisible();
        if (shown->kind == Element::Kind::taskBox) {
            state.checkable = true;
            state.checked = shown->checked;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface && m_key.kind == Element::Kind::taskBox) {
            // The cast is needed: with two base classes the action part lies at another address
            // than the object, and a plain void pointer would lose that.
            return static_cast<QAccessibleActionInterface*>(this);
        }
        return nullptr;
    }

    QStringList actionNames() const override {
        if (m_key.kind != Element::Kind::taskBox) {
            return {};
        }
        return {toggleAction(), pressAction()};
    }
    void doAction(const QString& name) override {
        const Element* shown = element();
        if (shown && shown->kind == Element::Kind::taskBox &&
            (name == toggleAction() || name == pressAction())) {
            // The offset comes from the element as listed now, not from when this object was made.
            // An element no longer listed does nothing.
            m_view->model().toggleCheckbox(shown->sourceOffset);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Null once the view is destroyed or the key is no longer listed. A result also proves m_view
    // is alive, which rect(), state() and doAction() rely on.
    const Element* element() const {
        return m_view ? m_view->accessibleElements().find(m_key) : nullptr;
    }

    QPointer<PreviewView> m_view;
    Key m_key;
};

// The preview's viewport: its elements are its children.
class PreviewViewportAccessible final : public QAccessibleWidget {
public:
    PreviewViewportAccessible(QWidget* viewport, PreviewView* view)
        : QAccessibleWidget(viewport, QAccessible::Client), m_view(view) {}

    int childCount() const override { return m_view ? int(elements().size()) : 0; }

    QAccessibleInterface* child(int index) const override {
        if (!m_view || index < 0 || std::size_t(index) >= elements().size()) {
            return nullptr;
        }
        // The key is copied out of the list, so the new object holds no reference into it.
        const Key key = accessibleKey(elements()[std::size_t(index)]);
        return m_view->accessibleElements().interfaceFor(
            key, [&] { return new PreviewElementAccessible(m_view, key); });
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* element = dynamic_cast<const PreviewElementAccessible*>(child);
        // An element of another preview is turned away before its key is looked up in this one's
        // list.
        if (!m_view || !element || element->view() != m_view) {
            return -1;
        }
        const std::optional<std::size_t> index =
            m_view->accessibleElements().indexOf(element->key());
        return index ? int(*index) : -1;
    }

    // Takes screen coordinates, as rect() gives them. Where elements overlap, the first in the
    // list wins.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* candidate = child(i);
            if (candidate && candidate->rect().contains(x, y)) {
                return candidate;
            }
        }
        return nullptr;
    }

private:
    const std::vector<Element>& elements() const { return m_view->accessibleElements().elements(); }

    QPointer<PreviewView> m_view;
};

// Qt tries a widget's class names from the most derived up, so many widgets arrive here as
// "QWidget". Null leaves them to other factories; only the viewport itself passes, not another
// child of the view.
QAccessibleInterface* previewViewportAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || !object->isWidgetType()) {
        return nullptr;
    }
    auto* view = qobject_cast<PreviewView*>(object->parent());
    if (!view || view->viewport() != object) {
        return nullptr;
    }
    return new PreviewViewportAccessible(static_cast<QWidget*>(object), view);
}

} // namespace

void installPreviewAccessibility() {
    // A local static is initialised once, so each new view can call this without adding a second
    // factory.
    static const bool installed = [] {
        QAccessible::installFactory(previewViewportAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace quillet::app
