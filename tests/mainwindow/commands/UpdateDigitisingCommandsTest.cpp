/*
 * Runs the digitising update on a CSV with one row and checks what it does and in what order. The
 * context starts with an empty line and fills it only when asked to load, so the right station can
 * come out only if loading precedes the geometry index. A modal handler picks the file and
 * dismisses the message boxes while the command runs. One test stops the command at a failed
 * flush; the other follows it through to a restart that fails and the reload that takes its place.
 */
#include "TestCommandContext.h"

#include "../GeometryFixtures.h"
#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/UpdateDigitisingCommands.h"
#include "common/MessageBoxButtons.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Line L1020 is listed but not read until the command asks for every line; the geometry is
// indexed from the model as it is when asked.
class LazyLinesContext : public commandtest::TestCommandContext {
public:
    // An empty list of lines stands for all of them. The dataset is copied, its first line
    // replaced and the result set back, so the model must already hold at least one line.
    bool loadLines(const QList<int>& lines, const std::function<bool(int, int)>&, QString*) override
    {
        calls << QStringLiteral("load %1").arg(lines.isEmpty() ? QStringLiteral("all") : QStringLiteral("some"));
        core::ProjectDataset dataset = model->dataset();
        dataset.lines[0] = shelltest::lineOf("L1020", {{1000, 0, 0}, {3000, 2000, 0}});
        model->setDataset(std::move(dataset));
        return true;
    }
    const mainwindow::LineGeometryIndex& rebuiltLineGeometry() override
    {
        // Logged in the same list as the load, which lets the test see that the load came first;
        // an index built earlier would hold no stations.
        calls << QStringLiteral("geometry");
        lineGeometry = mainwindow::LineGeometryIndex::build(model->dataset());
        return lineGeometry;
    }
    QStringList calls;
};

class UpdateDigitisingCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::ProjectDataset dataset;
        shelltest::addLine(dataset, "lines/L1020.xyz", shelltest::lineOf("L1020", {}));
        model.setDataset(std::move(dataset));
        context.model = &model;
        context.folder = temp.path();
        context.digitisingPort = &digitising;
        csv = temp.filePath("surface.csv");
        ASSERT_TRUE(testsupport::writeFileBytes(csv, original));
    }
    // The handler captures this, so it must not stay armed after the fixture is gone.
    void TearDown() override { testsupport::disarmModalSteps(); }
    // Picks the file and records the boxes.
    void run()
    {
        testsupport::disarmModalSteps();
        testsupport::onModals([this](QWidget* modal) {
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                // The handler can see the same dialog more than once; the property makes sure that
                // the file name is entered and the dialog accepted a single time.
                if (files->property("answered").toBool())
                    return false;
                files->setProperty("answered", true);
                files->findChild<QLineEdit*>("fileNameEdit")->setText(csv);
                // Closing waits for the dialog's event loop, and the timer is dropped if the
                // dialog goes first. The cast is needed because QFileDialog makes done() protected
                // while QDialog has it public.
                QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->done(QDialog::Accepted); });
                return false;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->text();
                testsupport::clickButton(box, QMessageBox::Ok);
                return true;
            }
            return false;
        });
        commands.handleUpdateDigitising();
    }

    QTemporaryDir temp;
    core::DataModel model;
    LazyLinesContext context;
    commandtest::StubDigitising digitising;
    mainwindow::CommandRegistry registry{context};
    mainwindow::UpdateDigitisingCommands commands{context, registry};
    QString csv;
    const QByteArray original = "Line,Station,East,North\nL1020,1,500,0\n";
    QStringList boxes;
};

TEST_F(UpdateDigitisingCommandsTest, AFailedFlushStopsBeforeAnyFileIsRead)
{
    digitising.flushError = QStringLiteral("Cannot write surface 'Top': disk full");
    run();
    EXPECT_EQ(digitising.flushes, 1);
    ASSERT_EQ(context.warnings.size(), 1);
    // The flush error reaches the user unchanged through warn(), which is why no message box is
    // recorded.
    EXPECT_EQ(context.warnings[0], qMakePair(QString("Update Digitising"), digitising.flushError));
    EXPECT_TRUE(context.calls.isEmpty());
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(testsupport::readFileBytes(csv), original);
}

TEST_F(UpdateDigitisingCommandsTest, EveryLineIsReadBeforeRowsAreMatchedAndAFailedRestartReloads)
{
    context.restartSucceeds = false;
    run();
    EXPECT_EQ(digitising.flushes, 1);
    EXPECT_EQ(context.calls, (QStringList{"load all", "geometry"}));
    // The line runs from station 1000 at east 0 to station 3000 at east 2000. East 500 is a
    // quarter of the way, so the station is 1000 + 0.25 * 2000 = 1500, and the old value 1 is
    // replaced; the other columns keep their text.
    EXPECT_EQ(testsupport::readFileBytes(csv), "Line,Station,East,North\nL1020,1500.0,500,0\n");
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Updated 1 file and 1 station value.")) << boxes[0].toStdString();
    ASSERT_EQ(context.history.size(), 1);
    EXPECT_EQ(context.history[0].first, "Update Digitising");
    EXPECT_TRUE(context.statuses.contains("Restarting to apply digitising updates..."));
    // The context records the attempt before it answers false, so one entry is expected although
    // the restart failed.
    EXPECT_EQ(context.restarts.size(), 1);
    EXPECT_EQ(context.dataLoads, 0) << "the reload waits for the next event-loop turn";
    EXPECT_TRUE(QTest::qWaitFor([this] { return context.dataLoads == 1; }, 2000));
}

}  // namespace
