// One survey line of 2,000 stations x 30 layers as a report page: title, logo, an auxiliary panel
// of four channels and the CDI section with its DOI fade and Tx height line.
#include "common/SurveyProject.h"
#include "common/TemProfileSeries.h"
#include "core/Line.h"
#include "heatmap/SectionCells.h"
#include "heatmap/SectionHelpers.h"
#include "report/DefaultLayouts.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/LayoutOutputBatchWriter.h"
#include "report/widgets/ReportOutput.h"
#include "report/widgets/SectionMapRenderer.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// The one-line survey that the benchmarks here share. If it cannot be made, dataset.lines stays
// empty and error holds the message, so a benchmark checks the lines before it renders. folder is
// declared before dataset and is therefore removed after it.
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
        // Without a line there is nothing at index 0 for the code below; doi then stays empty as
        // well.
        if (dataset.lines.isEmpty())
            return;
        // Done once here, outside any timed loop. Rendering later takes the cells from this same
        // line.
        heatmap::storeSectionCells(dataset.lines[0]);
        for (const core::Station& s : dataset.lines[0].stations) {
            for (const core::StationSeries& series : s.series) {
                // The DOI sample is a depth below the station, and the point needs an elevation:
                // with rl 120 and a first sample of 45 the point lies at 75. A station without a
                // non-empty DOI series adds no point.
                if (series.kind != core::kTemSeriesKind && series.name == QLatin1String("DOI") && !series.samples.isEmpty())
                    doi.append(QPointF(s.station, s.rl - series.samples.first().y()));
            }
        }
        // Puts the points in ascending order of station, whatever order the line holds its
        // stations in.
        std::sort(doi.begin(), doi.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    }

    // Built on the first call and kept until the program ends. The benchmarks make that call
    // before their loops, so the cost of making the survey is not in their times.
    static Fixture& shared()
    {
        static Fixture fixture;
        return fixture;
    }
};

// JSON objects are values: toObject() gives a copy, which has to be inserted again for the change
// to reach the item. The item is itself a copy, so a caller must use the returned one. An item
// without options gets a new object, and a key already there is replaced.
QJsonObject option(QJsonObject item, const QString& key, const QJsonValue& value)
{
    QJsonObject options = item.value(QLatin1String("options")).toObject();
    options.insert(key, value);
    item.insert(QLatin1String("options"), options);
    return item;
}

// Builds the page as a JSON document in memory and parses it. rasterCells changes one option of
// the section; the rest is the same for both arguments, so their times can be compared.
ui::SectionMapLayout pageLayout(bool rasterCells)
{
    QJsonObject title = ui::makeLayoutItem(QStringLiteral("text"), QStringLiteral("title"), 10, 4, 120, 10, 1, false);
    title.insert(QStringLiteral("text"), QStringLiteral("Line: ${lineNumber}  Az: ${lineAz:05.1f}"));
    QJsonObject logo = ui::makeLayoutItem(QStringLiteral("image"), QStringLiteral("logo"), 240, 3, 48, 16, 1, false);
    // A plain one-colour picture, encoded to PNG in memory and embedded as a data URI, so the page
    // depends on no image file.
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
        // n counts the channels from 0, so n++ >= 2 puts TxHeight and TxCurrent (0 and 1) on the
        // left axis and PLNI and MagTMI (2 and 3) on the right.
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

// Needs a survey with at least one line, since lines.at(0) is read unchecked. The report is made
// with a new LayoutRenderContext on each call, while DefaultPage keeps one for its renders. The
// callers take a null picture as failure, with the reason in error.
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
        // SkipWithError only marks the run and does not leave the function; the return keeps
        // renderPage from reading a line that is not there.
        state.SkipWithError(qPrintable(Fixture::shared().error));
        return;
    }
    // The layout is built before the loop, so the time covers rendering and not the JSON or the
    // logo's encoding.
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

// Limit: 120 ms (Arg 1: the section's cells as one image, the layout's rasterCells).
void BM_WriteLayoutPdf(benchmark::State& state)
{
    if (Fixture::shared().dataset.lines.isEmpty()) {
        state.SkipWithError("no survey");
        return;
    }
    QString error;
    // Rendered once, off the clock: the loop measures the PDF writer alone, on the same report
    // each time.
    const ui::SectionMapReport report = renderPage(pageLayout(state.range(0) != 0), &error);
    for (auto _ : state) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!ui::writeLayoutPdf(&buffer, report, &error))
            state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(bytes.size());
        // The recording's and the file's sizes: what the writer replays and compresses.
        double recorded = report.picture.size();
        // The picture's size leaves out what was recorded after each cell layer, so those
        // recordings are added. A picture of 2,000,000 bytes with layers of 300,000 and 200,000
        // gives 2.5 MB, a megabyte being 1e6 bytes here.
        for (const ui::ReportCellLayer& layer : report.cellLayers)
            recorded += layer.after.size();
        // Assigned rather than added up, so the counters show the last iteration's sizes.
        state.counters["pictureMB"] = recorded / 1e6;
        state.counters["pdfMB"] = bytes.size() / 1e6;
    }
    state.SetLabel(state.range(0) ? "rasterCells" : "vector cells");
    // For comparing pages by eye or with pdftoppm: TESSARON_BENCH_PDF_DIR keeps one of each.
    const QString keep = qEnvironmentVariable("TESSARON_BENCH_PDF_DIR");
    // Runs after the loop and writes the PDF once more, so the disk is not in the time. The
    // library may call this function several times while it looks for an iteration count; each
    // call overwrites the same file. A folder that does not exist is not created, and no file is
    // kept.
    if (!keep.isEmpty()) {
        QFile file(QDir(keep).filePath(state.range(0) ? QStringLiteral("page-raster.pdf") : QStringLiteral("page-vector.pdf")));
        if (file.open(QIODevice::WriteOnly))
            ui::writeLayoutPdf(&file, report, &error);
    }
}
BENCHMARK(BM_WriteLayoutPdf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 24 A4 pages as PNG with 1 and 4 workers; limit: 4 workers at least 2.5 times the rate of 1.
void BM_WritePngPages(benchmark::State& state)
{
    if (Fixture::shared().dataset.lines.isEmpty()) {
        state.SkipWithError("no survey");
        return;
    }
    QString error;
    // One report serves all 24 pages, so the time holds no rendering.
    const ui::SectionMapReport report = renderPage(pageLayout(false), &error);
    QTemporaryDir out;
    for (auto _ : state) {
        // A new writer in each iteration, so the count checked below starts again and each
        // iteration ends with its own finish().
        ui::LayoutOutputBatchWriter writer(int(state.range(0)), 512ll << 20);
        for (int i = 0; i < 24; ++i) {
            writer.waitForWorker();
            // The names p0.png to p23.png repeat in the next iteration, so the folder never holds
            // more than 24 pages.
            writer.writeLayoutPng(out.filePath(QStringLiteral("p%1.png").arg(i)), report, QStringLiteral("p"));
        }
        // Must come before writtenCount(): until then workers may still be busy with pages, and
        // the count could fall short of 24.
        writer.finish();
        if (writer.writtenCount() != 24)
            state.SkipWithError("pages missing");
    }
    // kIsRate divides the total by the elapsed time: 10 iterations in 4 s are 240 pages, shown as
    // 60 per second.
    state.counters["pages/s"] = benchmark::Counter(24.0 * state.iterations(), benchmark::Counter::kIsRate);
}
// The work is done on worker threads, which the main thread's CPU time does not include. Real time
// is what shows the gain from 4 workers, and the rate above is based on it too.
BENCHMARK(BM_WritePngPages)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The default page of a project with two profile rows of 30 channels: profiles, section, colour
// bar, histogram, legends and the flight paths of 100 lines.
struct DefaultPage {
    core::ProjectDataset dataset;
    QList<ui::ProfileSeries> series;
    ui::SectionMapLayout layout;
    // The same page with raster cells, as PNG exports draw it.
    ui::SectionMapLayout rasterLayout;
    // Made once with the page and passed to each render, so its setup is not in the times.
    ui::LayoutRenderContext context = ui::initLayoutRenderContext();

    // Returns early when the survey is missing and leaves dataset.lines empty, which is what the
    // benchmarks test before they call render().
    DefaultPage()
    {
        const Fixture& f = Fixture::shared();
        if (f.dataset.lines.isEmpty())
            return;
        // Refers to the fixture's line, not to the copy appended next. Appending to dataset.lines
        // may move its elements, and a reference into that list would not survive the loop.
        const core::Line& source = f.dataset.lines.at(0);
        dataset.lines.append(source);
        for (int l = 1; l < 100; ++l) {
            core::Line other;
            other.name = QStringLiteral("L%1").arg(1001 + l);
            for (const core::Station& s : source.stations) {
                core::Station copy;
                copy.station = s.station;
                copy.easting = s.easting;
                copy.northing = s.northing + 200.0 * l;
                other.stations.append(copy);
            }
            dataset.lines.append(other);
        }
        series = testsupport::temChannelSeries(source, 30);
        QList<ProfileRowSettings> rows(2);
        // Channels count from 0: the rows take 0 to 14 and 15 to 29, which together cover the 30
        // series made above without overlap.
        rows[0].startChannel = 0;
        rows[0].endChannel = 14;
        rows[1].startChannel = 15;
        rows[1].endChannel = 29;
        QJsonObject document = ui::generateDefaultSectionMapLayout(rows, true);
        // The page object is a copy and has to be put back into the document after the change; the
        // items array below is handled the same way.
        QJsonObject page = document.value(QStringLiteral("page")).toObject();
        page.insert(QStringLiteral("horizontalScale"), 0);
        document.insert(QStringLiteral("page"), page);
        QJsonArray items = document.value(QStringLiteral("items")).toArray();
        for (qsizetype i = 0; i < items.size(); ++i) {
            QJsonObject item = items.at(i).toObject();
            const QString type = item.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("linecontextmap"))
                item = option(item, QStringLiteral("background"), QStringLiteral("None"));
            if (type == QLatin1String("profile"))
                item = option(item, QStringLiteral("showTau"), true);
            if (type == QLatin1String("flightpath"))
                item = option(item, QStringLiteral("showAllLines"), true);
            if (type == QLatin1String("section"))
                item = option(item, QStringLiteral("histogramGlobal"), false);
            // Stores the changed copy back in the array. Without this the options set above would
            // be lost.
            items[i] = item;
        }
        document.insert(QStringLiteral("items"), items);
        QString error;
        if (!ui::parseSectionMapLayout(document, &layout, &error))
            qWarning("default layout: %s", qPrintable(error));
        // Copied after parsing, so the two layouts differ only in the rasterCells option of their
        // section items. Here the option goes straight into the parsed item, not through the JSON
        // as in pageLayout.
        rasterLayout = layout;
        for (ui::SectionMapLayoutItem& item : rasterLayout.items) {
            if (item.type == QLatin1String("section"))
                item.options.insert(QStringLiteral("rasterCells"), true);
        }
    }

    ui::SectionMapReport render(QString* error, bool raster = false) const
    {
        return ui::renderSectionMapReport(raster ? rasterLayout : layout, QStringLiteral("1001"), QStringLiteral("Survey"),
                                          dataset.lines.at(0).cells, series, error, &dataset, 0,
                                          Fixture::shared().doi, {}, context);
    }

    // The constructor calls Fixture::shared(), so the fixture is complete before this page is and
    // is destroyed after it. render() relies on that fixture for the DOI points.
    static DefaultPage& shared()
    {
        static DefaultPage page;
        return page;
    }
};

// Limit: 250 ms at 150 dpi (Arg 1: raster cells, as for PNG output).
void BM_RenderDefaultPage(benchmark::State& state)
{
    const DefaultPage& page = DefaultPage::shared();
    if (page.dataset.lines.isEmpty()) {
        state.SkipWithError("no survey");
        return;
    }
    for (auto _ : state) {
        QString error;
        const ui::SectionMapReport report = page.render(&error, state.range(0) != 0);
        if (report.picture.isNull())
            state.SkipWithError(qPrintable(error));
        benchmark::DoNotOptimize(report.picture.size());
    }
    state.SetLabel(state.range(0) ? "rasterCells" : "vector cells");
}
BENCHMARK(BM_RenderDefaultPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The default page's (raster cells) two costs behind PNG output, on a worker: drawing the recording into an
// image (Arg 0) and encoding that image to PNG (Arg 1).
void BM_DefaultPageImageAndPng(benchmark::State& state)
{
    const DefaultPage& page = DefaultPage::shared();
    if (page.dataset.lines.isEmpty()) {
        state.SkipWithError("no survey");
        return;
    }
    QString error;
    const ui::SectionMapReport report = page.render(&error, true);
    // Drawn for both arguments but before the loop; only the encoding case uses it, so its time
    // holds no drawing.
    const QImage drawn = ui::renderReportImage(report);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            // The image is a temporary that lives to the end of this statement. constBits() reads
            // its pixels without making a copy of them.
            benchmark::DoNotOptimize(ui::renderReportImage(report).constBits());
        } else {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            drawn.save(&buffer, "PNG");
            benchmark::DoNotOptimize(bytes.size());
        }
    }
    state.SetLabel(state.range(0) ? "PNG encoding" : "drawing");
}
BENCHMARK(BM_DefaultPageImageAndPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 20 such pages (raster cells, as PNG exports draw them) rendered, then written as PNG by 4
// workers while the next renders. Limit: 1.5 times 20 renders alone (Arg 0 renders only).
void BM_ExportTwentyDefaultPages(benchmark::State& state)
{
    const DefaultPage& page = DefaultPage::shared();
    if (page.dataset.lines.isEmpty()) {
        state.SkipWithError("no survey");
        return;
    }
    const bool write = state.range(0) != 0;
    QTemporaryDir out;
    for (auto _ : state) {
        // Created and finished for Arg 0 too, so the writer's own cost is in both times and the
        // difference between them comes from the PNG output.
        ui::LayoutOutputBatchWriter writer(4, 512ll << 20);
        for (int i = 0; i < 20; ++i) {
            // Waits before the render, not just before the write, so a finished report is not held
            // back while the workers are busy.
            if (write)
                writer.waitForWorker();
            QString error;
            const ui::SectionMapReport report = page.render(&error, true);
            if (report.picture.isNull())
                state.SkipWithError(qPrintable(error));
            if (write)
                writer.writeLayoutPng(out.filePath(QStringLiteral("Line_%1.png").arg(i)), report, QStringLiteral("p"));
        }
        // Inside the timed loop, so pages still being written when the last render ends count
        // towards the time. If 20 renders alone take 5 s, the limit for Arg 1 is 7.5 s.
        writer.finish();
    }
    state.SetLabel(write ? "render + PNG" : "render only");
}
// Fixed at two iterations, so each argument renders 40 pages however long they take.
BENCHMARK(BM_ExportTwentyDefaultPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    // QApplication picks its platform plugin in its constructor, so the variable has to be set
    // before that. Offscreen needs no display; a platform already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Runs after QApplication, which has by then removed the arguments Qt knows from argc and
    // argv; the benchmark library reads its own flags from what remains.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
