// The bar over the editor of a read-only document: a lock, "Read-only", and
// the buttons "Make Writable" and "Save As…", in the secondary label colour
// on the bar fill, 26 pixels high.
#pragma once

#include <QSharedPointer>
#include <QWidget>

class QPushButton;

namespace quillet::app {

class DocumentTab;
class ElidedLabel;
class FilePanels;
class Workspace;
class Writability;

class ReadOnlyBar : public QWidget {
    Q_OBJECT
public:
    ReadOnlyBar(QSharedPointer<DocumentTab> tab, Workspace& workspace, FilePanels& panels,
                Writability& writability, QWidget* parent = nullptr);

    ElidedLabel* label() const { return m_label; }
    QPushButton* makeWritableButton() const { return m_makeWritable; }
    QPushButton* saveAsButton() const { return m_saveAs; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSharedPointer<DocumentTab> m_tab;
    ElidedLabel* m_label;
    QPushButton* m_makeWritable;
    QPushButton* m_saveAs;
};

} // namespace quillet::app
