// Processing -> Range Clipping: the dialog's rules and the command through the real window.
#include "ProcessingMenu.h"

#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/ReferenceCode.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"

#include "grid/GridWriters.h"
#include "grid/widgets/GridClipDialog.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridClipping.h"
#include "ui/common/widgets/GridSelectionWidget.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <gdal.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A small Float32 GeoTIFF; `flat` grids have one value and cannot be clipped.
bool writeGrid(const QString& path, bool flat)
{
    // Registration must come first, because GDALGetDriverByName finds nothing until the drivers
    // are loaded. Repeating it for each grid does no harm.
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 20, 10, 1, GDT_Float32,
                                 nullptr);
    if (!ds)
        return false;
    // North-up placement: the top-left corner is (500000, 7000000) and rows step down by 25, so
    // the 20 x 10 cells cover x 500000 to 500500 and y 6999750 to 7000000.
    double gt[6] = {500000, 25, 0, 7000000, 0, -25};
    GDALSetGeoTransform(ds, gt);
    std::vector<float> v(200);
    // The ramp runs from 0 to 199 row by row, which leaves tails to cut. A flat grid holds 1 in
    // each cell, so it has no spread to take a percentile range from.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = flat ? 1.0f : float(i);
    const bool ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 20, 10, v.data(), 20, 10, GDT_Float32, 0, 0)
                    == CE_None;
    // Closing flushes the raster to disk, so callers can copy or open the file as soon as this
    // returns. The write result is kept first, so the dataset is closed on failure too.
    GDALClose(ds);
    return ok;
}

// Looks the action up by its exact menu text, with the mnemonic ampersand and the single ellipsis
// character, so rewording the menu entry breaks the tests that use it.
QAction* rangeClippingAction(TilvaneWindow& w)
{
    return testsupport::processingAction(w, QStringLiteral("&Range Clipping\u2026"));
}

TilvaneWindow::Options optionsFor(const QString& folder)
{
    TilvaneWindow::Options o = TilvaneWindow::standaloneOptions(folder, QString(), false);
    o.openWorkingFolderAtStart = false;
    o.persistLayout = false;
    return o;
}

}  // namespace

// Each test gets a new instance and so its own temporary folder, which serves as the working
// folder and receives the clip output. Grids from one test can't change another's counts.
class RangeClippingTest : public testsupport::ProjectSettingsTest {
protected:
    void TearDown() override
    {
        // The handlers armed by the tests capture locals by reference, and those are gone once the
        // test body ends. Disarming here keeps a leftover handler from running during the base
        // teardown.
        testsupport::disarmModalSteps();
        ProjectSettingsTest::TearDown();
    }
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

// Works on a dialog that is never shown: changes to the widgets update the message, the OK button
// and the proposed folder at once, so each check directly follows its change.
TEST_F(RangeClippingTest, DialogValidatesAndProposesTheOutputFolder)
{
    ASSERT_TRUE(writeGrid(path(QStringLiteral("a.tif")), false));
    QDir(dir.path()).mkdir(QStringLiteral("other"));
    ui::GridClipDialog dialog;
    // Passing the grid here makes it available but not selected, which is why OK starts disabled.
    dialog.setInputs(dir.path(), {path(QStringLiteral("a.tif"))}, QString());
    auto* output = dialog.findChild<QLineEdit*>(QStringLiteral("GridClipOutputFolder"));
    auto* spin = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("GridClipPercentage"));
    auto* message = dialog.findChild<QLabel*>(QStringLiteral("GridClipMessage"));
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    auto* selection = dialog.findChild<ui::GridSelectionWidget*>();
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(message->text(), QStringLiteral("Select at least one grid to clip."));
    EXPECT_EQ(output->text(), dir.path() + QStringLiteral("/clip_99"));

    // The first list is what can be chosen and the second is what is selected, so this call ticks
    // a.tif and clears the only objection to OK.
    selection->setAvailableGrids({path(QStringLiteral("a.tif"))}, {path(QStringLiteral("a.tif"))});
    EXPECT_TRUE(ok->isEnabled());
    spin->setValue(99.5);
    // The proposal follows the percentage, with the decimal point turned into an underscore: 99.5
    // gives clip_99_5.
    EXPECT_EQ(output->text(), dir.path() + QStringLiteral("/clip_99_5"));
    spin->setValue(100.0);  // stops at 99.999, which is accepted
    EXPECT_DOUBLE_EQ(spin->value(), 99.999);
    EXPECT_TRUE(ok->isEnabled());
    ui::GridClipRequest request;
    ASSERT_TRUE(dialog.validate(nullptr, &request));
    EXPECT_DOUBLE_EQ(request.percentage, 99.999);
    EXPECT_EQ(request.grids, QStringList{path(QStringLiteral("a.tif"))});

    // Typed folders stay; emptying the field brings the proposal back.
    output->setText(path(QStringLiteral("other")));
    // A changed percentage must not overwrite a typed folder. Once the field is emptied below, the
    // proposal uses the current value, hence clip_95 and not the earlier 99.999.
    spin->setValue(95);
    EXPECT_EQ(output->text(), path(QStringLiteral("other")));
    output->setText(QString());
    EXPECT_EQ(output->text(), dir.path() + QStringLiteral("/clip_95"));

    // The working folder (in any spelling that names it) and the grids' folder are refused; a
    // folder differing only in letter case is another folder here.
    const struct {
        QString folder;
        // An empty message means the folder is accepted, and the loop derives the expected OK
        // state from that.
        QString message;
    } cases[] = {
        {dir.path(), QStringLiteral("Output folder must be different from the input working folder.")},
        {dir.path() + QStringLiteral("/."), QStringLiteral("Output folder must be different from the input working folder.")},
        {dir.path() + QStringLiteral("/other/.."), QStringLiteral("Output folder must be different from the input working folder.")},
        {dir.path().toUpper(), QString()},
    };
    for (const auto& c : cases) {
        output->setText(c.folder);
        EXPECT_EQ(message->text(), c.message) << c.folder.toStdString();
        EXPECT_EQ(ok->isEnabled(), c.message.isEmpty());
    }
    // The working folder is now "other" while the grid lies in its parent, so only the rule about
    // the grids' own folder can refuse the output. The trailing slash checks that this comparison
    // also ignores spelling.
    ui::GridClipDialog elsewhere;
    elsewhere.setInputs(path(QStringLiteral("other")), {path(QStringLiteral("a.tif"))}, QString());
    elsewhere.findChild<ui::GridSelectionWidget*>()->setAvailableGrids({path(QStringLiteral("a.tif"))},
                                                                       {path(QStringLiteral("a.tif"))});
    elsewhere.findChild<QLineEdit*>(QStringLiteral("GridClipOutputFolder"))->setText(dir.path() + QLatin1Char('/'));
    EXPECT_EQ(elsewhere.findChild<QLabel*>(QStringLiteral("GridClipMessage"))->text(),
              QStringLiteral("Output folder must be different from each selected grid folder."));
}

TEST_F(RangeClippingTest, PictureWithTwelveSurveyGrids)
{
    const auto& survey = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    QStringList grids;
    const QStringList sources{survey.magTif, survey.rgbTif, survey.magGeosoft};
    // The index modulo 3 cycles through the three sources, giving four copies of each. The padded
    // prefix, line01 to line12, keeps the repeated file names distinct and in order.
    for (int i = 0; i < 12; ++i) {
        const QFileInfo source(sources[i % 3]);
        const QString copy = path(QStringLiteral("line%1_%2").arg(i + 1, 2, 10, QLatin1Char('0')).arg(source.fileName()));
        ASSERT_TRUE(QFile::copy(source.absoluteFilePath(), copy));
        grids << copy;
    }
    ui::GridClipDialog dialog;
    dialog.setInputs(dir.path(), grids, QString());
    // All twelve are listed but only the first three are selected. These are one of each source
    // format, so the clipping loop below covers every format with three runs.
    dialog.findChild<ui::GridSelectionWidget*>()->setAvailableGrids(grids, grids.mid(0, 3));
    dialog.findChild<QDoubleSpinBox*>(QStringLiteral("GridClipPercentage"))->setValue(99.5);
    EXPECT_TRUE(dialog.findChild<QLineEdit*>(QStringLiteral("GridClipOutputFolder"))->text().endsWith(
        QStringLiteral("/clip_99_5")));
    dialog.show();
    // Lets the pending layout and paint events run, so the screenshot shows the finished dialog.
    QApplication::processEvents();
    testsupport::saveScreenshot(&dialog, QStringLiteral("tilvane_range_clipping_dialog"));

    // The survey's GeoTIFF, three-band GeoTIFF and native Geosoft grid all clip.
    ui::GridClipRequest request;
    ASSERT_TRUE(dialog.validate(nullptr, &request));
    // The dialog is validated but not accepted, so the test creates the output folder itself
    // before writing into it.
    ASSERT_TRUE(QDir().mkpath(request.outputFolder));
    for (const QString& grid : request.grids) {
        QString error;
        EXPECT_TRUE(grid::clipGridToCentralPercentile(
            grid, QDir(request.outputFolder).filePath(grid::clipOutputFileName(grid, request.percentage)), 99.5, &error))
            << grid.toStdString() << ": " << error.toStdString();
    }
}

// Thirteen grids go in: a, b, c and e_gone plus nine flat ones. Three clip, while the missing grid
// and the nine flat ones make ten failures, enough to overflow the report's list.
TEST_F(RangeClippingTest, MenuEntryClipsTheChosenGridsAndReportsFailures)
{
    // a.GRD and b.Tiff are listed, sub-folders are not searched.
    ASSERT_TRUE(writeGrid(path(QStringLiteral("b.Tiff")), false));
    ASSERT_TRUE(writeGrid(path(QStringLiteral("c.tif")), false));
    ASSERT_TRUE(writeGrid(path(QStringLiteral("e_gone.tif")), false));
    // Only the extension differs from a normal GeoTIFF, so the run has to read it by content, and
    // the output keeps the upper-case suffix.
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("c.tif")), path(QStringLiteral("a.GRD"))));  // a GeoTIFF by content
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    ASSERT_TRUE(writeGrid(path(QStringLiteral("sub/hidden.tif")), false));
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(writeGrid(path(QStringLiteral("flat%1.tif").arg(i)), true));

    TilvaneWindow w(optionsFor(dir.path()));
    QAction* action = rangeClippingAction(w);
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->isEnabled());

    QStringList listed;
    QStringList boxes;
    // Armed before the trigger, because the action runs the dialog modally and control comes back
    // to the test only after the dialog and the report are closed. Returning false leaves a modal
    // that is not the expected one alone.
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<ui::GridClipDialog*>(modal);
        if (!dialog)
            return false;
        auto* selection = dialog->findChild<ui::GridSelectionWidget*>();
        EXPECT_TRUE(selection->selectedGrids().isEmpty());
        // Everything listed becomes selected: setAvailableGrids selects what is passed twice.
        QStringList all;
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files, QDir::Name))
            all << path(name);
        selection->setAvailableGrids(all, all);
        listed = selection->selectedGrids();
        // The file goes after it has been selected and just before accept(), so the run starts
        // with a path that no longer exists and must report it without stopping.
        QFile::remove(path(QStringLiteral("e_gone.tif")));  // deleted after the dialog closed
        dialog->accept();
        // The report box opens while trigger() is still running, so its handler has to be armed
        // from inside this one. The inner lambda refers to the test's own boxes list, which
        // outlives both handlers.
        testsupport::onModals([&](QWidget* next) {
            auto* box = qobject_cast<QMessageBox*>(next);
            if (!box)
                return false;
            // Title and text are joined with a bar so that one string checks both; the title
            // therefore leads the first line.
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            box->accept();
            return true;
        });
        return true;
    });
    action->trigger();
    EXPECT_EQ(listed.size(), 13);
    EXPECT_TRUE(listed.contains(path(QStringLiteral("a.GRD"))));
    EXPECT_TRUE(listed.contains(path(QStringLiteral("b.Tiff"))));
    EXPECT_FALSE(listed.contains(path(QStringLiteral("sub/hidden.tif"))));
    ASSERT_EQ(boxes.size(), 1);
    const QStringList lines = boxes.first().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.first(), QStringLiteral("Range Clipping|Clipped 3 of 13 grid(s)."));
    EXPECT_EQ(lines.value(1), QString());
    // A summary and a blank line, eight listed failures, then one closing line. Ten failures less
    // the eight shown leave the "2 more".
    ASSERT_EQ(lines.size(), 2 + 8 + 1);
    EXPECT_EQ(lines.last(), QStringLiteral("... and 2 more"));
    EXPECT_TRUE(lines.contains(QStringLiteral("flat0.tif: Unable to determine percentile clip range.")));
    // Failures keep the order of the selection, which is sorted by name, so e_gone comes ahead of
    // flat0 to flat8.
    EXPECT_EQ(lines.value(2), QStringLiteral("e_gone.tif: Source grid no longer exists"));
    // The percentage was left at its default, so both the folder and the file suffix say 99.
    const QString out = dir.path() + QStringLiteral("/clip_99");
    for (const char* name : {"a_clip99.GRD", "b_clip99.Tiff", "c_clip99.tif"})
        EXPECT_TRUE(QFileInfo(QDir(out).filePath(QLatin1String(name))).isFile()) << name;
    EXPECT_EQ(w.statusBar()->currentMessage(),
              QStringLiteral("Clip complete: 3 grid(s) written to %1").arg(QDir::toNativeSeparators(out)));
}

// A grid converted from ER Mapper carries its "MGA55" reference without a code; its clipped copy
// declares EPSG:28355.
TEST_F(RangeClippingTest, ClippedGridDeclaresTheEpsgCodeOfItsSource)
{
    QList<float> values;
    for (int i = 0; i < 20 * 10; ++i)
        values << float(i);
    // A separate folder keeps the ER Mapper files out of the working folder, where only the netCDF
    // copy should lie.
    QTemporaryDir erMapper;
    GridWriteRequest ers;
    ers.outputPath = erMapper.filePath(QStringLiteral("mga.ers"));
    // The extents must agree with the cell counts and the values: 500 / 25 = 20 columns and 250 /
    // 25 = 10 rows make the 200 values filled in above.
    ers.region = {500000.0, 500500.0, 7000000.0, 7000250.0, 25.0, 20, 10};
    ers.epsg = 28355;
    // The request holds only a pointer, so the list has to live until the export returns.
    ers.values = &values;
    QString error;
    ASSERT_TRUE(exportGridWithEpsg(ers, &error)) << error.toStdString();
    const QString source = path(QStringLiteral("mga.nc"));
    // Without its side file the grid holds only the header's names ("MGA55"), no code.
    ASSERT_TRUE(QFile::remove(ers.outputPath + QStringLiteral(".aux.xml")));
    GDALDatasetH read = GDALOpen(QFile::encodeName(ers.outputPath).constData(), GA_ReadOnly);
    ASSERT_TRUE(read);
    // FALSE turns off strict mode, so the copy goes ahead even if netCDF can't hold everything the
    // source has.
    GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName("netCDF"), QFile::encodeName(source).constData(), read,
                                       FALSE, nullptr, nullptr, nullptr);
    GDALClose(read);
    ASSERT_TRUE(copy);
    // The netCDF file is complete only after this close, and the next line opens it again.
    GDALClose(copy);
    // Guards the point of the test: if the source already declared a code, the last check could
    // pass by plain copying.
    ASSERT_EQ(testsupport::declaredEpsgCode(source), 0) << "the source names no code";

    TilvaneWindow w(optionsFor(dir.path()));
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<ui::GridClipDialog*>(modal);
        if (!dialog)
            return false;
        dialog->findChild<ui::GridSelectionWidget*>()->setAvailableGrids({source}, {source});
        dialog->accept();
        testsupport::onModals([&](QWidget* next) {
            auto* box = qobject_cast<QMessageBox*>(next);
            // The wording of the report doesn't matter here; it is dismissed so that trigger() can
            // return, and the output file is the evidence.
            if (box)
                box->accept();
            return box != nullptr;
        });
        return true;
    });
    rangeClippingAction(w)->trigger();
    const QString clipped = dir.path() + QStringLiteral("/clip_99/mga_clip99.nc");
    ASSERT_TRUE(QFileInfo(clipped).isFile());
    EXPECT_EQ(testsupport::declaredEpsgCode(clipped), 28355);
}

namespace {

// Runs Range Clipping over three grids and calls `stop` once the progress shows a grid under way;
// returns the grid number it was on and the message boxes shown after.
struct StoppedRangeClip {
    // Stays -1 if the progress was never caught, which the callers' check for at least 1 turns
    // into a failure.
    int stoppedAt = -1;
    QStringList boxes;
};
StoppedRangeClip clipThreeGridsAndStop(TilvaneWindow& w, const QStringList& grids,
                                       const std::function<void(QProgressDialog*)>& stop)
{
    StoppedRangeClip run;
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<ui::GridClipDialog*>(modal);
        if (!dialog)
            return false;
        dialog->findChild<ui::GridSelectionWidget*>()->setAvailableGrids(grids, grids);
        dialog->accept();
        // The poll has to schedule itself again after this handler has returned, so it lives on
        // the heap and holds its own pointer by value. The rest is captured by reference, which
        // works because trigger() below keeps this function's frame alive during the run.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [&, poll] {
            auto* progress = w.findChild<QProgressDialog*>(QStringLiteral("RangeClippingProgress"));
            if (progress && progress->isVisible() && progress->labelText().contains(QStringLiteral(" of 3)"))) {
                // The progress value counts finished grids, so the one under way is value + 1: a
                // value of 0 means grid 1. It is read before stop(), since cancelling resets the
                // progress dialog.
                run.stoppedAt = progress->value() + 1;
                stop(progress);
                return;
            }
            // Tries again after a millisecond, as the progress dialog may not exist or show a grid
            // yet. The timer fires only when the clipping run lets events through.
            QTimer::singleShot(1, *poll);
        };
        // The first look waits until control is back in the event loop, after the accepted dialog
        // has been left.
        QTimer::singleShot(0, *poll);
        testsupport::onModals([&](QWidget* next) {
            auto* message = qobject_cast<QMessageBox*>(next);
            if (!message)
                return false;
            run.boxes << message->text();
            message->accept();
            return true;
        });
        return true;
    });
    rangeClippingAction(w)->trigger();
    return run;
}

}  // namespace

// Cancel, and closing the window, stop between grids: the grid under way still finishes whole.
TEST_F(RangeClippingTest, CancelOrClosingTheWindowStopsBetweenGrids)
{
    QStringList grids;
    for (int i = 0; i < 3; ++i) {
        grids << path(QStringLiteral("g%1.tif").arg(i));
        ASSERT_TRUE(writeGrid(grids.last(), false));
    }
    const QString out = dir.path() + QStringLiteral("/clip_99");
    {
        TilvaneWindow w(optionsFor(dir.path()));
        const StoppedRangeClip run = clipThreeGridsAndStop(w, grids, [](QProgressDialog* p) { p->cancel(); });
        // The lower bound proves the stop took place, and the upper one that a grid was still
        // waiting. Stopping during grid 3 would look the same as a full run.
        ASSERT_GE(run.stoppedAt, 1);
        ASSERT_LT(run.stoppedAt, 3);
        EXPECT_EQ(run.boxes, QStringList{QStringLiteral("Clipped %1 grid(s) before cancellation to %2")
                                             .arg(run.stoppedAt)
                                             .arg(QDir::toNativeSeparators(out))});
        // The grid under way counts as done: a stop during grid 2 leaves exactly two files, with
        // no partial or temporary file beside them.
        EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), run.stoppedAt);
    }
    // The next run counts files in the same folder, so leftovers from this one would spoil its
    // total.
    ASSERT_TRUE(QDir(out).removeRecursively());
    {
        // Nothing is reported to a window that was closed.
        TilvaneWindow w(optionsFor(dir.path()));
        w.show();
        bool closed = false;
        // The window is closed from inside its own running command, so the command has to end its
        // loop and return while the window object still exists.
        const StoppedRangeClip run = clipThreeGridsAndStop(w, grids, [&](QProgressDialog*) { closed = w.close(); });
        ASSERT_TRUE(closed);
        ASSERT_GE(run.stoppedAt, 1);
        ASSERT_LT(run.stoppedAt, 3);
        EXPECT_TRUE(run.boxes.isEmpty()) << run.boxes.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), run.stoppedAt);
    }
}

// Both cases end in a message box in place of the dialog: the first folder is never created, and
// the second exists but is empty because this test writes no grid.
TEST_F(RangeClippingTest, WorkingFolderMustExistAndHoldGrids)
{
    const struct {
        QString folder;
        QString text;
    } cases[] = {
        {path(QStringLiteral("missing")), QStringLiteral("Working folder does not exist: %1")},
        {dir.path(), QStringLiteral("No grid files were found in %1.")},
    };
    for (const auto& c : cases) {
        TilvaneWindow w(optionsFor(c.folder));
        QString text;
        testsupport::onModals([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box)
                return false;
            text = box->text();
            box->accept();
            return true;
        });
        rangeClippingAction(w)->trigger();
        // The text stays empty if no box appeared, so a missing message fails here as well as a
        // wrong one.
        EXPECT_EQ(text, c.text.arg(QDir::toNativeSeparators(c.folder)));
    }
}
