/*
 * Drives the Project Packager from its menu action through dialog, message boxes and result, then
 * checks the ZIP, the rewritten settings or the refusal on disk. Each test prepares a survey
 * folder first, opens a window on it, arms modal handlers and then triggers the action, because
 * the dialog runs inside that call and only the handlers can act meanwhile. What the handlers see
 * goes into fixture members or a shared ZipRun, which the test reads after the trigger returns.
 * Archives are examined with the external unzip tool, and restarts go to a replaced launcher, so
 * no second program is started by the tests that accept a copy.
 */
#include "SurveyWindowFixture.h"
#include "ProjectStoreFixtures.h"
#include "mainwindow/widgets/WindowShutdown.h"

#include "common/Screenshot.h"
#include "digitising/ProjectStores.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "settings/SettingsIO.h"
#include "common/MessageBoxButtons.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gdal.h>

#include <functional>
#include <memory>
#include <utility>

#include <sys/stat.h>

namespace {

// Writes a 4 by 4, one-band raster plus the .tfw file that TFW=YES asks GDAL for, so a linked grid
// consists of two files that have to travel together.
void writeGeoTiffWithWorldFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    GDALAllRegister();
    char* options[] = {const_cast<char*>("TFW=YES"), nullptr};
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 4, 4, 1, GDT_Float32, options);
    ASSERT_NE(dataset, nullptr);
    // Origin, pixel size and rotation in GDAL's order: x runs from 500000 to 500000 + 4 * 10 =
    // 500040, and y from 7000040 down to 7000000, since the row step is negative.
    double transform[6] = {500000, 10, 0, 7000040, 0, -10};
    GDALSetGeoTransform(dataset, transform);
    // Closing flushes the raster to disk, so the files are complete before a window or the
    // packager reads them.
    GDALClose(dataset);
}

// Runs a tool to its end, waiting at most 30 seconds, and returns its standard output as lines
// with empty ones dropped. A crash gives exit code -1, which no check for 0 can mistake for
// success.
QStringList run(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Fixture for the packager tests: it opens a survey with a linked grid and answers the dialog,
// keeping what the handlers saw in members that outlive the helper calls.
class PackagerWindowTest : public shelltest::SurveyWindowTest {
protected:
    void TearDown() override
    {
        // The launcher is set through a static call and would outlast the test; one test's
        // launcher also refers to a local list. It is cleared before the base class takes the rest
        // down.
        mainwindow::WindowShutdown::setLauncher({});
        SurveyWindowTest::TearDown();
    }
    // A survey project whose settings link a GeoTIFF with its world file outside it.
    MainWindow* openLinkedSurvey()
    {
        // The canonical path has symbolic links resolved, so the later comparisons with paths
        // shown in the dialog, boxes and log can be made as plain text.
        folder = QFileInfo(makeSurvey(2, 12)).canonicalFilePath();
        tif = temp.filePath("outside/grid.tif");
        writeGeoTiffWithWorldFile(tif);
        // The record list names g1 and the next key gives its path. Both are saved before the
        // window opens, so they are already in the project's settings when it loads.
        store().io().setValue(settings::Scope::Project, "project/gridRecords", QStringList{"g1"});
        store().io().setValue(settings::Scope::Project, "grid/g1/path", tif);
        store().save();
        MainWindow* window = openSurveyFolder(folder, QSize(1100, 700));
        packager = window->findChild<QAction*>("actionProjectPackager");
        return window;
    }
    // Packs in the given mode: the dialog's package button, then Yes.
    void packageFromTheDialog(bool zip, const QString& picture)
    {
        // The handler runs after this function has returned, so the flag is shared and held by
        // value. The handler can meet the same dialog repeatedly while it is open.
        auto clicked = std::make_shared<bool>(false);
        testsupport::onModals([this, zip, picture, clicked](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // The first message box of any title gets Yes, and returning true ends this
                // handler's work; later boxes need a handler of their own.
                testsupport::clickButton(box, QMessageBox::Yes);
                return true;
            }
            // On the dialog's first visit exchange returns false and sets the flag, so the steps
            // below run. On the next visit it returns true and the handler leaves. Another modal
            // window stops at the name test and does not use up the flag.
            if (modal->objectName() != "projectPackagerDialog" || std::exchange(*clicked, true))
                return false;
            dialogTitle = modal->windowTitle();
            // Without zip the mode stays as the dialog opened it, so the copy tests also rely on
            // copying being the initial choice.
            if (zip)
                modal->findChild<QRadioButton*>("packageZipMode")->setChecked(true);
            zipName = modal->findChild<QLineEdit*>("packageZipFilename")->text();
            testsupport::saveScreenshot(modal, picture);
            // The click is queued, not made here: it brings up a confirmation box with its own
            // event loop, and this handler has to return first to be able to answer that box.
            QTimer::singleShot(0, modal->findChild<QPushButton*>("packageButton"), &QPushButton::click);
            return false;
        });
    }

    QString folder;
    QString tif;
    // Null until a survey is open, and still null if the window has no such action, hence the
    // checks before use.
    QAction* packager = nullptr;
    QString dialogTitle;
    QString zipName;
};

TEST_F(PackagerWindowTest, PortableZipFromTheProjectMenu)
{
    openLinkedSurvey();
    ASSERT_NE(packager, nullptr);
    EXPECT_TRUE(packager->isEnabled());
    packageFromTheDialog(true, "packager-window-zip-mode");
    QString information;
    // Selects by title, so the earlier confirmation box is left to the handler armed above.
    testsupport::onModals([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || box->windowTitle() != "Project ZIP archive")
            return false;
        information = box->text();
        testsupport::clickButton(box, QMessageBox::Ok);
        // The packager stays open after a ZIP; close it.
        QTimer::singleShot(50, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        return true;
    });
    // Returns once the dialog has closed. Both handlers must be armed before this line, and the
    // captured texts can be read after it.
    packager->trigger();
    EXPECT_EQ(dialogTitle, "Project Packager");
    // For a folder /t/demo this accepts /t/demo/demo-12345678-1234.zip. The folder part is escaped
    // because a dot or plus in a path would otherwise act as a pattern.
    const QRegularExpression expected("^" + QRegularExpression::escape(folder + "/" + QFileInfo(folder).fileName())
                                      + "-\\d{8}-\\d{4}\\.zip$");
    EXPECT_TRUE(expected.match(zipName).hasMatch()) << zipName.toStdString();
    EXPECT_TRUE(information.startsWith("Archive created:\n" + zipName)) << information.toStdString();

    int exitCode = -1;
    // The -t option reads every entry and compares its checksum; -Z1 below prints just the entry
    // names, one per line.
    run("unzip", {"-t", zipName}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    const QStringList names = run("unzip", {"-Z1", zipName}, &exitCode);
    for (const QString& name : QStringList{"project.archive", "tessaron.ini", "External/Grid/grid.tif", "External/Grid/grid.tfw"})
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
    // An entry must unpack below the chosen folder: "/a", "../a" and "a/../b" fail here, while a
    // name such as "..a" passes.
    for (const QString& name : names)
        EXPECT_FALSE(name.startsWith('/') || name == ".." || name.startsWith("../") || name.contains("/../"))
            << name.toStdString();
}

TEST_F(PackagerWindowTest, AcceptedCopyRecordsTheRunAndRestartsWithoutSaving)
{
    QList<QStringList> launched;
    // Stands in for the restart: it records program and arguments and reports success, so nothing
    // is started.
    mainwindow::WindowShutdown::setLauncher([&launched](const QString& program, const QStringList& arguments) {
        launched.append(QStringList{program} + arguments);
        return true;
    });
    openLinkedSurvey();
    // A value staged but never saved must not land over the rewritten settings.
    store().io().setValue(settings::Scope::Project, "grid/g1/path", tif);
    packageFromTheDialog(false, "packager-window-copy-mode");
    packager->trigger();
    ASSERT_EQ(launched.size(), 1);
    // The first element is the program's own path and is skipped; the project folder has to be the
    // sole argument.
    EXPECT_EQ(launched[0].mid(1), QStringList{folder});
    QFile log(folder + "/project.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString history = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(history.contains("Packaged linked files; settings backup=" + folder + "/packager-backup-"))
        << history.toStdString();
    store().save();  // what the quit would write: nothing of the project
    QSettings ini(folder + "/tessaron.ini", QSettings::IniFormat);
    // The relative path shows that the rewritten value won. Had the staged one been written by the
    // save above, the absolute path of the outside file would stand here.
    EXPECT_EQ(ini.value("grid/g1/path").toString(), "External/Grid/grid.tif");
    EXPECT_TRUE(QFileInfo(folder + "/External/Grid/grid.tfw").isFile());
}

TEST_F(PackagerWindowTest, FailedRestartWarnsWithTheBackup)
{
    // Returning false reports a failed start after the packaging itself has succeeded, the case in
    // which the user needs to learn where the backup is.
    mainwindow::WindowShutdown::setLauncher([](const QString&, const QStringList&) { return false; });
    openLinkedSurvey();
    packageFromTheDialog(false, QString());
    QString warning;
    testsupport::onModals([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || box->windowTitle() != "Restart failed")
            return false;
        warning = box->text();
        testsupport::clickButton(box, QMessageBox::Ok);
        return true;
    });
    packager->trigger();
    // Compared as a prefix because the rest of the backup folder's name differs from run to run.
    EXPECT_TRUE(warning.startsWith("The project was packaged successfully, but Tessaron could not restart. Reopen this "
                                   "project manually.\n\nSettings backup:\n" + folder + "/packager-backup-"))
        << warning.toStdString();
}

// Each top-level row of the dialog's file list in the given mode.
QStringList listedFiles(QWidget* dialog, bool zip)
{
    // The tree is read directly after the switch, with no event loop in between, so this counts on
    // the dialog refilling it at once. The dialog stays in the mode asked for last.
    dialog->findChild<QRadioButton*>(zip ? "packageZipMode" : "packageCopyMode")->setChecked(true);
    QStringList listed;
    auto* files = dialog->findChild<QTreeWidget*>("packageFiles");
    for (int i = 0; i < files->topLevelItemCount(); ++i)
        listed << files->topLevelItem(i)->text(0);
    return listed;
}

// What Project > Packager... shows and answers when a ZIP is made from it: the file lists of both
// modes, the ZIP's name, and the closing message (the report or the warning).
struct ZipRun {
    QStringList copyList;
    QStringList zipList;
    QString zipName;
    // Stays empty when no report box came up; likewise the warning below. The tests use that
    // emptiness to tell success from refusal.
    QString information;
    QString warning;
};

// Triggers the packager and plays the whole ZIP conversation: the first handler reads the dialog
// and queues the click, then arms a second one for the boxes that follow.
ZipRun zipThroughTheDialog(QAction* packager, const QString& picture)
{
    // Shared: a handler still armed after a failed run must not reach a gone local.
    auto run = std::make_shared<ZipRun>();
    testsupport::onModals([run, picture](QWidget* modal) {
        if (modal->objectName() != "projectPackagerDialog")
            return false;
        // Copy mode is read first so that the dialog is left in ZIP mode, which the name and the
        // queued click below depend on.
        run->copyList = listedFiles(modal, false);
        run->zipList = listedFiles(modal, true);
        run->zipName = modal->findChild<QLineEdit*>("packageZipFilename")->text();
        testsupport::saveScreenshot(modal, picture);
        QTimer::singleShot(0, modal->findChild<QPushButton*>("packageButton"), &QPushButton::click);
        testsupport::onModals([run](QWidget* next) {
            auto* box = qobject_cast<QMessageBox*>(next);
            // The click on a box is delayed, so the same box can be met again before it closes.
            // The property marks it as handled and keeps its text from being taken twice.
            if (!box || box->property("answered").toBool())
                return false;
            box->setProperty("answered", true);
            if (box->windowTitle() == "Package project") {
                testsupport::clickButtonLater(box, QMessageBox::Yes);
                // False keeps this handler waiting, since the closing report or warning comes
                // after the confirmation.
                return false;
            }
            (box->windowTitle() == "Project ZIP archive" ? run->information : run->warning) = box->text();
            testsupport::clickButtonLater(box, QMessageBox::Ok);
            // The packager dialog remains after the closing box, and the trigger would not return
            // while it is open. If no dialog is modal by then, the cast yields null and nothing
            // happens.
            QTimer::singleShot(50, [] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    dialog->reject();
            });
            return true;
        });
        return true;
    });
    packager->trigger();
    return *run;
}

// The user's picks and drill design travel in the portable ZIP: listed, written, and read back
// whole from the archive.
TEST_F(PackagerWindowTest, PortableZipCarriesTheAnnotationsAndTheDrillDesign)
{
    folder = QFileInfo(makeSurvey(2, 12)).canonicalFilePath();
    shelltest::writeAnnotationPoints(QDir(folder).filePath("annotations.gpkg"));
    shelltest::writeDrillDesign(QDir(folder).filePath("drill-design.gpkg"));
    // A fatal assertion inside a helper ends just that helper, so the test has to ask whether one
    // failed before it goes on.
    ASSERT_FALSE(HasFatalFailure());
    MainWindow* window = openSurveyFolder(folder, QSize(1100, 700));
    packager = window->findChild<QAction*>("actionProjectPackager");
    ASSERT_NE(packager, nullptr);
    const ZipRun zip = zipThroughTheDialog(packager, "packager-window-zip-stores");
    EXPECT_TRUE(zip.warning.isEmpty()) << zip.warning.toStdString();
    for (const QString& name : QStringList{"annotations.gpkg", "drill-design.gpkg"})
        EXPECT_TRUE(zip.zipList.contains(name)) << name.toStdString() << " in " << zip.zipList.join(", ").toStdString();
    zipName = zip.zipName;

    int exitCode = -1;
    const QStringList names = run("unzip", {"-Z1", zipName}, &exitCode);
    ASSERT_EQ(exitCode, 0) << zipName.toStdString();
    for (const QString& name : QStringList{"annotations.gpkg", "drill-design.gpkg"})
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
    const QString unpacked = temp.filePath("unpacked");
    run("unzip", {"-q", zipName, "annotations.gpkg", "-d", unpacked}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    const QString text = shelltest::ogrListing(QDir(unpacked).filePath("annotations.gpkg"));
    // The listing has one such heading per feature, so the count is the number of points that
    // reached the archive.
    EXPECT_EQ(text.count("OGRFeature(annotations):"), 3) << text.toStdString();
    for (const QString& label : shelltest::kAnnotationLabels)
        EXPECT_TRUE(text.contains("label (String) = " + label)) << text.toStdString();
}

// A point placed in this session keeps the annotation GeoPackage open with its write-ahead log;
// the portable ZIP still takes it (a consistent copy of the window's own store) with the new
// point inside, and each store is listed once in either mode.
TEST_F(PackagerWindowTest, PortableZipTakesTheStoresThisWindowHoldsOpen)
{
    folder = QFileInfo(makeSurvey(2, 60)).canonicalFilePath();
    shelltest::writeAnnotationPoints(QDir(folder).filePath("annotations.gpkg"));
    shelltest::writeDrillDesign(QDir(folder).filePath("drill-design.gpkg"));
    ASSERT_FALSE(HasFatalFailure());
    {
        QFile json(QDir(folder).filePath("drilling.json"));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        // The design store is now both a file in the folder and one named by the project, so a
        // list that gathered it from both places would show it twice.
        json.write(R"({"designGeoPackage": "drill-design.gpkg"})");
    }
    store().setSectionCount(1);
    store().setCoordinateReference(QStringLiteral("EPSG:28354"));
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(pipeline, nullptr);
    // Drawing happens in the event loop, which the wait keeps running. The index is negative until
    // a line has been drawn, and it is used as a list position next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pipeline->plots().isEmpty() && pipeline->plots().first().renderedLine >= 0; },
                                20000));
    const core::Line line = window->dataModel()->dataset().lines.at(pipeline->plots().first().renderedLine);
    // Guards the stations 20 and 25 used below.
    ASSERT_GE(line.stations.size(), 30);
    // Emits the raster's own signal in place of a mouse click, at 1.0 past the station and 30.0
    // below its level.
    const auto place = [&](int i) {
        const core::Station& at = line.stations.at(i);
        emit pipeline->plots().first().raster->digitizePointActivated(QPointF(at.station + 1.0, at.rl - 30.0),
                                                                      Qt::NoModifier);
    };

    // Edit mode on, a label typed, a click on the section: the point is in the open store.
    mainwindow::RightColumn& column = *window->controlColumns().right().rightColumn();
    column.annotationEdit->click();
    ASSERT_TRUE(column.annotationEdit->isChecked());
    column.annotationLabel->setText(QStringLiteral("Placed while packaging"));
    place(20);
    const QString gpkg = QDir(folder).filePath("annotations.gpkg");
    ASSERT_TRUE(window->statusBar()->currentMessage().contains("saved to annotations.gpkg"))
        << window->statusBar()->currentMessage().toStdString();
    // SQLite's side files next to the store show that the connection is still open, without which
    // this test would prove nothing about a held store.
    ASSERT_TRUE(QFileInfo::exists(gpkg + "-wal") || QFileInfo::exists(gpkg + "-shm"));
    ASSERT_TRUE(shelltest::anotherProcessSeesTheStoreInUse(gpkg));

    packager = window->findChild<QAction*>("actionProjectPackager");
    ASSERT_NE(packager, nullptr);
    const ZipRun zip = zipThroughTheDialog(packager, "packager-window-held-annotations");
    EXPECT_TRUE(zip.warning.isEmpty()) << zip.warning.toStdString();
    EXPECT_TRUE(zip.information.startsWith("Archive created:")) << zip.information.toStdString();
    EXPECT_EQ(zip.copyList.count("drill-design.gpkg"), 1) << zip.copyList.join(", ").toStdString();
    for (const QString& name : QStringList{"annotations.gpkg", "drill-design.gpkg"})
        EXPECT_EQ(zip.zipList.count(name), 1) << name.toStdString() << " in " << zip.zipList.join(", ").toStdString();

    int exitCode = -1;
    const QString unpacked = temp.filePath("unpacked");
    run("unzip", {"-q", zip.zipName, "annotations.gpkg", "drill-design.gpkg", "-d", unpacked}, &exitCode);
    ASSERT_EQ(exitCode, 0) << zip.zipName.toStdString();
    const QString text = shelltest::ogrListing(QDir(unpacked).filePath("annotations.gpkg"));
    // Three points written beforehand plus the one placed in this session.
    EXPECT_EQ(text.count("OGRFeature(annotations):"), 4) << text.toStdString();
    EXPECT_TRUE(text.contains("label (String) = Placed while packaging")) << text.toStdString();
    EXPECT_TRUE(shelltest::ogrListing(QDir(unpacked).filePath("drill-design.gpkg")).contains("OGRFeature(design_holes)"));

    // The window's store stays its own and takes the next point.
    EXPECT_TRUE(core::digitising::isStoreHeldByThisProgram(gpkg));
    // POSIX file locks belong to the process: closing any descriptor of a file drops all its locks
    // on that file. A copy that opened and closed the store directly could thus release the
    // window's lock, so another process has to be asked.
    EXPECT_TRUE(shelltest::anotherProcessSeesTheStoreInUse(gpkg)) << "the copy dropped the window's lock on its store";
    place(25);
    EXPECT_TRUE(window->statusBar()->currentMessage().contains("saved to annotations.gpkg"))
        << window->statusBar()->currentMessage().toStdString();
}

// A GeoPackage whose side files belong to another program's open connection is still refused by name.
TEST_F(PackagerWindowTest, PortableZipRefusesAStoreAnotherProgramHoldsOpen)
{
    folder = QFileInfo(makeSurvey(2, 12)).canonicalFilePath();
    const QString gpkg = QDir(folder).filePath("annotations.gpkg");
    shelltest::writeAnnotationPoints(gpkg);
    ASSERT_FALSE(HasFatalFailure());
    QProcess holder;
    // The query makes SQLite open the store in WAL mode and create its side files. "held" is
    // printed only after that, so waiting for output is enough to know the store is in use; the
    // script then blocks on its input with the connection open.
    holder.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('PRAGMA journal_mode=WAL')
c.execute('SELECT count(*) FROM annotations').fetchall()
print('held', flush=True)
sys.stdin.readline()
)"),
                                             gpkg});
    ASSERT_TRUE(holder.waitForReadyRead(20000)) << holder.readAllStandardError().toStdString();
    ASSERT_TRUE(QFileInfo::exists(gpkg + "-wal"));
    MainWindow* window = openSurveyFolder(folder, QSize(1100, 700));
    packager = window->findChild<QAction*>("actionProjectPackager");
    ASSERT_NE(packager, nullptr);
    const ZipRun zip = zipThroughTheDialog(packager, "packager-window-zip-stores");
    // The newline ends the script's wait and closes its connection. It must come after the
    // packager has run, or the store would no longer be held.
    holder.write("\n");
    holder.closeWriteChannel();
    holder.waitForFinished(10000);
    EXPECT_TRUE(zip.information.isEmpty()) << zip.information.toStdString();
    EXPECT_TRUE(zip.warning.startsWith("GeoPackage has SQLite journal/locking files: " + gpkg)) << zip.warning.toStdString();
    EXPECT_FALSE(QFileInfo::exists(zip.zipName));
}

// A FIFO at the ZIP's name is refused saying what it is, before any question and before anything is
// staged.
TEST_F(PackagerWindowTest, PortableZipOverAFifoSaysItIsAFifo)
{
    openLinkedSurvey();
    ASSERT_NE(packager, nullptr);
    const QString fifo = QDir(folder).filePath("handover.zip");
    // Created before the dialog is used, so the chosen name is already taken by something that is
    // not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto run = std::make_shared<ZipRun>();
    // Has its own handlers because this test types the ZIP's name into the dialog instead of
    // keeping the proposed one.
    testsupport::onModals([run, fifo](QWidget* modal) {
        if (modal->objectName() != "projectPackagerDialog")
            return false;
        modal->findChild<QRadioButton*>("packageZipMode")->setChecked(true);
        modal->findChild<QLineEdit*>("packageZipFilename")->setText(fifo);
        QTimer::singleShot(0, modal->findChild<QPushButton*>("packageButton"), &QPushButton::click);
        testsupport::onModals([run](QWidget* next) {
            auto* box = qobject_cast<QMessageBox*>(next);
            if (!box || box->property("answered").toBool())
                return false;
            box->setProperty("answered", true);
            if (box->windowTitle() == "Package project") {
                // Here the field holds the text of a confirmation question, not a report, so an
                // empty value afterwards means that no question was asked.
                run->information = box->text();
                testsupport::clickButtonLater(box, QMessageBox::Yes);
                return false;
            }
            // Title and text are joined so that one comparison covers both: "Packaging did not
            // complete" before the first colon, the reason after it.
            run->warning = box->windowTitle() + ": " + box->text();
            testsupport::clickButtonLater(box, QMessageBox::Ok);
            QTimer::singleShot(50, [] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    dialog->reject();
            });
            return true;
        });
        return true;
    });
    packager->trigger();
    // Refused before any question to replace it: no other file replaces a FIFO.
    EXPECT_TRUE(run->information.isEmpty()) << run->information.toStdString();
    EXPECT_EQ(run->warning.toStdString(),
              ("Packaging did not complete: Cannot save ZIP: Not a regular file (a FIFO): " + fifo).toStdString());
    // The FIFO is still there and still no regular file, so the refusal did not replace it.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    // Names with a leading dot are left out of a listing unless Hidden is given, so without it
    // this check would pass even with a staging folder left behind.
    EXPECT_TRUE(QDir(folder).entryList({".packager-*"}, QDir::Dirs | QDir::Hidden).isEmpty());
}

}  // namespace
