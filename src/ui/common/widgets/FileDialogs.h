#pragma once

#include <QFileDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class QWidget;

// The programs' file and folder choosers. With the process-wide switch off (the default) each
// function is the matching static QFileDialog function. With it on (Tilvane) a dialog of our own
// rules runs: filter entries are checked, the default extension follows the selected entry when
// saving, a missing initial folder falls back to its nearest existing parent, and failures are
// shown in a warning box titled with the caption and return an empty result.
namespace ui::filedialogs {

enum class DialogMode : int { OpenFile = 0, OpenFiles = 1, SaveFile = 2, PickFolder = 3 };

// A failure inside the switched-on dialog; the message is shown to the user.
class NativeDialogError {
public:
    explicit NativeDialogError(QString message) : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

void setNativeFileDialogsEnabled(bool enabled);
bool nativeFileDialogsEnabled();

QString getOpenFileNameNative(QWidget* parent = nullptr, const QString& caption = QString(),
                              const QString& dir = QString(), const QString& filter = QString(),
                              QString* selectedFilter = nullptr, QFileDialog::Options options = {});
QStringList getOpenFileNamesNative(QWidget* parent = nullptr, const QString& caption = QString(),
                                   const QString& dir = QString(), const QString& filter = QString(),
                                   QString* selectedFilter = nullptr, QFileDialog::Options options = {});
QString getSaveFileNameNative(QWidget* parent = nullptr, const QString& caption = QString(),
                              const QString& dir = QString(), const QString& filter = QString(),
                              QString* selectedFilter = nullptr, QFileDialog::Options options = {},
                              const QString& defaultSuffix = QString());
QString getExistingDirectoryNative(QWidget* parent = nullptr, const QString& caption = QString(),
                                   const QString& dir = QString(),
                                   QFileDialog::Options options = QFileDialog::ShowDirsOnly);

// Runs the switched-on dialog and returns the chosen paths (empty when cancelled); throws
// NativeDialogError on failure.
QStringList NativeFileDialog(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QString* selectedFilter, QFileDialog::Options options, const QString& defaultSuffix,
                             DialogMode mode);

// One entry of a filter string: "Grid files (*.grd *.tif)" gives the pattern "*.grd;*.tif".
struct FileDialogFileType {
    QString displayName;
    QString pattern;
};

// The entries of a ";;"-separated filter; throws NativeDialogError for an entry without
// parentheses around its patterns.
QList<FileDialogFileType> parseFileDialogFilter(const QString& filter);

// "grd" from "*.grd;*.tif"; nothing from "*.*" or "*".
QString defaultExtensionFromPattern(const QString& pattern);

struct InitialDialogLocation {
    QString folder;    // absolute; the nearest existing one
    QString fileName;  // set only when dir names no folder and files are chosen
};

InitialDialogLocation initialDialogLocation(const QString& dir, DialogMode mode);

}  // namespace ui::filedialogs
