/*
 * Runs the TEM loaders on small files in a temporary folder: loadTemLine turns one file into a
 * core::Line, loadTemSeriesFromFile hangs a file's decays on the stations of an existing line, and
 * loadNativeTemProject reads a folder or a single file, joins files that share a line number and
 * saves a JSON manifest. The tests pin down how each reports trouble: an error string, zero
 * counts, or a project error that names the failed files while the other lines stay loaded.
 * Warnings travel apart from errors, so a load with invented times or an unsaved manifest still
 * succeeds.
 */
#include "core/Line.h"
#include "datareaders/TemLine.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "SectionReaderTestSupport.h"

#include <cmath>

using namespace qirdata;
using sectiontest::writeFile;

namespace {

// Station 200 has the rows Z, X, Z with DTM 321, 322, 323. The repeated Z gives a second decay of
// one component, and the rising DTM tells which row a value was taken from. The "*" at station 100
// is a missing reading.
const QByteArray kLine1001 =
    "Ground loop survey\n"
    "LINE:1001 UNITS:pV/A\n"
    "/TIMES(ms)=0.1 0.2 0.4\n"
    "/TIMESWIDTH(ms)=0.05 0.1 0.2\n"
    "Line Station East North DTM C CH1 CH2 CH3\n"
    "1001 100 5000 7000 320.5 Z 11 12 13\n"
    "1001 100 5000 7000 320.5 X 21 * 23\n"
    "1001 200 5100 7000 321 Z 31 32 33\n"
    "1001 200 5100 7000 322 X 41 42 43\n"
    "1001 200 5100 7000 323 Z 51 52 53\n";

// Has no Line column, so the line number can come only from the header. Each file holds stations
// 100 and 300; arg() fills both places of %2, which gives the two rows the same component.
QByteArray singleComponent(int line, const char* component)
{
    return QStringLiteral("d\nLINE:%1\n/TIMES(ms)=1 2\nStation East North C CH1 CH2\n100 0 0 %2 1 2\n300 10 0 %2 3 4\n")
        .arg(line)
        .arg(QLatin1String(component))
        .toUtf8();
}

// The pointers refer into s.series, so they hold only as long as the station lives and its series
// list is not changed. The order of the series is kept, which the order checks below rely on.
QList<const core::StationSeries*> seriesOfKind(const core::Station& s, qint32 kind)
{
    QList<const core::StationSeries*> out;
    for (const core::StationSeries& series : s.series) {
        if (series.kind == kind)
            out.append(&series);
    }
    return out;
}

}  // namespace

TEST(TemLineTest, BuildsStationsSeriesAndMetadata)
{
    QTemporaryDir dir;
    const LineLoadResult result = loadTemLine(writeFile(dir.filePath(QStringLiteral("L1001.z.tem")), kLine1001));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const core::Line& line = *result.line;
    EXPECT_EQ(line.id, QStringLiteral("1001"));
    EXPECT_EQ(line.name, QStringLiteral("L1001.z"));
    EXPECT_EQ(line.lineNumber, 1001.0);
    ASSERT_EQ(line.stations.size(), 2);
    const core::Station& s200 = line.stations[1];
    EXPECT_EQ(s200.station, 200.0);
    EXPECT_EQ(s200.easting, 5100.0);
    EXPECT_EQ(s200.rl, 321.0);  // the first entry's elevation

    const auto tem = seriesOfKind(s200, core::kTemSeriesKind);
    ASSERT_EQ(tem.size(), 3);
    // Decays are grouped by component, not left in row order: the rows Z, X, Z come out as Z, Z,
    // X.
    EXPECT_EQ(tem[0]->name, QStringLiteral("Z"));
    EXPECT_EQ(tem[1]->name, QStringLiteral("Z"));
    EXPECT_EQ(tem[2]->name, QStringLiteral("X"));
    EXPECT_EQ(tem[0]->samples, (QList<QPointF>{{0.1, 31}, {0.2, 32}, {0.4, 33}}));
    // Only a repeated decay carries an index: the second Z has 1, while the single X has no such
    // key at all.
    EXPECT_EQ(tem[1]->metadata.value("decayIndex").toInt(), 1);
    EXPECT_FALSE(tem[2]->metadata.contains("decayIndex"));
    EXPECT_EQ(tem[2]->metadata.value("component").toString(), QStringLiteral("X"));
    EXPECT_EQ(tem[2]->metadata.value("units").toString(), QStringLiteral("pV/A"));
    EXPECT_EQ(tem[2]->metadata.value("times_msec").toList().size(), 3);
    EXPECT_EQ(tem[2]->metadata.value("widths_msec").toList().value(2).toDouble(), 0.2);
    EXPECT_EQ(tem[2]->metadata.value("header").toMap().value("LINE").toString(), QStringLiteral("1001"));
    EXPECT_EQ(tem[2]->metadata.value("textFormat").toMap().value("description").toString(),
              QStringLiteral("Ground loop survey"));
    // The missing reading stays missing.
    EXPECT_TRUE(std::isnan(seriesOfKind(line.stations[0], core::kTemSeriesKind)[1]->samples[1].y()));

    const auto aux = seriesOfKind(s200, core::kDerivedSeriesKind);
    // Three rows still give one auxiliary series, a single point at x = 0. Its value comes from
    // the last Z row, 323, although the station's rl above stays at the first value, 321.
    ASSERT_EQ(aux.size(), 1);
    EXPECT_EQ(aux[0]->name, QStringLiteral("DTM"));
    EXPECT_EQ(aux[0]->samples, QList<QPointF>{QPointF(0, 323)});  // the entry's last row

    const LineLoadResult bad = loadTemLine(writeFile(dir.filePath(QStringLiteral("bad.tem")), "desc\n"));
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error, QStringLiteral("TEM profile file is missing header line"));
}

TEST(TemLineTest, AttachesSeriesToMatchingStations)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("L1001.tem")), kLine1001);
    core::Line line;
    line.id = QStringLiteral("1001");
    // Station 150 is not in the file, and the third value is off by 1e-10, so it matches 200 only
    // if stations are compared with a tolerance. Each station starts with one TEM series to be
    // replaced and one derived series to be kept.
    for (const double value : {100.0, 150.0, 200.0 + 1e-10}) {
        core::Station& s = line.stations.emplace_back();
        s.station = value;
        core::StationSeries old;
        old.kind = core::kTemSeriesKind;
        old.name = QStringLiteral("old");
        s.series.append(old);
        core::StationSeries aux;
        aux.kind = core::kDerivedSeriesKind;
        aux.name = QStringLiteral("keep");
        s.series.append(aux);
    }
    const TemSeriesAttachment attached = loadTemSeriesFromFile(path, line);
    EXPECT_EQ(attached.fileStations, 2);
    EXPECT_EQ(attached.stationsMatched, 2);
    // Two decays (Z, X) for station 100 and three (Z, Z, X) for station 200.
    EXPECT_EQ(attached.seriesAttached, 5);
    EXPECT_EQ(seriesOfKind(line.stations[0], core::kTemSeriesKind).size(), 2);
    EXPECT_EQ(seriesOfKind(line.stations[0], core::kTemSeriesKind)[0]->name, QStringLiteral("Z"));
    EXPECT_EQ(seriesOfKind(line.stations[0], core::kDerivedSeriesKind).size(), 1);  // only TEM is replaced
    // A station without a match in the file keeps the TEM series it had.
    EXPECT_EQ(seriesOfKind(line.stations[1], core::kTemSeriesKind)[0]->name, QStringLiteral("old"));
    EXPECT_EQ(seriesOfKind(line.stations[2], core::kTemSeriesKind).size(), 3);

    // The copy holds the state before a read that fails for want of a column line. Such a read
    // must leave the line as it was: old series may be dropped only once the new ones are there.
    const core::Line before = line;
    const QString bad = writeFile(dir.filePath(QStringLiteral("bad.tem")), "desc\nLINE:1\n");
    const TemSeriesAttachment none = loadTemSeriesFromFile(bad, line);
    EXPECT_EQ(none.fileStations + none.stationsMatched + none.seriesAttached, 0);
    EXPECT_EQ(line.stations[0].series.size(), before.stations[0].series.size());
    const TemSeriesAttachment empty = loadTemSeriesFromFile(QString(), line);
    EXPECT_EQ(empty.seriesAttached, 0);
}

TEST(TemLineTest, NativeProjectLoadsEveryFileAndNamesFailures)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    writeFile(root.filePath(QStringLiteral("a.tem")), singleComponent(10, "Z"));
    // The upper-case suffix must be picked up as well: the file counts as input, fails and is
    // named in the error. The folder d.tem, in contrast, is passed over without a message.
    writeFile(root.filePath(QStringLiteral("b.TEM")), "desc\nLINE:11\n");
    writeFile(root.filePath(QStringLiteral("c.tem")), singleComponent(12, "Z"));
    root.mkdir(QStringLiteral("d.tem"));
    const NativeTemProject project = loadNativeTemProject(dir.path());
    ASSERT_EQ(project.lines.size(), 2);
    EXPECT_EQ(project.lines[0].id, QStringLiteral("10"));
    EXPECT_EQ(project.lines[1].id, QStringLiteral("12"));
    // Paths and lines run in parallel, so the failed file must leave no gap in either list.
    EXPECT_EQ(project.linePaths, (QStringList{root.filePath("a.tem"), root.filePath("c.tem")}));
    EXPECT_EQ(project.mappingSignature, QStringLiteral("native-tem-v1"));
    EXPECT_TRUE(project.timestamp.isValid());
    EXPECT_EQ(project.error, QStringLiteral("b.TEM: TEM profile file is missing column definition line"));

    // The load itself writes this manifest into the folder. It lists the files that loaded, so
    // c.tem is entry 1 and not 2.
    QFile manifestFile(root.filePath(QStringLiteral("project.tem.json")));
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestFile.readAll()).object();
    EXPECT_EQ(manifest.value("format").toString(), QStringLiteral("native-tem-v1"));
    const QJsonArray files = manifest.value("files").toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[1].toObject().value("name").toString(), QStringLiteral("c.tem"));
    EXPECT_EQ(files[1].toObject().value("lineId").toString(), QStringLiteral("12"));
    EXPECT_EQ(files[1].toObject().value("stationCount").toInt(), 2);
}

TEST(TemLineTest, NativeProjectOfManyFilesKeepsTheOrderOfAOneByOneRead)
{
    // More files than threads, the files of each line spread over the folder and two failures:
    // lines in the order they first appear, each line's components in file order, failures in
    // file order.
    QTemporaryDir dir;
    const QDir root(dir.path());
    const int kFiles = 40;
    const QList<int> broken{7, 13};
    for (int k = 0; k < kFiles; ++k) {
        const QString name = QStringLiteral("f%1.tem").arg(k, 2, 10, QLatin1Char('0'));
        writeFile(root.filePath(name), broken.contains(k)
                                           ? QByteArray("desc\nLINE:11\n")
                                           : singleComponent(100 + (k * 3) % 5, (QByteArray("K") + QByteArray::number(k)).constData()));
    }
    const NativeTemProject project = loadNativeTemProject(dir.path());
    const QString missing = QStringLiteral("TEM profile file is missing column definition line");
    // One arg() call fills both %1 places. Failures are joined by a line break, without one at the
    // end.
    EXPECT_EQ(project.error, QStringLiteral("f07.tem: %1\nf13.tem: %1").arg(missing));
    ASSERT_EQ(project.lines.size(), 5);
    QStringList linePaths;
    for (int l = 0; l < 5; ++l) {
        // File k holds line 100 + 3k mod 5: lines first appear as 100, 103, 101, 104, 102.
        const int number = 100 + (l * 3) % 5;
        const core::Line& line = project.lines[l];
        EXPECT_EQ(line.id, QString::number(number));
        QStringList expected;
        for (int k = 0; k < kFiles; ++k)
            if (!broken.contains(k) && 100 + (k * 3) % 5 == number)
                expected << QStringLiteral("K%1").arg(k);
        // Each line is listed under the first file that holds it. Files 0 to 4 open the five lines
        // in turn and none of them is broken, so line l belongs to file l.
        linePaths << root.filePath(QStringLiteral("f%1.tem").arg(l, 2, 10, QLatin1Char('0')));
        ASSERT_EQ(line.stations.size(), 2);
        for (const core::Station& station : line.stations) {
            QStringList names;
            for (const core::StationSeries* series : seriesOfKind(station, core::kTemSeriesKind))
                names << series->name;
            EXPECT_EQ(names, expected) << number;
        }
    }
    EXPECT_EQ(project.linePaths, linePaths);
}

TEST(TemLineTest, NativeProjectJoinsComponentFilesOfOneLine)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    writeFile(root.filePath(QStringLiteral("20_X.tem")), singleComponent(20, "X"));
    writeFile(root.filePath(QStringLiteral("20_Z.tem")), singleComponent(20, "Z"));
    const NativeTemProject project = loadNativeTemProject(dir.path());
    EXPECT_TRUE(project.error.isEmpty()) << project.error.toStdString();
    EXPECT_TRUE(project.warnings.isEmpty());
    // Two files with the same LINE and the same stations give one line, still with two stations,
    // each holding one decay from either file. X comes first because 20_X.tem sorts before
    // 20_Z.tem.
    ASSERT_EQ(project.lines.size(), 1);
    ASSERT_EQ(project.lines[0].stations.size(), 2);
    const auto tem = seriesOfKind(project.lines[0].stations[1], core::kTemSeriesKind);
    ASSERT_EQ(tem.size(), 2);
    EXPECT_EQ(tem[0]->name, QStringLiteral("X"));
    EXPECT_EQ(tem[1]->name, QStringLiteral("Z"));

    // A single file: its own manifest beside it.
    const QString single = root.filePath(QStringLiteral("20_X.tem"));
    // Given a file, the load leaves its neighbour 20_Z.tem alone, and the manifest name is the
    // full file name plus a suffix, so it can't clash with the folder's project.tem.json.
    const NativeTemProject one = loadNativeTemProject(single);
    EXPECT_EQ(one.lines.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(single + QStringLiteral(".project.json")));
}

TEST(TemLineTest, SyntheticChannelTimesReachTheUserWithTheLines)
{
    // No times declared and no channel timing file: the lines load on invented times, and each
    // result says so instead of leaving it to the log.
    QTemporaryDir dir;
    const QDir root(dir.path());
    const QString path = writeFile(root.filePath(QStringLiteral("L5.tem")),
                                   "d\nLINE:5 ChannelFile:L5.chn\nStation East North C CH1 CH2\n100 0 0 Z 1 2\n");
    // The path inside the message is the one looked up: the header's file name resolved against
    // the folder of the TEM file.
    const QString expected = QStringLiteral("L5.tem: Channel timing file not found at \"%1\" - falling back to synthetic timing windows")
                                 .arg(root.filePath(QStringLiteral("L5.chn")));
    const NativeTemProject project = loadNativeTemProject(dir.path());
    EXPECT_TRUE(project.error.isEmpty()) << project.error.toStdString();
    ASSERT_EQ(project.lines.size(), 1);
    EXPECT_EQ(project.warnings, QStringList{expected});

    core::Line line;
    // The row in the file is for station 100; without this station nothing would match and no
    // series could be attached.
    line.stations.emplace_back().station = 100;
    const TemSeriesAttachment attached = loadTemSeriesFromFile(path, line);
    EXPECT_EQ(attached.seriesAttached, 1);
    ASSERT_EQ(attached.warnings.size(), 1);
    // The project puts the file name in front because it may cover many files; the attachment
    // covers one and gives the bare message.
    EXPECT_EQ(QStringLiteral("L5.tem: ") + attached.warnings[0], expected);
}

TEST(TemLineTest, NativeProjectErrors)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    root.mkdir(QStringLiteral("none"));
    const NativeTemProject empty = loadNativeTemProject(root.filePath(QStringLiteral("none")));
    EXPECT_TRUE(empty.lines.isEmpty());
    // A folder without TEM files is an error, not an empty success.
    EXPECT_EQ(empty.error, QStringLiteral("No TEM files found in %1").arg(root.filePath(QStringLiteral("none"))));

    // A folder where the manifest must go: the save fails, the lines stay loaded and the load
    // succeeds; the failed save is a warning.
    root.mkdir(QStringLiteral("blocked"));
    writeFile(root.filePath(QStringLiteral("blocked/a.tem")), singleComponent(10, "Z"));
    root.mkpath(QStringLiteral("blocked/project.tem.json"));
    const NativeTemProject blocked = loadNativeTemProject(root.filePath(QStringLiteral("blocked")));
    EXPECT_EQ(blocked.lines.size(), 1);
    EXPECT_TRUE(blocked.error.isEmpty()) << blocked.error.toStdString();
    const QString manifest = root.filePath(QStringLiteral("blocked/project.tem.json"));
    ASSERT_EQ(blocked.warnings.size(), 1);
    // Only the start is compared, since the reason after the colon depends on the system.
    EXPECT_TRUE(blocked.warnings[0].startsWith(QStringLiteral("Unable to save TEM project manifest %1: ").arg(manifest)))
        << blocked.warnings[0].toStdString();
}
