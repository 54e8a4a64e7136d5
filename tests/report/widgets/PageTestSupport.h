/*
 * Turns JSON page documents and survey data into rendered reports that a test can measure by pixel
 * or save as a screenshot. A test may edit a document with withPage, turns it into a layout with
 * parse, hands that to render with cells and a dataset, then draws the report with pageImage and
 * measures it with inkShare. SurveyLine supplies generated data; its shared object is built once
 * per process, so a change made to it by one test is seen by later ones. Where exact numbers
 * matter, station, lineAlong and columnCells build small inputs by hand.
 */
#pragma once

// Pages of a generated survey line for the renderer's tests: layouts, the line and its DOI path,
// pictures and the poppler tools.

#include "../LayoutTestData.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "core/Line.h"
#include "heatmap/SectionCells.h"
#include "heatmap/SectionHelpers.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/ReportOutput.h"
#include "report/widgets/SectionMapRenderer.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace pagetest {

using layouttest::item;
using layouttest::with;
using layouttest::withOption;

inline ui::SectionMapLayout parse(const QJsonObject& document)
{
    ui::SectionMapLayout layout;
    QString error;
    // EXPECT does not stop the caller: after a parse error the test is marked failed but still
    // goes on with whatever the layout holds.
    EXPECT_TRUE(ui::parseSectionMapLayout(document, &layout, &error)) << error.toStdString();
    return layout;
}

inline QJsonObject withPage(QJsonObject document, const QString& key, const QJsonValue& value)
{
    // value() hands out a copy, so the edited page has to be inserted again below. A document
    // without a page gets one holding just this key.
    QJsonObject page = document.value(QLatin1String("page")).toObject();
    page.insert(key, value);
    document.insert(QLatin1String("page"), page);
    return document;
}

// A data URL of a small two-colour PNG (w x h).
inline QString logoDataUrl(int width = 160, int height = 60, QColor left = QColor(0, 90, 160),
                           QColor right = QColor(230, 140, 20))
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fill covers the whole image; the loop then repaints the right half. With the default
    // width of 160, columns 80 to 159 take the second colour.
    image.fill(left);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            image.setPixelColor(x, y, right);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file suffix from which Qt could choose one.
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// One generated survey line shared by the tests of a binary.
struct SurveyLine {
    // The generated project is written under this folder, which is removed when the object is
    // destroyed.
    QTemporaryDir folder;
    core::ProjectDataset dataset;
    QString error;

    // Needs at least one line: check dataset.lines, and print error if it is empty, before calling
    // this, cells() or doiPath().
    const core::Line& line() const { return dataset.lines.at(0); }
    QList<heatmap::HeatmapCell> cells() const { return heatmap::cachedSectionCells(line()); }

    // (station, ground - DOI depth) of every station with a DOI value.
    QList<QPointF> doiPath() const
    {
        QList<QPointF> path;
        for (const core::Station& s : line().stations) {
            for (const core::StationSeries& series : s.series) {
                // Series of the TEM kind are passed over even if they are named DOI, and a missing
                // or non-finite depth adds no point. With ground at 100 and a depth of 30 the
                // point lies at elevation 70.
                if (series.kind != core::kTemSeriesKind && series.name == QLatin1String("DOI")
                    && !series.samples.isEmpty() && std::isfinite(series.samples.first().y()))
                    path.append(QPointF(s.station, s.rl - series.samples.first().y()));
            }
        }
        // Stations may be stored in any order; the path is handed out by rising station value.
        std::sort(path.begin(), path.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        return path;
    }

    // A generated survey of that many lines, each with its section cells stored.
    static SurveyLine* make(int lines, int stations)
    {
        // The caller owns the returned object. It is returned even when generation fails, with the
        // reason in error.
        auto* made = new SurveyLine;
        testsupport::SurveyProjectOptions options;
        options.lines = lines;
        options.stations = stations;
        options.components = 1;
        options.gates = 20;
        testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(made->folder.path(), options);
        made->error = survey.error;
        made->dataset = std::move(survey.dataset);
        // The loop takes each line by reference so that the cells are stored with the dataset's
        // own lines, where cells() looks them up.
        for (core::Line& line : made->dataset.lines)
            heatmap::storeSectionCells(line);
        return made;
    }

    static SurveyLine& shared()
    {
        // The lambda runs on the first call only. The object is never deleted, so references to it
        // stay valid until the process ends.
        static SurveyLine* line = [] {
            SurveyLine* made = make(1, 160);
            // Generation may have failed and left no line; the caller then finds an empty dataset
            // instead of an index error here.
            if (!made->dataset.lines.isEmpty())
                made->dataset.lines[0].azimuthDegrees = 87.26;
            return made;
        }();
        return *line;
    }
};

inline ui::SectionMapReport render(const ui::SectionMapLayout& layout, const QString& lineName,
                                   const QList<heatmap::HeatmapCell>& cells, const core::ProjectDataset* dataset,
                                   int lineIndex, const QList<QPointF>& doi, QString* error,
                                   const ui::SectionMapDisplayRangeCallback& range = {},
                                   const ui::LayoutRenderContext& context = {})
{
    return ui::renderSectionMapReport(layout, lineName, QStringLiteral("Survey"), cells, {}, error, dataset, lineIndex,
                                      doi, range, context);
}


// Output of a poppler tool; empty when it fails.
inline QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // A tool that cannot be started also makes waitForFinished return false, so a missing program,
    // a run over 30 seconds and a non-zero exit code all give the same empty string.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline bool isWhite(QRgb c)
{
    // Each channel must be at least 246, so faint anti-aliasing next to a shape still counts as
    // white.
    return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245;
}

// Share of non-white pixels in a rectangle of an image.
inline double inkShare(const QImage& image, const QRect& rect)
{
    qint64 ink = 0, all = 0;
    // QRect's bottom() and right() are the last row and column inside it, hence the <=. The
    // rectangle is not clipped and must lie within the image. An empty one gives 0; 2 inked pixels
    // out of 8 give 0.25.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            ++all;
            if (!isWhite(image.pixel(x, y)))
                ++ink;
        }
    }
    return all ? double(ink) / double(all) : 0.0;
}

// The page drawn on white.
inline QImage pageImage(const ui::SectionMapReport& report)
{
    QImage image(report.pixelSize, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it has to be filled before the picture is drawn over
    // it.
    image.fill(Qt::white);
    QPainter painter(&image);
    ui::drawReportPicture(painter, report);
    painter.end();
    return image;
}

inline void saveShot(const QImage& image, const QString& name)
{
    const QString dir = testsupport::screenshotDir();
    // Without a screenshot directory nothing is written, and tests can call this unconditionally.
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
}

}  // namespace pagetest

namespace pagetest {

// A station at (station, easting, northing) with ground rl and scalar auxiliary channels.
inline core::Station station(double value, double easting, double northing, double rl = 100.0,
                             const QList<std::pair<QString, double>>& channels = {},
                             const QVariantMap& metadata = {})
{
    core::Station s;
    s.station = value;
    s.easting = easting;
    s.northing = northing;
    s.rl = rl;
    for (const auto& [name, v] : channels) {
        core::StationSeries series;
        series.kind = core::kDerivedSeriesKind;
        series.name = name;
        // A scalar channel is a series with a single sample whose y is the value, the same shape
        // doiPath() reads. The metadata is given to every channel in the list.
        series.samples = {QPointF(0.0, v)};
        series.metadata = metadata;
        s.series.append(series);
    }
    return s;
}

// A straight line heading east: station i at value values[i] and easting 1000 + distances[i].
inline core::Line lineAlong(const QList<double>& values, const QList<double>& distances, double rl = 100.0)
{
    core::Line line;
    line.name = QStringLiteral("L1001");
    // Both lists are indexed together, so distances needs at least as many entries as values.
    for (qsizetype i = 0; i < values.size(); ++i)
        line.stations.append(station(values.at(i), 1000.0 + distances.at(i), 5000.0, rl));
    return line;
}

// Cells of one column per station between the given elevations, value 0.1 S/m.
inline QList<heatmap::HeatmapCell> columnCells(const QList<double>& centres, double width, double top, double bottom,
                                               int layers = 10)
{
    QList<heatmap::HeatmapCell> cells;
    // Ten layers from 100 down to 0 are 10 high, with centres at 95, 85 and so on to 5. Values
    // grow with depth from 0.01 to 0.19. Cells are listed column by column, top layer first.
    const double h = (top - bottom) / layers;
    for (double x : centres) {
        for (int k = 0; k < layers; ++k) {
            heatmap::HeatmapCell c;
            c.x = x;
            c.width = width;
            c.y = top - h * (k + 0.5);
            c.height = h;
            c.value = 0.01 + 0.02 * k;
            cells.append(c);
        }
    }
    return cells;
}

}  // namespace pagetest
