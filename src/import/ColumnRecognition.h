#pragma once

// Columns recognised by their header names ("NORTH", "Fiducial", "DTM_AHD"): the line, the
// coordinates, the station, the fiducial and the ground elevation. The direct CSV load and the
// import dialog share these tables.

#include "import/ImportMapping.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace qirdata {

// Trimmed, lower-cased, every run of characters outside a-z and 0-9 removed.
QString normalizeColumnNameKey(const QString& text);

// The leftmost untaken column with the best score (100 for an exact key, 60 for a label that
// contains a partial key); -1 when none scores. With `utmAxisKeys`, a label that contains the
// partial key "utm" scores through it only when its key without "utm" is one of them.
int findColumnByKeys(const QStringList& labels, const QStringList& exactKeys, const QStringList& partialKeys,
                     const QSet<int>& taken, const QStringList* utmAxisKeys = nullptr);

// The best untaken column named as one of the roles (LineId, Station, Fiducial, Easting,
// Northing, Dem; other roles have no names); the leftmost on equal scores, -1 when none.
int findRoleColumn(const QStringList& labels, std::initializer_list<core::archive::ImportRole> roles,
                   const QSet<int>& taken);

// More than two non-empty cells among the first 40, and at least half of them numbers (a decimal
// comma is accepted when the cell has no point).
bool isMostlyNumericColumn(const QList<QStringList>& rows, int column);

}  // namespace qirdata
