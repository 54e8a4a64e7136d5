// The runner window's mappings table with its field preview, and the Jobs it prepares, runs and
// imports, one at a time or as a batch of variations.

#include "ExternalRunnerWindow.h"

#include "PlaybookDialogHooks.h"
#include "TemplateEditorDialog.h"

#include "processing/external/JobChecks.h"
#include "processing/external/PlaybookTrust.h"
#include "processing/external/RunImport.h"
#include "processing/external/RunInput.h"
#include "processing/external/Zeziri.h"

#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/Manifest.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <cmath>
#include <optional>

namespace ui {

namespace ext = processing::external;

namespace {

// Fallback upper bound for the channel spin boxes. A field whose channel count is not known from
// stations in memory can still be given a range, up to this number.
constexpr int kMaxChannelRange = 10000;
// Caps the tooltip of a multi-channel field. A series of 40 samples lists 15 values and then a
// line saying that 25 more follow.
constexpr int kPreviewSampleLimit = 15;

const QString kNoSampleToolTip = QStringLiteral("No sample record available. Select a line to preview field values.");

// cleanPath drops a trailing slash first, because QFileInfo::fileName() returns nothing for a path
// that ends in one: "/runs/a/" gives "a".
QString lastComponent(const QString& path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// The finite number a field holds; blank counts as absent.
enum class NumberField { Blank, Valid, Invalid };
// Writes *number only for Valid. On Blank and Invalid it keeps what the caller put there, so
// callers store their default first and need no branch for a blank field.
NumberField readNumberField(const QLineEdit* field, double* number)
{
    const QString text = field->text().trimmed();
    if (text.isEmpty())
        return NumberField::Blank;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return NumberField::Invalid;
    *number = value;
    return NumberField::Valid;
}

// Looks the name up in the item data, because the visible label may carry a sample value after it.
// A name that the list does not hold goes into the edit field as text, so a saved source is kept
// even when the project lacks that field.
void selectSource(QComboBox* box, const QString& value)
{
    const int index = box->findData(value);
    if (index >= 0)
        box->setCurrentIndex(index);
    else
        box->setEditText(value);
}

}  // namespace

// Handles to the editing widgets of one mappings row. The struct owns nothing: the table owns the
// widgets, and copies of the struct are captured by the signal handlers. What the rows offer is
// looked up through window at call time, so a rebuild can replace those lists without reconnecting
// a kept row.
struct ExternalRunnerWindow::MappingRowWidgets {
    ExternalRunnerWindow* window = nullptr;
    // Also the index into window->m_mappingValuePlaceholders. It stays right for a kept row
    // because setRowCount adds and removes rows at the end of the table.
    int row = 0;
    QComboBox* mode = nullptr;
    QComboBox* source = nullptr;
    QSpinBox* first = nullptr;
    QSpinBox* last = nullptr;
    QLineEdit* value = nullptr;
    QLineEdit* format = nullptr;
    QLineEdit* scale = nullptr;

    // The widgets a row already has, or none when any is missing.
    static std::optional<MappingRowWidgets> existing(ExternalRunnerWindow* window, int row)
    {
        // The column numbers here must match the setCellWidget calls in rebuildMappingsTable.
        // Columns 0 and 6 hold plain table items, the name and the occurrences, and are therefore
        // left out.
        const QTableWidget* table = window->m_mappings;
        MappingRowWidgets widgets{window,
                                  row,
                                  qobject_cast<QComboBox*>(table->cellWidget(row, 1)),
                                  qobject_cast<QComboBox*>(table->cellWidget(row, 2)),
                                  qobject_cast<QSpinBox*>(table->cellWidget(row, 3)),
                                  qobject_cast<QSpinBox*>(table->cellWidget(row, 4)),
                                  qobject_cast<QLineEdit*>(table->cellWidget(row, 5)),
                                  qobject_cast<QLineEdit*>(table->cellWidget(row, 7)),
                                  qobject_cast<QLineEdit*>(table->cellWidget(row, 8))};
        if (!widgets.mode || !widgets.source || !widgets.first || !widgets.last || !widgets.value || !widgets.format
            || !widgets.scale)
            return std::nullopt;
        return widgets;
    }

    // The stored key, not the translated label, so comparisons with it do not depend on the
    // language of the interface.
    QString modeKey() const { return mode->currentData().toString(); }

    // Fits the row to its mode: refills the source box with the names that mode offers, keeps the
    // source chosen before, and switches the dependent fields. It leaves the scale field alone, so
    // callers follow it with updateScaleEnabled().
    void applyMappingMode() const
    {
        const QString key = modeKey();
        const bool path = key == QLatin1String("path");
        value->setPlaceholderText(path ? tr("Automatic: shared run output folder")
                                       : window->m_mappingValuePlaceholders.value(row));
        value->setToolTip(path ? tr("Leave blank to use the shared output folder. Optionally enter a run-relative "
                                    "folder override.")
                               : QString());
        // Read before the box is cleared, so that the chosen source survives a change of mode. If
        // the new mode does not list it, selectSource() puts it back as text.
        const QString remembered = comboValue(source);
        const bool column = key == QLatin1String("column");
        const bool parameter = key.startsWith(QLatin1String("window"));
        const bool projectValue = key == QLatin1String("projectValue");
        const QStringList names = parameter      ? window->m_mappingParameterNames
                                   : projectValue ? ext::projectValueTokens()
                                                  : window->m_mappingFieldNames;
        // Clearing and refilling would otherwise fire the source box's currentTextChanged handler
        // on half-filled contents. Since that handler stays silent, updateChannelRange() is called
        // by hand at the end.
        const QSignalBlocker blocker(source);
        // Appended in one step: adding items one by one re-measures the box each time.
        source->clear();
        QList<QStandardItem*> items;
        items.reserve(names.size() + 1);
        // Entry 0 is the blank choice, meaning no source. relabelSourceChoices() relies on it
        // being first and starts its loop at 1.
        auto* empty = new QStandardItem;
        empty->setData(QString(), Qt::UserRole);
        items.append(empty);
        for (const QString& name : names) {
            auto* item = new QStandardItem(column ? window->sourceItemLabel(name) : name);
            // The bare name is the item's identity; its text may read "@record - 1". Anything that
            // needs the name must take it from this role.
            item->setData(name, Qt::UserRole);
            if (column)
                item->setToolTip(window->sourceItemToolTip(name));
            items.append(item);
        }
        // The items have no owner until the model takes them. A QComboBox uses a
        // QStandardItemModel unless it is given another model, so the cast holds for these boxes.
        if (auto* model = qobject_cast<QStandardItemModel*>(source->model()))
            model->invisibleRootItem()->appendRows(items);
        selectSource(source, remembered);
        source->setToolTip(column ? (window->m_previewHeader.isEmpty() ? kNoSampleToolTip : window->m_previewHeader)
                                  : QString());
        // Modes that draw on none of the three name lists take no source, so the box is disabled
        // for them although it has been filled.
        source->setEnabled(column || projectValue || parameter);
        format->setEnabled(column);
        updateChannelRange();
    }

    // Channel limits apply only to a project column with several samples per station. For other
    // sources both boxes are disabled and the wide range comes back, so a number set earlier is
    // not cut down.
    void updateChannelRange() const
    {
        const QString name = comboValue(source);
        const bool channels = modeKey() == QLatin1String("column") && window->m_multiChannelFields.contains(name);
        first->setEnabled(channels);
        last->setEnabled(channels);
        // QSpinBox pulls its value into a new range. With a last channel of 40 and a field whose
        // count is 28, the value becomes 28. A multi-channel field known only from the archive has
        // no count here and gets kMaxChannelRange.
        last->setRange(0, channels ? window->m_fieldChannelCounts.value(name, kMaxChannelRange) : kMaxChannelRange);
    }

    void updateScaleEnabled() const
    {
        // Names that start with '@', such as @station or @easting, are line and station values and
        // not data fields, so the factor is disabled for them as it is for the other modes.
        scale->setEnabled(modeKey() == QLatin1String("column") && !comboValue(source).startsWith(QLatin1Char('@')));
    }

    // The struct is no QObject. Forwarding to the window's tr() keeps its texts in the window's
    // translation context.
    static QString tr(const char* text) { return ExternalRunnerWindow::tr(text); }
};

// ---- Mappings table and field preview ----

QString ExternalRunnerWindow::formatSampleNumber(double value)
{
    // Eight significant digits, not eight decimals: 1234567.891 is shown as 1234567.9. NaN and
    // infinities are shown as the word for null.
    return std::isfinite(value) ? QString::number(value, 'g', 8) : tr("null");
}

// Gives the name alone when the preview has no entry for it, otherwise name and sample, for
// example "@record - 1". Both arguments go into one arg() call, so a percent sign in a field name
// is not taken for a placeholder.
QString ExternalRunnerWindow::sourceItemLabel(const QString& name) const
{
    const auto found = m_previewValues.constFind(name);
    return found == m_previewValues.constEnd() ? name : QStringLiteral("%1 - %2").arg(name, *found);
}

// Puts the preview header above the field's own detail and copes with either being empty. With no
// preview loaded both are empty, and so is the tooltip.
QString ExternalRunnerWindow::sourceItemToolTip(const QString& name) const
{
    const QString detail = m_previewToolTips.value(name);
    if (detail.isEmpty())
        return m_previewHeader;
    return m_previewHeader.isEmpty() ? detail : QStringLiteral("%1\n\n%2").arg(m_previewHeader, detail);
}

// For a changed line selection while the rows stay as they are. rebuildMappingsTable() calls only
// the reading half, because it fills the labels itself afterwards.
void ExternalRunnerWindow::refreshFieldPreview()
{
    readFieldPreview();
    relabelSourceChoices();
}

// Fills the sample texts from the first station of the first selected line. With no selection, a
// bad index, a failed load or a line without stations, the maps and the header stay empty and the
// source lists fall back to plain names.
void ExternalRunnerWindow::readFieldPreview()
{
    // Cleared before anything can fail, so samples of the line selected earlier cannot remain
    // under the new selection.
    m_previewValues.clear();
    m_previewToolTips.clear();
    m_previewHeader.clear();

    const QStringList ids = m_lineSelection->selectedLineIds();
    bool ok = false;
    // The ids of the selection widget are read as decimal indices into m_dataset.lines. A text
    // that is no number leaves ok false, and the range check below covers an index the dataset
    // does not hold.
    const int index = ids.isEmpty() ? -1 : ids.first().toInt(&ok, 10);
    if (ok && index >= 0 && index < m_dataset.lines.size()) {
        // A reference on purpose: assigning the loaded line below fills the entry in m_dataset
        // itself, which the preparation later passes on as well.
        core::Line& line = m_dataset.lines[index];
        bool usable = true;
        if (line.stations.isEmpty()) {
            // Loaded once: the copy stays in the window's dataset for later previews.
            std::error_code ec;
            const std::filesystem::path folder = core::toFsPath(m_projectFolder);
            const core::archive::Manifest manifest = core::archive::loadManifest(folder / "project.archive", ec);
            std::optional<core::Line> loaded;
            if (!ec) {
                // A line without an id of its own is looked up in the archive by its name.
                const QString id = line.id.isEmpty() ? line.name : line.id;
                loaded = core::archive::readArchiveLine(folder, manifest, id.toStdString(), ec);
            }
            if (ec || !loaded) {
                appendLog(tr("Field preview unavailable for line %1: %2")
                              .arg(ext::lineName(line), QString::fromStdString(ec.message())));
                usable = false;
            } else {
                line = *loaded;
            }
        }
        if (usable && !line.stations.isEmpty()) {
            const core::Station& station = line.stations.first();
            const QString stationText = formatSampleNumber(station.station);
            m_previewHeader = tr("First record of selected line %1 (station %2). Raw project values; export scale and "
                                 "channel selection are not applied.")
                                  .arg(ext::lineName(line), stationText);
            // For fields with a single value: the label and the tooltip show the same text. Fields
            // with none or several samples write the two maps directly, because their texts
            // differ.
            const auto setSample = [this](const QString& key, const QString& text) {
                m_previewValues.insert(key, text);
                m_previewToolTips.insert(key, tr("Sample value: %1").arg(text));
            };
            // The '@' keys must be spelled as they are in the source lists, since
            // sourceItemLabel() looks samples up by the exact name.
            setSample(QStringLiteral("@line"), ext::lineName(line));
            setSample(QStringLiteral("@station"), stationText);
            setSample(QStringLiteral("@easting"), formatSampleNumber(station.easting));
            setSample(QStringLiteral("@northing"), formatSampleNumber(station.northing));
            setSample(QStringLiteral("@elevation"), formatSampleNumber(station.rl));
            setSample(QStringLiteral("@record"), QStringLiteral("1"));
            for (const core::StationSeries& series : station.series) {
                const qsizetype n = series.samples.size();
                if (n == 0) {
                    m_previewValues.insert(series.name, tr("no value"));
                    m_previewToolTips.insert(series.name, tr("No sample values in first record."));
                } else if (n == 1) {
                    setSample(series.name, formatSampleNumber(series.samples.first().y()));
                } else {
                    QStringList lines{tr("Sample values (%1 channels):").arg(n)};
                    for (qsizetype i = 0; i < std::min<qsizetype>(n, kPreviewSampleLimit); ++i)
                        lines.append(QStringLiteral("%1: %2").arg(i + 1).arg(formatSampleNumber(series.samples.at(i).y())));
                    if (n > kPreviewSampleLimit)
                        lines.append(tr("... (%1 more values)").arg(n - kPreviewSampleLimit));
                    m_previewValues.insert(series.name, tr("%1 channels").arg(n));
                    m_previewToolTips.insert(series.name, lines.join(QLatin1Char('\n')));
                }
            }
        }
    }

}

// Changes texts and tooltips in place and keeps each row's choice. Rows in other modes are
// skipped, because their source boxes list parameter or project value names that have no samples.
void ExternalRunnerWindow::relabelSourceChoices()
{
    for (int row = 0; row < m_mappings->rowCount(); ++row) {
        const std::optional<MappingRowWidgets> widgets = MappingRowWidgets::existing(this, row);
        if (!widgets || widgets->modeKey() != QLatin1String("column"))
            continue;
        QComboBox* source = widgets->source;
        // Taken before the texts change: in an editable box, new text for the current item can
        // also alter the edit field. selectSource() restores the choice by name afterwards.
        const QString key = comboValue(source);
        // The row's source handler would otherwise run for the changed texts. The earlier blocking
        // state is kept and put back, so a caller that already blocks the box is not undone.
        const bool blocked = source->blockSignals(true);
        // Measured once after all items changed, not after each.
        const QComboBox::SizeAdjustPolicy policy = source->sizeAdjustPolicy();
        source->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
        for (int i = 1; i < source->count(); ++i) {
            const QString name = source->itemData(i).toString();
            source->setItemText(i, sourceItemLabel(name));
            source->setItemData(i, sourceItemToolTip(name), Qt::ToolTipRole);
        }
        source->setSizeAdjustPolicy(policy);
        selectSource(source, key);
        source->setToolTip(m_previewHeader.isEmpty() ? kNoSampleToolTip : m_previewHeader);
        source->blockSignals(blocked);
    }
}

namespace {

// Channels with more than one sample, and the fewest samples each has on any station.
void collectMultiChannelFields(const core::ProjectDataset& dataset, QSet<QString>& multiChannel,
                               QHash<QString, int>& channelCounts)
{
    // Only stations in memory count, so a line that has not been loaded adds nothing. Stations
    // with 28 and 30 samples of a field give 28, a range that both can satisfy. Stations with one
    // sample or none are passed over and do not lower the count.
    for (const core::Line& line : std::as_const(dataset.lines)) {
        for (const core::Station& station : line.stations) {
            for (const core::StationSeries& series : station.series) {
                const int n = int(series.samples.size());
                if (n <= 1)
                    continue;
                multiChannel.insert(series.name);
                const auto found = channelCounts.find(series.name);
                if (found == channelCounts.end())
                    channelCounts.insert(series.name, n);
                else
                    *found = std::min(*found, n);
            }
        }
    }
}

// The archive's field names join those of the lines in memory; the text says why they could not be read.
QString addArchiveFieldNames(const QString& projectFolder, QStringList& fieldNames, QSet<QString>& multiChannel)
{
    // A project without this file is no problem and yields an empty text. If the manifest cannot
    // be read, the names collected so far stay usable and the caller logs the reason.
    const QString archive = QDir(projectFolder).filePath(QStringLiteral("project.archive"));
    if (QFileInfo::exists(archive)) {
        std::error_code ec;
        const core::archive::Manifest manifest = core::archive::loadManifest(core::toFsPath(archive), ec);
        if (ec)
            return ExternalRunnerWindow::tr("Archive field names unavailable: %1").arg(QString::fromStdString(ec.message()));
        for (const core::archive::ManifestLine& line : manifest.lines) {
            for (const std::string& name : line.auxiliaryFieldNames)
                fieldNames.append(QString::fromStdString(name));
            for (const std::string& name : line.temComponentNames) {
                fieldNames.append(QString::fromStdString(name));
                // The manifest gives names but no channel counts, so a component is marked as
                // multi-channel here without an entry in the count table.
                multiChannel.insert(QString::fromStdString(name));
            }
        }
        // The caller's list already holds the names of the lines in memory, and several manifest
        // lines usually share fields. Without this step the source box would list them repeatedly.
        fieldNames.removeDuplicates();
    }
    return QString();
}

QTableWidgetItem* occurrencesItem(const QJsonObject& binding)
{
    QStringList occurrences;
    for (const QJsonValue& occurrence : binding.value(QLatin1String("occurrences")).toArray())
        occurrences.append(occurrence.toString());
    auto* found = new QTableWidgetItem(occurrences.join(QStringLiteral(", ")));
    found->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    found->setToolTip(occurrences.join(QLatin1Char('\n')) + QLatin1Char('\n')
                      + ExternalRunnerWindow::tr("Double-click to view the matching parameter tag."));
    // The list is stored whole beside the joined display text, so showParameterOccurrence() can
    // offer the entries without splitting text that may itself contain commas.
    found->setData(Qt::UserRole, occurrences);
    return found;
}

}  // namespace

// Brings the table in line with the bindings array of m_job: gathers field names, parameter names
// and placeholders, publishes them in the members that the row handlers read, then fills each row.
// Row n shows binding n, an order that the placeholder lookup depends on.
void ExternalRunnerWindow::rebuildMappingsTable()
{
    // While this is set refreshVariationStatus() returns at once, so it does not judge a
    // half-built table. It is cleared before the two refresh calls at the end, which need the
    // finished rows.
    m_populating = true;
    // The rows are made anew below with the new labels: only the samples are read here.
    readFieldPreview();

    QStringList fieldNames = ext::bindingSourceNames(m_dataset);
    QSet<QString> multiChannel;
    QHash<QString, int> channelCounts;
    collectMultiChannelFields(m_dataset, multiChannel, channelCounts);
    const QString archiveProblem = addArchiveFieldNames(m_projectFolder, fieldNames, multiChannel);
    if (!archiveProblem.isEmpty())
        appendLog(archiveProblem);

    const QJsonArray bindings = m_job.value(QLatin1String("bindings")).toArray();
    QStringList parameterNames;
    QStringList valuePlaceholders;
    for (const QJsonValue& value : bindings) {
        const QJsonObject binding = value.toObject();
        parameterNames.append(binding.value(QLatin1String("name")).toString());
        valuePlaceholders.append(binding.contains(QLatin1String("default"))
                                     ? tr("Default: %1").arg(binding.value(QLatin1String("default")).toVariant().toString())
                                     : tr("Explicit value"));
    }
    // Published before any row is filled, because applyMappingMode() and updateChannelRange() read
    // these members and not the local lists.
    m_mappingFieldNames = fieldNames;
    m_mappingParameterNames = parameterNames;
    m_mappingValuePlaceholders = valuePlaceholders;
    m_multiChannelFields = multiChannel;
    m_fieldChannelCounts = channelCounts;

    // Measured once at the end: a header sized to its contents re-measures on every new cell.
    QHeaderView* header = m_mappings->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    m_mappings->setUpdatesEnabled(false);
    // Rows that stay keep their widgets and are filled again: making the widgets is most of a
    // rebuild's cost.
    m_mappings->setRowCount(int(bindings.size()));
    const QList<QPair<QString, QString>>& modes = ext::bindingModes();
    for (int row = 0; row < bindings.size(); ++row) {
        const QJsonObject binding = bindings.at(row).toObject();
        auto* name = new QTableWidgetItem(binding.value(QLatin1String("name")).toString());
        name->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        m_mappings->setItem(row, 0, name);

        std::optional<MappingRowWidgets> kept = MappingRowWidgets::existing(this, row);
        MappingRowWidgets widgets;
        if (kept) {
            widgets = *kept;
        } else {
            // The order follows the struct's fields: window, row, mode, source, first, last,
            // value, format, scale. The three line edits have the same type, so the compiler would
            // not notice a swap.
            widgets = {this,          row,           new QComboBox, new QComboBox, new QSpinBox,
                       new QSpinBox,  new QLineEdit, new QLineEdit, new QLineEdit};
            QList<QStandardItem*> modeItems;
            modeItems.reserve(modes.size());
            for (const auto& [label, key] : modes) {
                auto* item = new QStandardItem(label);
                item->setData(key, Qt::UserRole);
                modeItems.append(item);
            }
            if (auto* model = qobject_cast<QStandardItemModel*>(widgets.mode->model()))
                model->invisibleRootItem()->appendRows(modeItems);
            widgets.source->setEditable(true);
            widgets.format->setPlaceholderText(QStringLiteral("{n}"));
            widgets.format->setToolTip(tr("Use {n} for the 1-based starting column: Column{n}, Column {n}, or {n}. "
                                          "Leave blank for {n}."));
            widgets.scale->setToolTip(tr("Multiply exported component/auxiliary values by this factor, e.g. 1e-6. "
                                         "Blank means 1. Gate times and project data are unchanged."));
            m_mappings->setCellWidget(row, 1, widgets.mode);
            m_mappings->setCellWidget(row, 2, widgets.source);
            m_mappings->setCellWidget(row, 3, widgets.first);
            m_mappings->setCellWidget(row, 4, widgets.last);
            m_mappings->setCellWidget(row, 5, widgets.value);
            m_mappings->setCellWidget(row, 7, widgets.format);
            m_mappings->setCellWidget(row, 8, widgets.scale);
            // The lambda holds a copy of the struct, not a reference to the loop's variable. The
            // connection ends with the box that sends the signal, so the pointers are not used for
            // a row the table has removed.
            connect(widgets.mode, &QComboBox::currentIndexChanged, this, [widgets] {
                widgets.applyMappingMode();
                widgets.updateScaleEnabled();
            });
            connect(widgets.source, &QComboBox::currentTextChanged, this, [widgets] {
                widgets.updateChannelRange();
                widgets.updateScaleEnabled();
            });
        }
        // Filled as a new row would be: quietly, from an empty source box.
        const QSignalBlocker modeBlocker(widgets.mode);
        const QSignalBlocker sourceBlocker(widgets.source);
        widgets.mode->setCurrentIndex(widgets.mode->findData(binding.value(QLatin1String("mode")).toString()));
        widgets.source->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
        // applyMappingMode() carries over whatever source the box still shows. Without clearing, a
        // kept row would hand its earlier binding's source to the new one.
        widgets.source->clear();
        widgets.source->clearEditText();
        widgets.first->setRange(1, kMaxChannelRange);
        widgets.first->setValue(binding.value(QLatin1String("first")).toInt(1));
        // The full range comes first, so that the saved number is not cut by the limit of the
        // row's earlier field. The limit of the new field is applied only after its source has
        // been selected.
        widgets.last->setRange(0, kMaxChannelRange);
        widgets.last->setValue(binding.value(QLatin1String("last")).toInt(0));
        widgets.value->setText(binding.value(QLatin1String("value")).toString());
        widgets.format->setText(binding.value(QLatin1String("columnFormat")).toString());
        const QJsonValue scaleValue = binding.value(QLatin1String("scale"));
        // A missing scale is shown as 1, the neutral factor. A scale that is present but blank
        // stays blank, which the field's tooltip also defines as 1.
        widgets.scale->setText(scaleValue.isUndefined() ? QStringLiteral("1") : scaleValue.toVariant().toString());
        auto* found = occurrencesItem(binding);
        m_mappings->setItem(row, 6, found);

        // This order matters: the mode fills the list, the source is then picked from it, and the
        // scale and channel limits depend on both. The signals are blocked here, so the handlers
        // do not make these calls.
        widgets.applyMappingMode();
        selectSource(widgets.source, binding.value(QLatin1String("source")).toString());
        widgets.updateScaleEnabled();
        widgets.updateChannelRange();
        widgets.source->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    for (int column = 0; column < m_mappings->columnCount(); ++column) {
        if (column != 6)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    m_mappings->resizeRowsToContents();
    m_mappings->setUpdatesEnabled(true);
    m_populating = false;
    // Reads the parameter names back from column 0, so it has to follow the filling of the rows.
    // The status check after it then works with the renewed choices.
    refreshVariationParameterChoices();
    refreshVariationStatus();
}

// Opens the playbook file that holds the chosen occurrence and moves to the parameter's tag. Only
// the occurrences column reacts; double-clicks elsewhere in the table are ignored.
void ExternalRunnerWindow::showParameterOccurrence(int row, int column)
{
    if (column != 6 || m_playbookFolder.isEmpty())
        return;
    const QTableWidgetItem* cell = m_mappings->item(row, 6);
    const QTableWidgetItem* parameter = m_mappings->item(row, 0);
    if (!cell || !parameter)
        return;
    QString file;
    int line = 1;
    if (!choosePlaybookOccurrence(cell->data(Qt::UserRole).toStringList(), &file, &line))
        return;
    TemplateEditorDialog editor(QDir(m_playbookFolder).filePath(file), this, true);
    editor.goToPlaceholder(parameter->text(), line);
    execPlaybookDialog(&editor);
}

// ---- Preparing, running and importing ----

void ExternalRunnerWindow::prepareJob()
{
    QJsonObject job;
    if (!buildJob(&job))
        return;
    QList<VariationSpec> specs;
    bool active = false;
    int jobCount = 1;
    validateVariations(&specs, &active, &jobCount);

    ext::Selection selection = m_batchSelection;
    selection.lineIndices.clear();
    for (const LineSelectionEntry& entry : m_lineSelection->selectedLines())
        selection.lineIndices.insert(entry.index);
    // Open bounds for the blank case, because readNumberField() leaves them alone then. A blank
    // first station and a last station of 500 select everything up to 500.
    selection.firstStation = -std::numeric_limits<double>::infinity();
    selection.lastStation = std::numeric_limits<double>::infinity();
    selection.firstKilometres = 0;
    if (readNumberField(m_firstStation, &selection.firstStation) == NumberField::Invalid
        || readNumberField(m_lastStation, &selection.lastStation) == NumberField::Invalid) {
        showError(tr("Station bounds must be finite numbers, or blank."));
        return;
    }
    selection.everyNth = m_everyNth->value();
    double kilometres = 0;
    const NumberField distance = readNumberField(m_firstKilometres, &kilometres);
    // A typed 0 is refused, while a blank field leaves kilometres at 0. A distance of 0 in the
    // selection therefore means that none was entered.
    if (distance == NumberField::Invalid || (distance == NumberField::Valid && kilometres <= 0)) {
        showError(tr("First X km must be a positive finite number, or blank."));
        return;
    }
    selection.firstKilometres = kilometres;
    selection.skipNullRecords = m_skipNullRecords->isChecked();
    selection.numericLineNumbers = m_numericLineNumbers->isChecked();

    // Placed after the field checks, so bounds that were just refused do not reach the saved
    // default Job. If saving fails, nothing is prepared.
    if (!writeDefaultJob(job))
        return;
    // Invalid variations do not stop here: they leave active false, and the setup is prepared as a
    // single Job.
    if (active) {
        prepareVariationJobs(job, selection, specs, jobCount);
        return;
    }
    m_runStatus->setText(tr("Preparing Job..."));
    m_zeziri->prepare(m_dataset, m_playbookFolder, job, selection, m_resultName->text().trimmed(),
                      m_resultMode->currentText());
}

// Receives the outcome of each preparation. In a batch it files the result under the current
// variation, steps the index and starts the next one; failures are only recorded, so one bad
// variation does not end the batch. Outside a batch it reports directly and shows an error box on
// failure.
void ExternalRunnerWindow::onPrepared(const ext::Outcome& outcome)
{
    refreshRunsTable();
    if (m_batchMode == kPreparingBatch) {
        if (outcome.ok) {
            m_elapsed->clear();
            m_elapsedStartMs = 0;
            ++m_batchSucceeded;
            // handleRun() and runNextBatchJob() work through this list, so only variations that
            // were prepared successfully are run.
            m_preparedRunFolders.append(outcome.runFolder);
            for (const QString& warning : outcome.warnings)
                appendLog(tr("Warning (variation %1): %2").arg(m_batchIndex + 1).arg(warning));
            appendLog(tr("Prepared variation %1: %2").arg(m_batchIndex + 1).arg(outcome.runFolder));
        } else {
            recordBatchFailure(outcome.message.isEmpty() ? tr("Job preparation failed.") : outcome.message);
        }
        // Stepped after the messages above, which name the variation as index plus one, and before
        // the next preparation, which reads the index.
        ++m_batchIndex;
        prepareNextBatchJob();
        return;
    }
    if (outcome.ok) {
        // A new Job has not run: the last one's time is not its own.
        m_elapsed->clear();
        m_elapsedStartMs = 0;
        for (const QString& warning : outcome.warnings)
            appendLog(tr("Warning: %1").arg(warning));
        appendLog(tr("Prepared %1 stations; skipped %2 null records.\nRun folder: %3\nResult: %4")
                      .arg(outcome.preparedStations)
                      .arg(outcome.skippedNullRecords)
                      .arg(outcome.runFolder, outcome.resultFolder));
        m_runStatus->setText(tr("Job prepared: %1").arg(lastComponent(outcome.runFolder)));
    } else {
        m_runStatus->setText(tr("Job preparation failed"));
        showError(outcome.message);
    }
    // The busy state has not changed, but the controller may now have a run folder. This call
    // works the buttons out again so that Run can become available.
    setBusy(m_busy);
}

// Outside a batch the error goes straight to the user. Within one it becomes a recorded failure
// and the batch moves on, since no other signal may follow to drive it.
void ExternalRunnerWindow::onOperationFailed(const QString& error)
{
    if (m_batchMode == kNoBatch) {
        showError(error);
        return;
    }
    // A refusal inside a batch step's own call is counted by that step.
    if (m_batchStepping)
        return;
    recordBatchFailure(error);
    if (m_batchMode == kPreparingBatch) {
        ++m_batchIndex;
        prepareNextBatchJob();
    } else {
        m_batchJobActive = false;
        runNextBatchJob();
    }
}

void ExternalRunnerWindow::onSolverSucceeded(bool hasOutputSpecification)
{
    m_runStatus->setText(tr("Job complete"));
    refreshRunsTable();
    if (m_batchMode == kRunningBatch) {
        // Cleared first, so that onJobEnded() does not count this Job as failed and start the next
        // one a second time.
        m_batchJobActive = false;
        if (!hasOutputSpecification) {
            appendLog(tr("Run completed. No output import configuration; skipping import for this variation."));
            runNextBatchJob();
        } else if (!importResults(true)) {
            runNextBatchJob();
        }
        return;
    }
    if (hasOutputSpecification)
        importResults(false);
    else
        appendLog(tr("Run completed. Configure result import in the library configuration to enable import."));
}

// Ends an import. In a batch the next Job waits until this point, because launching it makes the
// controller adopt another run folder, and the import belongs to the one adopted before.
void ExternalRunnerWindow::onImported(const ext::Outcome& outcome)
{
    // One line a warning, in one step: every row's as it came, then the run's own.
    const auto logWarnings = [this, &outcome] {
        QStringList lines;
        for (const QStringList& warnings : {outcome.rowWarnings, ext::warningsBesideLog(outcome)})
            for (const QString& warning : warnings)
                lines.append(tr("Import warning: %1").arg(warning));
        appendLog(lines.join(QLatin1Char('\n')));
    };
    refreshRunsTable();
    if (m_batchMode == kRunningBatch) {
        if (outcome.ok) {
            logWarnings();
            appendLog(tr("Imported %1 result stations into %2").arg(outcome.preparedStations).arg(outcome.resultFolder));
        } else {
            recordBatchFailure(outcome.message.isEmpty() ? tr("Result import failed.") : outcome.message);
        }
        runNextBatchJob();
        return;
    }
    if (!outcome.ok) {
        showError(outcome.message);
        return;
    }
    logWarnings();
    appendLog(tr("Imported %1 result stations into %2").arg(outcome.preparedStations).arg(outcome.resultFolder));
    m_runStatus->setText(tr("Results imported"));
    refreshRunsTable();
    // With the box ticked the condition is settled at once and the question is not shown.
    if (m_openWhenComplete->isChecked()
        || showPlaybookMessage(this, QMessageBox::Question, tr("Result project ready"),
                               tr("Open the Result Project in a new Tessaron instance?\nThe source project is not "
                                  "affected."),
                               QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes)
        openResultProject();
}

void ExternalRunnerWindow::onBusyChanged(bool busy)
{
    setBusy(busy);
}

// Starts the import for the run folder the controller holds. True means only that it was started;
// the result arrives in onImported(). With batch set, the method asks nothing and shows no error
// itself, so that an unattended series is not halted by a dialog.
bool ExternalRunnerWindow::importResults(bool batch)
{
    if (m_zeziri->runFolder().isEmpty()) {
        if (!batch)
            showError(tr("Prepare and run a Job, or open an existing Job first."));
        return false;
    }
    QJsonObject record;
    QString error;
    if (!m_zeziri->readRunJson(&record, &error)) {
        if (!batch)
            showError(error);
        return false;
    }
    const QString resultFolder = record.value(QLatin1String("resultFolder")).toString();
    // The question appears only for the Overwrite mode and only when the target already holds a
    // project archive. No is the default button, so pressing Enter keeps the existing data.
    if (!batch && record.value(QLatin1String("mode")).toString() == QLatin1String("Overwrite")
        && QFileInfo::exists(QDir(resultFolder).filePath(QStringLiteral("project.archive")))
        && showPlaybookMessage(this, QMessageBox::Warning, tr("Overwrite result project"),
                               tr("Overwrite data in %1?\nThe source project is not changed.").arg(resultFolder),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return false;
    return m_zeziri->import();
}

// Makes a prepared Job current: the controller adopts its folder, then the setup is rebuilt from
// the saved record merged with the present playbook. If adopting fails, nothing in the window's
// setup has been changed.
bool ExternalRunnerWindow::openJob(const QString& runFolder)
{
    QJsonObject record;
    QString error;
    if (!m_zeziri->adoptRunFolder(runFolder, &record, &error)) {
        showError(error);
        return false;
    }
    QJsonObject job = record.value(QLatin1String("job")).toObject();
    QJsonObject output = job.value(QLatin1String("output")).toObject();
    const QString importJson = output.value(QLatin1String("importJson")).toString();
    // A relative path in the record refers to the run folder. It is made absolute before the Job
    // goes into the setup, where that folder is no longer at hand: "cfg/import.json" in /runs/a
    // becomes "/runs/a/cfg/import.json".
    if (!importJson.isEmpty() && QDir::isRelativePath(importJson)) {
        output.insert(QStringLiteral("importJson"), QDir::cleanPath(QDir(runFolder).absoluteFilePath(importJson)));
        job.insert(QStringLiteral("output"), output);
    }
    const QString playbookFolder = job.value(QLatin1String("playbookFolder")).toString();
    // A record that names no playbook leaves the window's current one in place. Otherwise the
    // folder and the Job file path change together, as the second is derived from the first.
    if (!playbookFolder.isEmpty()) {
        m_playbookFolder = playbookFolder;
        m_jobFilePath = jobFileFor(playbookFolder);
    }
    // The record keeps the result folder and the mode beside the Job, not in it. They are copied
    // in so that applyJob() can show them with the other settings.
    job.insert(QStringLiteral("resultName"), lastComponent(record.value(QLatin1String("resultFolder")).toString()));
    job.insert(QStringLiteral("resultMode"), record.value(QLatin1String("mode")).toString());
    QJsonObject playbook;
    if (ext::loadPlaybook(m_playbookFolder, &playbook, &error))
        job = mergePlaybookAndJob(playbook, job);
    else
        appendLog(tr("Could not refresh the Playbook for new Job setup: %1. The saved Run Package settings are shown "
                     "instead.")
                      .arg(error));
    applyJob(job);
    const QString status = record.value(QLatin1String("status")).toString();
    m_runStatus->setText(tr("Loaded Job %1 (status: %2)").arg(lastComponent(runFolder), status));
    appendLog(tr("Loaded Job %1 (status: %2). Use the Run tab to run it, or Result to import existing combined output.")
                  .arg(runFolder, status));
    setBusy(false);
    // The Job may still be running from before. If so, the display follows it: the old start time
    // is dropped, updateElapsed() takes the Job's own start from the controller, and the clock
    // shows its full running time.
    if (m_zeziri->attachToRunningJob()) {
        m_runStatus->setText(tr("Running Job: %1").arg(lastComponent(runFolder)));
        m_elapsedStartMs = 0;
        updateElapsed();
        m_elapsedTimer->start();
    }
    m_pages->setCurrentIndex(1);
    return true;
}

void ExternalRunnerWindow::openSelectedJob()
{
    const QString folder = selectedRunFolder();
    if (folder.isEmpty())
        showError(tr("Select a Job in the list first."));
    else
        openJob(folder);
}

// With no selection, or with the Job that is already current, the import starts directly and the
// setup stays as edited. Another Job has to be opened first, because importResults() works on the
// controller's folder, and that replaces the setup shown.
void ExternalRunnerWindow::importSelectedResults()
{
    const QString folder = selectedRunFolder();
    if (folder.isEmpty() || core::samePath(folder, m_zeziri->runFolder())) {
        importResults(false);
        return;
    }
    if (openJob(folder))
        importResults(false);
}

void ExternalRunnerWindow::openResultProject()
{
    const QString folder = m_zeziri->resultProjectFolder();
    if (folder.isEmpty()) {
        showError(tr("Import results first."));
        return;
    }
    if (!startDetached(ext::mainProgramExecutablePath(), {folder}))
        showError(tr("Could not launch Tessaron for %1").arg(folder));
}

// Each unit is the whole count less what the larger units cover. 3725000 ms gives 1 hour, 62 - 60
// = 2 minutes and 3725 - 60 * 62 = 5 seconds, shown as 01:02:05. Two digits are a minimum width,
// so 100 hours are shown in full.
QString ExternalRunnerWindow::elapsedText(qint64 milliseconds)
{
    const qint64 hours = milliseconds / 3600000;
    const qint64 minutes = milliseconds / 60000 - 60 * hours;
    const qint64 seconds = milliseconds / 1000 - 60 * (milliseconds / 60000);
    return tr("Elapsed %1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

// Without a known start the label stays as it is. That is why the launching code writes 00:00:00
// first and then calls this.
void ExternalRunnerWindow::updateElapsed()
{
    const qint64 started = m_zeziri->jobStartedMs();
    if (started <= 0)
        return;
    // Kept here because onJobEnded() computes the final figure from this member and does not ask
    // the controller again.
    m_elapsedStartMs = started;
    m_elapsed->setText(elapsedText(QDateTime::currentMSecsSinceEpoch() - started));
}

void ExternalRunnerWindow::refreshRunsTable()
{
    // The selection is remembered by folder and not by row, since the list may have grown and the
    // sort below moves rows.
    const QString selected = selectedRunFolder();
    const QList<ext::RunListing> runs = m_zeziri->listRuns();
    // With sorting on, the table could move a row as soon as its sorted cell is set, and the
    // following setItem calls would then hit the wrong row.
    m_runsTable->setSortingEnabled(false);
    m_runsTable->setRowCount(0);
    m_runsTable->setRowCount(int(runs.size()));
    for (int row = 0; row < runs.size(); ++row) {
        const ext::RunListing& run = runs.at(row);
        const QString result = QDir::toNativeSeparators(run.resultProject);
        const QStringList texts{lastComponent(run.runFolder), run.status, run.created, run.playbook, QString(), result};
        for (int column = 0; column < texts.size(); ++column)
            m_runsTable->setItem(row, column, new QTableWidgetItem(texts.at(column)));
        QTableWidgetItem* folder = m_runsTable->item(row, 0);
        // The full path is the row's identity, as the visible text holds only the last folder
        // name. selectedRunFolder() reads it from here, whatever the order of the rows.
        folder->setData(Qt::UserRole, run.runFolder);
        folder->setToolTip(QDir::toNativeSeparators(run.runFolder));
        // A number, so that 9 sorts before 10.
        m_runsTable->item(row, 4)->setData(Qt::DisplayRole, run.records.toInt());
        m_runsTable->item(row, 5)->setToolTip(result);
    }
    m_runsTable->setSortingEnabled(true);
    m_runsTable->sortItems(2, Qt::DescendingOrder);
    if (selected.isEmpty())
        return;
    for (int row = 0; row < m_runsTable->rowCount(); ++row) {
        if (m_runsTable->item(row, 0)->data(Qt::UserRole).toString() == selected) {
            m_runsTable->selectRow(row);
            break;
        }
    }
}

// Works on the selected row's own record, so the data of a listed Job can be viewed without making
// that Job current or touching the setup.
void ExternalRunnerWindow::handleViewData()
{
    const QString folder = selectedRunFolder();
    if (folder.isEmpty()) {
        showError(tr("Select a Job in the list first."));
        return;
    }
    QJsonObject record;
    QString error;
    if (!ext::readJsonObjectFile(QDir(folder).filePath(QLatin1String(ext::kRunRecordFileName)), &record, &error)) {
        showError(error);
        return;
    }
    // value() on a missing key gives an undefined value, which turns into an empty object or
    // string. A gap anywhere on this path therefore ends in the message below.
    const QString data =
        record.value(QLatin1String("job")).toObject().value(QLatin1String("output")).toObject().value(QLatin1String("data")).toString();
    if (data.isEmpty()) {
        showError(tr("This Job has no Results data path configured."));
        return;
    }
    // The record lies in a folder the Job writes to: only a file inside the run folder is shown.
    QString path;
    if (!ext::isSafeRelativePath(data) || ext::resolveInsideFolder(folder, data, &path) != ext::kInside) {
        showError(tr("The Results data path must be a file inside the run folder: %1").arg(data));
        return;
    }
    if (!QFileInfo(path).isFile()) {
        showError(tr("Results data does not exist yet: %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    TemplateEditorDialog viewer(path, this, true);
    execPlaybookDialog(&viewer);
}

void ExternalRunnerWindow::handleViewLog()
{
    // The selected Job comes first; without a selection the controller's current Job is used, so
    // the log can be opened right after a run.
    QString folder = selectedRunFolder();
    if (folder.isEmpty())
        folder = m_zeziri->runFolder();
    if (folder.isEmpty()) {
        showError(tr("Select a Job in the list first."));
        return;
    }
    QStringList logs;
    // Only logs that exist are offered. A single one opens without a question, and a choice
    // outside the list, such as a negative index from a cancelled dialog, opens nothing.
    for (const char* name : {"stdout.log", "stderr.log", "import-results.log"}) {
        if (QFileInfo(QDir(folder).filePath(QLatin1String(name))).isFile())
            logs.append(QLatin1String(name));
    }
    if (logs.isEmpty()) {
        showError(tr("This Job has no log files yet."));
        return;
    }
    const int chosen = logs.size() == 1 ? 0 : choosePlaybookEntry(logs);
    if (chosen < 0 || chosen >= logs.size())
        return;
    TemplateEditorDialog viewer(QDir(folder).filePath(logs.at(chosen)), this, true);
    execPlaybookDialog(&viewer);
}

QString ExternalRunnerWindow::selectedRunFolder() const
{
    const int row = m_runsTable->currentRow();
    const QTableWidgetItem* item = row >= 0 ? m_runsTable->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Runs what has been prepared and does not prepare anything itself. With active variations it
// confirms once and starts the whole batch; otherwise it confirms and launches the Job in the
// controller's current folder.
void ExternalRunnerWindow::handleRun()
{
    QList<VariationSpec> specs;
    bool active = false;
    int jobCount = 1;
    validateVariations(&specs, &active, &jobCount);
    QString error;
    QString script;
    if (active) {
        if (m_batchMode != kNoBatch) {
            showError(tr("A batch operation is already running."));
            return;
        }
        if (m_preparedRunFolders.isEmpty()) {
            showError(tr("Prepare Jobs first. No prepared variation Jobs are available to run."));
            return;
        }
        // The first prepared Job is adopted to find the script that the question names.
        // runNextBatchJob() adopts and checks each folder again, this one included, when its turn
        // comes.
        if (!m_zeziri->adoptRunFolder(m_preparedRunFolders.first(), nullptr, &error)
            || !m_zeziri->resolveLaunchScript(false, &script, &error)) {
            showError(error);
            return;
        }
        if (!confirmTrustedRun(tr("Run Jobs"),
                               tr("Execute %1 for %2 prepared Jobs.\n\nOnly proceed if you trust this Playbook.")
                                   .arg(script)
                                   .arg(m_preparedRunFolders.size())))
            return;
        m_batchMode = kRunningBatch;
        m_batchIndex = 0;
        // The failure count and texts still hold those of the preparation, which
        // finishBatchPreparation() leaves in place. Without this reset the run's closing report
        // would include them.
        m_batchFailed = 0;
        m_batchFailures.clear();
        runNextBatchJob();
        return;
    }
    if (!m_zeziri->resolveLaunchScript(false, &script, &error)) {
        showError(error);
        return;
    }
    if (!confirmTrustedRun(tr("Run Job"), tr("Execute %1 in:\n%2\n\nOnly proceed if you trust this Playbook.")
                                              .arg(script, m_zeziri->runFolder())))
        return;
    if (m_zeziri->launch(false)) {
        m_runStatus->setText(tr("Running Job: %1").arg(lastComponent(m_zeziri->runFolder())));
        // Drops the start of an earlier Job. If the controller does not know the new start yet,
        // updateElapsed() changes nothing and the label stays at zero until a later call.
        m_elapsedStartMs = 0;
        m_elapsed->setText(elapsedText(0));
        updateElapsed();
        m_elapsedTimer->start();
    }
}

// Skips the question only when a stored fingerprint equals the one just computed. A difference, or
// a fingerprint that could not be computed and is empty, removes the stored trust and asks again
// with a note placed before the text.
bool ExternalRunnerWindow::confirmTrustedRun(const QString& title, QString text)
{
    // Computed for every run: any change to the playbook's files asks again.
    const QString current = ext::playbookFingerprint(m_playbookFolder);
    QString stored;
    if (ext::trustedPlaybookFingerprint(m_playbookFolder, &stored)) {
        if (!current.isEmpty() && current == stored)
            return true;
        ext::forgetTrustedPlaybook(m_playbookFolder);
        text.prepend(tr("The Playbook's files have changed since it was trusted.\n\n"));
    }
    // The last argument tells the dialog whether there is a fingerprint to store. With an empty
    // one, later runs would have nothing to compare with.
    switch (confirmPlaybookRun(this, title, text, !current.isEmpty())) {
    case RunConfirmation::Cancel:
        return false;
    case RunConfirmation::RunAndTrust:
        ext::trustPlaybook(m_playbookFolder, current);
        appendLog(tr("Playbook trusted. Runs skip this confirmation until its files change."));
        return true;
    case RunConfirmation::Run:
        return true;
    }
    return false;
}

// Called when a watched Job stops, however it went. It settles the clock and the list for each
// outcome, but leaves success to onSolverSucceeded(), which also starts the import.
void ExternalRunnerWindow::onJobEnded(const QString& status, int exitCode)
{
    // The last figure is the Job's whole run, however soon it ended after the last tick.
    if (m_elapsedStartMs > 0) {
        m_elapsed->setText(elapsedText(QDateTime::currentMSecsSinceEpoch() - m_elapsedStartMs));
        m_elapsedStartMs = 0;
    }
    refreshRunsTable();
    if (status == QLatin1String("solver-finished"))
        return;
    // Outside a running batch, or when no batch Job is awaiting its end, the status is merely
    // shown. Otherwise the end counts as a failure and the batch goes on with the next folder.
    if (m_batchMode != kRunningBatch || !m_batchJobActive) {
        m_runStatus->setText(tr("Job %1").arg(status));
        return;
    }
    m_batchJobActive = false;
    recordBatchFailure(tr("Job %1 ended with status %2 (exit code %3).")
                           .arg(lastComponent(m_zeziri->runFolder()), status)
                           .arg(exitCode));
    runNextBatchJob();
}

// ---- Variations and batches ----

bool ExternalRunnerWindow::validateVariations(QList<VariationSpec>* specs, bool* active, int* jobCount)
{
    VariationCheck check;
    if (m_variationParameter && m_variationParameter2 && m_variationValues && m_variationValues2)
        check = checkVariations(m_variationParameter->currentText(), m_variationValues->toPlainText(),
                                m_variationParameter2->currentText(), m_variationValues2->toPlainText());
    m_variationError = check.error;
    if (specs)
        *specs = check.specs;
    if (active)
        *active = check.active;
    if (jobCount)
        *jobCount = check.jobCount;
    return true;
}

void ExternalRunnerWindow::fillVariationParameterCombo(QComboBox* box, const QString& text)
{
    // Refilling must look like no change to whoever listens to the box. A choice that is gone
    // stays visible as text in an editable box, while a fixed list falls back to the blank first
    // entry.
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItem(QString());
    box->addItems(m_parameterNames);
    box->setCurrentText(text);
}

void ExternalRunnerWindow::refreshVariationParameterChoices()
{
    if (!m_variationParameter || !m_variationParameter2)
        return;
    // Both texts are read before the lists are replaced, since clearing a box would lose its
    // choice.
    const QString first = m_variationParameter->currentText();
    const QString second = m_variationParameter2->currentText();
    m_parameterNames.clear();
    for (int row = 0; row < m_mappings->rowCount(); ++row) {
        const QTableWidgetItem* item = m_mappings->item(row, 0);
        if (item && !item->text().trimmed().isEmpty())
            m_parameterNames.append(item->text());
    }
    m_parameterNames.removeDuplicates();
    fillVariationParameterCombo(m_variationParameter, first);
    fillVariationParameterCombo(m_variationParameter2, second);
}

// Judges the variation fields again and updates everything that depends on them: button texts, the
// message, the tab title and the enabled states. It returns early while the table is being filled,
// while refreshing is suspended, or before the needed widgets exist.
void ExternalRunnerWindow::refreshVariationStatus()
{
    if (m_variationRefreshSuspended || m_populating || !m_variationValidation || !m_variationParameter
        || !m_variationParameter2 || !m_variationValues || !m_variationValues2 || !m_prepare || !m_run)
        return;
    QList<VariationSpec> specs;
    bool active = false;
    int jobCount = 1;
    validateVariations(&specs, &active, &jobCount);
    m_hasVariations = active;
    m_variationsInvalid = !m_variationError.isEmpty();
    // During a batch the button texts stay as they were, so they keep describing the operation in
    // progress.
    if (m_batchMode == kNoBatch) {
        m_prepare->setText(m_hasVariations ? tr("Prepare Jobs") : tr("Prepare Job"));
        m_run->setText(m_hasVariations ? tr("Run Jobs") : tr("Run Job"));
    }
    if (m_hasVariations) {
        QStringList names;
        for (const VariationSpec& spec : std::as_const(specs))
            names.append(spec.name);
        // The label shows rich text, so names and error texts are escaped; otherwise a '<' in a
        // parameter name would be read as markup.
        m_variationValidation->setText(
            tr("<span style='color:#2e7d32;'>&#x2714; Variations valid.</span> Preparing %1 Jobs across parameter(s) "
               "<b>%2</b>.")
                .arg(jobCount)
                .arg(names.join(QStringLiteral(", ")).toHtmlEscaped()));
    } else if (m_variationsInvalid) {
        m_variationValidation->setText(
            tr("<span style='color:#b00020;'>&#x2716; Variations invalid and will be ignored.</span> %1")
                .arg(m_variationError.toHtmlEscaped()));
    } else {
        m_variationValidation->setText(
            tr("<span style='color:#2e7d32;'>&#x2714;</span> No variation selected. Prepare/Run affects one Job."));
    }
    updateVariationsTab();
    // m_hasVariations decides whether Run looks for prepared variation folders or for the single
    // run folder, so the buttons have to be worked out again.
    setBusy(m_busy);
}

void ExternalRunnerWindow::updateVariationsTab()
{
    if (!m_setupTabs || m_variationsTabIndex < 0 || m_variationsTabIndex >= m_setupTabs->count())
        return;
    m_setupTabs->setTabText(m_variationsTabIndex, m_variationsInvalid ? tr("Variations (!)") : tr("Variations"));
    m_setupTabs->setTabToolTip(m_variationsTabIndex, m_variationsInvalid
                                                         ? tr("Variations are invalid and will be ignored.")
                                                         : tr("Configure optional parameter variations."));
}

// The one place that derives the enabled states from the busy flag, the batch mode and the
// controller. The flag is remembered, so other methods call setBusy(m_busy) after changing one of
// those inputs, without claiming a new busy state.
void ExternalRunnerWindow::setBusy(bool busy)
{
    m_busy = busy;
    if (!m_run || !m_import)
        return;
    const bool watching = m_zeziri->isJobRunning();
    // A Job can still be running when the window is not busy; the clock goes on in that case.
    if (!busy && !watching)
        m_elapsedTimer->stop();
    // Between two Jobs of a batch the controller may be idle for a moment. The batch mode keeps
    // the setup locked then, so it cannot change under the remaining Jobs.
    const bool locked = busy || m_batchMode != kNoBatch;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_playbookCombo, m_mappings, m_lineSelection, m_jobLabel, m_resultName,
                                         m_resultMode, m_variationParameter, m_variationValues, m_saveDefaults,
                                         m_openDefaults})
        widget->setEnabled(!locked);
    m_variationAppendSummary->setEnabled(!locked || m_hasVariations);
    // Without the Job controller nothing can be prepared, run or imported.
    const bool available = m_zeziri->jobOperationsAvailable();
    m_prepare->setEnabled(available && !locked);
    // Outside a batch, Run needs prepared folders when variations are active and a current run
    // folder when they are not. While a batch is running neither branch applies and Run stays
    // disabled.
    bool run = false;
    if (m_batchMode == kNoBatch)
        run = !busy && (m_hasVariations ? !m_preparedRunFolders.isEmpty() : !m_zeziri->runFolder().isEmpty());
    else if (m_batchMode == kPreparingBatch)
        run = !busy && !m_preparedRunFolders.isEmpty();
    m_run->setEnabled(available && run);
    m_import->setEnabled(available && !locked && !m_zeziri->runFolder().isEmpty());
    m_openResult->setEnabled(!locked && !m_zeziri->resultProjectFolder().isEmpty());
    m_cancel->setEnabled(busy && watching);
}

// Starts a batch: clears the state of the last one, expands the Job into one per variation and
// begins with the first. Both early exits put the mode back to kNoBatch, since the setup would
// otherwise stay locked with no batch to release it.
bool ExternalRunnerWindow::prepareVariationJobs(const QJsonObject& job, const ext::Selection& selection,
                                                const QList<VariationSpec>& specs, int expectedCount)
{
    m_variationJobs.clear();
    m_preparedRunFolders.clear();
    // The selection and the result mode are stored once, because later steps start from signal
    // handlers that do not have these arguments.
    m_batchSelection = selection;
    m_batchResultMode = m_resultMode->currentText();
    m_batchIndex = 0;
    m_batchSucceeded = 0;
    m_batchFailed = 0;
    m_batchFailures.clear();
    m_batchMode = kPreparingBatch;
    QString error;
    m_variationJobs = expandVariationJobs(job, specs, &error);
    if (!error.isEmpty()) {
        m_batchMode = kNoBatch;
        showError(error);
        return false;
    }
    // Compares the expansion with the count found by the check. If 6 Jobs were announced and 5
    // came out, none is prepared, so the user does not get a partial set unnoticed.
    if (m_variationJobs.size() != expectedCount) {
        m_variationJobs.clear();
        m_batchMode = kNoBatch;
        showError(tr("Could not create the expected number of variation Jobs."));
        return false;
    }
    setBusy(m_busy);
    prepareNextBatchJob();
    return true;
}

// Starts one preparation and returns; onPrepared() or onOperationFailed() steps the index and
// calls it again. The loop goes round only for variations that the controller refuses to start, so
// a row of refusals is handled here without waiting for signals.
void ExternalRunnerWindow::prepareNextBatchJob()
{
    if (m_batchMode != kPreparingBatch)
        return;
    while (m_batchIndex < m_variationJobs.size()) {
        const QJsonObject& job = m_variationJobs.at(m_batchIndex);
        m_runStatus->setText(tr("Preparing Job %1 of %2...").arg(m_batchIndex + 1).arg(m_variationJobs.size()));
        // A refusal can reach onOperationFailed() while prepare() is still running. The flag makes
        // that handler leave it to this loop; otherwise the failure would be counted and the index
        // stepped twice.
        m_batchStepping = true;
        const bool started = m_zeziri->prepare(m_dataset, m_playbookFolder, job, m_batchSelection,
                                               job.value(QLatin1String("resultName")).toString().trimmed(),
                                               m_batchResultMode);
        m_batchStepping = false;
        if (started)
            return;
        recordBatchFailure(tr("Could not start preparing variation %1.").arg(m_batchIndex + 1));
        ++m_batchIndex;
    }
    finishBatchPreparation();
}

void ExternalRunnerWindow::finishBatchPreparation()
{
    // The total comes from m_variationJobs, so the report has to be written before the list is
    // cleared below.
    m_runStatus->setText(tr("Prepared %1 of %2 Jobs").arg(m_batchSucceeded).arg(m_variationJobs.size()));
    appendLog(tr("Batch preparation complete: %1 succeeded, %2 failed.").arg(m_batchSucceeded).arg(m_batchFailed));
    for (const QString& failure : std::as_const(m_batchFailures))
        appendLog(tr("Batch failure: %1").arg(failure));
    // Reset before the two refresh calls, which keep the controls locked and the button texts
    // fixed as long as a batch mode is set. The prepared folders are kept for handleRun().
    m_batchMode = kNoBatch;
    m_variationJobs.clear();
    m_batchIndex = 0;
    refreshVariationStatus();
    setBusy(m_busy);
}

// Launches the next prepared Job, or closes the batch when the list is used up. Its end comes back
// through onSolverSucceeded(), onImported(), onJobEnded() or onOperationFailed(), which call this
// again.
void ExternalRunnerWindow::runNextBatchJob()
{
    // More than one handler can call this for the same Job. A call that finds the controller busy
    // or a Job running does nothing, so no folder is skipped and no two Jobs overlap.
    if (m_batchMode != kRunningBatch || m_zeziri->isBusy() || m_zeziri->isJobRunning())
        return;
    while (true) {
        if (m_batchIndex >= m_preparedRunFolders.size()) {
            finishBatchRun();
            return;
        }
        const QString folder = m_preparedRunFolders.at(m_batchIndex);
        // Stepped before the work, so that each way out of this round moves on to the next folder.
        // From here the index is the Job's number counted from 1: the first of three is shown as 1
        // of 3.
        ++m_batchIndex;
        QString error;
        // Each Job is checked as the first was: a Job run meanwhile is not run again.
        if (!m_zeziri->adoptRunFolder(folder, nullptr, &error) || !m_zeziri->resolveLaunchScript(false, nullptr, &error)) {
            recordBatchFailure(error);
            continue;
        }
        m_runStatus->setText(tr("Running Job %1 of %2...").arg(m_batchIndex).arg(m_preparedRunFolders.size()));
        m_batchStepping = true;
        const bool launched = m_zeziri->launch(false);
        m_batchStepping = false;
        if (launched) {
            // Tells onJobEnded() that an unsuccessful end belongs to this batch Job. Set only
            // after a launch that worked; a refused one is recorded below and the loop goes on.
            m_batchJobActive = true;
            m_elapsedStartMs = 0;
            m_elapsed->setText(elapsedText(0));
            updateElapsed();
            m_elapsedTimer->start();
            return;
        }
        recordBatchFailure(tr("Could not launch %1.").arg(folder));
    }
}

void ExternalRunnerWindow::finishBatchRun()
{
    m_runStatus->setText(tr("Batch complete"));
    // The first figure counts every folder of the batch, failed ones included: five folders with
    // two failures are reported as 5 queued and 2 failures.
    appendLog(tr("Batch run complete: %1 Jobs queued, %2 failures.").arg(m_preparedRunFolders.size()).arg(m_batchFailed));
    for (const QString& failure : std::as_const(m_batchFailures))
        appendLog(tr("Batch failure: %1").arg(failure));
    // The folder list is left alone, unlike the counters. As in the preparation, the mode must be
    // reset before the refresh calls so that they unlock the setup.
    m_batchMode = kNoBatch;
    m_batchIndex = 0;
    m_batchFailed = 0;
    m_batchFailures.clear();
    refreshVariationStatus();
    setBusy(m_busy);
}

// Counts and logs a failure but does not move the batch on; each caller steps to the next Job
// itself. The text is logged at once and kept for the closing report. Blank text gets a general
// message, so the report has no empty lines.
void ExternalRunnerWindow::recordBatchFailure(const QString& text)
{
    ++m_batchFailed;
    const QString trimmed = text.trimmed();
    const QString failure = trimmed.isEmpty() ? tr("Unknown batch failure.") : trimmed;
    m_batchFailures.append(failure);
    appendLog(tr("Batch warning: %1").arg(failure));
}

}  // namespace ui
