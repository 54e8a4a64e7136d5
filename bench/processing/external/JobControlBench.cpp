// The Job controller's steady costs: one poll tick that shows 1 MB of new output from each log,
// listing 1,000 retained runs, and the playbook fingerprint over 200 MB in 1,000 files.
#include "processing/external/PlaybookTrust.h"
#include "processing/external/Zeziri.h"

#include "platform/ProcessGroups.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <utility>

namespace {

namespace ext = processing::external;

// Creates the parent folders first, because QFile::open does not make them. Truncate drops earlier
// content, so passing {} leaves an empty file in place.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// Repeats whole lines only, so the block never ends inside one. A line is 54 bytes with its tag
// and newline; 1,048,576 / 54 gives 19,418 repeats, or 1,048,572 bytes.
QByteArray logMegabyte(char tag)
{
    QByteArray line = "iteration 000123 misfit 1.234567e-03 lambda 0.5 tag ";
    line += tag;
    line += '\n';
    return line.repeated((1 << 20) / line.size());
}

// A tick of a Job that is still running: here the benchmark's own process stands in for it.
void BM_PollTickWithOneMegabytePerLog(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("project");
    const QString run = source + "/playbook-demo/runs/r1";
    platform::ProcessIdentity self;
    platform::readProcessIdentity(QCoreApplication::applicationPid(), &self);
    // The pid, start time and boot id are this process's own, so the record names a process that
    // is alive for the whole benchmark. The start time goes in as a string because a JSON number
    // read as a double loses integer digits above 2^53.
    writeFile(run + "/run.json",
              QJsonDocument(QJsonObject{{"sourceFolder", source},
                                        {"status", "running"},
                                        {"pid", double(self.pid)},
                                        {"launch", QJsonObject{{"processStartTime", QString::number(self.startTime)},
                                                               {"bootId", self.bootId}}},
                                        {"job", QJsonObject{{"name", "demo"}}}})
                  .toJson());
    // Both logs start empty, so all the output they ever hold comes from the appends in the loop
    // below.
    writeFile(run + "/stdout.log", {});
    writeFile(run + "/stderr.log", {});
    ext::Zeziri zeziri(source);
    qint64 characters = 0;
    // Connected before the run is adopted, so messages sent while adopting or attaching are
    // counted too.
    QObject::connect(&zeziri, &ext::Zeziri::logMessage, [&characters](const QString& text) { characters += text.size(); });
    zeziri.adoptRunFolder(run, nullptr, nullptr);
    if (!zeziri.attachToRunningJob()) {
        state.SkipWithError("not attached");
        return;
    }
    const QByteArray out = logMegabyte('o');
    const QByteArray err = logMegabyte('e');
    // Both logs grow by one block before each tick, and the appends stay outside the timing. The
    // QFile closes at the end of its scope, which flushes the block to disk before poll() runs.
    for (auto _ : state) {
        state.PauseTiming();
        // The pairs hold pointers, so the megabyte blocks are not copied on each tick.
        for (const auto& [name, bytes] : {std::pair{"/stdout.log", &out}, std::pair{"/stderr.log", &err}}) {
            QFile file(run + name);
            if (file.open(QIODevice::Append))
                file.write(*bytes);
        }
        state.ResumeTiming();
        zeziri.poll();
    }
    // Shows whether the ticks really delivered the output: both blocks passed on whole, with
    // nothing else, would give 2,097,144.
    state.counters["charactersPerTick"] = double(characters) / double(state.iterations());
}
// The fixed count bounds the growth of the logs: 50 ticks leave about 52 MB in each. A count
// chosen by the library would make file size depend on machine speed.
BENCHMARK(BM_PollTickWithOneMegabytePerLog)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ListThousandRuns(benchmark::State& state)
{
    static QTemporaryDir dir;
    const QString source = dir.filePath("project");
    // The library may call this function several times while it settles the iteration count. The
    // static folder and flag make the files once per process, on the first call and before the
    // timed loop.
    static const bool written = [&source] {
        QJsonArray records;
        for (int i = 0; i < 200; ++i)
            records.append(QJsonObject{{"id", i + 1}, {"line", "L1001"}, {"station", 100.0 + i}});
        // Spreads the runs evenly over four playbook folders, 250 in each: i = 7 becomes
        // playbook-p3/runs/000007. Every tenth record says "running", 100 in all, and each one
        // carries the same 200 records, so the JSON to read is sizeable.
        for (int i = 0; i < 1000; ++i) {
            const QString run = QStringLiteral("%1/playbook-p%2/runs/%3").arg(source).arg(i % 4).arg(i, 6, 10, QChar('0'));
            writeFile(run + "/run.json",
                      QJsonDocument(QJsonObject{{"sourceFolder", source},
                                                {"status", i % 10 == 0 ? "running" : "solver-finished"},
                                                {"createdLocal", "2026-03-01T10:00:00.000"},
                                                {"resultFolder", source + "/result"},
                                                {"records", records},
                                                {"job", QJsonObject{{"name", "inv"}}},
                                                {"pid", 999999}})
                          .toJson());
        }
        return true;
    }();
    benchmark::DoNotOptimize(written);
    for (auto _ : state)
        benchmark::DoNotOptimize(ext::Zeziri::listRunFolders(source));
}
BENCHMARK(BM_ListThousandRuns)->Unit(benchmark::kMillisecond);

void BM_FingerprintTwoHundredMegabytes(benchmark::State& state)
{
    static QTemporaryDir dir;
    const QString playbook = dir.filePath("book");
    // Written once per process, like the run folders above, so repeated calls fingerprint the same
    // files.
    static const bool written = [&playbook] {
        QByteArray block(200 * 1024, 'x');
        for (int i = 0; i < 1000; ++i) {
            // One byte changes per file and earlier changes stay in the block, so file 5 differs
            // from file 4 at byte 5. Where char(i) is 'x' itself, as at i = 120, the block stays
            // as it was.
            block[i % block.size()] = char(i);
            writeFile(QStringLiteral("%1/sub%2/file%3.bin").arg(playbook).arg(i % 20).arg(i), block);
        }
        return true;
    }();
    benchmark::DoNotOptimize(written);
    for (auto _ : state)
        benchmark::DoNotOptimize(ext::playbookFingerprint(playbook));
    // The product starts with the 64-bit iteration count, so it is not computed in int. One pass
    // counts as 204,800,000 bytes.
    state.SetBytesProcessed(state.iterations() * 1000 * 200 * 1024);
}
// Real time makes the rate follow the wall clock, which includes waits for the disk that CPU time
// leaves out.
BENCHMARK(BM_FingerprintTwoHundredMegabytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
