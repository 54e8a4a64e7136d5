/*
 * Builds the Overlays panel for the map and XY tabs and turns the listed overlay files into
 * geometry for both plots. Both panels and the loader work on one shared m_overlayModel, so the
 * tabs show the same list. addOverlayFile only adds to that model, while loadOverlayFiles reads
 * what the model lists, keeps parsed shapes in m_overlayCache by path, and hands the result to the
 * two widgets.
 */
#include "quorrel/widgets/QuorrelWindow.h"

#include "core/DataWorkPool.h"
#include "core/Paths.h"
#include "maps/OverlayRenderer.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/overlays/VectorFileReaders.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"
#include "maps/overlays/widgets/VectorReadInWindow.h"
#include "core/ReadWatch.h"
#include "quorrel/plots/QuorrelMapWidget.h"
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "ui/common/widgets/CollapsiblePanel.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QSet>
#include <QVBoxLayout>

namespace quorrel {

QWidget* QuorrelWindow::buildOverlaysPanel(QWidget* parent, bool xyTab)
{
    auto* panel = new ui::CollapsiblePanel(QStringLiteral("Overlays"), parent);
    panel->setObjectName(xyTab ? QStringLiteral("quorrelXyOverlays") : QStringLiteral("quorrelMapOverlays"));
    if (xyTab) {
        auto* note = new QLabel(QStringLiteral("Overlays are drawn only when 1:1 map ratio is checked."), panel);
        note->setWordWrap(true);
        panel->contentLayout()->addWidget(note);
    } else {
        auto* grid = new QCheckBox(QStringLiteral("Grid"), panel);
        grid->setObjectName(QStringLiteral("quorrelMapGridOverlay"));
        grid->setToolTip(QStringLiteral("Draw East/North square grid lines with automatic spacing and coordinate labels"));
        // The box takes its state from the map before the signal is connected, so building the
        // panel does not call setGridVisible.
        grid->setChecked(m_mapWidget && m_mapWidget->gridVisible());
        connect(grid, &QCheckBox::toggled, this, [this](bool on) {
            if (m_mapWidget)
                m_mapWidget->setGridVisible(on);
        });
        panel->contentLayout()->addWidget(grid);
    }
    auto* list = new ui::SpatialOverlayPanel(m_overlayModel, panel);
    // With no file loaded the browse folder is left as the list set it.
    if (!m_currentFile.isEmpty())
        list->setBrowseFolder(QFileInfo(m_currentFile).absolutePath());
    panel->contentLayout()->addWidget(list);
    return panel;
}

bool QuorrelWindow::addOverlayFile(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // A file already in the list counts as success, so adding it twice leaves one entry and shows
    // no warning.
    for (const core::SpatialOverlayEntry& entry : m_overlayModel->entries()) {
        if (core::samePath(entry.path, absolute))
            return true;
    }
    QString error;
    if (m_overlayModel->addEntry(absolute, &error))
        return true;
    warn(QStringLiteral("Quorrel"), error);
    return false;
}

void QuorrelWindow::loadOverlayFiles()
{
    // A call that arrives while a pass is running returns at once. The flag is cleared only on the
    // last line, so a new early return inside the pass would block later refreshes.
    if (m_overlayRefreshActive || !m_overlayModel || !m_mapWidget || !m_xyPlot)
        return;
    m_overlayRefreshActive = true;
    QList<QuorrelMapWidget::OverlayGeometry> geometry;
    QSet<QString> listed;
    // The loop walks its own list, because setEntryUnreadable changes the model while entry still
    // refers to an element here.
    const QList<core::SpatialOverlayEntry> entries = m_overlayModel->entries();
    for (int index = 0; index < entries.size(); ++index) {
        const core::SpatialOverlayEntry& entry = entries.at(index);
        // Recorded before the enabled test, so an unticked overlay keeps its cached shapes and can
        // be shown again without a new read.
        listed.insert(entry.path);
        if (!entry.enabled || !entry.available)
            continue;
        const QFileInfo info(entry.path);
        const auto cached = m_overlayCache.constFind(entry.path);
        // Cached shapes are reused only while the file exists and its modification time equals the
        // stored one; a file that has vanished is read again and so reports its error.
        const bool fresh = info.exists() && cached != m_overlayCache.cend()
                           && cached->modified == info.lastModified();
        if (!fresh) {
            core::VectorOverlayData data;
            std::optional<QRectF> extent;
            QString error;
            const bool read = ui::runVectorReadInWindow(this, entry.path, [&](core::ReadWatch& watch) {
                if (!core::readVectorOverlayShapes(entry.path, &data, &error, {}, &watch))
                    return false;
                extent = maps::overlayExtent(data.polylines, data.points);
                return true;
            });
            if (!read) {
                qWarning().noquote() << QStringLiteral("Could not load overlay %1: %2").arg(entry.path, error);
                showStatus(QStringLiteral("Could not load %1: %2").arg(info.fileName(), error), 8000);
                // The entry is marked in the model and skipped, and the remaining overlays are
                // still drawn.
                m_overlayModel->setEntryUnreadable(index, error);
                continue;
            }
            m_overlayCache.insert(entry.path,
                                  {std::move(data.polylines), std::move(data.points), info.lastModified(), extent});
        }
        const OverlayCacheEntry& source = m_overlayCache[entry.path];
        geometry.append({source.lines, source.points, entry.colour, source.extent});
    }
    // Entries whose path has left the list are dropped. erase returns the next position, so the
    // iterator advances only in the other branch.
    for (auto it = m_overlayCache.begin(); it != m_overlayCache.end();) {
        if (listed.contains(it.key())) {
            ++it;
        } else {
            // A file of millions of points is freed off the GUI thread.
            core::releaseOnDataWorker(std::move(it.value()));
            it = m_overlayCache.erase(it);
        }
    }
    // The map widget is served first because the XY plot then takes the list by move, which leaves
    // geometry unusable.
    m_mapWidget->setOverlayGeometry(geometry);
    m_xyPlot->setOverlayGeometry(std::move(geometry));
    updateCoordinateBoundsSummary();
    m_overlayRefreshActive = false;
}

}  // namespace quorrel
