// The bridge between one window and the index of the folder open in it, and
// the interface's only reader of the core's event queue. It owns no index:
// the provider opens, caches and closes them. While a folder is attached the
// bridge drains the queue every 250 ms and publishes the latest indexing
// progress and each batch of file events; readers that must react to every
// batch watch fileEventGeneration and query the index again.
#pragma once

#include "api/types.h"
#include "index/WorkspaceIndexHandle.h"
#include "support/Observable.h"
#include "support/Scheduler.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace quillet::app {

// Opens, caches and closes the indexes of folders, and drains the core's one
// event queue. Folders are named by their path text.
class WorkspaceIndexProviding {
public:
    virtual ~WorkspaceIndexProviding() = default;

    // The cached handle of the folder, or a new one: opened, attached to the
    // runtime, its folder watched and a first indexing run started. Throws
    // the core's error, and then caches nothing.
    virtual std::shared_ptr<WorkspaceIndexHandle> openIndex(const QString& root) = 0;
    // Drops the cached handle of the folder; when one was cached, detaches it
    // and stops watching the folder. Failures are ignored.
    virtual void closeIndex(const QString& root) = 0;
    // Every pending event, oldest first. Throws the core's error.
    virtual std::vector<api::FfiEvent> drainEvents() = 0;

protected:
    WorkspaceIndexProviding() = default;
    WorkspaceIndexProviding(const WorkspaceIndexProviding&) = default;
    WorkspaceIndexProviding& operator=(const WorkspaceIndexProviding&) = default;
};

class WorkspaceIndexing : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds drainInterval{250};

    WorkspaceIndexing(std::shared_ptr<WorkspaceIndexProviding> provider, Scheduler& scheduler,
                      QObject* parent = nullptr);
    ~WorkspaceIndexing() override;

    // Attaches the folder's index (the folder standardised, links resolved)
    // and starts draining; attaching the attached folder again does nothing.
    // Another folder is detached first. A failure is logged and published in
    // openError; nothing is attached then.
    void attach(const QUrl& root);
    // Stops draining and closes the attached folder with the provider.
    // fileEventGeneration keeps its value.
    void detach();

    // The attached folder's index; set exactly while a folder is attached.
    const std::shared_ptr<WorkspaceIndexHandle>& index() const { return m_index; }
    const std::optional<QUrl>& attachedRoot() const { return m_attachedRoot; }
    const std::optional<api::FfiIndexProgress>& lastProgress() const { return m_lastProgress; }
    // The file events of the latest batch that held any, in arrival order.
    const std::vector<api::FfiFileEvent>& lastFileEvents() const { return m_lastFileEvents; }
    // The number of batches of file events published so far.
    int fileEventGeneration() const { return m_fileEventGeneration; }
    // Also raised after a rename, so every reader queries the index again.
    void raiseFileEventGeneration() {
        raiseCounter(m_fileEventGeneration, this, &WorkspaceIndexing::fileEventGenerationChanged);
    }
    // The user text of the last failure to open a folder's index.
    const std::optional<QString>& openError() const { return m_openError; }
    bool isDraining() const { return m_drainTask != 0; }

signals:
    void indexChanged();
    void attachedRootChanged();
    void lastProgressChanged();
    void lastFileEventsChanged();
    void fileEventGenerationChanged();
    void openErrorChanged();

private:
    void startDrain();
    void stopDrain();
    void drainCycle(int loop);
    void apply(const std::vector<api::FfiEvent>& events);

    void setIndex(std::shared_ptr<WorkspaceIndexHandle> index) {
        assignIfChanged(m_index, std::move(index), this, &WorkspaceIndexing::indexChanged);
    }
    void setAttachedRoot(std::optional<QUrl> root) {
        assignIfChanged(m_attachedRoot, std::move(root), this,
                        &WorkspaceIndexing::attachedRootChanged);
    }
    void setOpenError(std::optional<QString> error) {
        assignIfChanged(m_openError, std::move(error), this, &WorkspaceIndexing::openErrorChanged);
    }

    const std::shared_ptr<WorkspaceIndexProviding> m_provider;
    Scheduler& m_scheduler;
    std::shared_ptr<WorkspaceIndexHandle> m_index;
    std::optional<QUrl> m_attachedRoot;
    std::optional<api::FfiIndexProgress> m_lastProgress;
    std::vector<api::FfiFileEvent> m_lastFileEvents;
    int m_fileEventGeneration = 0;
    std::optional<QString> m_openError;
    Scheduler::TaskId m_drainTask = 0;
    // Raised whenever a loop starts or stops, so a cycle of an ended loop
    // (one whose own signals detached the folder) does not schedule another.
    int m_drainLoop = 0;
};

} // namespace quillet::app
