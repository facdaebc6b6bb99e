// The chrome every keyboard overlay shares: it covers the window's content
// with a dimmed backdrop and floats a panel in its middle holding the search
// field, a divider and the results (a list of rows, or a message when there
// are none). The panel grows in and fades in as it appears, at once when the
// desktop asks for reduced motion. Escape and a click on the backdrop ask the
// model to close; Up and Down move the highlight, Return submits.
//
// The chrome owns its model, so each showing starts from a fresh state.
// Whoever removes the overlay deletes it with deleteLater(): closing and
// submitting are asked from inside its own key and click handlers.
#pragma once

#include "commands/OverlayModel.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace quillet::app {

class OverlayRowButton;

class OverlayChrome : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 480;
    static constexpr int resultsMaxHeight = 320;
    // The panel's top edge below the window's top, so its field stays put
    // while the results grow and shrink; a window too short for the panel
    // there moves it up, never above panelMargin.
    static constexpr int panelTop = 72;
    static constexpr int panelMargin = 12;
    static constexpr int appearMilliseconds = 180;

    // A child of windowContent that keeps its size and lies above its other
    // children; shown at once. Takes the model as its own child.
    OverlayChrome(OverlayModel* model, QWidget* windowContent);

    OverlayModel& model() const { return *m_model; }
    QLineEdit* field() const { return m_field; }
    QWidget* panel() const { return m_panel; }
    // The list's rows and the message line, as they are on show.
    const std::vector<OverlayRowButton*>& rows() const { return m_rows; }
    QLabel* messageLine() const { return m_message; }
    // 0 before the panel appears, 1 once it has: it scales from 0.97 and
    // fades in between.
    double appearProgress() const { return m_appearProgress; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool handleFieldKey(QEvent* event);
    void showResults();
    void showSelection();
    void setAppearProgress(double progress);
    void placePanel();
    bool isOnBackdrop(const QPointF& position) const;

    OverlayModel* const m_model;
    QWidget* const m_windowContent;
    QWidget* m_panel = nullptr;
    QLineEdit* m_field = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_listContent = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QLabel* m_message = nullptr;
    std::vector<OverlayRowButton*> m_rows;
    QPointer<QVariantAnimation> m_appear;
    double m_appearProgress = 0;
    bool m_hasAppeared = false;
    bool m_pressedOnBackdrop = false;
};

} // namespace quillet::app
