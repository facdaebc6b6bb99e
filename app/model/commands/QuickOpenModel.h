// Quick open: jump to a file of the open folder by typing part of its path.
// The folder index ranks the paths for the query; a query that begins with
// "#" lists the folder's tags instead, and choosing a tag lists the files
// that carry it. Every change of the query asks the index once, at once;
// failing queries give empty lists and are not reported.
#pragma once

#include "api/types.h"
#include "commands/OverlayModel.h"

#include <QStringList>
#include <cstdint>
#include <vector>

namespace quillet::app {

class QuickOpenModel : public OverlayModel {
    Q_OBJECT
public:
    // The most rows each index query asks for.
    static constexpr std::uint32_t limit = 40;

    enum class Listing { files, tags, message };

    explicit QuickOpenModel(OverlayHost& host, QObject* parent = nullptr);

    // Tag mode: the query begins with "#".
    bool isTagMode() const { return query().startsWith(u'#'); }
    // What the results area shows: file paths (the hits, or a chosen tag's
    // files), the tags, or the empty message.
    Listing listing() const;
    // The file mode's hits, best first as the index ranks them.
    const QStringList& hits() const { return m_hits; }
    // The files of the chosen tag; while there are any, they are listed in
    // place of the tags.
    const QStringList& tagFiles() const { return m_tagFiles; }

    int rowCount() const override;
    OverlayRow row(int index) const override;
    QString emptyMessage() const override;
    QString placeholder() const override;

    void refresh() override;
    // Opens the highlighted file, or lists the files of the highlighted tag.
    void submit() override;
    // Lists the first files carrying the tag; a failure changes nothing.
    void loadTagFiles(const std::string& tag);
    // Opens the file and closes the overlay. A path that gives no file (no
    // folder open, or not a plain relative path) does nothing and the
    // overlay stays.
    void openHit(const QString& path);

private:
    // The recent files inside the open folder, relative to it, newest first.
    std::vector<std::string> relativeRecents() const;

    QStringList m_hits;
    std::vector<api::FfiTagCount> m_tagHits;
    QStringList m_tagFiles;
};

} // namespace quillet::app
