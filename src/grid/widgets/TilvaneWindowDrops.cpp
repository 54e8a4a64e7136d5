// Grid files and folders dropped from the file manager.

#include "grid/widgets/TilvaneWindow.h"

#include "core/Paths.h"
#include "gridrecord/DigitisingFiles.h"
#include "gridrecord/GridLoad.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

namespace {

// Adds `path` unless the list names that file already (letter case counts here).
void addOnce(QStringList* list, const QString& path)
{
    // The first spelling of a path stays and the list keeps the order of first appearance, which
    // dropEvent uses when it selects the last grid.
    for (const QString& known : std::as_const(*list))
        if (core::samePath(known, path))
            return;
    list->append(path);
}

}  // namespace

// Empties the record list together with everything that points into it by position. An index left
// over from the old list would name a wrong or absent record, so -1 stands for none, and the table
// and views are redrawn only after the reset.
void TilvaneWindow::clearGridRecords()
{
    m_records.clear();
    m_currentIndex = -1;
    for (int& index : m_viewRecordIndex)
        index = -1;
    m_shownRecordIndices.clear();
    refreshGridTable();
    if (m_removeGridsButton)
        m_removeGridsButton->setEnabled(false);
    showEmptyViews();
}

namespace {

bool isViewpointFile(const QFileInfo& info)
{
    // A folder named "a.tvw" does not count, while a file named "A.TVW" does.
    return info.isFile() && info.suffix().compare(QLatin1String("tvw"), Qt::CaseInsensitive) == 0;
}

// Folders count only where the window takes them (polygon files go to the Digitising panel).
bool acceptableDropUrl(const QUrl& url, bool folders)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    return (info.isDir() && folders) || isViewpointFile(info)
           || (info.isFile() && TilvaneWindow::acceptedDropPaths(info.absoluteFilePath()));
}

bool anyAcceptable(const QMimeData* mime, bool folders)
{
    if (!mime || !mime->hasUrls())
        return false;
    const QList<QUrl> urls = mime->urls();
    // One usable item is enough for the whole drop; dropEvent then skips the others one by one.
    return std::any_of(urls.cbegin(), urls.cend(), [folders](const QUrl& u) { return acceptableDropUrl(u, folders); });
}

// The first polygon file among the drop (GeoPackage, TAB, Shapefile, DXF or subset JSON).
QString droppedDigitisingFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls()) {
        // A URL that is not local becomes an empty path, which is not a file and so fails the next
        // test.
        const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : QString());
        if (info.isFile() && grid::isDigitisingFilePath(info.absoluteFilePath()))
            return info.absoluteFilePath();
    }
    return {};
}

}  // namespace

// Applies the same two tests as dropEvent, so the cursor promises only what the drop will look at.
// Change them together. Polygon files count only while the Digitising panel exists.
void TilvaneWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_digitisingPanel && !droppedDigitisingFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
        return;
    }
    if (!anyAcceptable(event->mimeData(), m_options.acceptFolderDrops)) {
        QMainWindow::dragEnterEvent(event);
        return;
    }
    event->acceptProposedAction();
}

void TilvaneWindow::dropEvent(QDropEvent* event)
{
    // Polygons are dealt with first, and a mixed drop carries on: a polygon file with a grid loads
    // both, a polygon file alone stops at the return below. Only the first polygon file is taken.
    // Its path goes into the member first because the reload reads it from there.
    const QString polygonFile = m_digitisingPanel ? droppedDigitisingFile(event->mimeData()) : QString();
    if (!polygonFile.isEmpty()) {
        event->acceptProposedAction();
        m_digitisingLastSavedPath = polygonFile;
        setSettingValue(QStringLiteral("tilvane/digitisingLastSavedPath"), polygonFile);
        reloadDigitisingData();
        if (!anyAcceptable(event->mimeData(), m_options.acceptFolderDrops))
            return;
    }
    if (!anyAcceptable(event->mimeData(), m_options.acceptFolderDrops)) {
        QMainWindow::dropEvent(event);
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    bool viewpointLoaded = false;
    for (const QUrl& url : urls) {
        // The load stands left of the || so that it runs for every viewpoint file; the other way
        // round, one success would skip the rest.
        if (url.isLocalFile() && isViewpointFile(QFileInfo(url.toLocalFile())))
            viewpointLoaded = loadViewpointFile(url.toLocalFile(), true) || viewpointLoaded;
    }
    const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
    bool folderSeen = false;
    int gridCount = 0;
    // A pass for counting only, since the next loop must know from its first item whether this is
    // a single grid.
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        folderSeen = folderSeen || (info.isDir() && m_options.acceptFolderDrops);
        if (info.isFile() && acceptedDropPaths(info.absoluteFilePath()))
            ++gridCount;
    }
    // In working folder mode without Ctrl, one grid file alone is opened by itself. Two grid
    // files, or a grid with an accepted folder, go by folder instead.
    const bool singleGrid = !ctrl && m_options.workingFolderMode && !folderSeen && gridCount == 1;

    QStringList folders;
    QStringList grids;
    bool folderDropped = false;
    int current = -1;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.isDir()) {
            if (m_options.acceptFolderDrops) {
                folderDropped = true;
                addOnce(&folders, QDir::cleanPath(info.absoluteFilePath()));
            }
            continue;
        }
        if (!info.isFile() || !acceptedDropPaths(info.absoluteFilePath()))
            continue;
        const QString grid = gridPathForInput(info.absoluteFilePath());
        if (grid.isEmpty())
            continue;
        addOnce(&grids, grid);
        // Here a file stands for its folder and no record is made yet: two grids from /d leave the
        // one entry /d. The grid itself is looked up once the folders are open.
        if (m_options.workingFolderMode && !ctrl && !singleGrid) {
            addOnce(&folders, QDir::cleanPath(QFileInfo(grid).absolutePath()));
            continue;
        }
        // A grid already in the list is reused, not added twice. With several, the last one
        // handled becomes current.
        current = indexOfGridPath(grid);
        if (current < 0)
            current = addGridRecord(grid::initialiseRecordForPath(grid, defaultHistogramEqualized()), false);
    }

    const auto openFolders = [&] {
        for (const QString& folder : std::as_const(folders))
            openWorkingFolder(folder, QString(), true);
    };
    // Ctrl adds to the present list, so nothing is cleared. Hidden records are shown again if the
    // drop names them or the folder directly holding them; dropping /d does not reveal a record in
    // /d/sub.
    if (ctrl) {
        if (!folders.isEmpty()) {
            openFolders();
            if (current < 0 && !m_records.isEmpty())
                current = 0;
        }
        bool changed = false;
        for (int i = 0; i < m_records.size(); ++i) {
            if (m_records[i].visible)
                continue;
            const QString folder = QDir::cleanPath(QFileInfo(m_records[i].path).absolutePath());
            const bool dropped =
                std::any_of(grids.cbegin(), grids.cend(), [&](const QString& g) { return core::samePath(g, m_records[i].path); })
                || std::any_of(folders.cbegin(), folders.cend(),
                               [&](const QString& f) { return core::samePath(f, folder); });
            if (dropped) {
                setRecordVisible(i, true);
                changed = true;
            }
        }
        if (changed)
            refreshGridTable();
    } else if (m_options.workingFolderMode && !singleGrid && !folders.isEmpty()) {
        const QString working = QDir::cleanPath(m_startFolder.trimmed());
        // The list is kept only when the files all come from the one folder already open. With /d
        // open, files from /d keep it, while files from /e, files from two folders, or /d dropped
        // as a folder start a new list.
        if (folderDropped || folders.size() > 1 || m_startFolder.trimmed().isEmpty()
            || !core::samePath(working, folders.first()))
            clearGridRecords();
        openFolders();
        // The position is looked up after opening, because clearing and loading change the
        // indices. If the last grid is not found, the first record is taken.
        const int last = grids.isEmpty() ? -1 : indexOfGridPath(grids.last());
        if (last >= 0)
            current = last;
        else if (current < 0 && !m_records.isEmpty())
            current = 0;
    }

    // No grid came out of the drop. A loaded viewpoint still makes it a success; otherwise the
    // base class decides.
    if (current < 0) {
        if (viewpointLoaded)
            event->acceptProposedAction();
        else
            QMainWindow::dropEvent(event);
        return;
    }
    setCurrentGridIndex(current);
    saveGridRecordsToSettings();
    event->acceptProposedAction();
}
