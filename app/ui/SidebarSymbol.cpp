/*
 * Finds an icon for a symbol name by walking a small table: the desktop theme's icon comes first,
 * then the widget style's standard one. showSidebarSymbol puts the result on a button or label.
 */
#include "SidebarSymbol.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStyle>
#include <QWidget>

namespace quillet::app {
namespace {

struct SymbolSource {
    const char* symbol;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

constexpr SymbolSource symbolSources[] = {
    {"list.bullet.indent", "format-indent-more", QStyle::SP_FileDialogListView},
    {"doc.on.doc", "document-multiple", QStyle::SP_FileIcon},
    {"folder", "folder", QStyle::SP_DirIcon},
    {"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    {"link", "insert-link", QStyle::SP_CommandLink},
    {"xmark.circle.fill", "edit-clear", QStyle::SP_LineEditClearButton},
};

} // namespace

QIcon sidebarSymbol(const QString& name, const QWidget* widget) {
    for (const SymbolSource& source : symbolSources) {
        if (name == QLatin1String(source.symbol)) {
            const QIcon themed = QIcon::fromTheme(QLatin1String(source.themeName));
            if (!themed.isNull()) {
                return themed;
            }
            return widget->style()->standardIcon(source.fallback, nullptr, widget);
        }
    }
    // A name the table lacks gives a null icon, so a button shows no icon and a label an empty
    // pixmap.
    return QIcon();
}

void showSidebarSymbol(QWidget* widget, const QString& name, int size) {
    // Set before the lookup, so the name can be read back even when no icon was found or the
    // widget is neither a button nor a label.
    widget->setProperty("symbol", name);
    const QIcon icon = sidebarSymbol(name, widget);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setIcon(icon);
        button->setIconSize(QSize(size, size));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setPixmap(icon.pixmap(size, size));
    }
}

} // namespace quillet::app
