// The source side of the dialog: choosing a file and previewing delimited text.

#include "ui/import/ImportDialog.h"

#include "core/ColumnLabels.h"
#include "datareaders/DelimitedText.h"
#include "import/ColumnRecognition.h"
#include "import/SourceColumns.h"
#include "import/SourcePreview.h"
#include "settings/AppSettings.h"
#include "ui/common/ImportFieldNames.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/FileDialogs.h"
#include "core/NumberParse.h"
#include "ui/import/ImportDialogProperties.h"
#include "ui/import/PreviewCells.h"
#include "ui/import/SourcePreviewRead.h"

#include "heatmap/widgets/PlanMapRasterWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

using core::archive::ImportRole;

// When this is true, reloadPreviewNow reads the text file on the calling thread and shows the
// result before it returns; when false, the read goes to a worker. The flag belongs to the
// process, not to one dialog, so a change affects later loads in every open import dialog.
bool g_previewReadsInline = false;

// The rows suggested by name, in the order their columns are looked for: a column serves one row.
constexpr ImportRole kNamedFieldRoles[] = {ImportRole::LineId,  ImportRole::Easting,  ImportRole::Northing,
                                           ImportRole::Station, ImportRole::Fiducial, ImportRole::Dem};

// Station and Fiducial take the default branch and give an empty name. suggestedFieldColumn reads
// an empty name as "no suggestion" and looks the column up by role instead.
QString suggestedName(const qirdata::PreviewColumns& suggested, ImportRole role)
{
    switch (role) {
    case ImportRole::LineId: return suggested.line;
    case ImportRole::Easting: return suggested.easting;
    case ImportRole::Northing: return suggested.northing;
    case ImportRole::Dem: return suggested.elevation;
    default: return {};
    }
}

// The chooser opens at the first of these that is not empty: the text already in the field, the
// project folder, then the startup project path from the settings. The result can still be empty
// if none of them is set.
QString chooserStart(const QString& text, const QString& projectFolder)
{
    if (!text.trimmed().isEmpty())
        return text.trimmed();
    if (!projectFolder.isEmpty())
        return projectFolder;
    return settings::AppSettings::instance().startupProjectPath().trimmed();
}

// A separator without a case of its own is shown as the character itself. The translation context
// is written out because this is a free function and has no tr() of its own.
QString delimiterName(QChar delimiter)
{
    switch (delimiter.unicode()) {
    case '\t':
        return QCoreApplication::translate("ui::ImportDialog", "Tab");
    case ' ':
        return QCoreApplication::translate("ui::ImportDialog", "Space");
    case ',':
        return QCoreApplication::translate("ui::ImportDialog", "Comma");
    case ';':
        return QCoreApplication::translate("ui::ImportDialog", "Semicolon");
    case '|':
        return QCoreApplication::translate("ui::ImportDialog", "Pipe");
    default:
        return QString(delimiter);
    }
}

// Item data role that links refreshPreviewTable to the plot delegate. A cell that carries a
// non-empty list under this role is painted as a plot; other cells are painted as ordinary text,
// so the delegate can serve the whole table.
constexpr int kArrayValuesRole = Qt::UserRole + 1;

// Draws an array cell's values as a small line plot.
class ImportArrayPlotDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    ~ImportArrayPlotDelegate() override = default;

    // Cells without array values go to the base class unchanged. For the others the style first
    // paints an empty item, which keeps the selection and background looks, and the line is then
    // drawn over it inside a small margin.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant data = index.isValid() ? index.data(kArrayValuesRole) : QVariant();
        const QVariantList list = data.toList();
        if (!painter || !index.isValid() || !data.isValid() || list.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QList<double> values;
        values.reserve(list.size());
        for (const QVariant& entry : list) {
            bool ok = false;
            const double value = entry.isValid() ? entry.toDouble(&ok) : 0.0;
            // An entry that is missing or not numeric becomes NaN rather than being dropped, so
            // the values after it keep their position. With 3, missing, 5 the list stays three
            // long and 5 is still the third element.
            values.append(ok ? value : std::numeric_limits<double>::quiet_NaN());
        }
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        // With the text cleared, the style draws just the item's background and state; otherwise
        // text could show through under the plot.
        plain.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);
        const QRectF area = QRectF(option.rect).adjusted(4, 3, -4, -3);
        QPainterPath path;
        // If no path can be built from the values, the cell keeps the empty background painted
        // above.
        if (!buildArrayPlotPath(values, area, &path))
            return;
        // The view uses the same painter for other cells, so the pen, brush and antialiasing set
        // here must be undone before returning.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(option.palette.color(QPalette::Text), 1.2));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(path);
        painter->restore();
    }
};

// Turns a channel value into cell text. Float mode uses 17 significant digits, enough to tell any
// two doubles apart, so 0.1 shows as 0.10000000000000001. Otherwise a decimal count from 0 to 15
// gives fixed notation: 12.5 with 2 decimals shows as 12.50. A count outside that range, such as
// the -1 passed for an unknown one, falls back to 15 significant digits, and a non-finite value
// gives a blank cell.
QString geosoftCellText(double value, int decimals, bool floatMode)
{
    if (!std::isfinite(value))
        return QString();
    if (floatMode)
        return QString::number(value, 'g', 17);
    if (decimals >= 0 && decimals <= 15)
        return QString::number(value, 'f', decimals);
    return QString::number(value, 'g', 15);
}

}  // namespace

// Takes a path from code rather than from the user's typing, and leaves the reading for later. A
// blank path is ignored, so this cannot be used to clear the source.
void ImportDialog::setSourcePath(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || !sourcePathEdit)
        return;
    sourcePathEdit->setText(trimmed);
    // Outside current-project mode both flags become false, which lets applyPreviewDefaults
    // replace the label and output folder with ones that suit the new file. In current-project
    // mode they stay true, because label and destination are fixed there.
    m_projectLabelEdited = m_currentProjectMode;
    m_outputEdited = m_currentProjectMode;
    {
        // The old header path belonged to the previous file. Signals are blocked so that slots
        // connected to the field do not take this clearing for an edit by the user.
        const QSignalBlocker blocker(defnPathEdit);
        defnPathEdit->clear();
    }
    m_headerPathChosen = false;
    previewStatusLabel->setText(tr("Loading preview..."));
    setPreviewStatus(tr("Loading preview..."), true);
    // While the dialog is hidden, this flag alone records that a load is due. When it is visible a
    // single-shot timer is started as well, and m_previewScheduled keeps a second call from
    // starting another one before the first has run.
    m_previewPending = true;
    if (isVisible() && !m_previewScheduled) {
        m_previewScheduled = true;
        QTimer::singleShot(75, this, &ImportDialog::runDeferredPreview);
    }
}

// The visibility conditions of label and table are exact opposites, so one of the two is always
// shown. With loading false, m_previewLoaded decides which, so callers must set that flag before
// they call this. An empty text falls back to the loading message, which does not show once the
// table is visible.
void ImportDialog::setPreviewStatus(const QString& text, bool loading)
{
    previewLoadingLabel->setText(text.isEmpty() ? tr("Loading preview...") : text);
    previewLoadingLabel->setVisible(loading || !m_previewLoaded);
    previewTable->setVisible(!loading && m_previewLoaded);
}

// An empty result means that no delimiter was chosen and the reader has to work it out. If the
// item data is longer than one character, the first character counts.
std::optional<QChar> ImportDialog::selectedDelimiter() const
{
    const QString data = delimiterCombo ? delimiterCombo->currentData().toString() : QString();
    if (data.isEmpty())
        return std::nullopt;
    return data.at(0);
}

// There are three answers: true or false for an explicit choice, and no value when the item
// carries no data, which leaves the decision to detection. Callers must keep "no value" apart from
// false.
std::optional<bool> ImportDialog::selectedHeaderMode() const
{
    const QVariant data = headerModeCombo ? headerModeCombo->currentData() : QVariant();
    if (!data.isValid())
        return std::nullopt;
    return data.toBool();
}

// The user's explicit choice wins, then what the loaded preview found. Before a preview exists a
// header row is assumed.
bool ImportDialog::headerRowPresent() const
{
    if (const std::optional<bool> mode = selectedHeaderMode())
        return *mode;
    return m_previewLoaded ? m_previewHasHeader : true;
}

int ImportDialog::effectiveHeaderRow() const
{
    // The row is read only when a header row is chosen, as the preview reads it; a row left in
    // the hidden spin box under "Auto detect" does not move the import's header.
    if (!selectedHeaderMode().value_or(false))
        return 1;
    // Rows are counted from 1, so a spin box value of 0 or less is raised to 1.
    return headerRowSpin ? std::max(1, headerRowSpin->value()) : 1;
}

// Brings the dialog back to the state it has with no source loaded. reloadPreviewNow calls it at
// the start of a load, so a load that fails leaves nothing of the previous file behind.
void ImportDialog::resetPreviewState()
{
    closeGdbPreviewSession();
    m_previewLoaded = false;
    m_autoConfigTried = false;
    m_autoConfigLoaded = false;
    m_previewFields.clear();
    m_previewRows.clear();
    m_previewHasHeader = true;
    m_previewDelimiter = QLatin1Char(',');
    m_previewTruncated = false;
    previewTable->clear();
    previewTable->setRowCount(0);
    previewTable->setColumnCount(0);
    // The pickers and buttons are refreshed after the field list has been emptied, because they
    // are rebuilt from the members. Refreshing them earlier would offer the old file's columns
    // again.
    refreshFieldPickers();
    refreshComponentPickers();
    updateComponentButtons();
    m_headerMessage.clear();
    m_defnRecordType.clear();
    clearGdbResults();
    m_lineSummaryLoading = false;
    m_defnControlled = false;
    m_gdbSource = false;
    updateSourceFormatControls();
    updatePreviewTableHeight();
    for (CollapsiblePanel* panel : {cdiPanel, temComponentsPanel, auxiliaryPanel})
        panel->setExpanded(true);
    lineSummaryTable->clear();
    lineSummaryTable->setRowCount(0);
    lineSummaryTable->setColumnCount(0);
    mapPreview->setLinePaths({});
    mapPreview->setCells({}, 0.0, 1.0, 0.0);
    // This idle text is what shows if nothing follows. reloadPreviewNow puts its loading text over
    // it straight afterwards.
    setPreviewStatus(tr("Select a file to load preview."), false);
    setLineSummaryStatus(false, tr("Open this tab to load line summary."));
    setMapStatus(false, tr("Open this tab to draw map."));
    updateStationControls();
    updatePreviewTabsVisibility();
}

// Entry point for a reload. While a line scan is running, the call just leaves a note in
// m_reloadAfterScan and returns.
void ImportDialog::reloadPreview()
{
    if (m_lineSummaryLoading) {
        // The scan is using the reader this reload would close: run once it returns.
        m_reloadAfterScan = true;
        return;
    }
    // A GDB load can itself start a line summary by way of postPreviewRefresh. A reload requested
    // during that scan sets the flag again, and the loop then runs once more with the current
    // inputs. The flag is lowered before the load so that such a request is not lost.
    do {
        m_reloadAfterScan = false;
        reloadPreviewNow();
    } while (m_reloadAfterScan);
}

// Loads the preview for the paths now in the dialog. An empty path and a .gdb file are finished
// before this returns. Text files normally go to a worker, so on return m_previewLoading may still
// be true and the result arrives later through showSourcePreview.
void ImportDialog::reloadPreviewNow()
{
    const QString source = sourcePathEdit->text().trimmed();
    // This load serves a pending deferred one too, and replaces any read still running.
    m_previewPending = false;
    // Each load gets its own number. If the read started as 4 is still running when load 5 begins,
    // its result arrives marked 4, no longer matches, and is dropped by showSourcePreview.
    ++m_previewGeneration;
    m_previewLoading = false;
    resetPreviewState();
    setPreviewStatus(tr("Loading preview..."), true);
    // Common ending for a load that fails here. Steps waiting in m_afterPreview run after a
    // failure too, since they wait for the load to end and not for it to succeed.
    const auto failed = [this](const QString& message, const QString& page) {
        previewStatusLabel->setText(message);
        setPreviewStatus(page, false);
        updateSourceFormatControls();
        runAfterPreview();
    };
    if (source.isEmpty()) {
        failed(tr("Select a file to preview."), tr("Select a file to load preview."));
        return;
    }
    if (source.endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive)) {
        if (!loadGdbPreview(source)) {
            failed(m_gdbMessage.isEmpty() ? tr("Geosoft preview unavailable for this .gdb file.") : m_gdbMessage,
                   tr("Preview load failed."));
            return;
        }
        // Remembers which paths this preview was made from. previewInputsUnchanged compares
        // against them, so that leaving a path field without a change does not reload.
        m_previewSourcePath = source;
        m_previewDefnPath = defnPathEdit->text().trimmed();
        postPreviewRefresh();
        setPreviewStatus(QString(), false);
        updatePreviewTabsVisibility();
        updateSourceFormatControls();
        tryAutoLoadConfig();
        runAfterPreview();
        return;
    }
    // Widgets may be used on the GUI thread only, so everything the reader needs is copied into a
    // plain value here, before the work is handed over.
    SourcePreviewInputs inputs;
    inputs.source = source;
    inputs.typedHeaderPath = defnPathEdit->text().trimmed();
    inputs.rowLimit = previewRowLimit();
    inputs.delimiter = selectedDelimiter();
    inputs.hasHeader = selectedHeaderMode();
    // The header line is passed on just when a header row was explicitly chosen, the same rule
    // that effectiveHeaderRow applies for the import.
    if (selectedHeaderMode().value_or(false))
        inputs.headerLine = std::max(1, headerRowSpin->value());
    inputs.linePrefix = ignorePrefixEdit->text().trimmed();
    const quint64 generation = m_previewGeneration;
    if (g_previewReadsInline) {
        showSourcePreview(generation, readSourcePreview(inputs));
        return;
    }
    // The file may sit on a slow share: the window stays responsive while it is read.
    m_previewLoading = true;
    auto* watcher = new QFutureWatcher<SourcePreviewRead>(this);
    // The dialog is the watcher's parent and also the context of the connection, so the handler
    // does not run once the dialog is gone. The generation is captured by value and keeps the
    // number this read started with.
    connect(watcher, &QFutureWatcher<SourcePreviewRead>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            showSourcePreview(generation, watcher->result());
    });
    // The future is set after the connection is made, so a read that ends very quickly still
    // reaches the handler.
    watcher->setFuture(QtConcurrent::run(&readSourcePreview, inputs));
}

// Takes the result of a text read into the dialog. It is called directly for inline reads and from
// the watcher for reads on a worker.
void ImportDialog::showSourcePreview(quint64 generation, const SourcePreviewRead& read)
{
    // A stale result returns before it touches anything. In particular m_previewLoading stays set,
    // because it now belongs to the newer read.
    if (generation != m_previewGeneration)
        return;
    m_previewLoading = false;
    const QString source = sourcePathEdit->text().trimmed();
    m_previewDelimiter = read.delimiter;
    m_previewHasHeader = read.hasHeader;
    m_previewFields = read.fields;
    m_previewRows = read.rows;
    m_previewTruncated = read.truncated;
    m_previewLoaded = read.loaded;
    m_defnControlled = read.defnControlled;
    m_defnRecordType = read.defnRecordType;
    m_headerMessage = read.headerMessage;
    // A failed read stores no preview paths and leaves m_previewLoaded false, so
    // previewInputsUnchanged answers false and leaving a path field tries the read again.
    if (!read.loaded) {
        m_previewFields.clear();
        m_previewRows.clear();
        previewStatusLabel->setText(read.failure);
        setPreviewStatus(read.failurePage, false);
        updateSourceFormatControls();
    } else {
        m_previewSourcePath = source;
        m_previewDefnPath = defnPathEdit->text().trimmed();
        // The table is filled while the loading label still hides it; the status call that follows
        // then swaps the two.
        postPreviewRefresh();
        setPreviewStatus(QString(), false);
        setLineSummaryStatus(false, tr("Line summary is available for GDB inputs."));
        setMapStatus(false, tr("Map is available for GDB inputs."));
        updateStationControls();
        updatePreviewTabsVisibility();
        updateSourceFormatControls();
        tryAutoLoadConfig();
    }
    runAfterPreview();
}

// Runs the step now if no read is under way, otherwise queues it. Callers must not rely on the
// step having run when this returns, nor on the preview having loaded when it does run.
void ImportDialog::whenPreviewSettled(std::function<void()> step)
{
    if (!m_previewLoading) {
        step();
        return;
    }
    m_afterPreview.append(std::move(step));
}

void ImportDialog::runAfterPreview()
{
    // A step may start another read; what it queues waits for that one.
    while (!m_previewLoading && !m_afterPreview.isEmpty())
        m_afterPreview.takeFirst()();
}

void ImportDialog::setPreviewReadsInline(bool readInline)
{
    g_previewReadsInline = readInline;
}

// Brings the controls into line with a newly loaded preview. The order matters: the field pickers
// must hold the new columns before a suggestion can be selected in them, and the summary comes
// last so that it reports the state the other steps left.
void ImportDialog::postPreviewRefresh()
{
    refreshPreviewTable();
    refreshFieldPickers();
    if (m_gdbSource)
        applySuggestedGeosoftFields();
    else
        applySuggestedFieldsByName();
    refreshComponentPickers();
    updateComponentButtons();
    applyPreviewDefaults();
    if (m_gdbSource)
        autoLoadLineSummary();
    updatePreviewSummary();
}

void ImportDialog::applySuggestedFieldsByName()
{
    if (m_gdbSource || !m_previewLoaded)
        return;
    // Fields named exactly as the rows come first, then the names surveys give these columns.
    selectSuggestedFields(qirdata::resolvePreviewColumns(m_previewFields, QStringLiteral("Easting"),
                                                         QStringLiteral("Northing"), QStringLiteral("Elevation")));
}

// Works in two passes. The first collects the columns already held by chosen rows and lists the
// rows still open; the second fills the open rows in the order of kNamedFieldRoles. If the user
// gave Easting column 1, that column is marked as taken and cannot be guessed for Northing. A
// chosen row left without a column is not open either, so it stays empty.
void ImportDialog::selectSuggestedFields(const qirdata::PreviewColumns& suggested)
{
    // Rows the user or a loaded configuration set keep their column; every other named row takes
    // its role's column, or none, so that a guess made for an earlier file does not linger.
    QSet<int> taken;
    QList<const FieldRow*> open;
    for (const QList<FieldRow>* rows : {&m_requiredFieldRows, &m_optionalFieldRows}) {
        for (const FieldRow& row : *rows) {
            if (!row.combo)
                continue;
            if (row.combo->property(importdialog::kColumnChosen).toBool()) {
                if (const int column = selectedColumnIndex(row.combo); column >= 0)
                    taken.insert(column);
            } else {
                open.append(&row);
            }
        }
    }
    for (const ImportRole role : kNamedFieldRoles) {
        for (const FieldRow* row : std::as_const(open)) {
            if (row->role != role)
                continue;
            const int column = suggestedFieldColumn(suggested, role, taken);
            // A guess must not set off the slots that react to a change in the combo. For the same
            // reason the controls that depend on these rows are updated by hand after the loop.
            const QSignalBlocker blocker(row->combo);
            selectColumnByIndex(row->combo, column);
            if (column >= 0)
                taken.insert(column);
        }
    }
    updateCdiDepthControls();
    updateStationControls();
}

// Tries the suggested name first. If the name is empty, not among the fields, or its column is
// already taken, the search goes by role among the columns still free. The caller treats a
// negative result as "no column".
int ImportDialog::suggestedFieldColumn(const qirdata::PreviewColumns& suggested, core::archive::ImportRole role,
                                       const QSet<int>& taken) const
{
    const QString name = suggestedName(suggested, role);
    const int named = name.isEmpty() ? -1 : core::findColumnByName(name, m_previewFields);
    if (named >= 0 && !taken.contains(named))
        return named;
    return qirdata::findRoleColumn(m_previewFields, {role}, taken);
}

// Fills in a label and an output folder from the source path, as long as the user has not edited
// them. For /data/block.a.csv the label becomes block.a, since just the last suffix is removed.
void ImportDialog::applyPreviewDefaults()
{
    if (!m_previewLoaded)
        return;
    const QString source = sourcePathEdit->text().trimmed();
    const QString baseName = QFileInfo(source).completeBaseName();
    if (!m_currentProjectMode && !m_projectLabelEdited && !baseName.isEmpty())
        projectLabelEdit->setText(baseName);
    if (!m_currentProjectMode && !m_outputEdited) {
        const QString suggestion = suggestedOutputFolder(source, m_projectFolder);
        if (!suggestion.isEmpty()) {
            outputPathEdit->setText(suggestion);
            // The import mode buttons depend on whether the output field holds text, so they must
            // be brought up to date after it has been filled from code.
            updateDestinationMode();
            updateOutputFolderStatus();
        }
    }
}

// Builds the one-line summary from the parts that apply, for example "Delimiter: Comma | Header
// row present (row 1) | 6 columns | Preview rows: 50". The row count is that of the preview, not
// of the whole file. A DEFN-controlled source is described as such and shows no delimiter.
void ImportDialog::updatePreviewSummary()
{
    if (!m_previewLoaded) {
        previewStatusLabel->setText(tr("Preview unavailable; check file settings."));
        return;
    }
    QStringList parts;
    if (m_defnControlled) {
        parts.append(tr("DEFN preview"));
        if (!m_defnRecordType.isEmpty())
            parts.append(tr("Record type: %1").arg(m_defnRecordType));
    } else if (m_gdbSource) {
        parts.append(tr("Geosoft GDB preview"));
        if (!m_gdbPreviewLine.isEmpty())
            parts.append(tr("Line: %1").arg(m_gdbPreviewLine));
    } else {
        parts.append(tr("Delimiter: %1").arg(delimiterName(m_previewDelimiter)));
        parts.append(headerRowPresent() ? tr("Header row present (row %1)").arg(effectiveHeaderRow())
                                        : tr("No header row"));
    }
    parts.append(tr("%1 columns").arg(m_previewFields.size()));
    parts.append(tr("Preview rows: %1").arg(m_previewRows.size()));
    if (m_previewTruncated)
        parts.append(tr("Preview truncated"));
    if (!m_headerMessage.isEmpty())
        parts.append(m_headerMessage);
    if (!m_gdbMessage.isEmpty())
        parts.append(m_gdbMessage);
    previewStatusLabel->setText(parts.join(QStringLiteral(" | ")));
}

// Rebuilds the table from the preview members in one of three modes: full digits, formatted text,
// or plots when neither radio button is checked. In plot mode the columns of an array field share
// one plotted cell per row and the remaining ones are hidden.
void ImportDialog::refreshPreviewTable()
{
    previewTable->clear();
    previewTable->setRowCount(0);
    previewTable->setColumnCount(0);
    if (!m_previewLoaded) {
        updatePreviewTableHeight();
        return;
    }
    // The delegate is created once and kept for later refreshes. The view does not own its
    // delegate, so the table is given as its parent to have it deleted with the table.
    if (!previewTable->itemDelegate() || !dynamic_cast<ImportArrayPlotDelegate*>(previewTable->itemDelegate()))
        previewTable->setItemDelegate(new ImportArrayPlotDelegate(previewTable));
    const bool floatMode = arrayFloatRadio->isChecked();
    const bool plotMode = !floatMode && !arrayFormattedRadio->isChecked();
    const int columns = int(m_previewFields.size());
    const int rows = int(m_previewRows.size());

    // Each plotted group's first column with its members in element order.
    QList<QList<int>> plotted;
    // Maps a column to its index in plotted; -1 marks a column that belongs to no group and is
    // shown as text.
    QList<int> groupOf(columns, -1);
    QStringList headers = m_previewFields;
    if (plotMode) {
        for (const ArrayFieldGroup& group : arrayFieldGroups(m_previewFields)) {
            QList<int> members;
            for (int c = group.firstColumn; c < group.firstColumn + group.count && c < columns; ++c)
                members.append(c);
            // File order need not be element order: columns with indexes 2, 0, 1 must be plotted
            // as 0, 1, 2. The stable sort keeps file order where two indexes are equal.
            std::stable_sort(members.begin(), members.end(), [this](int a, int b) {
                return parseArrayFieldName(m_previewFields[a]).index < parseArrayFieldName(m_previewFields[b]).index;
            });
            for (int c : std::as_const(members)) {
                groupOf[c] = int(plotted.size());
                headers[c] = QString();
            }
            if (!group.baseName.isEmpty())
                headers[group.firstColumn] = group.baseName;
            else
                headers[group.firstColumn] = m_previewFields[group.firstColumn];
            plotted.append(members);
        }
    }

    // Painting is held back while the cells are filled and switched on again below. An early
    // return added in between would leave the table frozen.
    previewTable->setUpdatesEnabled(false);
    previewTable->setColumnCount(columns);
    previewTable->setRowCount(rows);
    previewTable->setHorizontalHeaderLabels(headers);
    // Gives the number behind a cell. For a Geosoft source the stored channel value is used if it
    // is there and finite, apart from column 0; otherwise the text of the cell is parsed. A row
    // too short for the column gives NaN.
    const auto cellValue = [this](int r, int c) {
        if (m_gdbSource && c > 0) {
            const auto found = m_gdbChannelValues.constFind(c);
            if (found != m_gdbChannelValues.cend() && r < found->size() && std::isfinite(found->at(r)))
                return found->at(r);
        }
        double value = std::numeric_limits<double>::quiet_NaN();
        const QStringList& row = m_previewRows[r];
        if (c < row.size())
            core::parseFlexibleDouble(row[c], &value);
        return value;
    };
    for (int r = 0; r < rows; ++r) {
        const QStringList& row = m_previewRows[r];
        for (int c = 0; c < columns; ++c) {
            const int group = groupOf[c];
            if (group >= 0) {
                const QList<int>& members = plotted[group];
                if (members.first() != c)
                    continue;  // hidden behind the group's plot
                auto* item = new QTableWidgetItem;
                {
                    QVariantList values;
                    values.reserve(members.size());
                    for (int member : members) {
                        const double value = cellValue(r, member);
                        // A non-finite value is stored as an empty entry instead of being left
                        // out, and the delegate turns it back into NaN. This keeps the elements in
                        // their places along the plot.
                        values.append(std::isfinite(value) ? QVariant(value) : QVariant());
                    }
                    if (!values.isEmpty())
                        item->setData(kArrayValuesRole, values);
                }
                previewTable->setItem(r, c, item);
                continue;
            }
            // A row with fewer cells than there are columns gives an empty string here instead of
            // reading past its end.
            QString text = row.value(c);
            if (m_gdbSource && c > 0) {
                const auto found = m_gdbChannelValues.constFind(c);
                const double value = found != m_gdbChannelValues.cend() && r < found->size()
                                         ? found->at(r)
                                         : std::numeric_limits<double>::quiet_NaN();
                // Geosoft cells are written from the stored number and not from the preview text.
                // Without a known decimal count, -1 selects the 15-digit form; without a stored
                // value the cell is blank.
                text = geosoftCellText(value, m_gdbChannelDecimals.value(c, -1), floatMode);
            } else if (floatMode) {
                double value = 0.0;
                // Text that does not parse as a number, such as a line name, stays as it was read.
                if (core::parseFlexibleDouble(text, &value))
                    text = QString::number(value, 'g', 17);
            }
            previewTable->setItem(r, c, new QTableWidgetItem(text));
        }
    }
    for (const QList<int>& members : std::as_const(plotted)) {
        for (int member : members) {
            if (member != members.first())
                previewTable->setColumnHidden(member, true);
        }
    }
    previewTable->resizeColumnsToContents();
    // A plotted cell has no text, so sizing to contents could leave it too narrow to read. The
    // minimum of 140 pixels has to be applied after that sizing.
    for (const QList<int>& members : std::as_const(plotted))
        previewTable->setColumnWidth(members.first(), std::max(previewTable->columnWidth(members.first()), 140));
    previewTable->horizontalHeader()->setStretchLastSection(true);
    previewTable->setUpdatesEnabled(true);
    updatePreviewTableHeight();
}

// Reloads at once, without a delay of its own. Handlers that call it cause a full read of the
// source for each change.
void ImportDialog::schedulePreviewRefresh()
{
    reloadPreview();
}

void ImportDialog::handleBrowseSource()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Choose Data File"), chooserStart(sourcePathEdit->text(), m_projectFolder),
        tr("Supported files (*.gdb *.csv *.txt *.tsv *.dat *.asc *.dfn *.gdf *.log *.xyz);;Geosoft Database (*.gdb);;"
           "Delimited (*.csv *.txt *.tsv *.dat *.asc *.dfn *.gdf *.log *.xyz);;All files (*.*)"));
    if (path.isEmpty())
        return;
    sourcePathEdit->setText(path);
    m_projectLabelEdited = m_currentProjectMode;
    m_outputEdited = m_currentProjectMode;
    {
        const QSignalBlocker blocker(defnPathEdit);
        defnPathEdit->clear();
    }
    m_headerPathChosen = false;
    // A header file has to be looked for before the reload, since the reload takes the header path
    // from the field as it stands.
    autoDetectHeaderFile();
    reloadPreview();
}

void ImportDialog::handleBrowseDefn()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Choose Header File"), chooserStart(defnPathEdit->text(), m_projectFolder),
        tr("Header files (*.dfn *.hdr *.txt *.csv *.tsv);;DFN files (*.dfn);;Survey HDR files (*.hdr);;All files "
           "(*.*)"));
    if (path.isEmpty())
        return;
    defnPathEdit->setText(path);
    // Marks the header path as the user's own pick. Choosing another source lowers the flag again.
    m_headerPathChosen = true;
    reloadPreview();
}

void ImportDialog::handleSourceEditingFinished()
{
    if (previewInputsUnchanged())
        return;
    autoDetectHeaderFile();
    reloadPreview();
}

// Reacts while the path is still being typed. An emptied field clears the preview at once, a path
// that is not yet an existing file does nothing, and a complete one asks for a deferred load. On
// the way to /data/a.csv, the text /data/a.cs normally names no file and starts no read.
void ImportDialog::handleSourcePathEdited(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        reloadPreview();
        return;
    }
    const QFileInfo info(trimmed);
    if (info.exists() && info.isFile()) {
        m_previewPending = true;
        schedulePreviewAfterShow();
    }
}

void ImportDialog::handlePreviewRowCountChanged(int)
{
    if (!sourcePathEdit->text().trimmed().isEmpty())
        reloadPreview();
}

void ImportDialog::handleDefnPathEdited(const QString&)
{
    m_headerPathChosen = true;
}

void ImportDialog::handleDefnEditingFinished()
{
    if (!previewInputsUnchanged())
        reloadPreview();
}

// A preview that failed to load counts as changed, so finishing an edit tries it again even with
// the same paths.
bool ImportDialog::previewInputsUnchanged() const
{
    // Leaving a path field also ends its editing; unchanged paths keep the preview and mappings.
    return m_previewLoaded && sourcePathEdit->text().trimmed() == m_previewSourcePath
           && defnPathEdit->text().trimmed() == m_previewDefnPath;
}

void ImportDialog::handleDelimiterModeChanged(int)
{
    schedulePreviewRefresh();
}

void ImportDialog::handleHeaderModeChanged(int)
{
    // The header row controls are brought into line with the new mode first, because the reload
    // reads the mode and the row from them.
    updateHeaderRowControls();
    schedulePreviewRefresh();
}

void ImportDialog::handleHeaderRowChanged(int)
{
    schedulePreviewRefresh();
}

void ImportDialog::handleIgnorePrefixChanged(const QString&)
{
    schedulePreviewRefresh();
}

}  // namespace ui
