/*
 * Drives the depth slice export through its dialogs on a small synthetic survey and checks when
 * slice values end up in the model as station series. The fixture wires a temporary folder, an
 * import port and the model into the command context, and a modal callback answers each dialog
 * while the export handler is running. The test exports twice into the same folder, first with the
 * context's generation changed midway and then undisturbed, and compares the closing message, the
 * CSV and the stored series.
 */
#include "TestCommandContext.h"

#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "export/ui/ExportDepthSlicesDialog.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/PlanSliceCommands.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace planslicecommandstest {

// Both lines share the same layers, the second starting at the 60 where the first ends. No station
// starts with a series, so whatever storedChannels() counts later was added by an export.
core::ProjectDataset layeredSurvey()
{
    core::ProjectDataset d;
    for (int l = 0; l < 2; ++l) {
        core::Line line;
        line.id = QStringLiteral("L%1").arg(l + 1);
        for (int i = 0; i < 3; ++i) {
            core::Station s;
            s.station = i * 10.0;
            s.easting = 1000 + i * 10;
            s.northing = 5000 + l * 100;
            s.rl = 100;
            s.demElevation = 100.0;
            s.layers << core::CdiLayer{100, 60, 0.02} << core::CdiLayer{60, 0, 0.05};
            line.stations << s;
        }
        d.lines << line;
        d.cdiFiles << QStringLiteral("/p/L%1.cdi").arg(l + 1);
    }
    return d;
}

// Counts matching series, not stations: one station holding eight of them adds 8.
int storedChannels(const core::ProjectDataset& d)
{
    int count = 0;
    for (const core::Line& line : d.lines)
        for (const core::Station& s : line.stations)
            for (const core::StationSeries& series : s.series)
                count += series.name.startsWith(QStringLiteral("PlanSliceDepth_")) ? 1 : 0;
    return count;
}

class PlanSliceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body.
        ASSERT_TRUE(temp.isValid());
        context.importPort = &port;
        context.model = &model;
        context.folder = temp.path();
        model.setDataset(layeredSurvey());
    }
    void TearDown() override { testsupport::disarmModalSteps(); }

    // Depth slices 50 to 200, kept as auxiliary fields; the box that ends the run is recorded.
    QString exportStoring()
    {
        QString box;
        testsupport::onModals([&box](QWidget* modal) {
            if (auto* message = qobject_cast<QMessageBox*>(modal)) {
                // button() returns null when the box has no Yes button, which tells the closing
                // message from the question.
                if (QAbstractButton* yes = message->button(QMessageBox::Yes)) {  // replace the last run's file
                    // The click is queued, so this callback returns before the box starts to
                    // close.
                    QTimer::singleShot(0, yes, &QAbstractButton::click);
                    return false;
                }
                box = message->text();
                QTimer::singleShot(0, message, [message] { message->done(QMessageBox::Ok); });
                return true;
            }
            auto* dialog = qobject_cast<ui::ExportDepthSlicesDialog*>(modal);
            if (!dialog || dialog->property("answered").toBool())
                return false;
            // Marks the dialog so that a repeated call for it does not queue a second OK.
            dialog->setProperty("answered", true);
            dialog->findChild<QCheckBox*>(QStringLiteral("planSliceStore"))->setChecked(true);
            QTimer::singleShot(0, dialog, [dialog] {
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            });
            return false;
        });
        commands.handleExportPlanSlices();
        return box;
    }

    QTemporaryDir temp;
    commandtest::RecordingImportPort port;
    commandtest::TestCommandContext context;
    mainwindow::CommandRegistry registry{context};
    mainwindow::PlanSliceCommands commands{context, registry};
    core::DataModel model;
};

// Values are kept only in the project they were taken from: a load during the export stores
// nothing, while the CSV is still written.
TEST_F(PlanSliceCommandsTest, StoredValuesNeedTheSameProjectLoad)
{
    // Moves the generation once the export has begun reporting progress, as a project load midway
    // would.
    context.onTaskbarProgress = [this](int value, int) {
        if (value == 0)
            ++context.generation;
    };
    QString box = exportStoring();
    EXPECT_TRUE(box.contains("Plan slice values were not stored: the project changed during the export."))
        << box.toStdString();
    EXPECT_EQ(storedChannels(model.dataset()), 0);
    const QString csv = QDir(temp.path()).filePath("CDI_slices/depth_slices.csv");
    EXPECT_TRUE(QFile::exists(csv));

    // The generation keeps its raised value; what matters is that it now holds still during the
    // run.
    context.onTaskbarProgress = nullptr;
    box = exportStoring();
    EXPECT_TRUE(box.contains("Depth plan slice values were also stored as auxiliary fields for this session."))
        << box.toStdString();
    // Two lines of three stations, four channels per level.
    QFile written(csv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const int levels = int(written.readLine().count("LogRes_"));
    // Without this, a header with no match would make the expected count below 0, and storing
    // nothing would pass.
    EXPECT_GT(levels, 1);
    // With 5 levels, for example, this expects 2 * 3 * 4 * 5 = 120 series.
    EXPECT_EQ(storedChannels(model.dataset()), 2 * 3 * 4 * levels);
}

}  // namespace planslicecommandstest
