#pragma once

#include "digitising/Surfaces.h"

#include <QByteArray>
#include <QStringList>

namespace core::digitising {

// Column positions of a surface CSV header; -1 when the header lacks the column.
struct SurfaceCsvColumns {
    int line = -1, station = -1, east = -1, north = -1, rl = -1, resistivity = -1, depth = -1, layer = -1,
        conductance = -1, endPoint = -1, original = -1, logRes = -1, autoPickMode = -1, autoPickPrimary = -1,
        autoPickSecondary = -1, autoPickTertiary = -1, autoPickStop = -1, autoPickInterpolate = -1;
};

enum class SurfaceCsvRead {
    Missing,     // no file: an empty surface
    Read,        // nodes appended (possibly none when the file holds only a header)
    Unreadable,  // the file exists but could not be opened, has no valid header or failed mid-way
};

QString sanitiseFileName(const QString& name, const QString& fallback);
// "<base>-inter<n>.csv" for the CDI file and surface number.
QString surfaceCsvPath(const QString& cdiPath, int surfaceIndex);
QString normaliseCsvHeaderCell(const QString& text);
bool parseCsvBool(const QString& text);
bool parseSurfaceCsvHeader(const QStringList& cells, SurfaceCsvColumns& columns);

// Appends the file's nodes in file order.
SurfaceCsvRead readSurfaceCsvFile(const QString& filePath, QList<Node>& nodes);
// True when the list is not empty afterwards.
bool readSurfaceCsv(const QString& filePath, QList<Node>& nodes);

// The header and one row per node; line is the file's line (may be null), used to complete
// positions and values from its section.
QByteArray surfaceCsvText(const QList<Node>& nodes, const core::Line* line, const QString& cdiPath, int cdiDataType,
                          double dataScalar);

extern const char* const kSurfaceCsvHeader;

}  // namespace core::digitising
