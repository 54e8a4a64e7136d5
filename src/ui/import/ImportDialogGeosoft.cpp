// Geosoft database sources: the reader session, the preview rows, and the line summary and map
// drawn from each line's end points.

#include "ui/import/ImportDialog.h"

#include "core/Paths.h"
#include "core/HeatmapCell.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "datareaders/DatasetReader.h"
#include "import/EndpointMatch.h"
#include "import/SourcePreview.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>

#include <cmath>

namespace ui {

namespace {

QString coordinateText(bool present, double value, int decimals)
{
    return present && std::isfinite(value) ? QString::number(value, 'f', decimals) : QString();
}

}  // namespace

// The open reader came from the previous factory, so it is closed before the new factory is
// stored; the next ensureGdbPreviewSession makes a reader from the new one.
void ImportDialog::setGeosoftReaderFactory(datareaders::DatasetReaderFactory factory)
{
    closeGdbPreviewSession();
    m_gdbReaderFactory = std::move(factory);
}

// Makes sure m_gdbPreviewReader is open on this path, reusing the reader when the resolved path is
// the same. On success error is cleared, on failure it holds the reason and no session is left
// open. The error pointer may be null.
bool ImportDialog::ensureGdbPreviewSession(const QString& path, QString* error)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) {
        if (error)
            *error = tr("No Geosoft source path selected.");
        return false;
    }
    // Path keys keep letter case: two spellings that differ only in case are two databases here.
    const QString key = core::resolvedAbsolutePath(trimmed);
    // Both tests are needed: the reader must exist and must belong to this database. Relative and
    // absolute spellings that resolve to one path share a session.
    if (m_gdbPreviewReader && key == m_gdbSessionKey) {
        if (error)
            error->clear();
        return true;
    }
    closeGdbPreviewSession();
    m_gdbPreviewReader = datareaders::makeDatasetReader(m_gdbReaderFactory);
    QString inspectError;
    // The outcome is judged by the error text alone; the call's return value is not used.
    m_gdbPreviewReader->inspect(trimmed, inspectError);
    if (!inspectError.isEmpty()) {
        closeGdbPreviewSession();
        if (error)
            *error = inspectError.isEmpty() ? tr("Geosoft preview session is not available.") : inspectError;
        return false;
    }
    // Path and key are recorded only after inspect succeeded, so a failed open can never be taken
    // for a reusable session.
    m_gdbSessionPath = trimmed;
    m_gdbSessionKey = key;
    if (error)
        error->clear();
    return true;
}

// Drops what was read from the database but leaves the session and m_gdbLineNames alone;
// closeGdbPreviewSession handles those. With m_lineSummaryLoaded false, the next ensureLineSummary
// scans again.
void ImportDialog::clearGdbResults()
{
    m_gdbPreviewLine.clear();
    m_gdbMessage.clear();
    m_gdbChannelDecimals.clear();
    m_gdbChannelValues.clear();
    m_gdbEastingChannel.clear();
    m_gdbNorthingChannel.clear();
    m_gdbElevationChannel.clear();
    m_lineRanges.clear();
    m_lineSummaryLoaded = false;
    m_mapDrawn = false;
}

// The key goes together with the reader, so the reuse test in ensureGdbPreviewSession fails and
// the next call opens a new session. The line names belong to the session and go with it.
void ImportDialog::closeGdbPreviewSession()
{
    m_gdbPreviewReader.reset();
    m_gdbSessionKey.clear();
    m_gdbSessionPath.clear();
    m_gdbLineNames.clear();
}

// Reads the preview rows and channel data through a fresh session. m_gdbSource is cleared first
// and set again only at the end, so after any failure ensureLineSummary does not treat the source
// as a database.
bool ImportDialog::loadGdbPreview(const QString& path)
{
    m_gdbSource = false;
    clearGdbResults();
    // Closing the session even for the same path makes a reload open the database again instead of
    // reusing the old reader.
    closeGdbPreviewSession();
    QString error;
    if (!ensureGdbPreviewSession(path, &error)) {
        m_gdbMessage = error;
        return false;
    }
    qirdata::GeosoftPreviewOptions options;
    options.rowLimit = previewRowLimit();
    options.useChannelDecimals = false;
    qirdata::GeosoftDatabasePreview result;
    if (!qirdata::previewGeosoftDatabaseWith(*m_gdbPreviewReader, path.trimmed(), options, &result, &error)) {
        m_gdbMessage = error;
        return false;
    }
    m_gdbLineNames = result.lines;
    m_gdbPreviewLine = result.selectedLine.trimmed();
    m_gdbEastingChannel = result.eastingChannel.trimmed();
    m_gdbNorthingChannel = result.northingChannel.trimmed();
    m_gdbElevationChannel = result.elevationChannel.trimmed();
    m_previewFields = result.columns;
    m_previewRows = result.rows;
    m_previewTruncated = result.truncated;
    m_previewDelimiter = QLatin1Char(',');
    m_previewHasHeader = true;
    const qsizetype rows = m_previewRows.size();
    // Column 0 is left out, and both maps are keyed by column index in m_previewFields, not by
    // channel name. They therefore hold good only for this field list. A channel without a
    // decimals entry gets -1.
    for (int c = 1; c < m_previewFields.size(); ++c) {
        const QString name = m_previewFields[c].trimmed();
        if (name.isEmpty())
            continue;
        m_gdbChannelDecimals.insert(c, result.channelDecimals.value(name, -1));
        const auto values = result.channelValues.constFind(name);
        if (values == result.channelValues.cend())
            continue;
        // The stored column always has as many values as the preview has rows. With 100 rows and
        // 80 values, rows 80 to 99 become NaN; a longer channel is cut to 100.
        QList<double> column = *values;
        // A short channel has no values in its last rows: empty cells, not zeros.
        column.resize(rows, std::numeric_limits<double>::quiet_NaN());
        m_gdbChannelValues.insert(c, column);
    }
    m_previewLoaded = true;
    m_gdbSource = true;
    // Notes from a successful read land in the same message as errors, so a non-empty m_gdbMessage
    // does not by itself mean failure.
    if (!result.notes.isEmpty())
        m_gdbMessage = result.notes.join(QStringLiteral("; "));
    // Both statuses come after clearGdbResults has reset the loaded and drawn flags, so the old
    // table and map are hidden and each tab shows its prompt.
    setLineSummaryStatus(false, tr("Open this tab to load line summary."));
    setMapStatus(false, tr("Open this tab to draw map."));
    return true;
}

// Needs a loaded database preview, because the suggested channel names are looked up among the
// preview's columns.
void ImportDialog::applySuggestedGeosoftFields()
{
    if (!m_gdbSource || !m_previewLoaded)
        return;
    selectSuggestedFields(qirdata::resolvePreviewColumns(m_previewFields, m_gdbEastingChannel, m_gdbNorthingChannel,
                                                         m_gdbElevationChannel));
}

// Fills m_lineRanges once and then answers from m_lineSummaryLoaded until clearGdbResults resets
// it. A failure leaves that flag false, so a later call tries the scan again.
bool ImportDialog::ensureLineSummary(QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (m_lineSummaryLoaded) {
        if (error)
            error->clear();
        return true;
    }
    // Other sources have no lines to scan. An empty summary counts as loaded, so callers get true
    // and show "No line summary available." instead of an error.
    if (!m_gdbSource) {
        m_lineRanges.clear();
        m_lineSummaryLoaded = true;
        m_mapDrawn = false;
        if (error)
            error->clear();
        return true;
    }
    const QString path = sourcePathEdit->text().trimmed();
    if (path.isEmpty())
        return fail(tr("No Geosoft source path selected."));
    QString sessionError;
    // Normally finds the session that loadGdbPreview opened and reuses it, so the database is not
    // opened a second time for the scan.
    if (!ensureGdbPreviewSession(path, &sessionError))
        return fail(sessionError);
    if (!m_gdbPreviewReader)
        return fail(tr("Geosoft preview session is not available."));
    QString scanError;
    const QList<qirdata::LineEndpointHint> scanned = m_gdbPreviewReader->scanLineEndpoints(
        path, m_gdbLineNames, m_gdbEastingChannel, m_gdbNorthingChannel, scanError);
    // Checked before m_lineRanges is cleared, so a failed scan does not leave a half-filled list.
    if (!scanError.isEmpty())
        return fail(scanError);
    m_lineRanges.clear();
    m_lineRanges.reserve(scanned.size());
    for (const qirdata::LineEndpointHint& line : scanned) {
        LineRange range;
        range.lineName = line.lineName;
        range.endpoints = line.endpoints;
        // NaN stands for no azimuth and is shown as an empty cell. Azimuth and length need both
        // end points; a line with only one keeps its row and the coordinates it has.
        range.azimuthDegrees = std::numeric_limits<double>::quiet_NaN();
        if (line.endpoints.hasStart && line.endpoints.hasEnd) {
            const qirdata::LineEndpoints& e = line.endpoints;
            range.azimuthDegrees = qirdata::lineAzimuthDegrees(e.startEasting, e.startNorthing, e.endEasting, e.endNorthing);
            const double dE = e.endEasting - e.startEasting;
            const double dN = e.endNorthing - e.startNorthing;
            // Straight distance between the end points, not along the path: from (0, 0) to (300,
            // 400) it is 500. It is set only when both differences are finite.
            if (std::isfinite(dE) && std::isfinite(dN))
                range.length = std::hypot(dE, dN);
        }
        m_lineRanges.append(range);
    }
    m_lineSummaryLoaded = true;
    // A map drawn from earlier ranges no longer matches the list, so it is marked as not drawn.
    m_mapDrawn = false;
    if (error)
        error->clear();
    return true;
}

// Loads the summary without waiting for its tab to be opened. It returns at once if the summary is
// loaded or a scan is running.
void ImportDialog::autoLoadLineSummary()
{
    if (!m_gdbSource || m_lineSummaryLoaded || m_lineSummaryLoading)
        return;
    m_lineSummaryLoading = true;
    setLineSummaryStatus(true, tr("Loading line summary..."));
    QString error;
    const bool loaded = ensureLineSummary(&error);
    m_lineSummaryLoading = false;
    if (!loaded) {
        setLineSummaryStatus(false, error.isEmpty() ? tr("Failed to load line summary.") : error);
        return;
    }
    updateStationControls();
    // Only the page in view is filled. The other is built by handlePreviewTabChanged when it is
    // opened, from the ranges already in memory.
    const int current = previewTabs->currentIndex();
    if (current == previewTabs->indexOf(lineSummaryPage)) {
        refreshLineSummaryTable();
    } else if (current == previewTabs->indexOf(mapPage)) {
        setMapStatus(true, tr("Drawing map..."));
        drawLineSummaryMap();
    } else {
        setLineSummaryStatus(false, tr("Line summary ready."));
    }
}

// Fills the summary or map page when it is opened, running the scan first if there is no summary
// yet. Other tabs are ignored. Once the summary is loaded, opening a page only rebuilds its table
// or map.
void ImportDialog::handlePreviewTabChanged(int index)
{
    if (!previewTabs || index < 0)
        return;
    const QWidget* page = previewTabs->widget(index);
    if (page != lineSummaryPage && page != mapPage)
        return;
    if (m_lineSummaryLoading)
        return;  // the running scan fills the page it finds open when it returns
    // Busy texts are painted without taking user input, so no tab switch or reload can start
    // while the scan below uses the session.
    const auto paintBusy = [this] {
        // Set before events are processed, because timers and queued calls can still run there. If
        // one of them reaches autoLoadLineSummary or this method, it sees the flag and returns
        // instead of starting a second scan.
        m_lineSummaryLoading = true;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    bool loaded = m_lineSummaryLoaded;
    QString error;
    if (page == lineSummaryPage) {
        if (!loaded) {
            setLineSummaryStatus(true, tr("Loading line summary..."));
            paintBusy();
            loaded = ensureLineSummary(&error);
            m_lineSummaryLoading = false;
        }
        if (loaded)
            refreshLineSummaryTable();
        else
            setLineSummaryStatus(false, error.isEmpty() ? tr("Failed to load line summary.") : error);
    } else {
        if (!loaded) {
            setMapStatus(true, tr("Loading line summary for map..."));
            paintBusy();
            loaded = ensureLineSummary(&error);
            m_lineSummaryLoading = false;
        }
        if (!loaded) {
            setMapStatus(false, error.isEmpty() ? tr("Failed to load map data.") : error);
        } else {
            setMapStatus(true, tr("Drawing map..."));
            // Lets the "Drawing map..." text appear before the drawing holds up the event loop.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            drawLineSummaryMap();
        }
    }
    // A reload put off during the scan runs now that the session is no longer in use. It replaces
    // the preview, so there is no point in checking which page is open.
    if (m_reloadAfterScan) {
        reloadPreview();
        return;
    }
    // The other page may have been opened while the scan ran.
    const int current = previewTabs->currentIndex();
    // A tab change during the scan returned early above, so that page is still unfilled and is
    // handled here. The call repeats only while the open page differs from the one just handled.
    if (current != index && previewTabs->widget(current) != page)
        handlePreviewTabChanged(current);
}

// Shows the label, the table or both, going by m_lineSummaryLoaded, which must be up to date
// before the call. Not busy, loaded and an empty text hides the label and shows the table; "Line
// summary ready." shows both; busy hides the table.
void ImportDialog::setLineSummaryStatus(bool busy, const QString& text)
{
    if (!lineSummaryStatusLabel || !lineSummaryTable)
        return;
    lineSummaryStatusLabel->setText(text.isEmpty() ? tr("Loading line summary...") : text);
    lineSummaryStatusLabel->setVisible(busy || !m_lineSummaryLoaded || !text.isEmpty());
    lineSummaryTable->setVisible(!busy && m_lineSummaryLoaded);
}

// Follows the same scheme with m_mapDrawn, so drawLineSummaryMap sets that flag before each call
// here.
void ImportDialog::setMapStatus(bool busy, const QString& text)
{
    if (!mapStatusLabel || !mapPreview)
        return;
    mapStatusLabel->setText(text.isEmpty() ? tr("Loading map...") : text);
    mapStatusLabel->setVisible(busy || !m_mapDrawn || !text.isEmpty());
    mapPreview->setVisible(!busy && m_mapDrawn);
}

// Rebuilds the table from m_lineRanges each time. It is emptied first, so the early returns cannot
// leave rows of an earlier source behind.
void ImportDialog::refreshLineSummaryTable()
{
    lineSummaryTable->clear();
    lineSummaryTable->setRowCount(0);
    lineSummaryTable->setColumnCount(0);
    if (!m_lineSummaryLoaded) {
        setLineSummaryStatus(false, tr("Open this tab to load line summary."));
        return;
    }
    if (m_lineRanges.isEmpty()) {
        setLineSummaryStatus(false, tr("No line summary available."));
        return;
    }
    lineSummaryTable->setColumnCount(7);
    lineSummaryTable->setHorizontalHeaderLabels({tr("Line"), tr("Start East"), tr("Start North"), tr("End East"),
                                                 tr("End North"), tr("Azimuth"), tr("Length (m)")});
    lineSummaryTable->setRowCount(int(m_lineRanges.size()));
    for (int r = 0; r < m_lineRanges.size(); ++r) {
        const LineRange& range = m_lineRanges[r];
        const qirdata::LineEndpoints& ends = range.endpoints;
        // Coordinates are shown only if their end point is present. Azimuth and length have no
        // such flag and pass true, leaving the finite test in coordinateText to blank them.
        const QStringList texts = {range.lineName,
                                   coordinateText(ends.hasStart, ends.startEasting, 3),
                                   coordinateText(ends.hasStart, ends.startNorthing, 3),
                                   coordinateText(ends.hasEnd, ends.endEasting, 3),
                                   coordinateText(ends.hasEnd, ends.endNorthing, 3),
                                   coordinateText(true, range.azimuthDegrees, 2),
                                   coordinateText(true, range.length, 2)};
        for (int c = 0; c < texts.size(); ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item, so it is not deleted here.
            lineSummaryTable->setItem(r, c, item);
        }
    }
    lineSummaryTable->resizeColumnsToContents();
    lineSummaryTable->horizontalHeader()->setStretchLastSection(true);
    setLineSummaryStatus(false, QString());
}

// Draws one straight segment per line from m_lineRanges. Old paths and cells are removed first,
// and each way out sets m_mapDrawn before the status, so a map that cannot be drawn is hidden and
// its reason shown.
void ImportDialog::drawLineSummaryMap()
{
    if (!mapPreview)
        return;
    applyMapPreviewPalette();
    mapPreview->setLinePaths({});
    mapPreview->setCells({}, 0.0, 1.0, 0.0);
    if (!m_lineSummaryLoaded) {
        m_mapDrawn = false;
        setMapStatus(false, tr("Open this tab to draw map."));
        return;
    }
    if (m_lineRanges.isEmpty()) {
        m_mapDrawn = false;
        setMapStatus(false, tr("No line ranges available to draw."));
        return;
    }
    QList<heatmap::PlanMapRasterWidget::Path> paths;
    QRectF bounds;
    for (const LineRange& range : std::as_const(m_lineRanges)) {
        // One missing or non-finite end drops the whole line from the map, though it keeps its row
        // in the summary table. This also keeps NaN out of the bounds.
        const qirdata::LineEndpoints& ends = range.endpoints;
        if (!ends.hasStart || !ends.hasEnd)
            continue;
        const QPointF start(ends.startEasting, ends.startNorthing);
        const QPointF end(ends.endEasting, ends.endNorthing);
        if (!std::isfinite(start.x()) || !std::isfinite(start.y()) || !std::isfinite(end.x())
            || !std::isfinite(end.y()))
            continue;
        paths.append({start, end});
        // A line may run in any direction, so its rectangle is normalized before it is joined. The
        // first path sets the bounds and later ones widen them: (0, 0)-(10, 5) and then (20,
        // 2)-(15, 8) give (0, 0)-(20, 8).
        const QRectF span = QRectF(start, end).normalized();
        bounds = paths.size() == 1 ? span : bounds.united(span);
    }
    // Both extents must be above zero, so lines that all lie on one easting, or all on one
    // northing, give the message instead of a map. Writing the test as !(x > 0.0) also turns away
    // NaN.
    if (paths.isEmpty() || !(bounds.width() > 0.0) || !(bounds.height() > 0.0)) {
        m_mapDrawn = false;
        setMapStatus(false, tr("No valid line endpoints available for map."));
        return;
    }
    mapPreview->setLinePaths(paths);
    // Four one-unit cells of value 0 mark the corners of the bounds, in place of any grid data.
    // Bounds of (0, 0)-(20, 8) give cells at (0, 0), (20, 0), (0, 8) and (20, 8).
    QList<heatmap::HeatmapCell> corners;
    for (const QPointF& corner : {bounds.topLeft(), QPointF(bounds.right(), bounds.top()),
                                  QPointF(bounds.left(), bounds.bottom()), bounds.bottomRight()}) {
        heatmap::HeatmapCell cell;
        cell.x = corner.x();
        cell.y = corner.y();
        cell.width = 1.0;
        cell.height = 1.0;
        cell.value = 0.0;
        corners.append(cell);
    }
    mapPreview->setCells(corners, 0.0, 1.0, 0.0);
    // Comes after the paths and cells are set, so the view is reset with the new content in place
    // and not with that of the last map.
    mapPreview->resetView();
    m_mapDrawn = true;
    setMapStatus(false, QString());
}

}  // namespace ui
