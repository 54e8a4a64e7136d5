// Digitising in an offscreen main window on generated lines: a drag preview on a 10,000-station
// line with 200 anchors, redrawing six sections with five shown surfaces of 2,000 nodes, and
// "Auto Pick All Lines..." with Conductive top over 200 lines of 2,000 stations.
#include "common/BenchRun.h"
#include "common/SurveyProject.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/widgets/AutoPickRuleDialog.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowDigitising.h"
#include "settings/AppSettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <QDir>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using core::digitising::Node;

// The folder is removed when the QTemporaryDir is destroyed, so it is a static that outlives the
// single benchmark functions, which share the projects inside it.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A generated project, made once per size.
QString survey(int lines, int stations)
{
    // The benchmark library may call a benchmark function more than once while it settles the
    // iteration count. Repeated calls with the same size find the folder here and skip the
    // generation.
    static std::map<std::pair<int, int>, QString> made;
    const auto key = std::pair{lines, stations};
    auto it = made.find(key);
    if (it == made.end()) {
        testsupport::SurveyProjectOptions options;
        options.lines = lines;
        options.stations = stations;
        options.gates = 30;
        options.stationFromEasting = true;
        QString error;
        const QString folder = testsupport::makeSurveyProject(
            scratch().filePath(QStringLiteral("%1x%2").arg(lines).arg(stations)), options, &error);
        // qFatal ends the program, so an empty folder name is never stored in the map.
        if (folder.isEmpty())
            qFatal("survey: %s", qPrintable(error));
        it = made.emplace(key, folder).first;
    }
    return it->second;
}

// The program's window on the project with every line in memory and its sections shown, in
// digitising edit mode.
struct Window {
    std::unique_ptr<MainWindow> window;
    // Both pointers are borrowed from the window's neighbours and are valid only as long as
    // `window` lives.
    mainwindow::SectionPipeline* sections = nullptr;
    mainwindow::WindowDigitising* digitising = nullptr;

    Window(const QString& folder, int slotCount)
    {
        // The settings are stored before the window is constructed, so it finds this project and
        // section count whenever it reads them.
        settings::AppSettings& store = settings::AppSettings::instance();
        store.setProjectFolder(folder);
        store.setSectionCount(slotCount);
        store.setWindowMaximized(false);
        window = std::make_unique<MainWindow>(0, folder, nullptr);
        window->resize(1600, 1200);
        window->show();
        // The benchmarks need the concrete classes behind the neighbour pointers. A missing or
        // different implementation gives null here and ends the run below.
        sections = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
        digitising = dynamic_cast<mainwindow::WindowDigitising*>(window->neighbours().digitising.get());
        if (!sections || !digitising)
            qFatal("the window has no sections or digitising");
        // Loading and drawing advance only while events are processed, so the constructor turns
        // the event loop itself, for ten minutes at the most. shown() is asked only once loaded()
        // holds.
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < 600000 && !(loaded() && shown()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        window->controlColumns().right().setDigitisingEditMode(true);
    }

    bool loaded() const
    {
        const core::ProjectDataset& dataset = window->dataModel()->dataset();
        // all_of is true for an empty range, so a dataset without lines has to be ruled out first.
        return !dataset.lines.isEmpty()
            && std::all_of(dataset.lines.cbegin(), dataset.lines.cend(), [](const core::Line& l) { return !l.stations.isEmpty(); });
    }

    bool shown() const
    {
        // A slot is settled when no watcher is pending and the line it drew is the one assigned to
        // it. The test for a negative index is needed because two equal negative values would pass
        // the comparison.
        for (const auto& slot : sections->plots())
            if (slot.pendingWatcher || slot.renderedLine < 0 || slot.renderedLine != slot.assignedLine)
                return false;
        return !sections->plots().isEmpty();
    }
};

// `count` nodes spread evenly over the line, `below` metres under the ground.
QList<Node> spreadNodes(const core::Line& line, int count, double below, bool allOriginal)
{
    QList<Node> nodes;
    const int n = int(line.stations.size());
    for (int i = 0; i < count; ++i) {
        // Scaling by (n - 1) / (count - 1) puts the first node on the first station and the last
        // node on the last. With 10,000 stations and 200 nodes, node 100 takes index 100 * 9999 /
        // 199 = 5024 and node 199 takes 9999. The max keeps a count of 1 from dividing by zero.
        // The line must have stations, and a count above n repeats some of them.
        const core::Station& s = line.stations.at(qint64(i) * (n - 1) / std::max(1, count - 1));
        Node node;
        node.station = s.station;
        node.rl = s.rl - below;
        // Without allOriginal every tenth node is an original: 200 of 2,000.
        node.original = allOriginal || i % 10 == 0;
        nodes.append(node);
    }
    return nodes;
}

void BM_DragPreviewTenThousandStations(benchmark::State& state)
{
    Window w(survey(2, 10000), 1);
    const int index = w.sections->plots().first().renderedLine;
    const QString path = w.sections->linePathAt(index);
    const core::Line& line = w.window->dataModel()->dataset().lines.at(index);
    // Placing the anchors and interpolating between them happens once, ahead of the loop, and
    // stays out of the timing.
    w.digitising->editableService()->replaceNodes(path, 1, spreadNodes(line, 200, 30.0, true), true);
    w.digitising->reinterpolateSurface(path, 1);
    heatmap::CdiRasterWidget* raster = w.sections->plots().first().raster;
    // The same arguments give the same nodes as those stored above, so this is the stored anchor
    // in the middle of the line.
    const Node anchor = spreadNodes(line, 200, 30.0, true).at(100);
    double offset = 0.0;
    for (auto _ : state) {
        // The offset runs 1, 2, ... 21, then 0, and starts again, so each preview asks for a
        // different position from the one before. The node moves along the line and down by the
        // same amount.
        offset = offset > 20.0 ? 0.0 : offset + 1.0;
        w.digitising->previewSectionNodeDrag(raster, anchor.station, anchor.station + offset, anchor.rl - offset);
    }
    // The limit is printed beside the timing as a counter; nothing in this function compares the
    // two.
    state.counters["limit_ms"] = 8;
}
BENCHMARK(BM_DragPreviewTenThousandStations)->Unit(benchmark::kMillisecond);

void BM_RefreshOverlaysSixSectionsFiveSurfaces(benchmark::State& state)
{
    Window w(survey(6, 2000), 6);
    QStringList visible;
    for (int slot = 0; slot < w.sections->slotCount(); ++slot) {
        const int index = w.sections->plots().at(slot).renderedLine;
        const QString path = w.sections->linePathAt(index);
        const core::Line& line = w.window->dataModel()->dataset().lines.at(index);
        // The surfaces lie 20, 40, 60, 80 and 100 m under the ground. With 2,000 nodes on 2,000
        // stations each station gets one node per surface, 10,000 per section.
        for (int surface = 1; surface <= 5; ++surface)
            w.digitising->editableService()->replaceNodes(path, surface, spreadNodes(line, 2000, 20.0 * surface, false), true);
    }
    for (int surface = 1; surface <= 5; ++surface) {
        w.digitising->editableService()->ensureDescriptor(surface);
        visible.append(QString::number(surface));
    }
    // The list of shown surfaces is stored before the panel reloads and the overlays are redrawn,
    // as the numbers "1" to "5".
    settings::AppSettings::instance().setVisibleSurfaces(visible);
    w.digitising->reloadSurfacesPanel();
    for (auto _ : state)
        w.digitising->refreshDigitisingOverlays(false);
    state.counters["limit_ms"] = 20;
    state.counters["slots"] = w.sections->slotCount();
    // These counts show that the timed redraw had something to draw; zeros would mean that the
    // first section stayed empty.
    state.counters["slot0_polylines"] = double(w.sections->plots().first().raster->overlayPolylines().size());
    state.counters["slot0_nodes"] = double(w.sections->plots().first().raster->digitizedNodes().size());
}
BENCHMARK(BM_RefreshOverlaysSixSectionsFiveSurfaces)->Unit(benchmark::kMillisecond);

// Answers the rule dialog with Conductive top 1.5 and the replace question with Yes.
void answerAutoPick()
{
    // The command blocks in its modal dialogs, so the answers must come from a timer started
    // beforehand. It looks at the active modal every 5 ms and keeps running after the rule dialog,
    // because the question follows later.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<mainwindow::AutoPickRuleDialog*>(modal)) {
            dialog->modeBox()->setCurrentIndex(dialog->modeBox()->findData(core::digitising::AutoPickConductiveTop));
            dialog->valueEdit(0)->setText(QStringLiteral("1.5"));
            dialog->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box->button(QMessageBox::Yes)->click();
            // The timer is still inside its own timeout signal here, so its deletion is deferred
            // to the event loop. Each call of answerAutoPick therefore serves one run of the
            // command.
            poll->deleteLater();
        }
    });
    poll->start(5);
}

void BM_AutoPickAllLinesConductiveTop(benchmark::State& state)
{
    Window w(survey(int(state.range(0)), int(state.range(1))), 1);
    for (auto _ : state) {
        // Has to come before runCommand in each iteration, since the previous timer is gone once
        // its question was answered.
        answerAutoPick();
        w.digitising->runCommand(mainwindow::DigitisingPort::Command::AutoPickAllLines);
    }
    state.counters["limit_s"] = 5;
}
// Two iterations are fixed, so the library does not search for a count. Wall-clock time also
// covers work on other threads, which the main thread's CPU time would miss.
BENCHMARK(BM_AutoPickAllLinesConductiveTop)->Args({200, 2000})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Test mode moves Qt's standard writable locations away from the user's own, so it is set
    // before anything asks for a path.
    QStandardPaths::setTestModeEnabled(true);
    qputenv("TESSARON_ISOLATED_SETTINGS", "1");
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
