// Section specifications of 100 displayed 500 x 100 section grids, each placed by its own station
// table: the ".sct", ".stn", section list and log, written by the window's export.
//
// Limit: the export <= 1.5 s.

#include "common/BenchRun.h"
#include "common/LatticeCells.h"
#include "grid/widgets/SectionSpecExport.h"
#include "grid/widgets/TilvaneWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Times the window's section export over 100 grid records built in memory, each paired with a
// station table written to a temporary folder. All of that setup runs before the timed loop, and
// every round exports the same records again. A round counts as good only when the call succeeds
// and reports exactly 100 exported grids.
void BM_ExportSectionSpecsOfHundredGrids(benchmark::State& state)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    TilvaneWindow w(TilvaneWindow::standaloneOptions(dir.path(), QString(), false));
    for (int i = 0; i < 100; ++i) {
        const QString base = root.filePath(QStringLiteral("line%1").arg(100 + i));
        QFile stations(base + QStringLiteral(".stn"));
        if (!stations.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write a station table");
            return;
        }
        // For i = 3 the easting runs from 500300 at station 0 to 505300 at station 5000, the same
        // length as 500 columns of 10 units.
        stations.write(QStringLiteral("Stn East North\n0 %1 7000000\n5000 %2 7000000\n")
                           .arg(500000 + i * 100)
                           .arg(505000 + i * 100)
                           .toUtf8());
        QList<float> values(500 * 100);
        // k % 500 is the column and k / 500 the row, so values run from 1 along the first row and
        // column to log10(49411), about 4.69, inside the 1 to 5 range set below.
        for (qsizetype k = 0; k < values.size(); ++k)
            values[k] = float(std::log10(10.0 + double(k % 500) * double(k / 500)));
        grid::GridRecord r;
        r.path = base + QStringLiteral(".ers");
        r.name = QFileInfo(r.path).completeBaseName();
        r.rasterCells = benchsupport::northUpLatticeCells(0.0, 0.0, 10.0, 500, 100, std::move(values));
        r.cells = r.rasterCells.validCells();
        r.rasterColumns = r.columns = 500;
        r.rasterRows = r.rows = 100;
        r.dataMin = 1.0;
        r.dataMax = 5.0;
        r.loaded = true;
        r.visible = true;
        w.addGridRecord(r, false);
    }
    for (auto _ : state) {
        grid::SectionSpecExportResult result;
        if (!w.exportSectionSpecs(&result, false) || result.exportedCount != 100)
            state.SkipWithError(result.message.isEmpty() ? "not every grid was exported"
                                                         : result.message.toUtf8().constData());
    }
}
BENCHMARK(BM_ExportSectionSpecsOfHundredGrids)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
