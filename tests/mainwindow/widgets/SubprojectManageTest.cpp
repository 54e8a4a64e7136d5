/*
 * Drives the subproject management command of a main window whose loader and digitising neighbours
 * are fakes. Most tests replace the dialog with a double that hands back a prepared result, call
 * manage(), and then compare the settings store, the history log on disk, the message boxes and
 * the fake loader's reload count. The last test opens the real dialog through its menu entry and a
 * hook instead. Whatever answers a dialog or box must be armed before manage() or trigger(),
 * because the checks that follow expect the whole exchange to be over when the call returns.
 * Dialog runner and hook outlive a test, so the fixture clears them.
 */
#include "WindowFixture.h"
#include "mainwindow/widgets/ProjectDialogHook.h"
#include "export/ui/SubprojectsDialog.h"
#include "mainwindow/commands/SubProjectCommands.h"

#include "common/FifoRescue.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"

#include <QComboBox>
#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

namespace shelltest {
namespace {

using Result = mainwindow::SubProjectCommands::DialogResult;

class SubprojectManageTest : public WindowTest {
protected:
    // The base fixture goes first because it provides the temporary folder. The two siblings lie
    // beside the project folder, so the parent's settings reach them as "../a" and "../b".
    void SetUp() override
    {
        WindowTest::SetUp();
        for (const char* name : {"a", "b"})
            QDir().mkpath(temp.filePath(QString::fromLatin1(name)));
    }
    void TearDown() override
    {
        // The installed runner captures the fixture and the hook may capture a test's locals. Both
        // are emptied before the base class tears down, so no later call can reach a dead object.
        mainwindow::SubProjectCommands::setDialogRunner({});
        mainwindow::setProjectDialogHook({});
        WindowTest::TearDown();
    }
    MainWindow* window()
    {
        MainWindow* w = makeWindow(false);
        fakes.load->runStandIn = false;
        settle();
        fakes.log->calls.clear();
        fakes.load->loads = 0;
        return w;
    }
    // An absolute path next to the project folder; the folder need not exist.
    QString sibling(const char* name) const { return temp.filePath(QString::fromLatin1(name)); }
    // The dialog double: optionally asks for a settings copy, then returns the result.
    void dialogReturns(Result result, QStringList copyReferences = {}, bool copy = false)
    {
        // The runner stays installed until the next dialogReturns() or TearDown, and gives the
        // same answer each time. Result and references are captured by value because the arguments
        // are gone when manage() runs.
        mainwindow::SubProjectCommands::setDialogRunner(
            [=, this](const QString&, const QStringList& listed, bool, QWidget* parent, const mainwindow::SubProjectCommands::CopyParentSettings& run) {
                shownList = listed;
                // The copy runs while the dialog is still "open", before any result is returned.
                // That is how a test can pair a copy with a cancelled dialog.
                if (copy)
                    run(copyReferences, parent);
                return result;
            });
    }
    // Answers message boxes in turn: questions with the given button, others with OK; their
    // titles and texts are collected.
    void answerBoxes(int count, QMessageBox::StandardButton questionAnswer, const char* picture = nullptr)
    {
        // One step for each expected box. Too few boxes do not fail here; the caller notices by
        // comparing the collected texts.
        std::vector<std::function<void(QWidget*)>> steps;
        for (int i = 0; i < count; ++i)
            steps.push_back([this, questionAnswer, picture](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                if (!box)
                    return;
                boxes.append(box->windowTitle() + QLatin1Char('|') + box->text());
                // button() gives null when the box lacks that button, which tells a question from
                // a report. With Yes as the answer, a Yes/No box is clicked and a box that offers
                // just OK is accepted.
                if (QAbstractButton* answer = box->button(questionAnswer)) {
                    // The picture has to be taken before the click, which closes the box. Report
                    // boxes that lack the answer button are not photographed.
                    if (picture)
                        testsupport::saveScreenshot(box, picture);
                    answer->click();
                } else {
                    box->accept();
                }
            });
        testsupport::actOnModals(std::move(steps));
    }
    // A missing or unreadable log reads as an empty string, so two calls also compare equal when
    // no log was ever written.
    QString historyOf(const QString& folder) const
    {
        QFile file(QDir(folder).filePath(QStringLiteral("project.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QStringList shownList;
    // Texts pile up over several answerBoxes() calls; a test that compares the whole list clears
    // it between rounds.
    QStringList boxes;
};

TEST_F(SubprojectManageTest, DisablingOrDroppingTheOpenSubprojectReturnsToTheParent)
{
    MainWindow* w = window();
    // The blank middle entry is there to be filtered out: three stored entries, two shown to the
    // dialog.
    store().setSubProjects({QStringLiteral("../a"), QStringLiteral("  "), QStringLiteral("../b")});
    store().setActiveSubProject(QStringLiteral("../a"));
    // The fake reports this folder as the open one. It has to agree with the active entry, so that
    // the command finds a subproject open and has something to leave.
    fakes.load->loadedFolder = sibling("a");

    // The result holds accepted, the edited list and the disabled flag, in that order. Here the
    // list is kept and just the flag changes.
    dialogReturns({true, {QStringLiteral("../a"), QStringLiteral("../b")}, true});
    w->commandModules().subProjects().manage();
    EXPECT_EQ(shownList, (QStringList{"../a", "../b"})) << "the dialog gets the clean list";
    EXPECT_TRUE(store().subProjectsDisabled());
    // Once the list is disabled the active entry reads back empty. Dropping the entry from an
    // enabled list, further down, gives "." instead.
    EXPECT_EQ(store().activeSubProject(), QString());
    EXPECT_EQ(fakes.load->loads, 1);
    // The line goes to the log of the folder that was open, not to the parent's.
    EXPECT_TRUE(historyOf(sibling("a")).contains(QStringLiteral("Manage subprojects: Subprojects=../a; ../b; disabled=yes")));
    EXPECT_TRUE(w->commandModules().subProjects().selector()->isHidden());

    // Dropping the open entry from an enabled list goes back to the parent as well.
    store().setSubProjectsDisabled(false);
    store().setActiveSubProject(QStringLiteral("../b"));
    fakes.load->loadedFolder = sibling("b");
    dialogReturns({true, {QStringLiteral("../a")}, false});
    w->commandModules().subProjects().manage();
    EXPECT_EQ(store().activeSubProject(), QStringLiteral("."));
    EXPECT_EQ(store().subProjects(), QStringList{"../a"});
    // The count runs on through the test: one reload from disabling plus one from dropping the
    // entry.
    EXPECT_EQ(fakes.load->loads, 2);
    EXPECT_TRUE(historyOf(sibling("b")).contains(QStringLiteral("Subprojects=../a; disabled=no")));

    // The open folder stays: no reload, and an unchanged list writes no history.
    fakes.load->loadedFolder.clear();
    const QString before = historyOf(projectFolder());
    dialogReturns({true, {QStringLiteral("../a")}, false});
    w->commandModules().subProjects().manage();
    EXPECT_EQ(fakes.load->loads, 2);
    EXPECT_EQ(historyOf(projectFolder()), before);
}

TEST_F(SubprojectManageTest, ARefusedSwitchOrAFailedSaveLeavesTheSettingsAsTheyWere)
{
    MainWindow* w = window();
    store().setSubProjects({QStringLiteral("../a")});
    store().setActiveSubProject(QStringLiteral("../a"));
    fakes.load->loadedFolder = sibling("a");

    // Accepting an empty list would drop the open "../a" and so needs a switch to the parent. The
    // failing flush refuses that switch, and the list edit must be given up with it.
    fakes.digitising->flushError = QStringLiteral("disk full");
    answerBoxes(1, QMessageBox::Ok);
    dialogReturns({true, {}, false});
    w->commandModules().subProjects().manage();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Subproject|Unable to save digitising data. The project was not switched.")});
    EXPECT_EQ(store().subProjects(), QStringList{"../a"});
    EXPECT_EQ(store().activeSubProject(), QStringLiteral("../a"));
    EXPECT_EQ(fakes.load->loads, 0);

    // The parent's settings file cannot be written (a folder, or a FIFO put there while the window
    // runs, which is never opened): the three keys come back, nothing reloads, and the box and the
    // status bar say why.
    fakes.digitising->flushError.clear();
    const QString ini = QDir(projectFolder()).filePath(QStringLiteral("tessaron.ini"));
    for (const char* kind : {"a folder", "a FIFO"}) {
        SCOPED_TRACE(kind);
        // The path has to be free first, since neither a folder nor a FIFO can be created over an
        // existing file.
        QFile::remove(ini);
        if (std::string(kind) == "a folder")
            QDir().mkpath(ini);
        else
            ASSERT_EQ(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        // Opening a FIFO for reading blocks until a writer comes, so a save that opened the path
        // could hang the test. The rescue object covers the manage() call and is asked afterwards
        // whether a reader turned up.
        const testsupport::FifoRescue rescue(ini);
        boxes.clear();
        answerBoxes(1, QMessageBox::Ok);
        dialogReturns({true, {QStringLiteral("../b")}, true});
        w->commandModules().subProjects().manage();
        EXPECT_FALSE(rescue.readerCameBy()) << "the settings file was opened";
        // For the first round this gives "Not a regular file (a folder): " and the path. The box
        // puts its own sentence in front, while the status bar shows this part alone.
        const QString refusal = QStringLiteral("Not a regular file (%1): %2").arg(kind, ini);
        EXPECT_EQ(boxes, QStringList{QStringLiteral("Manage subprojects|Unable to save parent project settings.\n") + refusal});
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->statusBar()->currentMessage() == refusal; }, 10000))
            << w->statusBar()->currentMessage().toStdString();
        // The dialog asked for "../b" and disabled=yes. Reading back "../a", enabled and still
        // active shows that no part of the edit survived the failed save.
        EXPECT_EQ(store().subProjects(), QStringList{"../a"});
        EXPECT_FALSE(store().subProjectsDisabled());
        EXPECT_EQ(store().activeSubProject(), QStringLiteral("../a"));
        EXPECT_EQ(fakes.load->loads, 0);
        // Two removals because each handles one kind: the first clears the folder, the second
        // unlinks the FIFO. The next round needs the path free.
        QDir(ini).removeRecursively();
        QFile::remove(ini);
    }
}

TEST_F(SubprojectManageTest, ParentSettingsGoToEachListedChildAndStayAfterCancel)
{
    MainWindow* w = window();
    store().io().setValue(settings::Scope::Project, QStringLiteral("section/maxDepth"), 250);
    {
        // The inner scope matters: QSettings writes its file at the latest when destroyed, so the
        // child's file is on disk before the copy starts.
        QSettings child(QDir(sibling("a")).filePath(QStringLiteral("tessaron.ini")), QSettings::IniFormat);
        // A key the parent does not have. Its absence afterwards shows that the child's file is
        // replaced, not merged.
        child.setValue(QStringLiteral("auxiliary/aux1/field"), QStringLiteral("Mag"));
    }
    // The parent itself sits in the list: that folder fails, the others are copied.
    dialogReturns({false, {}, false}, {QStringLiteral("../a"), QStringLiteral("."), QStringLiteral("../b")}, true);
    // Two boxes come up, the question and then the report. The report is closed with OK.
    answerBoxes(2, QMessageBox::Yes, "parent-settings-question");
    w->commandModules().subProjects().manage();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.at(0), QStringLiteral("Set Child Projects to Parent Settings|Replace tessaron.ini in these folders with "
                                          "the parent settings, excluding the parentProject section?\n\n%1\n%2\n%3")
                               .arg(sibling("a"), projectFolder(), sibling("b")));
    // Three references less the parent itself make 2 of 3. The failure is listed by folder and
    // does not stop "../b", which comes after it.
    EXPECT_EQ(boxes.at(1), QStringLiteral("Parent Settings|Copied settings to 2 of 3 projects.\n\n%1: The destination is "
                                          "the parent project folder.")
                               .arg(QDir::toNativeSeparators(projectFolder())));
    for (const char* name : {"a", "b"}) {
        const QSettings child(QDir(sibling(name)).filePath(QStringLiteral("tessaron.ini")), QSettings::IniFormat);
        EXPECT_EQ(child.value(QStringLiteral("section/maxDepth")).toInt(), 250) << name;
        EXPECT_FALSE(child.contains(QStringLiteral("auxiliary/aux1/field"))) << name;
    }
    EXPECT_EQ(fakes.load->loads, 0) << "the cancelled dialog changes nothing else";

    // Answered No: nothing is written.
    QFile::remove(QDir(sibling("b")).filePath(QStringLiteral("tessaron.ini")));
    boxes.clear();
    dialogReturns({false, {}, false}, {QStringLiteral("../b")}, true);
    // One box is enough, as no report follows a refusal.
    answerBoxes(1, QMessageBox::No);
    w->commandModules().subProjects().manage();
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_FALSE(QFile::exists(QDir(sibling("b")).filePath(QStringLiteral("tessaron.ini"))));

    boxes.clear();
    answerBoxes(1, QMessageBox::Ok);
    // Called directly, without the dialog. An empty list is answered by a notice instead of a
    // question.
    w->commandModules().subProjects().copyParentSettings({}, w);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Parent Settings|No subprojects are listed.")});
}

TEST_F(SubprojectManageTest, TheProjectMenuEntryEditsTheListThroughTheDialog)
{
    MainWindow* w = window();
    QDir().mkpath(sibling("c"));
    store().setSubProjects({QStringLiteral("../a")});
    QAction* entry = nullptr;
    for (QAction* top : w->menuBar()->actions())
        if (top->menu() && top->menu()->objectName() == QStringLiteral("ProjectMenu"))
            for (QAction* action : top->menu()->actions())
                if (action->text() == QStringLiteral("Manage subprojects..."))
                    entry = action;
    // Stops the test before the pointer is used, in case the menu or its text was not found.
    ASSERT_NE(entry, nullptr);
    w->refreshCommandStates();
    EXPECT_FALSE(entry->isEnabled()) << "no project loaded yet";
    // The entry's state is worked out again in refreshCommandStates(), so the override needs the
    // second call to show.
    fakes.load->overrideState = mainwindow::ProjectLoadState{true, false, false, false};
    w->refreshCommandStates();
    ASSERT_TRUE(entry->isEnabled());

    QStringList shown;
    // No dialog runner is set in this test, so the real dialog is built and passed to the hook. A
    // failed ASSERT in here leaves just the lambda, not the test.
    mainwindow::setProjectDialogHook([&](QDialog* dialog) {
        auto* manage = qobject_cast<ui::SubprojectsDialog*>(dialog);
        ASSERT_NE(manage, nullptr);
        shown = manage->subprojectFolders();
        // Absolute folders go in and relative entries come out. The project folder is left out, so
        // one existing entry plus three additions ends as three, not four.
        manage->addFolders({sibling("b"), sibling("c"), projectFolder()});
        // Queued, so that accept() runs once the dialog's event loop is turning. The dialog is the
        // timer's context, which drops the call if the dialog is destroyed first.
        QTimer::singleShot(0, dialog, [dialog] {
            testsupport::saveScreenshot(dialog, QStringLiteral("manage-subprojects-window"));
            dialog->accept();
        });
    });
    entry->trigger();
    EXPECT_EQ(shown, QStringList{"../a"});
    EXPECT_EQ(store().subProjects(), (QStringList{"../a", "../b", "../c"}));
    // Read through a separate QSettings object to check the project's file itself, not just the
    // store in memory.
    QSettings ini(QDir(projectFolder()).filePath(QStringLiteral("tessaron.ini")), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("parentProject/subProjects")).toStringList(), (QStringList{"../a", "../b", "../c"}));
    EXPECT_FALSE(w->commandModules().subProjects().selector()->isHidden());

    // Cancelled: nothing changes.
    mainwindow::setProjectDialogHook([](QDialog* dialog) {
        static_cast<ui::SubprojectsDialog*>(dialog)->moveSelection(-1);
        QTimer::singleShot(0, dialog, &QDialog::reject);
    });
    entry->trigger();
    EXPECT_EQ(store().subProjects(), (QStringList{"../a", "../b", "../c"}));
}

}  // namespace
}  // namespace shelltest
