/*
 * Holds the current settings and changes them in two ways: setValues replaces and signals, while
 * commit, behind the setters and the reset, also saves. An equal value does neither. The editor's
 * font is built here from the typeface and size.
 */
#include "settings/Preferences.h"

#include "support/Observable.h"

#include <QFontDatabase>
#include <cmath>

namespace quillet::app {

QFont EditorStyle::font() const {
    QFont font;
    switch (typeface) {
    case EditorTypeface::monospaced:
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        break;
    case EditorTypeface::system:
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        break;
    case EditorTypeface::serif:
        // The family font matching picks for the serif hint; where no serif
        // face is installed that is the system's default family.
        font.setStyleHint(QFont::Serif);
        // defaultFamily answers for the style hint, so the hint has to be set first.
        font.setFamily(font.defaultFamily());
        break;
    }
    // Pixel sizes are whole numbers: 13.5 becomes 14.
    font.setPixelSize(static_cast<int>(std::lround(fontSize)));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

// The parameter is moved from, so the settings are loaded through m_store, which must stay
// declared before m_values.
Preferences::Preferences(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)),
      m_values(m_store->load().value_or(Values{}).normalized()) {}

void Preferences::setValues(const Values& values) {
    assignIfChanged(m_values, values, this, &Preferences::valuesChanged);
}

void Preferences::resetToDefaults() {
    commit(Values{}.normalized());
}

void Preferences::commit(const Values& next) {
    if (assignIfChanged(m_values, next, this, &Preferences::valuesChanged)) {
        m_store->save(m_values);
    }
}

EditorStyle Preferences::editorStyle() const {
    return {m_values.typeface, m_values.fontSize, m_values.lineHeight, m_values.measure,
            m_values.spellCheckingEnabled};
}

} // namespace quillet::app
