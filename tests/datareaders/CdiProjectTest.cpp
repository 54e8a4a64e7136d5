/*
 * Checks how a folder of CDI files becomes a ProjectDataset. Lazy imports only list the files,
 * while eager ones read each into a line and turn a failure into an issue. The fixture writes into
 * one survey folder, and the tests compare the file list, the lines, the issues and the events in
 * the performance log. The last test covers the column signature that the imports store as
 * mappingHash.
 */
#include "SectionReaderTestSupport.h"

#include "datareaders/CdiProject.h"
#include "settings/SettingsGroups.h"

using namespace qirdata;
using sectiontest::FolderTest;
using sectiontest::PerfCapture;

namespace {

// The line field is empty, so a line read from these bytes has to take its id from the file name.
// The rows make two stations: 100 with two levels and 110 with one.
const QByteArray kCdi = "Line,Station,East,North,RL,Depth,Res,LogRes,Con,LogCon\n"
                        ",100,1000,5000,50,0,10,1,0.1,-1\n"
                        ",100,1000,5000,40,10,10,1,0.1,-1\n"
                        ",110,1010,5000,50,0,10,1,0.2,-1\n";

class CdiProjectTest : public FolderTest {
protected:
    QString folder() const { return path(QStringLiteral("survey")); }
    QString add(const QString& name, const QByteArray& bytes = kCdi) { return write(QStringLiteral("survey/") + name, bytes); }
};

TEST_F(CdiProjectTest, ListsCdiFilesByNameAndReadsNoneWhenLazy)
{
    add(QStringLiteral("a.cdi"), "");  // unreadable: proves that lazy mode opens nothing
    add(QStringLiteral("B.CDI"));
    add(QStringLiteral("c.txt"));
    const PerfCapture perfLog(path(QStringLiteral("perf.csv")));
    ImportIssues issues;
    const core::ProjectDataset lazy = importCdiProjectDataset(folder(), 0, false, &issues);
    EXPECT_TRUE(issues.isEmpty());
    EXPECT_TRUE(lazy.lines.isEmpty());
    // The suffix is matched without regard to case, but the names are sorted with it: B comes
    // before a, since capitals have the lower character codes.
    EXPECT_EQ(lazy.cdiFiles, QStringList({folder() + QStringLiteral("/B.CDI"), folder() + QStringLiteral("/a.cdi")}));
    EXPECT_TRUE(lazy.timestamp.isValid());
    EXPECT_EQ(lazy.timestamp.timeSpec(), Qt::UTC);
    // The call passes no columns, and the signature is the one that default column settings give
    // in CdiColumnSignatureTest.
    EXPECT_EQ(lazy.mappingHash, QStringLiteral("line:0|station:1|east:2|north:3|rl:4|data:8"));
    const QString events = perfLog.text();
    EXPECT_TRUE(events.contains(QStringLiteral("cdi.import.start")));
    EXPECT_TRUE(events.contains(QStringLiteral("lines=0 files=2 eager=0"))) << events.toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("cdi.importProjectDataset")));
}

TEST_F(CdiProjectTest, MaxFilesTakesTheFirstFilesByName)
{
    // Created out of order, so the expected names can only come from sorting.
    for (const char* name : {"L5.cdi", "L1.cdi", "L4.cdi", "L2.cdi", "L3.cdi"})
        add(QString::fromLatin1(name));
    struct Case {
        int maxFiles;
        qsizetype count;
    };
    // Zero and negative limits mean no limit, and a limit above the five files present does no
    // harm.
    for (const Case c : {Case{0, 5}, Case{-1, 5}, Case{2, 2}, Case{5, 5}, Case{9, 5}}) {
        SCOPED_TRACE(c.maxFiles);
        const core::ProjectDataset lazy = importCdiProjectDataset(folder(), c.maxFiles, false, nullptr);
        ASSERT_EQ(lazy.cdiFiles.size(), c.count);
        EXPECT_TRUE(lazy.cdiFiles.first().endsWith(QStringLiteral("/L1.cdi")));
        // The sorted names run from L1 to L5, so the last file kept has the count as its number.
        EXPECT_TRUE(lazy.cdiFiles.last().endsWith(QStringLiteral("/L%1.cdi").arg(c.count)));
    }
}

TEST_F(CdiProjectTest, EagerReadSkipsAnUnreadableFileWithAnIssue)
{
    add(QStringLiteral("L1001.cdi"));
    const QString broken = add(QStringLiteral("L1002.cdi"), "header only");
    // replace() works in place, hence the copy of the constant. It names the line in both rows of
    // station 100 and leaves the row of station 110 without a name.
    add(QStringLiteral("L1003.cdi"), QByteArray(kCdi).replace(",100,", "L77,100,"));
    const PerfCapture perfLog(path(QStringLiteral("perf.csv")));
    ImportIssues issues;
    const core::ProjectDataset eager = importCdiProjectDataset(folder(), 0, true, &issues);
    ASSERT_EQ(eager.lines.size(), 2);
    // The file that failed is missing from this list too, so the files and lines of an eager
    // import stay matched.
    EXPECT_EQ(eager.cdiFiles, QStringList({folder() + QStringLiteral("/L1001.cdi"), folder() + QStringLiteral("/L1003.cdi")}));
    ASSERT_EQ(issues.size(), 1);
    EXPECT_EQ(issues[0].first, broken);
    EXPECT_EQ(issues[0].second, QStringLiteral("File contains header only: %1").arg(broken));
    EXPECT_EQ(eager.lines[0].name, QStringLiteral("L1001.cdi"));
    // The id drops the suffix that the name keeps.
    EXPECT_EQ(eager.lines[0].id, QStringLiteral("L1001"));
    EXPECT_EQ(eager.lines[0].stations.size(), 2);
    EXPECT_FALSE(eager.lines[0].cells.isEmpty());
    EXPECT_EQ(eager.lines[1].id, QStringLiteral("L77"));  // the file's own line column
    EXPECT_EQ(eager.mappingHash, QStringLiteral("line:0|station:1|east:2|north:3|rl:4|data:8"));
    EXPECT_TRUE(perfLog.text().contains(QStringLiteral("lines=2 files=2 eager=1")));
}

TEST_F(CdiProjectTest, FoldersWithoutUsableFilesGiveAnEmptyDatasetAndAnIssue)
{
    struct Case {
        const char* name;
        bool makeFolder;
        QByteArray onlyFile;
        bool eager;
        QString issue;  // empty: an issue naming the file
    };
    const Case cases[] = {
        {"missing folder", false, {}, true, QStringLiteral("Folder does not exist")},
        {"no CDI files", true, {}, false, QStringLiteral("No CDI files found")},
        {"nothing readable", true, "", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = path(QString::fromLatin1(c.name));
        if (c.makeFolder)
            QDir().mkpath(dir);
        // A null array means that no file is written, while "" is empty but not null and creates a
        // file of zero bytes. Testing isEmpty() here would lose the third case.
        if (!c.onlyFile.isNull())
            write(QString::fromLatin1(c.name) + QStringLiteral("/x.cdi"), c.onlyFile);
        ImportIssues issues;
        const core::ProjectDataset dataset = importCdiProjectDataset(dir, 0, c.eager, &issues);
        EXPECT_TRUE(dataset.lines.isEmpty());
        EXPECT_TRUE(dataset.cdiFiles.isEmpty());
        // With no usable file, the dataset stays without a timestamp and mapping hash, even where
        // the folder exists.
        EXPECT_FALSE(dataset.timestamp.isValid());
        EXPECT_TRUE(dataset.mappingHash.isEmpty());
        ASSERT_EQ(issues.size(), 1);
        EXPECT_EQ(issues[0].first, c.issue.isEmpty() ? dir + QStringLiteral("/x.cdi") : dir);
        if (!c.issue.isEmpty()) {
            EXPECT_EQ(issues[0].second, c.issue);
        }
    }
}

TEST(CdiColumnSignatureTest, ListsTheSixColumnsWithoutFidOrDecimation)
{
    settings::CdiDataSettings columns;
    EXPECT_EQ(cdiColumnSignature(columns), QStringLiteral("line:0|station:1|east:2|north:3|rl:4|data:8"));
    // Neither the fid column nor the decimation may change the signature; of the three changes,
    // only the data column shows.
    columns.fidColumn = 7;
    columns.decimation = 4;
    columns.dataColumn = 12;
    EXPECT_EQ(cdiColumnSignature(columns), QStringLiteral("line:0|station:1|east:2|north:3|rl:4|data:12"));
}

}  // namespace
