/*
 * Answers quick-open queries from the host's folder index. refresh fills either the file hits or
 * the tag hits, depending on whether the query begins with "#"; submit opens a file, or turns a
 * chosen tag into a list of its files, which a second submit opens. listing, rowCount, row and
 * submit have to agree on which of the three lists is showing, and m_tagFiles wins over m_tagHits
 * while it has entries.
 */
#include "commands/QuickOpenModel.h"

#include "index/IndexPaths.h"
#include "support/CoreCalls.h"

#include <QDir>

namespace quillet::app {
namespace {

QStringList toStrings(const std::vector<std::string>& paths) {
    QStringList strings;
    strings.reserve(static_cast<qsizetype>(paths.size()));
    for (const std::string& path : paths) {
        strings.append(QString::fromStdString(path));
    }
    return strings;
}

// The tag prefix trims space separators and tabs only; a line break stays
// part of what is asked for.
bool isTagPrefixSpace(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The query must not be empty, since its first character, the "#", is cut off unchecked. "#  work
// " gives "work", and "#" alone gives an empty prefix.
QString trimmedTagPrefix(QStringView query) {
    QStringView prefix = query.sliced(1);
    while (!prefix.isEmpty() && isTagPrefixSpace(prefix.front())) {
        prefix = prefix.sliced(1);
    }
    while (!prefix.isEmpty() && isTagPrefixSpace(prefix.back())) {
        prefix.chop(1);
    }
    return prefix.toString();
}

} // namespace

QuickOpenModel::QuickOpenModel(OverlayHost& host, QObject* parent) : OverlayModel(host, parent) {}

QuickOpenModel::Listing QuickOpenModel::listing() const {
    if (!isTagMode()) {
        return m_hits.isEmpty() ? Listing::message : Listing::files;
    }
    if (!m_tagFiles.isEmpty()) {
        return Listing::files;
    }
    return m_tagHits.empty() ? Listing::message : Listing::tags;
}

int QuickOpenModel::rowCount() const {
    if (!isTagMode()) {
        return static_cast<int>(m_hits.size());
    }
    return m_tagFiles.isEmpty() ? static_cast<int>(m_tagHits.size())
                                : static_cast<int>(m_tagFiles.size());
}

OverlayRow QuickOpenModel::row(int index) const {
    switch (listing()) {
    case Listing::files:
        return {.text = (isTagMode() ? m_tagFiles : m_hits).at(index),
                .detail = {},
                .elide = Qt::ElideMiddle};
    case Listing::tags: {
        const api::FfiTagCount& tag = m_tagHits.at(static_cast<std::size_t>(index));
        return {.text = u'#' + QString::fromStdString(tag.tag),
                .detail = QString::number(tag.count),
                .elide = Qt::ElideRight};
    }
    case Listing::message:
        break;
    }
    return {};
}

QString QuickOpenModel::emptyMessage() const {
    if (isTagMode()) {
        // A size below 2 means that only the "#" has been typed.
        return query().size() < 2 ? QStringLiteral("Type a tag name")
                                  : QStringLiteral("No matching tags");
    }
    return query().isEmpty() ? QStringLiteral("Recent and indexed files")
                             : QStringLiteral("No matches");
}

QString QuickOpenModel::placeholder() const {
    return isTagMode() ? QStringLiteral("Tag…") : QStringLiteral("Go to file…");
}

void QuickOpenModel::refresh() {
    // The local shared pointer keeps the index alive until the query is done, even if the host
    // lets go of it meanwhile.
    const std::shared_ptr<WorkspaceIndexHandle> index = host().folderIndex();
    if (!index) {
        m_hits.clear();
        m_tagHits.clear();
        m_tagFiles.clear();
    } else if (isTagMode()) {
        // The file hits stay as they were: tag mode does not show them.
        const std::string prefix = trimmedTagPrefix(query()).toStdString();
        // Dropping the chosen tag's files brings the tag list back as soon as the user types on;
        // otherwise the old files would keep hiding the new tags.
        m_tagFiles.clear();
        m_tagHits = quietly([&] {
                        return index->tags(prefix, limit);
                    }).value_or(std::vector<api::FfiTagCount>{});
    } else {
        const std::vector<std::string> recents = relativeRecents();
        const std::string text = query().toStdString();
        const auto found = quietly([&] { return index->quickOpen(text, recents, limit); });
        m_hits.clear();
        for (const api::FfiQuickOpenHit& hit :
             found.value_or(std::vector<api::FfiQuickOpenHit>{})) {
            m_hits.append(QString::fromStdString(hit.path));
        }
        // Cleared so that the next switch to tag mode does not start with tags from an earlier
        // query.
        m_tagHits.clear();
        m_tagFiles.clear();
    }
    emit resultsChanged();
}

std::vector<std::string> QuickOpenModel::relativeRecents() const {
    std::vector<std::string> paths;
    const std::optional<QUrl> root = host().workspaceRoot();
    if (!root) {
        return paths;
    }
    // The added slash keeps sibling folders out: with the root /home/me/notes,
    // /home/me/notes/sub/a.md becomes sub/a.md, while /home/me/notes-old/b.md does not match.
    const QString folder = root->toLocalFile() + u'/';
    for (const QUrl& url : host().recentFiles()) {
        // Resolves ".." first, so a path that only passes through the folder is not taken for one
        // inside it.
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (path.startsWith(folder)) {
            paths.push_back(path.sliced(folder.size()).toStdString());
        }
    }
    return paths;
}

void QuickOpenModel::submit() {
    // This check also keeps the at calls below within range, because rowCount counts the same list
    // that is indexed here.
    if (!isSelectedRow()) {
        return;
    }
    if (!isTagMode()) {
        openHit(m_hits.at(selected()));
    } else if (m_tagFiles.isEmpty()) {
        loadTagFiles(m_tagHits.at(static_cast<std::size_t>(selected())).tag);
    } else {
        openHit(m_tagFiles.at(selected()));
    }
}

// The tag passed by submit refers into m_tagHits, so that list must not change before the query
// has run.
void QuickOpenModel::loadTagFiles(const std::string& tag) {
    const std::shared_ptr<WorkspaceIndexHandle> index = host().folderIndex();
    if (!index) {
        return;
    }
    const auto page = quietly([&] { return index->filesWithTag(tag, limit, std::nullopt); });
    if (!page) {
        return;
    }
    // A page with no paths leaves m_tagFiles empty, so the tags stay listed; the highlight still
    // returns to the first row.
    m_tagFiles = toStrings(page->paths);
    setSelected(0);
    emit resultsChanged();
}

void QuickOpenModel::openHit(const QString& path) {
    const std::optional<QUrl> file = workspaceFileUrl(host().workspaceRoot(), path);
    if (!file) {
        return;
    }
    host().openFile(*file);
    // Closing comes last because the model lives only as long as its overlay, and path may refer
    // into one of its lists.
    host().closeOverlay();
}

} // namespace quillet::app
