/*
 * Checks the file dialog helpers in two layers. The pure functions that split a filter, derive a
 * default extension and find the starting folder are tested with plain values. The dialog
 * functions are then run with the native switch off and on, while a watcher set up before each
 * blocking call fills in and closes the dialog. Temporary folders supply the real paths that the
 * folder and file rules depend on.
 */
#include "ui/common/widgets/FileDialogs.h"

#include "ModalDriver.h"
#include "ui/common/QtPrinters.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ui::filedialogs;

namespace {

// Sets the process-wide switch for one scope. The destructor turns it off instead of restoring an
// earlier value, so leaving an inner guard would also end the effect of an outer one. Tests
// without a guard count on off being the normal state.
class SwitchGuard {
public:
    explicit SwitchGuard(bool on) { setNativeFileDialogsEnabled(on); }
    ~SwitchGuard() { setNativeFileDialogsEnabled(false); }
};

QString touch(const QString& path)
{
    // Creates missing parent folders first, since opening a file for writing doesn't.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Leaves an empty file; an existing one would lose its content.
    file.open(QIODevice::WriteOnly);
    return QFileInfo(path).absoluteFilePath();
}

QLineEdit* fileNameEdit(QFileDialog* dialog)
{
    // This is the name Qt gives the edit in its own dialog; the result is null if the dialog has
    // no such widget.
    return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

}  // namespace

TEST(FileDialogFilter, EntriesBecomeFileTypes)
{
    const QList<FileDialogFileType> types = parseFileDialogFilter(
        QStringLiteral("Images (*.png *.jpg);;All files (*)"));
    ASSERT_EQ(types.size(), 2);
    EXPECT_EQ(types[0].displayName, QStringLiteral("Images (*.png *.jpg)"));
    // Blanks inside the brackets become ";" in the pattern, while the display name keeps the entry
    // as written.
    EXPECT_EQ(types[0].pattern, QStringLiteral("*.png;*.jpg"));
    EXPECT_EQ(types[1].pattern, QStringLiteral("*"));

    // Runs of blanks, empty entries and brackets in the name.
    const QList<FileDialogFileType> odd = parseFileDialogFilter(
        QStringLiteral(";;Grids (v2) (  *.grd\t *.tif  );;;;Empty ()"));
    // The empty pieces between the ";;" marks are skipped, which leaves two entries.
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd[0].displayName, QStringLiteral("Grids (v2) (  *.grd\t *.tif  )"));
    // The pattern comes from the last pair of brackets, so "(v2)" stays part of the name.
    EXPECT_EQ(odd[0].pattern, QStringLiteral("*.grd;*.tif"));
    // Empty brackets are accepted and give an empty pattern; it is missing brackets that are
    // refused.
    EXPECT_EQ(odd[1].pattern, QString());
    EXPECT_TRUE(parseFileDialogFilter(QString()).isEmpty());
}

TEST(FileDialogFilter, EntriesWithoutParenthesesAreRefused)
{
    // The second entry has both brackets but in the wrong order, so finding one of each isn't
    // enough.
    for (const char* entry : {"no parens", "closed) only (", "open ( only"}) {
        SCOPED_TRACE(entry);
        try {
            // The first entry is well formed, yet one bad entry refuses the whole filter. The
            // message names just the bad one.
            parseFileDialogFilter(QStringLiteral("All files (*);;") + QString::fromUtf8(entry));
            ADD_FAILURE() << "accepted";
        } catch (const NativeDialogError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid file dialog filter: ") + QString::fromUtf8(entry));
        }
    }
}

TEST(FileDialogFilter, DefaultExtensionComesFromTheFirstPattern)
{
    // Only the first pattern counts, and it must be "*." followed by text without wildcards.
    // "*.tar.gz" keeps both parts, "data*.csv" doesn't start with "*." and "*.c*" has a wildcard
    // in its extension, so those two give nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"*.grd;*.tif", "grd"}, {"*.grd", "grd"}, {"*.*", ""}, {"*", ""},
        {"*.tar.gz", "tar.gz"}, {"data*.csv", ""}, {"", ""}, {"*.c*", ""},
    };
    for (const auto& [pattern, extension] : cases) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(defaultExtensionFromPattern(QString::fromUtf8(pattern)), QString::fromUtf8(extension));
    }
}

TEST(FileDialogFilter, InitialFolderFallsBackToTheNearestExistingParent)
{
    QTemporaryDir tmp;
    const QString data = tmp.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    // Has to exist on disk for the case where the path names a real file.
    const QString existingFile = touch(tmp.filePath(QStringLiteral("data/line100.csv")));
    struct Case {
        QString dir;
        DialogMode mode;
        QString folder;
        QString fileName;
    };
    // A missing path climbs to the nearest folder that exists, and its last part becomes the file
    // name. For data/a/b/c that gives data and "c", with a/b dropped. Picking a folder has no use
    // for a name, so there it stays empty, as it does when the path is itself an existing folder.
    const Case cases[] = {
        {tmp.filePath(QStringLiteral("data/out/result.csv")), DialogMode::SaveFile, data, QStringLiteral("result.csv")},
        {tmp.filePath(QStringLiteral("data/a/b/c")), DialogMode::OpenFile, data, QStringLiteral("c")},
        {tmp.filePath(QStringLiteral("data/a/b/c")), DialogMode::PickFolder, data, QString()},
        {data, DialogMode::SaveFile, data, QString()},
        {data + QStringLiteral("/"), DialogMode::OpenFiles, data, QString()},
        {existingFile, DialogMode::OpenFile, data, QStringLiteral("line100.csv")},
        {QString(), DialogMode::OpenFile, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.toStdString());
        const InitialDialogLocation location = initialDialogLocation(c.dir, c.mode);
        EXPECT_EQ(location.folder, c.folder);
        EXPECT_EQ(location.fileName, c.fileName);
    }
}

TEST(FileDialogs, SwitchedOffSaveAddsTheDefaultSuffix)
{
    QTemporaryDir tmp;
    QString filter = QStringLiteral("CSV files (*.csv)");
    // Built before the call because the call blocks until the dialog closes.
    testsupport::ModalWatcher<QFileDialog> watcher([](QFileDialog* dialog) {
        fileNameEdit(dialog)->setText(QStringLiteral("out"));
        // QFileDialog declares accept() protected, so it is called through QDialog, where it is
        // public. The call is virtual and still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
    });
    const QString chosen = getSaveFileNameNative(nullptr, QStringLiteral("Export CSV"), tmp.path(),
                                                 QStringLiteral("CSV files (*.csv);;All files (*)"), &filter, {},
                                                 QStringLiteral("csv"));
    // "out" was typed without a suffix, and the last argument of the call supplied "csv".
    EXPECT_EQ(chosen, tmp.filePath(QStringLiteral("out.csv")));
    EXPECT_EQ(filter, QStringLiteral("CSV files (*.csv)"));
}

TEST(FileDialogs, CancellingReturnsNothingAndShowsNothing)
{
    QTemporaryDir tmp;
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        SwitchGuard guard(on);
        bool sawMessageBox = false;
        // Samples the active modal widget every 5 ms while the dialogs run, as a message box would
        // be gone again by the time a call returns.
        QTimer boxSpy;
        QObject::connect(&boxSpy, &QTimer::timeout, [&] {
            // Once true it stays true, so a box seen during any of the four calls is still known
            // at the end.
            sawMessageBox = sawMessageBox || qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        });
        boxSpy.start(5);
        // One watcher per dialog: each rejects the dialog its call shows.
        auto cancel = [](const auto& call) {
            // The watcher lives until call() has returned, so it covers the whole time the dialog
            // is open.
            testsupport::ModalWatcher<QFileDialog> watcher([](QFileDialog* dialog) { dialog->reject(); });
            return call();
        };
        EXPECT_EQ(cancel([&] {
            return getOpenFileNameNative(nullptr, QStringLiteral("Open"), tmp.path(), QStringLiteral("All (*)"));
        }), QString());
        // The function for several files reports a cancel as an empty list, the others as an empty
        // string.
        EXPECT_TRUE(cancel([&] { return getOpenFileNamesNative(nullptr, QStringLiteral("Open"), tmp.path()); }).isEmpty());
        EXPECT_EQ(cancel([&] { return getSaveFileNameNative(nullptr, QStringLiteral("Save"), tmp.path()); }), QString());
        EXPECT_EQ(cancel([&] { return getExistingDirectoryNative(nullptr, QStringLiteral("Folder"), tmp.path()); }),
                  QString());
        EXPECT_FALSE(sawMessageBox);
    }
}

TEST(FileDialogs, SwitchedOnAnInvalidFilterIsShownAndReturnsNothing)
{
    SwitchGuard on(true);
    QString title;
    QString text;
    // Watches for a message box alone: the filter has to be refused before any file dialog opens,
    // as nothing here would close one.
    testsupport::ModalWatcher<QMessageBox> watcher([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    const QString chosen = getSaveFileNameNative(nullptr, QStringLiteral("Export Grid"), QString(),
                                                 QStringLiteral("Grids (*.grd);;no parens"));
    EXPECT_EQ(chosen, QString());
    // The warning takes the caption meant for the file dialog, so the user can tell which action
    // failed.
    EXPECT_EQ(title, QStringLiteral("Export Grid"));
    EXPECT_EQ(text, QStringLiteral("Invalid file dialog filter: no parens"));
}

TEST(FileDialogs, SwitchedOnButNotNativeUsesThePlainDialog)
{
    // The plain dialog takes any filter text, so no warning box appears.
    SwitchGuard on(true);
    bool sawFileDialog = false;
    testsupport::ModalWatcher<QFileDialog> watcher([&](QFileDialog* dialog) {
        sawFileDialog = true;
        dialog->reject();
    });
    // The same filter text brings a warning when the native route parses it. DontUseNativeDialog
    // bypasses that route even with the switch on.
    EXPECT_EQ(getOpenFileNameNative(nullptr, QStringLiteral("Open"), QString(), QStringLiteral("no parens"), nullptr,
                                    QFileDialog::DontUseNativeDialog),
              QString());
    EXPECT_TRUE(sawFileDialog);
}

TEST(FileDialogs, SwitchedOnSaveStartsWhereTheRulesSay)
{
    SwitchGuard on(true);
    QTemporaryDir tmp;
    const QString data = tmp.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    QString shownFolder, shownName, suffix;
    QStringList shownFilters;
    testsupport::ModalWatcher<QFileDialog> watcher([&](QFileDialog* dialog) {
        // Everything is copied while the dialog is open, since it is out of reach once the call
        // returns.
        shownFolder = dialog->directory().absolutePath();
        shownName = fileNameEdit(dialog)->text();
        suffix = dialog->defaultSuffix();
        shownFilters = dialog->nameFilters();
        static_cast<QDialog*>(dialog)->accept();
    });
    // data/out doesn't exist, so the dialog starts in data with "result" as the name. No suffix is
    // passed either; "grd" comes from the first pattern of the first filter, and the accepted name
    // becomes result.grd.
    const QString chosen = getSaveFileNameNative(nullptr, QStringLiteral("Export Grid"),
                                                 tmp.filePath(QStringLiteral("data/out/result")),
                                                 QStringLiteral("Grids (*.grd *.tif);;All files (*.*)"));
    EXPECT_EQ(shownFolder, data);
    EXPECT_EQ(shownName, QStringLiteral("result"));
    EXPECT_EQ(suffix, QStringLiteral("grd"));
    EXPECT_EQ(shownFilters, QStringList({QStringLiteral("Grids (*.grd *.tif)"), QStringLiteral("All files (*.*)")}));
    EXPECT_EQ(chosen, data + QStringLiteral("/result.grd"));
}

TEST(FileDialogs, SwitchedOnAnUnknownSelectedFilterStartsAtTheFirstAndGetsTheFinalOne)
{
    SwitchGuard on(true);
    QTemporaryDir tmp;
    // The file must exist, because an open dialog won't accept a name it can't find.
    const QString csv = touch(tmp.filePath(QStringLiteral("line100.csv")));
    const QString filters = QStringLiteral("Grids (*.grd);;Text files (*.csv *.txt)");
    // Matches none of the filters on offer, so the dialog falls back to the first. The variable is
    // also an output and ends up holding the filter that was active on accept.
    QString selected = QStringLiteral("Spreadsheets (*.xlsx)");
    QString initiallySelected;
    testsupport::ModalWatcher<QFileDialog> watcher([&](QFileDialog* dialog) {
        initiallySelected = dialog->selectedNameFilter();
        dialog->selectNameFilter(QStringLiteral("Text files (*.csv *.txt)"));
        fileNameEdit(dialog)->setText(QStringLiteral("line100.csv"));
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(getOpenFileNameNative(nullptr, QStringLiteral("Open Data"), tmp.path(), filters, &selected), csv);
    EXPECT_EQ(initiallySelected, QStringLiteral("Grids (*.grd)"));
    EXPECT_EQ(selected, QStringLiteral("Text files (*.csv *.txt)"));
}

TEST(FileDialogs, SwitchedOnSeveralFilesComeBackInOrder)
{
    SwitchGuard on(true);
    QTemporaryDir tmp;
    const QString a = touch(tmp.filePath(QStringLiteral("a.grd")));
    const QString b = touch(tmp.filePath(QStringLiteral("b.grd")));
    testsupport::ModalWatcher<QFileDialog> watcher([&](QFileDialog* dialog) {
        // Quotes separate several names in the edit. They are typed in reverse alphabetical order,
        // so a sorted result would fail the check below.
        fileNameEdit(dialog)->setText(QStringLiteral("\"b.grd\" \"a.grd\""));
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(getOpenFileNamesNative(nullptr, QStringLiteral("Open Grids"), tmp.path(), QStringLiteral("Grids (*.grd)")),
              QStringList({b, a}));
}
