/*
 * Builds the symbol, title and message that stand in for an empty sidebar section. The constructor
 * creates the labels blank and passes the texts to setContent(), so the first texts and later
 * changes take the same path. The getters read back from the widgets; no separate copy is kept.
 */
#include "sidebar/SidebarEmptyState.h"

#include "support/SymbolIcon.h"
#include "support/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

constexpr int padding = 16;
constexpr int symbolSize = 24;

QLabel* textLabel(QWidget* parent, int pixelSize, QFont::Weight weight, double opacity) {
    auto* label = new QLabel(parent);
    // Markup characters in a title or message show as they are.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(pixelSize, weight));
    Theme::setLabelInk(label, opacity);
    return label;
}

} // namespace

SidebarEmptyState::SidebarEmptyState(const QString& systemImage, const QString& title,
                                     const QString& message, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(Theme::spacing);
    m_symbol = new SymbolView(systemImage, symbolSize, this);
    m_symbol->setOpacity(Theme::tertiaryOpacity);
    layout->addWidget(m_symbol, 0, Qt::AlignLeading);
    m_title = textLabel(this, Theme::smallFontSize, QFont::DemiBold, Theme::secondaryOpacity);
    layout->addWidget(m_title);
    m_message = textLabel(this, 11, QFont::Normal, Theme::tertiaryOpacity);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    // The block does not grow past its height hint, so spare height goes to the stretches a
    // section puts around it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setContent(systemImage, title, message);
}

void SidebarEmptyState::setContent(const QString& systemImage, const QString& title,
                                   const QString& message) {
    m_symbol->setSymbol(systemImage);
    m_title->setText(title);
    m_message->setText(message);
    // Set along with the labels, so assistive tools are given the same texts that are shown.
    setAccessibleName(title);
    setAccessibleDescription(message);
}

QString SidebarEmptyState::systemImage() const {
    return m_symbol->symbol();
}

QString SidebarEmptyState::title() const {
    return m_title->text();
}

QString SidebarEmptyState::message() const {
    return m_message->text();
}

} // namespace quillet::app
