// Unsaved text kept for the next start, in case the program ends without
// asking (a signal, a crash): one buffer per dirty tab, in the core's
// recovery folder. A buffer starts with a line naming its file (the file's
// URL, percent-encoded, so any path fits on one line), then the text.
//
// Writes leave the main thread, and the text is read there: a document of
// the core's writes its own text, so a long note's text is never copied
// out of the core (the core syncs every buffer to disk).
//
// Buffers belong to the running copy of the program that writes them (see
// RecoveryOwnerLock): a copy offers and removes only its own buffers and
// those of copies that are gone.
#pragma once

#include "settings/RecoveryOwnerLock.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace quillet::api {
class FfiDocumentProtocol;
class FfiRecoveryProtocol;
} // namespace quillet::api

namespace quillet::app {

struct RecoveredBuffer {
    QString id;
    QString path;       // the file the text belongs to, absolute
    qint64 savedAt = 0; // ms since 1970: when the buffer was last written

    bool operator==(const RecoveredBuffer&) const = default;
};

class RecoveryStore {
public:
    virtual ~RecoveryStore() = default;
    // Every buffer that names its file; unreadable ones are left out.
    virtual QList<RecoveredBuffer> list() = 0;
    // The kept text (without the line naming the file); none when it cannot
    // be read.
    virtual std::optional<std::string> load(const QString& id) = 0;
    // Keeps the document's text for the file under the id, replacing what
    // the id held. The text is read when the write runs (so a long note is
    // not copied on the main thread), and may finish later: saves and
    // discards finish in the order they were asked for, and a save not
    // started yet gives way to a newer one of the same id. Failures are
    // logged.
    virtual void save(const QString& id, const QString& path,
                      std::shared_ptr<api::FfiDocumentProtocol> document) = 0;
    virtual void discard(const QString& id) = 0;
    // Returns once every save and discard asked for so far has finished.
    virtual void flush() = 0;
    // A new buffer id of this running copy.
    virtual QString newID() = 0;
    // True when another copy of the program that still runs wrote the
    // buffer: it is that copy's, to write and to remove.
    virtual bool isHeldByAnotherCopy(const QString& id) = 0;
};

// The buffers in the core's recovery folder, written and discarded in order
// on a thread of their own.
class FfiRecoveryStore final : public RecoveryStore {
public:
    // The buffers' owner lock is taken in lockFolder, the buffers' own
    // folder; without one, ids carry no owner's mark.
    explicit FfiRecoveryStore(std::shared_ptr<api::FfiRecoveryProtocol> recovery,
                              const QString& lockFolder = {});
    // Finishes the writes asked for first.
    ~FfiRecoveryStore() override;
    FfiRecoveryStore(const FfiRecoveryStore&) = delete;
    FfiRecoveryStore& operator=(const FfiRecoveryStore&) = delete;

    QList<RecoveredBuffer> list() override;
    std::optional<std::string> load(const QString& id) override;
    void save(const QString& id, const QString& path,
              std::shared_ptr<api::FfiDocumentProtocol> document) override;
    void discard(const QString& id) override;
    void flush() override;
    QString newID() override;
    bool isHeldByAnotherCopy(const QString& id) override;

private:
    struct Writer;
    const std::shared_ptr<api::FfiRecoveryProtocol> m_recovery;
    const RecoveryOwnerLock m_owner;
    std::unique_ptr<Writer> m_writer;
};

} // namespace quillet::app
