/*
 * Builds the drilling dialog and runs its import cycle. Source edits go to a draft:
 * commitSourceEditor() moves the widgets into it and refreshSourceEditor() fills them from it, so
 * edits worth keeping must be committed before the editor is refilled. A load merges the draft
 * into a copy of the model's configuration, validates it, reads the files on a worker thread and
 * hands the result to the model back on the GUI thread. A generation counter and the model's
 * revision decide whether a finished load still applies. Hole queries and design edits are
 * forwarded to their own tabs.
 */
#include "drilling/widgets/DrillingWindow.h"

#include "datareaders/DelimitedText.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingModel.h"
#include "drilling/widgets/DrillPlanningPage.h"
#include "drilling/widgets/DrillingLogDisplayWidget.h"
#include "drilling/widgets/DrillingPanel.h"
#include "drilling/widgets/DrillingQueryWidget.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <cmath>
#include <exception>
#include <mutex>

namespace ui {

using core::drilling::Channel;
using core::drilling::ChannelStyle;
using core::drilling::Configuration;
using core::drilling::LoadResult;
using core::drilling::Model;
using core::drilling::Source;
using core::drilling::SourceRole;

namespace {

const QString kFileFilter = QStringLiteral("Delimited text (*.csv *.txt *.tsv *.dat);;All files (*)");
const QString kGeometryKey = QStringLiteral("Drilling/windowGeometry");
// The preview status text and the header row error spell out 10 and 10000 as literals, so changing
// either constant means changing its message too.
constexpr int kPreviewRows = 10;
// Limits both the spin box and the line-by-line scan in readBoundedPreview(), so a large header
// row number cannot make the GUI thread walk through a huge file.
constexpr int kMaxHeaderRow = 10000;

// Guards loadFunctionSlot(). Both are function-local statics, built on first use, so
// setLoadFunction() does not depend on the order in which namespace-scope objects are initialised.
std::mutex& loadFunctionMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Holds an optional replacement for core::drilling::load(), shared by every window. While it is
// empty, startLoad() uses the standard loader. Read or write it only with loadFunctionMutex()
// held.
DrillingWindow::LoadFunction& loadFunctionSlot()
{
    static DrillingWindow::LoadFunction function;
    return function;
}

// The numbers are SourceRole values cast to int. addSources() casts them back and the helpers
// below take the same 0, 1 and 2, so reordering that enum would change the meaning of the switches
// and flags here.
QString roleName(int role)
{
    switch (role) {
    case 0: return QStringLiteral("Collar");
    case 1: return QStringLiteral("Survey");
    case 2: return QStringLiteral("Log");
    default: return {};
    }
}

// One field that a file column can be mapped to: key is the name used in Source::fields, label is
// the form text, and the flags tell which roles offer it.
struct MappingTarget {
    const char* key;
    const char* label;
    bool collar, survey, log;
};

// Table order is also the order of the form rows and of mappingTargetsForRole().
// commitSourceEditor() looks up a combo box for each key it gets from here, so the form has to be
// built from this same table.
const MappingTarget kTargets[] = {
    {"holeId", "Hole ID (required)", true, true, true},
    {"east", "East (required, project CRS)", true, false, false},
    {"north", "North (required, project CRS)", true, false, false},
    {"rl", "RL (optional, m)", true, false, false},
    {"depth", "Measured / end depth (m)", true, true, false},
    {"azimuth", "Azimuth (degrees)", true, true, false},
    {"dip", "Dip (degrees)", true, true, false},
    {"from", "From / point depth (required, m)", false, false, true},
    {"to", "To depth (optional: blank means point log)", false, false, true},
};

// A role outside 0 to 2 matches nothing, which gives mappingTargetsForRole() an empty list for it.
bool targetShown(const MappingTarget& target, int role)
{
    return (role == 0 && target.collar) || (role == 1 && target.survey) || (role == 2 && target.log);
}

// Folds names for guessing only. Case, underscores and spaces are dropped, so "HOLE_ID" and "Hole
// Id" both become "holeid". Other punctuation stays: "Hole-ID" becomes "hole-id" and does not
// match. Stored mappings are compared more strictly, by findHeader().
QString normalisedName(const QString& text)
{
    QString folded = text.trimmed().toCaseFolded();
    folded.remove(QLatin1Char('_'));
    folded.remove(QLatin1Char(' '));
    return folded;
}

// The header row, counted from the first line with content, and the sniffer's sample of it.
bool readBoundedPreview(const Source& source, qirdata::DelimitedTextSample* sample, bool* sniffed, QString* error)
{
    *sniffed = false;
    *sample = {};
    // Callers can tell two kinds of failure apart. Up to and including the sniff, a failure leaves
    // sniffed false. The header checks after it can fail with sniffed true, and
    // refreshSourceEditor() then still shows the columns that were read beside the error.
    if (source.headerRow < 1 || source.headerRow > kMaxHeaderRow) {
        *error = QStringLiteral("The header row must be between 1 and 10000 for bounded previews.");
        return false;
    }
    if (!qirdata::checkRegularFile(source.path, error))
        return false;
    QFile file(source.path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    // headerRow counts physical lines but headerLine must not count the blank ones at the top, so
    // only blanks before the first content are subtracted. With a blank line, a title, another
    // blank line and the header on row 4, leadingBlank is 1 and headerLine becomes 3.
    int leadingBlank = 0;
    bool seenContent = false;
    for (int line = 1; line <= source.headerRow; ++line) {
        // Reached by a read error as well as by a file with fewer lines than the requested row;
        // the device's error state tells which message fits.
        if (file.atEnd()) {
            *error = file.error() != QFileDevice::NoError ? file.errorString()
                                                          : QStringLiteral("Header row is beyond the end of the file.");
            return false;
        }
        const QByteArray text = file.readLine().trimmed();
        if (file.error() != QFileDevice::NoError) {
            *error = file.errorString();
            return false;
        }
        if (text.isEmpty()) {
            if (line == source.headerRow) {
                *error = QStringLiteral("The selected physical header row is blank.");
                return false;
            }
            if (!seenContent)
                ++leadingBlank;
        } else {
            seenContent = true;
        }
    }
    file.close();

    qirdata::DelimitedTextOptions options;
    options.maxPreviewRows = kPreviewRows;
    options.delimiter = source.delimiter;
    options.hasHeader = true;
    options.headerLine = source.headerRow - leadingBlank;
    if (!qirdata::sniffDelimitedText(source.path, options, sample, error))
        return false;
    *sniffed = true;
    // Holds the row limit even if the sniffer returns more rows than it was asked for.
    while (sample->rows.size() > kPreviewRows)
        sample->rows.removeLast();
    if (!sample->hasHeader || sample->headers.isEmpty()) {
        *error = QStringLiteral("No header found. Check the delimiter and header row.");
        return false;
    }
    // Compared trimmed and case-folded because findHeader() matches that way: with both "Au" and
    // "AU" in the file, a stored mapping could mean either column.
    QSet<QString> seen;
    for (const QString& header : sample->headers) {
        const QString key = header.trimmed().toCaseFolded();
        if (key.isEmpty() || seen.contains(key)) {
            *error = QStringLiteral("Headers must be non-empty and unique (ignoring case).");
            return false;
        }
        seen.insert(key);
    }
    return true;
}

// The styles that validateLoadConfiguration() accepts for a text channel.
bool isColourBar(ChannelStyle style)
{
    return style == ChannelStyle::Colour || style == ChannelStyle::LeftColour || style == ChannelStyle::RightColour;
}

}  // namespace

namespace drillingconfig {

QStringList mappingTargetsForRole(int role)
{
    QStringList keys;
    for (const MappingTarget& target : kTargets)
        if (targetShown(target, role))
            keys.append(QLatin1String(target.key));
    return keys;
}

// The least that a role needs; a collar's rl, depth, azimuth and dip may stay unmapped. For a log
// without a "to" column the validation replaces this list with holeId and depth, because
// commitSourceEditor() stores such a mapping under "depth" instead of "from".
QStringList requiredMappingsForRole(int role)
{
    switch (role) {
    case 0: return {QStringLiteral("holeId"), QStringLiteral("east"), QStringLiteral("north")};
    case 1: return {QStringLiteral("holeId"), QStringLiteral("depth"), QStringLiteral("azimuth"), QStringLiteral("dip")};
    case 2: return {QStringLiteral("holeId"), QStringLiteral("from")};
    default: return {};
    }
}

// Returns the header as the file spells it, or a null string when none matches. Only case and
// outer spaces are ignored, so "hole_id" finds "HOLE_ID" but not "HoleID".
QString findHeader(const QString& name, const QStringList& headers)
{
    const QString wanted = name.trimmed().toCaseFolded();
    for (const QString& header : headers)
        if (header.trimmed().toCaseFolded() == wanted)
            return header;
    return {};
}

// Each candidate is looked for across all headers before the next is tried, so the better name
// beats the leftmost column. For "east" with the headers X and Easting, "easting" comes before "x"
// and Easting is returned. The target's own name is tried first, and a target without synonyms,
// such as "dip", is matched by that name alone.
QString suggestMappingHeader(const QString& target, const QStringList& headers)
{
    // "from" also accepts "depth", so a log file with a single depth column still gets a
    // suggestion for its required field.
    static const QHash<QString, QStringList> synonyms = {
        {QStringLiteral("holeId"), {QStringLiteral("id"), QStringLiteral("hole")}},
        {QStringLiteral("east"), {QStringLiteral("easting"), QStringLiteral("x")}},
        {QStringLiteral("north"), {QStringLiteral("northing"), QStringLiteral("y")}},
        {QStringLiteral("rl"),
         {QStringLiteral("elevation"), QStringLiteral("natrl"), QStringLiteral("origrl"), QStringLiteral("z")}},
        {QStringLiteral("depth"), {QStringLiteral("maxdepth"), QStringLiteral("eoh"), QStringLiteral("totaldepth")}},
        {QStringLiteral("azimuth"), {QStringLiteral("az")}},
        {QStringLiteral("from"), {QStringLiteral("depthfrom"), QStringLiteral("depth")}},
        {QStringLiteral("to"), {QStringLiteral("depthto")}},
    };
    QStringList candidates{normalisedName(target)};
    candidates += synonyms.value(target);
    QStringList normalised;
    normalised.reserve(headers.size());
    for (const QString& header : headers)
        normalised.append(normalisedName(header));
    for (const QString& candidate : candidates)
        for (qsizetype i = 0; i < headers.size(); ++i)
            if (normalised.at(i) == candidate)
                return headers.at(i);
    return {};
}

// Reads numbers in the C locale, so the decimal separator is '.' whatever the system language.
// Blank text, nan and infinities are refused, and *value stays as it was on failure. The editor
// fields and the type guess for preview columns share this test.
bool parseFiniteNumber(const QString& text, double* value)
{
    bool ok = false;
    const double parsed = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

}  // namespace drillingconfig

using namespace drillingconfig;

// Holds the window's state and widgets. The draft, the row index and the flags belong to the GUI
// thread; the worker started by startLoad() is given copies and does not reach in here.
struct DrillingWindow::Private {
    DrillingWindow* q = nullptr;
    QPointer<Model> model;
    // The working copy that the Config tab edits. Only its sources are used later:
    // buildLoadConfiguration() takes the elevation settings from their widgets and the rest from
    // the model. The draft itself reaches the model only through a successful load.
    Configuration draftConfiguration;
    // Index into both draftConfiguration.sources and sourceList, which therefore have to keep the
    // same order; -1 means that no source is selected.
    int currentSourceRow = -1;
    // Raised by each load start, model reload and model destruction. A finished load whose number
    // is no longer current is dropped: if load 5 is running and the project is reloaded, the
    // counter becomes 6 and result 5 is ignored.
    qint64 loadGeneration = 0;
    bool loadRunning = false;
    // Set while refreshSourceEditor() fills the widgets, so that their change signals do not
    // commit a half-filled editor into the draft.
    bool editorPopulating = false;
    // Set once the user touches the elevation controls. From then on model changes leave them
    // alone, until a load succeeds or the window is reloaded from the model.
    bool elevationEdited = false;
    QHash<QString, QComboBox*> mappingCombos;

    QTabWidget* tabs = nullptr;
    QLabel* saveError = nullptr;
    CollapsiblePanel* sourcesPanel = nullptr;
    CollapsiblePanel* statisticsPanel = nullptr;
    QListWidget* sourceList = nullptr;
    QWidget* editor = nullptr;
    QLabel* pathLabel = nullptr;
    QComboBox* delimiter = nullptr;
    QSpinBox* headerRow = nullptr;
    QLineEdit* nullValue = nullptr;
    QLineEdit* defaultAzimuth = nullptr;
    QLineEdit* defaultDip = nullptr;
    QComboBox* dipConvention = nullptr;
    QFormLayout* mappingForm = nullptr;
    QLabel* previewStatus = nullptr;
    QTableWidget* preview = nullptr;
    QTableWidget* channels = nullptr;
    QComboBox* elevationPolicy = nullptr;
    QLineEdit* terrainPath = nullptr;
    QPushButton* browseTerrain = nullptr;
    QPushButton* projectDem = nullptr;
    // Shared by load progress, results and errors; a new message replaces the text before it.
    QPlainTextEdit* statistics = nullptr;
    QPushButton* openJson = nullptr;
    QPushButton* saveJson = nullptr;
    QPushButton* load = nullptr;
    DrillingQueryWidget* query = nullptr;
    DrillPlanningPage* planning = nullptr;

    void buildConfigTab();
    void buildSourcesPanel(QWidget* content, QVBoxLayout* contentLayout);
    void buildElevationPanel(QWidget* content, QVBoxLayout* contentLayout);
    void buildNotesAndStatistics(QWidget* content, QVBoxLayout* contentLayout);
    void addConfigButtons(QWidget* page, QVBoxLayout* pageLayout);
    void buildDisplayTab();

    // The pointer refers into the draft list, so it holds only until that list is changed or
    // replaced. Callers copy the source before writing to the list, and ask again after a file
    // dialog.
    const Source* currentSource() const
    {
        return currentSourceRow >= 0 && currentSourceRow < draftConfiguration.sources.size()
                   ? &draftConfiguration.sources.at(currentSourceRow)
                   : nullptr;
    }

    // An error also opens the panel, which may be collapsed, so that the text is seen. An ordinary
    // message leaves the panel as the user had it.
    void showStatus(const QString& text, bool isError)
    {
        if (isError) {
            statistics->setPlainText(QStringLiteral("Error: %1").arg(text));
            statisticsPanel->setExpanded(true);
        } else {
            statistics->setPlainText(text);
        }
    }

    // Without a model the controls stay disabled even when nothing is running. Locking the source
    // editor, the JSON buttons and the elevation fields keeps the visible settings in step with
    // those being loaded. The project DEM button is not in the list and stays usable throughout.
    void setLoadRunning(bool running)
    {
        loadRunning = running;
        const bool enabled = !running && model;
        sourcesPanel->contentWidget()->setEnabled(enabled);
        for (QWidget* w : std::initializer_list<QWidget*>{openJson, saveJson, load, elevationPolicy, terrainPath,
                                                          browseTerrain})
            w->setEnabled(enabled);
        load->setText(running ? QStringLiteral("Loading...") : QStringLiteral("Load"));
    }

    void reloadFromModel();
    void syncChannelDisplayFromModel();
    void refreshElevationControls();
    void addSources(int role);
    void replaceSourceFile();
    void removeSelectedSource();
    void selectSourceRow(int row);
    void refreshPreview();
    bool commitSourceEditor(QString* error);
    void refreshSourceEditor();
    void rebuildSourceList();
    void populateMappingCombos(const Source& source, const QStringList& headers, bool suggest);
    void populateChannelsTable(const Source& source, const qirdata::DelimitedTextSample& sample);
    bool buildLoadConfiguration(Configuration* configuration, QString* error);
    bool validateLoadConfiguration(const Configuration& configuration, QString* error) const;
    bool readFiniteField(QString* error, QLineEdit* edit, double* value, const QString& label);
    void handleLoadFinished(QFutureWatcher<LoadResult>* watcher, qint64 revision, qint64 generation,
                            const QString& folder, const Configuration& configuration);
    void openConfigurationJson();
    void saveConfigurationJson();
    void handleModelDestroyed();
};

// Takes effect for loads started afterwards: startLoad() copies the function under the same lock,
// so a load in progress keeps the one it began with. The function is called on a worker thread and
// so must not touch widgets. Passing an empty one brings back the standard loader.
void DrillingWindow::setLoadFunction(LoadFunction function)
{
    std::lock_guard lock(loadFunctionMutex());
    loadFunctionSlot() = std::move(function);
}

// Construction order matters. The planning page's callback writes through showStatus(), so the
// Config tab with its text box is built before it, and reloadFromModel() fills the Config widgets
// and the planning page, so it runs once the pages exist.
DrillingWindow::DrillingWindow(Model* model, QWidget* parent) : QDialog(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->model = model;
    setObjectName(QStringLiteral("DrillingWindow"));
    setWindowTitle(QStringLiteral("Drilling"));
    setWindowModality(Qt::NonModal);
    resize(1080, 650);
    // Read from the settings once, here; showEvent() applies it, and saveWindowGeometry() keeps
    // this copy current for later shows.
    savedGeometry = settings::AppSettings::instance()
                        .io()
                        .value(settings::Scope::Application, kGeometryKey)
                        .toByteArray();

    auto* layout = new QVBoxLayout(this);
    d->tabs = new QTabWidget(this);
    d->tabs->setObjectName(QStringLiteral("DrillingTabs"));
    layout->addWidget(d->tabs);
    d->saveError = new QLabel(this);
    d->saveError->setObjectName(QStringLiteral("DrillingSetupSaveError"));
    d->saveError->setWordWrap(true);
    d->saveError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    d->saveError->hide();
    layout->addWidget(d->saveError);

    d->buildConfigTab();
    d->query = new DrillingQueryWidget(model, d->tabs);
    d->tabs->addTab(d->query, QStringLiteral("Query"));
    d->planning = new DrillPlanningPage(
        model, [this](const QString& message) { d->showStatus(message, true); },
        [this] { d->tabs->setCurrentWidget(d->planning); }, d->tabs);
    d->tabs->addTab(d->planning, QStringLiteral("Drill Planning"));
    connect(d->planning, &DrillPlanningPage::designPlacementModeChanged, this,
            &DrillingWindow::designPlacementModeChanged);
    connect(d->planning, &DrillPlanningPage::selectedDesignedHoleChanged, this,
            &DrillingWindow::selectedDesignedHoleChanged);
    d->buildDisplayTab();

    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    closeRow->addWidget(close);
    layout->addLayout(closeRow);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    // Push buttons in a QDialog are auto-default, so pressing Enter in a line edit could trigger
    // one of them, such as Remove selected. The loop has to come after the pages and the Close
    // button are built, since it reaches only the buttons that exist by then.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    if (model) {
        // A project change drops the draft and reloads it. An ordinary model change refreshes only
        // the elevation fields, the channel display settings and the design controls, so unsaved
        // source edits survive it.
        connect(model, &Model::projectChanged, this, [this] { d->reloadFromModel(); });
        connect(model, &Model::changed, this, [this] {
            d->refreshElevationControls();
            d->syncChannelDisplayFromModel();
            d->planning->refreshDesignControls();
        });
        connect(model, &QObject::destroyed, this, [this] { d->handleModelDestroyed(); });
    }
    d->reloadFromModel();

    setProperty("tessaron.wheelGuardDisableFocusedWheel", true);
    installWheelInputGuard(this);
}

DrillingWindow::~DrillingWindow()
{
    // A hidden window has already stored its geometry in hideEvent(). A visible one has to do so
    // here, because once this destructor has finished, hiding no longer reaches this class's
    // override.
    if (isVisible())
        saveWindowGeometry();
    // The page goes before the state its callbacks reach.
    delete d->planning;
    d->planning = nullptr;
}

// The forwarding methods from here on rely on d->planning, which the constructor creates and only
// the destructor clears.
bool DrillingWindow::designPlacementModeEnabled() const { return d->planning->designPlacementModeEnabled(); }
void DrillingWindow::setDesignPlacementModeEnabled(bool enabled) { d->planning->setDesignPlacementModeEnabled(enabled); }
bool DrillingWindow::hasSelectedDesignedHole() const { return d->planning->hasSelectedDesignedHole(); }
bool DrillingWindow::selectDesignedHole(const QString& id) { return d->planning->selectDesignedHole(id); }

bool DrillingWindow::addDesignedHoleAt(const QString& line, double east, double north, double rl, double azimuth,
                                       QString* error)
{
    return d->planning->addDesignedHoleAt(line, east, north, rl, azimuth, error);
}

bool DrillingWindow::moveDesignedHole(const QString& id, double east, double north, std::optional<double> rl,
                                      std::optional<double> azimuth, const QString& line, QString* error, bool preview)
{
    return d->planning->moveDesignedHole(id, east, north, rl, azimuth, line, error, preview);
}

bool DrillingWindow::moveSelectedDesignedHole(double east, double north, std::optional<double> rl,
                                              std::optional<double> azimuth, const QString& line, QString* error)
{
    return d->planning->moveSelectedDesignedHole(east, north, rl, azimuth, line, error);
}

// An empty string hides the label again, so a caller clears an earlier error by passing one.
void DrillingWindow::setSetupSaveError(const QString& error)
{
    d->saveError->setText(error);
    d->saveError->setVisible(!error.isEmpty());
}

void DrillingWindow::setVisibleSectionHoleIds(const QStringList& ids)
{
    d->query->setVisibleSectionHoleIds(ids);
}

// The result of the query tab's inspectHole() is not used: the window comes to the front on that
// tab even when the hole is not in its list.
void DrillingWindow::inspectHole(const QString& id)
{
    d->query->inspectHole(id);
    d->tabs->setCurrentWidget(d->query);
    show();
    raise();
    activateWindow();
}

// Updates the copy in memory together with the stored setting, because showEvent() restores from
// the copy and does not read the settings again.
void DrillingWindow::saveWindowGeometry()
{
    savedGeometry = saveGeometry();
    settings::AppSettings::instance().io().setValue(settings::Scope::Application, kGeometryKey, savedGeometry);
}

void DrillingWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Geometry that cannot be restored is cleared, so the warning is not repeated on the next
    // show; the next hide stores a fresh value.
    if (!savedGeometry.isEmpty() && !restoreGeometry(savedGeometry)) {
        qWarning().noquote() << "Could not restore drilling window geometry.";
        savedGeometry.clear();
    }
}

// The Close button hides the window instead of destroying it, so this runs on closing and the
// draft is still there when the window is shown again.
void DrillingWindow::hideEvent(QHideEvent* event)
{
    // Picks and drags in the views act only while the window is shown.
    if (d->planning && d->planning->designPlacementModeEnabled())
        d->planning->setDesignPlacementModeEnabled(false);
    saveWindowGeometry();
    QDialog::hideEvent(event);
}

// The buttons are added to the page and not to the scrolled content, so Load and the JSON buttons
// stay in view while the panels scroll.
void DrillingWindow::Private::buildConfigTab()
{
    auto* page = new QWidget(tabs);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* contentLayout = new QVBoxLayout(content);
    scroll->setWidget(content);
    pageLayout->addWidget(scroll);
    buildSourcesPanel(content, contentLayout);
    buildElevationPanel(content, contentLayout);
    buildNotesAndStatistics(content, contentLayout);
    addConfigButtons(page, pageLayout);
    tabs->addTab(page, QStringLiteral("Config"));
}

// Sources and field mappings.
void DrillingWindow::Private::buildSourcesPanel(QWidget* content, QVBoxLayout* contentLayout)
{
    sourcesPanel = new CollapsiblePanel(QStringLiteral("Sources and field mappings"), content);
    QVBoxLayout* sources = sourcesPanel->contentLayout();
    auto* buttons = new QHBoxLayout;
    for (int role = 0; role < 3; ++role) {
        auto* add = new QPushButton(QStringLiteral("Add %1 files...").arg(roleName(role)), sourcesPanel);
        add->setObjectName(QStringLiteral("DrillingAdd%1").arg(roleName(role)));
        connect(add, &QPushButton::clicked, q, [this, role] { addSources(role); });
        buttons->addWidget(add);
    }
    auto* remove = new QPushButton(QStringLiteral("Remove selected"), sourcesPanel);
    remove->setObjectName(QStringLiteral("DrillingRemoveSource"));
    connect(remove, &QPushButton::clicked, q, [this] { removeSelectedSource(); });
    auto* relink = new QPushButton(QStringLiteral("Change file..."), sourcesPanel);
    relink->setObjectName(QStringLiteral("DrillingRelinkSource"));
    connect(relink, &QPushButton::clicked, q, [this] { replaceSourceFile(); });
    buttons->addWidget(remove);
    buttons->addWidget(relink);
    buttons->addStretch();
    sources->addLayout(buttons);

    sourceList = new QListWidget(sourcesPanel);
    sourceList->setObjectName(QStringLiteral("DrillingSources"));
    sourceList->setMaximumHeight(130);
    connect(sourceList, &QListWidget::currentRowChanged, q, [this](int row) { selectSourceRow(row); });
    sources->addWidget(sourceList);

    editor = new QWidget(sourcesPanel);
    editor->setObjectName(QStringLiteral("DrillingSourceEditor"));
    auto* editorLayout = new QVBoxLayout(editor);
    editorLayout->setContentsMargins(0, 0, 0, 0);
    pathLabel = new QLabel(editor);
    pathLabel->setObjectName(QStringLiteral("DrillingSourcePath"));
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pathLabel->setWordWrap(true);
    editorLayout->addWidget(pathLabel);

    auto* format = new QFormLayout;
    format->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    delimiter = new QComboBox(editor);
    delimiter->setObjectName(QStringLiteral("DrillingDelimiter"));
    // Each item carries its character code, which commitSourceEditor() turns back into a QChar. A
    // separator that is not listed gets an item of its own in refreshSourceEditor().
    const std::pair<const char*, int> delimiters[] = {
        {"Comma (,)", 44}, {"Tab", 9}, {"Semicolon (;)", 59}, {"Pipe (|)", 124}, {"Space", 32}};
    for (const auto& [text, code] : delimiters)
        delimiter->addItem(QString::fromLatin1(text), code);
    delimiter->setMaximumWidth(180);
    format->addRow(QStringLiteral("Delimiter"), delimiter);
    headerRow = new QSpinBox(editor);
    headerRow->setObjectName(QStringLiteral("DrillingHeaderRow"));
    headerRow->setRange(1, kMaxHeaderRow);
    headerRow->setMaximumWidth(140);
    format->addRow(QStringLiteral("Header row (1-based)"), headerRow);
    // The validator uses the C locale to agree with parseFiniteNumber(). It still lets unfinished
    // text such as "-" stand while the user types, so commitSourceEditor() has to check the value
    // again.
    auto numberEdit = [this](const char* name) {
        auto* edit = new QLineEdit(editor);
        edit->setObjectName(QString::fromLatin1(name));
        auto* validator = new QDoubleValidator(edit);
        validator->setLocale(QLocale::c());
        validator->setNotation(QDoubleValidator::ScientificNotation);
        edit->setValidator(validator);
        edit->setMaximumWidth(140);
        return edit;
    };
    nullValue = numberEdit("DrillingLogNullValue");
    defaultAzimuth = numberEdit("DrillingDefaultAzimuth");
    defaultDip = numberEdit("DrillingDefaultDip");
    format->addRow(QStringLiteral("Numeric null sentinel"), nullValue);
    format->addRow(QStringLiteral("Default azimuth (degrees clockwise from north)"), defaultAzimuth);
    format->addRow(QStringLiteral("Default dip (degrees; used when unmapped)"), defaultDip);
    dipConvention = new QComboBox(editor);
    dipConvention->setObjectName(QStringLiteral("DrillingDipConvention"));
    // The item data are DipConvention values as integers and are cast back on commit, so these
    // numbers have to follow that enum.
    dipConvention->addItem(QStringLiteral("From horizontal, positive down"), 0);
    dipConvention->addItem(QStringLiteral("From horizontal, negative down"), 1);
    dipConvention->addItem(QStringLiteral("From vertical, 0 = down"), 2);
    dipConvention->setMaximumWidth(260);
    format->addRow(QStringLiteral("Dip convention"), dipConvention);
    editorLayout->addLayout(format);

    mappingForm = new QFormLayout;
    mappingForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    // The form gets one combo box for each target of any role and keeps it for the window's life;
    // populateMappingCombos() shows the rows that the selected source's role needs and hides the
    // others.
    for (const MappingTarget& target : kTargets) {
        auto* combo = new QComboBox(editor);
        const QString key = QLatin1String(target.key);
        combo->setObjectName(QStringLiteral("DrillingMapping_%1").arg(key));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(20);
        combo->setMaximumWidth(320);
        mappingCombos.insert(key, combo);
        mappingForm->addRow(QString::fromLatin1(target.label), combo);
    }
    editorLayout->addLayout(mappingForm);

    auto* refresh = new QPushButton(QStringLiteral("Refresh bounded preview"), editor);
    editorLayout->addWidget(refresh, 0, Qt::AlignLeft);
    previewStatus = new QLabel(editor);
    previewStatus->setObjectName(QStringLiteral("DrillingPreviewStatus"));
    previewStatus->setWordWrap(true);
    editorLayout->addWidget(previewStatus);
    preview = new QTableWidget(editor);
    preview->setObjectName(QStringLiteral("DrillingPreview"));
    preview->setMaximumHeight(180);
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    editorLayout->addWidget(preview);
    // commitSourceEditor() reads this table back by column number: 0 holds the check box and the
    // field, 1 the name, 2 a combo box for the type and 3 the units.
    channels = new QTableWidget(0, 4, editor);
    channels->setObjectName(QStringLiteral("DrillingChannels"));
    channels->setHorizontalHeaderLabels({QStringLiteral("Available / import field"), QStringLiteral("Name"),
                                         QStringLiteral("Data type"), QStringLiteral("Units")});
    channels->setMinimumHeight(200);
    channels->setMaximumHeight(350);
    channels->setToolTip(QStringLiteral(
        "Check fields to make available and press Load to validate/import them. Numeric versus text/code is the data "
        "type. Section styling is on the Display tab."));
    editorLayout->addWidget(channels);
    sources->addWidget(editor);

    // The delimiter and the header row change how the file is parsed, so they trigger a new
    // preview at once. Edits to the other fields stay in the widgets until the next commit, such
    // as the one made by a row change, a load or a save.
    connect(delimiter, &QComboBox::currentIndexChanged, q, [this] { refreshPreview(); });
    connect(headerRow, &QSpinBox::valueChanged, q, [this] { refreshPreview(); });
    connect(refresh, &QPushButton::clicked, q, [this] { refreshPreview(); });
    contentLayout->addWidget(sourcesPanel);
}

// Collar elevation.
void DrillingWindow::Private::buildElevationPanel(QWidget* content, QVBoxLayout* contentLayout)
{
    auto* elevationPanel = new CollapsiblePanel(QStringLiteral("Collar elevation (load settings)"), content);
    auto* elevationForm = new QFormLayout;
    elevationPolicy = new QComboBox(elevationPanel);
    elevationPolicy->setObjectName(QStringLiteral("DrillingElevationPolicy"));
    // The data are ElevationPolicy values as integers: buildLoadConfiguration() casts them to the
    // enum, and refreshElevationControls() finds the item by the reverse cast.
    elevationPolicy->addItem(QStringLiteral("File RL"), 0);
    elevationPolicy->addItem(QStringLiteral("Terrain raster"), 1);
    elevationPolicy->addItem(QStringLiteral("File RL, then terrain fallback"), 2);
    elevationForm->addRow(QStringLiteral("Collar elevation"), elevationPolicy);
    auto* pathRow = new QHBoxLayout;
    terrainPath = new QLineEdit(elevationPanel);
    terrainPath->setObjectName(QStringLiteral("DrillingTerrainPath"));
    browseTerrain = new QPushButton(QStringLiteral("Browse..."), elevationPanel);
    browseTerrain->setObjectName(QStringLiteral("DrillingTerrainBrowse"));
    projectDem = new QPushButton(QStringLiteral("Project DEM..."), elevationPanel);
    projectDem->setObjectName(QStringLiteral("DrillingProjectDem"));
    projectDem->setToolTip(QStringLiteral("Open the project-wide DEM settings (Project > DEM)."));
    pathRow->addWidget(terrainPath);
    pathRow->addWidget(browseTerrain);
    pathRow->addWidget(projectDem);
    elevationForm->addRow(QStringLiteral("Terrain raster path"), pathRow);
    elevationPanel->contentLayout()->addLayout(elevationForm);
    contentLayout->addWidget(elevationPanel);
    connect(elevationPolicy, &QComboBox::currentIndexChanged, q, [this] { elevationEdited = true; });
    connect(terrainPath, &QLineEdit::editingFinished, q, [this] { elevationEdited = true; });
    connect(browseTerrain, &QPushButton::clicked, q, [this] {
        const QString path = filedialogs::getOpenFileNameNative(
            q, QStringLiteral("Choose terrain raster"), terrainPath->text(),
            QStringLiteral("Raster files (*.tif *.tiff *.grd *.img *.ers);;All files (*)"));
        if (path.isEmpty())
            return;
        terrainPath->setText(path);
        // setText() does not emit editingFinished, so the flag has to be set by hand for a path
        // chosen in the dialog.
        elevationEdited = true;
    });
    connect(projectDem, &QPushButton::clicked, q, &DrillingWindow::projectDemRequested);
}

void DrillingWindow::Private::buildNotesAndStatistics(QWidget* content, QVBoxLayout* contentLayout)
{
    auto* notes = new QLabel(
        QStringLiteral("Coordinates and rasters must already use the project CRS; no transformations are performed. "
                       "Depths and RL are metres. Rows join on trimmed, case-insensitive hole IDs. Only delimiter, "
                       "header row and numeric null sentinel are configurable: encoding, units rows, run filters, "
                       "priority rules, CRS conversion, custom category palettes and standalone Tilvane drilling are "
                       "not supported. Orientation defaults must be confirmed. Elevation-source changes require Load "
                       "to resample collars."),
        content);
    notes->setWordWrap(true);
    contentLayout->addWidget(notes);

    statisticsPanel = new CollapsiblePanel(QStringLiteral("Load statistics and diagnostics"), content);
    statistics = new QPlainTextEdit(statisticsPanel);
    statistics->setObjectName(QStringLiteral("DrillingStatistics"));
    statistics->setReadOnly(true);
    statistics->setMinimumHeight(140);
    statisticsPanel->contentLayout()->addWidget(statistics);
    contentLayout->addWidget(statisticsPanel);
    // The stretch takes up the spare height, so collapsed panels stay together at the top.
    contentLayout->addStretch();
}

void DrillingWindow::Private::addConfigButtons(QWidget* page, QVBoxLayout* pageLayout)
{
    auto* buttonRow = new QHBoxLayout;
    openJson = new QPushButton(QStringLiteral("Open JSON..."), page);
    openJson->setObjectName(QStringLiteral("DrillingOpenJson"));
    saveJson = new QPushButton(QStringLiteral("Save JSON..."), page);
    saveJson->setObjectName(QStringLiteral("DrillingSaveJson"));
    load = new QPushButton(QStringLiteral("Load"), page);
    load->setObjectName(QStringLiteral("DrillingLoadButton"));
    buttonRow->addWidget(openJson);
    buttonRow->addWidget(saveJson);
    buttonRow->addStretch();
    buttonRow->addWidget(load);
    pageLayout->addLayout(buttonRow);
    connect(openJson, &QPushButton::clicked, q, [this] { openConfigurationJson(); });
    connect(saveJson, &QPushButton::clicked, q, [this] { saveConfigurationJson(); });
    connect(load, &QPushButton::clicked, q, &DrillingWindow::startLoad);
}

void DrillingWindow::Private::buildDisplayTab()
{
    auto* scroll = new QScrollArea(tabs);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    scroll->setWidget(content);
    auto* label = new QLabel(QStringLiteral("Shared project display settings. Log styles apply to sections only. Apply "
                                            "updates the loaded data display without rereading files; Config "
                                            "determines which fields are available."),
                             content);
    label->setWordWrap(true);
    layout->addWidget(label);
    // This widget is given the model and not the draft. Style changes made through it would be
    // lost at the next load if syncChannelDisplayFromModel() did not copy them into the draft.
    layout->addWidget(new DrillingLogDisplayWidget(model, content));
    auto* views = new CollapsiblePanel(QStringLiteral("View visibility (shared with view tools)"), content);
    const char* titles[] = {"Plan Map collars", "Embedded Tilvane collars", "Line Context Map collars",
                            "Section traces and logs"};
    // The index is the view number passed to DrillingPanel, so the titles have to stay in that
    // order. Only view 3, the sections, starts expanded.
    for (int view = 0; view < 4; ++view) {
        auto* panel = new DrillingPanel(model, view, views);
        panel->setTitle(QString::fromLatin1(titles[view]));
        panel->setExpanded(view == 3);
        panel->setSetupButtonVisible(false);
        connect(panel, &DrillingPanel::setupRequested, q, [this] {
            sourcesPanel->setExpanded(true);
            q->raise();
            q->activateWindow();
            sourceList->setFocus(Qt::OtherFocusReason);
        });
        views->contentLayout()->addWidget(panel);
    }
    layout->addWidget(views);
    layout->addStretch();
    // Built last but inserted at index 1, which gives the tab order Config, Display, Query, Drill
    // Planning.
    tabs->insertTab(1, scroll, QStringLiteral("Display"));
}

// Makes the draft a fresh copy of the model's configuration and drops unsaved edits. Raising the
// generation turns a running load into a stale one, so the controls can be released at once and
// its result is discarded when it arrives. Setting the row to -1 lets rebuildSourceList() select
// the first source, if there is one.
void DrillingWindow::Private::reloadFromModel()
{
    ++loadGeneration;
    currentSourceRow = -1;
    elevationEdited = false;
    draftConfiguration = model ? model->configuration() : Configuration();
    setLoadRunning(false);
    rebuildSourceList();
    refreshElevationControls();
    syncChannelDisplayFromModel();
    planning->refreshDesignControls();
    if (model) {
        const LoadResult& result = model->loadResult();
        const QString diagnostics = result.diagnosticsBesideError().join(QLatin1Char('\n'));
        statistics->setPlainText(result.error.isEmpty() ? diagnostics : result.error + QLatin1Char('\n') + diagnostics);
    }
}

// The draft holds its own copy of each channel, and a load replaces the model's sources with the
// draft's, so old display settings there would undo changes made on the Display tab. This copies
// the model's settings over. Log sources pair up by absolute path and channels by identical field
// name; draft channels without a partner stay as they are.
void DrillingWindow::Private::syncChannelDisplayFromModel()
{
    if (!model)
        return;
    for (Source& draft : draftConfiguration.sources) {
        if (draft.role != SourceRole::Log)
            continue;
        const QString draftPath = QFileInfo(draft.path).absoluteFilePath();
        for (const Source& loaded : model->configuration().sources) {
            if (loaded.role != SourceRole::Log || QFileInfo(loaded.path).absoluteFilePath() != draftPath)
                continue;
            for (Channel& channel : draft.channels)
                for (const Channel& from : loaded.channels)
                    if (from.field == channel.field)
                        core::drilling::copyChannelDisplay(from, &channel);
        }
    }
}

// Does nothing while the user has elevation changes that are not loaded yet, so an unrelated model
// change cannot overwrite them.
void DrillingWindow::Private::refreshElevationControls()
{
    if (!model || elevationEdited)
        return;
    // Without this blocker, setCurrentIndex() would set elevationEdited as if the user had made
    // the change, and later refreshes would be skipped.
    const QSignalBlocker policyBlock(elevationPolicy);
    const QSignalBlocker pathBlock(terrainPath);
    elevationPolicy->setCurrentIndex(elevationPolicy->findData(static_cast<int>(model->configuration().elevationPolicy)));
    terrainPath->setText(model->configuration().terrainPath);
}

// The editor is committed first because the rebuild at the end refills it for one of the new
// sources. If the commit fails, no file dialog opens. Cancelling the dialog leaves the source list
// as it is.
void DrillingWindow::Private::addSources(int role)
{
    QString error;
    if (!commitSourceEditor(&error)) {
        showStatus(error, true);
        return;
    }
    const QStringList files = filedialogs::getOpenFileNamesNative(
        q, QStringLiteral("Add %1 sources").arg(roleName(role)), model ? model->projectFolder() : QString(),
        kFileFilter);
    for (const QString& file : files) {
        Source source;
        source.role = static_cast<SourceRole>(role);
        source.path = file;
        // The extension picks the starting delimiter: "holes.tsv" or "holes.TSV" gets a tab, and
        // other files, .txt and .dat included, get a comma. The user can change it in the editor.
        source.delimiter = QFileInfo(file).suffix().compare(QStringLiteral("tsv"), Qt::CaseInsensitive) == 0
                               ? QLatin1Char('\t')
                               : QLatin1Char(',');
        // An empty field map is what makes refreshSourceEditor() suggest mappings for the new
        // source.
        source.fields.clear();
        source.channels.clear();
        draftConfiguration.sources.append(source);
    }
    if (!files.isEmpty()) {
        // Selects the first of the added files: with 2 sources before and 3 added, 5 - 3 gives row
        // 2.
        currentSourceRow = static_cast<int>(draftConfiguration.sources.size() - files.size());
        rebuildSourceList();
    }
}

// Changes only the path. Mappings that the new file cannot satisfy then appear as "Missing"
// entries, and stored channels that it lacks stay in the channel table, so neither is dropped
// silently.
void DrillingWindow::Private::replaceSourceFile()
{
    if (!currentSource())
        return;
    QString error;
    if (!commitSourceEditor(&error)) {
        showStatus(error, true);
        return;
    }
    const QString file = filedialogs::getOpenFileNameNative(q, QStringLiteral("Replace drilling source (keep mapping)"),
                                                            currentSource()->path, kFileFilter);
    // Tested again because the selection may have gone while the dialog was open, for instance
    // through a reload from the model.
    if (file.isEmpty() || !currentSource())
        return;
    draftConfiguration.sources[currentSourceRow].path = file;
    rebuildSourceList();
}

// There is no commit here: the edits belong to the source being removed, and invalid text among
// them must not prevent that. The row index is kept, so the following source becomes current, or
// the new last one if the end of the list was removed.
void DrillingWindow::Private::removeSelectedSource()
{
    if (!currentSource())
        return;
    draftConfiguration.sources.removeAt(currentSourceRow);
    rebuildSourceList();
}

// Commits the row being left before the editor is filled for the new one. On invalid input the old
// row stays current and the list is set back to match it, so the bad value can be corrected. Calls
// made while the editor is being filled are ignored.
void DrillingWindow::Private::selectSourceRow(int row)
{
    if (editorPopulating || row == currentSourceRow)
        return;
    QString error;
    if (!commitSourceEditor(&error)) {
        const QSignalBlocker block(sourceList);
        sourceList->setCurrentRow(currentSourceRow);
        showStatus(error, true);
        return;
    }
    currentSourceRow = row;
    refreshSourceEditor();
}

// The commit stores the new delimiter and header row in the draft, and refreshSourceEditor() then
// reads the file with them. If the commit fails, the previous preview stays on screen.
void DrillingWindow::Private::refreshPreview()
{
    if (editorPopulating || !currentSource())
        return;
    QString error;
    if (!commitSourceEditor(&error)) {
        showStatus(error, true);
        return;
    }
    refreshSourceEditor();
}

// Moves the focus to the field that failed, so the user lands on the one the message names.
bool DrillingWindow::Private::readFiniteField(QString* error, QLineEdit* edit, double* value, const QString& label)
{
    if (parseFiniteNumber(edit->text(), value))
        return true;
    *error = QStringLiteral("%1 must be a finite number (use '.' as decimal separator).").arg(label);
    edit->setFocus(Qt::OtherFocusReason);
    return false;
}

// Writes the editor into the draft source at currentSourceRow. It works on a copy that is assigned
// at the very end, so a number that does not parse leaves the draft untouched. With no source
// selected there is nothing to store, and that counts as success.
bool DrillingWindow::Private::commitSourceEditor(QString* error)
{
    const Source* current = currentSource();
    if (!current)
        return true;
    Source source = *current;
    source.delimiter = QChar(delimiter->currentData().toInt());
    source.headerRow = headerRow->value();
    if (!readFiniteField(error, nullValue, &source.nullValue, QStringLiteral("Null sentinel"))
        || !readFiniteField(error, defaultAzimuth, &source.defaultAzimuth, QStringLiteral("Default azimuth"))
        || !readFiniteField(error, defaultDip, &source.defaultDip, QStringLiteral("Default dip")))
        return false;
    source.dipConvention = static_cast<core::drilling::DipConvention>(dipConvention->currentData().toInt());

    const int role = static_cast<int>(source.role);
    // Rebuilt from the combo boxes that this role uses. The hidden ones may hold suggestions too,
    // but they are not read. A target left at "(not mapped)" gets no entry.
    source.fields.clear();
    for (const QString& key : mappingTargetsForRole(role)) {
        const QString value = mappingCombos.value(key)->currentData().toString();
        if (!value.isEmpty())
            source.fields.insert(key, value);
    }
    // A log without a "to" column is a point log and is stored under "depth" instead of "from":
    // from = "Depth_m" with no "to" becomes depth = "Depth_m". populateMappingCombos() turns this
    // back for display, and validateLoadConfiguration() expects the stored form.
    if (source.role == SourceRole::Log && source.fields.value(QStringLiteral("to")).isEmpty()
        && source.fields.contains(QStringLiteral("from")))
        source.fields.insert(QStringLiteral("depth"), source.fields.take(QStringLiteral("from")));

    const QList<Channel> previous = source.channels;
    source.channels.clear();
    if (source.role == SourceRole::Log) {
        // The table shows only the check box, field, name, type and units. The remaining settings,
        // such as style, range and width, are taken from the stored channel, or each commit would
        // reset them to their defaults.
        for (int row = 0; row < channels->rowCount(); ++row) {
            const QTableWidgetItem* fieldItem = channels->item(row, 0);
            const QString field = fieldItem->data(Qt::UserRole).toString();
            Channel channel;
            for (const Channel& stored : previous)
                if (stored.field == field) {
                    channel = stored;
                    break;
                }
            channel.field = field;
            channel.enabled = fieldItem->checkState() == Qt::Checked;
            channel.name = channels->item(row, 1) ? channels->item(row, 1)->text().trimmed() : QString();
            channel.units = channels->item(row, 3) ? channels->item(row, 3)->text().trimmed() : QString();
            if (auto* type = qobject_cast<QComboBox*>(channels->cellWidget(row, 2)))
                channel.numeric = type->currentData().toBool();
            source.channels.append(channel);
        }
    }
    draftConfiguration.sources[currentSourceRow] = source;
    return true;
}

// Rereads the header and the first rows from disk on each call and fills the editor from the
// draft. The flag has to be cleared on both ways out, or refreshPreview() and selectSourceRow()
// would ignore the user from then on.
void DrillingWindow::Private::refreshSourceEditor()
{
    editorPopulating = true;
    editor->setEnabled(currentSourceRow >= 0);
    const Source* current = currentSource();
    if (!current) {
        pathLabel->clear();
        preview->setRowCount(0);
        preview->setColumnCount(0);
        channels->setRowCount(0);
        previewStatus->setText(QStringLiteral("Add a collar, survey or logging file to begin."));
        editorPopulating = false;
        return;
    }
    const Source source = *current;
    pathLabel->setText(source.path);
    int index = delimiter->findData(static_cast<int>(source.delimiter.unicode()));
    // A source may use a separator outside the fixed list. Giving it an item keeps the next commit
    // from replacing it with a listed one.
    if (index < 0) {
        delimiter->addItem(QString(source.delimiter), static_cast<int>(source.delimiter.unicode()));
        index = delimiter->count() - 1;
    }
    delimiter->setCurrentIndex(index);
    headerRow->setValue(source.headerRow);
    // Sixteen significant digits show 0.1 as 0.1; seventeen would show 0.10000000000000001.
    nullValue->setText(QString::number(source.nullValue, 'g', 16));
    defaultAzimuth->setText(QString::number(source.defaultAzimuth, 'g', 16));
    defaultDip->setText(QString::number(source.defaultDip, 'g', 16));
    dipConvention->setCurrentIndex(dipConvention->findData(static_cast<int>(source.dipConvention)));

    qirdata::DelimitedTextSample sample;
    bool sniffed = false;
    QString error;
    const bool ok = readBoundedPreview(source, &sample, &sniffed, &error);
    const QStringList headers = sniffed ? sample.headers : QStringList();
    // Suggestions are made only while the source has no mappings at all, so a target that the user
    // has set to "(not mapped)" is not filled in again as long as another mapping remains.
    populateMappingCombos(source, headers, source.fields.isEmpty());
    // With an empty sample the channel table lists just the stored channels. They stay in the
    // widgets, so a file that cannot be read does not erase them at the next commit.
    if (!sniffed)
        sample = {};
    populateChannelsTable(source, sample);

    preview->clear();
    preview->setColumnCount(static_cast<int>(headers.size()));
    preview->setHorizontalHeaderLabels(headers);
    preview->setRowCount(static_cast<int>(sample.rows.size()));
    for (int row = 0; row < sample.rows.size(); ++row) {
        const QStringList& cells = sample.rows.at(row);
        for (int column = 0; column < headers.size(); ++column) {
            // A row may have fewer cells than the header; the gaps are shown as empty cells.
            auto* item = new QTableWidgetItem(column < cells.size() ? cells.at(column) : QString());
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            preview->setItem(row, column, item);
        }
    }
    preview->resizeColumnsToContents();
    channels->setVisible(source.role == SourceRole::Log);
    previewStatus->setText(
        ok ? QStringLiteral("Bounded preview: up to 10 data rows. Review suggested mappings; select channels before Load.")
           : QStringLiteral("%1: %2").arg(source.path, error));
    editorPopulating = false;
}

// Refills the list from the draft and brings currentSourceRow into range: row 2 with 2 sources
// left becomes 1, with none left it becomes -1, and an unset row becomes 0 when there are sources.
// Signals stay blocked because selectSourceRow() would commit the editor, which still shows the
// former source, into whatever source now has that index.
void DrillingWindow::Private::rebuildSourceList()
{
    {
        const QSignalBlocker block(sourceList);
        sourceList->clear();
        for (const Source& source : draftConfiguration.sources) {
            auto* item = new QListWidgetItem(
                QStringLiteral("%1: %2").arg(roleName(static_cast<int>(source.role)), QFileInfo(source.path).fileName()),
                sourceList);
            item->setToolTip(source.path);
        }
        const int count = sourceList->count();
        if (currentSourceRow >= count)
            currentSourceRow = count - 1;
        else if (currentSourceRow < 0 && count > 0)
            currentSourceRow = 0;
        sourceList->setCurrentRow(currentSourceRow);
    }
    refreshSourceEditor();
}

// The data of each item is the header text that commitSourceEditor() stores. Values come from the
// stored mapping first; a suggestion is used only when that is empty and the caller allows it.
void DrillingWindow::Private::populateMappingCombos(const Source& source, const QStringList& headers, bool suggest)
{
    const int role = static_cast<int>(source.role);
    for (const MappingTarget& target : kTargets) {
        const QString key = QLatin1String(target.key);
        QComboBox* combo = mappingCombos.value(key);
        const QSignalBlocker block(combo);
        mappingForm->setRowVisible(combo, targetShown(target, role));
        combo->clear();
        combo->addItem(QStringLiteral("(not mapped)"), QString());
        for (const QString& header : headers)
            combo->addItem(header, header);
        QString value = source.fields.value(key);
        if (source.role == SourceRole::Log && key == QLatin1String("from") && value.isEmpty())
            value = source.fields.value(QStringLiteral("depth"));
        if (value.isEmpty() && suggest)
            value = suggestMappingHeader(key, headers);
        // Switches to the header's own spelling, so a stored "holeid" selects the column "HoleID"
        // instead of being shown as missing.
        const QString found = findHeader(value, headers);
        if (!found.isEmpty())
            value = found;
        int index = combo->findData(value);
        // A mapped header that the file lacks gets its own item. The mapping then survives the
        // next commit, and validation can name the column, instead of the choice turning into
        // "(not mapped)".
        if (index < 0) {
            combo->addItem(QStringLiteral("Missing: %1").arg(value), value);
            index = combo->count() - 1;
        }
        combo->setCurrentIndex(index);
    }
}

// Lists the file's columns, followed by stored channels that the file lacks. A column seen for the
// first time starts unchecked, with its type guessed from the sample rows. Sources that are not
// logs leave the table empty.
void DrillingWindow::Private::populateChannelsTable(const Source& source, const qirdata::DelimitedTextSample& sample)
{
    channels->setRowCount(0);
    if (source.role != SourceRole::Log)
        return;
    QStringList fields = sample.headers;
    for (const Channel& stored : source.channels)
        if (findHeader(stored.field, sample.headers).isEmpty())
            fields.append(stored.field);

    auto finite = [](const QString& cell) {
        double value = 0.0;
        return parseFiniteNumber(cell, &value);
    };
    for (const QString& field : fields) {
        Channel channel;
        channel.field = field;
        channel.name = field;
        channel.enabled = false;
        const qsizetype column = sample.headers.indexOf(field);
        bool sawNumber = false;
        if (column >= 0) {
            // One filled cell that is not a number makes the column text, and blank cells count
            // neither way: "1.5", "" and "<0.01" give text at the third row. A column with no
            // filled cell in the sample keeps Channel's default type.
            for (const QStringList& row : sample.rows) {
                const QString cell = column < row.size() ? row.at(column).trimmed() : QString();
                if (cell.isEmpty())
                    continue;
                if (!finite(cell)) {
                    channel.numeric = false;
                    break;
                }
                sawNumber = true;
            }
        }
        // Takes units from a companion column: "Au_GV" loses its last three characters and looks
        // for "Au_UnitCode". The first filled cell there among the sample rows is used, so a unit
        // that changes further down the file is not noticed.
        if (sawNumber && field.endsWith(QStringLiteral("_GV"), Qt::CaseInsensitive)) {
            const QString unitHeader = findHeader(field.left(field.size() - 3) + QStringLiteral("_UnitCode"), sample.headers);
            const qsizetype unitColumn = unitHeader.isEmpty() ? -1 : sample.headers.indexOf(unitHeader);
            if (unitColumn >= 0)
                for (const QStringList& row : sample.rows) {
                    const QString cell = unitColumn < row.size() ? row.at(unitColumn).trimmed() : QString();
                    if (!cell.isEmpty()) {
                        channel.units = cell;
                        break;
                    }
                }
        }
        // A stored channel replaces the guesses as a whole, type and units included; just its
        // field takes on the spelling found in the header.
        const QString folded = field.trimmed().toCaseFolded();
        for (const Channel& stored : source.channels)
            if (stored.field.trimmed().toCaseFolded() == folded) {
                channel = stored;
                channel.field = field;
                break;
            }

        const int row = channels->rowCount();
        channels->insertRow(row);
        auto* fieldItem = new QTableWidgetItem(field);
        fieldItem->setFlags((fieldItem->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        fieldItem->setCheckState(channel.enabled ? Qt::Checked : Qt::Unchecked);
        // The field is kept as item data because commitSourceEditor() uses it as the key of the
        // row.
        fieldItem->setData(Qt::UserRole, field);
        channels->setItem(row, 0, fieldItem);
        channels->setItem(row, 1, new QTableWidgetItem(channel.name));
        auto* type = new QComboBox(channels);
        type->addItem(QStringLiteral("Numeric"), true);
        type->addItem(QStringLiteral("Text / code"), false);
        type->setCurrentIndex(channel.numeric ? 0 : 1);
        channels->setCellWidget(row, 2, type);
        channels->setItem(row, 3, new QTableWidgetItem(channel.units));
    }
    channels->resizeColumnsToContents();
}

// Starts from the model's configuration, so settings that the Config tab does not edit are carried
// along, and then puts in the draft's sources and the elevation fields. Loading and saving to JSON
// both go through here, so a draft that fails validation can be neither loaded nor saved. When it
// returns false, *configuration must not be used.
bool DrillingWindow::Private::buildLoadConfiguration(Configuration* configuration, QString* error)
{
    if (!model) {
        *error = QStringLiteral("The drilling model is no longer available.");
        return false;
    }
    if (!commitSourceEditor(error))
        return false;
    *configuration = model->configuration();
    configuration->sources = draftConfiguration.sources;
    configuration->elevationPolicy = static_cast<core::drilling::ElevationPolicy>(elevationPolicy->currentData().toInt());
    configuration->terrainPath = terrainPath->text().trimmed();
    return validateLoadConfiguration(*configuration, error);
}

// Stops at the first problem and describes it in *error. The header of each source is read from
// disk again on the calling thread, so a file that has changed or gone since its preview is
// noticed before a load starts.
bool DrillingWindow::Private::validateLoadConfiguration(const Configuration& c, QString* error) const
{
    auto nonNegative = [](double v) { return std::isfinite(v) && v >= 0.0; };
    if (!nonNegative(c.foreground) || !nonNegative(c.background) || !nonNegative(c.endMargin)
        || !std::isfinite(c.depthTickSpacing) || c.depthTickSpacing < 1.0 || !std::isfinite(c.markerSize)
        || c.markerSize <= 0.0 || !c.colour.isValid()) {
        *error = QStringLiteral("Search distances must be finite and non-negative; marker size must be positive and "
                                "colour valid. Depth tick spacing must be at least 1 metre.");
        return false;
    }
    // The raster path matters only to the policies that can use terrain; with elevations taken
    // from the file it may stay empty.
    if (c.elevationPolicy != core::drilling::ElevationPolicy::File && !QFileInfo(c.terrainPath).isFile()) {
        *error = QStringLiteral("Choose an existing terrain raster for the selected elevation policy.");
        return false;
    }
    bool anyCollar = false;
    for (const Source& source : c.sources) {
        auto drillingSourceError = [&](const QString& message) {
            *error = QStringLiteral("%1: %2").arg(source.path, message);
            return false;
        };
        anyCollar = anyCollar || source.role == SourceRole::Collar;
        if (source.headerRow < 1 || source.headerRow > kMaxHeaderRow || source.delimiter.isNull()
            || !std::isfinite(source.nullValue) || !std::isfinite(source.defaultAzimuth) || source.defaultAzimuth < 0.0
            || source.defaultAzimuth > 360.0 || !std::isfinite(source.defaultDip))
            return drillingSourceError(QStringLiteral(
                "Invalid format, null sentinel or orientation default (azimuth must be 0 to 360 degrees)."));
        // The allowed range depends on how dip is measured: a default of 120 passes from vertical,
        // where the limits are 0 and 180, and fails from horizontal, where they are -90 and 90.
        const bool fromVertical = source.dipConvention == core::drilling::DipConvention::FromVertical;
        const double low = fromVertical ? 0.0 : -90.0;
        const double high = fromVertical ? 180.0 : 90.0;
        if (source.defaultDip < low || source.defaultDip > high)
            return drillingSourceError(
                QStringLiteral("Dip must be -90 to 90 degrees from horizontal, or 0 to 180 degrees from vertical."));
        qirdata::DelimitedTextSample sample;
        bool sniffed = false;
        QString previewError;
        if (!readBoundedPreview(source, &sample, &sniffed, &previewError))
            return drillingSourceError(previewError);
        QStringList required = requiredMappingsForRole(static_cast<int>(source.role));
        // Follows the point-log form written by commitSourceEditor(), in which the "from" mapping
        // is held under "depth".
        if (source.role == SourceRole::Log && source.fields.value(QStringLiteral("to")).isEmpty())
            required = {QStringLiteral("holeId"), QStringLiteral("depth")};
        for (const QString& key : required)
            if (source.fields.value(key).trimmed().isEmpty())
                return drillingSourceError(QStringLiteral("Required mapping '%1' is not selected.").arg(key));
        // Optional mappings are checked as well: a column that has been chosen must exist in the
        // file, even if its target could have stayed unmapped.
        for (const QString& header : source.fields)
            if (findHeader(header, sample.headers).isEmpty())
                return drillingSourceError(QStringLiteral("Mapped field '%1' is not present in the header.").arg(header));
        bool anyEnabled = false;
        for (const Channel& channel : source.channels) {
            // These limits apply to unchecked channels too, since they are part of the
            // configuration; the checks after the enabled test concern only the channels being
            // imported.
            if (!std::isfinite(channel.minimum) || !std::isfinite(channel.maximum) || !std::isfinite(channel.width)
                || channel.width <= 0.0)
                return drillingSourceError(
                    QStringLiteral("Channel '%1' has an invalid range or non-positive width.").arg(channel.field));
            if (!channel.enabled)
                continue;
            anyEnabled = true;
            if (findHeader(channel.field, sample.headers).isEmpty())
                return drillingSourceError(QStringLiteral("Selected channel '%1' is missing.").arg(channel.field));
            if (channel.manualRange && channel.minimum >= channel.maximum)
                return drillingSourceError(
                    QStringLiteral("Channel '%1': manual minimum must be less than maximum.").arg(channel.field));
            // Log10 is undefined at zero and below, so a manual range of 0 to 5 is refused while
            // 0.01 to 5 passes. Without a manual range the stored minimum is not tested here.
            if (channel.logarithmic && channel.manualRange && channel.minimum <= 0.0)
                return drillingSourceError(
                    QStringLiteral("Channel '%1': log10 range must be positive (enter raw values).").arg(channel.field));
            if (!channel.numeric && (channel.logarithmic || channel.manualRange || !isColourBar(channel.style)))
                return drillingSourceError(QStringLiteral("Text channel '%1' supports colour bars only; disable log10 and "
                                                          "manual numeric range.")
                                               .arg(channel.field));
        }
        if (source.role == SourceRole::Log && !anyEnabled)
            return drillingSourceError(QStringLiteral("Select at least one log channel using the field checkboxes."));
    }
    // An empty source list is accepted. As soon as there is a source, at least one has to be a
    // collar file.
    if (!c.sources.isEmpty() && !anyCollar) {
        *error = QStringLiteral("Add a collar source: survey and log rows are joined by hole ID.");
        return false;
    }
    return true;
}

// Validates on the GUI thread and gives the reading to a worker. A call during a load returns
// without emitting loadFinished, as the running load will emit it. A configuration that fails
// validation emits loadFinished(false) at once.
void DrillingWindow::startLoad()
{
    if (d->loadRunning)
        return;
    Configuration configuration;
    QString error;
    if (!d->buildLoadConfiguration(&configuration, &error)) {
        d->showStatus(error, true);
        emit loadFinished(false);
        return;
    }
    // Noted before the worker starts, so that handleLoadFinished() can tell whether the model has
    // moved on. The model is present here, because buildLoadConfiguration() fails without one.
    const qint64 revision = d->model->revision();
    const QString folder = d->model->projectFolder();
    const qint64 generation = ++d->loadGeneration;
    d->setLoadRunning(true);
    d->statistics->setPlainText(QStringLiteral("Loading drilling sources in the background..."));

    // The signal is connected before setFuture(), so a load that ends at once is still reported.
    // The window owns the watcher: if the window is destroyed first, the watcher goes too and the
    // result is not delivered.
    auto* watcher = new QFutureWatcher<LoadResult>(this);
    connect(watcher, &QFutureWatcher<LoadResult>::finished, this,
            [this, watcher, revision, generation, folder, configuration] {
                d->handleLoadFinished(watcher, revision, generation, folder, configuration);
            });
    // Copied under the lock but called without it, so a long load does not hold up
    // setLoadFunction().
    LoadFunction function;
    {
        std::lock_guard lock(loadFunctionMutex());
        function = loadFunctionSlot();
    }
    // The task captures the configuration and the function by value and does not touch the window,
    // which may be destroyed before it ends.
    watcher->setFuture(QtConcurrent::run([configuration, function]() -> LoadResult {
        // A throwing task would leave the future without a result and the window loading.
        LoadResult result;
        try {
            return function ? function(configuration) : core::drilling::load(configuration);
        } catch (const std::exception& exception) {
            result.error = QString::fromLocal8Bit(exception.what());
        } catch (...) {
            result.error = QStringLiteral("The drilling load stopped with an unknown exception.");
        }
        return result;
    }));
}

// A load ends in one of four ways: superseded, ignored because the model changed, applied, or
// failed. Each emits loadFinished once, and only the applied case passes true or changes the
// model.
void DrillingWindow::Private::handleLoadFinished(QFutureWatcher<LoadResult>* watcher, qint64 revision,
                                                 qint64 generation, const QString& folder,
                                                 const Configuration& configuration)
{
    LoadResult result = watcher->future().result();
    // This runs inside the watcher's own finished signal, so its deletion is left to the event
    // loop.
    watcher->deleteLater();
    // Whatever raised the counter has already set the controls, and a newer load may be running,
    // so neither the controls nor the text are touched here.
    if (generation != loadGeneration) {
        emit q->loadFinished(false);
        return;
    }
    setLoadRunning(false);
    // The captured configuration was copied from the model when the load began, so applying it now
    // would overwrite whatever has changed since. The controls are released before this test, so
    // that Load can be pressed again.
    if (!model || model->revision() != revision || model->projectFolder() != folder) {
        statistics->setPlainText(QStringLiteral("Load result ignored because the project or configuration changed. "
                                                "Previous drilling data was retained; click Load again."));
        emit q->loadFinished(false);
        return;
    }
    // A failure heads the text once; the counts and the other diagnostics follow it.
    QStringList lines{result.error.isEmpty() ? result.summary() : result.countsSummary()};
    for (const core::drilling::SourceStatistics& s : result.sourceStatistics)
        lines.append(QStringLiteral("%1: rows %2, accepted %3, rejected %4, unmatched %5, nulls %6")
                         .arg(s.source)
                         .arg(s.rows)
                         .arg(s.accepted)
                         .arg(s.rejected)
                         .arg(s.unmatched)
                         .arg(s.nulls));
    lines += result.diagnosticsBesideError();
    if (result.error.isEmpty()) {
        // The elevation settings just loaded are the ones being applied, so refreshes from the
        // model may resume. The flag is cleared before the model is changed, so that its change
        // signal already finds it cleared.
        elevationEdited = false;
        // Joined before the result is moved into the model. It is set on the text box after that
        // call, so it replaces anything written there in the meantime.
        const QString text = lines.join(QLatin1Char('\n'));
        model->applyLoadResult(configuration, std::move(result));
        statistics->setPlainText(text);
        emit q->loadFinished(true);
        return;
    }
    lines.prepend(QStringLiteral("Load failed; previous drilling data retained.\n%1").arg(result.error));
    showStatus(lines.join(QLatin1Char('\n')), true);
    emit q->loadFinished(false);
}

// On success the draft is replaced by the configuration that the model has opened, so unsaved
// edits are gone. On failure the draft and the controls stay as they were and only the message
// changes.
void DrillingWindow::Private::openConfigurationJson()
{
    const QString file = filedialogs::getOpenFileNameNative(q, QStringLiteral("Open drilling JSON"),
                                                            model ? model->projectFolder() : QString(),
                                                            QStringLiteral("Drilling JSON (*.json);;All files (*)"));
    if (file.isEmpty() || !model)
        return;
    QString error;
    if (!model->loadConfigurationJson(file, &error)) {
        showStatus(QStringLiteral("Cannot open %1:\n%2").arg(file, error), true);
        return;
    }
    reloadFromModel();
    // Comes after reloadFromModel(), which writes the model's diagnostics into the same text box
    // and would otherwise replace this message.
    showStatus(QStringLiteral("Opened %1. Review mappings and click Load to import source data.").arg(file), false);
}

// The draft is validated before the dialog opens, so no file name is asked for when it cannot be
// saved. This also means that the source files must be readable at the time of saving.
void DrillingWindow::Private::saveConfigurationJson()
{
    Configuration configuration;
    QString error;
    if (!buildLoadConfiguration(&configuration, &error)) {
        showStatus(error, true);
        return;
    }
    const QString file = filedialogs::getSaveFileNameNative(
        q, QStringLiteral("Save drilling JSON"), QDir(model->projectFolder()).filePath(QStringLiteral("drilling.json")),
        QStringLiteral("Drilling JSON (*.json)"));
    // The model is tested again because it may have been destroyed while the dialog was open.
    if (file.isEmpty() || !model)
        return;
    // A temporary Model does the writing, so the live one keeps its own configuration.
    Model scratch;
    scratch.setConfiguration(configuration);
    if (scratch.saveConfigurationJson(file, &error))
        showStatus(QStringLiteral("Saved %1. Source data files were not modified. Draft mappings become active only "
                                  "after a successful Load.")
                       .arg(file),
                   false);
    else
        showStatus(QStringLiteral("Cannot save %1:\n%2").arg(file, error), true);
}

// Raising the counter makes a running load stale, so its result is dropped rather than applied to
// a model that is gone. With the model null, setLoadRunning(false) restores the Load button's text
// but leaves the controls disabled.
void DrillingWindow::Private::handleModelDestroyed()
{
    ++loadGeneration;
    model = nullptr;
    setLoadRunning(false);
    q->setEnabled(false);
}

}  // namespace ui
