// Processing > Calculate Fields... on a generated survey, and the install of calculated lines.
#include "ModalWatcher.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/commands/CalculateFieldsCommands.h"
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "export/CalculatedFields.h"
#include "export/ui/CalculateFieldsDialog.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

namespace shelltest {
namespace {

bool hasChannel(const core::Line& line, const QString& name)
{
    if (line.stations.isEmpty())
        return false;
    for (const core::Station& station : line.stations) {
        if (stationAuxChannelIndex(station, name) < 0)
            return false;
    }
    return true;
}

QAction* processingEntry(MainWindow* window, const QString& text)
{
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>()) {
        if (menu->objectName() != QLatin1String("ProcessingMenu"))
            continue;
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

}  // namespace

class CalculateFieldsWindowTest : public SurveyWindowTest {};

TEST_F(CalculateFieldsWindowTest, MenuOpensTheToolWindowAndCalculateInstallsOnce)
{
    MainWindow* window = openSurveyFolder(makeSurvey(4, 60), QSize(1280, 720));
    core::DataModel* model = window->dataModel();

    // A selected line that is not in memory is loaded before the run and computed too.
    core::ProjectDataset unloaded = model->dataset();
    unloaded.lines[1].stations.clear();
    model->replaceDataset(unloaded);

    QAction* entry = processingEntry(window, QStringLiteral("Calculate Fields..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    auto* dialog = window->findChild<CalculateFieldsDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Calculate Fields..."));
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    entry->trigger();
    EXPECT_EQ(window->findChildren<CalculateFieldsDialog*>().size(), 1);

    auto* fieldA = dialog->findChild<QComboBox*>(QStringLiteral("fieldA"));
    fieldA->setCurrentIndex(fieldA->findText(QStringLiteral("Z")));
    dialog->findChild<QComboBox*>(QStringLiteral("operator"))->setCurrentIndex(1);
    dialog->findChild<QComboBox*>(QStringLiteral("rhsKind"))->setCurrentIndex(1);
    dialog->findChild<QLineEdit*>(QStringLiteral("basicOutput"))->setText(QStringLiteral("Z_PLUS_ONE"));

    QSignalSpy changes(model, &core::DataModel::projectDatasetChanged);
    ModalWatcher watcher([](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            answerBox(box, QMessageBox::Ok);
    });
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("calculate")), Qt::LeftButton);
    watcher.stop();
    ASSERT_FALSE(watcher.seen.isEmpty());
    EXPECT_TRUE(watcher.seen.last().startsWith(QStringLiteral("Calculate Fields|Updated "))) << watcher.seen.join('\n').toStdString();
    // The loading stage installs the missing line, then the result is installed once.
    EXPECT_EQ(changes.count(), 2);
    for (const core::Line& line : model->dataset().lines)
        EXPECT_TRUE(hasChannel(line, QStringLiteral("Z_PLUS_ONE"))) << line.name.toStdString();
    EXPECT_TRUE(window->project().calculatedFieldsInMemory());
    dialog->close();
}

TEST_F(CalculateFieldsWindowTest, InstallKeepsLinesLoadedMeanwhileAndRefusesAnotherProject)
{
    MainWindow* window = openSurveyFolder(makeSurvey(3, 40), QSize(1280, 720));
    core::DataModel* model = window->dataModel();
    const int generation = window->projectController()->loadGeneration();

    // The run's copy: line 2 not in memory when it was taken, line 0 computed.
    core::ProjectDataset computed = model->dataset();
    const core::Line loadedLine2 = computed.lines.at(2);
    computed.lines[2].stations.clear();
    for (core::Station& station : computed.lines[0].stations) {
        CalculatedFieldValue value;
        value.scalar = 1.0;
        ASSERT_TRUE(assignCalculatedField(station, QStringLiteral("att:ONE"), QStringLiteral("ONE"), value, nullptr));
    }

    QSignalSpy changes(model, &core::DataModel::projectDatasetChanged);
    QStringList labels;
    ASSERT_TRUE(window->commandModules().calculateFieldsCommands().installCalculatedLines(generation, computed, {0},
                                                   [&labels](int, int, const QString& label) { labels.append(label); }));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(hasChannel(model->dataset().lines.at(0), QStringLiteral("ONE")));
    EXPECT_EQ(model->dataset().lines.at(2).stations.size(), loadedLine2.stations.size());
    EXPECT_EQ(labels.first(), QStringLiteral("Applying calculated values..."));

    // After a reload the copy belongs to another load: nothing is installed.
    window->project().loadData(false);
    QTRY_VERIFY_WITH_TIMEOUT(!window->projectController()->projectLoadInProgress()
                                 && !window->projectController()->hydrationRunning(),
                             20000);
    changes.clear();
    EXPECT_FALSE(window->commandModules().calculateFieldsCommands().installCalculatedLines(generation, computed, {0}));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(hasChannel(model->dataset().lines.at(0), QStringLiteral("ONE")));
}

}  // namespace shelltest
