// The annotation GeoPackage: its schema as a GIS reads it, the transaction of every edit with the
// derived link layer, the connection's own journal, and the in-memory copy the views draw from.
#include "digitising/AnnotationStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QFileInfo>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <csignal>
#include <cmath>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using core::AnnotationPoint;
using core::AnnotationRuntime;
using core::AnnotationStore;
using core::NewAnnotationPoint;

// The code reappears in the schema check below as the layer's authority code, so the two must be
// changed together.
const QString kCrs = QStringLiteral("EPSG:28354");

// Runs the separate ogrinfo program, so the file is seen as another process sees it, outside the
// locks and caches of this one. If the program is missing or takes longer than 30 seconds, no
// error is raised here: the text is empty or cut short, and the caller's checks fail instead.
QString ogrinfo(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ogrinfo"), arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Builds a valid point whose numbers reveal what was stored. With station 10 the stored station
// comes from 10.04 and the RL from 100.26, so rounding to tenths shows, while x = 500010 and y =
// 7000005 identify the point in a link. Without a group the point takes part in no link.
NewAnnotationPoint point(const QString& line, double station, const QString& group = {}, int order = 0)
{
    NewAnnotationPoint p;
    p.type = QStringLiteral("Points");
    p.lineKey = line;
    p.label = QStringLiteral("P%1").arg(station);
    p.kind = QStringLiteral("conductor");
    // The line break checks that text of several lines survives writing and reading.
    p.description = QStringLiteral("first\nsecond");
    p.linkGroup = group;
    p.linkOrder = order;
    p.station = station + 0.04;
    p.rl = 100.26;
    p.x = 500000.0 + station;
    p.y = 7000000.0 + station / 2;
    p.depth = 20.0;
    p.z = 100.26;
    return p;
}

// Returns the FID the runtime assigned, or -1 if the write failed. The failure is recorded with
// EXPECT, so the calling test goes on.
qint64 create(AnnotationRuntime& runtime, const NewAnnotationPoint& p)
{
    qint64 fid = -1;
    QString error;
    EXPECT_TRUE(runtime.createPoint(p, &error, &fid)) << error.toStdString();
    return fid;
}

// In this process a file the runtime holds open is read through the runtime; other programs
// (ogrinfo) open it themselves.
QList<AnnotationStore::Annotation> readAll(const QString& path, const AnnotationRuntime* open = nullptr)
{
    // A new store for each call, together with the forced load, means that the result comes from
    // the file and not from an earlier copy in memory.
    AnnotationStore store;
    QString error;
    EXPECT_TRUE(store.loadFromGeoPackage(path, &error, true, open)) << error.toStdString();
    return store.annotations();
}

// Reads the count from ogrinfo's summary. The search text is 15 characters long, so the number
// starts at that offset and runs to the end of the line. A missing layer gives -1, which keeps it
// apart from a layer with no links, which gives 0.
int linkFeatureCount(const QString& path)
{
    const QString summary = ogrinfo({QStringLiteral("-ro"), QStringLiteral("-so"), path, QStringLiteral("annotation_links")});
    const qsizetype at = summary.indexOf(QStringLiteral("Feature Count: "));
    return at < 0 ? -1 : summary.mid(at + 15).section(QLatin1Char('\n'), 0, 0).toInt();
}

// Gives each test its own folder and a path at which no file exists yet; the tests create the file
// themselves, through the runtime or directly through GDAL.
class AnnotationGeoPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drivers must be registered before a test looks up "GPKG" by name.
        GDALAllRegister();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("annotations.gpkg"));
    }
    // The write hook is static and so outlives the runtime that used it. Clearing it here covers
    // tests that stop early at an ASSERT; otherwise the next test would run with a hook that may
    // refer to dead locals.
    void TearDown() override { AnnotationRuntime::setWriteHookForTests({}); }
    QTemporaryDir dir;
    QString path;
};

TEST_F(AnnotationGeoPackage, SchemaLinksAcrossLinesAndAReadableFile)
{
    AnnotationRuntime runtime;
    QString error;
    ASSERT_TRUE(runtime.open(path, kCrs, &error)) << error.toStdString();
    // The three points of the group are written in the order 1, 3, 2 and on two lines, so a link
    // drawn in the order of creation would run 10, 30, 20 and fail the check below.
    create(runtime, point(QStringLiteral("L100"), 10, QStringLiteral("g1"), 1));
    create(runtime, point(QStringLiteral("L200"), 30, QStringLiteral("g1"), 3));
    create(runtime, point(QStringLiteral("L100"), 20, QStringLiteral("g1"), 2));
    create(runtime, point(QStringLiteral("L100"), 40, QStringLiteral("lonely"), 1));
    // The file is closed first, so that ogrinfo below sees the finished file and the check for the
    // log at the end has a meaning.
    runtime.close();

    const QString summary = ogrinfo({QStringLiteral("-so"), path, QStringLiteral("annotations")});
    EXPECT_TRUE(summary.contains(QStringLiteral("Geometry: 3D Point"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("FID Column = fid")));
    EXPECT_TRUE(summary.contains(QStringLiteral("Geometry Column = geom")));
    EXPECT_TRUE(summary.contains(QStringLiteral("ID[\"EPSG\",28354]")));
    for (const char* field : {"label: String (128.0)", "kind: String (128.0)", "desc: String (512.0)",
                              "link_group: String (128.0)", "link_order: Integer (0.0)",
                              "properties_updated: Integer64 (0.0)", "line_no: String (128.0)", "station: Real",
                              "rl: Real", "depth: Real", "dip: Real", "depth_ext: Real"})
        EXPECT_TRUE(summary.contains(QLatin1String(field))) << field;

    // One link for the group of three, in link order across both lines; none for a single point.
    const QString links = ogrinfo({QStringLiteral("-q"), path, QStringLiteral("annotation_links")});
    EXPECT_EQ(links.count(QStringLiteral("LINESTRING")), 1) << links.toStdString();
    // Stations 10, 20 and 30 give x = 500000 + station and y = 7000000 + station / 2. The link has
    // no z, although the points do.
    EXPECT_TRUE(links.contains(QStringLiteral("LINESTRING (500010 7000005,500020 7000010,500030 7000015)")))
        << links.toStdString();
    EXPECT_TRUE(ogrinfo({QStringLiteral("-so"), path, QStringLiteral("annotation_links")})
                    .contains(QStringLiteral("Geometry: Line String")));

    // Rounded to a tenth; z is the click RL.
    const QString features = ogrinfo({QStringLiteral("-q"), path, QStringLiteral("annotations"), QStringLiteral("-fid"),
                                      QStringLiteral("1")});
    EXPECT_TRUE(features.contains(QStringLiteral("line_no (String) = L100")));
    // The stored station was 10.04 before rounding. The line break in the searched text matters:
    // without it "= 10" would also match "= 10.04".
    EXPECT_TRUE(features.contains(QStringLiteral("station (Real) = 10\n"))) << features.toStdString();
    EXPECT_TRUE(features.contains(QStringLiteral("rl (Real) = 100.3")));
    // Only the attributes are rounded. The RL field holds 100.3 while the geometry keeps 100.26.
    EXPECT_TRUE(features.contains(QStringLiteral("POINT Z (500010 7000005 100.26)"))) << features.toStdString();
    // Closed cleanly: the log was folded back into the file.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
}

TEST_F(AnnotationGeoPackage, LinkRulesBlockEveryWriteUntilAWriteRemovesTheConflict)
{
    AnnotationRuntime runtime;
    QString error;
    ASSERT_TRUE(runtime.open(path, kCrs, &error));
    // Orders 1 and 2 form a valid group, so the file starts without a conflict and each refusal
    // below comes from the one change made just before it.
    const qint64 a = create(runtime, point(QStringLiteral("L1"), 10, QStringLiteral("g"), 1));
    const qint64 b = create(runtime, point(QStringLiteral("L1"), 20, QStringLiteral("g"), 2));
    const QString message = QStringLiteral("Link group 'g' requires valid points with unique positive orders.");

    struct Case {
        const char* what;
        int order;
    };
    // Order 1 is already taken by the first point, and 0 is not positive. Both break the same rule
    // and give the same message.
    for (const Case& c : {Case{"duplicate order", 1}, Case{"order zero", 0}}) {
        SCOPED_TRACE(c.what);
        // The bad write itself is refused and leaves the file as it was.
        EXPECT_FALSE(runtime.updateProperties(b, QStringLiteral("B"), {}, {}, QStringLiteral("g"), c.order, &error));
        EXPECT_EQ(error, message);
        EXPECT_EQ(readAll(path, &runtime).size(), 2);
        // The order is read back through the open runtime. It is still 2, so the refused change is
        // not visible on the writer's own connection either.
        EXPECT_EQ(readAll(path, &runtime).at(1).linkOrder, 2);
    }

    // A conflict written by another program blocks unrelated writes too.
    ogrinfo({path, QStringLiteral("-sql"), QStringLiteral("UPDATE annotations SET link_order = 1 WHERE fid = %1").arg(b)});
    // The statement run by ogrinfo has just given both points order 1, without passing through the
    // runtime's checks.
    qint64 fid = -1;
    // This point has no group and lies on another line, yet it is refused: a write is checked
    // against the links of the whole file, not only against the point it touches.
    EXPECT_FALSE(runtime.createPoint(point(QStringLiteral("L2"), 5), &error, &fid));
    EXPECT_EQ(error, message);
    EXPECT_EQ(readAll(path, &runtime).size(), 2);
    // The move changes no link field, but it is blocked for the same reason.
    EXPECT_FALSE(runtime.moveFeature(a, 11, 90, 1, 2, std::nullopt, std::nullopt, &error));
    // Clearing the group of one of the pair removes the conflict, and its link.
    EXPECT_TRUE(runtime.updateProperties(b, QStringLiteral("B"), {}, {}, QString(), 0, &error)) << error.toStdString();
    // Only the first point is left in the group, and a single point makes no link.
    EXPECT_EQ(linkFeatureCount(path), 0);
}

TEST_F(AnnotationGeoPackage, MovesUpdatesAndReplacingALine)
{
    AnnotationRuntime runtime;
    QString error;
    ASSERT_TRUE(runtime.open(path, kCrs, &error));
    const qint64 a = create(runtime, point(QStringLiteral("L1"), 10));
    NewAnnotationPoint noDepth = point(QStringLiteral("L1"), 20);
    // An unset depth must be stored as NULL and not as zero; the replace further down checks that
    // it stays so.
    noDepth.depth.reset();
    const qint64 b = create(runtime, noDepth);
    create(runtime, point(QStringLiteral("L2"), 30));
    // The time is taken before any edit and serves as the reference for both the move and the
    // property edit.
    const qint64 stamp = readAll(path, &runtime).at(0).propertiesUpdated;
    ASSERT_GT(stamp, 0);

    // A move keeps the time of the last property edit; a property edit sets it.
    ASSERT_TRUE(runtime.moveFeature(a, 12.34, 80.06, 1.0, 2.0, 5.0, 80.06, &error)) << error.toStdString();
    AnnotationStore::Annotation moved = readAll(path, &runtime).at(0);
    EXPECT_EQ(moved.propertiesUpdated, stamp);
    // 12.34 is rounded to 12.3 and the RL 80.06 to 80.1, while the position is kept exactly as
    // given.
    EXPECT_DOUBLE_EQ(moved.station, 12.3);
    EXPECT_DOUBLE_EQ(moved.rl, 80.1);
    EXPECT_EQ(moved.position, QPointF(1.0, 2.0));
    // Lets the clock advance, so that the next stamp can be strictly greater than the first.
    QThread::usleep(2000);
    ASSERT_TRUE(runtime.updateProperties(a, QStringLiteral("new"), QStringLiteral("k"), QStringLiteral("d"), {}, 0, &error));
    EXPECT_GT(readAll(path, &runtime).at(0).propertiesUpdated, stamp);
    // The three refusals cover a FID that does not exist, a coordinate that is not finite and a
    // negative FID, which counts as no selection. Each has its own message.
    EXPECT_FALSE(runtime.updateProperties(999, {}, {}, {}, {}, 0, &error));
    EXPECT_EQ(error, QStringLiteral("Annotation FID 999 was not found."));
    EXPECT_FALSE(runtime.moveFeature(a, NAN, 1, 1, 1, {}, {}, &error));
    EXPECT_EQ(error, QStringLiteral("Moved annotation has invalid coordinates."));
    EXPECT_FALSE(runtime.deleteFeature(-1, &error));
    EXPECT_EQ(error, QStringLiteral("No annotation is selected."));

    // Replacing the line writes new features with the old values; a NULL depth stays NULL, a
    // point without a finite station is not written back, the other line is untouched.
    QList<AnnotationPoint> line = runtime.readLinePoints(QStringLiteral(" L1 "), &error);
    // The line key was given with spaces around it and still finds both points, so keys are
    // trimmed before they are compared.
    ASSERT_EQ(line.size(), 2);
    EXPECT_FALSE(line.at(1).depth.has_value());
    EXPECT_EQ(line.at(0).depth, std::optional<double>(5.0));
    // The copy is valid except for its station. The replace below succeeds without it, so such a
    // point is skipped silently and does not make the whole edit fail.
    AnnotationPoint broken = line.at(0);
    broken.station = NAN;
    line.append(broken);
    ASSERT_TRUE(runtime.replaceLinePoints(QStringLiteral("L1"), line, &error)) << error.toStdString();
    const QList<AnnotationPoint> again = runtime.readLinePoints(QStringLiteral("L1"), &error);
    ASSERT_EQ(again.size(), 2);
    // A replace deletes the old features and inserts new ones. FIDs held from before no longer
    // refer to these points, and a caller must read the line again.
    EXPECT_NE(again.at(0).fid, a);
    EXPECT_NE(again.at(1).fid, b);
    EXPECT_EQ(again.at(0).label, QStringLiteral("new"));
    // The time of the last property edit is carried over, so replacing a line does not make its
    // points look freshly edited.
    EXPECT_EQ(again.at(0).propertiesUpdated, line.at(0).propertiesUpdated);
    EXPECT_FALSE(again.at(1).depth.has_value());
    EXPECT_EQ(again.at(1).description, QStringLiteral("first\nsecond"));
    EXPECT_EQ(runtime.readLinePoints(QStringLiteral("L2"), &error).size(), 1);
}

TEST_F(AnnotationGeoPackage, OpeningOlderForeignAndUnsafeFiles)
{
    QString error;
    // An older file: an annotations layer with only a label keeps its feature and gains the rest.
    {
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        // The dataset is written out and closed when the pointer leaves the block, which must
        // happen before the runtime opens the same path.
        std::unique_ptr<GDALDataset> old(driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        OGRSpatialReference srs;
        srs.importFromEPSG(28354);
        OGRLayer* layer = old->CreateLayer("annotations", &srs, wkbPoint25D, nullptr);
        OGRFieldDefn label("label", OFTString);
        layer->CreateField(&label);
        OGRFieldDefn order("link_order", OFTReal);  // another type is accepted
        layer->CreateField(&order);
        std::unique_ptr<OGRFeature> f(OGRFeature::CreateFeature(layer->GetLayerDefn()));
        f->SetField("label", "kept");
        OGRPoint p(1, 2, 3);
        // SetGeometry copies the point, so a local on the stack is enough.
        f->SetGeometry(&p);
        EXPECT_EQ(layer->CreateFeature(f.get()), OGRERR_NONE);
    }
    {
        AnnotationRuntime runtime;
        ASSERT_TRUE(runtime.open(path, QString(), &error)) << error.toStdString();  // no code needed: the layer exists
        runtime.close();
    }
    const QString summary = ogrinfo({QStringLiteral("-so"), path, QStringLiteral("annotations")});
    // The field was not in the file as created above, so opening it through the runtime must have
    // added it, and the one feature is still there.
    EXPECT_TRUE(summary.contains(QStringLiteral("depth_ext: Real")));
    EXPECT_TRUE(summary.contains(QStringLiteral("Feature Count: 1")));

    struct Case {
        const char* what;
        QString file;
        QString message;
    };
    // A CSV file is something GDAL may well open, so the refusal has to come from a check of the
    // format and not from a failed open.
    const QString text = dir.filePath(QStringLiteral("points.csv"));
    QFile csv(text);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("x,y\n1,2\n");
    csv.close();
    const QString badLinks = dir.filePath(QStringLiteral("bad-links.gpkg"));
    {
        std::unique_ptr<GDALDataset> ds(GetGDALDriverManager()->GetDriverByName("GPKG")->Create(
            badLinks.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        // The layer has the right name but holds points, where the runtime needs lines.
        ds->CreateLayer("annotation_links", nullptr, wkbPoint, nullptr);
    }
    // The project's file name as a link to a GeoPackage outside, a dangling link and a FIFO:
    // GDAL would write through each, or block on it.
    QTemporaryDir outsideFolder;
    const QString outside = outsideFolder.filePath(QStringLiteral("theirs.gpkg"));
    // The target is a copy of a file the runtime has just accepted, so the link is the only reason
    // left to refuse it.
    ASSERT_TRUE(QFile::copy(path, outside));
    // The bytes are kept before the attempts, so that any write through the link shows in the
    // comparison at the end.
    const QByteArray outsideBytes = [&] {
        QFile file(outside);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QString linked = dir.filePath(QStringLiteral("linked.gpkg"));
    const QString dangling = dir.filePath(QStringLiteral("dangling.gpkg"));
    const QString fifo = dir.filePath(QStringLiteral("fifo.gpkg"));
    ASSERT_TRUE(QFile::link(outside, linked));
    ASSERT_TRUE(QFile::link(outsideFolder.filePath(QStringLiteral("made.gpkg")), dangling));
    // Opening a FIFO with no process at its other end can block, so if the file type were not
    // checked first, this case could hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const Case& c : {Case{"a link out", linked, QStringLiteral("Not a regular file (a link): ") + linked},
                          Case{"a dangling link", dangling, QStringLiteral("Not a regular file (a link): ") + dangling},
                          Case{"a FIFO", fifo, QStringLiteral("Not a regular file (a FIFO): ") + fifo},
                          Case{"another format", text, QStringLiteral("File is not a GeoPackage dataset.")},
                          Case{"links of points", badLinks,
                               QStringLiteral("The annotation links layer has an incompatible schema.")},
                          Case{"a virtual file", QStringLiteral("/vsimem/annotations.gpkg"), QString()},
                          Case{"no EPSG code for a new file", dir.filePath(QStringLiteral("new.gpkg")),
                               QStringLiteral("Project coordinate reference is not set to a valid EPSG code.")}}) {
        SCOPED_TRACE(c.what);
        AnnotationRuntime runtime;
        // The choice depends on the wording of the case: only a description that starts with "no
        // EPSG" gets the invalid code. Rewording that case would switch it to the valid one, and
        // the open would then succeed.
        const QString crs = QString::fromLatin1(c.what).startsWith(QLatin1String("no EPSG")) ? QStringLiteral("EPSG:12345678") : kCrs;
        EXPECT_FALSE(runtime.open(c.file, crs, &error));
        // A failed open must leave the runtime as if it had not been called, with no path that a
        // later caller could take for an open file.
        EXPECT_FALSE(runtime.isOpen());
        EXPECT_TRUE(runtime.path().isEmpty());
        // An empty message in the table means that the text is not fixed; some error must still be
        // given.
        if (!c.message.isEmpty())
            EXPECT_EQ(error, c.message);
        else
            EXPECT_FALSE(error.isEmpty());
    }
    // QFile looks at the real file system, not at GDAL's virtual one, so this shows that no such
    // file was made on disk.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/vsimem/annotations.gpkg")));
    QFile theirs(outside);
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), outsideBytes) << "the GeoPackage outside is left as it was";
    // The target of the dangling link did not exist before and must not have been created through
    // it.
    EXPECT_FALSE(QFileInfo::exists(outsideFolder.filePath(QStringLiteral("made.gpkg"))));
}

TEST_F(AnnotationGeoPackage, TheWriteAheadLogBelongsToTheAnnotationConnectionAlone)
{
    AnnotationRuntime runtime;
    QString error;
    ASSERT_TRUE(runtime.open(path, kCrs, &error));
    create(runtime, point(QStringLiteral("L1"), 10));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
    // The option applies to the whole process. If the runtime set it to get its own log, every
    // other GeoPackage opened meanwhile would change its journal too.
    EXPECT_EQ(CPLGetConfigOption("OGR_SQLITE_JOURNAL", nullptr), nullptr);

    // Another GeoPackage written while the annotation file is open keeps the default journal.
    const QString other = dir.filePath(QStringLiteral("flight.gpkg"));
    std::unique_ptr<GDALDataset> ds(GetGDALDriverManager()->GetDriverByName("GPKG")->Create(
        other.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayer* layer = ds->CreateLayer("paths", nullptr, wkbPoint, nullptr);
    std::unique_ptr<OGRFeature> f(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    OGRPoint p(1, 2);
    f->SetGeometry(&p);
    ASSERT_EQ(layer->CreateFeature(f.get()), OGRERR_NONE);
    // The feature is pushed to disk before the check; without the flush a missing log could just
    // mean that nothing had been written yet.
    ds->FlushCache();
    EXPECT_FALSE(QFile::exists(other + QStringLiteral("-wal")));
    runtime.close();
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
}

TEST_F(AnnotationGeoPackage, AWriterKilledInsideItsTransactionLeavesTheEarlierFeatures)
{
    {
        AnnotationRuntime runtime;
        QString error;
        ASSERT_TRUE(runtime.open(path, kCrs, &error));
        create(runtime, point(QStringLiteral("L1"), 10, QStringLiteral("g"), 1));
        create(runtime, point(QStringLiteral("L1"), 20, QStringLiteral("g"), 2));
        runtime.close();
    }
    // The runtime above is closed before the fork, because an SQLite connection must not be
    // carried into a child process. The child opens its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AnnotationRuntime runtime;
        QString error;
        // The child leaves with _exit, so no destructor or test framework code runs in it; a
        // normal return would delete the temporary folder that the parent still needs. Code 3
        // means that the file could not be opened.
        if (!runtime.open(path, kCrs, &error))
            _exit(3);
        // The hook runs inside the write, so the process dies with its transaction open and
        // without any cleanup, much like a crash.
        AnnotationRuntime::setWriteHookForTests([](qint64) {
            raise(SIGKILL);
            return true;
        });
        qint64 fid = -1;
        runtime.createPoint(point(QStringLiteral("L1"), 30, QStringLiteral("g"), 3), &error, &fid);
        // Reached only if the hook did not run, so code 4 tells a missing hook apart from a failed
        // open.
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Any normal exit of the child fails here, since the checks below mean nothing unless it died
    // in the middle of the write.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // No runtime is open in this process now, so the store opens the file itself. The third point
    // was not committed and must not appear.
    EXPECT_EQ(readAll(path).size(), 2);
    const QString summary = ogrinfo({QStringLiteral("-so"), path, QStringLiteral("annotations")});
    EXPECT_TRUE(summary.contains(QStringLiteral("Feature Count: 2"))) << summary.toStdString();
    // The next writer goes on from there.
    AnnotationRuntime runtime;
    QString error;
    ASSERT_TRUE(runtime.open(path, kCrs, &error)) << error.toStdString();
    create(runtime, point(QStringLiteral("L1"), 30, QStringLiteral("g"), 3));
    // The new point joins the two that survived, and the group of three still makes a single link.
    EXPECT_EQ(linkFeatureCount(path), 1);
}

TEST_F(AnnotationGeoPackage, AFailedStepRollsTheWholeEditBack)
{
    AnnotationRuntime runtime;
    QString error;
    ASSERT_TRUE(runtime.open(path, kCrs, &error));
    create(runtime, point(QStringLiteral("L1"), 10));
    create(runtime, point(QStringLiteral("L1"), 20));
    const QList<AnnotationPoint> before = runtime.readLinePoints(QStringLiteral("L1"), &error);
    // The second deletion of a replace fails: the first is rolled back with it.
    int calls = 0;
    // The first call raises the counter to 1 and returns true, the second raises it to 2 and
    // returns false, which the runtime treats as a failed step.
    AnnotationRuntime::setWriteHookForTests([&calls](qint64) { return ++calls < 2; });
    // Replacing with an empty list deletes all points of the line, here FIDs 1 and 2, and so needs
    // two steps.
    EXPECT_FALSE(runtime.replaceLinePoints(QStringLiteral("L1"), {}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to delete annotation FID 2 while replacing: "))) << error.toStdString();
    // The hook refers to the local counter and is removed as soon as it has done its work.
    AnnotationRuntime::setWriteHookForTests({});
    EXPECT_EQ(runtime.readLinePoints(QStringLiteral("L1"), &error).size(), before.size());
}

// ------------------------------------------------------------------------------------------------

class AnnotationStoreTest : public AnnotationGeoPackage {
protected:
    // Makes a file through the runtime and closes it before returning, so that the store can then
    // open it by itself. FIDs follow the order of the list, starting at 1, which the later tests
    // rely on.
    QString write(const QString& name, const QList<NewAnnotationPoint>& points)
    {
        const QString file = dir.filePath(name);
        AnnotationRuntime runtime;
        QString error;
        EXPECT_TRUE(runtime.open(file, kCrs, &error)) << error.toStdString();
        for (const NewAnnotationPoint& p : points)
            create(runtime, p);
        runtime.close();
        return file;
    }
};

TEST_F(AnnotationStoreTest, LoadingCachingAndSwitchingFiles)
{
    const QString a = write(QStringLiteral("a.gpkg"), {point(QStringLiteral("L1"), 10), point(QStringLiteral("L2"), 20)});
    const QString b = write(QStringLiteral("b.gpkg"), {point(QStringLiteral("L1"), 30)});
    AnnotationStore store;
    QSignalSpy changed(&store, &AnnotationStore::changed);
    QString error;

    // A file that does not exist yet is an empty, loaded store.
    ASSERT_TRUE(store.loadFromGeoPackage(dir.filePath(QStringLiteral("none.gpkg")), &error, false));
    EXPECT_TRUE(store.isLoaded());
    EXPECT_TRUE(store.annotations().isEmpty());

    ASSERT_TRUE(store.loadFromGeoPackage(a, &error, false));
    // The lookup trims the key, as the runtime does for line keys.
    EXPECT_EQ(store.pointsForLine(QStringLiteral(" L1 ")).size(), 1);
    EXPECT_EQ(store.pointsForLine(QStringLiteral("L9")).size(), 0);
    // Another writer adds a point; the same path without force reads nothing.
    {
        AnnotationRuntime runtime;
        ASSERT_TRUE(runtime.open(a, kCrs, &error));
        create(runtime, point(QStringLiteral("L1"), 40));
        runtime.close();
    }
    // Signals of the earlier loads are dropped, so the count below belongs to the next call alone.
    changed.clear();
    ASSERT_TRUE(store.loadFromGeoPackage(a, &error, false));
    EXPECT_EQ(changed.size(), 0);
    // The file holds three points by now. The store still shows two, because a repeated load of
    // the current path without force is a no-op and sends no signal.
    EXPECT_EQ(store.annotations().size(), 2);
    // The same name in other letter case is another file.
    ASSERT_TRUE(store.loadFromGeoPackage(dir.filePath(QStringLiteral("A.gpkg")), &error, false));
    // Paths are compared with their letter case. On a case-sensitive file system A.gpkg does not
    // exist, so the store is empty, as for any new file.
    EXPECT_TRUE(store.annotations().isEmpty());

    // A, B, A: the second A comes from the cache without force and from the file with it.
    ASSERT_TRUE(store.loadFromGeoPackage(a, &error, true));
    EXPECT_EQ(store.annotations().size(), 3);
    ASSERT_TRUE(store.loadFromGeoPackage(b, &error, false));
    EXPECT_EQ(store.annotations().size(), 1);
    {
        AnnotationRuntime runtime;
        ASSERT_TRUE(runtime.open(a, kCrs, &error));
        create(runtime, point(QStringLiteral("L1"), 50));
        runtime.close();
    }
    ASSERT_TRUE(store.loadFromGeoPackage(a, &error, false));
    // The file has four points by now, but coming back from b without force restores the three
    // kept in the cache.
    EXPECT_EQ(store.annotations().size(), 3);
    ASSERT_TRUE(store.loadFromGeoPackage(a, &error, true));
    EXPECT_EQ(store.annotations().size(), 4);
    // Stations 10, 40 and 50 are on L1; the fourth point is on L2.
    EXPECT_EQ(store.pointsForLine(QStringLiteral("L1")).size(), 3);

    // Clearing without the cache forgets every file.
    store.clear(false);
    ASSERT_TRUE(store.loadFromGeoPackage(b, &error, false));
    EXPECT_EQ(store.annotations().size(), 1);
}

TEST_F(AnnotationStoreTest, UnreadableFilesAndFeaturesLeftOut)
{
    AnnotationStore store;
    QString error;
    const QString empty = dir.filePath(QStringLiteral("empty.gpkg"));
    {
        std::unique_ptr<GDALDataset> ds(GetGDALDriverManager()->GetDriverByName("GPKG")->Create(
            empty.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        // The unknown geometry type lets one layer take points, lines and features without
        // geometry. Only three attribute fields are made, so loading must also cope with the
        // others being absent.
        OGRLayer* layer = ds->CreateLayer("annotations", nullptr, wkbUnknown, nullptr);
        for (const char* name : {"line_no", "label"}) {
            OGRFieldDefn field(name, OFTString);
            layer->CreateField(&field);
        }
        OGRFieldDefn station("station", OFTReal);
        layer->CreateField(&station);
        const auto add = [layer](const OGRGeometry* g, const char* label) {
            std::unique_ptr<OGRFeature> f(OGRFeature::CreateFeature(layer->GetLayerDefn()));
            f->SetField("label", label);
            f->SetField("line_no", " L1 ");
            if (g)
                f->SetGeometry(g);
            EXPECT_EQ(layer->CreateFeature(f.get()), OGRERR_NONE);
        };
        OGRPoint good(1, 2);
        // A default-constructed OGRPoint is empty: it is a point by type but has no coordinates.
        OGRPoint emptyPoint;
        OGRLineString line;
        line.addPoint(0, 0);
        line.addPoint(1, 1);
        add(&good, "kept");
        add(&emptyPoint, "empty");
        add(&line, "line");
        add(nullptr, "none");
    }
    ASSERT_TRUE(store.loadFromGeoPackage(empty, &error, false)) << error.toStdString();
    // Only the first of the four features has a usable point. The others are left out without
    // making the load fail.
    ASSERT_EQ(store.annotations().size(), 1);
    EXPECT_EQ(store.annotations().at(0).label, QStringLiteral("kept"));
    // The line number was stored with spaces around it and comes back trimmed.
    EXPECT_EQ(store.annotations().at(0).lineNumber, QStringLiteral("L1"));
    // The station was never set, and it reads as NaN, so it cannot be taken for a real station at
    // zero.
    EXPECT_TRUE(std::isnan(store.annotations().at(0).station));

    const QString noLayer = dir.filePath(QStringLiteral("nolayer.gpkg"));
    {
        std::unique_ptr<GDALDataset> ds(GetGDALDriverManager()->GetDriverByName("GPKG")->Create(
            noLayer.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
        ds->CreateLayer("other", nullptr, wkbPoint, nullptr);
    }
    QSignalSpy changed(&store, &AnnotationStore::changed);
    EXPECT_FALSE(store.loadFromGeoPackage(noLayer, &error, false));
    EXPECT_EQ(error, QStringLiteral("Annotation GeoPackage has no readable annotations layer."));
    EXPECT_FALSE(store.isLoaded());
    EXPECT_TRUE(store.annotations().isEmpty());
    // The store keeps the path of the file that failed, not that of the file shown before, and is
    // marked as not loaded.
    EXPECT_EQ(store.path(), noLayer);
    EXPECT_EQ(changed.size(), 1);  // cleared for the switch; the failure had nothing left to empty
}

TEST_F(AnnotationStoreTest, RecentPropertiesAndLinkPolylines)
{
    QList<NewAnnotationPoint> points;
    for (int i = 0; i < 12; ++i) {
        NewAnnotationPoint p = point(QStringLiteral("L1"), i);
        // All twelve points get the same label, kind and description, so they count as one entry
        // among the recent properties.
        p.label = QStringLiteral("same");
        points.append(p);
    }
    NewAnnotationPoint other = point(QStringLiteral("L1"), 100);
    other.label = QStringLiteral("other");
    points.append(other);
    // One group with equal orders on two lines (another program wrote them), and a single-point group.
    const QString file = write(QStringLiteral("recent.gpkg"), points);
    {
        // The orders set below are written directly through GDAL, because the runtime refuses both
        // order 0 and two equal orders in a group.
        std::unique_ptr<GDALDataset> ds(GDALDataset::Open(file.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
        OGRLayer* layer = ds->GetLayerByName("annotations");
        const auto set = [layer](qint64 fid, const char* line, const char* group, int order) {
            std::unique_ptr<OGRFeature> f(layer->GetFeature(fid));
            f->SetField("line_no", line);
            f->SetField("link_group", group);
            f->SetField("link_order", order);
            EXPECT_EQ(layer->SetFeature(f.get()), OGRERR_NONE);
        };
        set(3, "L2", "g", 1);
        set(2, "L1", "g", 1);
        set(1, "L1", "g", 0);
        set(4, "L1", "single", 1);
    }
    AnnotationStore store;
    QString error;
    ASSERT_TRUE(store.loadFromGeoPackage(file, &error, false));
    const QList<AnnotationStore::Annotation> recent = store.recentProperties(10);
    // Thirteen points come down to two distinct sets of properties. Four of them now differ in
    // their link group, so the group does not make an entry of its own.
    ASSERT_EQ(recent.size(), 2);
    // The point labelled "other" was created last, so the newest entry comes first.
    EXPECT_EQ(recent.at(0).label, QStringLiteral("other"));
    EXPECT_EQ(recent.at(1).label, QStringLiteral("same"));
    EXPECT_EQ(recent.at(1).fid, 12);  // the newest of the twelve (same time: the higher FID)
    EXPECT_TRUE(store.recentProperties(0).isEmpty());

    const QList<QList<QPointF>> links = store.linkPolylines();
    // The group with a single point makes no polyline, as in the link layer of the file.
    ASSERT_EQ(links.size(), 1);
    // Order 0 first, then order 1 on L1 before order 1 on L2.
    EXPECT_EQ(links.at(0), (QList<QPointF>{QPointF(500000, 7000000), QPointF(500001, 7000000.5), QPointF(500002, 7000001)}));
}

TEST(AnnotationRounding, TenthsHalfAwayFromZero)
{
    // 1.25 has an exact binary value, so this is a real tie: rounding half to even would give 1.2.
    // The negative case shows that ties go away from zero and not upwards.
    EXPECT_DOUBLE_EQ(core::roundToTenth(1.25), 1.3);
    EXPECT_DOUBLE_EQ(core::roundToTenth(-1.25), -1.3);
    EXPECT_DOUBLE_EQ(core::roundToTenth(2.04), 2.0);
    // NaN and infinity pass through unchanged, so a caller can still tell afterwards that the
    // input was not a finite number.
    EXPECT_TRUE(std::isnan(core::roundToTenth(NAN)));
    EXPECT_TRUE(std::isinf(core::roundToTenth(INFINITY)));
}

}  // namespace

namespace {

// The store sees every commit of the open writer, through the writer's connection: a second
// connection in this process would drop the writer's locks, and a GIS reading the file meanwhile
// would then take the writer's log away (its later edits lost).
TEST_F(AnnotationStoreTest, TheStoreReadsWhatTheOpenWriterCommittedWhileAGisReadsTheFile)
{
    AnnotationRuntime runtime;
    QString error;
    ASSERT_TRUE(runtime.open(path, kCrs, &error));
    AnnotationStore store;
    // Each count forces a new read through the open runtime, so it reflects what has been
    // committed and not the store's earlier copy.
    const auto count = [&] {
        EXPECT_TRUE(store.loadFromGeoPackage(path, &error, true, &runtime)) << error.toStdString();
        return store.annotations().size();
    };
    create(runtime, point(QStringLiteral("L"), 10));
    EXPECT_EQ(count(), 1);
    // The points are kept so that the line can be emptied and then filled again from the same
    // values.
    const QList<AnnotationPoint> points = runtime.readLinePoints(QStringLiteral("L"), &error);
    ASSERT_TRUE(runtime.replaceLinePoints(QStringLiteral("L"), {}, &error));
    EXPECT_EQ(count(), 0);
    ASSERT_TRUE(runtime.replaceLinePoints(QStringLiteral("L"), points, &error));
    EXPECT_EQ(count(), 1);
    // The FID is taken from the latest read, because the replace gave the point a new one.
    const qint64 fid = store.annotations().at(0).fid;
    ASSERT_TRUE(runtime.updateProperties(fid, QStringLiteral("r"), {}, {}, QStringLiteral("g"), 1, &error));
    // Another program reads the file meanwhile.
    EXPECT_TRUE(ogrinfo({QStringLiteral("-q"), path, QStringLiteral("annotations")}).contains(QStringLiteral("= g")));
    // The writer's log is still its own: nothing took it away.
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
    // The read goes through the same writer after ogrinfo has opened and closed the file, which is
    // the moment at which a lost log would show.
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(store.annotations().at(0).linkGroup, QStringLiteral("g"));
    ASSERT_TRUE(runtime.updateProperties(fid, QStringLiteral("r"), {}, {}, QString(), 0, &error));
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(store.annotations().at(0).linkGroup.isEmpty());
    // The line break right after the equals sign shows that an empty string was stored; ogrinfo
    // prints "(null)" for a NULL.
    EXPECT_TRUE(ogrinfo({QStringLiteral("-q"), path, QStringLiteral("annotations")})
                    .contains(QStringLiteral("link_group (String) = \n")));
}

}  // namespace
