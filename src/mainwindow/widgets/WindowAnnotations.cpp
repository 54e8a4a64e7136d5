// Point annotations on the sections: the annotation GeoPackage opened for writing on demand, the
// in-memory store the views read, the per-line section lists, editing with undo by line
// snapshots, placement and moves on the sections, and the map overlays.
#include "mainwindow/widgets/WindowAnnotations.h"

#include "mainwindow/widgets/WindowDigitising.h"

#include "core/CdiValues.h"
#include "core/DataModel.h"
#include "core/Line.h"
#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "digitising/AnnotationStore.h"
#include "digitising/AutoPick.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "import/EpsgCode.h"
#include "mainwindow/commands/AnnotationCommands.h"
#include "mainwindow/widgets/LineContextMapView.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/commands/ViewWindows.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "views/widgets/PlanMapWindow.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

// The fallback of annotationPointsColour() when the types table is absent, has no Points row, or
// holds no valid colour in that row.
const QColor kDefaultPointsColour(QStringLiteral("#f97316"));

QString orUnknown(const QString& error)
{
    return error.isEmpty() ? MainWindow::tr("Unknown error") : error;
}

// Serves two waits: the interval of the timer that reads a locked file again, and the time during
// which ensureAnnotationRuntime() refuses a new write attempt after one met a lock.
constexpr int kLockRetryMs = 2000;
constexpr int kLockedEditStatusMs = 10000;

// showEditFailure() recognises a lock by comparing an error with this exact text, so a lock
// message has to be built here and passed on unchanged. Adding a prefix on the way would make it
// look like an ordinary failure.
QString lockedText(const QString& path)
{
    return MainWindow::tr("Annotations locked by another program: %1. Read again once released; nothing is "
                          "written meanwhile.")
        .arg(QFileInfo(path).fileName());
}

QString lineEditText(const QLineEdit* edit)
{
    return edit ? edit->text().trimmed() : QString();
}

}  // namespace

WindowAnnotations::WindowAnnotations(WindowDigitising& digitising) : m_digitising(digitising) {}
// A close may still be running on a worker thread. Waiting here lets it finish writing to the file
// before this object is gone, because destroying a QFuture does not wait for its task.
WindowAnnotations::~WindowAnnotations()
{
    waitForClosedRuntime();
}

// ----------------------------------------------------------------------------------------------
// The file and the store

QString WindowAnnotations::annotationGeoPackagePath() const
{
    if (!m_window)
        return annotationGeoPackageFilePath(QString(), QString(), QString());
    return m_window->commandModules().annotationCommands().annotationGeoPackagePath();
}

// Gets the write connection ready and is called before each read or write through
// m_annotationRuntime. With createIfMissing false, a file that does not exist is an error and
// nothing is created; placing a point and restoring a snapshot pass true. The tests run from cheap
// to costly: file presence, known locks, coordinate reference, then the open itself. On failure
// the text goes to error if the caller gave one, and the runtime object stays allocated for the
// next attempt.
bool WindowAnnotations::ensureAnnotationRuntime(bool createIfMissing, QString* error)
{
    if (error)
        error->clear();
    if (!m_annotationRuntime) {
        // The file is opened for writing again only once the last connection is closed.
        waitForClosedRuntime();
        m_annotationRuntime = std::make_shared<core::AnnotationRuntime>();
    }
    const QString path = annotationGeoPackagePath();
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Comes before the coordinate reference is looked at, so a mere edit or snapshot on a project
    // without annotations does not bring up the request for a reference.
    if (!createIfMissing && !QFileInfo::exists(path))
        return fail(MainWindow::tr("Annotation GeoPackage does not exist yet: %1").arg(QDir::toNativeSeparators(path)));
    // Opening it for writing would wait on the other program's lock; nothing is written meanwhile.
    if (m_annotationStore && m_annotationStore->isLockedByAnotherProgram()
        && core::samePath(m_annotationStore->path(), path))
        return fail(lockedText(path));
    // A lock met while writing is remembered for kLockRetryMs. If it was seen at 0 ms, a call at
    // 500 ms is refused without touching the file, and a call at 2500 ms tries again. The path is
    // compared too, so a lock on one file does not hold up another.
    if (m_writeLockSeen.isValid() && m_writeLockSeen.elapsed() < kLockRetryMs && core::samePath(m_writeLockPath, path))
        return fail(lockedText(path));
    if (!m_window)
        return fail(MainWindow::tr("A valid project EPSG coordinate reference is required for annotations."));
    QString crs = m_window->titleStatus().projectCoordinateReference().trimmed();
    // Only a call that may create the file asks for a missing reference. The value is read again
    // afterwards and tested once more below, since the choice may have been cancelled or left
    // without a usable EPSG code.
    if (!qirdata::parseEpsgCode(crs) && createIfMissing) {
        m_window->titleStatus().chooseProjectCoordinateReference();
        crs = m_window->titleStatus().projectCoordinateReference().trimmed();
    }
    if (!qirdata::parseEpsgCode(crs))
        return fail(MainWindow::tr("A valid project EPSG coordinate reference is required for annotations."));
    if (m_annotationRuntime->open(path, crs, error))
        return true;
    return fail(editFailure(error ? *error : QString()));
}

// Turns the error of a failed runtime call into the text to show. If the runtime reports a lock,
// the path and time are noted, which starts the refusal period in ensureAnnotationRuntime(), and
// the lock text replaces the error. Other errors come back unchanged. Call it right after the
// failing operation, while the runtime still reports that operation's state.
QString WindowAnnotations::editFailure(const QString& error)
{
    if (!m_annotationRuntime || !m_annotationRuntime->isLockedByAnotherProgram())
        return error;
    m_writeLockPath = annotationGeoPackagePath();
    m_writeLockSeen.start();
    return lockedText(m_writeLockPath);
}

// format must hold one %1, which takes the error. A lock message is shown as it stands and for
// kLockedEditStatusMs, ignoring both format and timeoutMs, because it already names the file and
// says what happens next.
void WindowAnnotations::showEditFailure(const QString& format, const QString& error, int timeoutMs)
{
    if (error == lockedText(annotationGeoPackagePath()))
        m_digitising.showStatus(error, kLockedEditStatusMs);
    else
        m_digitising.showStatus(format.arg(orUnknown(error)), timeoutMs);
}

void WindowAnnotations::closeAnnotationRuntime()
{
    if (!m_annotationRuntime)
        return;
    // The close folds the write-ahead log back into the file: after a long session that waits on
    // the disk, and on other programs still reading the file, so the window only lets go of it.
    std::shared_ptr<core::AnnotationRuntime> runtime = std::move(m_annotationRuntime);
    m_annotationRuntime.reset();
    // Only one close runs at a time. Assigning a new future over an unfinished one would lose
    // track of the earlier close, and waitForClosedRuntime() could then return while that
    // connection is still open.
    waitForClosedRuntime();
    // The lambda holds its own shared_ptr, so the runtime lives until close() has returned even
    // though the member was already let go.
    m_closingRuntime = QtConcurrent::run([runtime] { runtime->close(); });
}

// Blocks the calling thread until the last background close ends. When none was ever started the
// future is default-constructed and counts as finished, so the call returns at once.
void WindowAnnotations::waitForClosedRuntime()
{
    m_closingRuntime.waitForFinished();
}

// Translates a line path of the dataset into the key under which its annotations are stored. The
// position in linePaths() is used as the index into lines, so the two lists must keep the same
// order; the bounds test covers a path list longer than the line list. An unknown path or a
// missing model gives an empty key, which loadSectionAnnotations() and placeAnnotationAt() refuse.
QString WindowAnnotations::resolveLineKey(const QString& linePath) const
{
    const core::DataModel* model = m_window ? m_window->dataModel() : nullptr;
    if (!model || linePath.isEmpty())
        return {};
    const qsizetype i = model->dataset().linePaths().indexOf(linePath);
    if (i < 0 || i >= model->dataset().lines.size())
        return {};
    // The record holds the identifier and name whether or not its stations are in memory.
    return core::digitising::resolveLineKey(&model->dataset().lines.at(i), linePath).trimmed();
}

// Fills the in-memory store from the file and creates the store on first use. A true result does
// not prove that a file was read: with no project folder and no active line belonging to the
// dataset it returns true and leaves the store as it is. A false result means no window, a locked
// file or a failed read. forceReload is passed on to the store; it is set after edits and by the
// lock retry.
bool WindowAnnotations::ensureAnnotationStoreLoaded(bool forceReload)
{
    if (!m_window)
        return false;
    if (!m_annotationStore) {
        // The window is the QObject parent and so deletes the store. It is also the context of the
        // connection, which ends when the window is destroyed.
        m_annotationStore = new core::AnnotationStore(m_window);
        QObject::connect(m_annotationStore, &core::AnnotationStore::changed, m_window,
                         [this] { handleAnnotationStoreChanged(); });
    }
    if (m_window->project().loadedProjectFolder().trimmed().isEmpty()) {
        // Without a project the file lies beside the active line, which must be one of the dataset's.
        const QString active = windowhelpers::store().activeLine();
        const core::DataModel* model = m_window->dataModel();
        if (active.trimmed().isEmpty() || !model || !model->dataset().linePaths().contains(active))
            return true;
    }
    // While another program holds the file, only the retry reads it.
    if (m_annotationStore->isLockedByAnotherProgram() && !m_retryingLock
        && core::samePath(m_annotationStore->path(), annotationGeoPackagePath()))
        return false;
    QString error;
    if (m_annotationStore->loadFromGeoPackage(annotationGeoPackagePath(), &error, forceReload, m_annotationRuntime.get())) {
        // Forgetting the last warning means that the same error is logged again if it returns
        // after a successful read.
        m_warnedReadFailure.clear();
        return true;
    }
    if (m_annotationStore->isLockedByAnotherProgram()) {
        waitForAnnotationLock();
        return false;
    }
    // An error is logged when it differs from the previous one, so repeated refreshes do not fill
    // the log with one message. The status text below is shown on each failure.
    if (error != m_warnedReadFailure)
        qWarning().noquote() << "[AnnotationStore]" << error;
    m_warnedReadFailure = error;
    m_digitising.showStatus(MainWindow::tr("Annotation loading failed: %1").arg(error), 5000);
    return false;
}

// Entered when a read finds the file locked. The timer is created once, as a child of the window,
// and repeats until retryLockedAnnotations() stops it. It is started only while idle, because
// start() on a running QTimer begins its interval anew.
void WindowAnnotations::waitForAnnotationLock()
{
    m_digitising.showStatus(lockedText(m_annotationStore->path()), 0);
    if (!m_lockRetry) {
        m_lockRetry = new QTimer(m_window);
        m_lockRetry->setInterval(kLockRetryMs);
        QObject::connect(m_lockRetry, &QTimer::timeout, m_window, [this] { retryLockedAnnotations(); });
    }
    if (!m_lockRetry->isActive())
        m_lockRetry->start();
}

// One tick of the lock timer. There are three outcomes: still locked, so the timer goes on; read,
// so the timer stops and maps and sections are redrawn; failed for another reason, so the timer
// stops and ensureAnnotationStoreLoaded() has already reported the error. The first test ends the
// timer when the lock has gone by another route, such as a cleared store.
void WindowAnnotations::retryLockedAnnotations()
{
    if (!m_annotationStore || !m_annotationStore->isLockedByAnotherProgram()) {
        m_lockRetry->stop();
        return;
    }
    // Set for this one call and cleared straight after it, so that other callers keep being turned
    // away while the file is locked.
    m_retryingLock = true;
    const bool read = ensureAnnotationStoreLoaded(true);
    m_retryingLock = false;
    if (m_annotationStore->isLockedByAnotherProgram())
        return;
    m_lockRetry->stop();
    if (read) {
        m_digitising.showStatus(MainWindow::tr("Annotations read from %1")
                                    .arg(QFileInfo(m_annotationStore->path()).fileName()),
                                5000);
        refreshAnnotationOverlays(true);
        m_digitising.refreshDigitisingOverlays(false);
    }
}

// The section lists were copied from the store's former content, so they are dropped and filled
// again per line by loadSectionAnnotations(). The overlays are refreshed with false, so a change
// signal does not begin another read of the file from inside its own handler.
void WindowAnnotations::handleAnnotationStoreChanged()
{
    clearLoadedAnnotations();
    refillRecentAnnotationProperties();
    refreshAnnotationOverlays(false);
}

// The points and the set of loaded lines must be emptied together. With the set left filled,
// loadSectionAnnotations() would take the lines as loaded and their sections would stay empty.
void WindowAnnotations::clearLoadedAnnotations()
{
    m_sectionAnnotations.clear();
    m_loadedSectionLines.clear();
}

// Copies one line's points from the store into m_sectionAnnotations, once per line path. The path
// identifies the section on screen and the key identifies the line in the file; a blank one of
// either stops the copy. Calling it again for a loaded line does nothing.
void WindowAnnotations::loadSectionAnnotations(const QString& linePath, const QString& lineKey)
{
    // The loaded set is tested after the store, not before: a read that signals a change empties
    // the set, and the line must then be copied again.
    if (linePath.trimmed().isEmpty() || lineKey.trimmed().isEmpty() || !ensureAnnotationStoreLoaded(false)
        || m_loadedSectionLines.contains(linePath))
        return;
    for (const core::AnnotationStore::Annotation& a : m_annotationStore->pointsForLine(lineKey)) {
        // A point without a finite station and RL has no place on a section. It stays in the
        // store, so its map position still reaches the overlays.
        if (!std::isfinite(a.station) || !std::isfinite(a.rl))
            continue;
        m_sectionAnnotations.append(SectionAnnotation{a.fid, linePath, a.station, a.rl, a.position.x(), a.position.y(),
                                                      a.label, a.kind, a.description, a.linkGroup, a.linkOrder});
    }
    // A line without points is marked as well, so it is not looked up again at each redraw.
    m_loadedSectionLines.insert(linePath);
}

// Called after each successful write, so that the store, the section lists and the drawing match
// the file. If the forced read fails it returns early and leaves the selection and lists alone.
// Callers that want a new or moved point to stay selected set the selection before the call.
void WindowAnnotations::reloadLineAnnotations(const QString& linePath, const QString& lineKey)
{
    if (!ensureAnnotationStoreLoaded(true))
        return;
    loadSectionAnnotations(linePath, lineKey);
    m_digitising.refreshDigitisingOverlays(false);
    QSet<qint64> present;
    for (const SectionAnnotation& a : std::as_const(m_sectionAnnotations))
        if (a.linePath == linePath)
            present.insert(a.fid);
    // Drops selected FIDs that the line no longer has, so a later edit or delete does not address
    // a point that is gone.
    m_selectedAnnotationFids.intersect(present);
    if (!present.contains(m_selectedAnnotationFid))
        m_selectedAnnotationFid = -1;
    refreshAnnotationOverlays(false);
    updateAnnotationActionStates();
}

// Acts when the path has moved to another file, for example with another project. If the store
// already shows the current path, the undo history, the selection and the open connection are all
// kept.
void WindowAnnotations::handleAnnotationFileChanged()
{
    if (m_annotationStore && core::samePath(m_annotationStore->path(), annotationGeoPackagePath()))
        return;
    resetAnnotationRuntime(false);
    ensureAnnotationStoreLoaded(false);
    refreshAnnotationOverlays(true);
    m_digitising.refreshDigitisingOverlays(false);
}

// Lets go of the write connection and the selection but keeps the loaded points and the undo
// history, unlike resetAnnotationRuntime(). The next edit opens a new connection through
// ensureAnnotationRuntime().
void WindowAnnotations::closeAnnotationStore()
{
    closeAnnotationRuntime();
    m_selectedAnnotationFid = -1;
    m_selectedAnnotationFids.clear();
    updateAnnotationActionStates();
}

void WindowAnnotations::resetAnnotationRuntime(bool keepStore)
{
    closeAnnotationRuntime();
    m_selectedAnnotationFid = -1;
    m_selectedAnnotationFids.clear();
    m_editedAnnotationLine = {};
    clearLoadedAnnotations();
    if (m_annotationStore)
        m_annotationStore->clear(keepStore);
    // Undo entries name a line but no file, and restoring one writes to whatever path is current.
    // Kept beyond a change of file, they would put points of the former file into the new one.
    m_annotationUndo.clear();
    m_annotationRedo.clear();
    refreshAnnotationOverlays(false);
    updateAnnotationActionStates();
}

void WindowAnnotations::beginAnnotationEditing(const QString& lineKey, const QString& label)
{
    (void)label;
    // The panel hands the active line's path: the line new points go to until a section is clicked.
    ensureAnnotationStoreLoaded(false);
    // A line already chosen by a click on a section is kept; the active line is taken only while
    // there is none.
    if (!lineKey.isEmpty() && m_editedAnnotationLine.first.isEmpty())
        setEditedAnnotationLine(lineKey, resolveLineKey(lineKey));
    m_digitising.refreshDigitisingOverlays(false);
}

// The pair says which line the selected FIDs belong to. applyAnnotationEdits() and
// deleteSelectedAnnotations() take the path for their snapshots from here, so it has to change
// together with the selection.
void WindowAnnotations::setEditedAnnotationLine(const QString& linePath, const QString& lineKey)
{
    m_editedAnnotationLine = {linePath, lineKey};
}

// ----------------------------------------------------------------------------------------------
// Style, colour, Recent list, overlays, button states

double WindowAnnotations::annotationSnapTolerance() const
{
    const RightColumn* c = m_window ? m_window->controlColumns().right().rightColumn() : nullptr;
    const double value = c && c->annotationSnap ? c->annotationSnap->value(0.0)
                                                : (m_window ? m_window->controlColumns().right().annotationStyle().snapTolerance : 12.0);
    // The floor keeps a zero or negative entry from becoming a zero tolerance, by which
    // nearestAnnotation() would divide.
    return std::max(value, 1e-4);
}

// Looks for the first row whose third column reads Points, in any letter case. In its swatch cell
// the UserRole colour wins, and the DecorationRole colour is used when the former is invalid. That
// row settles the matter: if neither is valid, later rows are not searched and the default is
// returned.
QColor WindowAnnotations::annotationPointsColour() const
{
    const RightColumn* c = m_window ? m_window->controlColumns().right().rightColumn() : nullptr;
    const QTableWidget* table = c ? c->annotationTypes : nullptr;
    for (int row = 0; table && row < table->rowCount(); ++row) {
        const QTableWidgetItem* name = table->item(row, 2);
        if (!name || name->text().trimmed().compare(QLatin1String("Points"), Qt::CaseInsensitive) != 0)
            continue;
        const QTableWidgetItem* swatch = table->item(row, 1);
        if (!swatch)
            break;
        QColor colour = swatch->data(Qt::UserRole).value<QColor>();
        if (!colour.isValid())
            colour = swatch->data(Qt::DecorationRole).value<QColor>();
        if (colour.isValid())
            return colour;
        break;
    }
    return kDefaultPointsColour;
}

void WindowAnnotations::refillRecentAnnotationProperties()
{
    const RightColumn* c = m_window ? m_window->controlColumns().right().rightColumn() : nullptr;
    QComboBox* combo = c ? c->annotationRecent : nullptr;
    if (!combo)
        return;
    // Clearing and refilling the box changes its current index. With signals blocked, that is not
    // taken for the user picking an entry.
    const QSignalBlocker blocker(combo);
    combo->clear();
    if (m_annotationStore) {
        for (const core::AnnotationStore::Annotation& a : m_annotationStore->recentProperties(10)) {
            QString text = a.label.isEmpty() ? MainWindow::tr("(No label)") : a.label;
            if (!a.kind.isEmpty())
                text += QStringLiteral(" - ") + a.kind;
            // The tooltip is HTML, so the text is escaped first and the line breaks are added
            // afterwards; the other way round the <br> tags would be escaped too. The pair \r\n
            // goes before the single \n, otherwise a stray \r would stay in front of each break.
            QString description = a.description.toHtmlEscaped();
            description.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
            description.replace(QLatin1Char('\n'), QLatin1String("<br>"));
            combo->addItem(text, QStringList{a.label, a.kind, a.description});
            combo->setItemData(combo->count() - 1,
                               MainWindow::tr("<b>Label:</b> %1<br><b>Kind:</b> %2<br><b>Description:</b> %3")
                                   .arg(a.label.toHtmlEscaped(), a.kind.toHtmlEscaped(), description),
                               Qt::ToolTipRole);
        }
    }
    combo->setCurrentIndex(-1);
    combo->setEnabled(m_digitising.annotationMode() && combo->count() > 0);
}

// Sends the same points, labels and links to the plan map, the grid window and the line context
// map, as far as each is visible. With none visible it returns before reading the file or building
// the lists. ensureLoaded is false where the store has just been read or has just changed. Without
// a store the lists stay empty, which clears the overlays.
void WindowAnnotations::refreshAnnotationOverlays(bool ensureLoaded)
{
    if (!m_window)
        return;
    ShellNeighbours& n = m_window->neighbours();
    const bool plan = n.views && n.views->planMapVisible();
    const bool context = n.maps && n.maps->lineContextMapVisible() && m_window->controlColumns().left().lineContextMap();
    GridView* gridWindow = n.views && n.views->gridWindowVisible() ? m_window->viewFeeds().tilvaneWindow() : nullptr;
    if (!plan && !context && !gridWindow)
        return;
    if (ensureLoaded)
        ensureAnnotationStoreLoaded(false);
    QList<QList<QPointF>> links;
    QList<QPointF> points;
    QStringList labels;
    if (m_annotationStore) {
        links = m_annotationStore->linkPolylines();
        const QList<core::AnnotationStore::Annotation>& all = m_annotationStore->annotations();
        points.reserve(all.size());
        labels.reserve(all.size());
        // Points and labels are matched by index, so both are appended in the same pass and none
        // is skipped.
        for (const core::AnnotationStore::Annotation& a : all) {
            points.append(a.position);
            labels.append(a.label);
        }
    }
    const double diameter = m_window->controlColumns().right().annotationStyle().nodeDiameter;
    QColor colour = annotationPointsColour();
    if (!colour.isValid())
        colour = kDefaultPointsColour;
    if (plan) {
        if (auto* view = qobject_cast<PlanMapWindowView*>(m_window->viewFeeds().planMapWindow())) {
            view->planMap()->setAnnotationPoints(points, labels);
            view->planMap()->setAnnotationLinks(links);
            view->planMap()->setAnnotationStyle(diameter, colour);
        }
    }
    if (gridWindow) {
        gridWindow->setAnnotationPoints(points, labels);
        gridWindow->setAnnotationLinks(links);
        gridWindow->setAnnotationStyle(diameter, colour);
    }
    if (context) {
        m_window->controlColumns().left().lineContextMap()->setAnnotationPoints(points, labels, diameter, colour);
        m_window->controlColumns().left().lineContextMap()->setAnnotationPaths(links);
    }
}

// Enables the buttons from the current mode, selection and history. Nothing here is updated by
// itself, so a method that changes the selection or either undo list calls this afterwards.
void WindowAnnotations::updateAnnotationActionStates()
{
    const RightColumn* c = m_window ? m_window->controlColumns().right().rightColumn() : nullptr;
    if (!c)
        return;
    const bool editing = m_digitising.annotationMode();
    const bool selection = m_selectedAnnotationFid >= 0 || !m_selectedAnnotationFids.isEmpty();
    if (c->annotationRecent)
        c->annotationRecent->setEnabled(editing && c->annotationRecent->count() > 0);
    if (c->annotationDelete)
        c->annotationDelete->setEnabled(editing && selection);
    if (c->annotationUndo)
        c->annotationUndo->setEnabled(editing && !m_annotationUndo.isEmpty());
    if (c->annotationRedo)
        c->annotationRedo->setEnabled(editing && !m_annotationRedo.isEmpty());
}

// ----------------------------------------------------------------------------------------------
// Selection and property edits

void WindowAnnotations::fillAnnotationEditors(const SectionAnnotation* a)
{
    const RightColumn* c = m_window ? m_window->controlColumns().right().rightColumn() : nullptr;
    if (!c)
        return;
    const auto set = [](QLineEdit* edit, const QString& text) {
        if (edit)
            edit->setText(text);
    };
    set(c->annotationLabel, a ? a->label : QString());
    set(c->annotationKind, a ? a->kind : QString());
    set(c->annotationLinkGroup, a ? a->linkGroup : QString());
    set(c->annotationLinkOrder, a && !a->linkGroup.isEmpty() ? QString::number(a->linkOrder) : QString());
    if (c->annotationDescription) {
        // setPlainText() emits textChanged, which would make filling the field look like typing.
        const QSignalBlocker blocker(c->annotationDescription);
        c->annotationDescription->setPlainText(a ? a->description : QString());
    }
}

// Measures each point of the line in units of the two tolerances, so that station and RL count
// alike although their scales differ. With tolerances 12 and 2, a point 6 away in station and 1 in
// RL gives 0.25 + 0.25 = 0.5 and is accepted; one 12 and 1 away gives 1 + 0.25 = 1.25 and is
// refused. The nearest point wins, the first in the list on a tie, and -1 means none lies within
// reach.
qint64 WindowAnnotations::nearestAnnotation(const QString& linePath, double station, double rl,
                                           double stationTolerance, double rlTolerance) const
{
    const double ts = std::max(stationTolerance, 1e-4);
    const double tr = std::max(rlTolerance, 1e-4);
    qint64 best = -1;
    double bestValue = 0.0;
    for (const SectionAnnotation& a : m_sectionAnnotations) {
        if (a.linePath != linePath)
            continue;
        const double ds = (a.station - station) / ts;
        const double dr = (a.rl - rl) / tr;
        const double value = ds * ds + dr * dr;
        if (best < 0 || value < bestValue) {
            best = a.fid;
            bestValue = value;
        }
    }
    return best >= 0 && bestValue <= 1.0 ? best : -1;
}

// A click on a section. In annotation mode the pending edits are saved first; in digitising mode
// the click goes to the digitising node instead. The clicked line then becomes the edited line,
// its points are loaded, and the nearest one within reach is selected. A click on empty space
// clears both the selection and the editors.
void WindowAnnotations::selectAnnotationAt(heatmap::CdiRasterWidget* raster, double station, double rl)
{
    int lineIndex = -1;
    const QString path = raster ? m_digitising.sectionLinePath(raster, &lineIndex) : QString();
    if (path.isEmpty() || lineIndex < 0)
        return;
    if (m_digitising.annotationMode()) {
        // The editors still hold text for the point selected before. It must be written before the
        // selection moves on, and if that fails the click is dropped so the typed text is not
        // lost.
        if (!applyAnnotationEdits())
            return;
    } else if (m_digitising.digitisingEditMode()) {
        m_digitising.selectDigitisingNode(path, m_digitising.activeSurfaceIndex(), station);
        return;
    }
    const QString key = resolveLineKey(path);
    setEditedAnnotationLine(path, key);
    loadSectionAnnotations(path, key);
    const RightColumn* c = m_window->controlColumns().right().rightColumn();
    const double stationTolerance =
        c && c->annotationSnap ? c->annotationSnap->value(0.0) : m_window->controlColumns().right().annotationStyle().snapTolerance;
    const double rlTolerance = sectionRlTolerance(raster->viewRect(), raster->height());
    m_selectedAnnotationFid = nearestAnnotation(path, station, rl, stationTolerance, rlTolerance);
    m_selectedAnnotationFids.clear();
    const SectionAnnotation* selected = nullptr;
    for (const SectionAnnotation& a : std::as_const(m_sectionAnnotations))
        if (a.fid == m_selectedAnnotationFid && a.linePath == path)
            selected = &a;
    if (selected)
        m_selectedAnnotationFids.insert(selected->fid);
    fillAnnotationEditors(selected);
    m_digitising.refreshDigitisingOverlays(false);
    if (selected)
        m_digitising.showStatus(MainWindow::tr("Selected annotation FID %1").arg(m_selectedAnnotationFid), 2000);
    else
        m_digitising.showStatus(MainWindow::tr("No annotation selected."), 1500);
    updateAnnotationActionStates();
}

// Gives one more than the highest order in the group over all lines, not just the edited one.
// Orders 3 and 7 give 8, so gaps are not filled, and a new group starts at 1. There is no result
// when the store cannot be read or the highest order is already the largest int, where adding one
// would overflow.
std::optional<int> WindowAnnotations::nextAnnotationLinkOrder(const QString& linkGroup)
{
    if (!ensureAnnotationStoreLoaded(false) || !m_annotationStore)
        return std::nullopt;
    int highest = 0;
    for (const core::AnnotationStore::Annotation& a : m_annotationStore->annotations())
        if (a.linkGroup == linkGroup)
            highest = std::max(highest, a.linkOrder);
    if (highest == std::numeric_limits<int>::max())
        return std::nullopt;
    return highest + 1;
}

// Saves the editors into the selected annotation. The other gestures call it first and stop when
// it returns false, which means a refused link order or a failed write. True also covers the cases
// with nothing to save: no window, no selection, or no difference. A real change is written by FID
// between two snapshots of the line and becomes one undo entry.
bool WindowAnnotations::applyAnnotationEdits()
{
    if (!m_window)
        return true;
    m_window->controlColumns().right().applyAnnotationStyleInputs();
    if (m_selectedAnnotationFid < 0)
        return true;
    const RightColumn* c = m_window->controlColumns().right().rightColumn();
    const QString label = lineEditText(c ? c->annotationLabel : nullptr);
    const QString kind = lineEditText(c ? c->annotationKind : nullptr);
    const QString group = lineEditText(c ? c->annotationLinkGroup : nullptr);
    const QString description =
        c && c->annotationDescription ? c->annotationDescription->toPlainText().trimmed() : QString();
    const QString linePath = m_editedAnnotationLine.first;
    const SectionAnnotation* current = nullptr;
    for (const SectionAnnotation& a : std::as_const(m_sectionAnnotations))
        if (a.fid == m_selectedAnnotationFid && a.linePath == linePath)
            current = &a;
    const QString currentGroup = current ? current->linkGroup : QString();

    // The link order follows the group. Without a group it is 0 and its field is emptied. In an
    // unchanged group the typed number is taken, so "2" gives 2 while "0" or "abc" is refused.
    // With a changed group, or an empty order field, the next free number is assigned: a point
    // moved into a group whose highest order is 3 gets 4, whatever the field said.
    int order = 0;
    QLineEdit* orderEdit = c ? c->annotationLinkOrder : nullptr;
    const QString orderText = lineEditText(orderEdit);
    if (group.isEmpty()) {
        if (orderEdit)
            orderEdit->clear();
    } else if (group == currentGroup && !orderText.isEmpty()) {
        bool ok = false;
        order = orderText.toInt(&ok, 10);
        if (!ok || order <= 0) {
            m_digitising.showStatus(MainWindow::tr("Link order must be a positive integer."), 4000);
            return false;
        }
    } else {
        const std::optional<int> next = nextAnnotationLinkOrder(group);
        if (!next) {
            m_digitising.showStatus(MainWindow::tr("Cannot assign a link order."), 4000);
            return false;
        }
        order = *next;
        if (orderEdit)
            orderEdit->setText(QString::number(order));
    }
    // Most calls come from a click or gesture with nothing typed. Returning here avoids a file
    // write and an undo entry that would change nothing.
    if (current && current->label == label && current->kind == kind && current->description == description
        && current->linkGroup == group && current->linkOrder == order)
        return true;

    QString error;
    if (!ensureAnnotationRuntime(false, &error)) {
        showEditFailure(MainWindow::tr("Annotation store is not ready: %1"), error, 4000);
        return false;
    }
    const QString key = resolveLineKey(linePath);
    setEditedAnnotationLine(linePath, key);
    AnnotationSnapshot before;
    // Taken before the update, as it is the state that undo writes back.
    captureAnnotationSnapshot(key, &before, nullptr);
    const qint64 fid = m_selectedAnnotationFid;
    if (!m_annotationRuntime->updateProperties(fid, label, kind, description, group, order, &error)) {
        showEditFailure(MainWindow::tr("Annotation update failed: %1"), editFailure(error), 4000);
        return false;
    }
    AnnotationSnapshot after;
    captureAnnotationSnapshot(key, &after, nullptr);
    pushAnnotationUndo(linePath, key, std::move(before), std::move(after));
    reloadLineAnnotations(linePath, key);
    m_digitising.refreshDigitisingOverlays(false);
    updateAnnotationActionStates();
    m_digitising.showStatus(MainWindow::tr("Updated annotation FID %1").arg(fid), 2000);
    return true;
}

// ----------------------------------------------------------------------------------------------
// Deleting, snapshots, undo and redo

void WindowAnnotations::deleteSelectedAnnotations()
{
    if (!applyAnnotationEdits())
        return;
    if (m_selectedAnnotationFids.isEmpty() && m_selectedAnnotationFid < 0) {
        m_digitising.showStatus(MainWindow::tr("No annotation point is selected yet."), 3000);
        return;
    }
    QString error;
    if (!ensureAnnotationRuntime(false, &error)) {
        showEditFailure(MainWindow::tr("Annotation store is not ready: %1"), error, 4000);
        return;
    }
    // The selection was made on the edited line: its snapshot brings the deleted points back.
    QString path = m_editedAnnotationLine.first;
    if (path.isEmpty())
        path = windowhelpers::store().activeLine();
    const QString key = resolveLineKey(path);
    setEditedAnnotationLine(path, key);
    AnnotationSnapshot before;
    // The snapshot is the only way to bring the points back, so a failed one stops the deletion
    // before anything is removed.
    if (!captureAnnotationSnapshot(key, &before, &error)) {
        showEditFailure(MainWindow::tr("Delete failed: %1"), error, 4500);
        return;
    }
    QList<qint64> fids = m_selectedAnnotationFids.values();
    // QSet has no defined order; sorting makes the points go in ascending FID order, so the
    // outcome of a partial failure does not vary from run to run.
    std::sort(fids.begin(), fids.end());
    if (fids.isEmpty())
        fids.append(m_selectedAnnotationFid);
    int deleted = 0;
    for (const qint64 fid : std::as_const(fids)) {
        if (m_annotationRuntime->deleteFeature(fid, &error)) {
            ++deleted;
            continue;
        }
        error = editFailure(error);
        // The second argument puts a literal %1 back into the text, so the result is again a
        // format for showEditFailure(). FID 7 gives "Delete failed for FID 7: %1".
        showEditFailure(MainWindow::tr("Delete failed for FID %1: %2").arg(fid).arg(QStringLiteral("%1")), error, 5000);
        // Under a lock the remaining deletions would fail as well, each after its own wait, so the
        // loop ends.
        if (m_annotationRuntime->isLockedByAnotherProgram())
            break;
    }
    // Nothing has changed in the file, so no undo entry is made and the selection stays for
    // another try.
    if (deleted == 0)
        return;
    AnnotationSnapshot after;
    captureAnnotationSnapshot(key, &after, nullptr);
    pushAnnotationUndo(path, key, std::move(before), std::move(after));
    m_digitising.showStatus(MainWindow::tr("Deleted %1 annotation point(s).").arg(deleted), 2500);
    m_selectedAnnotationFid = -1;
    m_selectedAnnotationFids.clear();
    reloadLineAnnotations(path, key);
    m_digitising.refreshDigitisingOverlays(false);
    updateAnnotationActionStates();
}

// Copies all points of one line from the file, not from the store, so that undo has the fields the
// views do not keep, such as z, depth and the update stamp. FIDs are left out, so a snapshot
// cannot name a row in the file. The destination is emptied first and stays empty on failure,
// including when the file does not exist yet.
bool WindowAnnotations::captureAnnotationSnapshot(const QString& lineKey, AnnotationSnapshot* destination,
                                                 QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!destination)
        return fail(MainWindow::tr("Internal error: snapshot destination is missing."));
    destination->clear();
    QString failure;
    if (!ensureAnnotationRuntime(false, &failure))
        return fail(failure);
    const QList<core::AnnotationPoint> points = m_annotationRuntime->readLinePoints(lineKey, &failure);
    // The returned list cannot tell a line without points from a failed read, so the error text
    // decides.
    if (!failure.isEmpty())
        return fail(editFailure(failure));
    for (const core::AnnotationPoint& p : points)
        destination->append(AnnotationSnapshotPoint{p.label, p.kind, p.description, p.linkGroup, p.linkOrder,
                                                    p.propertiesUpdated, p.station, p.rl, p.x, p.y, p.z, p.depth});
    return true;
}

// Writes a snapshot back as the full set of points of its line, for both undo and redo. The file
// may be created here, since it can be gone by the time of an undo.
bool WindowAnnotations::restoreAnnotationSnapshot(const QString& linePath, const QString& lineKey,
                                                 const AnnotationSnapshot& snapshot, QString* error)
{
    if (!ensureAnnotationRuntime(true, error))
        return false;
    QList<core::AnnotationPoint> points;
    points.reserve(snapshot.size());
    for (const AnnotationSnapshotPoint& s : snapshot) {
        core::AnnotationPoint p;
        p.lineKey = lineKey;
        p.label = s.label;
        p.kind = s.kind;
        p.description = s.description;
        p.linkGroup = s.linkGroup;
        p.linkOrder = s.linkOrder;
        p.propertiesUpdated = s.propertiesUpdated;
        p.station = s.station;
        p.rl = s.rl;
        p.x = s.x;
        p.y = s.y;
        p.z = s.z;
        p.depth = s.depth;
        points.append(p);
    }
    if (!m_annotationRuntime->replaceLinePoints(lineKey, points, error)) {
        if (error)
            *error = editFailure(*error);
        return false;
    }
    setEditedAnnotationLine(linePath, lineKey);
    reloadLineAnnotations(linePath, lineKey);
    // The snapshot holds no FIDs, so the former ones cannot be relied on to name the same points
    // after the line was replaced. The selection is dropped rather than left on a number that may
    // be stale.
    m_selectedAnnotationFid = -1;
    m_selectedAnnotationFids.clear();
    m_digitising.refreshDigitisingOverlays(false);
    return true;
}

// Records one finished edit. The history keeps the newest 100 entries, so entry 101 pushes out the
// oldest. A new edit empties the redo list, because its snapshots cover the whole line and
// replaying one would wipe out the new edit.
void WindowAnnotations::pushAnnotationUndo(const QString& linePath, const QString& lineKey, AnnotationSnapshot before,
                                          AnnotationSnapshot after)
{
    m_annotationUndo.append(AnnotationUndoEntry{linePath, lineKey, std::move(before), std::move(after)});
    while (m_annotationUndo.size() > 100)
        m_annotationUndo.removeFirst();
    m_annotationRedo.clear();
}

// Pending text in the editors is saved first and becomes the newest entry, so it is what this undo
// takes back. The entry moves to the redo list once the file was written; on failure it returns to
// the end of the undo list and can be tried again.
void WindowAnnotations::undoAnnotationEdit()
{
    if (!applyAnnotationEdits() || m_annotationUndo.isEmpty())
        return;
    AnnotationUndoEntry entry = m_annotationUndo.takeLast();
    QString error;
    if (restoreAnnotationSnapshot(entry.linePath, entry.lineKey, entry.before, &error)) {
        m_annotationRedo.append(std::move(entry));
        m_digitising.showStatus(MainWindow::tr("Annotation undo complete."), 2500);
        updateAnnotationActionStates();
    } else {
        showEditFailure(MainWindow::tr("Annotation undo failed: %1"), error, 5000);
        m_annotationUndo.append(std::move(entry));
    }
}

// The mirror of undo, writing the after snapshot. If the editors held unsaved changes, saving them
// goes through pushAnnotationUndo(), which empties the redo list, and the call then ends without
// redoing anything.
void WindowAnnotations::redoAnnotationEdit()
{
    if (!applyAnnotationEdits() || m_annotationRedo.isEmpty())
        return;
    AnnotationUndoEntry entry = m_annotationRedo.takeLast();
    QString error;
    if (restoreAnnotationSnapshot(entry.linePath, entry.lineKey, entry.after, &error)) {
        m_annotationUndo.append(std::move(entry));
        m_digitising.showStatus(MainWindow::tr("Annotation redo complete."), 2500);
        updateAnnotationActionStates();
    } else {
        showEditFailure(MainWindow::tr("Annotation redo failed: %1"), error, 5000);
        m_annotationRedo.append(std::move(entry));
    }
}

// ----------------------------------------------------------------------------------------------
// The section gestures in annotation mode

QList<heatmap::DigitisedNode> WindowAnnotations::annotationRasterNodes(const QString& linePath) const
{
    QList<heatmap::DigitisedNode> nodes;
    for (const SectionAnnotation& a : m_sectionAnnotations)
        if (a.linePath == linePath && std::isfinite(a.station) && std::isfinite(a.rl))
            nodes.append(heatmap::DigitisedNode{QPointF(a.station, a.rl), true,
                                                a.fid == m_selectedAnnotationFid || m_selectedAnnotationFids.contains(a.fid),
                                                a.label});
    return nodes;
}

// Saves a new point where the section was clicked. Pending edits are written first, then the type
// row is checked: one must be current, visible and named Points. The map position comes from the
// sample at the click. The file is written between two snapshots, and the new point ends up
// selected with its values in the editors.
void WindowAnnotations::placeAnnotationAt(heatmap::CdiRasterWidget* raster, QPointF point)
{
    int lineIndex = -1;
    const QString path = m_digitising.sectionLinePath(raster, &lineIndex);
    core::DataModel* model = m_window ? m_window->dataModel() : nullptr;
    if (!model || path.isEmpty() || lineIndex < 0 || lineIndex >= model->lineCount())
        return;
    const QString key = resolveLineKey(path);
    const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
    // The click itself, never snapped to a CDI station.
    const core::SectionSample sample = core::sampleSectionValueAt(model->dataset().lines.at(lineIndex), point.x(),
                                                                  point.y(), int(cdi.dataType), cdi.dataScalar);
    if (!applyAnnotationEdits())
        return;
    const RightColumn* c = m_window->controlColumns().right().rightColumn();
    const QTableWidget* types = c ? c->annotationTypes : nullptr;
    const int row = types ? types->currentRow() : -1;
    if (row < 0) {
        m_digitising.showStatus(MainWindow::tr("Select an annotation type row before placing points."), 3500);
        return;
    }
    const QTableWidgetItem* name = types->item(row, 2);
    const QTableWidgetItem* visible = types->item(row, 0);
    if (!name || !visible || visible->checkState() != Qt::Checked) {
        m_digitising.showStatus(MainWindow::tr("Selected annotation type is hidden; enable visibility first."), 3500);
        return;
    }
    const QString type = name->text().trimmed();
    if (type.compare(QLatin1String("Points"), Qt::CaseInsensitive) != 0) {
        m_digitising.showStatus(MainWindow::tr("Only point annotations are wired in this slice; select Points."), 3500);
        return;
    }
    // A click beyond the sampled section has no east and north. Without them the point could not
    // be drawn on the maps, so nothing is saved.
    if (!sample.valid || !std::isfinite(sample.east) || !std::isfinite(sample.north)) {
        m_digitising.showStatus(MainWindow::tr("Could not derive map XY for this section pick; annotation was not saved."), 4000);
        return;
    }
    setEditedAnnotationLine(path, key);
    AnnotationSnapshot before;
    captureAnnotationSnapshot(key, &before, nullptr);  // a file not written yet: the line was empty
    const QString label = lineEditText(c->annotationLabel);
    const QString kind = lineEditText(c->annotationKind);
    const QString description = c->annotationDescription ? c->annotationDescription->toPlainText().trimmed() : QString();
    const QString group = lineEditText(c->annotationLinkGroup);
    int order = 0;
    if (!group.isEmpty()) {
        // A new point goes to the end of its group, and the order field is not consulted: in a
        // group whose highest order is 3 it gets 4.
        const std::optional<int> next = nextAnnotationLinkOrder(group);
        if (!next) {
            m_digitising.showStatus(MainWindow::tr("Cannot assign a link order."), 4000);
            return;
        }
        order = *next;
    }
    QString error;
    qint64 fid = -1;
    bool saved = false;
    // Without a key the point could not be found again by line, so it is refused before the file
    // is opened or created.
    if (key.trimmed().isEmpty()) {
        error = MainWindow::tr("Line identifier is required.");
    } else if (ensureAnnotationRuntime(true, &error)) {
        core::NewAnnotationPoint p;
        p.type = type.isEmpty() ? QStringLiteral("Points") : type;
        p.lineKey = key;
        p.label = label;
        p.kind = kind;
        p.description = description;
        p.linkGroup = group;
        p.linkOrder = order;
        p.station = point.x();
        p.rl = point.y();
        p.x = sample.east;
        p.y = sample.north;
        p.depth = sample.depth;
        p.z = point.y();
        saved = m_annotationRuntime->createPoint(p, &error, &fid);
        if (!saved)
            error = editFailure(error);
    }
    if (!saved) {
        showEditFailure(MainWindow::tr("Annotation save failed: %1"), error, 5000);
        return;
    }
    AnnotationSnapshot after;
    captureAnnotationSnapshot(key, &after, nullptr);
    pushAnnotationUndo(path, key, std::move(before), std::move(after));
    // Set before the reload, which keeps a selection only if its FID is present on the line.
    m_selectedAnnotationFid = fid;
    m_selectedAnnotationFids = {fid};
    reloadLineAnnotations(path, key);
    if (c->annotationLabel)
        c->annotationLabel->setText(label);
    if (c->annotationKind)
        c->annotationKind->setText(kind);
    // The new point is now the selected one, so the editors must show what was stored. With the
    // order field left empty, the next applyAnnotationEdits() would see the same group without an
    // order and assign another, turning a fresh 4 into 5.
    if (c->annotationLinkOrder)
        c->annotationLinkOrder->setText(group.isEmpty() ? QString() : QString::number(order));
    if (c->annotationDescription) {
        const QSignalBlocker blocker(c->annotationDescription);
        c->annotationDescription->setPlainText(description);
    }
    m_digitising.refreshDigitisingOverlays(false);
    m_digitising.showStatus(MainWindow::tr("Annotation point FID %1 saved to %2")
                   .arg(fid)
                   .arg(QFileInfo(annotationGeoPackagePath()).fileName()),
               2500);
    updateAnnotationActionStates();
}

// Draws a drag in progress without touching the file, the store or the selection. The node list is
// rebuilt with the dragged point at the preview position, and the real positions return with the
// next overlay refresh.
void WindowAnnotations::previewAnnotationDrag(heatmap::CdiRasterWidget* raster, double originalStation,
                                             double originalRl, double previewStation, double previewRl)
{
    if (!raster || !std::isfinite(previewStation) || !std::isfinite(previewRl))
        return;
    const QString path = m_digitising.sectionLinePath(raster);
    if (path.isEmpty())
        return;
    loadSectionAnnotations(path, resolveLineKey(path));
    qint64 dragged = m_selectedAnnotationFid;
    // With nothing selected, the point is looked up from where the drag began. If that position is
    // not finite, the preview position stands in for it.
    if (dragged < 0)
        dragged = nearestAnnotation(path, std::isfinite(originalStation) ? originalStation : previewStation,
                                    std::isfinite(originalRl) ? originalRl : previewRl, annotationSnapTolerance(),
                                    sectionRlTolerance(raster->viewRect(), raster->height()));
    if (dragged < 0)
        return;
    QList<heatmap::DigitisedNode> nodes;
    for (const SectionAnnotation& a : std::as_const(m_sectionAnnotations)) {
        if (a.linePath != path || !std::isfinite(a.station) || !std::isfinite(a.rl))
            continue;
        const bool moving = a.fid == dragged;
        nodes.append(heatmap::DigitisedNode{moving ? QPointF(previewStation, previewRl) : QPointF(a.station, a.rl),
                                            true, moving, a.label});
    }
    const SectionPipeline* pipe = m_digitising.pipeline();
    // The same line may be shown in several slots, so each raster showing it gets the preview.
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot)
        if (pipe->plots().at(slot).raster && m_digitising.slotLinePath(slot) == path)
            pipe->plots().at(slot).raster->setDigitizedNodes(nodes);
}

// Completes a drag. It picks the point by the same rule as the preview, so the point that was seen
// moving is the one written. The map position is sampled anew at the target, because east, north
// and depth follow from station and RL.
void WindowAnnotations::moveAnnotation(heatmap::CdiRasterWidget* raster, double originalStation, double originalRl,
                                      double newStation, double newRl)
{
    if (!applyAnnotationEdits() || !m_window || !m_window->dataModel())
        return;
    int lineIndex = -1;
    const QString path = m_digitising.sectionLinePath(raster, &lineIndex);
    core::DataModel* model = m_window->dataModel();
    if (path.isEmpty() || lineIndex < 0 || lineIndex >= model->lineCount())
        return;
    const QString key = resolveLineKey(path);
    setEditedAnnotationLine(path, key);
    loadSectionAnnotations(path, key);
    AnnotationSnapshot before;
    captureAnnotationSnapshot(key, &before, nullptr);
    qint64 fid = m_selectedAnnotationFid;
    if (fid < 0)
        fid = nearestAnnotation(path, std::isfinite(originalStation) ? originalStation : newStation,
                                std::isfinite(originalRl) ? originalRl : newRl, annotationSnapTolerance(),
                                sectionRlTolerance(raster->viewRect(), raster->height()));
    if (fid < 0) {
        m_digitising.showStatus(MainWindow::tr("Select an annotation point before moving it."), 2500);
        return;
    }
    if (!std::isfinite(newStation) || !std::isfinite(newRl))
        return;
    const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
    const core::SectionSample sample = core::sampleSectionValueAt(model->dataset().lines.at(lineIndex), newStation,
                                                                  newRl, int(cdi.dataType), cdi.dataScalar);
    // The check comes before the write, so a target outside the section leaves the point where it
    // was.
    if (!sample.valid || !std::isfinite(sample.east) || !std::isfinite(sample.north)) {
        m_digitising.showStatus(MainWindow::tr("Could not derive map XY for moved annotation point; move cancelled."), 4000);
        return;
    }
    QString error;
    if (!ensureAnnotationRuntime(false, &error)) {
        showEditFailure(MainWindow::tr("Annotation store is not ready: %1"), error, 4000);
        return;
    }
    if (!m_annotationRuntime->moveFeature(fid, newStation, newRl, sample.east, sample.north, sample.depth, newRl,
                                          &error)) {
        showEditFailure(MainWindow::tr("Move failed: %1"), editFailure(error), 4500);
        return;
    }
    m_selectedAnnotationFid = fid;
    m_selectedAnnotationFids = {fid};
    AnnotationSnapshot after;
    captureAnnotationSnapshot(key, &after, nullptr);
    pushAnnotationUndo(path, key, std::move(before), std::move(after));
    reloadLineAnnotations(path, key);
    m_digitising.refreshDigitisingOverlays(false);
    m_digitising.showStatus(MainWindow::tr("Moved annotation FID %1").arg(fid), 2000);
    updateAnnotationActionStates();
}

// Selects the points inside a rectangle, with its edges included, and deletes them at once when
// erase is set. An empty rectangle clears the selection. The rectangle is normalised first, as one
// dragged up or to the left has negative sizes and would contain nothing.
void WindowAnnotations::selectAnnotationsInside(heatmap::CdiRasterWidget* raster, QRectF rect, bool erase)
{
    if (!applyAnnotationEdits())
        return;
    const QString path = m_digitising.sectionLinePath(raster);
    if (path.isEmpty())
        return;
    const QString key = resolveLineKey(path);
    setEditedAnnotationLine(path, key);
    loadSectionAnnotations(path, key);
    const QRectF r = rect.normalized();
    QSet<qint64> inside;
    for (const SectionAnnotation& a : std::as_const(m_sectionAnnotations))
        if (a.linePath == path && std::isfinite(a.station) && std::isfinite(a.rl) && r.left() <= a.station
            && a.station <= r.right() && r.top() <= a.rl && a.rl <= r.bottom())
            inside.insert(a.fid);
    if (inside.isEmpty()) {
        clearAnnotationSelection();
        m_digitising.refreshDigitisingOverlays(false);
        updateAnnotationActionStates();
        m_digitising.showStatus(MainWindow::tr("No annotation points inside selection."), 2500);
        return;
    }
    m_selectedAnnotationFids = inside;
    // The editors can show one point only, so any member of the set serves as the primary one;
    // QSet does not define which comes first.
    m_selectedAnnotationFid = *inside.cbegin();
    // The editors must be filled before an erase: deleteSelectedAnnotations() begins with
    // applyAnnotationEdits(), which would otherwise write the previous point's text into the new
    // primary point.
    for (const SectionAnnotation& a : std::as_const(m_sectionAnnotations))
        if (a.fid == m_selectedAnnotationFid && a.linePath == path)
            fillAnnotationEditors(&a);
    if (erase) {
        deleteSelectedAnnotations();
        return;
    }
    m_digitising.refreshDigitisingOverlays(false);
    updateAnnotationActionStates();
    m_digitising.showStatus(MainWindow::tr("Selected %1 annotation point(s). Press Delete to remove.").arg(inside.size()), 4000);
}

// Emptying the editors goes with dropping the selection. Redrawing the sections and updating the
// buttons is left to the caller.
void WindowAnnotations::clearAnnotationSelection()
{
    m_selectedAnnotationFid = -1;
    m_selectedAnnotationFids.clear();
    fillAnnotationEditors(nullptr);
}

}  // namespace mainwindow
