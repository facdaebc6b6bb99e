// A recovery store in memory: its buffers by id, and each call in order
// ("save <id>", "discard <id>", "move <id>", "flush"). Writes happen at once, or, with
// deferWrites, when flush() or runWrites() runs them (the text is read then,
// as the store's writer reads it when its turn comes). This copy's ids start
// with "self_"; an id that starts with one of liveCopies and "_" is another
// running copy's. With failure set, saves fail for that reason.
#pragma once

#include "client/protocols.h"
#include "settings/RecoveryStore.h"
#include "support/FilePaths.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <functional>
#include <vector>

namespace quillet::app {

class FakeRecoveryStore final : public RecoveryStore {
public:
    struct Buffer {
        QString path;
        std::string text;
        qint64 savedAt = 0;
        std::optional<FileVersion> readFrom = {};
        std::optional<FileForm> form = {};
    };
    QMap<QString, Buffer> buffers;
    QStringList calls;
    QStringList liveCopies;
    int madeIDs = 0;
    bool deferWrites = false;
    bool locked = true; // without the owner lock, no ids
    std::optional<QString> failure;
    SaveReport report;

    QList<RecoveredBuffer> list() override {
        QList<RecoveredBuffer> listed;
        for (auto buffer = buffers.cbegin(); buffer != buffers.cend(); ++buffer) {
            listed.append({.id = buffer.key(),
                           .path = buffer->path,
                           .savedAt = buffer->savedAt,
                           .readFrom = buffer->readFrom,
                           .bytes = qint64(buffer->text.size()),
                           .form = buffer->form});
        }
        return listed;
    }
    std::optional<std::string> load(const QString& id) override {
        const auto buffer = buffers.constFind(id);
        return buffer == buffers.cend() ? std::nullopt : std::optional(buffer->text);
    }
    void save(const QString& id, const BufferSource& source,
              std::shared_ptr<api::FfiDocumentProtocol> document) override {
        calls << QStringLiteral("save ") + id;
        m_queued.push_back([this, id, source, document] {
            if (failure) {
                if (report) {
                    report(failure);
                }
                return;
            }
            buffers.insert(id, {source.path, document->text(), QDateTime::currentMSecsSinceEpoch(),
                                source.readFrom, source.form});
            if (report) {
                report(std::nullopt);
            }
        });
        if (!deferWrites) {
            runWrites();
        }
    }
    bool saveNow(const QString& id, const BufferSource& source,
                 std::shared_ptr<api::FfiDocumentProtocol> document) override {
        save(id, source, std::move(document));
        flush();
        return !failure;
    }
    void discard(const QString& id) override {
        calls << QStringLiteral("discard ") + id;
        m_queued.push_back([this, id] { buffers.remove(id); });
        if (!deferWrites) {
            runWrites();
        }
    }
    void move(const QString& id, const QString& from, const QString& to) override {
        calls << QStringLiteral("move ") + id;
        m_queued.push_back([this, id, from, to] {
            if (const auto buffer = buffers.find(id); buffer != buffers.end()) {
                buffer->path = movedPath(buffer->path, from, to).value_or(buffer->path);
            }
        });
        if (!deferWrites) {
            runWrites();
        }
    }
    void flush() override {
        calls << QStringLiteral("flush");
        runWrites();
    }
    void runWrites() {
        for (auto queued = std::exchange(m_queued, {}); auto& write : queued) {
            write();
        }
    }
    std::optional<QString> newID() override {
        if (!locked) {
            return std::nullopt;
        }
        return QStringLiteral("self_%1").arg(++madeIDs);
    }
    bool isHeldByAnotherCopy(const QString& id) override {
        return liveCopies.contains(id.section(u'_', 0, 0));
    }
    void setSaveReport(SaveReport to) override { report = std::move(to); }

private:
    std::vector<std::function<void()>> m_queued;
};

} // namespace quillet::app
