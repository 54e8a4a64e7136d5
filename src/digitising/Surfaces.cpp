/*
 * Keeps the node list of a digitised surface in station order and records its edits for undo and
 * redo. The editing methods first compare the new state with the current one through nodesEqual,
 * then take a snapshot if asked, then change the list and set dirty; a call that changes nothing
 * leaves history and dirty alone. Free functions translate auto-pick modes to and from their names
 * and match a CDI path to a line of the dataset.
 */
#include "digitising/Surfaces.h"

#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace core::digitising {

namespace {

// Indexed by AutoPickMode value, so the order must follow the enum. The names are also what the
// surface CSV stores; a renamed entry would make existing rows read back as AutoPickNone.
const char* const kModeNames[] = {"None", "FixedDepth", "FixedRl", "DEM", "ResistiveBasementTop",
                                  "ConductiveTop", "LocalMinimum", "LocalMaximum", "CdiThreshold"};

// A NaN tolerance would make every comparison in findNear false, and zero or a negative one would
// miss stations that differ by rounding. Both become 0.0001, while 0.5 stays 0.5.
double effectiveTolerance(double tolerance)
{
    return std::isnan(tolerance) ? 0.0001 : std::max(tolerance, 0.0001);
}

// Returns the first match in list order, not the closest: with stations 10 and 14 and tolerance 5,
// a search for 13 gives the node at 10.
qsizetype findNear(const QList<Node>& nodes, double station, double tolerance, bool originalOnly)
{
    const double tol = effectiveTolerance(tolerance);
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes.at(i);
        if (originalOnly && !n.original)
            continue;
        if (std::isfinite(n.station) && std::abs(n.station - station) <= tol)
            return i;
    }
    return -1;
}

// The binary search needs the list already sorted by nodeLess.
void insertSorted(QList<Node>& nodes, const Node& node)
{
    nodes.insert(std::lower_bound(nodes.begin(), nodes.end(), node, nodeLess), node);
}

void trimHistory(QList<QList<Node>>& stack)
{
    while (stack.size() > DigitisedSurface::kHistoryLimit)
        stack.removeFirst();
}

// Compares position by position, so both lists must be in the same order.
bool sameLists(const QList<Node>& a, const QList<Node>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!nodesEqual(a.at(i), b.at(i)))
            return false;
    return true;
}

}  // namespace

QString autoPickModeName(int mode)
{
    return QString::fromLatin1(mode >= 1 && mode <= 8 ? kModeNames[mode] : kModeNames[0]);
}

int autoPickModeFromName(const QString& text)
{
    const QString trimmed = text.trimmed();
    for (int mode : {8, 1, 2, 3, 4, 5, 6, 7})
        if (trimmed.compare(QLatin1String(kModeNames[mode]), Qt::CaseInsensitive) == 0)
            return mode;
    return AutoPickNone;
}

// Treating two unset values as equal matters because NaN never equals itself; otherwise a node
// with any unset number would always look changed.
bool sameValue(double a, double b)
{
    const bool fa = std::isfinite(a), fb = std::isfinite(b);
    if (!fa || !fb)
        return !fa && !fb;
    return std::abs(a - b) <= 1e-6;
}

bool nodeLess(const Node& a, const Node& b)
{
    if (std::isfinite(a.station) && std::isfinite(b.station) && a.station == b.station)
        return a.rl < b.rl;
    return a.station < b.station;
}

// The editing methods drop an edit when this returns true, so a field added to Node must be
// compared here for edits to it to take effect.
bool nodesEqual(const Node& a, const Node& b)
{
    return sameValue(a.station, b.station) && sameValue(a.rl, b.rl) && sameValue(a.east, b.east)
        && sameValue(a.north, b.north) && sameValue(a.resistivity, b.resistivity) && sameValue(a.depth, b.depth)
        && sameValue(a.layer, b.layer) && sameValue(a.conductance, b.conductance)
        && sameValue(a.autoPickRule.primary, b.autoPickRule.primary)
        && sameValue(a.autoPickRule.secondary, b.autoPickRule.secondary)
        && sameValue(a.autoPickRule.tertiary, b.autoPickRule.tertiary) && a.endPoint == b.endPoint
        && a.original == b.original && a.autoPickStop == b.autoPickStop && a.autoPickRule.mode == b.autoPickRule.mode
        && a.autoPickRule.interpolate == b.autoPickRule.interpolate;
}

DigitisedSurface::DigitisedSurface(const SurfaceKey& key) : cdiFilePath(key.cdiFilePath), surfaceIndex(key.surfaceIndex)
{
}

// Must run before the list changes. A new edit starts a new branch, so the redo states no longer
// apply.
void DigitisedSurface::pushUndoSnapshot()
{
    undoStack.append(nodes);
    trimHistory(undoStack);
    redoStack.clear();
}

bool DigitisedSurface::replaceNodes(QList<Node> list, bool recordUndo)
{
    // Sorting comes first because sameLists depends on order; the same nodes in another order then
    // count as no change.
    std::sort(list.begin(), list.end(), nodeLess);
    if (sameLists(list, nodes))
        return false;
    if (recordUndo)
        pushUndoSnapshot();
    nodes = std::move(list);
    dirty = true;
    return true;
}

// Makes the list the new unmodified baseline, so earlier history is discarded.
void DigitisedSurface::resetNodes(QList<Node> list)
{
    std::sort(list.begin(), list.end(), nodeLess);
    nodes = std::move(list);
    undoStack.clear();
    redoStack.clear();
    dirty = false;
}

bool DigitisedSurface::insertOrUpdateNode(const Node& node, double tolerance, bool recordUndo)
{
    if (!std::isfinite(node.station))
        return false;
    const qsizetype found = findNear(nodes, node.station, tolerance, false);
    if (found >= 0 && nodesEqual(nodes.at(found), node))
        return false;
    if (recordUndo)
        pushUndoSnapshot();
    if (found >= 0)
        nodes[found] = node;
    else
        insertSorted(nodes, node);
    dirty = true;
    return true;
}

bool DigitisedSurface::moveOriginalNode(double oldStation, const Node& node, double tolerance)
{
    if (!std::isfinite(oldStation))
        return false;
    const qsizetype found = findNear(nodes, oldStation, tolerance, true);
    // With no original node near the old station the move becomes an insert or update, which may
    // also overwrite a node that is not original.
    if (found < 0)
        return insertOrUpdateNode(node, tolerance, true);
    if (nodesEqual(nodes.at(found), node))
        return false;
    pushUndoSnapshot();
    // Removed and inserted again, not overwritten, because the new station may belong elsewhere in
    // the order.
    nodes.removeAt(found);
    insertSorted(nodes, node);
    dirty = true;
    return true;
}

bool DigitisedSurface::removeOriginalNodeNear(double station, double tolerance, bool recordUndo)
{
    if (nodes.isEmpty() || !std::isfinite(station))
        return false;
    const qsizetype found = findNear(nodes, station, tolerance, true);
    if (found < 0)
        return false;
    if (recordUndo)
        pushUndoSnapshot();
    nodes.removeAt(found);
    dirty = true;
    return true;
}

bool DigitisedSurface::undo()
{
    if (undoStack.isEmpty())
        return false;
    redoStack.append(nodes);
    trimHistory(redoStack);
    nodes = undoStack.takeLast();
    dirty = true;
    return true;
}

bool DigitisedSurface::redo()
{
    if (redoStack.isEmpty())
        return false;
    // Pushes to the undo stack directly, since pushUndoSnapshot would clear the redo states still
    // to come.
    undoStack.append(nodes);
    trimHistory(undoStack);
    nodes = redoStack.takeLast();
    dirty = true;
    return true;
}

bool DigitisedSurface::setColour(const QColor& value)
{
    if (!value.isValid() || value == colour)
        return false;
    colour = value;
    return true;
}

// Tries the station lookup first, then the full file name, then the base name against line id and
// name without regard to case. A second line matching the base name gives null, so an ambiguous
// file is never tied to the first hit.
const core::Line* findLineForCdi(const core::DataModel* model, const QString& cdiPath)
{
    if (!model)
        return nullptr;
    if (const core::Line* line = model->findLineContainingStation(cdiPath))
        return line;
    const QFileInfo info(cdiPath);
    if (!info.fileName().isEmpty())
        if (const core::Line* line = model->findLine(info.fileName()))
            return line;
    const QString base = info.completeBaseName();
    if (base.isEmpty())
        return nullptr;
    const core::Line* found = nullptr;
    for (const core::Line& line : model->dataset().lines) {
        if (line.id.compare(base, Qt::CaseInsensitive) == 0 || line.name.compare(base, Qt::CaseInsensitive) == 0) {
            if (found)
                return nullptr;
            found = &line;
        }
    }
    return found;
}

// For a/L10.cdi this is L10. A name like .cdi has no base name and is returned whole; a path
// ending in a slash has no file name and comes back as it is.
QString lineNameFromPath(const QString& path)
{
    const QFileInfo info(path);
    if (!info.completeBaseName().isEmpty())
        return info.completeBaseName();
    if (!info.fileName().isEmpty())
        return info.fileName();
    return path;
}

QString lineNameForCdi(const core::Line* line, const QString& cdiPath)
{
    if (line && !line->id.isEmpty())
        return line->id;
    return lineNameFromPath(cdiPath);
}

}  // namespace core::digitising
