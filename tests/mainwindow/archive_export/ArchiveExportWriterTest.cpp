/*
 * Exercises the archive export end to end: small synthetic or generated surveys are saved into
 * folders under a temporary directory, then read back and compared with what went in. The fixture
 * holds the export state, error and summary that each save in a test shares, so a test sets the
 * state first, saves, and then checks texts, folder contents and the reloaded dataset. Polygon
 * subsetting is also checked directly, against hand-counted stations and against a brute-force
 * reference built here. The last test covers the line map preview, which needs no files.
 */
#include "common/ArchiveStaging.h"
#include "mainwindow/archive_export/ArchiveExportWriter.h"
#include "mainwindow/archive_export/LineMapPreview.h"

#include "common/FileBytes.h"
#include "common/SurveyProject.h"
#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/Manifest.h"
#include "heatmap/SectionCells.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using mainwindow::SubsetPolygon;

// The single sample sits at x = 0, so a series is told apart by its kind, name and one value.
core::StationSeries series(qint32 kind, const QString& name, double value)
{
    core::StationSeries s;
    s.kind = kind;
    s.name = name;
    s.samples = {QPointF(0.0, value)};
    return s;
}

// A line of stations at the points, each with a Z decay and an altitude.
core::Line makeLine(const QString& name, const QList<QPointF>& points)
{
    core::Line line;
    line.name = name;
    // The id repeats the name, so lines need different names wherever a test finds files or lines
    // by id.
    line.id = name;
    for (int i = 0; i < points.size(); ++i) {
        core::Station station;
        // Chainage comes from the index alone, not from the coordinates: the third station is at
        // 20 whatever its position, even when its easting is NaN.
        station.station = i * 10.0;
        station.easting = points.at(i).x();
        station.northing = points.at(i).y();
        station.rl = 100.0;
        // Two series per station is what the "1/2" and "0/2" field reports count. The stray blanks
        // in the second name are deliberate input for the key normalisation, which must still
        // treat it as one field on every station.
        station.series = {series(core::kTemSeriesKind, QStringLiteral("Z"), i + 1.0),
                          series(2, QStringLiteral(" Altitude  m "), 30.0 + i)};
        line.stations.append(station);
    }
    // Has to come after the last station is appended, since the geometry is derived from the
    // stations.
    line.updateGeometry();
    return line;
}

// Lines 0..n-1 running east along y = 100·i, stations every 10 m from x = 0.
core::ProjectDataset makeDataset(int lines, int stations)
{
    // With makeDataset(2, 3), L1 has stations at x = 0, 10, 20 on y = 0 and L2 the same on y =
    // 100. Polygons in the tests are sized from this grid.
    core::ProjectDataset dataset;
    dataset.mappingHash = QStringLiteral("hash");
    for (int l = 0; l < lines; ++l) {
        QList<QPointF> points;
        for (int s = 0; s < stations; ++s)
            points.append(QPointF(s * 10.0, l * 100.0));
        dataset.lines.append(makeLine(QStringLiteral("L%1").arg(l + 1), points));
        // Paths run parallel to the lines by index, so one path is appended for each line in the
        // same pass.
        dataset.linePaths().append(QStringLiteral("L%1").arg(l + 1));
    }
    return dataset;
}

// NaN samples compare equal only by their bits.
QByteArray sampleBytes(const core::StationSeries& s)
{
    // The list is a local, but QByteArray copies the bytes it is given, so the result stays valid
    // after the return. QPointF holds two doubles, which makes a byte comparison a comparison of
    // exact values.
    const QList<QPointF> points = s.samples.toList();
    return QByteArray(reinterpret_cast<const char*>(points.constData()), points.size() * qsizetype(sizeof(QPointF)));
}

QStringList entries(const QString& folder)
{
    // Hidden and system entries are asked for explicitly because QDir leaves them out by default;
    // a leftover staging folder or dot file would otherwise pass for an empty folder.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// GoogleTest builds a new fixture for each test, so the state starts at its defaults and no folder
// is shared between tests. Within one test the state carries over from save to save and must be
// reset by hand.
class ArchiveExportWriterTest : public ::testing::Test {
protected:
    // Creates the folder under the temporary directory, or accepts it if it is already there. Use
    // temp.filePath alone when the folder has to be missing.
    QString folder(const QString& name)
    {
        const QString path = temp.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    // Leaving out the polygons exports all stations, and leaving out the keys exports all data
    // fields. Both are optionals, so an empty list or set is a different request from none at all.
    // The result texts land in the fixture's error and summary.
    bool save(const core::ProjectDataset& dataset, const QString& destination,
              const std::optional<QList<SubsetPolygon>>& polygons = std::nullopt,
              const std::optional<QSet<QString>>& keys = std::nullopt,
              const std::function<void(int, int)>& progress = {}, const std::function<bool()>& cancelled = {})
    {
        return mainwindow::saveDatasetToArchive(state, dataset, &error, &summary, destination, polygons, keys, progress,
                                                false, cancelled);
    }
    // Deletes the directory and its contents when the fixture is destroyed.
    QTemporaryDir temp;
    mainwindow::ArchiveExportState state;
    QString error;
    QString summary;
};

TEST_F(ArchiveExportWriterTest, RefusalsComeInOrderWithTheirTexts)
{
    state.projectFolder = folder(QStringLiteral("project"));
    // A file in the project folder makes it a used folder as well. The subset-into-project case
    // must still report the project clash, which shows that this check comes before the one for an
    // empty destination.
    ASSERT_TRUE(testsupport::writeFileBytes(QDir(state.projectFolder).filePath(QStringLiteral("tessaron.ini")), "x"));
    const QString used = folder(QStringLiteral("used"));
    ASSERT_TRUE(testsupport::writeFileBytes(QDir(used).filePath(QStringLiteral("old.txt")), "x"));
    const QString empty = folder(QStringLiteral("empty"));
    const core::ProjectDataset dataset = makeDataset(2, 3);
    // Copies are altered rather than the shared dataset, so each broken input has one defect and
    // the others keep a valid survey.
    core::ProjectDataset noPaths = dataset;
    noPaths.linePaths().clear();
    core::ProjectDataset noLines = dataset;
    noLines.lines.clear();
    // A well-formed triangle a million metres off, so it passes the polygon check and fails only
    // because no station lies in it.
    const QList<SubsetPolygon> farAway{{{1e6, 1e6}, {1e6 + 10, 1e6}, {1e6, 1e6 + 10}}};
    const QList<SubsetPolygon> twoPoints{{{0, 0}, {10, 10}}};
    // Covers the whole 2 by 3 grid (x 0 to 20, y 0 to 100), so a refusal with this polygon is due
    // to the destination and not to the selection.
    const QList<SubsetPolygon> all{{{-1, -1}, {1000, -1}, {1000, 1000}, {-1, 1000}}};

    struct Refusal {
        const char* name;
        bool model;
        core::ProjectDataset dataset;
        QString destination;
        std::optional<QList<SubsetPolygon>> polygons;
        QString projectFolder;
        QString text;
    };
    // Listed in the order of the checks. The blank destination is refused only because the project
    // folder is blank too; with a project open, a blank destination means writing in place. The
    // "/./" suffix on the project path shows that paths are normalised before they are compared.
    const std::vector<Refusal> refusals = {
        {"no data model", false, dataset, empty, std::nullopt, state.projectFolder, "Project data is unavailable."},
        {"blank destination, no project", true, dataset, "  ", std::nullopt, {},
         "Select a destination folder before exporting the archive"},
        {"no line paths", true, noPaths, empty, std::nullopt, state.projectFolder, "No CDI/TEM sources available to export"},
        {"no lines", true, noLines, empty, std::nullopt, state.projectFolder,
         "No station data loaded; import or load lines before exporting"},
        {"missing destination", true, dataset, temp.filePath("missing"), std::nullopt, state.projectFolder,
         "Project folder does not exist: " + temp.filePath("missing")},
        {"subset into the project", true, dataset, state.projectFolder + "/./", all, state.projectFolder,
         "Subset export destination must be different from the currently opened project folder."},
        {"subset into a used folder", true, dataset, used, all, state.projectFolder,
         "Subset export requires an empty destination folder (no overwrite): " + QDir::toNativeSeparators(used)},
        {"only two-point polygons", true, dataset, empty, twoPoints, state.projectFolder,
         "Subset export requires at least one valid polygon with three or more points."},
        {"no station inside", true, dataset, empty, farAway, state.projectFolder,
         "No stations fall inside the selected subset polygon(s); nothing to export."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        state.dataModelPresent = r.model;
        state.projectFolder = r.projectFolder;
        // A leftover text from an earlier save must not survive a refusal, so the summary is
        // filled first and has to come back empty.
        summary = QStringLiteral("stale");
        EXPECT_FALSE(save(r.dataset, r.destination, r.polygons));
        EXPECT_EQ(error, r.text);
        EXPECT_TRUE(summary.isEmpty());
        // Refusals must leave nothing behind. The later cases also depend on this, because they
        // reuse the same folder as their empty destination.
        EXPECT_TRUE(entries(empty).isEmpty());
    }
    // Paths compare case-sensitively here: another spelling is another folder.
    state.dataModelPresent = true;
    state.projectFolder = temp.filePath(QStringLiteral("Project"));
    EXPECT_TRUE(save(dataset, folder(QStringLiteral("project2")), all)) << error.toStdString();
}

TEST_F(ArchiveExportWriterTest, PolygonSubsetKeepsStationsInsideOnceInOrder)
{
    // Line A runs east with stations on the polygon's vertex and edge; line B lies in both
    // polygons; line C runs west (its kept stations keep that direction); line D lies outside;
    // a NaN easting on A is counted but never kept.
    core::ProjectDataset dataset;
    // The square spans 0 to 10. Kept are (0,0) on a vertex, (5,0) on an edge and (5,5) inside; the
    // NaN point and (50,50) drop out, which leaves 3 of 5. Boundary points therefore count as
    // inside.
    dataset.lines.append(makeLine(QStringLiteral("A"), {{0, 0}, {5, 0}, {5, 5}, {qQNaN(), 5}, {50, 50}}));
    dataset.lines.append(makeLine(QStringLiteral("B"), {{2, 2}, {3, 3}}));
    dataset.lines.append(makeLine(QStringLiteral("C"), {{9, 8}, {6, 8}, {3, 8}, {-20, 8}}));
    dataset.lines.append(makeLine(QStringLiteral("D"), {{80, 80}, {90, 90}}));
    dataset.linePaths() = QStringList{"a.cdi", "b.cdi", "c.cdi", "d.cdi"};
    // The small square lies wholly within the large one, so both stations of B match twice and
    // would be doubled if stations were gathered polygon by polygon.
    const QList<SubsetPolygon> polygons{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{1, 1}, {4, 1}, {4, 4}, {1, 4}}};

    mainwindow::SubsetExportStats stats;
    const core::ProjectDataset subset = mainwindow::subsetDatasetByPolygons(dataset, polygons, &stats);
    EXPECT_TRUE(stats.applied);
    EXPECT_EQ(stats.totalLines, 4);
    EXPECT_EQ(stats.retainedLines, 3);
    // 5 + 2 + 4 + 2 stations go in, the NaN one included; 3 + 2 + 3 + 0 = 8 are kept. Line D loses
    // all its stations and disappears, so 3 of 4 lines remain.
    EXPECT_EQ(stats.totalStations, 13);
    EXPECT_EQ(stats.retainedStations, 8);
    ASSERT_EQ(subset.lines.size(), 3);
    // The path of the dropped line must go with it, or the paths would no longer match the lines
    // by index.
    EXPECT_EQ(subset.linePaths(), (QStringList{"a.cdi", "b.cdi", "c.cdi"}));
    EXPECT_EQ(subset.lines[0].stations.size(), 3);
    EXPECT_EQ(subset.lines[1].stations.size(), 2);
    ASSERT_EQ(subset.lines[2].stations.size(), 3);
    // C runs from x = 9 down to 3, and the first kept station is still the one at 9: stations are
    // not re-sorted to run east.
    EXPECT_DOUBLE_EQ(subset.lines[2].stations.first().easting, 9.0);
    EXPECT_FALSE(subset.lines[0].cells.isEmpty() && !dataset.lines[0].stations.first().layers.isEmpty());

    // A line recorded against its direction: the kept stations are turned to match it.
    core::ProjectDataset reversed;
    core::Line line = makeLine(QStringLiteral("R"), {{1, 5}, {3, 5}, {5, 5}, {20, 5}});
    // Set after makeLine has updated the geometry, so the recorded direction points west while the
    // stations run east.
    line.stationDirectionEast = -1.0;
    line.stationDirectionNorth = 0.0;
    reversed.lines.append(line);
    const core::ProjectDataset turned = mainwindow::subsetDatasetByPolygons(reversed, polygons);
    ASSERT_EQ(turned.lines.size(), 1);
    ASSERT_EQ(turned.lines[0].stations.size(), 3);
    // Stations at x = 1, 3 and 5 are kept and 20 is cut. Turned to run west, the line starts at 5.
    EXPECT_DOUBLE_EQ(turned.lines[0].stations.first().easting, 5.0);
    // The input has a line but no paths. That must give no paths, not a failed lookup.
    EXPECT_TRUE(turned.linePaths().isEmpty());
}

// The subset as plainly defined: each station tested against each polygon, the kept ones copied
// in order, turned to the line's direction, and their section cells built afresh.
core::ProjectDataset plainSubset(const core::ProjectDataset& dataset, const QList<SubsetPolygon>& polygons)
{
    core::ProjectDataset out;
    out.timestamp = dataset.timestamp;
    out.mappingHash = dataset.mappingHash;
    for (int i = 0; i < dataset.lines.size(); ++i) {
        // Copying the whole line carries over its id, name and other fields; only the stations are
        // then gathered again. The geometry and cells copied with it still describe the uncut line
        // until the steps below replace them.
        core::Line line = dataset.lines[i];
        line.stations.clear();
        for (const core::Station& station : dataset.lines[i].stations) {
            const QPointF p(station.easting, station.northing);
            // any_of stops at the first polygon that holds the point, so a station in several
            // polygons is appended once.
            if (std::any_of(polygons.cbegin(), polygons.cend(),
                            [&p](const SubsetPolygon& polygon) { return mainwindow::pointInSubsetPolygon(p, polygon); }))
                line.stations.append(station);
        }
        // A line with no station left is dropped together with its path, since neither append
        // below is reached.
        if (line.stations.isEmpty())
            continue;
        // Goes before the cells are built, so that they are laid out over the stations in their
        // final order.
        line.adoptDirectionFrom(dataset.lines[i]);
        heatmap::storeSectionCells(line);
        out.lines.append(line);
        // The index is the one in the source dataset; the output index falls behind once a line
        // has been dropped. The size check allows for datasets with fewer paths than lines.
        if (i < dataset.linePaths().size())
            out.linePaths().append(dataset.linePaths().at(i));
    }
    return out;
}

// Packs the chosen fields one by one instead of copying whole cells, so padding bytes in the
// struct cannot cause false differences. Comparing bits also lets NaN match NaN.
QByteArray cellBytes(const core::Line& line)
{
    QByteArray bytes;
    for (const heatmap::HeatmapCell& c : line.cells)
        for (double v : {c.x, c.y, c.width, c.height, c.value, double(c.productValue)})
            bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    return bytes;
}

// A generated survey cut by a concave polygon and an overlapping triangle gives what the plain
// definition gives: the same lines, stations in the same order (one line turned to its recorded
// direction, a station without a position left out), the same geometry and section cells.
TEST_F(ArchiveExportWriterTest, PolygonSubsetMatchesThePlainDefinition)
{
    testsupport::SurveyDataset survey =
        testsupport::makeSurveyDataset(temp.filePath(QStringLiteral("survey")), {20261222, 6, 60, 1, 20, false});
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    core::ProjectDataset& dataset = survey.dataset;
    // One station without a position. It has to be absent from both the subset and the reference.
    dataset.lines[0].stations[7].easting = qQNaN();
    // Negating both components turns the direction by 180 degrees and keeps its length, so the
    // recorded direction now opposes the order of the stations.
    dataset.lines[1].stationDirectionEast = -dataset.lines[1].stationDirectionEast;
    dataset.lines[1].stationDirectionNorth = -dataset.lines[1].stationDirectionNorth;
    // Start values beyond any coordinate, inverted so that the first station with a position
    // replaces all four.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    bool layered = false;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& st : line.stations) {
            // Skips the whole station, so that the northing of the one without an easting does not
            // widen the box either.
            if (!std::isfinite(st.easting))
                continue;
            minX = std::min(minX, st.easting), maxX = std::max(maxX, st.easting);
            minY = std::min(minY, st.northing), maxY = std::max(maxY, st.northing);
            layered = layered || !st.layers.isEmpty();
        }
    // Without layers the cell comparison further down could succeed on empty lists and prove
    // nothing.
    ASSERT_TRUE(layered);
    // Turns fractions of the survey's bounding box into coordinates: with x from 0 to 200, fx =
    // 0.5 gives 100 and fx = -0.1 gives -20. Values below 0 or above 1 lie outside the survey, so
    // the polygons fit whatever extent was generated.
    const auto at = [&](double fx, double fy) { return QPointF(minX + fx * (maxX - minX), minY + fy * (maxY - minY)); };
    // An L over most of the survey, and a triangle reaching past its notch and beyond the survey.
    const QList<SubsetPolygon> polygons{
        {at(-0.1, -0.1), at(0.7, -0.1), at(0.7, 0.4), at(0.35, 0.4), at(0.35, 0.8), at(-0.1, 0.8)},
        {at(0.5, 0.6), at(1.2, 0.5), at(0.9, 1.2)}};

    mainwindow::SubsetExportStats stats;
    const core::ProjectDataset subset = mainwindow::subsetDatasetByPolygons(dataset, polygons, &stats);
    const core::ProjectDataset plain = plainSubset(dataset, polygons);
    // The export's own cut: the same stations, the cell cache left to be built on demand.
    const core::ProjectDataset lean = mainwindow::subsetDatasetByPolygons(dataset, polygons, nullptr, false);
    ASSERT_EQ(subset.lines.size(), plain.lines.size());
    ASSERT_EQ(lean.lines.size(), plain.lines.size());
    // Kept stations strictly between none and all show that the polygons really cut the survey;
    // otherwise the comparison could hold trivially.
    EXPECT_GT(stats.retainedStations, 0);
    EXPECT_LT(stats.retainedStations, stats.totalStations);
    EXPECT_EQ(subset.linePaths(), plain.linePaths());
    EXPECT_EQ(subset.mappingHash, plain.mappingHash);
    for (int l = 0; l < plain.lines.size(); ++l) {
        SCOPED_TRACE(l);
        const core::Line& a = subset.lines[l];
        const core::Line& b = plain.lines[l];
        EXPECT_EQ(a.id, b.id);
        ASSERT_EQ(a.stations.size(), b.stations.size());
        for (int s = 0; s < b.stations.size(); ++s) {
            // Exact equality is right here, because kept stations are copies and nothing is
            // recomputed. NaN would fail it, but stations without a position have already been
            // left out.
            EXPECT_EQ(a.stations[s].station, b.stations[s].station);
            EXPECT_EQ(a.stations[s].fid, b.stations[s].fid);
            EXPECT_EQ(a.stations[s].easting, b.stations[s].easting);
            EXPECT_EQ(a.stations[s].northing, b.stations[s].northing);
            EXPECT_EQ(a.stations[s].layers.size(), b.stations[s].layers.size());
            EXPECT_EQ(a.stations[s].series.size(), b.stations[s].series.size());
        }
        EXPECT_EQ(cellBytes(a), cellBytes(b));
        EXPECT_TRUE(lean.lines[l].cells.isEmpty());
        ASSERT_EQ(lean.lines[l].stations.size(), b.stations.size());
        for (int s = 0; s < b.stations.size(); ++s)
            EXPECT_EQ(lean.lines[l].stations[s].station, b.stations[s].station);
        EXPECT_EQ(a.cellValueMin, b.cellValueMin);
        EXPECT_EQ(a.cellValueMax, b.cellValueMax);
        // Walks over pointers to members, so one check serves all six fields. Seventeen
        // significant digits tell any two different doubles apart, and as text a NaN equals a NaN,
        // which a direct comparison would reject.
        for (auto field : {&core::Line::stationDirectionEast, &core::Line::stationDirectionNorth, &core::Line::azimuthDegrees,
                           &core::Line::minStationSpacing, &core::Line::minEasting, &core::Line::maxNorthing})
            EXPECT_EQ(QByteArray::number(a.*field, 'g', 17), QByteArray::number(b.*field, 'g', 17));
    }
    // Counted from the reference, so the reported stats are checked against an independent total.
    qint64 kept = 0;
    for (const core::Line& line : plain.lines)
        kept += line.stations.size();
    EXPECT_EQ(stats.retainedStations, kept);
    EXPECT_EQ(stats.retainedLines, plain.lines.size());
    // The line recorded against its stations really was turned: it starts at its last kept station.
    const auto turned = std::find_if(subset.lines.cbegin(), subset.lines.cend(),
                                     [&](const core::Line& line) { return line.id == dataset.lines[1].id; });
    ASSERT_NE(turned, subset.lines.cend());
    // With a single station, a turned line looks the same as an unturned one.
    ASSERT_GT(turned->stations.size(), 1);
    EXPECT_EQ(turned->stations.first().station, turned->stations.size() > 0 ? [&] {
        // Overwritten at each kept station in source order, so it ends as the last one kept. If
        // none were kept it stays NaN, which equals nothing, and the expectation fails.
        double lastKept = qQNaN();
        for (const core::Station& st : dataset.lines[1].stations)
            for (const SubsetPolygon& polygon : polygons)
                if (mainwindow::pointInSubsetPolygon({st.easting, st.northing}, polygon)) {
                    lastKept = st.station;
                    break;
                }
        return lastKept;
    }() : qQNaN());
}

TEST_F(ArchiveExportWriterTest, SubsetArchiveReportsGroupedCountsAndWritesBounds)
{
    // A default-constructed QLocale takes the current default, so this saves it for restoring
    // after the export. The expected summary groups its digits with commas, hence the fixed US
    // English locale during the save.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    state.projectFolder = folder(QStringLiteral("North Block"));
    // Gives 13,000 stations at x = 0 to 129,990. The polygon ends at 123,445, so the last one kept
    // is at 123,440, index 12,344, which makes 12,345 stations.
    const core::ProjectDataset dataset = makeDataset(1, 12345 + 655);
    const QString destination = folder(QStringLiteral("subset"));
    // A dot file does not count against the rule that a subset needs an empty destination.
    ASSERT_TRUE(testsupport::writeFileBytes(QDir(destination).filePath(QStringLiteral(".hidden")), "x"));
    // The last point repeats the first, so the ring arrives explicitly closed.
    const QList<SubsetPolygon> polygons{{{-1, -1}, {123445, -1}, {123445, 1}, {-1, 1}, {-1, -1}}};
    ASSERT_TRUE(save(dataset, destination, polygons)) << error.toStdString();
    QLocale::setDefault(previous);
    const QString bounds = QDir(destination).filePath(QStringLiteral("bounds.json"));
    EXPECT_EQ(summary, QStringLiteral("Exported project archive to %1\nSubset retained 1/1 lines and 12,345/13,000 "
                                      "stations.\nSaved subset bounds to %2.")
                           .arg(destination, QDir::toNativeSeparators(bounds)));
    QList<SubsetPolygon> read;
    QString project;
    QString source;
    ASSERT_TRUE(mainwindow::readSubsetJson(bounds, &read, &project, &source, &error));
    // The bounds file holds the normalised polygons, so it is compared with the normalised input
    // and not with the raw list.
    EXPECT_EQ(read, mainwindow::normaliseSubsetPolygons(polygons));
    EXPECT_EQ(project, QStringLiteral("North Block"));
    EXPECT_EQ(source, state.projectFolder);

    core::ProjectDataset back;
    core::archive::Manifest manifest;
    std::error_code ec;
    ASSERT_TRUE(core::archive::loadArchiveDataset(core::toFsPath(destination), back, manifest, ec)) << ec.message();
    ASSERT_EQ(back.lines.size(), 1);
    EXPECT_EQ(back.lines[0].stations.size(), 12345);
    EXPECT_EQ(manifest.projectLabel, "subset");  // no manifest in the model: the folder's name
}

// The subset's bounds name the project it came from: the project folder's name, else the
// archive label, else "Unknown source project" (a destination given with a trailing separator
// has no file name to stand in for a blank label).
TEST_F(ArchiveExportWriterTest, SubsetBoundsNameTheirSourceProject)
{
    const core::ProjectDataset dataset = makeDataset(1, 3);
    const QList<SubsetPolygon> polygons{{{-1, -1}, {100, -1}, {100, 1}, {-1, 1}}};
    const QString named = folder(QStringLiteral("Ridge Survey"));
    // The source is the project name written to bounds.json and the written label is the one in
    // the archive manifest. They are separate because the two can differ for the same export.
    struct Case {
        const char* name;
        QString projectFolder;
        std::optional<std::string> label;  // the model's archive label, when it holds a manifest
        QString destination;               // under the temporary folder
        QString source;
        std::string writtenLabel;
    };
    // In the first two cases the manifest keeps the label with its blanks, while the bounds use it
    // trimmed, and only if there is no project folder name. In the later cases the label is
    // missing or blank, and the destination's name takes its place.
    const std::vector<Case> cases = {
        {"the project folder's name", named, " Kept Label ", "a", "Ridge Survey", " Kept Label "},
        {"the archive label", QStringLiteral("  "), "  Kept Label ", "b", "Kept Label", "  Kept Label "},
        {"the destination's name", {}, std::nullopt, "c", "c", "c"},
        {"a blank label", {}, " ", "d", "d", "d"},
        {"nothing to go by", {}, " ", "e/", "Unknown source project", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.projectFolder = c.projectFolder;
        // The state outlives each pass of the loop, so without the reset the previous case's label
        // would still apply where the label is missing.
        state.manifestHeader.reset();
        if (c.label)
            state.manifestHeader = core::archive::ArchiveMetadata{*c.label, "", "hash", {}};
        folder(c.destination);
        const QString destination = temp.filePath(c.destination);
        ASSERT_TRUE(save(dataset, destination, polygons)) << error.toStdString();
        QList<SubsetPolygon> read;
        QString project;
        QString sourcePath;
        ASSERT_TRUE(mainwindow::readSubsetJson(QDir(destination).filePath(QStringLiteral("bounds.json")), &read, &project,
                                               &sourcePath, &error))
            << error.toStdString();
        EXPECT_EQ(project, c.source);
        // A blank project folder is written as an empty source path; any other is written in its
        // cleaned form.
        EXPECT_EQ(sourcePath, c.projectFolder.trimmed().isEmpty() ? QString() : QDir::cleanPath(c.projectFolder));
        core::archive::Manifest manifest;
        core::ProjectDataset back;
        std::error_code ec;
        ASSERT_TRUE(core::archive::loadArchiveDataset(core::toFsPath(destination), back, manifest, ec)) << ec.message();
        EXPECT_EQ(manifest.projectLabel, c.writtenLabel);
    }
}

// Keys are for matching and labels for display. A key is lower-cased with runs of blanks
// collapsed, so "  Altitude  m " becomes "aux:altitude m"; its label is only trimmed and keeps the
// double blank inside.
TEST_F(ArchiveExportWriterTest, DataFieldKeysAndSubsets)
{
    struct KeyCase {
        core::StationSeries series;
        QString key;
        QString label;
    };
    // Has no name, so the trimmed source stands in for it. With neither name nor source the key
    // falls back to "unnamed".
    core::StationSeries sourced;
    sourced.kind = 3;
    sourced.source = QStringLiteral(" tau_export ");
    for (const KeyCase& c : {KeyCase{series(0, QStringLiteral("Z"), 1), "tem:z", "TEM component: Z"},
                             KeyCase{series(2, QStringLiteral("  Altitude  m "), 1), "aux:altitude m", "Aux field: Altitude  m"},
                             KeyCase{sourced, "aux:tau_export", "Aux field: tau_export"},
                             KeyCase{series(1, QString(), 1), "aux:unnamed", "Aux field: Unnamed"}}) {
        EXPECT_EQ(mainwindow::exportDataFieldKey(c.series), c.key);
        EXPECT_EQ(mainwindow::exportDataFieldLabel(c.series), c.label);
    }

    const core::ProjectDataset dataset = makeDataset(2, 4);
    struct SubsetCase {
        QSet<QString> keys;
        QStringList kept;  // series names left on every station
        QString report;
    };
    int run = 0;
    // The report counts distinct fields and not series: 2 lines of 4 stations with 2 series each
    // are 16 series but 2 fields. A key that matches nothing is no error; the export succeeds and
    // reports 0/2.
    for (const SubsetCase& c : {SubsetCase{{"tem:z"}, {"Z"}, "\nData fields retained: 1/2."},
                                SubsetCase{{"aux:nothing"}, {}, "\nData fields retained: 0/2."}}) {
        const QString destination = folder(QStringLiteral("fields%1").arg(run++));
        ASSERT_TRUE(save(dataset, destination, std::nullopt, c.keys)) << error.toStdString();
        EXPECT_EQ(summary, QStringLiteral("Exported project archive to ") + destination + c.report);
        core::ProjectDataset back;
        core::archive::Manifest manifest;
        std::error_code ec;
        ASSERT_TRUE(core::archive::loadArchiveDataset(core::toFsPath(destination), back, manifest, ec));
        ASSERT_EQ(back.lines.size(), 2);
        for (const core::Line& line : back.lines) {
            // Dropping fields never drops stations: all four remain even when no series is left on
            // them.
            ASSERT_EQ(line.stations.size(), 4);
            for (const core::Station& station : line.stations) {
                QStringList names;
                for (const core::StationSeries& s : station.series)
                    names << s.name;
                EXPECT_EQ(names, c.kept);
            }
        }
    }
}

TEST_F(ArchiveExportWriterTest, WholeExportReadsBackTheSameProject)
{
    const testsupport::SurveyDataset survey =
        testsupport::makeSurveyDataset(temp.filePath(QStringLiteral("survey")), {20261218, 3, 30, 2, 20, false});
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    state.projectFolder = temp.filePath(QStringLiteral("survey/project"));
    // The header carries a different coordinate reference from the one in the state. The state's
    // value must win, trimmed of its blanks.
    state.manifestHeader = core::archive::ArchiveMetadata{survey.manifest.projectLabel, "EPSG:1", survey.manifest.mappingHash,
                                                          survey.manifest.importedAt};
    state.coordinateReference = QStringLiteral(" EPSG:28355 ");
    const QString destination = folder(QStringLiteral("whole"));
    QList<int> steps;
    ASSERT_TRUE(save(survey.dataset, destination, std::nullopt, std::nullopt, [&](int done, int) { steps << done; }))
        << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(summary, QStringLiteral("Exported project archive to ") + destination);
    // Progress is reported once with 0 before any line is done and then after each of the three
    // lines.
    EXPECT_EQ(steps, (QList<int>{0, 1, 2, 3}));

    core::ProjectDataset back;
    core::archive::Manifest manifest;
    std::error_code ec;
    ASSERT_TRUE(core::archive::loadArchiveDataset(core::toFsPath(destination), back, manifest, ec)) << ec.message();
    EXPECT_EQ(manifest.coordinateReference, "EPSG:28355");
    EXPECT_EQ(manifest.projectLabel, survey.manifest.projectLabel);
    ASSERT_EQ(back.lines.size(), survey.dataset.lines.size());
    for (int l = 0; l < back.lines.size(); ++l) {
        const core::Line& a = survey.dataset.lines[l];
        const core::Line& b = back.lines[l];
        EXPECT_EQ(b.id, a.id);
        ASSERT_EQ(b.stations.size(), a.stations.size());
        for (int s = 0; s < a.stations.size(); ++s) {
            // Coordinates must survive the round trip bit for bit, so no tolerance is allowed.
            EXPECT_EQ(b.stations[s].easting, a.stations[s].easting);
            EXPECT_EQ(b.stations[s].northing, a.stations[s].northing);
            ASSERT_EQ(b.stations[s].series.size(), a.stations[s].series.size());
            for (int k = 0; k < a.stations[s].series.size(); ++k)
                EXPECT_EQ(sampleBytes(b.stations[s].series[k]), sampleBytes(a.stations[s].series[k]));
            ASSERT_EQ(b.stations[s].layers.size(), a.stations[s].layers.size());
        }
    }
}

TEST_F(ArchiveExportWriterTest, AFailedOrCancelledExportLeavesTheFolderEmpty)
{
    const core::ProjectDataset dataset = makeDataset(8, 5);
    // A folder where line 5's file must go fails the write there.
    const QString failing = folder(QStringLiteral("failing"));
    // The progress callback is the hook into a running export. After four lines it puts a folder
    // where L5's file belongs in the staging folder, so opening that file fails with four lines
    // already written. mkpath creates any missing parents too.
    const auto blockLineFive = [&](int done, int) {
        if (done == 4)
            QDir().mkpath(QDir(testsupport::archiveStagingFolder(failing)).filePath(QStringLiteral("L5.qirline")));
    };
    EXPECT_FALSE(save(dataset, failing, std::nullopt, std::nullopt, blockLineFive));
    // Only the fixed start of the message is compared; the rest depends on the failure.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to export project archive: "))) << error.toStdString();
    EXPECT_TRUE(summary.isEmpty());
    // The four lines written before the failure must be gone, and so must the blocking folder.
    EXPECT_EQ(entries(failing), QStringList());

    const QString cancelled = folder(QStringLiteral("cancelled"));
    // Written by the progress callback and read by the cancel check, so the export is asked to
    // stop once three of the eight lines are done. That it stays at 3 shows that no further line
    // was finished after the request.
    int written = 0;
    EXPECT_FALSE(save(dataset, cancelled, std::nullopt, std::nullopt, [&](int done, int) { written = done; },
                      [&] { return written >= 3; }));
    EXPECT_EQ(written, 3);
    EXPECT_EQ(entries(cancelled), QStringList());
}

TEST_F(ArchiveExportWriterTest, InPlaceWriteKeepsTheBlobsOfLinesNotInMemory)
{
    const QString project = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("survey")), {20261219, 4, 20, 1, 20, false});
    ASSERT_FALSE(project.isEmpty());
    testsupport::SurveyDataset survey = testsupport::loadSurveyDataset(project);
    ASSERT_TRUE(survey.ok);
    // Keyed by line id, so the comparison still works if a blob gets another file name.
    QHash<std::string, QByteArray> before;
    // Has to be read before the save, which writes into this same project folder.
    for (const core::archive::ManifestLine& entry : survey.manifest.lines)
        before.insert(entry.lineId, testsupport::readFileBytes(QDir(project).filePath(QString::fromStdString(entry.blobFilename))));
    // Half hydrated: lines 1 and 3 are placeholders; line 0 was edited in memory.
    core::ProjectDataset dataset = survey.dataset;
    // In an in-place save, a line without stations means "not loaded", not "emptied". Its data
    // exists only in the blob on disk, so writing the line out as it stands in memory would
    // destroy it.
    dataset.lines[1].stations.clear();
    dataset.lines[3].stations.clear();
    dataset.lines[0].stations[0].easting += 1.0;
    state.projectFolder = project;
    // A blank destination writes to the open project folder, so it must be set in the state first.
    ASSERT_TRUE(save(dataset, QString())) << error.toStdString();

    std::error_code ec;
    const core::archive::Manifest after = core::archive::loadManifest(core::toFsPath(project) / "project.archive", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(after.lines.size(), 4u);
    for (int i : {1, 3}) {
        const core::archive::ManifestLine& entry = after.lines[std::size_t(i)];
        EXPECT_EQ(testsupport::readFileBytes(QDir(project).filePath(QString::fromStdString(entry.blobFilename))),
                  before.value(entry.lineId))
            << entry.lineId;
        // The count has to come from the old manifest entry, as the line in memory has no stations
        // at this point.
        EXPECT_EQ(entry.stationCount, 20);
    }
    core::ProjectDataset back;
    core::archive::Manifest manifest;
    ASSERT_TRUE(core::archive::loadArchiveDataset(core::toFsPath(project), back, manifest, ec));
    // The edited line must really be rewritten; keeping all the old blobs would satisfy the checks
    // above but fail here.
    EXPECT_EQ(back.lines[0].stations[0].easting, dataset.lines[0].stations[0].easting);
}

TEST(LineMapPreview, ExtentMarginAndCellSizesFollowTheSpread)
{
    // All lines share the name "L", which does no harm here because nothing is looked up by id.
    const auto dataset = [](const QList<QList<QPointF>>& lines) {
        core::ProjectDataset d;
        for (const QList<QPointF>& points : lines)
            d.lines.append(makeLine(QStringLiteral("L"), points));
        return d;
    };
    // 6 km by 8 km: a 10 km diagonal.
    const core::ProjectDataset wide = dataset({{{0, 0}, {3000, 4000}}, {{6000, 8000}}, {{qQNaN(), 1}, {1, qQNaN()}}});
    mainwindow::LineMapPreview preview = mainwindow::buildLineMapPreview(wide, {});
    EXPECT_EQ(preview.tracks.size(), 1);
    EXPECT_EQ(preview.points.size(), 3);
    // The margin is 2,000 on each side, a fifth of the 10,000 diagonal: 6,000 + 2 × 2,000 = 10,000
    // wide and 8,000 + 4,000 = 12,000 high.
    EXPECT_EQ(preview.extent, QRectF(-2000, -2000, 10000, 12000));
    // Three station cells come first, then four smaller ones. The last sits at (8000, 10000), the
    // far corner of the extent, margin included.
    ASSERT_EQ(preview.cells.size(), 7);
    EXPECT_DOUBLE_EQ(preview.cells[0].width, 25.0);
    EXPECT_DOUBLE_EQ(preview.cells[6].width, 5.0);
    EXPECT_DOUBLE_EQ(preview.cells[6].x, 8000.0);
    EXPECT_DOUBLE_EQ(preview.cells[6].y, 10000.0);
    EXPECT_EQ(preview.cells[0].value, 1.0);

    const core::ProjectDataset close = dataset({{{0, 0}, {60, 80}}});
    preview = mainwindow::buildLineMapPreview(close, {0, 7});
    // A fifth of this 100 m diagonal would be 20, yet the margin is 1,000, so a lower limit
    // applies: 60 + 2,000 = 2,060 and 80 + 2,000 = 2,080. The cell widths of 5 and 1 do not shrink
    // in proportion either.
    EXPECT_EQ(preview.extent, QRectF(-1000, -1000, 2060, 2080));
    EXPECT_DOUBLE_EQ(preview.cells[0].width, 5.0);
    EXPECT_DOUBLE_EQ(preview.cells.last().width, 1.0);

    // A selection with nothing but an unknown index gives an empty preview and a null extent; it
    // does not fall back to all lines.
    preview = mainwindow::buildLineMapPreview(dataset({{{0, 0}}, {{1, 1}}, {{2, 2}}}), {5});
    EXPECT_TRUE(preview.tracks.isEmpty() && preview.points.isEmpty() && preview.cells.isEmpty());
    EXPECT_TRUE(preview.extent.isNull());
}

}  // namespace
