/*
 * Keeps a window's pane layout and frame in the user's settings, and limits the size of a window's
 * first opening to the screen. A layout is normalised both before it is written and after it is
 * read, so callers of load() get three ratios even when the stored JSON holds some other number of
 * them. Frames are opaque bytes that pass through unchanged.
 */
#include "settings/WindowStateStore.h"

#include "support/StrictJson.h"

#include <QJsonArray>
#include <QSettings>
#include <cmath>
#include <numeric>

namespace quillet::app {

// Divides each ratio by the sum: 1, 2, 1 has the sum 4 and becomes 0.25, 0.5, 0.25. A list of
// another length, or a sum that is zero, negative or not finite, takes the default ratios.
WindowLayoutState WindowLayoutState::normalized() const {
    WindowLayoutState result = *this;
    const double sum = std::accumulate(splitRatio.begin(), splitRatio.end(), 0.0);
    // An infinite sum would scale every ratio to zero (or NaN).
    if (splitRatio.size() == 3 && sum > 0 && std::isfinite(sum)) {
        for (double& ratio : result.splitRatio) {
            ratio /= sum;
        }
    } else {
        result.splitRatio = WindowLayoutState{}.splitRatio;
    }
    return result;
}

QByteArray WindowLayoutState::toJson() const {
    QJsonArray ratios;
    for (double ratio : splitRatio) {
        ratios.append(ratio);
    }
    const QJsonObject object{{QStringLiteral("splitRatio"), ratios},
                             {QStringLiteral("sidebarVisible"), sidebarVisible}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<WindowLayoutState> WindowLayoutState::fromJson(const QByteArray& json) {
    const std::optional<QJsonObject> object = json::parseObject(json);
    if (!object) {
        return std::nullopt;
    }
    const QJsonValue ratios = object->value(u"splitRatio");
    const std::optional<bool> sidebarVisible = json::boolean(object->value(u"sidebarVisible"));
    if (!ratios.isArray() || !sidebarVisible) {
        return std::nullopt;
    }
    WindowLayoutState state;
    state.sidebarVisible = *sidebarVisible;
    // A new state already holds the three default ratios; without clearing, the decoded ones would
    // follow them, and normalized() would see six and fall back to the defaults.
    state.splitRatio.clear();
    for (const QJsonValue& value : ratios.toArray()) {
        const std::optional<double> ratio = json::number(value);
        if (!ratio) {
            return std::nullopt;
        }
        state.splitRatio.append(*ratio);
    }
    return state;
}

QString WindowStateStore::key(const QString& windowKey) {
    return QStringLiteral("com.quillet.layout.") + windowKey;
}

WindowLayoutState WindowStateStore::load(const QString& windowKey) const {
    // Only a data value counts; a string or a number under the key is not a layout.
    const QVariant stored = m_defaults.value(key(windowKey));
    const std::optional<WindowLayoutState> state =
        stored.typeId() == QMetaType::QByteArray ? WindowLayoutState::fromJson(stored.toByteArray())
                                                 : std::nullopt;
    // An empty ratio array decodes, so it is normalized() that puts the default ratios in, while
    // the stored sidebar flag is kept.
    return state ? state->normalized() : WindowLayoutState{};
}

void WindowStateStore::save(const WindowLayoutState& state, const QString& windowKey) {
    m_defaults.setValue(key(windowKey), state.normalized().toJson());
}

QString WindowStateStore::frameKey(const QString& autosaveName) {
    return QStringLiteral("com.quillet.frame.") + autosaveName;
}

QSize firstWindowSize(QSize preferred, QSize available) {
    if (available.isEmpty()) {
        return preferred;
    }
    // Width and height are limited separately: 1280 by 800 on a free area of 1280 by 720 gives
    // 1152 by 648, while a smaller preferred size stays as it is.
    return preferred.boundedTo(available * 0.9);
}

QByteArray WindowStateStore::loadFrame(const QString& autosaveName) const {
    const QVariant stored = m_defaults.value(frameKey(autosaveName));
    // A value of another type counts as no frame.
    return stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : QByteArray();
}

void WindowStateStore::saveFrame(const QByteArray& frame, const QString& autosaveName) {
    m_defaults.setValue(frameKey(autosaveName), frame);
}

} // namespace quillet::app
