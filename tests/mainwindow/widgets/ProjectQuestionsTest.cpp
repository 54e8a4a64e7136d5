/*
 * Turns two project questions into real message boxes and checks their titles, icons, buttons and
 * defaults, then saves a picture of each. The boxes have no parent, so the unique_ptr owns them,
 * and they are opened with show() instead of exec(), so nothing waits for an answer.
 */
#include "mainwindow/project/ProjectMessages.h"
#include "mainwindow/widgets/ProjectMessageBox.h"

#include "common/Screenshot.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace mainwindow::project;

namespace {

// Captions without their "&" shortcut markers, which a platform theme may add. The removal works
// on the copy returned by text(), so the button keeps its marker.
QStringList buttonTexts(const QMessageBox& box)
{
    QStringList texts;
    for (QAbstractButton* button : box.buttons())
        texts.append(button->text().remove('&'));
    return texts;
}

}  // namespace

TEST(ProjectQuestions, ManifestRepairAndIndexRefreshAsTheUserSeesThem)
{
    QStringList missing;
    for (int line : {100110, 100120, 100130})
        missing.append(QString::number(line));
    std::unique_ptr<QMessageBox> repair(
        mainwindow::buildProjectMessageBox(manifestRepairQuestion(false, missing, 22), nullptr));
    EXPECT_EQ(repair->windowTitle(), "Update Project Manifest");
    EXPECT_EQ(repair->icon(), QMessageBox::Question);
    EXPECT_EQ(repair->defaultButton(), repair->button(QMessageBox::Yes));
    // The missing lines appear in the details one to a row, in the order given.
    EXPECT_EQ(repair->detailedText(), "100110\n100120\n100130");
    repair->show();
    testsupport::saveScreenshot(repair.get(), "project-update-manifest");

    std::unique_ptr<QMessageBox> refresh(mainwindow::buildProjectMessageBox(
        refreshIndexQuestion(QStringLiteral("Archive line 100130: blob size mismatch (expected 1843320 bytes, found "
                                            "1843000)")),
        nullptr));
    EXPECT_EQ(refresh->windowTitle(), "Refresh project index?");
    EXPECT_EQ(refresh->icon(), QMessageBox::Warning);
    const QStringList texts = buttonTexts(*refresh);
    // Checks presence, not position, since the order of buttons in a QMessageBox depends on the
    // platform.
    for (const char* text : {"Refresh Fast", "Refresh Full", "Open Session Only", "Cancel"})
        EXPECT_TRUE(texts.contains(QLatin1String(text))) << text;
    ASSERT_NE(refresh->defaultButton(), nullptr);
    EXPECT_EQ(refresh->defaultButton()->text(), "Refresh Fast");
    // Pressing Escape or closing the box must count as Cancel and not start a refresh.
    EXPECT_EQ(refresh->escapeButton(), refresh->button(QMessageBox::Cancel));
    refresh->show();
    testsupport::saveScreenshot(refresh.get(), "project-refresh-index");
}
