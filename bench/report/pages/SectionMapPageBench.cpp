// One survey line of 2,000 stations x 30 layers as a report page: title, logo, an auxiliary panel
// of four channels and the CDI section with its DOI fade and Tx height line.
#include "common/SurveyProject.h"
#include "core/Line.h"
#include "heatmap/SectionCells.h"
#include "heatmap/SectionHelpers.h"
#include "report/DefaultLayouts.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/LayoutOutputBatchWriter.h"
#include "report/widgets/ReportOutput.h"
#include "report/widgets/SectionMapRenderer.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

struct Fixture {
    QTemporaryDir folder;
    core::ProjectDataset dataset;
    QList<QPointF> doi;
    QString error;

    Fixture()
    {
        testsupport::SurveyProjectOptions options;
        options.lines = 1;
        options.stations = 2000;
        options.components = 1;
        options.gates = 20;
        testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(folder.path(), options);
        error = survey.error;
        dataset = std::move(survey.dataset);
        if (dataset.lines.isEmpty())
            return;
        heatmap::storeSectionCells(dataset.lines[0]);
        for (const core::Station& s : dataset.lines[0].stations) {
            for (const core::StationSeries& series : s.series) {
                if (series.kind != core::kTemSeriesKind && series.name == QLatin1String("DOI") && !series.samples.isEmpty())
                    doi.append(QPointF(s.station, s.rl - series.samples.first().y()));
            }
        }
        std::sort(doi.begin(), doi.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    }

    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }
};

QJsonObject option(QJsonObject item, const QString& key, const QJsonValue& value)
{
    QJsonObject options = item.value(QLatin1String("options")).toObject();
    options.insert(key, value);
    item.insert(QLatin1String("options"), options);
    return item;
}

ui::SectionMapLayout pageLayout(bool rasterCells)
{
    QJsonObject title = ui::makeLayoutItem(QStringLiteral("text"), QStringLiteral("title"), 10, 4, 120, 10, 1, false);
    title.insert(QStringLiteral("text"), QStringLiteral("Line: ${lineNumber}  Az: ${lineAz:05.1f}"));
    QJsonObject logo = ui::makeLayoutItem(QStringLiteral("image"), QStringLiteral("logo"), 240, 3, 48, 16, 1, false);
    QImage image(320, 100, QImage::Format_RGB32);
    image.fill(QColor(0, 90, 160));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    logo.insert(QStringLiteral("src"), QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()));
    QJsonArray channels;
    int n = 0;
    for (const char* field : {"TxHeight", "TxCurrent", "PLNI", "MagTMI"}) {
        channels.append(QJsonObject{{QStringLiteral("field"), QString::fromLatin1(field)},
                                    {QStringLiteral("colour"), QStringLiteral("#1f77b4")},
                                    {QStringLiteral("rightAxis"), n++ >= 2},
                                    {QStringLiteral("nullEnabled"), false},
                                    {QStringLiteral("nullValue"), 0}});
    }
    QJsonObject aux = ui::makeLayoutItem(QStringLiteral("auxiliary"), QStringLiteral("aux"), 8, 20, 281, 50, 2, false);
    aux = option(aux, QStringLiteral("channels"), channels);
    QJsonObject section =
        ui::makeLayoutItem(QStringLiteral("section"), QStringLiteral("cdi"), 8, 72, 281, 130, 2, false);
    section = option(section, QStringLiteral("histogramGlobal"), false);
    section = option(section, QStringLiteral("doiMode"), QStringLiteral("Fade"));
    section = option(section, QStringLiteral("txHeightField"), QStringLiteral("TxHeight"));
    section = option(section, QStringLiteral("rasterCells"), rasterCells);
    const QJsonObject document{
        {QStringLiteral("contract"), QStringLiteral("tessaron-layout")},
        {QStringLiteral("version"), 4},
        {QStringLiteral("page"), QJsonObject{{QStringLiteral("width"), 297}, {QStringLiteral("height"), 210},
                                             {QStringLiteral("dpi"), 150}, {QStringLiteral("horizontalScale"), 0}}},
        {QStringLiteral("settings"), QJsonObject{{QStringLiteral("gridSize"), 5}}},
        {QStringLiteral("reportData"), QJsonObject{{QStringLiteral("dateFormat"), QStringLiteral("yyyy-MM-dd")}}},
        {QStringLiteral("items"), QJsonArray{title, logo, aux, section}},
    };
    ui::SectionMapLayout layout;
    ui::parseSectionMapLayout(document, &layout);
    return layout;
}

ui::SectionMapReport renderPage(const ui::SectionMapLayout& layout, QString* error)
{
    Fixture& f = Fixture::shared();
    return ui::renderSectionMapReport(layout, QStringLiteral("1001"), QStringLiteral("Survey"),
                                      f.dataset.lines.at(0).cells, {}, error, &f.dataset, 0, f.doi, {},
                                      ui::LayoutRenderContext{});
}

// Limit: 150 ms, 200 ms with rasterCells.
void BM_RenderSectionMapPage(benchmark::State& state)
{
    if (Fixture::shared().dataset.lines.isEmpty()) {
        state.SkipWithError(qPrintable(Fixture::shared().error));
        return;
    }
    const ui::SectionMapLayout layout = pageLayout(state.range(0) != 0);
    for (auto _ : state) {
        QString error;
        const ui::SectionMapReport report = renderPage(layout, &error);
        if (report.picture.isNull())
            state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(report.picture.size());
    }
    state.SetLabel(state.range(0) ? "rasterCells" : "vector cells");
}
BENCHMARK(BM_RenderSectionMapPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Limit: 120 ms.
void BM_WriteLayoutPdf(benchmark::State& state)
{
    if (Fixture::shared().dataset.lines.isEmpty()) {
        state.SkipWithError("no survey");
        return;
    }
    QString error;
    const ui::SectionMapReport report = renderPage(pageLayout(false), &error);
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!ui::writeLayoutPdf(&buffer, report, &error))
            state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(BM_WriteLayoutPdf)->Unit(benchmark::kMillisecond);

// 24 A4 pages as PNG with 1 and 4 workers; limit: 4 workers at least 2.5 times the rate of 1.
void BM_WritePngPages(benchmark::State& state)
{
    if (Fixture::shared().dataset.lines.isEmpty()) {
        state.SkipWithError("no survey");
        return;
    }
    QString error;
    const ui::SectionMapReport report = renderPage(pageLayout(false), &error);
    QTemporaryDir out;
    for (auto _ : state) {
        ui::LayoutOutputBatchWriter writer(int(state.range(0)), 512ll << 20);
        for (int i = 0; i < 24; ++i) {
            writer.waitForWorker();
            writer.writeLayoutPng(out.filePath(QStringLiteral("p%1.png").arg(i)), report, QStringLiteral("p"));
        }
        writer.finish();
        if (writer.writtenCount() != 24)
            state.SkipWithError("pages missing");
    }
    state.counters["pages/s"] = benchmark::Counter(24.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WritePngPages)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
