// The program's batch runs: grids named on the command line exported, combined or turned into
// section specifications, with no display and no window.

#include "CliFixtures.h"
#include "common/DamagedErsHeaders.h"
#include "common/ErsHeaderForms.h"
#include "common/FifoRescue.h"

#include "grid/GridWriters.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/MultibandBand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

using tilvanetest::ProgramRun;
using tilvanetest::runTilvane;

namespace {

// A smooth grid of `bands` Float32 bands at a fixed origin, with the EPSG code's reference when
// one is given.
bool writeGrid(const QString& path, const char* driver, int width, int height, int epsg = 0, int bands = 1,
               double phase = 0.0)
{
    // The drivers have to be registered before GDALGetDriverByName can find one. Repeated calls do
    // no harm, so each writer makes its own.
    GDALAllRegister();
    GDALDatasetH source = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, bands, GDT_Float32, nullptr);
    if (!source)
        return false;
    // GDAL's order is origin x, cell width, rotation, origin y, rotation, cell height. The
    // negative height makes row 0 the northern edge, at 7000000.
    double transform[6] = {500000.0, 10.0, 0.0, 7000000.0, 0.0, -10.0};
    GDALSetGeoTransform(source, transform);
    if (epsg > 0) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        char* wkt = nullptr;
        // If either call fails the grid is written without a reference and wkt may still be null,
        // which CPLFree accepts.
        if (OSRImportFromEPSG(srs, epsg) == OGRERR_NONE && OSRExportToWkt(srs, &wkt) == OGRERR_NONE)
            GDALSetProjection(source, wkt);
        CPLFree(wkt);
        OSRDestroySpatialReference(srs);
    }
    bool ok = true;
    for (int b = 1; b <= bands; ++b) {
        QList<float> values(qsizetype(width) * height);
        // The band number and the phase both shift the wave, so bands of one grid, and grids given
        // different phases, hold different values and a mix-up would show.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                values[qsizetype(y) * width + x] =
                    float(100.0 * std::sin(x / 5.0 + phase + b) * std::cos(y / 4.0) + 10.0 * b);
        }
        ok = ok && GDALRasterIO(GDALGetRasterBand(source, b), GF_Write, 0, 0, width, height, values.data(), width,
                                height, GDT_Float32, 0, 0)
                       == CE_None;
    }
    GDALDatasetH written = ok ? GDALCreateCopy(GDALGetDriverByName(driver), path.toUtf8().constData(), source, FALSE,
                                               nullptr, nullptr, nullptr)
                              : nullptr;
    // Closing the copy flushes it to disk. It has to happen before the program under test opens
    // the file; the return value afterwards uses the pointer just as a flag.
    if (written)
        GDALClose(written);
    GDALClose(source);
    return written != nullptr;
}

// A file that cannot be opened looks the same as an empty one. Comparing two results therefore
// proves something only if one of them is also known not to be empty.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList bandDescriptions(const QString& path)
{
    QStringList names;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    // A marker instead of an empty list, so a failed open shows up by name in the comparison.
    if (!ds)
        return {QStringLiteral("<unreadable>")};
    for (int b = 1; b <= GDALGetRasterCount(ds); ++b)
        names << QString::fromUtf8(GDALGetDescription(GDALGetRasterBand(ds, b)));
    GDALClose(ds);
    return names;
}

// Whether the raster reads back with the EPSG code's coordinate reference.
bool readsBackAs(const QString& path, int epsg)
{
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return false;
    bool same = false;
    const char* wkt = GDALGetProjectionRef(ds);
    OGRSpatialReferenceH expected = OSRNewSpatialReference(nullptr);
    // A raster without a reference has an empty or null projection string and counts as not the
    // same. Only a non-empty one is parsed and compared.
    if (wkt && *wkt && OSRImportFromEPSG(expected, epsg) == OGRERR_NONE) {
        OSRSetAxisMappingStrategy(expected, OAMS_TRADITIONAL_GIS_ORDER);
        OGRSpatialReferenceH read = OSRNewSpatialReference(wkt);
        same = read && OSRIsSame(read, expected);
        OSRDestroySpatialReference(read);
    }
    OSRDestroySpatialReference(expected);
    GDALClose(ds);
    return same;
}

// The header the combine wrote (when it held whole grids) for three 37 x 23 grids at (1000,
// 2000) with 10 m cells and EPSG:28355, the first without a null value.
const char* const kCombinedHeader =
    "DatasetHeader Begin\n"
    "\tVersion\t= \"6.0\"\n"
    "\tName\t= \"stack.ers\"\n"
    "\tDataSetType\t= ERStorage\n"
    "\tDataType\t= Raster\n"
    "\tByteOrder\t= LSBFirst\n"
    "\tCoordinateSpace Begin\n"
    "\t\tDatum\t= \"GDA94\"\n"
    "\t\tProjection\t= \"MGA55\"\n"
    "\t\tCoordinateType\t= EN\n"
    "\t\tUnits\t= \"METERS\"\n"
    "\t\tRotation\t= 0:0:0.0\n"
    "\tCoordinateSpace End\n"
    "\tRasterInfo Begin\n"
    "\t\tCellType\t= IEEE4ByteReal\n"
    "\t\tNrOfLines\t= 23\n"
    "\t\tNrOfCellsPerLine\t= 37\n"
    "\t\tNrOfBands\t= 3\n"
    "\t\tCellInfo Begin\n"
    "\t\t\tXdimension\t= 10\n"
    "\t\t\tYdimension\t= 10\n"
    "\t\tCellInfo End\n"
    "\t\tRegistrationCoord Begin\n"
    "\t\t\tEastings\t= 1000\n"
    "\t\t\tNorthings\t= 2000\n"
    "\t\tRegistrationCoord End\n"
    "\t\tNullCellValue\t= -1.000000033181354e+32\n"
    "\tRasterInfo End\n"
    "DatasetHeader End\n";

// A band's values as Float32, row by row; empty when unreadable.
QList<float> bandValues(const QString& path, int band)
{
    QList<float> values;
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return values;
    // A band number above the count gives a null handle and so an empty list, without asking GDAL
    // for a band that does not exist.
    GDALRasterBandH b = band <= GDALGetRasterCount(ds) ? GDALGetRasterBand(ds, band) : nullptr;
    if (b) {
        values.resize(qsizetype(GDALGetRasterBandXSize(b)) * GDALGetRasterBandYSize(b));
        if (GDALRasterIO(b, GF_Read, 0, 0, GDALGetRasterBandXSize(b), GDALGetRasterBandYSize(b), values.data(),
                         GDALGetRasterBandXSize(b), GDALGetRasterBandYSize(b), GDT_Float32, 0, 0)
            != CE_None)
            values.clear();
    }
    GDALClose(ds);
    return values;
}

// A one-band Float32 ER Mapper grid of side x side cells with EPSG:28355, written a row at a
// time so the test itself stays small (a child's peak memory starts from its parent's).
bool writeGridByRows(const QString& path, int side, double phase)
{
    GDALAllRegister();
    // Created directly through the ERS driver. Building the grid in memory first, as writeGrid
    // does, would hold all of it in this process.
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("ERS"), path.toUtf8().constData(), side, side, 1, GDT_Float32,
                                 nullptr);
    if (!ds)
        return false;
    double transform[6] = {500000.0, 10.0, 0.0, 7000000.0, 0.0, -10.0};
    GDALSetGeoTransform(ds, transform);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    char* wkt = nullptr;
    if (OSRImportFromEPSG(srs, 28355) == OGRERR_NONE && OSRExportToWkt(srs, &wkt) == OGRERR_NONE)
        GDALSetProjection(ds, wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
    QList<float> row(side);
    bool ok = true;
    for (int y = 0; y < side && ok; ++y) {
        // The slow ramp added to the wave makes the values drift across a row, in steps of 0.01
        // per cell.
        for (int x = 0; x < side; ++x)
            row[x] = float(100.0 * std::sin(x / 50.0 + phase) * std::cos(y / 40.0) + x * 0.01);
        // Writes a window one row high at line y from the same small buffer, so memory use depends
        // on the width alone.
        ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Float32, 0, 0)
             == CE_None;
    }
    GDALClose(ds);
    return ok;
}

// The program run with absolute paths and no display, to its end: its exit code and the
// kernel's high-water mark of its resident size.
struct MeasuredRun {
    // Stays -1 when the child could not be started or was ended by a signal, so a check for 0
    // catches both.
    int exitCode = -1;
    // In kilobytes, the unit Linux uses for ru_maxrss.
    long peakKb = 0;
};

MeasuredRun runTilvaneMeasured(const QStringList& arguments)
{
    // Owns the argument text. argv holds bare pointers into these arrays, so they are collected
    // once the list is complete, and the list has to live until the spawn has returned.
    std::vector<QByteArray> bytes{QByteArray(TILVANE_PROGRAM)};
    for (const QString& a : arguments)
        bytes.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        // The compared lengths include the "=", so just these exact variable names are dropped; a
        // variable such as DISPLAY_X would pass through.
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0
            && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            envp.push_back(*e);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded. Standard error is inherited, so a failing child can still
    // be read in the test log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    MeasuredRun run;
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, so 0 is success. It does not
    // search PATH, which is why argv[0] must be a usable path.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 reports the usage of this one child. getrusage for children would give the largest
        // of all children so far and blur the comparison between two runs.
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
            run.exitCode = WEXITSTATUS(status);
            run.peakKb = usage.ru_maxrss;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// Gives each test its own temporary folder and a short way to put a grid in it. The program itself
// runs as a separate process, so the tests judge it by exit code, output text and the files it
// leaves.
class TilvaneBatchProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Cleaned so that it equals the path text the program prints, character for character.
    QString at(const QString& relative) const { return QDir::cleanPath(dir.filePath(relative)); }
    // An epsg of 0 writes a grid without a reference. The assertion inside leaves this helper on
    // failure, not the calling test.
    void grid(const QString& relative, int epsg = 28355, int width = 12, int height = 9, double phase = 0.0)
    {
        QDir().mkpath(QFileInfo(at(relative)).absolutePath());
        // The extension picks the format: .ers becomes an ER Mapper header with its data file, any
        // other name a GeoTIFF.
        const char* driver = relative.endsWith(QLatin1String(".ers")) ? "ERS" : "GTiff";
        ASSERT_TRUE(writeGrid(at(relative), driver, width, height, epsg, 1, phase)) << relative.toStdString();
    }
    QTemporaryDir dir;
};

TEST_F(TilvaneBatchProgram, ExportedGeoTiffIsTheDisplayedGridWithItsReferenceAndColourBars)
{
    // Written without a reference, so the one found in the export can have come only from the
    // --epsg option.
    grid("a.ers", 0);
    // OUT does not exist yet: the export makes it.
    const ProgramRun run =
        runTilvane({"a.ers", "--histogram", "--epsg", "28355", "--export-geotiff=OUT/g.tif"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Exported 1 GeoTIFF file(s):\n%1\n").arg(at("OUT/g.tif")));
    GDALDatasetH ds = GDALOpen(at("OUT/g.tif").toUtf8().constData(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(GDALGetRasterCount(ds), 4);
    // The export is a picture, not the values: red, green, blue and alpha bytes made from one
    // Float32 band.
    const GDALColorInterp expected[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, b + 1)), expected[b]);
        EXPECT_EQ(GDALGetRasterDataType(GDALGetRasterBand(ds, b + 1)), GDT_Byte);
    }
    GDALClose(ds);
    EXPECT_TRUE(readsBackAs(at("OUT/g.tif"), 28355));
    EXPECT_TRUE(QFileInfo(at("OUT/ColourBar/g_cb.svg")).isFile());
    EXPECT_TRUE(QFileInfo(at("OUT/ColourBar/g_hist.svg")).isFile());
    // The processing record is written on request, as ProcessingSidecarFromTheAdvancedFile shows,
    // and not by default.
    EXPECT_FALSE(QFileInfo::exists(at("OUT/g.tif.tilvane.json")));
}

// Grid names near the file system's limit of 255 bytes: the load's histogram and every file of
// the set whose name fits are written (their staging names must fit too); a set with a name that
// cannot fit is refused whole, naming that file, never a staging path.
TEST_F(TilvaneBatchProgram, LongGridNamesGetTheirFilesOrARefusalNamingTheFileThatCannotBe)
{
    struct Case {
        int stemLength;
        bool written;
    };
    // The suffixes "_L.tif", "_L_cb.svg" and "_L_hist.svg" add 6, 9 and 11 bytes. A stem of 240
    // gives at most 251, which fits. A stem of 246 gives 252, 255 and 257, so the last name is too
    // long and the two that would fit must not be written either.
    for (const Case& c : {Case{240, true}, Case{246, false}}) {
        SCOPED_TRACE(c.stemLength);
        const QString stem(c.stemLength, QLatin1Char('g'));
        grid(stem + QStringLiteral(".ers"));
        const ProgramRun run = runTilvane({stem + QStringLiteral(".ers"), "--export-geotiff"}, dir.path());
        const QString said = run.out + run.err;
        EXPECT_FALSE(said.contains(QLatin1String(".tessaron-stage"))) << said.toStdString();
        EXPECT_TRUE(QFileInfo(at(stem + QStringLiteral(".hst"))).isFile()) << "the load's histogram";
        // The order matters: the refusal below is expected to name the third entry, the one with
        // the longest suffix.
        const QStringList set{stem + QStringLiteral("_L.tif"), QStringLiteral("ColourBar/") + stem + QStringLiteral("_L_cb.svg"),
                              QStringLiteral("ColourBar/") + stem + QStringLiteral("_L_hist.svg")};
        if (c.written) {
            EXPECT_EQ(run.exitCode, 0) << said.toStdString();
            EXPECT_FALSE(said.contains(QLatin1String("Warning"))) << said.toStdString();
            for (const QString& file : set)
                EXPECT_TRUE(QFileInfo(at(file)).isFile()) << file.toStdString();
        } else {
            EXPECT_EQ(run.exitCode, 1) << said.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("Cannot write %1: its name is 257 bytes long, longer than the "
                                                        "255 a file name may have.")
                                             .arg(at(set.at(2)))))
                << run.err.toStdString();
            for (const QString& file : set)
                EXPECT_FALSE(QFileInfo::exists(at(file))) << file.toStdString();
        }
    }
}

TEST_F(TilvaneBatchProgram, DefaultNamesGoBesideTheSourcesAndAReRunReplacesThem)
{
    grid("S/survey.ers");
    grid("S/Survey.tif");
    grid("T/b.ers");
    QDir().mkpath(at("run"));
    // Absolute paths, because the program starts in the empty folder "run". That folder must still
    // be empty at the end, which shows that default names do not depend on where the run starts.
    const QStringList arguments{at("S/survey.ers"), at("S/Survey.tif"), at("T/b.ers"), "--linear", "--export-geotiff"};
    const ProgramRun first = runTilvane(arguments, at("run"));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // survey and Survey collide ignoring case (in the order given, survey first); b's file goes to
    // its own folder, not the start one.
    EXPECT_TRUE(first.out.startsWith(QStringLiteral("Exported 3 GeoTIFF file(s):\n%1\n%2\n%3\n")
                                         .arg(at("S/survey_L.tif"), at("S/Survey_L_2.tif"), at("T/b_L.tif"))))
        << first.out.toStdString();
    const ProgramRun second = runTilvane(arguments, at("run"));
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    // The same text means the same names. Had the second run stepped aside for the files of the
    // first, survey would have become a numbered name too.
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(QDir(at("run")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// Grids are read one at a time, yet a default name still says what a grid holds: three bands
// load as a composite named after its bands, one band is named by its stretch.
TEST_F(TilvaneBatchProgram, DefaultNamesSayWhatEachGridHolds)
{
    grid("a.ers");
    ASSERT_TRUE(writeGrid(at("rgb.tif"), "GTiff", 12, 9, 28355, 3));
    const ProgramRun run = runTilvane({"rgb.tif", "a.ers", "--export-geotiff"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The pattern needs an underscore, so the source rgb.tif is not counted. Sorting by name puts
    // the "a_" file before the "rgb_" one, which the indexes below rely on.
    const QStringList written = QDir(dir.path()).entryList({"*_*.tif"}, QDir::Files, QDir::Name);
    ASSERT_EQ(written.size(), 2) << written.join(' ').toStdString();
    EXPECT_TRUE(written[0].startsWith("a_") && !written[0].contains("RGB")) << written[0].toStdString();
    EXPECT_TRUE(written[1].startsWith("rgb_RGB_")) << written[1].toStdString();
}

TEST_F(TilvaneBatchProgram, ANameThatIsAFileWhereTheRunStartsIsThatFile)
{
    grid("A/x.ers");
    grid("A/line1.ers");
    // A different phase gives this line1.ers other values than the one in A. The expected output
    // path shows which of the two was taken.
    grid("B/line1.ers", 28355, 12, 9, 1.0);
    // The start folder is A (the first grid's), where another line1.ers is listed.
    const ProgramRun run = runTilvane({at("A/x.ers"), "line1.ers", "--export-geotiff"}, at("B"));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(
        QStringLiteral("Exported 2 GeoTIFF file(s):\n%1\n%2\n").arg(at("A/x_L.tif"), at("B/line1_L.tif"))))
        << run.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("A/line1_L.tif")));
}

TEST_F(TilvaneBatchProgram, NumberedOutputsFollowTheOrderTheGridsAreGiven)
{
    // One folder, so the grid list shows them by name; each is told apart by its width.
    grid("c.ers", 28355, 14);
    // The order given is c, a, b with widths 14, 12, 10. Sorted by name the widths would come out
    // as 12, 10, 14, so the final list tells the two orders apart.
    grid("a.ers", 28355, 12);
    grid("b.ers", 28355, 10);
    const ProgramRun run = runTilvane({"c.ers", "a.ers", "b.ers", "--export-geotiff=out"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Exported 3 GeoTIFF file(s):\n%1\n%2\n%3")
                                       .arg(at("out_01.tif"), at("out_02.tif"), at("out_03.tif"))))
        << run.out.toStdString();
    QList<int> widths;
    for (const char* name : {"out_01.tif", "out_02.tif", "out_03.tif"}) {
        GDALDatasetH ds = GDALOpen(at(QString::fromLatin1(name)).toUtf8().constData(), GA_ReadOnly);
        ASSERT_TRUE(ds) << name;
        widths << GDALGetRasterXSize(ds);
        EXPECT_TRUE(readsBackAs(at(QString::fromLatin1(name)), 28355)) << name;
        GDALClose(ds);
    }
    EXPECT_EQ(widths, QList<int>({14, 12, 10}));
}

TEST_F(TilvaneBatchProgram, AnOutputNameEndingInASeparatorIsAFolder)
{
    grid("a.ers");
    grid("b.ers");
    // With the trailing separator "OUT/" names a folder, and the file gets the name "grid". One
    // input gives grid.tif; two inputs give grid_01.tif and grid_02.tif.
    const ProgramRun one = runTilvane({"a.ers", "--export-geotiff=OUT/"}, dir.path());
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    EXPECT_EQ(one.out, QStringLiteral("Exported 1 GeoTIFF file(s):\n%1\n").arg(at("OUT/grid.tif")));
    EXPECT_TRUE(QFileInfo(at("OUT/ColourBar/grid_cb.svg")).isFile());
    const ProgramRun two = runTilvane({"a.ers", "b.ers", "--export-geotiff=OUT/"}, dir.path());
    ASSERT_EQ(two.exitCode, 0) << two.err.toStdString();
    EXPECT_EQ(two.out, QStringLiteral("Exported 2 GeoTIFF file(s):\n%1\n%2\n").arg(at("OUT/grid_01.tif"), at("OUT/grid_02.tif")));
    // Hidden entries are listed too, so a leftover staging file would show. grid.tif from the
    // first run stays, since the second run writes other names.
    EXPECT_EQ(QDir(at("OUT")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"ColourBar", "grid.tif", "grid_01.tif", "grid_02.tif"}));
}

TEST_F(TilvaneBatchProgram, NamesWithAPercentSignKeepIt)
{
    // "%1" is also the placeholder of QString::arg, so a name that went through chained arg calls
    // would be altered. The expected texts use the form of arg with several arguments, which
    // substitutes in one pass and leaves a "%1" inside an inserted path alone.
    grid("l%1.ers");
    grid("l%1.tif");
    const ProgramRun numbered = runTilvane({"l%1.ers", "l%1.tif", "--export-geotiff=o%1"}, dir.path());
    ASSERT_EQ(numbered.exitCode, 0) << numbered.err.toStdString();
    EXPECT_TRUE(numbered.out.startsWith(
        QStringLiteral("Exported 2 GeoTIFF file(s):\n%1\n%2\n").arg(at("o%1_01.tif"), at("o%1_02.tif"))))
        << numbered.out.toStdString();

    const ProgramRun beside = runTilvane({"l%1.ers", "l%1.tif", "--export-geotiff"}, dir.path());
    ASSERT_EQ(beside.exitCode, 0) << beside.err.toStdString();
    EXPECT_TRUE(beside.out.startsWith(
        QStringLiteral("Exported 2 GeoTIFF file(s):\n%1\n%2\n").arg(at("l%1_L.tif"), at("l%1_L_2.tif"))))
        << beside.out.toStdString();

    const ProgramRun sections = runTilvane({"l%1.ers", "l%1.tif", "--export-sct"}, dir.path());
    ASSERT_EQ(sections.exitCode, 0) << sections.err.toStdString();
    EXPECT_TRUE(QFileInfo(at("l%1.sct")).isFile());
    EXPECT_TRUE(QFileInfo(at("l%1_2.sct")).isFile());
}

TEST_F(TilvaneBatchProgram, NumberedOutputsSkipAGridThatFailsToLoad)
{
    grid("a.ers");
    grid("c.ers");
    QFile broken(at("b.ers"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a grid\n");
    broken.close();
    // The number belongs to the grid's position on the command line, not to the count of
    // successes. With b.ers unreadable, out_02.tif stays unused and c.ers still becomes
    // out_03.tif.
    const ProgramRun run = runTilvane({"a.ers", "b.ers", "c.ers", "--export-geotiff=out"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.startsWith(
        QStringLiteral("Exported 2 GeoTIFF file(s):\n%1\n%2\n\nFailures:\nb").arg(at("out_01.tif"), at("out_03.tif"))))
        << run.out.toStdString();
    EXPECT_TRUE(QFileInfo(at("out_01.tif")).isFile());
    EXPECT_FALSE(QFileInfo::exists(at("out_02.tif")));
    EXPECT_TRUE(QFileInfo(at("out_03.tif")).isFile());
}

TEST_F(TilvaneBatchProgram, ProcessingSidecarFromTheAdvancedFile)
{
    grid("a.ers");
    QFile advanced(at("adv.json"));
    ASSERT_TRUE(advanced.open(QIODevice::WriteOnly));
    // The paths inside the file are relative and resolve to the run's folder here, as the absolute
    // "source" and "output" values below show.
    advanced.write(R"({"inputs":["a.ers"],"exportGeoTiff":"s.tif","writeProcessingSidecar":true,
                       "display":{"range":[-20,40],"invert":true}})");
    advanced.close();
    const ProgramRun run = runTilvane({"--advanced", "adv.json"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject sidecar = QJsonDocument::fromJson(fileBytes(at("s.tif.tilvane.json"))).object();
    // QJsonObject::keys returns the names sorted, so the list is compared in alphabetical order
    // whatever the order in the file.
    EXPECT_EQ(sidecar.keys(), (QStringList{"display", "format", "output", "outputModifiedMs", "outputSize", "source",
                                           "sunShade"}));
    EXPECT_EQ(sidecar.value("format").toString(), "tessaron-tilvane-geotiff-v1");
    EXPECT_EQ(sidecar.value("source").toString(), at("a.ers"));
    EXPECT_EQ(sidecar.value("output").toString(), at("s.tif"));
    // Size is compared with the finished GeoTIFF on disk, so the record has to describe the file
    // as it was finally written.
    EXPECT_EQ(sidecar.value("outputSize").toDouble(), double(QFileInfo(at("s.tif")).size()));
    const QJsonObject display = sidecar.value("display").toObject();
    EXPECT_TRUE(display.value("invert").toBool());
    // The stretch was given as an explicit range, so no percentage is recorded beside it.
    EXPECT_FALSE(display.contains("percent"));
    EXPECT_EQ(display.value("range").toArray(), (QJsonArray{-20, 40}));
    EXPECT_EQ(sidecar.value("sunShade").toObject().keys().size(), 9);
}

TEST_F(TilvaneBatchProgram, RefusedRunsWriteNothing)
{
    grid("a.ers");
    grid("b.ers");
    QDir().mkpath(at("OUT"));
    QDir().mkpath(at("D1"));
    QDir().mkpath(at("D2"));
    // One absent grid stops the whole run, although a.ers could have been exported. No working
    // folder is passed, so all paths are absolute.
    const ProgramRun missing = runTilvane({at("a.ers"), at("zz.ers"), "--export-geotiff=" + at("OUT/x.tif")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, QStringLiteral("Some requested grids were not found: %1\n").arg(at("zz.ers")));
    EXPECT_FALSE(QFileInfo::exists(at("OUT/x.tif")));

    // Both folders exist but hold no grid, and each is reported by its own path as a request that
    // was not found.
    const ProgramRun folders = runTilvane({at("D1"), at("D2"), "--export-geotiff"}, dir.path());
    EXPECT_EQ(folders.exitCode, 1);
    EXPECT_EQ(folders.err, QStringLiteral("None of the requested grids were found: %1, %2\n").arg(at("D1"), at("D2")));

    // An output named after a grid being exported would replace it.
    const QByteArray before = fileBytes(at("a.ers"));
    // Without this refusal the export would overwrite the header of the grid it is reading. The
    // bytes are compared before and after.
    const ProgramRun self = runTilvane({"a.ers", "--export-geotiff=a.ers"}, dir.path());
    EXPECT_EQ(self.exitCode, 1);
    EXPECT_EQ(self.err, QStringLiteral("Output %1 is one of the input grids.\n").arg(at("a.ers")));
    EXPECT_EQ(fileBytes(at("a.ers")), before);

    // The code is checked before anything is written, so OUT stays without y.tif.
    const ProgramRun refused = runTilvane({"a.ers", "--epsg", "999999", "--export-geotiff=OUT/y.tif"}, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "Unable to use EPSG:999999 for GeoTIFF export.\n");
    EXPECT_FALSE(QFileInfo::exists(at("OUT/y.tif")));
}

TEST_F(TilvaneBatchProgram, AFileOfTheOutputNameIsReplacedOnlyWhenAnEarlierExportWroteIt)
{
    grid("a.ers");
    grid("b.ers");
    // A valid GeoTIFF of 4 x 3 cells under the name a.ers would get by default. Being a GeoTIFF is
    // not enough for it to count as an earlier export.
    ASSERT_TRUE(writeGrid(at("a_L.tif"), "GTiff", 4, 3));
    // The run is refused and the file stays as it was.
    const auto expectKept = [&](const QStringList& arguments, const QString& file) {
        // The bytes are read before the run and compared after it, so a file that was replaced by
        // an equally named one is noticed.
        const QByteArray before = fileBytes(at(file));
        const ProgramRun run = runTilvane(arguments, dir.path());
        EXPECT_EQ(run.exitCode, 1) << file.toStdString();
        EXPECT_EQ(run.err, QStringLiteral("%1 already exists and is not an earlier GeoTIFF export of that name.\n")
                               .arg(at(file)));
        EXPECT_EQ(fileBytes(at(file)), before) << file.toStdString();
    };
    // Listed from the start folder but not exported: the user's grid, whatever the output's name.
    expectKept({"a.ers", "--export-geotiff=b.ers"}, "b.ers");
    // A GeoTIFF another program wrote under the default name stays too.
    expectKept({"a.ers", "--export-geotiff"}, "a_L.tif");

    // An earlier export of that name is replaced.
    const ProgramRun first = runTilvane({"a.ers", "--export-geotiff=out"}, dir.path());
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // --invert changes the picture but not the name, so this run has to replace the earlier file
    // and print the same line as the first.
    const ProgramRun again = runTilvane({"a.ers", "--invert", "--export-geotiff=out"}, dir.path());
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, first.out);
}

TEST_F(TilvaneBatchProgram, CombineStacksTheGridsInTheirOrder)
{
    ensureErMapperDictionary();
    // Written without a reference; the projection found in the combined header therefore comes
    // from --epsg.
    for (const char* name : {"c.ers", "a.ers", "b.ers"})
        grid(QString::fromLatin1(name), 0);
    const ProgramRun run =
        runTilvane({"c.ers", "a.ers", "b.ers", "--epsg", "28355", "--combine-multiband=out"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Combined multiband ERS written to %1\n").arg(at("out.ers")));
    // The bands keep the order of the command line, c, a, b, not the order of a folder listing.
    EXPECT_EQ(bandDescriptions(at("out.ers")), (QStringList{"c", "a", "b"}));
    EXPECT_TRUE(fileBytes(at("out.ers")).contains("Projection\t= \"MGA55\""));
    EXPECT_TRUE(readsBackAs(at("out.ers"), 28355));

    // Band labels lose what the names share.
    struct Case {
        QStringList files;
        // By default the text shared at both ends of the names is cut; with --strip-prefix only
        // the start is. "survey_ch1_depth" and "survey_ch2_depth" share "survey_ch" and "_depth",
        // so the labels are "1" and "2", or "1_depth" and "2_depth" with the option.
        bool stripPrefix;
        QStringList bands;
    } cases[] = {
        {{"TMI_east.ers", "RTP_east.ers"}, false, {"TMI", "RTP"}},
        {{"TMI_east.ers", "RTP_east.ers"}, true, {"TMI_east", "RTP_east"}},
        {{"L1000_TMI.ers", "L1000_RTP.ers"}, false, {"TMI", "RTP"}},
        {{"L1000_TMI.ers", "L1000_RTP.ers"}, true, {"TMI", "RTP"}},
        {{"survey_ch1_depth.ers", "survey_ch2_depth.ers"}, false, {"1", "2"}},
        {{"survey_ch1_depth.ers", "survey_ch2_depth.ers"}, true, {"1_depth", "2_depth"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A folder of its own for each case keeps the grids of one case out of the others and lets
        // every stack have the same name.
        const QString folder = QStringLiteral("labels%1/").arg(++n);
        QStringList arguments;
        for (const QString& file : c.files) {
            grid(folder + file);
            arguments << folder + file;
        }
        if (c.stripPrefix)
            arguments << "--strip-prefix";
        arguments << "--combine-multiband=" + at(folder + "stack");
        const ProgramRun labelled = runTilvane(arguments, dir.path());
        ASSERT_EQ(labelled.exitCode, 0) << labelled.err.toStdString();
        EXPECT_EQ(bandDescriptions(at(folder + "stack.ers")), c.bands) << c.files.join(' ').toStdString();
    }
}

// A combine named into folders that do not exist yet makes them, as a GeoTIFF export does; a
// folder that cannot be made is named.
TEST_F(TilvaneBatchProgram, CombineIntoANewFolderMakesIt)
{
    ensureErMapperDictionary();
    for (const char* name : {"a.ers", "b.ers"})
        grid(QString::fromLatin1(name), 0);
    const ProgramRun run = runTilvane({"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "sub/deeper/out"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    EXPECT_EQ(run.out, QStringLiteral("Combined multiband ERS written to %1\n").arg(at("sub/deeper/out.ers")));
    EXPECT_EQ(bandDescriptions(at("sub/deeper/out.ers")), (QStringList{"a", "b"}));
    EXPECT_TRUE(readsBackAs(at("sub/deeper/out.ers"), 28355));

    // A file where the folder would go.
    {
        // The inner block closes the file before the program runs. "plain" is then a regular file
        // where the output path needs a folder.
        QFile plain(at("plain"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly) && plain.write("a file") == 6);
    }
    const ProgramRun refused = runTilvane({"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "plain/out"}, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, QStringLiteral("Failed to combine multiband output: unable to create folder %1\n").arg(at("plain")));
    EXPECT_TRUE(QFileInfo(at("plain")).isFile());
}

// The combine reads each grid's band a block of rows at a time and writes what it wrote when it
// held whole grids: every band's values, its empty cells (its own null value or not a number) made
// the first band's, under the same header; a grid without a histogram sidecar gets the one loading
// it writes, one with a sidecar keeps it.
TEST_F(TilvaneBatchProgram, CombineWritesTheStackItWroteFromWholeGrids)
{
    constexpr int W = 37;
    constexpr int H = 23;
    // One grid without a null value, one with -9999 and one with 0. The first sets what the stack
    // keeps for band 1; the other two have their empty cells rewritten.
    const std::optional<double> nulls[] = {std::nullopt, -9999.0, 0.0};
    QList<QList<float>> sources;
    for (int k = 0; k < 3; ++k) {
        QList<double> values;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                double v = 50.0 * std::sin(x / 4.0 + k) * std::cos(y / 3.0) + k + 0.5;
                // Not-a-number is tested first, so a cell matching both patterns becomes that and
                // not the null value. The terms with k move the pattern from grid to grid.
                if ((x + 3 * y + k) % 11 == 0)
                    v = std::nan("");
                else if (nulls[k] && (x * y + k) % 7 == 0)
                    v = *nulls[k];
                values << v;
            }
        }
        const QString name = QStringLiteral("s%1.ers").arg(k);
        ASSERT_TRUE(tilvanetest::writeRaster(at(name), "ERS", W, H, values, nulls[k]));
        // Read back instead of reusing `values`, because the file holds Float32 and the expected
        // bytes must have gone through the same rounding.
        sources << bandValues(at(name), 1);
        // What loading the grid writes beside it, from a copy elsewhere.
        QDir().mkpath(at("loaded"));
        // An ER Mapper grid is two files, the .ers header and the data file of the same name
        // without it. Loading works on a copy so that the originals still have no sidecar when the
        // program reads them.
        for (const QString& file : {name, QStringLiteral("s%1").arg(k)})
            ASSERT_TRUE(QFile::copy(at(file), at("loaded/" + file)));
        // Grid 1 is given a sidecar of its own further down, so there is no generated one to
        // compare it with.
        if (k != 1) {
            grid::GridRecord record;
            QString error;
            ASSERT_TRUE(grid::loadGridFile(at("loaded/" + name), &record, &error, grid::GrdFlavor::ErMapper))
                << error.toStdString();
        }
    }
    ASSERT_TRUE(tilvanetest::writeSidecarBytes(at("s1.hst"), 1, 1.0f, 6.0f, tilvanetest::ascendingIndices(),
                                               tilvanetest::flatCounts()));
    const QByteArray ownSidecar = fileBytes(at("s1.hst"));

    const ProgramRun run =
        runTilvane({"s0.ers", "s1.ers", "s2.ers", "--epsg", "28355", "--combine-multiband=stack"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (int k = 0; k < 3; ++k) {
        // Band 1 is expected unchanged, with its not-a-number cells as they were, since its grid
        // has no null value to replace.
        QList<float> expected = sources[k];
        if (k > 0) {
            const float own = float(*nulls[k]);
            for (float& v : expected) {
                // The null value was narrowed to float above because the cells are floats; a
                // double could miss an equal cell. The finite test catches the not-a-number cells,
                // which no equality would.
                if (v == own || !std::isfinite(v))
                    v = float(grid::kMultibandEmptyValue);
            }
        }
        const QList<float> written = bandValues(at("stack.ers"), k + 1);
        ASSERT_EQ(written.size(), expected.size()) << "band " << k + 1;
        // Compared as bytes because not-a-number is unequal to itself: a value comparison would
        // fail on band 1 even when both sides are identical.
        EXPECT_EQ(std::memcmp(written.constData(), expected.constData(), size_t(expected.size()) * sizeof(float)), 0)
            << "band " << k + 1;
    }
    EXPECT_EQ(fileBytes(at("stack.ers")).toStdString(), std::string(kCombinedHeader));
    EXPECT_EQ(bandDescriptions(at("stack.ers")), (QStringList{"0", "1", "2"}));
    for (const char* name : {"s0.hst", "s2.hst"}) {
        // The emptiness check comes first, since two files that both could not be read would also
        // compare equal.
        EXPECT_FALSE(fileBytes(at(name)).isEmpty()) << name;
        EXPECT_EQ(fileBytes(at(name)), fileBytes(at(QStringLiteral("loaded/") + name))) << name;
    }
    EXPECT_EQ(fileBytes(at("s1.hst")), ownSidecar);
    // Folders are left out, so "loaded" does not appear. Hidden files are included, so leftovers
    // would. There is no stack.hst: with three bands the stack does not get the sidecar that the
    // pair below gets.
    const QStringList written = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(written, (QStringList{"s0", "s0.ers", "s0.hst", "s1", "s1.ers", "s1.hst", "s2", "s2.ers", "s2.hst",
                                    "stack", "stack.ers", "stack.ers.aux.xml"}))
        << written.join(' ').toStdString();

    // Two bands load as one grid: the stack has the histogram sidecar loading it writes.
    const ProgramRun pair = runTilvane({"s0.ers", "s2.ers", "--epsg", "28355", "--combine-multiband=pair"}, dir.path());
    ASSERT_EQ(pair.exitCode, 0) << pair.err.toStdString();
    // The stack's header, data and band names are copied away from pair.hst, so that loading the
    // copy has to write a fresh sidecar to compare with.
    for (const char* file : {"pair", "pair.ers", "pair.ers.aux.xml"})
        ASSERT_TRUE(QFile::copy(at(file), at(QStringLiteral("loaded/") + file))) << file;
    grid::GridRecord record;
    QString error;
    ASSERT_TRUE(grid::loadGridFile(at("loaded/pair.ers"), &record, &error, grid::GrdFlavor::ErMapper))
        << error.toStdString();
    EXPECT_FALSE(fileBytes(at("pair.hst")).isEmpty());
    EXPECT_EQ(fileBytes(at("pair.hst")), fileBytes(at("loaded/pair.hst")));
}

// Memory follows blocks of rows, not grids: three grids of 64 MB each stack with less than one
// grid's worth of memory above what the same run takes for small grids (a combine holding the
// grids needed several times their size).
TEST_F(TilvaneBatchProgram, CombineHoldsBlocksNotGrids)
{
    constexpr int kSmall = 64;
    // 4001 x 4001 cells of 4 bytes are about 64 MB a grid. The small runs use the same number of
    // grids and differ in size alone.
    constexpr int kLarge = 4001;
    QStringList runs[2];
    for (int s = 0; s < 2; ++s) {
        const QString folder = at(s == 0 ? QStringLiteral("small") : QStringLiteral("large"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int k = 0; k < 3; ++k) {
            const QString path = QDir(folder).filePath(QStringLiteral("g%1.ers").arg(k));
            // k is the phase, so the three grids differ and the last check can tell that band 3
            // came from g2.
            ASSERT_TRUE(writeGridByRows(path, s == 0 ? kSmall : kLarge, k));
            runs[s] << path;
        }
        runs[s] << "--combine-multiband" << QDir(folder).filePath(QStringLiteral("stack"));
    }
    long peakKb[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        const MeasuredRun run = runTilvaneMeasured(runs[s]);
        ASSERT_EQ(run.exitCode, 0) << s;
        peakKb[s] = run.peakKb;
    }
    const long gridKb = long(kLarge) * kLarge * 4 / 1024;
    std::cout << "peak resident: small grids " << peakKb[0] << " KB, large " << peakKb[1] << " KB (one grid "
              << gridKb << " KB)" << std::endl;
    // Subtracting the small run removes what the program itself and its libraries take. What is
    // left has to stay below one grid of 62531 KB.
    EXPECT_LT(peakKb[1] - peakKb[0], gridKb) << "small " << peakKb[0] << " KB, large " << peakKb[1] << " KB";
    EXPECT_TRUE(bandValues(at("large/stack.ers"), 3) == bandValues(at("large/g2.ers"), 1));
}

TEST_F(TilvaneBatchProgram, CombineRefusals)
{
    grid("a.ers");
    grid("b.ers");
    grid("d.ers", 28355, 7, 5);
    // The default grid is 12 x 9 cells and d.ers is 7 x 5, so the two cannot share one stack.
    const ProgramRun sizes = runTilvane({"a.ers", "d.ers", "--combine-multiband=bad"}, dir.path());
    EXPECT_EQ(sizes.exitCode, 1);
    EXPECT_EQ(sizes.err, "Selected grids do not share the same dimensions.\n");

    // The option takes the next argument as its name: a grid file there is never replaced.
    for (const QString& suffix : {QStringLiteral("grd"), QStringLiteral("nc")}) {
        SCOPED_TRACE(suffix.toStdString());
        const QString folder = at(suffix.toUpper());
        QDir().mkpath(folder);
        QStringList names;
        for (const char* stem : {"a", "b", "c"}) {
            // With no "=", the option swallows a.grd as its output name and leaves b.grd and c.grd
            // as the inputs. The files hold plain text, so the refusal has to come from the name,
            // and the content must survive.
            names << QString::fromLatin1(stem) + '.' + suffix;
            QFile file(folder + '/' + names.last());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("grid " + names.last().toUtf8());
        }
        const ProgramRun named = runTilvane(QStringList{"--combine-multiband"} + names, folder);
        EXPECT_EQ(named.exitCode, 1);
        EXPECT_TRUE(named.err.startsWith(QStringLiteral("Output %1 names a grid file").arg(folder + "/a." + suffix)))
            << named.err.toStdString();
        EXPECT_EQ(fileBytes(folder + "/a." + suffix), "grid a." + suffix.toUtf8());
    }

    // Every file the output writes (GDAL puts the data beside the header, named without ".ers")
    // is compared with every file of every input, links resolved; a file that is there and is
    // not an earlier combined output is never replaced.
    ASSERT_TRUE(QFile::link(at("a"), at("alias")));
    {
        QFile notes(at("notes"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("field notes");
    }
    const QByteArray header = fileBytes(at("a.ers"));
    const QByteArray data = fileBytes(at("a"));
    struct Clash {
        const char* output;
        QString err;
    };
    // Each output stands for two files, header and data. "a.ers.ers" would put its data into
    // a.ers, an input's header. "alias.ers" would write its data through the link into the input's
    // data file a. "notes" would put its data over the user's text file.
    const Clash clashes[] = {
        {"a.ers", QStringLiteral("Output %1 is one of the input grids.\n").arg(at("a.ers"))},
        {"a.ers.ers", QStringLiteral("Output %1 is one of the input grids.\n").arg(at("a.ers.ers"))},
        {"alias.ers", QStringLiteral("Output %1 is one of the input grids.\n").arg(at("alias.ers"))},
        {"notes", QStringLiteral("%1 already exists and is not part of an earlier ER Mapper grid of that name. Remove it or "
                                     "choose another name.\n")
                      .arg(at("notes"))},
    };
    for (const Clash& c : clashes) {
        SCOPED_TRACE(c.output);
        const ProgramRun input = runTilvane({"a.ers", "b.ers", "--combine-multiband", c.output}, dir.path());
        EXPECT_EQ(input.exitCode, 1);
        EXPECT_EQ(input.err, c.err);
        EXPECT_EQ(fileBytes(at("a.ers")), header);
        EXPECT_EQ(fileBytes(at("a")), data);
        EXPECT_EQ(fileBytes(at("notes")), "field notes");
    }
    // An earlier combined output of that name is replaced.
    for (int run = 0; run < 2; ++run) {
        // The first pass creates the stack and the second meets it as an earlier combined output,
        // so both have to succeed.
        const ProgramRun again = runTilvane({"a.ers", "b.ers", "--combine-multiband", "notes2"}, dir.path());
        EXPECT_EQ(again.exitCode, 0) << run << again.err.toStdString();
    }

    // Without a reference anywhere the run ends instead of asking in a dialog.
    QDir().mkpath(at("N"));
    // Folder N holds nothing but grids without a reference, so no neighbour can supply one and the
    // run has to ask for --epsg.
    grid("N/p.ers", 0);
    grid("N/q.ers", 0);
    const ProgramRun unreferenced = runTilvane({"p.ers", "q.ers", "--combine-multiband=pq"}, at("N"));
    EXPECT_EQ(unreferenced.exitCode, 1);
    EXPECT_EQ(unreferenced.err, "No coordinate reference: pass --epsg CODE.\n");
    EXPECT_FALSE(QFileInfo::exists(at("N/pq.ers")));
}

// Before a combine a grid is read only as far as its first value to show; the write then reads it
// whole. A grid with no value anywhere, and one whose rows past the first blocks cannot be read,
// each end the run naming the grid, and nothing of the stack is left.
TEST_F(TilvaneBatchProgram, ACombineOfAGridWithNothingToShowOrUnreadablePartWayWritesNothing)
{
    // Wide enough that the combine reads these grids in two blocks of rows (4 MB each).
    constexpr int W = 2048;
    constexpr int H = 600;
    // A row takes 2048 x 4 = 8192 bytes, so 4 MB hold 512 rows. The 600 rows split into 512 and
    // 88, and row 560 lies in the second block, after the first has been read successfully.
    constexpr int kCutRow = 560;
    GDALAllRegister();
    const auto write = [&](const QString& name, bool empty, bool rowStrips) {
        GDALDatasetH source = GDALCreate(GDALGetDriverByName("MEM"), "", W, H, 1, GDT_Float32, nullptr);
        double transform[6] = {500000.0, 10.0, 0.0, 7000000.0, 0.0, -10.0};
        GDALSetGeoTransform(source, transform);
        GDALSetRasterNoDataValue(GDALGetRasterBand(source, 1), -9999.0);
        QList<float> values(qsizetype(W) * H);
        // The empty grid mixes the declared null value with not-a-number in every fifth cell, so
        // both kinds of empty cell have to be recognised before it counts as having nothing to
        // show.
        for (qsizetype i = 0; i < values.size(); ++i)
            values[i] = empty ? (i % 5 == 0 ? std::nanf("") : -9999.0f) : float(std::sin(double(i) / 97.0) * 50.0);
        bool ok = GDALRasterIO(GDALGetRasterBand(source, 1), GF_Write, 0, 0, W, H, values.data(), W, H, GDT_Float32, 0,
                               0)
                  == CE_None;
        // One row per strip makes the row number the strip number, so a chosen row can be found
        // and damaged alone. Compression makes the strip undecodable once its bytes are zeroed; in
        // an uncompressed file zeros would just be values.
        const char* stripOptions[] = {"COMPRESS=DEFLATE", "BLOCKYSIZE=1", nullptr};
        GDALDatasetH copy = ok ? GDALCreateCopy(GDALGetDriverByName("GTiff"), at(name).toUtf8().constData(), source,
                                                FALSE, rowStrips ? const_cast<char**>(stripOptions) : nullptr, nullptr,
                                                nullptr)
                               : nullptr;
        if (copy)
            GDALClose(copy);
        GDALClose(source);
        return copy != nullptr;
    };
    ASSERT_TRUE(write("a.tif", false, false));
    ASSERT_TRUE(write("empty.tif", true, false));
    ASSERT_TRUE(write("cut.tif", false, true));
    // One strip far into the grid made undecodable; the rows before it read as they were.
    {
        GDALDatasetH ds = GDALOpen(at("cut.tif").toUtf8().constData(), GA_ReadOnly);
        ASSERT_NE(ds, nullptr);
        const QString row = QString::number(kCutRow);
        // GDAL's TIFF metadata names blocks by column and then row, so column 0 with row 560 is
        // the strip wanted. An absent item would give 0, which the checks below reject.
        const qint64 offset =
            QByteArray(GDALGetMetadataItem(GDALGetRasterBand(ds, 1), ("BLOCK_OFFSET_0_" + row).toUtf8(), "TIFF"))
                .toLongLong();
        const qint64 size =
            QByteArray(GDALGetMetadataItem(GDALGetRasterBand(ds, 1), ("BLOCK_SIZE_0_" + row).toUtf8(), "TIFF"))
                .toLongLong();
        // The dataset is closed before the file is changed underneath it.
        GDALClose(ds);
        ASSERT_GT(offset, 0);
        ASSERT_GT(size, 0);
        QFile file(at("cut.tif"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(offset));
        // Exactly the strip's own length is overwritten, so the file keeps its size and the
        // recorded offsets of the other strips still hold.
        ASSERT_EQ(file.write(QByteArray(size, '\0')), size);
    }
    // Confirms that the damage works: a read of the whole band has to fail, and bandValues then
    // returns an empty list.
    ASSERT_EQ(bandValues(at("cut.tif"), 1), QList<float>());
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);

    struct Case {
        const char* grid;
        QString err;
    } cases[] = {
        {"empty.tif", QStringLiteral("empty is not loaded: Raster has no finite values to render\n")},
        {"cut.tif", QStringLiteral("cut is not loaded: Failed to read raster band values\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        const ProgramRun run =
            runTilvane({"a.tif", QString::fromLatin1(c.grid), "--epsg", "28355", "--combine-multiband=stack"}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        // After what GDAL says of the damage.
        EXPECT_TRUE(run.err.endsWith(c.err)) << run.err.toStdString();
        // This listing includes folders, while the earlier one holds files alone. Equality
        // therefore also shows that no new folder was left behind.
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                                                      QDir::Name);
        // Loading a grid may leave its histogram sidecar beside it even when the combine fails, so
        // those files do not count as part of the stack.
        left.removeIf([](const QString& name) { return name.endsWith(QLatin1String(".hst")); });
        EXPECT_EQ(left, before) << left.join(' ').toStdString();
    }
}

TEST_F(TilvaneBatchProgram, SectionSpecificationsOfTheDisplayedGrids)
{
    grid("a.ers");
    // The index is refused before any section file is written, as the absent list file shows.
    const ProgramRun preset = runTilvane({"a.ers", "--ip-preset-index", "9", "--export-sct"}, dir.path());
    EXPECT_EQ(preset.exitCode, 1);
    EXPECT_EQ(preset.err, "IP preset index 9 is out of range (1-1)\n");
    EXPECT_FALSE(QFileInfo::exists(at("section_grids.lst")));

    const ProgramRun run = runTilvane({"a.ers", "--export-sct"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("Exported 1 displayed grid(s) to .sct in %1").arg(dir.path()));
    EXPECT_EQ(lines.value(1), QStringLiteral("Section list: %1").arg(at("section_grids.lst")));
    // The log's name goes on with a part that varies from run to run, so just its beginning is
    // compared.
    EXPECT_TRUE(lines.value(2).startsWith(QStringLiteral("Log: %1/export_sct_").arg(dir.path())));
    EXPECT_TRUE(QFileInfo(at("section_grids.lst")).isFile());
    EXPECT_TRUE(QFileInfo(at("a.sct")).isFile());

    // A folder opens with its first grid shown, and that is the grid exported, as the usage says.
    grid("F/m.ers");
    grid("F/n.ers");
    // The run starts in the parent folder, but the files go into F, beside the grid shown there.
    // n.ers is listed without being displayed and gets no .sct.
    const ProgramRun folder = runTilvane({at("F"), "--export-sct"}, dir.path());
    ASSERT_EQ(folder.exitCode, 0) << folder.err.toStdString();
    EXPECT_TRUE(folder.out.startsWith(QStringLiteral("Exported 1 displayed grid(s) to .sct in %1\n").arg(at("F"))))
        << folder.out.toStdString();
    EXPECT_TRUE(QFileInfo(at("F/m.sct")).isFile());
    EXPECT_FALSE(QFileInfo::exists(at("F/n.sct")));
}

TEST_F(TilvaneBatchProgram, SectionSpecificationsOfEveryNamedGridOrAFailure)
{
    grid("a.ers");
    grid("c.ers", 28355, 12, 9, 1.0);
    grid("d.ers", 28355, 12, 9, 2.0);
    const ProgramRun named = runTilvane({"c.ers", "a.ers", "--export-sct"}, dir.path());
    ASSERT_EQ(named.exitCode, 0) << named.err.toStdString();
    EXPECT_TRUE(named.out.startsWith(QStringLiteral("Exported 2 displayed grid(s) to .sct in %1\n").arg(dir.path())))
        << named.out.toStdString();
    EXPECT_TRUE(QFileInfo(at("a.sct")).isFile());
    EXPECT_TRUE(QFileInfo(at("c.sct")).isFile());
    // d.ers lies in the same folder but was not named, so it must not be exported with the others.
    EXPECT_FALSE(QFileInfo::exists(at("d.sct")));

    QFile broken(at("b.ers"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a grid\n");
    broken.close();
    const ProgramRun partial = runTilvane({"b.ers", "d.ers", "--export-sct"}, dir.path());
    // One failure makes the exit code 1 but does not hold back d.sct. The warning with the grid's
    // name goes to standard output, the closing count to standard error.
    EXPECT_EQ(partial.exitCode, 1);
    EXPECT_TRUE(partial.out.startsWith(QStringLiteral("Exported 1 displayed grid(s) to .sct in %1\n").arg(dir.path())))
        << partial.out.toStdString();
    EXPECT_TRUE(partial.out.contains(QStringLiteral("Warning: b: "))) << partial.out.toStdString();
    EXPECT_TRUE(partial.err.endsWith(QStringLiteral("1 of 2 displayed grid(s) could not be exported\n")))
        << partial.err.toStdString();
    EXPECT_TRUE(QFileInfo(at("d.sct")).isFile());
}

// Every band of a raster as bytes, row by row; empty when unreadable.
QByteArray rasterBytes(const QString& path)
{
    QByteArray bytes;
    GDALDatasetH ds = GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly);
    if (!ds)
        return bytes;
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    for (int b = 1; b <= GDALGetRasterCount(ds); ++b) {
        QByteArray band(qsizetype(w) * h, '\0');
        if (GDALRasterIO(GDALGetRasterBand(ds, b), GF_Read, 0, 0, w, h, band.data(), w, h, GDT_Byte, 0, 0) != CE_None)
            band.clear();
        bytes += band;
    }
    GDALClose(ds);
    return bytes;
}

TEST_F(TilvaneBatchProgram, AnErMapperHeaderThatDoesNotDescribeItsDataIsRefusedByTheCombineAndTheExport)
{
    GDALAllRegister();
    // The grid as its own header describes it, exported once for the picture it makes.
    const QString pristine = testsupport::writeErsCase(at("pristine"), QStringLiteral("a"), {});
    // The picture serves as the yardstick for cases in the table below whose header still
    // describes the data. It must not be empty, or a failed read would match another failed read.
    const ProgramRun reference = runTilvane({"a.ers", "--export-geotiff=a.tif"}, at("pristine"));
    ASSERT_EQ(reference.exitCode, 0) << reference.err.toStdString();
    const QByteArray picture = rasterBytes(at("pristine/a.tif"));
    ASSERT_FALSE(picture.isEmpty());

    int row = 0;
    // The table holds two kinds of case. An empty `field` marks a header the program has to accept
    // with unchanged results; otherwise the field and the refusal text have to appear in the
    // combine's error.
    for (const testsupport::ErsCase& c : testsupport::damagedErsCases()) {
        SCOPED_TRACE(c.name);
        const QString folder = at(QStringLiteral("case%1").arg(row++));
        const QString damaged = testsupport::writeErsCase(folder, QStringLiteral("a"), c);
        // The partner grid b is undamaged, so a refusal of the combine can come from a alone.
        ASSERT_FALSE(testsupport::writeErsCase(folder, QStringLiteral("b"), {}).isEmpty());
        const ProgramRun combine = runTilvane({"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "c"}, folder);
        const ProgramRun exported = runTilvane({"a.ers", "--epsg", "28355", "--export-geotiff=a.tif"}, folder);
        if (!c.field.isEmpty()) {
            // Without a code the file's fault comes first, not a request for a reference.
            const ProgramRun uncoded = runTilvane({"a.ers", "b.ers", "--combine-multiband", "c"}, folder);
            EXPECT_EQ(uncoded.exitCode, 1);
            // Equal error texts with and without --epsg show that the header is judged before the
            // question of a reference arises.
            EXPECT_EQ(uncoded.err, combine.err);
            for (const ProgramRun* run : {&combine, &exported})
                EXPECT_FALSE(run->err.contains(QStringLiteral("Unable to open raster with GDAL"))) << run->err.toStdString();
        }
        if (c.field.isEmpty()) {
            ASSERT_EQ(combine.exitCode, 0) << combine.err.toStdString();
            // Success alone would not do: the first band has to hold the expected values and the
            // export the same picture as the undamaged grid.
            EXPECT_EQ(bandValues(folder + "/c.ers", 1), testsupport::ersGridValues());
            ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
            EXPECT_EQ(rasterBytes(folder + "/a.tif"), picture);
            continue;
        }
        const QString refusal = damaged + QStringLiteral(" does not describe its data: ");
        EXPECT_EQ(combine.exitCode, 1);
        EXPECT_TRUE(combine.err.contains(refusal) && combine.err.contains(c.refusal)) << combine.err.toStdString();
        EXPECT_TRUE(combine.err.contains(c.field)) << combine.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + "/c.ers"));
        EXPECT_EQ(exported.exitCode, 1);
        EXPECT_TRUE(exported.err.contains(refusal) && exported.err.contains(c.refusal)) << exported.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + "/a.tif"));
    }
}

// The grid's place as GDAL reads it, or none.
std::optional<std::array<double, 6>> placeOf(const QString& path)
{
    std::optional<std::array<double, 6>> place;
    GDALDatasetH ds = GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly);
    if (!ds)
        return place;
    std::array<double, 6> gt{};
    // GDAL fills in a default transform and reports failure when a raster has no place. Going by
    // the return code keeps such a raster apart from one placed at exactly those numbers.
    if (GDALGetGeoTransform(ds, gt.data()) == CE_None)
        place = gt;
    GDALClose(ds);
    return place;
}

TEST_F(TilvaneBatchProgram, HeaderFormsOtherProgramsWriteAreExportedAndCombinedAsGdalReadsThem)
{
    GDALAllRegister();
    int row = 0;
    for (const testsupport::ErsCase& c : testsupport::ersHeaderForms()) {
        SCOPED_TRACE(c.name);
        const QString folder = at(QStringLiteral("form%1").arg(row++));
        const QString header = testsupport::writeErsCase(folder, QStringLiteral("a"), c);
        // Both grids take the same header form, so both bands of the stack are expected to hold
        // the same values.
        ASSERT_FALSE(testsupport::writeErsCase(folder, QStringLiteral("b"), c).isEmpty());
        const testsupport::GdalErsReading gdal = testsupport::gdalErsReading(header);
        ASSERT_TRUE(gdal.opened);
        // GDAL's own reading of the header, as a GeoTIFF: the export of the form must be its export.
        const QString reference = folder + QStringLiteral("/reference/r.tif");
        QDir().mkpath(QFileInfo(reference).absolutePath());
        {
            // Restricting the open to the ERS driver makes sure that the reference is that
            // driver's reading of the header and no other's.
            const char* const drivers[] = {"ERS", nullptr};
            GDALDatasetH source =
                GDALOpenEx(QFile::encodeName(header).constData(), GDAL_OF_RASTER, drivers, nullptr, nullptr);
            ASSERT_NE(source, nullptr);
            GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName("GTiff"), QFile::encodeName(reference).constData(),
                                               source, FALSE, nullptr, nullptr, nullptr);
            ASSERT_NE(copy, nullptr);
            // The copy has to be closed, and so written out, before the program opens r.tif in the
            // next step.
            GDALClose(copy);
            GDALClose(source);
        }
        const ProgramRun referenceExport =
            runTilvane({"r.tif", "--epsg", "28355", "--export-geotiff=out.tif"}, folder + QStringLiteral("/reference"));
        ASSERT_EQ(referenceExport.exitCode, 0) << referenceExport.err.toStdString();

        const ProgramRun exported = runTilvane({"a.ers", "--epsg", "28355", "--export-geotiff=a.tif"}, folder);
        ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        // Both exports go through the same program and options, so a difference can come only from
        // how the two inputs were read.
        EXPECT_EQ(rasterBytes(folder + "/a.tif"), rasterBytes(folder + "/reference/out.tif"));
        EXPECT_EQ(placeOf(folder + "/a.tif"), placeOf(folder + "/reference/out.tif"));

        const ProgramRun combine = runTilvane({"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "c"}, folder);
        ASSERT_EQ(combine.exitCode, 0) << combine.err.toStdString();
        EXPECT_EQ(bandValues(folder + "/c.ers", 1), gdal.values);
        EXPECT_EQ(bandValues(folder + "/c.ers", 2), gdal.values);
        // A grid of no place is combined in cells (the suite's reading of one); the header
        // keeps its angles to a few digits.
        const std::optional<std::array<double, 6>> combined = placeOf(folder + "/c.ers");
        ASSERT_TRUE(combined.has_value());
        // Without a place the grid is measured in cells from its lower left corner. A grid of 5
        // rows would have its top edge at 5 and its bottom at 0, with cells of 1 by -1.
        const std::array<double, 6> expected =
            gdal.placed ? gdal.geoTransform : std::array<double, 6>{0.0, 1.0, 0.0, double(gdal.rows), 0.0, -1.0};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR((*combined)[i], expected[i], 1e-9) << i;
    }
}

// Runs the program with a bound: a run that waits on a pipe is killed at the bound and fails.
ProgramRun runTilvaneBounded(const QStringList& arguments, const QString& folder, qint64* elapsedMs)
{
    // The display variables are removed, so the run cannot lean on the display of the machine the
    // tests run on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(TILVANE_PROGRAM), arguments);
    ProgramRun run;
    // Twenty seconds is the bound. While it waits, QProcess goes on collecting the child's output,
    // so a talkative run does not stall on a full pipe.
    const bool ended = process.waitForFinished(20000);
    *elapsedMs = timer.elapsed();
    if (!ended) {
        process.kill();
        // A second, shorter wait lets the killed process end before the QProcess object is
        // destroyed.
        process.waitForFinished(5000);
        return run;
    }
    // A crash leaves no meaningful exit code and is turned into -1, so it cannot pass for the
    // expected 1 of an orderly refusal.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST_F(TilvaneBatchProgram, ADataFileOnAPipeIsRefusedOnEveryRoadWithoutBeingOpened)
{
    const QString folder = at("piped");
    const QString header = testsupport::writeErsCase(folder, QStringLiteral("a"), {});
    ASSERT_FALSE(testsupport::writeErsCase(folder, QStringLiteral("b"), {}).isEmpty());
    // The data file is swapped for a FIFO of the same name while the header stays intact, so the
    // header alone gives no sign of trouble.
    ASSERT_TRUE(QFile::remove(folder + "/a"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/a").constData(), 0600), 0);
    const QString refusal =
        header + QStringLiteral(" does not describe its data: its data file %1 is not a regular file.").arg(folder + "/a");
    // Each entry is one way into the program, with a file that would appear if the run got
    // through. The table is used twice, for the data file and again for the companion files.
    const struct Road {
        const char* name;
        QStringList arguments;
        const char* written;
    } roads[] = {
        {"export", {"a.ers", "--export-geotiff=x.tif"}, "x.tif"},
        {"combine", {"a.ers", "b.ers", "--combine-multiband", "stk"}, "stk.ers"},
        {"combine with a code", {"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "stk"}, "stk.ers"},
        {"section specification", {"a.ers", "--export-sct"}, "a.sct"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        testsupport::FifoRescue rescue(folder + "/a");
        qint64 elapsed = 0;
        const ProgramRun run = runTilvaneBounded(road.arguments, folder, &elapsed);
        // Exit code 1 alone would not show that the pipe was left alone. This check demands that
        // nothing came to read from it.
        EXPECT_FALSE(rescue.readerCameBy());
        EXPECT_EQ(run.exitCode, 1) << "ended after " << elapsed << " ms";
        EXPECT_TRUE(run.err.contains(refusal)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + "/" + road.written));
    }

    // The companions GDAL looks for beside any grid (.aux by two names, overviews, mask) on a pipe.
    const QString beside = at("companions");
    const QString grid = testsupport::writeErsCase(beside, QStringLiteral("a"), {});
    ASSERT_FALSE(testsupport::writeErsCase(beside, QStringLiteral("b"), {}).isEmpty());
    // One companion at a time, removed again before the next, so the refusal has to name exactly
    // the FIFO in place. The names differ in case as well, since both spellings are expected to be
    // noticed.
    for (const char* companion : {"a.aux", "a.ers.aux", "a.ers.ovr", "a.ers.OVR", "a.ers.msk", "a.ers.MSK"}) {
        SCOPED_TRACE(companion);
        const QString fifo = beside + "/" + companion;
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        {
            // The inner block ends the rescue before the FIFO is deleted below.
            testsupport::FifoRescue rescue(fifo);
            for (const Road& road : roads) {
                SCOPED_TRACE(road.name);
                qint64 elapsed = 0;
                const ProgramRun run = runTilvaneBounded(road.arguments, beside, &elapsed);
                EXPECT_EQ(run.exitCode, 1) << "ended after " << elapsed << " ms";
                EXPECT_TRUE(run.err.contains(
                    grid + QStringLiteral(" is not read: its companion file %1 is not a regular file.").arg(fifo)))
                    << run.err.toStdString();
                EXPECT_FALSE(QFileInfo::exists(beside + "/" + road.written));
            }
            EXPECT_FALSE(rescue.readerCameBy());
        }
        ASSERT_TRUE(QFile::remove(fifo));
    }

    // An earlier combine's output whose data file is now a pipe is not taken for that combine's.
    const QString stack = at("stack");
    ASSERT_FALSE(testsupport::writeErsCase(stack, QStringLiteral("a"), {}).isEmpty());
    ASSERT_FALSE(testsupport::writeErsCase(stack, QStringLiteral("b"), {}).isEmpty());
    // Writes a complete ER Mapper grid as "stk", which then loses its data file to a FIFO. Its
    // header still looks like an earlier output, so the decision has to take the data file into
    // account.
    ASSERT_FALSE(testsupport::writeErsCase(stack, QStringLiteral("stk"), {}).isEmpty());
    ASSERT_TRUE(QFile::remove(stack + "/stk"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(stack + "/stk").constData(), 0600), 0);
    testsupport::FifoRescue rescue(stack + "/stk");
    qint64 elapsed = 0;
    const ProgramRun run = runTilvaneBounded({"a.ers", "b.ers", "--epsg", "28355", "--combine-multiband", "stk"}, stack,
                                             &elapsed);
    EXPECT_FALSE(rescue.readerCameBy());
    EXPECT_EQ(run.exitCode, 1) << "ended after " << elapsed << " ms";
    EXPECT_TRUE(run.err.contains(stack + "/stk.ers already exists and is not part of an earlier ER Mapper grid"))
        << run.err.toStdString();
}

TEST_F(TilvaneBatchProgram, AnOutputOutsideTheGridsFolderIsNamedWithoutDotDot)
{
    grid("grids/a.ers");
    // Relative to the grid's folder: "../out.tif" is beside that folder.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("out.tif")).constData(), 0600), 0);
    // "../out.tif" counts from the folder "grids" and so lands in the temporary folder itself.
    // Counted from the run's folder it would lie outside of it.
    const ProgramRun refused = runTilvane({"grids/a.ers", "--export-geotiff=../out.tif"}, dir.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, QStringLiteral("Not a regular file (a FIFO): %1\n").arg(at("out.tif")));
    // With the FIFO gone the same command has to succeed, which shows that the pipe and not the
    // path caused the refusal.
    ASSERT_TRUE(QFile::remove(at("out.tif")));
    const ProgramRun written = runTilvane({"grids/a.ers", "--export-geotiff=../out.tif"}, dir.path());
    EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
    EXPECT_EQ(written.out, QStringLiteral("Exported 1 GeoTIFF file(s):\n%1\n").arg(at("out.tif")));
}

// A station table that gives the section no direction, or places it off every map, is refused as
// an empty one is, saying why; nothing is written for that grid and the run fails.
TEST_F(TilvaneBatchProgram, AStationTableWithoutADirectionIsRefusedNamingWhy)
{
    const struct {
        const char* name;
        // Goes into a.stn unchanged. Some tables start with a heading line and some with numbers,
        // so both forms get read.
        QByteArray table;
        QString reason;  // empty: the section is written
    } cases[] = {
        {"two stations", "Stn East North\n100 5000 7000\n200 5100 7000\n", QString()},
        {"empty", "Stn East North\nno numbers\n", QStringLiteral("no numeric station/east/north rows found")},
        {"one row", "Stn East North\n100 5000 7000\n",
         QStringLiteral("only one station (100) found; a section's direction needs two stations")},
        {"one station repeated", "100 5000 7000\n100 5000 7000\n100 5000 7000\n",
         QStringLiteral("only one station (100) found; a section's direction needs two stations")},
        {"every station at one place", "100 5000 7000\n200 5000 7000\n300 5000 7000\n",
         QStringLiteral("every station is at one place (5000, 7000); a section's direction needs two places")},
        {"an east past every map", "100 5000 7000\n200 1e308 7000\n",
         QStringLiteral("station 200 has east 1e+308, beyond any map coordinate")},
        {"a north past every map", "100 5000 -1e12\n200 5100 7000\n",
         QStringLiteral("station 100 has north -1000000000000, beyond any map coordinate")},
    };
    int row = 0;
    // Between them the tables cover no rows, one station, the same station three times, different
    // stations at one place, and coordinates too large for a map. Repeating a row does not add a
    // station, so three equal rows still count as one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("case%1").arg(row++);
        grid(folder + QStringLiteral("/a.ers"));
        QFile stn(at(folder + QStringLiteral("/a.stn")));
        ASSERT_TRUE(stn.open(QIODevice::WriteOnly));
        stn.write(c.table);
        stn.close();
        const ProgramRun run = runTilvane({"a.ers", "--export-sct"}, at(folder));
        const QString sct = at(folder + QStringLiteral("/a.sct"));
        if (c.reason.isEmpty()) {
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            QFile written(sct);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            // Takes the eighth line of the section file and folds its spacing, so that the fields
            // can be counted. The stations go from (5000, 7000) to (5100, 7000), due east, so the
            // fifth field is the bearing 90.
            const QStringList geometry = QString::fromUtf8(written.readAll()).split('\n').value(7).simplified().split(' ');
            EXPECT_EQ(geometry.value(4), QStringLiteral("90")) << geometry.join(' ').toStdString();
            continue;
        }
        EXPECT_EQ(run.exitCode, 1);
        // The reason follows the station file's name in brackets, so the user learns which file to
        // look at and why.
        EXPECT_TRUE(run.err.contains(
            QStringLiteral("Warning: a: unable to map station->east/north from a.stn (%1)\n").arg(c.reason)))
            << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(sct));
    }
}

TEST_F(TilvaneBatchProgram, AStationFileThatIsAFifoIsNamedNotWaitedOn)
{
    grid("grids/a.ers");
    // A FIFO without a writer would block a plain open for reading. The run has to recognise it
    // first and report it like any other unusable station table.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("grids/a.stn")).constData(), 0600), 0);
    const ProgramRun run = runTilvane({"grids/a.ers", "--export-sct"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("a: unable to map station->east/north from a.stn (Failed to open %1: not "
                                                "a regular file)")
                                     .arg(at("grids/a.stn"))))
        << run.err.toStdString();
}

}  // namespace
