/*
 * Collects and checks the settings for exporting CDI section views: cell sizes, registration
 * offsets, DOI handling, selected lines and an output folder or ZIP file. The widgets hold the
 * working state, and validateInputs is the single place that turns them into a
 * CdiPlanExportOptions. Edits that can affect validity or the DOI controls lead to
 * handleInputChanged, which refreshes the labels, the OK button and the status text; accept and
 * execOptions validate again. m_confirmedPath carries a file replacement answer and is cleared
 * when the output changes. Call setDefaults before restoreState, because it overwrites the fields
 * and sets the DOI availability that restoreState relies on.
 */
#include "export/ui/ExportCdiPlanDialog.h"
#include "export/ui/ExportForm.h"

#include "export/ui/ReplaceFileQuestion.h"

#include "core/Paths.h"
#include "settings/AppSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

namespace {

// Appends the suffix unless it is already there in any letter case: "out" becomes "out.zip",
// "Out.ZIP" stays as it is, and "plan.tif" becomes "plan.tif.zip". An empty path would become
// ".zip", so callers test for empty first.
QString ensureZipSuffix(const QString& path)
{
    return path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) ? path : path + QStringLiteral(".zip");
}

// Undoes ensureZipSuffix by cutting the four characters of the suffix, so "jobs/Out.ZIP" gives
// "jobs/Out". Paths without the suffix come back unchanged.
QString stripZipSuffix(const QString& path)
{
    return path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) ? path.left(path.size() - 4) : path;
}

QDoubleSpinBox* makeSpin(QWidget* parent, const char* name, double lo, double hi)
{
    auto* spin = new QDoubleSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(lo, hi);
    // Three decimals are needed for the smallest cell size, 0.001; at the Qt default of two it
    // would round to zero.
    spin->setDecimals(3);
    spin->setSingleStep(1.0);
    return spin;
}

}  // namespace

// Builds the widgets first, connects them next and loads the stored values last, so handlers
// triggered by a change never meet a widget that has not been created.
ExportCdiPlanDialog::ExportCdiPlanDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Export CDI Section Views"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    QFormLayout* form = makeExportForm();

    m_horizontal = makeSpin(this, "cdiPlanHorizontalCellSize", 0.001, 1000000.0);
    m_vertical = makeSpin(this, "cdiPlanVerticalCellSize", 0.001, 1000000.0);
    m_eastingOffset = makeSpin(this, "cdiPlanEastingOffset", -10000000.0, 10000000.0);
    m_northingOffset = makeSpin(this, "cdiPlanNorthingOffset", -10000000.0, 10000000.0);
    for (QDoubleSpinBox* offset : {m_eastingOffset, m_northingOffset}) {
        offset->setSuffix(tr(" m"));
        offset->setValue(0.0);
        offset->setToolTip(tr("Shifts the exported TIFF registration; project coordinates are unchanged."));
    }
    m_orientation = new QComboBox(this);
    m_orientation->setObjectName(QStringLiteral("cdiPlanLegendOrientation"));
    m_orientation->addItems({tr("Vertical"), tr("Horizontal")});
    m_useDoi = new QCheckBox(tr("Use DOI cutout (mask values below DOI when available)"), this);
    m_useDoi->setObjectName(QStringLiteral("cdiPlanUseDoi"));
    m_belowDoi = new QComboBox(this);
    m_belowDoi->setObjectName(QStringLiteral("cdiPlanBelowDoi"));
    // The item data, not the row, is the mode written to belowDoiMode, so reordering the entries
    // keeps stored states readable.
    m_belowDoi->addItem(tr("Fade colours"), 0);
    m_belowDoi->addItem(tr("Transparent / no-data"), 1);
    m_packageZip = new QCheckBox(tr("Package output as ZIP"), this);
    m_packageZip->setObjectName(QStringLiteral("cdiPlanPackageZip"));
    m_output = new QLineEdit(this);
    m_output->setObjectName(QStringLiteral("cdiPlanOutputPath"));
    m_output->setPlaceholderText(tr("Choose output file"));
    auto* browse = new QPushButton(tr("Browse…"), this);
    auto* outputRow = new QHBoxLayout;
    outputRow->setContentsMargins(0, 0, 0, 0);
    outputRow->setSpacing(6);
    outputRow->addWidget(m_output, 1);
    outputRow->addWidget(browse);
    m_outputLabel = new QLabel(tr("Output folder"), this);

    form->addRow(tr("Horizontal cell size"), m_horizontal);
    form->addRow(tr("Vertical cell size"), m_vertical);
    form->addRow(tr("Easting offset (+ east)"), m_eastingOffset);
    form->addRow(tr("Northing offset (+ north)"), m_northingOffset);
    form->addRow(tr("Legend orientation"), m_orientation);
    form->addRow(tr("DOI"), m_useDoi);
    form->addRow(tr("GeoTIFF below DOI"), m_belowDoi);
    form->addRow(tr("Packaging"), m_packageZip);
    form->addRow(m_outputLabel, outputRow);
    layout->addLayout(form);

    auto* note = new QLabel(tr("Only selected lines matching the current filters are exported. Hidden selections are "
                               "retained when filters change."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_lines = new LineSelectionWidget(this);
    m_lines->setObjectName(QStringLiteral("cdiPlanLineSelection"));
    layout->addWidget(m_lines, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("cdiPlanStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    resize(800, 700);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &ExportCdiPlanDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ExportCdiPlanDialog::reject);
    connect(browse, &QPushButton::clicked, this, &ExportCdiPlanDialog::handleBrowse);
    // The two offset boxes are left unconnected because no offset value can make the input
    // invalid; validateInputs reads them when the options are built.
    for (QDoubleSpinBox* spin : {m_horizontal, m_vertical})
        connect(spin, &QDoubleSpinBox::valueChanged, this, &ExportCdiPlanDialog::handleInputChanged);
    for (QComboBox* combo : {m_orientation, m_belowDoi})
        connect(combo, &QComboBox::currentIndexChanged, this, &ExportCdiPlanDialog::handleInputChanged);
    connect(m_useDoi, &QCheckBox::toggled, this, &ExportCdiPlanDialog::handleInputChanged);
    connect(m_output, &QLineEdit::textChanged, this, &ExportCdiPlanDialog::handleInputChanged);
    connect(m_lines, &LineSelectionWidget::selectionChanged, this, &ExportCdiPlanDialog::handleInputChanged);
    // Packaging has its own handler, which must rewrite the path before handleInputChanged records
    // the new packaging mode. Connecting the box straight to handleInputChanged as well could make
    // the conversion be skipped.
    connect(m_packageZip, &QCheckBox::toggled, this, &ExportCdiPlanDialog::handlePackagingToggled);

    applyStoredValues();
    handleInputChanged();
}

void ExportCdiPlanDialog::setLines(const QList<LineSelectionEntry>& lines, const QStringList& preselected)
{
    m_lines->setLines(lines, preselected);
    handleInputChanged();
}

// Stores the defaults and immediately overwrites the fields with them, except the two offsets,
// which keep their current values. A cell size that is NaN, infinite, zero or negative is replaced
// by 1.0.
void ExportCdiPlanDialog::setDefaults(double horizontal, double vertical, const QString& outputPath, bool packaging,
                                      bool doiAvailable, bool doiCutout)
{
    m_defaultHorizontal = std::isfinite(horizontal) && horizontal > 0.0 ? horizontal : 1.0;
    m_defaultVertical = std::isfinite(vertical) && vertical > 0.0 ? vertical : 1.0;
    m_defaultOutput = outputPath;
    m_defaultPackaging = packaging;
    m_doiAvailable = doiAvailable;
    m_defaultDoi = doiCutout;
    applyStoredValues();
    handleInputChanged();
}

// Puts a captured state back into the widgets. Selected line ids are not applied here; a
// preselection goes in through setLines.
void ExportCdiPlanDialog::restoreState(const CdiPlanDialogState& state)
{
    const CdiPlanExportOptions& o = state.options;
    m_horizontal->setValue(o.horizontalCellSize);
    m_vertical->setValue(o.verticalCellSize);
    m_eastingOffset->setValue(o.eastingOffset);
    m_northingOffset->setValue(o.northingOffset);
    m_orientation->setCurrentIndex(o.legendOrientation == 1 ? 1 : 0);
    // A stored cutout choice is honoured only while a DOI channel is available; otherwise the box
    // stays clear.
    m_useDoi->setChecked(m_doiAvailable && o.useDoiCutout);
    // findData returns -1 for an unknown mode, and the current choice is then kept.
    const int below = m_belowDoi->findData(o.belowDoiMode);
    if (below >= 0)
        m_belowDoi->setCurrentIndex(below);
    m_packageZip->setChecked(o.packageZip);
    // The path must be set after the packaging box, whose toggle rewrites the text. In the other
    // order, switching from ZIP to folder output would cut a stored folder named "run.zip" to
    // "run".
    m_output->setText(o.outputPath);
    m_lines->setFilterState(state.filter);
    dropConfirmation();
    handleInputChanged();
}

// Runs the dialog modally and returns the options, or nullopt if it is cancelled. The options are
// read from the widgets again after exec, since accept discards the set it built for its own
// checks.
std::optional<CdiPlanExportOptions> ExportCdiPlanDialog::execOptions()
{
    handleInputChanged();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    CdiPlanExportOptions options;
    if (!validateInputs(nullptr, &options))
        return std::nullopt;
    return options;
}

CdiPlanDialogState ExportCdiPlanDialog::captureState(const CdiPlanExportOptions& options) const
{
    // Takes the ids from allSelectedLineIds rather than options.lineIds, which holds the selection
    // that validateInputs got from selectedLineIds under the current filters.
    return {options, m_lines->allSelectedLineIds(), m_lines->filterState()};
}

// Checks the fields in order and stops at the first problem. Both pointers may be null. On failure
// the message is set and options is left untouched; on success the message is cleared and options
// is filled completely.
bool ExportCdiPlanDialog::validateInputs(QString* message, CdiPlanExportOptions* options) const
{
    const auto fail = [message](const QString& text) {
        if (message)
            *message = text;
        return false;
    };
    if (!m_horizontal || !m_vertical || !m_eastingOffset || !m_northingOffset || !m_orientation || !m_useDoi
        || !m_belowDoi || !m_packageZip || !m_output || !m_lines)
        return fail(tr("Dialog not initialised."));
    const QStringList ids = m_lines->selectedLineIds();
    if (ids.isEmpty())
        return fail(tr("Select at least one line matching the current filters."));
    const double horizontal = m_horizontal->value();
    const double vertical = m_vertical->value();
    if (!std::isfinite(horizontal) || !(horizontal > 0.0))
        return fail(tr("Horizontal cell size must be greater than zero."));
    if (!std::isfinite(vertical) || !(vertical > 0.0))
        return fail(tr("Vertical cell size must be greater than zero."));
    const bool packaging = m_packageZip->isChecked();
    QString path = m_output->text().trimmed();
    if (path.isEmpty())
        return fail(packaging ? tr("Select an output ZIP file.") : tr("Select an output folder."));
    if (packaging) {
        // Only the returned path gains the suffix; the text field keeps what was typed. "out" in
        // the field is therefore exported as "out.zip".
        path = ensureZipSuffix(path);
    } else {
        // A folder that does not exist yet is accepted; only an existing path that is not a folder
        // is refused.
        const QFileInfo info(path);
        if (info.exists() && !info.isDir())
            return fail(tr("Output path must be a folder."));
    }
    if (options) {
        options->horizontalCellSize = horizontal;
        options->verticalCellSize = vertical;
        options->eastingOffset = m_eastingOffset->value();
        options->northingOffset = m_northingOffset->value();
        options->lineIds = ids;
        options->legendOrientation = m_orientation->currentIndex() == 1 ? 1 : 0;
        // A disabled DOI box counts as off. belowDoiMode is still filled in that case, so readers
        // should look at useDoiCutout first.
        options->useDoiCutout = m_useDoi->isEnabled() && m_useDoi->isChecked();
        const QVariant below = m_belowDoi->currentData();
        options->belowDoiMode = below.isValid() ? below.toInt() : 0;
        options->packageZip = packaging;
        options->outputPath = path;
    }
    if (message)
        message->clear();
    return true;
}

// Brings everything that depends on the inputs up to date, and may be called at any time, as it
// changes none of the entered values.
void ExportCdiPlanDialog::handleInputChanged()
{
    // m_buttons is the last member widget to be built, so once it is set the others used below
    // exist too.
    if (!m_buttons)
        return;
    updateOutputLabels();
    CdiPlanExportOptions scratch;
    QString message;
    const bool valid = validateInputs(&message, &scratch);
    const QString current = core::resolvedAbsolutePath(m_output->text().trimmed());
    // An earlier replacement answer holds for one path only. Resolved paths are compared, so a
    // different spelling of the same location need not discard it.
    if (current.isEmpty() || (!m_confirmedPath.isEmpty() && !core::samePath(m_confirmedPath, current)))
        dropConfirmation();
    // Recorded on each refresh so that handlePackagingToggled can tell whether the text still
    // belongs to the other mode.
    m_lastPackaging = m_packageZip->isChecked();
    m_belowDoi->setEnabled(m_useDoi->isEnabled() && m_useDoi->isChecked());
    if (QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok))
        ok->setEnabled(valid);
    showValidationMessage(message);
}

// Keeps the path in step with the packaging mode. With "jobs/plan" in the field, ticking the box
// gives "jobs/plan.zip" and clearing it gives "jobs/plan" again. An empty field takes the default
// output, converted in the same way.
void ExportCdiPlanDialog::handlePackagingToggled(bool checked)
{
    const QString text = m_output->text().trimmed();
    const auto convert = [checked](const QString& path) { return checked ? ensureZipSuffix(path) : stripZipSuffix(path); };
    if (text.isEmpty()) {
        const QString fallback = m_defaultOutput.trimmed();
        {
            // Blocks textChanged so that the refresh runs once, at the end, when path and mode
            // agree.
            const QSignalBlocker block(m_output);
            // An empty default stays empty; converting it would put a bare ".zip" in the field.
            m_output->setText(fallback.isEmpty() ? fallback : convert(fallback));
        }
        dropConfirmation();
    } else if (checked != m_lastPackaging) {
        {
            const QSignalBlocker block(m_output);
            m_output->setText(convert(text));
        }
        dropConfirmation();
    }
    handleInputChanged();
}

// Starts from the typed path, then the default output, then the startup project path, whichever is
// first found non-empty. Cancelling the file dialog changes nothing.
void ExportCdiPlanDialog::handleBrowse()
{
    QString start = m_output->text().trimmed();
    if (start.isEmpty())
        start = m_defaultOutput;
    if (start.isEmpty())
        start = settings::AppSettings::instance().startupProjectPath().trimmed();
    QString chosen;
    // The system's overwrite prompt is turned off because accept asks about replacement itself,
    // which also covers typed paths; otherwise the user could be asked twice.
    if (m_packageZip->isChecked())
        chosen = QFileDialog::getSaveFileName(this, tr("Select Output ZIP"), start,
                                              tr("ZIP archive (*.zip);;All Files (*.*)"), nullptr,
                                              QFileDialog::DontConfirmOverwrite);
    else
        chosen = QFileDialog::getExistingDirectory(this, tr("Select Output Folder"), start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    m_output->setText(chosen);
    // Needed even though setText triggers a refresh: picking the same path again emits no
    // textChanged, and the old answer would survive.
    dropConfirmation();
    handleInputChanged();
}

// Closes the dialog only when the inputs are valid and, for a ZIP, replacement is not declined.
// The check uses options.outputPath, with its suffix, so it concerns the file that will be written
// and not the raw text.
void ExportCdiPlanDialog::accept()
{
    QString message;
    CdiPlanExportOptions options;
    if (!validateInputs(&message, &options)) {
        showValidationMessage(message);
        return;
    }
    // A folder output is never confirmed: the export writes into it.
    if (options.packageZip
        && !confirmFileReplacement(this, core::resolvedAbsolutePath(options.outputPath), &m_confirmedPath))
        return;
    QDialog::accept();
}

// Loads the defaults with signals blocked, so no handler sees a half-filled form or converts the
// default path. Callers must run handleInputChanged afterwards to refresh the OK button, the
// status text and the below-DOI box, which is disabled here until then.
void ExportCdiPlanDialog::applyStoredValues()
{
    {
        const QSignalBlocker b1(m_horizontal);
        const QSignalBlocker b2(m_vertical);
        const QSignalBlocker b3(m_orientation);
        const QSignalBlocker b4(m_useDoi);
        const QSignalBlocker b5(m_belowDoi);
        const QSignalBlocker b6(m_packageZip);
        const QSignalBlocker b7(m_output);
        m_horizontal->setValue(m_defaultHorizontal);
        m_vertical->setValue(m_defaultVertical);
        m_orientation->setCurrentIndex(m_defaultOrientation == 1 ? 1 : 0);
        m_useDoi->setEnabled(m_doiAvailable);
        m_useDoi->setChecked(m_doiAvailable && m_defaultDoi);
        m_useDoi->setToolTip(m_doiAvailable ? QString()
                                            : tr("No DOI auxiliary channel is currently configured in the Auxiliary table."));
        m_belowDoi->setCurrentIndex(0);
        m_belowDoi->setEnabled(false);
        m_belowDoi->setToolTip(tr("Controls how values below the DOI are represented in GeoTIFF image export."));
        m_packageZip->setChecked(m_defaultPackaging);
        m_output->setText(m_defaultOutput);
    }
    updateOutputLabels();
    dropConfirmation();
    // Set by hand because the blocked toggle did not run its handler; a stale value could make the
    // next toggle skip or misapply the suffix change.
    m_lastPackaging = m_defaultPackaging;
}

void ExportCdiPlanDialog::updateOutputLabels()
{
    const bool packaging = m_packageZip->isChecked();
    m_outputLabel->setText(packaging ? tr("Output ZIP file") : tr("Output folder"));
    m_output->setPlaceholderText(packaging ? tr("Choose output ZIP file") : tr("Choose output folder"));
}

void ExportCdiPlanDialog::showValidationMessage(const QString& message)
{
    m_status->setText(message);
    // Hides the label when there is nothing to report, so it takes up no room in the layout.
    m_status->setVisible(!message.trimmed().isEmpty());
}

// An empty m_confirmedPath means that no replacement has been agreed.
void ExportCdiPlanDialog::dropConfirmation()
{
    m_confirmedPath.clear();
}

}  // namespace ui
