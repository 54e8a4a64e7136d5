/*
 * Checks which paths count as a project and how the startup dialogs let a user pick one.
 * Validation works on real files and folders that each test builds in its own temporary directory,
 * and an empty message means the path is accepted. The dialogs are driven in two ways: some are
 * built and inspected directly, while the blocking calls need their modal steps queued beforehand.
 * chooseProjectLocation joins the two halves, since a rejected path leads to an error box and from
 * there to the list of recent projects.
 */
#include "ui/common/widgets/ProjectSelection.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Creates or overwrites a small file; its folder must exist already. A failed assertion here
// leaves this helper, not the calling test.
void touch(const QString& path, const QByteArray& content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The messages show paths with the platform's separators, so expected texts must be converted the
// same way.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Matches the button text exactly. Gives null for a widget that is not a message box and for a
// text no button has.
QAbstractButton* messageButton(QWidget* modal, const QString& text)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return nullptr;
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

class ProjectSelectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QString path(const QString& name) const { return QDir(temp.path()).filePath(name); }
    // Unlike path(), this also creates the folder. Asking again for one that exists does no harm.
    QString folder(const QString& name) const
    {
        QDir().mkpath(path(name));
        return path(name);
    }
    QTemporaryDir temp;
};

TEST_F(ProjectSelectionTest, ValidationTable)
{
    const QString cdiFolder = folder("cdi");
    touch(cdiFolder + "/L100.CDI");
    const QString archive = folder("archive");
    touch(archive + "/project.archive", "{}");
    const QString selfOnly = folder("self");
    {
        // The block matters: QSettings writes its file at the latest on destruction, so the ini
        // file is on the disk before the validation reads it.
        QSettings ini(selfOnly + "/tessaron.ini", QSettings::IniFormat);
        // Both entries lead back to the folder itself, once relative and once absolute, so neither
        // counts as a subproject.
        ini.setValue("parentProject/subProjects", QStringList{".", selfOnly});
    }
    const QString sibling = folder("withsibling");
    {
        QSettings ini(sibling + "/tessaron.ini", QSettings::IniFormat);
        // The folder referred to does not exist, and the reference is still enough to make this a
        // project.
        ini.setValue("parentProject/subProjects", QStringList{"../not-there-yet"});
    }
    const QString caseVariant = folder("casevariant");
    {
        QSettings ini(caseVariant + "/tessaron.ini", QSettings::IniFormat);
        ini.setValue("parentProject/subProjects", QStringList{"../CASEVARIANT"});
    }
    const QString disabled = folder("disabled");
    {
        QSettings ini(disabled + "/tessaron.ini", QSettings::IniFormat);
        ini.setValue("parentProject/subProjects", QStringList{"../other"});
        // The reference would count by itself; the flag switches it off, so the folder is judged
        // as having none.
        ini.setValue("parentProject/subProjectsDisabled", true);
    }
    const QString emptyFolder = folder("empty");
    const QString temFolder = folder("a.tem");
    // Upper case, so the suffix has to be matched without regard to case.
    const QString upperTem = path("x.TEM");
    touch(upperTem);
    const QString text = path("notes.txt");
    touch(text);
    const QString gone = path("deleted");

    const QString missing = QStringLiteral("This folder does not contain a Tessaron project:\n%1\n\nNo CDI files, TEM "
                                           "files, project archive or enabled subproject references were found. A "
                                           "tessaron.ini file alone is not a project.");
    // An empty error means the location is valid. Blanks alone are treated like no selection.
    const struct {
        QString path;
        QString error;
    } cases[] = {
        {"", "No project folder or TEM file was selected."},
        {"   ", "No project folder or TEM file was selected."},
        {gone, QStringLiteral("The project location is no longer available:\n%1\n\nIt may have been moved or deleted.")
                   .arg(native(gone))},
        {cdiFolder, ""},
        {archive, ""},
        {selfOnly, missing.arg(native(selfOnly))},
        {sibling, ""},
        {caseVariant, ""},  // another folder on a case-sensitive file system
        {disabled, missing.arg(native(disabled))},
        {emptyFolder, missing.arg(native(emptyFolder))},
        {temFolder, missing.arg(native(temFolder))},  // a folder named *.tem is judged as a folder
        {upperTem, ""},
        {text, QStringLiteral("This is not a project folder or a TEM file:\n%1").arg(native(text))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validateProjectLocation(c.path), c.error) << c.path.toStdString();
}

TEST_F(ProjectSelectionTest, DialogStates)
{
    // With no recent projects there is nothing to preselect, so the path is empty and OK disabled.
    RecentProjectsDialog empty({});
    QPushButton* ok = empty.buttonBox()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(empty.recentList()->count(), 0);
    EXPECT_TRUE(empty.pathEdit()->text().isEmpty());
    EXPECT_FALSE(ok->isEnabled());
    // /data/p1 is not created by the test: any typed text enables OK, and whether the project
    // exists is not judged here.
    QTest::keyClicks(empty.pathEdit(), "/data/p1");
    EXPECT_TRUE(ok->isEnabled());
    empty.pathEdit()->clear();
    EXPECT_FALSE(ok->isEnabled());
    empty.show();
    // Return in the empty field must not get round the disabled OK button. Rejected is also the
    // result of a dialog that was not finished, so the empty selection is checked too.
    QTest::keyClick(empty.pathEdit(), Qt::Key_Return);
    EXPECT_EQ(empty.result(), QDialog::Rejected);
    EXPECT_TRUE(empty.selectedPath().isEmpty());

    const QString a = folder("Survey");
    const QString b = folder("survey");
    // Five entries leave three: the trailing slash makes the second a repeat of the first, the
    // empty one is dropped, and the missing folder is kept. So item 1 is b.
    RecentProjectsDialog dialog({a, a + "/", b, "", path("gone")});
    ASSERT_EQ(dialog.recentList()->count(), 3);  // case variants are two folders; the gone one stays
    EXPECT_EQ(dialog.recentList()->item(1)->data(Qt::UserRole).toString(), b);
    EXPECT_EQ(dialog.pathEdit()->text(), a);
    EXPECT_GE(dialog.width(), 520);

    // A double click wins over the typed path.
    dialog.pathEdit()->setText(path("elsewhere"));
    // Sends the signal directly, without depending on where the item lies on the screen.
    emit dialog.recentList()->itemDoubleClicked(dialog.recentList()->item(1));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedPath(), b);
}

TEST_F(ProjectSelectionTest, ChooserAsksAgainUntilCancelled)
{
    const QString gone = path("moved-away");
    const QString project = folder("project");
    touch(project + "/L100.cdi");
    int dialogsSeen = 0;
    QString errorShown;
    // The steps are used in order: first the error box for the missing folder, then the list that
    // its button opens.
    testsupport::actOnModals({
        [&](QWidget* modal) {
            errorShown = qobject_cast<QMessageBox*>(modal) ? qobject_cast<QMessageBox*>(modal)->text() : QString();
            messageButton(modal, "Open Project...")->click();
        },
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<RecentProjectsDialog*>(modal);
            // Inside a lambda this leaves the step, not the test.
            ASSERT_NE(dialog, nullptr);
            ++dialogsSeen;
            EXPECT_EQ(dialog->recentList()->count(), 2);
            dialog->pathEdit()->setText(project);
            dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
        },
    });
    // The missing folder is the starting choice. It is refused, the list opens, and the path
    // entered there is valid, so the loop ends after one dialog.
    EXPECT_EQ(chooseProjectLocation({gone, project}, nullptr, gone), project);
    EXPECT_EQ(dialogsSeen, 1);
    EXPECT_TRUE(errorShown.startsWith("The project location is no longer available:"));

    // Cancelling in the error box ends the loop with an empty path.
    testsupport::actOnModals({[&](QWidget* modal) { messageButton(modal, "Cancel")->click(); }});
    EXPECT_TRUE(chooseProjectLocation({}, nullptr, gone).isEmpty());

    // An empty starting choice, with the first window dismissed, also gives an empty path.
    testsupport::actOnModals({[&](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
    EXPECT_TRUE(chooseProjectLocation({project}, nullptr, "").isEmpty());
}

TEST_F(ProjectSelectionTest, WelcomeBoxChoices)
{
    // The step is queued first because showWelcomeDialog blocks until a button is pressed.
    testsupport::actOnModals({[](QWidget* modal) { messageButton(modal, "Import Data...")->click(); }});
    EXPECT_EQ(showWelcomeDialog(nullptr), WelcomeImportData);
    testsupport::actOnModals({[](QWidget* modal) { messageButton(modal, "Open Project...")->click(); }});
    EXPECT_EQ(showWelcomeDialog(nullptr), WelcomeOpenProject);
    // reject() is what Escape does, and it has its own result, apart from the two buttons.
    testsupport::actOnModals({[](QWidget* modal) { qobject_cast<QMessageBox*>(modal)->reject(); }});
    EXPECT_EQ(showWelcomeDialog(nullptr), WelcomeClosed);

    std::unique_ptr<QMessageBox> box(createWelcomeBox(nullptr));
    EXPECT_EQ(box->defaultButton()->text(), "Open Project...");
}

TEST_F(ProjectSelectionTest, Pictures)
{
    // The caller owns the box. It is shown with show(), which does not block, so the picture can
    // be taken here.
    std::unique_ptr<QMessageBox> welcome(createWelcomeBox(nullptr));
    welcome->show();
    EXPECT_FALSE(welcome->text().trimmed().isEmpty());
    EXPECT_GE(welcome->buttons().size(), 2);
    testsupport::saveScreenshot(welcome.get(), "startup-welcome");

    // These paths need not exist, since the list keeps entries that are gone.
    RecentProjectsDialog dialog({"/data/surveys/2024-musgrave-airborne/project", "/data/surveys/Tanami-ground-TEM",
                                 "/home/geo/projects/ridge-west/L1040.tem"});
    dialog.show();
    ASSERT_EQ(dialog.recentList()->count(), 3);
    EXPECT_TRUE(dialog.recentList()->item(0)->text().contains("2024-musgrave-airborne"));
    testsupport::saveScreenshot(&dialog, "startup-select-project");

    // Takes the real validation message, so the picture shows what a user would read.
    std::unique_ptr<QMessageBox> unable(createUnableToOpenBox(validateProjectLocation("/data/surveys/moved"), nullptr));
    unable->show();
    // Both parts are searched because the path may stand in either.
    EXPECT_TRUE((unable->text() + unable->informativeText()).contains("/data/surveys/moved"));
    testsupport::saveScreenshot(unable.get(), "startup-unable-to-open");
}

}  // namespace
