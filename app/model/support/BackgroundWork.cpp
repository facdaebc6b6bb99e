#include "support/BackgroundWork.h"

#include <QMetaObject>
#include <QPointer>

namespace quillet::app {

BackgroundWork& BackgroundWork::shared() {
    static ThreadPoolWork work;
    return work;
}

ThreadPoolWork::ThreadPoolWork() {
    // Two workers: the work is long parses, and the interface keeps a core.
    m_pool.setMaxThreadCount(2);
}

ThreadPoolWork::~ThreadPoolWork() {
    m_pool.waitForDone();
}

void ThreadPoolWork::run(QObject* owner, Task work, Task done) {
    m_pool.start([this, owner = QPointer<QObject>(owner), work = std::move(work),
                  done = std::move(done)]() mutable {
        work();
        QMetaObject::invokeMethod(
            &m_receiver,
            [owner = std::move(owner), done = std::move(done)] {
                if (owner) {
                    done();
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace quillet::app
