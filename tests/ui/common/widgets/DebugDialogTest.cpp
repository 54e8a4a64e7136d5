/*
 * Checks that the debug dialog saves its diagnostics switch on OK, leaves it alone on Cancel, and
 * opens the diagnostic folder or reports why it cannot. The tests work on the real settings store
 * and the real folder location, so they set the starting state themselves, and the switch and the
 * blocking file are put back afterwards. Opening a folder is observed through a URL handler that
 * records requests instead of launching a file manager.
 */
#include "ui/common/widgets/DebugDialog.h"

#include "geosoft/GeosoftDiagnostics.h"
#include "settings/AppSettings.h"

#include "ModalDriver.h"
#include "ThemedScreenshot.h"
#include "common/Screenshot.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Stands in for the desktop's file manager.
class FileUrlRecorder : public QObject {
    Q_OBJECT
public:
    // The handler is registered by name, so open must stay a slot taking a QUrl in a Q_OBJECT
    // class.
    FileUrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The registration is global to the process; removing it keeps later requests from reaching a
    // destroyed recorder.
    ~FileUrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// Reads the settings file through a separate QSettings object, so a value held only in the store's
// memory would not pass.
QVariant storedDiagnostics()
{
    QSettings file(settings::AppSettings::instance().io().applicationFilePath(), QSettings::IniFormat);
    return file.value(QStringLiteral("application/geosoftRuntimeDiagnostics"));
}

QCheckBox* checkBox(ui::DebugDialog& dialog)
{
    return dialog.findChild<QCheckBox*>(QStringLiteral("GeosoftDiagnosticsCheckBox"));
}

TEST(DebugDialog, OkWritesTheSwitchAtOnceAndCancelChangesNothing)
{
    auto& store = settings::AppSettings::instance();
    store.setGeosoftRuntimeDiagnostics(false);
    // Flushed so that the file, too, starts out as false and the later true can only come from the
    // dialog.
    ASSERT_TRUE(store.io().flush());
    {
        ui::DebugDialog dialog;
        EXPECT_EQ(dialog.objectName(), QStringLiteral("DebugDialog"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Debug"));
        ASSERT_NE(checkBox(dialog), nullptr);
        EXPECT_FALSE(checkBox(dialog)->isChecked());
        checkBox(dialog)->setChecked(true);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_TRUE(store.geosoftRuntimeDiagnostics());
    // The INI format keeps a bool as text, hence the comparison with a string.
    EXPECT_EQ(storedDiagnostics().toString(), QStringLiteral("true"));

    {
        ui::DebugDialog dialog;
        // A new dialog has to start from the value the previous one saved.
        EXPECT_TRUE(checkBox(dialog)->isChecked());
        checkBox(dialog)->setChecked(false);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    EXPECT_TRUE(store.geosoftRuntimeDiagnostics());
    EXPECT_EQ(storedDiagnostics().toString(), QStringLiteral("true"));

    // Puts the switch back off, in memory and on disk, for the tests that follow.
    store.setGeosoftRuntimeDiagnostics(false);
    store.io().flush();
}

TEST(DebugDialog, FolderButtonCreatesTheFolderAndOpensIt)
{
    const QString folder = datareaders::geosoftDiagnosticsFolder();
    EXPECT_EQ(folder, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                          + QStringLiteral("/Tessaron/Diagnostics"));
    // Removed first, so that its existence after the click proves the button created it.
    QDir(folder).removeRecursively();
    FileUrlRecorder recorder;
    ui::DebugDialog dialog;
    dialog.findChild<QPushButton*>(QStringLiteral("OpenDiagnosticFolderButton"))->click();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.first(), QUrl::fromLocalFile(folder));
}

TEST(DebugDialog, FolderThatCannotBeMadeIsReported)
{
    // A file where a parent folder must go.
    const QString parent = QFileInfo(datareaders::geosoftDiagnosticsFolder()).absolutePath();
    // Takes the diagnostic folder away along with its parent, then the next line makes sure the
    // level above exists so the blocking file can be created there.
    QDir(parent).removeRecursively();
    QDir().mkpath(QFileInfo(parent).absolutePath());
    QFile blocker(parent);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    FileUrlRecorder recorder;
    ui::DebugDialog dialog;
    QString shown;
    // The watcher has to be in place before the folder is requested, because the message box
    // blocks until something closes it. The callback copies the texts first and then accepts the
    // box.
    testsupport::ModalWatcher<QMessageBox> watcher([&](QMessageBox* box) {
        shown = box->windowTitle() + QLatin1Char('|') + box->text();
        box->accept();
    }, 3000);
    dialog.openDiagnosticFolder();
    // Deletes the blocking file before the checks, so the folder can be created again later.
    QFile::remove(parent);
    EXPECT_EQ(shown, QStringLiteral("Debug|Could not open the diagnostic folder:\n")
                         + QDir::toNativeSeparators(datareaders::geosoftDiagnosticsFolder()));
    EXPECT_TRUE(recorder.urls.isEmpty());
}

TEST(DebugDialog, Picture)
{
    testsupport::ScopedTheme theme(ApplicationThemeMode::Dark);
    ui::DebugDialog dialog;
    dialog.resize(420, dialog.sizeHint().height());
    dialog.show();
    // What the picture must show: the diagnostics switch and the dialog's buttons.
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    // Stops the test before first() is called on an empty list.
    ASSERT_FALSE(boxes.isEmpty());
    // A child widget counts as visible only once its window is shown, so this check must follow
    // show().
    EXPECT_TRUE(boxes.first()->isVisible());
    EXPECT_FALSE(boxes.first()->text().isEmpty());
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_FALSE(buttons->buttons().isEmpty());
    testsupport::saveScreenshot(&dialog, QStringLiteral("debug-dialog"));
}

}  // namespace

#include "DebugDialogTest.moc"
