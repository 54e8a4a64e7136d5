/*
 * Builds a settings panel whose widgets hold nearly all of its state, and turns that state into
 * options for rendering elevation tiles. User edits reach the owner as tilesUpdateRequested; the
 * owner then calls renderTiles, which reads the widgets, renders, and writes the resulting range
 * and histogram back into the colour controls. A manual value range and the samples of the last
 * render are kept beside the widgets, and the percentile and automatic range buttons work from
 * those samples. Values set by code go in behind signal blockers, so that they are not taken for
 * user edits.
 */
#include "views/widgets/TerrariumDisplayPanel.h"

#include "settings/AppSettings.h"
#include "ui/common/ColourRangeMath.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/LutPresetCombo.h"
#include "ui/common/widgets/SunDirectionPad.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

namespace {

// One row per advanced spin box. The key serves both as the suffix of the object name and as the
// key in the saved state, so changing it makes stored values fall back to the default.
struct AdvancedShade {
    const char* label;
    const char* key;
    double minimum;
    double maximum;
    double step;
    int decimals;
    double fallback;
};

// Row order is a contract: the constructor appends boxes to m_advanced in this order and
// shadingSettings reads them by fixed index. A row inserted in the middle shifts every later
// setting, for example sending the Relief value to gamma.
constexpr AdvancedShade kAdvancedShades[] = {
    {QT_TRANSLATE_NOOP("ui::TerrariumDisplayPanel", "Strength"), "strength", 0.0, 1.0, 0.05, 2, 0.85},
    {QT_TRANSLATE_NOOP("ui::TerrariumDisplayPanel", "Ambient"), "ambient", 0.0, 1.0, 0.05, 2, 0.35},
    {QT_TRANSLATE_NOOP("ui::TerrariumDisplayPanel", "Relief"), "relief", 1.0, 100.0, 1.0, 0, 40.0},
    {QT_TRANSLATE_NOOP("ui::TerrariumDisplayPanel", "Shading gamma"), "gamma", 0.6, 1.2, 0.02, 2, 0.88},
    {QT_TRANSLATE_NOOP("ui::TerrariumDisplayPanel", "Vibrance"), "vibrance", 0.0, 0.6, 0.02, 2, 0.18},
    {QT_TRANSLATE_NOOP("ui::TerrariumDisplayPanel", "Snow cap"), "snowCap", 0.0, 100.0, 5.0, 0, 0.0},
};

// The stored number, or the fallback when it is missing, not a number or not finite.
double storedNumber(const QVariantMap& state, const QString& key, double fallback)
{
    const QVariant v = state.value(key);
    bool ok = false;
    // An invalid variant skips the conversion and leaves ok false, so a missing key and unreadable
    // text both end in the fallback.
    const double d = v.isValid() ? v.toDouble(&ok) : 0.0;
    return ok && std::isfinite(d) ? d : fallback;
}

// Keeps "no usable number" apart from a real value, where storedNumber would substitute a default.
// restoreState needs this because a missing range bound has no sensible default.
std::optional<double> finiteNumber(const QVariant& v)
{
    bool ok = false;
    const double d = v.isValid() ? v.toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

QDoubleSpinBox* directionSpin(QDoubleSpinBox* box, double maximum, bool wrapping)
{
    box->setDecimals(0);
    box->setSingleStep(5.0);
    box->setRange(0.0, maximum);
    box->setWrapping(wrapping);
    box->setValue(45.0);
    // With keyboard tracking off, valueChanged waits until typing is finished, so entering 135
    // asks for one render instead of one per digit.
    box->setKeyboardTracking(false);
    return box;
}

}  // namespace

// Widgets are created and given their starting values first and connected afterwards, so the
// initial setValue calls request no tiles.
TerrariumDisplayPanel::TerrariumDisplayPanel(const QString& objectNamePrefix, QWidget* parent)
    : QWidget(parent)
    , m_prefix(objectNamePrefix)
    , m_colour(std::make_unique<ColourMappingPanelWidgets>())
{
    auto named = [this](QObject* o, const char* name) { o->setObjectName(m_prefix + QLatin1String(name)); };
    named(this, "TerrariumDisplayPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_displayCheck = new QCheckBox(tr("Display Terrarium elevation"), this);
    named(m_displayCheck, "TerrariumDisplayCheck");
    layout->addWidget(m_displayCheck);

    m_content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);

    ColourMappingPanelOptions options;
    options.title = tr("Colour mapping");
    options.extraPercentiles = true;
    options.autoButton = true;
    options.secondButtonRow = true;
    // Fills *m_colour with the widgets it creates; the lines below and the callbacks dereference
    // those pointers, so this call has to come first.
    CollapsiblePanel* colourPanel = buildColourMappingPanel(m_content, options, *m_colour);
    named(colourPanel, "TerrariumColourMapping");
    named(m_colour->paletteCombo, "TerrariumLut");
    named(m_colour->minimumSpin, "TerrariumMinValue");
    named(m_colour->maximumSpin, "TerrariumMaxValue");
    named(m_colour->histogram, "TerrariumHistogram");
    contentLayout->addWidget(colourPanel);

    auto* sun = new CollapsiblePanel(tr("Sun shading"), m_content);
    named(sun, "TerrariumSunShading");
    m_shadeCheck = new QCheckBox(tr("Enable sun shading"), sun);
    named(m_shadeCheck, "TerrariumShadeCheck");
    sun->contentLayout()->addWidget(m_shadeCheck);
    auto* directionForm = new QWidget(sun);
    auto* form = new QFormLayout(directionForm);
    form->setContentsMargins(0, 0, 0, 0);
    m_azimuth = new SunAzimuthSpinBox(directionForm);
    named(m_azimuth, "TerrariumAzimuth");
    directionSpin(m_azimuth, 360.0, true);
    m_elevation = new QDoubleSpinBox(directionForm);
    named(m_elevation, "TerrariumAngle");
    directionSpin(m_elevation, 90.0, false);
    form->addRow(tr("Azimuth (°)"), m_azimuth);
    form->addRow(tr("Elevation (°)"), m_elevation);
    sun->contentLayout()->addWidget(directionForm);
    m_pad = new SunDirectionPadWidget(sun);
    named(m_pad, "TerrariumSunDirectionPad");
    // Same direction as the 45 degrees that directionSpin gives both boxes, since nothing links
    // them to the pad yet.
    m_pad->setDirection(45.0, 45.0);
    auto* padRow = new QHBoxLayout;
    padRow->addStretch(1);
    padRow->addWidget(m_pad);
    padRow->addStretch(1);
    sun->contentLayout()->addLayout(padRow);

    auto* advanced = new CollapsiblePanel(tr("Advanced"), sun);
    advanced->setExpanded(false);
    auto* advancedForm = new QWidget(advanced);
    auto* advancedLayout = new QFormLayout(advancedForm);
    advancedLayout->setContentsMargins(0, 0, 0, 0);
    for (const AdvancedShade& a : kAdvancedShades) {
        auto* box = new QDoubleSpinBox(advancedForm);
        box->setObjectName(m_prefix + QStringLiteral("TerrariumShade_") + QLatin1String(a.key));
        box->setRange(a.minimum, a.maximum);
        box->setSingleStep(a.step);
        box->setDecimals(a.decimals);
        box->setValue(a.fallback);
        box->setKeyboardTracking(false);
        if (QLatin1String(a.key) == QLatin1String("snowCap")) {
            box->setSuffix(QStringLiteral("%"));
            // Qt shows the special text in place of the number at the box's minimum, so a snow cap
            // of 0 reads "Off".
            box->setSpecialValueText(tr("Off"));
        }
        advancedLayout->addRow(tr(a.label), box);
        m_advanced.append(box);
    }
    advanced->contentLayout()->addWidget(advancedForm);
    m_resetAdvanced = new QPushButton(tr("Reset advanced settings"), advanced);
    advanced->contentLayout()->addWidget(m_resetAdvanced);
    sun->contentLayout()->addWidget(advanced);
    contentLayout->addWidget(sun);

    ColourMappingPanelCallbacks c;
    c.paletteChosen = [this](int) {
        updateLutComboToolTip(m_colour->paletteCombo);
        emit tilesUpdateRequested();
    };
    c.clearPalette = [this] {
        selectPalette(QString());
        emit tilesUpdateRequested();
    };
    c.browsePalette = [this] { browsePalette(); };
    c.invertToggled = [this](bool) { emit tilesUpdateRequested(); };
    c.histogramToggled = [this](bool) { emit tilesUpdateRequested(); };
    // Only one bound was edited, so the other is taken from its box. This also works when the
    // range was automatic, because renderTiles has put the range in use into both boxes.
    c.minimumChanged = [this](double v) { setManualRange(v, m_colour->maximumSpin->value()); };
    c.maximumChanged = [this](double v) { setManualRange(m_colour->minimumSpin->value(), v); };
    // The boxes keep their old numbers until the next renderTiles fills in the range it computed.
    c.resetRange = [this] {
        m_manualRange.reset();
        emit tilesUpdateRequested();
    };
    c.percentile = [this](double p) { applyPercentile(p); };
    c.autoRange = [this] { applyAutoRange(); };
    // Focus changes only the histogram's view and so requests no tiles, but rangeValues consults
    // it when a later percentile or automatic range is worked out.
    c.focus = [this] { m_colour->histogram->setFocusEnabled(true); };
    c.reset = [this] { m_colour->histogram->setFocusEnabled(false); };
    c.rangeAdjustFinished = [this](double low, double high) { setManualRange(low, high); };
    m_colour->connectCallbacks(c);

    connect(m_displayCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_content->setEnabled(on);
        if (!on)
            clearElevationValues();
        emit tilesUpdateRequested();
    });
    connect(m_shadeCheck, &QCheckBox::toggled, this, &TerrariumDisplayPanel::tilesUpdateRequested);
    // as_const keeps the range-for from detaching the shared QList.
    for (QDoubleSpinBox* box : std::as_const(m_advanced))
        connect(box, &QDoubleSpinBox::valueChanged, this, &TerrariumDisplayPanel::tilesUpdateRequested);
    // The cast gives both elements one type, without which the braced list cannot be deduced.
    for (QDoubleSpinBox* box : {static_cast<QDoubleSpinBox*>(m_azimuth), m_elevation}) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] {
            m_pad->setDirection(m_azimuth->value(), m_elevation->value());
            emit tilesUpdateRequested();
        });
    }
    m_pad->directionChanged = [this](int azimuth, int elevation) {
        {
            // Without the blockers, the first setValue would run the boxes' own handler, which
            // would move the pad to the new azimuth with the old elevation and request an extra
            // render.
            const QSignalBlocker a(m_azimuth);
            const QSignalBlocker e(m_elevation);
            // Snaps to the 5 degree step of the boxes: 47 / 5 = 9.4 rounds to 9 and gives 45,
            // while 48 / 5 = 9.6 rounds to 10 and gives 50.
            m_azimuth->setValue(std::lround(azimuth / 5.0) * 5.0);
            m_elevation->setValue(std::lround(elevation / 5.0) * 5.0);
        }
        // Moves the pad's marker to the snapped direction, so pad and boxes agree.
        m_pad->setDirection(m_azimuth->value(), m_elevation->value());
        emit tilesUpdateRequested();
    };
    connect(m_resetAdvanced, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < m_advanced.size(); ++i) {
            // Blocked so that resetting the whole group leads to the single request after the
            // loop.
            const QSignalBlocker blocker(m_advanced[i]);
            m_advanced[i]->setValue(kAdvancedShades[i].fallback);
        }
        emit tilesUpdateRequested();
    });

    setSourceAvailable(false);
}

// Defined here because unique_ptr needs the complete ColourMappingPanelWidgets to delete it, and
// the header only forward-declares that type.
TerrariumDisplayPanel::~TerrariumDisplayPanel() = default;

bool TerrariumDisplayPanel::isDisplayEnabled() const
{
    return m_displayCheck->isChecked();
}

SunShadingSettings TerrariumDisplayPanel::shadingSettings() const
{
    SunShadingSettings s;
    s.enabled = m_shadeCheck->isChecked();
    s.azimuth = m_azimuth->value();
    s.elevation = m_elevation->value();
    s.strength = m_advanced[0]->value();
    s.ambient = m_advanced[1]->value();
    s.relief = m_advanced[2]->value();
    s.gamma = m_advanced[3]->value();
    s.vibrance = m_advanced[4]->value();
    s.snowCap = m_advanced[5]->value();
    return s;
}

// Takes a snapshot of the widgets at call time. manualRange stays unset unless the user or a
// restored state fixed one.
TerrariumDisplayOptions TerrariumDisplayPanel::displayOptions() const
{
    TerrariumDisplayOptions o;
    QString path = m_colour->paletteCombo->currentData(kLutStoredPathRole).toString();
    // An empty stored path means that no palette was chosen, so the default from the settings is
    // looked up at each call and a changed default takes effect on the next render.
    if (path.isEmpty())
        path = settings::AppSettings::instance().defaultSectionLut();
    o.inverted = m_colour->invertCheck->isChecked();
    o.colours = loadLut(path, false);
    if (m_manualRange)
        o.manualRange = makeIncreasingRange(m_manualRange->first, m_manualRange->second);
    o.equalised = m_colour->histogramRadio->isChecked();
    o.shading = shadingSettings();
    return o;
}

bool TerrariumDisplayPanel::renderTiles(QList<MapTile>& tiles, QString* error)
{
    const TerrariumDisplayOptions options = displayOptions();
    TerrariumHistogramData histogram;
    // The early return comes before any member or widget is touched, so after a failure the panel
    // still shows the samples and range of the last successful render.
    if (!renderTerrariumTiles(tiles, options, &histogram, error))
        return false;
    m_samples = histogram.values;
    {
        // Shows the range actually used. Unblocked, these writes would go through setManualRange,
        // turn an automatic range into a manual one and request yet another render.
        const QSignalBlocker lo(m_colour->minimumSpin);
        const QSignalBlocker hi(m_colour->maximumSpin);
        m_colour->minimumSpin->setValue(histogram.low);
        m_colour->maximumSpin->setValue(histogram.high);
    }
    const QColor base = palette().color(QPalette::Base);
    updateHistogramFromSamples(m_colour->histogram, m_samples, histogram.colours, histogram.low, histogram.high, base,
                               base, options.equalised);
    return true;
}

// Drops the samples together with the histogram so the two cannot disagree. Palette, range boxes
// and manual range stay as they are.
void TerrariumDisplayPanel::clearElevationValues()
{
    m_samples.clear();
    m_colour->histogram->clearWithMessage(tr("No elevation tiles loaded"));
}

// Making a source available also switches the display on, and either value discards the manual
// range. Calling this after restoreState therefore loses the restored display switch and range.
// The check box is blocked, so the switch itself requests no tiles and the caller has to render.
void TerrariumDisplayPanel::setSourceAvailable(bool available)
{
    setVisible(available);
    {
        const QSignalBlocker blocker(m_displayCheck);
        m_displayCheck->setChecked(available);
    }
    m_content->setEnabled(available);
    m_manualRange.reset();
    if (available)
        selectPalette(m_colour->paletteCombo->currentData(kLutStoredPathRole).toString());
    clearElevationValues();
}

// Refills the combo and selects the given stored path; an empty path is what the clear button
// passes. Requesting new tiles is left to the callers, since restoreState and setSourceAvailable
// must not do it.
void TerrariumDisplayPanel::selectPalette(const QString& path)
{
    populateLutCombo(m_colour->paletteCombo, lutDirectory(), path,
                     settings::AppSettings::instance().defaultSectionLut());
    updateLutComboToolTip(m_colour->paletteCombo);
}

void TerrariumDisplayPanel::browsePalette()
{
    const QString file = filedialogs::getOpenFileNameNative(this, tr("Select colour lookup table"), lutDirectory(),
                                               tr("Colour tables (*.csv *.lut *.txt);;All files (*)"));
    // An empty name means the dialog was cancelled, which changes nothing.
    if (file.isEmpty())
        return;
    // The file is read before it is selected: a table with fewer than two entries counts as
    // unreadable, and the current palette stays.
    if (readLutFile(file).size() > 1) {
        selectPalette(toStoredLutPath(file));
        emit tilesUpdateRequested();
        return;
    }
    QMessageBox::warning(this, tr("Colour mapping"), tr("Cannot read colour table %1.").arg(file));
}

// Shared by the range boxes, the histogram handles, the percentiles and the automatic range. It
// leaves the boxes alone; they are updated by the render that follows the signal.
void TerrariumDisplayPanel::setManualRange(double low, double high)
{
    m_manualRange = makeIncreasingRange(low, high);
    emit tilesUpdateRequested();
}

// Samples that the range buttons work on. While the histogram is focused, its view limits are
// passed to the filter, so the same percentile can give a narrower result than on the full set.
QList<double> TerrariumDisplayPanel::rangeValues() const
{
    double low = 0.0;
    double high = 0.0;
    const bool focus = m_colour->histogram->focusViewRange(low, high);
    return filterValuesToRange(m_samples, focus, low, high);
}

void TerrariumDisplayPanel::applyPercentile(double percentage)
{
    // 100 percent means no clipping, so the manual range is removed instead of being fixed at the
    // present extremes, and the range can follow the tiles of later renders.
    if (percentage >= 100.0) {
        m_manualRange.reset();
        emit tilesUpdateRequested();
        return;
    }
    // When no range can be computed, the current one stays and no tiles are requested.
    if (const auto range = computeCentralPercentileRange(rangeValues(), percentage))
        setManualRange(range->first, range->second);
}

// Falls back in steps: a chosen percentile, else 100, then the plain range of the values if the
// percentile gives none. Unlike applyPercentile with 100, the result is always stored as a manual
// range, so it stays fixed for later tiles.
void TerrariumDisplayPanel::applyAutoRange()
{
    const QList<double> values = rangeValues();
    const double p = chooseAutoPercentile(values).value_or(100.0);
    std::optional<ValueRange> range = computeCentralPercentileRange(values, p);
    if (!range)
        range = computeValueRange(values);
    if (range)
        setManualRange(range->first, range->second);
}

QVariantMap TerrariumDisplayPanel::saveState() const
{
    QVariantMap s;
    s.insert(QStringLiteral("display"), m_displayCheck->isChecked());
    s.insert(QStringLiteral("lut"), m_colour->paletteCombo->currentData(kLutStoredPathRole).toString());
    s.insert(QStringLiteral("invert"), m_colour->invertCheck->isChecked());
    s.insert(QStringLiteral("equalized"), m_colour->histogramRadio->isChecked());
    s.insert(QStringLiteral("shade"), m_shadeCheck->isChecked());
    s.insert(QStringLiteral("azimuth"), m_azimuth->value());
    s.insert(QStringLiteral("elevation"), m_elevation->value());
    // The bounds are written only for a manual range; their absence is what tells restoreState to
    // stay automatic.
    if (m_manualRange) {
        s.insert(QStringLiteral("min"), m_manualRange->first);
        s.insert(QStringLiteral("max"), m_manualRange->second);
    }
    // These keys share one map with the names above, so a new row in kAdvancedShades must not
    // reuse one of them.
    for (int i = 0; i < m_advanced.size(); ++i)
        s.insert(QLatin1String(kAdvancedShades[i].key), m_advanced[i]->value());
    return s;
}

// Missing entries take defaults: display on, linear colours, no inversion, no shading, direction
// 45/45. The owner has to render afterwards, because no request is emitted.
void TerrariumDisplayPanel::restoreState(const QVariantMap& state)
{
    // Silences only the panel's own signals. Handlers of the child widgets would still run, hence
    // the further blockers below.
    const QSignalBlocker self(this);
    const bool display = state.value(QStringLiteral("display"), true).toBool();
    {
        const QSignalBlocker blocker(m_displayCheck);
        m_displayCheck->setChecked(display);
    }
    m_content->setEnabled(display);
    selectPalette(state.value(QStringLiteral("lut")).toString());
    {
        const QSignalBlocker invert(m_colour->invertCheck);
        const QSignalBlocker linear(m_colour->linearRadio);
        const QSignalBlocker histogram(m_colour->histogramRadio);
        m_colour->invertCheck->setChecked(state.value(QStringLiteral("invert"), false).toBool());
        const bool equalised = state.value(QStringLiteral("equalized"), false).toBool();
        m_colour->histogramRadio->setChecked(equalised);
        // Both radios are set because Qt does not uncheck the selected button of an exclusive
        // group through setChecked(false); going back to linear works by checking the linear one.
        m_colour->linearRadio->setChecked(!equalised);
    }
    m_manualRange.reset();
    const std::optional<double> low = finiteNumber(state.value(QStringLiteral("min")));
    const std::optional<double> high = finiteNumber(state.value(QStringLiteral("max")));
    // Both bounds must be present and strictly increasing. A stored 200 to 50 or 10 to 10 is
    // ignored, not swapped or widened, and the range stays automatic.
    if (low && high && *low < *high) {
        const QSignalBlocker lo(m_colour->minimumSpin);
        const QSignalBlocker hi(m_colour->maximumSpin);
        m_colour->minimumSpin->setValue(*low);
        m_colour->maximumSpin->setValue(*high);
        // Uses the stored numbers rather than reading the boxes back, since a spin box rounds to
        // its decimals and clamps to its limits.
        m_manualRange = std::make_pair(*low, *high);
    }
    const QSignalBlocker shade(m_shadeCheck);
    m_shadeCheck->setChecked(state.value(QStringLiteral("shade"), false).toBool());
    {
        const QSignalBlocker a(m_azimuth);
        const QSignalBlocker e(m_elevation);
        // A stored direction is not snapped to 5 degrees, so 47 stays 47, but setValue clamps it
        // to the box's limits: an elevation of 120 becomes 90.
        m_azimuth->setValue(storedNumber(state, QStringLiteral("azimuth"), 45.0));
        m_elevation->setValue(storedNumber(state, QStringLiteral("elevation"), 45.0));
    }
    // The blocked boxes did not pass their values on, so the pad is updated by hand.
    m_pad->setDirection(m_azimuth->value(), m_elevation->value());
    for (int i = 0; i < m_advanced.size(); ++i) {
        const QSignalBlocker blocker(m_advanced[i]);
        // A state saved without one of these keys gets that row's default, for example 0.88 for
        // gamma.
        m_advanced[i]->setValue(storedNumber(state, QLatin1String(kAdvancedShades[i].key), kAdvancedShades[i].fallback));
    }
}

}  // namespace ui
