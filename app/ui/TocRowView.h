// One heading of the outline list: indented by its depth, a disclosure
// button when it has children, its title; a click anywhere else asks to
// jump to the heading. The current section's row is shaded.
#pragma once

#include "TocSidebarModel.h"

#include <QWidget>

class QLabel;
class QToolButton;

namespace quillet::app {

class TocRowView : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 22;
    static constexpr int indentPerDepth = 12;

    TocRowView(const TocRowItem& item, QWidget* parent = nullptr);

    const TocRowItem& item() const { return m_item; }
    void setCurrent(bool current);
    // None for a heading without children.
    QToolButton* disclosure() const { return m_disclosure; }
    QString title() const;

signals:
    void jumpRequested(const TocNode& node);
    void toggleRequested(const QString& id);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TocRowItem m_item;
    QToolButton* m_disclosure = nullptr;
    QLabel* m_title = nullptr;
};

} // namespace quillet::app
