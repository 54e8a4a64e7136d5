#pragma once

// File and band names for rasters made from several grids: names that may carry labels of earlier
// grid operations ("[Combined] ...", "Combined multiband: ...") become safe file-name parts and
// band descriptions.

#include <QString>
#include <QStringList>

namespace grid {

// Letters, digits, '.', '_' and '-' only, without a leading "[tag]" or "Combined multiband:".
QString cleanGridLabelForFileName(const QString& text);
// Letters, digits and '_' only.
QString sanitizeBandDescription(const QString& text);
// The common prefix and suffix of the names, or the first name when they share nothing.
QString commonMultibandBaseName(const QStringList& names);
// The part of each name that differs from the others (one entry per name).
QStringList distinctBandNames(const QStringList& names, bool prefixOnly);
// folder/name+extension, or folder/name_N+extension with the first N from 2 that does not exist.
QString uniqueNumberedFilePath(const QString& folder, const QString& name, const QString& extension);

}  // namespace grid
