#pragma once

#include <QColor>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include "core/Nan.h"

#include <limits>

namespace core {
class DataModel;
struct Line;
}

namespace core::digitising {

enum AutoPickMode : int {
    AutoPickNone = 0,
    AutoPickFixedDepth = 1,
    AutoPickFixedRl = 2,
    AutoPickDem = 3,
    AutoPickResistiveBasementTop = 4,
    AutoPickConductiveTop = 5,
    AutoPickLocalMinimum = 6,
    AutoPickLocalMaximum = 7,
    AutoPickCdiThreshold = 8,
};

// How a surface continues from an anchor node towards higher stations.
struct AutoPickRule {
    int mode = AutoPickNone;
    double primary = std::numeric_limits<double>::quiet_NaN();
    double secondary = std::numeric_limits<double>::quiet_NaN();
    double tertiary = std::numeric_limits<double>::quiet_NaN();
    bool interpolate = false;
};

// One digitised pick on a section line; unset numbers are NaN.
struct Node {
    double station = std::numeric_limits<double>::quiet_NaN();
    double rl = std::numeric_limits<double>::quiet_NaN();
    double east = std::numeric_limits<double>::quiet_NaN();
    double north = std::numeric_limits<double>::quiet_NaN();
    double resistivity = std::numeric_limits<double>::quiet_NaN();
    double depth = std::numeric_limits<double>::quiet_NaN();
    double layer = std::numeric_limits<double>::quiet_NaN();
    double conductance = std::numeric_limits<double>::quiet_NaN();
    QString line;
    bool endPoint = false;
    bool original = true;
    AutoPickRule autoPickRule;
    bool autoPickStop = false;
};

struct SurfaceDescriptor {
    int csvIndex = 0;
    QString name;
    QString description;
    QColor colour{};
};

// The nodes of one surface on one line, in node order.
struct DigitisedLine {
    QList<Node> nodes;
};

struct SurfaceKey {
    QString cdiFilePath;
    int surfaceIndex = 0;
    bool operator==(const SurfaceKey& other) const = default;
};

inline size_t qHash(const SurfaceKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.cdiFilePath, key.surfaceIndex);
}

QString autoPickModeName(int mode);
int autoPickModeFromName(const QString& text);

// Both not finite, or both finite within 1e-6.
bool sameValue(double a, double b);
// Station order; equal finite stations by RL.
bool nodeLess(const Node& a, const Node& b);
// Whether an edit changes anything; the line name is not compared.
bool nodesEqual(const Node& a, const Node& b);

// The nodes of one CDI file and one surface number with their undo and redo history. Every
// operation returns whether the node list changed.
class DigitisedSurface {
public:
    static constexpr int kHistoryLimit = 100;

    explicit DigitisedSurface(const SurfaceKey& key);

    QString cdiFilePath;
    int surfaceIndex = 0;
    QList<Node> nodes;
    QList<QList<Node>> undoStack;
    QList<QList<Node>> redoStack;
    bool dirty = false;
    QDateTime loadedAt;
    QColor colour{QStringLiteral("#f97316")};
    // Set when the surface's file exists but could not be read: such a surface takes no edit and
    // is never written, so the file is not replaced by the few nodes placed since.
    bool unreadable = false;

    void pushUndoSnapshot();
    bool replaceNodes(QList<Node> list, bool recordUndo);
    void resetNodes(QList<Node> list);
    bool insertOrUpdateNode(const Node& node, double tolerance, bool recordUndo);
    bool moveOriginalNode(double oldStation, const Node& node, double tolerance);
    bool removeOriginalNodeNear(double station, double tolerance, bool recordUndo);
    bool undo();
    bool redo();
    bool setColour(const QColor& colour);
};

// The dataset line that holds the CDI file's stations; null when none or ambiguous.
const core::Line* findLineForCdi(const core::DataModel* model, const QString& cdiPath);
// The complete base name, else the file name, else the path.
QString lineNameFromPath(const QString& path);
// The line's identifier text, else lineNameFromPath of the CDI path.
QString lineNameForCdi(const core::Line* line, const QString& cdiPath);

}  // namespace core::digitising
