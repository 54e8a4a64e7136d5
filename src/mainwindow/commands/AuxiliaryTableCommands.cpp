/*
 * Keeps a list of auxiliary records in step with the project settings, a table widget in the left
 * column and the channel names found in the data model. Row i of the table shows m_records[i], and
 * the table is rebuilt whole when the list or the names change. A refresh runs from
 * refreshChannelNames through reloadRecords and the name cache to adoptChannelNames, which
 * rebuilds the table. A user's edit goes the other way: a cell's handler changes the record, then
 * recordsEdited saves the list and emits curvesChanged. While m_tableUpdating is set, the item and
 * editor handlers ignore signals that the code itself causes.
 */
#include "mainwindow/commands/AuxiliaryTableCommands.h"

#include "core/DataModel.h"
#include "mainwindow/panels/PanelTableStyle.h"
#include "mainwindow/panels/SectionControlValues.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>

namespace mainwindow {

namespace {

// A cell widget does not know its row, so rebuildTable stamps the row on each editor under this
// name and editorRow reads it back.
constexpr char kAuxRowProperty[] = "auxRow";

// Twelve significant digits without trailing zeros: 2.50 gives "2.5" and 1e15 gives "1e+15".
// QString::number ignores the user's locale, so parseAuxNumber can read the text back.
QString auxNumberText(double value)
{
    return QString::number(value, 'g', 12);
}

// The C locale's reading of a typed number; nullopt unless it is a finite number.
std::optional<double> parseAuxNumber(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Which of a row's scale and offset editors a mode uses.
QPair<bool, bool> auxEditorsFor(int mode)
{
    // The pair is (scale, offset). ScaleOffset, Dem and any unlisted value reach the default and
    // use both editors.
    switch (mode) {
    case int(AuxiliaryStyleMode::Auto):
    case int(AuxiliaryStyleMode::Rl):
        return {false, false};
    case int(AuxiliaryStyleMode::ScaleFloat):
        return {true, false};
    default:
        return {true, true};
    }
}

// The layout makes the host the combo's parent, and the table owns the host once it is set as a
// cell widget, so replacing the cell disposes of both.
QWidget* auxCellHost(QComboBox* combo)
{
    auto* host = new QWidget;
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setProperty("tessaron.wheelGuardDisableFocusedWheel", true);
    layout->addWidget(combo);
    installWheelInputGuard(combo);
    return host;
}

}  // namespace

AuxiliaryTableCommands::AuxiliaryTableCommands(CommandContext& context, QObject* parent)
    : QObject(parent), m_context(context)
{
}

// Null when there is no left column or it has no table. A non-null result also proves that
// controlColumn() is non-null, which rebuildTable and connectTable rely on when they dereference
// it.
QTableWidget* AuxiliaryTableCommands::table() const
{
    const LeftColumn* column = m_context.controlColumn();
    return column ? column->auxiliaryTable : nullptr;
}

void AuxiliaryTableCommands::reloadRecords()
{
    // Records belong to the settings they came from: another project's settings (not a
    // sub-project, which keeps its parent's) start from their own records.
    settings::SettingsIO& io = m_context.settings().io();
    const QString folder = io.projectFolder();
    // For an unchanged folder the list in memory stands. The separate flag makes the first call
    // read the settings even if the folder equals the member's starting value.
    if (m_recordsLoaded && m_recordsFolder == folder)
        return;
    m_recordsLoaded = true;
    m_recordsFolder = folder;
    m_records = readAuxiliaryRecords(io);
}

void AuxiliaryTableCommands::saveRecords()
{
    writeAuxiliaryRecords(m_context.settings().io(), m_records);
}

// Replaces the whole list from outside the table, so unlike a cell edit it must rebuild the rows
// as well as save and signal.
void AuxiliaryTableCommands::applyRecords(const QList<AuxiliaryRecord>& records)
{
    m_records = records;
    saveRecords();
    rebuildTable();
    emit curvesChanged();
}

void AuxiliaryTableCommands::refreshChannelNames()
{
    // Comes before the names, so that adoptChannelNames completes the current project's records
    // and not those of the previous one.
    reloadRecords();
    const core::DataModel* model = m_context.dataModel();
    if (!model) {
        // Without a model the last known names are adopted again, which still redraws the table
        // from records that may just have been reloaded.
        adoptChannelNames(m_channelNames);
        return;
    }
    // Many changed stations are scanned on a worker; the table and the views follow the names
    // when they arrive.
    m_nameCache.refresh(*model, [this](const QStringList& names) { adoptChannelNames(names); });
}

void AuxiliaryTableCommands::adoptChannelNames(const QStringList& names)
{
    m_channelNames = names;
    // Completion may alter the records, so it precedes the rebuild; the settings are written only
    // when it returns true.
    if (completeAuxiliaryRecords(m_records, m_channelNames))
        saveRecords();
    rebuildTable();
    emit channelNamesChanged();
}

// Recreates every row from m_records. It also normalises the records on the way (one DOI, a valid
// colour, a field name) but does not save; those changes reach the settings with the next
// saveRecords.
void AuxiliaryTableCommands::rebuildTable()
{
    QTableWidget* table = this->table();
    if (!table)
        return;
    const LeftColumn& column = *m_context.controlColumn();
    // Filling cells emits itemChanged, and an editor being replaced may still report an edit.
    // Without the flag these would be taken for user input and written into the records.
    m_tableUpdating = true;
    table->setRowCount(int(m_records.size()));
    const QColor highlight = m_context.dialogParent()->palette().color(QPalette::Highlight);
    bool doiSeen = false;
    for (int row = 0; row < m_records.size(); ++row) {
        AuxiliaryRecord& record = m_records[row];
        // Only the first record marked DOI keeps the mark: with records 1 and 3 marked, 1 stays
        // and 3 is cleared.
        if (record.doi) {
            record.doi = !doiSeen;
            doiSeen = true;
        }

        auto* visible = new QTableWidgetItem;
        visible->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        visible->setData(Qt::UserRole, row);
        visible->setCheckState(record.visible ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, 0, visible);

        // The fallback is stored in the record, so from then on it is an ordinary colour that no
        // longer follows the palette.
        if (!record.colour.isValid())
            record.colour = highlight;
        auto* colour = new QTableWidgetItem;
        colour->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        colour->setData(Qt::UserRole, row);
        colour->setData(Qt::DecorationRole, record.colour);
        colour->setToolTip(record.colour.name(QColor::HexRgb).toUpper());
        colour->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, 1, colour);

        auto* field = new QComboBox;
        field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // A field missing from the current channels stays selectable, so a rebuild does not
        // silently move the record to another channel. With field "Z" and channels A and B the
        // list reads "Z (unavailable)", A, B, and the first entry's data is still plain "Z".
        if (!record.field.isEmpty() && !m_channelNames.contains(record.field))
            field->addItem(tr("%1 (unavailable)").arg(record.field), record.field);
        for (const QString& name : m_channelNames)
            field->addItem(name, name);
        int current = field->findData(record.field, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (current < 0)
            current = field->findText(record.field, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (current >= 0)
            field->setCurrentIndex(current);
        // A combo selects its first entry as soon as it has one, so a record without a field takes
        // over the channel already on display.
        if (field->count() > 0 && record.field.isEmpty())
            record.field = field->currentData().toString();
        field->setEnabled(field->count() > 0);
        field->setProperty(kAuxRowProperty, row);
        // Connected after the entries and the selection are in place, so filling the combo does
        // not call fieldChanged.
        connect(field, &QComboBox::currentIndexChanged, this, [this, field] { fieldChanged(field); });
        table->setCellWidget(row, 2, auxCellHost(field));

        auto* doi = new QTableWidgetItem;
        doi->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        doi->setData(Qt::UserRole, row);
        doi->setCheckState(record.doi ? Qt::Checked : Qt::Unchecked);
        doi->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, 3, doi);

        auto* scale = new QLineEdit(auxNumberText(record.scale));
        auto* offset = new QLineEdit(auxNumberText(record.offset));
        // An empty box means that no null value is in force; commitNullValue reads it the same
        // way.
        auto* nullEdit = new QLineEdit(record.nullEnabled && std::isfinite(record.nullValue)
                                           ? auxNumberText(record.nullValue)
                                           : QString());
        scale->setPlaceholderText(QStringLiteral("1.0"));
        offset->setPlaceholderText(QStringLiteral("0.0"));
        nullEdit->setPlaceholderText(tr("none"));

        auto* style = new QComboBox;
        const QPair<AuxiliaryStyleMode, QString> modes[] = {
            {AuxiliaryStyleMode::Auto, tr("Auto")},
            {AuxiliaryStyleMode::ScaleOffset, tr("Scale & offset")},
            {AuxiliaryStyleMode::ScaleFloat, tr("Scale & float")},
            {AuxiliaryStyleMode::Dem, tr("DEM")},
            {AuxiliaryStyleMode::Rl, tr("RL")},
        };
        for (const auto& [mode, label] : modes)
            style->addItem(label, int(mode));
        // findData gives -1 for a mode not in the list; max turns that into index 0, so the row
        // shows Auto while the record keeps its own value.
        style->setCurrentIndex(std::max(0, style->findData(int(record.styleMode))));
        style->setToolTip(tr("Auto: y = auto-scale(raw) + auto-offset\n"
                             "Scale & offset: y = value * scale + offset\n"
                             "Scale & float: y = (raw * scale) + auto-centered offset\n"
                             "DEM: y = top elevation + (raw value * scale) + offset\n"
                             "RL: y = RL"));
        style->setProperty(kAuxRowProperty, row);
        table->setCellWidget(row, 4, auxCellHost(style));
        // The style signal is not connected yet, so the initial enabled state has to be set here
        // by hand.
        const auto [scaleOn, offsetOn] = auxEditorsFor(style->currentData().toInt());
        scale->setEnabled(scaleOn);
        offset->setEnabled(offsetOn);
        connect(style, &QComboBox::currentIndexChanged, this,
                [this, style, scale, offset] { styleModeChanged(style, scale, offset); });

        // Columns 5, 6 and 7 take scale, offset and null value, in the order of the loop's list.
        int columnIndex = 5;
        for (QLineEdit* edit : {scale, offset, nullEdit}) {
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            edit->setProperty(kAuxRowProperty, row);
            table->setCellWidget(row, columnIndex++, edit);
        }
        connect(scale, &QLineEdit::editingFinished, this, [this, scale] { commitNumber(scale, &AuxiliaryRecord::scale); });
        connect(offset, &QLineEdit::editingFinished, this,
                [this, offset] { commitNumber(offset, &AuxiliaryRecord::offset); });
        connect(nullEdit, &QLineEdit::editingFinished, this, [this, nullEdit] { commitNullValue(nullEdit); });
    }
    // An existing current cell is left alone, so a rebuild does not move the user's selection to
    // the top.
    if (table->rowCount() > 0 && table->currentRow() < 0)
        table->setCurrentCell(0, 2);
    // Must come before the fixed widths, which it would otherwise overwrite.
    table->resizeColumnsToContents();
    table->setColumnWidth(3, 38);
    for (int c : {5, 6, 7})
        table->setColumnWidth(c, 70);
    m_tableUpdating = false;
    if (column.auxiliaryAdd)
        column.auxiliaryAdd->setEnabled(!m_channelNames.isEmpty());
    // Worked out again here because the row count may have changed while the current row stayed
    // the same, in which case currentCellChanged need not fire.
    if (column.auxiliaryRemove) {
        const int current = table->currentRow();
        column.auxiliaryRemove->setEnabled(current >= 0 && current < m_records.size());
    }
}

// Call once for a given table: a second call would connect every handler twice, and one click on
// the add button would then append two records.
void AuxiliaryTableCommands::connectTable()
{
    QTableWidget* table = this->table();
    if (!table)
        return;
    const LeftColumn& column = *m_context.controlColumn();
    connect(table, &QTableWidget::itemChanged, this, &AuxiliaryTableCommands::itemChanged);
    connect(table, &QTableWidget::itemDoubleClicked, this, &AuxiliaryTableCommands::itemDoubleClicked);
    connect(table, &QTableWidget::currentCellChanged, this, [this](int row) { currentCellChanged(row); });
    if (column.auxiliaryAdd)
        connect(column.auxiliaryAdd, &QPushButton::clicked, this, &AuxiliaryTableCommands::addRecord);
    if (column.auxiliaryRemove)
        connect(column.auxiliaryRemove, &QPushButton::clicked, this, &AuxiliaryTableCommands::removeCurrentRecord);
    styleHeader();
}

void AuxiliaryTableCommands::styleHeader()
{
    if (QTableWidget* table = this->table())
        styleSidePanelTableHeader(table, QApplication::palette(), 4, 2, table->columnCount() - 1);
}

void AuxiliaryTableCommands::resetPalette()
{
    QTableWidget* table = this->table();
    if (!table)
        return;
    // A default palette is the application's current one.
    table->setPalette(QPalette());
    // The viewport and the header are widgets of their own, so a palette set directly on either
    // survives a reset of the table's.
    if (QWidget* viewport = table->viewport()) {
        viewport->setPalette(QPalette());
        viewport->setAutoFillBackground(true);
    }
    if (QHeaderView* header = table->horizontalHeader()) {
        header->setPalette(QPalette());
        header->setAutoFillBackground(true);
    }
}

// The record index behind an editor, or -1 when its signal must be ignored: during a rebuild,
// without a stamped row, or when the row lies beyond the list.
int AuxiliaryTableCommands::editorRow(const QObject* editor) const
{
    if (!editor || m_tableUpdating)
        return -1;
    bool ok = false;
    const int row = editor->property(kAuxRowProperty).toInt(&ok);
    // ok is false for a missing property, which would otherwise read as row 0.
    return ok && row >= 0 && row < m_records.size() ? row : -1;
}

// Saves before signalling, so a listener that reads the settings finds the new values. It does not
// rebuild the table, which would replace the very editor whose signal is being handled.
void AuxiliaryTableCommands::recordsEdited()
{
    saveRecords();
    emit curvesChanged();
}

void AuxiliaryTableCommands::fieldChanged(QComboBox* combo)
{
    const int row = editorRow(combo);
    if (row < 0)
        return;
    // Takes the entry's data, not its text, so the "(unavailable)" suffix never gets into a
    // record.
    m_records[row].field = combo->currentData().toString();
    recordsEdited();
}

void AuxiliaryTableCommands::styleModeChanged(QComboBox* combo, QLineEdit* scale, QLineEdit* offset)
{
    const int row = editorRow(combo);
    if (row < 0)
        return;
    m_records[row].styleMode = auxiliaryStyleModeFromInt(combo->currentData().toInt());
    const auto [scaleOn, offsetOn] = auxEditorsFor(combo->currentData().toInt());
    // Disabling an editor leaves its number in the record, so it is there again when a later mode
    // uses it.
    scale->setEnabled(scaleOn);
    offset->setEnabled(offsetOn);
    recordsEdited();
}

// One handler serves scale and offset; the member pointer says which of the two the editor belongs
// to.
void AuxiliaryTableCommands::commitNumber(QLineEdit* edit, double AuxiliaryRecord::*fieldOf)
{
    const int row = editorRow(edit);
    if (row < 0)
        return;
    double& stored = m_records[row].*fieldOf;
    if (const std::optional<double> value = parseAuxNumber(edit->text())) {
        // Shifted by one so that values near zero compare sensibly.
        if (!qFuzzyCompare(stored + 1.0, *value + 1.0)) {
            // Reached only for a real change, since Return also ends an edit that altered nothing.
            // Over a stored 0, typing 1e-13 compares 1 with 1.0000000000001 and is dropped, while
            // 0.001 is stored.
            stored = *value;
            recordsEdited();
        }
    }
    // Runs for accepted and refused text alike: "abc" turns back into the stored number, and
    // "2.50" becomes "2.5".
    edit->setText(auxNumberText(m_records.at(row).*fieldOf));
}

// Three outcomes: empty text switches the null value off, a finite number switches it on, and
// other text restores what was shown before. Unlike commitNumber it saves and signals even if the
// value is unchanged.
void AuxiliaryTableCommands::commitNullValue(QLineEdit* edit)
{
    const int row = editorRow(edit);
    if (row < 0)
        return;
    AuxiliaryRecord& record = m_records[row];
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        record.nullEnabled = false;
        record.nullValue = -99999.0;
        recordsEdited();
        return;
    }
    const std::optional<double> value = parseAuxNumber(text);
    if (!value) {
        edit->setText(record.nullEnabled && std::isfinite(record.nullValue) ? auxNumberText(record.nullValue) : QString());
        return;
    }
    record.nullEnabled = true;
    record.nullValue = *value;
    edit->setText(auxNumberText(*value));
    recordsEdited();
}

void AuxiliaryTableCommands::currentCellChanged(int currentRow)
{
    const LeftColumn* column = m_context.controlColumn();
    // The row is -1 when the table has no current cell, which disables the button.
    if (column && column->auxiliaryRemove)
        column->auxiliaryRemove->setEnabled(currentRow >= 0 && currentRow < m_records.size());
}

void AuxiliaryTableCommands::addRecord()
{
    if (m_channelNames.isEmpty())
        return;
    AuxiliaryRecord record;
    // Uses the size before the append, which is the new record's own index: the third record asks
    // for colour 2.
    record.colour = defaultAuxiliaryColour(int(m_records.size()), m_context.dialogParent()->palette());
    record.field = m_channelNames.constFirst();
    m_records.append(record);
    // The new row must exist before it can be made current.
    rebuildTable();
    QTableWidget* table = this->table();
    if (table && table->rowCount() > 0)
        table->setCurrentCell(table->rowCount() - 1, 2);
    recordsEdited();
}

void AuxiliaryTableCommands::removeCurrentRecord()
{
    QTableWidget* table = this->table();
    const int row = table ? table->currentRow() : -1;
    if (row < 0 || row >= m_records.size())
        return;
    m_records.removeAt(row);
    // Later records have moved up by one, so their editors need new row stamps: after removing row
    // 1, the former record 2 answers to row 1. This is done before listeners hear of the change.
    rebuildTable();
    recordsEdited();
}

void AuxiliaryTableCommands::itemChanged(QTableWidgetItem* item)
{
    if (m_tableUpdating || !item || !item->tableWidget())
        return;
    const int row = item->row();
    if (row < 0 || row >= m_records.size())
        return;
    const bool checked = item->checkState() == Qt::Checked;
    if (item->column() == 0) {
        m_records[row].visible = checked;
    } else if (item->column() == 3) {
        // At most one record is the DOI. Checking one clears the others below, while unchecking it
        // leaves none.
        m_records[row].doi = checked;
        if (checked) {
            const bool wasUpdating = m_tableUpdating;
            // Each setCheckState below would re-enter itemChanged and save once per cleared row;
            // with the flag set, the whole switch ends in a single save and signal.
            m_tableUpdating = true;
            QTableWidget* table = item->tableWidget();
            for (int other = 0; other < m_records.size(); ++other) {
                if (other == row)
                    continue;
                m_records[other].doi = false;
                if (QTableWidgetItem* otherItem = table->item(other, 3))
                    otherItem->setCheckState(Qt::Unchecked);
            }
            m_tableUpdating = wasUpdating;
        }
    } else {
        // The colour cell also arrives here when its data changes; itemDoubleClicked saves that
        // edit itself.
        return;
    }
    recordsEdited();
}

void AuxiliaryTableCommands::itemDoubleClicked(QTableWidgetItem* item)
{
    if (!item || item->column() != 1)
        return;
    const int row = item->row();
    if (row < 0 || row >= m_records.size())
        return;
    QWidget* parent = m_context.dialogParent();
    const QColor current = m_records.at(row).colour;
    const QColor initial = current.isValid() ? current : parent->palette().color(QPalette::Highlight);
    const QColor chosen = QColorDialog::getColor(initial, parent, tr("Select auxiliary colour"));
    // getColor returns an invalid colour when the dialog is cancelled, and the record then stays
    // as it was.
    if (!chosen.isValid())
        return;
    m_records[row].colour = chosen;
    // The two setData-style updates only mirror the record already changed, so itemChanged is kept
    // out until both are done.
    m_tableUpdating = true;
    item->setData(Qt::DecorationRole, chosen);
    item->setToolTip(chosen.name(QColor::HexRgb).toUpper());
    m_tableUpdating = false;
    recordsEdited();
}

}  // namespace mainwindow
