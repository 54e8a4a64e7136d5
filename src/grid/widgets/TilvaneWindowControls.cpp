// The grid window's Sun shading, Navigation and Overlays sections and the sun controls' two-speed
// refresh: a quick reduced-size preview while the user drags or types, a full render once the
// input settles.

#include "grid/widgets/TilvaneWindow.h"

#include "grid/widgets/GridWindowHelpers.h"
#include "gridrecord/GridShading.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/SunDirectionPad.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "views/TerrariumRendering.h"
#include "views/widgets/PlanMapSpatialOverlays.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// The least time, in milliseconds, the sun direction must stay unchanged before the full render.
// Each change restarts the wait, so changes at 0, 50 and 100 ms lead to one full render at about
// 280 ms.
constexpr int kSettleMs = 180;
// Passed to refreshShadedViews() as maxSide for previews; the full-size calls pass 0 there.
constexpr int kPreviewSide = 512;

// The advanced values "Reset advanced settings" restores, whatever the stored defaults are.
ui::SunShadingSettings builtInAdvanced()
{
    // Value-initialising gives the struct's own member defaults. Relief and snow cap open from the
    // stored defaults instead, so a reset can move those two to values other than the ones the
    // section started with.
    return ui::SunShadingSettings{};
}

// Builds a margin-free row and hands its layout back through the out pointer. The row has a parent
// but sits in no layout yet, so the caller has to add it to one.
QWidget* hRow(QWidget* parent, QHBoxLayout** layout, int spacing)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    *layout = h;
    return w;
}

// The value goes in last because the box clamps and rounds it to whatever range and decimals it
// has at that moment: with a range of 0 to 90, a stored 120 becomes 90.
QDoubleSpinBox* spin(QWidget* parent, double lo, double hi, int decimals, double step, double value)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(lo, hi);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setValue(value);
    return box;
}

// A labelled row whose label, row and box share one tool tip.
void addSpinRow(QVBoxLayout* column, const QString& label, QDoubleSpinBox* box, const QString& toolTip)
{
    QHBoxLayout* h = nullptr;
    // The row's parent is the widget the column is installed on, so the column must already belong
    // to a widget when this is called.
    QWidget* r = hRow(column->parentWidget(), &h, 6);
    auto* text = new QLabel(label, r);
    text->setBuddy(box);
    // The box was created under another parent; it moves into the row so that it lives and is
    // destroyed with the label beside it.
    box->setParent(r);
    h->addWidget(text);
    h->addWidget(box, 1);
    for (QWidget* w : {static_cast<QWidget*>(text), r, static_cast<QWidget*>(box)})
        w->setToolTip(toolTip);
    column->addWidget(r);
}

// Changes a box without running its valueChanged handlers. Neither m_sunShading nor the direction
// pad follows by itself, so callers update them afterwards.
void setQuietly(QDoubleSpinBox* box, double value)
{
    const QSignalBlocker block(box);
    box->setValue(value);
}

// The window's own overlay list, its files read as they are (the standalone window has no
// project reference to draw them in).
class OwnOverlaySource final : public planmap::SpatialOverlaySource {
public:
    // Adapts the overlay model to the interface the map overlays read. It keeps no copy of the
    // entries: reads go straight to the model, and the model's signals are passed on as this
    // object's own.
    OwnOverlaySource(core::SpatialOverlayModel* model, QObject* parent)
        : planmap::SpatialOverlaySource(parent), m_model(model)
    {
        connect(model, &core::SpatialOverlayModel::entriesReset, this, &SpatialOverlaySource::entriesReset);
        connect(model, &core::SpatialOverlayModel::entryChanged, this, &SpatialOverlaySource::entryChanged);
    }
    // The guarded pointer turns null when the model is destroyed, after which the list reads as
    // empty instead of touching a dead object.
    QList<planmap::SpatialOverlayEntry> entries() const override { return m_model ? m_model->entries() : QList<planmap::SpatialOverlayEntry>(); }
    // An empty reason marks the entry merely unavailable; a non-empty one marks it unreadable and
    // stores the reason. Returns false once the model is gone, otherwise whatever the model
    // answers.
    bool markEntryUnavailable(int index, const QString& reason) override
    {
        return m_model
               && (reason.isEmpty() ? m_model->setEntryAvailable(index, false) : m_model->setEntryUnreadable(index, reason));
    }
    QString targetReference() const override { return {}; }

private:
    QPointer<core::SpatialOverlayModel> m_model;
};

// Stores an overlay switch in the project scope, so the choice belongs to the project and not to
// the user's general settings.
void writeProjectSwitch(const char* key, bool on)
{
    settings::AppSettings::instance().io().setValue(settings::Scope::Project, QString::fromLatin1(key), on);
}

}  // namespace

// Creates every sun control, fills it with its opening value and only then connects it, so
// building the section starts no render. The connections at the end are order-sensitive, and the
// final sync copies the opening values into m_sunShading.
ui::CollapsiblePanel* TilvaneWindow::buildShadingSection(QWidget* parent)
{
    // Two sources feed the opening values: stored settings give the enable state, direction,
    // relief and snow cap, while strength, ambient, gamma and vibrance start from the built-in
    // ones.
    const grid::SunShadeDefaults defaults =
        grid::readSunShadeDefaults([this](const QString& key) { return settingValue(key); });
    const ui::SunShadingSettings advanced = builtInAdvanced();

    m_sunShadePanel = new ui::CollapsiblePanel(QStringLiteral("Sun shading"), parent);
    m_sunShadePanel->setObjectName(QStringLiteral("TilvaneSunShadePanel"));
    m_sunShadePanel->contentLayout()->setContentsMargins(0, 0, 0, 0);
    m_sunShadePanel->contentLayout()->setSpacing(6);
    QHBoxLayout* columns = nullptr;
    QWidget* body = hRow(m_sunShadePanel->contentWidget(), &columns, 8);
    auto* leftHost = new QWidget(body);
    auto* left = new QVBoxLayout(leftHost);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(6);
    auto* rightHost = new QWidget(body);
    auto* right = new QVBoxLayout(rightHost);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    columns->addWidget(leftHost, 1);
    columns->addWidget(rightHost, 1);

    m_sunShadeEnableCheck = new QCheckBox(QStringLiteral("Enable sun shading"), leftHost);
    m_sunShadeEnableCheck->setObjectName(QStringLiteral("TilvaneSunShadeEnable"));
    m_sunShadeEnableCheck->setToolTip(QStringLiteral("Turn hillshade blending on or off for the current grid.\nDefault: Off"));
    // Both flags must be true. With the panel hidden but shading stored as enabled, the box starts
    // unchecked, so shading is not left on while its only switch here is out of sight.
    m_sunShadeEnableCheck->setChecked(defaults.panelVisible && defaults.enabled);
    left->addWidget(m_sunShadeEnableCheck);

    m_sunAzimuthSpin = new ui::SunAzimuthSpinBox(leftHost);
    m_sunAzimuthSpin->setRange(0.0, 360.0);
    m_sunAzimuthSpin->setDecimals(0);
    m_sunAzimuthSpin->setSingleStep(5.0);
    // Wrapping lets the arrows carry on past north instead of stopping at 0 or 360. Elevation has
    // no such wrap and stops at 0 and 90.
    m_sunAzimuthSpin->setWrapping(true);
    m_sunAzimuthSpin->setValue(defaults.azimuth);
    m_sunAzimuthSpin->setObjectName(QStringLiteral("TilvaneSunAzimuth"));
    m_sunElevationSpin = spin(leftHost, 0.0, 90.0, 0, 5.0, defaults.elevation);
    m_sunElevationSpin->setObjectName(QStringLiteral("TilvaneSunElevation"));
    const QString degree = QStringLiteral("\u00b0");
    addSpinRow(left, QStringLiteral("Azimuth (\u00b0)"), m_sunAzimuthSpin,
               grid::spinBoxRangeToolTip(
                   QStringLiteral("Compass direction of incoming light (0\u00b0/360\u00b0 = north, 90\u00b0 = east)."),
                   m_sunAzimuthSpin, degree));
    addSpinRow(left, QStringLiteral("Elevation (\u00b0)"), m_sunElevationSpin,
               grid::spinBoxRangeToolTip(
                   QStringLiteral("Sun height angle above the horizon; lower values emphasise relief."),
                   m_sunElevationSpin, degree));

    auto* advancedPanel = new ui::CollapsiblePanel(QStringLiteral("Advanced"), leftHost);
    advancedPanel->setExpanded(false);
    advancedPanel->contentLayout()->setContentsMargins(0, 0, 0, 0);
    advancedPanel->contentLayout()->setSpacing(6);
    QWidget* adv = advancedPanel->contentWidget();
    m_sunStrengthSpin = spin(adv, 0.0, 1.0, 2, 0.05, advanced.strength);
    m_sunAmbientSpin = spin(adv, 0.0, 1.0, 2, 0.05, advanced.ambient);
    m_sunReliefSpin = spin(adv, 1.0, 100.0, 0, 1.0, defaults.verticalExaggeration);
    m_sunGammaSpin = spin(adv, 0.6, 1.2, 2, 0.02, advanced.gamma);
    m_sunVibranceSpin = spin(adv, 0.0, 0.6, 2, 0.02, advanced.vibrance);
    m_sunSnowCapSpin = spin(adv, 0.0, 100.0, 0, 5.0, defaults.snowCap);
    m_sunSnowCapSpin->setObjectName(QStringLiteral("sunShadeSnowCapSpin"));
    m_sunSnowCapSpin->setSuffix(QStringLiteral("%"));
    // Qt shows the special text when the box is at its minimum, so 0 reads "Off" and 20 reads
    // "20%".
    m_sunSnowCapSpin->setSpecialValueText(QStringLiteral("Off"));
    // The boxes are stored here by pointer, so they must all exist before this table. Snow cap is
    // left out because it already has its object name and its tool tip is not built by the range
    // helper.
    const std::tuple<const char*, QDoubleSpinBox*, const char*, const char*> rows[] = {
        {"Strength", m_sunStrengthSpin, "TilvaneSunStrength", "Overall blend strength of sun shading over the colour image."},
        {"Ambient", m_sunAmbientSpin, "TilvaneSunAmbient", "Base ambient light level; higher values soften shadow contrast."},
        {"Relief", m_sunReliefSpin, "TilvaneSunRelief",
         "Adjusts relief and contrast relative to the automatically scaled grid gradients."},
        {"Shading gamma", m_sunGammaSpin, "TilvaneSunGamma", "Adjusts the contrast of highlights and shadows."},
        {"Vibrance", m_sunVibranceSpin, "TilvaneSunVibrance",
         "Additional colour vibrance after shading to recover muted tones."},
    };
    for (const auto& [label, box, name, description] : rows) {
        box->setObjectName(QString::fromLatin1(name));
        addSpinRow(advancedPanel->contentLayout(), QString::fromLatin1(label), box,
                   grid::spinBoxRangeToolTip(QString::fromLatin1(description), box, QString()));
    }
    addSpinRow(advancedPanel->contentLayout(), QStringLiteral("Snow cap"), m_sunSnowCapSpin,
               QStringLiteral("Blend the high end of the palette towards white with a curved fade. Inverting the "
                              "palette moves the cap to the low-value end. 0 disables it; try 20%. Applies while sun "
                              "shading is enabled."));
    m_resetAdvancedSunShadeButton = new QPushButton(QStringLiteral("Reset advanced settings"), adv);
    m_resetAdvancedSunShadeButton->setObjectName(QStringLiteral("resetAdvancedSunShadeButton"));
    m_resetAdvancedSunShadeButton->setToolTip(
        QStringLiteral("Restore strength, ambient, relief, gamma, vibrance and snow cap defaults. Keep the sun "
                       "direction and enable state unchanged."));
    advancedPanel->contentLayout()->addWidget(m_resetAdvancedSunShadeButton);
    left->addWidget(advancedPanel);

    m_sunDirectionPad = new ui::SunDirectionPadWidget(rightHost);
    m_sunDirectionPad->setObjectName(QStringLiteral("TilvaneSunDirectionPad"));
    m_sunDirectionPad->setMinimumSize(120, 120);
    m_sunDirectionPad->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_sunDirectionPad->setMouseTracking(true);
    right->addWidget(m_sunDirectionPad, 1);
    m_sunShadePanel->contentLayout()->addWidget(body);

    // The handlers go on after the setValue() and setChecked() calls above; connected earlier,
    // those calls would already run them while the pad was still missing.
    connect(m_sunShadeEnableCheck, &QCheckBox::toggled, this, &TilvaneWindow::handleSunShadingToggled);
    connect(m_sunAzimuthSpin, &QDoubleSpinBox::valueChanged, this, &TilvaneWindow::handleSunAzimuthChanged);
    connect(m_sunElevationSpin, &QDoubleSpinBox::valueChanged, this, &TilvaneWindow::handleSunElevationChanged);
    for (QDoubleSpinBox* box : {m_sunStrengthSpin, m_sunAmbientSpin, m_sunReliefSpin, m_sunGammaSpin, m_sunVibranceSpin})
        connect(box, &QDoubleSpinBox::valueChanged, this, &TilvaneWindow::handleSunShadingParameterChanged);
    // Snow cap skips the preview and settle timers and redraws at full size on each change. With
    // shading off the value is only stored, ready for when it is switched on.
    connect(m_sunSnowCapSpin, &QDoubleSpinBox::valueChanged, this, [this] {
        syncSunShadingFromControls();
        if (m_sunShadeEnableCheck->isChecked())
            reshadeOrRender();
    });
    connect(m_resetAdvancedSunShadeButton, &QPushButton::clicked, this, &TilvaneWindow::resetAdvancedSunShading);
    // Connected after the snapping handlers, so the pad shows the snapped values.
    const auto followSpins = [this] {
        m_sunDirectionPad->setDirection(m_sunAzimuthSpin->value(), m_sunElevationSpin->value());
    };
    // The panel is the context object because the lambda uses its child widgets; the connection
    // ends when the panel is destroyed.
    connect(m_sunAzimuthSpin, &QDoubleSpinBox::valueChanged, m_sunShadePanel, followSpins);
    connect(m_sunElevationSpin, &QDoubleSpinBox::valueChanged, m_sunShadePanel, followSpins);
    m_sunDirectionPad->directionChanged = [this](int azimuth, int elevation) {
        handleSunDirectionPadChanged(azimuth, elevation);
    };
    // Letting go of the pad ends the drag, so a waiting full render need not sit out the rest of
    // the settle time.
    m_sunDirectionPad->released = [this] { flushSunShadingRefresh(); };
    followSpins();

    m_sunShadePanel->setVisible(defaults.panelVisible);
    m_sunShadePanel->setToolTip(QStringLiteral("Apply hillshade-style relief using sun azimuth/elevation."));
    // No handler has run yet, so without this call m_sunShading would still hold its earlier
    // values and the first render would ignore the controls.
    syncSunShadingFromControls();
    return m_sunShadePanel;
}

// Once built, the controls are the authority and m_sunShading is a copy taken from them. The
// enable box stands for the whole set, since one function creates them all; before that the stored
// settings are left as they are.
void TilvaneWindow::syncSunShadingFromControls()
{
    if (!m_sunShadeEnableCheck)
        return;
    ui::SunShadingSettings& s = *m_sunShading;
    s.enabled = m_sunShadeEnableCheck->isChecked();
    s.azimuth = m_sunAzimuthSpin->value();
    s.elevation = m_sunElevationSpin->value();
    s.strength = m_sunStrengthSpin->value();
    s.ambient = m_sunAmbientSpin->value();
    s.relief = m_sunReliefSpin->value();
    s.gamma = m_sunGammaSpin->value();
    s.vibrance = m_sunVibranceSpin->value();
    s.snowCap = m_sunSnowCapSpin->value();
}

// Loads a complete set of settings without starting a render; a caller that wants the change on
// screen must refresh afterwards, as resetAdvancedSunShading() does.
void TilvaneWindow::applySunShadingSettings(const ui::SunShadingSettings& sun)
{
    // With no controls yet, the settings are stored exactly as given, without the snapping and
    // range limits the boxes would apply.
    if (!m_sunShadeEnableCheck) {
        *m_sunShading = sun;
        return;
    }
    {
        // Blocked because setChecked() would otherwise run handleSunShadingToggled() and render in
        // the middle of the update. The inner scope releases the block before the pad is updated.
        const QSignalBlocker block(m_sunShadeEnableCheck);
        setQuietly(m_sunStrengthSpin, sun.strength);
        setQuietly(m_sunAmbientSpin, sun.ambient);
        setQuietly(m_sunReliefSpin, sun.relief);
        setQuietly(m_sunGammaSpin, sun.gamma);
        setQuietly(m_sunVibranceSpin, sun.vibrance);
        setQuietly(m_sunSnowCapSpin, sun.snowCap);
        setQuietly(m_sunAzimuthSpin, grid::snapToStep(sun.azimuth, 5.0, 0.0, 360.0));
        setQuietly(m_sunElevationSpin, grid::snapToStep(sun.elevation, 5.0, 0.0, 90.0));
        m_sunShadeEnableCheck->setChecked(sun.enabled);
    }
    // The boxes changed silently, so the slots that normally keep the pad in step did not run.
    m_sunDirectionPad->setDirection(m_sunAzimuthSpin->value(), m_sunElevationSpin->value());
    // Reads the values back from the boxes, so m_sunShading holds the snapped, clamped and rounded
    // numbers the user sees and not the ones passed in.
    syncSunShadingFromControls();
}

// Tries the cheaper way first, swapping new full-size pictures into the existing views. When that
// updates no view, for example in the grouped layout or with shading off, it rebuilds through
// renderVisibleGrids().
void TilvaneWindow::reshadeOrRender()
{
    if (!refreshShadedViews(0, true))
        renderVisibleGrids();
}

void TilvaneWindow::handleSunShadingToggled()
{
    // Copies the new state first, because the render below works from the stored settings.
    syncSunShadingFromControls();
    // The render below already shows the latest direction, so a pending preview or settle pass
    // would only repeat the work. The timers are null until the first scheduled refresh.
    for (QTimer* timer : {m_sunPreviewTimer, m_sunSettleTimer})
        if (timer)
            timer->stop();
    // Goes straight to the full render: refreshShadedViews() refuses to run with shading off, so
    // it could not take the shading away again.
    if (m_currentIndex >= 0 && m_currentIndex < m_records.size())
        renderVisibleGrids();
}

// Snaps a typed or stepped value to 5 degrees, stores it and queues a refresh. Typing 47, for
// instance, leaves 45 in the box.
void TilvaneWindow::handleSunAzimuthChanged(double value)
{
    if (m_sunAzimuthSpin) {
        const double snapped = grid::snapToStep(value, 5.0, 0.0, 360.0);
        // The tolerance absorbs floating-point noise, and the quiet write keeps the correction
        // from calling this handler a second time.
        if (std::abs(snapped - value) > 0.1)
            setQuietly(m_sunAzimuthSpin, snapped);
    }
    syncSunShadingFromControls();
    scheduleSunShadingRefresh();
}

// Works like the azimuth handler, with 90 as the upper limit.
void TilvaneWindow::handleSunElevationChanged(double value)
{
    if (m_sunElevationSpin) {
        const double snapped = grid::snapToStep(value, 5.0, 0.0, 90.0);
        if (std::abs(snapped - value) > 0.1)
            setQuietly(m_sunElevationSpin, snapped);
    }
    syncSunShadingFromControls();
    scheduleSunShadingRefresh();
}

// These settings skip the two-speed path and are redrawn at full size on every change. With
// shading off or no valid current record, the value is stored but nothing is drawn.
void TilvaneWindow::handleSunShadingParameterChanged()
{
    syncSunShadingFromControls();
    if (m_sunShadeEnableCheck && m_sunShadeEnableCheck->isChecked() && m_currentIndex >= 0
        && m_currentIndex < m_records.size())
        reshadeOrRender();
}

// Takes the pad's direction into the boxes. Both are written silently, so one pad movement queues
// one refresh and not one for each angle.
void TilvaneWindow::handleSunDirectionPadChanged(int azimuth, int elevation)
{
    if (!m_sunDirectionPad)
        return;
    const double a = grid::snapToStep(azimuth, 5.0, 0.0, 360.0);
    const double e = grid::snapToStep(elevation, 5.0, 0.0, 90.0);
    // Gives the snapped angles back to the pad, so its marker agrees with the boxes and not with
    // the raw pointer position.
    m_sunDirectionPad->setDirection(a, e);
    // Many small movements land on the same 5-degree step. Leaving here keeps them from restarting
    // the settle timer, which would hold back the full render although nothing had changed.
    if (std::abs(m_sunAzimuthSpin->value() - a) <= 0.1 && std::abs(m_sunElevationSpin->value() - e) <= 0.1)
        return;
    setQuietly(m_sunAzimuthSpin, a);
    setQuietly(m_sunElevationSpin, e);
    syncSunShadingFromControls();
    scheduleSunShadingRefresh();
}

// Starts from the built-in values and puts the current enable state and direction back on top. The
// silent apply followed by one redraw avoids a separate render for each of the six boxes.
void TilvaneWindow::resetAdvancedSunShading()
{
    if (!m_sunShadeEnableCheck)
        return;
    ui::SunShadingSettings sun = builtInAdvanced();
    sun.enabled = m_sunShadeEnableCheck->isChecked();
    sun.azimuth = m_sunAzimuthSpin->value();
    sun.elevation = m_sunElevationSpin->value();
    applySunShadingSettings(sun);
    reshadeOrRender();
}

// Queues the quick preview and restarts the wait for the full render. Without shading or a valid
// current record there is nothing to redraw, so no timer is started.
void TilvaneWindow::scheduleSunShadingRefresh()
{
    if (!m_sunShadeEnableCheck || !m_sunShadeEnableCheck->isChecked() || m_currentIndex < 0
        || m_currentIndex >= m_records.size())
        return;
    // Both timers are created together on first use, so wherever the preview timer exists the
    // settle timer does too.
    if (!m_sunPreviewTimer) {
        m_sunPreviewTimer = new QTimer(this);
        m_sunPreviewTimer->setSingleShot(true);
        // A zero interval fires once control is back in the event loop, so several changes made
        // before that share one preview.
        m_sunPreviewTimer->setInterval(0);
        connect(m_sunPreviewTimer, &QTimer::timeout, this, &TilvaneWindow::handleSunShadingPreviewTimeout);
        m_sunSettleTimer = new QTimer(this);
        m_sunSettleTimer->setSingleShot(true);
        m_sunSettleTimer->setInterval(kSettleMs);
        connect(m_sunSettleTimer, &QTimer::timeout, this, &TilvaneWindow::handleSunShadingSettleTimeout);
    }
    // A positive delay means no preview: a queued one is dropped and only the full render remains.
    // With a delay of 0 the settle wait is 180 ms, with 400 it is 400 ms.
    const int delay = sunShadingDelay();
    if (delay > 0)
        m_sunPreviewTimer->stop();
    else if (!m_sunPreviewTimer->isActive())
        m_sunPreviewTimer->start();
    m_sunSettleTimer->start(std::max(delay, kSettleMs));
}

// Brings a waiting full render forward. If none is pending, for example after a click that changed
// no angle, it does nothing.
void TilvaneWindow::flushSunShadingRefresh()
{
    if (!m_sunSettleTimer || !m_sunSettleTimer->isActive())
        return;
    m_sunPreviewTimer->stop();
    // Starting with 0 instead of calling the handler lets the pad finish its release first. It
    // also leaves 0 as the timer's interval, so every later start has to pass its own time.
    m_sunSettleTimer->start(0);
}

void TilvaneWindow::handleSunShadingPreviewTimeout()
{
    // Checked again because the record list or the selection may have changed between scheduling
    // and firing.
    if (!m_sunShadeEnableCheck || !m_sunShadeEnableCheck->isChecked() || m_currentIndex < 0
        || m_currentIndex >= m_records.size())
        return;
    const int delay = sunShadingDelay();
    // The delay may have become positive since the preview was queued. The preview is then given
    // up and the settle timer alone brings the picture up to date.
    if (delay > 0) {
        m_sunSettleTimer->start(delay);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    // refreshShadedViews() does not handle the grouped layout, so there the preview is an ordinary
    // full render.
    if (m_layoutMode == grid::LayoutGrouped)
        renderVisibleGrids();
    else
        refreshShadedViews(kPreviewSide, false);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // Keeps the slowest preview so far, in milliseconds; a faster one does not lower it.
    // 25,000,000 ns counts as 25 ms.
    if (ms > m_observedPreviewMs)
        m_observedPreviewMs = ms;
    // Drawing the preview blocked the event loop while the settle time ran on. After a 150 ms
    // preview only 30 of the 180 ms would be left, so the wait begins again. A timer that is not
    // running stays stopped.
    if (m_sunSettleTimer->isActive())
        m_sunSettleTimer->start(std::max(kSettleMs, sunShadingDelay()));
}

void TilvaneWindow::handleSunShadingSettleTimeout()
{
    // A preview still queued would otherwise fire after this and put a reduced picture over the
    // full one.
    if (m_sunPreviewTimer)
        m_sunPreviewTimer->stop();
    if (!m_sunShadeEnableCheck || !m_sunShadeEnableCheck->isChecked() || m_currentIndex < 0
        || m_currentIndex >= m_records.size())
        return;
    if (!refreshShadedViews(0, false))
        renderVisibleGrids();
}

// Reshades the visible records and swaps the pictures into their views, leaving the views
// themselves in place. A maxSide of 0 means full size, and withVisuals also reapplies the record's
// other visuals. Returns true if at least one view got a new picture; on false, callers that need
// a finished result fall back to renderVisibleGrids().
bool TilvaneWindow::refreshShadedViews(int maxSide, bool withVisuals)
{
    if (!m_sunShadeEnableCheck || !m_sunShadeEnableCheck->isChecked() || m_layoutMode == grid::LayoutGrouped
        || m_mapViews.isEmpty() || m_viewRecordIndex.isEmpty())
        return false;
    syncSunShadingFromControls();
    if (!m_sunShading->enabled)
        return false;
    // The work for one record: its inputs are prepared on the calling thread, and the worker fills
    // in the image. normals stays null for full-size pictures.
    struct Shaded {
        int index = -1;
        QList<QRgb> table;
        QImage image;
        grid::ShadedNormalCache* normals = nullptr;
    };
    std::vector<Shaded> jobs;
    // Pairs each view with a position in jobs. A pointer would not do, as jobs can reallocate
    // while it is still growing.
    std::vector<std::pair<heatmap::PlanMapRasterWidget*, std::size_t>> targets;
    // Views and record indexes are matched by position; taking the shorter length keeps both
    // lookups in range if the lists differ.
    const qsizetype n = std::min(m_mapViews.size(), m_viewRecordIndex.size());
    for (qsizetype i = 0; i < n; ++i) {
        heatmap::PlanMapRasterWidget* view = m_mapViews[i];
        const int index = m_viewRecordIndex[i];
        if (!view || view->isHidden() || index < 0 || index >= m_records.size())
            continue;
        const GridRecord& record = m_records[index];
        // Records that are not loaded, are plain image rasters or have no cells offer nothing to
        // shade, so their views keep the picture they have.
        if (!record.loaded || record.imageRaster || record.cells.size() == 0)
            continue;
        // A record shown in several views is shaded once. Views on records 3, 5 and 3 give two
        // jobs and the targets 0, 1 and 0.
        const auto same = std::find_if(jobs.begin(), jobs.end(), [index](const Shaded& j) { return j.index == index; });
        // Taken before the push, because push_back may invalidate the iterator. When nothing
        // matched, it equals the old size, which is exactly where the new job lands.
        const auto job = std::size_t(same - jobs.begin());
        if (job == jobs.size())
            jobs.push_back({index, colourTableForRecord(record, true), {}, nullptr});
        targets.emplace_back(view, job);
    }
    // A preview keeps what the sun does not change for the next tick; full-size pictures do not.
    std::unordered_map<int, grid::ShadedNormalCache> kept;
    for (Shaded& job : jobs) {
        if (maxSide <= 0)
            continue;
        // Keyed by record id and not by list position, so a cache is still found for its record if
        // positions shift between two previews.
        const int id = m_records[job.index].recordId;
        const auto found = m_shadedNormals.find(id);
        auto& entry = kept[id];
        if (found != m_shadedNormals.end())
            entry = std::move(found->second);
        // Pointers to unordered_map elements survive later insertions, so this one stays valid
        // while further records are added. The caches of records not drawn this time are not moved
        // over and are dropped below.
        job.normals = &entry;
    }
    // The views' pictures are shaded side by side (each on its rows' threads too): one wait for
    // all of them instead of one per view. Each touches only its own record.
    const ui::SunShadingSettings sun = *m_sunShading;
    // Runs on several threads at once. Each call writes only to its own job, and all of them read
    // the same local copy of the settings.
    const auto shade = [this, &sun, maxSide](Shaded& job) {
        job.image = grid::renderShadedRecordImage(&m_records[job.index], job.table, sun, maxSide, job.normals);
    };
    // The calling thread takes the first job and helpers take the others, so four records need
    // three extra threads and a single record needs none. jobs must not grow from here on, since
    // the threads hold references into it.
    std::vector<std::thread> helpers;
    for (std::size_t j = 1; j < jobs.size(); ++j)
        helpers.emplace_back(shade, std::ref(jobs[j]));
    if (!jobs.empty())
        shade(jobs.front());
    // Every helper must be joined before the images are read and before the locals it refers to go
    // away; destroying a std::thread that is still joinable ends the program.
    for (std::thread& t : helpers)
        t.join();
    // Kept only between the previews of one sun drag: the full-size picture that ends it lets go.
    if (maxSide > 0)
        m_shadedNormals = std::move(kept);
    else
        m_shadedNormals.clear();
    bool refreshed = false;
    for (const auto& [view, j] : targets) {
        const Shaded& job = jobs[j];
        // A failed picture leaves the view's old one in place. If all of them fail, the function
        // returns false.
        if (job.image.isNull())
            continue;
        const GridRecord& record = m_records[job.index];
        // The extents come from the record and not from the picture's pixel size, so a reduced
        // preview covers the same area as the full picture.
        view->setRasterImage(job.image, record.imageX0, record.imageX1, record.imageY0, record.imageY1,
                             record.rotationDegrees);
        if (withVisuals)
            applyRecordVisuals(m_records[job.index], view);
        view->setTitle(QString());
        refreshed = true;
    }
    return refreshed;
}

// Builds the zoom and reset buttons, plus the hover switch when the window is embedded.
ui::CollapsiblePanel* TilvaneWindow::buildNavigationPanel(QWidget* parent)
{
    auto* section = new ui::CollapsiblePanel(QStringLiteral("Navigation"), parent);
    section->setObjectName(QStringLiteral("TilvaneNavigationPanel"));
    section->contentLayout()->setContentsMargins(0, 0, 0, 0);
    section->contentLayout()->setSpacing(6);
    QHBoxLayout* h = nullptr;
    QWidget* r = hRow(section->contentWidget(), &h, 4);
    // The two zoom factors are inverses, 0.7 and about 1.43, so one step in and one step out
    // cancel. The 0.0 marks the button that resets the view instead of zooming.
    const std::tuple<const char*, const char*, const char*, double> buttons[] = {
        {"Zoom out", "TilvaneZoomOut", ":/app/icons/nav-zoom-out.svg", 1.0 / 0.7},
        {"Zoom in", "TilvaneZoomIn", ":/app/icons/nav-zoom-in.svg", 0.7},
        {"Reset view", "TilvaneReset", ":/app/icons/nav-fit.svg", 0.0},
    };
    for (const auto& [text, name, icon, factor] : buttons) {
        auto* b = new QToolButton(r);
        b->setAutoRaise(true);
        b->setToolTip(QString::fromLatin1(text));
        b->setObjectName(QString::fromLatin1(name));
        ui::applyThemedIcon(b, QString::fromLatin1(icon));
        // The factor is copied into the lambda by an init-capture, since it is a structured
        // binding that goes away with each turn of the loop.
        if (factor > 0.0)
            connect(b, &QToolButton::clicked, this, [this, f = factor] { zoomMainView(f); });
        else
            connect(b, &QToolButton::clicked, this, &TilvaneWindow::resetViewToGrids);
        h->addWidget(b);
    }
    h->addStretch(1);
    section->contentLayout()->addWidget(r);
    // The stored flag is applied before the connection is made, so building the box does not
    // trigger its own handler.
    if (m_options.embedded) {
        m_updateProfileOnHoverCheck = new QCheckBox(QStringLiteral("Update profile on hover"), section->contentWidget());
        m_updateProfileOnHoverCheck->setObjectName(QStringLiteral("TilvaneUpdateProfileOnHover"));
        m_updateProfileOnHoverCheck->setToolTip(
            QStringLiteral("When enabled, hovering the grid updates the linked profile station and cursor"));
        m_updateProfileOnHoverCheck->setChecked(m_updateProfileOnHover);
        connect(m_updateProfileOnHoverCheck, &QCheckBox::toggled, this, [this](bool on) { m_updateProfileOnHover = on; });
        section->contentLayout()->addWidget(m_updateProfileOnHoverCheck);
    }
    return section;
}

// Embedded windows get the full set of overlay switches, each saved with the project; a standalone
// window gets only the grid overlay box. The spatial file list and the drilling host follow in
// both cases.
ui::CollapsiblePanel* TilvaneWindow::buildOverlaysPanel(QWidget* parent)
{
    auto* section = new ui::CollapsiblePanel(QStringLiteral("Overlays"), parent);
    section->setObjectName(QStringLiteral("TilvaneOverlaysPanel"));
    section->contentLayout()->setContentsMargins(0, 0, 0, 0);
    section->contentLayout()->setSpacing(6);
    QWidget* host = section->contentWidget();
    if (m_options.embedded) {
        // Creates one switch and returns it through the out pointer. Its state is set here, before
        // the connections below, so opening the panel writes nothing back to the settings.
        const auto check = [&](QWidget* r, QHBoxLayout* h, QCheckBox** out, const char* text, const char* name,
                               const char* tip, bool on) {
            *out = new QCheckBox(QString::fromLatin1(text), r);
            (*out)->setObjectName(QString::fromLatin1(name));
            (*out)->setToolTip(QString::fromLatin1(tip));
            (*out)->setChecked(on);
            h->addWidget(*out);
        };
        QHBoxLayout* first = nullptr;
        QWidget* firstRow = hRow(host, &first, 8);
        check(firstRow, first, &m_flightPathCheck, "Flight path", "TilvaneShowFlightPath",
              "Draw the flight path lines behind each grid panel", m_showFlightPathOverlay);
        check(firstRow, first, &m_viewedRangesCheck, "Viewed station ranges", "TilvaneShowCurrentViewExtent",
              "Highlight visible station ranges and the visible portion of the grid probe line",
              m_showCurrentViewExtentOverlay);
        first->addStretch(1);
        QHBoxLayout* second = nullptr;
        QWidget* secondRow = hRow(host, &second, 8);
        check(secondRow, second, &m_annotationsCheck, "Annotations", "TilvaneShowAnnotations",
              "Draw annotation points from the shared annotation GeoPackage", m_showAnnotationsOverlay);
        check(secondRow, second, &m_annotationLabelsCheck, "Label", "TilvaneShowAnnotationLabels",
              "Draw annotation label text near annotation points", m_showAnnotationLabelsOverlay);
        second->addWidget(createGridOverlayCheckBox(secondRow));
        second->addStretch(1);
        section->contentLayout()->addWidget(firstRow);
        section->contentLayout()->addWidget(secondRow);

        // The flag changes before the sync, so the map widgets are updated with the new state; the
        // three handlers below keep the same order.
        connect(m_flightPathCheck, &QCheckBox::toggled, this, [this](bool on) {
            m_showFlightPathOverlay = on;
            writeProjectSwitch("tilvane/showFlightPathOverlay", on);
            syncOverlaysToMapWidgets();
        });
        connect(m_viewedRangesCheck, &QCheckBox::toggled, this, [this](bool on) {
            m_showCurrentViewExtentOverlay = on;
            // This switch is also kept in the application settings, besides the project value
            // written on the next line.
            settings::AppSettings::instance().setShowCurrentViewExtent(on);
            writeProjectSwitch("tilvane/showCurrentViewExtentOverlay", on);
            syncOverlaysToMapWidgets();
        });
        connect(m_annotationsCheck, &QCheckBox::toggled, this, [this](bool on) {
            m_showAnnotationsOverlay = on;
            writeProjectSwitch("tilvane/showAnnotationsOverlay", on);
            syncOverlaysToMapWidgets();
        });
        connect(m_annotationLabelsCheck, &QCheckBox::toggled, this, [this](bool on) {
            m_showAnnotationLabelsOverlay = on;
            writeProjectSwitch("tilvane/showAnnotationLabelsOverlay", on);
            syncOverlaysToMapWidgets();
        });
    } else {
        section->contentLayout()->addWidget(createGridOverlayCheckBox(host));
    }
    // Without a model there is no file list, and the rest of the section is built as usual.
    if (m_spatialOverlayModel) {
        m_spatialOverlayPanel = new ui::SpatialOverlayPanel(m_spatialOverlayModel, section);
        m_spatialOverlayPanel->setObjectName(QStringLiteral("TilvaneSpatialOverlayPanel"));
        // Only a standalone window accepts dropped files here, which is why the two tool tips
        // below differ.
        if (!m_options.embedded) {
            ui::installDropTarget(m_spatialOverlayPanel, section);
            m_spatialOverlayPanel->setDropTargetName(QStringLiteral("the Overlays panel"));
        }
        m_spatialOverlayPanel->setToolTip(
            m_options.embedded
                ? QStringLiteral("Spatial files drawn on every grid panel. The list is shared with the Plan Map overlays.")
                : QStringLiteral("Spatial files drawn on every grid panel. Use Add spatial file... or drop a vector file "
                                 "onto this Overlays panel. Drop onto the grid to load digitising paths."));
        section->contentLayout()->addWidget(m_spatialOverlayPanel);
    }
    // An empty container with its layout ready for content added later. It starts hidden so that
    // it takes no room until then.
    m_drillingPanelHost = new QWidget(host);
    m_drillingPanelHost->setObjectName(QStringLiteral("TilvaneDrillingPanelHost"));
    auto* drillingLayout = new QVBoxLayout(m_drillingPanelHost);
    drillingLayout->setContentsMargins(0, 0, 0, 0);
    m_drillingPanelHost->hide();
    section->contentLayout()->addWidget(m_drillingPanelHost);
    return section;
}

// Builds the rule editor and the export button. The rules are saved as they are typed, so there is
// no separate save step.
ui::CollapsiblePanel* TilvaneWindow::buildSectionExportPanel(QWidget* parent)
{
    auto* section = new ui::CollapsiblePanel(QStringLiteral("Section export"), parent);
    section->setObjectName(QStringLiteral("TilvaneSectionExportPanel"));
    section->contentLayout()->setContentsMargins(0, 0, 0, 0);
    section->contentLayout()->setSpacing(6);
    QWidget* host = section->contentWidget();
    for (const char* text : {"Export .sct/.stn sidecar files for all currently displayed grids.",
                             "Description rules (regex | label template)"}) {
        auto* label = new QLabel(QString::fromLatin1(text), host);
        label->setWordWrap(true);
        section->contentLayout()->addWidget(label);
    }
    auto* rules = new QPlainTextEdit(host);
    rules->setObjectName(QStringLiteral("TilvaneSectionExportRulesEdit"));
    rules->setTabChangesFocus(true);
    rules->setMinimumHeight(96);
    rules->setToolTip(QStringLiteral("One rule per line. Format: regex | template. Supports $1..$9 and ${U1}..${U9}."));
    const QString key = QStringLiteral("tilvane/sectionExport/descriptionRules");
    QString text = settingValue(key).toString();
    // Blank text, even if it is only spaces, is replaced by the default rules and stored at once.
    // A user who clears the box therefore finds the defaults again the next time the panel is
    // built.
    if (text.trimmed().isEmpty()) {
        text = grid::defaultDescriptionRules();
        setSettingValue(key, text);
    }
    // Filled before textChanged is connected, so loading the text does not write it straight back.
    rules->setPlainText(text);
    section->contentLayout()->addWidget(rules);
    connect(rules, &QPlainTextEdit::textChanged, this,
            [this, rules, key] { setSettingValue(key, rules->toPlainText()); });

    m_exportSectionsButton = new QPushButton(QStringLiteral("Export .sct for Displayed"), host);
    m_exportSectionsButton->setObjectName(QStringLiteral("TilvaneExportSections"));
    m_exportSectionsButton->setToolTip(QStringLiteral("Write section specification files for each currently displayed grid"));
    // A standalone window can export by itself, while an embedded one needs an exporter.
    // setSectionExporter() repeats this rule when the exporter changes later.
    m_exportSectionsButton->setEnabled(bool(m_sectionExporter) || !m_options.embedded);
    connect(m_exportSectionsButton, &QPushButton::clicked, this, [this] {
        // An installed exporter takes precedence, even in a standalone window; the built-in export
        // runs only when none is set.
        if (!m_sectionExporter) {
            if (!m_options.embedded)
                handleExportSectionSpecs();
            return;
        }
        QString error;
        // The warning needs both a failure and a message, so an exporter that returns false with
        // an empty error ends without a dialog.
        if (!m_sectionExporter(*this, &error) && !error.trimmed().isEmpty())
            QMessageBox::warning(this, QStringLiteral("Export Sections"), error, QMessageBox::Ok);
    });
    section->contentLayout()->addWidget(m_exportSectionsButton);
    return section;
}

// Works before or after the panel is built: an early call just stores the exporter, and the button
// picks it up when created. Passing an empty exporter to an embedded window disables the button
// again.
void TilvaneWindow::setSectionExporter(SectionExporter exporter)
{
    m_sectionExporter = std::move(exporter);
    if (m_exportSectionsButton)
        m_exportSectionsButton->setEnabled(bool(m_sectionExporter) || !m_options.embedded);
}

planmap::SpatialOverlaySource* TilvaneWindow::createOwnOverlaySource(core::SpatialOverlayModel* model)
{
    // The window is the parent and deletes the source with itself. The model is only watched, not
    // owned.
    return new OwnOverlaySource(model, this);
}
