// What a window keeps between sessions in the user's settings: its pane
// ratios and sidebar visibility as JSON data under
// "com.quillet.layout.<window key>", and its frame (size, position and
// maximised state, as Qt saves a window's geometry) under
// "com.quillet.frame.<autosave name>".
#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

class QSettings;

namespace quillet::app {

struct WindowLayoutState {
    // The shares of the window's width for the sidebar, the editor and the
    // preview; normally three numbers summing to 1.
    QList<double> splitRatio{0.2, 0.4, 0.4};
    bool sidebarVisible = true;

    bool operator==(const WindowLayoutState&) const = default;

    // Three ratios with a positive sum are scaled to sum to 1 (the entries are
    // not checked one by one); anything else becomes the default ratios. The
    // sidebar flag is kept.
    WindowLayoutState normalized() const;

    // {"splitRatio":[numbers],"sidebarVisible":bool}, both required.
    QByteArray toJson() const;
    static std::optional<WindowLayoutState> fromJson(const QByteArray& json);
};

// The size a window without a kept frame opens at: `preferred`, within
// nine tenths of the screen's free area (`available`) so that the window
// manager's frame fits beside it too. At twice the scale a 2560 by 1440
// screen is 1280 by 720 points: the whole default would put the window's
// bottom, its status bar, below the screen. An empty area keeps `preferred`.
QSize firstWindowSize(QSize preferred, QSize available);

class WindowStateStore {
public:
    explicit WindowStateStore(QSettings& defaults) : m_defaults(defaults) {}

    static QString key(const QString& windowKey);

    // The stored layout, normalised; the default layout when none is stored
    // or it does not decode.
    WindowLayoutState load(const QString& windowKey) const;
    // Stores the normalised layout as JSON data, replacing the earlier value.
    void save(const WindowLayoutState& state, const QString& windowKey);

    static QString frameKey(const QString& autosaveName);
    // The frame stored for the window named `autosaveName`; empty when none.
    QByteArray loadFrame(const QString& autosaveName) const;
    void saveFrame(const QByteArray& frame, const QString& autosaveName);

private:
    QSettings& m_defaults;
};

} // namespace quillet::app
