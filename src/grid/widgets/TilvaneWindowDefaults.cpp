// The grid window's user defaults and the "Tilvane defaults" dialog.

#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/DigitisingFiles.h"

#include "gridrecord/GridWindowRules.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/SunDirectionPad.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Reads and writes the grid window's saved defaults and shows the modal dialog that edits them.
// Most getters cope with an unset key, and the numeric and save-type setters adjust their value
// before storing it. The dialog fills its controls from the getters and, once accepted, stores the
// choices through the setters. If the window has sun-shading controls, the stored values are then
// read back into them and the grids are redrawn once if needed. The keys below join reading and
// writing, so renaming one loses what users have saved under it.
const QString kGenerateSidecarKey = QStringLiteral("tilvane/defaultGenerateHistogramSidecar");
const QString kEqualizedKey = QStringLiteral("tilvane/defaultHistogramEqualized");
const QString kLegendKey = QStringLiteral("tilvane/defaultLegendOrientation");
// The sun-shading getters do not name these keys: grid::readSunShadeDefaults asks for its own
// through a callback. The setters do use them, so the spelling of all six sun-shading keys has to
// match what that reader requests, or a saved value would not come back.
const QString kAzimuthKey = QStringLiteral("tilvane/defaultSunShadeAzimuth");
const QString kElevationKey = QStringLiteral("tilvane/defaultSunShadeElevation");
const QString kEnabledKey = QStringLiteral("tilvane/defaultSunShadeEnabled");
const QString kPanelVisibleKey = QStringLiteral("tilvane/defaultSunShadePanelVisible");
const QString kSnowCapKey = QStringLiteral("tilvane/defaultSunShadeSnowCap");
const QString kReliefKey = QStringLiteral("tilvane/defaultSunShadeVerticalExaggeration");
const QString kSaveTypeKey = QStringLiteral("tilvane/digitisingDefaultSaveType");

// Builds a whole-number spin box owned by its parent. The range is set before the value because a
// new spin box stops near 100: an azimuth of 315 set first would be cut down and stay so. With no
// decimals, a relief of 2.4 shows as 2, and value() returns 2 as well.
QDoubleSpinBox* defaultsSpin(QWidget* parent, double minimum, double maximum, double step, double value)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setDecimals(0);
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setValue(value);
    return spin;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

}  // namespace

// True until the user has saved a choice. An invalid QVariant means the key is unset, which
// toBool() alone would report as false.
bool TilvaneWindow::defaultGenerateHistogramSidecar() const
{
    const QVariant v = settingValue(kGenerateSidecarKey);
    return v.isValid() ? v.toBool() : true;
}

// An unset key falls back to the application-wide histogram setting. Once a default is saved here
// it wins, so a stored false holds even when the application-wide setting is true.
bool TilvaneWindow::defaultHistogramEqualized() const
{
    const QVariant v = settingValue(kEqualizedKey);
    return v.isValid() ? v.toBool() : settings::AppSettings::instance().histogramEqualized();
}

// True means horizontal. Anything else, including an unset key, counts as vertical. Case and outer
// spaces are ignored, so " Horizontal " still reads as horizontal.
bool TilvaneWindow::defaultLegendOrientation() const
{
    return settingValue(kLegendKey).toString().trimmed().compare(QLatin1String("horizontal"), Qt::CaseInsensitive) == 0;
}

// The six sun-shading defaults have one reader, shared with the window's start-up.
double TilvaneWindow::defaultSunShadeAzimuth() const
{
    // The reader fetches its values through the callback, and this getter keeps one field of the
    // result. Nothing is cached here: each call runs the whole reader again.
    return grid::readSunShadeDefaults([this](const QString& key) { return settingValue(key); }).azimuth;
}

double TilvaneWindow::defaultSunShadeElevation() const
{
    return grid::readSunShadeDefaults([this](const QString& key) { return settingValue(key); }).elevation;
}

bool TilvaneWindow::defaultSunShadeEnabled() const
{
    return grid::readSunShadeDefaults([this](const QString& key) { return settingValue(key); }).enabled;
}

bool TilvaneWindow::defaultSunShadePanelVisible() const
{
    return grid::readSunShadeDefaults([this](const QString& key) { return settingValue(key); }).panelVisible;
}

double TilvaneWindow::defaultSunShadeSnowCap() const
{
    return grid::readSunShadeDefaults([this](const QString& key) { return settingValue(key); }).snowCap;
}

double TilvaneWindow::defaultSunShadeVerticalExaggeration() const
{
    return grid::readSunShadeDefaults([this](const QString& key) { return settingValue(key); }).verticalExaggeration;
}

void TilvaneWindow::setDefaultGenerateHistogramSidecar(bool on)
{
    setSettingValue(kGenerateSidecarKey, on);
}

void TilvaneWindow::setDefaultHistogramEqualized(bool on)
{
    setSettingValue(kEqualizedKey, on);
}

void TilvaneWindow::setDefaultLegendOrientation(bool horizontal)
{
    setSettingValue(kLegendKey, horizontal ? QStringLiteral("horizontal") : QStringLiteral("vertical"));
}

// Stores the result of grid::snapToStep with a step of 5 and limits of 0 and 360, not the raw
// argument. A caller that needs the stored angle should read the getter afterwards, as
// showDefaultsDialog() does.
void TilvaneWindow::setDefaultSunShadeAzimuth(double degrees)
{
    setSettingValue(kAzimuthKey, grid::snapToStep(degrees, 5.0, 0.0, 360.0));
}

void TilvaneWindow::setDefaultSunShadeElevation(double degrees)
{
    setSettingValue(kElevationKey, grid::snapToStep(degrees, 5.0, 0.0, 90.0));
}

void TilvaneWindow::setDefaultSunShadeEnabled(bool on)
{
    setSettingValue(kEnabledKey, on);
}

void TilvaneWindow::setDefaultSunShadePanelVisible(bool visible)
{
    setSettingValue(kPanelVisibleKey, visible);
}

// The step here is 1, finer than the dialog's arrows, which move by 5, so a typed 23 is a value in
// its own right.
void TilvaneWindow::setDefaultSunShadeSnowCap(double percent)
{
    setSettingValue(kSnowCapKey, grid::snapToStep(percent, 1.0, 0.0, 100.0));
}

void TilvaneWindow::setDefaultSunShadeVerticalExaggeration(double relief)
{
    // NaN needs its own test because std::clamp works by comparison and would hand NaN back
    // unchanged. Otherwise 0.2 becomes 1 and 250 becomes 100, while 2.5 is kept, since relief is
    // not snapped to a step.
    setSettingValue(kReliefKey, std::isnan(relief) ? 1.0 : std::clamp(relief, 1.0, 100.0));
}

// Normalised on reading as well as on writing, so an unset or hand-edited setting passes through
// the same rule before it is used.
QString TilvaneWindow::digitisingDefaultSaveType() const
{
    return grid::normalizeDigitisingSaveType(settingValue(kSaveTypeKey).toString());
}

void TilvaneWindow::setDigitisingDefaultSaveType(const QString& key)
{
    setSettingValue(kSaveTypeKey, grid::normalizeDigitisingSaveType(key));
}

// Nothing is stored until OK is pressed. The controls are children of a dialog that lives on the
// stack, so they can still be read after exec() returns and go away when the function ends.
void TilvaneWindow::showDefaultsDialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Tilvane defaults"));
    auto* layout = new QVBoxLayout(&dialog);

    auto* colourBox = new QGroupBox(QStringLiteral("Colour mapping default"), &dialog);
    auto* colourLayout = new QVBoxLayout(colourBox);
    // Radio buttons exclude each other within one parent. This pair and the Vertical and
    // Horizontal pair stay independent because each has its own group box.
    auto* linear = new QRadioButton(QStringLiteral("Linear"), colourBox);
    auto* histogram = new QRadioButton(QStringLiteral("Histogram"), colourBox);
    (defaultHistogramEqualized() ? histogram : linear)->setChecked(true);
    auto* generateSidecar = new QCheckBox(QStringLiteral("Generate histogram .hst file when missing"), colourBox);
    generateSidecar->setChecked(defaultGenerateHistogramSidecar());
    colourLayout->addWidget(linear);
    colourLayout->addWidget(histogram);
    colourLayout->addWidget(generateSidecar);
    layout->addWidget(colourBox);

    auto* digitisingBox = new QGroupBox(QStringLiteral("Digitising save default"), &dialog);
    auto* digitisingLayout = new QHBoxLayout(digitisingBox);
    auto* saveType = new QComboBox(digitisingBox);
    for (const grid::DigitisingSaveType& type : grid::digitisingSaveTypes())
        saveType->addItem(type.label, type.key);
    // findData() gives -1 for a key the list does not hold; std::max turns that into 0, so the
    // first entry is chosen instead of a blank box.
    saveType->setCurrentIndex(std::max(0, saveType->findData(digitisingDefaultSaveType())));
    digitisingLayout->addWidget(new QLabel(QStringLiteral("Preferred output format"), digitisingBox));
    digitisingLayout->addWidget(saveType, 1);
    layout->addWidget(digitisingBox);

    auto* legendBox = new QGroupBox(QStringLiteral("Colour-bar sidecar default"), &dialog);
    auto* legendLayout = new QHBoxLayout(legendBox);
    auto* vertical = new QRadioButton(QStringLiteral("Vertical"), legendBox);
    auto* horizontal = new QRadioButton(QStringLiteral("Horizontal"), legendBox);
    (defaultLegendOrientation() ? horizontal : vertical)->setChecked(true);
    legendLayout->addWidget(vertical);
    legendLayout->addWidget(horizontal);
    layout->addWidget(legendBox);

    auto* sunBox = new QGroupBox(QStringLiteral("Sun shading default"), &dialog);
    auto* sunLayout = new QVBoxLayout(sunBox);
    auto* showControls = new QCheckBox(QStringLiteral("Show sun shade controls"), sunBox);
    showControls->setChecked(defaultSunShadePanelVisible());
    auto* enable = new QCheckBox(QStringLiteral("Enable sun shade"), sunBox);
    enable->setChecked(defaultSunShadeEnabled());
    auto* rowsHost = new QWidget(sunBox);
    auto* rows = new QFormLayout(rowsHost);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    auto* azimuth = defaultsSpin(rowsHost, 0.0, 360.0, 5.0, defaultSunShadeAzimuth());
    auto* elevation = defaultsSpin(rowsHost, 0.0, 90.0, 5.0, defaultSunShadeElevation());
    auto* relief = defaultsSpin(rowsHost, 1.0, 100.0, 1.0, defaultSunShadeVerticalExaggeration());
    auto* snowCap = defaultsSpin(rowsHost, 0.0, 100.0, 5.0, defaultSunShadeSnowCap());
    snowCap->setObjectName(QStringLiteral("defaultSunShadeSnowCapSpin"));
    snowCap->setSuffix(QStringLiteral("%"));
    // The special text replaces the number at the minimum, so 0 shows as Off while value() still
    // returns 0.
    snowCap->setSpecialValueText(QStringLiteral("Off"));
    snowCap->setToolTip(QStringLiteral("Default percentage of the palette blended towards white at the high end "
                                       "(low-value end when inverted). 0 disables it; try 20%. Applies while sun "
                                       "shading is enabled."));
    rows->addRow(QStringLiteral("Default azimuth"), azimuth);
    rows->addRow(QStringLiteral("Default elevation"), elevation);
    rows->addRow(QStringLiteral("Default relief"), relief);
    auto* snowLabel = new QLabel(QStringLiteral("Default snow cap"), rowsHost);
    // addRow() sets a buddy by itself only when the label is given as text; with a ready-made
    // label it has to be done by hand.
    snowLabel->setBuddy(snowCap);
    rows->addRow(snowLabel, snowCap);
    sunLayout->addWidget(showControls);
    sunLayout->addWidget(enable);
    sunLayout->addWidget(rowsHost);
    const auto followShown = [enable, rowsHost](bool shown) {
        enable->setEnabled(shown);
        rowsHost->setEnabled(shown);
    };
    // toggled fires only on a change, so the starting state needs this direct call. Without it the
    // dialog would open with the rows enabled even when the controls are set to hidden.
    followShown(showControls->isChecked());
    connect(showControls, &QCheckBox::toggled, &dialog, followShown);
    layout->addWidget(sunBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;

    const bool panelVisible = showControls->isChecked();
    // Hidden controls force shading off. The enable box keeps its tick while greyed out, so with
    // that tick set and the show box unticked, false is what gets stored.
    const bool enabled = panelVisible && enable->isChecked();
    setDefaultHistogramEqualized(histogram->isChecked());
    setDefaultGenerateHistogramSidecar(generateSidecar->isChecked());
    setDigitisingDefaultSaveType(saveType->currentData().toString());
    setDefaultLegendOrientation(horizontal->isChecked());
    setDefaultSunShadePanelVisible(panelVisible);
    setDefaultSunShadeEnabled(enabled);
    setDefaultSunShadeAzimuth(azimuth->value());
    setDefaultSunShadeElevation(elevation->value());
    setDefaultSunShadeVerticalExaggeration(relief->value());
    setDefaultSunShadeSnowCap(snowCap->value());

    // Only the sun shading reaches what is open now; the other defaults wait for the next grid,
    // polygon or export.
    bool changed = false;
    // Without sun-shading controls in the window, only the settings change. The four spin boxes
    // are used below without a null test, so they have to exist whenever this check box does.
    if (m_sunShadeEnableCheck) {
        if (m_sunShadePanel)
            m_sunShadePanel->setVisible(defaultSunShadePanelVisible());
        // Compared before the check box is updated below; afterwards the two would be equal and a
        // switch from on to off would go unnoticed.
        changed = m_sunShadeEnableCheck->isChecked() != enabled;
        const auto quietly = [](QDoubleSpinBox* spin, double value) {
            // Keeps four value changes from each setting off the box's listeners; the single sync
            // after them covers them all.
            const QSignalBlocker block(spin);
            spin->setValue(value);
        };
        {
            const QSignalBlocker block(m_sunShadeEnableCheck);
            m_sunShadeEnableCheck->setChecked(enabled);
        }
        // Read back through the getter, so the window shows the stored value, which may differ
        // from the typed one.
        quietly(m_sunAzimuthSpin, defaultSunShadeAzimuth());
        quietly(m_sunElevationSpin, defaultSunShadeElevation());
        quietly(m_sunReliefSpin, defaultSunShadeVerticalExaggeration());
        quietly(m_sunSnowCapSpin, defaultSunShadeSnowCap());
        syncSunShadingFromControls();
        // Off to off needs no redraw. Switching either way shows up in changed, and on to on
        // redraws because an angle, the relief or the snow cap may be new.
        if (changed || enabled) {
            renderVisibleGrids();
            updateHistogramPanel();
        }
    }

    // Fixed notation without decimals: 315 prints as 315, and a snow cap shown as Off prints as 0.
    const auto whole = [](const QDoubleSpinBox* spin) { return QString::number(spin->value(), 'f', 0); };
    // The first arg() call fills %1 to %9 in one pass, and a second call puts the snow cap into
    // %10. The percent sign after it is literal, so a cap of 20 reads 20%.
    showStatus(QStringLiteral("Saved Tilvane defaults: colouring %1; histogram .hst generation %2; digitising save %3; "
                              "colour bar %4; sun shade controls %5; sun shade %6 (Az %7, El %8, relief %9, snow cap "
                              "%10%)")
                   .arg(histogram->isChecked() ? QStringLiteral("Histogram") : QStringLiteral("Linear"),
                        onOff(generateSidecar->isChecked()), saveType->currentText().trimmed(),
                        horizontal->isChecked() ? QStringLiteral("horizontal") : QStringLiteral("vertical"),
                        panelVisible ? QStringLiteral("shown") : QStringLiteral("hidden"), onOff(enabled),
                        whole(azimuth), whole(elevation), whole(relief))
                   .arg(whole(snowCap)),
               3000);
}
