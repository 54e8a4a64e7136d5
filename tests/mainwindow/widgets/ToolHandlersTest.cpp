/*
 * Drives the window's file choosers, annotation panel and edit toggle, then checks the text left
 * in the line edits and the calls recorded in fakes.log. A chooser test registers its answer with
 * answerFileDialog before it opens the dialog, and reads the captured title once the browse call
 * is back. The log is cleared just before the step under test, so calls made while the window was
 * being built do not count.
 */
#include "WindowFixture.h"
#include "mainwindow/commands/ProjectDialogCommands.h"
#include "mainwindow/commands/AnnotationCommands.h"

#include "common/ModalSteps.h"
#include "ui/common/widgets/CollapsiblePanel.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using shelltest::WindowTest;

namespace {

// Answers the next file dialog with `path`, or cancels it when `path` is empty; keeps its title.
void answerFileDialog(const QString& path, QString* title)
{
    // The path is copied into the handler but the title is written through a pointer, so the
    // caller's string must still exist when the dialog appears.
    testsupport::actOnModals({[path, title](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            // A modal of another kind is closed and the title stays as it was, so a title check on
            // an empty string then fails.
            modal->close();
            return;
        }
        *title = dialog->windowTitle();
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            // The dialog reads its folders in the background and may put its initial name back
            // into the name field later; the full path is typed and accepted in one step, with
            // no event in between.
            dialog->setDirectory(QFileInfo(path).path());
            QTest::qWait(50);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->setText(path);
            // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
            // through the base still runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept();  // the file dialog's own accept
        }
    }});
}

}  // namespace

TEST_F(WindowTest, GeoPackageChooserFillsTheFileEditAndReopensTheStore)
{
    MainWindow* window = makeWindow(false);
    auto* edit = window->findChild<QLineEdit*>(QStringLiteral("AnnotationFileNameEdit"));
    auto* browse = window->findChild<QPushButton*>(QStringLiteral("AnnotationBrowseButton"));
    ASSERT_TRUE(edit && browse);
    const QString chosen = QDir(projectFolder()).filePath(QStringLiteral("picks/field picks.gpkg"));
    QDir().mkpath(QFileInfo(chosen).path());
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Cancelled: nothing changes.
    const QString before = edit->text();
    QString title;
    fakes.log->calls.clear();
    answerFileDialog(QString(), &title);
    browse->click();
    EXPECT_EQ(title, QStringLiteral("Select annotation GeoPackage"));
    EXPECT_EQ(edit->text(), before);
    EXPECT_FALSE(fakes.log->calls.contains(QStringLiteral("handleAnnotationFileChanged")));

    // Without this, the second title check could pass on the text left by the cancelled round.
    title.clear();
    answerFileDialog(chosen, &title);
    window->commandModules().annotationCommands().browseGeoPackage();
    EXPECT_EQ(title, QStringLiteral("Select annotation GeoPackage"));
    EXPECT_EQ(edit->text(), QDir::toNativeSeparators(chosen)) << qPrintable(edit->text());
    // Exactly one entry is expected, so a missed notification and a doubled one both fail.
    EXPECT_EQ(fakes.log->calls.count(QStringLiteral("handleAnnotationFileChanged")), 1);
}

TEST_F(WindowTest, ExpandingTheAnnotationPanelLoadsTheStore)
{
    MainWindow* window = makeWindow(false);
    auto* edit = window->findChild<QToolButton*>(QStringLiteral("AnnotationEditToggle"));
    ui::CollapsiblePanel* panel = nullptr;
    // Climbs from the toggle to the nearest enclosing panel. At the top of the parent chain the
    // loop ends with a null panel, which the assertion below catches.
    for (QWidget* up = edit; up && !panel; up = up->parentWidget())
        panel = qobject_cast<ui::CollapsiblePanel*>(up);
    ASSERT_TRUE(panel);
    fakes.log->calls.clear();
    emit panel->expandedChanged(false);
    EXPECT_TRUE(fakes.log->calls.isEmpty());
    emit panel->expandedChanged(true);
    // The whole log is compared, so expanding must cause this one call and nothing else.
    EXPECT_EQ(fakes.log->calls, QStringList{QStringLiteral("ensureAnnotationStoreLoaded 0")});
}

// The toggle's signal can arrive after a refused commit turned it back; the store is loaded only
// when editing is still on.
TEST_F(WindowTest, TheEditToggleLoadsTheStoreOnlyWhileStillChecked)
{
    MainWindow* window = makeWindow(false);
    auto* edit = window->findChild<QToolButton*>(QStringLiteral("AnnotationEditToggle"));
    // The button must start unchecked: setChecked(true) further down emits toggled only on a real
    // change of state.
    ASSERT_FALSE(edit->isChecked());
    fakes.log->calls.clear();
    // The handler is told true while the button is still unchecked, which reproduces the late
    // signal.
    window->commandModules().annotationCommands().editToggled(true);
    EXPECT_EQ(fakes.log->count(QStringLiteral("ensureAnnotationStoreLoaded 0")), 0) << fakes.log->calls.join(u',').toStdString();
    edit->setChecked(true);
    EXPECT_EQ(fakes.log->count(QStringLiteral("ensureAnnotationStoreLoaded 0")), 1) << fakes.log->calls.join(u',').toStdString();
}

TEST_F(WindowTest, TerrainRasterChooserReplacesTheEditOnlyWhenAFileIsChosen)
{
    MainWindow* window = makeWindow(false);
    const QString raster = QDir(projectFolder()).filePath(QStringLiteral("dem/terrain 5m.tif"));
    QDir().mkpath(QFileInfo(raster).path());
    QFile file(raster);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QDialog demDialog(window);
    // Both objects live on the stack. The edit is declared after its parent, so it is destroyed
    // first and leaves the parent's child list; in the other order the dialog would delete it as
    // well.
    QLineEdit edit(QStringLiteral("old/dem.tif"), &demDialog);

    QString title;
    answerFileDialog(QString(), &title);
    window->commandModules().projectDialogCommands().browseTerrainRaster(&demDialog, &edit);
    EXPECT_EQ(title, QStringLiteral("Choose terrain raster"));
    EXPECT_EQ(edit.text(), QStringLiteral("old/dem.tif"));

    answerFileDialog(raster, &title);
    window->commandModules().projectDialogCommands().browseTerrainRaster(&demDialog, &edit);
    // The path is expected with forward slashes here, whereas the annotation edit shows native
    // separators.
    EXPECT_EQ(edit.text(), raster);
}
