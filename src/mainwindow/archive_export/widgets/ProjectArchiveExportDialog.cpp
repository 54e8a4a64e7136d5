/*
 * Lets the user pick format, destination, lines, extent and data fields for an export, and returns
 * the choice as a plain record. The constructor builds the widgets, fills them, connects them and
 * refreshes once. From then on the control signals that affect the choice lead to
 * refreshExportDialog, which brings the map editor, the buttons and the shown reason in line with
 * the state. validateExportSelection decides whether Export is possible, both on refresh and again
 * on accept. Accepting stores the main choices as dynamic properties, which selection() reads back
 * together with the live line list and polygon.
 */
#include "mainwindow/archive_export/widgets/ProjectArchiveExportDialog.h"

#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "core/ReadWatch.h"
#include "maps/overlays/widgets/VectorReadInWindow.h"
#include "heatmap/widgets/LineMapTheme.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "ui/common/widgets/LineSelectionWidget.h"
#include "ui/common/widgets/PlanDigitisingController.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

constexpr int kAuxCategory = 1;

// Blank input stays empty, which callers test for as "no folder". Other paths lose surrounding
// spaces and redundant parts: " /data/a/../b/ " becomes "/data/b".
QString cleanTrimmed(const QString& path)
{
    const QString trimmed = path.trimmed();
    return trimmed.isEmpty() ? QString() : QDir::cleanPath(trimmed);
}

// Compares vertex by vertex from the first one, so the same ring starting at another vertex counts
// as different.
bool samePolygon(const QList<QPointF>& a, const QList<QPointF>& b)
{
    return a == b;  // QPointF compares fuzzily
}

QRadioButton* radio(const QString& text, const char* objectName, QWidget* parent)
{
    auto* button = new QRadioButton(text, parent);
    if (objectName)
        button->setObjectName(QString::fromLatin1(objectName));
    return button;
}

// The open project's folder is never empty, so it cannot be the destination: offer a folder
// beside it that does not exist yet ("<project>_export", then "_export_2", ...).
QString freeSiblingFolder(const QString& projectFolder)
{
    const QString folder = cleanTrimmed(projectFolder);
    if (folder.isEmpty())
        return {};
    const QFileInfo project(folder);
    const QDir parent = project.absoluteDir();
    const QString base = project.fileName() + QStringLiteral("_export");
    QString candidate = parent.filePath(base);
    // exists() follows links and is false for a link whose target is gone, so such a name is
    // tested separately and counts as taken.
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = parent.filePath(QStringLiteral("%1_%2").arg(base).arg(n));
    return candidate;
}

}  // namespace

// The cells are handed over for the extent they span while the raster itself is switched off, so
// the user sees tracks on an otherwise plain map.
void setupLineMapView(heatmap::PlanMapRasterWidget* map, const QString& objectName, const LineMapPreview& preview,
                      QWidget* dialog)
{
    map->setObjectName(objectName);
    map->setVerticalExaggeration(1.0);
    map->setRasterOverlayHidden(true);
    map->setCells(preview.cells, 0.0, 1.0, 0.0);
    map->setRasterVisible(false);
    map->setLinePaths(preview.tracks);
    ui::followLineMapTheme(dialog, map);
}

// The dataset is read here for the preview, the field list and the line list. The later steps use
// widgets made by the earlier ones, so the order of the calls in the body matters.
ProjectArchiveExportDialog::ProjectArchiveExportDialog(const core::ProjectDataset& dataset,
                                                       const QString& initialDestination, const QString& projectFolder,
                                                       const QString& defaultSourceProjectName, QWidget* parent)
    : QDialog(parent)
    , m_initialDestination(initialDestination)
    , m_projectFolder(projectFolder)
    , m_defaultSourceProjectName(defaultSourceProjectName)
    , m_preview(buildLineMapPreview(dataset, {}))
    , m_fields(collectExportDataFields(dataset))
    , m_sourceProjectName(defaultSourceProjectName)
{
    setObjectName(QStringLiteral("ProjectExportDialog"));
    setWindowTitle(tr("Export Project Archive"));
    resize(1040, 700);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* intro = new QLabel(tr("Choose the export format and an empty destination folder, then configure the lines, "
                                "spatial extent and data fields to include."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    addFormatRow(layout);
    QPushButton* browse = addDestinationRow(layout, initialDestination, projectFolder);
    addScopeRow(layout);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs, 1);

    // The extent tab has to be added first: the scope handlers switch to it by index 0.
    QPushButton* load = addExtentTab();
    m_lines = new ui::LineSelectionWidget;
    m_lines->setObjectName(QStringLiteral("ExportLineSelector"));
    // The index is kept because the handlers compare and switch by it.
    m_selectLinesTab = m_tabs->addTab(m_lines, tr("Select Lines"));

    addFieldsTab();
    QDialogButtonBox* buttons = addButtons(layout);
    setupPolygonEditor();
    setupFieldLists();
    buildLineList(dataset);
    // Connecting after the lists are filled keeps their change signals from starting a refresh
    // while the dialog is still being built; the single call that follows sets the first state.
    connectControls(browse, load, buttons);
    refreshExportDialog();
}

void ProjectArchiveExportDialog::addFormatRow(QVBoxLayout* layout)
{
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(new QLabel(tr("Export format:"), this));
    m_archiveFormat = radio(tr("Tessaron project"), "ArchiveExportFormat", this);
    m_temFormat = radio(tr("TEM files"), "TemExportFormat", this);
    m_archiveFormat->setChecked(true);
    // Radio buttons with the same parent exclude one another unless they are in groups. Format and
    // scope buttons are both children of the dialog, so without separate groups choosing a scope
    // would uncheck the format.
    auto* formats = new QButtonGroup(this);
    formats->addButton(m_archiveFormat);
    formats->addButton(m_temFormat);
    formatRow->addWidget(m_archiveFormat);
    formatRow->addWidget(m_temFormat);
    formatRow->addStretch(1);
    layout->addLayout(formatRow);
}

QPushButton* ProjectArchiveExportDialog::addDestinationRow(QVBoxLayout* layout, const QString& initialDestination,
                                                      const QString& projectFolder)
{
    auto* destinationRow = new QHBoxLayout;
    destinationRow->setSpacing(8);
    destinationRow->addWidget(new QLabel(tr("Destination folder:"), this));
    // An empty folder offered by the caller is a destination as it is; anything else (the open
    // project's folder above all) gives way to a new folder beside the project.
    const QString offered = cleanTrimmed(initialDestination);
    // The offered folder is used when it exists, holds nothing, not even hidden entries, and is
    // not the project's own folder. This matches the emptiness rule of validateExportSelection, so
    // a folder accepted here does not start out with Export disabled for that reason.
    const bool usable = !offered.isEmpty() && QFileInfo(offered).isDir()
                        && QDir(offered).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                        && !core::samePath(offered, cleanTrimmed(projectFolder));
    const QString sibling = usable ? QString() : freeSiblingFolder(projectFolder);
    // Without a project folder there is no sibling to offer, and the caller's text is shown as it
    // came, even if it is not usable.
    m_destination = new QLineEdit(sibling.isEmpty() ? initialDestination : sibling, this);
    m_destination->setObjectName(QStringLiteral("ExportDestination"));
    destinationRow->addWidget(m_destination, 1);
    auto* browse = new QPushButton(tr("Browse..."), this);
    destinationRow->addWidget(browse);
    layout->addLayout(destinationRow);
    return browse;
}

void ProjectArchiveExportDialog::addScopeRow(QVBoxLayout* layout)
{
    auto* scopeRow = new QHBoxLayout;
    scopeRow->setSpacing(12);
    scopeRow->addWidget(new QLabel(tr("Export scope:"), this));
    m_scopeAll = radio(tr("All"), "ExportAllLines", this);
    m_scopeSubset = radio(tr("Subset"), "ExportSpatialSubset", this);
    m_scopeLines = radio(tr("Select Lines"), "ExportSelectedLines", this);
    // All is the starting scope, which fits the extent stack starting on its note page.
    m_scopeAll->setChecked(true);
    auto* scopes = new QButtonGroup(this);
    for (QRadioButton* button : {m_scopeAll, m_scopeSubset, m_scopeLines}) {
        scopes->addButton(button);
        scopeRow->addWidget(button);
    }
    scopeRow->addStretch(1);
    layout->addLayout(scopeRow);
}

// Spatial extent: a note for All, the polygon editor for Subset; the editor's Load button.
QPushButton* ProjectArchiveExportDialog::addExtentTab()
{
    // Page 0 is the note and page 1 the editor; the Subset handler switches by these numbers, so
    // the order of the two addWidget calls matters.
    m_extentStack = new QStackedWidget;
    m_extentStack->setObjectName(QStringLiteral("SpatialExtentPages"));
    m_extentStack->setContentsMargins(0, 0, 0, 0);
    auto* notePage = new QWidget;
    notePage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    notePage->setMinimumHeight(0);
    auto* noteLayout = new QVBoxLayout(notePage);
    auto* note = new QLabel(tr("Export all lines, or choose Subset to define a polygon or Select Lines to choose "
                               "specific lines."),
                            notePage);
    note->setWordWrap(true);
    noteLayout->addWidget(note);
    m_extentStack->addWidget(notePage);

    auto* editorPage = new QWidget;
    editorPage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* editorRow = new QHBoxLayout(editorPage);
    editorRow->setContentsMargins(0, 0, 0, 0);
    editorRow->setSpacing(10);
    m_map = new ui::PlanMapPreviewWidget(editorPage);
    editorRow->addWidget(m_map, 1);
    auto* side = new QWidget(editorPage);
    side->setMinimumWidth(280);
    side->setMaximumWidth(380);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setSpacing(8);
    auto* hint = new QLabel(tr("Load a JSON or vector file to seed the polygon.\nThen use the map to add, drag, or delete "
                               "vertices."),
                            side);
    hint->setWordWrap(true);
    sideLayout->addWidget(hint);
    m_summary = new QLabel(side);
    m_summary->setObjectName(QStringLiteral("SubsetPolygonSummary"));
    m_summary->setWordWrap(true);
    sideLayout->addWidget(m_summary);
    // Load is returned to the constructor just for connecting. The other three buttons are members
    // because refreshExportDialog enables them according to the number of vertices.
    auto* load = new QPushButton(tr("Load config..."), side);
    m_saveConfig = new QPushButton(tr("Save config..."), side);
    m_expand = new QPushButton(tr("Expand to min/max"), side);
    m_clear = new QPushButton(tr("Clear polygon"), side);
    for (QPushButton* button : {load, m_saveConfig, m_expand, m_clear})
        sideLayout->addWidget(button);
    sideLayout->addStretch(1);
    editorRow->addWidget(side);
    m_extentStack->addWidget(editorPage);
    m_tabs->addTab(m_extentStack, tr("Spatial extent"));
    return load;
}

void ProjectArchiveExportDialog::addFieldsTab()
{
    auto* fieldsPage = new QWidget;
    auto* fieldsLayout = new QVBoxLayout(fieldsPage);
    auto* fieldsNote = new QLabel(tr("Choose whether to export all data fields, or select a subset of TEM components and "
                                     "auxiliary fields."),
                                  fieldsPage);
    fieldsNote->setWordWrap(true);
    fieldsLayout->addWidget(fieldsNote);
    auto* fieldsRow = new QHBoxLayout;
    fieldsRow->setSpacing(12);
    fieldsRow->addWidget(new QLabel(tr("Data fields:"), fieldsPage));
    m_fieldsAll = radio(tr("All"), "DataFieldsAll", fieldsPage);
    m_fieldsSubset = radio(tr("Subset"), "DataFieldsSubset", fieldsPage);
    m_fieldsAll->setChecked(true);
    // These two buttons have a different parent from the format and scope buttons, and the group
    // ties them together explicitly.
    auto* fieldScopes = new QButtonGroup(this);
    fieldScopes->addButton(m_fieldsAll);
    fieldScopes->addButton(m_fieldsSubset);
    fieldsRow->addWidget(m_fieldsAll);
    fieldsRow->addWidget(m_fieldsSubset);
    fieldsRow->addStretch(1);
    fieldsLayout->addLayout(fieldsRow);
    m_fieldWidget = new ui::ChannelSelectionWidget({tr("Field")}, fieldsPage);
    fieldsLayout->addWidget(m_fieldWidget, 1);
    m_tabs->addTab(fieldsPage, tr("Data fields"));
}

QDialogButtonBox* ProjectArchiveExportDialog::addButtons(QVBoxLayout* layout)
{
    // The standard Ok button becomes Export, so the box still emits accepted for it. That signal
    // goes to acceptExportDialog and not straight to accept().
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_export = buttons->button(QDialogButtonBox::Ok);
    m_export->setText(tr("Export"));
    // Why Export is disabled, where the user looks; empty while it is enabled.
    m_reason = new QLabel(this);
    m_reason->setObjectName(QStringLiteral("ExportDisabledReason"));
    m_reason->setWordWrap(true);
    m_reason->setStyleSheet(QStringLiteral("color: #b00020;"));
    layout->addWidget(m_reason);
    layout->addWidget(buttons);
    return buttons;
}

// The map gets its tracks and cells before the controller is attached to it. Editing starts
// switched off, and refreshExportDialog turns it on while the Subset scope is chosen.
void ProjectArchiveExportDialog::setupPolygonEditor()
{
    setupLineMapView(m_map, QStringLiteral("SubsetPolygonMapView"), m_preview, this);
    m_map->setDigitizeLineVisible(true);
    m_map->setDigitizeNodesVisible(true);
    m_controller = new ui::PlanDigitisingController(m_map, this);
    ui::PlanDigitisingController::Style style;
    style.nodeSize = 8.0;
    style.lineWidth = 1.5;
    style.hitTolerance = 12.0;
    style.showNodes = true;
    m_controller->setStyle(style);
    ui::PlanDigitisingController::Options options;
    options.allowMultiSelect = true;
    options.dragMovesSelection = true;
    options.insertOnEdge = true;
    m_controller->setOptions(options);
    m_controller->setFlightPaths(m_preview.tracks);
    m_controller->setEditEnabled(false);
}

void ProjectArchiveExportDialog::setupFieldLists()
{
    m_fieldWidget->setListTitles(tr("Available Data Fields"), tr("Selected Data Fields"));
    m_fieldWidget->setSelectedCountFormat(tr("Selected data fields: %1"));
    m_fieldWidget->selectedTable()->horizontalHeader()->setStretchLastSection(true);
    m_fieldWidget->categoryFilterRow()->hide();
    QHash<QString, int> categories;
    // All labels get the same category, so a category filter would have nothing to tell apart; its
    // row is hidden.
    for (const QString& label : std::as_const(m_fields.labels))
        categories.insert(label, kAuxCategory);
    m_fieldWidget->setAvailableChannels(m_fields.labels, categories);
    // All fields start out selected, so a user who switches to Subset takes away fields instead of
    // building the list from nothing.
    m_fieldWidget->setSelectedChannels(m_fields.labels);
}

// Most handlers end in refreshExportDialog, so the state of the controls is worked out in one
// place rather than by each signal. A change of scope emits toggled twice, once for the button
// going off and once for the one going on, hence the tests of checked before a tab is switched.
void ProjectArchiveExportDialog::connectControls(QPushButton* browse, QPushButton* load, QDialogButtonBox* buttons)
{
    connect(m_destination, &QLineEdit::textChanged, this, &ProjectArchiveExportDialog::refreshExportDialog);
    connect(m_scopeAll, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            m_tabs->setCurrentIndex(0);
        refreshExportDialog();
    });
    connect(m_scopeSubset, &QRadioButton::toggled, this, [this](bool checked) {
        // Runs for both directions: leaving Subset brings the note page back.
        m_extentStack->setCurrentIndex(checked ? 1 : 0);
        if (checked)
            m_tabs->setCurrentIndex(0);
        refreshExportDialog();
    });
    connect(m_scopeLines, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked)
            m_tabs->setCurrentIndex(m_selectLinesTab);
        refreshExportDialog();
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Opening the tab chooses the matching scope, and choosing the scope opens the tab. This
        // does not loop, because setChecked and setCurrentIndex emit nothing when the value is
        // already set. Going back to another tab leaves the scope on Select Lines.
        if (index == m_selectLinesTab)
            m_scopeLines->setChecked(true);
    });
    for (QRadioButton* button : {m_fieldsAll, m_fieldsSubset})
        connect(button, &QRadioButton::toggled, this, &ProjectArchiveExportDialog::refreshExportDialog);
    connect(m_fieldWidget, &ui::ChannelSelectionWidget::selectionChanged, this,
            &ProjectArchiveExportDialog::refreshExportDialog);
    connect(m_lines, &ui::LineSelectionWidget::selectionChanged, this, &ProjectArchiveExportDialog::refreshExportDialog);
    // Edits on the map come in here: the controller's polygon is copied to m_polygon before the
    // refresh, which would otherwise put the old one back into the controller.
    connect(m_controller, &ui::PlanDigitisingController::polygonChanged, this, [this] {
        m_polygon = m_controller->polygon();
        refreshExportDialog();
    });
    connect(m_controller, &ui::PlanDigitisingController::selectionChanged, this,
            &ProjectArchiveExportDialog::refreshExportDialog);
    connect(browse, &QPushButton::clicked, this, &ProjectArchiveExportDialog::chooseExportDestination);
    connect(load, &QPushButton::clicked, this, &ProjectArchiveExportDialog::loadSubsetPolygonIntoDialog);
    connect(m_saveConfig, &QPushButton::clicked, this, &ProjectArchiveExportDialog::saveSubsetConfig);
    connect(m_expand, &QPushButton::clicked, this, &ProjectArchiveExportDialog::expandPolygonToBounds);
    connect(m_clear, &QPushButton::clicked, this, &ProjectArchiveExportDialog::clearPolygon);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProjectArchiveExportDialog::acceptExportDialog);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Lists one entry per dataset index, so entry.index can later serve as the line's position in the
// dataset whatever order the widget shows.
void ProjectArchiveExportDialog::buildLineList(const core::ProjectDataset& dataset)
{
    QList<ui::LineSelectionEntry> entries;
    QStringList ids;
    // Lines and paths may differ in number. Taking the larger count also lists paths that have no
    // loaded line; these get a NaN azimuth.
    const int count = int(std::max(dataset.lines.size(), dataset.linePaths().size()));
    for (int i = 0; i < count; ++i) {
        ui::LineSelectionEntry entry;
        entry.index = i;
        entry.id = QString::number(i);
        const bool hasLine = i < dataset.lines.size();
        entry.azimuth = hasLine ? dataset.lines.at(i).azimuthDegrees : std::numeric_limits<double>::quiet_NaN();
        const QString path = dataset.linePathAt(i);
        // The file name is the first guess, and the line's own name, or else its id, replaces it.
        // completeBaseName drops just the last suffix, so "L100.v2.tem" gives "L100.v2".
        QString label = path.isEmpty() ? QString() : QFileInfo(path).completeBaseName();
        if (hasLine) {
            const core::Line& line = dataset.lines.at(i);
            if (!line.name.isEmpty())
                label = line.name;
            else if (!line.id.isEmpty())
                label = line.id;
        }
        if (label.isEmpty())
            label = tr("Line %1").arg(i + 1);
        entry.label = label;
        entries.append(entry);
        ids.append(entry.id);
    }
    m_lines->setLines(entries, ids);
}

// Returns the first obstacle in the order a user would clear them, or an empty string when the
// export can start. It looks at the disk each time, so the answer can change without any edit in
// the dialog.
QString ProjectArchiveExportDialog::validateExportSelection() const
{
    const QString destination = cleanTrimmed(m_destination->text());
    if (destination.isEmpty())
        return tr("Select a destination folder.");
    const QFileInfo info(destination);
    // A new folder is made on Export; its parent must be there to hold it.
    if (info.exists() ? !info.isDir() : !info.absoluteDir().exists())
        return tr("The selected folder does not exist: %1").arg(QDir::toNativeSeparators(destination));
    // Hidden and system entries count here, which is stricter than the writer's own check. It
    // applies to every scope, not just to subsets.
    if (info.exists() && !QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty())
        return tr("Destination folder must be empty (no overwrite): %1").arg(QDir::toNativeSeparators(destination));
    // m_polygon has to agree with the editor before this is asked; refreshExportDialog sees to
    // that.
    if (m_scopeSubset->isChecked() && m_polygon.size() < 3)
        return tr("Load a polygon before using subset export.");
    // A project folder with contents is already refused above, so this catches one that is empty
    // or does not exist yet.
    if (m_scopeSubset->isChecked() && !m_projectFolder.trimmed().isEmpty()
        && core::samePath(destination, cleanTrimmed(m_projectFolder)))
        return tr("Subset export destination must differ from the current project folder.");
    if (m_fieldsSubset->isChecked() && m_fieldWidget->selectedChannels().isEmpty())
        return tr("Select at least one data field for data-field subset export.");
    if (m_scopeLines->isChecked() && m_lines->selectedLines().isEmpty())
        return tr("Select at least one line to export.");
    return QString();
}

// Brings the controls in line with the state and can be called at any time after construction. It
// starts with the polygon, because the button states, the summary and the validation all depend on
// its vertex count.
void ProjectArchiveExportDialog::refreshExportDialog()
{
    m_map->setLinePaths(m_preview.tracks);
    m_controller->setEditEnabled(m_scopeSubset->isChecked());
    // Sets the polygon just when it differs. polygonChanged leads back into this method, so
    // setting it each time could make the two call each other again and again, and would disturb
    // an edit in progress.
    if (!samePolygon(m_controller->polygon(), m_polygon))
        m_controller->setPolygon(m_polygon);
    // Reads the polygon back so that m_polygon holds what the controller made of it, and the
    // counts below refer to the vertices on the map.
    m_polygon = m_controller->polygon();

    const QString source = m_sourceProjectName.trimmed().isEmpty() ? tr("n/a") : m_sourceProjectName;
    const QString fileName = QFileInfo(m_loadedFile).fileName();
    m_summary->setText(tr("Vertices: %1\nSource project: %2\nLoaded file: %3")
                           .arg(m_polygon.size())
                           .arg(source, fileName.trimmed().isEmpty() ? tr("n/a") : fileName));
    // Saving needs a real polygon of three vertices, while expanding and clearing make sense from
    // the first vertex on.
    m_saveConfig->setEnabled(m_polygon.size() >= 3);
    m_expand->setEnabled(!m_polygon.isEmpty());
    m_clear->setEnabled(!m_polygon.isEmpty());

    // A dataset without fields leaves nothing to choose from, so both the Subset button and the
    // list are disabled.
    const bool anyField = !m_fields.labels.isEmpty();
    m_fieldsSubset->setEnabled(anyField);
    m_fieldWidget->setEnabled(anyField && m_fieldsSubset->isChecked());

    // One message drives the button, its tooltip and the visible reason, so they cannot disagree.
    const QString message = validateExportSelection();
    m_export->setEnabled(message.isEmpty());
    m_export->setToolTip(message);
    m_reason->setText(message);
    m_reason->setVisible(!message.isEmpty());
}

void ProjectArchiveExportDialog::chooseExportDestination()
{
    QString start = cleanTrimmed(m_destination->text());
    // The proposed folder usually does not exist yet, so browsing starts in its parent:
    // /data/north_export opens /data.
    if (!start.isEmpty() && !QFileInfo(start).isDir())
        start = QFileInfo(start).absolutePath();
    // Falls back to the caller's folder when the typed text is blank or its parent is missing too.
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = m_initialDestination;
    const QString chosen = QFileDialog::getExistingDirectory(this, tr("Select Destination Folder"), start,
                                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // An empty result means the user cancelled; the destination text stays.
    if (chosen.isEmpty())
        return;
    m_destination->setText(QDir::cleanPath(chosen));
    // setText refreshes through textChanged when the text differs. This call covers choosing the
    // same folder again, whose contents may have changed meanwhile.
    refreshExportDialog();
}

void ProjectArchiveExportDialog::loadSubsetPolygonIntoDialog()
{
    // Starts where the last polygon came from, or in the caller's folder when none was loaded.
    const QString start = m_loadedFile.isEmpty() ? m_initialDestination : QFileInfo(m_loadedFile).absolutePath();
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Load Subset Polygon File"), start,
        tr("Subset files (*.json *.gpkg *.tab *.shp *.dxf);;JSON (*.json);;GeoPackage (*.gpkg);;MapInfo TAB (*.tab);;ESRI "
           "Shapefile (*.shp);;AutoCAD DXF (*.dxf);;All Files (*)"));
    if (!path.isEmpty())
        loadSubsetFile(path);
}

// Reads into local variables and touches the dialog's state after success, so a failed read leaves
// the current polygon, project name and file as they were.
bool ProjectArchiveExportDialog::loadSubsetFile(const QString& path)
{
    QList<QList<QPointF>> polygons;
    QString project;
    QString source;
    QString error;
    // A large vector file reads on a worker with progress and Cancel; the dialog stays drawn.
    const bool loaded = ui::runVectorReadInWindow(this, path, [&](core::ReadWatch& watch) {
        return loadSubsetPolygonFile(path, &polygons, &project, &source, &error, &watch);
    });
    if (!loaded) {
        QMessageBox::warning(this, tr("Subset Polygon"), error);
        return false;
    }
    // Just the first polygon of the file is used, as the editor holds one. first() needs a
    // non-empty list, so a successful read has to deliver at least one polygon.
    m_polygon = normaliseSubsetPolygon(polygons.first());
    m_controller->setPolygon(m_polygon);
    // A file that names no project falls back to the default name, not to the name left by a file
    // loaded earlier.
    m_sourceProjectName = project.trimmed().isEmpty() ? m_defaultSourceProjectName : project.trimmed();
    // A source path given by the reader wins over the file that was picked, so the summary then
    // shows that source.
    m_loadedFile = QDir::cleanPath(source.trimmed().isEmpty() ? path : source.trimmed());
    refreshExportDialog();
    return true;
}

// A polygon loaded from area.shp proposes "area_config.json", so the name tells where the polygon
// came from.
QString ProjectArchiveExportDialog::proposedConfigPath() const
{
    const QString name = m_loadedFile.isEmpty() ? QStringLiteral("subset_config.json")
                                                : QFileInfo(m_loadedFile).completeBaseName() + QStringLiteral("_config.json");
    return QDir(m_initialDestination).filePath(name);
}

void ProjectArchiveExportDialog::saveSubsetConfig()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Subset Config"), proposedConfigPath(),
                                                      tr("Subset JSON (*.json);;All Files (*)"));
    if (!path.isEmpty())
        saveSubsetConfigTo(path);
}

bool ProjectArchiveExportDialog::saveSubsetConfigTo(const QString& chosen)
{
    QString path = chosen;
    // The suffix is added unless it is there in any case: "area" becomes "area.json", "area.txt"
    // becomes "area.txt.json", and "area.JSON" stays.
    if (!path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        path += QStringLiteral(".json");
    const QString project =
        m_sourceProjectName.trimmed().isEmpty() ? m_defaultSourceProjectName : m_sourceProjectName.trimmed();
    QString error;
    // m_loadedFile still names the polygon's origin at this point and is written into the config
    // as its source. It takes the new path after a successful write, so the order of the two steps
    // matters. The normalised polygon goes into the file, while the one in the editor is left
    // alone.
    if (!writeSubsetBoundsJson(path, {normaliseSubsetPolygon(m_polygon)}, project, m_loadedFile, &error)) {
        QMessageBox::warning(this, tr("Subset Polygon"), error);
        return false;
    }
    m_loadedFile = QDir::cleanPath(path);
    refreshExportDialog();
    QMessageBox::information(this, tr("Subset Polygon"),
                             tr("Saved subset config to %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

void ProjectArchiveExportDialog::expandPolygonToBounds()
{
    if (m_polygon.isEmpty())
        return;
    const QList<QPointF> box = boundingRectanglePolygon(m_polygon);
    // An empty box leaves the present polygon in place instead of clearing it.
    if (box.isEmpty())
        return;
    m_controller->setPolygon(box);
    // Taken back from the controller, as in the refresh, so both hold the same vertices.
    m_polygon = m_controller->polygon();
    refreshExportDialog();
}

// Forgets the origin along with the vertices, so a polygon drawn afterwards is not credited to the
// file loaded before. Controller and m_polygon are both emptied before the refresh, which compares
// them.
void ProjectArchiveExportDialog::clearPolygon()
{
    m_controller->clear();
    m_polygon.clear();
    m_sourceProjectName = m_defaultSourceProjectName;
    m_loadedFile.clear();
    refreshExportDialog();
}

void ProjectArchiveExportDialog::acceptExportDialog()
{
    // Asked again because the disk may have changed since the last refresh: the destination may
    // have been filled or its parent removed while Export was still enabled.
    if (!validateExportSelection().isEmpty())
        return;
    // These properties carry the accepted values to selection(), which reads them by the same
    // names, so a name has to be changed in both places. They are set before accept() ends the
    // dialog.
    setProperty("exportDestinationFolder", cleanTrimmed(m_destination->text()));
    setProperty("subsetMode", m_scopeSubset->isChecked());
    setProperty("temFiles", m_temFormat->isChecked());
    setProperty("subsetDataFields", m_fieldsSubset->isChecked());
    setProperty("selectedDataFields", m_fieldWidget->selectedChannels());
    accept();
}

// Meant to be called after the dialog was accepted. Before that the properties are unset and read
// as an empty folder and false flags.
ui::ProjectArchiveExportSelection ProjectArchiveExportDialog::selection() const
{
    ui::ProjectArchiveExportSelection result;
    result.exportDestinationFolder = property("exportDestinationFolder").toString();
    result.temFiles = property("temFiles").toBool();
    result.subsetMode = property("subsetMode").toBool();
    result.subsetDataFields = property("subsetDataFields").toBool();
    result.selectLines = m_scopeLines->isChecked();
    if (result.selectLines) {
        for (const ui::LineSelectionEntry& entry : m_lines->selectedLines())
            result.selectedLineIndices.append(entry.index);
        // The widget returns entries in its own order; sorting puts the indices back into dataset
        // order.
        std::sort(result.selectedLineIndices.begin(), result.selectedLineIndices.end());
    }
    if (result.subsetDataFields) {
        for (const QString& label : property("selectedDataFields").toStringList()) {
            const QString key = m_fields.keyByLabel.value(label);
            // Turns the shown labels into the keys the writer filters by. A label without a key is
            // skipped, and each key is listed once.
            if (!key.isEmpty() && !result.selectedDataFields.contains(key))
                result.selectedDataFields.append(key);
        }
    }
    if (result.subsetMode) {
        // The polygon goes out as the editor holds it; saveDatasetToArchive normalises the
        // polygons it is given.
        result.subsetPolygons = {m_polygon};
        result.sourceProjectName = m_sourceProjectName;
        result.sourcePath = m_loadedFile;
    }
    return result;
}

// A caller can pass run to drive the dialog in place of exec(), for instance to answer it without
// a user. Whatever drives it has to return QDialog::Accepted for a selection to come back; any
// other answer gives nullopt. The dialog lives on the stack, so the record is built before it goes
// away.
std::optional<ui::ProjectArchiveExportSelection> promptProjectArchiveExportSelectionDialogImpl(
    QWidget* parent, const core::ProjectDataset& dataset, const QString& initialDestination, const QString& projectFolder,
    const QString& defaultSourceProjectName, const std::function<int(QDialog&)>& run)
{
    ProjectArchiveExportDialog dialog(dataset, initialDestination, projectFolder, defaultSourceProjectName, parent);
    const int answer = run ? run(dialog) : dialog.exec();
    if (answer != QDialog::Accepted)
        return std::nullopt;
    return dialog.selection();
}

}  // namespace mainwindow
