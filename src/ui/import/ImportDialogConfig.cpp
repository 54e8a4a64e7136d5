// Import configuration files: saving the dialog's set-up, and restoring it on request or from a
// default-named file in the output folder.

#include "ui/import/ImportDialog.h"
#include "core/Paths.h"
#include "ui/import/ImportDialogProperties.h"

#include "import/ImportConfigFile.h"
#include "import/ImportConfigReader.h"
#include "import/ImportRunDriver.h"
#include "import/SourceColumns.h"
#include "settings/AppSettings.h"
#include "settings/DisplayDataType.h"
#include "ui/common/ImportFieldNames.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QRadioButton>
#include "platform/SafeWrite.h"
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

using importdialog::kPendingColumn;
using importdialog::kUserEdited;

using core::archive::ImportRole;

namespace {

Q_LOGGING_CATEGORY(lcImportConfig, "tessaron.import.config")

// The thickness as typed; "cdiDepthConstantValue" stays the number the import reads.
const QLatin1String kConstantThicknessText("cdiConstantThicknessText");
// Both file dialogs use this filter; ";;" separates its entries. It stays a plain character
// literal because tr() takes a C string, which data() supplies.
const QLatin1String kConfigFilter("Import configs (*.import.json *.json);;All files (*.*)");

// Seventeen significant digits let a double survive the trip through text unchanged. The price is
// that 0.1 shows as "0.10000000000000001", while 2.5 still shows as "2.5".
QString fullPrecision(double value) { return QString::number(value, 'g', 17); }

// The values 1.5 and 3 give "1.5, 3"; an empty list gives an empty string, which clears the edit
// it is set on.
QString joinedValues(const QList<double>& values)
{
    QStringList parts;
    for (double value : values)
        parts.append(fullPrecision(value));
    return parts.join(QStringLiteral(", "));
}

// Runs fn on the widget with its signals blocked, so changing a control from code does not start
// the slots that a user's edit would. A null widget is skipped, which lets callers pass optional
// controls unchecked. Because no slot runs, callers must refresh dependent controls themselves,
// hence the explicit update calls after groups of these changes.
template <typename Widget, typename Fn>
void blocked(Widget* widget, Fn&& fn)
{
    if (!widget)
        return;
    const QSignalBlocker blocker(widget);
    fn(widget);
}

// Data that the combo does not hold leaves the current selection alone. Callers that want a fixed
// entry in that case use blocked() and choose index 0 themselves.
void selectData(QComboBox* combo, const QVariant& data)
{
    blocked(combo, [&](QComboBox* c) {
        const int index = c->findData(data);
        if (index >= 0)
            c->setCurrentIndex(index);
    });
}

// Where the button belongs to an exclusive group, Qt unchecks its siblings when it is checked and
// ignores an attempt to uncheck the current one. A run of calls over such a group therefore ends
// on the button that was given true, and if none was, the earlier choice stays.
void setChecked(QAbstractButton* button, bool checked)
{
    blocked(button, [checked](QAbstractButton* b) { b->setChecked(checked); });
}

void setText(QLineEdit* edit, const QString& text)
{
    blocked(edit, [&](QLineEdit* e) { e->setText(text); });
}

// Gives nothing when the path check refuses the file, it cannot be opened, its JSON does not
// parse, or its root is not an object, for example an array. The path check comes first, so a
// refused file is not opened.
std::optional<QJsonObject> readConfigObject(const QString& path)
{
    QFile file(path);
    if (!core::checkProjectFile(path, nullptr) || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A JSON number, a string holding a finite number, or a boolean; anything else is 0.
double nullValueOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(number))
            return number;
    }
    return 0.0;
}

}  // namespace

// An infinite or NaN scale becomes "1", which leaves values unscaled. Zero and negative numbers
// pass through as they are; a caller that needs a positive scale has to test for it first.
QString formatScaleValue(double value)
{
    return std::isfinite(value) ? fullPrecision(value) : QStringLiteral("1");
}

// --- Saving ---------------------------------------------------------------------------------

QJsonObject ImportDialog::configUiState() const
{
    // saveConfigFile() passes this object to buildImportConfigJson() along with the request. The
    // restore methods look up these same keys, so a key renamed here must be renamed there as
    // well. A missing control writes a default instead of being dereferenced.
    QJsonObject state;
    // Combo choices are stored by position, so reordering a combo's items changes what an existing
    // file selects. restoreSourceFormat() checks the range but cannot notice a changed order.
    state.insert(QStringLiteral("delimiterComboIndex"), delimiterCombo ? delimiterCombo->currentIndex() : 0);
    state.insert(QStringLiteral("headerComboIndex"), headerModeCombo ? headerModeCombo->currentIndex() : 0);
    state.insert(QStringLiteral("headerRow"), headerRowSpin ? headerRowSpin->value() : 1);
    state.insert(QStringLiteral("headerIgnorePrefix"), ignorePrefixEdit ? ignorePrefixEdit->text().trimmed() : QString());
    // The -1 written when there is no combo, or no selection, is out of range for
    // restoreCdiValueControls(), which then falls back to the data type's name.
    state.insert(QStringLiteral("dataTypeComboIndex"), cdiValueTypeCombo ? cdiValueTypeCombo->currentIndex() : -1);
    state.insert(QStringLiteral("cdiDataScalarText"), cdiScaleEdit ? cdiScaleEdit->text().trimmed() : QStringLiteral("1"));
    state.insert(QStringLiteral("cdiInputLayout"),
                 qirdata::cdiInputLayoutName(cdiSinglePointRadio && cdiSinglePointRadio->isChecked()
                                                 ? qirdata::CdiInputLayout::SinglePointPerRecord
                                                 : qirdata::CdiInputLayout::ArrayPerRecord));
    // Constant is tested first, then values; anything else, including missing radio buttons, is
    // saved as the field mode.
    const bool constant = cdiDepthConstantRadio && cdiDepthConstantRadio->isChecked();
    const bool values = !constant && cdiDepthValuesRadio && cdiDepthValuesRadio->isChecked();
    state.insert(QStringLiteral("cdiDepthMode"),
                 qirdata::cdiDepthModeName(constant ? qirdata::CdiDepthMode::Constant
                                                    : values ? qirdata::CdiDepthMode::Values
                                                             : qirdata::CdiDepthMode::Field));
    // The typed text is saved only for the mode in use. When the key is absent,
    // restoreCdiDepthSource() falls back to the numeric keys.
    if (constant && cdiConstantThicknessEdit)
        state.insert(kConstantThicknessText, cdiConstantThicknessEdit->text().trimmed());
    if (values && cdiThicknessValuesEdit)
        state.insert(QStringLiteral("cdiDepthValuesText"), cdiThicknessValuesEdit->text().trimmed());
    state.insert(QStringLiteral("lineIdAsInteger"), lineMatchIntCheck && lineMatchIntCheck->isChecked());
    state.insert(QStringLiteral("lineMatchMode"),
                 qirdata::lineMatchModeName(lineMatchNumericRadio && lineMatchNumericRadio->isChecked()
                                                ? qirdata::LineMatchMode::Numeric
                                                : qirdata::LineMatchMode::Exact));
    state.insert(QStringLiteral("appendSnapMode"), qirdata::appendSnapModeName(selectedAppendSnapMode()));
    return state;
}

// Returns an empty path when no output folder is entered, and defaultConfigCandidates() drops
// empty paths. With folder "/data/out" and a base name "survey" that sanitizing leaves unchanged,
// the result is "/data/out/survey.import.json".
QString ImportDialog::defaultConfigPath(const QString& baseName) const
{
    const QString folder = outputPathEdit ? outputPathEdit->text().trimmed() : QString();
    if (folder.isEmpty())
        return QString();
    return QDir(folder).filePath(QStringLiteral("%1.import.json").arg(qirdata::sanitizeArtifactBaseName(baseName)));
}

// The order is the priority: project label, then source file name, then the fixed name.
// tryAutoLoadConfig() stops at the first candidate that restores. Without an output folder the
// list is empty.
QStringList ImportDialog::defaultConfigCandidates() const
{
    QStringList candidates;
    if (!outputPathEdit)
        return candidates;
    // Skips repeats, so a label "survey" and a source "survey.csv", which lead to the same path,
    // cause one attempt instead of two.
    const auto add = [&candidates](const QString& path) {
        if (!path.isEmpty() && !candidates.contains(path))
            candidates.append(path);
    };
    const QString label = projectLabelEdit ? projectLabelEdit->text().trimmed() : QString();
    if (!label.isEmpty())
        add(defaultConfigPath(label));
    const QString source = sourcePathEdit ? sourcePathEdit->text().trimmed() : QString();
    // completeBaseName() removes only the last suffix: "block.a.csv" gives "block.a".
    const QString sourceBase = source.isEmpty() ? QString() : QFileInfo(source).completeBaseName();
    if (!sourceBase.isEmpty())
        add(defaultConfigPath(sourceBase));
    add(defaultConfigPath(QStringLiteral("tessaron_import")));
    return candidates;
}

// The first non-empty choice wins: the current project folder, the start-up project path, the
// folder of the source file, then the output folder. The result can still be empty, and
// proposedConfigPath() then substitutes the working directory.
QString ImportDialog::configDialogFolder() const
{
    QString folder = m_projectFolder.trimmed();
    if (folder.isEmpty())
        folder = settings::AppSettings::instance().startupProjectPath().trimmed();
    const QString source = sourcePathEdit->text().trimmed();
    if (folder.isEmpty() && !source.isEmpty())
        folder = QFileInfo(source).absolutePath();
    if (folder.isEmpty())
        folder = outputPathEdit->text().trimmed();
    return folder;
}

// Names the file after the request's project label or, if that is blank, after the source file.
// With neither, an empty base goes to sanitizeArtifactBaseName(), whose result decides the name.
QString ImportDialog::proposedConfigPath(const qirdata::ArchiveImportRequest& request) const
{
    QString folder = configDialogFolder();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    QString base = request.projectLabel.trimmed();
    if (base.isEmpty()) {
        const QString source = sourcePathEdit->text().trimmed();
        base = source.isEmpty() ? QString() : QFileInfo(source).completeBaseName();
    }
    return QDir(folder).filePath(QStringLiteral("%1.import.json").arg(qirdata::sanitizeArtifactBaseName(base)));
}

// Builds its own request from the controls, so it does not depend on one the caller made earlier.
// This happens before the file is opened: a set-up that does not yield a request fails without
// touching the disk. The error pointer may be null.
bool ImportDialog::saveConfigFile(const QString& chosenPath, QString* error) const
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    QString message;
    const std::optional<qirdata::ArchiveImportRequest> request = buildImportRequest(&message);
    if (!request)
        return fail(message);
    QString path = chosenPath;
    // Any existing suffix is kept. "survey" becomes "survey.import.json", while "survey.json" and
    // "survey.txt" stay as given.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".import.json");
    const QString shown = QDir::toNativeSeparators(path);
    const QByteArray bytes =
        QJsonDocument(qirdata::buildImportConfigJson(*request, configUiState())).toJson(QJsonDocument::Indented);
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return fail(tr("Unable to write %1: %2").arg(shown, file.errorString()));
    // A count below the full size means incomplete JSON, so writing is cancelled and commit() is
    // not reached. Success is reported only after commit() has succeeded too.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return fail(tr("Short write while saving %1: %2").arg(shown, file.errorString()));
    }
    if (!file.commit())
        return fail(tr("Failed to finalize %1: %2").arg(shown, file.errorString()));
    return true;
}

void ImportDialog::handleSaveConfig()
{
    QString error;
    // The request is built before the file dialog opens, so a set-up that cannot be saved is
    // reported before the user picks a name. Its project label also feeds the proposed file name.
    const std::optional<qirdata::ArchiveImportRequest> request = buildImportRequest(&error);
    if (!request) {
        // An empty error text means there is nothing to show, so the save ends without a message
        // box. The same rule holds after saveConfigFile() below.
        if (!error.isEmpty())
            QMessageBox::warning(this, tr("Save Import Config"), error);
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Import Config"), proposedConfigPath(*request),
                                                      tr(kConfigFilter.data()));
    if (path.isEmpty())
        return;
    if (!saveConfigFile(path, &error) && !error.isEmpty())
        QMessageBox::warning(this, tr("Save Import Config"), error);
}

// --- Loading --------------------------------------------------------------------------------

void ImportDialog::handleLoadConfig()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Load Import Config"), configDialogFolder(), tr(kConfigFilter.data()));
    if (path.isEmpty())
        return;
    QString error;
    if (!loadConfigFile(path, &error))
        QMessageBox::warning(this, tr("Load Import Config"), error);
}

// Works in two stages: the file is loaded and its mapping checked against the source, and only
// then is a control changed, so a failed load leaves the dialog as it was. True means the settings
// were accepted; the column mappings and the status text follow in callbacks given to
// whenPreviewSettled().
bool ImportDialog::loadConfigFile(const QString& path, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    QString reason;
    const std::optional<qirdata::ArchiveImportRequest> request = qirdata::loadImportConfigFile(path, QString(), &reason);
    if (!request) {
        const QString shown = QDir::toNativeSeparators(path);
        return fail(reason.isEmpty() ? tr("Unable to load %1.").arg(shown) : tr("Unable to load %1: %2").arg(shown, reason));
    }
    // The checks run on a separate effective mapping, while the request as loaded is what gets
    // applied. The source columns come from the source the file names, not from the one the dialog
    // is previewing.
    core::archive::ImportMapping checked = qirdata::effectiveImportMapping(*request);
    const std::optional<qirdata::SourceColumns> source = qirdata::validateSourceColumns(checked, &reason, gdbPreviewReader());
    if (!source || !qirdata::validateColumnMapping(*source, checked, &reason))
        return fail(reason);
    applyImportRequest(*request);
    const QString name = QFileInfo(path).fileName();
    // The name is captured by value because the callback may run after this call has returned.
    // m_previewLoaded is read inside the callback, so the text reflects the reload that was
    // started above and not the earlier preview.
    whenPreviewSettled([this, name] {
        previewStatusLabel->setText(m_previewLoaded ? tr("Loaded settings from %1").arg(name)
                                                    : tr("Loaded settings from %1; preview unavailable.").arg(name));
    });
    return true;
}

// Sets the controls silently, then reloads the preview, then restores the mappings. The format
// controls must be set before the reload, and the mappings can only follow it. In current-project
// mode the output folder, label, coordinate reference, legacy outputs and station definitions
// belong to the open project and are left alone.
void ImportDialog::applyImportRequest(const qirdata::ArchiveImportRequest& request)
{
    setText(sourcePathEdit, request.sourcePath);
    setText(defnPathEdit, request.defnPath);
    if (!m_currentProjectMode) {
        setText(outputPathEdit, request.outputDirectory);
        setText(projectLabelEdit, request.projectLabel);
        coordinateReferenceSelector->setValue(request.coordinateReference);
    }
    setChecked(appendRadio, request.targetMode == qirdata::ImportTargetMode::Append);
    setChecked(updateRadio, request.targetMode == qirdata::ImportTargetMode::Update);
    // Overwrite is not applied in current-project mode. A file that asks for it there only passes
    // false to the other three target buttons.
    if (!m_currentProjectMode)
        setChecked(overwriteRadio, request.targetMode == qirdata::ImportTargetMode::Overwrite);
    setChecked(extendRadio, request.targetMode == qirdata::ImportTargetMode::Extend);
    setChecked(snapNoneRadio, request.appendSnapMode == qirdata::AppendSnapMode::None);
    setChecked(snapClosestRadio, request.appendSnapMode == qirdata::AppendSnapMode::Closest);
    setChecked(snapForwardRadio, request.appendSnapMode == qirdata::AppendSnapMode::Forward);
    setChecked(snapBackRadio, request.appendSnapMode == qirdata::AppendSnapMode::Back);
    if (!m_currentProjectMode)
        setChecked(legacyOutputsCheck, request.writeLegacyOutputs);
    setChecked(lineMatchIntCheck, request.lineIdAsInteger);
    setChecked(lineMatchExactRadio, request.lineMatchMode == qirdata::LineMatchMode::Exact);
    setChecked(lineMatchNumericRadio, request.lineMatchMode == qirdata::LineMatchMode::Numeric);
    if (!m_currentProjectMode) {
        std::shared_ptr<const core::StationDefinitionSet> definitions = request.stationDefinition;
        if (!definitions || definitions->isEmpty()) {
            // A request without station definitions gets a set with one entry under the empty key,
            // which is the entry applyStationDefinitions() shows first. The line-direction flag
            // selects the automatic mode, and its absence the column mode.
            auto fallback = std::make_shared<core::StationDefinitionSet>();
            core::StationDefinition definition;
            definition.mode = request.useLineDirectionForStation ? core::StationDefinition::ModeAuto
                                                                 : core::StationDefinition::ModeColumn;
            fallback->insert(QString(), definition);
            definitions = fallback;
        }
        applyStationDefinitions(definitions);
        // A label or output folder taken from the file counts as edited by the user; a blank one,
        // or one holding only spaces, does not. The flags are set here because the texts were
        // changed with signals blocked.
        m_projectLabelEdited = !request.projectLabel.trimmed().isEmpty();
        m_outputEdited = !request.outputDirectory.trimmed().isEmpty();
    }
    m_headerPathChosen = !request.defnPath.trimmed().isEmpty();

    // Unlike selectData(), an unknown delimiter goes to entry 0 instead of keeping the earlier
    // selection, so nothing from the previous set-up leaks into the loaded one. The header mode
    // below follows the same rule.
    blocked(delimiterCombo, [&](QComboBox* c) {
        const int index = c->findData(QString(request.textDelimiter));
        c->setCurrentIndex(index >= 0 ? index : 0);
    });
    blocked(headerModeCombo, [&](QComboBox* c) {
        const int index = c->findData(request.textHasHeader);
        c->setCurrentIndex(index >= 0 ? index : 0);
    });
    // Header rows count from 1, so anything lower is raised to 1: 0 becomes 1 and 5 stays 5.
    blocked(headerRowSpin, [&](QSpinBox* s) { s->setValue(request.textHeaderRow < 2 ? 1 : request.textHeaderRow); });
    setText(ignorePrefixEdit, request.textIgnorePrefix);
    updateHeaderRowControls();

    selectData(cdiValueTypeCombo, static_cast<int>(request.cdiDataType));
    setText(cdiScaleEdit, formatScaleValue(request.cdiDataScalar));
    if (cdiDepthSourceGroup) {
        if (request.cdiDepthMode == qirdata::CdiDepthMode::Constant)
            setChecked(cdiDepthConstantRadio, true);
        else if (request.cdiDepthMode == qirdata::CdiDepthMode::Values)
            setChecked(cdiDepthValuesRadio, true);
        else
            setChecked(cdiDepthFieldRadio, true);
    }
    // Both depth texts are filled whatever the mode, so switching the mode later shows the file's
    // numbers and not leftovers from an earlier set-up.
    setText(cdiConstantThicknessEdit, fullPrecision(request.cdiDepthConstantValue));
    setText(cdiThicknessValuesEdit, joinedValues(request.cdiDepthValues));
    selectData(cdiDepthFieldTypeCombo, static_cast<int>(request.depthFieldType));
    selectData(cdiDepthSignCombo, static_cast<int>(request.depthSignConvention));
    // The two combos above changed silently, so the controls that depend on them are brought up to
    // date by hand.
    updateCdiDepthSign();
    updateCdiDepthControls();
    if (cdiSinglePointRadio && cdiArrayPerRecordRadio) {
        if (request.cdiInputLayout == qirdata::CdiInputLayout::SinglePointPerRecord)
            setChecked(cdiSinglePointRadio, true);
        else
            setChecked(cdiArrayPerRecordRadio, true);
    }

    // Called now for the target mode set above, and again in the callback once the mappings are in
    // place.
    updateDestinationMode();
    // The chosen file wins: the lookup after this reload counts as done. The mappings name the
    // preview's columns, so they are restored once it has arrived.
    m_loadingChosenConfig = true;
    // The flag must be up before the reload starts: tryAutoLoadConfig() reads it when the new
    // preview is in, and without it a default-named file could replace the chosen settings.
    reloadPreview();
    // The request is captured by copy, since the caller's object may be gone by the time the
    // preview settles.
    whenPreviewSettled([this, request] {
        m_loadingChosenConfig = false;
        restoreColumnMappings(request);
        // This comes after the mappings because they set each auxiliary row's own null value. The
        // file-wide value then wins: a row restored with -1 ends up at -9999 if that is the
        // request's value.
        if (request.auxiliaryNullValue && std::isfinite(*request.auxiliaryNullValue))
            applyAuxiliaryNullValue(*request.auxiliaryNullValue);
        updatePreviewSummary();
        updateDestinationMode();
    });
}

// Switches the null value on in every auxiliary row that has both null controls, including rows
// where it was off. The spin box limits the number to its own range and decimals.
void ImportDialog::applyAuxiliaryNullValue(double value)
{
    for (const AuxiliaryRow& row : std::as_const(m_auxiliaryRows)) {
        if (!row.nullCheck || !row.nullValueSpin)
            continue;
        setChecked(row.nullCheck, true);
        blocked(row.nullValueSpin, [value](QDoubleSpinBox* s) { s->setValue(value); });
        // The check box changed with its signals blocked, so the spin box has to be enabled by
        // hand.
        row.nullValueSpin->setEnabled(true);
    }
}

// Needs a loaded preview, because each candidate is checked against the previewed columns. Once a
// lookup has been made, further calls return at once for as long as either flag stays set.
void ImportDialog::tryAutoLoadConfig()
{
    if (!m_previewLoaded || m_autoConfigLoaded || m_autoConfigTried)
        return;
    // Set before anything is tried, so a lookup that finds nothing, or is skipped because the user
    // chose a file, also counts as done.
    m_autoConfigTried = true;
    if (m_loadingChosenConfig)
        return;
    for (const QString& path : defaultConfigCandidates()) {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        // A candidate that fails changes no settings, so the next one starts from the same dialog
        // state.
        if (restoreConfigFile(path)) {
            m_autoConfigLoaded = true;
            return;
        }
    }
}

bool ImportDialog::restoreConfigFile(const QString& path)
{
    const std::optional<QJsonObject> read = readConfigObject(path);
    if (!read)
        return false;
    const QJsonObject& config = *read;
    // A missing version, or one that is not a whole number such as 1.5, takes the default of 1 and
    // is accepted. Version 2 is refused, without a message.
    if (config.value(QStringLiteral("version")).toInt(1) != 1)
        return false;

    // Everything is parsed and checked against the previewed source before a control changes,
    // so a candidate that does not fit leaves the dialog as it was.
    QString reason;
    const QString folder = QFileInfo(path).absolutePath();
    const std::optional<qirdata::ArchiveImportRequest> request =
        qirdata::parseImportConfig(config, folder, QString(), &reason);
    if (!request) {
        // The reason goes to the status label and the log, with no message box, and the caller
        // moves on to the next candidate.
        previewStatusLabel->setText(tr("Cannot restore import settings: %1").arg(reason));
        qCWarning(lcImportConfig).noquote() << reason;
        return false;
    }
    std::shared_ptr<const core::StationDefinitionSet> definitions;
    if (!configStationDefinitions(config, &definitions, &reason))
        return false;
    // The mappings are checked together with the station definitions that will be in force
    // afterwards: the file's if it sets any, otherwise the dialog's present ones.
    const std::optional<qirdata::ArchiveImportRequest> resolved =
        resolveMappingsForRestore(*request, definitions ? definitions : stationDefinitions(), &reason);
    if (!resolved) {
        previewStatusLabel->setText(tr("Cannot restore import mappings: %1").arg(reason));
        qCWarning(lcImportConfig).noquote() << reason;
        return false;
    }

    // From here on controls change and no step can fail. The source path is not taken from the
    // file, since the mappings were resolved against the source already previewed.
    restoreSourceFormat(config);
    restoreDestinationOptions(config);
    // Must come before applyResolvedMappings(), which asks usesDerivedStation() how to fill the
    // station picker.
    restoreLineAndStationOptions(config, definitions);
    // A blank path in the file leaves the present one in place and does not mark it as chosen.
    if (!request->defnPath.trimmed().isEmpty()) {
        setText(defnPathEdit, request->defnPath);
        m_headerPathChosen = true;
    }

    restoreCdiValueControls(config);
    restoreCdiDepthSource(config);
    restoreCdiDepthTypeAndLayout(config);

    applyResolvedMappings(*resolved, *request);
    // The test is for the key, not for a usable value: a null or unreadable entry still switches
    // the null value on in the rows, as 0. It follows the mappings, which set each row's own value
    // first.
    if (config.contains(QStringLiteral("auxiliaryNullValue")))
        applyAuxiliaryNullValue(nullValueOf(config.value(QStringLiteral("auxiliaryNullValue"))));
    updateDestinationMode();
    return true;
}

// The station definitions the file sets (null: the dialog keeps its own); false, after telling
// the user, when they do not parse.
bool ImportDialog::configStationDefinitions(const QJsonObject& config,
                                            std::shared_ptr<const core::StationDefinitionSet>* definitions,
                                            QString* reason)
{
    // In current-project mode the output stays null, so the project's definitions stand. The
    // reason pointer must not be null here, because the message box reads it.
    if (!m_currentProjectMode) {
        if (config.contains(QStringLiteral("stationDefinition"))) {
            *definitions = core::parseStationDefinition(config.value(QStringLiteral("stationDefinition")), reason);
            if (!*definitions) {
                QMessageBox::warning(this, tr("Import settings"), *reason);
                return false;
            }
        } else if (!stationOptionBoxes.isEmpty()) {
            // The second key is read only when the first is absent; a first key that is present
            // and false settles the matter. With neither key the result is column mode.
            const bool automatic = config.contains(QStringLiteral("useLineDirectionForStation"))
                                       ? config.value(QStringLiteral("useLineDirectionForStation")).toBool(false)
                                       : config.value(QStringLiteral("geosoftUseLineDirectionForStation")).toBool(false);
            auto set = std::make_shared<core::StationDefinitionSet>();
            core::StationDefinition definition;
            definition.mode = automatic ? core::StationDefinition::ModeAuto : core::StationDefinition::ModeColumn;
            set->insert(QString(), definition);
            *definitions = set;
        }
    }
    return true;
}

// Absent combo and row keys keep the control's present value, and an index outside the combo is
// ignored: a stored 6 in a combo of five entries changes nothing. The prefix differs, as it is
// overwritten even when the file has none.
void ImportDialog::restoreSourceFormat(const QJsonObject& config)
{
    blocked(delimiterCombo, [&](QComboBox* c) {
        const int index = config.value(QStringLiteral("delimiterComboIndex")).toInt(c->currentIndex());
        if (index >= 0 && index < c->count())
            c->setCurrentIndex(index);
    });
    blocked(headerModeCombo, [&](QComboBox* c) {
        const int index = config.value(QStringLiteral("headerComboIndex")).toInt(c->currentIndex());
        if (index >= 0 && index < c->count())
            c->setCurrentIndex(index);
    });
    blocked(headerRowSpin, [&](QSpinBox* s) {
        // The -1 stands for a missing key. Any headerRow below 1 makes textHeaderRow the next
        // choice, then the spin box's own value. With headerRow absent and textHeaderRow 4, the
        // row becomes 4.
        int row = config.value(QStringLiteral("headerRow")).toInt(-1);
        if (row < 1)
            row = config.value(QStringLiteral("textHeaderRow")).toInt(s->value());
        s->setValue(row < 2 ? 1 : row);
    });
    QString prefix = config.value(QStringLiteral("headerIgnorePrefix")).toString();
    // An empty first key counts as absent. If both are empty, the edit is cleared.
    if (prefix.isEmpty())
        prefix = config.value(QStringLiteral("textIgnorePrefix")).toString();
    setText(ignorePrefixEdit, prefix);
    updateHeaderRowControls();
}

// Changes nothing in current-project mode. Otherwise an empty label or coordinate reference keeps
// what the dialog has, while a missing legacy-outputs key unchecks the box.
void ImportDialog::restoreDestinationOptions(const QJsonObject& config)
{
    if (!m_currentProjectMode) {
        const QString label = config.value(QStringLiteral("projectLabel")).toString();
        if (!label.isEmpty()) {
            setText(projectLabelEdit, label);
            m_projectLabelEdited = true;
        }
        const QString crs = config.value(QStringLiteral("coordinateReference")).toString();
        if (!crs.isEmpty())
            coordinateReferenceSelector->setValue(crs);
        // The output folder stays: the file was found in it.
        setChecked(legacyOutputsCheck, config.value(QStringLiteral("writeLegacyOutputs")).toBool(false));
    }
}

void ImportDialog::restoreLineAndStationOptions(const QJsonObject& config,
                                                const std::shared_ptr<const core::StationDefinitionSet>& definitions)
{
    // A missing key keeps the present check mark, unlike the match mode below, which falls to
    // exact for anything other than "Numeric" in whatever case.
    setChecked(lineMatchIntCheck,
               config.value(QStringLiteral("lineIdAsInteger")).toBool(lineMatchIntCheck && lineMatchIntCheck->isChecked()));
    const bool numeric =
        config.value(QStringLiteral("lineMatchMode")).toString().compare(QLatin1String("Numeric"), Qt::CaseInsensitive) == 0;
    setChecked(lineMatchNumericRadio, numeric);
    setChecked(lineMatchExactRadio, !numeric);
    // Null means that the file sets no definitions, and the dialog keeps its own.
    if (definitions)
        applyStationDefinitions(definitions);
    const qirdata::AppendSnapMode snap = qirdata::parseAppendSnapMode(
        config.value(QStringLiteral("appendSnapMode")).toString(), qirdata::AppendSnapMode::None);
    setChecked(snapNoneRadio, snap == qirdata::AppendSnapMode::None);
    setChecked(snapClosestRadio, snap == qirdata::AppendSnapMode::Closest);
    setChecked(snapForwardRadio, snap == qirdata::AppendSnapMode::Forward);
    setChecked(snapBackRadio, snap == qirdata::AppendSnapMode::Back);
    updateStationControls();
}

void ImportDialog::restoreCdiValueControls(const QJsonObject& config)
{
    if (cdiValueTypeCombo) {
        const int index = config.value(QStringLiteral("dataTypeComboIndex")).toInt(cdiValueTypeCombo->currentIndex());
        if (index >= 0 && index < cdiValueTypeCombo->count()) {
            blocked(cdiValueTypeCombo, [index](QComboBox* c) { c->setCurrentIndex(index); });
        } else {
            // Reached when the stored index lies outside the combo, as -1 does. The type's name is
            // tried next and then the application's own CDI data type; if the combo holds neither,
            // the selection stays.
            const QString text = config.value(QStringLiteral("cdiDataType")).toString();
            int found = text.trimmed().isEmpty()
                            ? -1
                            : cdiValueTypeCombo->findData(static_cast<int>(settings::section::displayDataTypeFromString(text)));
            if (found < 0)
                found = cdiValueTypeCombo->findData(
                    static_cast<int>(settings::AppSettings::instance().cdiDataGroup().dataType));
            if (found >= 0)
                blocked(cdiValueTypeCombo, [found](QComboBox* c) { c->setCurrentIndex(found); });
        }
    }
    if (cdiScaleEdit) {
        // The typed text is preferred because it returns exactly what the user wrote. Without it
        // the number is used if positive: 0.5 gives "0.5", while 0 or -2 gives "1", as does a file
        // with neither key.
        QString scale = config.value(QStringLiteral("cdiDataScalarText")).toString().trimmed();
        if (scale.isEmpty()) {
            if (config.contains(QStringLiteral("cdiDataScalar"))) {
                const double value = config.value(QStringLiteral("cdiDataScalar")).toDouble(1.0);
                scale = value > 0.0 ? formatScaleValue(value) : QStringLiteral("1");
            } else {
                scale = QStringLiteral("1");
            }
        }
        setText(cdiScaleEdit, scale);
    }
}

// The thickness and value edits are restored whatever the mode is, but only when the group of
// depth source buttons exists.
void ImportDialog::restoreCdiDepthSource(const QJsonObject& config)
{
    if (cdiDepthSourceGroup) {
        const qirdata::CdiDepthMode mode = qirdata::parseCdiDepthMode(
            config.value(QStringLiteral("cdiDepthMode")).toString(), qirdata::CdiDepthMode::Field);
        setChecked(cdiDepthConstantRadio, mode == qirdata::CdiDepthMode::Constant);
        setChecked(cdiDepthValuesRadio, mode == qirdata::CdiDepthMode::Values);
        setChecked(cdiDepthFieldRadio,
                   mode != qirdata::CdiDepthMode::Constant && mode != qirdata::CdiDepthMode::Values);
        if (cdiConstantThicknessEdit) {
            // The typed form wins, so "2.50" comes back as "2.50" and not as "2.5". Next come a
            // JSON number and then a string under the numeric key; with none of these the edit
            // keeps its content.
            const QString typed = config.value(kConstantThicknessText).toString().trimmed();
            const QJsonValue number = config.value(QStringLiteral("cdiDepthConstantValue"));
            if (!typed.isEmpty())
                setText(cdiConstantThicknessEdit, typed);
            else if (number.isDouble())
                setText(cdiConstantThicknessEdit, fullPrecision(number.toDouble()));
            else if (number.isString())
                setText(cdiConstantThicknessEdit, number.toString());
        }
        if (cdiThicknessValuesEdit) {
            QString text = config.value(QStringLiteral("cdiDepthValuesText")).toString();
            if (text.isEmpty() && config.contains(QStringLiteral("cdiDepthValues"))) {
                QList<double> values;
                for (const QJsonValue& value : config.value(QStringLiteral("cdiDepthValues")).toArray())
                    values.append(value.toDouble(0.0));
                text = joinedValues(values);
            }
            setText(cdiThicknessValuesEdit, text);
        }
    }
}

void ImportDialog::restoreCdiDepthTypeAndLayout(const QJsonObject& config)
{
    // The second argument to each parse call is the fallback, so a file without these keys gets
    // bottom depth and positive below ground, not whatever the dialog showed before.
    selectData(cdiDepthFieldTypeCombo,
               static_cast<int>(qirdata::parseDepthFieldType(config.value(QStringLiteral("depthFieldType")).toString(),
                                                             qirdata::DepthFieldType::BottomDepth)));
    selectData(cdiDepthSignCombo, static_cast<int>(qirdata::parseDepthSignConvention(
                                      config.value(QStringLiteral("depthSignConvention")).toString(),
                                      qirdata::DepthSignConvention::BelowGroundPositive)));
    updateCdiDepthSign();
    updateCdiDepthControls();
    if (cdiSinglePointRadio && cdiArrayPerRecordRadio) {
        const bool single = qirdata::parseCdiInputLayout(config.value(QStringLiteral("cdiInputLayout")).toString(),
                                                         qirdata::CdiInputLayout::ArrayPerRecord)
                            == qirdata::CdiInputLayout::SinglePointPerRecord;
        setChecked(single ? static_cast<QAbstractButton*>(cdiSinglePointRadio) : cdiArrayPerRecordRadio, true);
    }
}

// --- Column mappings and station definitions ------------------------------------------------

std::optional<qirdata::ArchiveImportRequest> ImportDialog::resolveMappingsForRestore(
    const qirdata::ArchiveImportRequest& request, std::shared_ptr<const core::StationDefinitionSet> definitions,
    QString* error) const
{
    // Works on a copy and changes no control, so a failure here costs nothing. The copy describes
    // the source as the dialog now previews it, whatever source or format the file recorded.
    qirdata::ArchiveImportRequest copy = request;
    // Must precede the next step, which computes the effective mapping from the copy, station
    // definitions included.
    copy.stationDefinition = std::move(definitions);
    // The cast limits the assignment to the mapping base of the request; the fields that only the
    // request has stay as copied.
    static_cast<core::archive::ImportMapping&>(copy) = qirdata::effectiveImportMapping(copy);
    // The dialog's paths and the preview's format are written last, so the assignment above cannot
    // replace them.
    copy.sourcePath = sourcePathEdit->text();
    copy.defnPath = defnPathEdit->text();
    copy.useGdf2 = m_defnControlled;
    copy.textDelimiter = m_previewDelimiter;
    copy.textHasHeader = m_previewHasHeader;
    const std::optional<qirdata::SourceColumns> source = qirdata::validateSourceColumns(copy, error, gdbPreviewReader());
    if (!source || !qirdata::validateColumnMapping(*source, copy, error))
        return std::nullopt;
    return copy;
}

// Runs once the preview has settled and does nothing without one, as there are no columns to map.
// The station definitions come from the dialog, where applyImportRequest() has already put the
// file's unless a current project keeps its own.
bool ImportDialog::restoreColumnMappings(const qirdata::ArchiveImportRequest& request)
{
    if (!m_previewLoaded)
        return false;
    QString reason;
    const std::optional<qirdata::ArchiveImportRequest> resolved =
        resolveMappingsForRestore(request, stationDefinitions(), &reason);
    if (!resolved) {
        previewStatusLabel->setText(tr("Cannot restore import mappings: %1").arg(reason));
        qCWarning(lcImportConfig).noquote() << reason;
        return false;
    }
    applyResolvedMappings(*resolved, request);
    return true;
}

// Two requests are needed: resolved supplies the mappings that passed the checks, and original is
// consulted for the station column alone. Extra rows are added or removed to match the mappings,
// and the refresh calls come after the silent changes they have to pick up.
void ImportDialog::applyResolvedMappings(const qirdata::ArchiveImportRequest& resolved,
                                         const qirdata::ArchiveImportRequest& original)
{
    using Mapping = core::archive::ColumnMapping;
    // If a role occurs twice, the earlier mapping wins. The pointer refers into the list passed
    // in, so that list must outlive its use; both requests belong to the caller and do.
    const auto first = [](const QList<Mapping>& mappings, ImportRole role) -> const Mapping* {
        for (const Mapping& mapping : mappings) {
            if (mapping.role == role)
                return &mapping;
        }
        return nullptr;
    };
    // A role without a mapping clears the picker by asking for the empty name. A column number of
    // 0 or more selects by position, and only a negative one falls back to the field name.
    const auto select = [this](QComboBox* combo, const Mapping* mapping) {
        blocked(combo, [&](QComboBox* c) {
            if (!mapping)
                selectColumnByName(c, QString());
            else if (mapping->column >= 0)
                selectColumnByIndex(c, mapping->column);
            else
                selectColumnByName(c, mapping->fieldName.trimmed());
        });
    };
    m_loadedExpectedColumnCount = resolved.expectedColumnCount;
    const bool derived = usesDerivedStation();
    for (const QList<FieldRow>* rows : {&m_requiredFieldRows, &m_optionalFieldRows}) {
        for (const FieldRow& row : *rows) {
            // With a derived station the resolved mappings need not reflect the file's station
            // column, so the picker takes it from the original request.
            const Mapping* mapping = row.role == ImportRole::Station && derived
                                         ? first(original.columnMappings, ImportRole::Station)
                                         : first(resolved.columnMappings, row.role);
            select(row.combo, mapping);
            // Set even when no mapping was found, so a picker deliberately left empty in the file
            // also counts as chosen.
            if (row.combo)
                row.combo->setProperty(importdialog::kColumnChosen, true);
        }
    }
    select(cdiDepthFieldCombo, first(resolved.columnMappings, ImportRole::CdiDepth));
    select(cdiRlFieldCombo, first(resolved.columnMappings, ImportRole::CdiRl));
    updateCdiDepthControls();
    // Restoring only ever opens this panel, and only when a conductivity or depth column is
    // selected; a panel that is already open stays open.
    if (cdiPanel) {
        for (const FieldRow& row : std::as_const(m_optionalFieldRows)) {
            if ((row.role == ImportRole::CdiConductivity || row.role == ImportRole::CdiDepth)
                && !selectedColumnName(row.combo).trimmed().isEmpty()) {
                cdiPanel->setExpanded(true);
                break;
            }
        }
    }

    // These pointers refer into resolved.columnMappings, which is not modified during this call.
    QList<const Mapping*> auxiliary;
    for (const Mapping& mapping : resolved.columnMappings) {
        if (mapping.role == ImportRole::Auxiliary)
            auxiliary.append(&mapping);
    }
    setAuxiliaryRowCount(int(auxiliary.size()));
    // Bounded by both lists, since building rows can stop short of the number asked for.
    for (int i = 0; i < m_auxiliaryRows.size() && i < auxiliary.size(); ++i) {
        const AuxiliaryRow& row = m_auxiliaryRows.at(i);
        const Mapping& mapping = *auxiliary.at(i);
        blocked(row.columnCombo, [&](QComboBox* c) { selectColumnByIndex(c, mapping.column); });
        // A group tag is a name the user gave, so it is marked as edited. Without a tag the field
        // name is shown and left unmarked.
        const QString tag = mapping.groupTag.trimmed();
        setText(row.nameEdit, tag.isEmpty() ? mapping.fieldName.trimmed() : tag);
        row.nameEdit->setProperty(kUserEdited, !tag.isEmpty());
        if (row.nullCheck && row.nullValueSpin) {
            // The check needs both the flag and a value. A value whose flag is off is still put in
            // the spin box, which stays disabled: -9999 is visible there but not in force.
            const bool enabled = mapping.auxNullEnabled && mapping.auxNullValue.has_value();
            setChecked(row.nullCheck, enabled);
            if (mapping.auxNullValue)
                blocked(row.nullValueSpin, [&](QDoubleSpinBox* s) { s->setValue(*mapping.auxNullValue); });
            row.nullValueSpin->setEnabled(enabled);
        }
    }
    // setAuxiliaryRowCount() made the same three calls, but before the columns were selected, so
    // they are repeated now that the rows are filled.
    refreshAuxiliaryPickers();
    updateAuxiliaryButtons();
    updateAuxiliaryVisibility();
    if (auxiliaryPanel) {
        for (const AuxiliaryRow& row : std::as_const(m_auxiliaryRows)) {
            if (!selectedColumnName(row.columnCombo).trimmed().isEmpty()) {
                auxiliaryPanel->setExpanded(true);
                break;
            }
        }
    }

    // One component row per id (else field name, else "TEM"); a later mapping of a key wins.
    QStringList keys;
    // Runs parallel to keys: the entry at a given position belongs to the key at that position.
    QList<const Mapping*> groups;
    for (const Mapping& mapping : resolved.columnMappings) {
        if (mapping.role != ImportRole::TemComponent)
            continue;
        QString key = mapping.temComponentId.trimmed();
        if (key.isEmpty())
            key = mapping.fieldName.trimmed();
        if (key.isEmpty())
            key = QStringLiteral("TEM");
        const int at = int(keys.indexOf(key));
        if (at >= 0) {
            // The later mapping takes over the place of the first. Ids X, Z, X give two rows, X
            // and Z, with X described by the third mapping.
            groups[at] = &mapping;
        } else {
            keys.append(key);
            groups.append(&mapping);
        }
    }
    // Rows are removed from the end and then added until the counts match, so existing rows are
    // reused and refilled below.
    while (m_temComponentRows.size() > groups.size())
        removeTemComponentRow(int(m_temComponentRows.size()) - 1);
    while (m_temComponentRows.size() < groups.size()) {
        const qsizetype before = m_temComponentRows.size();
        addTemComponentRow();
        // If no row was added, the count would never reach its target and the loop would not end.
        if (m_temComponentRows.size() == before)
            break;
    }
    // Unlike the two panels above, this one is also collapsed when there is nothing to show.
    if (temComponentsPanel)
        temComponentsPanel->setExpanded(!m_temComponentRows.isEmpty());
    for (int i = 0; i < m_temComponentRows.size() && i < groups.size(); ++i) {
        // A reference, because the time lists are stored in the row itself. It stays valid as the
        // list no longer changes size in this loop.
        TemComponentRow& row = m_temComponentRows[i];
        const Mapping& mapping = *groups.at(i);
        blocked(row.startCombo, [&](QComboBox* c) { selectColumnByIndex(c, mapping.column); });
        // The last channel is not selected here. It is left on the combo as a pending column, in
        // place before refreshComponentPickers() runs below.
        row.endCombo->setProperty(kPendingColumn, mapping.temLastChannelColumn);
        setText(row.idEdit, mapping.temComponentId);
        row.idEdit->setProperty(kUserEdited, !mapping.temComponentId.trimmed().isEmpty());
        setText(row.factorEdit, formatScaleValue(mapping.temFactor));
        row.invertButton->setText(tr("Invert"));
        blocked(row.signalCombo, [&](QComboBox* c) {
            // A signal type the combo does not know falls to entry 0.
            const int index = c->findData(normalizeTemSignalType(mapping.temSignalType));
            c->setCurrentIndex(index >= 0 ? index : 0);
        });
        blocked(row.unitsCombo, [&](QComboBox* c) {
            // MatchFixedString ignores case, so units that differ only in case select the listed
            // entry. Units that are not listed are kept as edit text instead of being lost.
            const int index = c->findText(mapping.temUnits.trimmed(), Qt::MatchFixedString);
            if (index >= 0)
                c->setCurrentIndex(index);
            else
                c->setEditText(mapping.temUnits.trimmed());
        });
        // The channel times have no control of their own in this loop, so the row carries them.
        row.timesMs = mapping.temTimesMs;
        row.startTimesMs = mapping.temStartTimesMs;
        row.endTimesMs = mapping.temEndTimesMs;
    }
    refreshComponentPickers();
    updateComponentButtons();
    updateComponentRowsState();
}

// The controls can show one definition: the one under the empty key or, failing that, the first in
// the set. The whole set is kept aside when it holds more than that default. {"" } is only shown;
// {"", "L10"} shows "" and keeps both; {"L10"} alone is shown and kept. A null or empty set shows
// a default-built definition.
void ImportDialog::applyStationDefinitions(std::shared_ptr<const core::StationDefinitionSet> definitions)
{
    // Cleared first, so a set kept from an earlier call does not survive one that has no per-line
    // definitions.
    m_perLineStationDefinitions.reset();
    core::StationDefinition shown;
    if (definitions && definitions->contains(QString())) {
        shown = definitions->value(QString());
        if (definitions->size() > 1)
            m_perLineStationDefinitions = definitions;
    } else if (definitions && !definitions->isEmpty()) {
        m_perLineStationDefinitions = definitions;
        shown = definitions->first();
    }
    if (stationOptionBoxes.size() == 5) {
        // The order must match the order of the five option boxes. Column mode is not among them,
        // so for that mode all five are given false.
        const qint32 modes[5] = {core::StationDefinition::ModeEasting, core::StationDefinition::ModeNorthing,
                                 core::StationDefinition::ModeAuto, core::StationDefinition::ModeCustom,
                                 core::StationDefinition::ModeAlongLineDistance};
        for (int i = 0; i < 5; ++i)
            setChecked(stationOptionBoxes.at(i), shown.mode == modes[i]);
        stationStartInput->setValue(shown.startStation);
        const std::pair<QDoubleSpinBox*, double> values[] = {{stationOriginEastSpin, shown.originEast},
                                                             {stationOriginNorthSpin, shown.originNorth},
                                                             {stationAzimuthSpin, shown.azimuthDegrees},
                                                             {stationLocalEastSpin, shown.localEast},
                                                             {stationLocalNorthSpin, shown.localNorth}};
        for (const auto& [spin, value] : values)
            blocked(spin, [value](QDoubleSpinBox* s) { s->setValue(value); });
    }
    updateStationControls();
}

// A negative count is treated as 0. Rows go from the end, so the remaining ones keep their order
// and content; the loop relies on each removal shortening the list.
void ImportDialog::setAuxiliaryRowCount(int count)
{
    count = std::max(count, 0);
    while (m_auxiliaryRows.size() > count)
        removeAuxiliaryRow(int(m_auxiliaryRows.size()) - 1);
    while (m_auxiliaryRows.size() < count) {
        AuxiliaryRow row = buildAuxiliaryRow();
        // A row without a widget cannot be shown or later removed by its widget, so growth stops
        // here and the list may stay shorter than asked. Callers must check its size.
        if (!row.widget)
            break;
        m_auxiliaryRows.append(row);
    }
    refreshAuxiliaryPickers();
    updateAuxiliaryButtons();
    updateAuxiliaryVisibility();
}

// Checks the index, then passes the row's widget to the overload that does the removal. An index
// outside the list is ignored.
void ImportDialog::removeAuxiliaryRow(int index)
{
    if (index < 0 || index >= m_auxiliaryRows.size())
        return;
    removeAuxiliaryRow(m_auxiliaryRows.at(index).widget);
}

// The same arrangement for component rows: the range is checked here, and the removal is left to
// the widget overload.
void ImportDialog::removeTemComponentRow(int index)
{
    if (index < 0 || index >= m_temComponentRows.size())
        return;
    removeTemComponentRow(m_temComponentRows.at(index).widget);
}

}  // namespace ui
