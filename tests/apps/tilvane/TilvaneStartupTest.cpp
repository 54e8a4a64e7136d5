/*
 * Checks how the program chooses its start folder and grid, remembers that folder and the window
 * geometry in the application settings, and opens its window. In-process tests mostly pass the
 * StartPlace from resolveStartPlace to createTilvaneWindow, then wait for hydration to end before
 * the window goes away. The last two tests run the built program through runUnderXvfb and match
 * the text that comes back. Settings, application names and the native dialog switch are shared
 * state, so a test that depends on one sets it or puts it back itself.
 */
#include "common/ProjectSettingsTest.h"

#include "apps/tilvane/TilvaneStartup.h"
#include "grid/widgets/TilvaneWindow.h"
#include "ui/common/widgets/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test gets its own temporary tree: two grids in survey and one in other. The files are
// empty, so the expectations rest on names, extensions and folders and not on raster values.
class TilvaneStartupTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        io().setProjectFolder(QString());
        ASSERT_TRUE(data.isValid());
        for (const char* name : {"survey/a.tif", "survey/b.grd", "other/c.ers"}) {
            const QString path = data.filePath(QString::fromLatin1(name));
            // QFile does not create missing folders, so the parent comes first; mkpath also
            // succeeds when the folder exists, as it does for the second survey file.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            // The file is closed with zero length when f leaves scope. A fatal failure here keeps
            // the test body from running.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    // Reads the setting back from the store, so a test sees what was really saved and not just
    // what a call returned.
    static QVariant app(const QString& key) { return io().value(settings::Scope::Application, key); }
    // The results are compared as plain strings, so expected paths are absolute and cleaned of
    // doubled or dotted parts.
    QString at(const char* relative) const { return QDir::cleanPath(data.filePath(QString::fromLatin1(relative))); }

    QTemporaryDir data;
};

TEST_F(TilvaneStartupTest, StartPlaceFromTheInputs)
{
    // The current folder is handed over as an argument, so the process's own working directory
    // plays no part. From other, ../survey/b.grd resolves to survey/b.grd.
    const QString current = at("other");
    // The last column is what remains in place.inputs. A lone folder is used up as the start
    // folder and leaves nothing, while two folders give no single start, so both stay and the
    // current folder is taken. A missing grid still starts in its parent folder, but initialFile
    // is empty and the input is kept.
    struct Case {
        const char* name;
        QStringList inputs;
        QString folder, file;
        QStringList left;
    } cases[] = {
        {"a grid", {at("survey/a.tif")}, at("survey"), at("survey/a.tif"), {at("survey/a.tif")}},
        {"a relative grid", {QStringLiteral("../survey/b.grd")}, at("survey"), at("survey/b.grd"),
         {QStringLiteral("../survey/b.grd")}},
        {"a lone folder", {at("survey")}, at("survey"), QString(), {}},
        {"two folders", {at("survey"), at("other")}, current, QString(), {at("survey"), at("other")}},
        {"a missing grid", {at("survey/gone.grd")}, at("survey"), QString(), {at("survey/gone.grd")}},
    };
    for (const Case& c : cases) {
        const tilvane::StartPlace place = tilvane::resolveStartPlace(c.inputs, current);
        EXPECT_EQ(place.startFolder, c.folder) << c.name;
        EXPECT_EQ(place.initialFile, c.file) << c.name;
        EXPECT_EQ(place.inputs, c.left) << c.name;
        // Each call also stores the folder it settled on, which is why the cases without input
        // below set the stored value first.
        EXPECT_EQ(app(QStringLiteral("tilvane/startupPath")).toString(), c.folder) << c.name;
    }

    // No input: the stored folder while it exists, else the current one (stored then).
    io().setValue(settings::Scope::Application, QStringLiteral("tilvane/startupPath"), QString());
    EXPECT_EQ(tilvane::resolveStartPlace({}, current).startFolder, current);
    EXPECT_EQ(app(QStringLiteral("tilvane/startupPath")).toString(), current);
    io().setValue(settings::Scope::Application, QStringLiteral("tilvane/startupPath"), at("survey"));
    EXPECT_EQ(tilvane::resolveStartPlace({}, current).startFolder, at("survey"));
    // No folder called gone was ever made, so the stored value must be passed over and then
    // replaced by the current folder.
    io().setValue(settings::Scope::Application, QStringLiteral("tilvane/startupPath"), at("gone"));
    EXPECT_EQ(tilvane::resolveStartPlace({}, current).startFolder, current);
    EXPECT_EQ(app(QStringLiteral("tilvane/startupPath")).toString(), current);
    // A path of blanks counts as no folder. QDir takes an empty path for the current directory, so
    // a plain existence check would accept it once trimmed.
    EXPECT_EQ(tilvane::existingDirectoryPath(QStringLiteral("  ")), QString());
}

TEST_F(TilvaneStartupTest, TheWindowOpensTheStartFolderWithTheGridCurrent)
{
    // The test owns the returned window. Only b.grd is named, yet both survey grids are listed,
    // because the whole start folder is opened.
    std::unique_ptr<TilvaneWindow> w(tilvane::createTilvaneWindow(
        tilvane::resolveStartPlace({at("survey/b.grd")}, at("other"))));
    ASSERT_EQ(w->records().size(), 2);
    // The grid is found through currentIndex, so the test does not depend on the order of the
    // records.
    EXPECT_EQ(w->records()[w->currentIndex()].path, at("survey/b.grd"));
    EXPECT_TRUE(w->windowTitle().endsWith(QLatin1Char(' ') + QDir::toNativeSeparators(at("survey"))))
        << w->windowTitle().toStdString();
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Tilvane v")));
    // Lets the work on the records finish, for at most 5 seconds, while the window still exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isHydrationBusy(); }, 5000));

    // With a folder as the input, the current folder survey must not add its own grids: one record
    // is expected, not three.
    std::unique_ptr<TilvaneWindow> folder(
        tilvane::createTilvaneWindow(tilvane::resolveStartPlace({at("other")}, at("survey"))));
    ASSERT_EQ(folder->records().size(), 1);
    EXPECT_EQ(folder->records()[0].path, at("other/c.ers"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !folder->isHydrationBusy(); }, 5000));
}

// Started as the program starts, Tilvane's choosers follow their own rules: a list saved from a
// folder that is gone starts in its nearest existing parent with the list's extension as default.
TEST_F(TilvaneStartupTest, TheProgramsChoosersStartInAnExistingFolder)
{
    // nameApplication changes names that belong to the whole process, so the old ones are kept to
    // be put back for later tests.
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    tilvane::nameApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Tilvane"));
    EXPECT_TRUE(ui::filedialogs::nativeFileDialogsEnabled());

    std::unique_ptr<TilvaneWindow> w(tilvane::createTilvaneWindow(tilvane::resolveStartPlace({at("survey")}, at("other"))));
    ASSERT_FALSE(w->records().isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isHydrationBusy(); }, 5000));
    // The folder is removed only after the window has listed it, so there are paths to save while
    // their folder is gone.
    ASSERT_TRUE(QDir(at("survey")).removeRecursively());
    QString folder;
    QString suffix;
    QStringList selected;
    bool seen = false;
    // Queued before the click, because the modal chooser holds click() in a nested event loop.
    // This callback runs inside that loop, copies the chooser's state and closes it. The captured
    // locals are still alive then, since click() has not returned.
    QTimer::singleShot(0, [&] {
        // The timer can fire before the chooser is the active modal widget, so it is polled for.
        // If none appears within 5 seconds, seen stays false.
        EXPECT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; }, 5000));
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            seen = true;
            folder = dialog->directory().absolutePath();
            suffix = dialog->defaultSuffix();
            selected = dialog->selectedFiles();
            // Ends the chooser without a choice, which lets click() return.
            dialog->reject();
        }
    });
    // The button is known only by its tooltip, so a change to that text must be made here too, or
    // the assertion after the loop fails.
    QPushButton* save = nullptr;
    for (QPushButton* button : w->findChildren<QPushButton*>())
        if (button->toolTip() == QStringLiteral("Save currently shown grid paths to a list file"))
            save = button;
    ASSERT_TRUE(save);
    save->click();
    // The shared state is restored before the next assertion, because a failing ASSERT leaves the
    // function at once.
    ui::filedialogs::setNativeFileDialogsEnabled(false);
    QCoreApplication::setOrganizationName(organisation);
    QCoreApplication::setApplicationName(application);
    ASSERT_TRUE(seen);
    // With survey removed, its nearest existing parent is the root of the temporary tree.
    EXPECT_EQ(folder, QDir::cleanPath(data.path()));
    EXPECT_EQ(suffix, QStringLiteral("lst"));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(QFileInfo(selected.first()).fileName(), QStringLiteral("grid_filter_list.lst"));
}

TEST_F(TilvaneStartupTest, GeometryIsStoredAndReused)
{
    // A width of 0 makes the stored pair unusable even though the height of 500 is fine, so the
    // window below falls back to 960 by 720.
    io().setValue(settings::Scope::Application, QStringLiteral("tilvane/gridWindowWidth"), 0);
    io().setValue(settings::Scope::Application, QStringLiteral("tilvane/gridWindowHeight"), 500);
    EXPECT_FALSE(tilvane::storedTilvaneWindowGeometry());
    {
        // The StartPlace is written out by hand, with a folder, no grid and no inputs, so
        // resolveStartPlace is not involved. The inner scope destroys the window before the stored
        // size is read.
        std::unique_ptr<TilvaneWindow> w(tilvane::createTilvaneWindow({at("survey"), QString(), {}}));
        EXPECT_EQ(w->size(), QSize(960, 720));
        w->show();
        // The resize is made on a window that is really on screen, and the short wait after it
        // lets the events be handled.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->resize(1100, 700);
        QTest::qWait(20);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isHydrationBusy(); }, 5000));
    }
    EXPECT_EQ(app(QStringLiteral("tilvane/gridWindowWidth")).toInt(), 1100);
    EXPECT_EQ(app(QStringLiteral("tilvane/gridWindowHeight")).toInt(), 700);
    EXPECT_FALSE(app(QStringLiteral("tilvane/gridMaximized")).toBool());
    // The maximised flag is stored beside the normal rectangle: the next window still gets 1000 by
    // 650, and the flag is read separately.
    tilvane::saveTilvaneWindowGeometry(QRect(40, 50, 1000, 650), true);
    std::unique_ptr<TilvaneWindow> again(tilvane::createTilvaneWindow({at("survey"), QString(), {}}));
    EXPECT_EQ(again->geometry().size(), QSize(1000, 650));
    EXPECT_TRUE(tilvane::storedTilvaneWindowMaximized());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !again->isHydrationBusy(); }, 5000));
}

// The program on its own X server (Xvfb): what the check script printed, its window name or
// "NO-WINDOW" with the program's exit code, and the program's own output.
QString runUnderXvfb(const QString& home, const QString& folder, const QStringList& arguments)
{
    // The server picks a free display and names it, so parallel runs never share one. Without
    // -noreset it resets each time the check's xdotool leaves before the program has connected,
    // and refuses the program if it connects meanwhile.
    QProcess xvfb;
    // With -displayfd 1 the server writes the display number to its standard output, where the
    // loop below picks it up.
    xvfb.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!xvfb.waitForStarted(5000))
        return QStringLiteral("Xvfb did not start");
    // Waits up to 100 times 100 ms, about 10 seconds, and stops early if the server exits. Asking
    // for a full line avoids reading only part of the number.
    for (int i = 0; i < 100 && !xvfb.canReadLine() && xvfb.state() == QProcess::Running; ++i)
        xvfb.waitForReadyRead(100);
    const QByteArray display = xvfb.readLine().trimmed();
    if (display.isEmpty())
        return QStringLiteral("Xvfb did not name a display");
    QDir(home).mkpath("run");
    QFile::setPermissions(QDir(home).filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the child's environment changes. A line of 7 and a newline becomes the display :7.
    environment.insert("DISPLAY", ":" + QString::fromLatin1(display));
    process.setProcessEnvironment(environment);
    // Error output joins standard output, so the callers can search a single text for messages and
    // window lines alike.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TESSARON_SOURCE_DIR "/tests/apps/tilvane/xvfb-tilvane-check.sh"),
                  QStringList{QStringLiteral(TILVANE_PROGRAM), home, folder} + arguments);
    // The server is stopped whether or not the script finished in its 60 seconds, so a hanging
    // script leaves no server behind.
    const bool finished = process.waitForFinished(60000);
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return finished ? QString::fromUtf8(process.readAll()) : QStringLiteral("check script did not finish");
}

// Returns a flag instead of skipping by itself, because GTEST_SKIP only leaves the function it
// stands in.
bool haveXvfb()
{
    return !QStandardPaths::findExecutable("Xvfb").isEmpty() && !QStandardPaths::findExecutable("xdotool").isEmpty();
}

// The program itself, under Xvfb: its window is titled with the version and its folder.
TEST_F(TilvaneStartupTest, ProgramWindowTitleUnderXvfb)
{
    if (!haveXvfb())
        GTEST_SKIP() << "Xvfb or xdotool missing (scripts/setup.sh installs them)";
    QTemporaryDir home;
    // The grid lies in survey while other is passed as the folder, so the title shows which of the
    // two the program chose.
    const QString output = runUnderXvfb(home.path(), at("other"), {at("survey/b.grd")});
    // The dot does not match a newline, so the capture ends with the title's own line.
    const QRegularExpressionMatch window = QRegularExpression("WINDOW=(.*)\\n").match(output);
    ASSERT_TRUE(window.hasMatch()) << output.toStdString();
    // The folder is escaped because a path may hold characters with a meaning in patterns, such as
    // a dot. The anchors refuse any text before the name or after the folder.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Tilvane v\\d+\\.\\d+\\.\\d+ %1$")
                                       .arg(QRegularExpression::escape(at("survey"))))
                    .match(window.captured(1))
                    .hasMatch())
        << window.captured(1).toStdString();
}

// Batch operations before the window: a failure ends the run without one, a preset is applied
// and the window shows.
TEST_F(TilvaneStartupTest, BatchOperationsBeforeTheWindowUnderXvfb)
{
    if (!haveXvfb())
        GTEST_SKIP() << "Xvfb or xdotool missing (scripts/setup.sh installs them)";
    QTemporaryDir home;
    // Two folders stay among the inputs, as in the table of the first test, but neither is a grid,
    // so the run ends with exit code 1.
    const QString folders = runUnderXvfb(home.path(), at("other"), {at("survey"), at("other")});
    EXPECT_TRUE(folders.contains(QStringLiteral("None of the requested grids were found: %1, %2\n")
                                     .arg(at("survey"), at("other"))))
        << folders.toStdString();
    EXPECT_TRUE(folders.contains("NO-WINDOW\nEXIT=1\n")) << folders.toStdString();

    const QString preset = runUnderXvfb(home.path(), at("other"), {at("other/c.ers"), "--ip-preset-index", "1"});
    EXPECT_TRUE(preset.contains("WINDOW=Tilvane v")) << preset.toStdString();
    // Presets count from 1 and the accepted range here is 1-1, so 1 opens a window and 2 is the
    // first index refused.
    const QString outOfRange = runUnderXvfb(home.path(), at("other"), {"--ip-preset-index", "2"});
    EXPECT_TRUE(outOfRange.contains("IP preset index 2 is out of range (1-1)\n")) << outOfRange.toStdString();
    EXPECT_TRUE(outOfRange.contains("NO-WINDOW\nEXIT=1\n")) << outOfRange.toStdString();
}

}  // namespace
