#pragma once

#include "processing/TextRecords.h"

#include <QString>
#include <QStringList>

#include <functional>

class OGRCoordinateTransformation;

namespace processing {

struct CoordinateTextResult {
    bool success = false;
    bool cancelled = false;
    QString message;
    qint64 transformedCount = 0;
    qint64 invalidCount = 0;
    QString definitionPath;  // fixed width only
};

// Takes the input position and size; false stops the run as cancelled.
using CoordinateTextProgress = std::function<bool(qint64 position, qint64 size)>;

// Writes a copy of a data file whose records gain the transformed X/Y as two new fields (and,
// for fixed-width data, a definition declaring them). Source bytes stay as they are; the output
// and its definition are published together at the end. Never throws.
CoordinateTextResult transformTextFileCoordinates(const CoordinateTextRequest& request,
                                                  const CoordinateTextProgress& progress);

bool transformCoordinatePair(OGRCoordinateTransformation* transformation, double& x, double& y, QString* error);

// The first of name, name_2, name_3, ... that the list does not hold (letter case ignored).
QString uniqueFieldName(const QString& name, const QStringList& names);
// EAST_<code> and NORTH_<code>, made unique among the headers.
void assignTransformedFieldNames(CoordinateTextRequest& request, int epsgCode, const QStringList& headers);

}  // namespace processing
