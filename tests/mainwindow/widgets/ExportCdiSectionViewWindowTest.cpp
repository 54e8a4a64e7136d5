/*
 * Runs the CDI section export from its menu entry to the finished files and reads the results back
 * with GDAL. A test first installs a handler with answer(), then triggers the entry; while the
 * export dialog is open the handler fills it in, queues OK and later records the closing message
 * box in the shared list of box texts. By the time trigger() returns the run is over, so its files
 * and texts can be checked at once. ZIP contents are read in place through GDAL's /vsizip/ paths,
 * with line_order.txt giving the TIFF names.
 */
#include "SurveyExportFixture.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "export/ui/ExportCdiPlanDialog.h"
#include "mainwindow/AuxiliaryRecords.h"
#include "mainwindow/project/ProjectController.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QDoubleSpinBox>
#include <QTimer>

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <vector>

namespace shelltest {
namespace cdiviewwindow {

// Lists the archive without unpacking it.
QStringList zipEntries(const QString& zip)
{
    char** names = VSIReadDir(("/vsizip/" + zip).toUtf8().constData());
    QStringList out;
    // VSIReadDir gives a null-terminated list, or null if the archive cannot be read; the double
    // test covers both. The list belongs to the caller, and CSLDestroy accepts null.
    for (char** n = names; n && *n; ++n)
        out << QString::fromUtf8(*n);
    CSLDestroy(names);
    return out;
}

// Takes ordinary paths as well as /vsizip/ ones. A file that cannot be opened gives an empty
// array, which the tests notice as a wrong number of lines.
QByteArray vsiBytes(const QString& path)
{
    VSILFILE* f = VSIFOpenL(path.toUtf8().constData(), "rb");
    if (!f)
        return {};
    QByteArray bytes;
    char buffer[4096];
    // Reads until a call returns nothing. A file of 5000 bytes arrives as 4096, then 904, then 0,
    // which ends the loop.
    for (size_t got; (got = VSIFReadL(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, qsizetype(got));
    VSIFCloseL(f);
    return bytes;
}

// Zero bands means that the file did not open. The picture stays null unless the file has exactly
// four bands and they were read without error.
struct TiffInfo {
    int bands = 0;
    int width = 0;
    int height = 0;
    // GDAL's geotransform: [0] and [3] are the x and y of the top left corner, [1] and [5] the
    // pixel width and height, [2] and [4] the rotation terms.
    double transform[6] = {};
    QString projection;
    QImage picture;
};

TiffInfo readTiff(const QString& path)
{
    TiffInfo info;
    // Drivers must be registered before the first open; calling this again does no harm.
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return info;
    info.bands = GDALGetRasterCount(ds);
    info.width = GDALGetRasterXSize(ds);
    info.height = GDALGetRasterYSize(ds);
    GDALGetGeoTransform(ds, info.transform);
    info.projection = QString::fromUtf8(GDALGetProjectionRef(ds));
    if (info.bands == 4) {
        info.picture = QImage(info.width, info.height, QImage::Format_RGBA8888);
        int bands[4] = {1, 2, 3, 4};
        // Interleaves the four bands into the image: 4 bytes from pixel to pixel, bytesPerLine
        // from row to row, 1 byte from band to band. The alpha (band 4) of pixel 2 lands at byte 4
        // * 2 + 3 = 11 of its row, as RGBA8888 expects.
        if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, info.width, info.height, info.picture.bits(), info.width,
                                info.height, GDT_Byte, 4, bands, 4, info.picture.bytesPerLine(), 1)
            != CE_None)
            info.picture = QImage();
    }
    GDALClose(ds);
    return info;
}

// Adds the dialog handler and the record of closing boxes to the export window fixture.
class ExportCdiSectionViewWindowTest : public SurveyExportWindowTest {
protected:
    // Answers the dialog with `setup`, then OK; records the box that ends the run and closes it.
    void answer(const std::function<void(ui::ExportCdiPlanDialog&)>& setup)
    {
        // Must be called before the entry is triggered, since the dialog blocks there. The handler
        // keeps a copy of `setup`, but whatever that lambda captured by reference must live until
        // the run ends.
        testsupport::onModals([this, setup](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->text();
                // Closing is queued, so it happens in the box's own event loop and not inside this
                // handler. With the box as context, the timer is dropped if the box is destroyed
                // first.
                QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
                return true;
            }
            auto* dialog = qobject_cast<ui::ExportCdiPlanDialog*>(modal);
            // The property marks a dialog that has been dealt with, so being handed the same one
            // again neither repeats the setup nor clicks OK twice.
            if (!dialog || dialog->property("answered").toBool())
                return false;
            dialog->setProperty("answered", true);
            setup(*dialog);
            // OK is clicked only after the setup has run in full, from the event loop.
            QTimer::singleShot(0, dialog, [dialog] {
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            });
            return false;
        });
    }

    // A survey of `lines` lines opened in a window, and its Export menu entry.
    QAction* openWithEntry(int lines, bool doiRecord)
    {
        MainWindow* window = openSurvey(lines, doiRecord);
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the null result makes the caller stop.
        EXPECT_FALSE(folder.isEmpty());
        return folder.isEmpty() ? nullptr : exportMenuEntry(window, QStringLiteral("CDI Section View (TIFF)..."));
    }

    // Texts in the order the boxes appeared. Nothing clears the list, so within a test its size is
    // the number of boxes seen over all its runs.
    QStringList boxes;
};

// Export > "CDI Section View (TIFF)..." packs three of five lines into one ZIP: numbered
// RGBA GeoTIFFs in the project's CRS, transparent below the DOI, with the line order.
TEST_F(ExportCdiSectionViewWindowTest, PackagedExportOfThreeLines)
{
    MainWindow* window = openSurvey(5, true);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("CDI Section View (TIFF)..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());

    // The name has an apostrophe and a space, so the path must survive both on its way into the
    // archive.
    const QString zip = temp.filePath(QStringLiteral("views/cdi's sections.zip"));
    QDir().mkpath(temp.filePath("views"));
    QString defaultOutput;
    bool doiOffered = false;
    answer([&](ui::ExportCdiPlanDialog& dialog) {
        auto* output = dialog.findChild<QLineEdit*>(QStringLiteral("cdiPlanOutputPath"));
        // The suggested path and the DOI tick are read before the handler changes anything, and
        // checked after the run.
        defaultOutput = output->text();
        doiOffered = dialog.findChild<QCheckBox*>(QStringLiteral("cdiPlanUseDoi"))->isChecked();
        auto* below = dialog.findChild<QComboBox*>(QStringLiteral("cdiPlanBelowDoi"));
        // The choice is found by its data value, so a new label or order in the box does not
        // matter. The closing message confirms that it means transparent pixels.
        below->setCurrentIndex(below->findData(1));
        // Lines 2 and 4 of five go back to the available list.
        auto* selected = dialog.findChild<QListWidget*>(QStringLiteral("lineSelectionSelectedList"));
        // Clears any selection the list already has, as handleRemove() would take those lines away
        // too.
        selected->clearSelection();
        selected->item(1)->setSelected(true);
        selected->item(3)->setSelected(true);
        dialog.findChild<ui::LineSelectionWidget*>()->handleRemove();
        output->setText(zip);
        // Fine cells: the survey's stations are fiducials, one unit apart.
        dialog.findChild<QDoubleSpinBox*>(QStringLiteral("cdiPlanHorizontalCellSize"))->setValue(0.1);
        dialog.findChild<QDoubleSpinBox*>(QStringLiteral("cdiPlanVerticalCellSize"))->setValue(1);
        testsupport::saveScreenshot(&dialog, QStringLiteral("export-cdi-section-views-window"));
    });
    entry->trigger();

    EXPECT_TRUE(doiOffered);
    EXPECT_EQ(QFileInfo(defaultOutput).fileName(), QStringLiteral("cdi_sections_1000m_LogResistivity.zip"))
        << defaultOutput.toStdString();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("Exported 3 CDI section TIFF files to " + QDir::toNativeSeparators(zip)
                                         + "\nBelow DOI: transparent/no-data pixels."))
        << boxes.first().toStdString();

    const QStringList entries = zipEntries(zip);
    const QStringList order = QString::fromUtf8(vsiBytes("/vsizip/" + zip + "/line_order.txt")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(order.size(), 3) << entries.join(' ').toStdString();
    // The numbers count the exported files, 1 to 3, and not the lines' places among the five. The
    // order file lists them from the highest number down.
    EXPECT_TRUE(order[0].startsWith("0003_") && order[1].startsWith("0002_") && order[2].startsWith("0001_"))
        << order.join(' ').toStdString();
    for (const QString& name : order)
        EXPECT_TRUE(entries.contains(name)) << name.toStdString();
    EXPECT_TRUE(entries.contains("line_order.txt"));
    EXPECT_TRUE(std::any_of(entries.cbegin(), entries.cend(), [](const QString& e) { return e.endsWith(".svg"); }));
    for (const QString& e : entries)
        EXPECT_FALSE(e.contains('/')) << "every file sits at the root: " << e.toStdString();
    // Hidden files are listed as well, so a temporary file left beside the ZIP would fail this.
    EXPECT_EQ(QDir(temp.filePath("views")).entryList(QDir::Files | QDir::Hidden), QStringList("cdi's sections.zip"));

    // The last name in the order file is the one numbered 0001.
    const TiffInfo tiff = readTiff("/vsizip/" + zip + "/" + order.last());
    ASSERT_EQ(tiff.bands, 4);
    EXPECT_TRUE(tiff.projection.contains("MGA zone 55")) << tiff.projection.left(200).toStdString();
    // 0, 1, 0, 1 at these places is GDAL's default transform, which it hands back when a file has
    // no georeferencing.
    EXPECT_FALSE(tiff.transform[0] == 0 && tiff.transform[1] == 1 && tiff.transform[3] == 0 && tiff.transform[5] == 1);
    EXPECT_GT(std::abs(tiff.transform[0]), 1000.0) << "placed in map coordinates";
    ASSERT_FALSE(tiff.picture.isNull());
    // Transparent below the DOI, opaque above it, in the middle column.
    const int column = tiff.width / 2;
    int firstOpaque = -1;
    int lastOpaque = -1;
    for (int row = 0; row < tiff.height; ++row) {
        if (qAlpha(tiff.picture.pixel(column, row)) == 255) {
            if (firstOpaque < 0)
                firstOpaque = row;
            lastOpaque = row;
        }
    }
    ASSERT_GE(firstOpaque, 0);
    // With 50 rows the last index is 49, so the last opaque row may be 48 at most: at least the
    // bottom row must be cut away.
    EXPECT_LT(lastOpaque, tiff.height - 1) << "the deepest rows lie below the DOI";
    // From here on only a picture is made for people to look at. The TIFF is painted over light
    // grey so that its transparent part can be told from the section.
    QLabel shown;
    QImage onWhite(tiff.picture.size(), QImage::Format_RGB32);
    onWhite.fill(QColor(235, 235, 235));
    {
        // The inner scope ends the painter before the image is turned into a pixmap.
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, tiff.picture);
    }
    shown.setPixmap(QPixmap::fromImage(onWhite));
    shown.resize(onWhite.size());
    testsupport::saveScreenshot(&shown, QStringLiteral("export-cdi-section-view-tiff"));
}

// Into a folder: the files appear there whole, and the next run starts from what this one held.
TEST_F(ExportCdiSectionViewWindowTest, FolderExportAndTheRememberedDialog)
{
    QAction* entry = openWithEntry(3, true);
    ASSERT_NE(entry, nullptr);
    const QString out = temp.filePath(QStringLiteral("views"));
    answer([&](ui::ExportCdiPlanDialog& dialog) {
        dialog.findChild<QCheckBox*>(QStringLiteral("cdiPlanPackageZip"))->setChecked(false);
        dialog.findChild<QLineEdit*>(QStringLiteral("cdiPlanOutputPath"))->setText(out);
        // A value that the second run can recognise when it reads the dialog back.
        dialog.findChild<QDoubleSpinBox*>(QStringLiteral("cdiPlanHorizontalCellSize"))->setValue(7);
    });
    entry->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("Exported 3 CDI section TIFF files to " + QDir::toNativeSeparators(out)))
        << boxes.first().toStdString();
    QFile order(QDir(out).filePath("line_order.txt"));
    ASSERT_TRUE(order.open(QIODevice::ReadOnly));
    const QStringList names = QString::fromUtf8(order.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(names.size(), 3);
    for (const QString& name : names)
        EXPECT_EQ(readTiff(QDir(out).filePath(name)).bands, 4) << name.toStdString();
    // Names that begin with a dot would be staging leftovers; the flag keeps "." and ".."
    // themselves out of the list.
    const QStringList hidden = QDir(out).entryList({".*"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(' ').toStdString();

    // The second run opens on the remembered choices; Cancel leaves everything as it was.
    double horizontal = 0;
    bool packaging = true;
    QString output;
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<ui::ExportCdiPlanDialog*>(modal);
        if (!dialog)
            return false;
        horizontal = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("cdiPlanHorizontalCellSize"))->value();
        packaging = dialog->findChild<QCheckBox*>(QStringLiteral("cdiPlanPackageZip"))->isChecked();
        output = dialog->findChild<QLineEdit*>(QStringLiteral("cdiPlanOutputPath"))->text();
        // Rejecting the dialog starts no export, so this handler has no closing box to deal with.
        QTimer::singleShot(0, dialog, &QDialog::reject);
        return true;
    });
    entry->trigger();
    EXPECT_EQ(horizontal, 7);
    EXPECT_FALSE(packaging);
    EXPECT_EQ(output, out);
}

// A staging folder that cannot be made stops the export with its reason: nothing is written,
// neither in the working folder nor at the destination, and no success is reported.
TEST_F(ExportCdiSectionViewWindowTest, AStagingFolderThatCannotBeMadeWritesNothing)
{
    QAction* entry = openWithEntry(2, false);
    ASSERT_NE(entry, nullptr);
    const QString work = temp.filePath(QStringLiteral("work"));
    const QString views = temp.filePath(QStringLiteral("views"));
    // An empty regular file. No folder can be created below it, which is how both staging failures
    // are brought about.
    const QString blocker = temp.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QDir().mkpath(views));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Runs one complete export. The inner lambda refers to this call's arguments, which is sound
    // because trigger() returns before they go out of scope.
    const auto exportTo = [&](bool packaging, const QString& output) {
        answer([&](ui::ExportCdiPlanDialog& dialog) {
            dialog.findChild<QCheckBox*>(QStringLiteral("cdiPlanPackageZip"))->setChecked(packaging);
            dialog.findChild<QLineEdit*>(QStringLiteral("cdiPlanOutputPath"))->setText(output);
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("cdiPlanHorizontalCellSize"))->setValue(7);
        });
        entry->trigger();
    };
    const QString previous = QDir::currentPath();
    // The working folder is a new empty one, so anything written to a relative path shows up in
    // the listing at the end.
    ASSERT_TRUE(QDir::setCurrent(work));
    // A ZIP is staged in the temporary folder, here a file; a folder output below a file.
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(blocker));
    exportTo(true, QDir(views).filePath(QStringLiteral("sections.zip")));
    // Restored straight after the first run, because the third one needs a temporary folder that
    // works.
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
    exportTo(false, QDir(blocker).filePath(QStringLiteral("sections")));
    // A run that can stage writes only at its destination.
    exportTo(true, QDir(views).filePath(QStringLiteral("done.zip")));
    ASSERT_TRUE(QDir::setCurrent(previous));

    // One box per run, in the order of the runs: ZIP staging refused, output folder refused,
    // success.
    ASSERT_EQ(boxes.size(), 3) << boxes.join('|').toStdString();
    EXPECT_EQ(boxes[0].toStdString(), "Failed to create temporary folder for ZIP packaging.");
    EXPECT_EQ(boxes[1], QStringLiteral("Failed to create output folder %1")
                            .arg(QDir::toNativeSeparators(QDir(blocker).filePath(QStringLiteral("sections")))))
        << boxes[1].toStdString();
    EXPECT_TRUE(boxes[2].startsWith(QStringLiteral("Exported 2 CDI section TIFF files to "))) << boxes[2].toStdString();
    const auto everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    // Listings include hidden and system entries. The working folder must be empty, the views
    // folder must hold only the third run's ZIP, and the blocker must still have no content.
    EXPECT_EQ(QDir(work).entryList(everything).join(' ').toStdString(), "");
    EXPECT_EQ(QDir(views).entryList(everything).join(' ').toStdString(), "done.zip");
    EXPECT_EQ(QFileInfo(blocker).size(), 0);
}

// Without a DOI record in the Auxiliary table the survey's own DOI channel offers the cutout:
// the TIFFs written with it are transparent below the DOI, where the same TIFFs without it are not.
TEST_F(ExportCdiSectionViewWindowTest, TheSurveysDoiChannelCutsTheSectionsWithoutAnAuxiliaryRecord)
{
    MainWindow* window = openSurvey(2, false);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("CDI Section View (TIFF)..."));
    ASSERT_NE(entry, nullptr);
    bool offered = false;
    // Adds up over both runs, unlike the transparent count, which starts again at zero in each
    // call. It is checked after the first run, when it holds only the cut sections.
    qint64 opaque = 0;
    // Exports both lines once and returns the number of fully transparent pixels. The two runs use
    // the same cell sizes and the same below-DOI choice, so the DOI tick is the only setting that
    // differs.
    const auto transparentPixels = [&](bool cutout, const QString& zip) {
        answer([&](ui::ExportCdiPlanDialog& dialog) {
            auto* doi = dialog.findChild<QCheckBox*>(QStringLiteral("cdiPlanUseDoi"));
            // What the dialog offers has to be noted before the next statement sets the box
            // itself.
            if (cutout)
                offered = doi->isEnabled() && doi->isChecked();
            doi->setChecked(cutout);
            auto* below = dialog.findChild<QComboBox*>(QStringLiteral("cdiPlanBelowDoi"));
            below->setCurrentIndex(below->findData(1));
            dialog.findChild<QLineEdit*>(QStringLiteral("cdiPlanOutputPath"))->setText(zip);
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("cdiPlanHorizontalCellSize"))->setValue(0.1);
            dialog.findChild<QDoubleSpinBox*>(QStringLiteral("cdiPlanVerticalCellSize"))->setValue(1);
        });
        entry->trigger();
        qint64 transparent = 0;
        const QStringList order =
            QString::fromUtf8(vsiBytes("/vsizip/" + zip + "/line_order.txt")).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(order.size(), 2) << zip.toStdString();
        for (const QString& name : order) {
            const TiffInfo tiff = readTiff("/vsizip/" + zip + "/" + name);
            EXPECT_FALSE(tiff.picture.isNull()) << name.toStdString();
            // Only alpha 0 counts as transparent; anything else, even partly see-through, goes to
            // the opaque total. A null picture has height 0 and adds nothing.
            for (int y = 0; y < tiff.picture.height(); ++y)
                for (int x = 0; x < tiff.picture.width(); ++x)
                    (qAlpha(tiff.picture.pixel(x, y)) == 0 ? transparent : opaque) += 1;
        }
        return transparent;
    };
    QDir().mkpath(temp.filePath("views"));
    const qint64 cut = transparentPixels(true, temp.filePath("views/cut.zip"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains("\nBelow DOI: transparent/no-data pixels.")) << boxes.first().toStdString();
    EXPECT_GT(opaque, 0) << "the section above the DOI is drawn";
    const qint64 plain = transparentPixels(false, temp.filePath("views/plain.zip"));
    EXPECT_TRUE(offered) << "the DOI box is enabled and ticked";
    // Compared with the uncut run and not with zero, so transparent pixels that have another cause
    // do not affect the result.
    EXPECT_GT(cut, plain) << "pixels below the DOI are transparent";
}

}  // namespace cdiviewwindow
}  // namespace shelltest
