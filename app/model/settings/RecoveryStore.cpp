#include "settings/RecoveryStore.h"

#include "client/protocols.h"
#include "client/proxies.h"
#include "support/FreedMemory.h"
#include "support/Log.h"

#include <QHash>
#include <QUrl>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillet::app {
namespace {

// The buffer's text after its first line, and the file that line names;
// none for a buffer that does not start with a local file's URL.
struct Parsed {
    QString path;
    std::string text;
};

std::optional<Parsed> parse(std::string buffer) {
    const std::size_t end = buffer.find('\n');
    if (end == std::string::npos) {
        return std::nullopt;
    }
    const QUrl url = QUrl::fromEncoded(QByteArray(buffer.data(), qsizetype(end)), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty()) {
        return std::nullopt;
    }
    buffer.erase(0, end + 1);
    return Parsed{url.toLocalFile(), std::move(buffer)};
}

} // namespace

// One thread that runs the store's writes in the order they were asked for.
struct FfiRecoveryStore::Writer {
    // A save until its turn comes (its text is read then); `pending` is
    // false once it ran or gave way to a discard.
    struct Save {
        QString path;
        std::shared_ptr<api::FfiDocumentProtocol> document;
        bool pending = true;
    };

    std::mutex mutex;
    // Signalled when a task arrives, one finishes or the writer is to stop.
    std::condition_variable changed;
    std::deque<std::function<void()>> tasks;
    // Saves queued and not started, by id: a newer save replaces its own.
    QHash<QString, std::shared_ptr<Save>> unstarted;
    bool busy = false;
    bool stopping = false;
    std::thread thread{[this] { run(); }};

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !tasks.empty(); });
            if (tasks.empty()) {
                return;
            }
            const std::function<void()> task = std::move(tasks.front());
            tasks.pop_front();
            busy = true;
            lock.unlock();
            task();
            lock.lock();
            busy = false;
            changed.notify_all();
        }
    }

    // With the mutex held.
    void post(std::function<void()> task) {
        tasks.push_back(std::move(task));
        changed.notify_all();
    }

    // The save's document and file, taken once; none when it gave way.
    std::optional<Save> take(const QString& id, const std::shared_ptr<Save>& save) {
        const std::lock_guard lock(mutex);
        if (!save->pending) {
            return std::nullopt;
        }
        save->pending = false;
        if (unstarted.value(id) == save) {
            unstarted.remove(id);
        }
        return Save{save->path, std::move(save->document), false};
    }
};

FfiRecoveryStore::FfiRecoveryStore(std::shared_ptr<api::FfiRecoveryProtocol> recovery,
                                   const QString& lockFolder)
    : m_recovery(std::move(recovery)), m_owner(lockFolder), m_writer(std::make_unique<Writer>()) {}

FfiRecoveryStore::~FfiRecoveryStore() {
    {
        const std::lock_guard lock(m_writer->mutex);
        m_writer->stopping = true;
        m_writer->changed.notify_all();
    }
    m_writer->thread.join();
}

QList<RecoveredBuffer> FfiRecoveryStore::list() {
    QList<RecoveredBuffer> buffers;
    std::vector<api::FfiRecoveryBuffer> stored;
    try {
        stored = m_recovery->list();
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"recovery list", error);
        return buffers;
    }
    for (const api::FfiRecoveryBuffer& buffer : stored) {
        // The file's name is on the first line; the buffers are few, left
        // only by a program that ended without asking.
        const QString id = QString::fromStdString(buffer.id);
        std::optional<Parsed> parsed;
        try {
            parsed = parse(m_recovery->load(buffer.id));
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"recovery load", error);
        }
        if (parsed) {
            buffers.append(RecoveredBuffer{id, parsed->path, buffer.savedAt});
        }
    }
    return buffers;
}

std::optional<std::string> FfiRecoveryStore::load(const QString& id) {
    try {
        if (std::optional<Parsed> parsed = parse(m_recovery->load(id.toStdString()))) {
            return std::move(parsed->text);
        }
    } catch (const std::exception& error) {
        Log::failed(Log::documents(), u"recovery load", error);
    }
    return std::nullopt;
}

void FfiRecoveryStore::save(const QString& id, const QString& path,
                            std::shared_ptr<api::FfiDocumentProtocol> document) {
    const std::lock_guard lock(m_writer->mutex);
    if (const std::shared_ptr<Writer::Save> queued = m_writer->unstarted.value(id)) {
        queued->path = path;
        queued->document = std::move(document);
        return;
    }
    auto save = std::make_shared<Writer::Save>(Writer::Save{path, std::move(document)});
    m_writer->unstarted.insert(id, save);
    m_writer->post([this, id, save] {
        std::optional<Writer::Save> taken = m_writer->take(id, save);
        if (!taken) {
            return;
        }
        std::string head = QUrl::fromLocalFile(taken->path).toEncoded().toStdString();
        head.push_back('\n');
        try {
            // A document of the core's writes its own text: a long note's
            // text is not copied out of the core and back in.
            if (const auto* core = dynamic_cast<const api::FfiDocument*>(taken->document.get())) {
                m_recovery->saveDocument(id.toStdString(), head, *core);
            } else {
                m_recovery->save(id.toStdString(), head + taken->document->text());
            }
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"recovery save", error);
        }
        // The document goes here when its tab closed meanwhile.
        taken->document.reset();
        // Typing left freed memory behind inside the heap; the pause that
        // brought this write is the time to hand it back.
        returnFreedMemory();
    });
}

void FfiRecoveryStore::discard(const QString& id) {
    const std::lock_guard lock(m_writer->mutex);
    if (const std::shared_ptr<Writer::Save> queued = m_writer->unstarted.take(id)) {
        queued->pending = false;
    }
    m_writer->post([this, id] {
        try {
            m_recovery->discard(id.toStdString());
        } catch (const std::exception& error) {
            Log::failed(Log::documents(), u"recovery discard", error);
        }
    });
}

QString FfiRecoveryStore::newID() {
    return m_owner.newID();
}

bool FfiRecoveryStore::isHeldByAnotherCopy(const QString& id) {
    return m_owner.isHeldByAnotherCopy(id);
}

void FfiRecoveryStore::flush() {
    std::unique_lock lock(m_writer->mutex);
    m_writer->changed.wait(lock, [this] { return m_writer->tasks.empty() && !m_writer->busy; });
}

} // namespace quillet::app
