/*
 * Drives a main window over temporary survey folders whose drilling.json is good, unreadable or a
 * FIFO, and checks what is loaded, what is written back and what the user is told. A test first
 * puts the setup file in place, then opens the window, since the setup is read along with the
 * project, and waits on project.log or the project controller before it looks at the drilling
 * model. Toggling the "DrillingVisible" box in the section panel changes that model and so asks
 * for a save, which makes it the probe for whether saving is allowed, blocked or refused. Outcomes
 * are read from the disk, the log, the status bar and the drilling window's own widgets.
 */
#include "SurveyWindowFixture.h"

#include "common/MessageCapture.h"
#include "common/Screenshot.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillingPanel.h"
#include "drilling/widgets/DrillingWindow.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include <QPlainTextEdit>
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "ui/dock/DockPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shelltest {
namespace {

using core::drilling::Configuration;
using core::drilling::Source;
using core::drilling::SourceRole;

// A file that cannot be opened gives the same empty array as an empty file. That lets a test poll
// project.log before it exists: the text is simply not found yet.
QByteArray readAll(const QString& path)
{
    // The file closes when it goes out of scope, so repeated calls see what has been written
    // since.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Adds the drilling input files and widget lookups to the survey window fixture. The lookups
// return null when nothing matches, so tests assert on the result before using it when a miss
// would crash them.
class DrillingRoadTest : public SurveyWindowTest {
protected:
    // The real window shown on the folder, each status-bar message recorded in *statuses.
    MainWindow* showRealWindow(const QString& folder, QStringList* statuses)
    {
        // The fakes go before the constructor runs, so the window is built without them as well as
        // shown without them.
        Fakes::uninstall();
        // The fixture's list keeps ownership; the pointer returned to the test is only borrowed
        // and must not be deleted there.
        windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
        MainWindow* window = windows.back().get();
        // Connected before show(), so messages from then on are kept, though not any sent by the
        // constructor. QStatusBar also emits an empty text when a message is cleared, so the list
        // can hold blanks and tests search it instead of comparing positions.
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                         [statuses](const QString& text) { statuses->append(text); });
        window->show();
        return window;
    }
    QString history(const QString& folder) const { return QString::fromUtf8(readAll(QDir(folder).filePath("project.log"))); }

    // Collar, survey and log CSVs beside the survey's first line, and a drilling.json naming them.
    void writeDrillingSetup(const QString& folder)
    {
        // The survey is read back from the folder, so makeSurvey must have run there first. The
        // ASSERT macros below need a void function and end only this helper; a caller that must
        // stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
        const testsupport::SurveyDataset survey = testsupport::loadSurveyDataset(folder);
        ASSERT_TRUE(survey.ok) << survey.error.toStdString();
        const core::Line& line = survey.dataset.lines.first();
        QByteArray collars = "Hole_ID,Easting,Northing,RL,Depth,Azimuth,Dip\n";
        QByteArray surveys = "Hole_ID,Depth,Azimuth,Dip\n";
        QByteArray logs = "Hole_ID,From,To,Cu_GV,Cu_UnitCode\n";
        for (int i = 0; i < 2; ++i) {
            // The two holes stand at stations 10 and 25 (10 + 15 * 1), so the first line needs at
            // least 26 stations.
            const core::Station& s = line.stations.at(10 + 15 * i);
            const QByteArray id = "DH" + QByteArray::number(i + 1);
            // Each collar lies 20 units east and north of its station, with RL 300, depth 150,
            // azimuth 45 and dip 60. The survey rows start from the same angles at depth 0 and
            // turn to 47 and 62 at depth 100.
            collars += id + "," + QByteArray::number(s.easting + 20, 'f', 2) + "," +
                       QByteArray::number(s.northing + 20, 'f', 2) + ",300,150,45,60\n";
            surveys += id + ",0,45,60\n" + id + ",100,47,62\n";
            // Two log intervals that meet at 50 without overlap and end at 100, inside the hole's
            // depth of 150.
            logs += id + ",0,50,2.5,ppm\n" + id + ",50,100,4.0,ppm\n";
        }
        // Returns the path that was written, so the source names exactly that file. EXPECT is used
        // because ASSERT cannot return from a lambda with a value. The file is closed on return,
        // before anything reads it.
        auto write = [&](const char* name, const QByteArray& text) {
            QFile file(QDir(folder).filePath(QLatin1String(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
            return file.fileName();
        };
        // The collar source keeps the default role, while the other two sources set theirs. In the
        // field maps the left name is the model's key and the right one the CSV heading, so a
        // renamed column must change in both the heading row and here.
        Source collar;
        collar.path = write("collars.csv", collars);
        collar.fields = {{"holeId", "Hole_ID"}, {"east", "Easting"}, {"north", "Northing"}, {"rl", "RL"},
                         {"depth", "Depth"}, {"azimuth", "Azimuth"}, {"dip", "Dip"}};
        Source surveySource;
        surveySource.role = SourceRole::Survey;
        surveySource.path = write("surveys.csv", surveys);
        surveySource.fields = {{"holeId", "Hole_ID"}, {"depth", "Depth"}, {"azimuth", "Azimuth"}, {"dip", "Dip"}};
        Source log;
        log.role = SourceRole::Log;
        log.path = write("logs.csv", logs);
        log.fields = {{"holeId", "Hole_ID"}, {"from", "From"}, {"to", "To"}};
        // Value columns are listed as channels, apart from the hole and depth fields, and the unit
        // is given here by hand.
        core::drilling::Channel cu;
        cu.field = QStringLiteral("Cu_GV");
        cu.units = QStringLiteral("ppm");
        log.channels = {cu};
        Configuration configuration;
        configuration.sources = {collar, surveySource, log};
        configuration.showMap = true;
        configuration.showLabels = true;
        // A separate model writes the file, so it has the format the window's own model reads, and
        // no window is needed for it.
        core::drilling::Model writer;
        writer.setConfiguration(configuration);
        QString error;
        ASSERT_TRUE(writer.saveConfigurationJson(QDir(folder).filePath("drilling.json"), &error))
            << error.toStdString();
    }

    static QAction* projectEntry(MainWindow* window, const QString& text)
    {
        // Looks only at direct entries of the menu named ProjectMenu and compares the full text,
        // dots included. The first match wins.
        for (QAction* top : window->menuBar()->actions())
            if (top->menu() && top->menu()->objectName() == QStringLiteral("ProjectMenu"))
                for (QAction* action : top->menu()->actions())
                    if (action->text() == text)
                        return action;
        return nullptr;
    }
    static ui::DrillingWindow* drillingWindow(MainWindow* window)
    {
        // Searches by type and object name through the whole child tree. Hidden windows are found
        // too, which the first test relies on.
        return window->findChild<ui::DrillingWindow*>(QStringLiteral("DrillingWindow"));
    }
    static ui::DrillingPanel* sectionPanel(MainWindow* window)
    {
        // Starts from the section page because other pages hold a DrillingPanel of their own.
        return window->controlColumns().left().controlColumn()->sectionPage->findChild<ui::DrillingPanel*>(
            QStringLiteral("SectionDrillingPanel"));
    }
};

TEST_F(DrillingRoadTest, AProjectsDrillingSetupLoadsInTheBackgroundAndTheMenuShowsItsWindow)
{
    const QString folder = makeSurvey(2, 60);
    writeDrillingSetup(folder);
    const QString json = QDir(folder).filePath("drilling.json");
    const QString saved = QStringLiteral("INFO Drilling: Saved drilling setup to %1").arg(json);
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
    MainWindow* window = openSurveyFolder(folder, QSize(1280, 720));

    // The load ran with its window hidden; its result was saved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history(folder).contains(saved); }, 30000)) << history(folder).toStdString();
    ui::DrillingWindow* drilling = drillingWindow(window);
    ASSERT_NE(drilling, nullptr);
    EXPECT_FALSE(drilling->isVisible());
    core::drilling::Model* model = window->neighbours().drilling->ensureDrillingModel();
    EXPECT_EQ(model->holes().size(), 2);
    // A fresh model reads the file, so the three sources (collars, surveys, logs) are proved to be
    // on disk and not just in the window's memory.
    core::drilling::Model reread;
    ASSERT_TRUE(reread.loadConfigurationJson(json));
    EXPECT_EQ(reread.configuration().sources.size(), 3);

    // Reopening the folder the model holds starts no load and saves nothing.
    const int entries = history(folder).count(saved);
    window->neighbours().drilling->loadDrillingSetup(folder);
    // Gives the event loop a moment in which a wrongly started load would show, either on the
    // button or as another saved line.
    QTest::qWait(50);
    EXPECT_EQ(drilling->findChild<QPushButton*>(QStringLiteral("DrillingLoadButton"))->text(), QStringLiteral("Load"));
    EXPECT_EQ(history(folder).count(saved), entries);

    // Project > "Drilling..." shows the same window.
    QAction* entry = projectEntry(window, QStringLiteral("Drilling..."));
    ASSERT_NE(entry, nullptr);
    // Command states are refreshed by hand so that the enabled check does not read a stale state.
    window->refreshCommandStates();
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    EXPECT_TRUE(drilling->isVisible());
    // Hidden and triggered again to show that the entry reuses the window: the lookup must give
    // the same pointer as before.
    drilling->hide();
    entry->trigger();
    EXPECT_EQ(drillingWindow(window), drilling);
    EXPECT_TRUE(drilling->isVisible());
    drilling->hide();

    // The section and line-context pages hold their panels; Setup opens the window.
    ui::DrillingPanel* section = sectionPanel(window);
    ASSERT_NE(section, nullptr);
    EXPECT_NE(window->controlColumns().left().controlColumn()->lineContextPage->findChild<ui::DrillingPanel*>(
                  QStringLiteral("LineContextDrillingPanel")),
              nullptr);
    // The button is found by its text. The window was hidden just above, so it can be visible
    // afterwards only because of this click.
    for (QPushButton* button : section->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Setup"))
            button->click();
    EXPECT_TRUE(drilling->isVisible());

    // A panel toggle is a model change: drilling.json is written again and recorded.
    section->findChild<QCheckBox*>(QStringLiteral("DrillingVisible"))->toggle();
    EXPECT_EQ(history(folder).count(saved), entries + 1);

    // The plan map shows the holes through its drilling source.
    window->viewFeeds().ensurePlanMapWindow();
    auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
    ASSERT_NE(view, nullptr);
    window->workspace().setMapShown(true);
    // The survey's own samples are awaited first, then the overlay, which must carry both collars.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->planMap()->samples().isEmpty(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->planMap()->rasterWidget()->drillingOverlay().collars.size() == 2; },
                                5000));
    EXPECT_NE(view->planMap()->findChild<ui::DrillingPanel*>(QStringLiteral("PlanMapDrillingPanel")), nullptr);
    savePlanMapPicture(window, view->planMap(), QStringLiteral("drilling-road-plan-map"));
}

TEST_F(DrillingRoadTest, AnUnreadableSetupIsNeverOverwrittenUntilALoadReplacesIt)
{
    const QString folder = makeSurvey(1, 30);
    const QString json = QDir(folder).filePath("drilling.json");
    const QByteArray original = R"({"version": 1, "sources": [], "fromANewerVersion": true})";
    {
        QFile file(json);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    // Created before the window so that messages logged during start-up are captured.
    testsupport::MessageCapture capture;
    QStringList statuses;
    MainWindow* window = showRealWindow(folder, &statuses);
    // The setup error is looked at only after the first project load has completed; earlier, an
    // empty error would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->projectController()->firstLoadCompleted(); }, 20000));
    core::drilling::Model* model = window->neighbours().drilling->ensureDrillingModel();
    const QString setupError = model->setupError();
    ASSERT_FALSE(setupError.isEmpty());
    // The same error must reach the message log as it stands and the status bar with a prefix.
    EXPECT_TRUE(capture.messages().contains(setupError));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Drilling setup: %1").arg(setupError))) << statuses.join('|').toStdString();

    // A panel toggle changes the model but leaves the user's file alone.
    sectionPanel(window)->findChild<QCheckBox*>(QStringLiteral("DrillingVisible"))->toggle();
    EXPECT_EQ(readAll(json), original);
    EXPECT_FALSE(history(folder).contains(QStringLiteral("Saved drilling setup")));

    // The window says why; a Load ends the block and keeps the old file beside the new one.
    window->neighbours().drilling->showDrillingWindow();
    ui::DrillingWindow* drilling = drillingWindow(window);
    ASSERT_NE(drilling, nullptr);
    EXPECT_TRUE(drilling->findChild<QPlainTextEdit*>(QStringLiteral("DrillingStatistics"))
                    ->toPlainText()
                    .startsWith(setupError));
    // The spy is in place before the click, because a load could finish inside it. wait() succeeds
    // only on an emission that comes after it starts, so the count is checked first.
    QSignalSpy finished(drilling, &ui::DrillingWindow::loadFinished);
    drilling->findChild<QPushButton*>(QStringLiteral("DrillingLoadButton"))->click();
    ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_TRUE(model->setupError().isEmpty());
    // The replaced file survives byte for byte as drilling.json.bak, and the new drilling.json
    // must be readable by a fresh model.
    EXPECT_EQ(readAll(json + QStringLiteral(".bak")), original);
    core::drilling::Model reread;
    EXPECT_TRUE(reread.loadConfigurationJson(json));
    EXPECT_TRUE(history(folder).contains(QStringLiteral("Saved drilling setup to %1").arg(json)));
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// A save of the drilling setup refused for what stands at drilling.json (a FIFO put there while the
// window runs) is said in the Drilling window, which hides the main window's status bar, until a
// later save goes through.
TEST_F(DrillingRoadTest, ARefusedSetupSaveIsShownInTheDrillingWindow)
{
    const QString folder = makeSurvey(1, 30);
    ASSERT_NO_FATAL_FAILURE(writeDrillingSetup(folder));
    const QString json = QDir(folder).filePath("drilling.json");
    QStringList statuses;
    MainWindow* window = showRealWindow(folder, &statuses);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->projectController()->firstLoadCompleted(); }, 20000));
    // The window has to be shown first: isVisible() is false for any child of a hidden window, so
    // the label checks would otherwise say nothing about the label.
    window->neighbours().drilling->showDrillingWindow();
    ui::DrillingWindow* drilling = drillingWindow(window);
    ASSERT_NE(drilling, nullptr);
    auto* said = drilling->findChild<QLabel*>(QStringLiteral("DrillingSetupSaveError"));
    ASSERT_NE(said, nullptr);
    EXPECT_FALSE(said->isVisible());

    // mkfifo fails if the path exists, so the regular file is removed first. This happens after
    // the load, so only the later save meets the FIFO.
    ASSERT_TRUE(QFile::remove(json));
    ASSERT_EQ(::mkfifo(QFile::encodeName(json).constData(), 0600), 0);
    auto* visible = sectionPanel(window)->findChild<QCheckBox*>(QStringLiteral("DrillingVisible"));
    visible->toggle();
    // The label and the status bar must carry the same words, including the kind of thing found at
    // the path.
    const QString refusal = QStringLiteral("Could not save drilling setup: Not a regular file (a FIFO): %1").arg(json);
    EXPECT_TRUE(said->isVisible());
    EXPECT_EQ(said->text(), refusal);
    EXPECT_TRUE(statuses.contains(refusal)) << statuses.join('|').toStdString();
    testsupport::saveScreenshot(drilling, QStringLiteral("drilling-window-setup-save-refused"));

    // Removing the FIFO only unlinks its name and does not open it. The second toggle is a new
    // change and so a new save, which must clear the label and leave a regular file.
    ASSERT_TRUE(QFile::remove(json));
    visible->toggle();
    EXPECT_FALSE(said->isVisible());
    EXPECT_TRUE(QFileInfo(json).isFile());
}

// A FIFO in place of drilling.json: the window opens the project and says it cannot read the
// file, where opening it would wait for a writer for ever. (Should the window open it, a writer
// comes after 10 s and the text differs.)
TEST_F(DrillingRoadTest, AFifoInPlaceOfTheSetupIsRefusedAtOpen)
{
    const QString folder = makeSurvey(1, 30);
    const QString json = QDir(folder).filePath("drilling.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(json).constData(), 0600), 0);
    std::atomic<bool> opened{false};
    // Needs its own thread, because a blocking open could hold up the test's thread. The path is
    // captured by value and the flag by reference, so the thread must be joined before the flag
    // goes out of scope.
    std::thread rescue([json, &opened] {
        for (int i = 0; i < 1000 && !opened; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // With O_NONBLOCK this open fails at once if nobody is reading the FIFO. If a reader is
        // waiting, it succeeds and releases that reader, which then sees end of file after the
        // close.
        const int fd = ::open(QFile::encodeName(json).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    QStringList statuses;
    MainWindow* window = showRealWindow(folder, &statuses);
    // The result is kept and asserted only after the join: leaving the test with a joinable thread
    // would terminate the process. The 20 s limit is longer than the thread's 10 s, so a released
    // reader can still finish within it.
    const bool loaded = QTest::qWaitFor([&] { return window->projectController()->firstLoadCompleted(); }, 20000);
    opened = true;
    rescue.join();
    ASSERT_TRUE(loaded);
    core::drilling::Model* model = window->neighbours().drilling->ensureDrillingModel();
    EXPECT_EQ(model->setupError(), QStringLiteral("Not a regular file (a FIFO): %1").arg(json));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Drilling setup: Not a regular file (a FIFO): %1").arg(json)))
        << statuses.join('|').toStdString();
    // isFile() is false for a FIFO, so a true result means that a regular file has taken its
    // place.
    EXPECT_FALSE(QFileInfo(json).isFile()) << "the user's FIFO was written over";
}

}  // namespace
}  // namespace shelltest
