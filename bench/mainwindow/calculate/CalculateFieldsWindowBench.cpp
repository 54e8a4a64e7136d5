// Calculate Fields through the real main window (offscreen): a basic Add of a constant into a new
// channel on every line of a generated project, clicked in the tool window. Reports the run's
// stages from the perf log: waiting for lines, the dataset copy, the computation (with its
// per-station rate), the install into the model with its subscribers, the refresh of the tool
// window, and the process's CPU time (every thread) from the click to the summary box.
//
// Size from the environment: TESSARON_CALC_BENCH_LINES (400), TESSARON_CALC_BENCH_STATIONS (2500);
// TESSARON_CALC_BENCH_WORKDIR keeps the generated project there and reuses it on the next run;
// TESSARON_CALC_BENCH_PERF_CSV keeps the perf log. After the summary box it waits until the window
// is idle again and reports the longest GUI stall from the click on, so reactions the window
// queues after the install count too.
#include "common/BenchRun.h"
#include "common/GuiStalls.h"
#include "common/SurveyProject.h"
#include "core/DataModel.h"
#include "core/GuiStallMonitor.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "export/ui/CalculateFieldsDialog.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

namespace {

int envInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// Turns the event loop until the window has loaded every line and been idle for a while.
bool waitUntilIdle(MainWindow& window, int quietMs)
{
    QElapsedTimer timer;
    timer.start();
    qint64 idleSince = -1;
    while (timer.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const auto* controller = window.projectController();
        const bool busy = !controller || !controller->firstLoadCompleted() || controller->projectLoadInProgress()
                          || controller->hydrationRunning()
                          || window.neighbours().projectLoad->state().lineLoadsPending;
        if (busy) {
            idleSince = -1;
            continue;
        }
        if (idleSince < 0)
            idleSince = timer.elapsed();
        if (timer.elapsed() - idleSince >= quietMs)
            return true;
    }
    return false;
}

// Sums of the perf log's durations per tag.
std::map<std::string, double> stageMs(const QString& csv)
{
    std::map<std::string, double> out;
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().split(',');
        if (fields.size() > 4 && fields[2].startsWith("calculateFields."))
            out[fields[2].toStdString()] += fields[4].toDouble();
    }
    return out;
}

// The generated project of the given size: kept in TESSARON_CALC_BENCH_WORKDIR between runs when
// set, else made under `scratch`. Empty, with the reason printed, when it could not be made.
QString calculateBenchProject(const QTemporaryDir& scratch)
{
    const int lines = envInt("TESSARON_CALC_BENCH_LINES", 400);
    const int stations = envInt("TESSARON_CALC_BENCH_STATIONS", 2500);
    const QString workDir = qEnvironmentVariable("TESSARON_CALC_BENCH_WORKDIR");
    const QString folder = workDir.isEmpty()
                               ? scratch.filePath(QStringLiteral("survey"))
                               : QDir(workDir).filePath(QStringLiteral("calc-%1x%2").arg(lines).arg(stations));
    const QString kept = QDir(folder).filePath(QStringLiteral("project"));
    if (QFile::exists(QDir(kept).filePath(QStringLiteral("project.archive"))))
        return kept;
    std::printf("Generating %d lines x %d stations ...\n", lines, stations);
    std::fflush(stdout);
    testsupport::SurveyProjectOptions options;
    options.lines = lines;
    options.stations = stations;
    options.components = 1;
    options.gates = 30;
    QString error;
    const QString project = testsupport::makeSurveyProject(folder, options, &error);
    if (project.isEmpty())
        std::fprintf(stderr, "survey: %s\n", qPrintable(error));
    QFile::remove(QDir(folder).filePath(QStringLiteral("survey.csv")));
    return project;
}

}  // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("TESSARON_ISOLATED_SETTINGS", "1");
    benchsupport::useOffscreenPlatform();
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString project = calculateBenchProject(scratch);
    if (project.isEmpty())
        return 1;

    QString csv = qEnvironmentVariable("TESSARON_CALC_BENCH_PERF_CSV");
    if (csv.isEmpty())
        csv = scratch.filePath(QStringLiteral("perf.csv"));
    QFile::remove(csv);
    perf::setPerfCsvPath(csv);
    const auto monitor = perf::GuiStallMonitor::startIfLogging();
    settings::AppSettings& store = settings::AppSettings::instance();
    store.setProjectFolder(project);
    store.setWindowMaximized(false);
    store.setWindowWidth(1600);
    store.setWindowHeight(1000);

    MainWindow window(0, project, nullptr);
    window.resize(1600, 1000);
    window.show();
    QElapsedTimer openTimer;
    openTimer.start();
    if (!waitUntilIdle(window, 300)) {
        std::fprintf(stderr, "the window did not settle\n");
        return 1;
    }
    std::printf("open and load every line: %.0f ms\n", double(openTimer.elapsed()));

    QAction* entry = nullptr;
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == QLatin1String("Calculate Fields..."))
            entry = a;
    if (!entry || !entry->isEnabled()) {
        std::fprintf(stderr, "no enabled \"Calculate Fields...\" entry\n");
        return 1;
    }
    entry->trigger();
    auto* dialog = window.findChild<CalculateFieldsDialog*>();
    if (!dialog) {
        std::fprintf(stderr, "the tool window did not open\n");
        return 1;
    }
    auto* fieldA = dialog->findChild<QComboBox*>(QStringLiteral("fieldA"));
    const int tx = fieldA->findText(QStringLiteral("TxHeight"), Qt::MatchContains);
    if (tx < 0) {
        std::fprintf(stderr, "no TxHeight field\n");
        return 1;
    }
    fieldA->setCurrentIndex(tx);
    dialog->findChild<QComboBox*>(QStringLiteral("operator"))->setCurrentIndex(1);
    dialog->findChild<QComboBox*>(QStringLiteral("rhsKind"))->setCurrentIndex(1);
    dialog->findChild<QLineEdit*>(QStringLiteral("constant"))->setText(QStringLiteral("10"));
    dialog->findChild<QLineEdit*>(QStringLiteral("basicOutput"))->setText(QStringLiteral("TxHeight_plus10"));

    // The closing box is answered (and kept) as soon as it shows.
    QString summary;
    std::clock_t cpuAtSummary = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&summary, &answer, &cpuAtSummary] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                cpuAtSummary = std::clock();
                summary = box->text();
                box->accept();
                answer.stop();
            }
        }
    });
    answer.start(5);
    QElapsedTimer runTimer;
    runTimer.start();
    const std::clock_t cpuAtClick = std::clock();
    // Perf-log timestamps are UTC with milliseconds; rows from the click on sort after this.
    const QByteArray clickedAt =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
    dialog->findChild<QPushButton*>(QStringLiteral("calculate"))->click();
    const double runMs = double(runTimer.elapsed());
    waitUntilIdle(window, 300);
    const double idleMs = double(runTimer.elapsed()) - 300.0;
    perf::setPerfCsvPath(QString());
    const auto [stallMs, stallScope] = benchsupport::longestGuiStall(csv, clickedAt);

    qint64 stationTotal = 0;
    for (const core::Line& line : window.dataModel()->dataset().lines)
        stationTotal += line.stations.size();
    std::printf("%s\n", qPrintable(summary.section(QLatin1Char('\n'), 0, 1)));
    std::map<std::string, double> stages = stageMs(csv);
    double others = 0;
    std::printf("%-32s %10s\n", "stage", "ms");
    for (const auto& [tag, ms] : stages) {
        std::printf("%-32s %10.1f\n", tag.c_str(), ms);
        if (tag != "calculateFields.compute")
            others += ms;
    }
    const double computeMs = stages["calculateFields.compute"];
    std::printf("%-32s %10.1f   CPU (all threads) %.1f ms\n", "click to summary box", runMs,
                1000.0 * double(cpuAtSummary - cpuAtClick) / CLOCKS_PER_SEC);
    std::printf("%-32s %10.1f\n", "click to idle (box answered)", idleMs);
    std::printf("%-32s %10.1f   %s\n", "longest GUI stall from click", stallMs, qPrintable(stallScope));
    std::printf("stations %lld; computation %.0f stations/s; everything else %.1f ms\n",
                static_cast<long long>(stationTotal), computeMs > 0 ? double(stationTotal) * 1000.0 / computeMs : 0.0,
                others);
    return 0;
}
