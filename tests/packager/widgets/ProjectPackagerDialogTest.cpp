/*
 * Drives the project packager dialog through its widgets and checks the preview, the message boxes
 * and the files left on disk. A test writes files under `outside` and `project`, links them by
 * path in the project's settings, and then constructs the dialog, whose constructor already fills
 * the preview. Widgets are found by object name, so those names tie the tests to the dialog.
 * `package()` does not return until its boxes are answered, so scripted answers are armed before
 * that call. Those answers and the save-file chooser live outside the dialog, and the fixture
 * clears both after each test.
 */
#include "PackagerFixture.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "grid/GridWriters.h"
#include "packager/widgets/ProjectPackagerDialog.h"
#include "common/MessageBoxButtons.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <array>
#include <functional>

#include <sys/stat.h>
#include <memory>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <ogr_api.h>
#include <gdal.h>
#include <QJsonObject>
#include <QJsonDocument>
#include <QJsonArray>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

namespace packagertest {

// Answers each message box that comes up, in order; other modal windows (the progress window)
// are passed over.
inline void answerMessageBoxes(std::vector<std::function<void(QMessageBox*)>> steps)
{
    // The callback runs after this function has returned, so the steps and the position live on
    // the heap. Copies of the callback share one position and cannot replay a step. At least one
    // step is needed, because the first box is looked up before the count is compared.
    auto shared = std::make_shared<std::vector<std::function<void(QMessageBox*)>>>(std::move(steps));
    auto index = std::make_shared<size_t>(0);
    testsupport::onModals([shared, index](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A box can still be open when the callback runs again. The dynamic property marks it as
        // handled, so it does not use up the step meant for the next box. An unset property reads
        // as false.
        if (!box || box->property("answered").toBool())
            return false;
        // Marked before the step runs, and the index also moves on before the step's body starts,
        // so a nested call would find both up to date.
        box->setProperty("answered", true);
        (*shared)[(*index)++](box);
        // True once the last step has run. With two steps, the first box leaves the index at 1 and
        // gives false, the second leaves it at 2 and gives true.
        return *index >= shared->size();
    });
}

}  // namespace packagertest

using packagertest::PackagerTest;
using ui::ProjectPackagerDialog;

namespace {

// Adds widget and row lookup to the packager fixture, along with a standard set of linked files
// that many of the tests start from.
class PackagerDialogTest : public PackagerTest {
protected:
    void TearDown() override
    {
        // Steps capture locals of the test body by reference. Any left unused must not answer a
        // box in a later test, when those locals are gone.
        testsupport::disarmModalSteps();
        // The chooser is set through a static function and so is not tied to one dialog; left in
        // place it would carry over into the next test.
        ProjectPackagerDialog::setSaveFileChooser({});
    }
    // Gives null when no descendant has both this object name and this type. Callers mostly use
    // the result unchecked, so a renamed widget has to be renamed here too.
    template <typename T>
    static T* child(QWidget& dialog, const char* name)
    {
        return dialog.findChild<T*>(QString::fromLatin1(name));
    }
    // Matches by prefix, because the first column may carry a suffix: "grid.tif" finds "grid.tif
    // (2 sidecars)". The comparison is case-sensitive, the first match in tree order wins, and a
    // file that is not listed gives null.
    static QTreeWidgetItem* row(QWidget& dialog, const QString& file)
    {
        QTreeWidget* files = child<QTreeWidget>(dialog, "packageFiles");
        for (int i = 0; i < files->topLevelItemCount(); ++i)
            if (files->topLevelItem(i)->text(0).startsWith(file))
                return files->topLevelItem(i);
        return nullptr;
    }
    // A grid with two sidecars outside, a missing shapefile, and a file inside the project.
    void linkTypicalFiles()
    {
        packagertest::writeGeoTiff(outside + "/grid.tif", true);
        packagertest::writeFile(outside + "/grid.tif.aux.xml", "<PAMDataset/>");
        packagertest::writeFile(project + "/palette.lut", "0 0 0 0\n");
        // Grids are linked in two steps: `gridRecords` lists the ids, and each id names the group
        // holding its path. The folder of boundary.shp is not created, so that file exists as a
        // setting alone.
        writeIni({{"project/gridRecords", QStringList{"g1"}},
                  {"grid/g1/path", outside + "/grid.tif"},
                  {"planMap/boundaryPath", outside + "/missing/boundary.shp"},
                  {"section/colourLutPath", project + "/palette.lut"}});
    }
};

// One row for each outcome in copy mode: a file to copy, a file that is missing, and a file that
// needs no copy. The rows are read before `show()`, which serves the screenshot.
TEST_F(PackagerDialogTest, FirstPreviewShowsCopyModeRows)
{
    linkTypicalFiles();
    ProjectPackagerDialog dialog(io, {project});
    EXPECT_EQ(dialog.windowTitle(), "Project Packager");
    QTreeWidgetItem* grid = row(dialog, "grid.tif");
    ASSERT_NE(grid, nullptr);
    // Column 0 is the name with its sidecar count, column 2 the status and column 3 the
    // destination folder relative to the project.
    EXPECT_EQ(grid->text(0), "grid.tif (2 sidecars)");
    EXPECT_EQ(grid->text(2), "Ready to copy");
    EXPECT_EQ(grid->text(3), "External/Grid");
    QTreeWidgetItem* shapefile = row(dialog, "boundary.shp");
    ASSERT_NE(shapefile, nullptr);
    EXPECT_EQ(shapefile->text(2), "Unavailable");
    EXPECT_EQ(shapefile->text(3), "Not copied");
    QTreeWidgetItem* inside = row(dialog, "palette.lut");
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->text(2), "In project");
    EXPECT_EQ(inside->text(3), "Unchanged");
    QLabel* summary = child<QLabel>(dialog, "packageSummary");
    // The two counts measure different things. The linked items are the grid, the shapefile and
    // the palette, which makes 3. The files to copy are grid.tif and its 2 sidecars, also 3; the
    // missing shapefile and the palette inside the project add nothing.
    EXPECT_TRUE(summary->text().startsWith("3 linked items; 3 external files including sidecars to copy"));
    EXPECT_TRUE(summary->text().endsWith("1 unavailable items will not be copied and their references will be removed."));
    EXPECT_TRUE(child<QPushButton>(dialog, "packageButton")->isEnabled());
    dialog.show();
    testsupport::saveScreenshot(&dialog, "packager-copy-mode");
}

// The button is off for two separate reasons: first there is nothing to copy, then there is work
// but also an error.
TEST_F(PackagerDialogTest, PackageButtonNeedsWorkAndNoErrors)
{
    writeIni({{"section/comment", "nothing linked"}});
    {
        ProjectPackagerDialog dialog(io, {project});
        EXPECT_FALSE(child<QPushButton>(dialog, "packageButton")->isEnabled());
        EXPECT_TRUE(child<QLabel>(dialog, "packageSummary")->text().endsWith("\nNo external files need packaging."));
    }
    linkTypicalFiles();
    // Copy mode places files under External, so a folder of that name, even an empty one, counts
    // as an existing destination and blocks the run.
    QDir().mkpath(project + "/External");
    ProjectPackagerDialog dialog(io, {project});
    EXPECT_FALSE(child<QPushButton>(dialog, "packageButton")->isEnabled());
    EXPECT_TRUE(child<QLabel>(dialog, "packageSummary")->text().contains("Destination already exists; choose a new folder: "));
}

// The label shows the first 5 of the 7 errors and counts the remaining 7 - 5 = 2, while its
// tooltip keeps all 7.
TEST_F(PackagerDialogTest, SevenErrorsShowFiveAndACount)
{
    std::initializer_list<std::pair<QString, QVariant>> none{};
    (void)none;
    QSettings ini(project + "/tessaron.ini", QSettings::IniFormat);
    for (int i = 1; i <= 7; ++i) {
        const QString gpkg = outside + QStringLiteral("/design%1.gpkg").arg(i);
        packagertest::writeFile(gpkg, "db");
        // SQLite keeps its write-ahead log under the database name plus "-wal". The file is empty
        // here, so its presence is enough to raise the error. Each pass of the loop gives one
        // error, from design1.gpkg to design7.gpkg.
        packagertest::writeFile(gpkg + "-wal", "");
        ini.setValue(QStringLiteral("drilling%1/designGeoPackage").arg(i), gpkg);
    }
    // Writes the values to disk now. Otherwise they could stay pending while the dialog reads the
    // project, as `ini` outlives the dialog.
    ini.sync();
    io.setProjectFolder(project);
    ProjectPackagerDialog dialog(io, {project});
    QLabel* summary = child<QLabel>(dialog, "packageSummary");
    EXPECT_EQ(summary->text().count("GeoPackage has SQLite journal/locking files"), 5);
    EXPECT_TRUE(summary->text().contains("\n2 more errors; see the file status tooltips."));
    EXPECT_EQ(summary->toolTip().count("GeoPackage has SQLite journal/locking files"), 7);
}

TEST_F(PackagerDialogTest, ZipNameFollowsTheSubsampleStep)
{
    // A step above 1 puts "-subsample-N" before the extension, or replaces the number already
    // there and keeps what follows it: 5 becomes 10 and the trailing "-2" stays. Step 1 takes the
    // marker out. A name without .zip gains it, and a blank name comes back unchanged.
    const struct {
        const char* path;
        int step;
        const char* expected;
    } cases[] = {
        {"/d/survey.zip", 10, "/d/survey-subsample-10.zip"},
        {"/d/survey-subsample-5-2.zip", 10, "/d/survey-subsample-10-2.zip"},
        {"/d/survey-subsample-5-2.zip", 1, "/d/survey-2.zip"},
        {"/d/survey", 3, "/d/survey-subsample-3.zip"},
        {"  ", 3, "  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectPackagerDialog::subsampledZipPath(c.path, c.step), c.expected) << c.path << " " << c.step;

    linkTypicalFiles();
    ProjectPackagerDialog dialog(io, {project});
    child<QRadioButton>(dialog, "packageZipMode")->setChecked(true);
    QLineEdit* name = child<QLineEdit>(dialog, "packageZipFilename");
    const QString start = name->text();
    EXPECT_TRUE(start.startsWith(project + "/project-"));
    // Changing the step rewrites the name in the field at once, and going back to 1 has to restore
    // the starting name exactly, with no leftover marker.
    child<QSpinBox>(dialog, "packageStationSubsample")->setValue(5);
    // `chopped(4)` drops ".zip", so that the marker lands before the extension.
    EXPECT_EQ(name->text(), start.chopped(4) + "-subsample-5.zip");
    child<QSpinBox>(dialog, "packageStationSubsample")->setValue(1);
    EXPECT_EQ(name->text(), start);

    // Stands in for the file window, so `browseZipFile()` returns without a user. A choice without
    // an extension gains .zip, while one that has another extension, such as .tar, is kept as
    // chosen. The step is back at 1 here, so no marker is added.
    ProjectPackagerDialog::setSaveFileChooser([&](QWidget*, const QString&) { return root + "/chosen"; });
    dialog.browseZipFile();
    EXPECT_EQ(name->text(), root + "/chosen.zip");
    ProjectPackagerDialog::setSaveFileChooser([&](QWidget*, const QString&) { return root + "/chosen.tar"; });
    dialog.browseZipFile();
    EXPECT_EQ(name->text(), root + "/chosen.tar");
}

// Unlike a copy run, a ZIP run ends with an information box and leaves the dialog open for another
// archive.
TEST_F(PackagerDialogTest, ZipRunShowsItsBoxAndStaysOpen)
{
    linkTypicalFiles();
    ProjectPackagerDialog dialog(io, {project});
    dialog.show();
    child<QRadioButton>(dialog, "packageZipMode")->setChecked(true);
    child<QSpinBox>(dialog, "packageStationSubsample")->setValue(5);
    // The name is typed after the step was set to 5 and has neither folder nor marker. The archive
    // still comes out in the project folder as out-subsample-5.zip.
    child<QLineEdit>(dialog, "packageZipFilename")->setText("out.zip");
    EXPECT_EQ(child<QPushButton>(dialog, "packageButton")->text(), "Create ZIP Archive...");
    testsupport::saveScreenshot(&dialog, "packager-zip-mode");
    QString question;
    QString information;
    // Two boxes are expected in this order: the question before the run and the report after it.
    // Their texts are stored here and compared once `package()` has returned.
    packagertest::answerMessageBoxes({
        [&](QMessageBox* box) {
            question = box->text();
            testsupport::clickButton(box, QMessageBox::Yes);
        },
        [&](QMessageBox* box) {
            information = box->windowTitle() + "|" + box->text();
            testsupport::clickButton(box, QMessageBox::Ok);
        },
    });
    dialog.package();
    EXPECT_TRUE(question.contains("Sub-sample: keep one out of every 5 stations, beginning with the first."));
    EXPECT_TRUE(information.startsWith("Project ZIP archive|Archive created:\n" + project + "/out-subsample-5.zip"))
        << information.toStdString();
    EXPECT_TRUE(QFileInfo(project + "/out-subsample-5.zip").isFile());
    EXPECT_TRUE(dialog.isVisible());
    // 0 is the result a QDialog starts with. Together with the dialog still being visible, it
    // shows that the run did not accept it.
    EXPECT_EQ(dialog.result(), 0);
}

// Overlay files cut short (a shapefile after 18 of its 41 records, a DXF without its closing
// group) open as if whole, but no map reads them: the packager lists them unavailable, saying why,
// and leaves them out of the ZIP; a whole file beside them is copied.
TEST_F(PackagerDialogTest, OverlaysCutShortAreUnavailableAndLeftOutOfTheZip)
{
    // Writes a point shapefile with `count` records. The lambda returns nothing, as ASSERT macros
    // require, and a failed ASSERT leaves the lambda but not the test.
    const auto writePoints = [](const QString& path, int count) {
        // Drivers must be registered before `GDALGetDriverByName` can find one; registering again
        // on the second call does no harm.
        GDALAllRegister();
        GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("ESRI Shapefile"), path.toUtf8().constData(), 0, 0, 0,
                                          GDT_Unknown, nullptr);
        ASSERT_NE(dataset, nullptr);
        OGRLayerH layer = GDALDatasetCreateLayer(dataset, "collars", nullptr, wkbPoint, nullptr);
        for (int i = 0; i < count; ++i) {
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(point, 0, 500000 + 10 * i, 7000000);
            // The feature takes ownership of the point, so destroying the feature frees both and
            // the point must not be destroyed on its own.
            OGR_F_SetGeometryDirectly(feature, point);
            EXPECT_EQ(OGR_L_CreateFeature(layer, feature), OGRERR_NONE);
            OGR_F_Destroy(feature);
        }
        // Closing flushes the records and the final header, which the size check on the .shp file
        // depends on.
        GDALClose(dataset);
    };
    writePoints(outside + "/collars.shp", 41);
    writePoints(outside + "/whole.shp", 41);
    {
        QFile cut(outside + "/collars.shp");
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        // A .shp file has a 100-byte header, and each point record takes 28 bytes: 8 of record
        // header and 20 of content. So 41 records give 100 + 1,148 = 1,248 bytes.
        ASSERT_EQ(cut.size(), 100 + 41 * 28);
        // Keeps 18 whole records and half of the next: 100 + 504 + 14 = 618 bytes. The header
        // still declares 1,248, and the .shx and .dbf files still describe 41 records, so the
        // mismatch shows in the .shp alone.
        ASSERT_TRUE(cut.resize(100 + 18 * 28 + 14));
    }
    // Ends after ENDSEC, without the closing pair of group code 0 and EOF.
    const QByteArray dxf = "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\n0\n10\n500000\n20\n7000000\n0\nENDSEC\n";
    packagertest::writeFile(outside + "/cut.dxf", dxf);
    // The closing group uses CRLF while the lines before it use LF, so the check for the end has
    // to accept either line ending.
    packagertest::writeFile(outside + "/ends.dxf", dxf + "0\r\nEOF\r\n");
    QJsonArray overlays;
    for (const char* name : {"collars.shp", "whole.shp", "cut.dxf", "ends.dxf"})
        overlays.append(QJsonObject{{"path", outside + "/" + name}, {"colour", "#d62728"}, {"enabled", true}});
    // All overlays sit in one setting as a compact JSON array, not as one key for each file.
    writeIni({{"planMap/spatialOverlays", QString::fromUtf8(QJsonDocument(overlays).toJson(QJsonDocument::Compact))}});
    ProjectPackagerDialog dialog(io, {project});
    dialog.show();
    child<QRadioButton>(dialog, "packageZipMode")->setChecked(true);
    // The reason is expected as the tooltip of the status column. Files ready to copy must have an
    // empty one, so a stray warning on a whole file fails too.
    const struct {
        const char* file;
        const char* status;
        QString note;
    } rows[] = {
        {"collars.shp", "Unavailable",
         outside + "/collars.shp: collars.shp is damaged: the file holds 618 of the 1,248 bytes its header declares."},
        {"whole.shp", "Ready to copy", ""},
        {"cut.dxf", "Unavailable", outside + "/cut.dxf: cut.dxf is damaged: the file ends without its EOF group."},
        {"ends.dxf", "Ready to copy", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        QTreeWidgetItem* item = row(dialog, r.file);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(2), r.status);
        EXPECT_EQ(item->toolTip(2), r.note);
    }
    testsupport::saveScreenshot(&dialog, "packager-overlays-cut-short");
    child<QLineEdit>(dialog, "packageZipFilename")->setText("out.zip");
    packagertest::answerMessageBoxes({[](QMessageBox* box) { testsupport::clickButton(box, QMessageBox::Yes); },
                                      [](QMessageBox* box) { testsupport::clickButton(box, QMessageBox::Ok); }});
    dialog.package();
    // `-Z1` makes unzip print bare entry names, one to a line.
    const QString listing = packagertest::runTool("unzip", {"-Z1", project + "/out.zip"}).join('\n');
    EXPECT_TRUE(listing.contains("whole.shp")) << listing.toStdString();
    EXPECT_TRUE(listing.contains("ends.dxf")) << listing.toStdString();
    EXPECT_FALSE(listing.contains("collars.shp")) << listing.toStdString();
    EXPECT_FALSE(listing.contains("cut.dxf")) << listing.toStdString();
}

// Every kind of grid the suite writes, in the project and linked from outside, goes into the ZIP
// with "Include all files and folders in project": a file GDAL does not read as a dataset (a
// Geosoft grid) is a plain file. A grid GDAL takes for its own but cannot open still stops it.
TEST_F(PackagerDialogTest, AZipOfAllFilesHoldsEveryKindOfGridTheSuiteWrites)
{
    // 6 columns by 5 rows give 30 values, from 100 to 129. The write requests hold a pointer to
    // this list, so it has to outlive them.
    QList<float> values;
    for (int i = 0; i < 6 * 5; ++i)
        values << float(100 + i);
    // The extent agrees with the cell size: 60 / 10 = 6 columns and 50 / 10 = 5 rows.
    const processing::plangrid::GridRegion region{500000.0, 500060.0, 7000000.0, 7000050.0, 10.0, 6, 5};
    const auto writePlanGrid = [&](const QString& path, quint32 format) {
        GridWriteRequest request;
        request.outputPath = path;
        request.format = format;
        request.region = region;
        request.epsg = 28355;
        request.values = &values;
        QString error;
        EXPECT_TRUE(exportGridWithEpsg(request, &error)) << path.toStdString() << ": " << error.toStdString();
    };
    const auto writeThroughGdal = [&](const QString& path, const char* driver) {
        GdalGridWrite write;
        write.outputPath = path;
        write.driver = driver;
        write.columns = 6;
        write.rows = 5;
        // The origin is the top left corner and the row step is negative, so rows run southwards:
        // 7000050 - 5 * 10 = 7000000. This covers the same extent as `region`.
        write.geoTransform = std::array<double, 6>{500000.0, 10.0, 0.0, 7000050.0, 0.0, -10.0};
        GdalGridBand band;
        band.values = values.constData();
        write.bands << band;
        QString error;
        EXPECT_TRUE(writeGdalGrid(write, &error)) << path.toStdString() << ": " << error.toStdString();
    };
    QDir().mkpath(project + "/Grids");
    // Three of the grids below share the .grd extension but differ in format, so the extension
    // alone cannot tell which of them GDAL reads as a dataset.
    writePlanGrid(project + "/Grids/T2_core_dem.grd", 2);  // Geosoft
    writePlanGrid(project + "/Grids/T2_core_doi.ers", 0);
    writePlanGrid(project + "/Grids/T2_core_nc.grd", 1);  // netCDF
    writeThroughGdal(project + "/Grids/T2_core_rgb.tif", "GTiff");
    writeThroughGdal(project + "/Grids/T2_core_surfer.grd", "GSBG");
    writePlanGrid(outside + "/linked_geosoft.grd", 2);
    // A failed EXPECT inside the lambdas does not stop the test. Stopping here keeps a grid that
    // was not written from showing up later as a packaging failure.
    ASSERT_FALSE(HasFailure());
    writeIni({{"project/gridRecords", QStringList{"g1"}}, {"grid/g1/path", outside + "/linked_geosoft.grd"}});
    // The ER Mapper grid counts twice: the .ers file is its text header, and the file of the same
    // name without an extension holds the data.
    const QStringList expected{"Grids/T2_core_dem.grd",   "Grids/T2_core_doi.ers",    "Grids/T2_core_doi",
                               "Grids/T2_core_nc.grd",    "Grids/T2_core_rgb.tif",    "Grids/T2_core_surfer.grd",
                               "linked_geosoft.grd"};

    // Runs one ZIP export of all project files with a fresh dialog and stores the title and text
    // of the second box in `box`. A refused archive goes through the same two steps, with the
    // error in place of the report, so both runs below can use it.
    const auto packageAll = [&](const QString& zipName, QString* box) {
        ProjectPackagerDialog dialog(io, {project});
        dialog.show();
        child<QRadioButton>(dialog, "packageZipMode")->setChecked(true);
        child<QCheckBox>(dialog, "packageIncludeAllFiles")->setChecked(true);
        child<QLineEdit>(dialog, "packageZipFilename")->setText(zipName);
        if (QTreeWidgetItem* linked = row(dialog, "linked_geosoft.grd"))
            EXPECT_EQ(linked->text(2).toStdString(), "Ready to copy") << linked->toolTip(2).toStdString();
        else
            ADD_FAILURE() << "the linked Geosoft grid is not listed";
        testsupport::saveScreenshot(&dialog, "packager-zip-every-grid-kind");
        packagertest::answerMessageBoxes({[](QMessageBox* b) { testsupport::clickButton(b, QMessageBox::Yes); },
                                          [box](QMessageBox* b) {
                                              *box = b->windowTitle() + "|" + b->text();
                                              testsupport::clickButton(b, QMessageBox::Ok);
                                          }});
        dialog.package();
    };
    QString box;
    packageAll("grids.zip", &box);
    EXPECT_TRUE(box.startsWith("Project ZIP archive|Archive created:\n" + project + "/grids.zip")) << box.toStdString();
    const QStringList listing = packagertest::runTool("unzip", {"-Z1", project + "/grids.zip"});
    // Entries are compared by their ending, so a leading folder inside the archive makes no
    // difference.
    for (const QString& name : expected)
        EXPECT_TRUE(std::any_of(listing.begin(), listing.end(), [&](const QString& entry) { return entry.endsWith(name); }))
            << name.toStdString() << " not in:\n" << listing.join('\n').toStdString();
    // The Geosoft grid went in byte for byte.
    const QString unpacked = root + "/unpacked";
    packagertest::runTool("unzip", {"-q", project + "/grids.zip", "-d", unpacked});
    QString copy;
    // Takes the full entry name from the listing, since that is the file's path below the unpacked
    // folder.
    for (const QString& entry : listing)
        if (entry.endsWith("Grids/T2_core_dem.grd"))
            copy = unpacked + "/" + entry;
    EXPECT_EQ(packagertest::readFile(copy), packagertest::readFile(project + "/Grids/T2_core_dem.grd"));

    // A GeoTIFF cut short is a dataset that does not open: the ZIP is refused, naming it.
    QFile::remove(project + "/grids.zip");
    {
        QFile cut(project + "/Grids/T2_core_rgb.tif");
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        // The 8-byte TIFF header survives, so GDAL still recognises the format, but no complete
        // image directory fits in 12 bytes and opening fails. That sets it apart from the Geosoft
        // grid, which is not recognised and goes in as a plain file.
        ASSERT_TRUE(cut.resize(12));
    }
    packageAll("cut.zip", &box);
    EXPECT_TRUE(box.startsWith("Packaging did not complete|Archived dataset validation failed:\nCannot inspect dataset "
                               "dependencies: "))
        << box.toStdString();
    EXPECT_TRUE(box.contains("/Grids/T2_core_rgb.tif")) << box.toStdString();
    // The refusal comes from validation of the archived data, so this also checks that nothing is
    // left behind under the final name.
    EXPECT_FALSE(QFileInfo::exists(project + "/cut.zip"));
}

// A FIFO at the ZIP's name is refused at once, naming what it is, before any question to replace
// it; the FIFO stays.
TEST_F(PackagerDialogTest, ZipOverAFifoIsRefusedBeforeAnyQuestion)
{
    linkTypicalFiles();
    const QString fifo = project + "/out.zip";
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The file's
    // type has to be found without such an open, or the run would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ProjectPackagerDialog dialog(io, {project});
    dialog.show();
    child<QRadioButton>(dialog, "packageZipMode")->setChecked(true);
    child<QLineEdit>(dialog, "packageZipFilename")->setText("out.zip");
    QStringList boxes;
    // One step serves whichever box comes first. A question has several buttons and is answered
    // No, a plain error has one and gets OK. Had a question to replace the file come up, its text
    // would fail the comparison below.
    packagertest::answerMessageBoxes({[&](QMessageBox* box) {
        boxes << box->windowTitle() + "|" + box->text();
        testsupport::clickButton(box, box->buttons().size() > 1 ? QMessageBox::No : QMessageBox::Ok);
    }});
    dialog.package();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), "Packaging did not complete|Cannot save ZIP: Not a regular file (a FIFO): " + fifo);
    struct stat st {};
    // `lstat` looks at the entry itself without opening it, so it cannot block on the FIFO, and it
    // would also reveal a link put in its place.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(dialog.isVisible());
}

// A copy run asks one question and then closes the dialog as accepted, with no report box. The
// outcome is read from `packageResult()`, which stays available after the dialog closes.
TEST_F(PackagerDialogTest, CopyRunAcceptsWithTheBackupFolder)
{
    linkTypicalFiles();
    ProjectPackagerDialog dialog(io, {project});
    packagertest::answerMessageBoxes({[](QMessageBox* box) { testsupport::clickButton(box, QMessageBox::Yes); }});
    dialog.package();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.packageResult().error.isEmpty()) << dialog.packageResult().error.toStdString();
    EXPECT_TRUE(QFileInfo(dialog.packageResult().backupFolder).isDir());
    // This is the destination that the preview gives for the grid, External/Grid, under the
    // project folder.
    EXPECT_TRUE(QFileInfo(project + "/External/Grid/grid.tif").isFile());
}

TEST_F(PackagerDialogTest, ContextMenuOffersShowInExplorerForExistingFiles)
{
    linkTypicalFiles();
    ProjectPackagerDialog dialog(io, {project});
    dialog.show();
    QTreeWidget* files = child<QTreeWidget>(dialog, "packageFiles");
    QStringList seen;
    for (const QString& file : {QString("grid.tif"), QString("boundary.shp")}) {
        QTreeWidgetItem* item = row(dialog, file);
        ASSERT_NE(item, nullptr);
        // `showFileContextMenu()` holds the test until the menu closes, so the timer is started
        // first and fires while the menu is open. It records the first action and closes the menu,
        // which lets the call return.
        QTimer::singleShot(50, [&seen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            QAction* action = menu->actions().value(0);
            seen << menu->objectName() + "|" + action->text() + "|" + (action->isEnabled() ? "on" : "off") + "|"
                    + action->data().toString();
            menu->close();
        });
        // The row's rectangle is in viewport coordinates, and the dialog has been shown so that
        // the rows are laid out.
        dialog.showFileContextMenu(files->visualItemRect(item).center());
    }
    // The missing file still gets the menu entry and carries its path, but the action is disabled.
    EXPECT_EQ(seen, QStringList({"packageFileContextMenu|Show in explorer|on|" + outside + "/grid.tif",
                                 "packageFileContextMenu|Show in explorer|off|" + outside + "/missing/boundary.shp"}));
}

TEST_F(PackagerDialogTest, ProgressWindowLosesCancelOnceReferencesAreUpdated)
{
    // 64 MiB makes the copy long enough for a timer of 2 ms to see the progress window at work.
    packagertest::writeFile(outside + "/big.hst", QByteArray(64 * 1048576, 'h'));
    writeIni({{"section/histogramPath", outside + "/big.hst"}});
    ProjectPackagerDialog dialog(io, {project});
    dialog.show();
    QStringList states;
    bool pictured = false;
    QTimer watcher;
    // Fires whenever events are handled during `package()`. Each tick turns the window into one
    // string, the label text plus whether Cancel is visible, so a wrong pairing of the two can be
    // seen afterwards.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* progress = dialog.findChild<QProgressDialog*>("packageProgress");
        if (!progress || !progress->isVisible())
            return;
        auto* label = progress->findChild<QLabel*>("packageProgressDetails");
        QPushButton* cancel = progress->findChild<QPushButton*>();
        const QString state = (label ? label->text() : QString()) + "|"
            + (cancel && cancel->isVisible() ? "cancel" : "no cancel");
        // Stores changes alone; otherwise a long copy would add the same state at every tick.
        if (states.isEmpty() || states.last() != state)
            states << state;
        if (!pictured && label && label->text().startsWith("Copying ")) {
            pictured = true;
            testsupport::saveScreenshot(progress, "packager-progress");
        }
    });
    watcher.start(2);
    packagertest::answerMessageBoxes({[](QMessageBox* box) { testsupport::clickButton(box, QMessageBox::Yes); }});
    dialog.package();
    watcher.stop();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // States are sampled, so a phase is checked when a tick caught it. Cancel has to be there
    // during copying and gone while references are updated.
    for (const QString& state : states) {
        if (state.startsWith("Backing up and updating references...")) {
            EXPECT_EQ(state, "Backing up and updating references...|no cancel");
        }
        if (state.startsWith("Copying ")) {
            EXPECT_TRUE(state.endsWith("|cancel")) << state.toStdString();
        }
    }
}

// Only files the project reads are listed: not a switch whose key ends like a path, nor the
// base name a decay analysis run writes its per-component files from. A file of that very name,
// written by a one-component run, is listed.
TEST_F(PackagerDialogTest, ListsOnlyFilesTheProjectUses)
{
    linkTypicalFiles();
    const QString artifacts = project + "/artifacts-local";
    // Only the three component files are written. The base name without a component, which the
    // setting below holds, does not exist on disk.
    for (const char* component : {"X", "Y", "Z"})
        packagertest::writeFile(artifacts + "/decay-analysis-20261230-101500-" + component + ".csv", "Line,Station\n");
    packagertest::writeFile(artifacts + "/single.csv", "Line,Station\n");
    // Adds to the settings that `linkTypicalFiles()` wrote, whose three files are still expected
    // below. One switch is stored as a bool and the other as text, and neither may be taken for a
    // path.
    writeIni({{"plan_map/showFlightPath", true},
              {"lineContext/showFlightPath", QStringLiteral("true")},
              {"decayAnalysis/csvOutputPath", artifacts + "/decay-analysis-20261230-101500.csv"}});
    QStringList listed;
    {
        ProjectPackagerDialog dialog(io, {project});
        QTreeWidget* files = child<QTreeWidget>(dialog, "packageFiles");
        for (int i = 0; i < files->topLevelItemCount(); ++i)
            listed << files->topLevelItem(i)->text(0);
        dialog.show();
        testsupport::saveScreenshot(&dialog, "packager-only-used-files");
    }
    // Sorted so that the comparison does not depend on the order of the rows.
    listed.sort();
    EXPECT_EQ(listed.join(", ").toStdString(), "boundary.shp, grid.tif (2 sidecars), palette.lut");

    // The same key now names a file that exists, so it is listed; being inside the project, it
    // needs no copy.
    writeIni({{"decayAnalysis/csvOutputPath", artifacts + "/single.csv"}});
    ProjectPackagerDialog again(io, {project});
    ASSERT_NE(row(again, "single.csv"), nullptr);
    EXPECT_EQ(row(again, "single.csv")->text(2), "In project");
}

// Linked files whose names differ only in letter case never share a folder: the ZIP holds each
// (the second in its numbered folder), and packaging in place copies them apart, so that the
// packaged project still exports as a ZIP.
TEST_F(PackagerDialogTest, LinkedNamesDifferingOnlyInCaseGetTheirOwnFolders)
{
    QDir().mkpath(outside + "/ext3");
    QDir().mkpath(outside + "/ext2");
    packagertest::writeGeoTiff(outside + "/ext3/GRID.TIF");
    packagertest::writeGeoTiff(outside + "/ext2/grid.tif");
    writeIni({{"project/gridRecords", QStringList{"g1", "g2"}},
              {"grid/g1/path", outside + "/ext3/GRID.TIF"},
              {"grid/g2/path", outside + "/ext2/grid.tif"}});
    // Exports a ZIP with a new dialog and returns the text of the closing box, which tells success
    // from failure.
    const auto zipRun = [&](const QString& name) {
        ProjectPackagerDialog dialog(io, {project});
        dialog.show();
        child<QRadioButton>(dialog, "packageZipMode")->setChecked(true);
        child<QLineEdit>(dialog, "packageZipFilename")->setText(name);
        QString information;
        packagertest::answerMessageBoxes({
            [](QMessageBox* box) { testsupport::clickButton(box, QMessageBox::Yes); },
            [&](QMessageBox* box) {
                information = box->text();
                testsupport::clickButton(box, QMessageBox::Ok);
            },
        });
        dialog.package();
        // The second step writes to the local `information`, so unused steps must go before the
        // function returns. They would otherwise answer the boxes of the next run.
        testsupport::disarmModalSteps();
        return information;
    };
    // GRID.TIF belongs to g1, the first record, and gets the plain folder. The name grid.tif then
    // counts as taken, so g2's file goes into the numbered folder grid.tif-2 under its own name.
    const QStringList placed{"External/Grid/GRID.TIF", "External/Grid/grid.tif-2/grid.tif"};
    QString information = zipRun("linked.zip");
    ASSERT_TRUE(information.startsWith("Archive created:")) << information.toStdString();
    const QStringList names = packagertest::runTool("unzip", {"-Z1", project + "/linked.zip"});
    // The pattern is case-sensitive, so neither file can pass for the other, and the escaping
    // makes the dots literal. A count of exactly 1 also rules out duplicate entries.
    for (const QString& name : placed)
        EXPECT_EQ(names.filter(QRegularExpression("(^|/)" + QRegularExpression::escape(name) + "$")).size(), 1)
            << name.toStdString() << ": " << names.join(' ').toStdString();

    ProjectPackagerDialog dialog(io, {project});
    packagertest::answerMessageBoxes({[](QMessageBox* box) { testsupport::clickButton(box, QMessageBox::Yes); }});
    dialog.package();
    testsupport::disarmModalSteps();
    ASSERT_TRUE(dialog.packageResult().error.isEmpty()) << dialog.packageResult().error.toStdString();
    for (const QString& name : placed)
        EXPECT_TRUE(QFileInfo(project + "/" + name).isFile()) << name.toStdString();
    // The second grid must not also lie beside GRID.TIF, where a file system that ignores case
    // would merge the two.
    EXPECT_FALSE(QFileInfo::exists(project + "/External/Grid/grid.tif"));
    // The references now point at the copies under External, so this export works from the
    // packaged layout and not from the outside folders.
    information = zipRun("packaged.zip");
    EXPECT_TRUE(information.startsWith("Archive created:")) << information.toStdString();
}

// A FIFO in place of drilling.json: the preview names it as a file it cannot read, at once, and
// neither packaging nor the ZIP can start.
TEST_F(PackagerDialogTest, FifoInPlaceOfDrillingJsonIsNamedAtOnce)
{
    linkTypicalFiles();
    const QString fifo = project + "/drilling.json";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Both modes get a fresh dialog, since the unreadable file has to block each of them. The
    // linked files give the packager work to do, so the disabled button comes from the error and
    // not from an empty list.
    for (const bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "copy");
        ProjectPackagerDialog dialog(io, {project});
        if (zip)
            child<QRadioButton>(dialog, "packageZipMode")->setChecked(true);
        EXPECT_TRUE(child<QLabel>(dialog, "packageSummary")->text().contains("Not a regular file (a FIFO): " + fifo))
            << child<QLabel>(dialog, "packageSummary")->text().toStdString();
        EXPECT_FALSE(child<QPushButton>(dialog, "packageButton")->isEnabled());
    }
}

}  // namespace
