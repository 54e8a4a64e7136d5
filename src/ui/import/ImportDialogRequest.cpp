// The destination, and the request the dialog hands to the import run.

#include "ui/import/ImportDialog.h"

#include "core/Paths.h"
#include "import/SourceColumns.h"
#include "settings/AppSettings.h"
#include "ui/common/ImportFieldNames.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace ui {

using core::archive::ImportRole;

// Proposes where an import should go: a project subfolder beside the source file, or below the
// base folder or the startup path when there is no source. For /data/a/survey.csv the subfolder is
// placed in /data/a. Nothing is created here, and the result is empty if no folder is known.
QString suggestedOutputFolder(const QString& sourcePath, const QString& baseFolder)
{
    const QString source = sourcePath.trimmed();
    QString folder = source.isEmpty() ? QString() : QFileInfo(source).absolutePath();
    if (folder.isEmpty())
        folder = baseFolder.trimmed();
    if (folder.isEmpty())
        folder = settings::AppSettings::instance().startupProjectPath().trimmed();
    if (folder.isEmpty())
        return QString();
    const QString cleaned = QDir::cleanPath(folder);
    // An existing folder named "Tessaron" in any case is already the project folder.
    if (QFileInfo(cleaned).fileName().compare(QLatin1String("Tessaron"), Qt::CaseInsensitive) == 0)
        return QFileInfo(cleaned).absoluteFilePath();
    return QDir::cleanPath(cleaned + QStringLiteral("/Tessaron"));
}

// Sets the folder used for suggestions and, in current-project mode, as the destination. A path
// that is not an existing folder is stored as empty, so other methods can take a non-empty
// m_projectFolder as one that existed when it was set.
void ImportDialog::setProjectFolder(const QString& folder)
{
    QString normalised = folder.trimmed();
    const QFileInfo info(normalised);
    if (!normalised.isEmpty() && info.exists() && info.isDir()) {
        // The canonical path resolves links and relative parts, which gives the same folder one
        // spelling. It can come back empty, and the absolute path is used then.
        const QString canonical = info.canonicalFilePath();
        normalised = QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    } else {
        normalised.clear();
    }
    // The old folder is needed below to tell whether the output field still shows a value that was
    // filled in automatically.
    const QString oldFolder = m_projectFolder;
    m_projectFolder = normalised;
    if (!m_outputEdited && outputPathEdit) {
        const QString source = sourcePathEdit->text();
        const QString oldSuggestion = suggestedOutputFolder(source, oldFolder);
        const QString newSuggestion = suggestedOutputFolder(source, m_projectFolder);
        const QString current = outputPathEdit->text().trimmed();
        const auto matches = [](const QString& a, const QString& b) {
            // Two empty paths match, while an empty and a filled one do not; just pairs with text
            // on both sides are compared as paths.
            if (a.trimmed().isEmpty() || b.trimmed().isEmpty())
                return a.trimmed().isEmpty() && b.trimmed().isEmpty();
            return core::samePath(a, b);
        };
        // The field is replaced if it is empty or still equals the old folder or the old
        // suggestion. Without a source, a field showing the suggestion for /p/a moves on to the
        // one for /p/b, while a path that matches none of these is kept.
        if (current.isEmpty() || matches(current, oldFolder) || matches(current, oldSuggestion)) {
            // The new suggestion must not reach the slots that record an edit by the user. That is
            // why the destination mode and the status timer are handled explicitly below.
            const QSignalBlocker blocker(outputPathEdit);
            outputPathEdit->setText(newSuggestion);
        }
    }
    updateDestinationMode();
    outputStatusTimer->start();
}

// Ties the dialog to the open project: destination, label and the choice of modes are fixed, and
// overwrite is not offered.
void ImportDialog::configureForCurrentProject(const QString& folder, const QString& label,
                                              const QString& coordinateReference,
                                              std::shared_ptr<const core::StationDefinitionSet> definitions)
{
    // Must be set before setProjectFolder, which calls updateDestinationMode, and that method
    // reads this flag.
    m_currentProjectMode = true;
    setWindowTitle(tr("Import Data into Current Project"));
    setProjectFolder(folder);
    // setProjectFolder may just have placed a suggested subfolder in this field. Here the
    // destination is the project folder itself, so the text is set again afterwards.
    outputPathEdit->setText(m_projectFolder);
    outputPathEdit->setEnabled(false);
    browseOutputButton->setEnabled(false);
    browseOutputButton->setToolTip(tr("The destination is fixed to the currently open project."));
    if (QWidget* rowLabel = outputForm->labelForField(outputPathEdit->parentWidget()))
        rowLabel->setEnabled(false);
    outputStatusLabel->hide();
    // From here on neither a new project folder nor a new source may replace the destination.
    // setSourcePath and handleBrowseSource keep the flag true in this mode.
    m_outputEdited = true;
    projectLabelEdit->setText(label);
    m_projectLabelEdited = true;
    coordinateReferenceSelector->setValue(coordinateReference);
    legacyOutputsCheck->setChecked(false);
    legacyOutputsCheck->hide();
    if (QWidget* rowLabel = outputForm->labelForField(legacyOutputsCheck))
        rowLabel->hide();
    overwriteRadio->setChecked(false);
    overwriteRadio->hide();
    // An exclusive button group refuses to uncheck its checked button, so with such a group it is
    // checking append, not the call on overwrite above, that releases the overwrite choice.
    appendRadio->setChecked(true);
    // These are the station definitions of lines already in the project. They must be in place
    // before updateStationControls runs, and stationDefinitions later adds the dialog's own choice
    // to a copy of them.
    m_perLineStationDefinitions = std::move(definitions);
    updateStationControls();
    updateDestinationMode();
}

// Brings the destination field, the import modes and the snap options into a state that fits
// together. It reads the current texts and buttons, so it has to be called after every change to
// the output path made from code.
void ImportDialog::updateDestinationMode()
{
    if (!outputPathEdit)
        return;
    if (m_currentProjectMode) {
        outputPathEdit->setEnabled(false);
        outputPathEdit->setToolTip(tr("Imports are written directly into the currently open project."));
    } else {
        outputPathEdit->setReadOnly(false);
        outputPathEdit->setEnabled(true);
        outputPathEdit->setToolTip(
            tr("Type a folder path or browse. The folder will be created when importing if it does not exist."));
    }
    browseOutputButton->setEnabled(!m_currentProjectMode);
    browseOutputButton->setToolTip(m_currentProjectMode ? tr("The destination is fixed to the currently open project.")
                                                        : QString());
    // Changes a button without emitting its signals, so that correcting the choices here does not
    // set off slots as a click would. A button already in the wanted state is left alone.
    const auto setChecked = [](QRadioButton* radio, bool checked) {
        if (radio->isChecked() == checked)
            return;
        const QSignalBlocker blocker(radio);
        // Exclusive groups refuse to uncheck their checked button directly.
        if (!checked && radio->group()) {
            radio->group()->setExclusive(false);
            radio->setChecked(false);
            radio->group()->setExclusive(true);
        } else {
            radio->setChecked(checked);
        }
    };
    if (appendRadio && updateRadio && overwriteRadio && extendRadio) {
        // Just the text counts here, not whether the folder exists; handleAccept creates a missing
        // folder later.
        const bool hasOutput = !outputPathEdit->text().trimmed().isEmpty();
        appendRadio->setEnabled(hasOutput);
        updateRadio->setEnabled(hasOutput);
        extendRadio->setEnabled(hasOutput);
        overwriteRadio->setEnabled(hasOutput && !m_currentProjectMode);
        // Overwrite may still be checked from before the dialog was tied to a project, so the
        // choice is moved to append.
        if (m_currentProjectMode && overwriteRadio->isChecked()) {
            setChecked(overwriteRadio, false);
            setChecked(appendRadio, true);
        }
        // Without a destination the choice goes back to append, even though that button is
        // disabled at this point. This leaves selectedTargetMode with a defined answer.
        if (!hasOutput) {
            for (QRadioButton* radio : {updateRadio, overwriteRadio, extendRadio})
                setChecked(radio, false);
            setChecked(appendRadio, true);
        }
    }
    if (snapNoneRadio && snapClosestRadio && snapForwardRadio && snapBackRadio) {
        // Snapping applies to append alone. This block must stay after the one above, because it
        // depends on the state the append button was given there.
        const bool snapping = appendRadio && appendRadio->isEnabled() && appendRadio->isChecked();
        for (QRadioButton* radio : {snapNoneRadio, snapClosestRadio, snapForwardRadio, snapBackRadio})
            radio->setEnabled(snapping);
        // Disabled options are also reset to "none", so that a snap choice made earlier does not
        // come back unnoticed when append is selected again.
        if (!snapping) {
            for (QRadioButton* radio : {snapClosestRadio, snapForwardRadio, snapBackRadio})
                setChecked(radio, false);
            setChecked(snapNoneRadio, true);
        }
    }
}

// Overwrite is ignored in current-project mode whatever its button says. Append is the answer when
// no other mode applies, including when no button is checked.
qirdata::ImportTargetMode ImportDialog::selectedTargetMode() const
{
    if (!m_currentProjectMode && overwriteRadio->isChecked())
        return qirdata::ImportTargetMode::Overwrite;
    if (updateRadio->isChecked())
        return qirdata::ImportTargetMode::Update;
    if (extendRadio->isChecked())
        return qirdata::ImportTargetMode::Extend;
    return qirdata::ImportTargetMode::Append;
}

// The snap buttons count in append mode only; for the other modes the result is None even if a
// snap button is still checked.
qirdata::AppendSnapMode ImportDialog::selectedAppendSnapMode() const
{
    if (selectedTargetMode() != qirdata::ImportTargetMode::Append)
        return qirdata::AppendSnapMode::None;
    if (snapClosestRadio->isChecked())
        return qirdata::AppendSnapMode::Closest;
    if (snapForwardRadio->isChecked())
        return qirdata::AppendSnapMode::Forward;
    if (snapBackRadio->isChecked())
        return qirdata::AppendSnapMode::Back;
    return qirdata::AppendSnapMode::None;
}

// Builds the set of station definitions for the request from the five option boxes. If the boxes
// are not all there or none is checked, the definition keeps the mode it was constructed with.
std::shared_ptr<const core::StationDefinitionSet> ImportDialog::stationDefinitions() const
{
    core::StationDefinition definition;
    if (stationOptionBoxes.size() == 5) {
        if (stationOptionBoxes.at(0)->isChecked()) {
            definition.mode = core::StationDefinition::ModeEasting;
        } else if (stationOptionBoxes.at(1)->isChecked()) {
            definition.mode = core::StationDefinition::ModeNorthing;
        } else if (stationOptionBoxes.at(2)->isChecked()) {
            definition.mode = core::StationDefinition::ModeAuto;
        } else if (stationOptionBoxes.at(4)->isChecked()) {
            definition.mode = core::StationDefinition::ModeAlongLineDistance;
            definition.startStation = stationStartInput->value(1000.0);
        } else if (stationOptionBoxes.at(3)->isChecked()) {
            definition.mode = core::StationDefinition::ModeCustom;
            definition.originEast = stationOriginEastSpin->value();
            definition.originNorth = stationOriginNorthSpin->value();
            // Whole turns are removed: 360 becomes 0 and 450 becomes 90. std::fmod keeps the sign,
            // so -90 stays -90.
            definition.azimuthDegrees = std::fmod(stationAzimuthSpin->value(), 360.0);
            definition.localEast = stationLocalEastSpin->value();
            definition.localNorth = stationLocalNorthSpin->value();
        }
    }
    // Lines already in the project keep their own definitions; every other line takes the choice
    // the dialog shows, the fallback, so that what runs is what the user sees.
    auto set = m_perLineStationDefinitions && !m_perLineStationDefinitions->isEmpty()
        ? std::make_shared<core::StationDefinitionSet>(*m_perLineStationDefinitions)
        : std::make_shared<core::StationDefinitionSet>();
    // The empty line name is the key of the fallback entry.
    set->insert(QString(), definition);
    return set;
}

// True if no definition in the set takes its station from a column. The definitions of existing
// project lines count too: with Easting chosen in the dialog and one project line still in column
// mode the answer is false, and a Station column is required.
bool ImportDialog::usesDerivedStation() const
{
    const std::shared_ptr<const core::StationDefinitionSet> set = stationDefinitions();
    for (const core::StationDefinition& definition : *set) {
        if (definition.mode == core::StationDefinition::ModeColumn)
            return false;
    }
    return true;
}

// The chooser starts at the path in the field, then the project folder, then the startup path.
// Cancelling changes nothing; a picked folder counts as the user's own and is not replaced by
// later suggestions.
void ImportDialog::handleBrowseOutput()
{
    QString start = outputPathEdit->text().trimmed();
    if (start.isEmpty())
        start = m_projectFolder;
    if (start.isEmpty())
        start = settings::AppSettings::instance().startupProjectPath();
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose Output Folder"), start,
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    outputPathEdit->setText(folder);
    m_outputEdited = true;
    updateDestinationMode();
    updateOutputFolderStatus();
}

void ImportDialog::handleOutputEdited(const QString&)
{
    m_outputEdited = true;
    updateDestinationMode();
    // Starting a running QTimer begins its interval again, so steady typing holds back the timeout
    // instead of causing one per character.
    outputStatusTimer->start();
}

// Once this is set, applyPreviewDefaults leaves the label alone until another source is chosen
// outside current-project mode.
void ImportDialog::handleProjectLabelEdited(const QString&)
{
    m_projectLabelEdited = true;
}

// ---- request

QString ImportDialog::columnFieldName(const QComboBox* combo) const
{
    // The header text from the preview is preferred over what the combo displays. The combo's own
    // name is used when there is no preview, the index is out of range or the header cell is
    // blank. The result is trimmed, so callers can test it with isEmpty alone.
    const int index = selectedColumnIndex(combo);
    if (m_previewLoaded && index >= 0 && index < m_previewFields.size()) {
        const QString name = m_previewFields.at(index).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return selectedColumnName(combo).trimmed();
}

QString ImportDialog::pickedColumnLabel(const QComboBox* combo) const
{
    return columnFieldName(combo);
}

// For callers that want the verdict and not the mapping: the mapping is built all the same and
// then thrown away.
bool ImportDialog::validateInputs(QString* error) const
{
    core::archive::ImportMapping scratch;
    return validateInputs(error, &scratch);
}

// Checks run from cheap to costly and stop at the first problem, whose text goes to error if that
// is given. scratch must not be null. On success it holds the complete mapping, which
// buildImportRequest uses as it is; after a failure it may be partly filled.
bool ImportDialog::validateInputs(QString* error, core::archive::ImportMapping* scratch) const
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    const QString source = sourcePathEdit->text().trimmed();
    if (source.isEmpty())
        return fail(tr("Choose a source file to import."));
    if (!QFileInfo(source).isFile())
        return fail(tr("Source file does not exist."));
    if (!m_previewLoaded)
        return fail(tr("Preview failed; check source settings and preview configuration."));
    // Box 4 selects the distance along the line, the one mode that uses the start station. In the
    // other modes a bad number in that field does not block the import.
    if (stationOptionBoxes.size() == 5 && stationOptionBoxes.at(4)->isChecked()
        && !stationStartInput->lineEdit()->hasAcceptableInput())
        return fail(tr("Enter a valid along line start station."));
    const QString output = outputPathEdit->text().trimmed();
    if (output.isEmpty() && !m_currentProjectMode)
        return fail(tr("Choose an output folder."));
    const QFileInfo outputInfo(output);
    // A path that does not exist yet is accepted, because handleAccept creates the folder. Only an
    // existing entry that is not a folder is refused.
    if (!output.isEmpty() && outputInfo.exists() && !outputInfo.isDir())
        return fail(tr("Output path is not a folder."));
    QString mappingError;
    if (!buildImportMapping(scratch, &mappingError))
        return fail(mappingError);
    // Labels are compared trimmed and in lower case, so "Depth " and "depth" count as the same.
    // Blank headers are skipped, as a file may have several of them.
    QSet<QString> seen;
    bool duplicates = false;
    for (const QString& field : m_previewFields) {
        const QString key = field.trimmed().toLower();
        if (key.isEmpty())
            continue;
        if (seen.contains(key))
            duplicates = true;
        seen.insert(key);
    }
    // With repeated labels a name no longer identifies one column, so each mapping must carry an
    // index inside the preview. Without duplicates, a mapping known by name alone is let through.
    if (duplicates) {
        for (const core::archive::ColumnMapping& mapping : std::as_const(scratch->columnMappings)) {
            if (mapping.column < 0 || mapping.column >= m_previewFields.size())
                return fail(tr("Duplicate field labels were detected. Re-select mapped fields so each mapping stores "
                               "an explicit column index."));
        }
    }
    return true;
}

// Turns the dialog's choices into a mapping and checks it against the source. The reading options
// come first, then the required, optional, CDI, auxiliary and TEM columns. Messages go to error,
// but a null mapping returns false without one. On failure the mapping may be partly filled and
// should be discarded.
bool ImportDialog::buildImportMapping(core::archive::ImportMapping* mapping, QString* error) const
{
    if (!mapping)
        return false;
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    mapping->sourcePath = sourcePathEdit->text().trimmed();
    mapping->defnPath = effectiveHeaderPath(mapping->sourcePath);
    mapping->useGdf2 = m_defnControlled && !mapping->defnPath.trimmed().isEmpty();
    mapping->expectedColumnCount = m_loadedExpectedColumnCount;
    const std::optional<QChar> delimiter = selectedDelimiter();
    // The chosen delimiter wins, then the one the loaded preview found, and a comma stands in when
    // there is neither.
    mapping->textDelimiter = delimiter ? *delimiter : (m_previewLoaded ? m_previewDelimiter : QLatin1Char(','));
    mapping->textHasHeader = headerRowPresent();
    mapping->textHeaderRow = effectiveHeaderRow();
    mapping->textIgnorePrefix = ignorePrefixEdit->text().trimmed();
    const QStringList keys = fieldKeys();
    // Geosoft sources keep their field names as labels. Text sources use the field keys, or the
    // preview's names if there are no keys.
    mapping->columnLabels = (m_gdbSource || keys.isEmpty()) ? m_previewFields : keys;
    // The caller's mapping may hold earlier entries; without this they would be added to and would
    // also satisfy the role checks below.
    mapping->columnMappings.clear();

    // Adds an entry, or returns null for a blank name, which is how unassigned rows are skipped.
    // The pointer refers into the list and can become invalid with the next append, so the entry
    // has to be completed before another one is added.
    const auto append = [mapping](ImportRole role, const QString& name, int column) -> core::archive::ColumnMapping* {
        if (name.trimmed().isEmpty())
            return nullptr;
        core::archive::ColumnMapping entry;
        entry.role = role;
        entry.column = column;
        entry.fieldName = name.trimmed();
        mapping->columnMappings.append(entry);
        return &mapping->columnMappings.last();
    };
    // Looks at the entries added so far, so its answer depends on where it is called. The CDI
    // block needs the optional rows to be in the list already in order to see a DEM column.
    const auto hasRole = [mapping](ImportRole role) {
        for (const core::archive::ColumnMapping& entry : std::as_const(mapping->columnMappings)) {
            if (entry.role == role)
                return true;
        }
        return false;
    };

    const bool derived = usesDerivedStation();
    for (const FieldRow& row : m_requiredFieldRows) {
        // When stations are calculated for all lines, the Station row need not be filled and its
        // column is not passed on.
        if (row.role == ImportRole::Station && derived)
            continue;
        const QString name = pickedColumnLabel(row.combo);
        if (name.trimmed().isEmpty())
            return fail(tr("Assign a column to %1.").arg(row.label.isEmpty() ? qirdata::importRoleName(row.role)
                                                                             : row.label));
        append(row.role, name, selectedColumnIndex(row.combo));
    }
    for (const FieldRow& row : m_optionalFieldRows)
        append(row.role, pickedColumnLabel(row.combo), selectedColumnIndex(row.combo));

    if (cdiDepthFieldRadio->isChecked()) {
        const QString depth = pickedColumnLabel(cdiDepthFieldCombo);
        append(ImportRole::CdiDepth, depth, selectedColumnIndex(cdiDepthFieldCombo));
        // The RL column is needed just for bottom depths without a mapped DEM, where the two
        // together give the ground level. If a DEM column is mapped, the RL choice is left out of
        // the mapping.
        if (cdiDepthFieldTypeCombo->currentData().toInt() == static_cast<int>(qirdata::DepthFieldType::BottomDepthWithRl)
            && !hasRole(ImportRole::Dem)) {
            const QString rl = pickedColumnLabel(cdiRlFieldCombo);
            if (depth.trimmed().isEmpty() || rl.trimmed().isEmpty())
                return fail(tr("Assign both primary depth and secondary RL fields to derive DEM."));
            append(ImportRole::CdiRl, rl, selectedColumnIndex(cdiRlFieldCombo));
        }
    }

    for (const AuxiliaryRow& row : m_auxiliaryRows) {
        core::archive::ColumnMapping* entry =
            append(ImportRole::Auxiliary, columnFieldName(row.columnCombo), selectedColumnIndex(row.columnCombo));
        if (!entry)
            continue;
        entry->groupTag = row.nameEdit->text().trimmed();
        // A null value is used if its box is checked and the number is finite; otherwise the entry
        // keeps its defaults.
        if (row.nullCheck->isChecked() && std::isfinite(row.nullValueSpin->value())) {
            entry->auxNullEnabled = true;
            entry->auxNullValue = row.nullValueSpin->value();
        }
    }

    for (int i = 0; i < m_temComponentRows.size(); ++i) {
        const TemComponentRow& row = m_temComponentRows.at(i);
        const QString start = columnFieldName(row.startCombo);
        // A component without a first channel counts as unused, so whatever stands in its factor
        // field is not checked.
        if (start.isEmpty())
            continue;
        const std::optional<double> factor = parseFiniteNumber(row.factorEdit->text());
        if (!factor)
            return fail(tr("Enter a valid TEM factor for %1.").arg(componentDisplayName(row, i)));
        core::archive::ColumnMapping* entry = append(ImportRole::TemComponent, start, selectedColumnIndex(row.startCombo));
        // No null test is needed here: start was found to be non-empty and already trimmed, and
        // append returns null for blank names alone.
        entry->temComponentId = row.idEdit->text().trimmed();
        entry->temFactor = *factor;
        // The sign is recorded separately from the factor: -0.001 gives true, 0 and 0.001 give
        // false.
        entry->temFactorNegative = *factor < 0.0;
        const int endIndex = selectedColumnIndex(row.endCombo);
        // Without a last channel the name stays blank and the negative index is passed on as it
        // is, so both fields say that no end was picked.
        entry->temLastChannel = endIndex >= 0 ? columnFieldName(row.endCombo) : QString();
        entry->temLastChannelColumn = endIndex;
        entry->temTimesMs = row.timesMs;
        entry->temStartTimesMs = row.startTimesMs;
        entry->temEndTimesMs = row.endTimesMs;
        // The item data is tried first. The visible text is used if the data does not lead to a
        // known signal type.
        QString signal = normalizeTemSignalType(row.signalCombo->currentData().toString());
        if (signal.isEmpty())
            signal = normalizeTemSignalType(row.signalCombo->currentText());
        entry->temSignalType = signal;
        entry->temUnits = row.unitsCombo->currentText().trimmed();
    }

    // The loop over the required rows reports its own blank rows. These checks look at the
    // finished list instead, and so also cover a role for which there was no row.
    if (!hasRole(ImportRole::LineId))
        return fail(tr("Assign a column to Line identifier."));
    if (!hasRole(ImportRole::Station) && !derived)
        return fail(tr("Assign a column to Station distance (m)."));
    if (!hasRole(ImportRole::Easting))
        return fail(tr("Assign a column to Easting."));
    if (!hasRole(ImportRole::Northing))
        return fail(tr("Assign a column to Northing."));

    QString sourceError;
    // Up to here just the dialog was consulted. This step compares the mapping with the source
    // itself, using the preview's reader for Geosoft files, and gives the columns that the next
    // check works on.
    const std::optional<qirdata::SourceColumns> columns = qirdata::validateSourceColumns(*mapping, &sourceError, gdbPreviewReader());
    if (!columns)
        return fail(sourceError);
    // Checked on a copy: the dialog keeps the names and columns the user chose.
    core::archive::ImportMapping resolved = *mapping;
    if (!qirdata::validateColumnMapping(*columns, resolved, &sourceError))
        return fail(sourceError);
    return true;
}

// Returns a complete request, or no value with the reason in error. A failure on the way, even in
// the last depth option, discards the whole request, so callers do not get a partly filled one.
std::optional<qirdata::ArchiveImportRequest> ImportDialog::buildImportRequest(QString* error) const
{
    const auto fail = [error](const QString& message) -> std::optional<qirdata::ArchiveImportRequest> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    QString message;
    // The checked mapping is the request's: the source header is read once.
    core::archive::ImportMapping mapping;
    if (!validateInputs(&message, &mapping))
        return fail(message);
    qirdata::ArchiveImportRequest request;
    // In current-project mode the stored project folder is used and not the text of the field.
    request.outputDirectory = m_currentProjectMode ? m_projectFolder : outputPathEdit->text().trimmed();
    request.projectLabel = projectLabelEdit->text().trimmed();
    request.coordinateReference = coordinateReferenceSelector->value().trimmed();
    request.targetMode = selectedTargetMode();
    request.appendSnapMode = selectedAppendSnapMode();
    request.lineIdAsInteger = lineMatchIntCheck->isChecked();
    request.lineMatchMode =
        lineMatchNumericRadio->isChecked() ? qirdata::LineMatchMode::Numeric : qirdata::LineMatchMode::Exact;
    request.stationDefinition = stationDefinitions();
    request.writeLegacyOutputs = !m_currentProjectMode && legacyOutputsCheck->isChecked();

    // The request derives from ImportMapping, so the cast assigns that base part and leaves the
    // members set above as they are. The mapping has been moved from afterwards and must not be
    // read again.
    static_cast<core::archive::ImportMapping&>(request) = std::move(mapping);

    bool typeOk = false;
    const int type = cdiValueTypeCombo->currentData().toInt(&typeOk);
    // If the combo has no usable value, the data type from the application settings is used.
    request.cdiDataType = static_cast<settings::section::DisplayDataType>(
        typeOk ? type : static_cast<int>(settings::AppSettings::instance().cdiDataGroup().dataType));

    const QString scale = cdiScaleEdit->text().trimmed();
    // A blank scale means 1.0. Anything else must be a finite number above zero, so 0 is refused
    // here although it is allowed as a depth thickness below.
    if (scale.isEmpty()) {
        request.cdiDataScalar = 1.0;
    } else {
        const std::optional<double> value = parseFiniteNumber(scale);
        if (!value || *value <= 0.0)
            return fail(tr("Enter a valid positive CDI scale factor."));
        request.cdiDataScalar = *value;
    }

    // One of three depth modes is chosen: a single thickness, a list of thicknesses, or a column
    // of the source. The column itself is already in the mapping, so the last branch just clears
    // the values of the other two.
    if (cdiDepthConstantRadio->isChecked()) {
        request.cdiDepthMode = qirdata::CdiDepthMode::Constant;
        const QString text = cdiConstantThicknessEdit->text().trimmed();
        if (text.isEmpty())
            return fail(tr("Enter a constant CDI depth thickness in metres."));
        const std::optional<double> value = parseFiniteNumber(text);
        if (!value || *value < 0.0)
            return fail(tr("Enter a valid non-negative CDI depth thickness in metres."));
        request.cdiDepthConstantValue = *value;
    } else if (cdiDepthValuesRadio->isChecked()) {
        request.cdiDepthMode = qirdata::CdiDepthMode::Values;
        const QString text = cdiThicknessValuesEdit->text().trimmed();
        if (text.isEmpty())
            return fail(tr("Enter comma- or space-delimited CDI depth thickness values in metres."));
        static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
        // Runs of blanks and commas count as one separator: "5, 10 15" gives 5, 10 and 15. A comma
        // is not a decimal sign here, so "2,5" gives the two values 2 and 5.
        const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            const std::optional<double> value = parseFiniteNumber(part);
            if (!value || *value < 0.0)
                return fail(tr("Enter only non-negative numeric CDI depth thickness values."));
            request.cdiDepthValues.append(*value);
        }
        // Text made up of separators, such as a single comma, passes the empty test above but
        // yields no values.
        if (request.cdiDepthValues.isEmpty())
            return fail(tr("Enter at least one CDI depth thickness value."));
    } else {
        request.cdiDepthMode = qirdata::CdiDepthMode::Field;
        request.cdiDepthConstantValue = 0.0;
        request.cdiDepthValues.clear();
    }

    // If a combo carries no numeric data, the request keeps the default it was constructed with.
    bool ok = false;
    const int fieldType = cdiDepthFieldTypeCombo->currentData().toInt(&ok);
    if (ok)
        request.depthFieldType = static_cast<qirdata::DepthFieldType>(fieldType);
    const int sign = cdiDepthSignCombo->currentData().toInt(&ok);
    if (ok)
        request.depthSignConvention = static_cast<qirdata::DepthSignConvention>(sign);
    // Some depth types have no sign convention. For those a choice left in the sign combo is
    // replaced by a fixed value, so it cannot affect the import. The depth type must be set before
    // this test.
    if (!qirdata::depthFieldTypeHasSignConvention(request.depthFieldType))
        request.depthSignConvention = qirdata::DepthSignConvention::BelowGroundPositive;
    request.cdiInputLayout = cdiSinglePointRadio->isChecked() ? qirdata::CdiInputLayout::SinglePointPerRecord
                                                              : qirdata::CdiInputLayout::ArrayPerRecord;
    request.selectedLines = m_gdbLineNames;
    request.lineEndpoints.clear();
    for (const LineRange& range : m_lineRanges)
        request.lineEndpoints.append(range);
    return request;
}

// Runs when the user confirms the dialog. It collects what is missing, builds the request, asks
// before overwriting, creates the folder, and then closes. Each early return leaves the dialog
// open with its entries intact.
void ImportDialog::handleAccept()
{
    if (m_lineSummaryLoading)
        return;  // the scan's busy text is up; the request waits for its line ranges
    // Extending lines of a Geosoft source needs their ranges, which come from the line scan. While
    // the flag is up, a second confirmation returns at once and a reload is put off, so the reader
    // is not closed during the scan.
    if (m_gdbSource && extendRadio->isChecked() && !m_lineSummaryLoaded) {
        QString scanError;
        m_lineSummaryLoading = true;
        ensureLineSummary(&scanError);
        m_lineSummaryLoading = false;
    }
    // Empty required fields are gathered into one message. buildImportRequest stops at its first
    // problem and would name them one at a time.
    QStringList missing;
    if (sourcePathEdit->text().trimmed().isEmpty())
        missing.append(tr("Data file"));
    const bool derived = usesDerivedStation();
    for (const FieldRow& row : std::as_const(m_requiredFieldRows)) {
        if (row.role == ImportRole::Station && derived)
            continue;
        if (!row.combo || selectedColumnName(row.combo).trimmed().isEmpty())
            missing.append(row.label.isEmpty() ? qirdata::importRoleName(row.role) : row.label);
    }
    if (!missing.isEmpty()) {
        QMessageBox::warning(this, tr("Import Not Ready"),
                             tr("Fill in the required fields:\n- %1").arg(missing.join(QStringLiteral("\n- "))));
        return;
    }
    QString error;
    std::optional<qirdata::ArchiveImportRequest> request = buildImportRequest(&error);
    if (!request) {
        if (!error.isEmpty())
            QMessageBox::warning(this, tr("Import Not Ready"), error);
        return;
    }
    const QString output = request->outputDirectory.trimmed();
    // Only a folder that holds something can lose content; a new folder has nothing to replace.
    const bool outputHoldsContent =
        !output.isEmpty() && !QDir(output).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (!m_currentProjectMode && overwriteRadio->isChecked() && outputHoldsContent) {
        // Cancel is the default button, so pressing Enter by habit does not replace anything.
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, tr("Overwrite target"),
            tr("Overwrite mode is selected. Existing imported content in the target folder may be replaced.\n\n"
               "Continue?"),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok)
            return;
    }
    // The folder is created last, after the checks and the question, so a refused or cancelled
    // import does not leave an empty folder behind. The second isDir test confirms that the folder
    // is really there.
    if (!output.isEmpty() && !QFileInfo(output).isDir()) {
        if (!QDir().mkpath(output) || !QFileInfo(output).isDir()) {
            QMessageBox::warning(this, tr("Import Not Ready"),
                                 tr("Unable to create output folder: %1").arg(QDir::toNativeSeparators(output)));
            return;
        }
    }
    // The request must be stored before accept() ends the dialog, because execForRequest picks it
    // up as soon as exec() returns.
    m_acceptedRequest = std::move(request);
    accept();
}

// Shows the dialog and returns the request, or no value if it was cancelled. Clearing the stored
// request first ensures that one from an earlier run is not returned.
std::optional<qirdata::ArchiveImportRequest> ImportDialog::execForRequest()
{
    m_acceptedRequest.reset();
    if (exec() != QDialog::Accepted) {
        m_acceptedRequest.reset();
        return std::nullopt;
    }
    if (m_acceptedRequest) {
        std::optional<qirdata::ArchiveImportRequest> out = std::move(m_acceptedRequest);
        // Moving from an optional does not empty it, so it is reset explicitly.
        m_acceptedRequest.reset();
        return out;
    }
    // Reached when the dialog was accepted without going through handleAccept. The request is then
    // built from the current entries, without the overwrite question and without creating the
    // folder.
    QString error;
    std::optional<qirdata::ArchiveImportRequest> request = buildImportRequest(&error);
    if (!request && !error.isEmpty())
        QMessageBox::warning(this, tr("Import Not Ready"), error);
    return request;
}

bool ImportDialog::isVerboseLoggingChecked() const
{
    return verboseCheck && verboseCheck->isChecked();
}

}  // namespace ui
