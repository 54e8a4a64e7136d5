/*
 * Follows a resistivity section from its cells to a packaged export: cells are painted into an
 * RGBA picture, the part below the DOI line is cleared or faded, and the picture is sized, named
 * and georeferenced along its line. The packaging tests then zip files together with a line order
 * list, each in its own temporary folder, and read the archive back through GDAL's /vsizip/ paths
 * or the unzip tool. Their main concern is that a failed or killed write leaves the earlier
 * archive as it was. One test forks, so the code needs a POSIX system.
 */
#include "processing/CdiSectionView.h"

#include "core/Line.h"
#include "core/HeatmapCell.h"
#include "processing/SectionRaster.h"
#include "processing/SectionRasterWriters.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <gtest/gtest.h>

#include <cmath>

#include <sys/wait.h>
#include <unistd.h>

namespace cdiviewtest {

using namespace processing;

// x and y are the centre of the cell: in redSection, centres 5, 15 up to 95 with width 10 cover 0
// to 100 without gaps.
heatmap::HeatmapCell cell(double x, double y, double w, double h, double value)
{
    heatmap::HeatmapCell c;
    c.x = x;
    c.y = y;
    c.width = w;
    c.height = h;
    c.value = value;
    return c;
}

// Pixels are four bytes each, stored row by row with row 0 at the top. Column and row are not
// checked and must lie inside the picture; the pointer is good only while the picture's buffer is
// unchanged.
const unsigned char* pixelAt(const SectionPicture& p, int column, int row)
{
    return p.rgba.data() + (std::size_t(row) * std::size_t(p.columns) + column) * 4;
}

// One resistivity cell per 10 x 10 block of a 100 x 50 section, all 100 ohm m, painted red.
SectionPicture redSection(QRectF* bounds)
{
    QList<heatmap::HeatmapCell> cells;
    for (int x = 5; x < 100; x += 10)
        for (int y = 5; y < 50; y += 10)
            cells << cell(x, y, 10, 10, 100.0);
    *bounds = sectionCellBounds(cells);
    // The cell value 100 lies at the top of the 0 to 100 range and so takes the last colour, red.
    // Blue would show that the scale is reversed.
    return paintSectionPicture(cells, *bounds, QSize(100, 50), {qRgb(0, 0, 255), qRgb(255, 0, 0)}, 0.0, 100.0, 0, 0,
                               1.0);
}

TEST(CdiSectionPicture, CellsFillThePictureAndTheDoiLineCutsBelowIt)
{
    QRectF bounds;
    SectionPicture picture = redSection(&bounds);
    ASSERT_EQ(picture.columns, 100);
    ASSERT_EQ(picture.rows, 50);
    // Two opposite corners and the middle: an edge row or column left unpainted would show at the
    // corners.
    for (const auto& [c, r] : {std::pair{0, 0}, {99, 49}, {50, 25}}) {
        const unsigned char* p = pixelAt(picture, c, r);
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], 255) << c << "," << r;
    }

    // A single point is no line: nothing changes.
    const SectionPicture untouched = picture;
    applyBelowDoiTreatment(&picture, {QPointF(10, 10)}, 1);
    EXPECT_EQ(picture.rgba, untouched.rgba);

    // A level DOI at elevation 30 is row 20 of this picture (top 50, one row per unit).
    const QList<QPointF> doi = doiLineInPicture({QPointF(100, 30), QPointF(0, 30)}, bounds, {100, 50});
    ASSERT_EQ(doi.size(), 2);
    EXPECT_DOUBLE_EQ(doi[0].y(), 20.0);
    // The treatment works in place, so each mode gets its own copy of the red picture.
    SectionPicture transparent = picture;
    applyBelowDoiTreatment(&transparent, doi, 1);
    EXPECT_EQ(pixelAt(transparent, 40, 20)[3], 255) << "on the line stays";
    EXPECT_EQ(pixelAt(transparent, 40, 19)[3], 255);
    // Mode 1 sets only alpha to zero; the red value stays in the pixel. Row 20 is the line itself
    // and still counts as above.
    EXPECT_EQ(pixelAt(transparent, 40, 21)[3], 0);
    EXPECT_EQ(pixelAt(transparent, 40, 21)[0], 255);

    // Mode 0 blends with white instead of clearing. Pure red has green 0, so a green value above
    // 100 shows the blend.
    SectionPicture faded = picture;
    applyBelowDoiTreatment(&faded, doi, 0);
    const unsigned char* below = pixelAt(faded, 40, 30);
    EXPECT_EQ(below[3], 255) << "faded pixels stay opaque";
    EXPECT_GT(below[1], 100) << "and move towards white";
    EXPECT_EQ(pixelAt(faded, 40, 10)[1], 0);
}

TEST(CdiSectionPicture, SizeFollowsCellSizesAndExaggerationWithinLimits)
{
    // Columns are width / horizontal cell size, rows are height / vertical cell size times the
    // exaggeration: 1000 / 10 = 100 and 100 / 2 * 3 = 150. Part columns round up, so 1001 / 10
    // gives 101, and each side is held between 1 and 12000.
    struct Case {
        QRectF bounds;
        double horizontal, vertical, exaggeration;
        QSize expected;
    } cases[] = {
        {QRectF(0, 0, 1000, 100), 10, 2, 3, QSize(100, 150)},
        {QRectF(0, 0, 1001, 100), 10, 1, 1, QSize(101, 100)},
        {QRectF(0, 0, 1e9, 1e9), 1, 1, 1, QSize(12000, 12000)},
        {QRectF(0, 0, 0.1, 0.1), 10, 10, 1, QSize(1, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sectionPictureSize(c.bounds, c.horizontal, c.vertical, c.exaggeration), c.expected)
            << c.bounds.width() << " x " << c.bounds.height();
}

TEST(CdiSectionPicture, NamesOfTheExport)
{
    // An exaggeration of 1 is left out of the name, and a depth of 0 or NaN both read as
    // FullDepth.
    EXPECT_EQ(defaultCdiSectionsName(2, 1000, "LogResistivity"), "cdi_sections_VE2x_1000m_LogResistivity.zip");
    EXPECT_EQ(defaultCdiSectionsName(1, 0, "Conductivity"), "cdi_sections_FullDepth_Conductivity.zip");
    EXPECT_EQ(defaultCdiSectionsName(1.5, std::nan(""), "Resistivity"), "cdi_sections_VE1.5x_FullDepth_Resistivity.zip");
    // The first chosen line takes the highest number.
    EXPECT_EQ(cdiSectionTiffName(3, 0, "A"), "0003_A.tif");
    // The number is the count minus the index, 3 - 2 = 1, padded to four digits. Longer numbers
    // are not cut, as the next case shows.
    EXPECT_EQ(cdiSectionTiffName(3, 2, "C"), "0001_C.tif");
    EXPECT_EQ(cdiSectionTiffName(12345, 0, "L"), "12345_L.tif");
    core::Line line;
    line.id = "L10.5 east";
    // The dot and the space both turn into underscores. A line without an id falls back to its
    // one-based position, so index 4 gives 5.
    EXPECT_EQ(sectionFileStem(line, 0), "L10_5_east");
    EXPECT_EQ(sectionFileStem(core::Line{}, 4), "5");
}

// Eleven stations 100 apart, at constant northing. A fromEast larger than toEast gives a line
// flown west, and equal values put all stations on one spot.
core::Line straightLine(double fromEast, double toEast)
{
    core::Line line;
    for (int i = 0; i <= 10; ++i) {
        core::Station s;
        s.station = i * 100.0;
        s.easting = fromEast + (toEast - fromEast) * i / 10.0;
        s.northing = 5000.0;
        s.rl = 100.0;
        line.stations << s;
    }
    return line;
}

// East-west lines, whichever way flown, hang their depth to the south with the columns
// following the stations.
TEST(CdiSectionPicture, GeoTransformLaysThePictureAlongTheLine)
{
    // The section is 1000 long and 50 high, so 100 columns and 25 rows make steps of 10 and 2.
    const QRectF bounds(QPointF(0, 50), QPointF(1000, 100));
    struct Case {
        double fromEast, toEast;
        // In GDAL's order: origin x, x per column, x per row, origin y, y per column, y per row.
        // The westward line starts at 2000 with a column step of -10, while the row step stays -2,
        // to the south.
        std::array<double, 6> expected;
    } cases[] = {
        {1000, 2000, {1000, 10, 0, 5000, 0, -2}},
        {2000, 1000, {2000, -10, 0, 5000, 0, -2}},
    };
    for (const Case& c : cases) {
        QString problem;
        const auto transform = sectionPictureGeoTransform(straightLine(c.fromEast, c.toEast), bounds, {100, 25}, 1.0, &problem);
        // Must stop the test on failure, since the optional is dereferenced below.
        ASSERT_TRUE(transform) << problem.toStdString();
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_NEAR((*transform)[i], c.expected[i], 1e-9) << c.fromEast << " g" << i;
    }
    QString problem;
    core::Line unlocated = straightLine(0, 0);
    // Station distances stay valid; without a single finite easting there is still nothing to
    // place the picture by.
    for (core::Station& s : unlocated.stations)
        s.easting = std::nan("");
    EXPECT_FALSE(sectionPictureGeoTransform(unlocated, bounds, {100, 25}, 1.0, &problem));
    EXPECT_EQ(problem.toStdString(), "insufficient station coordinates for georeference");
    // The rectangle has width 0, so a column would cover no distance along the line.
    EXPECT_FALSE(sectionPictureGeoTransform(straightLine(1000, 2000), QRectF(0, 50, 0, 50), {100, 25}, 1.0, &problem));
    EXPECT_EQ(problem.toStdString(), "invalid line geometry for georeference");
}

// VSIReadDir returns null for an archive it cannot list, which ends up as an empty result. Sorting
// makes the comparison independent of the order in which entries were stored.
QStringList zipEntries(const QString& zip)
{
    char** names = VSIReadDir(("/vsizip/" + zip).toUtf8().constData());
    QStringList out;
    for (char** n = names; n && *n; ++n)
        out << QString::fromUtf8(*n);
    CSLDestroy(names);
    out.sort();
    return out;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CdiSectionPackaging, ZipHoldsEveryFileAtItsRootAndAFailureKeepsTheOldOne)
{
    QTemporaryDir dir;
    const QDir files(dir.filePath("files"));
    ASSERT_TRUE(QDir().mkpath(files.path()));
    ASSERT_TRUE(writeLineOrderFile(files.filePath("line_order.txt"), {"0002_A.tif", "0001_B.tif"}));
    // The names keep the order they were passed in, one per line, with a newline after the last.
    EXPECT_EQ(readAll(files.filePath("line_order.txt")), "0002_A.tif\n0001_B.tif\n");
    QFile big(files.filePath("0002_A.tif"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(3 << 20, 'x'));  // more than one read buffer
    big.close();
    QFile::copy(files.filePath("line_order.txt"), files.filePath("0001_B.tif"));

    // The apostrophe and the space check that the path survives any quoting on its way to the
    // archive writer.
    const QString zip = QDir(dir.path()).filePath("it's here.zip");
    QString error;
    ASSERT_TRUE(writeZipArchive(zip, files, {"0002_A.tif", "0001_B.tif", "line_order.txt"}, &error))
        << error.toStdString();
    // Bare names show that the entries sit at the root, without the files folder in front.
    EXPECT_EQ(zipEntries(zip), QStringList({"0001_B.tif", "0002_A.tif", "line_order.txt"}));
    VSIStatBufL stat;
    ASSERT_EQ(VSIStatL(("/vsizip/" + zip + "/0002_A.tif").toUtf8().constData(), &stat), 0);
    EXPECT_EQ(stat.st_size, 3 << 20);

    const QByteArray before = readAll(zip);
    // The list has a good name before the missing one, so a writer that worked directly on the
    // target would already have damaged it.
    EXPECT_FALSE(writeZipArchive(zip, files, {"line_order.txt", "missing.tif"}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(zip), before);
    // Hidden files are listed as well, since a temporary archive could have a dotted name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"it's here.zip"}))
        << "no partial archive is left";
}

// A writer killed while it writes the archive leaves only its own staging folder, which the next
// write of the archive removes; the earlier archive stays whole until then.
TEST(CdiSectionPackaging, AKilledZipWriteLeavesNothingTheNextOneDoesNotRemove)
{
    QTemporaryDir dir;
    const QDir files(dir.filePath("files"));
    ASSERT_TRUE(QDir().mkpath(files.path()));
    ASSERT_TRUE(writeLineOrderFile(files.filePath("line_order.txt"), {"0001_A.tif"}));
    const QString zip = dir.filePath("out.zip");
    QString error;
    ASSERT_TRUE(writeZipArchive(zip, files, {"line_order.txt"}, &error)) << error.toStdString();
    const QByteArray before = readAll(zip);
    platform::PublishTestHooks hooks;
    hooks.afterStep = [] { ::_exit(0); };  // stops dead once the staging folder is made
    // Installed before the fork so that the child inherits it. The parent clears its own copy
    // afterwards, or its last write would exit too.
    platform::setPublishTestHooks(hooks);
    const pid_t child = ::fork();
    // The child must not return into the test runner. Should the hook never fire, it leaves with
    // code 1, which the parent tells apart from the hook's 0.
    if (child == 0) {
        QString ignored;
        writeZipArchive(zip, files, {"line_order.txt"}, &ignored);
        ::_exit(1);
    }
    platform::setPublishTestHooks({});
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer was not stopped";
    EXPECT_EQ(readAll(zip), before);
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The three entries are the files folder, the old archive and the staging folder of the killed
    // writer.
    ASSERT_EQ(left.size(), 3) << left.join(' ').toStdString();

    ASSERT_TRUE(writeZipArchive(zip, files, {"line_order.txt"}, &error)) << error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"files", "out.zip"}));
}

TEST(CdiSectionPackaging, ZipEntriesCarryTheFilesModificationTimes)
{
    QTemporaryDir dir;
    const QDir files(dir.path());
    // Both times end in even seconds, 6 and 16, because the classic ZIP time field counts in steps
    // of two seconds and would shift an odd one.
    const QList<QPair<QString, QDateTime>> cases{{"0001_A.tif", QDateTime(QDate(2023, 2, 3), QTime(4, 5, 6))},
                                                 {"line_order.txt", QDateTime(QDate(2010, 11, 12), QTime(13, 14, 16))}};
    for (const auto& [name, time] : cases) {
        QFile file(files.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush();  // else the close writes it and moves the time
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    const QString zip = files.filePath("out.zip");
    QString error;
    ASSERT_TRUE(writeZipArchive(zip, files, {"0001_A.tif", "line_order.txt"}, &error)) << error.toStdString();
    QProcess listing;
    // The -Z -T options list times as sortable digits, so the first entry should read
    // 20230203.040506 0001_A.tif.
    listing.start("unzip", {"-Z", "-T", zip});
    // Also false when unzip cannot be started, so the test needs that tool installed.
    ASSERT_TRUE(listing.waitForFinished(30000));
    const QString text = QString::fromUtf8(listing.readAllStandardOutput());
    for (const auto& [name, time] : cases)
        EXPECT_TRUE(text.contains(time.toString("yyyyMMdd.hhmmss") + ' ' + name)) << text.toStdString();
}

TEST(CdiSectionPackaging, ZipRefusesEntryNamesThatLeaveItsFolder)
{
    QTemporaryDir dir;
    const QDir files(dir.path());
    // On POSIX the backslash and the colon are ordinary characters in a file name, so these files
    // really exist and the refusal must come from the name, not from a missing file.
    for (const QString& name : {QStringLiteral("..\\evil.tif"), QStringLiteral("C:evil.tif")}) {
        QFile file(files.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const QString zip = files.filePath("out.zip");
    for (const QString& name : {QStringLiteral("..\\evil.tif"), QStringLiteral("C:evil.tif"), QStringLiteral("/etc/passwd")}) {
        QString error;
        EXPECT_FALSE(writeZipArchive(zip, files, {name}, &error)) << name.toStdString();
        EXPECT_EQ(error, "Unsafe ZIP entry name: " + name);
        // The name has to be rejected before anything appears at the target path.
        EXPECT_FALSE(QFileInfo::exists(zip));
    }
}

TEST(CdiSectionPackaging, LineOrderFailureIsReportedAndKeepsWhatWasThere)
{
    QTemporaryDir dir;
    // A folder where the file must go: the commit cannot replace it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("line_order.txt"));
    EXPECT_FALSE(writeLineOrderFile(dir.filePath("line_order.txt"), {"a.tif"}));
    EXPECT_TRUE(QFileInfo(dir.filePath("line_order.txt")).isDir());
}

}  // namespace cdiviewtest
