// A window whose workspace folder is listed by a fake index that reads the
// real folder on disk, for the files section's tests: the folder "ws" inside
// the harness's temporary folder, a recording revealer, and the section's
// model once shown.
#pragma once

#include "FakeIndexProvider.h"
#include "WorkspaceHarness.h"
#include "index/WorkspaceIndexing.h"
#include "sidebar/FilesSidebarModel.h"
#include "support/DesktopServices.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

namespace quillet::app {

struct RecordingRevealer final : FileRevealer {
    QList<QUrl> revealed;
    void reveal(const QUrl& file) override { revealed << file; }
};

// Lists folders first, then files, each by name.
struct FilesHarness : WorkspaceHarness {
    std::shared_ptr<FakeIndexProvider> indexProvider = std::make_shared<FakeIndexProvider>();
    // Built from indexProvider, so it must stay declared after it.
    std::shared_ptr<WorkspaceIndexing> indexing =
        std::make_shared<WorkspaceIndexing>(indexProvider, scheduler);
    QString root = path(QStringLiteral("ws"));
    RecordingRevealer revealer;
    // Empty until show() builds it, so a test can set up the folder first. Declared last, so it is
    // destroyed before the revealer and the workspace it was built with.
    std::optional<FilesSidebarModel> model;

    FilesHarness() {
        QDir().mkpath(root);
        // Set before the workspace gets its indexing, so an index made when a folder opens already
        // has the hook. The disk is read on each listing call, so files written later appear in
        // the next listing.
        indexProvider->prepareIndex = [this](api::testing::RecordingFfiWorkspaceIndex& index,
                                             const QString&) {
            index.onListChildren = [this](const std::string& dir) { return listing(dir); };
        };
        workspace.setIndexing(indexing);
    }
    // Takes a folder relative to root, empty for root itself. A folder that does not exist gives
    // no entries.
    std::vector<api::FfiTreeEntry> listing(const std::string& dir) const {
        const QString relative = QString::fromStdString(dir);
        std::vector<api::FfiTreeEntry> entries;
        for (const QDir::Filter kind : {QDir::Dirs, QDir::Files}) {
            const QFileInfoList infos =
                QDir(root + u'/' + relative).entryInfoList(kind | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo& info : infos) {
                // For a.md in "notes" the entry's path is "notes/a.md"; in root it is plain
                // "a.md", without a leading slash.
                const QString entry =
                    relative.isEmpty() ? info.fileName() : relative + u'/' + info.fileName();
                entries.push_back(
                    {info.fileName().toStdString(), entry.toStdString(), info.isDir()});
            }
        }
        return entries;
    }
    QString entry(const QString& name) const { return root + u'/' + name; }
    void write(const QString& name) const { file(QStringLiteral("ws/") + name); }
    // Calling this again replaces the model, so references returned earlier no longer hold.
    FilesSidebarModel& show() {
        model.emplace(workspace, revealer);
        return *model;
    }
    // Opens the folder before the model is built; show() alone gives a model over the workspace as
    // it stands.
    FilesSidebarModel& openAndShow() {
        workspace.openFolder(QUrl::fromLocalFile(root));
        return show();
    }
    // Null until an index has been made for root.
    std::shared_ptr<api::testing::RecordingFfiWorkspaceIndex> index() const {
        return indexProvider->indexes.value(root);
    }
    // One "old -> new" line per recorded call, in call order; empty when there is no index.
    QStringList plannedRenames() const {
        QStringList planned;
        if (const auto core = index()) {
            for (const auto& call : core->planRenameCalls) {
                planned << QString::fromStdString(call.oldPath + " -> " + call.newPath);
            }
        }
        return planned;
    }
    QString alertTitle() const {
        return workspace.prompts().errorAlert() ? workspace.prompts().errorAlert()->title
                                                : QString();
    }
};

} // namespace quillet::app
