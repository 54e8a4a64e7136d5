/*
 * Gathers the settings of a section grid export and returns them as a checked request. setDefaults
 * stores the starting values and resetToDefaults writes them to the widgets under blocked signals.
 * handleInputChanged then decides from the chosen format which options apply, validates and
 * switches the OK button. Since the options depend on one another, it has to run after any change
 * made with signals blocked. execForRequest shows the dialog and reads the result through the same
 * validate that guards accept.
 */
#include "export/ui/ExportSectionGridsDialog.h"
#include "export/ui/ExportForm.h"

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

// Zero, negative values, NaN and infinity all give 1.0, so the cell size boxes never start from an
// unusable default.
double positiveOrOne(double value)
{
    return value > 0.0 && std::isfinite(value) ? value : 1.0;
}

}  // namespace

// resetToDefaults leaves the below-DOI box disabled and sends no signals, so handleInputChanged
// has to run last to set the enabled states for the chosen format.
ExportSectionGridsDialog::ExportSectionGridsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Export Sections"));
    setModal(true);
    buildUi();
    resetToDefaults();
    handleInputChanged();
}

void ExportSectionGridsDialog::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    QFormLayout* form = makeExportForm();

    // The lower limit of 0.001 is the smallest step three decimals can show, so a cell size of
    // zero cannot be entered.
    const auto cellBox = [this](const char* name) {
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QLatin1String(name));
        box->setRange(0.001, 1000000.0);
        box->setDecimals(3);
        box->setSingleStep(1.0);
        return box;
    };
    m_horizontalBox = cellBox("sectionGridHorizontalCell");
    m_verticalBox = cellBox("sectionGridVerticalCell");
    form->addRow(tr("Horizontal cell size"), m_horizontalBox);
    form->addRow(tr("Vertical cell size"), m_verticalBox);

    m_formatBox = new QComboBox(this);
    m_formatBox->setObjectName(QStringLiteral("sectionGridFormat"));
    // currentFormat casts the row number to Format, so the order of these items must match the
    // enum.
    m_formatBox->addItems({tr("ERMapper grid (*.ers)"), tr("Geosoft grid (*.grd)"), tr("GeoTIFF (*.tif)"),
                           tr("CSV (*.csv)")});
    form->addRow(tr("Format"), m_formatBox);
    m_inputType = new QLabel(this);
    m_inputType->setObjectName(QStringLiteral("sectionGridInputType"));
    form->addRow(tr("Input data type"), m_inputType);
    m_outputType = new QComboBox(this);
    m_outputType->setObjectName(QStringLiteral("sectionGridOutputType"));
    const QStringList types{tr("Resistivity"), tr("Log Resistivity"), tr("Conductivity"), tr("Log Conductivity")};
    // The index is stored as item data and serves as the data type code: 0 is Resistivity, 3 is
    // Log Conductivity. resetToDefaults uses the same codes for the input type label.
    for (int i = 0; i < types.size(); ++i)
        m_outputType->addItem(types[i], i);
    form->addRow(tr("Output data type"), m_outputType);
    m_gcps = new QCheckBox(tr("Write section georeference control points (GCPs)"), this);
    m_gcps->setObjectName(QStringLiteral("sectionGridGcps"));
    form->addRow(tr("GeoTIFF georeference"), m_gcps);
    m_singleCsv = new QCheckBox(tr("Output a single file"), this);
    m_singleCsv->setObjectName(QStringLiteral("sectionGridSingleCsv"));
    form->addRow(tr("CSV output"), m_singleCsv);
    m_localStation = new QCheckBox(tr("Use local station"), this);
    m_localStation->setObjectName(QStringLiteral("useLocalStationCheck"));
    form->addRow(QString(), m_localStation);
    m_doi = new QCheckBox(tr("Use DOI cutout (mask values below DOI when available)"), this);
    m_doi->setObjectName(QStringLiteral("sectionGridUseDoi"));
    form->addRow(tr("DOI"), m_doi);
    m_belowDoi = new QComboBox(this);
    m_belowDoi->setObjectName(QStringLiteral("sectionGridBelowDoi"));
    m_belowDoi->addItem(tr("Fade colours"), int(FadeColours));
    m_belowDoi->addItem(tr("Transparent / no-data"), int(TransparentNoData));
    form->addRow(tr("GeoTIFF below DOI"), m_belowDoi);
    m_folderBox = new QLineEdit(this);
    m_folderBox->setObjectName(QStringLiteral("sectionGridOutputFolder"));
    m_folderBox->setPlaceholderText(tr("Choose output folder"));
    auto* browse = new QPushButton(tr("Browse…"), this);
    browse->setObjectName(QStringLiteral("sectionGridBrowse"));
    auto* folderRow = new QHBoxLayout;
    folderRow->setContentsMargins(0, 0, 0, 0);
    folderRow->setSpacing(6);
    folderRow->addWidget(m_folderBox, 1);
    folderRow->addWidget(browse);
    form->addRow(tr("Output folder"), folderRow);
    layout->addLayout(form);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("sectionGridStatus"));
    m_status->setWordWrap(true);
    m_status->setVisible(false);
    layout->addWidget(m_status);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &ExportSectionGridsDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &ExportSectionGridsDialog::reject);
    connect(browse, &QPushButton::clicked, this, &ExportSectionGridsDialog::handleBrowse);

    // One handler serves all inputs. It is connected after the widgets are complete, so filling
    // the boxes above does not run it too early.
    const auto changed = [this] { handleInputChanged(); };
    connect(m_horizontalBox, &QDoubleSpinBox::valueChanged, this, changed);
    connect(m_verticalBox, &QDoubleSpinBox::valueChanged, this, changed);
    for (QComboBox* box : {m_formatBox, m_outputType, m_belowDoi})
        connect(box, &QComboBox::currentIndexChanged, this, changed);
    for (QCheckBox* box : {m_gcps, m_singleCsv, m_localStation, m_doi})
        connect(box, &QCheckBox::stateChanged, this, changed);
    connect(m_folderBox, &QLineEdit::textChanged, this, changed);
}

void ExportSectionGridsDialog::setDefaults(double horizontal, double vertical, const QString& outputFolder,
                                           int format, int inputDataType, int outputDataType, bool doiAvailable,
                                           bool doiByDefault)
{
    m_horizontal = positiveOrOne(horizontal);
    m_vertical = positiveOrOne(vertical);
    m_folder = outputFolder;
    m_format = format;
    m_inputDataType = inputDataType;
    m_outputDataType = outputDataType;
    // GeoTIFF output follows the section display setting instead of the caller's output type. The
    // setting is read here once, so a later change takes effect with the next setDefaults call. A
    // value outside 0 to 3 becomes 1, Log Resistivity.
    const int display = int(settings::AppSettings::instance().sectionGroup().displayDataType);
    m_geoTiffDataType = display >= 0 && display <= 3 ? display : 1;
    m_doiAvailable = doiAvailable;
    m_doiByDefault = doiByDefault;
    resetToDefaults();
    handleInputChanged();
}

// Clears the tick whenever availability is set, even if it stays true. setChecked sends no signal
// when the box was already clear, hence the explicit refresh.
void ExportSectionGridsDialog::setLocalStationAvailable(bool available)
{
    m_localStationAvailable = available;
    m_localStation->setChecked(false);
    handleInputChanged();
}

// m_localStation is left out here; setLocalStationAvailable is what clears it.
void ExportSectionGridsDialog::resetToDefaults()
{
    const QSignalBlocker b1(m_horizontalBox), b2(m_verticalBox), b3(m_formatBox), b4(m_outputType), b5(m_gcps),
        b6(m_singleCsv), b7(m_doi), b8(m_belowDoi), b9(m_folderBox);
    m_horizontalBox->setValue(m_horizontal);
    m_verticalBox->setValue(m_vertical);
    // A stored format outside 1 to 3 selects row 0, the ERMapper grid.
    m_formatBox->setCurrentIndex(m_format >= 1 && m_format <= 3 ? m_format : 0);
    // Any code other than 0, 1 and 3 is shown as Conductivity.
    switch (m_inputDataType) {
    case 0: m_inputType->setText(tr("Resistivity")); break;
    case 1: m_inputType->setText(tr("Log Resistivity")); break;
    case 3: m_inputType->setText(tr("Log Conductivity")); break;
    default: m_inputType->setText(tr("Conductivity")); break;
    }
    // findData gives -1 for an unknown code, in which case the box keeps its current row.
    const int output = m_outputType->findData(m_outputDataType);
    if (output >= 0)
        m_outputType->setCurrentIndex(output);
    m_gcps->setChecked(m_writeGcps);
    m_singleCsv->setChecked(false);
    m_doi->setEnabled(m_doiAvailable);
    m_doi->setChecked(m_doiAvailable && m_doiByDefault);
    m_doi->setToolTip(m_doiAvailable ? QString()
                                     : tr("No DOI auxiliary channel is currently configured in the Auxiliary table."));
    m_belowDoi->setCurrentIndex(0);
    // Disabled only for the moment: handleInputChanged enables it again for GeoTIFF with the DOI
    // cutout ticked.
    m_belowDoi->setEnabled(false);
    m_belowDoi->setToolTip(tr("Controls how values below the DOI are represented in GeoTIFF image export."));
    m_folderBox->setText(m_folder);
}

// Without a selected row the index is -1, which falls back to ErMapper like row 0.
ExportSectionGridsDialog::Format ExportSectionGridsDialog::currentFormat() const
{
    const int row = m_formatBox ? m_formatBox->currentIndex() : 0;
    return row >= 1 && row <= 3 ? Format(row) : ErMapper;
}

void ExportSectionGridsDialog::handleInputChanged()
{
    if (!m_buttons)
        return;
    const Format format = currentFormat();
    // For CSV the box is disabled but keeps its tick, so the choice returns with a grid format.
    // validate ignores the tick while the box is disabled.
    m_localStation->setEnabled(m_localStationAvailable && format != Csv);
    if (m_localStationAvailable)
        m_localStation->setToolTip(format == Csv ? tr("Local station coordinates apply to grid exports, not CSV.")
                                                 : tr("Use the custom station coordinate system for section locations."));
    else
        m_localStation->setToolTip(tr("All exported lines must have a valid custom station definition."));
    m_outputType->setEnabled(format != GeoTiff);
    m_outputType->setToolTip(
        format == GeoTiff
            ? tr("For GeoTIFF export, Output data type is fixed by Settings > Section > Section display data type.")
            : QString());
    // Other formats disable this box without clearing it, so a tick survives a change of format
    // and back. The single-file box below is cleared instead.
    m_gcps->setEnabled(format == GeoTiff);
    m_singleCsv->setEnabled(format == Csv);
    if (format != Csv) {
        // Clearing the box would send stateChanged and enter this method a second time; the
        // blocker prevents that.
        const QSignalBlocker blocker(m_singleCsv);
        m_singleCsv->setChecked(false);
    }
    // Depends on three things at once: the GeoTIFF format, an available DOI channel and a ticked
    // cutout.
    m_belowDoi->setEnabled(format == GeoTiff && m_doi->isEnabled() && m_doi->isChecked());
    // Makes the disabled box show the type that will be written. validate takes m_geoTiffDataType
    // directly and does not rely on this row.
    if (format == GeoTiff) {
        const QSignalBlocker blocker(m_outputType);
        const int row = m_outputType->findData(m_geoTiffDataType);
        if (row >= 0)
            m_outputType->setCurrentIndex(row);
    }
    QString message;
    const bool valid = validate(&message, nullptr);
    if (QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok))
        ok->setEnabled(valid);
    setStatusMessage(valid ? QString() : message);
}

// Reports the first failing check and fills the request only when all pass. Either pointer may be
// null. The folder check looks at the disk, so the same inputs can give another result later.
bool ExportSectionGridsDialog::validate(QString* error, Request* request) const
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!m_horizontalBox || !m_verticalBox || !m_formatBox || !m_outputType || !m_gcps || !m_singleCsv
        || !m_localStation || !m_doi || !m_belowDoi || !m_folderBox)
        return fail(tr("Dialog not initialised."));
    const double horizontal = m_horizontalBox->value();
    const double vertical = m_verticalBox->value();
    if (!(horizontal > 0.0) || !std::isfinite(horizontal))
        return fail(tr("Horizontal cell size must be greater than zero."));
    if (!(vertical > 0.0) || !std::isfinite(vertical))
        return fail(tr("Vertical cell size must be greater than zero."));
    const QString folder = m_folderBox->text().trimmed();
    if (folder.isEmpty())
        return fail(tr("Select an output folder."));
    const QFileInfo info(folder);
    // Only an existing path that is not a folder is refused. A folder that does not exist yet
    // passes, so whoever uses the request cannot assume it is there.
    if (info.exists() && !info.isDir())
        return fail(tr("Output path must be a folder."));
    if (request) {
        const Format format = currentFormat();
        request->horizontalCellSize = horizontal;
        request->verticalCellSize = vertical;
        request->format = format;
        const QVariant data = m_outputType->currentData();
        // Without a selected item the output type falls back to 2, Conductivity.
        request->outputDataType = format == GeoTiff ? m_geoTiffDataType : (data.isValid() ? data.toInt() : 2);
        // The tick is passed on for every format, so it has a meaning only together with the
        // GeoTIFF format.
        request->writeGcps = m_gcps->isChecked();
        request->singleCsvFile = format == Csv && m_singleCsv->isChecked();
        request->useLocalStation = m_localStation->isEnabled() && m_localStation->isChecked();
        request->useDoiCutout = m_doi->isEnabled() && m_doi->isChecked();
        request->belowDoiMode = m_belowDoi->currentData().toInt() == 1 ? TransparentNoData : FadeColours;
        request->outputFolder = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    }
    if (error)
        error->clear();
    return true;
}

// Does not reset the inputs, so a second run shows what the user last left there. The refresh
// before exec checks the folder anew, since the disk may have changed. If the check after
// acceptance fails, the caller gets nullopt as with a cancel.
std::optional<ExportSectionGridsDialog::Request> ExportSectionGridsDialog::execForRequest()
{
    handleInputChanged();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    Request request;
    if (!validate(nullptr, &request))
        return std::nullopt;
    return request;
}

// Starts at the typed folder, else the default one, else the startup project path.
void ExportSectionGridsDialog::handleBrowse()
{
    QString start = m_folderBox->text().trimmed();
    if (start.isEmpty())
        start = m_folder;
    if (start.isEmpty())
        start = settings::AppSettings::instance().startupProjectPath().trimmed();
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Select Output Folder"), start,
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    m_folderBox->setText(chosen);
    // Needed when the chosen folder equals the text already shown: textChanged is not sent then,
    // though the folder may have been created meanwhile.
    handleInputChanged();
}

// Checks again at the moment of acceptance, because the path may have become a file since the last
// input. On failure the message is shown and the dialog stays open.
void ExportSectionGridsDialog::accept()
{
    QString message;
    if (!validate(&message, nullptr)) {
        setStatusMessage(message);
        return;
    }
    QDialog::accept();
}

// The label is hidden for a blank text, so a valid form shows no empty line above the buttons.
void ExportSectionGridsDialog::setStatusMessage(const QString& text)
{
    m_status->setText(text);
    m_status->setVisible(!text.trimmed().isEmpty());
}

}  // namespace ui
