// The grid window's hover readout, the linked cursor it publishes, the press that makes a view's
// grid current and the working folder in the file manager.

#include "grid/widgets/TilvaneWindow.h"

#include "grid/widgets/GridProbeState.h"

#include "gridrecord/GridValueLookup.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "platform/DesktopLaunchers.h"
#include "ui/common/widgets/StatusBarMessages.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>

#include <cmath>

namespace {

// A function-local static, built on first use and shared by all grid windows. It is returned by
// reference so that the test setter can replace it.
TilvaneWindow::FolderOpener& folderOpener()
{
    static TilvaneWindow::FolderOpener opener = [](const QString& folder) { return showInExplorer(folder); };
    return opener;
}

std::function<qint64()>& hoverClock()
{
    static std::function<qint64()> clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return clock;
}

// A hover is dropped only when it comes sooner than this after the last handled one and also moves
// less than the distance below on both axes.
constexpr qint64 kHoverThrottleMs = 8;
constexpr double kHoverThrottleDistance = 0.05;

}  // namespace

// An empty opener restores the default. The replacement holds for all windows until it is set
// again.
void TilvaneWindow::setFolderOpenerForTesting(FolderOpener opener)
{
    folderOpener() = opener ? std::move(opener) : [](const QString& folder) { return showInExplorer(folder); };
}

// The clock must count in milliseconds, since handleGridHover compares its differences with
// kHoverThrottleMs. An empty function restores the system clock.
void TilvaneWindow::setHoverClockForTesting(std::function<qint64()> clock)
{
    hoverClock() = clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// Moves the shared marker, then fills the readout, an open probe window and the linked cursor from
// one sampled value. Hovers that arrive while m_cursorMarkerUpdating is set are ignored, so a
// marker update cannot start another.
void TilvaneWindow::handleGridHover(QWidget* view, QPointF p)
{
    if (!view || m_cursorMarkerUpdating)
        return;
    const double nan = std::nan("");
    // A point that is not finite means there is no cursor position: marker and readout are cleared
    // and listeners get a position marked invalid. Clearing m_hasHover also lets the next real
    // hover past the throttle.
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
        setCursorMarkerOnViews(std::nullopt, nullptr);
        clearCursorReadout();
        m_hasHover = false;
        if (isHoverSourceActive(view))
            emit cursorPositionChanged(nan, nan, nan, false);
        return;
    }
    const qint64 now = hoverClock()();
    // After a hover at x = 100, one 5 ms later at 100.03 is dropped, while one at 100.2, or one 10
    // ms later, is handled. Dropped points are not stored, so small steps add up: 100.06 is 0.06
    // from the last handled point and gets through.
    if (m_hasHover && m_lastHoverView == view && now - m_lastHoverMs < kHoverThrottleMs
        && std::abs(p.x() - m_lastHoverPoint.x()) < kHoverThrottleDistance
        && std::abs(p.y() - m_lastHoverPoint.y()) < kHoverThrottleDistance)
        return;
    m_lastHoverView = view;
    m_lastHoverMs = now;
    m_lastHoverPoint = p;
    m_hasHover = true;
    setCursorMarkerOnViews(p, view);

    // The pointer is only compared with the list's entries; a widget that is not a map view gives
    // slot -1. Such a view, or one without a grid, keeps the marker but shows no value.
    const int slot = int(m_mapViews.indexOf(static_cast<heatmap::PlanMapRasterWidget*>(view)));
    const int recordIndex = slot >= 0 && slot < m_viewRecordIndex.size() ? m_viewRecordIndex[slot] : -1;
    if (recordIndex < 0 || recordIndex >= m_records.size()) {
        clearCursorReadout();
        return;
    }
    const std::optional<double> value = grid::sampleGridValueAt(m_records[recordIndex], p);
    updateProbeReadout(recordIndex, p, view, value);
    // Tested here because updateGridProbe creates and shows the window, and hovering alone must
    // not open it.
    if (m_probe->window && m_probe->window->isVisible())
        updateGridProbe(p);
    // Outside the grid's data the position is still published, with NaN as the value and false as
    // the flag.
    if (isHoverSourceActive(view))
        emit cursorPositionChanged(p.x(), p.y(), value.value_or(nan), value.has_value());
}

// Decides whether this view may publish the cursor. While an external position is being applied
// the answer is no, so it is not echoed back. The view under the mouse wins; without one, the view
// must not be displaced by another active view and must hold the keyboard focus itself or in a
// child.
bool TilvaneWindow::isHoverSourceActive(const QWidget* view) const
{
    if (m_externalCursorUpdate || !view || !isVisible())
        return false;
    if (view->underMouse())
        return true;
    if (m_activeView && m_activeView != view)
        return false;
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == view || view->isAncestorOf(focus));
}

void TilvaneWindow::updateProbeReadout(int recordIndex, QPointF p, QWidget* view, std::optional<double> value)
{
    if (!m_cursorLabel || !view || recordIndex < 0 || recordIndex >= m_records.size())
        return;
    const GridRecord& record = m_records[recordIndex];
    QString valueText = value ? grid::formatProbeNumber(*value, 4) : QStringLiteral("n/a");
    // The bands replace the single value only when there are at least two of them.
    const QList<std::optional<double>> bands = grid::sampleBandValuesAt(record, p);
    if (bands.size() > 1)
        valueText = grid::formatBandValues(record.bandNames, bands, 4);
    const QString text = tr("X: %1  Y: %2  Value: %3  Grid: %4")
                             .arg(grid::formatProbeNumber(p.x(), 2), grid::formatProbeNumber(p.y(), 2), valueText,
                                  record.name);
    if (m_cursorLabel->text() != text) {
        m_cursorLabel->setText(text);
        // The minimum width only grows, so the label does not jump as the number of digits
        // changes.
        const int width = m_cursorLabel->fontMetrics().horizontalAdvance(text) + 10;
        if (m_cursorLabel->minimumWidth() < width)
            m_cursorLabel->setMinimumWidth(width);
    }
    if (ui::StatusBarMessages* messages = ui::StatusBarMessages::of(statusBar()))
        messages->setReadoutShown(true);
}

void TilvaneWindow::clearCursorReadout()
{
    if (!m_cursorLabel)
        return;
    m_cursorLabel->clear();
    if (ui::StatusBarMessages* messages = ui::StatusBarMessages::of(statusBar()))
        messages->setReadoutShown(false);
}

// Any object may be passed: one that is not a map view clears m_activeView and changes no grid.
// The active view is set even when it shows no grid, because isHoverSourceActive uses it too.
void TilvaneWindow::activateViewGrid(QObject* view)
{
    auto* raster = qobject_cast<heatmap::PlanMapRasterWidget*>(view);
    m_activeView = raster;
    const int slot = raster ? int(m_mapViews.indexOf(raster)) : -1;
    if (slot < 0 || slot >= m_viewRecordIndex.size())
        return;
    const int index = m_viewRecordIndex[slot];
    if (index >= 0 && index < m_records.size() && index != m_currentIndex)
        setCurrentGridIndex(index);
}

// The current grid's folder comes first and the start folder second; an empty string means that
// neither is known.
QString TilvaneWindow::workingFolder() const
{
    QString folder;
    if (m_currentIndex >= 0 && m_currentIndex < m_records.size())
        folder = QFileInfo(m_records[m_currentIndex].path).absolutePath();
    if (folder.trimmed().isEmpty())
        folder = m_startFolder;
    folder = folder.trimmed();
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

void TilvaneWindow::handleFolderExplorer()
{
    const QString folder = workingFolder();
    // The folder can have gone since the grid was loaded, so it is checked on disk before the
    // opener runs.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        QMessageBox::information(this, QStringLiteral("Folder Explorer"),
                                 QStringLiteral("No valid working folder is available."));
        return;
    }
    folderOpener()(folder);
}
