/*
 * Drives the Export menu of a loaded main window end to end and checks the files that come out:
 * plan grids, flight paths and layout pages. A test opens a survey through the shared fixture,
 * installs a modal handler or a project dialog hook, then triggers the menu entry; the handlers
 * fill local variables that are asserted once trigger() has returned. They must therefore be in
 * place before the trigger, and the clicks that end a dialog are queued with zero timers so that
 * the handler returns first. Small helpers read a grid's geometry and search a picture for narrow
 * gaps.
 */
#include "SurveyExportFixture.h"
#include "FakeChromium.h"
#include "mainwindow/widgets/ProjectDialogHook.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "common/UrlRecorder.h"
#include "export/ui/GridExportDialog.h"
#include "grid/GridGdal.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/project/ProjectController.h"
#include "processing/GmtGridding.h"
#include "report/dialogs/ExportSectionMapsDialog.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "survey-gen/SurveyGen.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gdal.h>

#include <algorithm>
#include <array>

namespace shelltest {
namespace {

// Size and georeferencing of one raster. The size can be filled while ok is still false, so ok
// must be checked before the transform is used.
struct GridInfo {
    int width = 0;
    int height = 0;
    // In GDAL's order: x origin, pixel width, row rotation, y origin, column rotation, pixel
    // height.
    std::array<double, 6> transform{};
    bool ok = false;
};

// Returns the defaults, with ok false, when the raster cannot be opened. The dataset is closed
// before returning, so no handle stays on files that the replay test deletes and has written
// again.
GridInfo gridInfo(const QString& path)
{
    GridInfo info;
    initialiseGridGdal();  // the ER Mapper dictionary entries the grids are written with
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds)
        return info;
    info.width = GDALGetRasterXSize(ds);
    info.height = GDALGetRasterYSize(ds);
    // GDAL reports an error for a raster without georeferencing, so such a grid counts as not ok
    // even though its size was read.
    info.ok = GDALGetGeoTransform(ds, info.transform.data()) == CE_None;
    GDALClose(ds);
    return info;
}

using ExportMenuWindowTest = SurveyExportWindowTest;

// Export > "Plan Grids..." opens "Grid Export"; Process grids with the real runner and leaves a
// run log and an archive that the command line replays to equal grids.
TEST_F(ExportMenuWindowTest, PlanGridsRunThroughTheWindowAndReplayOnTheCommandLine)
{
    // The worker path is compiled in through a macro and has to be set before Process is clicked,
    // because the run in this test starts the real program.
    processing::plangrid::setGmtWorkerProgramForTesting(QStringLiteral(TESSARON_GMT_WORKER));
    MainWindow* window = openSurvey();
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Plan Grids..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());

    // These locals are captured by reference and read right after trigger(), which relies on the
    // dialog having closed by then.
    QString title;
    QStringList boxes;
    bool processed = false;
    bool reported = false;
    // Returning false keeps the handler waiting for the next modal or the next look at the same
    // one; true ends the sequence.
    testsupport::onModals([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->text();
            // The flag latches: once the completion box has been seen, a later box with other text
            // does not reset it, and the dialog may be closed.
            reported = reported || box->text().startsWith(QStringLiteral("Grid export complete."));
            // The click is queued so that it lands after this handler has returned. With the
            // button as the timer's context, the call is dropped if the box is destroyed first.
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::AcceptRole)
                    QTimer::singleShot(0, b, &QAbstractButton::click);
            return false;
        }
        auto* dialog = qobject_cast<ui::GridExportDialog*>(modal);
        if (!dialog)
            return false;
        title = dialog->windowTitle();
        // The run hands events out while it works, so the dialog is seen again before it has
        // finished; it is closed only once the report has been answered.
        if (processed) {
            if (!reported)
                return false;
            testsupport::saveScreenshot(dialog, QStringLiteral("grid-export-window-run"));
            dialog->reject();
            return true;
        }
        // Set before the click is queued, since a second look at the dialog during the run would
        // otherwise fill the fields and start Process again.
        processed = true;
        // A 50 m cell with a 200 m search radius lets the gridding reach four cells from a data
        // point.
        dialog->findChild<ui::FloatInputWidget*>(QStringLiteral("gridExportCellSize"))->lineEdit()->setText("50");
        dialog->findChild<ui::FloatInputWidget*>(QStringLiteral("gridExportSearchRadius"))->lineEdit()->setText("200");
        // One channel is selected, which is why the summary must read one succeeded and the folder
        // must hold one grid, named after core:easting with the colon turned into an underscore.
        dialog->findChild<ui::ChannelSelectionWidget*>()->setSelectedChannels({QStringLiteral("core:easting")});
        QTimer::singleShot(0, dialog->findChild<QPushButton*>(QStringLiteral("gridExportProcess")), &QPushButton::click);
        return false;
    });
    entry->trigger();
    EXPECT_EQ(title, QStringLiteral("Grid Export"));
    ASSERT_FALSE(boxes.isEmpty());
    // Only the last box is compared, because the handler also records boxes that come before the
    // summary.
    EXPECT_TRUE(boxes.last().startsWith(QStringLiteral("Grid export complete. Succeeded: 1, Failed: 0"))) << boxes.last().toStdString();

    const QDir grids(QDir(folder).filePath(QStringLiteral("Grids")));
    const QString grid = grids.filePath(QStringLiteral("project_core_easting.ers"));
    // Taken now as the baseline, because the files are deleted before the command line writes its
    // own grid to the same path.
    const GridInfo windowGrid = gridInfo(grid);
    ASSERT_TRUE(windowGrid.ok);
    {
        // EPSG:28355 is GDA94 / MGA zone 55 in the ER Mapper header.
        QFile header(grid);
        // The .ers header is plain text with a tab before the equals sign, so the datum and
        // projection can be checked without GDAL's interpretation of them.
        ASSERT_TRUE(header.open(QIODevice::ReadOnly));
        const QByteArray text = header.readAll();
        EXPECT_TRUE(text.contains("Datum\t= \"GDA94\"") && text.contains("Projection\t= \"MGA55\""))
            << text.left(400).toStdString();
    }
    const QStringList logs = grids.entryList({QStringLiteral("plan_grid_log_*.log")}, QDir::Files);
    const QStringList archives = grids.entryList({QStringLiteral("export-plan-grids-*.json")}, QDir::Files);
    // Exactly one of each is required: first() below needs a non-empty list, and a second archive
    // would leave open which run is replayed.
    ASSERT_EQ(logs.size(), 1);
    ASSERT_EQ(archives.size(), 1);
    QFile log(grids.filePath(logs.first()));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The end marker as the last text, trailing line end aside, shows that the log was written
    // through to its end.
    EXPECT_TRUE(log.readAll().trimmed().endsWith("produced_files_end"));

    // The command line replays the archive; its grid takes the window's place at the same path
    // (header, data file and the header's side file all gone: a file of the set without its header
    // is nobody's to replace).
    ASSERT_TRUE(QFile::remove(grid));
    // Dropping the four characters of ".ers" gives project_core_easting, the data file, which has
    // no extension of its own.
    ASSERT_TRUE(QFile::remove(grid.chopped(4)));
    // The side file's suffix is added to the full header name, giving
    // project_core_easting.ers.aux.xml.
    ASSERT_TRUE(QFile::remove(grid + QStringLiteral(".aux.xml")));
    QProcess cli;
    cli.start(QStringLiteral(TESSARON_EXE), {QStringLiteral("--export-plan-grids"), grids.filePath(archives.first()), folder});
    // Waits at most two minutes. The result is false on a timeout and also when the program could
    // not be started, so the exit code is read only after a real finish.
    ASSERT_TRUE(cli.waitForFinished(120000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const GridInfo cliGrid = gridInfo(grid);
    ASSERT_TRUE(cliGrid.ok);
    EXPECT_EQ(cliGrid.width, windowGrid.width);
    EXPECT_EQ(cliGrid.height, windowGrid.height);
    // The coefficients are compared to within floating-point rounding, since a shift of origin or
    // cell size would mean the archive did not carry the window's settings. The index is printed
    // to tell which one differs.
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(cliGrid.transform[size_t(i)], windowGrid.transform[size_t(i)]) << i;
}

// Plan Grids... starts at a quarter of the survey's line spacing, not at its station spacing (a
// minimum-curvature grid that fine strings out between the lines); a cell the user chose is what
// the next opening shows.
TEST_F(ExportMenuWindowTest, PlanGridCellStartsAtAQuarterOfTheLineSpacingAndKeepsTheUsersChoice)
{
    MainWindow* window = openSurvey(6);
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Plan Grids..."));
    ASSERT_NE(entry, nullptr);
    // The line spacing is computed from the generator's model, not read from the dialog. The
    // expectation holds only while this seed and the default options describe the survey that the
    // fixture opened.
    surveygen::Options survey;
    survey.seed = 20261218;
    const double spacing = surveygen::SurveyModel(survey).lineSpacing();

    QStringList cells;
    testsupport::onModals([&](QWidget* modal) {
        auto* dialog = qobject_cast<ui::GridExportDialog*>(modal);
        // The mark is kept on the dialog object: another look at a dialog already answered is
        // skipped, while a new dialog from the second trigger is handled afresh.
        if (!dialog || dialog->property("seen").toBool())
            return false;
        dialog->setProperty("seen", true);
        QLineEdit* cell = dialog->findChild<ui::FloatInputWidget*>(QStringLiteral("gridExportCellSize"))->lineEdit();
        cells << cell->text();
        if (cells.size() == 1) {
            testsupport::saveScreenshot(dialog, QStringLiteral("plan-grids-default-cell"));
            // The value is typed and the dialog then rejected without a run, so the test also
            // requires that a cell size outlives a cancelled dialog.
            cell->setText(QStringLiteral("40"));
        }
        dialog->reject();
        // False after the first opening keeps the handler for the second one, and true after the
        // second ends it.
        return cells.size() == 2;
    });
    entry->trigger();
    entry->trigger();
    ASSERT_EQ(cells.size(), 2);
    EXPECT_NEAR(cells.first().toDouble(), spacing / 4.0, 0.1 * spacing / 4.0)
        << cells.first().toStdString() << " for lines " << spacing << " m apart";
    EXPECT_EQ(cells.last(), QStringLiteral("40"));
}

// Export > "Flight path..." under the MapInfo filter writes a TAB file.
TEST_F(ExportMenuWindowTest, FlightPathsWriteTheChosenFormat)
{
    MainWindow* window = openSurvey();
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Flight path..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    // The name has no extension on purpose: ".tab" in the checks below has to come from the chosen
    // filter.
    const QString target = temp.filePath(QStringLiteral("paths"));
    QStringList boxes;
    testsupport::onModals([&](QWidget* modal) {
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            EXPECT_EQ(files->windowTitle(), QStringLiteral("Export Flight Paths"));
            // The file dialog can be seen again before the queued accept has closed it; the mark
            // prevents a second answer.
            if (files->property("answered").toBool())
                return false;
            files->setProperty("answered", true);
            files->selectNameFilter(QStringLiteral("MapInfo TAB (*.tab)"));
            testsupport::chooseFile(files, target);
            // QFileDialog::accept() is protected, while QDialog::accept() is a public slot. The
            // cast makes the call compile, and as the function is virtual the file dialog's own
            // version still runs.
            QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->accept(); });
            return false;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->text();
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::AcceptRole)
                    QTimer::singleShot(0, b, &QAbstractButton::click);
            // The first message box ends the sequence, so exactly one text is expected afterwards.
            return true;
        }
        return false;
    });
    entry->trigger();
    ASSERT_EQ(boxes.size(), 1);
    // The message shows the path with the platform's separators, so the expected text is converted
    // in the same way.
    EXPECT_TRUE(boxes.first().startsWith(QStringLiteral("Flight paths exported to ") + QDir::toNativeSeparators(target + ".tab")))
        << boxes.first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral(".tab")));
}

// Export > "Layout..." opens "Export Layout" on the project with the active line chosen; Export
// writes that line's page at the default layout's size into the project's section_maps folder.
TEST_F(ExportMenuWindowTest, LayoutEntryExportsTheActiveLine)
{
    MainWindow* window = openSurvey();
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Layout..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());

    QString title;
    QStringList selected;
    QString lcmSource;
    QList<QPair<QString, QString>> boxes;  // text, folder offered
    // The hook receives the dialog when the entry opens it. An ASSERT inside returns from the
    // lambda only, not from the test, and needs the lambda to return void.
    mainwindow::setProjectDialogHook([&](QDialog* dialog) {
        auto* exporter = qobject_cast<ui::ExportSectionMapsDialog*>(dialog);
        ASSERT_NE(exporter, nullptr);
        title = exporter->windowTitle();
        selected = exporter->lineSelection()->allSelectedLineIds();
        // A missing label leaves the text empty, so the comparison below fails with a readable
        // message instead of a null pointer being followed.
        if (auto* label = exporter->findChild<QLabel*>(QStringLiteral("sectionMapLcmSource")))
            lcmSource = label->text();
        // Receives the export's messages and returns Yes as the button pressed, so the run goes on
        // without a user. The folder offered with the message is kept for its own check.
        exporter->setMessageHookForTests([&boxes](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                                  const QString& offered) {
            boxes.append({text, offered});
            return QMessageBox::Yes;
        });
        // Queued so that the export starts after the hook has returned. The dialog is rejected
        // only after exportMaps() has come back, which lets trigger() return with the results
        // complete.
        QTimer::singleShot(0, exporter, [exporter] {
            testsupport::saveScreenshot(exporter, QStringLiteral("export-layout-window"));
            exporter->exportMaps();
            exporter->reject();
        });
    });
    entry->trigger();
    // The installed hook refers to locals of this test, so it is replaced by an empty one before
    // they go out of scope and another test opens a dialog.
    mainwindow::setProjectDialogHook({});

    EXPECT_EQ(title, QStringLiteral("Export Layout"));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(lcmSource, QStringLiteral("No enabled LCM XYZ source. Line context background None remains available."));
    ASSERT_EQ(boxes.size(), 1);
    const QString output = QDir(folder).absoluteFilePath(QStringLiteral("section_maps"));
    // One single message with this text also shows that no question or warning came before the
    // summary.
    EXPECT_EQ(boxes.first().first, QStringLiteral("1 of 1 PNG file(s) exported to %1.").arg(output))
        << boxes.first().first.toStdString();
    EXPECT_EQ(boxes.first().second, output);
    const QStringList files = QDir(output).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("Line_"))) << files.first().toStdString();
    const QImage page(QDir(output).filePath(files.first()));
    // The default layout is scaled: its height is the page's, its width follows the line.
    EXPECT_EQ(page.height(), 1683);
    // An image that could not be loaded is 0 by 0, so it would fail the height check as well as
    // this one.
    EXPECT_GT(page.width(), 0);
    if (!testsupport::screenshotDir().isEmpty())
        page.save(QDir(testsupport::screenshotDir()).filePath(QStringLiteral("export-layout-window-page.png")));
}


// Export > "Layout...", Designer, with a Chromium that ends as soon as it starts (as it does for
// root): the designer goes to the default browser and the dialog says what happened.
TEST_F(ExportMenuWindowTest, LayoutDesignerWithAChromiumThatEndsAtOnceGoesToTheDefaultBrowser)
{
    // Cleared so that values from the caller's environment do not reach this test. The change
    // applies to the whole process and lasts after the test ends.
    qunsetenv("TESSARON_USE_DEFAULT_BROWSER");
    qunsetenv("TESSARON_LAYOUT_DESIGNER_USE_DEFAULT_BROWSER");
    MainWindow* window = openSurvey();
    QAction* entry = exportMenuEntry(window, QStringLiteral("Layout..."));
    ASSERT_NE(entry, nullptr);
    // The argument is the exit code, which has to reappear as "exit code 1" in the message checked
    // below.
    testsupport::FakeChromium chromium(1);
    // File addresses are recorded along with http ones: if the local file were handed over instead
    // of the served page, its empty host would fail the check for 127.0.0.1.
    testsupport::UrlRecorder browser({QStringLiteral("file"), QStringLiteral("http")});
    QList<QPair<QMessageBox::Icon, QString>> boxes;
    QStringList arguments;
    mainwindow::setProjectDialogHook([&](QDialog* dialog) {
        auto* exporter = qobject_cast<ui::ExportSectionMapsDialog*>(dialog);
        ASSERT_NE(exporter, nullptr);
        exporter->setMessageHookForTests([&boxes](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons,
                                                  const QString&) {
            boxes.append({icon, text});
            return QMessageBox::Ok;
        });
        // The dialog pointer is captured by value because the hook's own variable is gone when the
        // timer fires. The rest are locals of the test, still alive while trigger() runs.
        QTimer::singleShot(0, exporter, [&, exporter] {
            exporter->findChild<QPushButton*>(QStringLiteral("sectionMapDesigner"))->click();
            // The end of the process is noticed later, through the event loop, so the test keeps
            // events turning for up to 30 seconds until the message arrives.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 30000));
            arguments = chromium.arguments();
            exporter->reject();
        });
    });
    entry->trigger();
    mainwindow::setProjectDialogHook({});

    // One argument means that the program was launched once with nothing but the page. It gets a
    // file address, whereas the default browser gets an http one.
    ASSERT_EQ(arguments.size(), 1);
    EXPECT_TRUE(arguments.first().startsWith(QStringLiteral("--app=file://"))) << arguments.first().toStdString();
    ASSERT_EQ(browser.urls.size(), 1);
    const QUrl page = browser.urls.first();
    EXPECT_EQ(page.host(), QStringLiteral("127.0.0.1"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().first, QMessageBox::Information);
    const QString& text = boxes.first().second;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Chromium closed as soon as it started (exit code 1); the page was "
                                               "handed to the default browser instead.")))
        << text.toStdString();
    // The address in the message must be the very one handed to the browser, so a user who sees no
    // page can open it by hand.
    EXPECT_TRUE(text.endsWith(QStringLiteral("If no page appears, open this address in a browser: ") + page.toString()))
        << text.toStdString();
}

// A pixel of a section cell: clearly coloured (the page's text, axes and frame are grey).
bool sectionColoured(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    // The spread between strongest and weakest channel measures colour: grey (120, 120, 120) gives
    // 0, while (200, 150, 100) gives 100 and counts as a cell. A pale tint with a spread of 40 or
    // less does not.
    return std::max({r, g, b}) - std::min({r, g, b}) > 40;
}

// Accepts near white, from 246 up in all three channels, so slight shading still counts as gap.
// Grey text and axis pixels are neither gap nor cell.
bool pageWhite(QRgb pixel)
{
    return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245;
}

// Columns where, in many rows of the section's band, a gap at most 3 px wide lies between cell
// pixels: a seam down through the section. The band: rows in which cells cover at least a third
// of the picture's width.
template <class Cell, class Gap>
QList<int> seamColumns(const QImage& picture, Cell isCell, Gap isGap, int* bandRows)
{
    // With 32 bits per pixel and unmultiplied alpha, a scan line can be read directly as an array
    // of QRgb, whatever format the picture came in.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int cells = 0;
        for (int x = 0; x < image.width(); ++x)
            cells += isCell(line[x]) ? 1 : 0;
        // Multiplying avoids the rounding of an integer division: a picture 301 px wide needs 101
        // cell pixels in the row, not 100.
        if (cells * 3 >= image.width())
            rows.append(y);
    }
    *bandRows = int(rows.size());
    // For each column, the number of band rows in which it lies inside a narrow gap.
    QList<int> seamRows(image.width(), 0);
    for (const int y : rows) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // Starts at 1 and stops one short of the end, because a seam needs a cell on both sides
        // and the left neighbour is read.
        for (int x = 1; x + 1 < image.width(); ++x) {
            // A gap is picked up only at its first pixel, directly right of a cell, so no gap is
            // counted twice in a row.
            if (!isGap(line[x]) || !isCell(line[x - 1]))
                continue;
            // The walk gives up after four pixels. A gap from 100 to 102 ends at 103 with width 3
            // and counts; one ten pixels wide stops at 104 with width 4 and is rejected as an
            // ordinary opening.
            int end = x;
            while (end < image.width() && isGap(line[end]) && end - x < 4)
                ++end;
            // The pixel after the gap must be a cell again. A grey axis pixel or the picture's
            // edge there means that the gap is not between two cells.
            if (end < image.width() && end - x <= 3 && isCell(line[end]))
                for (int c = x; c < end; ++c)
                    ++seamRows[c];
        }
    }
    QList<int> seams;
    // A column is a seam when at least a quarter of the band's rows agree: 50 of 200. With no band
    // at all the minimum of 1 matters, since 0 >= 0 would otherwise report every column.
    for (int x = 0; x < image.width(); ++x)
        if (seamRows[x] * 4 >= std::max<qsizetype>(rows.size(), 1))
            seams.append(x);
    return seams;
}

// The cells of a CDI section meet halfway between stations however uneven the gaps: the layout
// page of line 800050 (stations from easting, gaps between about 10 and 17 m) at 150 dpi, drawn
// without anti-aliasing, has no white column inside the section.
TEST_F(ExportMenuWindowTest, LayoutSectionHasNoSeamsBetweenUnevenStations)
{
    QString error;
    folder = testsupport::makeSurveyProject(temp.filePath("survey"), {20261216, 5, 400, 1, 20, true}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    // This test builds its own project instead of using openSurvey(), so folder and coordinate
    // reference are put in the store before the window is opened.
    store().setProjectFolder(folder);
    store().setCoordinateReference(QStringLiteral("EPSG:28352"));
    Fakes::uninstall();
    MainWindow* window = openLoadedWindow(folder, QSize(1600, 1000));
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    int index = -1;
    for (int i = 0; i < int(dataset.lines.size()); ++i)
        if (dataset.lines.at(i).name == QStringLiteral("800050"))
            index = i;
    // The index is needed twice: to select the line by its path, and to recognise the picture
    // rendered for it.
    ASSERT_GE(index, 0);
    window->cdiLineSelector().selectLineByPath(dataset.linePathAt(index));

    // On screen: the section's picture has no uncovered column between its cells.
    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    // The cast yields null if another implementation stands behind the sections, and the picture
    // checks need the one that really renders.
    ASSERT_NE(pipeline, nullptr);
    // Returns a raster only when no render is running and the slot holds this line's picture, so
    // the previously selected line is never measured by mistake.
    const auto shown = [&]() -> heatmap::CdiRasterWidget* {
        if (pipeline->renderInFlight())
            return nullptr;
        for (const mainwindow::SectionPipeline::PlotWidget& slot : pipeline->plots())
            if (slot.raster && slot.renderedLine == index && slot.raster->hasContent())
                return slot.raster;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() != nullptr; }, 20000));
    const QImage screen = shown()->colouredImage();
    ASSERT_FALSE(screen.isNull());
    int screenRows = 0;
    // On screen, uncovered means fully transparent and a cell is fully opaque. Partly transparent
    // pixels count as neither.
    const QList<int> screenSeams = seamColumns(
        screen, [](QRgb p) { return qAlpha(p) == 255; }, [](QRgb p) { return qAlpha(p) == 0; }, &screenRows);
    // Without this check an empty picture would pass, because no band also means no seams.
    EXPECT_GT(screenRows, 10);
    EXPECT_TRUE(screenSeams.isEmpty()) << screenSeams.size() << " uncovered columns on screen, the first at x = "
                                       << (screenSeams.isEmpty() ? -1 : screenSeams.first());
    // The wait serves the screenshot. If there is no overlay the condition holds at once.
    const QWidget* overlay = window->findChild<QWidget*>(QStringLiteral("StartupWorkspaceOverlay"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !overlay || !overlay->isVisible(); }, 10000));
    testsupport::saveScreenshot(window, QStringLiteral("section-800050-window"));

    QAction* entry = exportMenuEntry(window, QStringLiteral("Layout..."));
    ASSERT_NE(entry, nullptr);
    QStringList selected;
    mainwindow::setProjectDialogHook([&](QDialog* dialog) {
        auto* exporter = qobject_cast<ui::ExportSectionMapsDialog*>(dialog);
        ASSERT_NE(exporter, nullptr);
        selected = exporter->lineSelection()->allSelectedLineIds();
        exporter->setMessageHookForTests(
            [](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons, const QString&) {
                return QMessageBox::Yes;
            });
        QTimer::singleShot(0, exporter, [exporter] {
            exporter->exportMaps();
            exporter->reject();
        });
    });
    entry->trigger();
    mainwindow::setProjectDialogHook({});
    ASSERT_EQ(selected.size(), 1);

    const QDir output(QDir(folder).absoluteFilePath(QStringLiteral("section_maps")));
    const QStringList files = output.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().contains(QStringLiteral("800050"))) << files.first().toStdString();
    const QImage page(output.filePath(files.first()));
    ASSERT_FALSE(page.isNull());
    if (!testsupport::screenshotDir().isEmpty())
        page.save(QDir(testsupport::screenshotDir()).filePath(QStringLiteral("layout-800050-150dpi.png")));
    int bandRows = 0;
    // The page has a painted background, so cells and gaps are told apart by colour here, not by
    // transparency as on screen.
    const QList<int> seams = seamColumns(page, sectionColoured, pageWhite, &bandRows);
    EXPECT_GT(bandRows, 100) << "the section is drawn across the page";
    EXPECT_TRUE(seams.isEmpty()) << seams.size() << " white columns, the first at x = "
                                 << (seams.isEmpty() ? -1 : seams.first());
}

// The same road in PDF: the page is written while the window's event loop turns, and the run still
// reports it written before its summary.
TEST_F(ExportMenuWindowTest, LayoutEntryExportsThePdfPage)
{
    MainWindow* window = openSurvey();
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportMenuEntry(window, QStringLiteral("Layout..."));
    ASSERT_NE(entry, nullptr);
    QStringList boxes;
    mainwindow::setProjectDialogHook([&](QDialog* dialog) {
        auto* exporter = qobject_cast<ui::ExportSectionMapsDialog*>(dialog);
        ASSERT_NE(exporter, nullptr);
        exporter->setMessageHookForTests([&boxes](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                                  const QString&) {
            boxes.append(text);
            return QMessageBox::Yes;
        });
        QTimer::singleShot(0, exporter, [exporter] {
            // The format is switched before exportMaps() runs, otherwise the run would not be the
            // PDF one that the message check expects.
            exporter->findChild<QAbstractButton*>(QStringLiteral("sectionMapPdf"))->click();
            exporter->exportMaps();
            exporter->reject();
        });
    });
    entry->trigger();
    mainwindow::setProjectDialogHook({});

    const QString output = QDir(folder).absoluteFilePath(QStringLiteral("section_maps"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), QStringLiteral("1 of 1 PDF file(s) exported to %1.").arg(output))
        << boxes.first().toStdString();
    const QStringList files = QDir(output).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile pdf(QDir(output).filePath(files.first()));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    // The signature at the start and the end marker as the last text show that the file was
    // complete when the run reported it.
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
}

}  // namespace
}  // namespace shelltest
