// The open tabs of the last run: a snapshot the workspace takes and restores,
// kept as JSON text under "session.v1" in the core's app-wide store.
#pragma once

#include "settings/ViewMode.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace quillet::api {
class FfiStoreProtocol;
}

namespace quillet::app {

struct TabSnapshot {
    QString path;             // the tab's file, absolute
    quint64 cursorOffset = 0; // UTF-16 code units
    double scrollOffset = 0;
    ViewMode viewMode = ViewMode::split;

    bool operator==(const TabSnapshot&) const = default;
};

struct SessionSnapshot {
    QList<TabSnapshot> tabs; // in tab-strip order
    qint64 activeIndex = 0;  // as the workspace held it; the restore clamps it
    // The open folder, absolute; empty without one. An extra member that
    // readers which do not know it ignore.
    QString folder;

    bool operator==(const SessionSnapshot&) const = default;

    // Compact JSON: {"tabs":[{"path","cursorOffset","scrollOffset","viewMode"}],
    // "activeIndex"}, and "folder" when there is one.
    QByteArray toJson() const;
    // Strict: every member above but "folder" is required with its exact
    // type (a non-negative integer offset, a view mode spelt exactly); a
    // "folder" that is not a string counts as none, and other members are
    // ignored. None for anything else, invalid UTF-8 included.
    static std::optional<SessionSnapshot> fromJson(const QByteArray& json);
};

class SessionStore {
public:
    virtual ~SessionStore() = default;
    // The last saved session, or none when there is none or it cannot be read.
    virtual std::optional<SessionSnapshot> load() = 0;
    // Never fails visibly: a session that cannot be written is lost.
    virtual void save(const SessionSnapshot& snapshot) = 0;
};

// The session in the core's app-wide store; the store's failures stay here.
class FfiStoreSessionStore final : public SessionStore {
public:
    static constexpr const char* key = "session.v1";

    explicit FfiStoreSessionStore(std::shared_ptr<api::FfiStoreProtocol> store)
        : m_store(std::move(store)) {}

    std::optional<SessionSnapshot> load() override;
    void save(const SessionSnapshot& snapshot) override;

private:
    std::shared_ptr<api::FfiStoreProtocol> m_store;
};

} // namespace quillet::app
