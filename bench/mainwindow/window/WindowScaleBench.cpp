// The window at survey scale: opens a generated project in the real main window (offscreen) and
// walks what a user does — open, line steps, plan-map colouring, the map closed and the Export
// menu opened, Export > Plan Grids run, section count, a reopen with every view restored — reporting per action the wall time until the window is idle again and has
// drawn its last repaint, the longest GUI stall the stall monitor saw, and the resident memory
// after it.
//
// Size from the environment: TESSARON_WINDOW_BENCH_LINES (300), TESSARON_WINDOW_BENCH_STATIONS
// (2000), TESSARON_WINDOW_BENCH_STEPS (50); TESSARON_WINDOW_BENCH_PROJECT reuses a project folder,
// TESSARON_WINDOW_BENCH_PERF_CSV keeps the perf log; TESSARON_WINDOW_BENCH_WORKDIR keeps the
// generated project there and reuses it on the next run. TESSARON_WINDOW_BENCH_VISIBLE_ONLY=1
// holds the background read of the other lines and reports the memory of an open with only the
// lines the views show, then stops. TESSARON_WINDOW_BENCH_PLAN_GRIDS=0 leaves out the plan-grid
// run (Export > Plan Grids, one channel, GMT through the worker); TESSARON_WINDOW_BENCH_GRID_CELL
// sets its cell size (the dialog's estimate otherwise). TESSARON_WINDOW_BENCH_ANNOTATIONS=0 leaves
// out the annotation placements (a session of TESSARON_WINDOW_BENCH_ANNOTATION_SESSION points, 200,
// ended by the pencil, then one with the file locked by another program).
// TESSARON_WINDOW_BENCH_SECTIONS=0 leaves out Export > Sections (runSectionsExport);
// TESSARON_WINDOW_BENCH_PACKAGER=1 adds a portable ZIP from Project > Packager... (runPackagerZip).
// TESSARON_WINDOW_BENCH_PALETTE=0 leaves out the palette changes (runPaletteChanges).
// TESSARON_WINDOW_BENCH_LAYOUT=0 leaves out
// Export > Layout (default layout saved, the active line's page as PDF) and the flight-path file
// dialog. TESSARON_WINDOW_BENCH_OVERLAY=flight or =N (points) measures a start with a saved overlay
// instead (runOverlayStart); =cut:N the same shapefile cut after half its records.
#include "common/ModalSteps.h"
#include "common/SurveyProject.h"
#include "core/DataModel.h"
#include "core/GuiStallMonitor.h"
#include "core/PerfLog.h"
#include "mainwindow/PlanMapRefresh.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "core/Line.h"
#include "platform/Allocator.h"
#include "processing/GmtGridding.h"
#include "platform/ProcessMemory.h"
#include "settings/AppSettings.h"
#include "export/ui/ExportSectionGridsDialog.h"
#include "export/ui/GridExportDialog.h"
#include "report/dialogs/ExportSectionMapsDialog.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "views/widgets/PlanMapWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "maps/OverlayRenderer.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <qcustomplot.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QPointer>
#include <QProcess>
#include <QStatusBar>
#include <QToolButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <map>
#include <optional>
#include <vector>

namespace {

int envInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

double rssMb()
{
    const platform::ProcessMemoryCounters memory = platform::readProcessMemoryCounters();
    return memory.valid ? double(memory.residentBytes) / (1024.0 * 1024.0) : 0.0;
}

// Where the resident memory goes: the decoded lines by part (as the line-file budget counts
// them), the heap's own slack, and what lies outside the heap (Qt, GL, code, mapped files).
void printMemoryBudget(const core::DataModel* model, double projectMb,
                       const mainwindow::SectionBufferCache* sectionCache = nullptr)
{
    const auto mb = [](double bytes) { return bytes / (1024.0 * 1024.0); };
    double stations = 0, series = 0, pairs = 0, floats = 0, layers = 0, lineCount = 0, loaded = 0;
    if (model) {
        for (const core::Line& line : model->dataset().lines) {
            ++lineCount;
            if (!line.stations.isEmpty())
                ++loaded;
            stations += double(line.stations.capacity()) * sizeof(core::Station);
            for (const core::Station& st : line.stations) {
                series += double(st.series.capacity()) * sizeof(core::StationSeries);
                layers += double(st.layers.capacity()) * sizeof(core::CdiLayer);
                for (const core::StationSeries& x : st.series) {
                    if (x.samples.form() == core::SampleList::Form::Points)
                        pairs += double(x.samples.size()) * sizeof(QPointF);
                    else if (x.samples.form() == core::SampleList::Form::Floats)
                        floats += double(x.samples.size()) * sizeof(float);
                }
            }
        }
    }
    const struct mallinfo2 heap = mallinfo2();
    const double rss = rssMb();
    const double decoded = mb(stations + series + pairs + floats + layers);
    std::printf("memory budget (%.0f of %.0f lines loaded), MB and x the project:\n", loaded, lineCount);
    const auto row = [projectMb](const char* what, double value) {
        std::printf("  %-44s %9.1f %6.2f\n", what, value, value / projectMb);
    };
    row("RSS", rss);
    row("decoded lines", decoded);
    row("  station records", mb(stations));
    row("  series records (names, metadata, inline scalars)", mb(series));
    row("  samples as pairs", mb(pairs));
    row("  samples as floats", mb(floats));
    row("  CDI layers", mb(layers));
    row("heap in use (all arenas and mapped blocks)", mb(double(heap.uordblks + heap.hblkhd)));
    row("  heap in use besides decoded lines", mb(double(heap.uordblks + heap.hblkhd)) - decoded);
    if (sectionCache) {
        row("  section renders kept (all)", mb(double(sectionCache->bytes())));
        row("  section renders kept that no view shows", mb(double(sectionCache->keptBytes())));
    }
    row("heap free but kept (slack, fragmentation)", mb(double(heap.fordblks)));
    // Free heap already handed back is no longer resident, so this is what the rest of RSS holds.
    row("RSS besides heap in use (free heap left resident, code, GL)",
        rss - mb(double(heap.uordblks + heap.hblkhd)));
    QElapsedTimer trim;
    trim.start();
    malloc_trim(0);
    const double trimMs = double(trim.nsecsElapsed()) / 1e6;
    row("RSS after returning free heap (malloc_trim)", rssMb());
    std::printf("  (malloc_trim took %.1f ms)\n", trimMs);
}

int loadedLineCount(const core::DataModel* model)
{
    int loaded = 0;
    if (model)
        for (const core::Line& line : model->dataset().lines)
            loaded += line.stations.isEmpty() ? 0 : 1;
    return loaded;
}

const mainwindow::SectionBufferCache* sectionCacheOf(MainWindow& window)
{
    auto* sections = dynamic_cast<mainwindow::SectionPipeline*>(window.neighbours().sections.get());
    return sections ? &sections->sectionBufferCache() : nullptr;
}

qint64 folderBytes(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Stall rows the monitor appended to the perf CSV since the last call: the longest, in ms.
class StallReader {
public:
    explicit StallReader(QString path) : m_path(std::move(path)) {}
    // The scope open during the longest stall of the last call.
    QString longestScope;

    double longestSinceLast()
    {
        QFile file(m_path);
        double longest = 0.0;
        longestScope.clear();
        if (!file.open(QIODevice::ReadOnly))
            return longest;
        file.seek(m_offset);
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (!line.endsWith('\n'))
                break;
            m_offset += line.size();
            const QList<QByteArray> fields = line.split(',');
            if (fields.size() > 5 && fields[2] == "app.gui.stall" && fields[4].toDouble() > longest) {
                longest = fields[4].toDouble();
                longestScope = QString::fromUtf8(fields[5]).remove(QStringLiteral("scope="));
            }
        }
        return longest;
    }

private:
    QString m_path;
    qint64 m_offset = 0;
};

// When the window last drew: the end of a plot's replot (QCustomPlot draws into its buffer outside
// paint events) or the start of a plot's or section's paint event (which only shows buffers), so
// an action's time runs to its last repaint, not only to the moment nothing is busy.
class DrawClock : public QObject {
public:
    DrawClock() { m_clock.start(); }
    qint64 now() const { return m_clock.nsecsElapsed(); }
    qint64 lastDraw() const { return m_lastDraw; }
    void drew() { m_lastDraw = m_clock.nsecsElapsed(); }
    // Told of each plot when it is first shown, so plots made while a window opens are counted.
    std::function<void(QCustomPlot*)> plotShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && plotShown)
            if (auto* plot = qobject_cast<QCustomPlot*>(watched))
                plotShown(plot);
        // Only the views a step redraws: a caret blinking elsewhere is no part of it.
        if (event->type() == QEvent::Paint
            && (watched->inherits("QCustomPlot") || watched->inherits("heatmap::CdiRasterWidget")))
            drew();
        return QObject::eventFilter(watched, event);
    }

private:
    QElapsedTimer m_clock;
    qint64 m_lastDraw = 0;
};

DrawClock& drawClock()
{
    static DrawClock clock;
    return clock;
}

// Draws of each named plot and the time they took (QCustomPlot's own replot timer), so a slow step
// can be pinned on the plot that costs it.
class ReplotTally {
public:
    ReplotTally() = default;
    ReplotTally(const ReplotTally&) = delete;
    ReplotTally& operator=(const ReplotTally&) = delete;
    ~ReplotTally()
    {
        for (const QMetaObject::Connection& c : m_connections)
            QObject::disconnect(c);
    }
    void watch(QWidget& window)
    {
        for (QCustomPlot* plot : window.findChildren<QCustomPlot*>())
            watch(plot);
    }
    void watch(QCustomPlot* plot)
    {
        if (m_watched.count(plot))
            return;
        // An unnamed plot (a line plot row) goes by its nearest named ancestor.
        QString name = plot->objectName();
        for (QObject* up = plot->parent(); name.isEmpty() && up; up = up->parent())
            if (!up->objectName().isEmpty())
                name = up->objectName() + QStringLiteral(" plot");
        if (name.isEmpty())
            return;
        m_watched[plot] = true;
        m_connections.push_back(QObject::connect(plot, &QCustomPlot::afterReplot, plot, [this, plot, name] {
            drawClock().drew();
            Tally& t = m_tallies[name];
            ++t.count;
            t.ms += plot->replotTime();
            t.slowest = std::max(t.slowest, plot->replotTime());
            // A draw of a line's curves costs; one of empty axes or the profile's one-curve
            // placeholder does not.
            int curves = 0;
            for (int i = 0; i < plot->graphCount() && curves < 2; ++i)
                curves += plot->graph(i)->data()->isEmpty() ? 0 : 1;
            t.withCurves += curves > 1 ? 1 : 0;
        }));
        m_connections.push_back(QObject::connect(plot, &QObject::destroyed, [this, plot] { m_watched.erase(plot); }));
    }
    void reset() { m_tallies.clear(); }
    void print(int per) const
    {
        for (const auto& [name, t] : m_tallies)
            std::printf("  %-32s %6.2f draws (%.2f of several curves) %8.1f ms each, slowest %.1f ms\n", qPrintable(name),
                        double(t.count) / std::max(1, per), double(t.withCurves) / std::max(1, per),
                        t.ms / std::max(1, t.count), t.slowest);
    }

private:
    struct Tally {
        int count = 0;
        int withCurves = 0;
        double ms = 0;
        double slowest = 0;
    };
    std::map<QObject*, bool> m_watched;
    std::vector<QMetaObject::Connection> m_connections;
    std::map<QString, Tally> m_tallies;
};

// A widget of the window or of a window it floated out (a floated view has no parent).
template <typename T>
T* anywhere(const QString& name = QString())
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* self = qobject_cast<T*>(top); self && (name.isEmpty() || top->objectName() == name))
            return self;
        if (T* found = top->findChild<T*>(name))
            return found;
    }
    return nullptr;
}

struct Row {
    QString action;
    double wallMs = 0;
    double stallMs = 0;
    double rss = 0;
    QString stallScope;
    double freeHeap = 0;  // MB the allocator keeps free
};

class Walk {
public:
    Walk(MainWindow& window, StallReader& stalls) : m_window(window), m_stalls(stalls) {}

    // Whether a held background read of the other lines counts as work still to wait for.
    bool waitForHydration = true;

    bool busy() const
    {
        const auto* controller = m_window.projectController();
        if (!controller || !controller->firstLoadCompleted() || controller->projectLoadInProgress()
            || (waitForHydration && controller->hydrationRunning()))
            return true;
        mainwindow::ShellNeighbours& n = m_window.neighbours();
        if (n.projectLoad->state().lineLoadsPending || n.sections->renderInFlight()
            || m_window.viewFeeds().profileSeriesBuilding() || m_window.viewFeeds().linePlotTauScanning()
            || m_window.planMapRefresher().tauScanPending())
            return true;
        // Looked up once it exists: a search per turn of the loop would weigh on what is measured.
        if (!m_overlay)
            m_overlay = anywhere<QWidget>(QStringLiteral("PlanMapLoadingOverlay"));
        if (m_overlay && m_overlay->isVisible())
            return true;
        // The map's cells are built on a worker after its samples arrive.
        if (!m_planMap)
            m_planMap = anywhere<PlanMapWindow>();
        return m_planMap && m_planMap->heatmapBuildPending();
    }

    // Runs the action, then turns the event loop until the window has been idle for `quietMs`.
    Row measure(const QString& name, const std::function<void()>& action, int quietMs = 150)
    {
        m_stalls.longestSinceLast();
        QElapsedTimer timer;
        timer.start();
        const qint64 startedNs = drawClock().now();
        action();
        qint64 idleSince = -1;
        qint64 settled = 0;
        while (timer.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Widgets the action let go of (deleteLater outside any event) go as the window's
            // event loop would delete them; processEvents alone keeps them for ever.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (busy()) {
                idleSince = -1;
                continue;
            }
            if (idleSince < 0) {
                idleSince = timer.elapsed();
                settled = idleSince;
            }
            if (timer.elapsed() - idleSince >= quietMs)
                break;
        }
        // A repaint after the window went idle (a queued replot) still belongs to the action.
        const double drawnMs = double(drawClock().lastDraw() - startedNs) / 1e6;
        Row row{name, std::max(double(settled), drawnMs), m_stalls.longestSinceLast(), rssMb(), m_stalls.longestScope,
                double(mallinfo2().fordblks) / (1024.0 * 1024.0)};
        m_rows.push_back(row);
        return row;
    }

    // The action whose text is exactly `text` (mnemonic included).
    QAction* action(const QString& text) const
    {
        for (QAction* a : m_window.findChildren<QAction*>())
            if (a->text() == text)
                return a;
        // A floated view's own actions (its toggle) belong to its window, reached through the menus.
        for (QMenu* menu : m_window.menuBar()->findChildren<QMenu*>())
            for (QAction* a : menu->actions())
                if (a->text() == text)
                    return a;
        return nullptr;
    }

    const std::vector<Row>& rows() const { return m_rows; }

private:
    MainWindow& m_window;
    StallReader& m_stalls;
    mutable QPointer<QWidget> m_overlay;
    mutable QPointer<PlanMapWindow> m_planMap;
    std::vector<Row> m_rows;
};

void print(const Row& row)
{
    std::printf("%-34s %10.1f %12.1f %10.1f %10.1f   %s\n", qPrintable(row.action), row.wallMs, row.stallMs, row.rss,
                row.freeHeap, qPrintable(row.stallScope));
    std::fflush(stdout);
}


// Export > Plan Grids at survey scale: the dialog opened, one data channel chosen, output in
// `folder`, Process pressed, every question answered Yes and the report closed, then the dialog.
// Reports the time from the press to the first event the window delivers (the freeze a user
// sees), the longest stall from the press to the report, and the run's wall time.
void runPlanGrids(Walk& walk, StallReader& stalls, const QString& folder)
{
    QAction* entry = walk.action(QStringLiteral("Plan Grids..."));
    if (!entry) {
        std::printf("no \"Plan Grids...\" action\n");
        return;
    }
    processing::plangrid::setGmtWorkerProgramForTesting(QStringLiteral(TESSARON_GMT_WORKER));
    const auto resetWorker = qScopeGuard([] { processing::plangrid::setGmtWorkerProgramForTesting(QString()); });
    QElapsedTimer clock;
    double firstEventMs = -1;
    double runMs = -1;
    double runStall = 0;
    QString runScope;
    QString channel;
    bool pressed = false;
    double openStall = 0;
    QString openScope;
    testsupport::onModals([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->text().startsWith(QStringLiteral("Grid export complete"))) {
                runMs = double(clock.elapsed());
                runStall = stalls.longestSinceLast();
                runScope = stalls.longestScope;
                std::printf("  report: %s\n", qPrintable(box->text().simplified()));
            }
            QAbstractButton* chosen = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                      : box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)
                                                                      : box->buttons().value(0);
            QTimer::singleShot(0, chosen, &QAbstractButton::click);
            return false;
        }
        auto* dialog = qobject_cast<ui::GridExportDialog*>(modal);
        if (!dialog)
            return false;
        if (!pressed) {
            pressed = true;
            openStall = stalls.longestSinceLast();
            openScope = stalls.longestScope;
            auto* channels = dialog->findChild<ui::ChannelSelectionWidget*>();
            if (auto* list = channels ? channels->findChild<QListWidget*>() : nullptr)
                for (int i = 0; i < list->count() && channel.isEmpty(); ++i)
                    if (!list->item(i)->toolTip().startsWith(QStringLiteral("core:")))
                        channel = list->item(i)->toolTip();
            if (channels)
                channels->setSelectedChannels({channel});
            if (auto* output = dialog->findChild<QLineEdit*>(QStringLiteral("gridExportOutputFolder")))
                output->setText(folder);
            if (const QString cell = qEnvironmentVariable("TESSARON_WINDOW_BENCH_GRID_CELL"); !cell.isEmpty())
                if (auto* input = dialog->findChild<ui::FloatInputWidget*>(QStringLiteral("gridExportCellSize")))
                    input->lineEdit()->setText(cell);
            QPushButton* process = dialog->findChild<QPushButton*>(QStringLiteral("gridExportProcess"));
            QTimer::singleShot(0, dialog, [&, process] {
                stalls.longestSinceLast();
                clock.start();
                QTimer::singleShot(0, [&] { firstEventMs = double(clock.elapsed()); });
                process->click();
            });
            return false;
        }
        if (runMs < 0)
            return false;
        dialog->reject();
        return true;
    });
    print(walk.measure(QStringLiteral("plan grids (open to close)"), [entry] { entry->trigger(); }));
    std::printf("%-34s %10s %12.1f   %s (channel %s)\n", "plan grids dialog open", "", openStall,
                qPrintable(openScope), qPrintable(channel));
    std::printf("%-34s %10.1f %12s\n", "plan grids Process to first event", firstEventMs, "");
    std::printf("%-34s %10.1f %12.1f   %s\n", "plan grids run (press to report)", runMs, runStall,
                qPrintable(runScope));
    std::fflush(stdout);
    testsupport::disarmModalSteps();
}


// Annotation edit mode, a point placed on the first section; then the same with another program
// holding a write lock on annotations.gpkg (the click is refused at once). Each reports its stall.
void runAnnotations(Walk& walk, MainWindow& window)
{
    const mainwindow::RightColumn* column = window.controlColumns().right().rightColumn();
    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window.neighbours().sections.get());
    if (!column || !column->annotationEdit || !pipeline || pipeline->plots().isEmpty()
        || pipeline->plots().first().renderedLine < 0 || !window.dataModel()) {
        std::printf("%-34s (not available)\n", "annotation place");
        return;
    }
    heatmap::CdiRasterWidget* raster = pipeline->plots().first().raster;
    const core::Line& line = window.dataModel()->dataset().lines.at(pipeline->plots().first().renderedLine);
    if (line.stations.size() < 40) {
        std::printf("%-34s (line too short)\n", "annotation place");
        return;
    }
    const auto at = [&line](int i) {
        const core::Station& s = line.stations.at(i);
        return QPointF(s.station, s.rl - 30.0);
    };
    if (!column->annotationEdit->isChecked())
        column->annotationEdit->click();
    print(walk.measure(QStringLiteral("annotation place"), [&] { emit raster->digitizePointActivated(at(10), Qt::NoModifier); }));
    const QString gpkg = QDir(window.project().loadedProjectFolder()).filePath(QStringLiteral("annotations.gpkg"));

    // A longer session (TESSARON_WINDOW_BENCH_ANNOTATION_SESSION points, 200), then the pencil
    // off: the close folds the session's write-ahead log back into the file.
    const int points = envInt("TESSARON_WINDOW_BENCH_ANNOTATION_SESSION", 200);
    QElapsedTimer session;
    session.start();
    for (int i = 0; i < points; ++i)
        emit raster->digitizePointActivated(at(12 + i % std::max<qsizetype>(1, line.stations.size() - 14)),
                                            Qt::NoModifier);
    std::printf("%-34s %10.1f   (%d points; %s)\n", "annotation session", double(session.elapsed()), points,
                qPrintable(window.statusBar()->currentMessage()));
    std::printf("  write-ahead log before the pencil off: %.2f MB\n",
                double(QFileInfo(gpkg + QStringLiteral("-wal")).size()) / (1024.0 * 1024.0));
    print(walk.measure(QStringLiteral("annotation pencil off (session)"), [&] { column->annotationEdit->click(); }));
    QElapsedTimer folded;
    folded.start();
    while (QFileInfo::exists(gpkg + QStringLiteral("-wal")) && folded.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("  log folded into the file %.1f ms after the pencil off\n", double(folded.elapsed()));
    column->annotationEdit->click();
    QProcess holder;
    holder.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('BEGIN EXCLUSIVE')
c.execute('CREATE TABLE held_by_another_program(a)')
print('held', flush=True)
sys.stdin.readline()
c.execute('ROLLBACK')
)"),
                                     gpkg});
    if (!holder.waitForReadyRead(20000)) {
        std::printf("%-34s (no lock holder)\n", "annotation place, file locked");
        return;
    }
    // The wait for the holder is this benchmark's own stall: let the monitor log it before.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    print(walk.measure(QStringLiteral("annotation place, file locked"),
                       [&] { emit raster->digitizePointActivated(at(30), Qt::NoModifier); }));
    std::printf("  status: %s\n", qPrintable(window.statusBar()->currentMessage()));
    holder.write("\n");
    holder.closeWriteChannel();
    holder.waitForFinished(10000);
    // The pencil turned off ends the edit session: the store is let go of.
    print(walk.measure(QStringLiteral("annotation pencil off"), [&] { column->annotationEdit->click(); }));

}

// Section tools > Colour Mapping: the palette chosen in its combo (CET-I2, then CET-D01A back),
// then Invert turned on and off. Every view that shows the palette takes the new one; each change
// reports its time to idle and longest stall.
void runPaletteChanges(Walk& walk, MainWindow& window)
{
    auto* panel = window.findChild<QWidget*>(QStringLiteral("SectionColourMappingPanel"));
    auto* combo = panel ? panel->findChild<QComboBox*>(QStringLiteral("LutPresetCombo")) : nullptr;
    QCheckBox* invert = nullptr;
    for (QCheckBox* box : panel ? panel->findChildren<QCheckBox*>() : QList<QCheckBox*>())
        if (box->text() == QLatin1String("Invert"))
            invert = box;
    if (!combo || !invert) {
        std::printf("%-34s (not available)\n", "palette change");
        return;
    }
    for (const char* name : {"CET-I2", "CET-D01A"}) {
        const int index = combo->findText(QString::fromLatin1(name), Qt::MatchContains);
        if (index < 0) {
            std::printf("%-34s (no %s)\n", "palette change", name);
            continue;
        }
        print(walk.measure(QStringLiteral("palette %1").arg(QLatin1String(name)),
                           [combo, index] { combo->setCurrentIndex(index); }));
    }
    for (int i = 0; i < 2; ++i)
        print(walk.measure(invert->isChecked() ? QStringLiteral("palette invert off") : QStringLiteral("palette invert on"),
                           [invert] { invert->click(); }));
}

// The longest GUI stall of each named step of a walk, printed as rows of the walk's table.
class StallSteps {
public:
    explicit StallSteps(StallReader& stalls) : m_stalls(stalls) {}
    void take(const char* name) { m_steps.push_back({name, m_stalls.longestSinceLast(), m_stalls.longestScope}); }
    void print() const
    {
        for (const Step& step : m_steps)
            std::printf("%-34s %10s %12.1f   %s\n", step.name, "", step.stallMs, qPrintable(step.scope));
    }

private:
    struct Step {
        const char* name;
        double stallMs = 0;
        QString scope;
    };
    StallReader& m_stalls;
    std::vector<Step> m_steps;
};

// Export > Layout at survey scale: the dialog opened, "Generate default layout..." saved into
// `folder`, the active line's page exported as PDF, then the dialog closed; then Export > Flight
// path's file dialog opened and cancelled. Each step reports its longest GUI stall.
void runLayout(Walk& walk, StallReader& stalls, const QString& folder)
{
    QAction* entry = walk.action(QStringLiteral("Layout..."));
    QAction* flight = walk.action(QStringLiteral("Flight path..."));
    if (!entry || !flight) {
        std::printf("no \"Layout...\" or \"Flight path...\" action\n");
        return;
    }
    StallSteps steps(stalls);
    enum class Stage { Open, Generating, Exporting, Done } stage = Stage::Open;
    testsupport::onModals([&](QWidget* modal) {
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (files->property("answered").toBool())
                return false;
            files->setProperty("answered", true);
            steps.take("layout file dialog shown");
            testsupport::chooseFile(files, QDir(folder).filePath(QStringLiteral("layout.json")));
            QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->accept(); });
            return false;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            QAbstractButton* chosen = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                      : box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)
                                                                      : box->buttons().value(0);
            if (stage == Stage::Exporting)
                stage = Stage::Done;
            QTimer::singleShot(0, chosen, &QAbstractButton::click);
            return false;
        }
        auto* dialog = qobject_cast<ui::ExportSectionMapsDialog*>(modal);
        if (!dialog)
            return false;
        if (stage == Stage::Open) {
            steps.take("layout dialog open");
            stage = Stage::Generating;
            auto* generate = dialog->findChild<QPushButton*>(QStringLiteral("sectionMapGenerateDefault"));
            QTimer::singleShot(0, dialog, [&, generate, dialog] {
                generate->click();
                steps.take("layout generate default (saved)");
                dialog->findChild<QRadioButton*>(QStringLiteral("sectionMapPdf"))->setChecked(true);
                if (auto* output = dialog->findChild<QLineEdit*>(QStringLiteral("sectionMapOutputPath")))
                    output->setText(folder);
                stage = Stage::Exporting;
                dialog->findChild<QPushButton*>(QStringLiteral("sectionMapExportButton"))->click();
            });
            return false;
        }
        if (stage != Stage::Done)
            return false;
        steps.take("layout export PDF (active line)");
        dialog->reject();
        return true;
    });
    print(walk.measure(QStringLiteral("layout (open to close)"), [entry] { entry->trigger(); }));
    testsupport::disarmModalSteps();
    stalls.longestSinceLast();
    testsupport::onModals([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        if (!files)
            return false;
        steps.take("flight path file dialog shown");
        QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->reject(); });
        return true;
    });
    print(walk.measure(QStringLiteral("flight path dialog (open to cancel)"), [flight] { flight->trigger(); }));
    testsupport::disarmModalSteps();
    steps.print();
    std::fflush(stdout);
}

// Export > Sections at survey scale, walked as a user walks it: the dialog opened (the stall
// before it shows), GeoTIFF chosen, Browse... pressed and `folder` chosen in the folder dialog, OK
// pressed, the run followed to its report, then the report closed. Each step reports its longest
// GUI stall, and the press of OK the time to the first event the window delivers after it.
// TESSARON_WINDOW_BENCH_SECTIONS_RUN=0 opens and cancels only.
void runSectionsExport(Walk& walk, StallReader& stalls, const QString& folder)
{
    QAction* entry = walk.action(QStringLiteral("Sections..."));
    if (!entry) {
        std::printf("no \"Sections...\" action\n");
        return;
    }
    const bool runIt = qEnvironmentVariable("TESSARON_WINDOW_BENCH_SECTIONS_RUN") != QLatin1String("0");
    StallSteps steps(stalls);
    QElapsedTimer clock;
    QElapsedTimer pressed;
    double shownMs = -1;
    double firstEventMs = -1;
    enum class Stage { Open, Browsing, Pressed } stage = Stage::Open;
    testsupport::onModals([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            steps.take("sections run to its report");
            std::printf("  report: %s\n", qPrintable(box->text().section(QLatin1Char('\n'), 0, 0)));
            QAbstractButton* ok = box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok) : box->buttons().value(0);
            QTimer::singleShot(0, ok, &QAbstractButton::click);
            return true;
        }
        if (qobject_cast<QProgressDialog*>(modal))
            return false;
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (files->property("answered").toBool())
                return false;
            files->setProperty("answered", true);
            steps.take("sections folder dialog shown");
            testsupport::chooseFile(files, folder);
            QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->accept(); });
            return false;
        }
        auto* dialog = qobject_cast<ui::ExportSectionGridsDialog*>(modal);
        if (!dialog)
            return false;
        auto* output = dialog->findChild<QLineEdit*>(QStringLiteral("sectionGridOutputFolder"));
        if (stage == Stage::Open) {
            stage = Stage::Browsing;
            shownMs = double(clock.elapsed());
            steps.take("sections dialog shown");
            if (!runIt) {
                QTimer::singleShot(0, dialog, &QDialog::reject);
                return true;
            }
            auto* format = dialog->findChild<QComboBox*>(QStringLiteral("sectionGridFormat"));
            for (int i = 0; format && i < format->count(); ++i)
                if (format->itemText(i).startsWith(QStringLiteral("GeoTIFF")))
                    format->setCurrentIndex(i);
            // A folder other than the one the dialog offers, so the folder dialog's answer shows.
            output->clear();
            QTimer::singleShot(0, dialog->findChild<QPushButton*>(QStringLiteral("sectionGridBrowse")),
                               &QPushButton::click);
            return false;
        }
        if (stage != Stage::Browsing || QDir::cleanPath(output->text()) != QDir::cleanPath(folder))
            return false;
        stage = Stage::Pressed;
        steps.take("sections GeoTIFF and folder chosen");
        QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        QTimer::singleShot(0, ok, [&, ok] {
            stalls.longestSinceLast();
            pressed.start();
            // A zero timer may run within the turn that delivers the click; one of 1 ms runs after it.
            QTimer::singleShot(1, [&] { firstEventMs = double(pressed.elapsed()); });
            ok->click();
        });
        return false;
    });
    stalls.longestSinceLast();
    print(walk.measure(QStringLiteral("export sections (open to close)"), [&] {
        clock.start();
        entry->trigger();
    }));
    testsupport::disarmModalSteps();
    std::printf("%-34s %10.1f\n", "sections dialog shown after ms", shownMs);
    if (runIt)
        std::printf("%-34s %10.1f\n", "sections OK to first event", firstEventMs);
    steps.print();
    std::fflush(stdout);
}

// Project > Packager... at survey scale: the dialog opened, the portable ZIP mode chosen (the
// preview is rebuilt), Create pressed and Yes answered, the run followed to its report, then the
// report and the dialog closed. Run after an annotation was placed, so the window holds its store.
// Each step reports its longest GUI stall.
void runPackagerZip(Walk& walk, StallReader& stalls)
{
    QAction* entry = walk.action(QStringLiteral("Packager..."));
    if (!entry) {
        std::printf("no \"Packager...\" action\n");
        return;
    }
    StallSteps steps(stalls);
    QString outcome;
    QString zipName;
    testsupport::onModals([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->property("answered").toBool())
                return false;
            box->setProperty("answered", true);
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                steps.take("packager question");
                QTimer::singleShot(0, yes, &QAbstractButton::click);
                return false;
            }
            steps.take("packager ZIP run to its report");
            outcome = box->text().section(QLatin1Char('\n'), 0, 1);
            QAbstractButton* ok = box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok) : box->buttons().value(0);
            QTimer::singleShot(0, ok, &QAbstractButton::click);
            QTimer::singleShot(50, [] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    dialog->reject();
            });
            return true;
        }
        if (modal->objectName() != QLatin1String("projectPackagerDialog") || modal->property("answered").toBool())
            return false;
        modal->setProperty("answered", true);
        steps.take("packager dialog shown");
        modal->findChild<QRadioButton*>(QStringLiteral("packageZipMode"))->setChecked(true);
        steps.take("packager ZIP preview");
        zipName = modal->findChild<QLineEdit*>(QStringLiteral("packageZipFilename"))->text();
        QTimer::singleShot(0, modal->findChild<QPushButton*>(QStringLiteral("packageButton")), &QPushButton::click);
        return false;
    });
    stalls.longestSinceLast();
    print(walk.measure(QStringLiteral("packager ZIP (open to close)"), [entry] { entry->trigger(); }));
    testsupport::disarmModalSteps();
    steps.print();
    std::printf("  %s (%.1f MB)\n", qPrintable(outcome), double(QFileInfo(zipName).size()) / (1024.0 * 1024.0));
    QFile::remove(zipName);
    std::fflush(stdout);
}
}  // namespace

// A saved overlay at survey scale (TESSARON_WINDOW_BENCH_OVERLAY): "flight" lays the project's
// flight paths over the maps, one line string a line as Export > Flight path writes them; a number
// N a shapefile of N points spread over the survey, "cut:N" that file cut after half its records
// (a damaged file the window reports). The file is written from a first open, saved in the
// project's overlay list with the line context map shown, and the window opened again is walked:
// the start (to the first paint and to idle with the overlay drawn), Ctrl+M, three wheel zooms
// and ten F4 steps, each with the longest GUI stall.
int runOverlayStart(const std::function<std::unique_ptr<MainWindow>()>& open, StallReader& stalls,
                    const QString& project, const QString& kind)
{
    QRectF extent;
    QList<QPolygonF> paths;
    {
        std::unique_ptr<MainWindow> first = open();
        Walk walk(*first, stalls);
        walk.measure(QStringLiteral("first open"), [] {}, 300);
        for (const core::Line& line : first->dataModel()->dataset().lines) {
            QPolygonF path;
            for (const core::Station& s : line.stations)
                if (std::isfinite(s.easting) && std::isfinite(s.northing)) {
                    path.append(QPointF(s.easting, s.northing));
                    extent = extent.isNull() ? QRectF(s.easting, s.northing, 1e-3, 1e-3)
                                             : extent.united(QRectF(s.easting, s.northing, 1e-3, 1e-3));
                }
            paths.append(path);
        }
    }
    GDALAllRegister();
    const bool flight = kind == QLatin1String("flight");
    const bool cut = kind.startsWith(QLatin1String("cut:"));
    const qint64 count = flight ? 0 : QStringView(kind).mid(cut ? 4 : 0).toLongLong();
    const QString name = flight ? QStringLiteral("flight_paths.gpkg") : QStringLiteral("points_%1.shp").arg(count);
    const QString path = QDir(project).filePath(name);
    QFile::remove(path);
    {
        std::unique_ptr<GDALDataset> dataset(
            GetGDALDriverManager()->GetDriverByName(flight ? "GPKG" : "ESRI Shapefile")
                ->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRLayer* layer = dataset ? dataset->CreateLayer(flight ? "flight_paths" : "points", nullptr,
                                                         flight ? wkbLineString : wkbPoint, nullptr)
                                  : nullptr;
        if (!layer) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        bool written = layer->StartTransaction() == OGRERR_NONE;
        OGRFeature feature(layer->GetLayerDefn());
        if (flight) {
            for (const QPolygonF& line : paths) {
                OGRLineString geometry;
                for (const QPointF& p : line)
                    geometry.addPoint(p.x(), p.y());
                feature.SetFID(OGRNullFID);
                feature.SetGeometry(&geometry);
                written = written && layer->CreateFeature(&feature) == OGRERR_NONE;
            }
        } else {
            for (qint64 i = 0; i < count; ++i) {
                OGRPoint point(extent.left() + extent.width() * double((i * 7919) % 100003) / 100003.0,
                               extent.top() + extent.height() * double((i * 104729) % 99991) / 99991.0);
                feature.SetFID(OGRNullFID);
                feature.SetGeometry(&point);
                written = written && layer->CreateFeature(&feature) == OGRERR_NONE;
            }
        }
        if (!(written && layer->CommitTransaction() == OGRERR_NONE)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    if (cut) {
        // Point records of 28 bytes after the 100-byte header; half of them kept.
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || !file.resize(100 + (count / 2) * 28 + 14)) {
            std::fprintf(stderr, "cannot cut %s\n", qPrintable(path));
            return 1;
        }
    }
    settings::AppSettings::instance().io().setValue(
        settings::Scope::Project, QStringLiteral("planMap/spatialOverlays"),
        QStringLiteral("[{\"path\":\"%1\",\"colour\":\"#d62728\",\"enabled\":true}]").arg(name));
    settings::AppSettings::instance().io().setValue(settings::Scope::Project,
                                                    QStringLiteral("fixedShell/lineContextVisible"), true);
    settings::AppSettings::instance().save();
    std::printf("overlay %s: %.1f MB\n", qPrintable(name), double(QFileInfo(path).size()) / (1024.0 * 1024.0));

    // The start, timed to the window's first paint and then to idle with the overlay drawn.
    stalls.longestSinceLast();
    QElapsedTimer clock;
    clock.start();
    double firstPaintMs = -1;
    struct FirstPaint : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && seen)
                std::exchange(seen, {})();
            return false;
        }
    } firstPaint;
    firstPaint.seen = [&] { firstPaintMs = double(clock.elapsed()); };
    std::unique_ptr<MainWindow> window = open();
    window->installEventFilter(&firstPaint);
    Walk walk(*window, stalls);
    // The map's raster, wherever the map is (docked or floated), once it is shown.
    const auto overlaysDrawn = [&] {
        auto* map = anywhere<PlanMapWindow>();
        heatmap::PlanMapRasterWidget* raster = map ? map->rasterWidget() : nullptr;
        const QList<planmap::SpatialOverlayEntry> entries = window->viewFeeds().ensureSpatialOverlayModel()->entries();
        const bool refused = !entries.isEmpty() && !entries.first().available;
        return !raster || !raster->isVisible() || refused
            || (!raster->vectorOverlays().isEmpty() && !raster->overlayImage()->isPending());
    };
    const auto settle = [&] {
        QElapsedTimer waited;
        waited.start();
        while (!overlaysDrawn() && waited.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    Row start = walk.measure(QStringLiteral("start with the overlay saved"), settle, 300);
    start.wallMs = double(clock.elapsed());
    std::printf("%-34s %10.1f\n", "start to first paint", firstPaintMs);
    print(start);
    if (QAction* map = walk.action(QStringLiteral("&Map")))
        print(walk.measure(QStringLiteral("Ctrl+M (map shown, overlay drawn)"), [&] {
            map->trigger();
            settle();
        }));
    auto* planMap = anywhere<PlanMapWindow>();
    heatmap::PlanMapRasterWidget* raster = planMap ? planMap->rasterWidget() : nullptr;
    if (raster) {
        qsizetype vertices = 0;
        for (const auto& overlay : raster->vectorOverlays()) {
            vertices += overlay.points.size();
            for (const auto& line : overlay.paths)
                vertices += line.size();
        }
        std::printf("  the map (%s) draws %lld overlay vertices and points; %d images from the worker\n",
                    raster->isVisible() ? "shown" : "hidden", qlonglong(vertices), raster->overlayImage()->renderCount());
        for (const auto& entry : window->viewFeeds().ensureSpatialOverlayModel()->entries())
            std::printf("  overlay %s: %s, %s\n", qPrintable(entry.path), entry.enabled ? "enabled" : "off",
                        entry.available ? "available" : "unavailable");
        std::printf("  the map's status: %s\n", qPrintable(planMap->statusBar()->currentMessage()));
    }
    for (int i = 0; raster && i < 3; ++i) {
        print(walk.measure(QStringLiteral("wheel zoom %1").arg(i + 1), [&] {
            const QPointF at = QRectF(raster->rect()).center();
            QWheelEvent wheel(at, raster->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(raster, &wheel);
            settle();
        }));
    }
    if (QAction* next = walk.action(QStringLiteral("Next Line"))) {
        double worst = 0;
        QString scope;
        for (int i = 0; i < 10; ++i) {
            const Row row = walk.measure(QStringLiteral("F4"), [next] { next->trigger(); });
            if (row.stallMs > worst) {
                worst = row.stallMs;
                scope = row.stallScope;
            }
        }
        std::printf("%-34s %10s %12.1f %10.1f %10s   %s\n", "ten F4 steps", "", worst, rssMb(), "", qPrintable(scope));
    }
    // The overlay's x in the map's list, then a second for the heap to go back.
    QAbstractButton* remove = nullptr;
    for (auto* button : planMap ? planMap->findChildren<QAbstractButton*>(QStringLiteral("SpatialOverlayRemoveButton"))
                                : QList<QAbstractButton*>())
        remove = button;  // the map's tools may be folded away; the click is the same
    if (remove) {
        const double before = rssMb();
        print(walk.measure(QStringLiteral("overlay removed (its x)"), [remove] { remove->click(); }));
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("  RSS %.1f MB before the removal, %.1f MB 1.5 s after\n", before, rssMb());
    }
    window.reset();
    return 0;
}

int main(int argc, char** argv)
{
    // The allocator as the program sets it up, or what the heap keeps is not the program's.
    platform::tuneAllocatorForLargeData();
    QStandardPaths::setTestModeEnabled(true);
    qputenv("TESSARON_ISOLATED_SETTINGS", "1");
    // The window is closed and opened again at the end: its close must not end the process.
    qputenv("TESSARON_FAST_SHUTDOWN", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.installEventFilter(&drawClock());
    QTemporaryDir scratch;

    const int lines = envInt("TESSARON_WINDOW_BENCH_LINES", 300);
    const int stations = envInt("TESSARON_WINDOW_BENCH_STATIONS", 2000);
    const int steps = envInt("TESSARON_WINDOW_BENCH_STEPS", 50);
    QString project = qEnvironmentVariable("TESSARON_WINDOW_BENCH_PROJECT");
    const QString workDir = qEnvironmentVariable("TESSARON_WINDOW_BENCH_WORKDIR");
    const QString surveyFolder =
        workDir.isEmpty() ? scratch.filePath(QStringLiteral("survey"))
                          : QDir(workDir).filePath(QStringLiteral("survey-%1x%2").arg(lines).arg(stations));
    if (project.isEmpty() && !workDir.isEmpty()
        && QFile::exists(QDir(surveyFolder).filePath(QStringLiteral("project/project.archive"))))
        project = QDir(surveyFolder).filePath(QStringLiteral("project"));
    if (project.isEmpty()) {
        std::printf("Generating %d lines x %d stations ...\n", lines, stations);
        std::fflush(stdout);
        testsupport::SurveyProjectOptions options;
        options.lines = lines;
        options.stations = stations;
        options.stationFromEasting = true;
        QString error;
        project = testsupport::makeSurveyProject(surveyFolder, options, &error);
        if (project.isEmpty()) {
            std::fprintf(stderr, "survey: %s\n", qPrintable(error));
            return 1;
        }
        // The generated CSV is not part of what the window reads.
        QFile::remove(QDir(surveyFolder).filePath(QStringLiteral("survey.csv")));
    }
    // The window stores its views in the project's settings: a generated project opens as never
    // opened on every run, and a given project gets its own settings back at the end.
    const QString projectIni = QDir(project).filePath(QStringLiteral("tessaron.ini"));
    if (qEnvironmentVariableIsEmpty("TESSARON_WINDOW_BENCH_PROJECT"))
        QFile::remove(projectIni);
    std::optional<QByteArray> keptIni;
    if (QFile ini(projectIni); ini.open(QIODevice::ReadOnly))
        keptIni = ini.readAll();
    const auto restoreIni = [&] {
        if (keptIni) {
            QSaveFile ini(projectIni);
            if (!ini.open(QIODevice::WriteOnly) || ini.write(*keptIni) != keptIni->size() || !ini.commit())
                std::fprintf(stderr, "could not restore %s\n", qPrintable(projectIni));
        } else {
            QFile::remove(projectIni);
        }
    };
    const double projectMb = double(folderBytes(project)) / (1024.0 * 1024.0);

    // TESSARON_WINDOW_BENCH_PERF_CSV keeps the whole perf log for a closer look.
    QString csv = qEnvironmentVariable("TESSARON_WINDOW_BENCH_PERF_CSV");
    if (csv.isEmpty())
        csv = scratch.filePath(QStringLiteral("perf.csv"));
    QFile::remove(csv);
    perf::setPerfCsvPath(csv);
    const auto monitor = perf::GuiStallMonitor::startIfLogging();
    StallReader stalls(csv);

    settings::AppSettings& store = settings::AppSettings::instance();
    store.setProjectFolder(project);
    store.setWindowMaximized(false);
    store.setWindowWidth(1600);
    store.setWindowHeight(1000);
    store.setSectionCount(3);
    // The plan-grid run asks for none.
    if (store.coordinateReference().trimmed().isEmpty())
        store.setCoordinateReference(QStringLiteral("EPSG:28355"));

    std::printf("Project %s: %.1f MB on disk; RSS before the window %.1f MB\n", qPrintable(project), projectMb,
                rssMb());
    std::printf("%-34s %10s %12s %10s %10s\n", "action", "to idle ms", "max stall ms", "RSS MB", "free heap");

    // Outlives the window's plots' connections to it.
    ReplotTally replots;
    drawClock().plotShown = [&replots](QCustomPlot* plot) { replots.watch(plot); };
    std::unique_ptr<MainWindow> window;
    Walk* walk = nullptr;
    std::unique_ptr<Walk> walkOwner;
    // Opens the project in a new window and measures it to idle, and to the first finished
    // section from the start of construction.
    const auto openWindow = [&](const QString& name, bool waitForHydration) {
        replots.reset();
        QElapsedTimer openTimer;
        double firstSectionMs = -1;
        double firstSectionRss = 0;
        int firstSectionLines = 0;
        openTimer.start();
        window = std::make_unique<MainWindow>(0, project, nullptr);
        if (auto* sections = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get()))
            QObject::connect(sections, &mainwindow::SectionPipeline::sectionInstalled, sections, [&] {
                if (firstSectionMs >= 0)
                    return;
                firstSectionMs = double(openTimer.elapsed());
                firstSectionRss = rssMb();
                firstSectionLines = loadedLineCount(window->dataModel());
            });
        const double constructMs = double(openTimer.elapsed());
        window->resize(1600, 1000);
        window->show();
        walkOwner = std::make_unique<Walk>(*window, stalls);
        walk = walkOwner.get();
        walk->waitForHydration = waitForHydration;
        Row open = walk->measure(name, [] {}, 300);
        open.wallMs += constructMs;
        print(open);
        std::printf("%-34s %10.1f %23.1f   (%d lines in the model; the other lines' read %s)\n",
                    qPrintable(name + QStringLiteral(" to first section")), firstSectionMs, firstSectionRss,
                    firstSectionLines, waitForHydration ? "running" : "held");
        std::printf("plot draws while opening:\n");
        replots.print(1);
    };

    if (qEnvironmentVariableIntValue("TESSARON_WINDOW_BENCH_VISIBLE_ONLY") == 1) {
        // The background read of the other lines waits at its start until the figures are taken.
        auto released = std::make_shared<std::atomic<bool>>(false);
        mainwindow::project::detail::setTaskFaultHook([released](const char* task) {
            if (std::strcmp(task, "hydration") == 0)
                while (!released->load())
                    QThread::msleep(5);
        });
        openWindow(QStringLiteral("open, other lines held"), false);
        const double rss = rssMb();
        std::printf("RSS with only the views' lines loaded %.1f MB = %.2f x the project's %.1f MB on disk\n", rss,
                    rss / projectMb, projectMb);
        printMemoryBudget(window->dataModel(), projectMb, sectionCacheOf(*window));
        released->store(true);
        walkOwner.reset();
        window.reset();
        mainwindow::project::detail::setTaskFaultHook({});
        restoreIni();
        return 0;
    }

    if (const QString overlay = qEnvironmentVariable("TESSARON_WINDOW_BENCH_OVERLAY"); !overlay.isEmpty()) {
        const int result = runOverlayStart(
            [&] {
                auto opened = std::make_unique<MainWindow>(0, project, nullptr);
                opened->resize(1600, 1000);
                opened->show();
                return opened;
            },
            stalls, project, overlay);
        restoreIni();
        return result;
    }

    openWindow(QStringLiteral("open"), true);

    QAction* next = walk->action(QStringLiteral("Next Line"));
    if (next) {
        replots.watch(*window);
        replots.reset();
        std::vector<double> times;
        double worstStall = 0;
        QString worstScope;
        for (int i = 0; i < steps; ++i) {
            const Row row = walk->measure(QStringLiteral("line step"), [next] { next->trigger(); });
            times.push_back(row.wallMs);
            if (row.stallMs > worstStall) {
                worstStall = row.stallMs;
                worstScope = row.stallScope;
            }
        }
        std::sort(times.begin(), times.end());
        const double median = times.empty() ? 0 : times[times.size() / 2];
        std::printf("%-34s %10.1f %12.1f %10.1f %10.1f   %s (median of %d; slowest %.1f ms)\n", "line step (F4)", median,
                    worstStall, rssMb(), double(mallinfo2().fordblks) / (1024.0 * 1024.0), qPrintable(worstScope),
                    steps, times.empty() ? 0.0 : times.back());
        std::printf("plot draws per line step:\n");
        replots.print(steps);
    } else {
        std::printf("no \"Next Line\" action\n");
    }

    if (QAction* map = walk->action(QStringLiteral("&Map")))
        print(walk->measure(QStringLiteral("plan map open"), [map] { map->trigger(); }));
    for (const char* name : {"PlanMapCoreSourceRadio", "PlanMapAuxSourceRadio", "PlanMapTauSourceRadio",
                             "PlanMapCoreSourceRadio"}) {
        auto* radio = anywhere<QRadioButton>(QString::fromLatin1(name));
        if (!radio || !radio->isEnabled()) {
            std::printf("%-34s (not available)\n", name);
            continue;
        }
        print(walk->measure(QStringLiteral("plan map %1").arg(radio->text()), [radio] { radio->click(); }));
    }

    // A user closes the map (a floated map by its own window's close button), then opens the
    // Export menu for the first time.
    if (QAction* map = walk->action(QStringLiteral("&Map")); map && map->isChecked()) {
        QWidget* shown = anywhere<PlanMapWindow>() ? anywhere<PlanMapWindow>()->window() : nullptr;
        const bool floated = shown && shown != window.get();
        print(walk->measure(floated ? QStringLiteral("plan map close (its window)") : QStringLiteral("plan map close"),
                            [map, shown, floated] { floated ? void(shown->close()) : map->trigger(); }));
        std::printf("  map still shown: %s\n", anywhere<PlanMapWindow>() && anywhere<PlanMapWindow>()->isVisible()
                                                     ? "yes" : "no");
    }
    if (auto* exports = window->menuBar()->findChild<QMenu*>(QStringLiteral("ExportMenu"))) {
        print(walk->measure(QStringLiteral("export menu first open"),
                            [&] { exports->popup(window->mapToGlobal(QPoint(40, 20))); }));
        exports->hide();
    }
    if (qEnvironmentVariable("TESSARON_WINDOW_BENCH_PLAN_GRIDS") != QLatin1String("0")) {
        const QString grids = workDir.isEmpty() ? scratch.filePath(QStringLiteral("grids"))
                                                : QDir(workDir).filePath(QStringLiteral("grids"));
        QDir().mkpath(grids);
        runPlanGrids(*walk, stalls, grids);
    }

    if (qEnvironmentVariable("TESSARON_WINDOW_BENCH_ANNOTATIONS") != QLatin1String("0"))
        runAnnotations(*walk, *window);

    // After the annotation placements, so the window holds its annotation store open.
    if (qEnvironmentVariable("TESSARON_WINDOW_BENCH_PACKAGER") == QLatin1String("1"))
        runPackagerZip(*walk, stalls);

    if (qEnvironmentVariable("TESSARON_WINDOW_BENCH_SECTIONS") != QLatin1String("0")) {
        const QString sections = workDir.isEmpty() ? scratch.filePath(QStringLiteral("sections"))
                                                   : QDir(workDir).filePath(QStringLiteral("sections"));
        QDir().mkpath(sections);
        runSectionsExport(*walk, stalls, sections);
    }

    if (qEnvironmentVariable("TESSARON_WINDOW_BENCH_PALETTE") != QLatin1String("0"))
        runPaletteChanges(*walk, *window);

    if (qEnvironmentVariable("TESSARON_WINDOW_BENCH_LAYOUT") != QLatin1String("0")) {
        const QString pages = workDir.isEmpty() ? scratch.filePath(QStringLiteral("layout"))
                                                : QDir(workDir).filePath(QStringLiteral("layout"));
        QDir().mkpath(pages);
        runLayout(*walk, stalls, pages);
    }

    if (auto* count = window->findChild<QComboBox*>(QStringLiteral("SectionCountCombo"))) {
        for (int index : {count->count() - 1, 0, std::min(2, count->count() - 1)})
            print(walk->measure(QStringLiteral("section count %1").arg(count->itemText(index)),
                                [count, index] { count->setCurrentIndex(index); }));
    }

    const double rss = rssMb();
    std::printf("RSS at the end %.1f MB = %.2f x the project's %.1f MB on disk\n", rss, rss / projectMb, projectMb);
    // What the window holds once it has sat idle a second (heap handed back after releases).
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("RSS after a second idle %.1f MB = %.2f x\n", rssMb(), rssMb() / projectMb);
    printMemoryBudget(window->dataModel(), projectMb, sectionCacheOf(*window));

    // Closed as a user closes it, the window stores its views (the plan map in Core colouring);
    // the next window restores every one of them.
    window->close();
    walkOwner.reset();
    window.reset();
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    openWindow(QStringLiteral("reopen, views restored"), true);
    const auto* map = anywhere<PlanMapWindow>();
    std::printf("plan map restored: %s; RSS after the reopen %.1f MB\n", map && map->isVisible() ? "yes" : "no",
                rssMb());
    window.reset();
    restoreIni();
    return 0;
}
