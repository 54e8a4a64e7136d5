/*
 * Collects the settings of a plan grid export and either returns them as one request or runs jobs
 * through a callback while the dialog stays open. resetToDefaults derives a form from the export
 * context and then lays saved settings over it; edits end in handleInputChanged, which refreshes
 * file names, estimate and line count and lets buildRequest decide whether Process is enabled.
 * buildRequest is the common gate for checking and for producing a request, and resolveLines
 * serves it, the labels and the region fit. Bulk changes block signals, so callers refresh the
 * form themselves afterwards.
 */
#include "export/ui/GridExportDialog.h"

#include "core/PerfLog.h"
#include "processing/PlanGridRecords.h"
#include "settings/AppSettings.h"
#include "settings/SettingsIO.h"
#include "ui/common/CoreFieldLabel.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/ItemKeys.h"
#include "ui/common/widgets/LineSelectionWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace ui {

namespace {

// Passed to value() as the fallback, so a box without a usable number fails the positive and
// isfinite tests instead of passing as zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives 4 on a machine with 4 hardware threads and 8 on one with 16. The lower bound of 1 keeps
// the spin box range valid.
int workerThreadCap()
{
    return std::clamp(QThread::idealThreadCount(), 1, 8);
}

// The finite test is needed as well as the comparison, because infinity is greater than zero. NaN
// fails both.
bool positive(double v)
{
    return std::isfinite(v) && v > 0.0;
}

// Rounds towards minus infinity, so a lower edge moves outwards for negative coordinates too: with
// step 25, 1234.5 gives 1225 and -30 gives -50. A step of zero or less, or a non-finite value,
// returns v unchanged.
double gridFloorToStep(double v, double step)
{
    return (step > 0.0 && std::isfinite(v)) ? std::floor(v / step) * step : v;
}

// The counterpart for upper edges: with step 25, 1234.5 gives 1250 and -30 gives -25.
double gridCeilToStep(double v, double step)
{
    return (step > 0.0 && std::isfinite(v)) ? std::ceil(v / step) * step : v;
}

// A default a user reads at a glance: three significant digits.
double roundedDefault(double v)
{
    // Goes through text: 1234.5 becomes "1.23e+03" and then 1230. Both conversions use the C
    // locale, so the user's decimal sign plays no part.
    return QString::number(v, 'g', 3).toDouble();
}

// A rectangle with NaN in its size fails as well, since comparisons with NaN are false. An
// infinite one passes, which is why buildRequest tests the edges separately.
bool positiveArea(const QRectF& r)
{
    return r.isValid() && r.width() > 0.0 && r.height() > 0.0;
}

// Three decimals make 0.001 the finest step. Size boxes are given a minimum of 0, so zero can be
// entered here and is refused later by buildRequest.
FloatInputWidget* makeFloatInput(QWidget* parent, double minimum, double maximum)
{
    auto* input = new FloatInputWidget(parent);
    input->setDecimals(3);
    input->setScientificNotationAllowed(false);
    input->setRange(minimum, maximum);
    return input;
}

// Returns the row widget and hands its layout back through the pointer. Since each row is a
// separate parent, radio buttons in different rows do not clear one another.
QWidget* rowContainer(QWidget* parent, int spacing, QHBoxLayout** layout)
{
    auto* row = new QWidget(parent);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(spacing);
    *layout = box;
    return row;
}

// Accepts a null item and gives an empty string, so callers can pass the result of item(row, 0)
// without a test.
QString channelKey(const QTableWidgetItem* item)
{
    return item ? tableItemKey(item) : QString();
}

}  // namespace

GridExportDialog::GridExportDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Grid Export"));
    setModal(true);
    resize(860, 620);
    buildUi();
    // Defaults are written with signals blocked, so the handler has to be called afterwards to set
    // file names, estimate, status and the Process button.
    resetToDefaults();
    handleInputChanged();
}

void GridExportDialog::buildUi()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(8);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    outer->addLayout(form);

    addOutputRows(form);
    addGriddingRows(form);
    addAreaRows(form);
    addLineSelectionRows(form);
    addChannelsAndButtons(outer);
    // Comes last, so the initial values set while the rows are built do not reach handlers that
    // need the later widgets.
    connectInputs();
}

void GridExportDialog::addOutputRows(QFormLayout* form)
{
    QHBoxLayout* box = nullptr;
    QWidget* row = rowContainer(this, 6, &box);
    outputFolderEdit = new QLineEdit(row);
    outputFolderEdit->setObjectName(QStringLiteral("gridExportOutputFolder"));
    outputFolderEdit->setPlaceholderText(tr("Select export folder"));
    outputFolderEdit->setToolTip(tr("Relative folders are resolved from the project folder."));
    browseButton = new QPushButton(tr("Browse…"), row);
    box->addWidget(outputFolderEdit, 1);
    box->addWidget(browseButton);
    form->addRow(tr("Output folder"), row);

    baseNameEdit = new QLineEdit(this);
    baseNameEdit->setObjectName(QStringLiteral("gridExportBaseName"));
    baseNameEdit->setPlaceholderText(tr("Grid base name (e.g. survey_grid)"));
    form->addRow(tr("Grid base name"), baseNameEdit);

    formatCombo = new QComboBox(this);
    formatCombo->setObjectName(QStringLiteral("gridExportFormat"));
    // The position in this list is the format code used by gridFormatExtension, the request and
    // the saved formatIndex: 0, 1 and 2. Reordering the entries changes the meaning of settings
    // already saved.
    formatCombo->addItems({tr("ERMapper (*.ers)"), tr("netCDF (*.nc)"), tr("Geosoft (*.grd)")});
    form->addRow(tr("Output format"), formatCombo);
}

void GridExportDialog::addGriddingRows(QFormLayout* form)
{
    QHBoxLayout* box = nullptr;
    QWidget* row = rowContainer(this, 12, &box);
    minimumCurvatureRadio = new QRadioButton(tr("Minimum Curvature"), row);
    // Ticked before the signals are connected; the pair is exclusive because both buttons share
    // this row as parent.
    minimumCurvatureRadio->setChecked(true);
    nearestNeighbourRadio = new QRadioButton(tr("Nearest Neighbour"), row);
    nearestNeighbourRadio->setObjectName(QStringLiteral("gridExportNearestNeighbour"));
    box->addWidget(minimumCurvatureRadio);
    box->addWidget(nearestNeighbourRadio);
    box->addStretch();
    form->addRow(tr("Interpolation"), row);

    workerThreadsSpin = new QSpinBox(this);
    workerThreadsSpin->setObjectName(QStringLiteral("gridExportWorkerThreads"));
    // The same cap bounds the range here and in resetToDefaults, and loadSettings clamps a saved
    // count to it.
    workerThreadsSpin->setRange(1, workerThreadCap());
    workerThreadsSpin->setValue(workerThreadCap());
    workerThreadsSpin->setToolTip(tr("Number of concurrent channel workers (capped for stability)."));
    form->addRow(tr("Worker threads"), workerThreadsSpin);

    cellSizeInput = makeFloatInput(this, 0.0, 1000000.0);
    cellSizeInput->setObjectName(QStringLiteral("gridExportCellSize"));
    cellSizeInput->setInputToolTip(tr("Output cell size when directional gridding is disabled. Directional output "
                                      "uses the smaller X or Y spacing."));
    form->addRow(tr("Cell size (non-directional)"), cellSizeInput);

    row = rowContainer(this, 8, &box);
    directionalCheck = new QCheckBox(tr("Enable"), row);
    directionalCheck->setObjectName(QStringLiteral("gridExportDirectionalEnabled"));
    directionalCheck->setToolTip(tr("Grid in azimuth-aligned coordinates and resample to north-up square cells at "
                                    "the smaller X or Y spacing."));
    cellSizeXInput = makeFloatInput(row, 0.0, 1000000.0);
    cellSizeXInput->setObjectName(QStringLiteral("gridExportDirectionalX"));
    cellSizeXInput->setInputToolTip(tr("Cell size perpendicular to the gridding azimuth."));
    cellSizeYInput = makeFloatInput(row, 0.0, 1000000.0);
    cellSizeYInput->setObjectName(QStringLiteral("gridExportDirectionalY"));
    cellSizeYInput->setInputToolTip(tr("Cell size along the gridding azimuth."));
    azimuthInput = makeFloatInput(row, 0.0, 360.0);
    azimuthInput->setObjectName(QStringLiteral("gridExportDirectionalAzimuth"));
    azimuthInput->setLabelText(QStringLiteral("°"));
    azimuthInput->setInputToolTip(tr("Y-axis azimuth, clockwise from north."));
    box->addWidget(directionalCheck);
    box->addWidget(new QLabel(tr("X cell"), row));
    box->addWidget(cellSizeXInput, 1);
    box->addWidget(new QLabel(tr("Y cell"), row));
    box->addWidget(cellSizeYInput, 1);
    box->addWidget(new QLabel(tr("Azimuth"), row));
    box->addWidget(azimuthInput, 1);
    // Agrees with the unticked check box. From here on the toggled handler and the two bulk
    // setters keep these three boxes and the plain cell size box in opposite states.
    cellSizeXInput->setEnabled(false);
    cellSizeYInput->setEnabled(false);
    azimuthInput->setEnabled(false);
    form->addRow(tr("Directional gridding"), row);
}

void GridExportDialog::addAreaRows(QFormLayout* form)
{
    QHBoxLayout* box = nullptr;
    searchRadiusInput = makeFloatInput(this, 0.0, 1000000.0);
    searchRadiusInput->setObjectName(QStringLiteral("gridExportSearchRadius"));
    searchRadiusInput->setInputToolTip(tr("Maximum distance to valid samples and support radius for bridging gaps. "
                                          "The survey footprint has a fixed one-cell outward buffer."));
    form->addRow(tr("Search radius"), searchRadiusInput);

    noDataInput = makeFloatInput(this, -1e12, 1e12);
    noDataInput->setObjectName(QStringLiteral("gridExportNoData"));
    // The same value is set again by resetToDefaults and serves as the fallback when loadSettings
    // reads the box.
    noDataInput->setValue(-99999.0);
    form->addRow(tr("NODATA value"), noDataInput);

    QWidget* row = rowContainer(this, 8, &box);
    exportFilteredCheck = new QCheckBox(tr("Export blockmean-filtered grids"), row);
    exportFilteredCheck->setObjectName(QStringLiteral("gridExportFiltered"));
    blockSpacingInput = makeFloatInput(row, 0.0, 1000000.0);
    blockSpacingInput->setObjectName(QStringLiteral("gridExportBlockSpacing"));
    blockSpacingInput->setMaximumWidth(140);
    blockSpacingInput->setInputToolTip(tr("Block size used for block-mean filtering before gridding. A practical "
                                          "starting point is about 2x the cell size."));
    filterSuffixEdit = new QLineEdit(row);
    filterSuffixEdit->setObjectName(QStringLiteral("gridExportFilterSuffix"));
    filterSuffixEdit->setPlaceholderText(tr("Suffix (optional)"));
    filterSuffixEdit->setToolTip(tr("Optional suffix appended to filtered output filenames. Leave blank to export "
                                    "the filtered grid without adding an extra suffix."));
    filterSuffixEdit->setMaximumWidth(160);
    box->addWidget(exportFilteredCheck);
    box->addWidget(new QLabel(tr("Block:"), row));
    box->addWidget(blockSpacingInput);
    box->addWidget(filterSuffixEdit);
    box->addStretch();
    form->addRow(tr("Filtered output"), row);

    row = rowContainer(this, 8, &box);
    regionXMinInput = makeFloatInput(row, -1e9, 1e9);
    regionXMinInput->setObjectName(QStringLiteral("gridExportRegionXMin"));
    regionXMaxInput = makeFloatInput(row, -1e9, 1e9);
    regionXMaxInput->setObjectName(QStringLiteral("gridExportRegionXMax"));
    regionYMinInput = makeFloatInput(row, -1e9, 1e9);
    regionYMinInput->setObjectName(QStringLiteral("gridExportRegionYMin"));
    regionYMaxInput = makeFloatInput(row, -1e9, 1e9);
    regionYMaxInput->setObjectName(QStringLiteral("gridExportRegionYMax"));
    box->addWidget(new QLabel(QStringLiteral("X:"), row));
    box->addWidget(regionXMinInput);
    box->addWidget(new QLabel(QStringLiteral("to"), row));
    box->addWidget(regionXMaxInput);
    box->addSpacing(8);
    box->addWidget(new QLabel(QStringLiteral("Y:"), row));
    box->addWidget(regionYMinInput);
    box->addWidget(new QLabel(QStringLiteral("to"), row));
    box->addWidget(regionYMaxInput);
    form->addRow(tr("Region (XRange, YRange)"), row);

    projectAreaLabel = new QLabel(this);
    // Filled by updateSummary with the area rounded to whole units, so a user can compare it with
    // the region boxes above.
    projectAreaLabel->setObjectName(QStringLiteral("gridExportProjectArea"));
    projectAreaLabel->setWordWrap(true);
    form->addRow(tr("Region"), projectAreaLabel);
}

void GridExportDialog::addLineSelectionRows(QFormLayout* form)
{
    QHBoxLayout* box = nullptr;
    QWidget* row = rowContainer(this, 8, &box);
    // The three mode buttons share this row, which keeps them exclusive among themselves and
    // independent of the interpolation pair.
    allLinesRadio = new QRadioButton(tr("All"), row);
    allLinesRadio->setObjectName(QStringLiteral("gridExportAllLines"));
    allLinesRadio->setChecked(true);
    selectionLinesRadio = new QRadioButton(tr("Selection"), row);
    selectionLinesRadio->setObjectName(QStringLiteral("gridExportSelectionLines"));
    chooseLinesButton = new QPushButton(tr("Choose..."), row);
    chooseLinesButton->setObjectName(QStringLiteral("gridExportChooseLines"));
    chooseLinesButton->setEnabled(false);
    filteredLinesRadio = new QRadioButton(tr("Filtered"), row);
    filteredLinesRadio->setObjectName(QStringLiteral("gridExportFilteredLines"));
    lineFilterEdit = new QLineEdit(row);
    lineFilterEdit->setObjectName(QStringLiteral("gridExportLineFilter"));
    lineFilterEdit->setPlaceholderText(tr("Regex or wildcard (e.g. TIE_* or .*FLIGHT.*)"));
    lineFilterEdit->setEnabled(false);
    box->addWidget(allLinesRadio);
    box->addWidget(selectionLinesRadio);
    box->addSpacing(8);
    box->addWidget(chooseLinesButton);
    box->addWidget(filteredLinesRadio);
    box->addSpacing(8);
    box->addWidget(lineFilterEdit, 1);
    form->addRow(tr("Line selection"), row);

    linesLabel = new QLabel(this);
    linesLabel->setObjectName(QStringLiteral("gridExportLines"));
    linesLabel->setWordWrap(true);
    form->addRow(tr("Lines"), linesLabel);
}

void GridExportDialog::addChannelsAndButtons(QVBoxLayout* outer)
{
    channelSelection = new ChannelSelectionWidget({tr("Channel"), tr("Expected file"), tr("Status")}, this);
    channelSelection->setSelectedCountFormat(tr("Selected channels: %1"));
    // The table belongs to channelSelection. This class keeps the pointer and writes the expected
    // file into column 1 and the job status into column 2.
    selectedTable = channelSelection->selectedTable();
    selectedTable->horizontalHeader()->setStretchLastSection(false);
    selectedTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The file column takes the spare width, so resizeJobColumns has to fit only columns 0 and 2.
    selectedTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    selectedTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    outer->addWidget(channelSelection, 1);

    estimateLabel = new QLabel(this);
    estimateLabel->setObjectName(QStringLiteral("gridExportEstimate"));
    estimateLabel->setWordWrap(true);
    outer->addWidget(estimateLabel);
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("gridExportStatus"));
    statusLabel->setWordWrap(true);
    // Hidden while empty so it takes no room; setStatusMessage shows it when there is a text.
    statusLabel->setVisible(false);
    outer->addWidget(statusLabel);

    buttonBox = new QDialogButtonBox(this);
    // ActionRole keeps the button box from emitting accepted on a click. handleProcess alone then
    // decides whether the dialog closes or stays open for another run.
    processButton = buttonBox->addButton(tr("Process"), QDialogButtonBox::ActionRole);
    processButton->setObjectName(QStringLiteral("gridExportProcess"));
    buttonBox->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    outer->addWidget(buttonBox);
}

void GridExportDialog::connectInputs()
{
    connect(processButton, &QPushButton::clicked, this, &GridExportDialog::handleProcess);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browseButton, &QPushButton::clicked, this, &GridExportDialog::handleBrowse);
    // The plain cell size has a handler of its own because block spacing and region are derived
    // from it.
    connect(cellSizeInput, &FloatInputWidget::textChanged, this, &GridExportDialog::handleCellSizeChanged);
    // Switches between the two ways to give a cell size, so the boxes that buildRequest ignores in
    // the chosen mode cannot be edited.
    connect(directionalCheck, &QCheckBox::toggled, this, [this](bool on) {
        cellSizeXInput->setEnabled(on);
        cellSizeYInput->setEnabled(on);
        azimuthInput->setEnabled(on);
        cellSizeInput->setEnabled(!on);
        handleInputChanged();
    });
    for (FloatInputWidget* input : {cellSizeXInput, cellSizeYInput, azimuthInput, searchRadiusInput, noDataInput,
                                    blockSpacingInput, regionXMinInput, regionXMaxInput, regionYMinInput,
                                    regionYMaxInput})
        connect(input, &FloatInputWidget::textChanged, this, &GridExportDialog::handleInputChanged);
    connect(exportFilteredCheck, &QCheckBox::toggled, this, &GridExportDialog::handleFilterOptionsChanged);
    for (QLineEdit* edit : {filterSuffixEdit, outputFolderEdit, baseNameEdit})
        connect(edit, &QLineEdit::textChanged, this, &GridExportDialog::handleInputChanged);
    connect(formatCombo, &QComboBox::currentIndexChanged, this, &GridExportDialog::handleFormatChanged);
    connect(minimumCurvatureRadio, &QRadioButton::toggled, this, &GridExportDialog::handleInputChanged);
    connect(nearestNeighbourRadio, &QRadioButton::toggled, this, &GridExportDialog::handleInputChanged);
    connect(workerThreadsSpin, &QSpinBox::valueChanged, this, &GridExportDialog::handleInputChanged);
    connect(channelSelection, &ChannelSelectionWidget::selectionChanged, this, [this] {
        updateOutputNames();
        updateSummary();
        handleInputChanged();
    });
    // A switch unticks one button and ticks another, so the handler runs twice; it only derives
    // state from the current ticks.
    for (QRadioButton* radio : {allLinesRadio, selectionLinesRadio, filteredLinesRadio})
        connect(radio, &QRadioButton::toggled, this, &GridExportDialog::handleLineSelectionModeChanged);
    connect(chooseLinesButton, &QPushButton::clicked, this, &GridExportDialog::handleChooseLines);
    // The region follows the pattern while it is typed. A pattern that is invalid or matches
    // nothing gives empty bounds, and the region then stays as it was.
    connect(lineFilterEdit, &QLineEdit::textChanged, this, [this] {
        fitRegionToSelectedLines();
        handleInputChanged();
    });
}

// Lets handlers and bulk setters return early when they run before buildUi has made the widgets. A
// new input that those methods use without a test of its own belongs in this list.
bool GridExportDialog::widgetsReady() const
{
    return outputFolderEdit && baseNameEdit && formatCombo && workerThreadsSpin && cellSizeInput && directionalCheck
           && cellSizeXInput && cellSizeYInput && azimuthInput && searchRadiusInput && noDataInput
           && exportFilteredCheck && blockSpacingInput && filterSuffixEdit && regionXMinInput && regionXMaxInput
           && regionYMinInput && regionYMaxInput && allLinesRadio && selectionLinesRadio && filteredLinesRadio
           && lineFilterEdit && chooseLinesButton && channelSelection && selectedTable && buttonBox;
}

// The store is borrowed and must outlive the dialog's use of it; null selects the application's
// own settings. Call this before setExportContext, which turns saving on or off according to the
// prefix.
void GridExportDialog::setSettingsStore(settings::SettingsIO* store, int scope, const QString& prefix)
{
    settingsStore = store;
    settingsScope = scope;
    settingsPrefix = prefix.trimmed();
}

// Takes the data the defaults are derived from and rebuilds the form. What the user had entered is
// replaced by defaults and saved settings.
void GridExportDialog::setExportContext(const QString& outputPath, const QStringList& names,
                                        const QHash<QString, int>& categories, const QRectF& area,
                                        const std::optional<QRectF>&, double stationSpacing, double cellSizeEstimate,
                                        const QList<processing::LineCatalogEntry>& catalog)
{
    defaultOutputPath = outputPath;
    channelNames = names;
    channelCategories = categories;
    projectArea = area;
    lineCatalog = catalog;
    // Negative and non-finite spacings become 0, which resetToDefaults reads as unknown and passes
    // over.
    m_stationSpacing = (std::isfinite(stationSpacing) && stationSpacing >= 0.0) ? stationSpacing : 0.0;
    m_cellSizeEstimate = (std::isfinite(cellSizeEstimate) && cellSizeEstimate >= 0.0) ? cellSizeEstimate : 0.0;
    // Without a prefix the keys could not be told from those of other parts of the settings, so
    // loading and saving are both switched off.
    settingsEnabled = !settingsPrefix.trimmed().isEmpty();
    resetToDefaults();
    handleInputChanged();
}

// With a callback in place the dialog works as a job window: Process runs the callback and the
// form stays open until it is closed, so no result is returned here.
void GridExportDialog::execWithProcessor(ProcessorCallback callback)
{
    processor = std::move(callback);
    resetToDefaults();
    handleInputChanged();
    exec();
}

// Resets the form, shows it and reads the request after it has closed; the widgets still hold
// their values then. Cancelling or a form that fails the check gives no request.
std::optional<exporting::GridExportRequest> GridExportDialog::execForRequest()
{
    resetToDefaults();
    handleInputChanged();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    exporting::GridExportRequest request;
    if (!buildRequest(nullptr, &request))
        return std::nullopt;
    return request;
}

// Derives the project folder from the default output path by stepping out of a folder named Grids:
// "/p/Grids/a.ers" and "/p/a.ers" both give "/p". The name is compared without regard to case.
QString GridExportDialog::projectFolder() const
{
    QDir folder = QFileInfo(defaultOutputPath).absoluteDir();
    if (folder.dirName().compare(QLatin1String("Grids"), Qt::CaseInsensitive) == 0)
        folder.cdUp();
    return folder.absolutePath();
}

// An empty text gives an empty result, which callers take as no folder. With project folder "/p",
// "out/../Grids" becomes "/p/Grids", while an absolute path is only cleaned.
QString GridExportDialog::resolveOutputFolder(const QString& text) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    return QDir::cleanPath(QDir(projectFolder()).absoluteFilePath(trimmed));
}

// Puts the form into a state derived from the export context, then lets loadSettings replace what
// was saved before. It runs for each exec, so a reopened dialog does not show leftovers of the
// last session unless they were saved.
void GridExportDialog::resetToDefaults()
{
    if (!widgetsReady())
        return;
    const QList<QWidget*> changed{outputFolderEdit,  baseNameEdit,      formatCombo,      workerThreadsSpin,
                                  cellSizeInput,     directionalCheck,  cellSizeXInput,   cellSizeYInput,
                                  azimuthInput,      searchRadiusInput, noDataInput,      exportFilteredCheck,
                                  blockSpacingInput, filterSuffixEdit,  regionXMinInput,  regionXMaxInput,
                                  regionYMinInput,   regionYMaxInput,   allLinesRadio,    selectionLinesRadio,
                                  filteredLinesRadio, lineFilterEdit,   channelSelection, minimumCurvatureRadio,
                                  nearestNeighbourRadio};
    // The blockers are collected in a container so that they can be released together at one
    // chosen point, before this method ends.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget* w : changed)
        blockers.push_back(std::make_unique<QSignalBlocker>(w));
    // These inputs wrap a line edit that sends signals of its own, so blocking the outer widget
    // does not silence the inner one.
    for (FloatInputWidget* input : {cellSizeInput, cellSizeXInput, cellSizeYInput, azimuthInput, searchRadiusInput,
                                    noDataInput, blockSpacingInput, regionXMinInput, regionXMaxInput,
                                    regionYMinInput, regionYMaxInput})
        blockers.push_back(std::make_unique<QSignalBlocker>(input->lineEdit()));

    const QString folder = QDir::cleanPath(QDir(projectFolder()).filePath(QStringLiteral("Grids")));
    // Drops one extension: "survey.v2.ers" gives "survey.v2". The strip below removes a second
    // grid extension, so "a.grd.ers" ends as "a".
    QString base = QFileInfo(defaultOutputPath).completeBaseName().trimmed();
    if (base.isEmpty())
        base = QStringLiteral("grid_export");
    base = stripGridExtension(base);
    formatCombo->setCurrentIndex(0);
    outputFolderEdit->setText(folder);
    baseNameEdit->setText(base);
    workerThreadsSpin->setRange(1, workerThreadCap());
    workerThreadsSpin->setValue(workerThreadCap());
    minimumCurvatureRadio->setChecked(true);
    // The cell comes from the survey's geometry: a quarter of the line spacing (a finer grid only
    // strings out between the lines); without two placed lines the section cell, else the station
    // spacing. The search radius reaches two lines across.
    const double lineSpacing = processing::estimateLineSpacing(lineCatalog);
    double cell = processing::defaultPlanGridCellSize(lineCatalog);
    // Written as a negated comparison so that NaN also moves on to the next source.
    if (!(cell > 0.0))
        cell = m_cellSizeEstimate;
    if (!(cell > 0.0))
        cell = m_stationSpacing;
    // A line spacing of 200 gives a radius of 400. Without line spacing a cell of 12.5 gives 8
    // times that, 100, and with neither the radius is 0.
    const double radius = positive(lineSpacing) ? 2.0 * lineSpacing : (positive(cell) ? 8.0 * cell : 0.0);
    // When no source gave a cell the box shows 0, and buildRequest keeps Process disabled until a
    // size is entered.
    cellSizeInput->setValue(positive(cell) ? roundedDefault(cell) : 0.0);
    directionalCheck->setChecked(false);
    cellSizeInput->setEnabled(true);
    for (FloatInputWidget* input : {cellSizeXInput, cellSizeYInput, azimuthInput}) {
        input->setEnabled(false);
        input->setValue(0.0);
    }
    searchRadiusInput->setValue(positive(radius) ? roundedDefault(radius) : 0.0);
    exportFilteredCheck->setChecked(false);
    // Doubles the rounded cell, so the two boxes agree as shown: 12.34 is shown as 12.3 and gives
    // a block of 24.6.
    blockSpacingInput->setValue(positive(cell) ? 2.0 * roundedDefault(cell) : 0.0);
    filterSuffixEdit->clear();
    blockSpacingInput->setEnabled(false);
    filterSuffixEdit->setEnabled(false);
    noDataInput->setValue(-99999.0);

    // Without a usable project area a 100 by 100 square at the origin stands in, so the region
    // boxes hold a valid rectangle.
    QRectF area = projectArea.normalized();
    if (!positiveArea(area))
        area = QRectF(QPointF(0, 0), QPointF(100, 100));
    // Edges move outwards to whole units, so 1000.4 to 1999.2 becomes 1000 to 2000. In these
    // rectangles top() is the smallest Y and bottom() the largest, which is why top is rounded
    // down.
    wholeProjectArea = QRectF(QPointF(gridFloorToStep(area.left(), 1.0), gridFloorToStep(area.top(), 1.0)),
                              QPointF(gridCeilToStep(area.right(), 1.0), gridCeilToStep(area.bottom(), 1.0)))
                           .normalized();
    // Has to follow the cell size, because the snapping step is read from that box.
    snapRegionToProjectArea();

    selectedLineIds.clear();
    allLinesRadio->setChecked(true);
    lineFilterEdit->clear();
    lineFilterEdit->setEnabled(false);
    chooseLinesButton->setEnabled(false);

    // Names are made unique and sorted in place, so the member itself is in the user's locale
    // order afterwards.
    channelNames.removeDuplicates();
    std::sort(channelNames.begin(), channelNames.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    channelSelection->setAvailableChannels(channelNames, channelCategories);
    channelSelection->setSelectedChannels({});
    // Ends the overall block before the settings are read; loadSettings places its own blockers
    // around what it writes.
    blockers.clear();

    loadSettings();
    updateSummary();
}

// Loading and saving both go through here, so they cannot end up in different stores.
settings::SettingsIO& GridExportDialog::store() const
{
    return settingsStore ? *settingsStore : settings::AppSettings::instance().io();
}

// Reads each saved value with the value now in the form as the usual fallback, so it has to run
// after resetToDefaults has written the defaults. loadingSettings is raised meanwhile so that a
// handler cannot save a half-loaded form.
void GridExportDialog::loadSettings()
{
    if (!widgetsReady() || !settingsEnabled)
        return;
    loadingSettings = true;
    settings::SettingsIO& io = store();
    // An invalid QVariant is the mark of a key that was not saved, which differs from a saved zero
    // or empty text.
    auto raw = [&](const char* key) { return io.value(settingsScope, settingsPrefix + QLatin1String(key), QVariant()); };
    auto readDouble = [&](const char* key, double def) {
        const QVariant v = raw(key);
        return v.isValid() ? v.toDouble() : def;
    };
    // saveSettings stores NaN for a blank box; the finite test turns that back into a blank box.
    auto putDouble = [](FloatInputWidget* input, double value) {
        const QSignalBlocker blocker(input->lineEdit());
        if (std::isfinite(value))
            input->setValue(value);
        else
            input->lineEdit()->clear();
    };
    auto current = [](FloatInputWidget* input) { return input->value(0.0); };

    {
        const QVariant v = raw("baseName");
        const QSignalBlocker b(baseNameEdit);
        baseNameEdit->setText(v.isValid() ? v.toString() : baseNameEdit->text().trimmed());
    }
    {
        const QVariant v = raw("formatIndex");
        const int index = v.isValid() ? v.toInt() : formatCombo->currentIndex();
        const QSignalBlocker b(formatCombo);
        // An index outside the list, as from settings written with other entries, leaves the
        // default format selected.
        if (index >= 0 && index < formatCombo->count())
            formatCombo->setCurrentIndex(index);
    }
    {
        const QVariant v = raw("interpolationMode");
        // Codes as in saveSettings: 1 is nearest neighbour, and other values fall back to minimum
        // curvature.
        const int mode = v.isValid() ? v.toInt() : 0;
        const QSignalBlocker b1(minimumCurvatureRadio);
        const QSignalBlocker b2(nearestNeighbourRadio);
        (mode == 1 ? nearestNeighbourRadio : minimumCurvatureRadio)->setChecked(true);
    }
    {
        const QVariant v = raw("workerThreads");
        const int threads = v.isValid() ? v.toInt() : workerThreadsSpin->value();
        const QSignalBlocker b(workerThreadsSpin);
        // The count may come from a machine with more threads: a saved 8 becomes 4 where the cap
        // is 4.
        workerThreadsSpin->setValue(std::clamp(threads, workerThreadsSpin->minimum(), workerThreadsSpin->maximum()));
    }
    // A zero kept from an earlier run that could not start is no choice worth keeping.
    const auto readPositive = [&](const char* key, double def) {
        const double v = readDouble(key, def);
        return std::isfinite(v) && v > 0.0 ? v : def;
    };
    // Read before the directional X size and the block spacing, because both can fall back on this
    // box.
    putDouble(cellSizeInput, readPositive("cellSize", current(cellSizeInput)));
    putDouble(cellSizeXInput, readDouble("cellSizeX", current(cellSizeInput)));
    putDouble(cellSizeYInput, readDouble("cellSizeY", current(cellSizeYInput)));
    putDouble(azimuthInput, readDouble("griddingAzimuth", 0.0));
    {
        const QVariant v = raw("directionalGridding");
        const bool on = v.isValid() ? v.toBool() : false;
        const QSignalBlocker b(directionalCheck);
        directionalCheck->setChecked(on);
        cellSizeInput->setEnabled(!on);
        cellSizeXInput->setEnabled(on);
        cellSizeYInput->setEnabled(on);
        azimuthInput->setEnabled(on);
    }
    putDouble(searchRadiusInput, readPositive("searchRadius", current(searchRadiusInput)));
    putDouble(noDataInput, readDouble("noData", noDataInput->value(-99999.0)));
    {
        const QVariant v = raw("exportFiltered");
        const QSignalBlocker b(exportFilteredCheck);
        exportFilteredCheck->setChecked(v.isValid() ? v.toBool() : exportFilteredCheck->isChecked());
    }
    {
        // A blank block box falls back to twice the cell size, the ratio used elsewhere in this
        // dialog; otherwise the value shown is the fallback.
        const double fallback = blockSpacingInput->lineEdit()->text().trimmed().isEmpty()
                                    ? 2.0 * current(cellSizeInput)
                                    : current(blockSpacingInput);
        putDouble(blockSpacingInput, readDouble("filterBlockSpacing", fallback));
    }
    {
        const QVariant v = raw("filterSuffix");
        const QSignalBlocker b(filterSuffixEdit);
        filterSuffixEdit->setText(v.isValid() ? v.toString() : filterSuffixEdit->text().trimmed());
    }
    // Saved edges are taken as they are and not snapped again, so they replace the region derived
    // from the project area.
    putDouble(regionXMinInput, readDouble("regionXMin", current(regionXMinInput)));
    putDouble(regionXMaxInput, readDouble("regionXMax", current(regionXMaxInput)));
    putDouble(regionYMinInput, readDouble("regionYMin", current(regionYMinInput)));
    putDouble(regionYMaxInput, readDouble("regionYMax", current(regionYMaxInput)));
    {
        const QVariant v = raw("lineSelectionMode");
        // 0 is all lines, 1 the chosen ones, 2 the filter; unknown codes mean all lines. The same
        // numbers go into the request.
        const int mode = v.isValid() ? v.toInt() : 0;
        const QSignalBlocker b1(allLinesRadio);
        const QSignalBlocker b2(selectionLinesRadio);
        const QSignalBlocker b3(filteredLinesRadio);
        (mode == 1 ? selectionLinesRadio : mode == 2 ? filteredLinesRadio : allLinesRadio)->setChecked(true);
    }
    {
        // Saved ids may name lines that the present catalogue lacks; resolveLines drops those when
        // the list is used.
        const QVariant v = raw("selectedLineIds");
        if (v.isValid())
            selectedLineIds = v.toStringList();
    }
    {
        const QVariant v = raw("lineFilter");
        const QSignalBlocker b(lineFilterEdit);
        lineFilterEdit->setText(v.isValid() ? v.toString() : lineFilterEdit->text());
    }
    // The ticks above were set with signals blocked, so the dependent boxes are enabled or
    // disabled here by hand.
    chooseLinesButton->setEnabled(selectionLinesRadio->isChecked());
    lineFilterEdit->setEnabled(filteredLinesRadio->isChecked());
    blockSpacingInput->setEnabled(exportFilteredCheck->isChecked());
    filterSuffixEdit->setEnabled(exportFilteredCheck->isChecked());
    loadingSettings = false;
}

// Writes the keys that loadSettings reads; a key renamed or added in one needs the same change in
// the other. The values are stored as shown, without a validity check.
void GridExportDialog::saveSettings()
{
    if (!widgetsReady() || !settingsEnabled)
        return;
    settings::SettingsIO& io = store();
    auto put = [&](const char* key, const QVariant& value) {
        io.setValue(settingsScope, settingsPrefix + QLatin1String(key), value);
    };
    // Keeps a blank box distinct from zero: NaN is stored and loadSettings clears the box again.
    auto number = [](FloatInputWidget* input) { return input->value(kNaN); };
    put("baseName", baseNameEdit->text().trimmed());
    put("formatIndex", formatCombo->currentIndex());
    put("interpolationMode", nearestNeighbourRadio->isChecked() ? 1 : 0);
    put("workerThreads", workerThreadsSpin->value());
    put("cellSize", number(cellSizeInput));
    put("directionalGridding", directionalCheck->isChecked());
    put("cellSizeX", number(cellSizeXInput));
    put("cellSizeY", number(cellSizeYInput));
    put("griddingAzimuth", number(azimuthInput));
    put("searchRadius", number(searchRadiusInput));
    put("noData", number(noDataInput));
    put("exportFiltered", exportFilteredCheck->isChecked());
    put("filterBlockSpacing", number(blockSpacingInput));
    put("filterSuffix", filterSuffixEdit->text().trimmed());
    put("regionXMin", number(regionXMinInput));
    put("regionXMax", number(regionXMaxInput));
    put("regionYMin", number(regionYMinInput));
    put("regionYMax", number(regionYMaxInput));
    put("lineSelectionMode", selectionLinesRadio->isChecked() ? 1 : filteredLinesRadio->isChecked() ? 2 : 0);
    put("selectedLineIds", selectedLineIds);
    put("lineFilter", lineFilterEdit->text().trimmed());
    io.flush();
}

// Called from several closing and processing paths, so the guard sits here: nothing is written
// without a prefix or while settings are being loaded.
void GridExportDialog::saveSettingsIfEnabled()
{
    if (settingsEnabled && !loadingSettings)
        saveSettings();
}

// The common end of edits. It refreshes what is derived from the form and then asks buildRequest
// for a verdict, which sets the Process button and the status line.
void GridExportDialog::handleInputChanged()
{
    if (!buttonBox || !widgetsReady())
        return;
    updateBlockSpacingToolTip();
    const QString text = baseNameEdit->text();
    // Typing "survey.ers" leaves "survey", since the extension comes from the chosen format. The
    // blocker keeps setText from calling this handler again, and the comparison avoids moving the
    // cursor when nothing changed.
    const QString stripped = stripGridExtension(text);
    if (stripped != text) {
        const QSignalBlocker b(baseNameEdit);
        baseNameEdit->setText(stripped);
    }
    updateOutputNames();
    updateSummary();
    QString error;
    // The null request asks for the check alone.
    const bool ok = buildRequest(&error, nullptr);
    processButton->setEnabled(ok);
    setStatusMessage(ok ? QString() : error);
}

void GridExportDialog::setStatusMessage(const QString& text)
{
    if (!statusLabel)
        return;
    // A blank text both clears and hides the label, so callers report success with an empty
    // string.
    statusLabel->setText(text);
    statusLabel->setVisible(!text.trimmed().isEmpty());
}

void GridExportDialog::handleBrowse()
{
    if (!outputFolderEdit)
        return;
    // A relative entry is resolved first, so the folder dialog opens where the export would be
    // written and not relative to the working directory.
    const QString start = outputFolderEdit->text().trimmed().isEmpty() ? projectFolder()
                                                                       : resolveOutputFolder(outputFolderEdit->text());
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Select Grid Output Folder"), start,
                                                             QFileDialog::ShowDirsOnly
                                                                 | QFileDialog::DontResolveSymlinks);
    if (chosen.isEmpty())
        return;
    outputFolderEdit->setText(QDir::cleanPath(chosen));
    handleInputChanged();
}

// Changing the cell size rewrites two derived inputs. A cell of 25 sets the block spacing to 50
// and snaps the project area anew to multiples of 25, replacing the region that was in the boxes.
void GridExportDialog::handleCellSizeChanged()
{
    if (cellSizeInput && blockSpacingInput) {
        const double cell = cellSizeInput->value(kNaN);
        blockSpacingInput->setValue(positive(cell) ? 2.0 * cell : 0.0);
    }
    updateBlockSpacingToolTip();
    snapRegionToProjectArea();
    handleInputChanged();
}

void GridExportDialog::updateBlockSpacingToolTip()
{
    if (!cellSizeInput || !blockSpacingInput)
        return;
    // A blank or zero cell makes the hint show 0.000 in place of an unusable number.
    const double cell = cellSizeInput->value(kNaN);
    const double twice = positive(cell) ? 2.0 * cell : 0.0;
    blockSpacingInput->setInputToolTip(tr("Block size used for block-mean filtering before gridding. A practical "
                                          "starting point is about 2x the cell size (%1).")
                                           .arg(QString::number(twice, 'f', 3)));
}

void GridExportDialog::handleFilterOptionsChanged()
{
    if (exportFilteredCheck && blockSpacingInput && filterSuffixEdit) {
        // Block spacing and suffix count only for filtered output; buildRequest ignores both when
        // the box is unticked.
        blockSpacingInput->setEnabled(exportFilteredCheck->isChecked());
        filterSuffixEdit->setEnabled(exportFilteredCheck->isChecked());
    }
    handleInputChanged();
}

void GridExportDialog::handleFormatChanged()
{
    updateOutputNames();
    handleInputChanged();
}

double GridExportDialog::regionStep() const
{
    const double cell = cellSizeInput ? cellSizeInput->value(kNaN) : kNaN;
    // Falls back to whole units while the cell box is blank or zero, so snapping still has a
    // usable step.
    return positive(cell) ? cell : 1.0;
}

// Lower edges go down and upper edges go up, so the region covers the given area. With a cell of
// 25, X from 1010 to 1990 becomes 1000 to 2000.
void GridExportDialog::snapRegion(const QRectF& area)
{
    if (!regionXMinInput || !regionXMaxInput || !regionYMinInput || !regionYMaxInput)
        return;
    const double step = regionStep();
    regionXMinInput->setValue(gridFloorToStep(area.left(), step));
    regionXMaxInput->setValue(gridCeilToStep(area.right(), step));
    regionYMinInput->setValue(gridFloorToStep(area.top(), step));
    regionYMaxInput->setValue(gridCeilToStep(area.bottom(), step));
}

void GridExportDialog::snapRegionToProjectArea()
{
    QRectF area = wholeProjectArea.normalized();
    if (!positiveArea(area))
        area = QRectF(QPointF(0, 0), QPointF(100, 100));
    snapRegion(area);
}

// Narrows the region to the lines in use. When they give no usable bounds, as with an empty
// selection, the region is left alone and not reset.
void GridExportDialog::fitRegionToSelectedLines()
{
    const QRectF bounds = selectedLinesBounds(nullptr);
    if (positiveArea(bounds))
        snapRegion(bounds);
}

// This and the handlers below pass the call on to channelSelection, which owns both lists; its
// selectionChanged signal brings the result back to this dialog.
void GridExportDialog::handleAddChannels()
{
    if (channelSelection)
        channelSelection->handleAddChannels();
}

void GridExportDialog::handleRemoveChannels()
{
    if (channelSelection)
        channelSelection->handleRemoveChannels();
}

void GridExportDialog::handleAddAllChannels()
{
    if (channelSelection)
        channelSelection->handleAddAllChannels();
}

void GridExportDialog::handleClearSelectedChannels()
{
    if (channelSelection)
        channelSelection->handleClearSelectedChannels();
}

void GridExportDialog::handleAvailableDoubleClicked()
{
    handleAddChannels();
}

void GridExportDialog::handleSelectedDoubleClicked()
{
    handleRemoveChannels();
}

void GridExportDialog::handleChannelFilterChanged()
{
    if (channelSelection)
        channelSelection->handleChannelFilterChanged();
    handleInputChanged();
}

// Enables the input that belongs to the ticked mode, then fits the region before validating, so
// the check and the estimate see the new edges.
void GridExportDialog::handleLineSelectionModeChanged()
{
    if (!chooseLinesButton || !lineFilterEdit)
        return;
    chooseLinesButton->setEnabled(selectionLinesRadio->isChecked());
    lineFilterEdit->setEnabled(filteredLinesRadio->isChecked());
    fitRegionToSelectedLines();
    handleInputChanged();
}

void GridExportDialog::handleChooseLines()
{
    // The chooser makes sense only in Selection mode, since the ids it sets are read in that mode
    // alone.
    if (!selectionLinesRadio || !selectionLinesRadio->isChecked())
        return;
    QDialog chooser(this);
    chooser.setWindowTitle(tr("Choose Lines"));
    chooser.setModal(true);
    chooser.resize(580, 520);
    auto* layout = new QVBoxLayout(&chooser);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* lines = new LineSelectionWidget(&chooser);
    QList<LineSelectionEntry> entries;
    entries.reserve(lineCatalog.size());
    for (const processing::LineCatalogEntry& entry : std::as_const(lineCatalog)) {
        LineSelectionEntry line;
        line.index = entry.index;
        // The catalogue key serves as the id, so what comes back from the chooser can be matched
        // to the catalogue in resolveLines.
        line.id = entry.key;
        line.label = entry.label;
        line.azimuth = entry.azimuthDegrees;
        entries.append(line);
    }
    lines->setLines(entries, selectedLineIds);
    layout->addWidget(lines, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &chooser);
    connect(buttons, &QDialogButtonBox::accepted, &chooser, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &chooser, &QDialog::reject);
    layout->addWidget(buttons);
    if (chooser.exec() != QDialog::Accepted)
        return;
    // Reached only on OK. An empty choice is stored as well, and buildRequest then reports that no
    // lines are selected.
    selectedLineIds = lines->selectedLineIds();
    fitRegionToSelectedLines();
    handleInputChanged();
}

// Reads the channel keys from column 0 in table order, which is the order they have in the
// request.
QStringList GridExportDialog::selectedChannels() const
{
    QStringList names;
    if (!selectedTable)
        return names;
    for (int row = 0; row < selectedTable->rowCount(); ++row) {
        if (const QTableWidgetItem* item = selectedTable->item(row, 0))
            names << channelKey(item);
    }
    return names;
}

// Makes a suffix fit for a file name: " 50 m-mean" becomes "50_m_mean". No separator is put in
// front, so a user who wants one types it, as in "_50m".
QString GridExportDialog::cleanFilterSuffix(const QString& text)
{
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString suffix = text.trimmed();
    suffix.replace(other, QStringLiteral("_"));
    // Needed after the first replacement, which can leave neighbours: "a_-b" first becomes "a__b"
    // and then "a_b".
    suffix.replace(underscores, QStringLiteral("_"));
    return suffix;
}

// Checks the form from top to bottom and stops at the first failure, so the user sees one message
// at a time. The request is filled only after the last check has passed, and either pointer may be
// null.
bool GridExportDialog::buildRequest(QString* error, exporting::GridExportRequest* request) const
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!widgetsReady() || !minimumCurvatureRadio || !nearestNeighbourRadio)
        return fail(tr("Dialog not initialised."));
    if (outputFolderEdit->text().trimmed().isEmpty())
        return fail(tr("Select an output folder."));
    const QString base = stripGridExtension(baseNameEdit->text());
    if (base.isEmpty())
        return fail(tr("Enter a grid base name."));
    const bool directional = directionalCheck->isChecked();
    const double cell = cellSizeInput->value(kNaN);
    const double cellX = cellSizeXInput->value(kNaN);
    const double cellY = cellSizeYInput->value(kNaN);
    const double azimuth = azimuthInput->value(kNaN);
    // Only the sizes of the chosen mode are checked, so a blank box in the other mode does not
    // hold up the export.
    if (directional) {
        if (!positive(cellX) || !positive(cellY))
            return fail(tr("Directional X and Y cell sizes must be greater than zero."));
        // Both 0 and 360 are accepted, though they mean the same direction.
        if (!std::isfinite(azimuth) || azimuth < 0.0 || azimuth > 360.0)
            return fail(tr("Gridding azimuth must be between 0 and 360 degrees."));
    } else if (!positive(cell)) {
        return fail(tr("Cell size must be greater than zero."));
    }
    const double radius = searchRadiusInput->value(kNaN);
    if (!positive(radius))
        return fail(tr("Search radius must be greater than zero."));
    // NaN would reach the grid writers and the request archive as a fill value.
    const double noData = noDataInput->value(kNaN);
    if (!std::isfinite(noData))
        return fail(tr("NODATA value must be a finite number."));
    const bool filtered = exportFilteredCheck->isChecked();
    const double block = blockSpacingInput->value(kNaN);
    const QString suffix = cleanFilterSuffix(filterSuffixEdit->text());
    if (filtered) {
        if (!positive(block))
            return fail(tr("Filtered export requires a positive block spacing."));
        // Text made up of symbols alone, such as "--", is cleaned to a single underscore and
        // refused; a blank suffix is allowed.
        if (suffix == QLatin1String("_"))
            return fail(tr("Filtered output suffix is invalid."));
    }
    if (selectedTable->rowCount() == 0)
        return fail(tr("Select at least one channel."));
    QString lineError;
    const QStringList lines = resolveLines(&lineError);
    // resolveLines signals failure through this text and not through an empty list, which in All
    // mode is a valid result.
    if (!lineError.isEmpty())
        return fail(lineError);
    // Normalizing swaps reversed edges, so X from 2000 to 1000 is accepted as 1000 to 2000. A
    // blank box puts NaN into the rectangle and fails the test below.
    const QRectF region = QRectF(QPointF(regionXMinInput->value(kNaN), regionYMinInput->value(kNaN)),
                                 QPointF(regionXMaxInput->value(kNaN), regionYMaxInput->value(kNaN)))
                              .normalized();
    if (!positiveArea(region) || !std::isfinite(region.left()) || !std::isfinite(region.top())
        || !std::isfinite(region.right()) || !std::isfinite(region.bottom()))
        return fail(tr("Selected region is invalid."));

    if (request) {
        // An index other than 1 or 2, including -1 for no entry, counts as format 0.
        const int format = formatCombo->currentIndex() == 1 ? 1 : formatCombo->currentIndex() == 2 ? 2 : 0;
        request->baseOutput = gridOutputPath(resolveOutputFolder(outputFolderEdit->text()), base, format);
        request->format = format;
        request->interpolation = minimumCurvatureRadio->isChecked() ? 0 : 1;
        request->workerThreads = std::max(1, workerThreadsSpin->value());
        request->directionalGridding = directional;
        // Directional output uses the smaller spacing: X 50 and Y 25 give cells of 25. The fields
        // of the mode not in use are set to 0.
        request->cellSize = directional ? std::min(cellX, cellY) : cell;
        request->cellSizeX = directional ? cellX : 0.0;
        request->cellSizeY = directional ? cellY : 0.0;
        request->griddingAzimuth = directional ? azimuth : 0.0;
        request->searchRadius = radius;
        request->noData = noData;
        request->region = region;
        request->selectedChannels = selectedChannels();
        request->filterEnabled = filtered;
        // Values of a switched-off filter are blanked, so text left in the disabled boxes does not
        // reach the job.
        request->filterBlockSpacing = filtered ? block : 0.0;
        request->filterSuffix = filtered ? suffix : QString();
        const int mode = selectionLinesRadio->isChecked() ? 1 : filteredLinesRadio->isChecked() ? 2 : 0;
        request->lineSelection.mode = mode;
        // The list is filled in Selection mode alone. In the other modes the request carries the
        // mode and the filter text, and the lines found here have served as a check.
        request->lineSelection.selectedLines = mode == 1 ? lines : QStringList();
        request->lineSelection.lineFilter = lineFilterEdit->text().trimmed();
    }
    if (error)
        error->clear();
    return true;
}

// Turns the line mode into a list of catalogue keys without repeats. Failure returns an empty list
// and sets the error text, so callers test the text. The order is that of the catalogue, or in
// Selection mode that of the chosen ids.
QStringList GridExportDialog::resolveLines(QString* error) const
{
    if (error)
        error->clear();
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return QStringList();
    };
    // Keys go out as the catalogue stores them: the job compares them exactly.
    QStringList keys;
    QSet<QString> seen;
    auto add = [&](const QString& key) {
        if (!seen.contains(key)) {
            seen.insert(key);
            keys << key;
        }
    };
    // All lines is also the fallback when the mode buttons do not exist. An empty catalogue gives
    // an empty list and no error.
    if (!allLinesRadio || allLinesRadio->isChecked()) {
        for (const processing::LineCatalogEntry& entry : lineCatalog) {
            if (!entry.key.trimmed().isEmpty())
                add(entry.key);
        }
        return keys;
    }
    if (selectionLinesRadio && selectionLinesRadio->isChecked()) {
        if (selectedLineIds.isEmpty())
            return fail(tr("Line selection mode is Selection but no lines are selected."));
        // Ids are matched with outer spaces removed, but the stored spelling goes out: the id
        // "L10" finds the key " L10 " and adds it with its spaces.
        QHash<QString, QString> byTrimmed;
        for (const processing::LineCatalogEntry& entry : lineCatalog)
            byTrimmed.insert(entry.key.trimmed(), entry.key);
        for (const QString& id : selectedLineIds) {
            const auto found = byTrimmed.constFind(id.trimmed());
            if (!id.trimmed().isEmpty() && found != byTrimmed.constEnd())
                add(found.value());
        }
        // Ids missing from the catalogue are skipped silently; it is an error only when none is
        // left. With L1 and L9 chosen and just L1 present, the result is L1.
        if (keys.isEmpty())
            return fail(tr("None of the selected lines exist in the current dataset."));
        return keys;
    }
    const QString pattern = lineFilterEdit ? lineFilterEdit->text().trimmed() : QString();
    if (pattern.isEmpty())
        return fail(tr("Line selection mode is Filtered but no filter pattern is set."));
    const QRegularExpression expression = lineFilterExpression(pattern);
    // Tested before the loop, because an invalid expression matches nothing and would be reported
    // as a filter without hits.
    if (!expression.isValid())
        return fail(tr("Line filter pattern is invalid: %1").arg(expression.errorString()));
    for (const processing::LineCatalogEntry& entry : lineCatalog) {
        if (expression.match(entry.key).hasMatch())
            add(entry.key);
    }
    if (keys.isEmpty())
        return fail(tr("Line filter matched no lines."));
    return keys;
}

// Unites the boxes of the lines in use. An empty rectangle means that no lines were resolved or
// that none has usable bounds; the error text is set only in the first case.
QRectF GridExportDialog::selectedLinesBounds(QString* error) const
{
    if (error)
        error->clear();
    QString lineError;
    const QStringList lines = resolveLines(&lineError);
    if (!lineError.isEmpty()) {
        if (error)
            *error = lineError;
        return {};
    }
    QSet<QString> wanted;
    for (const QString& key : lines) {
        if (!key.trimmed().isEmpty())
            wanted.insert(key.trimmed());
    }
    QRectF united;
    for (const processing::LineCatalogEntry& entry : lineCatalog) {
        const QRectF b = entry.bounds.normalized();
        // Lines without valid bounds, or whose box has no width or no height, do not contribute,
        // so they cannot stretch the region.
        if (!entry.boundsValid || !wanted.contains(entry.key.trimmed()) || !positiveArea(b))
            continue;
        // The first usable box starts the union, so the origin of the empty rectangle does not
        // enter the result.
        united = united.isNull() ? b : united.united(b);
    }
    return united.normalized();
}

// Removes one known grid extension, whatever its case, and trims the rest: "Grid.v2.NC" gives
// "Grid.v2". Other endings stay, so "a.b" is unchanged.
QString GridExportDialog::stripGridExtension(const QString& name)
{
    QString result = name;
    for (const char* ext : {".ers", ".nc", ".grd"}) {
        if (result.endsWith(QLatin1String(ext), Qt::CaseInsensitive)) {
            result = QFileInfo(result).completeBaseName();
            break;
        }
    }
    return result.trimmed();
}

QString GridExportDialog::gridFormatExtension(int format)
{
    // Codes other than 0 and 1 give ".grd"; callers pass 0, 1 or 2.
    return format == 0 ? QStringLiteral(".ers") : format == 1 ? QStringLiteral(".nc") : QStringLiteral(".grd");
}

// The old extension goes before the new one is added, so "a.nc" with format 0 gives "a.ers" and
// not "a.nc.ers". A blank folder or "." gives the bare file name.
QString GridExportDialog::gridOutputPath(const QString& folder, const QString& baseName, int format)
{
    const QString cleaned = folder.trimmed().isEmpty() ? QString() : QDir::cleanPath(folder.trimmed());
    const QString file = stripGridExtension(baseName) + gridFormatExtension(format);
    if (cleaned.isEmpty() || cleaned == QLatin1String("."))
        return file;
    return QDir(cleaned).filePath(file);
}

QString GridExportDialog::fileSafeChannelName(const QString& channelName)
{
    // Uses the rule in processing and not one of its own, so that file names follow a single
    // definition.
    return processing::plangrid::sanitizeChannelFileName(channelName);
}

QRegularExpression GridExportDialog::lineFilterExpression(const QString& pattern)
{
    return processing::lineFilterExpression(pattern);
}

// Shortens paths inside the project folder for display: with "/p", "/p/Grids/a.ers" becomes
// "Grids/a.ers". A relative form that would climb out with ".." is harder to read, so the cleaned
// full path is shown instead.
QString GridExportDialog::displayPath(const QString& path) const
{
    const QString cleaned = path.trimmed().isEmpty() ? QString() : QDir::cleanPath(path.trimmed());
    if (cleaned.isEmpty())
        return cleaned;
    const QString relative = QDir(projectFolder()).relativeFilePath(cleaned);
    return relative.startsWith(QLatin1String("..")) ? cleaned : relative;
}

// Previews one file per selected channel. Base "survey", safe channel name "Z10", suffix "_bm" and
// format 0 give "survey_Z10_bm.ers" with filtering on and "survey_Z10.ers" without.
void GridExportDialog::updateOutputNames()
{
    if (!selectedTable || !outputFolderEdit || !baseNameEdit || !formatCombo || !exportFilteredCheck
        || !filterSuffixEdit)
        return;
    const QString folder = resolveOutputFolder(outputFolderEdit->text());
    QString base = stripGridExtension(baseNameEdit->text());
    if (base.isEmpty())
        base = QStringLiteral("grid");
    const int index = formatCombo->currentIndex();
    const QString extension = gridFormatExtension(index == 1 ? 1 : index == 2 ? 2 : 0);
    const QString suffix = cleanFilterSuffix(filterSuffixEdit->text());
    const bool filtered = exportFilteredCheck->isChecked();
    for (int row = 0; row < selectedTable->rowCount(); ++row) {
        const QTableWidgetItem* channelItem = selectedTable->item(row, 0);
        if (!channelItem)
            continue;
        const QString stem = QStringLiteral("%1_%2").arg(base, fileSafeChannelName(channelKey(channelItem)));
        const QString fileName = filtered ? stem + suffix + extension : stem + extension;
        const QString path = folder.isEmpty() ? fileName : QDir(folder).filePath(fileName);
        if (QTableWidgetItem* fileItem = selectedTable->item(row, 1)) {
            // The cell shows the short form and the tooltip keeps the full path.
            fileItem->setText(QDir::toNativeSeparators(displayPath(path)));
            fileItem->setToolTip(QDir::toNativeSeparators(path));
        }
    }
    resizeJobColumns();
}

// Recomputes the area text, the size estimate and the line count from the widgets. It uses raw
// input that may not have passed buildRequest, so unusable numbers lead to the unavailable text.
void GridExportDialog::updateSummary()
{
    if (!selectedTable || !estimateLabel || !projectAreaLabel || !cellSizeInput || !exportFilteredCheck
        || !regionXMinInput || !regionXMaxInput || !regionYMinInput || !regionYMaxInput)
        return;
    const int n = selectedTable->rowCount();
    if (positiveArea(wholeProjectArea))
        projectAreaLabel->setText(tr("Project area X [%1, %2], Y [%3, %4]")
                                      .arg(QString::number(wholeProjectArea.left(), 'f', 0),
                                           QString::number(wholeProjectArea.right(), 'f', 0),
                                           QString::number(wholeProjectArea.top(), 'f', 0),
                                           QString::number(wholeProjectArea.bottom(), 'f', 0)));
    else
        projectAreaLabel->setText(tr("No valid project area available."));

    const QRectF region = QRectF(QPointF(regionXMinInput->value(kNaN), regionYMinInput->value(kNaN)),
                                 QPointF(regionXMaxInput->value(kNaN), regionYMaxInput->value(kNaN)))
                              .normalized();
    QString estimate = tr("Grid estimate unavailable.");
    if (positiveArea(region)) {
        // The same choice of cell as in buildRequest, so the estimate describes the grid that
        // would be requested.
        const double cell = directionalCheck->isChecked()
                                ? std::min(cellSizeXInput->value(kNaN), cellSizeYInput->value(kNaN))
                                : cellSizeInput->value(kNaN);
        // The writer's own geometry: the edges snap outwards to whole cells.
        const processing::plangrid::GridRegion grid =
            positive(cell) ? processing::plangrid::computeGridRegion(region, cell) : processing::plangrid::GridRegion{};
        if (processing::plangrid::isValidGridRegion(grid)) {
            // Four bytes per cell: 1000 by 500 cells are 2,000,000 bytes, shown as 1.91 MB, and
            // three channels as 5.72 MB in total. The counts are converted to double first so that
            // a large product cannot overflow an integer.
            const double bytes = double(grid.nx) * double(grid.ny) * 4.0;
            estimate = tr("Estimated grid: %1 x %2 cells (%3 MB per grid, %4 MB total)")
                           .arg(grid.nx)
                           .arg(grid.ny)
                           .arg(QString::number(bytes / 1048576.0, 'f', 2),
                                QString::number(double(n) * bytes / 1048576.0, 'f', 2));
        }
    }
    estimateLabel->setText(estimate);
    updateLinesLabel();
}

// Shows the reason when no lines can be resolved, so the label never claims a count for an invalid
// mode or pattern.
void GridExportDialog::updateLinesLabel()
{
    if (!linesLabel)
        return;
    QString error;
    const QStringList lines = resolveLines(&error);
    if (!error.isEmpty())
        linesLabel->setText(error);
    else if (allLinesRadio->isChecked())
        linesLabel->setText(tr("Using all %1 lines.").arg(lines.size()));
    else if (selectionLinesRadio->isChecked())
        linesLabel->setText(tr("Using %1 selected line(s).").arg(lines.size()));
    else
        linesLabel->setText(tr("Filter matches %1 line(s).").arg(lines.size()));
}

void GridExportDialog::resizeJobColumns()
{
    if (!selectedTable)
        return;
    // Column 1 is stretched by its header and needs no fitting.
    selectedTable->resizeColumnToContents(0);
    selectedTable->resizeColumnToContents(2);
}

// Runs in a fixed order: check the form, ask acceptCheck, make the folder, save the settings, then
// close or run the job. A failure stops before the later steps, so settings are not saved here for
// a run that could not start.
void GridExportDialog::handleProcess()
{
    exporting::GridExportRequest request;
    QString error;
    if (!buildRequest(&error, &request)) {
        setStatusMessage(error);
        return;
    }
    // Asked only when the request goes back to the caller. A refusal leaves the dialog open with
    // the form unchanged.
    if (!processor && acceptCheck && !acceptCheck(request))
        return;
    const QString folder = QDir::cleanPath(QFileInfo(request.baseOutput).absolutePath());
    // mkpath also succeeds for a folder that already exists; the second test makes sure that the
    // path really is a directory.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        setStatusMessage(tr("Unable to create output folder."));
        return;
    }
    {
        // The extra scope ends the timer right after saving, so the job's own time is not counted.
        const perf::ScopedTimer saving(QStringLiteral("ui.gridExport.saveSettings"), QString());
        saveSettingsIfEnabled();
    }
    if (!processor) {
        // Calls the base class directly because the checks of this class's accept() have already
        // been made above.
        QDialog::accept();
        return;
    }
    // The processor may turn the event loop: a second click must not start another job.
    processButton->setEnabled(false);
    const QList<ChannelProcessStatus> statuses = processor(request);
    showChannelStatuses(statuses);
    // Enables the button again through the usual check, so it stays disabled if the form has
    // become invalid in the meantime.
    handleInputChanged();
}

// Writes the job's results into the status column, matching rows by channel key and not by
// position.
void GridExportDialog::showChannelStatuses(const QList<ChannelProcessStatus>& statuses)
{
    if (!selectedTable)
        return;
    // Clears the results of an earlier run first; a channel for which no status came back stays at
    // Queued.
    for (int row = 0; row < selectedTable->rowCount(); ++row) {
        if (QTableWidgetItem* item = selectedTable->item(row, 2))
            item->setText(tr("Queued"));
    }
    for (const ChannelProcessStatus& status : statuses) {
        for (int row = 0; row < selectedTable->rowCount(); ++row) {
            if (channelKey(selectedTable->item(row, 0)) != status.channel)
                continue;
            if (QTableWidgetItem* item = selectedTable->item(row, 2))
                item->setText(!status.message.isEmpty() ? status.message
                              : status.success          ? tr("Success")
                                                        : tr("Failed"));
            break;
        }
    }
    resizeJobColumns();
}

// With a processor an accept starts a job and does not close the dialog. Without one it repeats
// the form check and acceptCheck before closing, and either of them can keep the dialog open.
void GridExportDialog::accept()
{
    if (processor) {
        handleProcess();
        return;
    }
    QString error;
    exporting::GridExportRequest request;
    if (!buildRequest(&error, &request)) {
        setStatusMessage(error);
        return;
    }
    if (acceptCheck && !acceptCheck(request))
        return;
    saveSettingsIfEnabled();
    QDialog::accept();
}

// QDialog's accept() and reject() both end here, so the form is saved on closing even when nothing
// was exported. Saving comes before the base call, while the dialog is still open.
void GridExportDialog::done(int result)
{
    saveSettingsIfEnabled();
    QDialog::done(result);
}

}  // namespace ui
