#pragma once

// The colour-bar and histogram SVGs written beside an exported GeoTIFF of a grid, shared by the
// grid window's export and Tilvane's batch export.

#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>

namespace grid {

struct GridRecord;

// The RGB triangle legend of a three-band composite (band ranges, else each band's sampled
// extent). A failure adds "<svg file>: <reason>" to `warnings`.
void writeRgbCompositeColourBar(const GridRecord& record, const QString& colourBarPath, QStringList* warnings);

// The colour bar and histogram of a scalar grid drawn through `colourTable`. False, with nothing
// written, when the record gives no colours to draw; a writer's failure adds "<svg file>:
// <reason>" to `warnings`.
bool writeScalarColourBars(const GridRecord& record, const QList<QRgb>& colourTable, bool horizontal,
                           const QString& colourBarPath, const QString& histogramPath, QStringList* warnings);

}  // namespace grid
