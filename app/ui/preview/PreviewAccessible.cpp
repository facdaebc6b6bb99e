#include "preview/PreviewAccessible.h"

#include "preview/PreviewAccessibility.h"
#include "preview/PreviewView.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <tuple>

namespace quillet::app {
namespace {

using Element = PreviewAccessibleElement;

// An element stays the same element while its block is shown.
struct ElementKey {
    Element::Kind kind;
    std::uint64_t blockId;
    std::size_t item;

    bool operator==(const ElementKey&) const = default;
};

size_t qHash(const ElementKey& key, size_t seed = 0) {
    return qHashMulti(seed, int(key.kind), key.blockId, key.item);
}

ElementKey keyOf(const Element& element) {
    return {element.kind, element.blockId, element.item};
}

class PreviewElementAccessible final : public QAccessibleInterface,
                                       public QAccessibleActionInterface {
public:
    PreviewElementAccessible(PreviewView* view, ElementKey key) : m_view(view), m_key(key) {}

    bool isValid() const override { return element().has_value(); }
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
        const std::optional<Element> shown = element();
        if (!shown) {
            return {};
        }
        switch (t) {
        case QAccessible::Name:
            return shown->name;
        case QAccessible::Description:
            return shown->description;
        case QAccessible::Value:
            return shown->kind == Element::Kind::heading ? QString::number(shown->level)
                                                         : QString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        const std::optional<Element> shown = element();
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
        const std::optional<Element> shown = element();
        if (!shown) {
            state.invalid = true;
            return state;
        }
        const std::optional<QRectF> area = m_view->elementRect(*shown);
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
        const std::optional<Element> shown = element();
        if (shown && shown->kind == Element::Kind::taskBox &&
            (name == toggleAction() || name == pressAction())) {
            m_view->model().toggleCheckbox(shown->sourceOffset);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    std::optional<Element> element() const {
        if (!m_view) {
            return std::nullopt;
        }
        for (const Element& shown : m_view->accessibleElements()) {
            if (keyOf(shown) == m_key) {
                return shown;
            }
        }
        return std::nullopt;
    }

    QPointer<PreviewView> m_view;
    ElementKey m_key;
};

// The preview's viewport: its elements are its children.
class PreviewViewportAccessible final : public QAccessibleWidget {
public:
    PreviewViewportAccessible(QWidget* viewport, PreviewView* view)
        : QAccessibleWidget(viewport, QAccessible::Client), m_view(view) {}

    ~PreviewViewportAccessible() override {
        for (QAccessible::Id id : std::as_const(m_ids)) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override { return int(elements().size()); }

    QAccessibleInterface* child(int index) const override {
        const std::vector<Element> shown = elements();
        if (index < 0 || std::size_t(index) >= shown.size()) {
            return nullptr;
        }
        return interfaceFor(keyOf(shown[std::size_t(index)]));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<Element> shown = elements();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto id = m_ids.constFind(keyOf(shown[i]));
            if (id != m_ids.cend() && QAccessible::accessibleInterface(*id) == child) {
                return int(i);
            }
        }
        return -1;
    }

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
    std::vector<Element> elements() const {
        return m_view ? m_view->accessibleElements() : std::vector<Element>{};
    }

    QAccessibleInterface* interfaceFor(const ElementKey& key) const {
        if (const auto id = m_ids.constFind(key); id != m_ids.cend()) {
            if (QAccessibleInterface* made = QAccessible::accessibleInterface(*id)) {
                return made;
            }
        }
        auto* made = new PreviewElementAccessible(m_view, key);
        m_ids.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    QPointer<PreviewView> m_view;
    mutable QHash<ElementKey, QAccessible::Id> m_ids;
};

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
    static const bool installed = [] {
        QAccessible::installFactory(previewViewportAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace quillet::app
