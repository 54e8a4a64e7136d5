#pragma once

#include "WindowFixture.h"

#include "common/SurveyProject.h"
#include "mainwindow/AuxiliaryRecords.h"
#include "mainwindow/project/ProjectController.h"

#include <QAction>
#include <QMenu>

namespace shelltest {

// The Export menu's entry of that text; null when there is none.
inline QAction* exportMenuEntry(MainWindow* window, const QString& text)
{
    auto* menu = window->findChild<QMenu*>(QStringLiteral("ExportMenu"));
    for (QAction* action : menu ? menu->actions() : QList<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// A window on a generated survey (40 stations a line, 20 gates per TEM component, EPSG:28355), fully loaded; with a DOI
// record, the survey's DOI channel is drawn as the depth of investigation.
class SurveyExportWindowTest : public WindowTest {
protected:
    MainWindow* openSurvey(int lines = 3, bool doiRecord = false, int components = 1)
    {
        QString error;
        folder = testsupport::makeSurveyProject(temp.filePath("survey"), {20261218, lines, 40, components, 20, false}, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        store().setProjectFolder(folder);
        store().setCoordinateReference(QStringLiteral("EPSG:28355"));
        if (doiRecord) {
            mainwindow::AuxiliaryRecord doi;
            doi.field = QStringLiteral("DOI");
            doi.doi = true;
            doi.styleMode = mainwindow::AuxiliaryStyleMode::Dem;
            doi.scale = -1.0;
            mainwindow::writeAuxiliaryRecords(store().io(), {doi});
        }
        Fakes::uninstall();
        windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
        MainWindow* window = windows.back().get();
        window->show();
        const auto* controller = window->projectController();
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); },
                                    20000));
        return window;
    }
    QString folder;
};

}  // namespace shelltest
