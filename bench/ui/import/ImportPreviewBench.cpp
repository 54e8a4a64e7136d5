// The import dialog's preview on a large generated survey, field detection on a wide source,
// refilling every picker, and painting a wide preview in Plot mode.
//
// The survey comes from tools/survey-gen with 2000 stations per line, written as CSV and as
// GDF2 data with its DEFN header. Its size is TESSARON_DIALOG_BENCH_BYTES (default 100M; 2G gives
// the 1000-line survey; suffixes k, M, G), written once into TESSARON_DIALOG_BENCH_DIR (default:
// a private temporary folder) and reused when present. The preview reads only the first rows,
// so its cost does not grow with the file.

#include "ui/import/ImportDialog.h"

#include "survey-gen/SurveyGen.h"
#include "ui/common/ImportFieldNames.h"

#include "WideSource.h"
#include "../../import/ImportBenchSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

const surveygen::OutputFiles& largeSurvey()
{
    static const surveygen::OutputFiles files = [] {
        const QString folder = importbench::surveyFolder("TESSARON_DIALOG_BENCH_DIR");
        surveygen::Options options;
        options.stations = 2000;
        options.writeGdf2 = true;
        options.targetBytes = importbench::envBytes("TESSARON_DIALOG_BENCH_BYTES", 100000000ull);
        options.lines = surveygen::linesForTargetSize(options);
        options.baseName = QStringLiteral("dialog_%1x%2").arg(options.lines).arg(options.stations);
        options.outputDirectory = folder;
        const surveygen::OutputFiles out = surveygen::outputFiles(options);
        if (!QFileInfo::exists(out.csv) || !QFileInfo::exists(out.dat)) {
            const surveygen::Outcome generated = surveygen::generateSurvey(options);
            if (!generated.ok)
                qFatal("cannot generate the survey: %s", qPrintable(generated.error));
        }
        return out;
    }();
    return files;
}

void previewSource(benchmark::State& state, const QString& path)
{
    ui::ImportDialog dialog;
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("previewTable"));
    for (auto _ : state) {
        // What the deferred preview runs once its 75 ms wait is over.
        dialog.setSourcePath(path);
        dialog.autoDetectHeaderFile();
        dialog.reloadPreview();
        if (!dialog.isPreviewLoaded() || table->rowCount() == 0) {
            state.SkipWithError("no preview");
            return;
        }
    }
    state.counters["columns"] = double(dialog.previewFields().size());
    state.counters["fileGB"] = double(QFileInfo(path).size()) / 1e9;
}

void BM_PreviewLargeCsv(benchmark::State& state)
{
    previewSource(state, largeSurvey().csv);
}
BENCHMARK(BM_PreviewLargeCsv)->Unit(benchmark::kMillisecond);

void BM_PreviewLargeGdf2(benchmark::State& state)
{
    previewSource(state, largeSurvey().dat);
}
BENCHMARK(BM_PreviewLargeGdf2)->Unit(benchmark::kMillisecond);

void BM_FieldDetection(benchmark::State& state)
{
    QTemporaryDir dir;
    ui::ImportDialog dialog;
    dialog.setSourcePath(benchsupport::writeWideSource(dir, 20));
    dialog.reloadPreview();
    for (auto _ : state) {
        const QStringList keys = dialog.fieldKeys();
        benchmark::DoNotOptimize(ui::arrayFieldGroups(keys));
    }
}
BENCHMARK(BM_FieldDetection)->Unit(benchmark::kMicrosecond);

// Seven field rows, two CDI pickers, ten TEM and ten auxiliary rows refilled by one switch.
void BM_RefillPickers(benchmark::State& state)
{
    QTemporaryDir dir;
    ui::ImportDialog dialog;
    dialog.setSourcePath(benchsupport::writeWideSource(dir, 20));
    dialog.reloadPreview();
    for (int i = 1; i < 10; ++i) {
        dialog.addTemComponentRow();
        dialog.addAuxiliaryRow();
    }
    auto* collapse = dialog.findChild<QRadioButton*>(QStringLiteral("collapseArraysRadio"));
    auto* expand = dialog.findChild<QRadioButton*>(QStringLiteral("expandArraysRadio"));
    const bool toExpanded = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        (toExpanded ? collapse : expand)->setChecked(true);
        state.ResumeTiming();
        (toExpanded ? expand : collapse)->setChecked(true);
    }
    state.SetLabel(toExpanded ? "expanded" : "collapsed");
}
BENCHMARK(BM_RefillPickers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PaintPlotTable(benchmark::State& state)
{
    QTemporaryDir dir;
    ui::ImportDialog dialog;
    dialog.findChild<QSpinBox*>(QStringLiteral("previewRowCountSpin"))->setValue(1000);
    dialog.setSourcePath(benchsupport::writeWideSource(dir, 1000));
    dialog.reloadPreview();
    dialog.resize(860, 658);
    dialog.show();
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("previewTable"));
    if (table->rowCount() != 1000) {
        state.SkipWithError("preview rows");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(table->grab());
}
BENCHMARK(BM_PaintPlotTable)->Unit(benchmark::kMillisecond);

void BM_FillPlotTable(benchmark::State& state)
{
    QTemporaryDir dir;
    ui::ImportDialog dialog;
    auto* rows = dialog.findChild<QSpinBox*>(QStringLiteral("previewRowCountSpin"));
    dialog.setSourcePath(benchsupport::writeWideSource(dir, 1000));
    rows->setValue(1000);
    for (auto _ : state)
        dialog.reloadPreview();
}
BENCHMARK(BM_FillPlotTable)->Unit(benchmark::kMillisecond);

}  // namespace
