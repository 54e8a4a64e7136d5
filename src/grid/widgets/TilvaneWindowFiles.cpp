// Grid files entering the grid window: the "Add" chooser, folders, single paths, the stored
// records and the start-up load.

#include "grid/widgets/TilvaneWindow.h"

#include "core/Paths.h"
#include "settings/AppSettings.h"
#include "settings/SettingsFunctions.h"
#include "ui/common/widgets/FileDialogs.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSet>
#include <QSignalBlocker>
#include <QFileInfo>
#include <QMessageBox>
#include "platform/SafeWrite.h"
#include <QTableWidget>

#include <algorithm>

namespace {

// Written by rememberStartFolder and read back by restoreOrOpenStartFolder, in both cases only
// when settingsScope is 1.
const QString kStartupPathKey = QStringLiteral("tilvane/startupPath");

// Judges by the last suffix alone, ignoring letter case, and does not look at the disk. With
// contours set, .con is accepted as well; such a path is not a grid itself and has to go through
// gridPathForInput before it becomes a record.
bool hasGridSuffix(const QString& path, bool contours)
{
    const QString suffix = QFileInfo(path).suffix().trimmed().toLower();
    static const QStringList grids = {QStringLiteral("grd"), QStringLiteral("ers"), QStringLiteral("nc"),
                                      QStringLiteral("tif"), QStringLiteral("tiff")};
    return grids.contains(suffix) || (contours && suffix == QLatin1String("con"));
}

// Accepts a list setting stored either as a real list or as one string with an entry per line.
// Blank entries are dropped and the rest trimmed, so callers never see an empty name.
QStringList stringListSetting(const QVariant& value)
{
    if (!value.isValid())
        return {};
    // A QString also converts to QStringList, but as a single entry holding the whole text. The
    // type test sends plain strings to the split instead, so two names on two lines become two
    // entries.
    QStringList list = value.canConvert<QStringList>() && value.typeId() != QMetaType::QString
                           ? value.toStringList()
                           : value.toString().trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList out;
    for (const QString& entry : std::as_const(list)) {
        if (!entry.trimmed().isEmpty())
            out.append(entry.trimmed());
    }
    return out;
}

}  // namespace

// Maps a .con file to the grid of the same base name in its folder, and gives an empty string if
// there is none. Any other path just comes back absolute, without a check that the file exists, so
// callers test that themselves.
QString TilvaneWindow::gridPathForInput(const QString& path)
{
    const QFileInfo info(path);
    if (info.suffix().compare(QLatin1String("con"), Qt::CaseInsensitive) != 0)
        return info.absoluteFilePath();
    const QString base = info.absoluteDir().filePath(info.completeBaseName());
    // The order decides when several grids share the base name: for line1.con with both line1.grd
    // and line1.tif present, line1.grd is taken.
    for (const char* suffix : {".grd", ".ers", ".nc", ".tif", ".tiff"}) {
        const QFileInfo candidate(base + QLatin1String(suffix));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return {};
}

// The folder is kept for the session in every scope, but stored in the settings only for scope 1.
void TilvaneWindow::rememberStartFolder(const QString& folder)
{
    m_startFolder = folder;
    if (m_options.settingsScope == 1)
        setSettingValue(kStartupPathKey, folder);
    updateWindowTitle();
}

// Adds the grids of one folder to those already listed; nothing is removed, and subfolders are not
// searched. A blank path or one that is not a folder is ignored, leaving the start folder as it
// was.
void TilvaneWindow::openWorkingFolder(const QString& folder, const QString& preferredFile,
                                      [[maybe_unused]] bool refreshTable)
{
    const QString cleaned = QDir::cleanPath(folder.trimmed());
    if (cleaned.isEmpty() || !QFileInfo(cleaned).isDir())
        return;
    rememberStartFolder(QFileInfo(cleaned).absoluteFilePath());
    const QDir dir(cleaned);
    m_deferTableRefresh = true;
    // Both letter cases are spelled out for the name filters. Where a file matches twice, or is
    // already listed, the check on resolved paths below keeps it to one record.
    const QStringList patterns = {"*.grd", "*.GRD", "*.nc", "*.NC", "*.ers", "*.ERS", "*.tif", "*.TIF", "*.tiff",
                                  "*.TIFF"};
    const bool equalize = defaultHistogramEqualized();
    // Each listed path resolved once: a folder of hundreds of grids is not hundreds squared look-ups.
    QSet<QString> listed;
    for (const GridRecord& r : std::as_const(m_records))
        listed.insert(core::resolvedAbsolutePath(QFileInfo(r.path).absoluteFilePath()));
    for (const QFileInfo& file : dir.entryInfoList(patterns, QDir::Files, QDir::Name)) {
        if (!file.isFile())
            continue;
        const QString resolved = core::resolvedAbsolutePath(file.absoluteFilePath());
        if (listed.contains(resolved))
            continue;
        // New files join the set too, so two names in this folder that resolve to the same file
        // give a single record.
        listed.insert(resolved);
        addGridRecord(grid::initialiseRecordForPath(file.absoluteFilePath(), equalize), false);
    }
    // Added without a rebuild each: the table is rebuilt once, whatever the caller asked.
    m_deferTableRefresh = false;
    refreshGridTable();
    // Opened last, when the folder's records are in place, so a preferred file from this folder is
    // found in the list instead of being added separately.
    if (!preferredFile.trimmed().isEmpty())
        openGridPath(preferredFile.trimmed());
}

// Makes the grid at this path current, adding it first if it is not listed. Unsupported suffixes,
// a contour file without its grid and missing files are passed over without a message, unlike in
// addGridFilePaths.
void TilvaneWindow::openGridPath(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!hasGridSuffix(absolute, true))
        return;
    const QString gridPath = gridPathForInput(absolute);
    if (gridPath.isEmpty())
        return;
    int index = indexOfGridPath(gridPath);
    if (index < 0 && QFileInfo(gridPath).isFile())
        index = addGridRecord(grid::initialiseRecordForPath(gridPath, defaultHistogramEqualized()), false);
    if (index >= 0)
        setCurrentGridIndex(index);
}

void TilvaneWindow::addGridFiles()
{
    // The remembered folder comes first, then the project path in scope 0, then the working
    // directory.
    QString start = m_startFolder.trimmed();
    if (start.isEmpty() && m_options.settingsScope == 0)
        start = settings::AppSettings::instance().startupProjectPath().trimmed();
    if (start.isEmpty())
        start = QDir::currentPath();
    const QStringList files = ui::filedialogs::getOpenFileNamesNative(
        this, QStringLiteral("Add grid files"), start,
        QStringLiteral("Grid files (*.grd *.GRD *.nc *.NC *.ers *.ERS *.tif *.TIF *.tiff *.TIFF *.con *.CON);;"
                       "All files (*.*)"));
    if (files.isEmpty())
        return;
    addGridFilePaths(files);
}

// Adds what it can and gathers the problems for a single message at the end, so one bad file does
// not stop the others. Files with an unsupported suffix are skipped without being mentioned.
void TilvaneWindow::addGridFilePaths(const QStringList& files)
{
    QStringList errors;
    int noted = -1;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.exists() || !info.isFile()) {
            errors.append(QStringLiteral("%1: File not found").arg(QDir::toNativeSeparators(file)));
            continue;
        }
        if (!hasGridSuffix(info.absoluteFilePath(), true))
            continue;
        const QString gridPath = gridPathForInput(info.absoluteFilePath());
        if (gridPath.isEmpty()) {
            errors.append(QStringLiteral("%1: Matching .grd/.nc/.ers/.tif/.tiff file not found")
                              .arg(QDir::toNativeSeparators(info.absoluteFilePath())));
            continue;
        }
        // noted ends up as the last accepted file, whether new or already listed, and that grid
        // becomes current below. Skipped files leave it as it is.
        noted = indexOfGridPath(gridPath);
        if (noted < 0) {
            noted = addGridRecord(grid::initialiseRecordForPath(gridPath, defaultHistogramEqualized()), false);
            // Only a newly added grid moves the start folder; choosing one that is already listed
            // does not.
            rememberStartFolder(QFileInfo(gridPath).absolutePath());
        }
    }
    if (noted >= 0)
        setCurrentGridIndex(noted);
    else if (!m_records.isEmpty() && m_currentIndex < 0)
        setCurrentGridIndex(0);
    else
        renderVisibleGrids();
    if (!errors.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Grid load failed"), errors.join(QLatin1Char('\n')));
    updateWindowTitle();
    saveGridRecordsToSettings();
}

// Replaces the whole list with the stored one. Each stored name leads to a group of keys under the
// prefix, so a record line1 in scope 0 has its path at grid/line1/path. Entries whose file is gone
// or is not a grid are left out.
void TilvaneWindow::restoreGridRecordsFromSettings()
{
    if (!m_options.restoreGridRecords)
        return;
    m_records.clear();
    m_currentIndex = -1;
    const bool project = m_options.settingsScope == 0;
    const QString prefix = project ? QStringLiteral("grid/") : QStringLiteral("tilvane/");
    const QString listKey = project ? QStringLiteral("project/gridRecords") : QStringLiteral("tilvane/gridRecords");
    const QString projectFolder = settings::AppSettings::instance().io().projectFolder();
    m_deferTableRefresh = true;
    static const char* const keys[] = {"visible", "lutPath",  "invert",   "equalize", "rangeMin", "rangeMax",
                                       "autoRange", "viewMinX", "viewMaxX", "viewMinY", "viewMaxY", "viewStateValid"};
    for (const QString& name : stringListSetting(settingValue(listKey))) {
        // In project scope a stored path is resolved against the project folder, so relative paths
        // work wherever the project lies.
        QString path = settingValue(prefix + name + QStringLiteral("/path")).toString().trimmed();
        if (project && !path.isEmpty())
            path = settings::resolveProjectPath(projectFolder, path);
        if (path.isEmpty() || !hasGridSuffix(path, false) || !QFileInfo(path).isFile())
            continue;
        QVariantMap values;
        // Only keys that are really stored enter the map, which lets the code below tell a missing
        // value from one that was saved as false or 0.
        for (const char* key : keys) {
            const QVariant v = settingValue(prefix + name + QLatin1Char('/') + QLatin1String(key));
            if (v.isValid())
                values.insert(QLatin1String(key), v);
        }
        // The stored values are read into a record of their own and copied over one by one. That
        // way the fresh record from initialiseRecordForPath keeps its own range settings where
        // nothing usable was stored.
        const grid::GridRecord stored = grid::restoredRecord(values);
        GridRecord record = grid::initialiseRecordForPath(QFileInfo(path).absoluteFilePath(), false);
        // A grid with no stored visibility starts hidden, whatever restoredRecord assumes for a
        // missing key.
        record.visible = values.contains(QStringLiteral("visible")) && stored.visible;
        record.transparency = 1.0;
        record.lutPath = stored.lutPath;
        record.invert = stored.invert;
        record.equalize = stored.equalize;
        // An infinite or NaN limit is ignored, as it could not be used to scale colours.
        if (values.contains(QStringLiteral("rangeMin")) && std::isfinite(stored.rangeMin))
            record.rangeMin = stored.rangeMin;
        if (values.contains(QStringLiteral("rangeMax")) && std::isfinite(stored.rangeMax))
            record.rangeMax = stored.rangeMax;
        if (values.contains(QStringLiteral("autoRange")))
            record.autoRange = stored.autoRange;
        record.viewStateValid = stored.viewStateValid;
        // normalized() swaps edges that are the wrong way round, so the restored rectangle has no
        // negative width or height.
        record.viewRect = stored.viewRect.normalized();
        addGridRecord(record, false);
    }
    m_deferTableRefresh = false;
    refreshGridTable();
}

// Stored records take precedence: if at least one was restored, no folder is scanned. Otherwise
// the folder is the remembered one, then the path kept for the scope, then the working directory,
// and it is opened only if the options ask for that.
void TilvaneWindow::restoreOrOpenStartFolder()
{
    restoreGridRecordsFromSettings();
    if (!m_records.isEmpty())
        return;
    QString folder = m_startFolder.trimmed();
    if (folder.isEmpty() && m_options.settingsScope == 1)
        folder = settingValue(kStartupPathKey).toString().trimmed();
    if (folder.isEmpty() && m_options.settingsScope == 0)
        folder = settings::AppSettings::instance().startupProjectPath().trimmed();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    if (m_options.openWorkingFolderAtStart)
        openWorkingFolder(folder, m_options.initialGridPath, true);
}

// Reads one name per line from free text and returns the distinct file names in alphabetical
// order. Lines that do not end in .ers or .grd are ignored, so headings and remarks may stay in
// the file.
QStringList TilvaneWindow::parseGridFilterList(const QString& text)
{
    QStringList names;
    QSet<QString> seen;
    for (QStringView part : QStringView(text).split(u'\n')) {
        QString line = part.trimmed().toString();
        line.remove(QLatin1Char('\r'));
        if (line.isEmpty())
            continue;
        // Quotes are removed only as a matching pair, and before the suffix test, which would
        // otherwise see the closing quote at the end. The length test keeps a line holding a
        // single quote mark from counting as a pair.
        if (line.size() >= 2 && ((line.startsWith(u'"') && line.endsWith(u'"'))
                                 || (line.startsWith(u'\'') && line.endsWith(u'\''))))
            line = line.mid(1, line.size() - 2).trimmed();
        if (!line.endsWith(QLatin1String(".ers"), Qt::CaseInsensitive)
            && !line.endsWith(QLatin1String(".grd"), Qt::CaseInsensitive))
            continue;
        // Both kinds of separator are recognised, so lists from other systems work:
        // C:\data\Mag.grd gives Mag.grd. With no separator both searches return -1, and mid(0)
        // keeps the whole line.
        const qsizetype slash = std::max(line.lastIndexOf(u'/'), line.lastIndexOf(u'\\'));
        const QString name = line.mid(slash + 1).trimmed();
        // Names are compared without regard to case, and the spelling met first is the one kept.
        if (name.isEmpty() || seen.contains(name.toLower()))
            continue;
        seen.insert(name.toLower());
        names.append(name);
    }
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// Narrows the table to the grids named in a text file. It only selects among records already in
// the list: no grid is loaded or added, and names without a record are just counted in the status
// message.
void TilvaneWindow::loadGridFilterList()
{
    const QString start = m_records.isEmpty() ? QDir::currentPath() : QFileInfo(m_records.first().path).path();
    const QString path = ui::filedialogs::getOpenFileNameNative(
                             this, QStringLiteral("Load grid filter list"), start,
                             QStringLiteral("Text/list files (*.txt *.lst *.csf *.csv *.log *.dat *.gdf *.dfn);;All "
                                            "files (*.*)"))
                             .trimmed();
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QMessageBox::warning(this, QStringLiteral("Load filter list"),
                             QStringLiteral("Unable to read file:\n%1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    const QStringList candidates = parseGridFilterList(QString::fromUtf8(file.readAll()));
    // Lower case on both sides, matching the lower-case names put into m_gridNameFilter. Grids in
    // different folders with the same file name share one entry.
    QSet<QString> loadedNames;
    for (const GridRecord& r : std::as_const(m_records)) {
        const QString name = QFileInfo(r.path).fileName().trimmed().toLower();
        if (!name.isEmpty())
            loadedNames.insert(name);
    }
    // Cleared only once the file has been read, so a cancelled dialog or an unreadable file leaves
    // the previous filter in force.
    m_gridNameFilter.clear();
    QStringList matched;
    for (const QString& candidate : candidates) {
        if (!loadedNames.contains(candidate.toLower()))
            continue;
        m_gridNameFilter.insert(candidate.toLower());
        matched.append(candidate);
    }
    {
        // The text is set from code, so the edit's signals are held back. Otherwise a slot
        // reacting to the change could interpret the joined names as typed input and disturb the
        // filter just built.
        const QSignalBlocker block(m_gridFilterEdit);
        m_gridFilterEdit->setText(matched.join(QStringLiteral(", ")));
    }
    refreshGridTable();
    showStatus(QStringLiteral("Loaded %1 candidate grids from %2; %3 matched current list.")
                   .arg(candidates.size())
                   .arg(QFileInfo(path).fileName())
                   .arg(matched.size()),
               7000);
}

// Looks only at the suffix and lets contour files through; whether a matching grid exists is found
// out when the path is added.
bool TilvaneWindow::acceptedDropPaths(const QString& path)
{
    return hasGridSuffix(path, true);
}

void TilvaneWindow::saveGridList()
{
    const QString folder = m_records.isEmpty() ? QDir::currentPath() : QFileInfo(m_records.first().path).path();
    const QString path =
        ui::filedialogs::getSaveFileNameNative(this, QStringLiteral("Save grid list"),
                                               QDir(folder).filePath(QStringLiteral("grid_filter_list.lst")),
                                               QStringLiteral("List files (*.lst *.txt);;All files (*.*)"))
            .trimmed();
    if (path.isEmpty())
        return;
    QStringList paths;
    // Goes by the rows of the table rather than by m_records. A row number is not an index into
    // the records, so each row is looked up by its record id, and a row without a record is
    // skipped.
    for (int row = 0; row < m_gridTable->rowCount(); ++row) {
        const int index = indexOfRecordId(recordIdForRow(row));
        if (index >= 0)
            paths.append(QDir::toNativeSeparators(m_records[index].path));
    }
    // Names that differ only in letter case are different files here: only the very same path
    // is written once.
    std::sort(paths.begin(), paths.end(), [](const QString& a, const QString& b) {
        // Compares without case first and uses the exact text only to break ties. This gives an
        // alphabetical list with a fixed order for A.grd and a.grd, and puts equal paths next to
        // each other, which std::unique needs because it compares neighbours only.
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    paths.erase(std::unique(paths.begin(), paths.end(),
                            [](const QString& a, const QString& b) { return core::samePath(a, b); }),
                paths.end());

    const QString native = QDir::toNativeSeparators(path);
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QMessageBox::warning(this, QStringLiteral("Save grid list"), QStringLiteral("Unable to write file:\n%1").arg(native));
        return;
    }
    QByteArray bytes;
    for (const QString& p : std::as_const(paths)) {
        bytes += p.toUtf8();
        bytes += '\n';
    }
    // The list counts as saved only when every byte was accepted and the commit went through; a
    // short write stops before commit is called.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        QMessageBox::warning(this, QStringLiteral("Save grid list"),
                             QStringLiteral("Failed while writing file:\n%1").arg(native));
        return;
    }
    showStatus(QStringLiteral("Saved %1 grid path(s) to %2").arg(paths.size()).arg(native), 7000);
}
