/*
 * Serves file and folder choices through four public functions that decide in one order: a queued
 * test answer first, then either plain QFileDialog or NativeFileDialog, depending on the switch
 * and the call's options. NativeFileDialog parses the filter, works out the start location and
 * default suffix, runs the dialog and checks the filter it reports. It signals trouble by
 * throwing, and guarded turns that into a warning and an empty list. Cancel and such a failure
 * therefore look the same to a caller: an empty string or list.
 */
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/FileDialogsTestHook.h"

#include <optional>
#include <utility>

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace ui::filedialogs {

namespace {

std::atomic<bool> g_nativeEnabled{false};

// A caller can opt out of the switched-on dialog for a single call by passing DontUseNativeDialog.
bool useOwnDialog(QFileDialog::Options options)
{
    return g_nativeEnabled.load() && !options.testFlag(QFileDialog::DontUseNativeDialog);
}

// Failures are reported like a cancelled dialog, after the user has been told why.
QStringList guarded(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                    QString* selectedFilter, QFileDialog::Options options, const QString& defaultSuffix,
                    DialogMode mode)
{
    // NativeDialogError has no std::exception base, so it needs a handler of its own; other
    // exceptions pass through.
    try {
        return NativeFileDialog(parent, caption, dir, filter, selectedFilter, options, defaultSuffix, mode);
    } catch (const NativeDialogError& error) {
        QMessageBox::warning(parent, caption, error.message(), QMessageBox::Ok);
        return {};
    }
}

}  // namespace

void setNativeFileDialogsEnabled(bool enabled)
{
    g_nativeEnabled.store(enabled);
}

bool nativeFileDialogsEnabled()
{
    return g_nativeEnabled.load();
}

QList<FileDialogFileType> parseFileDialogFilter(const QString& filter)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QList<FileDialogFileType> types;
    // An empty filter gives an empty list rather than an error, and a trailing ";;" adds no entry.
    const QStringList entries = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        // The last pair of parentheses counts, so the name may hold its own: "Grids (old) (*.grd)"
        // gives the pattern "*.grd".
        const qsizetype open = entry.lastIndexOf(QLatin1Char('('));
        const qsizetype close = entry.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close < 0 || open > close)
            throw NativeDialogError(QStringLiteral("Invalid file dialog filter: %1").arg(entry));
        const QStringList patterns = entry.mid(open + 1, close - open - 1).split(whitespace, Qt::SkipEmptyParts);
        types.append({entry, patterns.join(QLatin1Char(';'))});
    }
    return types;
}

QString defaultExtensionFromPattern(const QString& pattern)
{
    const QString first = pattern.section(QLatin1Char(';'), 0, 0);
    if (!first.startsWith(QStringLiteral("*.")))
        return QString();
    // "*.tar.gz" gives "tar.gz", while "*.*" leaves "*", which cannot serve as an extension.
    const QString rest = first.mid(2);
    return rest.contains(QLatin1Char('*')) ? QString() : rest;
}

InitialDialogLocation initialDialogLocation(const QString& dir, DialogMode mode)
{
    InitialDialogLocation location;
    if (dir.isEmpty())
        return location;
    const QFileInfo info(dir);
    const bool namesFolder = info.isDir();
    // With only /data existing, "/data/new/out.grd" starts at /data/new, climbs to /data in the
    // loop below and keeps "out.grd" as the file name.
    QString folder = namesFolder ? info.absoluteFilePath() : info.absolutePath();
    folder = QDir::cleanPath(folder);
    while (!QFileInfo(folder).isDir()) {
        // The parent of a root is the root itself, so this comparison ends the loop when nothing
        // on the path exists.
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            break;  // the top of the path; used as it is
        folder = parent;
    }
    location.folder = folder;
    // When a folder is wanted, the last part of a missing path is dropped instead of being offered
    // as a file name.
    if (!namesFolder && mode != DialogMode::PickFolder)
        location.fileName = info.fileName();
    return location;
}

QStringList NativeFileDialog(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QString* selectedFilter, QFileDialog::Options options, const QString& defaultSuffix,
                             DialogMode mode)
{
    // Parsing comes first, so a malformed filter throws before any dialog is built.
    const QList<FileDialogFileType> types = parseFileDialogFilter(filter);

    QFileDialog dialog(parent, caption);
    switch (mode) {
    case DialogMode::OpenFile:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case DialogMode::OpenFiles:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case DialogMode::SaveFile:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        break;
    case DialogMode::PickFolder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    // Only these two of the caller's options carry over; the rest are ours.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, options.testFlag(QFileDialog::DontConfirmOverwrite));
    dialog.setOption(QFileDialog::DontResolveSymlinks, options.testFlag(QFileDialog::DontResolveSymlinks));

    // The first entry is used when the caller passes no selected filter or one that is not in the
    // list.
    int selectedIndex = 0;
    if (!types.isEmpty()) {
        QStringList names;
        for (const FileDialogFileType& type : types)
            names.append(type.displayName);
        dialog.setNameFilters(names);
        if (selectedFilter) {
            const qsizetype found = names.indexOf(*selectedFilter);
            if (found >= 0)
                selectedIndex = int(found);
        }
        dialog.selectNameFilter(names.at(selectedIndex));
    }

    // The caller's suffix wins. Otherwise a save dialog takes it from the entry selected at
    // opening: "Grid files (*.grd *.tif)" gives "grd". Open and folder modes get a suffix only if
    // one was passed.
    QString extension = defaultSuffix;
    if (extension.isEmpty() && mode == DialogMode::SaveFile && !types.isEmpty())
        extension = defaultExtensionFromPattern(types.at(selectedIndex).pattern);
    if (!extension.isEmpty())
        dialog.setDefaultSuffix(extension);

    // The directory is set before the file name, because a bare name is taken relative to the
    // dialog's directory.
    const InitialDialogLocation location = initialDialogLocation(dir, mode);
    if (!location.folder.isEmpty())
        dialog.setDirectory(location.folder);
    if (!location.fileName.isEmpty())
        dialog.selectFile(location.fileName);

    // Cancelling returns before the write below, so the caller's selectedFilter keeps its value.
    if (dialog.exec() != QDialog::Accepted)
        return {};

    // The reported filter must be one of the parsed entries. The check throws before the
    // assignment, so on failure the caller's string is unchanged and the chosen paths are dropped.
    if (selectedFilter && !types.isEmpty()) {
        const QString chosen = dialog.selectedNameFilter();
        const bool known = std::any_of(types.cbegin(), types.cend(),
                                       [&](const FileDialogFileType& type) { return type.displayName == chosen; });
        if (!known)
            throw NativeDialogError(QStringLiteral("The native file dialog returned an invalid filter."));
        *selectedFilter = chosen;
    }
    QStringList paths = dialog.selectedFiles();
    if (mode != DialogMode::OpenFiles && paths.size() > 1)
        paths.resize(1);
    return paths;
}

namespace {

NextChooserAnswer& nextAnswer()
{
    // An empty function means that no answer is queued.
    static NextChooserAnswer answer;
    return answer;
}

// The test's answer for this chooser, taken so that it answers once.
std::optional<QStringList> takeTestAnswer(DialogMode mode, const QString& caption)
{
    if (!nextAnswer())
        return std::nullopt;
    // The slot is emptied before the answer runs, so the answer may itself queue one for the
    // following chooser.
    const NextChooserAnswer answer = std::exchange(nextAnswer(), {});
    return answer(mode, caption);
}

}  // namespace

void answerNextChooserForTests(NextChooserAnswer answer)
{
    // This replaces an answer that has not been used yet; an empty function clears it.
    nextAnswer() = std::move(answer);
}

QString getOpenFileNameNative(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                              QString* selectedFilter, QFileDialog::Options options)
{
    // The test answer is asked before the switch is read, so it works in either state. value(0)
    // turns an empty list into a null string, the same result as Cancel.
    if (auto answer = takeTestAnswer(DialogMode::OpenFile, caption))
        return answer->value(0);
    if (!useOwnDialog(options))
        return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
    return guarded(parent, caption, dir, filter, selectedFilter, options, QString(), DialogMode::OpenFile).value(0);
}

QStringList getOpenFileNamesNative(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                   QString* selectedFilter, QFileDialog::Options options)
{
    if (auto answer = takeTestAnswer(DialogMode::OpenFiles, caption))
        return *answer;
    if (!useOwnDialog(options))
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selectedFilter, options);
    return guarded(parent, caption, dir, filter, selectedFilter, options, QString(), DialogMode::OpenFiles);
}

QString getSaveFileNameNative(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                              QString* selectedFilter, QFileDialog::Options options, const QString& defaultSuffix)
{
    if (auto answer = takeTestAnswer(DialogMode::SaveFile, caption))
        return answer->value(0);
    if (useOwnDialog(options))
        return guarded(parent, caption, dir, filter, selectedFilter, options, defaultSuffix, DialogMode::SaveFile)
            .value(0);
    if (defaultSuffix.isEmpty())
        return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
    // The static function has no default suffix.
    QFileDialog dialog(parent, caption, dir, filter);
    // setOptions replaces the whole option set, so it comes before the individual settings.
    dialog.setOptions(options);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (selectedFilter)
        dialog.selectNameFilter(*selectedFilter);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // Written only after acceptance, as in NativeFileDialog.
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

QString getExistingDirectoryNative(QWidget* parent, const QString& caption, const QString& dir,
                                   QFileDialog::Options options)
{
    if (auto answer = takeTestAnswer(DialogMode::PickFolder, caption))
        return answer->value(0);
    if (!useOwnDialog(options))
        return QFileDialog::getExistingDirectory(parent, caption, dir, options);
    // The empty filter parses to no entries, so NativeFileDialog skips its filter handling and the
    // null selectedFilter is never dereferenced.
    return guarded(parent, caption, dir, QString(), nullptr, options, QString(), DialogMode::PickFolder).value(0);
}

}  // namespace ui::filedialogs
