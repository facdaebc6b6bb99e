/*
 * Shows one notice at a time as a row of icon, text and buttons on a filled bar. setContent stores
 * the notice and updates the widgets from it. The click handlers are connected once and read the
 * stored callbacks when clicked, so they follow the current notice.
 */
#include "workspace/NoticeBar.h"

#include "support/ElidedLabel.h"
#include "support/PlainButton.h"
#include "support/SymbolIcon.h"
#include "support/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace quillet::app {

NoticeBar::NoticeBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(Theme::noticeBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::barPadding, 0, Theme::barPadding, 0);
    row->setSpacing(Theme::spacing);
    auto* icon = new SymbolView(QStringLiteral("info.circle"), Theme::symbolSize, this);
    icon->setOpacity(Theme::secondaryOpacity);
    row->addWidget(icon);
    m_text = new ElidedLabel(QString(), this);
    m_text->setFont(Theme::font(Theme::smallFontSize));
    m_text->setOpacity(Theme::secondaryOpacity);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_text, 1);
    m_action = new PlainButton(QString(), this);
    m_action->setTint(Theme::accent(palette()));
    row->addWidget(m_action);
    m_dismiss = new PlainButton(QStringLiteral("Dismiss"), this);
    row->addWidget(m_dismiss);
    connect(m_action, &QAbstractButton::clicked, this, [this] {
        // Runs a copy, as the callback may lead to setContent, which would replace the stored
        // function while it is still running. The dismiss handler does the same.
        if (const auto action = m_content.action) {
            action();
        }
    });
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] {
        if (const auto dismiss = m_content.dismiss) {
            dismiss();
        }
    });
}

void NoticeBar::setContent(Content content) {
    m_content = std::move(content);
    m_text->setText(m_content.text);
    const bool hasAction = m_content.actionTitle.has_value() && bool(m_content.action);
    m_action->setText(m_content.actionTitle.value_or(QString()));
    m_action->setVisible(hasAction);
    // Set for every notice, so a word from an earlier one does not stay on the button.
    m_dismiss->setText(m_content.dismissTitle.value_or(QStringLiteral("Dismiss")));
}

void NoticeBar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), Theme::bar(palette()));
}

void NoticeBar::changeEvent(QEvent* event) {
    // The tint is a fixed colour taken from the palette, so it has to be set again; the bar's fill
    // is looked up at each paint.
    if (event->type() == QEvent::PaletteChange) {
        m_action->setTint(Theme::accent(palette()));
    }
    QWidget::changeEvent(event);
}

} // namespace quillet::app
