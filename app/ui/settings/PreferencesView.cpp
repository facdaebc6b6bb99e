/*
 * Builds the settings page as one scrolling column of titled sections and keeps it in step with
 * the preferences. Data goes round in a circle: a user's action on a control calls a setter on
 * Preferences, and its valuesChanged signal makes refresh show all values again. The controls
 * therefore hold no settings of their own. The column must be built before anything is shown in
 * it, since refresh uses the controls that building creates.
 */
#include "settings/PreferencesView.h"

#include "settings/Preferences.h"
#include "settings/PreferencesControls.h"
#include "settings/SettingsWidgets.h"
#include "settings/ShortcutsSection.h"
#include "settings/ValueStepper.h"
#include "support/SeparatorLine.h"
#include "support/UiEnvironment.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillet::app {
namespace {

using settings::labelledRow;

constexpr int pickerWidth = 180;
constexpr int segmentedWidth = 200;
constexpr int sliderWidth = 132;

// A section: its title, then its rows with a divider between each two.
void addSection(QBoxLayout* column, const QString& title, const QList<QWidget*>& rows) {
    settings::addSectionTitle(column, title);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Three rows get two dividers: none before the first and none after the last.
        if (i > 0) {
            column->addWidget(SeparatorLine::horizontal(
                nullptr, {.opacity = settings::rowDividerOpacity(false)}));
        }
        column->addWidget(rows[i]);
    }
}

// The titles must stand in the order of the enum's values. The slots cast the combo's index
// straight back to the enum, so the cases must also run from 0 without gaps: value 2 shows the
// third title and is read back from index 2.
template <class Enum> QComboBox* picker(const QString& name, const QStringList& titles) {
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->setFixedWidth(pickerWidth);
    for (const Enum value : allCases<Enum>()) {
        combo->addItem(titles.at(static_cast<int>(value)));
    }
    return combo;
}

QCheckBox* toggle(const QString& name) {
    auto* box = new QCheckBox;
    box->setObjectName(name);
    return box;
}

// The slider moves over whole positions from 0 to the scale's last one; the scale turns a position
// into a value and back.
QSlider* slider(const QString& name, const SliderScale& scale) {
    auto* bar = new QSlider(Qt::Horizontal);
    bar->setObjectName(name);
    bar->setFixedWidth(sliderWidth);
    bar->setRange(0, scale.lastPosition());
    // A click beside the handle moves one position, not Qt's default of ten.
    bar->setPageStep(1);
    return bar;
}

// The slider and its value text, 8 px apart.
QWidget* sliderWithText(QSlider* bar, QLabel* text) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(bar, 0, Qt::AlignVCenter);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    // Named after its slider: "lineHeight" gets "lineHeightText". The slider must have its name by
    // now.
    text->setObjectName(bar->objectName() + QStringLiteral("Text"));
    return box;
}

} // namespace

// The order counts: the column first, then the event filters and divider contrast that work on its
// widgets, then the values. The signal is connected last, once the controls can take a refresh.
PreferencesView::PreferencesView(Preferences& preferences, ShortcutRecorder& recorder,
                                 QWidget* parent)
    : QScrollArea(parent), m_preferences(preferences), m_recorder(recorder) {
    setAccessibleName(QStringLiteral("Settings"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setWidget(buildColumn());
    // The wheel always scrolls the page: a picker or slider under the pointer
    // would otherwise change (and save) its setting on the way.
    for (auto* control : widget()->findChildren<QWidget*>()) {
        if (qobject_cast<QComboBox*>(control) || qobject_cast<QSlider*>(control)) {
            // Strong focus takes Tab and clicks but not the wheel, so scrolling over a control
            // does not focus it either.
            control->setFocusPolicy(Qt::StrongFocus);
            control->installEventFilter(this);
        }
    }
    // The vertical scroll bar is always on, so its width is added to the column's and covers none
    // of it.
    setFixedSize(columnWidth + verticalScrollBar()->sizeHint().width(), viewHeight);
    setIncreasedContrast(UiEnvironment::increasedContrast());
    refresh();
    connect(&m_preferences, &Preferences::valuesChanged, this, &PreferencesView::refresh);
}

// Works only for controls on which the constructor installed this filter.
bool PreferencesView::eventFilter(QObject* watched, QEvent* event) {
    // The scroll area watches its own scroll bars too: only the pickers and
    // sliders hand the wheel on.
    const bool control = qobject_cast<QComboBox*>(watched) || qobject_cast<QSlider*>(watched);
    if (control && event->type() == QEvent::Wheel) {
        // The scroll bar receives the wheel event in the control's place, and returning true keeps
        // the control from seeing it too.
        QCoreApplication::sendEvent(verticalScrollBar(), event);
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

// Reaches the dividers of the whole page, so it has to run after they are created. They are built
// for normal contrast and adjusted here.
void PreferencesView::setIncreasedContrast(bool increased) {
    m_increasedContrast = increased;
    for (auto* divider : findChildren<SeparatorLine*>()) {
        divider->setOpacity(settings::rowDividerOpacity(increased));
    }
}

// Creates the controls and connects them, but shows no values; refresh does that. The widgets made
// without a parent get one when they are put in a layout.
QWidget* PreferencesView::buildColumn() {
    Preferences& prefs = m_preferences;
    auto* column = new QWidget;
    column->setFixedWidth(columnWidth);
    // Rows are in 13 px type, labels and controls alike.
    column->setFont(settings::pixelFont(column->font(), 13));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);

    // A switch writing its setting. The slot holds the preferences' address,
    // taken while the column is built: with `this` captured again inside this
    // helper, the AddressSanitizer build's slot read this function's finished
    // stack frame on the first click.
    const auto switchRow = [this, &prefs](QCheckBox*& box, const QString& name,
                                          const QString& label, void (Preferences::*setter)(bool)) {
        box = toggle(name);
        connect(box, &QCheckBox::clicked, this,
                [preferences = &prefs, setter](bool on) { (preferences->*setter)(on); });
        return labelledRow(label, box);
    };

    // Editor
    m_typeface = picker<EditorTypeface>(
        QStringLiteral("typeface"),
        {QStringLiteral("Monospaced"), QStringLiteral("System"), QStringLiteral("Serif")});
    // activated is sent for a user's choice only, so refresh can set the index without writing the
    // setting back. The switches use clicked for the same reason.
    connect(m_typeface, &QComboBox::activated, this,
            [&prefs](int index) { prefs.setTypeface(static_cast<EditorTypeface>(index)); });
    m_fontSize = new ValueStepper(PreferencesValues::fontSizeRange, fontSizeStep, pointsText);
    m_fontSize->setObjectName(QStringLiteral("fontSize"));
    m_fontSize->setFixedWidth(pickerWidth);
    connect(m_fontSize, &ValueStepper::stepped, this,
            [&prefs](double value) { prefs.setFontSize(value); });
    // Unlike activated, valueChanged also fires when code moves the slider, so refresh has to
    // block it. In return it covers dragging, keys and clicks alike.
    m_lineHeight = slider(QStringLiteral("lineHeight"), lineHeightSlider);
    m_lineHeightText = settings::valueLabel();
    connect(m_lineHeight, &QSlider::valueChanged, this,
            [&prefs](int position) { prefs.setLineHeight(lineHeightSlider.value(position)); });
    m_measure = slider(QStringLiteral("measure"), measureSlider);
    m_measureText = settings::valueLabel();
    connect(m_measure, &QSlider::valueChanged, this,
            [&prefs](int position) { prefs.setMeasure(measureSlider.value(position)); });
    addSection(
        layout, QStringLiteral("Editor"),
        {labelledRow(QStringLiteral("Typeface"), m_typeface),
         labelledRow(QStringLiteral("Size"), m_fontSize),
         labelledRow(QStringLiteral("Line height"), sliderWithText(m_lineHeight, m_lineHeightText)),
         labelledRow(QStringLiteral("Reading width"), sliderWithText(m_measure, m_measureText))});

    // Appearance
    auto* theme = new settings::SegmentedControl;
    theme->setObjectName(QStringLiteral("appearance"));
    theme->setFixedWidth(segmentedWidth);
    m_appearance = new QButtonGroup(theme);
    const QStringList themes = {QStringLiteral("System"), QStringLiteral("Light"),
                                QStringLiteral("Dark")};
    // Each segment's id is its enum value. The slot casts the id back, and refresh finds the
    // button to check by it.
    for (const AppearancePreference value : allCases<AppearancePreference>()) {
        m_appearance->addButton(theme->addSegment(themes.at(static_cast<int>(value))),
                                static_cast<int>(value));
    }
    // idClicked comes from clicks, not from setChecked in refresh.
    connect(m_appearance, &QButtonGroup::idClicked, this,
            [&prefs](int id) { prefs.setAppearance(static_cast<AppearancePreference>(id)); });
    m_sidebarMode = picker<SidebarMode>(
        QStringLiteral("sidebarMode"),
        {QStringLiteral("Expanded"), QStringLiteral("Icon rail"), QStringLiteral("Hidden")});
    connect(m_sidebarMode, &QComboBox::activated, this,
            [&prefs](int index) { prefs.setSidebarMode(static_cast<SidebarMode>(index)); });
    QWidget* tabsRow =
        switchRow(m_nativeTabbing, QStringLiteral("nativeTabbing"),
                  QStringLiteral("Native window tabs"), &Preferences::setNativeTabbing);
    // Linux desktops have no native window tabs: here the switch only hides
    // the tab strip (the Tabs menu still reaches every tab), so it says so.
    auto* effect = settings::valueLabel();
    effect->setObjectName(QStringLiteral("nativeTabbingEffect"));
    effect->setText(QStringLiteral("hides the tab strip"));
    // Index 1 puts the note after the row's first item. The cast needs labelledRow to give its
    // rows a box layout.
    static_cast<QBoxLayout*>(tabsRow->layout())->insertWidget(1, effect);
    addSection(layout, QStringLiteral("Appearance"),
               {labelledRow(QStringLiteral("Theme"), theme),
                labelledRow(QStringLiteral("Sidebar"), m_sidebarMode), tabsRow});

    // Editing
    addSection(
        layout, QStringLiteral("Editing"),
        {switchRow(m_smartEditing, QStringLiteral("smartEditingEnabled"),
                   QStringLiteral("Smart editing"), &Preferences::setSmartEditingEnabled),
         switchRow(m_smartEditingForPlainText, QStringLiteral("smartEditingForPlainText"),
                   QStringLiteral("Smart editing for plain text"),
                   &Preferences::setSmartEditingForPlainText),
         switchRow(m_spellChecking, QStringLiteral("spellCheckingEnabled"),
                   QStringLiteral("Spell checking"), &Preferences::setSpellCheckingEnabled),
         switchRow(m_experimentalFormats, QStringLiteral("experimentalFormatsEnabled"),
                   QStringLiteral("Experimental formats"),
                   &Preferences::setExperimentalFormatsEnabled),
         switchRow(m_richPaste, QStringLiteral("richPasteEnabled"),
                   QStringLiteral("Rich paste as Markdown"), &Preferences::setRichPasteEnabled)});

    // Autosave
    m_autosaveInterval = new ValueStepper(PreferencesValues::autosaveIntervalRange,
                                          autosaveIntervalStep, secondsText);
    m_autosaveInterval->setObjectName(QStringLiteral("autosaveInterval"));
    m_autosaveInterval->setFixedWidth(pickerWidth);
    // The stepper hands over the new value itself, so no scale is needed as with the sliders.
    connect(m_autosaveInterval, &ValueStepper::stepped, this,
            [&prefs](double value) { prefs.setAutosaveInterval(value); });
    addSection(layout, QStringLiteral("Autosave"),
               {switchRow(m_autosave, QStringLiteral("autosaveEnabled"), QStringLiteral("Autosave"),
                          &Preferences::setAutosaveEnabled),
                labelledRow(QStringLiteral("Save after"), m_autosaveInterval)});

    layout->addWidget(new ShortcutsSection(m_recorder));

    auto* reset = new QPushButton(QStringLiteral("Reset to Defaults"));
    reset->setObjectName(QStringLiteral("resetToDefaults"));
    // The default button font, not the rows' size.
    reset->setFont(QFont());
    // Resets the preferences, not the controls: those follow through valuesChanged.
    connect(reset, &QPushButton::clicked, this, [&prefs] { prefs.resetToDefaults(); });
    layout->addSpacing(20);
    layout->addWidget(reset, 0, Qt::AlignRight);
    return column;
}

// Shows every setting, whichever one changed. It runs once from the constructor and then on each
// valuesChanged, also when the change came from a control on this page.
void PreferencesView::refresh() {
    const PreferencesValues& values = m_preferences.values();
    // Showing a value must not write it back: a stored 13.5 shows "13 pt"
    // and stays 13.5, a width of 730 stays 730 though the slider moves in 20s.
    const QSignalBlocker blockLineHeight(m_lineHeight);
    // Only the two sliders need blocking: moving them in code would send valueChanged, and their
    // slots would store the rounded position. The blockers last until the end of the function.
    const QSignalBlocker blockMeasure(m_measure);

    m_typeface->setCurrentIndex(static_cast<int>(values.typeface));
    m_fontSize->setValue(values.fontSize);
    m_lineHeight->setValue(lineHeightSlider.position(values.lineHeight));
    // The text is made from the stored value, not from the slider's position, so it does not take
    // on the slider's rounding.
    m_lineHeightText->setText(lineHeightText(values.lineHeight));
    // The value stands in a separate label, so it is given to the slider as well, for screen
    // readers.
    m_lineHeight->setAccessibleDescription(m_lineHeightText->text());
    m_measure->setValue(measureSlider.position(values.measure));
    m_measureText->setText(pointsText(values.measure));
    m_measure->setAccessibleDescription(m_measureText->text());

    // Looks the button up by the enum value used as its id; the appearance must have a segment, or
    // there is no button to check.
    m_appearance->button(static_cast<int>(values.appearance))->setChecked(true);
    m_sidebarMode->setCurrentIndex(static_cast<int>(values.sidebarMode));
    m_nativeTabbing->setChecked(values.nativeTabbing);

    m_smartEditing->setChecked(values.smartEditingEnabled);
    m_smartEditingForPlainText->setChecked(values.smartEditingForPlainText);
    m_spellChecking->setChecked(values.spellCheckingEnabled);
    m_experimentalFormats->setChecked(values.experimentalFormatsEnabled);
    m_richPaste->setChecked(values.richPasteEnabled);

    m_autosave->setChecked(values.autosaveEnabled);
    m_autosaveInterval->setValue(values.autosaveInterval);
    // With autosave off the interval still shows its value but cannot be changed.
    m_autosaveInterval->setEnabled(values.autosaveEnabled);
}

} // namespace quillet::app
