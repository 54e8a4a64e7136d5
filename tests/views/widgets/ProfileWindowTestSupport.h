/*
 * Gives window tests a way into ProfileWindow's private members, a fixture that isolates settings,
 * and builders for synthetic TEM data. A test derives from the fixture, optionally stores project
 * values, calls open(), then reads or drives the window through probe(). The settings store is a
 * single shared instance, so the fixture points it at a temporary folder before each test and
 * detaches it afterwards. The series and decay builders use the same gate times and decay law, so
 * profiles and station decays can be compared gate by gate.
 */
#pragma once

#include "settings/AppSettings.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "views/widgets/ProfileWindow.h"

#include <QComboBox>
#include <QPointer>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Reads and drives the window's private state for tests.
class ProfileWindowProbe {
public:
    // Holds a plain, non-owning pointer, so a probe must not be used after its window is deleted.
    // The methods are const because they leave that pointer unchanged; the window itself can still
    // be modified.
    explicit ProfileWindowProbe(ProfileWindow* w) : w(w) {}
    ProfileWindow* w;

    // Returns a mutable reference, so a test can edit row settings in place. Such an edit runs
    // none of the window's handlers; call replot() or applyAxisRanges() when the plots have to
    // follow.
    QList<ProfileRowSettings>& rows() const { return w->rows; }
    const QList<int>& channels() const { return w->channels; }
    int activeRow() const { return w->activeRow; }
    bool editAllRows() const { return w->editAllRows; }
    int stackedRowCount() const { return w->stackedRowCount; }
    double linearLimit() const { return w->linearLimit; }
    bool hasTemSeries() const { return w->hasTemSeries; }
    const QList<bool>& seriesVisible() const { return w->seriesVisible; }
    QCustomPlot* mainPlot() const { return w->mainPlot; }
    QList<QCustomPlot*> stackedPlots() const { return w->stackedPlots; }
    // Row 0 is the main plot and stacked rows start at 1, so row 2 reads stackedGraphs entry 1. A
    // row without an entry gives an empty list.
    QList<QCPGraph*> graphs(int row) const { return row == 0 ? w->mainGraphs : w->stackedGraphs.value(row - 1); }
    QCustomPlot* plotOfRow(int row) const { return w->plotOfRow(row); }
    QWidget* plotContainer() const { return w->plotContainer; }
    bool updatingRanges() const { return w->updatingRanges; }
    int startChannel() const { return w->startChannel; }
    int endChannel() const { return w->endChannel; }

    void setStackedRowCount(int n) const { w->setStackedRowCount(n); }
    void selectEditingRow(int index) const { w->selectEditingRow(index, true); }
    void spread() const { w->handleSpreadChannelsClicked(); }
    void removeRow() const { w->handleRemoveRowClicked(); }
    void save() const { w->saveSettings(); }
    void replot() const { w->replotProfiles(); }
    void applyAxisRanges() const { w->applyAxisRanges(); }
    // Passes null for the plot and the mouse event, so only the legend item tells the handler what
    // was clicked.
    void legendClick(QCPAbstractLegendItem* item) const { w->handleLegendClick(nullptr, item, nullptr); }

    QCustomPlot* decayPlot() const { return w->decayPlot; }
    QList<QCustomPlot*> decayRowPlots() const { return w->decayRowPlots; }
    QCPItemTracer* mainTracer() const { return w->mainTracer; }
    QList<QCPItemTracer*> stackedTracers() const { return w->stackedTracers; }
    QCPItemTracer* decayTracer() const { return w->decayTracer; }
    QList<QCPItemTracer*> decayRowTracers() const { return w->decayRowTracers; }
    QCPItemLine* mainCursorLine() const { return w->mainCursorLine; }
    double cursorStation() const { return w->cursorStation; }
    const QList<QPair<QString, QString>>& temComponents() const { return w->temComponents; }
    const QList<QList<QCPAbstractItem*>>& analysisItems() const { return w->analysisPreviewItems; }
    QString analysisStatus() const { return w->decayAnalysisStatus; }
    // Writes the field directly, bypassing the work that selectEditingRow() does.
    void setActiveRow(int row) const { w->activeRow = row; }
    void setOverlayActive(bool active) const { w->workspaceOverlayActive = active; }
    bool copyStationTable() const { return w->copyStationTable(); }
    void refreshDecayPlots() const { w->refreshDecayPlots(); }
    void updateDecayHover(QCustomPlot* plot, const QPoint& pos) const { w->updateDecayHover(plot, pos); }
    void editDecayAnalysis() const { w->handleEditDecayAnalysisClicked(); }
    void editTauRanges() const { w->handleEditTauRangesClicked(); }
};

// Every window test runs on its own temporary project settings.
class ProfileWindowTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.isValid());
        store().io().setProjectFolder(project.path());
        store().setDefaultSectionLut(QString());
    }
    void TearDown() override
    {
        // The window goes first, so anything it saves while closing still lands in the temporary
        // project. QPointer becomes null if the test already destroyed the window, which makes
        // this delete harmless.
        delete window.data();
        store().io().setProjectFolder(QString());
    }

    static settings::AppSettings& store() { return settings::AppSettings::instance(); }
    static void putProject(const QString& key, const QVariant& value)
    {
        store().io().setValue(settings::Scope::Project, key, value);
    }
    static QVariant projectValue(const QString& key) { return store().io().value(settings::Scope::Project, key); }

    ProfileWindow* open()
    {
        window = new ProfileWindow;
        window->resize(1400, 800);
        return window;
    }
    // Wraps whichever window is current, so fetch a new probe after reopenOnFreshProject().
    ProfileWindowProbe probe() const { return ProfileWindowProbe(window); }
    // A new window on a project of its own, for table rows that must not see each other's saves.
    ProfileWindow* reopenOnFreshProject()
    {
        delete window.data();
        folders.push_back(std::make_unique<QTemporaryDir>());
        store().io().setProjectFolder(folders.back()->path());
        return open();
    }

    QTemporaryDir project;
    QPointer<ProfileWindow> window;
    // Keeps each extra project folder on disk until the fixture is destroyed, since QTemporaryDir
    // removes its directory on destruction.
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
};

// TEM gate series for components × gates over a line of stations 0, 10, 20, ...
inline QList<ui::ProfileSeries> temSeries(const QStringList& components, int gates, int stations = 20,
                                          double scale = 1.0)
{
    // Output is grouped by component, then gate: with 5 gates, gate 2 of the second component is
    // at index 7.
    QList<ui::ProfileSeries> out;
    for (const QString& component : components) {
        for (int g = 0; g < gates; ++g) {
            ui::ProfileSeries s;
            s.kind = 1;
            s.component = component.toUpper();
            s.componentLabel = component;
            s.gateIndex = g;
            // Gate times grow geometrically: gate 0 is 0.01 ms, gate 2 is 0.0169 ms.
            s.gateTimeMs = 0.01 * std::pow(1.3, g);
            s.hasGateTimes = true;
            s.units = QStringLiteral("pV/Am^4");
            // Channel numbers are one-based and zero-padded, so gate 0 of "Z" is named "Z CH01".
            s.name = QStringLiteral("%1 CH%2").arg(component).arg(g + 1, 2, 10, QLatin1Char('0'));
            // The sine varies amplitude along the line by at most 10%, so values stay positive for
            // a positive scale. At station 0 the sine is zero, leaving 1000 × scale at gate 0.
            for (int i = 0; i < stations; ++i)
                s.points.append({10.0 * i, scale * 1000.0 * std::exp(-0.3 * g) * (1.0 + 0.1 * std::sin(i * 0.3))});
            out.append(s);
        }
    }
    return out;
}

// One station's decay of a component: (time ms, amplitude, gate) samples.
inline ui::StationTemDecay stationDecay(const QString& component, const QList<std::tuple<double, double, int>>& samples,
                                        const QString& units = QStringLiteral("pV/Am^4"))
{
    ui::StationTemDecay d;
    // The id varies only with the component, so two decays built for the same component share it.
    d.id = QStringLiteral("L1|100|%1|1").arg(component);
    d.component = component;
    d.componentKey = component.toUpper();
    d.label = component;
    d.units = units;
    d.samples = samples;
    return d;
}

// A late-time decay over gates 0..gates-1 at the times of temSeries().
inline QList<std::tuple<double, double, int>> decaySamples(int gates, double scale = 1000.0)
{
    // Here scale is the gate 0 amplitude itself, whereas temSeries() multiplies its scale by 1000;
    // the defaults therefore agree at station 0. Gate 1 gives 0.013 ms and about 740.8.
    QList<std::tuple<double, double, int>> out;
    for (int g = 0; g < gates; ++g)
        out.append({0.01 * std::pow(1.3, g), scale * std::exp(-0.3 * g), g});
    return out;
}

// Searches all descendants by object name and type, and returns null when none matches, so check
// the result before using it.
template <typename T>
T* child(QObject* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}
