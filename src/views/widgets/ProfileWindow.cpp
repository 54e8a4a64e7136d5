/*
 * Shows survey series along a station axis in a main plot and stacked row plots, with a side panel
 * of controls and decay plots for a selected station. New series pass through setSeries(), which
 * rebuilds the component and channel lists before replotting. Cursor, station range and station
 * data can be set from outside, and signals report hover text, plot geometry and closing. Flags
 * such as updatingLineCombo and suppressStationRangeSignal are raised around changes made by code,
 * so these can be told from the user's. While workspaceOverlayActive is set, the window leaves its
 * own linked cursor undrawn.
 */
#include "views/widgets/ProfileWindow.h"

#include "core/PerfLog.h"
#include "core/SymmetricLogScale.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "views/ProfileComponents.h"
#include "views/widgets/ProfileTickers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ProfileWindow::ProfileWindow(QWidget* parent) : QMainWindow(parent)
{
    // Closing destroys the window, so a holder of a plain pointer to it must drop that pointer
    // when windowClosed arrives.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Profile"));
    resize(640, 360);
    buildUi();
    stackedRowsTimer = new QTimer(this);
    // Single shot, so each start() leads to at most one applyPendingStackedRowsChange(), and
    // starting again within the 180 ms delays it. Quick successive changes thus collapse into one.
    stackedRowsTimer->setSingleShot(true);
    stackedRowsTimer->setInterval(180);
    connect(stackedRowsTimer, &QTimer::timeout, this, &ProfileWindow::applyPendingStackedRowsChange);
    restoreSettings();
    showDemoSeries();
}

ProfileWindow::~ProfileWindow() = default;

void ProfileWindow::buildUi()
{
    centralWidget_ = new QWidget(this);
    setCentralWidget(centralWidget_);
    auto* layout = new QVBoxLayout(centralWidget_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* splitter = new QSplitter(Qt::Horizontal, centralWidget_);
    splitter->setChildrenCollapsible(true);
    splitter->setHandleWidth(4);
    layout->addWidget(splitter, 1);

    leftPanel = buildLeftPanel(centralWidget_);
    leftPanelScroll = new QScrollArea(centralWidget_);
    leftPanelScroll->setObjectName(QStringLiteral("ProfileLeftPanelScroll"));
    leftPanelScroll->setWidgetResizable(true);
    leftPanelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    leftPanelScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    leftPanelScroll->setFrameShape(QFrame::NoFrame);
    leftPanelScroll->setWidget(leftPanel);
    leftPanelScroll->setMinimumWidth(325);
    splitter->addWidget(leftPanelScroll);

    plotContainer = new QWidget(centralWidget_);
    plotContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    plotLayout = new QVBoxLayout(plotContainer);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->setSpacing(2);

    mainPlot = new QPlotWidget(plotContainer);
    mainPlot->setImagePaintBuffers(true);  // its curves draw in bands on several threads
    mainPlot->setRightButtonPanEnabled(true);
    mainPlot->setRightButtonPanOrientations(Qt::Horizontal);
    mainPlot->setObjectName(QStringLiteral("ProfileMainPlot"));
    connect(mainPlot, &QCustomPlot::afterReplot, this, [this] {
        if (perf::enabled())
            perf::logEvent(QStringLiteral("ui.profile.mainPlot.replot"),
                           QStringLiteral("ms=%1 graphs=%2 size=%3x%4 range=%5..%6")
                               .arg(mainPlot->replotTime(), 0, 'f', 1)
                               .arg(mainPlot->graphCount())
                               .arg(mainPlot->width())
                               .arg(mainPlot->height())
                               .arg(mainPlot->xAxis->range().lower, 0, 'f', 0)
                               .arg(mainPlot->xAxis->range().upper, 0, 'f', 0));
    });
    mainPlot->setAccessibleName(tr("Profile main plot"));
    mainPlot->xAxis->setLabel(tr("Station (m)"));
    applyFixedNumberTicker(mainPlot->xAxis);
    mainPlot->yAxis->setLabel(tr("Value"));
    mainPlot->legend->setVisible(false);
    mainPlot->legend->setSelectableParts(QCPLegend::spItems);
    mainPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectLegend);
    // Dragging moves the view along the station axis only, while the wheel may zoom both axes.
    mainPlot->axisRect()->setRangeDrag(Qt::Horizontal);
    mainPlot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    plotLayout->addWidget(mainPlot, 1);

    splitter->addWidget(plotContainer);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    connect(splitter, &QSplitter::splitterMoved, this, [this] { emit plotAreaGeometryChanged(); });

    buildDecayPanels(splitter, centralWidget_);
    rebuildStackedPlots();
    // The tracer below needs a graph to attach to, so one graph is made here, before any series
    // has arrived.
    ensureMainGraphCount(1);
    if (!mainGraphs.isEmpty()) {
        mainGraphs.first()->setName(QStringLiteral("Demo"));
        mainGraphs.first()->setPen(QPen(QColor(32, 96, 196), 2.0));
    }

    mainTracer = new QCPItemTracer(mainPlot);
    mainTracer->setLayer(cursorLayer(mainPlot));
    if (!mainGraphs.isEmpty())
        mainTracer->setGraph(mainGraphs.first());
    mainTracer->setInterpolating(true);
    mainTracer->setStyle(QCPItemTracer::tsCrosshair);
    mainTracer->setSize(12);
    mainTracer->setPen(QPen(QColor(120, 120, 120), 1.5));
    mainTracer->setVisible(false);

    mainCursorLine = new QCPItemLine(mainPlot);
    mainCursorLine->setLayer(cursorLayer(mainPlot));
    // The line is clipped to the axis rectangle, so a cursor at a station outside the visible
    // range does not run over the labels and margins.
    mainCursorLine->setClipAxisRect(mainPlot->axisRect());
    mainCursorLine->setClipToAxisRect(true);
    QPen cursorPen(QColor(120, 120, 120), 1.3, Qt::DashLine, Qt::FlatCap, Qt::RoundJoin);
    mainCursorLine->setPen(cursorPen);
    mainCursorLine->setVisible(false);

    // Without tracking, Qt sends move events only while a button is held, and hovering would not
    // move the cursor.
    mainPlot->setMouseTracking(true);
    // The filter is what lets eventFilter() see the mouse leave the plot, which QCustomPlot has no
    // signal for.
    mainPlot->installEventFilter(this);
    connect(mainPlot, &QCustomPlot::mouseMove, this, &ProfileWindow::handleMouseEvent);
    connect(mainPlot, &QCustomPlot::mousePress, this, &ProfileWindow::handleMouseEvent);
    connect(mainPlot, &QCustomPlot::legendClick, this, &ProfileWindow::handleLegendClick);
    connect(mainPlot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { handleKeyRangeChanged(mainPlot); });
    connect(mainPlot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) { handleValueRangeChanged(mainPlot, range); });
    applyPlotPalette();
}

void ProfileWindow::showDemoSeries()
{
    ui::ProfileSeries demo;
    demo.name = QStringLiteral("Demo");
    demo.colour = QColor(32, 96, 196, 255);
    demo.kind = 0;
    demo.points.reserve(200);
    for (int i = 0; i < 200; ++i)
        demo.points.append({25.0 * i, 120.0 + 40.0 * std::sin(i / 12.0)});
    setSeries({demo});
}

// Replaces all series and brings everything derived from them up to date. The member has to be
// assigned before the rebuild calls, since those read it rather than the argument.
void ProfileWindow::setSeries(const QList<ui::ProfileSeries>& newSeries)
{
    // Hover text belongs to a point of the old data, so it is cleared first.
    emit hoverStatusChanged(QString());
    hasTemSeries = std::any_of(newSeries.cbegin(), newSeries.cend(), [](const ui::ProfileSeries& s) { return s.kind == 1; });
    // Visibility is kept by position, not by name: going from 3 series to 5 keeps the first three
    // flags and shows the two new ones, and a shorter list drops the flags at the end.
    seriesVisible.resize(newSeries.size(), true);
    series = newSeries;
    rebuildTemComponentList();
    rebuildChannelList();
    rebuildComponentControls();

    QList<QPointF> temPoints;
    qsizetype temCount = 0;
    // Counts the points first so that the list is allocated once, however many series are joined.
    for (const ui::ProfileSeries& s : std::as_const(series))
        temCount += s.kind == 1 ? s.points.size() : 0;
    temPoints.reserve(temCount);
    for (const ui::ProfileSeries& s : std::as_const(series)) {
        if (s.kind == 1)
            temPoints.append(s.points);
    }
    if (!temPoints.isEmpty()) {
        const double suggested = suggestLinearLimit(temPoints);
        const bool stored = settings::AppSettings::instance()
                                .io()
                                .value(settings::Scope::Project, QStringLiteral("profile/linearLimit"))
                                .isValid();
        // The limit suggested by the data applies only while the project has no stored value; a
        // stored one wins even if the data would suggest another.
        if (suggested > 0.0 && !stored) {
            linearLimit = suggested;
            if (linearLimitInput) {
                // Marks the edit as coming from code, since setValue() may report a change just as
                // typing does.
                updatingLinearLimit = true;
                linearLimitInput->setValue(linearLimit);
                updatingLinearLimit = false;
            }
        }
    }
    updateTauControls();
    // The earlier value is restored instead of false, so a caller that had already raised the flag
    // keeps it raised.
    const bool previous = suppressStationRangeSignal;
    suppressStationRangeSignal = true;
    replotProfiles();
    suppressStationRangeSignal = previous;
}

// Collects the distinct gate indices of the kind 1 series, sorted, and refits the chosen channel
// span to them. Without channels the span is left as it was, so it is still there when data with
// channels returns.
void ProfileWindow::rebuildChannelList()
{
    channels.clear();
    for (const ui::ProfileSeries& s : std::as_const(series)) {
        if (s.kind == 1 && s.gateIndex >= 0 && !channels.contains(s.gateIndex))
            channels.append(s.gateIndex);
    }
    std::sort(channels.begin(), channels.end());
    if (!channels.isEmpty()) {
        // Both ends are pulled into the present channels and the end is kept at or above the
        // start. With channels 2 to 10, a span of 0..20 becomes 2..10, and 12..15 becomes 10..10.
        startChannel = std::max(channels.first(), std::min(startChannel, channels.last()));
        endChannel = std::max(startChannel, std::min(endChannel, channels.last()));
    }
    // Clearing and filling a combo changes its current index and emits signals; the flag stays up
    // until both combos hold their final selection.
    updatingChannelCombos = true;
    for (QComboBox* combo : {fromCombo, toCombo}) {
        if (!combo)
            continue;
        combo->clear();
        combo->setEnabled(!channels.isEmpty());
        // The text counts from 1 while the item data keeps the index from 0, so gate 0 reads "Ch
        // 1". Lookups must go through the data, as findData() does below.
        for (const int c : std::as_const(channels))
            combo->addItem(tr("Ch %1").arg(c + 1), c);
    }
    if (fromCombo && fromCombo->count() > 0) {
        const int i = fromCombo->findData(startChannel);
        fromCombo->setCurrentIndex(i >= 0 ? i : 0);
    }
    if (toCombo && toCombo->count() > 0) {
        const int i = toCombo->findData(endChannel);
        toCombo->setCurrentIndex(i >= 0 ? i : toCombo->count() - 1);
    }
    updatingChannelCombos = false;
    if (channelSection)
        channelSection->setVisible(!channels.isEmpty());
}

// Builds one entry per normalised component key, so spellings that normalise alike share an entry.
// The label is the series' own label, else its component text, else the key, and the first
// non-blank one found for a key stays.
void ProfileWindow::rebuildTemComponentList()
{
    QList<QPair<QString, QString>> list;
    for (const ui::ProfileSeries& s : std::as_const(series)) {
        if (s.kind != 1)
            continue;
        const QString key = normaliseTemComponentKey(s.component);
        const QString candidate = s.componentLabel.trimmed().isEmpty() ? s.component : s.componentLabel;
        const QString label = candidate.trimmed().isEmpty() ? key : candidate.trimmed();
        auto it = std::find_if(list.begin(), list.end(), [&key](const auto& p) { return p.first == key; });
        if (it == list.end())
            list.append({key, label});
        else if (it->second.trimmed().isEmpty() && !label.trimmed().isEmpty())
            it->second = label;
    }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        const int c = a.second.compare(b.second, Qt::CaseInsensitive);
        // Equal labels are ordered by key, which keeps the list from depending on the order of the
        // series.
        return c != 0 ? c < 0 : a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });
    temComponents = list;
}

// Fills the line selector, with the name as text and the path as data. Lists of different length
// are cut to the shorter one: 5 names and 3 paths give 3 entries.
void ProfileWindow::setLineChoices(const QStringList& names, const QStringList& paths, const QString& currentPath)
{
    if (!lineCombo)
        return;
    updatingLineCombo = true;
    lineCombo->clear();
    const qsizetype n = std::min(names.size(), paths.size());
    for (qsizetype i = 0; i < n; ++i)
        lineCombo->addItem(names[i], paths[i]);
    lineCombo->setEnabled(lineCombo->count() > 0);
    updatingLineCombo = false;
    if (lineCombo->count() > 0) {
        // The path identifies a line, matched with case, since two lines may share a name. An
        // unknown path selects the first entry.
        int index = lineCombo->findData(currentPath, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0)
            index = 0;
        updatingLineCombo = true;
        lineCombo->setEnabled(true);
        if (lineCombo->currentIndex() != index)
            lineCombo->setCurrentIndex(index);
        updatingLineCombo = false;
    } else {
        lineCombo->setEnabled(false);
    }
}

void ProfileWindow::setLineSelectorVisible(bool visible)
{
    if (lineRow)
        lineRow->setVisible(visible);
}

// Follows a cursor set elsewhere; a station that is not finite means there is none. The position
// is stored even while the overlay is active, and only the drawing is skipped.
void ProfileWindow::setLinkedCursor(double station, double east, double north, double)
{
    linkedEast = east;
    linkedNorth = north;
    if (workspaceOverlayActive)
        return;
    hideHoverMarkers();
    if (!std::isfinite(station)) {
        const bool shown = (mainTracer && mainTracer->visible()) || (mainCursorLine && mainCursorLine->visible())
                        || std::isfinite(cursorStation);
        // With nothing on screen to remove, the replot is saved.
        if (!shown)
            return;
        hideCursor();
    } else {
        // A station within 0.001 of the one drawn, such as 100.0005 after 100, needs no redraw.
        // This matters because the call can come with each mouse move.
        if (mainCursorLine && mainCursorLine->visible() && mainTracer && !mainTracer->visible()
            && std::isfinite(cursorStation) && std::abs(cursorStation - station) <= 0.001)
            return;
        showCursorAtStation(station);
    }
    replotCursors();
}

// Fixes one station range for all rows. Reversed limits are swapped, so 300, 100 becomes 100..300,
// and equal limits are opened by one, so 50, 50 becomes 50..51. Values that are not finite leave
// everything untouched.
void ProfileWindow::setStationRange(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return;
    if (a > b)
        std::swap(a, b);
    if (!(b > a))
        b = a + 1.0;
    const bool previous = suppressStationRangeSignal;
    suppressStationRangeSignal = true;
    // Pending edits in the controls are taken into the rows first; only then is the range written
    // over them, so the other settings of the row being edited survive.
    storeControlsInRows();
    ensureRowCount(std::max(stackedRowCount, 1));
    // qFuzzyCompare() is relative and cannot match a value near zero against zero, hence the shift
    // by 1.
    const auto differs = [](double x, double y) { return !qFuzzyCompare(1.0 + x, 1.0 + y); };
    bool changed = false;
    for (ProfileRowSettings& row : rows) {
        if (row.stationAutoRange || differs(row.stationMin, a) || differs(row.stationMax, b))
            changed = true;
        row.stationAutoRange = false;
        row.stationMin = a;
        row.stationMax = b;
    }
    // A repeat of the present range stops here without touching plots or settings, which also ends
    // an exchange between linked views that send each other their ranges.
    if (changed) {
        // The three controls are set as a group; with signals on, each would announce a range that
        // is still half old.
        for (QObject* o : std::initializer_list<QObject*>{stationAutoCheck, stationMinInput, stationMaxInput}) {
            if (o)
                o->blockSignals(true);
        }
        if (stationAutoCheck)
            stationAutoCheck->setChecked(false);
        if (stationMinInput)
            stationMinInput->setValue(a);
        if (stationMaxInput)
            stationMaxInput->setValue(b);
        for (QObject* o : std::initializer_list<QObject*>{stationAutoCheck, stationMinInput, stationMaxInput}) {
            if (o)
                o->blockSignals(false);
        }
        if (perf::enabled())
            perf::logEvent(QStringLiteral("ui.profile.stationRange"), QStringLiteral("from=%1 to=%2").arg(a).arg(b));
        applyAxisRanges();
        saveSettings();
    }
    suppressStationRangeSignal = previous;
}

// The station table and decay plots are refreshed on every call, but the costlier profile replot
// waits for a real change of colours. Without series the palette is only stored, and setSeries()
// replots later.
void ProfileWindow::setSectionColourScale(const QList<QRgb>& colours, int, double, double, bool)
{
    refreshStationTable();
    refreshDecayPlots();
    updateDecayPlotToolTip();
    // Curves of rows without a palette of their own take the new one now, not at the next line.
    if (colours != sectionPalette) {
        sectionPalette = colours;
        if (!series.isEmpty())
            replotProfiles();
    }
}

void ProfileWindow::setStationData(const ProfileStationData& data)
{
    stationData = data;
    stationSelected = true;
    refreshStationTable();
    refreshDecayPlots();
    updateDecayPlotToolTip();
}

// Clears the selected station, the counterpart of setStationData(). The members are reset before
// the refresh calls, which take no arguments and so can learn of the change only from them.
void ProfileWindow::updateStationReadout()
{
    emit hoverStatusChanged(QString());
    stationSelected = false;
    stationData = ProfileStationData();
    decayHoverActive = false;
    refreshStationTable();
    refreshDecayPlots();
    if (decayPlot)
        decayPlot->setToolTip(tr("Select a station"));
}

// Describes this window to the shared workspace cursor through callbacks. They capture this, so
// the returned view must not be called after the window is destroyed.
ui::WorkspaceCursorView ProfileWindow::cursorView()
{
    ui::WorkspaceCursorView view;
    view.view = this;
    view.kind = CursorSource::Profile;
    // The list is put together at each call because the stacked plots can be rebuilt after the
    // view was handed out.
    view.widgets = [this] {
        QList<QWidget*> out;
        if (mainPlot)
            out.append(mainPlot);
        for (QCustomPlot* p : std::as_const(stackedPlots)) {
            if (p)
                out.append(p);
        }
        return out;
    };
    view.plotRect = [](QWidget* widget) {
        auto* plot = qobject_cast<QCustomPlot*>(widget);
        return plot && plot->axisRect() ? QRectF(plot->axisRect()->rect()) : QRectF();
    };
    view.payloadAt = [this](QWidget* widget, const QPointF& pos) {
        CursorPayload payload;
        auto* plot = qobject_cast<QCustomPlot*>(widget);
        const bool anyPoints = std::any_of(series.cbegin(), series.cend(), [](const auto& s) { return !s.points.isEmpty(); });
        // With no points at all the payload stays at its defaults, so an empty window offers no
        // station.
        if (!plot || !anyPoints)
            return payload;
        payload.station = plot->xAxis->pixelToCoord(pos.x());
        const SeriesHit hit = findNearestSeriesPoint(rowOfPlot(plot), payload.station, plot->yAxis->pixelToCoord(pos.y()));
        // Only a hit on a series that is not TEM supplies rl; over a TEM curve the payload carries
        // the station alone.
        if (hit.found && !hit.isTem)
            payload.rl = hit.value;
        return payload;
    };
    // Turning the overlay on removes the window's own cursor and markers so that two cursors do
    // not show at once. Turning it off only lowers the flag; the next setLinkedCursor() draws
    // again.
    view.setOverlayActive = [this](bool active) {
        if (!active) {
            workspaceOverlayActive = false;
            return;
        }
        bool anyVisible = (mainCursorLine && mainCursorLine->visible()) || (mainTracer && mainTracer->visible());
        for (QCPItemLine* l : std::as_const(stackedCursorLines))
            anyVisible = anyVisible || (l && l->visible());
        for (QCPItemTracer* t : std::as_const(stackedTracers))
            anyVisible = anyVisible || (t && t->visible());
        // Repeated activation with nothing visible skips the replot.
        if (!workspaceOverlayActive || anyVisible) {
            hideCursor();
            replotCursors();
        }
        workspaceOverlayActive = true;
    };
    return view;
}

QRectF ProfileWindow::plotAreaGlobalRect() const
{
    if (!mainPlot || !mainPlot->axisRect())
        return {};
    // Margins as the new data and ranges make them, not as last drawn: a station range worked out
    // from a stale plot area moves again after the next redraw and costs a second one.
    ui::layOutPlot(*mainPlot);
    const QRect r = mainPlot->axisRect()->rect();
    if (!r.isValid())
        return {};
    // The rectangle is in global screen coordinates, so it goes stale when the window moves as
    // well as when it is resized.
    return QRectF(mainPlot->mapToGlobal(r.topLeft()), QSizeF(r.size()));
}

// Hands the control panel over to a new host. takeWidget() ends the scroll area's ownership and
// the panel is left without a parent, so the caller must give it one or delete it. On a second
// call the scroll area is empty and the same panel is returned through leftPanel.
QWidget* ProfileWindow::takeLeftPanel()
{
    QWidget* panel = leftPanelScroll ? leftPanelScroll->takeWidget() : nullptr;
    if (!panel)
        panel = leftPanel;
    if (!panel)
        return nullptr;
    if (leftPanelScroll)
        leftPanelScroll->hide();
    panel->setParent(nullptr);
    panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (QLayout* l = panel->layout()) {
        l->setContentsMargins(0, 0, 0, 0);
        l->setSizeConstraint(QLayout::SetDefaultConstraint);
    }
    // setParent() hides a widget, so it has to be shown again explicitly.
    panel->show();
    return panel;
}

// Gives the decay panel away without a parent, like takeLeftPanel(), but hidden: the new host has
// to show it.
QWidget* ProfileWindow::takeDecayPanel()
{
    if (!decayPanel)
        return nullptr;
    decayPanel->setParent(nullptr);
    if (QLayout* l = decayPanel->layout())
        l->setContentsMargins(0, 0, 0, 0);
    decayPanel->hide();
    return decayPanel;
}

void ProfileWindow::setLeftPanelVisible(bool visible)
{
    if (leftPanelScroll)
        leftPanelScroll->setVisible(visible);
}

bool ProfileWindow::isLeftPanelVisible() const
{
    // isHidden() tells whether the panel itself was hidden. isVisible() would also be false
    // whenever the window is not on screen, and the user's choice would be misreported.
    return leftPanelScroll && !leftPanelScroll->isHidden();
}

bool ProfileWindow::isDecayPanelVisible() const
{
    return decayPanel && !decayPanel->isHidden();
}

void ProfileWindow::refreshPlots()
{
    replotProfiles();
}

void ProfileWindow::reloadSettings()
{
    restoreSettings();
    replotProfiles();
}

// Returns the row settings with unsaved control edits included, and at least one row. The tau and
// decay switches belong to the whole window, so they are stamped on the copies and the stored rows
// stay as they are.
QList<ProfileRowSettings> ProfileWindow::reportRowSettings()
{
    storeControlsInRows();
    ensureRowCount(std::max(stackedRowCount, 1));
    QList<ProfileRowSettings> out = rows;
    for (ProfileRowSettings& row : out) {
        row.showTau = showTau;
        row.showDecayAnalysis = showDecayAnalysis;
    }
    return out;
}

QRect ProfileWindow::reportedGeometry() const
{
    // While maximised, the normal geometry is reported, so that the size to restore is not
    // replaced by that of the screen. An invalid or empty rectangle falls back to the current
    // geometry.
    QRect rect = isMaximized() ? normalGeometry() : geometry();
    if (!rect.isValid() || rect.width() <= 0 || rect.height() <= 0)
        rect = geometry();
    return rect;
}

// Reacts to show, layout and theme events and then passes every event on to QMainWindow, which
// still has to do its own handling.
bool ProfileWindow::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::LayoutRequest:
    case QEvent::WindowStateChange:
        emit plotAreaGeometryChanged();
        break;
    case QEvent::Hide:
        emit hoverStatusChanged(QString());
        break;
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange: {
        applyPlotPalette();
        // Series are replotted on a theme change only if monochrome is in use, as the window's
        // mode or as that of some row; other colour modes are left to applyPlotPalette().
        const bool mono = colourMode == ProfileColourMonochrome
                       || std::any_of(rows.cbegin(), rows.cend(), [](const auto& r) { return r.colourMode == ProfileColourMonochrome; });
        if (!series.isEmpty() && mono)
            replotProfiles();
        break;
    }
    default:
        break;
    }
    return QMainWindow::event(e);
}

// Watches plots for hover changes without consuming anything: each event goes on to the base
// class, so the plot still gets it for dragging and zooming.
bool ProfileWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (auto* plot = qobject_cast<QCustomPlot*>(watched)) {
        if ((plot == mainPlot || stackedPlots.contains(plot)) && e->type() == QEvent::Leave)
            emit hoverStatusChanged(QString());
        if (plot == decayPlot || decayRowPlots.contains(plot)) {
            if (e->type() == QEvent::MouseMove)
                updateDecayHover(plot, static_cast<QMouseEvent*>(e)->position().toPoint());
            else if (e->type() == QEvent::Leave)
                clearDecayHover();
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void ProfileWindow::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    emit geometryChanged(reportedGeometry(), isMaximized());
}

void ProfileWindow::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    emit plotAreaGeometryChanged();
    emit geometryChanged(reportedGeometry(), isMaximized());
}

void ProfileWindow::closeEvent(QCloseEvent* e)
{
    // Settings are written to disk before windowClosed is emitted and before the base class
    // accepts the close, while the controls and geometry can still be read.
    saveSettings();
    settings::AppSettings::instance().save();
    emit windowClosed(reportedGeometry(), isMaximized());
    QMainWindow::closeEvent(e);
}

// Cursor line and hover markers.

void ProfileWindow::showCursorAtStation(double station)
{
    cursorStation = station;
    if (mainTracer)
        mainTracer->setVisible(false);
    if (mainCursorLine)
        mainCursorLine->setVisible(true);
    for (QCPItemLine* l : std::as_const(stackedCursorLines)) {
        if (l)
            l->setVisible(true);
    }
    updateCursorLineSpans();
}

// NaN is the mark for no cursor, which setLinkedCursor() tests with isfinite(). As with showing,
// the redraw is left to the caller.
void ProfileWindow::hideCursor()
{
    cursorStation = std::numeric_limits<double>::quiet_NaN();
    if (mainCursorLine)
        mainCursorLine->setVisible(false);
    for (QCPItemLine* l : std::as_const(stackedCursorLines)) {
        if (l)
            l->setVisible(false);
    }
    hideHoverMarkers();
}

void ProfileWindow::hideHoverMarkers()
{
    if (mainTracer)
        mainTracer->setVisible(false);
    for (QCPItemTracer* t : std::as_const(stackedTracers)) {
        if (t)
            t->setVisible(false);
    }
    if (decayTracer)
        decayTracer->setVisible(false);
    for (QCPItemTracer* t : std::as_const(decayRowTracers)) {
        if (t)
            t->setVisible(false);
    }
}

void ProfileWindow::showMainHoverMarker(double x, double y)
{
    if (!mainTracer)
        return;
    mainTracer->setVisible(true);
    mainTracer->position->setCoords(x, y);
}

// Requires the plot to be really on screen, unlike isDecayPanelVisible(), so it is false while the
// window is hidden. A missing checkbox counts as checked.
bool ProfileWindow::isDecayPlotShown() const
{
    return decayPlotContainer && (!decayCheck || decayCheck->isChecked()) && decayPlotContainer->isVisible();
}

ProfileRowSettings ProfileWindow::rowSettingsAt(int row) const
{
    // Out-of-range rows use the nearest one: with 3 rows, 7 gives the last and -1 the first.
    // Before any row exists, the current controls stand in.
    return rows.isEmpty() ? rowFromCurrentState() : rows[std::clamp(row, 0, int(rows.size()) - 1)];
}

void ProfileWindow::setDecayPlotAvailable(bool allowed)
{
    decayPanelAllowed = allowed;
    updateStationPanelVisibility();
}
