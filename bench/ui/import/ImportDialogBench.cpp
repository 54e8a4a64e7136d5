// Building the import request from the dialog on a wide source.
#include "common/BenchRun.h"
#include "ui/import/ImportDialog.h"

#include "WideSource.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Fills in the whole dialog first, so the loop times only the building of the request.
void BM_BuildImportRequest(benchmark::State& state)
{
    QTemporaryDir dir;
    ui::ImportDialog dialog;
    dialog.setSourcePath(benchsupport::writeWideSource(dir, 200));
    // Comes before the column choices, which go by index into this source's columns.
    dialog.reloadPreview();
    dialog.findChild<QLineEdit*>(QStringLiteral("outputPathEdit"))->setText(dir.filePath(QStringLiteral("out")));
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(0).combo, 0);
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(2).combo, 1);
    dialog.selectColumnByIndex(dialog.requiredFieldRows().at(3).combo, 2);
    // Starts at 1 because the dialog already has one row of each kind; nine more make the ten used
    // below.
    for (int i = 1; i < 10; ++i) {
        dialog.addTemComponentRow();
        dialog.addAuxiliaryRow();
    }
    for (int i = 0; i < 10; ++i) {
        // The TEM starts run 3, 29, up to 237. A further step would reach 263, where the auxiliary
        // columns begin, ending at 272.
        dialog.selectColumnByIndex(dialog.temComponentRows().at(i).startCombo, 3 + 26 * i);
        dialog.selectColumnByIndex(dialog.auxiliaryRows().at(i).columnCombo, 263 + i);
    }
    QString error;
    // A trial build, so that a rejected request is reported instead of timed.
    if (!dialog.buildImportRequest(&error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(dialog.buildImportRequest(&error));
}
BENCHMARK(BM_BuildImportRequest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication exists, as Qt chooses its platform plugin when that is
    // constructed.
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
