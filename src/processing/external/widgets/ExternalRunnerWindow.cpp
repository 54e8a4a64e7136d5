#include "ExternalRunnerWindow.h"

#include "LibraryConfigDialog.h"

#include "core/LineAzimuth.h"
#include "PlaybookDialogHooks.h"

#include "processing/external/JobChecks.h"
#include "processing/external/RunImport.h"
#include "processing/external/RunInput.h"
#include "processing/external/Zeziri.h"

#include "ui/common/widgets/ProjectSelection.h"
#include "core/Paths.h"
#include "settings/AppSettings.h"
#include "settings/ProjectValues.h"
#include "settings/SettingsIO.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace ui {

namespace ext = processing::external;

namespace {

// The window's log, also on stderr when "tessaron.runner.log.info=true" is among the logging rules.
Q_LOGGING_CATEGORY(lcRunnerLog, "tessaron.runner.log", QtWarningMsg)

const QString kWindowTitle = QStringLiteral("Run External Application");
const QString kProjectSettingKey = QStringLiteral("externalApplication/job");

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString helpText()
{
    return QStringLiteral(
        "<h3>Mapping selections</h3>"
        "<p>Each Playbook parameter <code>${name}</code> is replaced when the Job is prepared; its mapping type "
        "decides what it becomes.</p><ul>"
        "<li><b>Text / scalar</b>: the typed value, or the Playbook default when the value is blank; a typed 0 "
        "overrides the default.</li>"
        "<li><b>Data column</b>: the generated 1-based starting column of the chosen project field or component in "
        "the exported input.dat. Core fields start with @ (for example <code>@line</code>, <code>@easting</code>). "
        "For a multi-channel component, First/Last channel select a slice (1-based, inclusive; last 0 means the rest "
        "after the first channel); the channel selectors are disabled for single-value fields. Column format renders "
        "the column reference (Column{n}, {n} and others). Export scale multiplies the exported values, for example "
        "1e-6 or -1.</li>"
        "<li><b>Project value</b>: a per-project constant substituted directly: <code>@crs</code> (the source "
        "project's coordinate reference), <code>@projectFolder</code>, <code>@projectName</code>, "
        "<code>@runFolder</code>; useful in templated import recipes.</li>"
        "<li><b>Auto output folder</b>: the run's shared output folder (blank value), or a run-relative folder "
        "override.</li>"
        "<li><b>Exported input file</b>: the path of input.dat with the selected stations; at least one parameter "
        "must use it, otherwise the line selection would be bypassed.</li>"
        "<li><b>Window count</b>: the number of channels selected by another parameter: the value names a component "
        "mapping row, not the component, and the count follows that row's channel range.</li>"
        "<li><b>Window start/end, centre/width, centres, widths (seconds)</b>: the gate timing of the referenced "
        "component mapping row, one line or list entry per selected channel; when the project did not store gate "
        "widths, they are typed in milliseconds in the value cell.</li>"
        "<li><b>Window centres / starts / ends (ms, comma list)</b>: the same gate timing as comma-separated "
        "milliseconds, for templated import recipe JSON, so that imported results match the Job's channel "
        "range.</li></ul>"
        "<p><b>Example:</b> map <code>ZComponent</code> as a data column to a component over channels 5 to 28, "
        "<code>windowCount</code> as a window count of <code>ZComponent</code>, and <code>windowTimesArray</code> as "
        "window start/end of <code>ZComponent</code>: all three stay consistent when the channel range changes.</p>"
        "<p>Double-click a <i>Found in</i> cell to show the library file at the matching parameter tag.</p>");
}

QPushButton* makeButton(const QString& text, const char* objectName, const QString& toolTip = {})
{
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(objectName));
    if (!toolTip.isEmpty())
        button->setToolTip(toolTip);
    return button;
}

QString stringOr(const QJsonObject& object, const char* key, const QString& fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : fallback;
}

bool boolOr(const QJsonObject& object, const char* key, bool fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

}  // namespace

RunnerWindowHooks& runnerWindowHooks()
{
    static RunnerWindowHooks hooks;
    return hooks;
}

ExternalRunnerWindow::ExternalRunnerWindow(const core::ProjectDataset& dataset, const QString& projectFolder,
                                           QWidget* parent)
    : QDialog(parent)
    , m_dataset(dataset)
    , m_projectFolder(projectFolder)
{
    m_batchSelection.firstStation = -std::numeric_limits<double>::infinity();
    m_batchSelection.lastStation = std::numeric_limits<double>::infinity();
    m_batchSelection.skipNullRecords = true;
    m_batchSelection.numericLineNumbers = true;

    const auto& make = runnerWindowHooks().makeZeziri;
    m_zeziri = make ? make(projectFolder, this) : new ext::Zeziri(projectFolder, this);
    if (m_zeziri->parent() != this)
        m_zeziri->setParent(this);

    setObjectName(QStringLiteral("ExternalRunnerWindow"));
    setWindowTitle(kWindowTitle);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    resize(1150, 760);
    // The wheel never changes a value anywhere in this window, focused or not.
    setProperty("tessaron.wheelGuardDisableFocusedWheel", true);
    installWheelInputGuard(this);

    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("RunnerPages"));
    m_pages->addTab(buildSetupPage(), tr("Setup"));
    m_pages->addTab(buildRunPage(), tr("Run"));
    m_pages->addTab(buildResultPage(), tr("Result"));
    layout->addWidget(m_pages, 1);

    connect(m_zeziri, &ext::Zeziri::logMessage, this, &ExternalRunnerWindow::appendLog);
    connect(m_zeziri, &ext::Zeziri::operationFailed, this, &ExternalRunnerWindow::onOperationFailed);
    connect(m_zeziri, &ext::Zeziri::busyChanged, this, &ExternalRunnerWindow::onBusyChanged);
    connect(m_zeziri, &ext::Zeziri::prepared, this, &ExternalRunnerWindow::onPrepared);
    connect(m_zeziri, &ext::Zeziri::solverSucceeded, this, &ExternalRunnerWindow::onSolverSucceeded);
    connect(m_zeziri, &ext::Zeziri::imported, this, &ExternalRunnerWindow::onImported);
    connect(m_zeziri, &ext::Zeziri::jobEnded, this, &ExternalRunnerWindow::onJobEnded);
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_pages->tabText(index) == tr("Result"))
            refreshRunsTable();
    });
    connect(m_cancel, &QPushButton::clicked, m_zeziri, &ext::Zeziri::cancel);

    m_elapsedTimer = new QTimer(this);
    m_elapsedTimer->setInterval(1000);
    connect(m_elapsedTimer, &QTimer::timeout, this, &ExternalRunnerWindow::updateElapsed);

    reloadPlaybookChoices();
    m_libraryWatcher = new ext::PlaybookLibraryWatcher(this);
    connect(m_libraryWatcher, &ext::PlaybookLibraryWatcher::librariesMayHaveChanged, this,
            &ExternalRunnerWindow::followLibraryChanges);
    restoreSavedJob();
    selectCurrentPlaybookChoice();
    refreshSummaries();
    refreshRunsTable();
    setBusy(false);
    refreshVariationStatus();
}

ExternalRunnerWindow::~ExternalRunnerWindow() = default;

QList<LineSelectionEntry> ExternalRunnerWindow::lineEntries() const
{
    QList<LineSelectionEntry> entries;
    entries.reserve(m_dataset.lines.size());
    for (int i = 0; i < m_dataset.lines.size(); ++i) {
        const core::Line& line = m_dataset.lines.at(i);
        LineSelectionEntry entry;
        entry.index = i;
        entry.id = QString::number(i);
        entry.label = ext::lineName(line);
        entry.azimuth = core::listedLineAzimuth(line);
        entries.append(entry);
    }
    return entries;
}

QString ExternalRunnerWindow::lineIdentifier(int index) const
{
    const core::Line& line = m_dataset.lines.at(index);
    return line.id.isEmpty() ? line.name : line.id;
}

QString ExternalRunnerWindow::jobFileFor(const QString& playbookFolder) const
{
    const QString name = QFileInfo(QDir::cleanPath(playbookFolder)).fileName();
    return QDir(ext::playbookFolderPath(m_projectFolder, name)).filePath(QLatin1String(ext::kJobFileName));
}

QWidget* ExternalRunnerWindow::buildSetupPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);

    auto* projectGroup = new QGroupBox(tr("Project Setup"), page);
    projectGroup->setObjectName(QStringLiteral("RunnerProjectSetup"));
    auto* projectLayout = new QVBoxLayout(projectGroup);
    auto* form = new QFormLayout;
    m_projectPath = new QLineEdit(nativePath(m_projectFolder));
    m_projectPath->setObjectName(QStringLiteral("RunnerProjectPath"));
    m_projectPath->setReadOnly(true);
    m_projectPath->setMinimumWidth(420);
    auto* select = makeButton(tr("Select..."), "RunnerSelectProject", tr("Choose another saved source project."));
    auto* openInMain = makeButton(tr("Open in Tessaron"), "RunnerOpenInTessaron", tr("Open this source project in Tessaron."));
    connect(select, &QPushButton::clicked, this, &ExternalRunnerWindow::handleSelectProject);
    connect(openInMain, &QPushButton::clicked, this, &ExternalRunnerWindow::openProjectInMainProgram);
    auto* projectRow = new QHBoxLayout;
    projectRow->addWidget(m_projectPath);
    projectRow->addWidget(select);
    projectRow->addWidget(openInMain);
    projectRow->addStretch();
    form->addRow(tr("Project"), projectRow);

    m_playbookCombo = new QComboBox;
    m_playbookCombo->setObjectName(QStringLiteral("RunnerApplicationCombo"));
    m_playbookCombo->setMinimumWidth(320);
    connect(m_playbookCombo, &QComboBox::activated, this, &ExternalRunnerWindow::choosePlaybook);
    auto* configure = makeButton(tr("Configure Libraries..."), "RunnerConfigureLibraries");
    connect(configure, &QPushButton::clicked, this, &ExternalRunnerWindow::configureLibraries);
    auto* playbookRow = new QHBoxLayout;
    playbookRow->addWidget(m_playbookCombo);
    playbookRow->addWidget(configure);
    playbookRow->addStretch();
    form->addRow(tr("Playbook"), playbookRow);

    m_libraryStatus = new QLabel;
    m_libraryStatus->setObjectName(QStringLiteral("RunnerLibraryStatus"));
    m_libraryStatus->setWordWrap(true);
    form->addRow(QString(), m_libraryStatus);
    m_inputSummary = new QLabel;
    m_inputSummary->setObjectName(QStringLiteral("RunnerInputSummary"));
    m_inputSummary->setWordWrap(true);
    form->addRow(tr("Input data"), m_inputSummary);
    projectLayout->addLayout(form);
    auto* caution = new QLabel(tr("Playbooks contain executable scripts. Only run files you trust. Inputs and logs are "
                                  "retained in the project's playbook folder; Results import into a Result Project."));
    caution->setObjectName(QStringLiteral("RunnerPlaybookCaution"));
    caution->setWordWrap(true);
    projectLayout->addWidget(caution);
    layout->addWidget(projectGroup);

    auto* jobGroup = new QGroupBox(tr("Job Setup"), page);
    jobGroup->setObjectName(QStringLiteral("RunnerJobSetup"));
    auto* jobLayout = new QVBoxLayout(jobGroup);
    auto* jobForm = new QFormLayout;
    m_jobLabel = new QLineEdit;
    m_jobLabel->setObjectName(QStringLiteral("RunnerJobLabel"));
    m_jobLabel->setFixedWidth(360);
    m_jobLabel->setPlaceholderText(tr("Optional, e.g. detail-lines-test"));
    m_jobLabel->setToolTip(tr("Appended to the unique run folder name. Up to 80 letters, digits, spaces, underscores or "
                              "hyphens; start with a letter or digit."));
    jobForm->addRow(tr("Job name (optional)"), m_jobLabel);
    m_resultName = new QLineEdit(QStringLiteral("result"));
    m_resultName->setObjectName(QStringLiteral("RunnerResultName"));
    m_resultName->setFixedWidth(360);
    jobForm->addRow(tr("Result Project folder"), m_resultName);
    m_resultMode = new QComboBox;
    m_resultMode->setFixedWidth(360);
    m_resultMode->addItems({QStringLiteral("Extend"), QStringLiteral("Append"), QStringLiteral("Overwrite")});
    jobForm->addRow(tr("Existing result import mode"), m_resultMode);
    auto* exportRow = new QWidget;
    auto* exportLayout = new QHBoxLayout(exportRow);
    exportLayout->setContentsMargins(0, 0, 0, 0);
    m_skipNullRecords = new QCheckBox(tr("Skip null records"));
    m_skipNullRecords->setObjectName(QStringLiteral("RunnerSkipNullRecords"));
    m_skipNullRecords->setChecked(true);
    m_numericLineNumbers = new QCheckBox(tr("Numeric line numbers"));
    m_numericLineNumbers->setObjectName(QStringLiteral("RunnerNumericLineNumbers"));
    m_numericLineNumbers->setChecked(true);
    exportLayout->addWidget(m_skipNullRecords);
    exportLayout->addWidget(m_numericLineNumbers);
    exportLayout->addStretch();
    jobForm->addRow(tr("Export control"), exportRow);
    m_openWhenComplete = new QCheckBox(tr("Open result project when complete"));
    m_openWhenComplete->setObjectName(QStringLiteral("RunnerOpenWhenComplete"));
    jobForm->addRow(m_openWhenComplete);
    jobLayout->addLayout(jobForm);

    auto* buttons = new QHBoxLayout;
    m_saveDefaults = makeButton(tr("Save Defaults"), "RunnerSaveDefaults",
                                tr("Save this Job setup to the source project's default Job location."));
    m_openDefaults = makeButton(tr("Open Defaults from Job..."), "RunnerOpenDefaultsFromJob",
                                tr("Load setup defaults from a saved Job folder or a Run Folder."));
    connect(m_saveDefaults, &QPushButton::clicked, this, &ExternalRunnerWindow::handleSaveDefaults);
    connect(m_openDefaults, &QPushButton::clicked, this, &ExternalRunnerWindow::openDefaultsFromJob);
    buttons->addWidget(m_saveDefaults);
    buttons->addWidget(m_openDefaults);
    buttons->addStretch();
    jobLayout->addLayout(buttons);

    m_setupTabs = new QTabWidget(jobGroup);
    m_setupTabs->setObjectName(QStringLiteral("RunnerSetupTabs"));
    m_setupTabs->addTab(buildLinesTab(), tr("Lines"));
    m_setupTabs->addTab(buildParametersTab(), tr("Parameters"));
    m_variationsTabIndex = m_setupTabs->addTab(buildVariationsTab(), tr("Variations"));
    auto* help = new QTextBrowser;
    help->setObjectName(QStringLiteral("RunnerMappingHelp"));
    help->setOpenLinks(false);
    help->setHtml(helpText());
    m_setupTabs->addTab(help, tr("Help"));
    jobLayout->addWidget(m_setupTabs, 1);
    layout->addWidget(jobGroup, 1);
    return page;
}

QWidget* ExternalRunnerWindow::buildLinesTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    m_lineEntries = lineEntries();
    m_lineSelection = new LineSelectionWidget(tab);
    m_lineSelection->setObjectName(QStringLiteral("RunnerLineSelection"));
    m_lineSelection->setLines(m_lineEntries,
                              m_lineEntries.isEmpty() ? QStringList() : QStringList{QStringLiteral("0")});
    connect(m_lineSelection, &LineSelectionWidget::selectionChanged, this, [this] {
        if (!m_populating)
            refreshFieldPreview();
    });
    layout->addWidget(m_lineSelection, 1);

    auto* form = new QFormLayout;
    m_firstStation = new QLineEdit;
    m_firstStation->setObjectName(QStringLiteral("RunnerFirstStation"));
    m_firstStation->setPlaceholderText(tr("No lower bound"));
    form->addRow(tr("From station (inclusive, each selected line)"), m_firstStation);
    m_lastStation = new QLineEdit;
    m_lastStation->setObjectName(QStringLiteral("RunnerLastStation"));
    m_lastStation->setPlaceholderText(tr("No upper bound"));
    form->addRow(tr("To station (inclusive, each selected line)"), m_lastStation);
    m_everyNth = new QSpinBox;
    m_everyNth->setRange(1, 1000000);
    m_everyNth->setValue(1);
    form->addRow(tr("Every Nth eligible station, per line"), m_everyNth);
    m_firstKilometres = new QLineEdit;
    m_firstKilometres->setObjectName(QStringLiteral("RunnerFirstKilometres"));
    m_firstKilometres->setPlaceholderText(tr("Unlimited (distance along line from its first station)"));
    form->addRow(tr("First X km of each line (projected coordinates in metres)"), m_firstKilometres);
    layout->addLayout(form);

    auto* full = makeButton(tr("Select full dataset (all lines, no range/stride limits)"), "RunnerFullDataset");
    connect(full, &QPushButton::clicked, this, &ExternalRunnerWindow::selectFullDataset);
    layout->addWidget(full);
    return tab;
}

QWidget* ExternalRunnerWindow::buildParametersTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* note = new QLabel(tr("Map each Playbook parameter to project data, a scalar value, window timing or an output "
                               "location for this Job. Channel numbers are 1-based; last 0 means rest. Timing values "
                               "accept gate widths in ms when not stored with the component."));
    note->setWordWrap(false);
    layout->addWidget(note);
    m_mappings = new QTableWidget(0, 9, tab);
    m_mappings->setObjectName(QStringLiteral("RunnerMappingsTable"));
    m_mappings->setHorizontalHeaderLabels({tr("Parameter"), tr("Mapping"), tr("Field / component mapping"),
                                           tr("First channel"), tr("Last (0 = rest)"), tr("Text / folder / widths (ms)"),
                                           tr("Found in"), tr("Column format"), tr("Export scale")});
    m_mappings->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_mappings->horizontalHeader()->setSectionResizeMode(6, QHeaderView::Interactive);
    m_mappings->setColumnWidth(6, 180);
    m_mappings->setWordWrap(false);
    connect(m_mappings, &QTableWidget::cellDoubleClicked, this, &ExternalRunnerWindow::showParameterOccurrence);
    layout->addWidget(m_mappings, 1);
    return tab;
}

QWidget* ExternalRunnerWindow::buildVariationsTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* row = new QHBoxLayout;
    const auto makeColumn = [&](const QString& label, const char* comboName, const char* valuesName,
                                const QString& placeholder, QComboBox** combo, QPlainTextEdit** values) {
        auto* column = new QVBoxLayout;
        auto* header = new QHBoxLayout;
        header->addWidget(new QLabel(label));
        *combo = new QComboBox;
        (*combo)->setObjectName(QLatin1String(comboName));
        (*combo)->setMinimumWidth(240);
        header->addWidget(*combo, 1);
        column->addLayout(header);
        *values = new QPlainTextEdit;
        (*values)->setObjectName(QLatin1String(valuesName));
        (*values)->setTabChangesFocus(true);
        (*values)->setMinimumHeight(150);
        (*values)->setPlaceholderText(placeholder);
        column->addWidget(*values, 1);
        connect(*combo, &QComboBox::currentTextChanged, this, &ExternalRunnerWindow::refreshVariationStatus);
        connect(*values, &QPlainTextEdit::textChanged, this, &ExternalRunnerWindow::refreshVariationStatus);
        return column;
    };
    row->addLayout(makeColumn(tr("Parameter 1:"), "RunnerVariationParameter", "RunnerVariationValues",
                              tr("Enter values, one per line.\nExample:\n5\n10\n20"), &m_variationParameter,
                              &m_variationValues),
                   1);
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    row->addWidget(separator);
    row->addLayout(makeColumn(tr("Parameter 2:"), "RunnerVariationParameter2", "RunnerVariationValues2",
                              tr("Optional second parameter values, one per line.\nExample:\n100\n200"),
                              &m_variationParameter2, &m_variationValues2),
                   1);
    layout->addLayout(row, 1);
    m_variationAppendSummary = new QLabel(tr("Variation runs append each <b>ParameterName_[1-based index]</b> to both "
                                             "Job name and Result Project folder."));
    m_variationAppendSummary->setObjectName(QStringLiteral("RunnerVariationAppendSummary"));
    m_variationAppendSummary->setWordWrap(true);
    m_variationAppendSummary->setTextFormat(Qt::RichText);
    layout->addWidget(m_variationAppendSummary);
    m_variationValidation = new QLabel;
    m_variationValidation->setObjectName(QStringLiteral("RunnerVariationValidation"));
    m_variationValidation->setWordWrap(true);
    m_variationValidation->setTextFormat(Qt::RichText);
    layout->addWidget(m_variationValidation);
    layout->addStretch();
    refreshVariationParameterChoices();
    refreshVariationStatus();
    return tab;
}

QWidget* ExternalRunnerWindow::buildRunPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* statusRow = new QHBoxLayout;
    m_runStatus = new QLabel(tr("No Job prepared"));
    m_runStatus->setObjectName(QStringLiteral("RunnerRunStatus"));
    m_elapsed = new QLabel;
    m_elapsed->setObjectName(QStringLiteral("RunnerElapsed"));
    statusRow->addWidget(m_runStatus, 1);
    statusRow->addWidget(m_elapsed);
    layout->addLayout(statusRow);

    auto* buttons = new QHBoxLayout;
    m_prepare = makeButton(tr("Prepare Job"), "RunnerPrepare");
    m_run = makeButton(tr("Run Job"), "RunnerRun");
    m_cancel = makeButton(tr("Cancel Job"), "RunnerCancel");
    auto* openRun = makeButton(tr("Open Run Folder"), "RunnerOpenRunFolder");
    auto* clear = makeButton(tr("Clear"), "RunnerClearLog", tr("Clear the output log display."));
    for (QPushButton* button : {m_prepare, m_run, m_cancel, openRun, clear}) {
        button->setFixedWidth(120);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_prepare, &QPushButton::clicked, this, &ExternalRunnerWindow::prepareJob);
    connect(m_run, &QPushButton::clicked, this, &ExternalRunnerWindow::handleRun);
    connect(openRun, &QPushButton::clicked, this, [this] {
        const QString folder = m_zeziri->runFolder();
        if (folder.isEmpty())
            showError(tr("Prepare or open a Job first."));
        else if (!showPlaybookFolder(folder))
            showError(tr("Could not open the run folder: %1").arg(folder));
    });

    m_log = new QPlainTextEdit;
    m_log->setObjectName(QStringLiteral("RunnerLog"));
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(5000);
    connect(clear, &QPushButton::clicked, m_log, &QPlainTextEdit::clear);
    layout->addWidget(m_log, 1);
    return page;
}

QWidget* ExternalRunnerWindow::buildResultPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* note = new QLabel(tr("Jobs retained in the project's playbook folders. Open a Job to monitor or rerun it; "
                               "review its log and Results, then import into the Result Project. The source project's "
                               "scientific data is never changed."));
    note->setWordWrap(false);
    layout->addWidget(note);
    m_runsTable = new QTableWidget(0, 6, page);
    m_runsTable->setObjectName(QStringLiteral("RunnerRunsTable"));
    m_runsTable->setHorizontalHeaderLabels({tr("Run Folder"), tr("Status"), tr("Created (Local Time)"), tr("Playbook"),
                                            tr("Records"), tr("Result Project")});
    m_runsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_runsTable->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    m_runsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_runsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_runsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_runsTable->setSortingEnabled(true);
    m_runsTable->setWordWrap(false);
    connect(m_runsTable, &QTableWidget::cellDoubleClicked, this, [this] { openSelectedJob(); });
    layout->addWidget(m_runsTable, 1);

    auto* buttons = new QHBoxLayout;
    auto* refresh = makeButton(tr("Refresh"), "RunnerRefreshRuns");
    auto* openJobButton = makeButton(tr("Open Job"), "RunnerOpenRunJob",
                                     tr("Load the selected Job; a still-running Job is monitored again."));
    auto* viewLog = makeButton(tr("View Log..."), "RunnerViewRunLog");
    auto* viewData = makeButton(tr("View Data"), "RunnerViewRunData");
    connect(viewLog, &QPushButton::clicked, this, &ExternalRunnerWindow::handleViewLog);
    connect(viewData, &QPushButton::clicked, this, &ExternalRunnerWindow::handleViewData);
    auto* openFolderButton = makeButton(tr("Open Folder"), "RunnerOpenRunsFolder");
    m_import = makeButton(tr("Import Results"), "RunnerImport");
    m_openResult = makeButton(tr("Open Result Project"), "RunnerOpenResult");
    for (QPushButton* button : {refresh, openJobButton, viewLog, viewData, openFolderButton, m_import, m_openResult})
        buttons->addWidget(button);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(refresh, &QPushButton::clicked, this, &ExternalRunnerWindow::refreshRunsTable);
    connect(openJobButton, &QPushButton::clicked, this, &ExternalRunnerWindow::openSelectedJob);
    connect(openFolderButton, &QPushButton::clicked, this, [this] {
        const QString folder = selectedRunFolder();
        if (!folder.isEmpty() && !showPlaybookFolder(folder))
            showError(tr("Could not open the Run Folder: %1").arg(folder));
    });
    connect(m_import, &QPushButton::clicked, this, &ExternalRunnerWindow::importSelectedResults);
    connect(m_openResult, &QPushButton::clicked, this, &ExternalRunnerWindow::openResultProject);

    m_resultSummary = new QLabel;
    m_resultSummary->setObjectName(QStringLiteral("RunnerResultSummary"));
    m_resultSummary->setWordWrap(true);
    layout->addWidget(m_resultSummary);
    return page;
}

// ---- Job setup ----

QString ExternalRunnerWindow::comboValue(const QComboBox* box)
{
    if (box->currentIndex() < 0)
        return box->currentText();
    const QVariant data = box->currentData();
    if (data.isValid() && box->itemText(box->currentIndex()) == box->currentText())
        return data.toString();
    return box->currentText();
}

QJsonObject ExternalRunnerWindow::readVariationParameter(const QComboBox* parameter, const QPlainTextEdit* values)
{
    QJsonArray lines;
    for (const QString& line : values->toPlainText().split(QLatin1Char('\n')))
        lines.append(line);
    return {{QStringLiteral("parameter"), parameter->currentText()}, {QStringLiteral("values"), lines}};
}

void ExternalRunnerWindow::showVariationParameter(const QJsonObject& pair, QComboBox* parameter, QPlainTextEdit* values)
{
    const int index = parameter->findText(pair.value(QLatin1String("parameter")).toString());
    if (index >= 0)
        parameter->setCurrentIndex(index);
    QStringList lines;
    for (const QJsonValue& value : pair.value(QLatin1String("values")).toArray())
        lines.append(value.toString());
    values->setPlainText(lines.join(QLatin1Char('\n')));
}

bool ExternalRunnerWindow::buildJob(QJsonObject* out)
{
    if (m_job.isEmpty() || m_playbookFolder.isEmpty()) {
        showError(tr("Choose a Playbook first."));
        return false;
    }
    QJsonObject job = m_job;
    job.insert(QStringLiteral("playbookFolder"), QDir::fromNativeSeparators(m_playbookFolder));
    job.insert(QStringLiteral("resultName"), m_resultName->text());
    job.insert(QStringLiteral("runLabel"), m_jobLabel->text().trimmed());
    job.insert(QStringLiteral("resultMode"), m_resultMode->currentText());
    job.insert(QStringLiteral("skipNullRecords"), m_skipNullRecords->isChecked());
    job.insert(QStringLiteral("numericLineNumbers"), m_numericLineNumbers->isChecked());
    job.insert(QStringLiteral("openResultWhenComplete"), m_openWhenComplete->isChecked());

    QJsonArray lines;
    for (const LineSelectionEntry& entry : m_lineSelection->selectedLines()) {
        if (entry.index >= 0 && entry.index < m_dataset.lines.size())
            lines.append(lineIdentifier(entry.index));
    }
    job.insert(QStringLiteral("scope"), QJsonObject{{QStringLiteral("lines"), lines},
                                                    {QStringLiteral("first"), m_firstStation->text()},
                                                    {QStringLiteral("last"), m_lastStation->text()},
                                                    {QStringLiteral("everyNth"), m_everyNth->value()},
                                                    {QStringLiteral("firstKilometres"), m_firstKilometres->text()}});
    job.insert(QStringLiteral("variations"),
               QJsonObject{{QStringLiteral("parameters"),
                            QJsonArray{readVariationParameter(m_variationParameter, m_variationValues),
                                       readVariationParameter(m_variationParameter2, m_variationValues2)}},
                           {QStringLiteral("appendJobName"), true},
                           {QStringLiteral("appendResultName"), true}});

    QJsonArray bindings = job.value(QLatin1String("bindings")).toArray();
    if (job.contains(QLatin1String("bindings")) && m_mappings->rowCount() == bindings.size()
        && m_mappings->columnCount() == 9) {
        for (int i = 0; i < bindings.size(); ++i) {
            QJsonObject binding = bindings.at(i).toObject();
            const QTableWidgetItem* name = m_mappings->item(i, 0);
            auto* mode = qobject_cast<QComboBox*>(m_mappings->cellWidget(i, 1));
            auto* source = qobject_cast<QComboBox*>(m_mappings->cellWidget(i, 2));
            auto* first = qobject_cast<QSpinBox*>(m_mappings->cellWidget(i, 3));
            auto* last = qobject_cast<QSpinBox*>(m_mappings->cellWidget(i, 4));
            auto* value = qobject_cast<QLineEdit*>(m_mappings->cellWidget(i, 5));
            auto* format = qobject_cast<QLineEdit*>(m_mappings->cellWidget(i, 7));
            auto* scaleEdit = qobject_cast<QLineEdit*>(m_mappings->cellWidget(i, 8));
            if (!name || !mode || !source || !first || !last || !value || !format || !scaleEdit
                || name->text() != binding.value(QLatin1String("name")).toString())
                continue;
            double scale = 1.0;
            const QString scaleText = scaleEdit->text().trimmed();
            if (scaleEdit->isEnabled() && !scaleText.isEmpty()) {
                bool ok = false;
                scale = scaleText.toDouble(&ok);
                if (!ok || !std::isfinite(scale)) {
                    showError(tr("Export scale for ${%1} must be a finite number, e.g. 1e-6.").arg(name->text()));
                    return false;
                }
            }
            binding.insert(QStringLiteral("mode"), mode->currentData().toString());
            binding.insert(QStringLiteral("source"), comboValue(source));
            binding.insert(QStringLiteral("first"), first->value());
            binding.insert(QStringLiteral("last"), last->value());
            binding.insert(QStringLiteral("value"), value->text());
            binding.insert(QStringLiteral("columnFormat"), format->text());
            binding.insert(QStringLiteral("scale"), scale);
            bindings.replace(i, binding);
        }
        job.insert(QStringLiteral("bindings"), bindings);
    }
    m_job = job;
    if (out)
        *out = job;
    return true;
}

void ExternalRunnerWindow::applyJob(const QJsonObject& job)
{
    m_populating = true;
    m_job = job;
    m_skipNullRecords->setChecked(boolOr(job, "skipNullRecords", true));
    m_numericLineNumbers->setChecked(boolOr(job, "numericLineNumbers", true));
    m_openWhenComplete->setChecked(boolOr(job, "openResultWhenComplete", false));
    m_resultName->setText(stringOr(job, "resultName", QStringLiteral("result")));
    m_jobLabel->setText(stringOr(job, "runLabel", QString()));
    m_resultMode->setCurrentText(stringOr(job, "resultMode", QStringLiteral("Extend")));
    const QJsonObject variations = job.value(QLatin1String("variations")).toObject();
    m_variationAppendSummary->setVisible(true);

    if (job.contains(QLatin1String("scope"))) {
        const QJsonObject scope = job.value(QLatin1String("scope")).toObject();
        QSet<QString> wanted;
        for (const QJsonValue& value : scope.value(QLatin1String("lines")).toArray()) {
            if (value.isString())
                wanted.insert(value.toString());
        }
        QStringList selected;
        for (int i = 0; i < m_dataset.lines.size(); ++i) {
            if (wanted.contains(lineIdentifier(i)))
                selected.append(QString::number(i));
        }
        m_lineSelection->setLines(m_lineEntries, selected);
        m_firstStation->setText(stringOr(scope, "first", QString()));
        m_lastStation->setText(stringOr(scope, "last", QString()));
        m_firstKilometres->setText(stringOr(scope, "firstKilometres", QString()));
        const QJsonValue everyNth = scope.value(QLatin1String("everyNth"));
        m_everyNth->setValue(everyNth.isDouble() ? everyNth.toInt(1) : 1);
    }

    int found = -1;
    for (int i = 0; i < m_playbookCombo->count() && found < 0; ++i) {
        const QString folder = m_playbookCombo->itemData(i).toString();
        if (!folder.isEmpty() && core::samePath(folder, m_playbookFolder))
            found = i;
    }
    if (found < 0 && !m_playbookFolder.isEmpty())
        found = addPlaybookChoiceOutsideLibraries();
    if (found >= 0)
        m_playbookCombo->setCurrentIndex(found);
    m_populating = false;

    m_variationRefreshSuspended = true;
    rebuildMappingsTable();
    const QJsonArray pairs = variations.value(QLatin1String("parameters")).toArray();
    if (pairs.isEmpty()) {
        showVariationParameter(variations, m_variationParameter, m_variationValues);
        showVariationParameter({}, m_variationParameter2, m_variationValues2);
    } else {
        showVariationParameter(pairs.at(0).toObject(), m_variationParameter, m_variationValues);
        showVariationParameter(pairs.size() > 1 ? pairs.at(1).toObject() : QJsonObject(), m_variationParameter2,
                               m_variationValues2);
    }
    m_variationRefreshSuspended = false;
    refreshVariationStatus();
    refreshSummaries();
}

QJsonObject ExternalRunnerWindow::mergePlaybookAndJob(const QJsonObject& playbook, const QJsonObject& savedJob)
{
    static const char* const kOverrideKeys[] = {"mode", "source", "value", "first", "last", "columnFormat", "scale"};
    static const char* const kSetupKeys[] = {"scope", "runLabel", "resultName", "resultMode", "skipNullRecords",
                                             "numericLineNumbers", "openResultWhenComplete", "variations"};
    QJsonObject merged = playbook;
    QJsonArray bindings = playbook.value(QLatin1String("bindings")).toArray();
    const QJsonArray saved = savedJob.value(QLatin1String("bindings")).toArray();
    for (int i = 0; i < bindings.size(); ++i) {
        QJsonObject binding = bindings.at(i).toObject();
        const QJsonValue name = binding.value(QLatin1String("name"));
        for (const QJsonValue& value : saved) {
            const QJsonObject candidate = value.toObject();
            if (candidate.value(QLatin1String("name")) != name)
                continue;
            // An unset mapping keeps what the Playbook (or its smart rules) chose.
            const QString mode = candidate.value(QLatin1String("mode")).toString();
            const bool unset = candidate.value(QLatin1String("source")).toString().isEmpty()
                               && (mode == QLatin1String("column")
                                   || ((mode.isEmpty() || mode == QLatin1String("text"))
                                       && candidate.value(QLatin1String("value")).toString().isEmpty()));
            if (unset)
                continue;
            for (const char* key : kOverrideKeys) {
                if (candidate.contains(QLatin1String(key)))
                    binding.insert(QLatin1String(key), candidate.value(QLatin1String(key)));
            }
        }
        bindings.replace(i, binding);
    }
    merged.insert(QStringLiteral("bindings"), bindings);
    for (const char* key : kSetupKeys) {
        if (savedJob.contains(QLatin1String(key)))
            merged.insert(QLatin1String(key), savedJob.value(QLatin1String(key)));
    }
    if (playbook.value(QLatin1String("output")).toObject().isEmpty()
        && !savedJob.value(QLatin1String("output")).toObject().isEmpty())
        merged.insert(QStringLiteral("output"), savedJob.value(QLatin1String("output")));
    return merged;
}

bool ExternalRunnerWindow::writeDefaultJob(const QJsonObject& job)
{
    if (!QFileInfo(m_projectFolder).isDir()) {
        showError(tr("The source project folder no longer exists: %1").arg(nativePath(m_projectFolder)));
        return false;
    }
    if (m_jobFilePath.isEmpty())
        m_jobFilePath = jobFileFor(m_playbookFolder);
    QJsonObject written = job;
    QString error;
    if (!QDir().mkpath(QFileInfo(m_jobFilePath).absolutePath()) || !ext::writePlaybookFile(m_jobFilePath, written, &error)) {
        showError(error.isEmpty() ? tr("Cannot create the project's Job folder.") : error);
        return false;
    }
    m_job = written;
    if (!settings::storeProjectValues(m_projectFolder, {{kProjectSettingKey, m_jobFilePath}})) {
        showError(tr("Could not save the project's Job preference."));
        return false;
    }
    return true;
}

void ExternalRunnerWindow::restoreSavedJob()
{
    settings::SettingsIO store;
    store.setProjectFolder(m_projectFolder);
    const QString path = store.value(settings::Scope::Project, kProjectSettingKey).toString();
    if (path.isEmpty())
        return;
    QJsonObject saved;
    QString error;
    if (!ext::readJsonObjectFile(path, &saved, &error)) {
        appendLog(tr("Could not restore the saved setup: %1").arg(error));
        return;
    }
    const QString holder = QFileInfo(path).absolutePath();
    const QString stored = saved.value(QLatin1String("playbookFolder")).toString();
    const QString folder = stored.isEmpty() ? holder : QDir::cleanPath(QDir(holder).absoluteFilePath(stored));
    if (!QFileInfo(folder).isDir()) {
        appendLog(tr("Library folder does not exist: %1").arg(folder));
        return;
    }
    m_jobFilePath = path;
    m_playbookFolder = folder;
    QJsonObject playbook;
    if (ext::loadPlaybook(folder, &playbook, &error)) {
        applyJob(mergePlaybookAndJob(playbook, saved));
    } else {
        appendLog(tr("Could not refresh from the playbook (%1); using the saved Job as-is.").arg(error));
        applyJob(saved);
    }
}

void ExternalRunnerWindow::choosePlaybook(int index)
{
    if (m_populating || index < 0)
        return;
    const QString folder = m_playbookCombo->itemData(index).toString();
    if (folder.isEmpty())
        return;
    if (!QFileInfo(folder).isDir()) {
        showError(tr("Playbook folder does not exist: %1").arg(folder));
        return;
    }
    if (!m_playbookFolder.isEmpty() && !core::samePath(m_playbookFolder, folder))
        saveJobDefaultsQuietly();
    const QString jobFile = jobFileFor(folder);
    QJsonObject saved;
    QString error;
    QJsonObject playbook;
    const bool ownJob = QFileInfo::exists(jobFile) && ext::readJsonObjectFile(jobFile, &saved, nullptr)
                        && core::samePath(saved.value(QLatin1String("playbookFolder")).toString(), folder);
    if (!ext::loadPlaybook(folder, &playbook, &error)) {
        showError(error);
        return;
    }
    m_playbookFolder = folder;
    m_jobFilePath = jobFile;
    if (ownJob) {
        applyJob(mergePlaybookAndJob(playbook, saved));
        appendLog(tr("Loaded saved Job %1").arg(jobFile));
    } else {
        applyJob(playbook);
        appendLog(tr("Loaded playbook %1 with %2 parameters. Refine mappings in Parameters, or configure the playbook "
                     "in the library configuration tool.")
                      .arg(nativePath(folder))
                      .arg(playbook.value(QLatin1String("bindings")).toArray().size()));
    }
}

void ExternalRunnerWindow::configureLibraries()
{
    LibraryConfigDialog dialog(this);
    execPlaybookDialog(&dialog);
    reloadPlaybookChoices();
    if (selectCurrentPlaybookChoice() < 0)
        return;
    QJsonObject playbook;
    QString error;
    if (!ext::loadPlaybook(m_playbookFolder, &playbook, &error)) {
        showError(error);
        return;
    }
    QJsonObject collected;
    if (!buildJob(&collected))
        return;
    applyJob(mergePlaybookAndJob(playbook, collected));
    appendLog(tr("Refreshed parameters from the playbook. Job overrides for unchanged parameters were kept."));
}

void ExternalRunnerWindow::openDefaultsFromJob()
{
    const auto& choose = playbookDialogHooks().chooseFolder;
    const QString caption = tr("Open defaults from an existing Job");
    const QString chosen = choose ? choose(this, caption)
                                  : QFileDialog::getExistingDirectory(this, caption, m_projectFolder,
                                                                      QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    const QDir folder(chosen);
    QJsonObject setup;
    QString error;
    const QString runRecord = folder.filePath(QLatin1String(ext::kRunRecordFileName));
    if (QFileInfo::exists(runRecord)) {
        QJsonObject record;
        if (!ext::readJsonObjectFile(runRecord, &record, &error)) {
            showError(error);
            return;
        }
        setup = record.value(QLatin1String("job")).toObject();
        QJsonObject output = setup.value(QLatin1String("output")).toObject();
        const QString importJson = output.value(QLatin1String("importJson")).toString();
        if (!importJson.isEmpty() && QDir::isRelativePath(importJson)) {
            output.insert(QStringLiteral("importJson"), QDir::cleanPath(folder.absoluteFilePath(importJson)));
            setup.insert(QStringLiteral("output"), output);
        }
        setup.insert(QStringLiteral("resultName"),
                     QFileInfo(QDir::cleanPath(record.value(QLatin1String("resultFolder")).toString())).fileName());
        setup.insert(QStringLiteral("resultMode"), record.value(QLatin1String("mode")).toString());
    } else if (!ext::readJsonObjectFile(folder.filePath(QLatin1String(ext::kJobFileName)), &setup, &error)) {
        showError(error);
        return;
    }
    if (setup.isEmpty()) {
        showError(tr("The selected folder does not contain a saved Job setup."));
        return;
    }
    // A setup without its Playbook folder names the folder above the chosen one.
    const QString stored = setup.value(QLatin1String("playbookFolder")).toString();
    const QString playbookFolder = stored.isEmpty() ? QDir::cleanPath(folder.absoluteFilePath(QStringLiteral("..")))
                                                    : QDir::cleanPath(folder.absoluteFilePath(stored));
    if (!QFileInfo(playbookFolder).isDir()) {
        showError(tr("The Job's Playbook folder does not exist: %1").arg(nativePath(playbookFolder)));
        return;
    }
    saveJobDefaultsQuietly();
    m_playbookFolder = playbookFolder;
    m_jobFilePath = jobFileFor(playbookFolder);
    QJsonObject playbook;
    if (ext::loadPlaybook(playbookFolder, &playbook, &error))
        setup = mergePlaybookAndJob(playbook, setup);
    else
        appendLog(tr("Could not refresh the Playbook for Job defaults: %1. The saved Job settings are shown instead.")
                      .arg(error));
    applyJob(setup);
    m_pages->setCurrentIndex(0);
    appendLog(tr("Loaded Job defaults from %1").arg(nativePath(chosen)));
}

void ExternalRunnerWindow::selectFullDataset()
{
    QStringList all;
    for (const LineSelectionEntry& entry : std::as_const(m_lineEntries))
        all.append(entry.id);
    m_lineSelection->setLines(m_lineEntries, all);
    m_firstStation->clear();
    m_lastStation->clear();
    m_firstKilometres->clear();
    m_everyNth->setValue(1);
    if (!m_populating)
        refreshFieldPreview();
    appendLog(tr("Selected the full dataset. Review library subsampling parameters separately; Skip null records on "
                 "export still applies."));
}

bool ExternalRunnerWindow::startDetached(const QString& program, const QStringList& arguments)
{
    const auto& start = runnerWindowHooks().startDetached;
    return start ? start(program, arguments) : QProcess::startDetached(program, arguments, QString());
}

void ExternalRunnerWindow::openProjectInMainProgram()
{
    if (!startDetached(ext::mainProgramExecutablePath(), {m_projectFolder}))
        showError(tr("Could not launch Tessaron for %1").arg(nativePath(m_projectFolder)));
}

void ExternalRunnerWindow::appendLog(const QString& text)
{
    if (text.isEmpty())
        return;
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (normalised.endsWith(QLatin1Char('\n')))
        normalised.chop(1);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const QStringList parts = normalised.split(QLatin1Char('\n'));
    // The log keeps its last lines only: of a long piece of output only those are laid out, in
    // one step, so a talkative Job cannot hold the window for minutes.
    const int limit = m_log->maximumBlockCount();
    const qsizetype kept = limit > 0 ? std::min<qsizetype>(parts.size(), limit) : parts.size();
    QString shown;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        qCInfo(lcRunnerLog).noquote() << parts.at(i);
        if (i < parts.size() - kept)
            continue;
        if (!shown.isEmpty())
            shown += QLatin1Char('\n');
        shown += QLatin1Char('[') + stamp + QLatin1String("] ") + parts.at(i);
    }
    m_log->appendPlainText(shown);
}

void ExternalRunnerWindow::showError(const QString& text)
{
    appendLog(QStringLiteral("ERROR: %1").arg(text));
    if (!m_quiet)
        showPlaybookMessage(this, QMessageBox::Warning, kWindowTitle, text);
}

// ---- Playbook choices, summaries, defaults, project switch ----

void ExternalRunnerWindow::reloadPlaybookChoices()
{
    m_populating = true;
    m_playbookCombo->clear();
    m_playbooks.clear();
    QStringList messages;
    const QList<ext::PlaybookEntry> entries = ext::listConfiguredPlaybooks(&messages);
    for (const ext::PlaybookEntry& entry : entries) {
        if (!entry.hasConfiguration)
            continue;
        m_playbooks.append(entry);
        m_playbookCombo->addItem(ext::playbookDisplayName(entry), entry.folder);
    }
    if (m_playbookCombo->count() == 0)
        m_playbookCombo->addItem(tr("(no configured playbooks - configure libraries)"), QString());
    m_populating = false;
    for (const QString& message : std::as_const(messages))
        appendLog(message);
}

int ExternalRunnerWindow::selectCurrentPlaybookChoice()
{
    // The list shows the playbook the Job uses, or none: a first entry that was never chosen
    // would disagree with "No playbook selected".
    int found = -1;
    for (int i = 0; i < m_playbookCombo->count() && found < 0; ++i) {
        const QString folder = m_playbookCombo->itemData(i).toString();
        if (!folder.isEmpty() && !m_playbookFolder.isEmpty() && core::samePath(folder, m_playbookFolder))
            found = i;
    }
    const bool placeholderOnly = m_playbookCombo->count() == 1 && m_playbookCombo->itemData(0).toString().isEmpty();
    if (found >= 0 || !placeholderOnly) {
        m_populating = true;
        m_playbookCombo->setCurrentIndex(found);
        m_populating = false;
    }
    return found;
}

int ExternalRunnerWindow::addPlaybookChoiceOutsideLibraries()
{
    m_playbookCombo->addItem(
        tr("%1 (outside configured Libraries)").arg(QFileInfo(QDir::cleanPath(m_playbookFolder)).fileName()),
        m_playbookFolder);
    return m_playbookCombo->count() - 1;
}

void ExternalRunnerWindow::followLibraryChanges()
{
    const auto shown = [](const QList<ext::PlaybookEntry>& entries, bool configuredOnly) {
        QStringList list;
        for (const ext::PlaybookEntry& entry : entries)
            if (!configuredOnly || entry.hasConfiguration)
                list << entry.folder + QLatin1Char('\n') + ext::playbookDisplayName(entry);
        return list;
    };
    if (shown(ext::listConfiguredPlaybooks(), true) == shown(m_playbooks, false))
        return;
    reloadPlaybookChoices();
    if (selectCurrentPlaybookChoice() < 0 && !m_playbookFolder.isEmpty()) {
        m_populating = true;
        m_playbookCombo->setCurrentIndex(addPlaybookChoiceOutsideLibraries());
        m_populating = false;
    }
}

void ExternalRunnerWindow::refreshSummaries()
{
    qsizetype stations = 0;
    for (const core::Line& line : std::as_const(m_dataset.lines))
        stations += line.stations.size();
    m_inputSummary->setText(tr("%1\n%2 lines - %3 stations")
                                .arg(nativePath(m_projectFolder))
                                .arg(m_dataset.lines.size())
                                .arg(stations));
    const QString entry = m_job.value(QLatin1String("entry")).toString();
    if (m_playbookFolder.isEmpty())
        m_libraryStatus->setText(tr("No playbook selected. Use Configure Libraries... to set one up."));
    else if (entry.isEmpty())
        m_libraryStatus->setText(
            tr("Playbook: %1 - no entry script selected (use Configure Libraries...)").arg(nativePath(m_playbookFolder)));
    else
        m_libraryStatus->setText(tr("Playbook: %1 - entry: %2").arg(nativePath(m_playbookFolder), entry));
    const QJsonValue output = m_job.value(QLatin1String("output"));
    if (!output.isObject() || output.toObject().isEmpty()) {
        m_resultSummary->setText(tr("Result import is not configured. The job can prepare and run, but results must be "
                                    "imported after configuring output in the library configuration."));
    } else {
        const QJsonObject object = output.toObject();
        m_resultSummary->setText(tr("Result data: %1\nDefinition: %2\nImport recipe: %3")
                                     .arg(object.value(QLatin1String("data")).toString(),
                                          object.value(QLatin1String("definition")).toString(),
                                          object.value(QLatin1String("importJson")).toString()));
    }
}

void ExternalRunnerWindow::handleSaveDefaults()
{
    QJsonObject job;
    if (!buildJob(&job) || !writeDefaultJob(job))
        return;
    if (!m_quiet)
        appendLog(tr("Saved Job defaults to %1").arg(nativePath(m_jobFilePath)));
}

void ExternalRunnerWindow::saveJobDefaultsQuietly()
{
    if (m_job.isEmpty() || m_playbookFolder.isEmpty())
        return;
    const bool quiet = m_quiet;
    m_quiet = true;
    QJsonObject job;
    if (buildJob(&job))
        writeDefaultJob(job);
    m_quiet = quiet;
}

void ExternalRunnerWindow::handleSelectProject()
{
    if (m_busy && !m_zeziri->isJobRunning()) {
        showError(tr("Wait for the current operation to finish first."));
        return;
    }
    const QStringList recent = settings::AppSettings::instance().recentProjectFolders();
    const auto& choose = runnerWindowHooks().chooseProject;
    const QString folder = choose ? choose(recent) : chooseProjectLocation(recent, this, QString());
    if (!folder.isEmpty())
        requestProjectChange(folder);
}

void ExternalRunnerWindow::requestProjectChange(const QString& folder)
{
    if (m_busy && !m_zeziri->isJobRunning()) {
        showError(tr("Wait for the current operation to finish first."));
        return;
    }
    if (core::samePath(folder, m_projectFolder))
        return;
    if (!QFileInfo(folder).isDir()) {
        showError(tr("Choose a saved Tessaron source project folder; %1 is not a project folder.").arg(nativePath(folder)));
        return;
    }
    if (m_zeziri->isJobRunning()
        && showPlaybookMessage(this, QMessageBox::Question, tr("Job running"),
                               tr("The running Job continues in the background. Reopen this project later with the "
                                  "Results list to continue monitoring.\n\nSwitch project now?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               != QMessageBox::Yes)
        return;
    saveJobDefaultsQuietly();
    emit projectChangeRequested(QFileInfo(folder).absoluteFilePath());
}

void ExternalRunnerWindow::reject()
{
    const bool watching = m_zeziri->isJobRunning();
    if (watching
        && showPlaybookMessage(this, QMessageBox::Question, tr("Job running"),
                               tr("The Job keeps running after this window closes. Reopen it later from the Result "
                                  "tab's Jobs list to continue monitoring.\n\nClose now?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               != QMessageBox::Yes)
        return;
    if (!m_busy || watching) {
        saveJobDefaultsQuietly();
        QDialog::reject();
        return;
    }
    showError(tr("Wait for the current operation to finish before closing."));
}

}  // namespace ui
