/*
 * Checks that the profile window wrapper hands out its panels and line requests through the
 * abstract view interface. Panels are taken while the wrapper lives, then freed after it is gone.
 */
#include "mainwindow/widgets/ProfileWindowView.h"

#include "settings/AppSettings.h"
#include "views/widgets/ProfileWindow.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ProfileWindowView, TheMainWindowGetsTheRealProfileWindowThroughTheViewInterface)
{
    QTemporaryDir project;
    settings::AppSettings::instance().io().setProjectFolder(project.path());
    // Declared outside the inner block because the panels must outlive the view that creates them.
    QWidget* panel = nullptr;
    QWidget* decay = nullptr;
    {
        mainwindow::ProfileWindowView view;
        mainwindow::ProfileView& asView = view;
        ProfileWindow* window = view.profileWindow();
        ASSERT_TRUE(window);
        EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));

        panel = asView.takeLeftPanel();
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->objectName(), "ProfileLeftPanel");
        // Without a parent, the window's destruction cannot delete the panel, so the later delete
        // is the only one.
        EXPECT_EQ(panel->parent(), nullptr);
        decay = asView.takeDecayPlotPanel();
        ASSERT_TRUE(decay);
        EXPECT_EQ(decay->objectName(), "ProfileDecayPanel");

        // Listening starts before the choices are filled, so a count of one also shows that
        // filling the combo sends no request.
        QSignalSpy requests(&asView, &mainwindow::ProfileView::lineSelectionRequested);
        window->setLineChoices({"L1", "L2"}, {"/p/l1", "/p/l2"}, "/p/l1");
        panel->findChild<QComboBox*>(QStringLiteral("ProfileLineCombo"))->setCurrentIndex(1);
        ASSERT_EQ(requests.count(), 1);
        EXPECT_EQ(requests[0][0].toString(), "/p/l2");
    }
    // The host deletes the panels it took, after the window.
    delete panel;
    delete decay;
    settings::AppSettings::instance().io().setProjectFolder(QString());
}
