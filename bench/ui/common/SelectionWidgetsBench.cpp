// Keystrokes in the filter fields of the selection widgets: each one rebuilds the lists.
// Arg 0 measures the widget's own work (filter, list rebuild, layout); arg 1 adds the repaint
// of the shown window, which is Qt's text layout and the platform's backing store.
#include "ui/common/widgets/EpsgPickerDialog.h"
#include "ui/common/widgets/LineSelectionWidget.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

namespace {

void settle()
{
    QApplication::processEvents();
}

void BM_LineSelectionFilterKeystroke(benchmark::State& state)
{
    constexpr int lineCount = 5000;
    QList<ui::LineSelectionEntry> lines;
    QStringList selected;
    for (int i = 0; i < lineCount; ++i) {
        const QString id = QStringLiteral("L%1").arg(10000 + i * 10);
        lines.append({i, id, {}, (i % 2) ? 180.4 : 0.3});
        if (i % 5 == 0)
            selected << id;
    }
    ui::LineSelectionWidget widget;
    widget.resize(700, 500);
    if (state.range(0))
        widget.show();
    widget.setLines(lines, selected);
    auto* filter = widget.findChild<QLineEdit*>();
    settle();
    // "1" then "12" and back: most lines pass, both lists are rebuilt every time.
    const QString texts[] = {QStringLiteral("1"), QStringLiteral("12")};
    int k = 0;
    for (auto _ : state) {
        filter->setText(texts[k++ % 2]);
        settle();
    }
    state.SetItemsProcessed(state.iterations() * lineCount);
}
BENCHMARK(BM_LineSelectionFilterKeystroke)->ArgName("painted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_EpsgPickerKeystroke(benchmark::State& state)
{
    ui::EpsgPickerDialog picker;
    if (state.range(0))
        picker.show();
    auto* search = picker.findChild<QLineEdit*>(QStringLiteral("epsgSearchEdit"));
    settle();
    // From the whole catalogue to a narrow search and back: the widest rebuilds.
    const QString texts[] = {QString(), QStringLiteral("m"), QStringLiteral("mga zone 5")};
    int k = 0;
    for (auto _ : state) {
        search->setText(texts[k++ % 3]);
        settle();
    }
}
BENCHMARK(BM_EpsgPickerKeystroke)->ArgName("painted")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
