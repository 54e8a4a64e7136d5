/*
 * Opens a real main window on a generated project, triggers the layout export entry and checks the
 * PNG page that lands in the project's folder. The fixture builds the project and waits for its
 * load; the test then installs a dialog hook, which collects what the dialog shows and queues the
 * export. The checks follow entry->trigger(), so the dialog has to open, export and close inside
 * that call.
 */
#include "WindowFixture.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "mainwindow/project/ProjectController.h"
#include "report/dialogs/ExportSectionMapsDialog.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace shelltest {
namespace {

// Looks only at the menu's own actions, not at those of submenus, and compares the exact visible
// text. A missing menu and a missing entry both give null, which the caller has to check.
QAction* exportEntry(MainWindow* window, const QString& text)
{
    auto* menu = window->findChild<QMenu*>(QStringLiteral("ExportMenu"));
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

class SectionMapExportWindowTest : public WindowTest {
protected:
    void TearDown() override
    {
        // The hook is static on MainWindow and captures locals of the test by reference, so it
        // must go before another test can open a dialog.
        MainWindow::setDialogHook({});
        WindowTest::TearDown();
    }
    MainWindow* openSurvey()
    {
        QString error;
        folder = testsupport::makeSurveyProject(temp.filePath("survey"), {20261218, 3, 40, 1, 20, false}, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        store().setProjectFolder(folder);
        store().setCoordinateReference(QStringLiteral("EPSG:28355"));
        Fakes::uninstall();
        windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
        MainWindow* window = windows.back().get();
        window->show();
        const auto* controller = window->projectController();
        // On a timeout the macro does a plain return, which a function returning a pointer cannot
        // contain. The lambda takes it, so openSurvey() still hands back the window.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(controller->firstLoadCompleted() && !controller->hydrationRunning(), 20000); }();
        return window;
    }
    QString folder;
};

// Export > "Layout..." opens "Export Layout" on the project with the active line chosen; Export
// writes that line's page at the default layout's size into the project's section_maps folder.
TEST_F(SectionMapExportWindowTest, LayoutEntryExportsTheActiveLine)
{
    MainWindow* window = openSurvey();
    // openSurvey() returns a value and can only record a failure, so the test stops here when no
    // project was made.
    ASSERT_FALSE(folder.isEmpty());
    QAction* entry = exportEntry(window, QStringLiteral("Layout..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());

    QString title;
    QStringList selected;
    QString lcmSource;
    QList<QPair<QString, QString>> boxes;  // text, folder offered
    MainWindow::setDialogHook([&](QDialog* dialog) {
        auto* exporter = qobject_cast<ui::ExportSectionMapsDialog*>(dialog);
        ASSERT_NE(exporter, nullptr);
        title = exporter->windowTitle();
        selected = exporter->lineSelection()->allSelectedLineIds();
        if (auto* label = exporter->findChild<QLabel*>(QStringLiteral("sectionMapLcmSource")))
            lcmSource = label->text();
        // Answers each message box at once, so nothing waits for a click, and keeps its text and
        // folder for the checks below.
        exporter->setMessageHookForTests([&boxes](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                                  const QString& offered) {
            boxes.append({text, offered});
            return QMessageBox::Yes;
        });
        // A zero timer fires only once the event loop runs again, after this hook has returned.
        // The closing reject() then ends the dialog and lets trigger() return.
        QTimer::singleShot(0, exporter, [exporter] {
            testsupport::saveScreenshot(exporter, QStringLiteral("export-layout-window"));
            exporter->exportMaps();
            exporter->reject();
        });
    });
    entry->trigger();

    EXPECT_EQ(title, QStringLiteral("Export Layout"));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(lcmSource, QStringLiteral("No enabled LCM XYZ source. Line context background None remains available."));
    ASSERT_EQ(boxes.size(), 1);
    const QString output = QDir(folder).absoluteFilePath(QStringLiteral("section_maps"));
    EXPECT_EQ(boxes.first().first, QStringLiteral("1 of 1 PNG file(s) exported to %1.").arg(output))
        << boxes.first().first.toStdString();
    EXPECT_EQ(boxes.first().second, output);
    const QStringList files = QDir(output).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().startsWith(QStringLiteral("Line_"))) << files.first().toStdString();
    const QImage page(QDir(output).filePath(files.first()));
    // The default layout is scaled: its height is the page's, its width follows the line.
    EXPECT_EQ(page.height(), 1683);
    EXPECT_GT(page.width(), 0);
    if (!testsupport::screenshotDir().isEmpty())
        page.save(QDir(testsupport::screenshotDir()).filePath(QStringLiteral("export-layout-window-page.png")));
}

}  // namespace
}  // namespace shelltest
