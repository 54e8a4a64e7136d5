// The Digitising panel's surfaces table: one row per surface of the service, the active surface
// as the current row, the visible ones checked; names, descriptions and colours edited in place.
#include "mainwindow/widgets/WindowDigitising.h"

#include "digitising/DigitisingService.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/commands/ViewWindows.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"

#include <QColorDialog>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace mainwindow {

namespace {

// Column positions used for item lookups and for the switch in handleSurfaceItemChanged. Row
// positions are not surface numbers: each cell carries its surface number in Qt::UserRole, and
// lookups read it from the Surface column.
constexpr int kVisibleColumn = 0;
constexpr int kColourColumn = 1;
constexpr int kSurfaceColumn = 2;
constexpr int kDescriptionColumn = 3;
// "digitising/activeSurface" holds no larger number.
constexpr int kMaxSurfaces = 64;

// A trimmed copy of one descriptor, which also allows a placeholder row when the service has none
// to offer.
struct SurfaceRow {
    int surfaceIndex = 0;
    QString name;
    QString description;
};

// Returns 0 when the row has no Surface item, for example for row -1. Callers treat any result of
// 0 or less as no surface and stop.
int rowNumber(const QTableWidget* table, int row)
{
    const QTableWidgetItem* item = table->item(row, kSurfaceColumn);
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

// Gives "#F97316" alone, or with the description on a second line. Both texts go into a single arg
// call, so a "%1" typed in a description is shown as it is and not replaced.
QString colourTip(const QColor& colour, const QString& description)
{
    const QString name = colour.name(QColor::HexRgb).toUpper();
    return description.isEmpty() ? name : QStringLiteral("%1\n%2").arg(name, description);
}

// Skips a null item, so callers can pass the result of table->item() directly, and writes a role
// only when its value differs.
template <typename T>
void setIfDifferent(QTableWidgetItem* item, int role, const T& value)
{
    if (item && item->data(role) != QVariant::fromValue(value))
        item->setData(role, QVariant::fromValue(value));
}

// Sets the flag for the scope and restores the earlier value after.
class UpdatingScope {
public:
    explicit UpdatingScope(bool& flag) : m_flag(flag), m_before(flag) { m_flag = true; }
    ~UpdatingScope() { m_flag = m_before; }

private:
    bool& m_flag;
    // Keeping the earlier value instead of writing false at the end lets scopes nest: an inner
    // scope that ends inside an outer one puts back true, and the handlers stay quiet.
    bool m_before;
};

}  // namespace

// Last step of the colour lookup. It returns a valid colour even when no manual colour is set, so
// callers can draw the result without a check.
QColor fallbackSurfaceColour()
{
    const QColor manual = settings::digitisingDisplaySettings().manualColor;
    return manual.isValid() ? manual : QColor(QStringLiteral("#f97316"));
}

// May be invalid when the setting holds no colour, so callers check it before use.
QColor applicationDefaultSurfaceColour()
{
    return windowhelpers::store().applicationGroup().defaultSurfaceColour;
}

// Looked up on every call and null while the window or its right column does not exist, so each
// method here checks the result before using it.
QTableWidget* WindowDigitising::surfacesTable() const
{
    return m_window && m_window->controlColumns().right().rightColumn() ? m_window->controlColumns().right().rightColumn()->surfaces.data() : nullptr;
}

// Can be called repeatedly: the remembered table stops a second set of connections, which would
// run each handler twice per signal. A different table gets its own connections.
void WindowDigitising::connectSurfacesTable()
{
    QTableWidget* table = surfacesTable();
    if (!table || table == m_connectedTable)
        return;
    m_connectedTable = table;
    QObject::connect(table, &QTableWidget::currentCellChanged, m_window,
                     [this](int row, int column, int previousRow, int previousColumn) {
                         handleSurfaceCurrentCellChanged(row, column, previousRow, previousColumn);
                     });
    QObject::connect(table, &QTableWidget::itemChanged, m_window,
                     [this](QTableWidgetItem* item) { handleSurfaceItemChanged(item); });
    QObject::connect(table, &QTableWidget::itemDoubleClicked, m_window,
                     [this](QTableWidgetItem* item) { handleSurfaceItemDoubleClicked(item); });
}

void WindowDigitising::showStatus(const QString& text, int timeoutMs) const
{
    if (m_window && m_window->statusBar())
        m_window->statusBar()->showMessage(text, timeoutMs);
}

// The trimmed name, or a numbered label such as "Surface 3" when the name is blank or the surface
// is unknown.
QString WindowDigitising::surfaceLabel(int surfaceNumber) const
{
    const core::digitising::SurfaceDescriptor* d = m_service ? m_service->findDescriptor(surfaceNumber) : nullptr;
    const QString name = d ? d->name.trimmed() : QString();
    return name.isEmpty() ? MainWindow::tr("Surface %1").arg(surfaceNumber) : name;
}

// Moves the current cell without activating a surface: the flag makes
// handleSurfaceCurrentCellChanged return at once. Code that also wants the activation has to call
// that handler itself, as handleCreateSurface does. A row outside the table is ignored.
void WindowDigitising::setCurrentSurfaceCell(int row)
{
    QTableWidget* table = surfacesTable();
    if (!table || row < 0 || row >= table->rowCount())
        return;
    UpdatingScope updating(m_updatingSurfaces);
    table->setCurrentCell(row, kSurfaceColumn);
}

// The stored set is loaded first because the rebuild draws the check boxes from it and prunes it.
void WindowDigitising::reloadSurfacesPanel()
{
    loadVisibleSurfaces();
    rebuildSurfacesTable();
    syncSurfaceRowStates();
    refreshSurfaceRowTexts();
    refreshDigitisingOverlays(true);
}

// Replaces the state in memory with the settings. Texts that are not positive numbers are dropped,
// so "2", "x", "0", "5" gives the set {2, 5}. An active number of 0 or less becomes 1.
void WindowDigitising::loadVisibleSurfaces()
{
    m_visibleSurfaces.clear();
    const settings::DigitisingSettings stored = windowhelpers::store().digitisingGroup();
    m_activeSurfaceNumber = stored.activeSurface > 0 ? stored.activeSurface : 1;
    for (const QString& text : stored.visibleSurfaces) {
        bool ok = false;
        const int n = text.toInt(&ok);
        if (ok && n > 0)
            m_visibleSurfaces.insert(n);
    }
}

// A QSet has no fixed order, so the numbers are sorted to store the same set as the same list each
// time. Sorting happens before conversion to text, which puts 9 before 10.
void WindowDigitising::saveVisibleSurfaces()
{
    QList<int> numbers(m_visibleSurfaces.cbegin(), m_visibleSurfaces.cend());
    std::sort(numbers.begin(), numbers.end());
    QStringList texts;
    for (const int n : std::as_const(numbers))
        if (n > 0)
            texts.append(QString::number(n));
    windowhelpers::store().setVisibleSurfaces(texts);
}

// Searches by the number stored in the items, not by position, because numbers can have gaps.
// Returns -1 for a number of 0 or less, a missing table or no match.
int WindowDigitising::surfaceTableRow(int surfaceNumber) const
{
    const QTableWidget* table = surfacesTable();
    if (surfaceNumber <= 0 || !table)
        return -1;
    for (int row = 0; row < table->rowCount(); ++row)
        if (const QTableWidgetItem* item = table->item(row, kSurfaceColumn))
            if (item->data(Qt::UserRole).toInt() == surfaceNumber)
                return row;
    return -1;
}

// Tries the service's colour for the surface, then the application default, then the fallback, and
// takes the first valid one. The result is therefore valid for any number.
QColor WindowDigitising::surfaceDisplayColour(int surfaceNumber) const
{
    if (surfaceNumber <= 0)
        return fallbackSurfaceColour();
    if (m_service) {
        const QColor colour = m_service->defaultSurfaceColour(surfaceNumber);
        if (colour.isValid())
            return colour;
    }
    const QColor application = applicationDefaultSurfaceColour();
    return application.isValid() ? application : fallbackSurfaceColour();
}

// Builds all rows anew from the service, then settles which surface is active and which are
// visible. Unlike refreshSurfaceRowTexts it replaces every item, so item pointers held from before
// the call are no longer usable.
void WindowDigitising::rebuildSurfacesTable()
{
    QTableWidget* table = surfacesTable();
    if (!table)
        return;
    const int current = activeSurfaceIndex();
    const int stored = windowhelpers::store().activeSurface();

    QList<SurfaceRow> rows;
    if (m_service)
        for (const core::digitising::SurfaceDescriptor& d : m_service->descriptors())
            rows.append({d.csvIndex, d.name.trimmed(), d.description.trimmed()});
    // Tells real descriptors from the placeholder row added below. With the placeholder, the table
    // shows "Surface 1" but nothing is pruned or written, so the stored choices survive until
    // descriptors are available.
    const bool known = !rows.isEmpty();
    if (rows.isEmpty())
        rows.append({1, QString(), QString()});
    QSet<int> numbers;
    for (const SurfaceRow& row : std::as_const(rows))
        if (row.surfaceIndex > 0)
            numbers.insert(row.surfaceIndex);

    bool droppedVisible = false;
    // Forgets visible numbers that no longer have a surface: {1, 3, 7} with rows 1, 2, 3 becomes
    // {1, 3}. erase already returns the next position, so only the other branch advances.
    if (known)
        for (auto it = m_visibleSurfaces.begin(); it != m_visibleSurfaces.end();) {
            if (numbers.contains(*it)) {
                ++it;
            } else {
                it = m_visibleSurfaces.erase(it);
                droppedVisible = true;
            }
        }

    // The stored number wins if its surface exists, then the current one, then the first row. With
    // rows 1, 2, 3, stored 5 and current 2, surface 2 stays active and is written to the settings
    // further down.
    int active = current;
    if (known) {
        if (stored > 0 && numbers.contains(stored))
            active = stored;
        else if (!numbers.contains(current))
            active = rows.first().surfaceIndex;
    }
    m_activeSurfaceNumber = std::max(1, active);

    {
        // Filling the cells emits itemChanged and can move the current cell. Without the flag the
        // handlers would take this for user edits and write them back to the service and settings.
        UpdatingScope updating(m_updatingSurfaces);
        table->setRowCount(0);
        table->setRowCount(int(rows.size()));
        for (int r = 0; r < int(rows.size()); ++r) {
            const SurfaceRow& row = rows.at(r);
            const QString& tip = row.description;
            // Every cell gets the surface number and the description as tooltip. The table owns
            // the item after setItem and deletes it when the rows are next cleared.
            const auto cell = [&](int column, Qt::ItemFlags flags) {
                auto* item = new QTableWidgetItem;
                item->setData(Qt::UserRole, row.surfaceIndex);
                item->setFlags(flags);
                item->setToolTip(tip);
                table->setItem(r, column, item);
                return item;
            };
            QTableWidgetItem* visible =
                cell(kVisibleColumn, Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            visible->setCheckState(m_visibleSurfaces.contains(row.surfaceIndex) ? Qt::Checked : Qt::Unchecked);
            // Not editable, so a double click opens no text editor and is left to
            // handleSurfaceItemDoubleClicked.
            QTableWidgetItem* colour = cell(kColourColumn, Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            const QColor shown = row.surfaceIndex > 0 ? surfaceDisplayColour(row.surfaceIndex) : fallbackSurfaceColour();
            colour->setData(Qt::DecorationRole, shown);
            colour->setTextAlignment(Qt::AlignCenter);
            colour->setToolTip(colourTip(shown, row.description));
            const Qt::ItemFlags editable = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
            cell(kSurfaceColumn, editable)
                ->setText(row.name.isEmpty() ? MainWindow::tr("Surface %1").arg(row.surfaceIndex) : row.name);
            // Line breaks and runs of spaces are collapsed to fit one row; the tooltip keeps the
            // text as stored.
            cell(kDescriptionColumn, editable)->setText(row.description.simplified());
        }
    }
    // Falls back to the first row if the active number has none, as with the placeholder row when
    // another number is active.
    int row = surfaceTableRow(m_activeSurfaceNumber);
    if (row < 0 && table->rowCount() > 0)
        row = 0;
    setCurrentSurfaceCell(row);

    // Settings are written only for real descriptors and only when the visible set or the active
    // number differs from what was stored.
    if (known) {
        if (droppedVisible)
            saveVisibleSurfaces();
        if (active > 0 && active != stored)
            windowhelpers::store().setActiveSurface(std::min(active, kMaxSurfaces));
    }
    if (table->rowCount() > 0)
        table->resizeColumnToContents(kVisibleColumn);
    table->setColumnWidth(kColourColumn, 34);
    syncSurfaceRowStates();
}

// Brings the existing rows in line with the service without adding or removing any. Handlers also
// call it after a rejected edit, to put the service's text back in the cell.
void WindowDigitising::refreshSurfaceRowTexts()
{
    QTableWidget* table = surfacesTable();
    if (!table)
        return;
    // Collected once so that each row needs only a lookup. A number without a descriptor yields
    // empty texts, and its row then shows the numbered label and no description.
    QHash<int, QString> names, descriptions;
    if (m_service)
        for (const core::digitising::SurfaceDescriptor& d : m_service->descriptors()) {
            names.insert(d.csvIndex, d.name.trimmed());
            descriptions.insert(d.csvIndex, d.description.trimmed());
        }
    {
        UpdatingScope updating(m_updatingSurfaces);
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem* surface = table->item(row, kSurfaceColumn);
            if (!surface)
                continue;
            const int n = surface->data(Qt::UserRole).toInt();
            const QString name = names.value(n);
            setIfDifferent(surface, Qt::DisplayRole, name.isEmpty() ? MainWindow::tr("Surface %1").arg(n) : name);
            const QString d = descriptions.value(n);
            QTableWidgetItem* description = table->item(row, kDescriptionColumn);
            setIfDifferent(surface, Qt::ToolTipRole, d);
            setIfDifferent(description, Qt::DisplayRole, d.simplified());
            setIfDifferent(description, Qt::ToolTipRole, d);
            if (QTableWidgetItem* colour = table->item(row, kColourColumn)) {
                const QColor shown = n > 0 ? surfaceDisplayColour(n) : fallbackSurfaceColour();
                setIfDifferent(colour, Qt::DecorationRole, shown);
                setIfDifferent(colour, Qt::ToolTipRole, colourTip(shown, d));
            }
            setIfDifferent(table->item(row, kVisibleColumn), Qt::ToolTipRole, d);
        }
        // Still inside the updating scope, so returning the current cell to the active surface
        // does not activate it again.
        const int active = surfaceTableRow(activeSurfaceIndex());
        if (active >= 0)
            table->setCurrentCell(active, kSurfaceColumn);
    }
    syncSurfaceRowStates();
}

// Copies m_visibleSurfaces to the check boxes, renews the colours and moves the current cell to
// the active surface. It changes neither the set nor the settings.
void WindowDigitising::syncSurfaceRowStates()
{
    QTableWidget* table = surfacesTable();
    if (!table)
        return;
    UpdatingScope updating(m_updatingSurfaces);
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* visible = table->item(row, kVisibleColumn);
        QTableWidgetItem* surface = table->item(row, kSurfaceColumn);
        if (!visible || !surface)
            continue;
        const int n = surface->data(Qt::UserRole).toInt();
        const Qt::CheckState state = m_visibleSurfaces.contains(n) ? Qt::Checked : Qt::Unchecked;
        if (visible->checkState() != state)
            visible->setCheckState(state);
        // The description is taken from the Surface cell's tooltip, where rebuildSurfacesTable and
        // refreshSurfaceRowTexts put it, so the service's descriptors need not be read here.
        const QString tip = surface->toolTip();
        if (QTableWidgetItem* colour = table->item(row, kColourColumn)) {
            const QColor shown = surfaceDisplayColour(n);
            setIfDifferent(colour, Qt::DecorationRole, shown);
            setIfDifferent(colour, Qt::ToolTipRole, colourTip(shown, tip));
        }
        setIfDifferent(visible, Qt::ToolTipRole, tip);
    }
    const int active = surfaceTableRow(activeSurfaceIndex());
    // Done only when the row differs, which leaves the current column alone if the right row is
    // already current.
    if (active >= 0 && active != table->currentRow())
        table->setCurrentCell(active, kSurfaceColumn);
}

// Makes the surface of the new current row the active one and updates whatever depends on it.
// Moves made by this class under the updating flag do not get past the first check.
void WindowDigitising::handleSurfaceCurrentCellChanged(int currentRow, int currentColumn, int previousRow, int)
{
    QTableWidget* table = surfacesTable();
    if (m_updatingSurfaces || !table)
        return;
    // A click on another row's check box leaves the active surface alone.
    if (currentColumn == kVisibleColumn && previousRow >= 0 && currentRow != previousRow) {
        // Puts the current cell back under the updating flag, so this correction does not activate
        // anything either. The check box itself is handled by handleSurfaceItemChanged.
        setCurrentSurfaceCell(previousRow);
        return;
    }
    // A negative row means that no cell is current; the first row is then used, unless the table
    // is empty.
    int row = currentRow;
    if (row < 0) {
        if (table->rowCount() == 0)
            return;
        row = 0;
        setCurrentSurfaceCell(0);
    }
    // Reached for the check box of the row that was already current, or when no row was current
    // before. The cell moves to the Surface column and the row is activated as usual.
    if (currentColumn == kVisibleColumn)
        setCurrentSurfaceCell(row);
    const int n = rowNumber(table, row);
    if (n <= 0)
        return;
    // Must be set before the two table updates below, because they move the current cell to the
    // row of the active surface and could otherwise jump back to the earlier one.
    m_activeSurfaceNumber = n;
    // The setting holds 0..64; a larger number stays in memory only.
    if (windowhelpers::store().activeSurface() != n)
        windowhelpers::store().setActiveSurface(std::min(n, kMaxSurfaces));
    syncSurfaceRowStates();
    refreshSurfaceRowTexts();
    if (m_selectedNode)
        clearDigitisingSelections();
    else
        refreshDigitisingOverlays(true);
    updateDigitisingActionStates();
    if (PlanMapView* plan = m_window->viewFeeds().planMapWindow()) {
        plan->setBusyMessage(true, MainWindow::tr("Preparing plan map…"));
        // The zero delay returns to the event loop first, so the busy message can be painted
        // before the refresh starts. The number is checked again because the user may have moved
        // on: going quickly from 2 to 4, the call queued for 2 finds 4 active and does nothing.
        QTimer::singleShot(0, m_window, [this, n] {
            if (activeSurfaceIndex() == n)
                m_window->refreshPlanMapData();
        });
    }
    showStatus(MainWindow::tr("Active surface: %1").arg(n), 2000);
}

// Takes a changed check box, name or description from the table to the settings or the service.
// Changes made under the updating flag are ignored, which keeps the table's own refreshes from
// coming back as edits.
void WindowDigitising::handleSurfaceItemChanged(QTableWidgetItem* item)
{
    QTableWidget* table = surfacesTable();
    if (m_updatingSurfaces || !item || !table)
        return;
    const int n = rowNumber(table, item->row());
    if (n <= 0)
        return;
    // Writes the trimmed text back to the cell under the flag, as setText emits itemChanged and
    // would enter this handler again.
    const auto trimmedText = [this, item] {
        const QString t = item->text().trimmed();
        if (item->text() != t) {
            UpdatingScope updating(m_updatingSurfaces);
            item->setText(t);
        }
        return t;
    };
    switch (item->column()) {
    case kVisibleColumn: {
        const bool checked = item->checkState() == Qt::Checked;
        // itemChanged does not say which role changed, so comparing with the set filters out
        // changes that did not touch the check state.
        if (checked == m_visibleSurfaces.contains(n))
            return;
        if (checked)
            m_visibleSurfaces.insert(n);
        else
            m_visibleSurfaces.remove(n);
        saveVisibleSurfaces();
        refreshDigitisingOverlays(true);
        if (m_window->viewFeeds().planMapWindow())
            m_window->refreshPlanMapData();
        return;
    }
    case kSurfaceColumn: {
        const QString t = trimmedText();
        // There is nowhere to store the name without a service, so the cell returns to its
        // numbered label.
        if (!m_service) {
            refreshSurfaceRowTexts();
            return;
        }
        const core::digitising::SurfaceDescriptor* d = m_service->findDescriptor(n);
        if (!d || d->name.trimmed() == t)
            return;
        if (m_service->renameSurface(n, t))
            showStatus(MainWindow::tr("Surface name updated."), 2000);
        return;
    }
    case kDescriptionColumn: {
        const QString t = trimmedText();
        const core::digitising::SurfaceDescriptor* d = m_service ? m_service->findDescriptor(n) : nullptr;
        if (!d || d->description.trimmed() == t) {
            refreshSurfaceRowTexts();
            return;
        }
        const bool changed = m_service->setSurfaceDescription(n, t);
        // Runs whether or not the service took the text, so the cell and tooltips end up showing
        // what the service holds.
        refreshSurfaceRowTexts();
        if (changed)
            showStatus(MainWindow::tr("Surface description updated."), 2000);
        return;
    }
    default:
        return;
    }
}

// Only the Colour column reacts here; the name and description columns use the table's own
// editing.
void WindowDigitising::handleSurfaceItemDoubleClicked(QTableWidgetItem* item)
{
    QTableWidget* table = surfacesTable();
    if (m_updatingSurfaces || !item || !table || item->column() != kColourColumn)
        return;
    // Read before the dialog opens: the table may be rebuilt while the colour is being chosen or
    // applied, which deletes the item. Only the row and number are used after that.
    const int row = item->row();
    const int n = rowNumber(table, row);
    if (n <= 0)
        return;
    chooseSurfaceColour(n);
    setCurrentSurfaceCell(row);
}

// Offers the colour now in use, then applies the chosen one to the active line, to the lines in
// the pipeline's slots and finally to the surface itself.
void WindowDigitising::chooseSurfaceColour(int surfaceNumber)
{
    if (!m_service || surfaceNumber <= 0 || !m_window)
        return;
    // The active line's own colour for this surface comes first, then the surface's default, then
    // the application default.
    const QString active = windowhelpers::store().activeLine();
    QColor current;
    if (!active.isEmpty())
        current = m_service->surfaceColour(active, surfaceNumber);
    if (!current.isValid())
        current = m_service->defaultSurfaceColour(surfaceNumber);
    if (!current.isValid())
        current = applicationDefaultSurfaceColour();
    // Kept apart from current, which stays invalid if no colour was found. Accepting the suggested
    // fallback then still counts as a choice and is stored.
    QColor initial = current.isValid() ? current : fallbackSurfaceColour();
    if (!initial.isValid())
        initial = m_window->palette().color(QPalette::Highlight);

    const QColor chosen = QColorDialog::getColor(initial, m_window, MainWindow::tr("Select surface pen colour"));
    // The dialog returns an invalid colour on cancel. Choosing the colour already in use also ends
    // here without writing anything.
    if (!chosen.isValid() || (current.isValid() && current == chosen))
        return;

    // Each line is listed once, the active one first. With A active and slots holding A, B,
    // nothing and B, the list is A, B.
    QStringList files;
    if (!active.isEmpty())
        files.append(active);
    const SectionPipeline* pipe = pipeline();
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot) {
        const QString path = slotLinePath(slot);
        if (!path.isEmpty() && !files.contains(path))
            files.append(path);
    }
    QString error;
    for (const QString& file : std::as_const(files)) {
        if (file == active)
            rememberEditedSurface(file, surfaceNumber);
        // The first failure ends the loop. Lines before it keep the new colour, and the surface's
        // own colour below is left unchanged.
        if (!m_service->setLineSurfaceColour(file, surfaceNumber, chosen)) {
            error = MainWindow::tr("Failed to update surface colour.");
            break;
        }
    }
    if (!error.isEmpty()) {
        showStatus(error, 5000);
        refreshSurfaceRowTexts();
        refreshDigitisingOverlays(true);
        return;
    }
    // Set only after every listed line has accepted the colour.
    m_service->setSurfaceColour(surfaceNumber, chosen);
    showStatus(MainWindow::tr("Surface colour updated."), 2500);
    refreshSurfaceRowTexts();
    refreshDigitisingOverlays(true);
    if (m_window->viewFeeds().planMapWindow())
        m_window->refreshPlanMapData();
}

// Adds an unnamed surface and makes it active. The refresh hold must be released on every path, so
// there is no return between acquiring and releasing it.
void WindowDigitising::handleCreateSurface()
{
    if (!m_service || !m_window)
        return;
    // The views refresh once, when the hold is released.
    m_window->viewRefresh().acquireRefreshHold();
    const int n = m_service->addSurface(QString(), QString());
    if (n > 0) {
        // Finds a row only if the table already shows the new surface; otherwise the activation is
        // skipped and just the message appears.
        const int row = surfaceTableRow(n);
        if (row >= 0) {
            setCurrentSurfaceCell(row);
            // Called directly because setCurrentSurfaceCell suppresses the signal. Passing the
            // same row as previous and the Surface column keeps it clear of the check box rule.
            handleSurfaceCurrentCellChanged(row, kSurfaceColumn, row, kSurfaceColumn);
        }
        showStatus(MainWindow::tr("Created %1.").arg(surfaceLabel(n)), 2500);
    } else {
        // Numbers beyond 64 could not be kept as the active surface.
        showStatus(MainWindow::tr("At most 64 surfaces can be created."), 3500);
    }
    m_window->viewRefresh().releaseRefreshHold(true);
}

// Removes the active surface after a confirmation whose default answer is No. The last remaining
// surface is refused, and the refresh hold is released whatever the outcome.
void WindowDigitising::handleRemoveSurface()
{
    if (!m_service || !m_window)
        return;
    m_window->viewRefresh().acquireRefreshHold();
    if (m_service->descriptors().size() > 1) {
        const int n = activeSurfaceIndex();
        // Read before the removal, since the descriptor that supplies the name may be gone when
        // the result message is shown.
        const QString name = surfaceLabel(n);
        const QMessageBox::StandardButton answer =
            QMessageBox::question(m_window, MainWindow::tr("Remove Surface"), MainWindow::tr("Remove %1?").arg(name),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            if (m_service->removeSurface(n))
                showStatus(MainWindow::tr("Removed %1.").arg(name), 2500);
            else
                showStatus(MainWindow::tr("Unable to remove %1.").arg(name), 3500);
        }
    } else {
        showStatus(MainWindow::tr("At least one surface must remain."), 3500);
    }
    m_window->viewRefresh().releaseRefreshHold(true);
}

void WindowDigitising::handleSurfacePersisted(const QString&, int surfaceIndex, const QString& csvPath)
{
    showStatus(MainWindow::tr("Surface %1 saved (%2)").arg(surfaceIndex).arg(QFileInfo(csvPath).fileName()), 2500);
}

// The reason is also kept in m_lastError, because the status message disappears after four
// seconds.
void WindowDigitising::handleSurfacePersistenceError(const QString&, int surfaceIndex, const QString& reason)
{
    m_lastError = reason;
    showStatus(MainWindow::tr("Surface %1 error: %2").arg(surfaceIndex).arg(reason), 4000);
}

// Redraws the changed surface and updates the action states on every call. Only the plan line and
// the line plot wait while m_viewUpdatesHeld is not zero.
void WindowDigitising::handleSurfaceChanged(const QString& cdiFilePath, int surfaceIndex,
                                            const QList<core::digitising::Node>& nodes)
{
    // A run over many lines refreshes the plan map and line plot once at its end.
    if (m_window && m_window->neighbours().views && m_viewUpdatesHeld == 0)
        m_window->neighbours().views->updateDigitisedPlanLine(cdiFilePath, surfaceIndex);
    redrawChangedSurface(cdiFilePath, surfaceIndex, nodes);
    updateDigitisingActionStates();
    if (m_window && m_viewUpdatesHeld == 0)
        m_window->viewRefresh().scheduleLinePlotRefresh();
}

// Reads the settings again before rebuilding, so pruning and the choice of the active surface
// start from the stored values. The overlays, action states and line plot follow once the table
// matches the service.
void WindowDigitising::handleSurfaceDescriptorsChanged()
{
    loadVisibleSurfaces();
    rebuildSurfacesTable();
    syncSurfaceRowStates();
    refreshSurfaceRowTexts();
    refreshDigitisingOverlays(true);
    updateDigitisingActionStates();
    if (m_window)
        m_window->viewRefresh().scheduleLinePlotRefresh();
}

}  // namespace mainwindow
