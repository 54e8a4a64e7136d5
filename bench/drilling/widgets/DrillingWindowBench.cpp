// The drilling window's GUI-thread work: the end of a background load of 2,000 collars, 50,000
// survey stations and 1,000,000 log rows (stale check, hand-over to the model, statistics text,
// the window's refresh), and the bounded preview of a 2 GB log file.

#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingWindow.h"

#include "common/BenchRun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QEventLoop>
#include <QTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>

using namespace core::drilling;

namespace {

// Times three pieces of the drilling window's GUI-thread work on data built in memory or in a
// temporary folder. smallConfiguration writes two tiny CSV files and describes them as sources,
// while bigResult builds the large result in memory. The first benchmark replaces the window's
// load function with one that returns that result, so reading files drops out of the measurement.
// The second hands the same pair straight to the model, and the third clicks the window's preview
// button on a huge file.
constexpr int kCollars = 2000;
constexpr int kSurveyStations = 25;    // 50,000 survey rows
constexpr int kLogIntervals = 500;     // 1,000,000 log rows

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

// The log source sits at index 1 with its channels in the order Cu, Au, Lith. bigResult's
// sourceIndex and channelIndex values and the preview benchmark's sources[1] depend on that order.
Configuration smallConfiguration(const QDir& dir)
{
    writeText(dir.filePath("collars.csv"), "HoleID,East,North,RL,Depth,Azimuth,Dip\nDH0,500000,7000000,300,600,45,60\n");
    writeText(dir.filePath("logs.csv"), "HoleID,From,To,Cu,Au,Lith\nDH0,0,1,0.1,0.2,GRAN\n");
    Source collar;
    collar.path = dir.filePath("collars.csv");
    collar.fields = {{"holeId", "HoleID"}, {"east", "East"}, {"north", "North"}, {"rl", "RL"},
                     {"depth", "Depth"}, {"azimuth", "Azimuth"}, {"dip", "Dip"}};
    Source log;
    log.role = SourceRole::Log;
    log.path = dir.filePath("logs.csv");
    log.fields = {{"holeId", "HoleID"}, {"from", "From"}, {"to", "To"}};
    for (const char* field : {"Cu", "Au", "Lith"}) {
        Channel channel;
        channel.field = QLatin1String(field);
        // False for Lith alone, in step with bigResult, which fills text instead of value for
        // channel 2.
        channel.numeric = QLatin1String(field) != QLatin1String("Lith");
        log.channels.append(channel);
    }
    Configuration configuration;
    configuration.sources = {collar, log};
    return configuration;
}

// What the load of the big files returns, built in memory.
LoadResult bigResult()
{
    LoadResult result;
    static const QString lith[] = {"GRAN", "SCH", "QTZ", "BAS"};
    for (int i = 0; i < kCollars; ++i) {
        Hole hole;
        hole.id = QStringLiteral("DH%1").arg(i);
        // Eastings grow by 25 per hole and northings cycle through 40 steps of 50, so hole 41 lies
        // at 501025, 7000050.
        hole.east = 500000 + i * 25;
        hole.north = 7000000 + (i % 40) * 50;
        hole.rl = 312.5;
        hole.depth = 600;
        hole.azimuth = 45;
        hole.dip = 60;
        for (int s = 0; s < kSurveyStations; ++s)
            hole.surveys.append(SurveyStation{s * 20.0, 45 + s * 0.2, 60 - s * 0.3});
        for (int c = 0; c < 3; ++c) {
            LogSeries series;
            series.sourceIndex = 1;
            series.channelIndex = c;
            series.samples.reserve(kLogIntervals);
            for (int s = 0; s < kLogIntervals; ++s) {
                LogSample sample;
                // Intervals join end to end: s = 499 runs from 249.5 to 250, well inside the
                // hole's depth of 600.
                sample.from = s * 0.5;
                sample.to = sample.from + 0.5;
                if (c == 2)
                    sample.text = lith[s % 4];
                else
                    sample.value = 0.01 * (s % 97) + c;
                series.samples.append(sample);
            }
            hole.logs.append(series);
        }
        result.holes.append(hole);
    }
    // Log rows are counted per interval, not per sample: 2000 * 500 gives 1,000,000 rows, although
    // each row feeds three channels.
    result.sourceStatistics = {SourceStatistics{QStringLiteral("collars.csv"), kCollars, kCollars, 0, 0, 0},
                               SourceStatistics{QStringLiteral("surveys.csv"), kCollars * kSurveyStations,
                                                kCollars * kSurveyStations, 0, 0, 0},
                               SourceStatistics{QStringLiteral("logs.csv"), kCollars * kLogIntervals,
                                                kCollars * kLogIntervals, 0, 0, 0}};
    return result;
}

// From the moment the task hands its result over to the window's loadFinished.
void BM_FinishedLoadOnGuiThread(benchmark::State& state)
{
    QTemporaryDir dir;
    Model model;
    model.setProjectFolder(dir.path());
    model.setConfiguration(smallConfiguration(QDir(dir.path())));
    const LoadResult result = bigResult();
    // Written inside the load function, which runs as the background load, and read here once
    // loadFinished has arrived, hence atomic.
    std::atomic<std::int64_t> handedOver{0};
    ui::DrillingWindow::setLoadFunction([&](const Configuration&) {
        // Copied before the clock is read, so the cost of the copy stays outside the measured span
        // and result is intact for the next iteration.
        LoadResult copy = result;
        handedOver = std::chrono::steady_clock::now().time_since_epoch().count();
        return copy;
    });
    ui::DrillingWindow window(&model);
    for (auto _ : state) {
        QEventLoop loop;
        bool succeeded = false;
        // Connected before startLoad so that the signal cannot be missed.
        const auto connection = QObject::connect(&window, &ui::DrillingWindow::loadFinished, &loop, [&](bool ok) {
            succeeded = ok;
            loop.quit();
        });
        // Ends the wait after 30 s with succeeded still false. With loop as its context, a timer
        // left over from a quick iteration is dropped together with the loop.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        window.startLoad();
        loop.exec();
        QObject::disconnect(connection);
        if (!succeeded) {
            state.SkipWithError("the load did not finish");
            break;
        }
        const auto end = std::chrono::steady_clock::now().time_since_epoch().count();
        // SetIterationTime wants seconds, so the tick difference is converted: 25,000,000 ticks of
        // a nanosecond clock become 0.025.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::duration(end - handedOver)).count());
    }
    // The load function is static and captures this function's locals by reference, so it must not
    // stay installed after they are gone.
    ui::DrillingWindow::setLoadFunction({});
    state.counters["holes"] = static_cast<double>(model.holes().size());
}
BENCHMARK(BM_FinishedLoadOnGuiThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The model's part of the hand-over alone, without the window's refresh.
void BM_ModelHandOver(benchmark::State& state)
{
    QTemporaryDir dir;
    Model model;
    model.setProjectFolder(dir.path());
    const Configuration configuration = smallConfiguration(QDir(dir.path()));
    const LoadResult result = bigResult();
    // Each pass applies the same const load to the same model, so passes after the first meet a
    // model that has already had one applied.
    for (auto _ : state)
        model.applyLoadResult(configuration, result);
}
BENCHMARK(BM_ModelHandOver)->Unit(benchmark::kMillisecond);

// "Refresh bounded preview" on a 2 GB log file: real rows, then a sparse tail.
void BM_BoundedPreviewOfHugeLog(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("huge.csv");
    {
        QByteArray head("HoleID,From,To,Cu,Au,Lith\n");
        // Rows are added until the text reaches 1 MiB; i = 250 gives DH2 from 50 to 51.
        for (int i = 0; head.size() < (1 << 20); ++i)
            head += "DH" + QByteArray::number(i / 100) + ',' + QByteArray::number(i % 100) + ','
                    + QByteArray::number(i % 100 + 1) + ",0.5,0.1,GRAN\n";
        QFile file(path);
        // The cast makes the shift 64 bits wide, since 2 << 30 does not fit in a 32-bit int.
        // Growing the file by resize avoids writing 2 GB.
        if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || !file.resize(qint64(2) << 30)) {
            state.SkipWithError("cannot write the 2 GB file");
            return;
        }
    }
    Model model;
    model.setProjectFolder(dir.path());
    Configuration configuration = smallConfiguration(QDir(dir.path()));
    configuration.sources[1].path = path;
    // Must follow the path change above, because removing the collar source moves the log source
    // to index 0.
    configuration.sources.removeFirst();
    model.setConfiguration(configuration);
    ui::DrillingWindow window(&model);
    QPushButton* refresh = nullptr;
    // The button is found by its visible text, so a new label in the window has to be repeated
    // here.
    for (QPushButton* button : window.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Refresh bounded preview"))
            refresh = button;
    for (auto _ : state)
        refresh->click();
}
BENCHMARK(BM_BoundedPreviewOfHugeLog)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication exists, because Qt chooses its platform plugin while
    // constructing it.
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv, [] { QStandardPaths::setTestModeEnabled(true); });
}
