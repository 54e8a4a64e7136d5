/*
 * Saves the map's visible rectangle to a viewpoint file, restores it from one, and keeps a history
 * of such files in the settings and in a menu. currentViewBounds supplies the rectangle to save,
 * from a live view if there is one and otherwise from a rectangle still waiting to be applied.
 * Loading zooms the views and stores the rectangle in the current record. Both ways end in
 * rememberViewpoint, which keeps history, last path, settings and menu in step.
 */
#include "grid/widgets/TilvaneWindow.h"

#include "grid/Viewpoint.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/FileDialogs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include "platform/SafeWrite.h"
#include <QStatusBar>
#include <QTimer>

#include <cmath>

namespace {

const QString kViewpointHistoryKey = QStringLiteral("tilvane/viewpoint/history");
const QString kViewpointLastPathKey = QStringLiteral("tilvane/viewpoint/lastPath");
constexpr int kViewpointStatusMs = 3000;

// A side that is NaN fails the comparisons too, so such a rectangle is refused like an empty one.
bool usableViewRect(const QRectF& r)
{
    return r.isValid() && r.width() > 0 && r.height() > 0;
}

// A hidden or empty view may still hold an old rectangle, so it has no say.
bool viewCounts(const heatmap::PlanMapRasterWidget* view)
{
    return view && view->isVisible() && view->hasContent();
}

}  // namespace

// The first usable rectangle wins: the active view, the main view, the other views in order, then
// one waiting for the view sync, and last one that is just being loaded. Returns nullopt when none
// qualifies.
std::optional<QRectF> TilvaneWindow::currentViewBounds() const
{
    const auto rectOf = [](const heatmap::PlanMapRasterWidget* view) -> std::optional<QRectF> {
        if (!viewCounts(view))
            return std::nullopt;
        // Normalised before the test, because a rectangle with a negative width or height would
        // otherwise count as invalid.
        const QRectF r = view->viewRect().normalized();
        return usableViewRect(r) ? std::optional<QRectF>(r) : std::nullopt;
    };
    if (const auto r = rectOf(m_activeView.data()))
        return r;
    if (const auto r = rectOf(m_mapView))
        return r;
    for (const heatmap::PlanMapRasterWidget* view : m_mapViews) {
        if (view == m_mapView)
            continue;
        if (const auto r = rectOf(view))
            return r;
    }
    if (m_viewRectPending && usableViewRect(m_viewRect.normalized()))
        return m_viewRect.normalized();
    if (m_pendingViewpoint && usableViewRect(*m_pendingViewpoint))
        return m_pendingViewpoint;
    return std::nullopt;
}

// Tries the folder of the current grid's file, then the configured start folder, then the project
// folder unless the settings scope is 1, and last the process's working directory. An in-memory
// grid has no existing file behind its path and falls through to the later choices.
QString TilvaneWindow::viewpointDialogDirectory() const
{
    if (m_currentIndex >= 0 && m_currentIndex < m_records.size()) {
        const QFileInfo file(m_records[m_currentIndex].path);
        if (!m_records[m_currentIndex].path.isEmpty() && file.exists() && file.absoluteDir().exists())
            return file.absolutePath();
    }
    QString folder = m_startFolder.trimmed().isEmpty() ? QString() : QDir::cleanPath(m_startFolder.trimmed());
    if (folder.isEmpty() && m_options.settingsScope != 1)
        folder = settings::AppSettings::instance().startupProjectPath().trimmed();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::currentPath();
}

namespace {

// The last viewpoint's folder is preferred only while that file still exists.
QString viewpointStartFolder(const QString& lastPath, const QString& fallback)
{
    const QFileInfo last(lastPath);
    if (!lastPath.isEmpty() && last.exists() && last.absoluteDir().exists())
        return last.absolutePath();
    return fallback;
}

}  // namespace

void TilvaneWindow::handleSaveViewpoint()
{
    const QString title = tr("Save viewpoint");
    // Asked before the dialog, so nobody picks a name in vain. writeViewpointFile asks again,
    // since the views may have changed while the dialog was open.
    if (!currentViewBounds()) {
        QMessageBox::information(this, title, tr("No active map view bounds are available to save."));
        return;
    }
    const QString folder = viewpointStartFolder(m_lastViewpointPath, viewpointDialogDirectory());
    // A stamp in UTC keeps the suggested names in time order across a change of the local clock.
    const QString suggested =
        QStringLiteral("viewpoint-%1.tvw").arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss")));
    QString path = ui::filedialogs::getSaveFileNameNative(this, title, QDir(folder).filePath(suggested),
                                             tr("Tilvane Viewpoint (*.tvw);;JSON files (*.json);;All files (*.*)"))
                       .trimmed();
    if (path.isEmpty())
        return;
    // "north" becomes "north.tvw", while "north.json" stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".tvw");
    QString error;
    if (!writeViewpointFile(path, &error)) {
        QMessageBox::warning(this, title, error.isEmpty() ? tr("Unable to save viewpoint file.") : error);
        return;
    }
    rememberViewpoint(path);
    statusBar()->showMessage(tr("Saved viewpoint: %1").arg(QDir::toNativeSeparators(path)), kViewpointStatusMs);
}

// Writes the current bounds with the start folder and two overlay switches. Returns false with a
// reason in `error`, which may be null.
bool TilvaneWindow::writeViewpointFile(const QString& path, QString* error)
{
    QString local;
    // `message` has a target even without `error`, so the code below can assign to it freely. It
    // is emptied first and thus stays empty on success.
    QString& message = error ? *error : local;
    message.clear();
    const std::optional<QRectF> bounds = currentViewBounds();
    if (!bounds) {
        message = tr("No active map view bounds are available to save.");
        return false;
    }
    if (!usableViewRect(bounds->normalized())) {
        message = tr("Current map bounds are invalid.");
        return false;
    }
    grid::ViewpointContent content;
    content.bounds = bounds->normalized();
    content.startupDirectory = m_startFolder;
    content.showGrid = m_showGridOverlay;
    content.showCurrentViewExtent = m_showCurrentViewExtentOverlay;
    content.savedAtUtc = QDateTime::currentDateTimeUtc();
    const QByteArray bytes = grid::viewpointJson(content);
    // A save file: a failed write leaves an earlier viewpoint whole.
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        message = tr("Unable to open file for writing: %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // The order matters: after a short write the condition is already true, so commit() is not
    // called and the write is cancelled.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        file.cancelWriting();
        message = tr("Failed to write complete viewpoint data to: %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

void TilvaneWindow::handleLoadViewpoint()
{
    const QString folder = viewpointStartFolder(m_lastViewpointPath, viewpointDialogDirectory());
    const QString path = ui::filedialogs::getOpenFileNameNative(this, tr("Load viewpoint"), folder,
                                                   tr("Tilvane Viewpoint (*.tvw *.json);;All files (*.*)"));
    if (!path.trimmed().isEmpty())
        loadViewpointFile(path, true);
}

// Returns false before the window's state is touched when the file is missing, cannot be opened or
// gives no bounds. With `showErrors` off such a failure stays silent.
bool TilvaneWindow::loadViewpointFile(const QString& path, bool showErrors)
{
    const auto fail = [&](const QString& message) {
        if (showErrors)
            QMessageBox::warning(this, tr("Load viewpoint"), message);
        return false;
    };
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return fail(tr("Viewpoint file not found: %1").arg(QDir::toNativeSeparators(path)));
    // The history keeps the absolute path, which still holds if the working directory changes
    // later.
    const QString absolute = info.absoluteFilePath();
    QFile file(absolute);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(tr("Unable to open viewpoint file: %1").arg(QDir::toNativeSeparators(absolute)));
    const grid::ViewpointBounds parsed = grid::parseViewpointBounds(file.readAll());
    if (!parsed.bounds)
        return fail(parsed.error);

    const QRectF rect = *parsed.bounds;
    // While the zoom is under way, currentViewBounds can fall back on this rectangle; it is
    // dropped as soon as the views have been set.
    m_pendingViewpoint = rect;
    QList<int> shown;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].visible && m_records[i].loaded && m_records[i].hasRenderableData())
            shown.append(i);
    }
    // The views get a target worked out from the rectangle and the extent of the visible, loaded
    // grids, while the record below keeps the rectangle as read. Passing no excepted view also
    // drops a waiting view sync, which could otherwise move the views away again.
    zoomToRect(grid::viewpointTarget(rect, combinedRecordExtent(shown)), nullptr, true);
    m_pendingViewpoint.reset();
    if (m_currentIndex >= 0 && m_currentIndex < m_records.size()) {
        m_records[m_currentIndex].viewRect = rect;
        m_records[m_currentIndex].viewStateValid = true;
        // Starting the timer again restarts its 250 ms, so a burst of view changes leads to one
        // timeout.
        if (m_recordSaveTimer)
            m_recordSaveTimer->start(250);
    }
    rememberViewpoint(absolute);
    statusBar()->showMessage(tr("Loaded viewpoint: %1").arg(QDir::toNativeSeparators(absolute)), kViewpointStatusMs);
    return true;
}

void TilvaneWindow::rememberViewpoint(const QString& path)
{
    if (path.trimmed().isEmpty())
        return;
    m_viewpointHistory = grid::historyWithViewpoint(m_viewpointHistory, path);
    // first() must not be called on an empty list; a blank path has already been turned away
    // above.
    m_lastViewpointPath = m_viewpointHistory.first();
    setSettingValue(kViewpointHistoryKey, m_viewpointHistory);
    setSettingValue(kViewpointLastPathKey, m_lastViewpointPath);
    buildRecentViewpointsMenu();
}

// Reads the history and last path back from the settings. With no last path stored, the head of
// the history takes its place.
void TilvaneWindow::refreshRecentViewpoints()
{
    m_viewpointHistory = grid::cleanedViewpointHistory(settingValue(kViewpointHistoryKey).toStringList());
    m_lastViewpointPath = settingValue(kViewpointLastPathKey).toString().trimmed();
    if (m_lastViewpointPath.isEmpty() && !m_viewpointHistory.isEmpty())
        m_lastViewpointPath = m_viewpointHistory.first();
    buildRecentViewpointsMenu();
}

void TilvaneWindow::buildRecentViewpointsMenu()
{
    if (!m_historyMenu)
        return;
    m_historyMenu->clear();
    if (m_viewpointHistory.isEmpty()) {
        m_historyMenu->addAction(tr("No recent viewpoints"))->setEnabled(false);
        return;
    }
    // A file that has disappeared stays listed and is marked as missing; choosing it leads to the
    // "not found" message of loadViewpointFile.
    for (const QString& path : std::as_const(m_viewpointHistory)) {
        const QFileInfo info(path);
        QAction* action = m_historyMenu->addAction(info.exists() ? info.fileName()
                                                                 : tr("%1 (missing)").arg(info.fileName()));
        action->setToolTip(QDir::toNativeSeparators(path));
        // The path is captured by value, because loading a viewpoint replaces the history list it
        // was read from.
        connect(action, &QAction::triggered, this, [this, path] {
            if (!path.trimmed().isEmpty())
                loadViewpointFile(path, true);
        });
    }
}
