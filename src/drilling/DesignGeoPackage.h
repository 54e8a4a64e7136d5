#pragma once

// Planned drill holes in the point layer "drill_plan" of a GeoPackage that GIS programs open.

#include "drilling/DrillingLoad.h"

#include <QList>
#include <QString>

namespace core::drilling {

struct DesignedHole : Hole {
    QString line;  // stored as "line_no"
    QString label;
    QString comment;
};

// Replaces the features of "drill_plan" with the list in one transaction. A missing file is
// built under a temporary name beside it and renamed when complete; an existing file that
// does not open for update as a GeoPackage is reported and left alone.
bool writeDesignGeoPackage(const QString& path, const QList<DesignedHole>& holes, QString* error = nullptr);
// A missing file or layer reads as no planned holes.
bool readDesignGeoPackage(const QString& path, QList<DesignedHole>* holes, QString* error = nullptr);

namespace seams {
// Called inside the write after the old features are gone and the new ones are added, before
// the commit; lets a test stop the writer there.
void setDesignWriteInterruption(void (*hook)());
}  // namespace seams

}  // namespace core::drilling
