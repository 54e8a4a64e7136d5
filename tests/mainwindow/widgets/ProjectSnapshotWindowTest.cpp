/*
 * Triggers the save and restore snapshot actions of a real window and compares the files they
 * leave behind byte for byte. A snapshot is a copy of the project's tessaron.ini under another
 * name in the same folder. A test calls openSurvey, arms answerName or answerRestore, and only
 * then triggers the action, whose dialogs are answered and recorded by the armed handler. A
 * restore ends in a restart, so the tests that get that far put their own launcher in place, and
 * the last one watches a separate process instead.
 */
#include "SurveyWindowFixture.h"
#include "mainwindow/widgets/WindowShutdown.h"

#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "settings/SettingsIO.h"
#include "common/MessageBoxButtons.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

namespace {

using testsupport::readFileBytes;

// An ASSERT in a helper leaves just the helper: the failure is recorded, but the calling test
// carries on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(testsupport::writeFileBytes(path, bytes)) << path.toStdString();
}

// Title and text copied out of a message box, which may be gone by the time the test looks at
// them.
struct Box {
    QString title;
    QString text;
};

// Holds the window's two actions and a record of what the user would have seen. boxes and statuses
// keep growing during a test, while listed starts afresh with each restore dialog.
class ProjectSnapshotWindowTest : public shelltest::SurveyWindowTest {
protected:
    void TearDown() override
    {
        // The launcher belongs to the class, not to a window, and may refer to locals of a
        // finished test. It is cleared before the base fixture tears down.
        mainwindow::WindowShutdown::setLauncher({});
        SurveyWindowTest::TearDown();
    }
    MainWindow* openSurvey()
    {
        // Paths are compared as text below, in the history and in the launch arguments. The
        // canonical form avoids a second spelling when the temporary folder is reached through a
        // link.
        folder = QFileInfo(makeSurvey(2, 12)).canonicalFilePath();
        MainWindow* window = openSurveyFolder(folder, QSize(1000, 650));
        save = window->findChild<QAction*>("actionSaveProjectSnapshot");
        restore = window->findChild<QAction*>("actionRestoreProjectSnapshot");
        // Other messages may follow at once; every one shown is kept.
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window,
                         [this](const QString& text) { statuses << text; });
        return window;
    }
    QString ini() const { return folder + "/tessaron.ini"; }
    // Types the name into the name question and records every message box (answered with
    // `answer` when it asks, else OK).
    void answerName(const QString& name, QMessageBox::StandardButton answer = QMessageBox::No)
    {
        testsupport::disarmModalSteps();  // an earlier answer whose box never came
        // Returning false keeps this handler armed for the next modal, and true ends it. The name
        // question is thus followed by at most one message box.
        testsupport::onModals([this, name, answer](QWidget* modal) {
            if (auto* input = qobject_cast<QInputDialog*>(modal)) {
                input->setTextValue(name);
                // Queued, so the question is accepted after this handler has returned and not from
                // inside it.
                QTimer::singleShot(0, input, &QInputDialog::accept);
                return false;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.append({box->windowTitle(), box->text()});
                // Takes the asked-for answer where the box offers that button, and OK on a plain
                // message.
                testsupport::clickButton(box, {answer, QMessageBox::Ok});
                return true;
            }
            return false;
        });
    }
    // Picks the snapshot by double-click (or Restore), after recording what the dialog lists.
    void answerRestore(const QString& pick, bool doubleClick, const QString& picture = QString())
    {
        testsupport::disarmModalSteps();
        testsupport::onModals([this, pick, doubleClick, picture](QWidget* modal) {
            // Reached when there is nothing to restore, or when the restart fails after a restore.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.append({box->windowTitle(), box->text()});
                testsupport::clickButton(box, QMessageBox::Ok);
                return true;
            }
            if (modal->objectName() != "restoreSnapshotDialog")
                return false;
            auto* list = modal->findChild<QListWidget*>("snapshotList");
            auto* button = modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            listed.clear();
            for (int i = 0; i < list->count(); ++i)
                listed << list->item(i)->text();
            // Read before the selection is changed below, so it tells how the dialog opened: first
            // row current and OK enabled.
            firstCurrent = list->currentRow() == 0 && button->isEnabled();
            if (!picture.isEmpty())
                testsupport::saveScreenshot(modal, picture);
            // value(0) yields null when no item matches. The dialog is then rejected, so the test
            // goes on to its checks instead of waiting in the dialog.
            QListWidgetItem* item = list->findItems(pick, Qt::MatchExactly).value(0);
            if (!item) {
                QTimer::singleShot(0, modal, [modal] { static_cast<QDialog*>(modal)->reject(); });
                return false;
            }
            list->setCurrentItem(item);
            // Emits the list's own signal in place of simulated mouse events, which would need the
            // item's position on screen.
            if (doubleClick)
                QTimer::singleShot(0, list, [list, item] { emit list->itemDoubleClicked(item); });
            else
                QTimer::singleShot(0, button, &QPushButton::click);
            // Stays armed, because a failed restart brings up a message box after this dialog.
            return false;
        });
    }

    QString folder;
    // Both actions are null until openSurvey has run, and stay null if the window has no action of
    // that name.
    QAction* save = nullptr;
    QAction* restore = nullptr;
    QList<Box> boxes;
    QStringList listed;
    QStringList statuses;
    bool firstCurrent = false;
};

TEST_F(ProjectSnapshotWindowTest, SaveCopiesTheSettingsUnderTheTrimmedName)
{
    openSurvey();
    ASSERT_TRUE(save && save->isEnabled());
    // A value staged but not yet saved is in the copy.
    store().io().setValue(settings::Scope::Project, "snapshotProbe", "kept");
    answerName("  before  ");
    save->trigger();
    ASSERT_TRUE(QFileInfo::exists(folder + "/before.ini"));
    // Equality alone would also hold if the staged value were missing from both files, so the next
    // check looks for it in the settings file.
    EXPECT_EQ(readFileBytes(folder + "/before.ini"), readFileBytes(ini()));
    EXPECT_TRUE(readFileBytes(ini()).contains("snapshotProbe=kept"));
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_TRUE(statuses.contains("Snapshot saved: before.ini")) << statuses.join('|').toStdString();
    const QString history = QString::fromUtf8(readFileBytes(folder + "/project.log"));
    EXPECT_TRUE(history.contains("Snapshot > Save")) << history.toStdString();
    EXPECT_TRUE(history.contains(folder + "/before.ini")) << history.toStdString();

    // Over an existing snapshot: No keeps it, Yes replaces it.
    writeBytes(folder + "/before.ini", "old");
    answerName("before", QMessageBox::No);
    save->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Snapshot 'before' already exists. Overwrite it?");
    EXPECT_EQ(readFileBytes(folder + "/before.ini"), "old");
    answerName("before", QMessageBox::Yes);
    save->trigger();
    EXPECT_EQ(readFileBytes(folder + "/before.ini"), readFileBytes(ini()));
}

// The window's saves replace a link in the way by a file of the project and refuse a FIFO, naming
// it: the settings file and a snapshot that link out of the project leave their targets as they were.
TEST_F(ProjectSnapshotWindowTest, SavesReplaceLinksOutOfTheProjectAndRefuseFifos)
{
    openSurvey();
    ASSERT_TRUE(save && save->isEnabled());
    QTemporaryDir outside;
    const QString theirIni = outside.filePath("their-settings.ini");
    const QString theirSnapshot = outside.filePath("their-snapshot.ini");
    // The link target holds valid settings, so reading through the link works as usual and just
    // the writing is put to the test.
    ASSERT_TRUE(QFile::copy(ini(), theirIni));
    writeBytes(theirSnapshot, "their snapshot");
    const QByteArray theirIniBytes = readFileBytes(theirIni);
    // QFile::link does not overwrite, so the real file has to go first. On Unix the link is a
    // symbolic one.
    ASSERT_TRUE(QFile::remove(ini()));
    ASSERT_TRUE(QFile::link(theirIni, ini()));
    ASSERT_TRUE(QFile::link(theirSnapshot, folder + "/linked.ini"));
    // Opening a FIFO for writing normally blocks until something reads it, so a save that did not
    // look first could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/fifo.ini").constData(), 0600), 0);

    store().io().setValue(settings::Scope::Project, "snapshotProbe", "kept");
    answerName("linked", QMessageBox::Yes);
    save->trigger();
    // One save writes two files, the settings with the staged value and the snapshot, and each had
    // a link in its way.
    EXPECT_FALSE(QFileInfo(ini()).isSymLink()) << "the settings were written through the link";
    EXPECT_TRUE(readFileBytes(ini()).contains("snapshotProbe=kept"));
    EXPECT_FALSE(QFileInfo(folder + "/linked.ini").isSymLink());
    EXPECT_EQ(readFileBytes(folder + "/linked.ini"), readFileBytes(ini()));
    ASSERT_EQ(boxes.size(), 1) << boxes.value(1).text.toStdString();
    EXPECT_EQ(boxes[0].text, "Snapshot 'linked' already exists. Overwrite it?");

    // Over the FIFO: Yes to the overwrite question, then the refusal.
    boxes.clear();
    testsupport::disarmModalSteps();
    // answerName would stop after the first message box, but two are expected here. The question
    // is answered with Yes and the refusal with OK, and the second box ends the handler.
    testsupport::onModals([this](QWidget* modal) {
        if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            input->setTextValue("fifo");
            QTimer::singleShot(0, input, &QInputDialog::accept);
            return false;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return false;
        boxes.append({box->windowTitle(), box->text()});
        testsupport::clickButton(box, {QMessageBox::Yes, QMessageBox::Ok});
        return boxes.size() == 2;
    });
    save->trigger();
    ASSERT_EQ(boxes.size(), 2);  // the overwrite question, then the refusal
    EXPECT_EQ(boxes[1].text, "Failed to write snapshot file:\n" + folder + "/fifo.ini\nNot a regular file (a FIFO): " + folder
                                 + "/fifo.ini");
    // isFile() is false for a FIFO, so this shows that it was neither removed nor replaced by a
    // file.
    EXPECT_TRUE(QFileInfo(folder + "/fifo.ini").exists() && !QFileInfo(folder + "/fifo.ini").isFile());

    EXPECT_EQ(readFileBytes(theirIni), theirIniBytes);
    EXPECT_EQ(readFileBytes(theirSnapshot), "their snapshot");
}

// A project copied with `cp -al` shares its files with the copy: Snapshot ▸ Save writes the
// snapshot, the settings and the history line into the project only.
TEST_F(ProjectSnapshotWindowTest, ASaveInAProjectCopiedWithHardLinksLeavesTheCopyAsItWas)
{
    openSurvey();
    ASSERT_TRUE(save && save->isEnabled());
    // The log must exist before the copy is made, otherwise it would not be shared. Appending to a
    // shared file in place would change the copy as well.
    if (!QFileInfo::exists(folder + "/project.log"))
        writeBytes(folder + "/project.log", "[2026-01-05 08:00:00] INFO Import: survey\n");
    QTemporaryDir outside;
    const QString copy = outside.filePath("copy");
    // "-a" copies the folder tree and "-l" makes hard links instead of copying file contents, so
    // both names lead to the same data. This needs both folders on one file system.
    ASSERT_EQ(QProcess::execute("cp", {"-al", folder, copy}), 0);
    // Takes in the files directly in the folder, hidden ones too, but not those in subfolders.
    QMap<QString, QByteArray> before;
    for (const QString& name : QDir(copy).entryList(QDir::Files | QDir::Hidden))
        before.insert(name, readFileBytes(copy + "/" + name));
    ASSERT_TRUE(before.contains("project.log"));
    const QByteArray history = readFileBytes(folder + "/project.log");

    store().io().setValue(settings::Scope::Project, "snapshotProbe", "kept");
    answerName("before");
    save->trigger();
    EXPECT_TRUE(statuses.contains("Snapshot saved: before.ini")) << statuses.join('|').toStdString();
    const QByteArray now = readFileBytes(folder + "/project.log");
    // The earlier history must still be there in front of the new line, even if the log was
    // replaced by a new file.
    EXPECT_TRUE(now.startsWith(history));
    EXPECT_TRUE(now.mid(history.size()).contains("Snapshot > Save")) << now.toStdString();
    QMap<QString, QByteArray> after;
    for (const QString& name : QDir(copy).entryList(QDir::Files | QDir::Hidden))
        after.insert(name, readFileBytes(copy + "/" + name));
    // Comparing the whole maps also catches a file that was added to the copy or removed from it.
    EXPECT_EQ(after, before);
}

// The name question shows its whole title beside the window's buttons and a name of a few words.
TEST_F(ProjectSnapshotWindowTest, SaveQuestionIsWideEnoughForItsTitleAndAName)
{
    openSurvey();
    int width = 0;
    int titleNeeds = 0;
    int fieldWidth = 0;
    int nameNeeds = 0;
    QString title;
    testsupport::disarmModalSteps();
    testsupport::onModals([&](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        if (!input)
            return false;
        input->setTextValue("Survey before levelling");
        title = input->windowTitle();
        // Sizes are measured while the question is open, since it is rejected right afterwards.
        width = input->width();
        // Title bars often use a bold face, so the title is measured in bold, the wider case.
        QFont bold = input->font();
        bold.setBold(true);
        // The title beside the title bar's icon and its close, maximise and minimise buttons, each
        // about a title bar high, and the room between them.
        titleNeeds = QFontMetrics(bold).horizontalAdvance(title)
                     + 5 * input->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, input);
        auto* field = input->findChild<QLineEdit*>();
        fieldWidth = field ? field->width() : 0;
        // Without a field the values become 0 and 1, so the width check below fails instead of
        // passing by accident.
        nameNeeds = field ? field->fontMetrics().horizontalAdvance(input->textValue()) : 1;
        testsupport::saveScreenshot(input, "save-snapshot-question");
        QTimer::singleShot(0, input, &QInputDialog::reject);
        return false;
    });
    save->trigger();
    EXPECT_EQ(title, "Save snapshot");
    EXPECT_GE(width, titleNeeds);
    EXPECT_GT(fieldWidth, nameNeeds);
    // Cancelling after a name has been typed must leave no file.
    EXPECT_FALSE(QFileInfo::exists(folder + "/Survey before levelling.ini"));
}

TEST_F(ProjectSnapshotWindowTest, RefusedNamesWriteNothing)
{
    openSurvey();
    // A null text stands for the general message that lists the forbidden characters. The last two
    // cases show that the reserved name is refused in any case and after trimming.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"   ", nullptr},
        {"a/b", nullptr},
        {"run.", nullptr},
        {"x|y", nullptr},
        {"TESSARON", "Choose a snapshot name other than 'tessaron'."},
        {" tessaron ", "Choose a snapshot name other than 'tessaron'."},
    };
    const QByteArray settingsBefore = readFileBytes(ini());
    for (const auto& c : cases) {
        // Makes the count below apply to this name alone.
        boxes.clear();
        answerName(c.name);
        save->trigger();
        ASSERT_EQ(boxes.size(), 1) << c.name;
        EXPECT_EQ(boxes[0].title, "Save snapshot");
        if (c.text)
            EXPECT_EQ(boxes[0].text, c.text) << c.name;
        else
            EXPECT_TRUE(boxes[0].text.contains("\\ / : * ? \" < > |")) << c.name;
    }
    // QDir matches name filters without regard to case by default, so a file such as TESSARON.INI
    // would be noticed too.
    EXPECT_EQ(QDir(folder).entryList({"*.ini"}, QDir::Files), QStringList{"tessaron.ini"});
    EXPECT_EQ(readFileBytes(ini()), settingsBefore);
}

TEST_F(ProjectSnapshotWindowTest, RestoreListsSnapshotsAndRestartsOnTheRestoredFile)
{
    QList<QStringList> launched;
    // Records the program and its arguments and reports success, so no second instance is started.
    mainwindow::WindowShutdown::setLauncher([&launched](const QString& program, const QStringList& arguments) {
        launched.append(QStringList{program} + arguments);
        return true;
    });
    openSurvey();
    // The "\r\n" ending shows that the file is copied as bytes: a rewrite through a settings
    // parser could change it.
    writeBytes(folder + "/before.ini", "[General]\nsnapshot=before\r\n");
    writeBytes(folder + "/Alpha.ini", "[General]\nsnapshot=alpha\n");
    writeBytes(folder + "/zeta.ini", "[General]\nsnapshot=zeta\n");
    writeBytes(folder + "/notes.txt", "not a snapshot");
    // Staged after the snapshot was taken: it must not reach the restored file.
    store().io().setValue(settings::Scope::Project, "snapshotProbe", "staged");
    answerRestore("before", true, "restore-snapshot-dialog");
    restore->trigger();
    // The list leaves out both notes.txt and the project's own tessaron.ini.
    EXPECT_EQ(listed, (QStringList{"Alpha", "before", "zeta"}));
    EXPECT_TRUE(firstCurrent);
    EXPECT_TRUE(boxes.isEmpty());
    ASSERT_EQ(launched.size(), 1);
    // The first entry is the program, whose path depends on the build; the project folder must be
    // the sole argument.
    EXPECT_EQ(launched[0].mid(1), QStringList{folder});
    EXPECT_EQ(readFileBytes(ini()), "[General]\nsnapshot=before\r\n");
    EXPECT_TRUE(statuses.contains("Restored snapshot 'before'. Restarting project...")) << statuses.join('|').toStdString();
    EXPECT_TRUE(QString::fromUtf8(readFileBytes(folder + "/project.log")).contains("Snapshot > Restore"));
    // What the quit would still write leaves the restored file alone.
    store().io().setValue(settings::Scope::Project, "snapshotProbe", "late");
    store().save();
    EXPECT_EQ(readFileBytes(ini()), "[General]\nsnapshot=before\r\n");
}

TEST_F(ProjectSnapshotWindowTest, FailedRestartWarnsAndKeepsTheRestoredSettings)
{
    // Returning false stands for a program that could not be started. The snapshot has already
    // replaced the settings by then.
    mainwindow::WindowShutdown::setLauncher([](const QString&, const QStringList&) { return false; });
    openSurvey();
    writeBytes(folder + "/before.ini", "[General]\nsnapshot=before\n");
    answerRestore("before", false);
    restore->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Unable to restart Tessaron automatically after restoring the snapshot. Please relaunch it "
                             "manually.");
    EXPECT_EQ(readFileBytes(ini()), "[General]\nsnapshot=before\n");
    // The window carries on with the restored settings.
    EXPECT_EQ(QFileInfo(store().io().projectFolder()).canonicalFilePath(), folder);
    // Asks the store instead of the file, so values held from before the restore would be noticed.
    EXPECT_EQ(store().io().value(settings::Scope::Project, "snapshot").toString(), "before");
}

TEST_F(ProjectSnapshotWindowTest, FoldersWithoutSnapshotsOrProjectSayWhy)
{
    openSurvey();
    // The settings file under a different case still matches "*.ini", but must not be offered as a
    // snapshot. With nothing else to list, a message comes up in place of the dialog.
    QFile::rename(ini(), folder + "/TESSARON.INI");
    answerRestore(QString(), false);
    restore->trigger();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.back().text, "No snapshot .ini files were found in the project folder.");
}

// The whole road in a program of its own: once the old instance has exited, the settings file is
// the snapshot byte for byte, with nothing of the closing instance written over it.
TEST(ProjectSnapshotChild, RestoredSettingsOutliveTheClosingInstance)
{
    QTemporaryDir temp;
    const QString project = temp.filePath("project");
    QDir().mkpath(project);
    const QByteArray snapshot = "[General]\r\nrestored=1\r\n";
    // The two files differ in content and line endings, so any write by the closing instance would
    // show in the final comparison.
    writeBytes(project + "/tessaron.ini", "[General]\ncurrent=1\n");
    writeBytes(project + "/before.ini", snapshot);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the child run without a display, while the settings variables below keep it out of the
    // user's own configuration.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TESSARON_ISOLATED_SETTINGS", "1");
    env.insert("HOME", temp.filePath("home"));
    env.insert("XDG_CONFIG_HOME", temp.filePath("config"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(CLOSE_CHILD_PATH), {project, temp.filePath("perf.csv"), "restore-snapshot"});
    // Also false when the child could not be started. The files are read after it has exited, so
    // writes made during its shutdown are included.
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "7: the window did not close";
    EXPECT_EQ(readFileBytes(project + "/tessaron.ini"), snapshot);
    EXPECT_TRUE(QString::fromUtf8(readFileBytes(project + "/project.log")).contains("Snapshot > Restore"));
}

}  // namespace
