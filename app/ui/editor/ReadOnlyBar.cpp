/*
 * Lays out a lock symbol, a label and two push buttons in one row and paints the strip behind
 * them. The constructor does all the wiring: each click goes to a free function that acts on the
 * bar's tab, using the objects passed in by reference.
 */
#include "editor/ReadOnlyBar.h"

#include "document/DocumentTab.h"
#include "support/ElidedLabel.h"
#include "support/SymbolIcon.h"
#include "support/Theme.h"
#include "workspace/ReadOnlyActions.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace quillet::app {

namespace {

constexpr int buttonHeight = 20;

QPushButton* makeButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(Theme::font(Theme::smallFontSize));
    button->setFixedHeight(buttonHeight);
    // Tab can still reach the button, but a click on it does not take the keyboard focus.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

ReadOnlyBar::ReadOnlyBar(QSharedPointer<DocumentTab> tab, Workspace& workspace, FilePanels& panels,
                         Writability& writability, QWidget* parent)
    : QWidget(parent), m_tab(std::move(tab)) {
    setFixedHeight(Theme::noticeBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::barPadding, 0, Theme::barPadding, 0);
    row->setSpacing(Theme::spacing);
    auto* lock = new SymbolView(QStringLiteral("lock"), Theme::symbolSize, this);
    lock->setOpacity(Theme::secondaryOpacity);
    row->addWidget(lock);
    // At the editor's narrowest the buttons keep their texts; the label gives way.
    m_label = new ElidedLabel(QStringLiteral("Read-only"), this);
    m_label->setFont(Theme::font(Theme::smallFontSize));
    m_label->setOpacity(Theme::secondaryOpacity);
    // Ignored drops the label's size hint, so with its stretch of 1 it takes just the width the
    // buttons leave.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(m_label, 1);
    m_makeWritable = makeButton(QStringLiteral("Make Writable"), this);
    row->addWidget(m_makeWritable);
    m_saveAs = makeButton(QStringLiteral("Save As…"), this);
    row->addWidget(m_saveAs);

    // Both lambdas keep references, so the referenced objects must outlive the bar; the tab itself
    // is held by m_tab.
    connect(m_makeWritable, &QPushButton::clicked, this,
            [this, &writability] { makeTabWritable(*m_tab, writability); });
    connect(m_saveAs, &QPushButton::clicked, this,
            [this, &panels, &workspace] { saveTabCopy(*m_tab, panels, workspace); });
}

void ReadOnlyBar::paintEvent(QPaintEvent*) {
    // The palette is read at each paint, so a changed one shows at the next.
    QPainter(this).fillRect(rect(), Theme::bar(palette()));
}

} // namespace quillet::app
