// The auxiliary records: their storage in the project, the table rows and their editors.

#include "mainwindow/widgets/MainWindow.h"

#include "core/DataModel.h"
#include "core/Paths.h"
#include "mainwindow/panels/PanelTableStyle.h"
#include "mainwindow/panels/SectionControlValues.h"
#include "mainwindow/widgets/AuxiliaryPanelState.h"
#include "mainwindow/widgets/MainWindowLeftColumn.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "views/widgets/PlanMapWindow.h"
#include "mainwindow/widgets/WindowHelpers.h"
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

using mainwindow::AuxiliaryStyleMode;
using mainwindow::windowhelpers::io;

namespace {

// Each cell editor carries its record's row under this property, and auxEditorRow reads it back
// when the editor reports a change.
constexpr char kAuxRowProperty[] = "auxRow";

QString auxNumberText(double value)
{
    // Gives up to 12 significant digits without trailing zeros, so 2.50 shows as 2.5.
    // QString::number ignores the user's locale, which keeps the text readable for parseAuxNumber.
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
    // The pair is (scale, offset). Scale & offset and DEM reach the default and use both editors,
    // and so does a mode value that is not known here.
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

// The combo box becomes a child of the host through its layout, and the table takes over the host
// with setCellWidget, so replacing a cell disposes of both.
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

// Created on first use. Const methods cannot create it and test m_auxState for null instead, as
// auxChannelNames does by returning an empty list.
mainwindow::AuxiliaryPanelState& MainWindow::auxState()
{
    if (!m_auxState)
        m_auxState = std::make_shared<mainwindow::AuxiliaryPanelState>();
    return *m_auxState;
}

QStringList MainWindow::auxChannelNames() const
{
    return m_auxState ? m_auxState->channelNames : QStringList();
}

void MainWindow::reloadAuxiliaryRecords()
{
    mainwindow::AuxiliaryPanelState& state = auxState();
    // Records belong to the settings they came from: another project's settings (not a
    // sub-project, which keeps its parent's) start from their own records.
    const QString folder = io().projectFolder();
    // Records already loaded for this folder are kept, including changes made since. The flag is
    // needed beside the folder, because before the first load the two folder names could already
    // be equal.
    if (state.recordsLoaded && state.recordsFolder == folder)
        return;
    state.recordsLoaded = true;
    state.recordsFolder = folder;
    m_auxiliaryRecords = mainwindow::readAuxiliaryRecords(io());
}

void MainWindow::saveAuxiliaryRecords()
{
    mainwindow::writeAuxiliaryRecords(io(), m_auxiliaryRecords);
}

void MainWindow::refreshDigitisingOverlays()
{
    // Every section's redraw takes the auxiliary curves with it.
    m_neighbours.digitising->refreshDigitisingOverlays(true);
}

// Order matters: the records must belong to the current project before they are completed from the
// channel names, and the table is rebuilt last, when both the names and the records are settled.
void MainWindow::refreshAuxChannelNames()
{
    reloadAuxiliaryRecords();
    mainwindow::AuxiliaryPanelState& state = auxState();
    state.channelNames = state.nameCache.collect(*m_dataModel);
    // The cast gives null when the plan map was not made yet or is a view of another type; the
    // names are then not passed on here.
    if (auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(m_planMapWindow))
        view->planMap()->setAuxChannelNames(state.channelNames);
    scheduleLinePlotRefresh();
    // Writes the records back only when completing them reports a change.
    if (mainwindow::completeAuxiliaryRecords(m_auxiliaryRecords, state.channelNames))
        saveAuxiliaryRecords();
    rebuildAuxiliaryTable();
}

void MainWindow::fillAuxiliaryTableRows()
{
    rebuildAuxiliaryTable();
}

// Recreates the rows from the records and also repairs the records on the way: a single DOI mark,
// a valid colour and a field where one was empty. Callers that save do so after this call, so the
// repaired values are stored.
void MainWindow::rebuildAuxiliaryTable()
{
    if (!m_leftColumn || !m_leftColumn->auxiliaryTable)
        return;
    QTableWidget* table = m_leftColumn->auxiliaryTable;
    mainwindow::AuxiliaryPanelState& state = auxState();
    // Filling the cells raises itemChanged. The flag makes handleAuxiliaryItemChanged and
    // auxEditorRow ignore it; without it, half-filled rows would be written back into the records
    // and saved.
    state.tableUpdating = true;
    table->setRowCount(int(m_auxiliaryRecords.size()));
    const QColor highlight = palette().color(QPalette::Highlight);
    bool doiSeen = false;
    for (int row = 0; row < m_auxiliaryRecords.size(); ++row) {
        AuxiliaryRecord& record = m_auxiliaryRecords[row];
        // At most one record keeps the DOI mark, and the first one wins: marks of yes, no, yes
        // become yes, no, no.
        if (record.doi) {
            record.doi = !doiSeen;
            doiSeen = true;
        }

        auto* visible = new QTableWidgetItem;
        visible->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        visible->setData(Qt::UserRole, row);
        visible->setCheckState(record.visible ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, 0, visible);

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
        // A field the dataset does not have is kept as the first entry, with its plain name as the
        // item data, so showing the table does not lose the stored choice.
        if (!record.field.isEmpty() && !state.channelNames.contains(record.field))
            field->addItem(tr("%1 (unavailable)").arg(record.field), record.field);
        for (const QString& name : state.channelNames)
            field->addItem(name, name);
        // The data is searched before the text, since an unavailable field's text carries a suffix
        // and would not match the stored name.
        int current = field->findData(record.field, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (current < 0)
            current = field->findText(record.field, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (current >= 0)
            field->setCurrentIndex(current);
        // A combo box selects its first item as items are added, so a record without a field takes
        // the first channel name, matching what the row displays.
        if (field->count() > 0 && record.field.isEmpty())
            record.field = field->currentData().toString();
        field->setEnabled(field->count() > 0);
        field->setProperty(kAuxRowProperty, row);
        // Connected after the selection is set, so building the row does not count as a user's
        // change.
        connect(field, &QComboBox::currentIndexChanged, this, [this, field] { handleAuxFieldChanged(field); });
        table->setCellWidget(row, 2, auxCellHost(field));

        auto* doi = new QTableWidgetItem;
        doi->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        doi->setData(Qt::UserRole, row);
        doi->setCheckState(record.doi ? Qt::Checked : Qt::Unchecked);
        doi->setTextAlignment(Qt::AlignCenter);
        table->setItem(row, 3, doi);

        auto* scale = new QLineEdit(auxNumberText(record.scale));
        auto* offset = new QLineEdit(auxNumberText(record.offset));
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
        // findData gives -1 for a mode that is not in the list; the lower limit of 0 then shows
        // Auto, the first entry.
        style->setCurrentIndex(std::max(0, style->findData(int(record.styleMode))));
        style->setToolTip(tr("Auto: y = auto-scale(raw) + auto-offset\n"
                             "Scale & offset: y = value * scale + offset\n"
                             "Scale & float: y = (raw * scale) + auto-centered offset\n"
                             "DEM: y = top elevation + (raw value * scale) + offset\n"
                             "RL: y = RL"));
        style->setProperty(kAuxRowProperty, row);
        table->setCellWidget(row, 4, auxCellHost(style));
        updateAuxiliaryStyleEditors(style, scale, offset);
        connect(style, &QComboBox::currentIndexChanged, this,
                [this, style, scale, offset] { handleAuxStyleModeChanged(style, scale, offset); });

        int column = 5;
        // Scale, offset and null value go to columns 5, 6 and 7 in this order, the same columns
        // that get a fixed width below.
        for (QLineEdit* edit : {scale, offset, nullEdit}) {
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            edit->setProperty(kAuxRowProperty, row);
            table->setCellWidget(row, column++, edit);
        }
        connect(scale, &QLineEdit::editingFinished, this, [this, scale] { commitAuxiliaryScale(scale); });
        connect(offset, &QLineEdit::editingFinished, this, [this, offset] { commitAuxiliaryOffset(offset); });
        connect(nullEdit, &QLineEdit::editingFinished, this, [this, nullEdit] { commitAuxiliaryNullValue(nullEdit); });
    }
    if (table->rowCount() > 0 && table->currentRow() < 0)
        table->setCurrentCell(0, 2);
    table->resizeColumnsToContents();
    // The fixed widths come after resizeColumnsToContents, which would otherwise overwrite them.
    table->setColumnWidth(3, 38);
    for (int column : {5, 6, 7})
        table->setColumnWidth(column, 70);
    state.tableUpdating = false;
    if (m_leftColumn->auxiliaryAdd)
        m_leftColumn->auxiliaryAdd->setEnabled(!state.channelNames.isEmpty());
    if (m_leftColumn->auxiliaryRemove) {
        // Worked out again here because the number of rows may have changed while the current cell
        // did not report a move.
        const int current = table->currentRow();
        m_leftColumn->auxiliaryRemove->setEnabled(current >= 0 && current < m_auxiliaryRecords.size());
    }
}

// To be called once for a table: a second call would connect the handlers again and run each of
// them twice per change.
void MainWindow::connectAuxiliaryPanel()
{
    if (!m_leftColumn || !m_leftColumn->auxiliaryTable)
        return;
    QTableWidget* table = m_leftColumn->auxiliaryTable;
    connect(table, &QTableWidget::itemChanged, this, &MainWindow::handleAuxiliaryItemChanged);
    connect(table, &QTableWidget::itemDoubleClicked, this, &MainWindow::handleAuxiliaryItemDoubleClicked);
    connect(table, &QTableWidget::currentCellChanged, this, &MainWindow::handleAuxCurrentCellChanged);
    if (m_leftColumn->auxiliaryAdd)
        connect(m_leftColumn->auxiliaryAdd, &QPushButton::clicked, this, &MainWindow::handleAuxiliaryAddClicked);
    if (m_leftColumn->auxiliaryRemove)
        connect(m_leftColumn->auxiliaryRemove, &QPushButton::clicked, this, &MainWindow::handleAuxiliaryRemoveClicked);
    styleAuxiliaryTableHeader();
}

int MainWindow::auxEditorRow(const QObject* editor) const
{
    // Returns -1 while the table is being rebuilt, for an editor without the row property and for
    // a row beyond the records. Callers treat -1 as "ignore this signal".
    if (!editor || (m_auxState && m_auxState->tableUpdating))
        return -1;
    bool ok = false;
    const int row = editor->property(kAuxRowProperty).toInt(&ok);
    return ok && row >= 0 && row < m_auxiliaryRecords.size() ? row : -1;
}

// Common end of a user's change: the records are stored first, then the sections are redrawn with
// the new values.
void MainWindow::auxiliaryRecordsChanged()
{
    saveAuxiliaryRecords();
    refreshDigitisingOverlays();
}

void MainWindow::handleAuxFieldChanged(QComboBox* combo)
{
    const int row = auxEditorRow(combo);
    if (row < 0)
        return;
    m_auxiliaryRecords[row].field = combo->currentData().toString();
    auxiliaryRecordsChanged();
}

void MainWindow::handleAuxStyleModeChanged(QComboBox* combo, QLineEdit* scale, QLineEdit* offset)
{
    const int row = auxEditorRow(combo);
    if (row < 0)
        return;
    m_auxiliaryRecords[row].styleMode = mainwindow::auxiliaryStyleModeFromInt(combo->currentData().toInt());
    // The new mode may use other editors, so scale and offset are enabled or disabled together
    // with the change.
    updateAuxiliaryStyleEditors(combo, scale, offset);
    auxiliaryRecordsChanged();
}

void MainWindow::updateAuxiliaryStyleEditors(QComboBox* combo, QLineEdit* scale, QLineEdit* offset)
{
    if (!combo || !scale || !offset)
        return;
    const auto [scaleOn, offsetOn] = auxEditorsFor(combo->currentData().toInt());
    scale->setEnabled(scaleOn);
    offset->setEnabled(offsetOn);
}

// Serves both scale and offset; the member pointer selects which field of the row's record is read
// and written.
void MainWindow::commitAuxiliaryNumber(QLineEdit* edit, double AuxiliaryRecord::*fieldOf)
{
    const int row = auxEditorRow(edit);
    if (row < 0)
        return;
    double& stored = m_auxiliaryRecords[row].*fieldOf;
    if (const std::optional<double> value = parseAuxNumber(edit->text())) {
        // Shifted by one so that values near zero compare sensibly.
        if (!qFuzzyCompare(stored + 1.0, *value + 1.0)) {
            stored = *value;
            auxiliaryRecordsChanged();
        }
    }
    // The text is rewritten from the record in both cases: input that is not a number goes back to
    // the stored value, and accepted input takes the standard form.
    edit->setText(auxNumberText(m_auxiliaryRecords.at(row).*fieldOf));
}

void MainWindow::commitAuxiliaryScale(QLineEdit* edit)
{
    commitAuxiliaryNumber(edit, &AuxiliaryRecord::scale);
}

void MainWindow::commitAuxiliaryOffset(QLineEdit* edit)
{
    commitAuxiliaryNumber(edit, &AuxiliaryRecord::offset);
}

void MainWindow::commitAuxiliaryNullValue(QLineEdit* edit)
{
    const int row = auxEditorRow(edit);
    if (row < 0)
        return;
    AuxiliaryRecord& record = m_auxiliaryRecords[row];
    const QString text = edit->text().trimmed();
    // Clearing the editor turns the null value off. The number is set back to -99999 as well, so
    // the old one does not stay behind in the record.
    if (text.isEmpty()) {
        record.nullEnabled = false;
        record.nullValue = -99999.0;
        auxiliaryRecordsChanged();
        return;
    }
    const std::optional<double> value = parseAuxNumber(text);
    if (!value) {
        // Text that is not a finite number is replaced by the stored null value, or by nothing
        // when none is in use, and nothing is saved.
        edit->setText(record.nullEnabled && std::isfinite(record.nullValue) ? auxNumberText(record.nullValue) : QString());
        return;
    }
    record.nullEnabled = true;
    record.nullValue = *value;
    edit->setText(auxNumberText(*value));
    auxiliaryRecordsChanged();
}

void MainWindow::handleAuxCurrentCellChanged(int currentRow, int, int, int)
{
    // The current row is -1 when no cell is current, which disables the button.
    if (m_leftColumn && m_leftColumn->auxiliaryRemove)
        m_leftColumn->auxiliaryRemove->setEnabled(currentRow >= 0 && currentRow < m_auxiliaryRecords.size());
}

void MainWindow::handleAuxiliaryAddClicked()
{
    if (auxState().channelNames.isEmpty())
        return;
    AuxiliaryRecord record;
    // The colour is chosen by the count before appending, which is the new record's index: with
    // two records present it asks for colour 2.
    record.colour = mainwindow::defaultAuxiliaryColour(int(m_auxiliaryRecords.size()), palette());
    record.field = auxState().channelNames.constFirst();
    m_auxiliaryRecords.append(record);
    // The rebuild comes before selecting and saving: the new row must exist to be made current,
    // and the save then stores what the rebuild filled in.
    rebuildAuxiliaryTable();
    QTableWidget* table = m_leftColumn ? m_leftColumn->auxiliaryTable : nullptr;
    if (table && table->rowCount() > 0)
        table->setCurrentCell(table->rowCount() - 1, 2);
    auxiliaryRecordsChanged();
}

void MainWindow::handleAuxiliaryRemoveClicked()
{
    QTableWidget* table = m_leftColumn ? m_leftColumn->auxiliaryTable : nullptr;
    const int row = table ? table->currentRow() : -1;
    if (row < 0 || row >= m_auxiliaryRecords.size())
        return;
    m_auxiliaryRecords.removeAt(row);
    // Later records move up by one, while the old items and editors still carry their former rows.
    // Removing record 1 of four turns record 2 into record 1, so the rows are made anew.
    rebuildAuxiliaryTable();
    auxiliaryRecordsChanged();
}

void MainWindow::handleAuxiliaryItemChanged(QTableWidgetItem* item)
{
    mainwindow::AuxiliaryPanelState& state = auxState();
    // Also stops the signals this handler causes itself when it clears other DOI boxes.
    if (state.tableUpdating || !item || !item->tableWidget())
        return;
    const int row = item->row();
    if (row < 0 || row >= m_auxiliaryRecords.size())
        return;
    const bool checked = item->checkState() == Qt::Checked;
    if (item->column() == 0) {
        m_auxiliaryRecords[row].visible = checked;
    } else if (item->column() == 3) {
        m_auxiliaryRecords[row].doi = checked;
        // A new DOI mark clears it from all other records and rows. Removing the mark touches no
        // other row, so a table without any DOI is allowed.
        if (checked) {
            const bool wasUpdating = state.tableUpdating;
            // setCheckState raises itemChanged again for each cleared box; the flag keeps those
            // calls from saving and redrawing once per row. The former value is put back
            // afterwards.
            state.tableUpdating = true;
            QTableWidget* table = item->tableWidget();
            for (int other = 0; other < m_auxiliaryRecords.size(); ++other) {
                if (other == row)
                    continue;
                m_auxiliaryRecords[other].doi = false;
                if (QTableWidgetItem* otherItem = table->item(other, 3))
                    otherItem->setCheckState(Qt::Unchecked);
            }
            state.tableUpdating = wasUpdating;
        }
    } else {
        // Changes in other item columns, such as the colour cell, are not handled here.
        return;
    }
    auxiliaryRecordsChanged();
}

void MainWindow::handleAuxiliaryItemDoubleClicked(QTableWidgetItem* item)
{
    if (!item || item->column() != 1)
        return;
    const int row = item->row();
    if (row < 0 || row >= m_auxiliaryRecords.size())
        return;
    const QColor current = m_auxiliaryRecords.at(row).colour;
    const QColor initial = current.isValid() ? current : palette().color(QPalette::Highlight);
    const QColor chosen = QColorDialog::getColor(initial, this, tr("Select auxiliary colour"));
    // A cancelled dialog returns an invalid colour, and the record keeps the one it has.
    if (!chosen.isValid())
        return;
    m_auxiliaryRecords[row].colour = chosen;
    mainwindow::AuxiliaryPanelState& state = auxState();
    // The cell is updated in place without a rebuild; the flag hides the itemChanged signals from
    // setData and setToolTip, so the change is saved once, below.
    state.tableUpdating = true;
    item->setData(Qt::DecorationRole, chosen);
    item->setToolTip(chosen.name(QColor::HexRgb).toUpper());
    state.tableUpdating = false;
    auxiliaryRecordsChanged();
}

void MainWindow::styleAuxiliaryTableHeader()
{
    QTableWidget* table = m_leftColumn ? m_leftColumn->auxiliaryTable : nullptr;
    if (!table)
        return;
    // Takes the application's palette, not the window's own; the last argument is the index of the
    // table's last column.
    mainwindow::styleSidePanelTableHeader(table, QApplication::palette(), 4, 2, table->columnCount() - 1);
}
