// The polygon clip dialog's plan rebuild (plan, preview tree and status line) for 50 grids and a
// folder of 20 polygon files, as each edit of the dialog's fields triggers it.

#include "grid/widgets/PolygonClipDialog.h"
#include "ui/common/widgets/GridSelectionWidget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void touch(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
}

void BM_PolygonClipPlanRebuild50x20(benchmark::State& state)
{
    // The plan only names files, so placeholders stand in for the grids and polygon files.
    QTemporaryDir dir;
    QDir root(dir.path());
    root.mkdir(QStringLiteral("grids"));
    root.mkdir(QStringLiteral("polygons"));
    QStringList grids;
    for (int i = 0; i < 50; ++i) {
        grids << root.filePath(QStringLiteral("grids/line %1.tif").arg(i, 2, 10, QLatin1Char('0')));
        touch(grids.last());
    }
    for (int i = 0; i < 20; ++i)
        touch(root.filePath(QStringLiteral("polygons/block %1.gpkg").arg(i, 2, 10, QLatin1Char('0'))));

    ui::PolygonClipDialog dialog;
    ui::PolygonClipDialog::Setup setup;
    setup.settingsGroup = QStringLiteral("bench/polygonClip");
    setup.sourceGrids = grids;
    setup.workingFolder = root.filePath(QStringLiteral("grids"));
    dialog.setOptions(setup);
    dialog.findChild<ui::GridSelectionWidget*>()->setAvailableGrids(grids, grids);
    dialog.findChild<QLineEdit*>(QStringLiteral("polygonClipPolygonEdit"))->setText(root.filePath(QStringLiteral("polygons")));
    dialog.buildClipPlan();
    const QString status = dialog.findChild<QLabel*>(QStringLiteral("polygonClipStatusLabel"))->text();
    if (!status.startsWith(QStringLiteral("50 grid(s), 20 polygon file(s) -> 1000 output pair(s)"))) {
        state.SkipWithError(status.toStdString().c_str());
        return;
    }
    for (auto _ : state)
        dialog.buildClipPlan();
}
BENCHMARK(BM_PolygonClipPlanRebuild50x20)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
