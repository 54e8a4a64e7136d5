/*
 * Takes pictures of the menu bar and the whole shell on a survey with two sub-projects, and checks
 * on the way that the selector shows at 1280 px and hides at 640 px. The sub-projects are stored
 * before the window opens, and lines are put into the combo by hand. The window is then enlarged,
 * its panels reset and balanced and its sections fitted, before one picture is taken in each
 * theme.
 */
#include "SurveyWindowFixture.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/commands/SectionDisplayCommands.h"

#include "mainwindow/commands/UtilityCommands.h"
#include "common/Screenshot.h"

#include <QComboBox>
#include <QDir>
#include <QMenuBar>
#include <QSplitter>

using shelltest::SurveyWindowTest;

namespace {

// Stands in for the line handling, which lists the project's lines in the selector.
void listLines(MainWindow* window)
{
    // A combo that already has entries is left alone, so lines are not listed twice.
    auto* line = window->findChild<QComboBox*>(QStringLiteral("ActiveSurveyLineCombo"));
    if (line->count() > 0)
        return;
    // A line without a name is listed by its id, so no entry is blank for that reason.
    for (const core::Line& l : window->dataModel()->dataset().lines)
        line->addItem(l.name.isEmpty() ? l.id : l.name);
    line->setEnabled(true);
    line->setCurrentIndex(0);
}

}  // namespace

TEST_F(SurveyWindowTest, PicturesOfTheMenuBarAndShellOnASurveyWithSubProjects)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only when TESSARON_SCREENSHOT_DIR is set";
    const QString folder = makeSurvey(6, 120);
    for (const char* sub : {"doi-result", "reprocessed"})
        QDir(folder).mkpath(QString::fromLatin1(sub));
    store().setSubProjects({QStringLiteral("doi-result"), QStringLiteral("reprocessed")});
    store().save();
    MainWindow* window = openSurveyFolder(folder, QSize(1280, 800));
    listLines(window);
    // Rebuilds the choice from the stored list; the pictures need it visible, hence the assertion.
    window->commandModules().subProjects().refreshSelector();
    ASSERT_FALSE(window->commandModules().subProjects().selector()->isHidden());

    window->resize(1280, 800);
    QTest::qWait(80);
    // Laid out directly, so the check does not depend on when a resize is followed up.
    window->menuBarLineSelector().layout();
    EXPECT_TRUE(window->menuBarLineSelector().widget()->isVisible());
    testsupport::saveScreenshot(window->menuBar(), QStringLiteral("menubar-subprojects-1280"));
    window->resize(640, 800);
    QTest::qWait(80);
    // Too narrow for the selector with both choices: it steps aside.
    EXPECT_FALSE(window->menuBarLineSelector().widget()->isVisible());
    testsupport::saveScreenshot(window->menuBar(), QStringLiteral("menubar-subprojects-640"));

    window->resize(1600, 1000);
    // Through the command, so the profile and line plot windows are made and fed.
    window->shellPanels().resetFixedShellPanels();
    // Balanced after the reset and before the fit, so the sections are fitted to their final panel
    // sizes.
    window->shellPanels().balanceCenterPanels();
    QTest::qWait(400);
    window->commandModules().sectionDisplayCommands().fitAllSections();
    for (const char* mode : {"light", "dark"}) {
        window->commandModules().utilityCommands().setThemeMode(QString::fromLatin1(mode));
        QTest::qWait(150);
        testsupport::saveScreenshot(window, QStringLiteral("shell-four-hosts-%1").arg(QString::fromLatin1(mode)));
    }
    // The loop ends in dark, so light is set again.
    window->commandModules().utilityCommands().setThemeMode(QStringLiteral("light"));
}
