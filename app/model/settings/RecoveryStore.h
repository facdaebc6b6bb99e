// Unsaved text kept for the next start, in case the program ends without
// asking (a signal, a crash): one buffer per dirty tab, in the core's
// recovery folder. A buffer starts with a line naming its file (the file's
// URL, percent-encoded, so any path fits on one line) and, when the text
// was read from the file, the version of the file it was read from (its
// modification time in nanoseconds and its size, after a space each), and
// the form the file's text was read in ("form=" and the encoding and usual
// line ending, as "form=utf16le/crlf"); then the text.
//
// Writes leave the main thread, and the text is read there: a document of
// the core's writes its own text, so a long note's text is never copied
// out of the core (the core syncs every buffer to disk).
//
// Buffers belong to the running copy of the program that writes them (see
// RecoveryOwnerLock): a copy offers and removes only its own buffers and
// those of copies that are gone.
#pragma once

#include "api/types.h"
#include "settings/RecoveryOwnerLock.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillet::api {
class FfiDocumentProtocol;
class FfiRecoveryProtocol;
} // namespace quillet::api

namespace quillet::app {

// A version of a file on disk, as its modification time and size tell it.
struct FileVersion {
    std::int64_t modified = 0; // nanoseconds since 1970, as a tab's FileStamp
    std::uint64_t size = 0;

    bool operator==(const FileVersion&) const = default;
    // Nothing when the file cannot be read.
    static std::optional<FileVersion> of(const QString& path);
};

// The form a file's text was read in, which a save writes back.
struct FileForm {
    api::FfiDocumentEncoding encoding = api::FfiDocumentEncoding::utf8;
    api::FfiLineEnding lineEnding = api::FfiLineEnding::lf;

    bool operator==(const FileForm&) const = default;
};

// The file a buffer's text belongs to.
struct BufferSource {
    QString path; // absolute
    // The file's version the text was read from; none for a text that was
    // never read from the file (its file was gone).
    std::optional<FileVersion> readFrom;
    // None in a buffer an earlier version of the program wrote.
    std::optional<FileForm> form = std::nullopt;
};

struct RecoveredBuffer {
    QString id;
    QString path;       // the file the text belongs to, absolute
    qint64 savedAt = 0; // ms since 1970: when the buffer was last written
    std::optional<FileVersion> readFrom;
    qint64 bytes = 0; // the text's size in UTF-8
    // The form of the file the text was read from: a file that is gone or
    // empty by the restore takes it.
    std::optional<FileForm> form = std::nullopt;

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
    virtual void save(const QString& id, const BufferSource& source,
                      std::shared_ptr<api::FfiDocumentProtocol> document) = 0;
    // As save, after the writes asked for first, and returns once it is
    // written: true when it was.
    virtual bool saveNow(const QString& id, const BufferSource& source,
                         std::shared_ptr<api::FfiDocumentProtocol> document) = 0;
    virtual void discard(const QString& id) = 0;
    // The buffer's file was moved from `from` (the file, or a folder it lay
    // in) to `to`: the buffer names it where it is now, keeping its text,
    // version and form. In order with saves and discards; a buffer naming a
    // file the move left alone stays as it is. The buffer is replaced whole:
    // whenever the program ends, it holds the text under one name or the
    // other.
    virtual void move(const QString& id, const QString& from, const QString& to) = 0;
    // Returns once every save and discard asked for so far has finished.
    virtual void flush() = 0;
    // A new buffer id of this running copy; none while the copy holds no
    // owner lock (it is tried again here), since a buffer without its
    // owner's mark is any other copy's to take.
    virtual std::optional<QString> newID() = 0;
    // True when another copy of the program that still runs wrote the
    // buffer: it is that copy's, to write and to remove.
    virtual bool isHeldByAnotherCopy(const QString& id) = 0;
    // Called after each save with its outcome: none when it was written, or
    // why it was not. It may be called on another thread.
    using SaveReport = std::function<void(const std::optional<QString>& failure)>;
    virtual void setSaveReport(SaveReport report) = 0;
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
    void save(const QString& id, const BufferSource& source,
              std::shared_ptr<api::FfiDocumentProtocol> document) override;
    bool saveNow(const QString& id, const BufferSource& source,
                 std::shared_ptr<api::FfiDocumentProtocol> document) override;
    void discard(const QString& id) override;
    void move(const QString& id, const QString& from, const QString& to) override;
    void flush() override;
    std::optional<QString> newID() override;
    bool isHeldByAnotherCopy(const QString& id) override;
    void setSaveReport(SaveReport report) override;

private:
    struct Writer;
    const std::shared_ptr<api::FfiRecoveryProtocol> m_recovery;
    RecoveryOwnerLock m_owner;
    std::unique_ptr<Writer> m_writer;
};

} // namespace quillet::app
