/*
 * Runs the line directions command through four situations in which it has to stop, and checks how
 * each is reported. Three are refused by a message box before any dialog opens. In the fourth the
 * dialog is driven to acceptance, then the project index turns out to be unreadable and a warning
 * goes to the context. After each case the context's manifest must be present or absent just as it
 * was set.
 */
#include "TestCommandContext.h"

#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "export/ui/LineDirectionsDialog.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/LineDirectionsCommands.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The dialog previews a file that gives line A a direction and is applied.
class ApplyingContext : public commandtest::TestCommandContext {
public:
    // Stands in for running the dialog modally: it fills in the path, reads the fields and
    // previews by clicking the named buttons, which act at once, and then reports acceptance. The
    // order matters, since the preview works on the fields read from the file.
    int runDialog(QDialog& dialog) override
    {
        dialog.findChild<QLineEdit*>("LineDirectionsPath")->setText(csv);
        dialog.findChild<QPushButton*>("LineDirectionsReadFields")->click();
        dialog.findChild<QPushButton*>("LineDirectionsPreview")->click();
        ++dialogs;
        return QDialog::Accepted;
    }
    QString csv;
    int dialogs = 0;
};

// Without an archive in the window or on disk the command says why and changes nothing.
TEST(LineDirectionsCommands, RefusesWithoutAReadableArchive)
{
    QTemporaryDir temp;
    ApplyingContext context;
    mainwindow::CommandRegistry registry{context};
    mainwindow::LineDirectionsCommands commands{context, registry};
    core::DataModel model;
    core::archive::Manifest manifest;
    manifest.lines.resize(1);
    manifest.lines[0].lineId = "A";
    context.csv = temp.filePath("dirs.csv");
    QFile csv(context.csv);
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    csv.write("Line,Easting,Northing\nA,0,0\nA,100,0\n");
    csv.close();

    const QString noArchive = "Line Directions|Open an imported project archive first.";
    // The folder of two blanks counts as no folder. The box column is empty for the unreadable
    // case because that one reports through context.warnings.
    const struct {
        const char* what;
        bool withModel;
        bool withManifest;
        QString folder;
        QString box;
        bool warned;
    } cases[] = {
        {"no model", false, true, temp.path(), noArchive, false},
        {"no archive", true, false, temp.path(), noArchive, false},
        {"no folder", true, true, "  ", noArchive, false},
        // "project.archive" is a folder: the index cannot be read.
        {"unreadable", true, true, temp.path(), {}, true},
    };
    // A folder with the name of the index file makes opening it fail on any platform, without
    // touching file permissions.
    ASSERT_TRUE(QDir(temp.path()).mkpath("project.archive"));
    for (const auto& c : cases) {
        context.model = c.withModel ? &model : nullptr;
        context.manifest = c.withManifest ? std::make_shared<const core::archive::Manifest>(manifest) : nullptr;
        context.folder = c.folder;
        context.warnings.clear();
        QString box;
        // Drops whatever handler the previous case left before a new one is armed; the old one
        // refers to a string that no longer exists.
        testsupport::disarmModalSteps();
        testsupport::onModals([&box](QWidget* modal) {
            auto* message = qobject_cast<QMessageBox*>(modal);
            if (!message)
                return false;
            box = message->windowTitle() + '|' + message->text();
            message->accept();
            return true;
        });
        commands.handleLineDirections();
        testsupport::disarmModalSteps();  // no box came for the warned case
        EXPECT_EQ(box, c.box) << c.what;
        ASSERT_EQ(context.warnings.size(), c.warned ? 1 : 0) << c.what;
        if (c.warned) {
            EXPECT_EQ(context.warnings[0].first, "Line Directions");
            EXPECT_TRUE(context.warnings[0].second.startsWith("Cannot read project manifest: "))
                << context.warnings[0].second.toStdString();
        }
        EXPECT_EQ(context.manifest != nullptr, c.withManifest) << c.what;
    }
    // Only the unreadable case gets as far as the dialog; the other three stop before it.
    EXPECT_EQ(context.dialogs, 1);
    EXPECT_TRUE(QFileInfo(temp.filePath("project.archive")).isDir());
}

}  // namespace
