/*
 * Turns a session's tabs, active index and folder into compact JSON text and back, and keeps that
 * text under one key of the store. Saving runs from the snapshot through toJson() to sessionPut();
 * loading runs from sessionGet() through fromJson(), which hands the tab entries to decodeTab().
 * Loading is all or nothing: a store failure, an absent value or one bad tab gives no session. The
 * member names and types must stay the same in both directions, or a saved session would no longer
 * load.
 */
#include "settings/SessionStore.h"

#include "client/protocols.h"
#include "support/StrictJson.h"

#include <QJsonArray>
#include <limits>

namespace quillet::app {
namespace {

std::optional<TabSnapshot> decodeTab(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const std::optional<QString> path = json::string(object.value(u"path"));
    const std::optional<qint64> cursor = json::integer(object.value(u"cursorOffset"));
    const std::optional<double> scroll = json::number(object.value(u"scrollOffset"));
    const std::optional<QString> modeName = json::string(object.value(u"viewMode"));
    const std::optional<ViewMode> mode = modeName ? caseNamed<ViewMode>(*modeName) : std::nullopt;
    // The sign is checked here because the cursor is cast to unsigned below, where -1 would become
    // an enormous offset.
    if (!path || !cursor || *cursor < 0 || !scroll || !mode) {
        return std::nullopt;
    }
    return TabSnapshot{*path, static_cast<quint64>(*cursor), *scroll, *mode};
}

QJsonObject encodeTab(const TabSnapshot& tab) {
    // JSON integers here are 64-bit signed; no UTF-16 offset comes near the limit.
    const auto cursor = static_cast<qint64>(
        std::min<quint64>(tab.cursorOffset, std::numeric_limits<qint64>::max()));
    return {{QStringLiteral("path"), tab.path},
            {QStringLiteral("cursorOffset"), cursor},
            {QStringLiteral("scrollOffset"), tab.scrollOffset},
            {QStringLiteral("viewMode"), caseName(tab.viewMode)}};
}

} // namespace

QByteArray SessionSnapshot::toJson() const {
    QJsonArray encodedTabs;
    for (const TabSnapshot& tab : tabs) {
        encodedTabs.append(encodeTab(tab));
    }
    QJsonObject object{{QStringLiteral("tabs"), encodedTabs},
                       {QStringLiteral("activeIndex"), activeIndex}};
    // No folder is written as no member at all; fromJson() turns the missing member back into an
    // empty string, so the snapshot survives the round trip.
    if (!folder.isEmpty()) {
        object.insert(QStringLiteral("folder"), folder);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SessionSnapshot> SessionSnapshot::fromJson(const QByteArray& json) {
    const std::optional<QJsonObject> object = json::parseObject(json);
    if (!object) {
        return std::nullopt;
    }
    const QJsonValue tabs = object->value(u"tabs");
    const std::optional<qint64> activeIndex = json::integer(object->value(u"activeIndex"));
    if (!tabs.isArray() || !activeIndex) {
        return std::nullopt;
    }
    SessionSnapshot snapshot;
    snapshot.activeIndex = *activeIndex;
    snapshot.folder = json::string(object->value(u"folder")).value_or(QString());
    for (const QJsonValue& value : tabs.toArray()) {
        std::optional<TabSnapshot> tab = decodeTab(value);
        // One bad tab rejects the whole session. Skipping it would shift the later tabs: with
        // three tabs and activeIndex 2, losing the first would leave the index past the end.
        if (!tab) {
            return std::nullopt;
        }
        snapshot.tabs.append(std::move(*tab));
    }
    return snapshot;
}

std::optional<SessionSnapshot> FfiStoreSessionStore::load() {
    std::optional<std::string> stored;
    try {
        stored = m_store->sessionGet(key);
    } catch (const std::exception&) {
        // A failing store reads like an empty one, so the caller has a single "no session" case.
        return std::nullopt;
    }
    if (!stored) {
        return std::nullopt;
    }
    return SessionSnapshot::fromJson(QByteArray::fromStdString(*stored));
}

void FfiStoreSessionStore::save(const SessionSnapshot& snapshot) {
    try {
        m_store->sessionPut(key, snapshot.toJson().toStdString());
    } catch (const std::exception&) {
        // A session that cannot be written is lost; nothing reaches the user.
    }
}

} // namespace quillet::app
