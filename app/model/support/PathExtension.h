// A file name's extension as the interface reads it: the text after the last
// dot of the last path component, empty when that component has no dot
// (".md" has the extension "md").
#pragma once

#include <QStringView>

namespace quillet::app {

inline QStringView lastPathComponent(QStringView path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

inline QStringView pathExtension(QStringView path) {
    const QStringView name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : name.mid(dot + 1);
}

} // namespace quillet::app
