/*
 * Drives a real TilvaneWindow through its details report, its GeoTIFF export and its section
 * export, and checks the results by reading them back: images through GDAL, colour bars through
 * the SVG renderer, station and log files as text. The tests fill the window with grid records,
 * some held in memory and some from shared survey files, then trigger a menu entry or a button.
 * Where a command opens modal windows it does not return until they close, so the answers must be
 * set up before the trigger, and the expectations after it read what the answers noted down.
 */
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/ReferenceCode.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"
#include "TransformDialogRun.h"

#include "grid/widgets/TilvaneWindow.h"
#include "grid/widgets/SectionSpecExport.h"
#include "grid/widgets/MultiTransformDialog.h"
#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridLoad.h"
#include "LatticeGridRecord.h"
#include "LoadedGridRecord.h"
#include "ui/common/widgets/ExportCrsChooser.h"
#include "views/SunShadingSettings.h"
#include "common/MessageBoxButtons.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <gdal.h>

#include <cmath>
#include <initializer_list>
#include <memory>

namespace {

// Finds an entry by its exact text in a top-level menu, so the titles passed in must hold the
// mnemonic "&" and the single ellipsis character as the menu has them. Submenus are not searched.
// Null means no such entry, which the docked window's check relies on.
QAction* menuEntry(TilvaneWindow& w, const QString& menuTitle, const QString& text)
{
    // The cast gives null when the window has no menu widget, or one that is not a QMenuBar, and
    // the search ends there.
    auto* bar = qobject_cast<QMenuBar*>(w.menuWidget());
    if (!bar)
        return nullptr;
    for (QAction* top : bar->actions()) {
        if (top->text() != menuTitle || !top->menu())
            continue;
        for (QAction* a : top->menu()->actions()) {
            if (a->text() == text)
                return a;
        }
    }
    return nullptr;
}

// 3 x 2 grids held only in memory, one per name, all shown but `hidden`.
void addMemoryGrids(TilvaneWindow& w, const QTemporaryDir& dir, std::initializer_list<const char*> names,
                    const char* hidden = nullptr)
{
    // Three columns by two rows need exactly these six values.
    const QList<float> values = {1, 2, 3, 4, 5, 6};
    for (const char* name : names) {
        grid::GridRecord r = gridtest::latticeGridRecord(QString::fromLatin1(name), 1000.0, 2000.0, 10.0, 3, 2, values);
        // The path only gives the record a name and a folder; no file is written here, so an
        // export has to work from the values in memory.
        r.path = dir.filePath(QString::fromLatin1(name));
        r.generated = true;
        // The QByteArray makes this a comparison of characters; two plain char pointers would be
        // compared by address. With no hidden name the first test is already true and each grid is
        // shown.
        r.visible = !hidden || QByteArray(name) != hidden;
        w.addGridRecord(r, false);
    }
}

// The GeoTIFF read back through GDAL as an image (four byte bands).
QImage readRgbaGeoTiff(const QString& path)
{
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    // Any other band count is refused with a null image, so a caller that checks the size or
    // isNull() also learns that the file was not RGBA.
    if (!ds || GDALGetRasterCount(ds) != 4) {
        if (ds)
            GDALClose(ds);
        return {};
    }
    const int w = GDALGetRasterXSize(ds);
    const int h = GDALGetRasterYSize(ds);
    QImage image(w, h, QImage::Format_RGBA8888);
    // One band at a time is read into this buffer. The product is formed in qsizetype so that a
    // large raster does not overflow int.
    QList<uchar> plane(qsizetype(w) * h);
    for (int b = 0; b < 4; ++b) {
        // GDAL counts bands from 1, hence b + 1. Buffer and window have the same size, so nothing
        // is resampled, and the two zero spacings mean tightly packed rows.
        if (GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, 0, w, h, plane.data(), w, h, GDT_Byte, 0, 0) != CE_None)
            return {};
        // Weaves the band into the interleaved pixels: band index 2 of pixel x = 1 goes to byte 4
        // * 1 + 2 = 6 of its row. Going through scanLine() respects any padding at the end of a
        // row.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.scanLine(y)[4 * x + b] = plane[qsizetype(y) * w + x];
    }
    GDALClose(ds);
    return image;
}

// Answers the export's modal windows: the folder dialog gets `folder`, the coordinate-reference
// chooser `choice`, the closing box is read into `summary` and closed.
void answerGeoTiffExport(const QString& folder, const QString& choice, QString* summary, QString* chooserTitle)
{
    // The handler holds copies of the arguments, so it may run after this function has returned,
    // but `summary` and `chooserTitle` are copied as pointers: the caller's strings must live
    // until the export is over. It returns true only for the closing box, the last window of the
    // run.
    testsupport::onModals([=](QWidget* modal) {
        // The file dialog and the message box are tried before the plain QDialog below, because
        // both derive from QDialog and would match that branch too.
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->setDirectory(folder);
            // Queued, so the dialog is accepted from the event loop after this handler has
            // returned. The call by name also reaches QFileDialog::accept, which is protected.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return false;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // A second export into the same folder may ask this first. It is answered without
            // touching `summary`, which is kept for the closing box.
            if (box->windowTitle() == "Overwrite files") {
                testsupport::clickButton(box, QMessageBox::Yes);
                return false;
            }
            *summary = box->windowTitle() + QLatin1Char('|') + box->text();
            // The title and text are read before the box is closed. They are joined by "|", so one
            // string comparison covers both.
            box->done(0);
            return true;
        }
        // What remains is taken as the reference chooser. Its title is stored only here, so a
        // `chooserTitle` that is still empty after the export shows that no chooser came up.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            *chooserTitle = dialog->windowTitle();
            // The label must match exactly; when none does, the dialog is accepted with the choice
            // it opened with.
            for (auto* radio : dialog->findChildren<QRadioButton*>()) {
                if (radio->text() == choice)
                    radio->setChecked(true);
            }
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return false;
        }
        return false;
    });
}

// Gives each test its own copy of the survey grid paths on top of the project settings fixture.
class TilvaneWindowExportsTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so the survey grids are requested with its settings in
        // place.
        ProjectSettingsTest::SetUp();
        const testsupport::SurveyGrids& grids = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with
        // missing survey files.
        ASSERT_TRUE(grids.ok) << grids.error.toStdString();
        survey = grids;
    }

    // A loaded grid, or only its entry when `load` is false (the window loads it when needed).
    static grid::GridRecord recordFor(const QString& path, bool load, bool visible)
    {
        if (load)
            return gridtest::loadedGridRecord(path, visible);
        // Only the entry is made here, without reading the values. The path need not exist: the
        // details test passes a missing file to get a load error.
        grid::GridRecord record = grid::initialiseRecordForPath(path, false);
        record.visible = visible;
        return record;
    }

    // Filled only after the `ok` check, so tests use its paths without testing them again.
    testsupport::SurveyGrids survey;
};

// Four records cover the cases of the report: shown and loaded, loaded but hidden, shown but not
// yet loaded, and shown with no file behind it.
TEST_F(TilvaneWindowExportsTest, DetailsReportsTheShownGridsInAReadOnlyDialog)
{
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.addGridRecord(recordFor(survey.magErs, true, true), false);
    w.addGridRecord(recordFor(survey.elevationErs, true, false), false);
    w.addGridRecord(recordFor(survey.magGeosoft, false, true), false);
    w.addGridRecord(recordFor(QDir::temp().filePath("tessaron-no-such-grid.ers"), false, true), false);

    QAction* details = menuEntry(w, QStringLiteral("&File"), QStringLiteral("Details\u2026"));
    ASSERT_TRUE(details);
    ASSERT_TRUE(details->isEnabled());

    QString title;
    QString text;
    bool readOnly = false;
    // Posted before the trigger because the dialog is modal: trigger() returns only once it is
    // closed, and this runs inside the dialog's own event loop. If no dialog is active, the
    // strings stay empty and the expectations below fail.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        title = dialog->windowTitle();
        if (auto* view = dialog->findChild<QPlainTextEdit*>()) {
            text = view->toPlainText();
            readOnly = view->isReadOnly();
        }
        testsupport::saveScreenshot(dialog, QStringLiteral("grid-details"));
        // Closing the dialog lets details->trigger() return; the text has to be copied out before
        // that.
        dialog->reject();
    });
    details->trigger();

    EXPECT_EQ(title, "Grid Details");
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(text.startsWith("GRID DETAILS\n------------\n"));
    // Four records less the hidden elevation grid. The missing file still gets its entry, with a
    // load error in it.
    EXPECT_EQ(text.count("Grid File Name:"), 3);
    EXPECT_TRUE(text.contains("Grid File Name:  survey_MagTMI\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("survey_Elevation"));
    // The unloaded Geosoft grid is loaded on the way and read from its header.
    EXPECT_TRUE(text.contains("Grid File Name:  survey_MagTMI_geosoft\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("  Storage Type;    Geosoft\n"));
    EXPECT_TRUE(text.contains("  Compression;     Geosoft uncompressed\n"));
    // Index 2 is the Geosoft grid, the third one added. The report loads the window's own record,
    // so the grid stays loaded afterwards.
    EXPECT_TRUE(w.records()[2].loaded);
    EXPECT_TRUE(text.contains("  LoadError;      ")) << text.toStdString();
    // Only the two grids that could be loaded have statistics: three entries less the missing
    // file.
    EXPECT_EQ(text.count("STATISTICS"), 2);

    // The docked window offers no report.
    TilvaneWindow docked(TilvaneWindow::dockedOptions(nullptr));
    EXPECT_FALSE(menuEntry(docked, QStringLiteral("&File"), QStringLiteral("Details\u2026")));
}

// Covers three things in one run: output names that differ only in case, a set refused because one
// of its places is taken, and a reference asked for once and given only to the grids that lack
// one.
TEST_F(TilvaneWindowExportsTest, ExportGeoTiffNamesGridsAndAsksForAReferenceOnlyWhenOneLacksIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The chooser can remember an answer, so it is reset here; otherwise the outcome could depend
    // on which tests ran before in the same process.
    ui::resetRememberedExportCrsModeForTesting();
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Two grids held only in memory whose names differ in case, a hidden one and a survey grid
    // with its own reference.
    addMemoryGrids(w, dir, {"mag.ers", "MAG.grd", "hidden.ers"}, "hidden.ers");
    w.addGridRecord(recordFor(survey.magErs, true, true), false);
    const QString out = dir.filePath("out");
    // A folder where one colour bar must go: that grid's set is refused whole, the others go out.
    ASSERT_TRUE(QDir().mkpath(out + "/ColourBar/MAG_L_2_cb.svg"));

    QAction* entry = menuEntry(w, QStringLiteral("&File"), QStringLiteral("Export GeoTIFF\u2026"));
    ASSERT_TRUE(entry && entry->isEnabled());
    QString summary;
    QString chooserTitle;
    // Must come before the trigger, which does not return until the modal windows have been
    // answered.
    answerGeoTiffExport(out, QStringLiteral("Local metres"), &summary, &chooserTitle);
    entry->trigger();

    EXPECT_EQ(chooserTitle, "Output projection");
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Export GeoTIFF|Exported 2 GeoTIFF image(s) to %1").arg(QDir::toNativeSeparators(out))))
        << summary.toStdString();
    const QStringList written = QDir(out).entryList({"*.tif"}, QDir::Files, QDir::Name);
    // "mag" and "MAG" differ only in case, which would be one file on a case-insensitive disk. The
    // first keeps mag_L and the second becomes MAG_L_2, the set that is refused here. The hidden
    // grid leaves no file.
    EXPECT_EQ(written, QStringList({"mag_L.tif", "survey_MagTMI_L.tif"}));
    EXPECT_TRUE(summary.contains(QStringLiteral("\n\nFailures:\nMAG_L_2.tif: Cannot write %1: a folder is in its place; "
                                                "nothing of the set is written.")
                                     .arg(QDir::toNativeSeparators(out + "/ColourBar/MAG_L_2_cb.svg"))))
        << summary.toStdString();
    // Only the place of the _cb file was blocked. The histogram's absence shows that no part of a
    // refused set is written.
    EXPECT_FALSE(QFileInfo::exists(out + "/ColourBar/MAG_L_2_hist.svg"));
    for (const char* svg : {"mag_L_cb.svg", "mag_L_hist.svg", "survey_MagTMI_L_hist.svg"}) {
        QSvgRenderer renderer(QDir(out).filePath(QStringLiteral("ColourBar/") + QString::fromLatin1(svg)));
        EXPECT_TRUE(renderer.isValid()) << svg;
    }
    // Only the grids without a reference take the chosen one.
    EXPECT_TRUE(grid::storedGridProjection(QDir(out).filePath("mag_L.tif")).contains("Local Metres"));
    // The survey grid keeps its own reference although the chooser was answered with local metres
    // in the same run.
    const QByteArray surveyWkt = grid::storedGridProjection(QDir(out).filePath("survey_MagTMI_L.tif"));
    EXPECT_FALSE(surveyWkt.isEmpty());
    EXPECT_FALSE(surveyWkt.contains("Local Metres"));
    // The survey grid is an ER Mapper grid in MGA zone 52: its GeoTIFF declares EPSG:28352.
    EXPECT_EQ(testsupport::declaredEpsgCode(QDir(out).filePath("survey_MagTMI_L.tif")), 28352);
    // One pixel for each grid cell: 3 columns by 2 rows.
    EXPECT_EQ(readRgbaGeoTiff(QDir(out).filePath("mag_L.tif")).size(), QSize(3, 2));

    // Nothing shown: a box and no folder question.
    for (int i = 0; i < w.records().size(); ++i)
        w.record(i)->visible = false;
    QString none;
    // The capture by reference is sound because the handler runs inside the trigger below, while
    // `none` is still in scope. It finishes with the first window, which must be the message box.
    testsupport::onModals([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box)
            none = box->text(), box->done(0);
        return true;
    });
    entry->trigger();
    EXPECT_EQ(none, "No visible grids are currently enabled in the list.");
}

// Sobel run twice from the Transform dialog: each GeoTIFF is named as its grid is listed.
TEST_F(TilvaneWindowExportsTest, ExportGeoTiffNamesARepeatedTransformAsItIsListed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1000, 650);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.addGridRecord(recordFor(survey.magErs, true, true), true);
    const QString source = w.records()[0].name;
    auto* button = w.findChild<QPushButton*>(QStringLiteral("TilvaneTransformButton"));
    ASSERT_TRUE(button);
    for (int run = 0; run < 2; ++run) {
        // Both runs start from the source grid in row 0, and so both results carry its name.
        w.setCurrentGridIndex(0);
        const QString status = gridtest::runTransformFromDialog(w, button, QStringLiteral("Sobel edge magnitude"));
        ASSERT_TRUE(status.startsWith(QStringLiteral("Completed selected transforms."))) << status.toStdString();
    }
    // The source and one new record for each run; the indices used below depend on this.
    ASSERT_EQ(w.records().size(), 3);
    EXPECT_EQ(w.records()[1].name, QStringLiteral("Sobel: %1").arg(source));
    EXPECT_EQ(w.records()[2].name, QStringLiteral("Sobel: %1_2").arg(source));
    // With the source hidden, the export covers the two Sobel grids alone.
    w.record(0)->visible = false;

    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    QAction* entry = menuEntry(w, QStringLiteral("&File"), QStringLiteral("Export GeoTIFF\u2026"));
    ASSERT_TRUE(entry && entry->isEnabled());
    QString summary;
    QString chooserTitle;
    answerGeoTiffExport(out, QStringLiteral("Local metres"), &summary, &chooserTitle);
    entry->trigger();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Export GeoTIFF|Exported 2 GeoTIFF image(s)"))) << summary.toStdString();
    // The listed "Sobel: X_2" becomes "[Sobel] X_2_L.tif", without the colon, which Windows does
    // not allow in file names. The repeat sorts first because "2" comes before "L".
    EXPECT_EQ(QDir(out).entryList({"*.tif"}, QDir::Files, QDir::Name),
              QStringList({QStringLiteral("[Sobel] %1_2_L.tif").arg(source), QStringLiteral("[Sobel] %1_L.tif").arg(source)}));
}

// The image and its colour bars go in as one set by rename: links planted in the bars' places
// are replaced, never written through, and a colour-bar folder that is a link is refused.
TEST_F(TilvaneWindowExportsTest, ExportGeoTiffFollowsNoLinkInTheOutputFolder)
{
    QTemporaryDir dir;
    // Stands for a place the export has no business in. The links lead here, and both the content
    // and the number of its files are checked afterwards.
    QTemporaryDir outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    ui::resetRememberedExportCrsModeForTesting();
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    addMemoryGrids(w, dir, {"mag.ers"});
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out + "/ColourBar"));
    const QString thesis = QDir(outside.path()).filePath("thesis.svg");
    const QString talk = QDir(outside.path()).filePath("talk.svg");
    for (const QString& path : {thesis, talk}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes are on disk once `file` goes out of scope at the end of each pass, before any
        // link to it is made.
        file.write("the user's figure");
    }
    // The first argument is the existing file and the second the link to create, so the link sits
    // just where the export will put its colour bar.
    ASSERT_TRUE(QFile::link(thesis, out + "/ColourBar/mag_L_cb.svg"));
    ASSERT_TRUE(QFile::link(talk, out + "/ColourBar/mag_L_hist.svg"));
    QAction* entry = menuEntry(w, QStringLiteral("&File"), QStringLiteral("Export GeoTIFF\u2026"));
    ASSERT_TRUE(entry);
    QString summary;
    QString chooserTitle;
    answerGeoTiffExport(out, QStringLiteral("Local metres"), &summary, &chooserTitle);
    entry->trigger();
    EXPECT_TRUE(summary.startsWith("Export GeoTIFF|Exported 1 GeoTIFF image(s)")) << summary.toStdString();
    for (const char* svg : {"mag_L_cb.svg", "mag_L_hist.svg"}) {
        const QFileInfo info(out + "/ColourBar/" + QString::fromLatin1(svg));
        // isFile() follows links and would be true for a link to a file too, so isSymLink() is
        // needed to show that the link itself was replaced.
        EXPECT_TRUE(info.isFile() && !info.isSymLink()) << svg;
        EXPECT_TRUE(QSvgRenderer(info.filePath()).isValid()) << svg;
    }
    // Lists the folder afresh at each call, so the same check serves after both exports.
    const auto outsideEntries = [&] { return QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); };
    EXPECT_EQ(outsideEntries(), QStringList({"talk.svg", "thesis.svg"}));
    for (const QString& path : {thesis, talk}) {
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("the user's figure"));
    }

    // A colour-bar folder that leads out of the folder: the grid's set is refused whole.
    ASSERT_TRUE(QDir(out + "/ColourBar").removeRecursively());
    ASSERT_TRUE(QFile::link(outside.path(), out + "/ColourBar"));
    QFile tiff(out + "/mag_L.tif");
    ASSERT_TRUE(tiff.open(QIODevice::ReadOnly));
    // The image from the first run is kept for comparison: the refused second run must leave it
    // byte for byte as it was. The file is closed and opened again by path later, so a replaced
    // file would be noticed.
    const QByteArray earlier = tiff.readAll();
    tiff.close();
    answerGeoTiffExport(out, QStringLiteral("Local metres"), &summary, &chooserTitle);
    entry->trigger();
    // The whole text is compared, so the run must report that nothing was exported as well as the
    // one failure.
    EXPECT_EQ(summary, QStringLiteral("Export GeoTIFF|No GeoTIFF images were exported.\n\nFailures:\nmag_L.tif: %1 is "
                                      "not a folder of its own (a link?); nothing is written through it.")
                           .arg(QDir::toNativeSeparators(out + "/ColourBar")));
    EXPECT_EQ(outsideEntries(), QStringList({"talk.svg", "thesis.svg"}));
    ASSERT_TRUE(tiff.open(QIODevice::ReadOnly));
    EXPECT_EQ(tiff.readAll(), earlier);
    // Hidden entries are included so that a temporary file left by the refused run would show up.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"ColourBar", "mag_L.tif"}));
}

TEST_F(TilvaneWindowExportsTest, ExportGeoTiffKeepsAPercentSignInTheNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ui::resetRememberedExportCrsModeForTesting();
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // "%1" is also the place marker of QString::arg, so a name put into a pattern too early would
    // have its own "%1" replaced by a later argument. The two names differ in case as well, which
    // brings in the numbered suffix.
    addMemoryGrids(w, dir, {"l%1.ers", "L%1.grd"});
    const QString out = dir.filePath("out");
    QDir().mkpath(out);
    QString summary;
    QString chooserTitle;
    answerGeoTiffExport(out, QStringLiteral("Local metres"), &summary, &chooserTitle);
    menuEntry(w, QStringLiteral("&File"), QStringLiteral("Export GeoTIFF\u2026"))->trigger();
    EXPECT_TRUE(summary.startsWith("Export GeoTIFF|Exported 2 GeoTIFF image(s)")) << summary.toStdString();
    // Sorted by name, the capital comes first. The grid added first still has the plain name l%1_L
    // and the second one has the suffix _2.
    EXPECT_EQ(QDir(out).entryList({"*.tif"}, QDir::Files, QDir::Name), QStringList({"L%1_L_2.tif", "l%1_L.tif"}));
}

TEST_F(TilvaneWindowExportsTest, GridsMadeInMemoryExportWithTheReferenceOfTheirSource)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ui::resetRememberedExportCrsModeForTesting();
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.addGridRecord(recordFor(survey.magErs, true, true), true);
    const QByteArray surveyWkt = grid::storedGridProjection(survey.magErs);
    // Without this check the comparison at the end could succeed between two empty references.
    ASSERT_FALSE(surveyWkt.isEmpty());
    QString error;
    // Runs the transform directly, without the dialog; the result is added as the second record.
    ASSERT_TRUE(w.runGridTransform(QStringLiteral("Sobel"), QStringLiteral("custom-convolution-sobel"),
                                   QStringLiteral("sobel.nc"), QStringLiteral("Sobel"), QStringLiteral("Sobel"),
                                   QString(), QStringLiteral("%1"), {}, false, nullptr, false, &error))
        << error.toStdString();
    ASSERT_EQ(w.records().size(), 2);
    ASSERT_TRUE(w.records()[1].generated);
    w.createDifferenceGrid(false);  // the survey grid and its Sobel are the two shown
    ASSERT_EQ(w.records().size(), 3);
    ASSERT_TRUE(w.records()[2].generated);
    // Hiding the survey grid leaves the Sobel and the difference grid, so both exported images
    // come from grids made in memory.
    w.record(0)->visible = false;

    QString summary;
    QString chooserTitle;
    answerGeoTiffExport(dir.path(), QStringLiteral("Local metres"), &summary, &chooserTitle);
    menuEntry(w, QStringLiteral("&File"), QStringLiteral("Export GeoTIFF\u2026"))->trigger();
    // "Local metres" was ready as the answer, so an empty title shows that the chooser was never
    // opened and that the reference came from the source grid.
    EXPECT_TRUE(chooserTitle.isEmpty()) << "no grid lacks a reference";
    EXPECT_TRUE(summary.contains("Exported 2 GeoTIFF image(s)")) << summary.toStdString();
    const QStringList written = QDir(dir.path()).entryList({"*.tif"}, QDir::Files, QDir::Name);
    ASSERT_EQ(written.size(), 2) << written.join(' ').toStdString();
    for (const QString& name : written)
        EXPECT_TRUE(testsupport::sameReference(grid::storedGridProjection(dir.filePath(name)), surveyWkt))
            << name.toStdString();
}

// The file name carries the sun's position, and the image must show the shading while cells
// without data stay transparent.
TEST_F(TilvaneWindowExportsTest, ExportGeoTiffOfTheShadedSurveyGridWithItsColourBarAndHistogram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    grid::GridRecord mag = recordFor(survey.magErs, true, true);
    // The colour table is set on the record before it is handed to the window.
    mag.lutPath = QStringLiteral(":/app/lut/CET-L08.csv");
    w.addGridRecord(mag, false);
    w.setCurrentGridIndex(0);
    // The current settings are taken and only three fields changed, so the others keep their
    // values.
    ui::SunShadingSettings sun = w.sunShading();
    sun.enabled = true;
    sun.azimuth = 330;
    // Not a whole number on purpose of the check below: 4.6 appears in the file name rounded and
    // padded to two digits, as El05, next to Az330.
    sun.elevation = 4.6;
    w.setSunShading(sun);
    w.renderVisibleGrids();
    QCoreApplication::processEvents();

    QString summary;
    QString chooserTitle;
    answerGeoTiffExport(dir.path(), QString(), &summary, &chooserTitle);
    QAction* entry = menuEntry(w, QStringLiteral("&File"), QStringLiteral("Export GeoTIFF\u2026"));
    ASSERT_TRUE(entry);
    entry->trigger();
    EXPECT_TRUE(chooserTitle.isEmpty());
    EXPECT_TRUE(summary.contains("Exported 1 GeoTIFF image(s)")) << summary.toStdString();
    const QString tif = dir.filePath("survey_MagTMI_L_Az330El05.tif");
    const QImage image = readRgbaGeoTiff(tif);
    ASSERT_FALSE(image.isNull()) << QDir(dir.path()).entryList().join(" ").toStdString();
    // Shaded as shown, transparent where the grid is empty.
    int transparent = 0, opaque = 0;
    // Each pixel is counted once, as transparent when its alpha is 0 and as opaque otherwise. Both
    // counts matter: no transparent pixel would mean that empty cells were painted, and too few
    // opaque ones that data was lost.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            (qAlpha(image.pixel(x, y)) == 0 ? transparent : opaque) += 1;
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, transparent);

    QSvgRenderer bar(dir.filePath("ColourBar/survey_MagTMI_L_Az330El05_cb.svg"));
    QSvgRenderer histogram(dir.filePath("ColourBar/survey_MagTMI_L_Az330El05_hist.svg"));
    ASSERT_TRUE(bar.isValid());
    ASSERT_TRUE(histogram.isValid());
    // The picture: the GeoTIFF over a checkerboard (no-data shows through), its colour bar and histogram.
    const QSize tile = image.size().scaled(560, 560, Qt::KeepAspectRatio);
    // The width is a margin of 10, the image, a gap of 10, the 390 wide bars and another margin of
    // 10, so the image plus 420. The histogram ends at 290 + 260 = 550, within the least height of
    // 580.
    QImage picture(tile.width() + 420, std::max(tile.height(), 560) + 20, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    testsupport::drawOverCheckerboard(p, QPoint(10, 10), tile, image);
    bar.render(&p, QRectF(tile.width() + 20, 10, 390, 260));
    histogram.render(&p, QRectF(tile.width() + 20, 290, 390, 260));
    // Painting is finished before the picture is saved.
    p.end();
    const QString shots = qEnvironmentVariable("TESSARON_SCREENSHOT_DIR");
    // The picture is for people to look at and is written only when the variable names a folder;
    // the test's result does not depend on it.
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        picture.save(QDir(shots).filePath("grid-export-geotiff.png"));
    }
}

// RGB composites, the one opened from a combined file and the one Combine multiband holds in
// memory, go out through the menu in the colours the window shows them in, a band's stretch
// changed included; a run that writes nothing leaves no colour-bar folder behind.
TEST_F(TilvaneWindowExportsTest, ExportGeoTiffWritesRgbCompositesAsShown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ui::resetRememberedExportCrsModeForTesting();
    // The magnetic ERS grid comes first; the exported composite is later expected to carry the
    // same reference as this grid.
    const QStringList sources = {survey.magErs, survey.elevationErs, survey.magTif};
    QString combined;
    {
        // This window lives only in the inner block, so it is gone before the combined file is
        // opened in another one.
        TilvaneWindow writer(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        for (const QString& path : sources)
            writer.addGridRecord(recordFor(path, false, true), false);
        QString error;
        ASSERT_TRUE(QDir().mkpath(dir.filePath("comb")));
        ASSERT_TRUE(writer.writeCombinedMultibandErs(&error, nullptr, dir.filePath("comb/mix"), false, std::nullopt,
                                                     &combined))
            << error.toStdString();
    }
    ASSERT_TRUE(QFileInfo::exists(combined)) << combined.toStdString();

    TilvaneWindow w(TilvaneWindow::standaloneOptions(QString(), QString(), false));
    w.resize(1100, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QAction* entry = menuEntry(w, QStringLiteral("&File"), QStringLiteral("Export GeoTIFF\u2026"));
    ASSERT_TRUE(entry);
    // Each call has its own strings, and trigger() returns only after the modal windows are done,
    // so the handler's pointers to these locals stay valid as long as they are used.
    const auto exportInto = [&](const QString& out) {
        QString summary;
        QString chooserTitle;
        answerGeoTiffExport(out, QStringLiteral("Local metres"), &summary, &chooserTitle);
        entry->trigger();
        return summary;
    };
    // Compares the written file with the raster the window holds for that record. The ASSERT
    // macros inside leave only this lambda, and the test goes on after it.
    const auto expectAsShown = [&](const QString& tif, int index) {
        const QImage written = readRgbaGeoTiff(tif);
        // Brought to the same pixel format as the image read back, so that == compares colours and
        // not layouts.
        const QImage shown = w.records()[index].rasterImage.convertToFormat(QImage::Format_RGBA8888);
        ASSERT_FALSE(shown.isNull());
        ASSERT_EQ(written.size(), shown.size()) << tif.toStdString();
        EXPECT_TRUE(written == shown) << tif.toStdString() << ": other colours than the window shows";
    };

    // The combined file opened in the window, its red band stretched by hand.
    w.addGridRecord(recordFor(combined, true, true), true);
    ASSERT_TRUE(w.records()[0].rgbComposite);
    const double low = w.records()[0].bandRangeMin.at(0);
    const double high = w.records()[0].bandRangeMax.at(0);
    // Narrows the first band to 25 to 60 percent of its old span: a range of 0 to 200 would become
    // 50 to 120.
    w.applyRgbBandRange(0, low + (high - low) * 0.25, low + (high - low) * 0.6);
    // The raster has to be drawn again with the new stretch, since it is the picture the export is
    // compared with.
    w.renderVisibleGrids();
    testsupport::saveScreenshot(&w, QStringLiteral("tilvane-rgb-composite-before-export"));
    const QString opened = dir.filePath("opened");
    QDir().mkpath(opened);
    QString summary = exportInto(opened);
    EXPECT_TRUE(summary.startsWith("Export GeoTIFF|Exported 1 GeoTIFF image(s)")) << summary.toStdString();
    const QStringList tifs = QDir(opened).entryList({"*.tif"}, QDir::Files);
    ASSERT_EQ(tifs.size(), 1) << QDir(opened).entryList().join(' ').toStdString();
    EXPECT_TRUE(tifs.first().startsWith("mix_RGB_")) << tifs.first().toStdString();
    expectAsShown(QDir(opened).filePath(tifs.first()), 0);
    EXPECT_TRUE(QSvgRenderer(QDir(opened).filePath("ColourBar/" + QFileInfo(tifs.first()).completeBaseName() + "_cb.svg"))
                    .isValid());
    EXPECT_TRUE(testsupport::sameReference(grid::storedGridProjection(QDir(opened).filePath(tifs.first())),
                                           grid::storedGridProjection(survey.magErs)));

    // The three survey grids combined in memory through the Transform dialog.
    for (const QString& path : sources)
        w.addGridRecord(recordFor(path, true, true), false);
    // The composite opened earlier is hidden and no row stays selected, which leaves the three
    // survey grids as the ones shown.
    w.record(0)->visible = false;
    w.gridTable()->clearSelection();
    bool ran = false;
    // Set before the click because the dialog holds that call until it closes. `ran` becomes true
    // only if the status moved on from "Ready.", and the cancel click at the end lets the outer
    // click return.
    QTimer::singleShot(0, &w, [&] {
        auto* dialog = w.findChild<grid::MultiTransformDialog*>();
        if (!dialog)
            return;
        dialog->combineBox()->setChecked(true);
        dialog->processButton()->click();
        ran = dialog->statusLabel()->text() != QStringLiteral("Ready.");
        dialog->cancelButton()->click();
    });
    w.findChild<QPushButton*>(QStringLiteral("TilvaneTransformButton"))->click();
    ASSERT_TRUE(ran);
    // The combined grid is looked for at the end of the list: after the opened composite and three
    // survey grids it has index 4. The next line checks that this record really is a composite
    // made in memory.
    const int memory = int(w.records().size()) - 1;
    ASSERT_TRUE(w.records()[memory].generated && w.records()[memory].rgbComposite) << w.records()[memory].name.toStdString();
    // Everything before the new composite is hidden, so that exactly one image goes out.
    for (int i = 0; i < memory; ++i)
        w.record(i)->visible = false;
    w.setCurrentGridIndex(memory);
    w.renderVisibleGrids();
    testsupport::saveScreenshot(&w, QStringLiteral("tilvane-rgb-composite-in-memory"));
    const QString held = dir.filePath("held");
    QDir().mkpath(held);
    summary = exportInto(held);
    EXPECT_TRUE(summary.startsWith("Export GeoTIFF|Exported 1 GeoTIFF image(s)")) << summary.toStdString();
    const QStringList heldTifs = QDir(held).entryList({"*.tif"}, QDir::Files);
    ASSERT_EQ(heldTifs.size(), 1);
    expectAsShown(QDir(held).filePath(heldTifs.first()), memory);

    // The picture: both written GeoTIFFs side by side.
    const QImage first = readRgbaGeoTiff(QDir(opened).filePath(tifs.first()));
    const QImage second = readRgbaGeoTiff(QDir(held).filePath(heldTifs.first()));
    const QSize tile = first.size().scaled(480, 480, Qt::KeepAspectRatio);
    // Two tiles with a margin of 10 on the left, between them and on the right make 2 * width +
    // 30; the second tile therefore starts at width + 20.
    QImage picture(2 * tile.width() + 30, tile.height() + 20, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    testsupport::drawOverCheckerboard(painter, QPoint(10, 10), tile, first);
    testsupport::drawOverCheckerboard(painter, QPoint(tile.width() + 20, 10), tile, second);
    painter.end();
    if (const QString shots = testsupport::screenshotDir(); !shots.isEmpty())
        picture.save(QDir(shots).filePath("tilvane-rgb-composite-geotiffs.png"));

    // Nothing written: the colour-bar folder this run made goes again.
    const QString refused = dir.filePath("refused");
    // A folder with the name the image is going to have blocks the only set. The name can be taken
    // from the previous run because the same composite is exported again.
    ASSERT_TRUE(QDir().mkpath(refused + "/" + heldTifs.first()));
    summary = exportInto(refused);
    EXPECT_TRUE(summary.startsWith("Export GeoTIFF|No GeoTIFF images were exported.")) << summary.toStdString();
    // Only the blocking folder may remain: neither ColourBar nor a hidden temporary file.
    EXPECT_EQ(QDir(refused).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(u'|').toStdString(),
              heldTifs.first().toStdString());
}

// Four grids go through the button: one with a usable station table, one with an unusable table,
// and two of the same name from different folders.
TEST_F(TilvaneWindowExportsTest, ExportSectionsButtonWritesSpecificationsPlacedByStationTables)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("grids") && root.mkpath("other"));
    // True only if the whole text was written. The file is closed when the lambda returns, before
    // the window looks for it.
    auto writeText = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    // The line runs due east with one unit of distance for each station, so a section from station
    // 100 starts at (5000, 7000) with bearing 90.
    ASSERT_TRUE(writeText(root.filePath("grids/L5.stn"), "Stn East North\n100 5000 7000\n200 5100 7000\n"));
    // A header without a numeric row: the table exists but cannot place a station.
    ASSERT_TRUE(writeText(root.filePath("grids/bad.stn"), "Stn East North\nnothing here\n"));

    // The start folder is where the sections go.
    TilvaneWindow w(TilvaneWindow::standaloneOptions(root.filePath("grids"), QString(), false));
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    grid::SectionSpecExportResult result;
    // Asked before any grid is added, to cover the empty window: the call returns false and gives
    // its reason in the result.
    EXPECT_FALSE(w.exportSectionSpecs(&result, false));
    EXPECT_EQ(result.message, "No displayed grids are available for section export.");

    const QList<float> values = {1, 2, 3, 4, 5, 6};
    for (const char* path : {"grids/line7.ers", "other/line7.ers", "grids/L5.ers", "grids/bad.ers"}) {
        // Starts at station 100 with three columns of 10, so each section spans stations 100 to
        // 130.
        grid::GridRecord r = gridtest::latticeGridRecord(QFileInfo(path).completeBaseName(), 100.0, 0.0, 10.0, 3, 2, values);
        r.path = root.filePath(QString::fromLatin1(path));
        w.addGridRecord(r, false);
    }
    auto* button = w.findChild<QPushButton*>(QStringLiteral("TilvaneExportSections"));
    ASSERT_TRUE(button && button->isEnabled());
    button->click();

    const QDir out(root.filePath("grids"));
    // The two line7 grids end up in the one output folder, so the second gets the suffix _2. There
    // is no bad.sct, because its station table could not be used.
    EXPECT_EQ(out.entryList({"*.sct"}, QDir::Files, QDir::Name), QStringList({"L5.sct", "line7.sct", "line7_2.sct"}))
        << w.statusBar()->currentMessage().toStdString();
    // L5.stn and bad.stn were there before; the two line7 tables are written by the export.
    EXPECT_EQ(out.entryList({"*.stn"}, QDir::Files, QDir::Name), QStringList({"L5.stn", "bad.stn", "line7.stn", "line7_2.stn"}));
    EXPECT_TRUE(w.statusBar()->currentMessage().startsWith("Export sections complete: 3 set(s) exported (log: "))
        << w.statusBar()->currentMessage().toStdString();
    // A file that cannot be opened gives an empty list, and value() on it an empty string, so a
    // missing file fails an expectation instead of reading out of range.
    auto lines = [&](const QString& name) {
        QFile f(out.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n') : QStringList();
    };
    // Placed by the grid's station table; the written one starts a local east-west baseline.
    EXPECT_TRUE(lines("L5.sct").value(7).simplified().startsWith("100 130 5000 7000 90")) << lines("L5.sct").value(7).toStdString();
    EXPECT_TRUE(lines("line7.sct").value(7).simplified().startsWith("100 130 0 0 90")) << lines("line7.sct").value(7).toStdString();
    const QStringList logs = out.entryList({"export_sct_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QStringList log = lines(logs.first());
    EXPECT_EQ(log.value(0), "Export Sections");
    EXPECT_EQ(log.value(3), "Exported section specification files: 3");
    // An unreadable table is reported and its grid left out; it is not replaced by a local
    // baseline, as happens for grids that have no table.
    EXPECT_TRUE(log.contains("bad: unable to map station->east/north from bad.stn (no numeric station/east/north rows found)"));
    EXPECT_TRUE(log.contains("L5: using existing .stn from grid folder (L5.stn)"));
    EXPECT_TRUE(QFileInfo::exists(out.filePath("section_grids.lst")));
}

// The section's ends and bearing come from the grid's station table, or from the local baseline
// of the station file written for it; the log lists what was written and why.
TEST_F(TilvaneWindowExportsTest, SectionEndsAndTheExportLogFollowTheStationTables)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir out(dir.path());
    {
        // A bend at station 120: the section's last station, 130, stands at (5080, 7072.5).
        QFile stn(out.filePath("diag.stn"));
        ASSERT_TRUE(stn.open(QIODevice::WriteOnly));
        // From station 120 to 200 the line goes 100 north in 80 stations, or 1.25 for each.
        // Station 130 is 10 past the bend, so its north is 7060 + 12.5 = 7072.5, while its east
        // stays at 5080.
        stn.write("Stn East North\n100 5000 7000\n120 5080 7060\n200 5080 7160\n");
    }
    TilvaneWindow w(TilvaneWindow::standaloneOptions(dir.path(), QString(), false));
    w.resize(900, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Three 10 m columns from station 100, two rows from RL 0 down to -20.
    const QList<float> values = {1, 2, 3, 4, 5, 6};
    // "diag" finds the table written above, while "fresh" has none and gets one from the export.
    for (const char* name : {"diag", "fresh"}) {
        grid::GridRecord r = gridtest::latticeGridRecord(QString::fromLatin1(name), 100.0, 0.0, 10.0, 3, 2, values);
        r.path = out.filePath(QStringLiteral("%1.ers").arg(QLatin1String(name)));
        w.addGridRecord(r, false);
    }
    auto* button = w.findChild<QPushButton*>(QStringLiteral("TilvaneExportSections"));
    ASSERT_TRUE(button && button->isEnabled());
    button->click();

    auto lines = [&](const QString& name) {
        QFile f(out.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n') : QStringList();
    };
    // Line 8: first and last station, start east and north, bearing, RLs, then fixed fields.
    const struct {
        QString sct;
        // The bearing is measured clockwise from north, so the east difference is the first
        // argument of atan2: 80 east and 72.5 north give about 47.8 degrees. It follows the
        // straight line between the section's ends, not the first leg.
        double startEast, startNorth, bearing;
    } sections[] = {
        {"diag.sct", 5000, 7000, std::atan2(80.0, 72.5) * 180.0 / M_PI},
        {"fresh.sct", 0, 0, 90},
    };
    for (const auto& s : sections) {
        // simplified() reduces the column padding to single spaces, so the split yields no empty
        // fields.
        QStringList fields = lines(s.sct).value(7).simplified().split(' ');
        ASSERT_EQ(fields.size(), 11) << s.sct.toStdString() << ": " << fields.join(' ').toStdString();
        // The bearing is computed and needs a tolerance, so it is taken out of the list first. The
        // ten fields left are then compared as exact text.
        EXPECT_NEAR(fields.takeAt(4).toDouble(), s.bearing, 1e-9) << s.sct.toStdString();
        EXPECT_EQ(fields, QStringList({"100", "130", QString::number(s.startEast), QString::number(s.startNorth), "0",
                                       "-20", "0", "0", "1", "90"}))
            << s.sct.toStdString();
    }
    EXPECT_EQ(lines("fresh.sct").value(8), "fresh.stn");
    // Stations keep their numbers, 100 to 130, while the baseline itself starts at 0 and runs 3 *
    // 10 = 30 to the east. The empty last entry comes from the newline at the end of the file.
    EXPECT_EQ(lines("fresh.stn"), QStringList({"Stn East North Elev", "100.0 0.0 0.0 0.0", "130.0 30.0 0.0 0.0", ""}))
        << "the baseline runs east from 0 for the grid's width";
    EXPECT_EQ(lines("diag.stn").value(3), "200 5080 7160") << "the grid's own table is left as it was";

    const QStringList logs = out.entryList({"export_sct_*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(w.statusBar()->currentMessage().endsWith(
        QStringLiteral("2 set(s) exported (log: %1)").arg(QDir::toNativeSeparators(out.filePath(logs.first())))))
        << w.statusBar()->currentMessage().toStdString();
    // The second line holds the time of the run, which no fixed text can match. It is taken out
    // here, its 11-character label skipped, and the rest of the log compared as a whole.
    QStringList log = lines(logs.first());
    ASSERT_GT(log.size(), 1);
    const QDateTime stamp = QDateTime::fromString(log.takeAt(1).mid(11), Qt::ISODate);
    EXPECT_TRUE(stamp.isValid());
    // The log's name is built from the same time as the line inside it, to the second. The quoted
    // parts of the format are taken literally.
    EXPECT_EQ(logs.first(), stamp.toString(QStringLiteral("'export_sct_'yyyyMMdd_HHmmss'.log'")));
    const QString folder = QDir::toNativeSeparators(QDir::cleanPath(dir.path()));
    // Only "diag" has a line under the warnings, for the table it used; writing a new table for
    // "fresh" is not reported there.
    EXPECT_EQ(log, QStringList({"Export Sections", "Output folder: " + folder,
                                "Exported section specification files: 2",
                                "Section list: " + QDir::toNativeSeparators(out.filePath("section_grids.lst")), "",
                                "Exported .sct files:", QDir::toNativeSeparators(out.filePath("diag.sct")),
                                QDir::toNativeSeparators(out.filePath("fresh.sct")), "", "Warnings:",
                                "diag: using existing .stn from grid folder (diag.stn)", ""}));
}

}  // namespace
