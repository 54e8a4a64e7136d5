#pragma once

// The resolved plan of one import run: which columns the row interpreter reads for each role,
// and how station values follow the line direction.

#include "import/SourceRow.h"
#include "import/ImportMapping.h"
#include "import/ImportRequest.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qirdata {

struct TemColumnGroup {
    QString componentId;
    QList<int> columns;
    QString lastChannel;
    core::archive::ColumnMapping mapping;
};

struct ImportColumnPlan {
    QStringList labels;

    int lineColumn = -1;
    std::optional<core::archive::ColumnMapping> lineMapping;
    int stationColumn = -1;  // -1 when stations are derived
    std::optional<core::archive::ColumnMapping> stationMapping;
    int eastingColumn = -1;
    std::optional<core::archive::ColumnMapping> eastingMapping;
    int northingColumn = -1;
    std::optional<core::archive::ColumnMapping> northingMapping;
    int fiducialColumn = -1;  // -1 when no column is mapped as the fiducial

    QList<int> elevationColumns;
    QHash<int, core::archive::ColumnMapping> mappingByColumn;

    QList<core::archive::ColumnMapping> cdiConductivityMappings;
    QList<QList<int>> cdiConductivityColumns;
    QList<core::archive::ColumnMapping> cdiDepthMappings;
    QList<QList<int>> cdiDepthColumns;
    std::optional<core::archive::ColumnMapping> rlMapping;
    QList<int> rlColumns;
    bool deriveElevationFromRl = false;

    QList<TemColumnGroup> temSampleGroups;
    QList<TemColumnGroup> temTimeGroups;

    QList<int> auxiliaryColumns;
    QStringList auxiliaryNames;
    QList<core::archive::ColumnMapping> auxiliaryMappings;

    QHash<int, double> sourceNullValues;  // GDF2 only

    bool useLineAzimuths = false;  // Geosoft sources following the line direction
    QHash<QString, double> lineAzimuths;
    bool useLineAxes = false;  // other sources following the line direction
    QHash<QString, int> lineAxes;  // 1 along easting, 2 along northing
};

enum class ImportSourceKind { Text, Gdf2, GeosoftDatabase };

// Classifies the request's (validated) column mappings against the labels and checks that
// they can produce lines and stations. False with the message when they cannot.
bool buildColumnPlan(const ArchiveImportRequest& request, ImportSourceKind kind, const QStringList& labels,
                     const QList<qint32>& arrayEnds, ImportColumnPlan& plan, QString* error);

using LineFilter = std::function<bool(const QString&)>;

// Collects at most 50 distinct successive positions per line and decides whether each line runs along easting (1)
// or northing (2). Rows are fed one at a time so a source need not be held whole.
class LineAxisClassifier {
public:
    LineAxisClassifier(int lineColumn, int eastingColumn, int northingColumn, bool lineIdAsInteger,
                       LineFilter filter = {});

    void addRow(const QStringList& row);
    void addRow(const SourceRow& row);
    // The axis of one line from the points seen so far; 0 when it cannot be classified.
    int axisOf(const QString& lineKey) const;
    // Whether the line has all the points the decision uses.
    bool hasAllPoints(const QString& lineKey) const;
    QHash<QString, int> axes() const;

    static constexpr int kMaxPointsPerLine = 50;

private:
    struct Point {
        double east;
        double north;
    };
    static int classify(const QList<Point>& points);

    int m_lineColumn;
    int m_eastingColumn;
    int m_northingColumn;
    bool m_lineIdAsInteger;
    LineFilter m_filter;
    QHash<QString, QList<Point>> m_points;
};

QHash<QString, int> detectLineAxes(const QList<QStringList>& rows, int lineColumn, int eastingColumn,
                                   int northingColumn, bool lineIdAsInteger, const LineFilter& filter);

}  // namespace qirdata
