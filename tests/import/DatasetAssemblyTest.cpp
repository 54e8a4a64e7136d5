/*
 * Checks how imported lines are put into a project dataset and how a folder of files becomes a
 * list of lines. The placement tests build small lines in memory, pass a dataset in by value and
 * go on with the one returned, so each assertion reads the result of the latest call. The folder
 * test works on real files in a temporary directory and loads that directory twice, first eagerly
 * and then as a bare listing.
 */
#include "import/DatasetAssembly.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Stations are numbered from 0 to count - 1, and their lineId and the line's name stay unset. The
// tests below depend on those gaps, since they check what placement fills in.
core::Line lineWithStations(const QString& id, int count)
{
    core::Line line;
    line.id = id;
    for (int i = 0; i < count; ++i) {
        core::Station s;
        s.station = i;
        line.stations.append(s);
    }
    return line;
}

TEST(DatasetAssembly, FileBaseName)
{
    // Only the last extension goes, so "/data/L100.v2.cdi" gives "L100.v2". A dot that starts the
    // name does not begin an extension, so ".hidden" stays whole rather than becoming empty.
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"/data/L100.cdi", "L100"},
        {"/data/L100.v2.cdi", "L100.v2"},
        {"/data/.hidden", ".hidden"},
        {"L7", "L7"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(qirdata::fileBaseName(QString::fromUtf8(c.path)), QString::fromUtf8(c.base));
    }
}

TEST(DatasetAssembly, PlacingBeyondTheEndGrowsWithEmptyLines)
{
    core::ProjectDataset ds;
    ds.lines = {lineWithStations(QStringLiteral("A"), 1), lineWithStations(QStringLiteral("B"), 1)};
    // Index 5 in a dataset of two lines gives six: A and B stay at 0 and 1, fillers take 2 to 4,
    // and F lands at 5.
    ds = qirdata::placeLineInDataset(ds, 5, lineWithStations(QStringLiteral("F"), 2), QStringLiteral("/x/F.cdi"));
    ASSERT_EQ(ds.lines.size(), 6);
    for (int i = 2; i < 5; ++i) {
        EXPECT_TRUE(ds.lines.at(i).stations.isEmpty());
        EXPECT_TRUE(ds.lines.at(i).id.isEmpty());
    }
    EXPECT_EQ(ds.lines.at(5).id, QStringLiteral("F"));
    // The helper sets no name, so this one was filled in during placement.
    EXPECT_EQ(ds.lines.at(5).name, QStringLiteral("F"));
    EXPECT_EQ(ds.lines.at(0).id, QStringLiteral("A"));
}

TEST(DatasetAssembly, KeyComesFromTheLineThenTheSourceListThenThePath)
{
    struct Case {
        const char* name;
        QString existingId;
        QStringList sourceList;
        QString sourcePath;
        int index;
        QString expectedId;
        QString expectedName;
    };
    // Each case removes the source that won in the case before, which fixes the order of
    // precedence. In the first, the id comes from the line already at the index (OLD) while the
    // name comes from the path (L9), so the two are settled separately. The numbered fallback
    // counts from one: index 2 gives "line_3".
    const Case cases[] = {
        {"existing id", QStringLiteral("OLD"), {QStringLiteral("/p/L100.cdi")}, QStringLiteral("/q/L9.cdi"), 0,
         QStringLiteral("OLD"), QStringLiteral("L9")},
        {"source list", QString(), {QStringLiteral("/p/L100.cdi")}, QString(), 0, QStringLiteral("L100"),
         QStringLiteral("L100")},
        {"given path", QString(), {}, QStringLiteral("/q/L9.cdi"), 0, QStringLiteral("L9"), QStringLiteral("L9")},
        {"numbered", QString(), {}, QString(), 2, QStringLiteral("line_3"), QStringLiteral("line_3")},
        {"source list longer than lines", QString(), {QString(), QString(), QString(), QStringLiteral("/p/L4.cdi")}, QString(), 3,
         QStringLiteral("L4"), QStringLiteral("L4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::ProjectDataset ds;
        ds.cdiFiles = c.sourceList;
        core::Line existing;
        existing.id = c.existingId;
        ds.lines = {existing};
        core::Line fresh = lineWithStations(QString(), 2);
        // One station has its own lineId and the other none, so a single placement shows that
        // blanks are filled and set values are left alone.
        fresh.stations[1].lineId = QStringLiteral("KEEP");
        ds = qirdata::placeLineInDataset(ds, c.index, fresh, c.sourcePath);
        // The dataset must reach both the index and the source list. For the numbered case that is
        // max(2 + 1, 0) = 3 lines. The template argument is needed because the two operands have
        // different integer types.
        ASSERT_GE(ds.lines.size(), std::max<qsizetype>(c.index + 1, c.sourceList.size()));
        const core::Line& placed = ds.lines.at(c.index);
        EXPECT_EQ(placed.id, c.expectedId);
        EXPECT_EQ(placed.name, c.expectedName);
        EXPECT_EQ(placed.stations.at(0).lineId, c.expectedId);
        EXPECT_EQ(placed.stations.at(1).lineId, QStringLiteral("KEEP"));
    }
}

TEST(DatasetAssembly, KeepsTheLinesOwnIdAndNameAndDropsNegativeIndex)
{
    core::ProjectDataset ds;
    ds.lines = {lineWithStations(QStringLiteral("A"), 1)};
    core::Line fresh = lineWithStations(QStringLiteral("Z"), 1);
    fresh.name = QStringLiteral("Line Z");
    // Neither the old id "A" nor the path's "other" may replace what the new line brings itself.
    ds = qirdata::placeLineInDataset(ds, 0, fresh, QStringLiteral("/q/other.cdi"));
    EXPECT_EQ(ds.lines.at(0).id, QStringLiteral("Z"));
    EXPECT_EQ(ds.lines.at(0).name, QStringLiteral("Line Z"));

    // A negative index leaves the dataset as it was: still one line, still Z.
    ds = qirdata::placeLineInDataset(ds, -1, lineWithStations(QStringLiteral("Y"), 1), QString());
    ASSERT_EQ(ds.lines.size(), 1);
    EXPECT_EQ(ds.lines.at(0).id, QStringLiteral("Z"));
}

} // namespace

namespace {

TEST(DatasetAssembly, CdiFolderProject)
{
    const qirdata::CdiFolderLoadResult missing =
        qirdata::loadCdiFolderProject(QStringLiteral("/nonexistent/cdi"), {});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, QStringLiteral("Project folder does not exist: /nonexistent/cdi"));
    EXPECT_TRUE(missing.lines.isEmpty());

    QTemporaryDir dir;
    // The QFile is closed when the lambda returns, so the bytes are on disk before the folder is
    // read. A failed ASSERT leaves only the lambda, not the test.
    const auto write = [&dir](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("L100.cdi", "Line,Station,East,North,RL,Depth,Res,LogRes,Con,LogCon\n"
                      ",100,1000,5000,50,0,10,1,0.1,-1\n"
                      ",110,1010,5000,50,0,10,1,0.2,-1\n");
    // An empty file cannot be read as a line. It must appear as one failure while the load as a
    // whole still succeeds with L100.
    write("L200.cdi", "");
    const qirdata::CdiFolderLoadResult loaded = qirdata::loadCdiFolderProject(dir.path(), {});
    EXPECT_TRUE(loaded.ok);
    EXPECT_TRUE(loaded.error.isEmpty());
    ASSERT_EQ(loaded.lines.size(), 1);
    EXPECT_EQ(loaded.lines.first().stations.size(), 2);
    EXPECT_TRUE(loaded.timestamp.isValid());
    ASSERT_EQ(loaded.failures.size(), 1);
    ASSERT_EQ(loaded.messages.size(), 1);
    EXPECT_EQ(loaded.messages.first(), loaded.failures.first().first + ": " + loaded.failures.first().second);
    EXPECT_TRUE(loaded.messages.first().contains(QStringLiteral("L200")));

    qirdata::CdiFolderLoadOptions lazy;
    lazy.eager = false;
    const qirdata::CdiFolderLoadResult listed = qirdata::loadCdiFolderProject(dir.path(), lazy);
    // Nothing read: one line per file, named by it, for the views to ask for.
    ASSERT_EQ(listed.sourcePaths.size(), 2);
    ASSERT_EQ(listed.lines.size(), 2);
    EXPECT_TRUE(listed.failures.isEmpty()) << "the empty file is not opened";
    // The id drops the extension and the name keeps it.
    EXPECT_EQ(listed.lines[0].id, QStringLiteral("L100"));
    EXPECT_EQ(listed.lines[0].name, QStringLiteral("L100.cdi"));
    EXPECT_EQ(listed.lines[1].id, QStringLiteral("L200"));
    for (const core::Line& line : listed.lines)
        EXPECT_TRUE(line.stations.isEmpty());
}

} // namespace
