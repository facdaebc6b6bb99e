/*
 * Answers each question about file kinds from three fixed extension sets: lookups lower-case the
 * extension and test it against the sets, and the file panel's filter is built from the same sets,
 * so an extension added to one set reaches opening, classification and the filter together.
 */
#include "document/DocumentFileKinds.h"

#include "support/PathExtension.h"

#include <algorithm>

namespace quillet::app {

// Function-local statics: built once, on first use, thread-safe.
const QSet<QString>& markdownExtensions() {
    static const QSet<QString> extensions{QStringLiteral("md"), QStringLiteral("markdown"),
                                          QStringLiteral("mdown"), QStringLiteral("mkd"),
                                          QStringLiteral("mkdn")};
    return extensions;
}

const QSet<QString>& plainTextExtensions() {
    static const QSet<QString> extensions{QStringLiteral("txt")};
    return extensions;
}

const QSet<QString>& experimentalExtensions() {
    static const QSet<QString> extensions{QStringLiteral("mdx"), QStringLiteral("qmd")};
    return extensions;
}

bool isSupportedDocument(const QUrl& url, bool experimentalEnabled) {
    // The sets hold lower-case entries, so the extension is lowered before the lookups. Only the
    // URL's path is read, so a query or fragment plays no part.
    const QString extension = pathExtension(url.path()).toString().toLower();
    return markdownExtensions().contains(extension) || plainTextExtensions().contains(extension) ||
           (experimentalEnabled && experimentalExtensions().contains(extension));
}

DocumentFileKind documentFileKind(QStringView extension) {
    const QString lower = extension.toString().toLower();
    if (markdownExtensions().contains(lower)) {
        return DocumentFileKind::markdown;
    }
    if (experimentalExtensions().contains(lower)) {
        return DocumentFileKind::experimental;
    }
    return DocumentFileKind::plainText;
}

QStringList allowedExtensions(bool includeExperimental) {
    QStringList extensions = markdownExtensions().values() + plainTextExtensions().values();
    if (includeExperimental) {
        extensions += experimentalExtensions().values();
    }
    // QSet keeps no order and its hash seed can differ between runs; without the sort the list
    // could too.
    std::sort(extensions.begin(), extensions.end());
    return extensions;
}

QStringList allowedNameFilters(bool includeExperimental) {
    QStringList patterns;
    for (const QString& extension : allowedExtensions(includeExperimental)) {
        patterns.append(QStringLiteral("*.") + extension);
    }
    // Without the experimental kinds the single entry reads: Markdown and plain text (*.markdown
    // *.md *.mdown *.mkd *.mkdn *.txt).
    return {QStringLiteral("Markdown and plain text (%1)").arg(patterns.join(u' '))};
}

} // namespace quillet::app
