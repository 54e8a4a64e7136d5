#include "mainwindow/commands/ImportCommands.h"
#include "mainwindow/widgets/ProjectDialogHook.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "WindowFixture.h"

#include "common/ModalSteps.h"

#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

using shelltest::WindowTest;

namespace {

class SctImportCommandTest : public WindowTest {
protected:
    // The hook and the launcher are set through static functions and outlive a test. They are
    // cleared before the base class tears down, since a launcher may refer to a local list that is
    // already gone.
    void TearDown() override
    {
        mainwindow::setProjectDialogHook({});
        mainwindow::WindowShutdown::setLauncher({});
        WindowTest::TearDown();
    }

    // The SCT dialog finishes with `destination` as the new project (or is cancelled when empty).
    static void finishSctDialog(const QString& destination)
    {
        mainwindow::setProjectDialogHook([destination](QDialog* dialog) {
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("sctDestinationFolder")))
                edit->setText(destination);
            // Finishing is put off until the dialog's own event loop runs, as the hook may be
            // called before that. With the dialog as context, the timer is dropped if the dialog
            // is destroyed first.
            QTimer::singleShot(0, dialog, [dialog, destination] {
                destination.isEmpty() ? dialog->reject() : dialog->accept();
            });
        });
    }

    // Answers each box in turn (Yes or No for questions, OK otherwise) and keeps title|text.
    static std::shared_ptr<QStringList> answerBoxes(std::vector<QMessageBox::StandardButton> answers)
    {
        // Shared, because the steps write to the list after this function has returned.
        auto seen = std::make_shared<QStringList>();
        std::vector<std::function<void(QWidget*)>> steps;
        for (QMessageBox::StandardButton answer : answers)
            steps.push_back([seen, answer](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                // A modal that is no message box is closed without being recorded, yet it uses up
                // one answer.
                if (!box) {
                    modal->close();
                    return;
                }
                seen->append(box->windowTitle() + QLatin1Char('|') + box->text());
                if (QAbstractButton* button = box->button(answer))
                    button->click();
                else
                    box->close();
            });
        testsupport::actOnModals(std::move(steps));
        return seen;
    }
};

TEST_F(SctImportCommandTest, NewSctProjectIsOfferedAndOpenedByARestart)
{
    MainWindow* window = makeWindow(false);
    const QString created = temp.filePath(QStringLiteral("sct project"));
    QStringList launches;
    // Records the arguments and reports success, so no second process is started.
    mainwindow::WindowShutdown::setLauncher([&launches](const QString&, const QStringList& arguments) {
        launches.append(arguments.join(u' '));
        return true;
    });

    // Cancelled: no question.
    finishSctDialog(QString());
    auto seen = answerBoxes({QMessageBox::No});
    window->findChild<QAction*>(QStringLiteral("actionImportSctSections"))->trigger();
    // Leaves a little time for an unwanted question to appear before the list is checked.
    QTest::qWait(30);
    EXPECT_TRUE(seen->isEmpty());

    // Declined: nothing opens.
    finishSctDialog(created);
    // The cancelled run never used its armed answer; it is removed so that it cannot take the next
    // box.
    testsupport::disarmModalSteps();
    seen = answerBoxes({QMessageBox::No});
    window->commandModules().importCommands().handleImportSctSections();
    EXPECT_EQ(*seen, QStringList{QStringLiteral("SCT Project Created|Created %1.\n\nOpen the new project now?")
                                     .arg(QDir::toNativeSeparators(created))});
    EXPECT_TRUE(launches.isEmpty());

    finishSctDialog(created);
    seen = answerBoxes({QMessageBox::Yes});
    window->commandModules().importCommands().handleImportSctSections();
    ASSERT_EQ(launches.size(), 1);
    EXPECT_TRUE(launches[0].contains(QDir::cleanPath(created)) || launches[0].contains(created)) << launches[0].toStdString();
}

TEST_F(SctImportCommandTest, ARestartThatCannotStartSaysWhereTheProjectIs)
{
    MainWindow* window = makeWindow(false);
    const QString created = temp.filePath(QStringLiteral("sct-project"));
    // Reporting failure sends the command down the path where the project exists but cannot be
    // opened.
    mainwindow::WindowShutdown::setLauncher([](const QString&, const QStringList&) { return false; });
    finishSctDialog(created);
    // Three boxes are expected in turn: the question, the failed restart and the hint where to
    // find the project.
    auto seen = answerBoxes({QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Ok});
    window->commandModules().importCommands().handleImportSctSections();
    // The later boxes may come after the command has returned, so the test waits for all three.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen->size() >= 3; }, 20000));
    ASSERT_EQ(seen->size(), 3);
    EXPECT_TRUE(seen->at(1).startsWith(QStringLiteral("Restart failed|"))) << seen->at(1).toStdString();
    EXPECT_EQ(seen->at(2), QStringLiteral("Open SCT Project|The project was created, but could not be opened "
                                          "automatically. Use Project > Open Project to open %1.")
                               .arg(QDir::toNativeSeparators(created)));
}

}  // namespace
