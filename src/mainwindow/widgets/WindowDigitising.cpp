#include "mainwindow/widgets/WindowDigitising.h"

#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "digitising/AutoPick.h"
#include "digitising/DigitisingService.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"

#include <QAbstractButton>
#include <QAction>
#include <QMap>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

void setButtonEnabled(MainWindow& window, const char* name, bool enabled)
{
    if (auto* button = window.findChild<QAbstractButton*>(QLatin1String(name)))
        button->setEnabled(enabled);
}

void setActionEnabled(MainWindow& window, const QString& text, bool enabled)
{
    for (QAction* action : window.actions())
        if (action->text() == text)
            action->setEnabled(enabled);
}

}  // namespace

WindowDigitising::WindowDigitising() = default;
WindowDigitising::~WindowDigitising() = default;

void WindowDigitising::setupDigitisingService(MainWindow& window)
{
    m_window = &window;
    auto* service = new core::digitising::DigitisingService(&window);
    m_service = service;
    service->setImmediateSave(true);
    service->setDataModel(window.dataModel());
    const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
    service->setCdiDataType(int(cdi.dataType));
    service->setDataScalar(cdi.dataScalar);
    m_activeSurfaceNumber = windowhelpers::store().activeSurface();

    QObject::connect(service, &core::digitising::DigitisingService::surfaceChanged, &window,
                     [this](const QString& path, int index, const QList<core::digitising::Node>&) {
                         if (m_window && m_window->neighbours().views)
                             m_window->neighbours().views->updateDigitisedPlanLine(path, index);
                         updateDigitisingActionStates();
                     });
    QObject::connect(service, &core::digitising::DigitisingService::persistenceError, &window,
                     [this](const QString&, int, const QString& reason) { m_lastError = reason; });
    QObject::connect(service, &core::digitising::DigitisingService::surfaceDescriptorsChanged, &window,
                     [this] { updateDigitisingActionStates(); });
    updateDigitisingActionStates();
}

const core::digitising::DigitisingService* WindowDigitising::service() const
{
    if (m_service)
        return m_service;
    return m_unbuilt.service();
}

int WindowDigitising::activeSurfaceIndex() const
{
    return std::max(1, m_activeSurfaceNumber);
}

bool WindowDigitising::flushAll(QString* error)
{
    if (!m_service)
        return true;
    m_lastError.clear();
    const bool ok = m_service->flushAll();
    if (!ok && error)
        *error = m_lastError;
    return ok;
}

bool WindowDigitising::switchProject(const QString& folder, bool keepInMemory)
{
    if (!m_service)
        return true;
    if (m_window)
        m_service->setDataModel(m_window->dataModel());
    m_selectedNode.reset();
    m_nodeSelection.reset();
    m_lastEdited.reset();
    const bool ok = m_service->switchProject(folder, keepInMemory);
    m_activeSurfaceNumber = windowhelpers::store().activeSurface();
    updateDigitisingActionStates();
    return ok;
}

void WindowDigitising::detachFromProject()
{
    if (!m_service)
        return;
    m_service->flushAll();
    m_service->switchProject(QString(), false);
    m_selectedNode.reset();
    m_nodeSelection.reset();
    m_lastEdited.reset();
    updateDigitisingActionStates();
}

void WindowDigitising::setCdiDataType(int dataType, int sensorHeight)
{
    (void)sensorHeight;
    if (!m_service)
        return;
    m_service->setCdiDataType(dataType);
    m_service->setDataScalar(windowhelpers::store().cdiDataGroup().dataScalar);
}

void WindowDigitising::undoDigitisingEdit()
{
    const std::optional<DigitisingTarget> target = currentDigitisingTarget();
    if (m_service && target && m_service->undo(target->cdiFilePath, target->surfaceIndex))
        rememberEditedSurface(target->cdiFilePath, target->surfaceIndex);
    updateDigitisingActionStates();
}

void WindowDigitising::redoDigitisingEdit()
{
    const std::optional<DigitisingTarget> target = currentDigitisingTarget();
    if (m_service && target && m_service->redo(target->cdiFilePath, target->surfaceIndex))
        rememberEditedSurface(target->cdiFilePath, target->surfaceIndex);
    updateDigitisingActionStates();
}

void WindowDigitising::setDigitisingEditMode(bool on)
{
    m_editMode = on;
    if (!on)
        m_eraserMode = false;
    updateDigitisingActionStates();
}

void WindowDigitising::setDigitisingEraserMode(bool on)
{
    m_eraserMode = on && m_editMode;
    updateDigitisingActionStates();
}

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

void WindowDigitising::rememberEditedSurface(const QString& linePath, int surfaceIndex)
{
    if (linePath.isEmpty() || surfaceIndex < 1)
        return;
    m_lastEdited = EditedSurface{linePath, surfaceIndex};
}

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

void WindowDigitising::updateDigitisingActionStates()
{
    if (!m_window)
        return;
    bool canUndo = false, canRedo = false;
    if (m_editMode && m_service)
        if (const std::optional<DigitisingTarget> target = currentDigitisingTarget()) {
            canUndo = m_service->canUndo(target->cdiFilePath, target->surfaceIndex);
            canRedo = m_service->canRedo(target->cdiFilePath, target->surfaceIndex);
        }
    setButtonEnabled(*m_window, "DigitisingEditToggle", m_service != nullptr);
    setButtonEnabled(*m_window, "DigitisingEraserToggle", m_editMode);
    setButtonEnabled(*m_window, "DigitisingUndoButton", canUndo);
    setButtonEnabled(*m_window, "DigitisingRedoButton", canRedo);
    setActionEnabled(*m_window, MainWindow::tr("Undo digitising edit"), canUndo);
    setActionEnabled(*m_window, MainWindow::tr("Redo digitising edit"), canRedo);
    // Node deletion, the rule editor, the surfaces panel and the auto-pick commands are not
    // built yet: their buttons stay disabled rather than do nothing.
    for (const char* name : {"DigitisingDeleteButton", "DigitisingFitButton", "DigitisingAutoPickRuleButton",
                             "DigitisingSurfaceCreateButton",
                             "DigitisingSurfaceRemoveButton", "DigitisingApplyAutoPickButton",
                             "DigitisingConvertAllToManualButton"})
        setButtonEnabled(*m_window, name, false);
}

const core::Line* WindowDigitising::resolveLineByName(const QString& linePath, int* index) const
{
    core::DataModel* model = m_window ? m_window->dataModel() : nullptr;
    if (!model || linePath.isEmpty())
        return nullptr;
    const int i = int(model->dataset().linePaths().indexOf(linePath));
    if (i < 0)
        return nullptr;
    if (m_window->ensureLineLoaded(i)) {
        if (i >= model->lineCount())
            return nullptr;
    } else if (i >= model->lineCount() || model->dataset().lines.at(i).stations.isEmpty()) {
        return nullptr;
    }
    if (index)
        *index = i;
    return &model->dataset().lines.at(i);
}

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
    QList<core::digitising::Node> copy = surface->nodes;
    const double snap = settings::digitisingDisplaySettings().snapTolerance;
    const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
    if (!core::digitising::rebuildInterpolatedNodes(line, copy, snap, int(cdi.dataType), cdi.dataScalar,
                                                    line.name.isEmpty() ? linePath : line.name))
        return false;
    return m_service->replaceNodes(linePath, surfaceIndex, copy, true);
}

// Not built yet: the stand-in answers.
void WindowDigitising::clearLoadedAnnotations() { m_unbuilt.clearLoadedAnnotations(); }
void WindowDigitising::refreshAnnotationOverlays(bool full) { m_unbuilt.refreshAnnotationOverlays(full); }
void WindowDigitising::refreshDigitisingOverlays(bool planMap) { m_unbuilt.refreshDigitisingOverlays(planMap); }
bool WindowDigitising::applyAnnotationEdits() { return m_unbuilt.applyAnnotationEdits(); }
void WindowDigitising::closeAnnotationStore() { m_unbuilt.closeAnnotationStore(); }
void WindowDigitising::resetAnnotationRuntime(bool keepStore) { m_unbuilt.resetAnnotationRuntime(keepStore); }
void WindowDigitising::runCommand(Command command) { m_unbuilt.runCommand(command); }
void WindowDigitising::setDesignPlacementMode(bool on) { m_unbuilt.setDesignPlacementMode(on); }
void WindowDigitising::ensureAnnotationStore(bool forceReload) { m_unbuilt.ensureAnnotationStore(forceReload); }
void WindowDigitising::reopenAnnotationStore() { m_unbuilt.reopenAnnotationStore(); }
void WindowDigitising::beginAnnotationEditing(const QString& lineKey, const QString& label)
{
    m_unbuilt.beginAnnotationEditing(lineKey, label);
}
void WindowDigitising::syncPlanMapInteractionMode() { m_unbuilt.syncPlanMapInteractionMode(); }
void WindowDigitising::updateAnnotationControls() { m_unbuilt.updateAnnotationControls(); }

double sectionRlTolerance(const QRectF& viewRect, int widgetHeight)
{
    if (!(viewRect.height() > 0.0))
        return 5.0;
    return std::max(1.0, viewRect.height() / std::max(1, widgetHeight) * 6.0);
}

bool findOriginalNodeNear(const core::digitising::DigitisedSurface* surface, double station, double rl,
                          double stationTolerance, double rlTolerance, core::digitising::Node* out)
{
    if (!surface || surface->nodes.isEmpty() || !std::isfinite(station))
        return false;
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

}  // namespace mainwindow
