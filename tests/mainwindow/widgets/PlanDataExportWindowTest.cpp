#include "SurveyExportFixture.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "export/ui/PlanDataExportDialog.h"
#include "mainwindow/commands/PlanDataExportCommands.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "common/MessageBoxButtons.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace shelltest {
namespace {

class PlanDataExportWindowTest : public SurveyExportWindowTest {
protected:
    void TearDown() override
    {
        testsupport::disarmModalSteps();
        mainwindow::setPlanDataCommitFailureForTests(false);
        SurveyExportWindowTest::TearDown();
    }

    // Clicks the plan map's export button; the dialog exports the core fields to `target`.
    QStringList exportThroughPlanMap(MainWindow* window, const QString& target, bool picture = false)
    {
        window->viewFeeds().ensurePlanMapWindow();
        auto* button = window->viewFeeds().planMapWindow()->findChild<QPushButton*>(QStringLiteral("PlanMapExportButton"));
        EXPECT_NE(button, nullptr);
        if (!button)
            return {};
        // The button waits for the map's own points, which a hidden map never draws; the export
        // reads the project itself.
        button->setEnabled(true);
        EXPECT_EQ(button->text(), QStringLiteral("Export plan data to CSV..."));
        QStringList boxes;
        testsupport::onModals([&boxes, target, picture](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->text();
                testsupport::clickButtonLater(box, QMessageBox::Ok);
                return true;
            }
            auto* dialog = qobject_cast<ui::PlanDataExportDialog*>(modal);
            if (!dialog || dialog->property("answered").toBool())
                return false;
            dialog->setProperty("answered", true);
            dialog->findChild<ui::ChannelSelectionWidget*>()->setSelectedChannels(
                {QStringLiteral("core:easting"), QStringLiteral("core:dem")});
            auto* path = dialog->findChild<QLineEdit*>(QStringLiteral("planDataOutputPath"));
            auto* exportButton = dialog->findChild<QPushButton*>(QStringLiteral("planDataExport"));
            if (picture) {
                // The message a blank path gives, then the real path.
                const QString proposed = path->text();
                path->setText(QString());
                exportButton->click();
                testsupport::saveScreenshot(dialog, QStringLiteral("plan-data-export-window-dialog"));
                path->setText(proposed);
            }
            if (!target.isEmpty())
                path->setText(target);
            QTimer::singleShot(0, exportButton, &QPushButton::click);
            return false;
        });
        button->click();
        return boxes;
    }
};

// The plan map's button writes the points with Core Easting and Core DEM (filled from the
// survey's DEM) into the project's map_export folder.
TEST_F(PlanDataExportWindowTest, PlanMapButtonWritesTheCsv)
{
    MainWindow* window = openSurvey(2);
    ASSERT_FALSE(folder.isEmpty());
    const QStringList boxes = exportThroughPlanMap(window, {}, true);
    const QString csv = QDir(folder).filePath(QStringLiteral("map_export/project_plan_data.csv"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), QStringLiteral("Exported plan data to ") + QDir::toNativeSeparators(csv));
    EXPECT_EQ(window->statusBar()->currentMessage(), boxes.first());
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 2 + 80);  // header, two lines of 40 stations, the empty tail
    EXPECT_EQ(lines[0], "Line,Station,East,North,LocalEast,LocalNorth,\"Core DEM\",\"Core Easting\"");
    for (int i = 1; i <= 80; ++i) {
        const QList<QByteArray> cells = lines[i].split(',');
        ASSERT_EQ(cells.size(), 8) << lines[i].toStdString();
        EXPECT_FALSE(cells[6].isEmpty()) << "Core DEM empty in row " << i;
        EXPECT_NEAR(cells[7].toDouble(), cells[2].toDouble(), 0.051) << i;  // easting, 6 against 1 decimals
    }
}

// A folder where the file must go: the box names the file, nothing is written there.
TEST_F(PlanDataExportWindowTest, UnwritableTargetIsReported)
{
    MainWindow* window = openSurvey(1);
    ASSERT_FALSE(folder.isEmpty());
    const QString target = QDir(folder).filePath(QStringLiteral("map_export/taken.csv"));
    ASSERT_TRUE(QDir().mkpath(target));
    const QStringList boxes = exportThroughPlanMap(window, target);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first() == QStringLiteral("Unable to write %1.").arg(QDir::toNativeSeparators(target))
                || boxes.first() == QStringLiteral("Unable to finalise %1.").arg(QDir::toNativeSeparators(target)))
        << boxes.first().toStdString();
    EXPECT_TRUE(QFileInfo(target).isDir());
}

// A commit that fails after the rows were written: the earlier CSV stays as it was, byte for
// byte, no staged file is left beside it, and the box says the file was not finalised.
TEST_F(PlanDataExportWindowTest, FailedCommitKeepsTheEarlierFile)
{
    MainWindow* window = openSurvey(1);
    ASSERT_FALSE(folder.isEmpty());
    const QString target = QDir(folder).filePath(QStringLiteral("map_export/earlier.csv"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
    const QByteArray earlier = "Line,Station\n1000,1\n";
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    mainwindow::setPlanDataCommitFailureForTests(true);
    const QStringList boxes = exportThroughPlanMap(window, target);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(), QStringLiteral("Unable to finalise %1.").arg(QDir::toNativeSeparators(target)));
    EXPECT_FALSE(window->statusBar()->currentMessage().startsWith(QStringLiteral("Exported")));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("earlier.csv")});

    // Without the failure the same export replaces it.
    mainwindow::setPlanDataCommitFailureForTests(false);
    const QStringList again = exportThroughPlanMap(window, target);
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.first(), QStringLiteral("Exported plan data to ") + QDir::toNativeSeparators(target));
    QFile replaced(target);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_TRUE(replaced.readAll().startsWith("Line,Station,East,North"));
}

}  // namespace
}  // namespace shelltest
