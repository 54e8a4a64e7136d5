// The Run Package's two heavy steps: the input export (rows, layout, input.dat text) of a
// survey of 2,000-station lines with 3 x 30 gates and 10 auxiliary channels, and rendering a
// 1 MB template with 10,000 placeholders.
#include "processing/external/RunInput.h"
#include "processing/external/RunPackage.h"

#include "core/ProjectDataset.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

// Every value follows from the line, station and gate index, so each run builds the same dataset.
// The series names and sample counts here must agree with what fields() asks for.
core::ProjectDataset survey(int lines)
{
    core::ProjectDataset dataset;
    for (int l = 0; l < lines; ++l) {
        core::Line line;
        // Names step by ten: L1000, L1010, L1020. The id repeats the name and is unique for the
        // same reason.
        line.name = QStringLiteral("L%1").arg(1000 + l * 10);
        line.id = line.name;
        for (int s = 0; s < 2000; ++s) {
            core::Station station;
            // Stations lie 12.5 apart, from 500000 to 524987.5, and the easting repeats the
            // station value. Lines are 200 apart in northing.
            station.station = 500000 + s * 12.5;
            station.easting = 500000 + s * 12.5;
            station.northing = 7000000 + l * 200;
            station.rl = 300 + std::sin(s * 0.01) * 20;
            for (const char* name : {"Z", "X", "Y"}) {
                core::StationSeries component;
                component.name = QString::fromLatin1(name);
                // Gate times grow by a quarter per gate, from 0.01 to about 6.46. Values fall from
                // 1e-3 at the first gate to about 1.2e-6 at the last, so the text has to carry
                // several magnitudes.
                for (int g = 0; g < 30; ++g)
                    component.samples.append(QPointF(0.01 * std::pow(1.25, g), 1e-3 / (1 + g * g + s * 1e-4)));
                station.series.append(component);
            }
            // An auxiliary channel is a derived series with one sample, which matches its count of
            // 1 in fields(). AUX3 at s = 500 holds 51.9 + 0.5 = 52.4.
            for (int a = 0; a < 10; ++a) {
                core::StationSeries aux;
                aux.kind = core::kDerivedSeriesKind;
                aux.name = QStringLiteral("AUX%1").arg(a);
                aux.samples.append(QPointF(0, a * 17.3 + s * 0.001));
                station.series.append(aux);
            }
            line.stations.append(station);
        }
        dataset.lines.append(line);
    }
    return dataset;
}

// The counts add up to 6 + 3 x 30 + 10 = 106 values per record. The sources must match the series
// names that survey() gives.
QJsonArray fields()
{
    QJsonArray list;
    // The label is the source without its first character, in capitals: "@record" becomes
    // "RECORD".
    for (const char* source : {"@record", "@line", "@station", "@easting", "@northing", "@elevation"})
        list.append(QJsonObject{{"label", QString::fromLatin1(source).mid(1).toUpper()}, {"source", source}, {"count", 1}});
    for (const char* name : {"Z", "X", "Y"})
        list.append(QJsonObject{{"label", name}, {"source", name}, {"count", 30}, {"scale", 1e12}});
    for (int a = 0; a < 10; ++a)
        list.append(QJsonObject{{"label", QStringLiteral("AUX%1").arg(a)}, {"source", QStringLiteral("AUX%1").arg(a)},
                                {"count", 1}});
    return list;
}

// Argument: number of lines (the full survey is 200; smaller runs keep the machine free).
void BM_InputExport(benchmark::State& state)
{
    const core::ProjectDataset dataset = survey(int(state.range(0)));
    processing::external::Selection selection;
    // Selects every line, and the station limits below lie far outside 500000 to 524987.5, so
    // nothing is filtered out.
    for (int l = 0; l < dataset.lines.size(); ++l)
        selection.lineIndices.insert(l);
    selection.firstStation = -1e300;
    selection.lastStation = 1e300;
    const QJsonArray profile = fields();
    processing::external::SourceArchive archive(QStringLiteral("/nonexistent"));
    qint64 bytes = 0;
    for (auto _ : state) {
        // A new table per pass keeps one pass from reusing the rows or memory of the one before.
        processing::external::InputTable table;
        QString error;
        if (!processing::external::exportRunInput(dataset, selection, profile, archive, &table, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        // The widths come from the finished table and must be known before the text is laid out.
        const std::vector<int> widths = processing::external::inputColumnWidths(table);
        const QByteArray text = processing::external::inputDataText(table, widths);
        bytes = text.size();
        state.counters["cellsMB"] = double(table.cells.size() + table.ends.size() * 4) / 1e6;
        benchmark::DoNotOptimize(text.constData());
    }
    // Holds the size from the last pass, which stands for all of them because the input does not
    // change.
    state.counters["datMB"] = double(bytes) / 1e6;
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_InputExport)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_RenderTemplate(benchmark::State& state)
{
    QString text;
    QJsonObject tokens;
    // Defines name0 to name99, with values from "value 0" to "value 49.5". The template below uses
    // only these names, so each placeholder has a token.
    for (int i = 0; i < 100; ++i)
        tokens.insert(QStringLiteral("name%1").arg(i), QStringLiteral("value %1").arg(i * 0.5));
    // The 10,000 placeholder lines take 719,000 characters, so all of them fit below the limit of
    // 1,048,576. About 4,920 lines ending in "none" fill the rest.
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        text += QStringLiteral("# a line of solver control text that carries one placeholder: ");
        text += i < 10000 ? QStringLiteral("${name%1}\n").arg(i % 100) : QStringLiteral("none\n");
    }
    for (auto _ : state) {
        QString output;
        QString error;
        benchmark::DoNotOptimize(processing::external::renderTemplate(text, tokens, &output, &error, false));
    }
}
BENCHMARK(BM_RenderTemplate)->Unit(benchmark::kMillisecond);

}  // namespace
