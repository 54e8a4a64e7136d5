/*
 * Keeps the editing state for digitised surfaces and draws those surfaces over the section
 * rasters. The service created in setupDigitisingService holds the nodes by line path and surface
 * number, and its signals return to handlers connected there; until that call, the methods that
 * need the service or the window return early or use a fallback. Edit mode, eraser mode, the
 * selections and the last edited surface decide which surface a command acts on and how each
 * section is configured. Drawing goes slot by slot: the slot gives a line path, the raster is
 * configured, then nodes and polylines are handed to it. Annotation work is passed to one helper
 * and automatic picking to another.
 */
#include "mainwindow/widgets/WindowDigitising.h"
#include "mainwindow/widgets/WindowAnnotations.h"
#include "mainwindow/widgets/WindowDigitisingAutoPick.h"

#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "digitising/AutoPick.h"
#include "digitising/DigitisingService.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/AuxiliaryCurves.h"
#include "mainwindow/DigitisingOverlay.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"

#include <QAbstractButton>
#include <QAction>
#include <QMap>
#include <QSignalBlocker>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

// Finds the button by its object name among the window's children. A button that does not exist is
// skipped, so states can be updated whether or not the panel holding it has been built.
void setButtonEnabled(MainWindow& window, const char* name, bool enabled)
{
    if (auto* button = window.findChild<QAbstractButton*>(QLatin1String(name)))
        button->setEnabled(enabled);
}

// Matches by the displayed text, so the caller has to pass the same translated string the action
// was made with. It looks through the actions added to the window itself, and switches each one
// with that text.
void setActionEnabled(MainWindow& window, const QString& text, bool enabled)
{
    for (QAction* action : window.actions())
        if (action->text() == text)
            action->setEnabled(enabled);
}

}  // namespace

// Both helpers receive a reference to this object while it is still being constructed, and they
// get the window later through attach.
WindowDigitising::WindowDigitising()
    : m_annotations(std::make_unique<WindowAnnotations>(*this)),
      m_autoPick(std::make_unique<WindowDigitisingAutoPick>(*this))
{
}
// Defaulted here because destroying the unique_ptr members needs the complete helper types, which
// this source file includes.
WindowDigitising::~WindowDigitising() = default;

// Has to run before surfaces can be edited. The window is stored first because the later steps,
// such as applying the style and updating the buttons, reach everything through m_window.
void WindowDigitising::setupDigitisingService(MainWindow& window)
{
    m_window = &window;
    m_annotations->attach(window);
    m_autoPick->attach(window);
    // The window is the QObject parent and therefore deletes the service; nothing here should
    // delete it.
    auto* service = new core::digitising::DigitisingService(&window);
    m_service = service;
    service->setImmediateSave(true);
    service->setDataModel(window.dataModel());
    const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
    service->setCdiDataType(int(cdi.dataType));
    service->setDataScalar(cdi.dataScalar);
    using Service = core::digitising::DigitisingService;
    // The window is the context object of these connections, so they end when it is destroyed. The
    // lambdas capture this, so this object has to stay alive for as long as the service can still
    // emit.
    QObject::connect(service, &Service::surfacePersisted, &window,
                     [this](const QString& path, int index, const QString& csv) { handleSurfacePersisted(path, index, csv); });
    QObject::connect(service, &Service::persistenceError, &window,
                     [this](const QString& path, int index, const QString& reason) {
                         handleSurfacePersistenceError(path, index, reason);
                     });
    QObject::connect(service, &Service::surfaceChanged, &window,
                     [this](const QString& path, int index, const QList<core::digitising::Node>& nodes) {
                         handleSurfaceChanged(path, index, nodes);
                     });
    QObject::connect(service, &Service::surfaceDescriptorsChanged, &window, [this] { handleSurfaceDescriptorsChanged(); });
    connectSurfacesTable();
    applyStoredDigitisingStyle();
    reloadSurfacesPanel();
    updateDigitisingActionStates();
}

// Before setupDigitisingService has run, callers get the stand-by service of m_unbuilt instead of
// the one this class edits through.
const core::digitising::DigitisingService* WindowDigitising::service() const
{
    if (m_service)
        return m_service;
    return m_unbuilt.service();
}

// Surface numbers start at 1, so a stored number of 0 or below is read as surface 1.
int WindowDigitising::activeSurfaceIndex() const
{
    return std::max(1, m_activeSurfaceNumber);
}

// Without a service there is nothing to write, which counts as success. The error text is filled
// in on failure and otherwise left as the caller had it.
bool WindowDigitising::flushAll(QString* error)
{
    if (!m_service)
        return true;
    // Cleared before the flush so that a text left from an earlier failure is not reported for
    // this one.
    m_lastError.clear();
    const bool ok = m_service->flushAll();
    if (!ok && error)
        *error = m_lastError;
    return ok;
}

// The service gets the window's current data model before it opens the folder, so the switch works
// with the lines of that model.
bool WindowDigitising::switchProject(const QString& folder, bool keepInMemory)
{
    if (!m_service)
        return true;
    if (m_window)
        m_service->setDataModel(m_window->dataModel());
    // The selections and the last edited surface name line paths of the project being left. They
    // are dropped before the switch and stay dropped even if it fails, so currentDigitisingTarget
    // cannot return a path from the old project through them.
    m_selectedNode.reset();
    m_nodeSelection.reset();
    m_lastEdited.reset();
    const bool ok = m_service->switchProject(folder, keepInMemory);
    updateDigitisingActionStates();
    return ok;
}

void WindowDigitising::detachFromProject()
{
    if (!m_service)
        return;
    // Flushed while the service still belongs to the project, since the switch on the next line
    // takes that project away.
    m_service->flushAll();
    m_service->switchProject(QString(), false);
    m_selectedNode.reset();
    m_nodeSelection.reset();
    m_lastEdited.reset();
    updateDigitisingActionStates();
}

// Interpolation does not take these two values from the service: interpolateNodes reads them from
// the stored settings. A caller that changes them has to keep both places in step.
void WindowDigitising::setCdiDataType(int dataType, double dataScalar)
{
    if (!m_service)
        return;
    m_service->setCdiDataType(dataType);
    m_service->setDataScalar(dataScalar);
}

// Acts on the surface chosen by currentDigitisingTarget, and does so in edit mode alone. The
// action states are refreshed even when nothing was undone, because the target may have changed
// since the last update.
void WindowDigitising::undoDigitisingEdit()
{
    const std::optional<DigitisingTarget> target = m_editMode ? currentDigitisingTarget() : std::nullopt;
    if (m_service && target && m_service->undo(target->cdiFilePath, target->surfaceIndex)) {
        // Remembering the surface lets a following undo reach it again when no node is selected.
        // The nodes between the picked ones are then rebuilt, since they depend on the nodes that
        // the undo has just changed.
        rememberEditedSurface(target->cdiFilePath, target->surfaceIndex);
        reinterpolateSurface(target->cdiFilePath, target->surfaceIndex);
    }
    updateDigitisingActionStates();
}

void WindowDigitising::redoDigitisingEdit()
{
    const std::optional<DigitisingTarget> target = m_editMode ? currentDigitisingTarget() : std::nullopt;
    if (m_service && target && m_service->redo(target->cdiFilePath, target->surfaceIndex)) {
        rememberEditedSurface(target->cdiFilePath, target->surfaceIndex);
        reinterpolateSurface(target->cdiFilePath, target->surfaceIndex);
    }
    updateDigitisingActionStates();
}

// Switches digitising on or off and brings the toggle, the eraser, the selections and the drawing
// into line with the result. The mode that results can differ from the one asked for.
void WindowDigitising::setDigitisingEditMode(bool on)
{
    // Digitising, annotating and placing collars exclude one another.
    if (on) {
        // If annotation editing cannot be ended, on becomes false here and the rest of the method
        // runs as a switch-off. That also puts the toggle the user has just pressed back to
        // unchecked.
        on = endAnnotationEditing();
        if (on)
            setDesignPlacementMode(false);
    }
    if (auto* toggle = m_window ? m_window->findChild<QAbstractButton*>(QStringLiteral("DigitisingEditToggle")) : nullptr) {
        // Without the blocker, setChecked would emit the toggle's signals and anything connected
        // to them could call back into this method.
        const QSignalBlocker blocker(toggle);
        toggle->setChecked(on);
    }
    const bool changed = m_editMode != on;
    // Stored before the refresh below, because configuring and drawing the sections both read
    // m_editMode.
    m_editMode = on;
    if (changed && m_window && m_window->statusBar())
        m_window->statusBar()->showMessage(on ? MainWindow::tr("Digitising edit mode enabled")
                                              : MainWindow::tr("Digitising edit mode disabled"),
                                           2000);
    if (!on) {
        // The eraser and the selections have no meaning outside edit mode. They are reset directly
        // rather than through clearDigitisingSelections, which would cause a redraw of its own.
        m_eraserMode = false;
        m_selectedNode.reset();
        m_nodeSelection.reset();
    }
    // The active surface turns from a polyline into editable nodes and back.
    if (changed)
        refreshDigitisingOverlays(false);
    else
        updateDigitisingActionStates();
}

void WindowDigitising::setDigitisingEraserMode(bool on)
{
    // The eraser depends on edit mode: a request to switch it on outside edit mode gives false, so
    // the button states are updated but the mode stays off.
    const bool effective = on && m_editMode;
    if (effective != m_eraserMode) {
        m_eraserMode = effective;
        if (m_window && m_window->statusBar())
            m_window->statusBar()->showMessage(effective ? MainWindow::tr("Digitising eraser mode enabled")
                                                         : MainWindow::tr("Digitising eraser mode disabled"),
                                               2000);
        // Applying the style again runs configureSectionDigitising for every slot, and that is
        // where the rasters learn about the eraser.
        applyStoredDigitisingStyle();
    }
    updateDigitisingActionStates();
}

// Selects the picked node nearest to a station, within the snap tolerance. With nodes at 100 and
// 110 and a tolerance of 5, station 104 selects 100, while 120 finds none and leaves the selection
// as it was.
void WindowDigitising::focusSurfaceStation(const QString& linePath, double station)
{
    if (!m_service || linePath.isEmpty() || !std::isfinite(station))
        return;
    const std::optional<core::digitising::DigitisedLine> nodes = service()->surface(linePath, activeSurfaceIndex());
    const int found = nodes ? nearestOriginalNodeIndex(nodes->nodes, station, settings::digitisingDisplaySettings().snapTolerance)
                            : -1;
    if (found >= 0)
        setSelectedNode(SelectedNode{linePath, activeSurfaceIndex(), nodes->nodes.at(found).station});
    updateDigitisingActionStates();
}

// A single node and a group of nodes exclude each other, so setting one drops the other. Passing
// nullopt clears the single node and leaves a group untouched. Neither setter redraws; that is
// left to the caller.
void WindowDigitising::setSelectedNode(std::optional<SelectedNode> node)
{
    m_selectedNode = std::move(node);
    if (m_selectedNode)
        m_nodeSelection.reset();
}

void WindowDigitising::setNodeSelection(std::optional<NodeSelection> selection)
{
    m_nodeSelection = std::move(selection);
    if (m_nodeSelection)
        m_selectedNode.reset();
}

// An empty path or a number below 1 is ignored, which keeps the surface remembered before.
void WindowDigitising::rememberEditedSurface(const QString& linePath, int surfaceIndex)
{
    if (linePath.isEmpty() || surfaceIndex < 1)
        return;
    m_lastEdited = EditedSurface{linePath, surfaceIndex};
}

// The optional can hold a value that lacks a path, a surface number or stations. This test treats
// such a value as no selection, so use it before reading the stations rather than asking whether
// the optional is set.
bool WindowDigitising::hasDigitisingNodeSelection() const
{
    return m_nodeSelection && !m_nodeSelection->linePath.isEmpty() && m_nodeSelection->surfaceIndex > 0
        && !m_nodeSelection->stations.isEmpty();
}

QStringList WindowDigitising::slotLinePaths() const
{
    QStringList paths;
    auto* pipeline = m_window ? dynamic_cast<SectionPipeline*>(m_window->neighbours().sections.get()) : nullptr;
    if (!pipeline)
        return paths;
    QMap<int, int> lineBySlot;
    const QHash<int, int> slotByLine = pipeline->slotIndexByLine();
    for (auto it = slotByLine.constBegin(); it != slotByLine.constEnd(); ++it)
        lineBySlot.insert(it.value(), it.key());
    for (int line : std::as_const(lineBySlot))
        paths.append(pipeline->linePathAt(line));
    return paths;
}

// Decides which surface undo and redo act on. The order runs from the most specific to the least:
// the selected node, the node group, the last edited surface, the active line, then the first slot
// with a path. The last two use the active surface number, while the first three carry their own.
std::optional<WindowDigitising::DigitisingTarget> WindowDigitising::currentDigitisingTarget() const
{
    if (m_selectedNode)
        return DigitisingTarget{m_selectedNode->linePath, m_selectedNode->surfaceIndex};
    if (hasDigitisingNodeSelection())
        return DigitisingTarget{m_nodeSelection->linePath, m_nodeSelection->surfaceIndex};
    if (m_lastEdited)
        return DigitisingTarget{m_lastEdited->linePath, m_lastEdited->surfaceIndex};
    const QString active = windowhelpers::store().activeLine();
    if (!active.isEmpty())
        return DigitisingTarget{active, activeSurfaceIndex()};
    for (const QString& path : slotLinePaths())
        if (!path.isEmpty())
            return DigitisingTarget{path, activeSurfaceIndex()};
    return std::nullopt;
}

// Derives every enabled state afresh from the current mode, selection and service, so it can be
// called after any change and repeated without harm. It needs the window but copes with a missing
// service.
void WindowDigitising::updateDigitisingActionStates()
{
    if (!m_window)
        return;
    // Both stay false outside edit mode, even if the service still holds steps that could be
    // undone.
    bool canUndo = false, canRedo = false;
    if (m_editMode && m_service)
        if (const std::optional<DigitisingTarget> target = currentDigitisingTarget()) {
            canUndo = m_service->canUndo(target->cdiFilePath, target->surfaceIndex);
            canRedo = m_service->canRedo(target->cdiFilePath, target->surfaceIndex);
        }
    setButtonEnabled(*m_window, "DigitisingEditToggle", m_service != nullptr);
    setButtonEnabled(*m_window, "DigitisingEraserToggle", m_editMode);
    setButtonEnabled(*m_window, "DigitisingDeleteButton", m_editMode);
    setButtonEnabled(*m_window, "DigitisingUndoButton", canUndo);
    setButtonEnabled(*m_window, "DigitisingRedoButton", canRedo);
    setActionEnabled(*m_window, MainWindow::tr("Undo digitising edit"), canUndo);
    setActionEnabled(*m_window, MainWindow::tr("Redo digitising edit"), canRedo);
    setButtonEnabled(*m_window, "DigitisingSurfaceCreateButton", m_service != nullptr);
    // Needs more than one surface, so the button cannot be used to remove the last one.
    setButtonEnabled(*m_window, "DigitisingSurfaceRemoveButton", m_service && m_service->descriptors().size() > 1);
    // An automatic pick rule is edited for one node, so a group selection does not enable this
    // button.
    const bool single = m_editMode && m_selectedNode && !m_selectedNode->linePath.isEmpty()
                     && std::isfinite(m_selectedNode->station);
    setButtonEnabled(*m_window, "DigitisingAutoPickRuleButton", single);
    for (const char* name : {"DigitisingFitButton", "DigitisingApplyAutoPickButton", "DigitisingConvertAllToManualButton"})
        setButtonEnabled(*m_window, name, m_service != nullptr);
}

// Finds the line for a path and loads it if needed, so the call can be slow for a line not yet in
// memory. The result points into the model's own list and must not be kept across a change to that
// list. The index is written on success alone.
const core::Line* WindowDigitising::resolveLineByName(const QString& linePath, int* index) const
{
    core::DataModel* model = m_window ? m_window->dataModel() : nullptr;
    if (!model || linePath.isEmpty())
        return nullptr;
    const int i = int(model->dataset().linePaths().indexOf(linePath));
    if (i < 0)
        return nullptr;
    // Loading may change the model, so the line count is checked after it and not before. If
    // loading fails, a line that already has stations in memory is still accepted; one without
    // stations is refused.
    if (m_window->project().ensureLineLoaded(i)) {
        if (i >= model->lineCount())
            return nullptr;
    } else if (i >= model->lineCount() || model->dataset().lines.at(i).stations.isEmpty()) {
        return nullptr;
    }
    if (index)
        *index = i;
    return &model->dataset().lines.at(i);
}

// Looks the line up by its path, loading it if necessary, and passes it on. Returns false when the
// line, the surface or its nodes are missing, or when the interpolation fails.
bool WindowDigitising::reinterpolateSurface(const QString& linePath, int surfaceIndex)
{
    if (!m_service || !m_window || !m_window->dataModel() || linePath.isEmpty() || surfaceIndex < 1)
        return false;
    const core::Line* line = resolveLineByName(linePath);
    return line && rebuildSurfaceInterpolation(linePath, surfaceIndex, *line);
}

bool WindowDigitising::rebuildSurfaceInterpolation(const QString& linePath, int surfaceIndex, const core::Line& line)
{
    if (!m_service || linePath.isEmpty() || surfaceIndex <= 0)
        return false;
    core::digitising::DigitisedSurface* surface = m_service->surface(linePath, surfaceIndex);
    if (!surface || surface->nodes.isEmpty())
        return false;
    // Interpolation works on a copy, so a failure leaves the surface's nodes as they were. A
    // successful result goes back through replaceNodes, which keeps the service in charge of the
    // change.
    QList<core::digitising::Node> copy = surface->nodes;
    if (!interpolateNodes(line, linePath, copy))
        return false;
    return m_service->replaceNodes(linePath, surfaceIndex, copy, true);
}

// Rewrites the list it is given, so callers pass a copy if they need the old nodes on failure.
// Snap tolerance and data type are read from the settings at each call, and a line without a name
// is identified by its path.
bool WindowDigitising::interpolateNodes(const core::Line& line, const QString& linePath,
                                        QList<core::digitising::Node>& nodes) const
{
    const double snap = settings::digitisingDisplaySettings().snapTolerance;
    const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
    return core::digitising::rebuildInterpolatedNodes(line, nodes, snap, int(cdi.dataType), cdi.dataScalar,
                                                      line.name.isEmpty() ? linePath : line.name);
}

void WindowDigitising::runCommand(Command command)
{
    switch (command) {
    case Command::DeleteNodes:
        deleteSelectedDigitisingNodes();
        return;
    case Command::CreateSurface:
        handleCreateSurface();
        return;
    case Command::RemoveSurface:
        handleRemoveSurface();
        return;
    case Command::AutoFitSurface:
        m_autoPick->handleAutoFitActiveSurface();
        return;
    case Command::EditAutoPickRule:
        m_autoPick->handleEditAutoPickRule();
        return;
    case Command::AutoPickAllLines:
        m_autoPick->handleAutoPickAllLines();
        return;
    case Command::ConvertAllToManual:
        m_autoPick->handleConvertInterpolatedNodes();
        return;
    }
}
void WindowDigitising::setDesignPlacementMode(bool on)
{
    // Placing collars belongs to the drilling side, which ends annotating and digitising first.
    if (m_window)
        m_window->neighbours().drilling->setDesignPlacementMode(on);
}

// Returns true when annotation editing is off at the end, which includes the case where the toggle
// does not exist.
bool WindowDigitising::endAnnotationEditing()
{
    auto* annotate = m_window ? m_window->findChild<QAbstractButton*>(QStringLiteral("AnnotationEditToggle")) : nullptr;
    // The signals are left unblocked on purpose of the check below: the handlers connected to the
    // toggle run during setChecked and may check it again.
    if (annotate && annotate->isChecked())
        annotate->setChecked(false);
    return !(annotate && annotate->isChecked());  // still checked: its pending edits could not be applied
}

void WindowDigitising::syncPlanMapInteractionMode()
{
    m_unbuilt.syncPlanMapInteractionMode();
    // With none of the three pointer modes on, the sections only pick markers.
    const SectionPipeline* pipe = pipeline();
    // The pipeline is tested in the loop condition, so without one the loop does not run at all.
    // The other loops over slots use the same form.
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot)
        if (heatmap::CdiRasterWidget* raster = pipe->plots().at(slot).raster)
            raster->setNodePickEnabled(!pointerModeActive());
}

bool WindowDigitising::pointerModeActive() const
{
    return m_editMode || annotationMode()
        || (m_window && m_window->neighbours().drilling && m_window->neighbours().drilling->designPlacementActive());
}

// Gives null when there is no window or when the sections object is of another type, so each
// caller has to test the result.
SectionPipeline* WindowDigitising::pipeline() const
{
    return m_window ? dynamic_cast<SectionPipeline*>(m_window->neighbours().sections.get()) : nullptr;
}

// Returns an empty path for a slot out of range and for a slot whose rendered line is negative.
// Callers treat the empty path as a slot with no line.
QString WindowDigitising::slotLinePath(int slot) const
{
    const SectionPipeline* pipe = pipeline();
    if (!pipe || slot < 0 || slot >= pipe->slotCount())
        return {};
    const int line = pipe->plots().at(slot).renderedLine;
    return line >= 0 ? pipe->linePathAt(line) : QString();
}

// The toggle button itself holds this state and no copy is kept here, so the answer is current
// even while a mode change is under way.
bool WindowDigitising::annotationMode() const
{
    auto* toggle = m_window ? m_window->findChild<QAbstractButton*>(QStringLiteral("AnnotationEditToggle")) : nullptr;
    return toggle && toggle->isChecked();
}

bool WindowDigitising::annotationEraserMode() const
{
    auto* toggle = m_window ? m_window->findChild<QAbstractButton*>(QStringLiteral("AnnotationEraserToggle")) : nullptr;
    return toggle && toggle->isChecked();
}

// Takes the stored style and replaces the manual colour with that of the active surface on the
// line this slot shows. A slot without a line keeps the stored colour.
settings::DigitisingDisplaySettings WindowDigitising::sectionDisplayStyle(int slot) const
{
    settings::DigitisingDisplaySettings style = settings::digitisingDisplaySettings();
    const QString path = slotLinePath(slot);
    if (m_service && !path.isEmpty())
        style.manualColor = m_service->surfaceColour(path, activeSurfaceIndex());
    return style;
}

settings::DigitisingDisplaySettings WindowDigitising::surfaceDisplayStyle(const QString& cdiPath, int surfaceIndex) const
{
    settings::DigitisingDisplaySettings style = settings::digitisingDisplaySettings();
    if (m_service && !cdiPath.isEmpty() && surfaceIndex > 0)
        style.manualColor = m_service->surfaceColour(cdiPath, surfaceIndex);
    return style;
}

// The mainwindow:: prefix selects the free function of the same name; unqualified, the name would
// find this member instead.
QList<int> WindowDigitising::surfacesToDraw() const
{
    // The panel writes every change of the visible set through at once.
    return mainwindow::surfacesToDraw(windowhelpers::store().digitisingGroup().visibleSurfaces, activeSurfaceIndex());
}

// Sets up one raster for the current mode. Digitised nodes and annotation points share the
// raster's single set of nodes, so the style and visibility have to match whichever of the two
// will be drawn. Annotation mode wins over digitising if both flags are set.
void WindowDigitising::configureSectionDigitising(int slot, const settings::DigitisingDisplaySettings& style)
{
    SectionPipeline* pipe = pipeline();
    heatmap::CdiRasterWidget* raster = pipe && slot >= 0 && slot < pipe->slotCount() ? pipe->plots().at(slot).raster : nullptr;
    if (!raster)
        return;
    // This line is reached each time the section is configured or redrawn, so connectSectionRaster
    // has to cope with a raster it has already been given.
    connectSectionRaster(raster);
    const bool a = annotationMode();
    const bool e = m_editMode;
    // Annotation points show whenever their type is visible and no surface is being edited.
    const bool p = !(e && !a) && m_window->controlColumns().right().annotationPointsVisible();
    if (a || p) {
        const AnnotationStyle annotation = m_window->controlColumns().right().annotationStyle();
        raster->setDigitizeStyle(annotation.nodeDiameter, annotation.strokeWidth, m_annotations->annotationPointsColour(),
                                 style.selectionColor);
    } else {
        raster->setDigitizeStyle(style.nodeDiameter, style.strokeWidth, style.manualColor, style.selectionColor);
    }
    // Examples: with digitising alone on, a is false and p is false, so the digitising style and
    // line are used. With both modes off and annotation types visible, p is true, so the points
    // show but editing stays disabled.
    const bool editing = e && !a;
    raster->setDigitizeLineVisible(editing);
    // The showNodes setting hides digitised nodes but not annotation points, which must stay
    // visible in the same raster layer.
    raster->setDigitizeNodesVisible((style.showNodes && editing) || a || p);
    raster->setInterpolatedNodesVisible(style.showNodes && editing && style.showInterpolatedNodes);
    raster->setDigitizeEditEnabled(e || a);
    raster->setDigitizePointsExternal(a);
    raster->setNodePickEnabled(!pointerModeActive());
    raster->setDigitizeEraserEnabled((e && m_eraserMode) || (a && annotationEraserMode()));
}

void WindowDigitising::applyDigitisingStyle(const settings::DigitisingDisplaySettings& style)
{
    const SectionPipeline* pipe = pipeline();
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot) {
        // Each slot gets its own copy because the surface colour depends on the line shown there;
        // changing a shared style would carry one line's colour into the next slot.
        settings::DigitisingDisplaySettings copy = style;
        const QString path = slotLinePath(slot);
        if (m_service && !path.isEmpty())
            copy.manualColor = m_service->surfaceColour(path, activeSurfaceIndex());
        configureSectionDigitising(slot, copy);
    }
    m_annotations->refreshAnnotationOverlays(false);
}

void WindowDigitising::applyStoredDigitisingStyle()
{
    applyDigitisingStyle(settings::digitisingDisplaySettings());
}

void WindowDigitising::refreshSectionDigitisingOverlay(int slot)
{
    drawSectionDigitisingOverlays(slot, sectionDisplayStyle(slot));
}

// Redraws every section and updates the buttons. With planMap true it also schedules a deferred
// refresh, provided a plan map window exists; changes that concern the sections alone can pass
// false.
void WindowDigitising::refreshDigitisingOverlays(bool planMap)
{
    const SectionPipeline* pipe = pipeline();
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot)
        drawSectionDigitisingOverlays(slot, sectionDisplayStyle(slot));
    updateDigitisingActionStates();
    if (planMap && m_window && m_window->viewFeeds().planMapWindow())
        m_window->viewRefresh().scheduleDeferredRefresh(33);
}

// Rebuilds everything drawn over one section: nodes, polylines and the fade boundary. Each of
// these is either set or cleared on every call, so nothing from the line shown before is left
// behind.
void WindowDigitising::drawSectionDigitisingOverlays(int slot, const settings::DigitisingDisplaySettings& style)
{
    SectionPipeline* pipe = pipeline();
    if (!pipe || slot < 0 || slot >= pipe->slotCount())
        return;
    const QString path = slotLinePath(slot);
    configureSectionDigitising(slot, style);
    heatmap::CdiRasterWidget* raster = pipe->plots().at(slot).raster;
    if (!raster)
        return;
    const bool a = annotationMode();
    const bool e = m_editMode;

    const int lineIndex = pipe->plots().at(slot).renderedLine;
    core::DataModel* model = m_window->dataModel();
    const core::Line* line = model && lineIndex >= 0 && lineIndex < model->lineCount()
                               ? &model->dataset().lines.at(lineIndex)
                               : nullptr;
    // A line that is not in memory is not a line without CDI data.
    const bool noCdi = line && !line->stations.isEmpty() && !lineHasCdi(*line);
    // A loaded line without CDI data has its raster hidden and gets its elevation profile as a
    // polyline instead, if the profile has at least two points.
    raster->setRasterVisible(!noCdi);

    QList<heatmap::OverlayPolyline> polylines;
    if (noCdi) {
        const QList<QPointF> profile = elevationProfile(*line);
        if (profile.size() >= 2)
            polylines.append(heatmap::OverlayPolyline{profile, style.selectionColor});
    }

    // Records whether the raster has been given nodes in this pass, so that the nodes of an
    // earlier pass can be removed below when it has not.
    bool nodesSet = false;
    if (m_service && line && !path.isEmpty()) {
        const int active = activeSurfaceIndex();
        for (const int n : surfacesToDraw()) {
            const core::digitising::DigitisedSurface* surface = m_service->surface(path, n);
            if (!surface)
                continue;
            // While editing, the active surface is handed over as separate nodes that can be
            // picked and moved. The other visible surfaces, and the active one outside editing,
            // become plain polylines.
            if (n == active && e && !a) {
                raster->setDigitizedNodes(buildRasterNodes(surface->nodes, path, n));
                nodesSet = true;
                continue;
            }
            const QList<QPointF> points = surfacePolylinePoints(surface->nodes);
            if (points.size() < 2)
                continue;
            QColor colour = m_service->surfaceColour(path, n);
            // A surface without a valid colour of its own falls back to the default for its
            // number, so the line is still drawn.
            if (!colour.isValid())
                colour = m_service->defaultSurfaceColour(n);
            polylines.append(heatmap::OverlayPolyline{points, colour});
        }
    }
    // In edit mode the active surface may not exist on this line yet. The raster then gets an
    // empty list, which takes away the old nodes while it remains ready for editing.
    if (!nodesSet && e && !a)
        raster->setDigitizedNodes({});
    // Annotation points are drawn when no surface is being edited. They are loaded first, because
    // annotationRasterNodes is asked for them straight afterwards.
    if (!(e && !a) && !path.isEmpty() && m_window->controlColumns().right().annotationPointsVisible()) {
        m_annotations->loadSectionAnnotations(path, m_annotations->resolveLineKey(path));
        raster->setDigitizedNodes(m_annotations->annotationRasterNodes(path));
        nodesSet = true;
    }

    QList<QPointF> doiLine;
    if (line) {
        const AuxiliaryCurves curves = pipe->auxiliaryCurves(slot, style.selectionColor);
        polylines.append(curves.polylines);
        doiLine = curves.doiLine;
    }
    // The ghost is a line projected from another section, so the section it comes from is left
    // out. It needs at least two points to form a line.
    if (!path.isEmpty() && path != m_ghost.sourcePath) {
        const auto ghost = m_ghost.projections.constFind(path);
        if (ghost != m_ghost.projections.cend() && ghost->size() > 1)
            polylines.append(heatmap::OverlayPolyline{*ghost, windowhelpers::store().sectionGroup().ghostLine});
    }

    // Covers the case where neither surface nodes nor annotation points were set. Editing is
    // excluded because it has already been handled with the empty list above.
    if (!nodesSet && !(e && !a))
        raster->clearDigitizedNodes();
    if (polylines.isEmpty())
        raster->clearOverlayPolylines();
    else
        raster->setOverlayPolylines(polylines);
    if (doiLine.size() >= 2)
        raster->setFadeBoundary(doiLine);
    else
        raster->clearFadeBoundary();
}

QList<heatmap::DigitisedNode> WindowDigitising::buildRasterNodes(const QList<core::digitising::Node>& nodes,
                                                                 const QString& path, int surfaceIndex) const
{
    // Both kinds of selection are put into the same view type, the single node as a list of one
    // station. The call below names the namespace because the unqualified name would find this
    // member function.
    std::optional<NodeSelectionView> single, selection;
    if (m_selectedNode)
        single = NodeSelectionView{m_selectedNode->linePath, m_selectedNode->surfaceIndex, {m_selectedNode->station}};
    if (hasDigitisingNodeSelection())
        selection = NodeSelectionView{m_nodeSelection->linePath, m_nodeSelection->surfaceIndex, m_nodeSelection->stations};
    return mainwindow::buildRasterNodes(nodes, path, surfaceIndex, single, selection);
}

// Redraws the slots that show the changed line, and does nothing for a surface that is not
// currently drawn.
void WindowDigitising::redrawChangedSurface(const QString& cdiPath, int surfaceIndex,
                                            const QList<core::digitising::Node>& nodes)
{
    if (cdiPath.isEmpty() || surfaceIndex <= 0 || !surfacesToDraw().contains(surfaceIndex))
        return;
    const SectionPipeline* pipe = pipeline();
    const bool active = surfaceIndex == activeSurfaceIndex();
    const settings::DigitisingDisplaySettings style = surfaceDisplayStyle(cdiPath, surfaceIndex);
    // Configuring a raster uses the colour of the active surface. A change to another surface
    // therefore passes the section's style, or the active nodes would take on the colour of the
    // changed one.
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot)
        if (pipe->plots().at(slot).raster && slotLinePath(slot) == cdiPath)
            drawSectionDigitisingOverlays(slot, active ? style : sectionDisplayStyle(slot));
    // Selections are pruned for the active surface after drawing. If a selected node has gone,
    // pruning redraws all sections once more without the highlight.
    if (active) {
        pruneNodeSelections(cdiPath, surfaceIndex, nodes);
        updateDigitisingActionStates();
    }
}

// Drops selected stations that no longer have a picked node on the changed surface. Selections on
// another line or surface are left alone.
void WindowDigitising::pruneNodeSelections(const QString& cdiPath, int surfaceIndex,
                                           const QList<core::digitising::Node>& nodes)
{
    // As findOriginalNodeNear with the RL not tested.
    const auto hasNode = [&nodes](double station) {
        // A node counts as the same within 0.001 of the station. A selection at 250 survives a
        // node now at 250.0005, but not one now at 250.01.
        return std::isfinite(station) && std::any_of(nodes.cbegin(), nodes.cend(), [station](const core::digitising::Node& n) {
                   return n.original && std::isfinite(n.station) && std::isfinite(n.rl) && std::abs(n.station - station) <= 0.001;
               });
    };
    bool changed = false;
    if (m_selectedNode && m_selectedNode->linePath == cdiPath && m_selectedNode->surfaceIndex == surfaceIndex
        && !hasNode(m_selectedNode->station)) {
        m_selectedNode.reset();
        changed = true;
    }
    if (hasDigitisingNodeSelection() && m_nodeSelection->linePath == cdiPath && m_nodeSelection->surfaceIndex == surfaceIndex) {
        QList<double> kept;
        for (const double station : std::as_const(m_nodeSelection->stations))
            if (hasNode(station))
                kept.append(station);
        if (kept.isEmpty()) {
            m_nodeSelection.reset();
            changed = true;
        } else if (kept.size() < m_nodeSelection->stations.size()) {
            m_nodeSelection->stations = kept;
            changed = true;
        }
    }
    // The refresh draws the sections directly and does not come back through redrawChangedSurface,
    // so pruning cannot set off another round of pruning.
    if (changed)
        refreshDigitisingOverlays(true);
}

// Makes one node the selection, replaces any group and shows the node's values in the status bar.
// An empty path, a number below 1 or a station that is not finite clears both selections instead.
void WindowDigitising::selectDigitisingNode(const QString& linePath, int surfaceIndex, double station)
{
    if (linePath.isEmpty() || surfaceIndex <= 0 || !std::isfinite(station)) {
        clearDigitisingSelections();
        return;
    }
    // Has to be worked out before the selection is overwritten below. Picking the same node again,
    // with no group to drop, then avoids a redraw.
    const bool changed = !(m_selectedNode && m_selectedNode->linePath == linePath
                           && m_selectedNode->surfaceIndex == surfaceIndex
                           && std::abs(m_selectedNode->station - station) <= 1e-6);
    const bool hadSelection = hasDigitisingNodeSelection();
    m_selectedNode = SelectedNode{linePath, surfaceIndex, station};
    m_nodeSelection.reset();
    rememberEditedSurface(linePath, surfaceIndex);
    const std::optional<core::digitising::DigitisedLine> surface =
        m_service ? service()->surface(linePath, surfaceIndex) : std::nullopt;
    if (m_window && m_window->statusBar() && surface) {
        for (const core::digitising::Node& n : surface->nodes) {
            if (!std::isfinite(n.station) || !(std::abs(n.station - station) < 1e-6))
                continue;
            // The floor of 1e-12 keeps the logarithm finite for zero or negative values. A
            // resistivity of 100 shows as 2 and 0 shows as -12, while a value that is not finite
            // stays NaN.
            const double logRes = std::isfinite(n.resistivity) ? std::log10(std::max(n.resistivity, 1e-12))
                                                               : std::numeric_limits<double>::quiet_NaN();
            m_window->statusBar()->showMessage(MainWindow::tr("East: %1   North: %2   Depth: %3   LogRes: %4")
                                                   .arg(formatReadoutValue(n.east, 3), formatReadoutValue(n.north, 3),
                                                        formatReadoutValue(n.depth, 3), formatReadoutValue(logRes, 3)),
                                               5000);
            break;
        }
    }
    if (changed || hadSelection)
        refreshDigitisingOverlays(true);
}

// Stores a group of stations in ascending order without near duplicates. If nothing usable is
// left, the existing group is cleared rather than kept.
void WindowDigitising::setDigitisingNodeSelection(const QString& linePath, int surfaceIndex, QList<double> stations)
{
    std::sort(stations.begin(), stations.end());
    QList<double> kept;
    // Each station is compared with the last one kept, which works because the list is sorted. The
    // input 20, 10, 10.00005 becomes 10, 20, while 10, 10.00008, 10.00016 keeps the first and the
    // third.
    for (const double station : std::as_const(stations))
        if (kept.isEmpty() || std::abs(station - kept.last()) > 1e-4)
            kept.append(station);
    if (linePath.isEmpty() || surfaceIndex < 1 || kept.isEmpty()) {
        clearDigitisingNodeSelection();
        return;
    }
    const bool changed = !m_nodeSelection || m_nodeSelection->linePath != linePath
                      || m_nodeSelection->surfaceIndex != surfaceIndex || m_nodeSelection->stations != kept;
    m_selectedNode.reset();
    m_nodeSelection = NodeSelection{linePath, surfaceIndex, kept};
    rememberEditedSurface(linePath, surfaceIndex);
    if (changed)
        refreshDigitisingOverlays(true);
}

// Clears the group alone and leaves a single selected node in place. It redraws if a value was
// held, even an incomplete one that hasDigitisingNodeSelection would not count.
void WindowDigitising::clearDigitisingNodeSelection()
{
    const bool had = m_nodeSelection.has_value();
    m_nodeSelection.reset();
    if (had)
        refreshDigitisingOverlays(true);
}

void WindowDigitising::clearDigitisingSelections()
{
    const bool had = m_nodeSelection.has_value() || m_selectedNode.has_value();
    m_nodeSelection.reset();
    m_selectedNode.reset();
    // The refresh updates the action states itself, so the direct call is needed only when nothing
    // has to be redrawn.
    if (had)
        refreshDigitisingOverlays(true);
    else
        updateDigitisingActionStates();
}

// Turns six widget pixels into a distance in RL. A view 300 high on 600 pixels gives 0.5 per pixel
// and so 3.0; a view 60 high gives 0.6, which is raised to the minimum of 1.0. A height that is
// zero, negative or NaN gives 5.0.
double sectionRlTolerance(const QRectF& viewRect, int widgetHeight)
{
    if (!(viewRect.height() > 0.0))
        return 5.0;
    return std::max(1.0, viewRect.height() / std::max(1, widgetHeight) * 6.0);
}

// Returns the first picked node within both tolerances, in list order, which need not be the
// nearest. An RL that is not finite means that only the station is compared. The output is left
// unchanged when nothing is found.
bool findOriginalNodeNear(const core::digitising::DigitisedSurface* surface, double station, double rl,
                          double stationTolerance, double rlTolerance, core::digitising::Node* out)
{
    if (!surface || surface->nodes.isEmpty() || !std::isfinite(station))
        return false;
    // The lower limit lets a tolerance of zero still match a node despite small rounding
    // differences.
    const double sTol = std::max(stationTolerance, 1e-4);
    const bool testRl = std::isfinite(rl);
    const double rTol = std::max(rlTolerance, 1e-4);
    for (const core::digitising::Node& n : surface->nodes) {
        if (!n.original || !std::isfinite(n.station) || !std::isfinite(n.rl))
            continue;
        if (std::abs(n.station - station) <= sTol && (!testRl || std::abs(n.rl - rl) <= rTol)) {
            if (out)
                *out = n;
            return true;
        }
    }
    return false;
}

// Returns the list index of the closest picked node, or -1. Interpolated nodes are skipped. With
// two nodes equally far away the earlier one is kept, because a later one has to be strictly
// closer.
int nearestOriginalNodeIndex(const QList<core::digitising::Node>& nodes, double station, double tolerance)
{
    if (!std::isfinite(station) || nodes.isEmpty())
        return -1;
    const double limit = std::max(tolerance, 1e-6);
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < int(nodes.size()); ++i) {
        const core::digitising::Node& n = nodes.at(i);
        if (!n.original || !std::isfinite(n.station))
            continue;
        const double d = std::abs(n.station - station);
        if (d <= limit && (best < 0 || d < bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// The port's annotation calls belong to the annotation room.
void WindowDigitising::clearLoadedAnnotations()
{
    // The helper is created in the constructor, so this call and the forwarding ones after it need
    // no null test.
    m_annotations->clearLoadedAnnotations();
}

void WindowDigitising::refreshAnnotationOverlays(bool full)
{
    m_annotations->refreshAnnotationOverlays(full);
}

bool WindowDigitising::applyAnnotationEdits()
{
    return m_annotations->applyAnnotationEdits();
}

void WindowDigitising::closeAnnotationStore()
{
    m_annotations->closeAnnotationStore();
}

void WindowDigitising::resetAnnotationRuntime(bool keepStore)
{
    m_annotations->resetAnnotationRuntime(keepStore);
}

bool WindowDigitising::ensureAnnotationStoreLoaded(bool forceReload)
{
    return m_annotations->ensureAnnotationStoreLoaded(forceReload);
}

void WindowDigitising::handleAnnotationFileChanged()
{
    m_annotations->handleAnnotationFileChanged();
}

void WindowDigitising::undoAnnotationEdit()
{
    m_annotations->undoAnnotationEdit();
}

void WindowDigitising::redoAnnotationEdit()
{
    m_annotations->redoAnnotationEdit();
}

void WindowDigitising::deleteSelectedAnnotations()
{
    m_annotations->deleteSelectedAnnotations();
}

void WindowDigitising::beginAnnotationEditing(const QString& lineKey, const QString& label)
{
    m_annotations->beginAnnotationEditing(lineKey, label);
}

void WindowDigitising::updateAnnotationActionStates()
{
    m_annotations->updateAnnotationActionStates();
}

}  // namespace mainwindow
