/*
 * Builds the whole 3D scene from one request: line sections first, then drill traces, terrain and
 * vector overlays. Sections are rendered in parallel on the heatmap pool and collected in line
 * order; their least coordinates set the scene's origin, which the terrain step may need. Each
 * section carries its station track, a colour table and a PNG whose colour channels hold the value
 * and whose alpha holds coverage and fading. The progress callback can end the build between
 * steps.
 */
#include "mainwindow/viewer3d/SectionScene3D.h"

#include "core/Line.h"
#include "core/Nan.h"
#include "export/StationSeriesLookups.h"
#include "heatmap/HeatmapBuffers.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/SectionHeatmapTask.h"
#include "web/JsonWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFuture>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace mainwindow {

using Scene = ui::SectionViewer3DService::Scene;
using SceneSection = ui::SectionViewer3DService::SceneSection;

namespace {

// Looks the text up in the "MainWindow" translation context, so the strings must be registered
// there and not under this file's functions.
QString trScene(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The negated test sends NaN to 0 as well, so what follows can be rounded or used as a pixel
// position.
double unitClamp3d(double t)
{
    if (!(t > 0.0))
        return 0.0;
    return t < 1.0 ? t : 1.0;
}

// The curve's elevation at s, with s inside its station span.
double fadeElevationAt(const QList<QPointF>& curve, double s)
{
    // The binary search needs a non-empty curve sorted by x, as sectionFadeCurve returns it. With
    // points (0, 100) and (10, 120), s = 5 finds the second one and gives 110. Where several
    // points share one x, a query exactly there yields the first of them.
    const auto it = std::lower_bound(curve.cbegin(), curve.cend(), s,
                                     [](const QPointF& p, double value) { return p.x() < value; });
    if (it == curve.cbegin())
        return curve.constFirst().y();
    if (it == curve.cend())
        return curve.constLast().y();
    const QPointF& hi = *it;
    const QPointF& lo = *(it - 1);
    const double span = hi.x() - lo.x();
    // Points that nearly coincide would make the division blow up, so the lower one's elevation is
    // taken.
    const double w = std::abs(span) < 1e-12 ? 0.0 : (s - lo.x()) / span;
    return lo.y() + (hi.y() - lo.y()) * w;
}

QString lineIdOf(const core::Line& line, const QString& path)
{
    return line.name.isEmpty() ? QFileInfo(path).fileName() : line.name;
}

// The stations with a position, written as the page reads them (keys in the order a JSON object
// keeps them), and the least east and north among them.
int writeStationTrack(const core::Line& line, QByteArray& out, double& minEast, double& minNorth)
{
    out.clear();
    out.reserve(line.stations.size() * 64 + 2);
    out += '[';
    int count = 0;
    for (const core::Station& st : line.stations) {
        if (!std::isfinite(st.station) || !std::isfinite(st.easting) || !std::isfinite(st.northing))
            continue;
        out += count == 0 ? "{\"east\":" : ",{\"east\":";
        web::appendJsonNumber(out, st.easting);
        out += ",\"north\":";
        web::appendJsonNumber(out, st.northing);
        // The key is left out when there is no elevation, since JSON cannot hold a NaN.
        if (std::isfinite(st.rl)) {
            out += ",\"rl\":";
            web::appendJsonNumber(out, st.rl);
        }
        out += ",\"s\":";
        web::appendJsonNumber(out, st.station);
        out += '}';
        minEast = std::min(minEast, st.easting);
        minNorth = std::min(minNorth, st.northing);
        ++count;
    }
    out += ']';
    return count;
}

// One line's section, or nothing (with the warning already written).
struct RenderedSection {
    // Empty when the line was skipped, failed or was stopped; the two minima then stay infinite
    // and do not affect the origin.
    std::optional<SceneSection> section;
    double minEast = core::kInf;
    double minNorth = core::kInf;
};

// Runs on a pool thread and reads the shared request without changing it. The stop flag is polled
// at the start and again before the heatmap is built, so a stopped job ends early but not at once.
RenderedSection renderSceneSection(const SectionViewer3DSceneRequest& request, int index,
                                   std::pair<double, double> globalRange, const std::atomic_bool& stop)
{
    RenderedSection out;
    const core::Line& line = request.dataset.lines.at(index);
    if (line.stations.isEmpty() || stop.load())
        return out;
    QByteArray track;
    double minEast = core::kInf;
    double minNorth = core::kInf;
    const int trackCount = writeStationTrack(line, track, minEast, minNorth);
    // One position gives no direction to hang a section on, so the line is skipped without a
    // warning.
    if (trackCount < 2)
        return out;

    SectionPrepSettings prep;
    prep.stationDecimation = 1;
    prep.sourceDataType = int(request.cdi.dataType);
    prep.displayDataType = int(request.section.displayDataType);
    // A negative or NaN depth becomes 0, the same rule sectionViewer3DDisplayJson follows.
    prep.maxDepth = std::max(0.0, request.maxDepth);
    prep.stationWidthAdjust = request.section.stationWidthAdjust;
    prep.dataScalar = request.cdi.dataScalar;
    PreparedSectionCells cells = prepareSectionCells(line, prep);

    const QString path = request.dataset.linePathAt(index);
    const QString lineId = lineIdOf(line, path);
    QString error;
    // The range already found while preparing the cells is handed over when valid; otherwise null
    // is passed.
    const std::optional<SectionColourScale> mapping =
        computeSectionColourScale(line, request.section, request.cdi, request.colourTable, globalRange.first,
                                  globalRange.second, &error, cells.range.valid ? &cells.range : nullptr);
    if (!mapping || !mapping->valid) {
        qWarning().noquote() << error;
        return out;
    }
    if (!cells.range.valid || cells.cells.isEmpty() || stop.load())
        return out;

    const heatmap::HeatmapBuffers buffers =
        heatmap::buildHeatmapBuffers(cells.cells, cells.range.minimum, cells.range.maximum, 0.0);
    if (buffers.valueImage.isNull() || !buffers.hasBounds)
        return out;

    SceneSection section;
    section.lineId = lineId;
    section.linePath = path;
    section.colours = sectionColoursJson(*mapping);
    section.stations = std::move(track);
    section.stationCount = trackCount;
    section.minS = buffers.x0;
    section.maxS = buffers.x1;
    section.minRl = buffers.y0;
    section.maxRl = buffers.y1;
    section.width = buffers.valueImage.width();
    section.height = buffers.valueImage.height();
    section.dataMin = buffers.valueMin;
    section.dataMax = buffers.valueMax;
    section.texturePng = encodeSectionTexture(buffers, sectionFadeCurve(line, request.auxiliary));
    // An empty texture is the encoder's sign of failure; the section is dropped rather than shown
    // blank.
    if (section.texturePng.isEmpty()) {
        qWarning().noquote() << trScene("Could not encode the 3D section texture for %1.").arg(lineId);
        return out;
    }
    // Set only once the section is complete, so a line that failed cannot shift the origin.
    out.minEast = minEast;
    out.minNorth = minNorth;
    out.section = std::move(section);
    return out;
}

}  // namespace

// Gives {0, 0} when the histogram is not global or the settings hold an explicit range (dataMax
// above dataMin), which avoids going through the dataset. A range supplied with the request comes
// next, and the lines are scanned last.
std::pair<double, double> sectionViewer3DGlobalRange(const SectionViewer3DSceneRequest& request)
{
    if (!request.section.histogramGlobal || request.section.dataMax > request.section.dataMin)
        return {0.0, 0.0};
    if (request.globalRange)
        return *request.globalRange;
    return heatmap::sectionValueRange(request.dataset.lines, request.histogramPath, int(request.cdi.dataType),
                                      int(request.section.displayDataType), request.cdi.dataScalar);
}

// When progress returns false the scene comes back as far as it was built, with no mark that it is
// incomplete; the caller has to remember that it cancelled. Stopping among the sections leaves the
// template's origin in place.
Scene buildSectionViewer3DScene(const SectionViewer3DSceneRequest& request, const SceneProgress& progress)
{
    Scene scene = request.sceneTemplate;
    // Without a callback the build runs to its end.
    const auto report = [&](int percent, const QString& text) { return !progress || progress(percent, text); };
    if (!report(25, trScene("Preparing 3D view: resolving section colours")))
        return scene;
    const std::pair<double, double> globalRange = sectionViewer3DGlobalRange(request);

    // Lines render side by side on the section pool; they are taken back in line order so that
    // progress and the section list follow the dataset.
    const int n = int(request.dataset.lines.size());
    // The jobs hold references to this flag and to the request, so neither may go away while a job
    // is pending.
    std::atomic_bool stop{false};
    std::vector<QFuture<RenderedSection>> jobs;
    jobs.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        jobs.push_back(QtConcurrent::run(heatmapRenderPool(), [&request, i, globalRange, &stop] {
            return renderSceneSection(request, i, globalRange, stop);
        }));
    }
    // Raises the flag, then waits for every job; returning sooner would leave running jobs with a
    // dangling reference to stop.
    const auto abandon = [&] {
        stop.store(true);
        for (QFuture<RenderedSection>& job : jobs)
            job.waitForFinished();
    };

    double minEast = core::kInf;
    double minNorth = core::kInf;
    double minRl = core::kInf;
    for (int i = 0; i < n; ++i) {
        // Sections take the span from 25 to 75 percent: four lines report 25, 37, 50 and 62.
        if (!report(25 + i * 50 / std::max(n, 1), trScene("Preparing 3D view: rendering section %1 of %2").arg(i + 1).arg(n))) {
            abandon();
            return scene;
        }
        // Blocks until this line is done while later ones carry on in the pool.
        RenderedSection rendered = jobs[size_t(i)].result();
        if (!rendered.section)
            continue;
        minEast = std::min(minEast, rendered.minEast);
        minNorth = std::min(minNorth, rendered.minNorth);
        minRl = std::min(minRl, rendered.section->minRl);
        scene.sections.append(std::move(*rendered.section));
    }
    // Holds only if at least one section was rendered; otherwise the template's origin stays. This
    // has to come before the terrain, which falls back on originRl.
    if (std::isfinite(minEast) && std::isfinite(minNorth) && std::isfinite(minRl)) {
        scene.originEast = minEast;
        scene.originNorth = minNorth;
        scene.originRl = minRl;
    }

    if (!report(75, trScene("Preparing 3D view: building drilling traces")))
        return scene;
    if (request.drilling) {
        scene.drillColour = request.drilling->colourName();
        scene.drillTraces = buildSectionViewer3DDrillTraces(request.drillHoles, *request.drilling);
    }
    if (!report(80, trScene("Preparing 3D view: building terrain")))
        return scene;
    buildSectionViewer3DTerrain(request, scene);
    if (!report(90, trScene("Preparing 3D view: loading vector overlays")))
        return scene;
    buildSectionViewer3DVectors(request, scene);
    return scene;
}

// Draws the cells as 24-bit value codes, then sets alpha in a second pass: 0 where the mask has no
// coverage, half below the fade curve, full elsewhere. Returns empty for an empty image or a
// failed write.
QByteArray encodeSectionTexture(const heatmap::HeatmapBuffers& buffers, const QList<QPointF>& fadeCurve)
{
    const QSize size = buffers.valueImage.size();
    if (buffers.valueImage.isNull() || size.isEmpty())
        return {};
    const int width = size.width();
    const int height = size.height();
    // Not premultiplied, because scaling the colour channels by alpha would destroy the value
    // codes in faded pixels.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(0xff000000u);

    const double minS = buffers.x0;
    const double maxS = buffers.x1;
    const double minRl = buffers.y0;
    const double maxRl = buffers.y1;
    // The small floors keep the divisions valid when a section has no extent or holds a single
    // value.
    const double spanS = std::max(1e-6, maxS - minS);
    const double spanRl = std::max(1e-6, maxRl - minRl);
    const double valueSpan = std::max(1e-12, buffers.valueMax - buffers.valueMin);
    const auto px = [&](double x) { return (width - 1) * unitClamp3d((x - minS) / spanS); };
    // Row 0 is the top of the image, so elevation is flipped: maxRl maps to row 0 and minRl to the
    // last row.
    const auto py = [&](double y) { return (height - 1) * (1.0 - unitClamp3d((y - minRl) / spanRl)); };
    // Counted in pixels, as bits is a pointer to 32-bit values.
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* bits = reinterpret_cast<quint32*>(image.bits());
    for (const heatmap::HeatmapCell& cell : buffers.cells) {
        if (!std::isfinite(cell.value) || !std::isfinite(cell.x) || !std::isfinite(cell.y))
            continue;
        const double t = unitClamp3d((cell.value - buffers.valueMin) / valueSpan);
        // The span from valueMin to valueMax is spread over 0 to 16777215: halfway gives 8388608,
        // or 0x800000, with the high byte in red.
        const quint32 code = quint32(std::lround(t * 16777215.0));
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        heatmap::pixelSpan(px(heatmap::cellLeft(cell)), px(heatmap::cellRight(cell)), width, x0, x1);
        heatmap::pixelSpan(py(cell.y + cell.height / 2.0), py(cell.y - cell.height / 2.0), height, y0, y1);
        const quint32 pixel = 0xff000000u | code;
        // The spans are half-open and the fill does no bounds check, so they must lie within the
        // image. Where cells overlap, the later one wins.
        for (int y = y0; y < y1; ++y)
            std::fill(bits + y * stride + x0, bits + y * stride + x1, pixel);
    }

    // Row below which each column is faded; -1 for columns outside the curve.
    std::vector<double> fadeRow(size_t(width), -1.0);
    bool anyFade = false;
    if (fadeCurve.size() > 1 && maxS > minS && maxRl > minRl) {
        const double first = fadeCurve.constFirst().x();
        const double last = fadeCurve.constLast().x();
        for (int j = 0; j < width; ++j) {
            // Column 0 stands at minS and the last at maxS, the inverse of px: with 101 columns
            // over 0 to 1000, column 50 is at 500.
            const double s = minS + double(j) / std::max(1, width - 1) * (maxS - minS);
            if (s < first || s > last)
                continue;
            const double e = fadeElevationAt(fadeCurve, s);
            const double u = unitClamp3d((e - minRl) / (maxRl - minRl));
            // For 101 rows over elevations 0 to 100, a curve at 40 gives row 60, and rows from 61
            // down are faded. A curve above the section clamps to row 0.
            fadeRow[size_t(j)] = (height - 1) * (1.0 - u);
            anyFade = true;
        }
    }
    const QImage& mask = buffers.coverageMask;
    // A mask of another size or format is ignored, and the image then has no transparent pixels.
    const bool useMask = !mask.isNull() && mask.size() == size && mask.format() == QImage::Format_Alpha8;
    for (int y = 0; y < height; ++y) {
        quint32* row = bits + y * stride;
        const uchar* maskRow = useMask ? mask.constScanLine(y) : nullptr;
        for (int x = 0; x < width; ++x) {
            if (maskRow && maskRow[x] == 0) {
                row[x] = 0;
                continue;
            }
            const bool faded = anyFade && fadeRow[size_t(x)] >= 0.0 && double(y) > fadeRow[size_t(x)];
            // Only the alpha byte is replaced, so the value stays readable in faded pixels.
            row[x] = (row[x] & 0x00ffffffu) | (faded ? 0x80000000u : 0xff000000u);
        }
    }

    QByteArray png;
    QBuffer device(&png);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, "png");
    // Value textures compress well at a light level; the default level costs several times more.
    writer.setQuality(70);
    if (!writer.write(image))
        return {};
    return png;
}

// Takes the first visible DEM-style auxiliary row with a negative scale that yields at least two
// points on this line; later rows are not merged in. The result is sorted by station, or empty
// when no row fits.
QList<QPointF> sectionFadeCurve(const core::Line& line, const QList<AuxiliaryRecord>& auxiliary)
{
    // If the line has CDI values somewhere, stations without them are left out of the curve; if it
    // has none at all, every station with a finite position along the line may contribute.
    bool anyCdi = false;
    for (const core::Station& st : line.stations) {
        for (const core::CdiLayer& layer : st.layers) {
            if (std::isfinite(layer.value) && (std::isfinite(layer.top) || std::isfinite(layer.bottom))) {
                anyCdi = true;
                break;
            }
        }
        if (anyCdi)
            break;
    }
    const auto hasCdi = [](const core::Station& st) {
        return std::any_of(st.layers.cbegin(), st.layers.cend(), [](const core::CdiLayer& layer) {
            return std::isfinite(layer.value) && (std::isfinite(layer.top) || std::isfinite(layer.bottom));
        });
    };

    for (const AuxiliaryRecord& row : auxiliary) {
        const QString name = row.field.trimmed();
        // The negated comparison refuses a NaN scale along with zero and positive ones.
        if (!row.visible || row.styleMode != AuxiliaryStyleMode::Dem || !(row.scale < 0.0) || name.isEmpty())
            continue;
        QList<QPointF> points;
        for (const core::Station& st : line.stations) {
            if (!std::isfinite(st.station) || (anyCdi && !hasCdi(st)))
                continue;
            // The top of the first layer is preferred to the station's elevation, so the curve
            // hangs from the same surface as the layers.
            const double ground =
                !st.layers.isEmpty() && std::isfinite(st.layers.constFirst().top) ? st.layers.constFirst().top : st.rl;
            if (!std::isfinite(ground))
                continue;
            int present = 0;
            for (const core::StationSeries& series : st.series) {
                if (series.kind == core::kTemSeriesKind)
                    continue;
                // The counter advances for each non-TEM series, matching or not, because the
                // display name is asked for by that ordinal; moving the increment would change
                // which name a series gets.
                if (exporting::auxChannelDisplayName(series, present++) != name)
                    continue;
                const std::optional<double> own = exporting::auxChannelNullValue(series);
                for (const QPointF& sample : series.samples) {
                    const double v = sample.y();
                    // Skips the channel's own null value; the row's null value is tested
                    // separately, and only when enabled.
                    if (!std::isfinite(v) || (own && exporting::fuzzyEqualsRelative(v, *own)))
                        continue;
                    if (row.nullEnabled && std::isfinite(row.nullValue)
                        && exporting::fuzzyEqualsRelative(v, row.nullValue))
                        continue;
                    // The negative scale turns a depth into an elevation below ground: ground 300,
                    // scale -1, value 80 and offset 0 give 220.
                    const double e = ground + row.scale * v + row.offset;
                    if (std::isfinite(e))
                        points.append(QPointF(st.station, e));
                }
                // The first series of that name decides for the station; its samples all become
                // points at the same x.
                break;
            }
        }
        if (points.size() < 2)
            continue;
        // fadeElevationAt searches by x and needs this order; being stable, the sort keeps the
        // sample order within a station.
        std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        return points;
    }
    return {};
}

// Packs two tables of n RGBA colours into one buffer, the plain colours first and the faded ones
// after them. With n = 256 that is 2048 bytes, the faded half starting at byte 1024. The loop
// writes all 8 * n bytes, so the buffer can start uninitialized.
QJsonObject sectionColoursJson(const SectionColourScale& scale)
{
    const qsizetype n = scale.colours.size();
    QByteArray bytes(8 * n, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (qsizetype i = 0; i < n; ++i) {
        const QRgb c = scale.colours.at(i);
        uchar* plain = out + 4 * i;
        plain[0] = uchar(qRed(c));
        plain[1] = uchar(qGreen(c));
        plain[2] = uchar(qBlue(c));
        plain[3] = 255;
        const QColor faded = fadedSectionColour(QColor(qRed(c), qGreen(c), qBlue(c)));
        uchar* dim = out + 4 * (n + i);
        dim[0] = uchar(faded.red());
        dim[1] = uchar(faded.green());
        dim[2] = uchar(faded.blue());
        dim[3] = 255;
    }
    return QJsonObject{{QStringLiteral("minimum"), scale.minimum},
                       {QStringLiteral("maximum"), scale.maximum},
                       {QStringLiteral("lutRgba"), QString::fromLatin1(bytes.toBase64())}};
}

// Collects the display settings the sections were made with; a maxDepth that is negative or NaN is
// written as 0.
QJsonObject sectionViewer3DDisplayJson(const settings::SectionSettings& section, const settings::CdiDataSettings& cdi,
                                       double maxDepth)
{
    return QJsonObject{{QStringLiteral("displayType"), int(section.displayDataType)},
                       {QStringLiteral("sourceType"), int(cdi.dataType)},
                       {QStringLiteral("scalar"), cdi.dataScalar},
                       {QStringLiteral("stationWidth"), section.stationWidthAdjust},
                       {QStringLiteral("maxDepth"), maxDepth > 0.0 ? maxDepth : 0.0}};
}

}  // namespace mainwindow
