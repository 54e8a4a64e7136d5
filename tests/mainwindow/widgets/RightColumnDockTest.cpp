// The right control column in the docked workspace: it is the body of the "Section properties"
// tool dock, and no tool dock opens on an empty body.
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "heatmap/widgets/StationCdiWidget.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockPanel.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QToolButton>

namespace shelltest {
namespace {

class RightColumnDockTest : public SurveyWindowTest {
protected:
    // No layout is stored: the window shows the workspace as a project opened for the first time.
    MainWindow* showFreshWindow(const QString& folder)
    {
        MainWindow* window = showSurveyWindow(folder, QSize(1400, 900));
        settle(100);
        return window;
    }

    static ui::DockPanel* dock(MainWindow* window, const char* name)
    {
        for (ui::DockPanel* d : window->workspace().workspaceToolDocks()) {
            if (d->objectName() == QLatin1String(name))
                return d;
        }
        ADD_FAILURE() << "no tool dock " << name;
        return nullptr;
    }

    static QAction* viewAction(MainWindow* window, const QString& text)
    {
        for (QAction* top : window->menuBar()->actions()) {
            if (!top->menu())
                continue;
            for (QAction* action : top->menu()->actions()) {
                if (action->text() == text)
                    return action;
            }
        }
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }

    // Clicks the dock's side-bar tab as a user does, so the dock slides out.
    static void slideOut(ui::DockPanel* panel)
    {
        ui::AutoHideContainer* container = panel->autoHideContainer();
        ASSERT_TRUE(container) << panel->objectName().toStdString();
        ASSERT_TRUE(container->tab()->isVisible()) << panel->objectName().toStdString();
        if (container->isCollapsed())
            QTest::mouseClick(container->tab(), Qt::LeftButton);
        settle(50);
        ASSERT_FALSE(container->isCollapsed()) << panel->objectName().toStdString();
    }

    // Visible widgets in the dock's body other than the section headings.
    static int visibleContent(ui::DockPanel* panel)
    {
        int count = 0;
        const auto* scroll = panel->findChild<QScrollArea*>(panel->objectName() + QStringLiteral("Scroll"));
        if (!scroll || !scroll->widget())
            return 0;
        for (const QWidget* child : scroll->widget()->findChildren<QWidget*>()) {
            if (child->objectName().endsWith(QLatin1String("Content")) && child->isVisible() && child->height() > 0) {
                for (const QWidget* inner : child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    count += inner->isVisible() && inner->height() > 0 ? 1 : 0;
            }
        }
        return count;
    }

    template <typename T>
    static T* find(MainWindow* window, const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
};

TEST_F(RightColumnDockTest, SectionPropertiesDockCarriesTheColumnAndFollowsTheRhsSidebar)
{
    Fakes::uninstall();
    MainWindow* window = showFreshWindow(makeSurvey(3, 60));
    ui::DockPanel* properties = dock(window, "WorkspaceSectionProperties");
    ASSERT_TRUE(properties);
    auto* annotationEdit = find<QToolButton>(window, "AnnotationEditToggle");
    auto* digitisingEdit = find<QToolButton>(window, "DigitisingEditToggle");
    ASSERT_TRUE(annotationEdit && digitisingEdit);
    EXPECT_TRUE(properties->isAncestorOf(annotationEdit));
    EXPECT_TRUE(properties->isAncestorOf(window->controlColumns().right().stationCdiWidget()));

    // A fresh project opens with the RHS sidebar on: the dock rests as its tab until clicked.
    QAction* rhs = viewAction(window, QStringLiteral("Show &RHS sidebar"));
    ASSERT_TRUE(rhs);
    EXPECT_TRUE(rhs->isChecked());
    EXPECT_FALSE(properties->isClosed());
    slideOut(properties);
    EXPECT_TRUE(annotationEdit->isVisible());
    EXPECT_TRUE(digitisingEdit->isVisible());
    EXPECT_TRUE(window->controlColumns().right().stationCdiWidget()->isVisible());

    // The sidebar toggled off closes the dock; on again, its tab opens the column once more.
    rhs->trigger();
    settle(50);
    EXPECT_TRUE(properties->isClosed());
    EXPECT_FALSE(annotationEdit->isVisible());
    rhs->trigger();
    settle(50);
    EXPECT_FALSE(properties->isClosed());
    slideOut(properties);
    EXPECT_TRUE(annotationEdit->isVisible());
    EXPECT_TRUE(digitisingEdit->isVisible());

    if (!testsupport::screenshotDir().isEmpty())
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-section-properties-dock"));
}

// An open tool dock always has something to show, on an empty project and on a survey.
TEST_F(RightColumnDockTest, NoOpenToolDockHasAnEmptyBody)
{
    for (const bool survey : {false, true}) {
        Fakes::uninstall();
        const QString folder = survey ? makeSurvey(2, 40) : projectFolder();
        MainWindow* window = showFreshWindow(folder);
        int open = 0;
        for (ui::DockPanel* panel : window->workspace().workspaceToolDocks()) {
            if (panel->isClosed())
                continue;
            ++open;
            slideOut(panel);
            EXPECT_GT(visibleContent(panel), 0) << panel->objectName().toStdString() << " survey " << survey;
            panel->autoHideContainer()->collapseView(true);
        }
        EXPECT_GT(open, 0) << "survey " << survey;
        windows.clear();
    }
}

}  // namespace
}  // namespace shelltest
