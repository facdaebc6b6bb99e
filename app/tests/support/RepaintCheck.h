// What a widget repainted while a change ran, checked against what the
// change did to its pixels: a partial repaint must leave the screen as a
// full one would.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <span>

namespace quillet::app {

// What the widget painted while `change` ran and its events were handled,
// and the pixels the change altered outside that: the screen would go on
// showing them as they were.
struct Repaint {
    QRegion painted;
    QRegion stale;
};

inline Repaint repaintOf(QWidget* widget, const std::function<void()>& change) {
    QCoreApplication::processEvents();
    const QImage before = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Repaint repaint;
    struct Recorder final : QObject {
        QRegion& region;
        explicit Recorder(QRegion& region) : region(region) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                region += static_cast<QPaintEvent*>(event)->region();
            }
            return false;
        }
    } recorder(repaint.painted);
    widget->installEventFilter(&recorder);
    change();
    QCoreApplication::processEvents();
    widget->removeEventFilter(&recorder);
    const QImage after = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (after.size() != before.size() || after.format() != before.format()) {
        repaint.stale = QRect(QPoint(), after.size());
        return repaint;
    }
    const auto row = [](const QImage& image, int y) {
        return std::span(reinterpret_cast<const QRgb*>(image.constScanLine(y)), image.width());
    };
    for (int y = 0; y < after.height(); ++y) {
        if (std::ranges::equal(row(before, y), row(after, y))) {
            continue;
        }
        for (int x = 0; x < after.width(); ++x) {
            if (row(before, y)[x] != row(after, y)[x] && !repaint.painted.contains(QPoint(x, y))) {
                repaint.stale += QRect(x, y, 1, 1);
            }
        }
    }
    return repaint;
}

} // namespace quillet::app
