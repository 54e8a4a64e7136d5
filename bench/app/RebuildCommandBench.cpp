// The rebuild command on a project of a few hundred lines, fast and full, as a user runs it after
// moving a project: most of the time goes into scanning the line files.

#include "common/BenchRun.h"
#include "app/CliCommands.h"
#include "app/CommandLineOptions.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace {

namespace archive = core::archive;

archive::LinePayload makeLine(int index, int stations, int gates)
{
    archive::LinePayload line;
    line.lineId = QStringLiteral("L%1").arg(10000 + 10 * index).toStdString();
    std::vector<float> times(static_cast<size_t>(gates));
    for (int g = 0; g < gates; ++g)
        times[static_cast<size_t>(g)] = 1e-5f * static_cast<float>(g + 1);
    line.temTimes.push_back({"Z", times});
    for (int i = 0; i < stations; ++i) {
        archive::StationPayload s;
        s.station = 10.0 * i;
        s.easting = 400000.0 + 10.0 * i;
        s.northing = 6500000.0 + 200.0 * index;
        s.elevation = 250.0;
        s.temComponents.push_back({"Z", std::vector<float>(static_cast<size_t>(gates), 1.0f), "", ""});
        line.stations.push_back(std::move(s));
    }
    return line;
}

// One project shared by every run; the index is rewritten by each.
const QString& benchProject()
{
    static QTemporaryDir dir;
    static bool written = false;
    if (!written) {
        archive::ArchiveWriter writer(core::toFsPath(dir.path()));
        writer.saveManifestAfterEachLine = false;
        std::error_code ec;
        for (int i = 0; i < 300; ++i)
            writer.writeLine(makeLine(i, 400, 30), ec);
        writer.saveManifest(ec);
        written = true;
    }
    static const QString path = dir.path();
    return path;
}

// The command writes its report to standard output; keep it out of the benchmark's table.
struct QuietStdout {
    QuietStdout()
    {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
    int saved = -1;
};

void BM_RebuildCommand(benchmark::State& state)
{
    CommandLineOptions options;
    options.projectPath = benchProject();
    const bool full = state.range(0) != 0;
    int code = 0;
    {
        QuietStdout quiet;
        for (auto _ : state)
            code |= runRebuildCli(options, full);
    }
    if (code != 0)
        state.SkipWithError("rebuild failed");
    state.SetLabel(full ? "full, 300 lines x 400 stations" : "fast, 300 lines x 400 stations");
}
BENCHMARK(BM_RebuildCommand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The command activates the project in the settings; keep the user's own settings out of it.
    qputenv("TESSARON_ISOLATED_SETTINGS", "1");
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv);
}
