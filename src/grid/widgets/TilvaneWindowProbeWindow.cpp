// The grid probe window: a line drawn on the map, one profile per visible grid (and per band of a
// multiband grid) along it, with the sampling, interpolation and distance-axis choices.

#include "grid/widgets/TilvaneWindow.h"

#include "grid/DigitisingEditor.h"
#include "grid/ProbeProfile.h"
#include "grid/widgets/GridProbeState.h"
#include "gridrecord/GridValueLookup.h"
#include "ui/common/widgets/ClipboardSvg.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/QPlotWidget.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QClipboard>
#include <QPainter>
#include <QSvgGenerator>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include "platform/SafeWrite.h"
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Marks a sample without a value. QCustomPlot breaks a line at NaN, so places without data show as
// gaps.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The column takes ownership of the row; the pointer is returned only so that the caller can fill
// it.
QHBoxLayout* controlRow(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    column->addLayout(row);
    return row;
}

// The smallest finite, positive cell width or height; NaN when there is none.
double smallestCellSize(const grid::GridRecord& record)
{
    // Raster cells take precedence; the plain cell list is used only when there are none.
    const heatmap::CellArray& cells = !record.rasterCells.isEmpty() ? record.rasterCells : record.cells;
    // Starting at infinity lets std::min work from the first size and doubles as the sign that
    // nothing usable was found. Sizes 25, 0, NaN and 10 give 10; only 0 and NaN give NaN at the
    // end.
    double smallest = std::numeric_limits<double>::infinity();
    // Every cell of a lattice has the lattice's size: no need to walk millions of them.
    if (const heatmap::CellLattice* lattice = cells.lattice(); lattice && !cells.isEmpty()) {
        for (double size : {lattice->cellWidth, lattice->cellHeight})
            if (std::isfinite(size) && size > 0.0)
                smallest = std::min(smallest, size);
        return std::isfinite(smallest) ? smallest : kNaN;
    }
    for (const heatmap::HeatmapCell& c : cells) {
        if (std::isfinite(c.width) && c.width > 0.0)
            smallest = std::min(smallest, c.width);
        if (std::isfinite(c.height) && c.height > 0.0)
            smallest = std::min(smallest, c.height);
    }
    return std::isfinite(smallest) ? smallest : kNaN;
}

// The plot in a light scheme while it lives; the previous palette comes back after. `restyle`
// runs after each palette change, for what a palette resets.
class LightPlotScheme {
public:
    // With white false the plot pointer stays null, which turns both constructor and destructor
    // into no-ops. Callers can therefore create the object whichever colours are wanted.
    LightPlotScheme(QPlotWidget* plot, bool white, std::function<void()> restyle)
        : m_plot(white ? plot : nullptr), m_restyle(std::move(restyle))
    {
        if (!m_plot)
            return;
        m_previous = m_plot->palette();
        QPalette light = m_previous;
        // All three groups are set, so the copy looks the same whether the probe window is active,
        // inactive or disabled.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            light.setColor(group, QPalette::Window, Qt::white);
            light.setColor(group, QPalette::Base, Qt::white);
            light.setColor(group, QPalette::WindowText, Qt::black);
            light.setColor(group, QPalette::Text, Qt::black);
            light.setColor(group, QPalette::ButtonText, Qt::black);
        }
        m_plot->applyPalette(light);
        m_restyle();
    }
    // Runs on each way out of the caller's scope, early returns included. The plot must outlive
    // this object.
    ~LightPlotScheme()
    {
        if (!m_plot)
            return;
        m_plot->applyPalette(m_previous);
        m_restyle();
        m_plot->replot(QCustomPlot::rpQueuedReplot);
    }
    // Not copyable: the destructor of a copy would restore the palette while the other object
    // still needs the light one.
    LightPlotScheme(const LightPlotScheme&) = delete;
    LightPlotScheme& operator=(const LightPlotScheme&) = delete;

private:
    QPlotWidget* m_plot;
    std::function<void()> m_restyle;
    QPalette m_previous;
};

// The grid's colour in the probe: the one it had, else a new hue kept for it.
QColor probeGridColour(GridProbeState& p, const grid::GridRecord& record, int k)
{
    QColor gridColour = p.colourByRecord.value(record.recordId);
    if (!gridColour.isValid()) {
        // The step of 53 degrees keeps neighbours apart: k = 0, 1 and 2 give hues 0, 53 and 106,
        // and k = 7 wraps from 371 to 11. Storing the colour by record id keeps it when k shifts
        // because another grid was hidden.
        gridColour = QColor::fromHsv((k * 53) % 360, 180, 230, 255);
        p.colourByRecord.insert(record.recordId, gridColour);
    }
    return gridColour;
}

// One series of the grid (band b of a composite): its key, name, axis side, visibility and colour.
ProbeSeries probeSeriesOf(GridProbeState& p, const grid::GridRecord& record, int k, int b, int bandCount,
                          const QColor& gridColour)
{
    ProbeSeries s;
    s.recordId = record.recordId;
    // A band of -1 marks a grid with a single value, and code that samples for a series tests for
    // it. Record 12 gets the key "12:-1" as a single grid, and "12:0", "12:1" and so on as a
    // composite.
    s.band = bandCount > 1 ? b : -1;
    s.key = QStringLiteral("%1:%2").arg(record.recordId).arg(s.band);
    // A choice made for this series wins over one made for its grid. The grid-wide choices come
    // from table rows shown while there are no profiles. With neither, the series is drawn on the
    // left axis and visible.
    s.onY2 = p.y2ByKey.contains(s.key) ? p.y2ByKey.value(s.key) : p.y2ByRecord.value(record.recordId, false);
    s.visible = p.visibleByKey.contains(s.key) ? p.visibleByKey.value(s.key)
                                               : p.visibleByRecord.value(record.recordId, true);
    // value(b) gives an empty string when there are fewer names than bands, and the label falls
    // back to B1, B2 and so on.
    const QString bandName = record.bandNames.value(b).trimmed();
    const QString bandLabel = bandName.isEmpty() ? QStringLiteral("B%1").arg(b + 1) : bandName;
    s.name = bandCount < 2 ? record.name : QStringLiteral("%1 [%2]").arg(record.name, bandLabel);
    s.colour = p.colourByKey.value(s.key);
    if (!s.colour.isValid()) {
        s.colour = gridColour;
        // Bands are shades of the grid's colour: 24 degrees more hue per band and lightness
        // alternately lowered and raised by 10. From hue 53 and lightness 140, bands 0, 1 and 2
        // get hues 53, 77 and 101 and lightnesses 130, 150 and 130. The clamps keep the shades
        // from becoming grey, black or white.
        if (bandCount > 1) {
            int h = 0, sat = 0, l = 0, a = 0;
            gridColour.getHsl(&h, &sat, &l, &a);
            // getHsl reports hue -1 for a grey, which has none, so the hue the grid would have
            // been given is used.
            if (h < 0)
                h = (k * 53) % 360;
            h = (h + 24 * b) % 360;
            sat = std::clamp(sat + 8 * b, 80, 240);
            l = std::clamp(b % 2 ? l + 10 : l - 10, 70, 210);
            s.colour = QColor::fromHsl(h, sat, l, 255);
        }
        // Kept by key, so later rebuilds and the table show the same colour.
        p.colourByKey.insert(s.key, s.colour);
    }
    return s;
}

// The series' values at evenly spaced distances along the probe line.
void sampleProbeSeries(const grid::GridRecord& record, const grid::GridCellLattice& lattice,
                       const QList<QPointF>& nodes, double length, double step, int b, int bandCount,
                       ProbeSeries& s)
{
    const int count = grid::probeSampleCount(length, step);
    s.distances.reserve(count);
    s.values.reserve(count);
    for (int j = 0; j < count; ++j) {
        const double d = grid::probeSampleDistance(j, count, length);
        QPointF at;
        // A distance that cannot be placed on the line falls back to its end. The caller has made
        // sure that there are at least two nodes.
        if (!grid::pointAtProbeDistance(nodes, d, &at))
            at = nodes.last();
        // Starts as NaN and is stored even without a hit, so that distances and values keep equal
        // length and share their indexes.
        double value = kNaN;
        if (bandCount < 2) {
            // With a valid lattice the cell is found by index; the record's general sampler is
            // used only without one. A point outside the lattice has no index and stays NaN.
            if (lattice.valid) {
                const std::optional<qsizetype> index = lattice.cellIndexAt(at);
                if (index) {
                    const double v = lattice.cells->at(*index).value;
                    if (std::isfinite(v))
                        value = v;
                }
            } else {
                value = grid::sampleGridValueAt(record, at).value_or(kNaN);
            }
        } else {
            // A band missing from the result gives an empty optional and ends as NaN, like a point
            // outside the data.
            value = grid::sampleBandValuesAt(record, at).value(b).value_or(kNaN);
        }
        s.distances << d;
        s.values << value;
    }
}

// Sets pen, line style and visibility from the probe's choices; s.graph must exist already.
void styleProbeGraph(const GridProbeState& p, const ProbeSeries& s)
{
    QPen pen(s.colour, grid::clampProbeLineThickness(p.lineThickness), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    s.graph->setPen(pen);
    switch (p.interpolationMode) {
    case grid::ProbeInterpolationOff:
        s.graph->setLineStyle(QCPGraph::lsNone);
        // With no line the samples are discs one unit wider than the line thickness, but at least
        // 3: thickness 1 gives 3 and thickness 4 gives 5.
        s.graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, std::max(p.lineThickness + 1.0, 3.0)));
        break;
    case grid::ProbeInterpolationNearest:
        // The step falls midway between two samples, so each point of the line shows the value of
        // the sample nearest to it.
        s.graph->setLineStyle(QCPGraph::lsStepCenter);
        break;
    // Covers the cubic modes as well: their graphs already hold the interpolated points, which
    // straight lines join closely.
    default:
        s.graph->setLineStyle(QCPGraph::lsLine);
        break;
    }
    s.graph->setVisible(s.visible);
}

}  // namespace

// Moves and shrinks a rectangle so that it lies on a screen, choosing the one it overlaps most. A
// window position stored while another monitor was attached therefore comes back within reach.
QRect fitRectToScreens(QRect r)
{
    if (r.width() <= 0 || r.height() <= 0)
        r.setSize(QSize(520, 520));
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect overlap = screen->availableGeometry().intersected(r);
        // Widened before the multiplication so that the area is computed in 64 bits.
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (!overlap.isEmpty() && area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    // No overlap at all leads to the primary screen, then to the first one listed; without a
    // screen the rectangle is returned as it is.
    if (!best)
        best = QGuiApplication::primaryScreen();
    if (!best && !QGuiApplication::screens().isEmpty())
        best = QGuiApplication::screens().first();
    if (!best)
        return r;
    const QRect a = best->availableGeometry();
    // On an available area of 1920 by 1040, a window of 2500 by 600 becomes 1920 by 600.
    r.setSize(QSize(std::min(r.width(), std::max(a.width(), 120)), std::min(r.height(), std::max(a.height(), 120))));
    // QRect::right() is left + width - 1, hence the + 1. On a screen from 0 to 1919, a window 520
    // wide at 1800 may start at 1920 - 520 = 1400 at most and moves there. The inner max keeps the
    // upper limit from falling left of the screen when the window is wider than it.
    const int left = std::max(a.left(), std::min(r.left(), std::max(a.left(), a.right() + 1 - r.width())));
    const int top = std::max(a.top(), std::min(r.top(), std::max(a.top(), a.bottom() + 1 - r.height())));
    r.moveTo(left, top);
    return r;
}

// Builds the window once; later calls return at once and do not show a hidden window, which
// updateGridProbe does itself. The dialog comes first because the widgets are its children, and
// the stored choices come before the controls that start from them.
void TilvaneWindow::showGridProbeWindow()
{
    GridProbeState& p = *m_probe;
    if (p.window)
        return;
    createProbeWindow();
    restoreProbeChoices();
    auto* outer = new QVBoxLayout(p.window);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(6);
    p.readout = new QLabel(QStringLiteral("Hover over a visible grid"), p.window);
    outer->addWidget(p.readout);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(10);
    top->addWidget(buildProbeTable(), 0, Qt::AlignLeft | Qt::AlignTop);
    top->addLayout(buildProbeControls(), 1);
    outer->addLayout(top);
    outer->addWidget(buildProbePlot(), 1);
    outer->addLayout(buildProbeBottomRow());
    // The handler of the spacing field starts this timer without testing it, so it has to exist
    // before the window can be used.
    createProbeSpacingTimer();
    if (settingValue(QStringLiteral("tilvane/probeWindow/visible")).toBool())
        p.window->show();
}

// The tool dialog at its stored place, kept on a screen; closing it drops the profiles.
void TilvaneWindow::createProbeWindow()
{
    GridProbeState& p = *m_probe;
    p.window = new QDialog(this, Qt::Tool);
    p.window->setObjectName(QStringLiteral("TilvaneGridProbe"));
    p.window->setWindowTitle(QStringLiteral("Grid probe"));
    p.window->setModal(false);
    const int x = settingValue(QStringLiteral("tilvane/probeWindow/x")).toInt();
    const int y = settingValue(QStringLiteral("tilvane/probeWindow/y")).toInt();
    const int w = settingValue(QStringLiteral("tilvane/probeWindow/w")).toInt();
    const int h = settingValue(QStringLiteral("tilvane/probeWindow/h")).toInt();
    // A setting that is missing converts to 0. Without a positive width and height the stored
    // position is not used either, and the default rectangle applies.
    const QRect geometry = w > 0 && h > 0 ? QRect(x, y, w, h) : QRect(120, 120, 520, 520);
    p.window->setGeometry(fitRectToScreens(geometry));
    p.window->installEventFilter(this);
    connect(p.window, &QDialog::finished, this, [this] {
        GridProbeState& s = *m_probe;
        // With the cached nodes gone, refreshProbeFromLine sees a difference and rebuilds the
        // profiles once the window is open again, although the line itself has been kept.
        s.cachedNodes.clear();
        // Has to run before the series are cleared, because it empties the marker graph of each.
        clearProbeHoverMarker();
        s.series.clear();
        rebuildDigitisingOverlay();
    });
}

// The line thickness and interpolation stored last, the spacing made usable.
void TilvaneWindow::restoreProbeChoices()
{
    GridProbeState& p = *m_probe;
    p.lineThickness = grid::clampProbeLineThickness(p.lineThickness);
    // A spacing that is not finite or not positive becomes 1; a tiny one is raised to 1e-6, the
    // lower limit of the input field.
    p.spacing = std::isfinite(p.spacing) && p.spacing > 0.0 ? std::max(p.spacing, 1e-6) : 1.0;
    bool ok = false;
    // A setting that does not convert to a number leaves the value already held. A stored one is
    // clamped before use, since the settings may hold a number outside the range.
    const double storedThickness = settingValue(QStringLiteral("tilvane/probeWindow/lineThickness")).toDouble(&ok);
    if (ok)
        p.lineThickness = grid::clampProbeLineThickness(storedThickness);
    const int storedMode = settingValue(QStringLiteral("tilvane/probeWindow/interpolationMode")).toInt(&ok);
    if (ok)
        p.interpolationMode = grid::probeInterpolationModeFromStored(storedMode);
}

// One row per series: name, colour, value under the cursor, Y2 and visibility ticks.
QTableWidget* TilvaneWindow::buildProbeTable()
{
    GridProbeState& p = *m_probe;
    p.table = new QTableWidget(0, 5, p.window);
    p.table->setHorizontalHeaderLabels(
        {QStringLiteral("Grid"), QStringLiteral("Colour"), QStringLiteral("Value"), QStringLiteral("Y2"),
         QStringLiteral("Vis")});
    p.table->verticalHeader()->hide();
    p.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    p.table->setSelectionMode(QAbstractItemView::NoSelection);
    // This stops text editing only; the ticks in the last two columns still work, because they
    // depend on the items' checkable flag.
    p.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    p.table->setAlternatingRowColors(true);
    p.table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    p.table->setColumnWidth(0, 520);
    p.table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    p.table->setColumnWidth(1, 48);
    for (int c = 2; c < 5; ++c)
        p.table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    p.table->horizontalHeader()->setStretchLastSection(false);
    // The same limits as the clamp at the end of updateGridProbe, which fixes the width after each
    // refill.
    p.table->setMinimumWidth(560);
    p.table->setMaximumWidth(920);
    p.table->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    p.table->setMinimumHeight(180);
    // itemChanged also fires when code changes an item, so updateGridProbe blocks the table's
    // signals while it fills the rows.
    connect(p.table, &QTableWidget::itemChanged, this, &TilvaneWindow::handleProbeTableItemChanged);
    return p.table;
}

// The column beside the table: the map-click and axis ticks, then a row per choice.
QVBoxLayout* TilvaneWindow::buildProbeControls()
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    addProbeModeChecks(column);
    addProbeSamplingRow(column);
    addProbeInterpolationRow(column);
    addProbeThicknessRow(column);
    addProbeCopyRow(column);
    column->addStretch(1);
    return column;
}

void TilvaneWindow::addProbeModeChecks(QVBoxLayout* column)
{
    GridProbeState& p = *m_probe;
    p.profileMode = new QCheckBox(QStringLiteral("Profile mode"), p.window);
    // Both ticks are set before they are connected, so no handler runs while the plot is still to
    // be built; the Coordinates handler uses the plot without testing it.
    p.profileMode->setChecked(true);
    p.profileMode->setToolTip(
        QStringLiteral("When enabled, left-click in the map sets start/end points for profile extraction."));
    column->addWidget(p.profileMode);
    p.coordinates = new QCheckBox(QStringLiteral("Coordinates"), p.window);
    p.coordinates->setChecked(true);
    p.coordinates->setToolTip(QStringLiteral("Show East/North labels on the profile X axis"));
    column->addWidget(p.coordinates);
    connect(p.profileMode, &QCheckBox::toggled, this, [this] { refreshDigitisingViews(); });
    connect(p.coordinates, &QCheckBox::toggled, this, [this] {
        updateProbeDistanceAxis();
        m_probe->plot->replot(QCustomPlot::rpQueuedReplot);
    });
}

// Minimum, Individual or Set, with the spacing Set uses; edits to it rebuild after a pause.
void TilvaneWindow::addProbeSamplingRow(QVBoxLayout* column)
{
    GridProbeState& p = *m_probe;
    QHBoxLayout* sampling = controlRow(column);
    sampling->addWidget(new QLabel(QStringLiteral("Sampling"), p.window));
    // The order matters: a button's position becomes its id, and that id is stored as the sampling
    // mode.
    const std::pair<const char*, const char*> samplingModes[] = {
        {"Minimum", "Use one step from the finest visible grid for all probe profiles"},
        {"Individual", "Use each visible grid's own step; CSV export currently writes sparse hit values"},
        {"Set", "Use a fixed override step for all visible grids"},
    };
    auto* samplingGroup = new QButtonGroup(p.window);
    for (const auto& [text, tip] : samplingModes) {
        auto* b = new QRadioButton(QString::fromLatin1(text), p.window);
        b->setToolTip(QString::fromLatin1(tip));
        // The list's size before the append is the id, so the buttons get 0, 1 and 2.
        samplingGroup->addButton(b, int(p.samplingButtons.size()));
        p.samplingButtons << b;
        sampling->addWidget(b);
    }
    sampling->addWidget(new QLabel(QStringLiteral("["), p.window));
    p.spacingInput = new ui::FloatInputWidget(p.window);
    p.spacingInput->setRange(1e-6, 1e9);
    p.spacingInput->setDecimals(10);
    p.spacingInput->setScientificNotationAllowed(true);
    p.spacingInput->setLabelText(QString());
    p.spacingInput->setInputToolTip(QStringLiteral("Profile sample spacing in metres when sampling mode is Set"));
    p.spacingInput->setValue(p.spacing);
    p.spacingInput->setFixedWidth(120);
    sampling->addWidget(p.spacingInput);
    sampling->addWidget(new QLabel(QStringLiteral("]"), p.window));
    sampling->addStretch(1);

    // The signal comes for the button switched off as well as for the one switched on; acting on
    // both would rebuild the profiles twice.
    connect(samplingGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            setProbeSamplingMode(id);
    });
    connect(p.spacingInput, &ui::FloatInputWidget::valueChanged, this, [this](double v) {
        GridProbeState& s = *m_probe;
        // An unusable entry leaves the previous spacing in place. Starting a running single-shot
        // timer restarts it, so a burst of edits ends in one timeout, 180 ms after the last.
        if (!std::isfinite(v) || v <= 0.0)
            v = s.spacing;
        s.spacing = std::max(v, 1e-6);
        s.spacingTimer->start();
    });
    // Blocked so that marking the initial mode does not reach setProbeSamplingMode. The clamp
    // keeps the index inside the list, where value() would otherwise return a null button.
    const QSignalBlocker blockSampling(samplingGroup);
    p.samplingButtons.value(std::clamp(p.samplingMode, 0, 2))->setChecked(true);
}

void TilvaneWindow::addProbeInterpolationRow(QVBoxLayout* column)
{
    GridProbeState& p = *m_probe;
    QHBoxLayout* interpolation = controlRow(column);
    interpolation->addWidget(new QLabel(QStringLiteral("Interpolation"), p.window));
    // As with the sampling modes, the position is the mode number, here 0 to 4, and it is also
    // what is written to the settings.
    const std::pair<const char*, const char*> interpolationModes[] = {
        {"Off", "Show probe samples as points with no interpolated line"},
        {"Nearest", "Use nearest-neighbour step interpolation between probe samples"},
        {"Linear", "Use linear interpolation between probe samples"},
        {"Cubic", "Use cubic interpolation between probe samples"},
        {"Monotone Cubic", "Use monotone cubic interpolation between probe samples"},
    };
    auto* interpolationGroup = new QButtonGroup(p.window);
    for (const auto& [text, tip] : interpolationModes) {
        auto* b = new QRadioButton(QString::fromLatin1(text), p.window);
        b->setToolTip(QString::fromLatin1(tip));
        interpolationGroup->addButton(b, int(p.interpolationButtons.size()));
        p.interpolationButtons << b;
        interpolation->addWidget(b);
    }
    interpolation->addStretch(1);
    connect(interpolationGroup, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            setProbeInterpolationMode(id);
    });
    // Without the blocker, marking the restored mode would write it straight back to the settings.
    const QSignalBlocker blockInterpolation(interpolationGroup);
    p.interpolationButtons.value(std::clamp(p.interpolationMode, 0, 4))->setChecked(true);
}

void TilvaneWindow::addProbeThicknessRow(QVBoxLayout* column)
{
    GridProbeState& p = *m_probe;
    QHBoxLayout* thickness = controlRow(column);
    thickness->addWidget(new QLabel(QStringLiteral("Line thickness"), p.window));
    p.thicknessBox = new QDoubleSpinBox(p.window);
    p.thicknessBox->setDecimals(1);
    p.thicknessBox->setRange(0.2, 12.0);
    p.thicknessBox->setSingleStep(0.1);
    // Set before the connection below, so the restored thickness is not stored again.
    p.thicknessBox->setValue(p.lineThickness);
    // A typed number is reported when the entry is finished, not after each key: typing 12 does
    // not first apply a thickness of 1.
    p.thicknessBox->setKeyboardTracking(false);
    p.thicknessBox->setToolTip(QStringLiteral("Set profile line thickness for all plotted series"));
    thickness->addWidget(p.thicknessBox);
    thickness->addStretch(1);
    connect(p.thicknessBox, &QDoubleSpinBox::valueChanged, this, &TilvaneWindow::setProbeLineThickness);
}

// White or theme colours for the copies, and the plot, SVG and legend copies.
void TilvaneWindow::addProbeCopyRow(QVBoxLayout* column)
{
    GridProbeState& p = *m_probe;
    QHBoxLayout* copies = controlRow(column);
    // These two belong to no button group. Qt makes ungrouped radio buttons with the same parent
    // exclude one another and leaves grouped ones out of that, so they do not disturb the sampling
    // and interpolation choices. Only this one is kept: when it is off, theme colours are meant.
    p.copyWhite = new QRadioButton(QStringLiteral("Copy white"), p.window);
    p.copyWhite->setChecked(true);
    p.copyWhite->setToolTip(QStringLiteral("Export using a white background and dark text"));
    auto* copyTheme = new QRadioButton(QStringLiteral("Copy theme"), p.window);
    copyTheme->setToolTip(QStringLiteral("Export using the current theme colours"));
    copies->addWidget(p.copyWhite);
    copies->addWidget(copyTheme);
    const auto button = [&](const char* text, const char* tip) {
        auto* b = new QPushButton(QString::fromLatin1(text), p.window);
        b->setToolTip(QString::fromLatin1(tip));
        copies->addWidget(b);
        return b;
    };
    QPushButton* copyPlot = button("Copy plot", "Copy only the profile plot area to clipboard");
    // SVG is the vector clipboard format here.
    QPushButton* copyVector = button("Copy SVG", "Copy the profile plot as SVG vector clipboard content");
    QPushButton* savePlot = button("Save plot SVG", "Save the profile plot to an SVG vector file");
    QPushButton* copyLegend = button("Copy legend", "Copy the profile legend to clipboard");
    copies->addStretch(1);
    // The colour choice is read at the click, so it can change between copies.
    connect(copyPlot, &QPushButton::clicked, this, [this] { copyProbePlotImage(m_probe->copyWhite->isChecked()); });
    connect(copyVector, &QPushButton::clicked, this, &TilvaneWindow::copyProbePlotVector);
    connect(savePlot, &QPushButton::clicked, this, &TilvaneWindow::saveProbePlotSvg);
    connect(copyLegend, &QPushButton::clicked, this, &TilvaneWindow::copyProbeLegend);
}

QPlotWidget* TilvaneWindow::buildProbePlot()
{
    GridProbeState& p = *m_probe;
    p.plot = new QPlotWidget(p.window);
    p.plot->setMouseTracking(true);
    p.plot->installEventFilter(this);
    p.plot->setInteractions(QCP::iSelectPlottables);
    p.plot->xAxis->setLabel(QStringLiteral("Distance along line"));
    p.plot->yAxis->setLabel(QStringLiteral("Grid value"));
    p.plot->yAxis2->setLabel(QStringLiteral("Grid value (Y2)"));
    // Shown by rebuildProbeProfiles only when some series is placed on it.
    p.plot->yAxis2->setVisible(false);
    p.plot->setMinimumHeight(220);
    // Zooming or rescaling changes which part of the line is in view, so the coordinate ticks are
    // worked out again for the new range. The signal has two overloads, hence qOverload.
    connect(p.plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        updateProbeDistanceAxis();
    });
    return p.plot;
}

QHBoxLayout* TilvaneWindow::buildProbeBottomRow()
{
    GridProbeState& p = *m_probe;
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    p.saveProfileButton = new QPushButton(QStringLiteral("Save profile..."), p.window);
    auto* close = new QPushButton(QStringLiteral("Close"), p.window);
    bottom->addWidget(p.saveProfileButton);
    bottom->addWidget(close);
    connect(p.saveProfileButton, &QPushButton::clicked, this, &TilvaneWindow::saveProbeProfileCsv);
    connect(close, &QPushButton::clicked, p.window, &QDialog::hide);
    return bottom;
}

// Spacing edits come in bursts while typing: Set rebuilds once they pause.
void TilvaneWindow::createProbeSpacingTimer()
{
    GridProbeState& p = *m_probe;
    p.spacingTimer = new QTimer(p.window);
    p.spacingTimer->setSingleShot(true);
    p.spacingTimer->setInterval(180);
    connect(p.spacingTimer, &QTimer::timeout, this, [this] {
        // The other modes derive the spacing from the grids, so a timeout that arrives after
        // leaving Set has nothing to rebuild.
        if (m_probe->samplingMode == grid::ProbeSamplingSet && probeLineNodes().size() > 1)
            rebuildProbeProfiles();
    });
}

// A line has a length only from two nodes on; before that the mode is just kept for the first
// rebuild.
void TilvaneWindow::setProbeSamplingMode(int mode)
{
    m_probe->samplingMode = mode;
    if (probeLineNodes().size() > 1)
        rebuildProbeProfiles();
}

// A change of style alone would not do: the cubic modes put other data into the graphs, so the
// profiles are built anew.
void TilvaneWindow::setProbeInterpolationMode(int mode)
{
    m_probe->interpolationMode = mode;
    setSettingValue(QStringLiteral("tilvane/probeWindow/interpolationMode"), mode);
    if (probeLineNodes().size() > 1)
        rebuildProbeProfiles();
}

// Changes the width on the existing pens and resamples nothing. The clamped value is what gets
// stored.
void TilvaneWindow::setProbeLineThickness(double value)
{
    GridProbeState& p = *m_probe;
    p.lineThickness = grid::clampProbeLineThickness(value);
    setSettingValue(QStringLiteral("tilvane/probeWindow/lineThickness"), p.lineThickness);
    if (!p.plot)
        return;
    for (const ProbeSeries& s : p.series) {
        if (!s.graph)
            continue;
        QPen pen = s.graph->pen();
        pen.setWidthF(p.lineThickness);
        s.graph->setPen(pen);
    }
    p.plot->replot(QCustomPlot::rpQueuedReplot);
}

// Returns a copy, so a caller can go on working with its nodes while the line changes.
QList<QPointF> TilvaneWindow::probeLineNodes() const
{
    return m_probe->line;
}

// While the digitising editor is in edit mode, clicks on the map belong to it, even with the probe
// open and Profile mode ticked.
bool TilvaneWindow::probeTakesMapClicks() const
{
    const GridProbeState& p = *m_probe;
    return p.window && p.window->isVisible() && p.profileMode && p.profileMode->isChecked()
           && !m_digitising->editMode;
}

// Returns true when the probe has used the click and false when the caller may do something else
// with it.
bool TilvaneWindow::addProbeLineNode(QPointF point)
{
    if (!probeTakesMapClicks() || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return false;
    GridProbeState& p = *m_probe;
    // The line is the probe's own: the digitised paths and the editor's modes stay as they are.
    if (p.lineEnded) {
        // An ended line stays in place with its profiles until the next click, which drops it and
        // becomes the first node of a new one.
        p.line.clear();
        p.lineEnded = false;
    }
    // The first node removes the profiles of the line before, so the plot does not show curves
    // that no longer match the map.
    if (p.line.isEmpty())
        clearProbeGraphs();
    p.line.append(point);
    rebuildDigitisingOverlay();
    updateGridProbe(point);
    return true;
}

// Marks the line as finished without removing it; addProbeLineNode starts afresh on that mark.
// False means there was no line to end.
bool TilvaneWindow::endProbeLine()
{
    if (!probeTakesMapClicks() || m_probe->line.isEmpty())
        return false;
    m_probe->lineEnded = true;
    return true;
}

void TilvaneWindow::clearProbeGraphs()
{
    GridProbeState& p = *m_probe;
    // The series hold plain pointers to graphs that clearGraphs deletes, so they go first.
    p.series.clear();
    if (!p.plot)
        return;
    p.plot->clearGraphs();
    // clearGraphs has deleted this graph too; ensureProbeHoverGraphs makes a new one when it finds
    // null.
    p.hoverLine = nullptr;
    // The graphs are removed before the axes they were drawn against. The plot's own two value
    // axes are not in this list and remain.
    for (QCPAxis* axis : std::as_const(p.extraAxes))
        p.plot->axisRect()->removeAxis(axis);
    p.extraAxes.clear();
    p.plot->yAxis->setLabel(QStringLiteral("Grid value"));
    p.plot->yAxis2->setLabel(QStringLiteral("Grid value (Y2)"));
    // Applying the same palette again takes the axes from the series' colours back to the theme's.
    p.plot->applyPalette(p.plot->palette());
}

// Has to run after applyPalette, which would undo these pens; LightPlotScheme calls it after each
// change of palette for the same reason.
void TilvaneWindow::styleProbeAxes()
{
    const GridProbeState& p = *m_probe;
    for (const ProbeSeries& s : p.series) {
        QCPAxis* axis = s.graph ? s.graph->valueAxis() : nullptr;
        if (!axis)
            continue;
        // The axis line in the series' colour tells the axes apart; the labels keep the theme's text.
        const QColor colour = s.colour.isValid() ? s.colour : axis->labelColor();
        axis->setBasePen(QPen(colour, 2));
        axis->setTickPen(QPen(colour, 2));
        axis->setSubTickPen(QPen(colour, 1));
    }
}

// Brings the profiles in line with the probe line and is cheap to call often: a rebuild happens
// only when the nodes differ from those used last.
void TilvaneWindow::refreshProbeFromLine()
{
    GridProbeState& p = *m_probe;
    if (!p.window || !p.window->isVisible() || !p.profileMode || !p.profileMode->isChecked() || !p.plot)
        return;
    const QList<QPointF> nodes = probeLineNodes();
    if (nodes.size() < 2) {
        p.cachedNodes = nodes;
        // The replot is skipped when the plot was empty already.
        if (!p.series.isEmpty() || p.plot->graphCount() > 0) {
            clearProbeGraphs();
            updateProbeDistanceAxis();
            p.plot->replot(QCustomPlot::rpQueuedReplot);
        }
        return;
    }
    if (nodes != p.cachedNodes)
        rebuildProbeProfiles();
}

// Writes the keys that createProbeWindow and showGridProbeWindow read back. If the window was not
// built in this session nothing is written, so the earlier place survives.
void TilvaneWindow::saveProbeWindowGeometry()
{
    const QDialog* w = m_probe->window;
    if (!w)
        return;
    const QRect g = w->geometry();
    setSettingValue(QStringLiteral("tilvane/probeWindow/x"), g.x());
    setSettingValue(QStringLiteral("tilvane/probeWindow/y"), g.y());
    setSettingValue(QStringLiteral("tilvane/probeWindow/w"), g.width());
    setSettingValue(QStringLiteral("tilvane/probeWindow/h"), g.height());
    setSettingValue(QStringLiteral("tilvane/probeWindow/visible"), w->isVisible());
}

// Samples the visible, loaded grids along the line and replaces the graphs with the result.
// Without a usable line or grid it leaves an empty plot.
void TilvaneWindow::rebuildProbeProfiles()
{
    GridProbeState& p = *m_probe;
    if (!p.plot)
        return;
    ++p.rebuildCount;
    const QList<QPointF> nodes = probeLineNodes();
    // Recorded ahead of the early returns, so refreshProbeFromLine does not try the same line
    // again and again when it yields no profile.
    p.cachedNodes = nodes;
    // Also forgets the hover, since its distance means nothing without a profile.
    const auto clear = [&] {
        clearProbeGraphs();
        p.hoverPoint.reset();
        p.hoverDistance.reset();
        updateProbeDistanceAxis();
        p.plot->replot(QCustomPlot::rpQueuedReplot);
    };
    if (nodes.size() < 2)
        return clear();
    QList<int> visible;
    for (int i = 0; i < m_records.size(); ++i) {
        const GridRecord& r = m_records[i];
        if (r.visible && r.loaded && r.hasRenderableData())
            visible << i;
    }
    const double length = grid::probeLineLength(nodes);
    if (visible.isEmpty() || !std::isfinite(length) || length <= 0.0)
        return clear();

    // One entry for each visible grid, in the same order: steps.gridSteps[k] below relies on
    // matching visible[k].
    QList<double> sizes;
    for (int i : visible)
        sizes << smallestCellSize(m_records[i]);
    const grid::ProbeSteps steps = grid::computeProbeSteps(sizes, length);
    p.spacing = grid::probeSpacingForMode(p.samplingMode, p.spacing, steps);
    if (p.samplingMode != grid::ProbeSamplingSet && p.spacingInput) {
        // Shows the derived spacing without valueChanged, which would store it as an edit and
        // start the spacing timer.
        const QSignalBlocker block(p.spacingInput);
        p.spacingInput->setValue(p.spacing);
    }
    clearProbeGraphs();

    // One value axis per series, so that a grid of tens of thousands does not flatten one of
    // tens: the first on each side is the plot's own, the others stack outwards.
    int axesLeft = 0;
    int axesRight = 0;
    // With three series on the left, the first gets the plot's yAxis and the other two get added
    // axes. Added axes hide their grid lines, which would otherwise overlay those of the first,
    // and are listed so that clearProbeGraphs can remove them.
    const auto valueAxisFor = [&](bool right) {
        int& used = right ? axesRight : axesLeft;
        QCPAxis* axis = right ? p.plot->yAxis2 : p.plot->yAxis;
        if (used > 0) {
            axis = p.plot->axisRect()->addAxis(right ? QCPAxis::atRight : QCPAxis::atLeft);
            axis->grid()->setVisible(false);
            p.extraAxes << axis;
        }
        ++used;
        return axis;
    };

    bool anyY2 = false;
    for (int k = 0; k < visible.size(); ++k) {
        const GridRecord& record = m_records[visible[k]];
        // Made once for each grid and shared by its bands.
        const grid::GridCellLattice lattice = grid::makeGridCellLattice(record);
        const QColor gridColour = probeGridColour(p, record, k);
        const bool multiband = record.rgbComposite && !record.bandValues.isEmpty();
        const int bandCount = multiband ? int(record.bandValues.size()) : 1;
        for (int b = 0; b < bandCount; ++b) {
            ProbeSeries s = probeSeriesOf(p, record, k, b, bandCount, gridColour);
            // Steps can differ from series to series, which is why each keeps its own list of
            // distances.
            const double step = grid::probeSeriesStep(p.samplingMode, p.spacing, steps.gridSteps[k], steps.minStep);
            sampleProbeSeries(record, lattice, nodes, length, step, b, bandCount, s);
            bool curve = false;
            if (p.interpolationMode == grid::ProbeInterpolationCubic
                || p.interpolationMode == grid::ProbeInterpolationMonotoneCubic) {
                // The window's own curve lists: fresh lists of this size cost several times the curve.
                grid::interpolateProbeSeries(s.distances, s.values,
                                             p.interpolationMode == grid::ProbeInterpolationMonotoneCubic,
                                             &p.curveXs, &p.curveYs);
                // If the interpolation gives no curve, the samples themselves are drawn.
                curve = !p.curveXs.isEmpty() && !p.curveYs.isEmpty();
            }
            QCPAxis* valueAxis = valueAxisFor(s.onY2);
            valueAxis->setLabel(s.name);
            s.graph = p.plot->addGraph(p.plot->xAxis, valueAxis);
            s.graph->setName(s.name);
            // The last argument tells QCustomPlot that the keys are sorted, which spares it a
            // sort. The cubic curve goes to the graph only; s keeps the samples, which the hover
            // and the CSV file use.
            s.graph->setData(curve ? p.curveXs : s.distances, curve ? p.curveYs : s.values, true);
            styleProbeGraph(p, s);
            anyY2 = anyY2 || s.onY2;
            p.series << s;
        }
    }
    p.plot->yAxis2->setVisible(anyY2);
    // Applied after the axes were added, so the new ones get the theme's colours too, and before
    // styleProbeAxes, whose pens it would reset.
    p.plot->applyPalette(p.plot->palette());
    styleProbeAxes();
    // Added after the series' graphs, so that the markers are drawn on top of the curves.
    ensureProbeHoverGraphs();
    p.plot->xAxis->rescale(true);
    updateProbeDistanceAxis();
    // Each axis fits its series, a hidden one too, so that "Vis" shows it in range again.
    for (const ProbeSeries& s : std::as_const(p.series))
        s.graph->rescaleValueAxis();
    // Follows the rescaling because the dashed line is drawn over the range that yAxis has at that
    // moment.
    if (p.hoverDistance)
        showProbeHoverAt(*p.hoverDistance);
    p.plot->replot(QCustomPlot::rpQueuedReplot);
    if (p.window && p.window->isVisible()) {
        // A hover on the plot takes precedence over the last one on the map. The visibility test
        // above matters, as updateGridProbe would show a hidden window.
        const QPointF at = p.hoverPoint ? *p.hoverPoint : m_lastHoverPoint;
        if ((p.hoverPoint || m_hasHover) && std::isfinite(at.x()) && std::isfinite(at.y()))
            updateGridProbe(at);
    }
}

// A fresh default ticker replaces the text ticker, which would go on showing coordinates.
void TilvaneWindow::resetProbeDistanceAxis()
{
    QPlotWidget* plot = m_probe->plot;
    if (!plot || !plot->xAxis)
        return;
    plot->xAxis->setLabel(QStringLiteral("Distance along line"));
    plot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
}

// Labels the axis with coordinates along the line for the range in view, or with plain distances
// when they are switched off or cannot be computed. It sets only ticker and label and leaves the
// range alone, so the rangeChanged handler that calls it does not trigger itself.
void TilvaneWindow::updateProbeDistanceAxis()
{
    const GridProbeState& p = *m_probe;
    if (!p.plot || !p.plot->xAxis)
        return;
    if (!p.coordinates || !p.coordinates->isChecked())
        return resetProbeDistanceAxis();
    const QCPRange range = p.plot->xAxis->range();
    const grid::ProbeDistanceTicks ticks = grid::computeProbeDistanceTicks(probeLineNodes(), range.lower, range.upper);
    if (!ticks.valid())
        return resetProbeDistanceAxis();
    QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
    for (int i = 0; i < ticks.distances.size(); ++i)
        ticker->addTick(ticks.distances[i], ticks.label(i));
    p.plot->xAxis->setTicker(ticker);
    // The ticks carry the coordinates themselves, so the axis title is left empty.
    p.plot->xAxis->setLabel(QString());
}

// Refills the readout and the table for a map point, creating and showing the window when needed.
// Callers that must not open it test its visibility first.
void TilvaneWindow::updateGridProbe(QPointF mapPoint)
{
    showGridProbeWindow();
    GridProbeState& p = *m_probe;
    if (!p.window || !p.table || !p.readout)
        return;
    if (!p.window->isVisible())
        p.window->show();
    const auto number = [](double v, int decimals) {
        return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("n/a");
    };
    const QList<QPointF> nodes = probeLineNodes();
    QString text = QStringLiteral("X: %1  Y: %2").arg(number(mapPoint.x(), 2), number(mapPoint.y(), 2));
    if (!nodes.isEmpty())
        text += QStringLiteral("  |  Start set");
    if (nodes.size() >= 2)
        text += QStringLiteral("  |  Nodes: %1").arg(nodes.size());
    const double length = grid::probeLineLength(nodes);
    if (length > 0.0)
        text += QStringLiteral("  |  Length: %1 m").arg(number(length, 2));
    p.readout->setText(text);

    // Setting the ticks would otherwise reach handleProbeTableItemChanged, which can rebuild the
    // profiles, and the rebuild calls this method again.
    const QSignalBlocker block(p.table);
    p.table->setRowCount(0);
    // An empty key makes a row for a whole grid, any other a row for one series. The tooltips
    // differ accordingly.
    const auto addRow = [&](const GridRecord& record, const QString& name, const QColor& colour,
                            std::optional<double> value, bool y2, bool visible, const QString& key) {
        const int row = p.table->rowCount();
        p.table->insertRow(row);
        auto* nameItem = new QTableWidgetItem(name);
        nameItem->setToolTip(QDir::toNativeSeparators(record.path));
        p.table->setItem(row, 0, nameItem);
        auto* colourItem = new QTableWidgetItem(QStringLiteral(" "));
        colourItem->setBackground(colour.isValid() ? colour : QColor(Qt::white));
        colourItem->setToolTip(QStringLiteral("Series colour"));
        p.table->setItem(row, 1, colourItem);
        auto* valueItem = new QTableWidgetItem(value ? QString::number(*value, 'f', 6) : QStringLiteral("n/a"));
        valueItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        p.table->setItem(row, 2, valueItem);
        const bool series = !key.isEmpty();
        const std::pair<bool, QString> checks[] = {
            {y2, series ? QStringLiteral("Plot this series on the secondary Y axis")
                        : QStringLiteral("Plot this grid on the secondary Y axis")},
            {visible, series ? QStringLiteral("Show or hide this series in the plot")
                             : QStringLiteral("Show or hide this grid in the plot")},
        };
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            item->setCheckState(checks[c].first ? Qt::Checked : Qt::Unchecked);
            item->setToolTip(checks[c].second);
            // The handler reads the key and the record id back from these two roles, so both ticks
            // of a row carry them.
            item->setData(Qt::UserRole, key);
            item->setData(Qt::UserRole + 1, record.recordId);
            p.table->setItem(row, 3 + c, item);
        }
    };
    // Hidden series are listed as well, since their tick is the way to show them again. A series
    // whose grid has been removed or unloaded since the rebuild is passed over.
    if (!p.series.isEmpty()) {
        for (const ProbeSeries& s : std::as_const(p.series)) {
            const int index = indexOfRecordId(s.recordId);
            if (index < 0 || !m_records[index].loaded || !m_records[index].hasRenderableData())
                continue;
            const GridRecord& record = m_records[index];
            const std::optional<double> value = s.band < 0 ? grid::sampleGridValueAt(record, mapPoint)
                                                           : grid::sampleBandValuesAt(record, mapPoint).value(s.band);
            // The stored choice comes first, and the series' own state fills in when the user has
            // made none.
            addRow(record, s.name, s.colour, value, p.y2ByKey.value(s.key, s.onY2), p.visibleByKey.value(s.key, s.visible),
                   s.key);
        }
    } else {
        // Without profiles there is one row for each visible grid. It is white until a profile has
        // given the grid a colour.
        for (const GridRecord& record : std::as_const(m_records)) {
            if (!record.visible || !record.loaded || !record.hasRenderableData())
                continue;
            const QColor colour = record.recordId < 1 ? QColor(Qt::white)
                                                      : p.colourByRecord.value(record.recordId, QColor(Qt::white));
            addRow(record, record.name, colour, grid::sampleGridValueAt(record, mapPoint),
                   p.y2ByRecord.value(record.recordId, false), p.visibleByRecord.value(record.recordId, true), QString());
        }
    }
    p.table->resizeColumnsToContents();
    // Column widths, frame and a reserve of 36 pixels are added and then clamped: columns of 400
    // with a frame of 1 make 438 and are widened to 560, while anything above 920 is cut and
    // scrolls.
    int width = p.table->verticalHeader()->isVisible() ? p.table->verticalHeader()->width() : 0;
    for (int c = 0; c < 5; ++c)
        width += p.table->columnWidth(c);
    width += 2 * p.table->frameWidth() + 36;
    p.table->setFixedWidth(std::clamp(width, 560, 920));
}

// Takes the user's ticks in the Y2 and Vis columns; changes in other columns are ignored. Choices
// are stored by series key or, for rows without one, by record id, and so outlive the series,
// which a rebuild replaces.
void TilvaneWindow::handleProbeTableItemChanged(QTableWidgetItem* item)
{
    GridProbeState& p = *m_probe;
    if (!item || (item->column() != 3 && item->column() != 4))
        return;
    const QString key = item->data(Qt::UserRole).toString().trimmed();
    const int id = item->data(Qt::UserRole + 1).toInt();
    const bool checked = item->checkState() == Qt::Checked;
    const bool y2Column = item->column() == 3;
    if (key.isEmpty()) {
        if (id <= 0)
            return;
        // Visibility needs no rebuild: the graph exists and its axis was fitted while hidden, so
        // switching it and redrawing is enough.
        if (!y2Column) {
            p.visibleByRecord.insert(id, checked);
            for (ProbeSeries& s : p.series) {
                if (s.recordId == id) {
                    s.visible = checked;
                    if (s.graph)
                        s.graph->setVisible(checked);
                    break;
                }
            }
            if (p.plot)
                p.plot->replot(QCustomPlot::rpQueuedReplot);
            return;
        }
        // Moving to the other side means another value axis, so this falls through to the rebuild
        // at the end.
        p.y2ByRecord.insert(id, checked);
    } else {
        // Points into p.series and is therefore used only before the rebuild, which clears that
        // list.
        ProbeSeries* series = nullptr;
        for (ProbeSeries& s : p.series)
            if (s.key == key)
                series = &s;
        if (!y2Column) {
            p.visibleByKey.insert(key, checked);
            if (series) {
                series->visible = checked;
                if (series->graph)
                    series->graph->setVisible(checked);
            }
            if (p.plot)
                p.plot->replot(QCustomPlot::rpQueuedReplot);
            return;
        }
        p.y2ByKey.insert(key, checked);
        if (series)
            series->onY2 = checked;
    }
    // Without a line the choice just waits in the maps, where probeSeriesOf finds it at the next
    // rebuild.
    if (probeLineNodes().size() > 1)
        rebuildProbeProfiles();
}

// Turns a position on the plot into the matching point on the map and marks both.
void TilvaneWindow::handleProbePlotMouseMove(QMouseEvent* event)
{
    GridProbeState& p = *m_probe;
    if (!event || !p.plot)
        return;
    const QList<QPointF> nodes = probeLineNodes();
    if (nodes.size() < 2)
        return;
    QCPAxisRect* rect = p.plot->axisRect();
    // Over the labels or margins there is no distance to show, so the marker is taken away.
    if (!rect || !rect->rect().contains(event->position().toPoint()))
        return clearProbeHoverMarker();
    const double length = grid::probeLineLength(nodes);
    if (!std::isfinite(length) || length <= 0.0)
        return;
    // The axis can show more than the line. With a length of 800, a cursor at -15 counts as 0 and
    // one at 830 as 800.
    const double d = std::max(std::min(p.plot->xAxis->pixelToCoord(event->position().x()), length), 0.0);
    QPointF at;
    if (!grid::pointAtProbeDistance(nodes, d, &at) || !std::isfinite(at.x()) || !std::isfinite(at.y()))
        return;
    // Point and distance are kept so that rebuildProbeProfiles can restore the marker and the
    // table afterwards.
    p.hoverPoint = at;
    p.hoverDistance = d;
    showProbeHoverAt(d);
    setCursorMarkerOnViews(at, nullptr);
    updateGridProbe(at);
    rebuildDigitisingOverlay();
}

// Creates only what is missing, so it can be called for each hover. After clearProbeGraphs the new
// series have no marker and hoverLine is null, and they are made again.
void TilvaneWindow::ensureProbeHoverGraphs()
{
    GridProbeState& p = *m_probe;
    if (!p.plot)
        return;
    const auto make = [&](QCPAxis* valueAxis) {
        QCPGraph* g = p.plot->addGraph(p.plot->xAxis, valueAxis);
        // Without a name or a legend entry these helper graphs do not pass for profiles.
        g->setName(QString());
        g->removeFromLegend();
        return g;
    };
    const QPen outline(QColor(20, 20, 20), 1);
    const QBrush fill(QColor(255, 255, 255, 235));
    if (!p.hoverLine) {
        p.hoverLine = make(p.plot->yAxis);
        p.hoverLine->setLineStyle(QCPGraph::lsLine);
        p.hoverLine->setPen(QPen(QColor(255, 255, 255, 210), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        p.hoverLine->setScatterStyle(QCPScatterStyle::ssNone);
    }
    for (ProbeSeries& s : p.series) {
        if (s.marker || !s.graph)
            continue;
        // The marker uses the series' own value axis; on another one the same value would not lie
        // on the curve. Squares stand for Y2 and circles for the left side.
        s.marker = make(s.graph->valueAxis());
        s.marker->setLineStyle(QCPGraph::lsNone);
        s.marker->setScatterStyle(QCPScatterStyle(s.onY2 ? QCPScatterStyle::ssSquare : QCPScatterStyle::ssCircle,
                                                  outline, fill, 7));
    }
}

// Only the data is emptied; the graphs remain for the next hover.
void TilvaneWindow::clearProbeHoverGraphs()
{
    GridProbeState& p = *m_probe;
    if (!p.plot)
        return;
    if (p.hoverLine)
        p.hoverLine->data()->clear();
    for (const ProbeSeries& s : std::as_const(p.series))
        if (s.marker)
            s.marker->data()->clear();
    p.plot->replot(QCustomPlot::rpQueuedReplot);
}

// Draws the dashed line at the distance and a marker on each visible series. The distance is
// limited to the line again, as it may date from before the line changed.
void TilvaneWindow::showProbeHoverAt(double distance)
{
    GridProbeState& p = *m_probe;
    if (!p.plot || p.series.isEmpty())
        return;
    ensureProbeHoverGraphs();
    if (!p.hoverLine)
        return;
    const double length = grid::probeLineLength(probeLineNodes());
    if (!std::isfinite(length) || length <= 0.0)
        return clearProbeHoverGraphs();
    const double d = std::max(std::min(distance, length), 0.0);
    for (const ProbeSeries& s : std::as_const(p.series)) {
        if (!s.marker)
            continue;
        // Index -1 stands for a hidden or empty series; value() then returns NaN and the marker is
        // emptied. With samples every 10 and a distance of 23, the marker stands at 23 with the
        // value sampled at 20.
        const qsizetype i = s.visible && !s.distances.isEmpty() ? grid::probeNearestSampleIndex(s.distances, d) : -1;
        const double v = s.values.value(i, kNaN);
        if (std::isfinite(v))
            s.marker->setData(QList<double>{d}, QList<double>{v}, true);
        else
            s.marker->data()->clear();
    }
    const QCPRange left = p.plot->yAxis->range();
    // Two points with the same distance, at the bottom and top of the left axis, make the vertical
    // line.
    p.hoverLine->setData(QList<double>{d, d}, QList<double>{left.lower, left.upper}, true);
    p.plot->replot(QCustomPlot::rpQueuedReplot);
}

// Does nothing when no hover is set, so it can be called for each mouse move outside the axis
// area.
void TilvaneWindow::clearProbeHoverMarker()
{
    GridProbeState& p = *m_probe;
    if (p.hoverPoint) {
        p.hoverPoint.reset();
        p.hoverDistance.reset();
        clearProbeHoverGraphs();
        // If the pointer was last on a map view, the marker goes back to that place instead of
        // vanishing.
        if (m_hasHover && std::isfinite(m_lastHoverPoint.x()) && std::isfinite(m_lastHoverPoint.y()))
            setCursorMarkerOnViews(m_lastHoverPoint, m_lastHoverView);
        else
            setCursorMarkerOnViews(std::nullopt, nullptr);
        rebuildDigitisingOverlay();
    } else if (p.hoverDistance) {
        p.hoverDistance.reset();
        clearProbeHoverGraphs();
        rebuildDigitisingOverlay();
    }
}

// Writes the sampled values, not the curve drawn between them. The folder offered is the start
// folder, then the current grid's, then the home folder.
void TilvaneWindow::saveProbeProfileCsv()
{
    const GridProbeState& p = *m_probe;
    QWidget* parent = p.window ? static_cast<QWidget*>(p.window) : this;
    if (p.series.isEmpty()) {
        QMessageBox::information(parent, QStringLiteral("Save profile"), QStringLiteral("No profile to save yet."));
        return;
    }
    QString folder = m_startFolder.trimmed();
    if (folder.isEmpty() && m_currentIndex >= 0 && m_currentIndex < m_records.size()
        && !m_records[m_currentIndex].path.isEmpty())
        folder = QFileInfo(m_records[m_currentIndex].path).absolutePath().trimmed();
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString path = ui::filedialogs::getSaveFileNameNative(parent, QStringLiteral("Save profile"),
                                               QDir::toNativeSeparators(QDir(folder).filePath(
                                                   QStringLiteral("grid_profile.csv"))),
                                               QStringLiteral("CSV files (*.csv);;All files (*.*)"));
    if (path.trimmed().isEmpty())
        return;
    QList<grid::ProbeCsvSeries> series;
    series.reserve(p.series.size());
    for (const ProbeSeries& s : p.series)
        series.append({s.name, s.distances, s.values});
    // The flag is set in Individual mode, where the series have steps of their own and do not
    // share one list of distances.
    const QByteArray bytes =
        grid::probeProfileCsvText(probeLineNodes(), series, p.samplingMode == grid::ProbeSamplingIndividual).toUtf8();
    // Written beside the target and moved over it, so a failed write leaves an earlier file whole.
    platform::SafeFile file(path);
    // The conditions run in order and stop at the first failure, so commit is reached only after
    // all bytes were accepted. Text mode writes the platform's line endings.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        file.cancelWriting();
        QMessageBox::warning(parent, QStringLiteral("Save profile"),
                             QStringLiteral("Could not write profile file: %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    showStatus(QStringLiteral("Saved profile to %1").arg(QDir::toNativeSeparators(path)), 4000);
}

void TilvaneWindow::copyProbePlotImage(bool white)
{
    QPlotWidget* plot = m_probe->plot;
    if (!plot)
        return;
    // Declared outside the block, whose end destroys the scheme: the plot has its own colours back
    // before any message is shown.
    QPixmap pixmap;
    {
        const LightPlotScheme scheme(plot, white, [this] { styleProbeAxes(); });
        // Taken at the plot's size on screen, with a scale of 1.
        pixmap = plot->toPixmap(plot->width(), plot->height(), 1.0);
    }
    const QString suffix = white ? QStringLiteral(" (white background)") : QString();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (pixmap.isNull() || !clipboard) {
        showStatus(QStringLiteral("Unable to copy probe plot%1").arg(suffix), 3000);
        return;
    }
    clipboard->setPixmap(pixmap, QClipboard::Clipboard);
    showStatus(QStringLiteral("Copied probe plot%1 to clipboard").arg(suffix), 3000);
}

// Returns an empty array when there is no plot or when the buffer or painter cannot be opened. In
// each case the scheme's destructor restores the palette.
QByteArray TilvaneWindow::renderProbePlotSvg(bool white)
{
    QPlotWidget* plot = m_probe->plot;
    if (!plot)
        return {};
    const LightPlotScheme scheme(plot, white, [this] { styleProbeAxes(); });
    // At least one pixel each way, so the SVG does not get an empty size.
    const int width = std::max(1, plot->viewport().width());
    const int height = std::max(1, plot->viewport().height());
    QBuffer buffer;
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    {
        // Generator and painter live in a block of their own, so the SVG is complete before the
        // buffer is closed and read.
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(width, height));
        generator.setViewBox(QRect(0, 0, width, height));
        generator.setTitle(QStringLiteral("Grid probe profile"));
        QCPPainter painter;
        if (!painter.begin(&generator))
            return {};
        // Makes QCustomPlot draw for a vector target instead of for pixels.
        painter.setMode(QCPPainter::pmVectorized);
        plot->toPainter(&painter, width, height);
        painter.end();
    }
    buffer.close();
    return buffer.data();
}

// The result of putSvgOnClipboard decides which message appears; the picture is made anew for each
// copy.
void TilvaneWindow::copyProbePlotVector()
{
    const bool white = m_probe->copyWhite && m_probe->copyWhite->isChecked();
    if (ui::putSvgOnClipboard(renderProbePlotSvg(white)))
        showStatus(QStringLiteral("Copied probe plot vector content to clipboard"), 3000);
    else
        showStatus(QStringLiteral("Unable to copy probe plot vector content"), 3000);
}

void TilvaneWindow::saveProbePlotSvg()
{
    QWidget* parent = m_probe->window ? static_cast<QWidget*>(m_probe->window) : this;
    QString folder = m_startFolder.trimmed();
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString path = ui::filedialogs::getSaveFileNameNative(
        parent, QStringLiteral("Save plot SVG"),
        QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("grid_profile_plot.svg"))),
        QStringLiteral("SVG files (*.svg);;All files (*.*)"));
    if (path.trimmed().isEmpty())
        return;
    // Rendered before the file is opened, so a failed rendering leaves an existing file untouched.
    const QByteArray svg = renderProbePlotSvg(m_probe->copyWhite && m_probe->copyWhite->isChecked());
    if (svg.isEmpty()) {
        QMessageBox::warning(parent, QStringLiteral("Save plot SVG"),
                             QStringLiteral("Unable to export profile plot as SVG."));
        return;
    }
    platform::SafeFile file(path);
    // Opened without text mode, unlike the CSV file: the bytes go out just as they were rendered.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(svg) != svg.size() || !file.commit()) {
        file.cancelWriting();
        QMessageBox::warning(parent, QStringLiteral("Save plot SVG"),
                             QStringLiteral("Could not write SVG file: %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    showStatus(QStringLiteral("Saved plot SVG to %1").arg(QDir::toNativeSeparators(path)), 4000);
}

// Draws the legend into an image of its own, one row for each visible series, as the plot's copy
// contains only the plot area.
void TilvaneWindow::copyProbeLegend()
{
    const GridProbeState& p = *m_probe;
    QWidget* source = p.window ? static_cast<QWidget*>(p.window) : this;
    // Pointers into p.series, usable because nothing here changes that list.
    QList<const ProbeSeries*> entries;
    bool anyY2 = false;
    for (const ProbeSeries& s : p.series) {
        if (s.visible) {
            entries << &s;
            anyY2 = anyY2 || s.onY2;
        }
    }
    if (entries.isEmpty()) {
        QMessageBox::information(source, QStringLiteral("Copy legend"),
                                 QStringLiteral("No visible profile series to copy."));
        return;
    }
    const QFont font = source->font();
    const QFontMetrics metrics(font);
    const int rowHeight = std::max(metrics.height(), 16);
    QStringList labels;
    int widest = 0;
    for (const ProbeSeries* s : entries) {
        QString label = s->name;
        // The side is named only when some visible series is on Y2; otherwise the tag would say
        // nothing.
        if (anyY2)
            label += s->onY2 ? QStringLiteral(" [Y2]") : QStringLiteral(" [Y1]");
        labels << label;
        widest = std::max(widest, metrics.horizontalAdvance(label));
    }
    const int n = int(entries.size());
    // Rows with gaps of 6 between them and a margin of 10 above and below: three rows of 16 make
    // 48 + 12 + 20 = 80.
    const int height = n * rowHeight + (n - 1) * 6 + 20;
    // The 64 added to the widest label are the 54 pixels before the text and a margin of 10 after
    // it.
    QImage image(widest + 64, height, QImage::Format_ARGB32_Premultiplied);
    const bool white = p.copyWhite && p.copyWhite->isChecked();
    const QPalette palette = source->palette();
    const QColor background = white ? QColor(Qt::white) : palette.color(QPalette::Window);
    const QColor text = white ? QColor(Qt::black) : palette.color(QPalette::WindowText);
    const QColor border = white ? QColor(210, 210, 210) : text.lighter(140);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    painter.setPen(border);
    // A one-pixel outline extends one pixel past the rectangle's size, so 1 is taken off to keep
    // the right and bottom edges inside the image.
    painter.drawRect(QRect(0, 0, widest + 63, height - 1));
    const double lineWidth = grid::clampProbeLineThickness(p.lineThickness);
    for (int i = 0; i < n; ++i) {
        // Rows start at 10 and follow at row height plus gap: with a height of 16 at 10, 32 and
        // 54. The colour sample runs from 10 to 44 at half the row's height.
        const int y = 10 + i * (rowHeight + 6);
        const QColor colour = entries[i]->colour.isValid() ? entries[i]->colour : QColor(20, 20, 20);
        painter.setPen(QPen(colour, lineWidth, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(10, y + rowHeight / 2.0), QPointF(44, y + rowHeight / 2.0));
        painter.setPen(text);
        painter.drawText(QRect(54, y, widest, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, labels[i]);
    }
    // Painting ends before the image is handed to the clipboard.
    painter.end();
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(image, QClipboard::Clipboard);
    showStatus(QStringLiteral("Copied probe legend to clipboard"), 3000);
}
