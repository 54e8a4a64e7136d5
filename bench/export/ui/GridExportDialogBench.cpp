// One refresh of "Grid Export" (expected files, estimate, line summary, validation) with 400
// selected channels and a 5,000-line catalogue in Filtered mode; the limit is 10 ms.
#include "export/ui/GridExportDialog.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <benchmark/benchmark.h>

namespace {

// Sets up a Grid Export dialog with its channels, line catalogue, filter mode and filter text,
// then times direct calls of handleInputChanged. The input stays the same, so each iteration
// repeats the refresh for one fixed state.
void BM_GridExportRefreshFiltered(benchmark::State& state)
{
    QStringList channels;
    for (int i = 0; i < 400; ++i)
        channels << QStringLiteral("EM_%1").arg(i, 3, 10, QLatin1Char('0'));
    QList<processing::LineCatalogEntry> catalog;
    for (int i = 0; i < 5000; ++i) {
        processing::LineCatalogEntry entry;
        entry.index = i;
        // Every tenth entry is a TIE line: i = 0 gives TIE_10000 and i = 1 gives L10010. The
        // filter text below is aimed at these 500 of the 5,000.
        entry.key = (i % 10 == 0 ? QStringLiteral("TIE_%1") : QStringLiteral("L%1")).arg(10000 + i * 10);
        entry.label = entry.key;
        entry.bounds = QRectF(1000, 5000 + i * 10.0, 5000, 5);
        entry.boundsValid = true;
        catalog.append(entry);
    }
    ui::GridExportDialog dialog;
    dialog.setExportContext(QStringLiteral("/data/survey/survey.nc"), channels, {}, QRectF(1000, 5000, 5000, 50000),
                            std::nullopt, 25, 10, catalog);
    dialog.findChild<ui::ChannelSelectionWidget*>()->setSelectedChannels(channels);
    dialog.findChild<QRadioButton*>(QStringLiteral("gridExportFilteredLines"))->setChecked(true);
    dialog.findChild<QLineEdit*>(QStringLiteral("gridExportLineFilter"))->setText(QStringLiteral("TIE_*"));
    // Works off events queued by the setup, so that they do not wait into the timed loop.
    QApplication::processEvents();
    for (auto _ : state)
        dialog.handleInputChanged();
}
BENCHMARK(BM_GridExportRefreshFiltered)->Unit(benchmark::kMillisecond);

}  // namespace
