/*
 * Runs importSctSections on small generated sections and checks the message it returns, where an
 * empty string means success, along with what is left on disk. Failures are provoked by bad
 * arguments or through a test hook that the import calls at named stages, before writing and
 * before the final move. Whatever the outcome, no staging folder may remain. The success case
 * reopens the written project and follows its values through to the heatmap cells.
 */
#include "SctTestSupport.h"

#include "core/archive/ArchiveDataset.h"
#include "datareaders/SctImport.h"
#include "heatmap/SectionCells.h"

#include <QDirIterator>

using namespace qirdata;
using sectiontest::SctFolderTest;

namespace {

class SctImportTest : public SctFolderTest {
protected:
    // The hook is set globally and may hold references to locals of a test, so it has to be
    // cleared before the next test runs.
    void TearDown() override { setSctImportTestHook({}); }

    // No staging folder may survive an import, whatever its outcome.
    QStringList stagingLeftovers() const
    {
        QStringList found;
        // Names that start with a dot are hidden on Unix, so without QDir::Hidden the search would
        // find nothing and the checks would pass for the wrong reason.
        QDirIterator it(root(), {QStringLiteral(".sct-import-*")}, QDir::AllEntries | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }
    QStringList twoSections()
    {
        // Both sections are called L1 on purpose: the import has to keep their ids apart.
        return {addSection(QStringLiteral("east"), QStringLiteral("L1")),
                addSection(QStringLiteral("west"), QStringLiteral("L1"))};
    }
};

TEST_F(SctImportTest, RefusesBadSelectionsAndDestinationsBeforeWriting)
{
    const QStringList sections = twoSections();
    write(QStringLiteral("a-file"), "x");
    write(QStringLiteral("hidden-only/.hidden"), "x");
    QDir().mkpath(path(QStringLiteral("real")));
    // The link points to an empty folder, so a refusal can only come from its being a link.
    QFile::link(path(QStringLiteral("real")), path(QStringLiteral("link")));
    write(QStringLiteral("broken/B.sct"), "not a section\n");
    struct Case {
        const char* name;
        QStringList selection;
        QString destination;
        QString message;
    };
    const QString choose = QStringLiteral("Choose a new or empty destination folder.");
    // The first case also has a destination whose parent is absent, yet the selection message is
    // expected, so the selection is checked first. /proc exists but lets nobody create folders in
    // it, not even root, which makes staging fail there. In the last case the first section is
    // good, and the message must name the second file.
    const Case cases[] = {
        {"empty selection", {}, QStringLiteral("/nonexistent/x"), QStringLiteral("No SCT sections were selected.")},
        {"no destination", sections, QStringLiteral(" "), choose},
        {"destination is a file", sections, path(QStringLiteral("a-file")), choose},
        {"folder with a hidden file", sections, path(QStringLiteral("hidden-only")), choose},
        {"symbolic link to an empty folder", sections, path(QStringLiteral("link")), choose},
        {"missing parent", sections, path(QStringLiteral("no/such/project")),
         QStringLiteral("The destination parent folder does not exist.")},
        {"parent without room", sections, QStringLiteral("/proc/sct-project"),
         QStringLiteral("Unable to create the temporary import folder.")},
        {"second section fails", {sections[0], path(QStringLiteral("broken/B.sct"))}, path(QStringLiteral("out")),
         QStringLiteral("%1: Expected a complete SCT version 5.3 specification.").arg(path(QStringLiteral("broken/B.sct")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(importSctSections(c.selection, c.destination, QStringLiteral("EPSG:28352")), c.message);
        EXPECT_TRUE(stagingLeftovers().isEmpty());
    }
    // A missing parent is reported and not created on the way.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("no/such"))));

    // A writer failure: a folder where the manifest must go.
    setSctImportTestHook([](SctImportStage stage, const QString& staging) {
        if (stage == SctImportStage::BeforeWrite)
            QDir().mkpath(staging + QStringLiteral("/project.archive/x"));
    });
    const QString failed = importSctSections(sections, path(QStringLiteral("out")), QString());
    EXPECT_TRUE(failed.startsWith(QStringLiteral("Unable to write section archive: "))) << failed.toStdString();
    // Some reason must follow the fixed prefix; its wording is left open.
    EXPECT_GT(failed.size(), QStringLiteral("Unable to write section archive: ").size());
    EXPECT_TRUE(stagingLeftovers().isEmpty());
    // The write failed in staging, so the destination itself must not have appeared.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out"))));
}

TEST_F(SctImportTest, WritesAProjectThatReopensWithItsSections)
{
    const QStringList sections = twoSections();
    const QString destination = path(QStringLiteral("Section project"));
    ASSERT_TRUE(QDir().mkpath(destination));  // an empty folder is replaced
    // The trailing slash must not matter: the project label below is still the folder name and not
    // an empty string.
    ASSERT_EQ(importSctSections(sections, destination + QLatin1Char('/'), QStringLiteral("EPSG:28352")), QString());
    EXPECT_TRUE(stagingLeftovers().isEmpty());

    core::ProjectDataset dataset;
    core::archive::Manifest manifest;
    std::error_code ec;
    core::archive::ArchiveLoadOptions options;
    // The checks below go down to stations, layers and cells, so the line data is requested too.
    options.readLineData = true;
    ASSERT_TRUE(core::archive::openArchiveDataset(QFile::encodeName(destination).toStdString(), dataset, manifest, ec,
                                                  options))
        << ec.message();
    EXPECT_EQ(manifest.projectLabel, "Section project");
    EXPECT_EQ(manifest.mappingHash, "sct-archive-v1");
    EXPECT_EQ(manifest.coordinateReference, "EPSG:28352");
    EXPECT_TRUE(manifest.importedAt.has_value());
    ASSERT_EQ(dataset.lines.size(), 2);
    // The position in the selection is put before the name, so two sections called L1 become 1_L1
    // and 2_L1. Stations must carry the new id as well, as checked below.
    EXPECT_EQ(dataset.lines[0].id, QStringLiteral("1_L1"));
    EXPECT_EQ(dataset.lines[1].id, QStringLiteral("2_L1"));
    const core::Line& line = dataset.lines[1];
    ASSERT_EQ(line.stations.size(), 3);
    EXPECT_EQ(line.stations[2].lineId, QStringLiteral("2_L1"));
    const core::StationSeries* product = line.findSctSectionProduct();
    ASSERT_NE(product, nullptr);
    // The product keeps the path of the SCT file it was read from, here the west section, and not
    // a path inside the project.
    EXPECT_EQ(product->metadata.value(QStringLiteral("sourceSct")).toString(), sections[1]);
    EXPECT_EQ(product->metadata.value(QStringLiteral("cellWidth")).toDouble(), 10.0);

    const heatmap::SectionCells cells = heatmap::buildSectionCells(line);
    // Three columns by two rows give six cells.
    ASSERT_EQ(cells.cells.size(), 6);
    for (const heatmap::HeatmapCell& cell : cells.cells) {
        EXPECT_EQ(cell.width, 10.0);
        EXPECT_TRUE(cell.productValue);
    }
    // The first cell belongs to the top row: value 1, centred at origin 100 plus one cell height
    // of 5, so y = 105.
    EXPECT_EQ(cells.cells[0].value, 1.0);
    EXPECT_EQ(cells.cells[0].y, 105.0);
}

TEST_F(SctImportTest, DestinationThatChangesMeanwhileIsLeftAlone)
{
    const QStringList sections = twoSections();
    struct Case {
        const char* name;
        bool existsBefore;
        // Runs between the first check of the destination and the move. An ASSERT inside it leaves
        // only the lambda, not the test.
        std::function<void(const QString&)> change;
        QString message;
    };
    const Case cases[] = {
        {"empty folder gains a file", true,
         [](const QString& dest) {
             QFile file(dest + QStringLiteral("/notes.txt"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         QStringLiteral("The destination folder is no longer empty or cannot be replaced.")},
        {"missing destination appears", false, [](const QString& dest) { ASSERT_TRUE(QDir().mkpath(dest)); },
         QStringLiteral("Unable to move the completed archive to %1.")},
        {"missing destination appears as a file", false,
         [](const QString& dest) {
             QFile file(dest);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         QStringLiteral("Unable to move the completed archive to %1.")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own name, so what one leaves behind cannot affect the next.
        const QString destination = path(QStringLiteral("dest%1").arg(++n));
        if (c.existsBefore) {
            ASSERT_TRUE(QDir().mkpath(destination));
        }
        // Captures this round's c and destination by reference; the next round installs a new hook
        // before it imports again.
        setSctImportTestHook([&](SctImportStage stage, const QString&) {
            if (stage == SctImportStage::BeforeMove)
                c.change(destination);
        });
        // The first message has no %1, so arg() returns it unchanged; the other two receive the
        // path.
        EXPECT_EQ(importSctSections(sections, destination, QString()), c.message.arg(destination));
        EXPECT_TRUE(stagingLeftovers().isEmpty());
        // What appeared is untouched: no archive moved in or over it.
        EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/project.archive")));
        EXPECT_TRUE(QFileInfo::exists(destination));
        if (c.existsBefore) {
            EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/notes.txt")));
        }
    }
}

TEST(SctFolderEmptyTest, CountsHiddenEntriesAndDistrustsUnlistableFolders)
{
    QTemporaryDir dir;
    EXPECT_TRUE(isFolderEmpty(dir.path()));
    QDir().mkpath(dir.filePath(QStringLiteral(".h")));
    EXPECT_FALSE(isFolderEmpty(dir.path()));
    // A folder that cannot be listed counts as not empty, so a missing path is not mistaken for a
    // free one.
    EXPECT_FALSE(isFolderEmpty(dir.filePath(QStringLiteral("missing"))));
}

}  // namespace
