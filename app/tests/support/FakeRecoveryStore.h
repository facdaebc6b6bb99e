// A recovery store in memory that does everything at once: its buffers by
// id, and each call in order ("save <id>", "discard <id>", "flush"). This
// copy's ids start with "self_"; an id that starts with one of liveCopies
// and "_" is another running copy's.
#pragma once

#include "client/protocols.h"
#include "settings/RecoveryStore.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>

namespace quillet::app {

class FakeRecoveryStore final : public RecoveryStore {
public:
    struct Buffer {
        QString path;
        std::string text;
        qint64 savedAt = 0;
    };
    QMap<QString, Buffer> buffers;
    QStringList calls;
    QStringList liveCopies;
    int madeIDs = 0;

    QList<RecoveredBuffer> list() override {
        QList<RecoveredBuffer> listed;
        for (auto buffer = buffers.cbegin(); buffer != buffers.cend(); ++buffer) {
            listed.append({buffer.key(), buffer->path, buffer->savedAt});
        }
        return listed;
    }
    std::optional<std::string> load(const QString& id) override {
        const auto buffer = buffers.constFind(id);
        return buffer == buffers.cend() ? std::nullopt : std::optional(buffer->text);
    }
    // Reads the text at once, as the store's writer would when its turn came.
    void save(const QString& id, const QString& path,
              std::shared_ptr<api::FfiDocumentProtocol> document) override {
        calls << QStringLiteral("save ") + id;
        buffers.insert(id, {path, document->text(), QDateTime::currentMSecsSinceEpoch()});
    }
    void discard(const QString& id) override {
        calls << QStringLiteral("discard ") + id;
        buffers.remove(id);
    }
    void flush() override { calls << QStringLiteral("flush"); }
    QString newID() override { return QStringLiteral("self_%1").arg(++madeIDs); }
    bool isHeldByAnotherCopy(const QString& id) override {
        return liveCopies.contains(id.section(u'_', 0, 0));
    }
};

} // namespace quillet::app
