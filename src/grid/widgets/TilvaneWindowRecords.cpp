// The grid window's record list: adding, removing and finding records, the grid table and its
// visibility controls, the list buttons, and the background reading of visible grids.

#include "grid/widgets/TilvaneWindow.h"
#include "grid/widgets/GridContourPanel.h"

#include "grid/widgets/GridProbeState.h"
#include "ui/common/ColourRangeOrchestrator.h"
#include "ui/common/widgets/ColourMappingPanel.h"

#include "core/EnvFlag.h"
#include "core/Paths.h"
#include "core/PerfLog.h"
#include "gridrecord/GridBands.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "views/TerrariumRendering.h"
#include "views/SunShadingSettings.h"
#include "views/widgets/PlanMapSpatialOverlays.h"
#include "grid/DigitisingEditor.h"
#include "grid/widgets/GridViewHandlers.h"

#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <new>

namespace {

// The whole read of one grid on a worker thread, from copies only: nothing of the window is
// reachable from here, so a closing window has nothing the task could touch.
TilvaneWindow::HydrationResult runHydrationTask(const TilvaneWindow::GridLoader& loader,
                                                const grid::LoadOptions& options, int recordId, const QString& path,
                                                grid::GrdFlavor flavor)
{
    TilvaneWindow::HydrationResult result;
    // The id is set before the read starts, so a failed result can also be matched to its record
    // in onHydrationFinished.
    result.recordId = recordId;
    QElapsedTimer timer;
    timer.start();
    // The record lives outside the try block because the out-of-memory message below still reads
    // whatever column and row counts the loader had filled in.
    grid::GridRecord record;
    QString error;
    try {
        result.success = loader(path, &record, &error, flavor, options);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so its handler has to come first or the
        // general one would take it and the grid size would be missing from the message.
        result.success = false;
        error = QStringLiteral("Not enough memory to read %1 × %2 cells.").arg(record.columns).arg(record.rows);
    } catch (const std::exception& e) {
        result.success = false;
        error = QStringLiteral("Grid load failed: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        result.success = false;
        error = QStringLiteral("Grid load failed: %1").arg(QStringLiteral("unknown error"));
    }
    if (result.success)
        result.record = std::move(record);
    else
        result.error = error;
    result.loadMs = timer.elapsed();
    return result;
}

// Keys are absolute paths, so two results can be compared as whole hashes. A missing file still
// gets an entry, with an invalid time, and a file deleted since the last read therefore counts as
// a difference.
QHash<QString, QDateTime> collectFileTimes(const QStringList& files)
{
    QHash<QString, QDateTime> times;
    for (const QString& file : files) {
        const QFileInfo info(file);
        times.insert(info.absoluteFilePath(), info.lastModified());
    }
    return times;
}

}  // namespace

TilvaneWindow::~TilvaneWindow()
{
    // The probe's state goes before the child widgets; their last events must not reach it.
    if (QDialog* probeWindow = m_probe->window) {
        // The window filters events for both the probe window and its plot, and both filters come
        // off before the delete so that events sent during destruction don't arrive here.
        probeWindow->removeEventFilter(this);
        m_probe->plot->removeEventFilter(this);
        delete probeWindow;
        m_probe->window = nullptr;
    }
    if (m_transformCancel)
        *m_transformCancel = true;
    // Queued reads never start; reads in flight finish into results nobody takes.
    m_hydrationQueue.clear();
    m_queuedRecordIds.clear();
    // The loop works on a local copy, with the member list already empty. The watchers are
    // children of this window, so the QObject base class deletes them later.
    const QList<QFutureWatcher<HydrationResult>*> watchers = m_hydrationWatchers;
    m_hydrationWatchers.clear();
    for (QFutureWatcher<HydrationResult>* watcher : watchers) {
        // Disconnecting before waiting matters: a finished signal delivered afterwards would call
        // onHydrationFinished on a window that is being destroyed.
        watcher->disconnect(this);
        // Blocks until the worker is done, so closing the window can take as long as the longest
        // read in flight.
        watcher->waitForFinished();
    }
}

// An empty function is ignored and the previous loader stays. Each read takes its own copy of the
// loader when it starts, so a change here affects only reads started later.
void TilvaneWindow::setGridLoader(GridLoader loader)
{
    if (loader)
        m_gridLoader = std::move(loader);
}

// Returns the index in m_records, not the id. Records are appended, so indices held elsewhere stay
// valid, and ids only count upwards, so the id of a removed record is not given out again by the
// counter.
int TilvaneWindow::addGridRecord(GridRecord record, bool makeCurrent)
{
    record.recordId = m_nextRecordId++;
    grid::normaliseAddedRecord(&record);
    // This points into m_records and may be used only until the append below, which can move the
    // list's storage.
    const GridRecord* current = currentIndex() >= 0 && currentIndex() < m_records.size() ? &m_records[m_currentIndex]
                                                                                          : nullptr;
    if (record.visible && current && m_applyToAllPlotsCheck && m_applyToAllPlotsCheck->isChecked()) {
        current->copyColourSettingsTo(&record);
        // A record that is still unread is marked so that its copied settings outlive the read:
        // onHydrationFinished looks at this flag and then leaves the IP rules unapplied.
        record.keepDisplaySettings = !record.loaded;
        if (record.loaded && record.rgbComposite)
            grid::rebuildRgbCompositeImage(&record);
    }
    m_records.append(std::move(record));
    const int index = int(m_records.size()) - 1;
    // While the refresh is deferred the new record has no table row, so a setCurrentGridIndex call
    // in that state makes it current without selecting a row.
    if (!m_deferTableRefresh)
        refreshGridTable();
    if (makeCurrent)
        setCurrentGridIndex(index);
    return index;
}

// Removes the record and repairs the stored indices, but neither renders nor saves; callers do
// that once after their last removal. A queued or running read isn't stopped here. Its id no
// longer resolves, so processHydrationQueue skips it and onHydrationFinished drops the result.
void TilvaneWindow::removeGridRecordAt(int index)
{
    if (index < 0 || index >= m_records.size())
        return;
    m_records.removeAt(index);
    // With five records and number 3 current, removing 1 makes the current index 2, the same grid.
    // Removing 3 itself leaves the index at 3, which now names the following grid. If the last
    // grid was current, the clamp gives 3, whichever record went.
    if (m_records.isEmpty())
        m_currentIndex = -1;
    else if (m_currentIndex >= m_records.size())
        m_currentIndex = int(m_records.size()) - 1;
    else if (index < m_currentIndex)
        --m_currentIndex;
    // Slots and the last render's list refer to indices: drop the removed one, shift the rest.
    auto shift = [index](QList<int>& list, bool keepPlaces) {
        // Walking backwards lets removeAt drop an entry without the loop skipping the one after
        // it.
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            if (list[i] == index) {
                // A position in m_viewRecordIndex is a slot number, so a removed grid leaves -1
                // behind instead of closing the gap, which would move the other grids to different
                // views. Removing record 0 turns slots [2, 0, 1] into [1, -1, 0], while a shown
                // list [0, 1, 2] becomes [0, 1].
                if (keepPlaces)
                    list[i] = -1;
                else
                    list.removeAt(i);
            } else if (list[i] > index) {
                --list[i];
            }
        }
    };
    shift(m_viewRecordIndex, true);
    shift(m_shownRecordIndices, false);
    refreshGridTable();
    if (m_removeGridsButton)
        m_removeGridsButton->setEnabled(m_gridTable && m_gridTable->selectionModel()->hasSelection());
}

// Changes the record only: check boxes, rendering and saving are left to the caller. An index of
// -1, as indexOfRecordId returns for an unknown id, is ignored.
void TilvaneWindow::setRecordVisible(int index, bool visible)
{
    if (index < 0 || index >= m_records.size())
        return;
    GridRecord& record = m_records[index];
    // Colours are copied only when a hidden grid becomes visible and another grid is current.
    // Showing a grid that is already visible leaves its own settings alone.
    if (visible && !record.visible && index != m_currentIndex && m_applyToAllPlotsCheck
        && m_applyToAllPlotsCheck->isChecked() && m_currentIndex >= 0 && m_currentIndex < m_records.size()) {
        const GridRecord& current = m_records[m_currentIndex];
        // An unread or empty current grid is no source for colours, so the record then keeps what
        // it has.
        if (current.loaded && current.hasRenderableData()) {
            current.copyColourSettingsTo(&record);
            record.keepDisplaySettings = !record.loaded;
            if (record.loaded && record.rgbComposite)
                grid::rebuildRgbCompositeImage(&record);
        }
    }
    record.visible = visible;
    updateDigitisingControls();
}

// Splits the filter text at commas, so "mag, ,dem" gives "mag" and "dem". Blank parts have to go
// because an empty string is contained in every file name and would switch the filter off.
QStringList TilvaneWindow::gridFilterTerms() const
{
    QStringList terms;
    if (!m_gridFilterEdit)
        return terms;
    for (const QString& part : m_gridFilterEdit->text().split(QLatin1Char(','))) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            terms.append(t);
    }
    return terms;
}

// Rebuilds the rows from m_records, leaving out filtered records. Row numbers and record indices
// therefore differ whenever a filter is active, and rows must be traced back through the id they
// carry.
void TilvaneWindow::refreshGridTable()
{
    updateDigitisingControls();  // Clip needs a displayed grid
    if (!m_gridTable)
        return;
    const QStringList terms = gridFilterTerms();
    const int currentId = m_currentIndex >= 0 && m_currentIndex < m_records.size() ? m_records[m_currentIndex].recordId
                                                                                    : -1;
    // Filling the table changes items and selection; with its signals blocked,
    // handleGridItemChanged can't render and save once for each row.
    const QSignalBlocker block(m_gridTable);
    m_gridTable->setRowCount(0);
    for (const GridRecord& record : std::as_const(m_records)) {
        const QString fileName = QFileInfo(record.path).fileName();
        // One matching term is enough, and the match is against the file name, not the folder or
        // the record's display name.
        if (!terms.isEmpty()
            && std::none_of(terms.cbegin(), terms.cend(),
                            [&](const QString& t) { return fileName.contains(t, Qt::CaseInsensitive); }))
            continue;
        // This second filter wants the whole file name in lower case, and an empty set means no
        // restriction. A record has to pass both filters to get a row.
        if (!m_gridNameFilter.isEmpty() && !m_gridNameFilter.contains(fileName.toLower()))
            continue;
        const int row = m_gridTable->rowCount();
        m_gridTable->insertRow(row);
        auto* visible = new QTableWidgetItem;
        visible->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        visible->setCheckState(record.visible ? Qt::Checked : Qt::Unchecked);
        visible->setData(Qt::UserRole, record.recordId);
        visible->setToolTip(QStringLiteral("Toggle visibility"));
        auto* name = new QTableWidgetItem(record.name);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        name->setData(Qt::UserRole, record.recordId);
        name->setToolTip(QDir::toNativeSeparators(record.path));
        m_gridTable->setItem(row, 0, visible);
        m_gridTable->setItem(row, 1, name);
    }
    // A current grid that is filtered out stays current; it just has no row to select.
    if (currentId > 0) {
        for (int row = 0; row < m_gridTable->rowCount(); ++row) {
            if (recordIdForRow(row) == currentId) {
                m_gridTable->selectRow(row);
                m_gridTable->scrollToItem(m_gridTable->item(row, 1));
                break;
            }
        }
    }
    if (m_removeGridsButton)
        m_removeGridsButton->setEnabled(m_gridTable->selectionModel()->hasSelection());
    updateGridActionStates();
}

// Translates a row to a record id, with -1 for a missing table, row or item. An item without
// stored data yields 0, which indexOfRecordId also treats as not found.
int TilvaneWindow::recordIdForRow(int row) const
{
    if (!m_gridTable || row < 0 || row >= m_gridTable->rowCount())
        return -1;
    const QTableWidgetItem* item = m_gridTable->item(row, 0);
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

// Ids stay with a record while indices shift on removal, so anything kept across events, such as
// the read queue, holds ids and resolves them here at the time of use.
int TilvaneWindow::indexOfRecordId(int recordId) const
{
    if (recordId <= 0)
        return -1;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].recordId == recordId)
            return i;
    }
    return -1;
}

// Both sides are made absolute first, so a relative and an absolute spelling of one file match.
// The first match wins.
int TilvaneWindow::indexOfGridPath(const QString& path) const
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (int i = 0; i < m_records.size(); ++i) {
        if (core::samePath(QFileInfo(m_records[i].path).absoluteFilePath(), wanted))
            return i;
    }
    return -1;
}

// Rows whose id no longer resolves are left out. The selection model promises no order, so the
// sort is what lets handleGridSelectionChanged take the first entry as the lowest selected index.
QList<int> TilvaneWindow::selectedRecordIndices() const
{
    QList<int> indices;
    if (!m_gridTable || !m_gridTable->selectionModel())
        return indices;
    for (const QModelIndex& index : m_gridTable->selectionModel()->selectedRows(0)) {
        const int id = recordIdForRow(index.row());
        if (id < 1)
            continue;
        const int r = indexOfRecordId(id);
        if (r >= 0)
            indices.append(r);
    }
    std::sort(indices.begin(), indices.end());
    return indices;
}

int TilvaneWindow::slotOfRecord(int recordIndex) const
{
    // Empty slots hold -1, so looking up a negative index would find the first empty slot and
    // report it as the record's place.
    return recordIndex < 0 ? -1 : int(m_viewRecordIndex.indexOf(recordIndex));
}

// Makes a grid current and visible, with the least drawing that will do: titles and colour
// controls if nothing changed, the fast path if it is already on screen, otherwise a full render.
// An index out of range means that no grid is current.
void TilvaneWindow::setCurrentGridIndex(int index)
{
    if (index < 0 || index >= m_records.size()) {
        m_currentIndex = -1;
        if (m_removeGridsButton)
            m_removeGridsButton->setEnabled(false);
        updateGridActionStates();
        renderVisibleGrids();
        return;
    }
    // Both values have to be taken before the lines below change them, since they decide between
    // the three ways of updating.
    const int previous = m_currentIndex;
    const bool wasVisible = m_records[index].visible;
    // This must run while m_currentIndex still names the previous grid, because that grid is the
    // source when colour settings are applied to all plots.
    setRecordVisible(index, true);
    m_currentIndex = index;
    // If the grid is still unread, showLoadedRecordInSlot uses this id to give it the current
    // place when its cells arrive, even if a usable grid holds that place by then.
    m_wantedCurrentRecordId = m_records[index].recordId;
    if (m_gridTable) {
        // The check box and selection changes made here only mirror the new state and mustn't come
        // back as user actions.
        const QSignalBlocker block(m_gridTable);
        for (int row = 0; row < m_gridTable->rowCount(); ++row) {
            if (recordIdForRow(row) != m_records[index].recordId)
                continue;
            m_gridTable->item(row, 0)->setCheckState(Qt::Checked);
            m_gridTable->selectRow(row);
            m_gridTable->scrollToItem(m_gridTable->item(row, 1));
            break;
        }
    }
    if (m_removeGridsButton)
        m_removeGridsButton->setEnabled(true);
    updateGridActionStates();
    if (wasVisible && previous == index) {
        updatePanelTitles();
        syncColourControlsToCurrent();
        return;
    }
    // A grid that was hidden until now may not be in the layout yet, so only one that was already
    // visible can take the fast path.
    if (wasVisible && trySelectRecordFast(index))
        return;
    renderVisibleGrids();
}

// Switches the current grid without drawing maps again. Expects m_currentIndex to be set already.
// All checks come before the first change, so false means nothing was touched and the caller can
// do a full render.
bool TilvaneWindow::trySelectRecordFast(int index)
{
    if (index < 0 || index >= m_records.size())
        return false;
    const GridRecord& record = m_records[index];
    if (!record.visible || !record.loaded || !record.hasRenderableData())
        return false;
    // The record needs a view of its own that already shows content; in the grouped layout the
    // fast path is not taken at all.
    const int slot = slotOfRecord(index);
    if (slot < 0 || slot >= m_mapViews.size() || m_layoutMode == grid::LayoutGrouped)
        return false;
    heatmap::PlanMapRasterWidget* view = m_mapViews[slot];
    if (!view || view->isHidden() || !view->hasContent())
        return false;
    // Set before syncColourControlsToCurrent runs below, so the controls are synchronised with
    // this grid's range in place.
    m_colourControlRange = std::make_pair(record.dataMin, record.dataMax);
    setCursorMarkerOnViews(std::nullopt, nullptr);
    updatePanelTitles();
    QList<int> visible;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].visible)
            visible.append(i);
    }
    updateInfoText(visible, 0);
    updateWindowTitle();
    perf::logEvent(QStringLiteral("ui.tilvane.selection.fast"),
                   QStringLiteral("recordId=%1 view=%2").arg(record.recordId).arg(slot));
    syncColourControlsToCurrent();
    return true;
}

void TilvaneWindow::applyPendingGridSelection()
{
    if (!m_selectionPending)
        return;
    // Cleared first because highlightCurrentGridRow does nothing while a selection is pending, and
    // the call below can lead to a render.
    m_selectionPending = false;
    // An emptied selection leaves -1 here, and the current grid then stays as it is.
    if (m_pendingSelectionIndex >= 0)
        setCurrentGridIndex(m_pendingSelectionIndex);
}

void TilvaneWindow::handleGridSelectionChanged()
{
    if (!m_gridTable)
        return;
    const QList<int> selected = selectedRecordIndices();
    if (m_removeGridsButton)
        m_removeGridsButton->setEnabled(!selected.isEmpty());
    // With several rows selected, the lowest record index becomes the candidate for the current
    // grid.
    m_pendingSelectionIndex = selected.isEmpty() ? -1 : selected.first();
    m_selectionPending = true;
    // Starting a running timer restarts it, so changes that follow each other within 40 ms count
    // as one: three changes 20 ms apart leave only the last candidate pending.
    m_selectionTimer->start(40);
}

// Brings the table selection in line with a current grid that was changed by code, for instance
// when a finished read takes over the current place.
void TilvaneWindow::highlightCurrentGridRow()
{
    // A selection the user is still making becomes the current grid itself.
    if (!m_gridTable || m_selectionPending)
        return;
    const int currentId =
        m_currentIndex >= 0 && m_currentIndex < m_records.size() ? m_records[m_currentIndex].recordId : -1;
    // A multiple selection that includes the current grid is left whole; only a selection without
    // it is replaced.
    if (currentId > 0 && selectedRecordIndices().contains(m_currentIndex))
        return;
    const QSignalBlocker block(m_gridTable);
    m_gridTable->clearSelection();
    for (int row = 0; currentId > 0 && row < m_gridTable->rowCount(); ++row) {
        if (recordIdForRow(row) == currentId) {
            m_gridTable->selectRow(row);
            break;
        }
    }
    if (m_removeGridsButton)
        m_removeGridsButton->setEnabled(m_gridTable->selectionModel()->hasSelection());
}

void TilvaneWindow::handleGridItemChanged(QTableWidgetItem* item)
{
    // Only column 0 carries a check box, so changes to name items are ignored.
    if (!m_gridTable || !item || item->column() != 0)
        return;
    const int index = indexOfRecordId(item->data(Qt::UserRole).toInt());
    if (index >= 0)
        m_records[index].visible = item->checkState() == Qt::Checked;
    renderVisibleGrids();
    updateGridActionStates();
    saveGridRecordsToSettings();
}

// Check states of the listed rows only (filtered-out records keep theirs); one render and one save.
static void setRowChecks(TilvaneWindow* window, QTableWidget* table,
                         const std::function<Qt::CheckState(Qt::CheckState)>& next)
{
    // Blocking the signals keeps each check box from causing its own render and save; the callers
    // do both once after the loop.
    const QSignalBlocker block(table);
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* item = table->item(row, 0);
        if (!item)
            continue;
        const Qt::CheckState state = next(item->checkState());
        item->setCheckState(state);
        // Going through setRecordVisible lets a grid shown this way pick up the current grid's
        // colours too. A row whose id no longer resolves passes -1 and is ignored there.
        window->setRecordVisible(window->indexOfRecordId(window->recordIdForRow(row)), state == Qt::Checked);
    }
}

// Choice 0 checks the listed rows, 1 unchecks them, and other values invert each one, so checked,
// unchecked, checked becomes unchecked, checked, unchecked.
void TilvaneWindow::applyVisibleColumnChoice(int choice)
{
    if (!m_gridTable)
        return;
    setRowChecks(this, m_gridTable, [choice](Qt::CheckState s) {
        if (choice == 0)
            return Qt::Checked;
        if (choice == 1)
            return Qt::Unchecked;
        return s == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    });
    renderVisibleGrids();
    saveGridRecordsToSettings();
}

void TilvaneWindow::toggleSelectedRowsVisibility()
{
    if (!m_gridTable)
        return;
    const QModelIndexList rows = m_gridTable->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    {
        // The inner block ends the signal blocking before the render below.
        const QSignalBlocker block(m_gridTable);
        for (const QModelIndex& index : rows) {
            QTableWidgetItem* item = m_gridTable->item(index.row(), 0);
            if (!item)
                continue;
            // Each row flips on its own: of two selected rows, one checked and one not, the states
            // swap rather than becoming equal.
            const bool show = item->checkState() != Qt::Checked;
            item->setCheckState(show ? Qt::Checked : Qt::Unchecked);
            setRecordVisible(indexOfRecordId(recordIdForRow(index.row())), show);
        }
    }
    renderVisibleGrids();
    saveGridRecordsToSettings();
}

// Acts on the listed rows only, so with a filter active the filtered-out grids keep their
// visibility. markAllGridsHidden is the one that reaches those as well.
void TilvaneWindow::markAllGridsVisible(bool checked)
{
    if (!m_gridTable)
        return;
    setRowChecks(this, m_gridTable, [checked](Qt::CheckState) { return checked ? Qt::Checked : Qt::Unchecked; });
    renderVisibleGrids();
    saveGridRecordsToSettings();
}

void TilvaneWindow::markAllGridsHidden()
{
    // Visibility is cleared on the records themselves because filtered-out grids have no row; the
    // loop below only brings the check boxes into line.
    for (GridRecord& record : m_records)
        record.visible = false;
    if (m_gridTable) {
        const QSignalBlocker block(m_gridTable);
        for (int row = 0; row < m_gridTable->rowCount(); ++row) {
            if (QTableWidgetItem* item = m_gridTable->item(row, 0))
                item->setCheckState(Qt::Unchecked);
        }
    }
    renderVisibleGrids();
    saveGridRecordsToSettings();
}

// Moves to the next or previous table row, wrapping at the ends, and leaves that grid as the only
// visible one. Further steps are refused while m_navigationPending is set.
void TilvaneWindow::selectAdjacentGrid(int direction)
{
    if (!m_gridTable || m_navigationPending)
        return;
    const int n = m_gridTable->rowCount();
    if (n == 0)
        return;
    int start = -1;
    const QModelIndexList selected = m_gridTable->selectionModel()->selectedRows(0);
    if (!selected.isEmpty()) {
        // The step starts from the topmost selected row, and from the current grid's row only when
        // nothing is selected.
        start = n;
        for (const QModelIndex& index : selected)
            start = std::min(start, index.row());
    } else if (m_currentIndex >= 0 && m_currentIndex < m_records.size()) {
        for (int row = 0; row < n; ++row) {
            if (recordIdForRow(row) == m_records[m_currentIndex].recordId)
                start = row;
        }
    }
    // The second modulo handles negative results, which C++ keeps negative. With five rows, going
    // forward from row 4 gives 5 % 5 = 0, and going back from row 0 gives (-1 + 5) % 5 = 4.
    // Without a start row, going back begins at the last row and going forward at the first.
    const int target = start < 0 ? (direction < 0 ? n - 1 : 0) : ((start + direction) % n + n) % n;
    const int index = indexOfRecordId(recordIdForRow(target));
    if (index < 0)
        return;
    beginNavigationStep(m_records[index].recordId);
    {
        const QSignalBlocker block(m_gridTable);
        // All records are hidden, filtered-out ones included, while the check boxes can be set
        // only for listed rows.
        for (GridRecord& record : m_records)
            record.visible = false;
        for (int row = 0; row < n; ++row)
            m_gridTable->item(row, 0)->setCheckState(row == target ? Qt::Checked : Qt::Unchecked);
    }
    // The target was hidden a moment ago: make it current with a full render.
    m_currentIndex = -1;
    setCurrentGridIndex(index);
    saveGridRecordsToSettings();
    if (m_navigationTimer && m_navigationPending)
        m_navigationTimer->start();
}

void TilvaneWindow::removeSelectedGrids()
{
    QList<int> indices = selectedRecordIndices();
    if (indices.isEmpty())
        return;
    // Removing from the highest index down keeps the remaining ones valid. For 1 and 3, removing 1
    // first would leave index 3 naming what used to be record 4.
    std::sort(indices.begin(), indices.end(), std::greater<int>());
    for (int index : std::as_const(indices))
        removeGridRecordAt(index);
    renderVisibleGrids();
    if (m_removeGridsButton)
        m_removeGridsButton->setEnabled(m_gridTable && m_gridTable->selectionModel()->hasSelection());
    saveGridRecordsToSettings();
}

void TilvaneWindow::resetGridListFilters()
{
    m_gridNameFilter.clear();
    if (m_gridFilterEdit) {
        // Blocking the edit's signals leaves one table refresh, made below when both filters are
        // empty.
        const QSignalBlocker block(m_gridFilterEdit);
        m_gridFilterEdit->clear();
    }
    refreshGridTable();
    showStatus(QStringLiteral("Reset grid list filters"), 3000);
}

void TilvaneWindow::updateGridActionStates()
{
    updateDifferenceAndTransformButtons();
    if (m_contourPanel)
        m_contourPanel->currentGridChanged();
    const bool any = !m_records.isEmpty();
    for (QPushButton* b : {m_previousGridButton, m_nextGridButton}) {
        // The step buttons also wait for a pending navigation, matching the check at the start of
        // selectAdjacentGrid.
        if (b)
            b->setEnabled(any && !m_navigationPending);
    }
    for (QPushButton* b : {m_allGridsButton, m_noGridsButton}) {
        if (b)
            b->setEnabled(any);
    }
}

// Background reading.

int TilvaneWindow::hydrationCap() const
{
    const bool throttle = envFlag("TESSARON_TILVANE_HYDRATION_THROTTLE_LARGE_FILES", false);
    qint64 largest = 0;
    // Only queued files are measured, not those being read, and without throttling no file size is
    // looked up. The largest size then stays 0.
    if (throttle) {
        for (int id : m_hydrationQueue) {
            const int index = indexOfRecordId(id);
            if (index >= 0)
                largest = std::max(largest, QFileInfo(m_records[index].path).size());
        }
    }
    return grid::hydrationPassCap(m_maxHydrationThreads, throttle, largest);
}

// An id is queued, in flight or neither, and a request in either of the first two states is
// dropped, so repeated renders can ask for the same grid without reading it twice.
// m_queuedRecordIds mirrors the queue and has to change along with it.
void TilvaneWindow::enqueueHydration(int recordId)
{
    if (recordId <= 0 || m_queuedRecordIds.contains(recordId) || m_inflightRecordIds.contains(recordId))
        return;
    m_queuedRecordIds.insert(recordId);
    m_hydrationQueue.append(recordId);
    perf::logEvent(QStringLiteral("ui.tilvane.hydration.queue"),
                   QStringLiteral("recordId=%1 queue=%2 inflight=%3")
                       .arg(recordId)
                       .arg(m_hydrationQueue.size())
                       .arg(m_inflightCount));
}

// Takes record indices but queues ids. Hidden and already loaded grids are passed over, and a
// failed read counts as loaded.
void TilvaneWindow::queueHydration(const QList<int>& recordIndices)
{
    for (int index : recordIndices) {
        if (index >= 0 && index < m_records.size() && m_records[index].visible && !m_records[index].loaded)
            enqueueHydration(m_records[index].recordId);
    }
    // A timer of 0 ms fires only when control returns to the event loop, so grids requested within
    // one handler are queued together before reading starts.
    if (m_hydrationTimer && !m_hydrationTimer->isActive() && !m_hydrationQueue.isEmpty())
        m_hydrationTimer->start(0);
}

void TilvaneWindow::processHydrationQueue()
{
    if (m_hydrationQueue.isEmpty())
        return;
    // Computed once while the queue is still full, so the largest waiting file counts for the
    // whole pass.
    const int cap = hydrationCap();
    grid::LoadOptions loadOptions;
    loadOptions.generateHistogramSidecar = defaultGenerateHistogramSidecar();
    while (m_inflightCount < cap && !m_hydrationQueue.isEmpty()) {
        const int id = m_hydrationQueue.takeFirst();
        m_queuedRecordIds.remove(id);
        const int index = indexOfRecordId(id);
        // The record may have been removed, hidden or loaded since it was queued. Skipping it uses
        // up none of the cap, and the loop goes on to the next id.
        if (index < 0 || !m_records[index].visible || m_records[index].loaded)
            continue;
        GridRecord& record = m_records[index];
        // The task gets copies of path and flavour, since m_records can move or change while the
        // worker runs.
        const QString path = record.path;
        const GrdFlavor flavor = record.grdFlavor;
        // Once the files behind a grid are known, all of them are stamped; before that there is
        // only the main path.
        const QStringList files = record.fileStamps.isEmpty() ? QStringList{path} : record.fileStamps.keys();
        // Times are taken before the read starts. A file rewritten during the read then has a
        // later time than its stamp, and the next folder refresh reads it again.
        record.pendingFileStamps = collectFileTimes(files);
        m_inflightRecordIds.insert(id);
        ++m_inflightCount;
        perf::logEvent(QStringLiteral("ui.tilvane.hydration.start"),
                       QStringLiteral("recordId=%1 file=%2 queue=%3 inflight=%4 cap=%5")
                           .arg(id)
                           .arg(QFileInfo(path).fileName())
                           .arg(m_hydrationQueue.size())
                           .arg(m_inflightCount)
                           .arg(cap));
        auto* watcher = new QFutureWatcher<HydrationResult>(this);
        m_hydrationWatchers.append(watcher);
        // The connection is made before setFuture so that a read which finishes at once can't end
        // unnoticed.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { onHydrationFinished(watcher); });
        watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), runHydrationTask, m_gridLoader,
                                             loadOptions, id, path, flavor));
    }
    // If each queued id was skipped and nothing is in flight, no watcher will report back, so the
    // end of loading has to be announced here.
    if (m_inflightCount <= 0 && m_hydrationQueue.isEmpty())
        emit recordLoadingFinished();
}

void TilvaneWindow::onHydrationFinished(QFutureWatcher<HydrationResult>* watcher)
{
    // The task catches everything it can throw; a result is always there.
    HydrationResult result = watcher->future().resultCount() > 0 ? watcher->future().result() : HydrationResult{};
    m_hydrationWatchers.removeOne(watcher);
    // This runs inside the watcher's own signal, so it can't be deleted directly.
    watcher->deleteLater();
    m_inflightRecordIds.remove(result.recordId);
    m_inflightCount = std::max(m_inflightCount - 1, 0);

    const int index = indexOfRecordId(result.recordId);
    // The id fails to resolve if the record was removed or refreshWorkingFolder gave it a new id
    // meanwhile; the result is then dropped, but the counters, navigation and queue below are
    // still served.
    if (index >= 0 && !m_records[index].loaded) {
        GridRecord& old = m_records[index];
        // Copied now because old refers to the list entry itself, which the assignment further
        // down replaces.
        const bool show = old.visible;
        const bool keep = old.keepViewOnReload;
        if (!result.success) {
            // A failed read counts as loaded too; otherwise queueHydration would request the same
            // grid again on each call. The error text is what the view shows instead.
            old.loaded = true;
            old.loadError = result.error;
        } else {
            GridRecord loaded = std::move(result.record);
            // The file supplies the cells, but identity, visibility and display choices come from
            // the list entry, which the user may have changed while the read was running.
            loaded.recordId = old.recordId;
            loaded.equalize = old.equalize;
            loaded.visible = old.visible;
            loaded.transparency = old.transparency;
            loaded.lutPath = old.lutPath;
            loaded.invert = old.invert;
            loaded.clipPercent = old.clipPercent;
            loaded.bandClipPercent = old.bandClipPercent;
            loaded.focusRangeEnabled = old.focusRangeEnabled;
            loaded.focusMin = old.focusMin;
            loaded.focusMax = old.focusMax;
            loaded.viewStateValid = old.viewStateValid;
            loaded.viewRect = old.viewRect;
            loaded.ipStationPoints = old.ipStationPoints;
            loaded.grdFlavor = old.grdFlavor;
            // The times taken when the read started take precedence over those the loader may have
            // supplied.
            loaded.fileStamps = old.pendingFileStamps.isEmpty() ? loaded.fileStamps : old.pendingFileStamps;
            // Automatic range stays on only if both sides have it on, so a range the user fixed
            // isn't undone by the read.
            loaded.autoRange = old.autoRange && loaded.autoRange;
            loaded.loaded = true;
            loaded.loadError.clear();
            grid::keepDisplayStateOnReload(old, &loaded);
            // Has to be read before the move assignment, after which old already refers to the new
            // record.
            const bool copiedSettings = old.keepDisplaySettings;
            m_records[index] = std::move(loaded);
            // The loaded values are what a rule's central clip needs.
            if (show && m_ipTools.rulesApplied && m_options.ipRules && !copiedSettings)
                applyIpRulesToGrid(&m_records[index]);
        }
        const GridRecord& now = m_records[index];
        QString detail = QStringLiteral("recordId=%1 success=%2 loadMs=%3 inflight=%4 queue=%5")
                             .arg(result.recordId)
                             .arg(result.success ? 1 : 0)
                             .arg(result.loadMs)
                             .arg(m_inflightCount)
                             .arg(m_hydrationQueue.size());
        if (result.success)
            detail += QStringLiteral(" cells=%1 size=%2x%3").arg(now.cells.size()).arg(now.columns).arg(now.rows);
        else if (!result.error.trimmed().isEmpty())
            detail += QStringLiteral(" error=%1").arg(result.error);
        perf::logEvent(QStringLiteral("ui.tilvane.hydration.done"), detail);

        if (show) {
            // With a visible view of its own, only that slot is updated. A grouped layout, a
            // missing slot or a hidden view needs the full render.
            const int slot = slotOfRecord(index);
            if (m_layoutMode != grid::LayoutGrouped && slot >= 0 && slot < m_mapViews.size()
                && !m_mapViews[slot]->isHidden()) {
                showLoadedRecordInSlot(index, slot);
            } else {
                // Both members are set just for the duration of this render and reset right after
                // it, so later renders don't see them.
                m_hydrationFallbackRecordId = result.recordId;
                m_keepOtherSlots = keep;
                renderVisibleGrids();
                m_hydrationFallbackRecordId = -1;
                m_keepOtherSlots = false;
            }
        }
    }
    // A navigation step waiting for this grid can go on whether the read succeeded or failed.
    if (m_navigationPending && m_pendingRecordId == result.recordId && m_navigationTimer)
        m_navigationTimer->start();
    // The finished read has freed a place under the cap, so the next queued grid can start.
    if (m_hydrationTimer && !m_hydrationQueue.isEmpty() && m_inflightCount < hydrationCap())
        m_hydrationTimer->start(0);
    if (m_inflightCount <= 0 && m_hydrationQueue.isEmpty())
        emit recordLoadingFinished();
}

// Updates one view after a read, without a new layout. Index and slot aren't checked here; the
// caller must have established that both are in range.
void TilvaneWindow::showLoadedRecordInSlot(int index, int slot)
{
    heatmap::PlanMapRasterWidget* view = m_mapViews[slot];
    const GridRecord& record = m_records[index];
    if (record.hasRenderableData()) {
        const bool currentUsable = m_currentIndex >= 0 && m_currentIndex < m_records.size()
                                   && m_records[m_currentIndex].loaded
                                   && m_records[m_currentIndex].hasRenderableData();
        const bool wanted = record.recordId == m_wantedCurrentRecordId;
        // The new grid becomes current if the present one has nothing to draw or if this is the
        // one the user last chose. Otherwise a late arrival leaves the current grid alone.
        if (!currentUsable || wanted) {
            const bool moved = index != m_currentIndex;
            m_currentIndex = index;
            // The wish is used up here, so later reads can't move the current place on its
            // account.
            m_wantedCurrentRecordId = -1;
            if (moved)
                highlightCurrentGridRow();
            updateWindowTitle();
        }
        applyRecordToView(record, view, index == m_currentIndex);
        // A grid that isn't current sets the range only when there is none yet.
        if (index == m_currentIndex || !m_colourControlRange)
            m_colourControlRange = std::make_pair(record.dataMin, record.dataMax);
        QList<int> shown;
        for (int i = 0; i < m_records.size(); ++i) {
            if (m_records[i].visible && m_records[i].loaded && m_records[i].hasRenderableData())
                shown.append(i);
        }
        const std::array<int, 3> shape = {m_laidOutCount, m_laidOutRows, m_laidOutColumns};
        // The call gets both the new list and the previous one, so m_shownRecordIndices may be
        // replaced only afterwards.
        syncViewAfterRender(shown, m_viewRecordIndex, m_shownRecordIndices, shape);
        m_shownRecordIndices = shown;
    } else {
        view->clear();
        view->clearOverlayPolylines();
        view->setTitle(record.loadError.isEmpty() ? QStringLiteral("Selected grid has no renderable cells")
                                                  : record.loadError);
    }
    if (index == m_currentIndex) {
        updatePanelTitles();
        // The colour panel was filled before the cells arrived: its range, buttons and histogram
        // follow them now.
        syncColourControlsToCurrent();
    }
    // The label follows each finished grid: the current one's size, the failures so far.
    QList<int> visible;
    int failed = 0;
    for (int i = 0; i < m_records.size(); ++i) {
        if (!m_records[i].visible)
            continue;
        visible.append(i);
        // Failed means read but without anything to draw. Of three visible grids, one drawn, one
        // with an error and one still being read, the count is 1.
        failed += m_records[i].loaded && !m_records[i].hasRenderableData() ? 1 : 0;
    }
    updateInfoText(visible, failed);
}

// Tries the current grid's folder, then the start folder, then the stored setting, and falls back
// to the process's working directory, so a blank entry at one stage just passes on to the next.
QString TilvaneWindow::defaultBrowseDirectory() const
{
    if (m_currentIndex >= 0 && m_currentIndex < m_records.size()) {
        const QString path = m_records[m_currentIndex].path;
        const QString folder = path.trimmed().isEmpty() ? QString() : QFileInfo(path).absolutePath();
        if (!folder.trimmed().isEmpty())
            return folder;
    }
    if (const QString start = m_startFolder.trimmed(); !start.isEmpty())
        return start;
    const QString stored = settingValue(QStringLiteral("tilvane/startupPath")).toString().trimmed();
    return stored.isEmpty() ? QDir::currentPath() : stored;
}

// Drops records whose files have gone, opens the folder for new ones, and rereads grids whose
// files have changed. The order matters: removals come first so that the count taken afterwards
// separates old records from added ones.
void TilvaneWindow::refreshWorkingFolder()
{
    const QString folder = QDir::cleanPath(defaultBrowseDirectory().trimmed());
    if (!QFileInfo(folder).isDir()) {
        QMessageBox::warning(this, QStringLiteral("Refresh"),
                             QStringLiteral("Working folder does not exist: %1").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    bool removed = false;
    bool removedVisible = false;
    // Counting down keeps the indices still to be visited valid across removeGridRecordAt.
    for (int i = int(m_records.size()) - 1; i >= 0; --i) {
        const GridRecord& r = m_records[i];
        const QFileInfo file(r.path);
        // Paths are case-sensitive here: /g/A.ers and /g/a.ers are two files.
        if (r.generated || !core::samePath(QDir::cleanPath(file.absolutePath()), folder) || file.isFile())
            continue;
        // Visibility has to be noted before the removal, because r refers to the entry that is
        // about to go.
        removedVisible = removedVisible || r.visible;
        removed = true;
        removeGridRecordAt(i);
    }
    // New records are appended, so those from this index on are the ones the folder opening added.
    const int count = int(m_records.size());
    openWorkingFolder(folder, QString(), true);
    const bool added = m_records.size() > count;
    if (added && m_ipTools.rulesApplied && m_options.ipRules) {
        QSet<int> ids;
        for (qsizetype i = count; i < m_records.size(); ++i)
            ids.insert(m_records[i].recordId);
        // Only the added ids are passed, so the rules aren't requested for grids that were listed
        // before.
        applyIpRulesToLoadedGrids(false, ids);
    }
    QList<int> reread;
    bool changed = false;
    for (int i = 0; i < count; ++i) {
        GridRecord& r = m_records[i];
        // A read in flight is judged by the times taken when it started, because fileStamps still
        // belongs to the earlier state.
        const bool inflight = m_inflightRecordIds.contains(r.recordId);
        if (r.generated || !(r.loaded || inflight))
            continue;
        const QHash<QString, QDateTime>& reference = inflight ? r.pendingFileStamps : r.fileStamps;
        // Without stored times there is nothing to compare, so such a grid is read again.
        if (!reference.isEmpty() && collectFileTimes(reference.keys()) == reference)
            continue;
        // The new id cuts the record off from a read still running. If record 7 is being read and
        // becomes 12, the result for 7 finds no record and is dropped, while 12 can be queued at
        // once.
        r.recordId = m_nextRecordId++;
        r.loaded = false;
        r.loadError.clear();
        // After the reread this keeps the IP rules from being applied to the grid again, and
        // keepViewOnReload becomes m_keepOtherSlots if a full render is needed.
        r.keepDisplaySettings = true;
        r.keepViewOnReload = true;
        changed = true;
        // Changed grids that are hidden are only marked unread; queueHydration accepts them once
        // they are visible.
        if (r.visible)
            reread.append(i);
    }
    // The rows still carry the old ids, which no longer resolve, so the table has to be rebuilt
    // before it is used again.
    if (changed)
        refreshGridTable();
    if (removedVisible)
        renderVisibleGrids();
    // Should the render above have queued some of these grids already, enqueueHydration ignores
    // the repeats.
    queueHydration(reread);
    if (removed || added || changed)
        saveGridRecordsToSettings();
    if (statusBar())
        showStatus(QStringLiteral("Refreshed folder: %1").arg(QDir::toNativeSeparators(folder)), 3000);
}
