#pragma once

#include <QList>
#include <QRgb>
#include <QString>

namespace processing {

// The colour-bar SVG of exporting::buildLegendSvg written through a save file: an earlier file
// is replaced only by a complete one, and a refused legend creates no file.
bool writeLegendSvg(const QString& path, const QList<QRgb>& colours, double lo, double hi, const QString& dataType,
                    int orientation, const QList<double>& ticks, QString* error, const QString& title,
                    const QString& units);

// A hand-editable histogram SVG: 100 bins over lo..hi coloured from the table, the stretch curve
// (the diagonal, or the cumulative distribution when equalised) and five axis labels that fit.
bool writeHistogramSvg(const QString& path, const QList<double>& values, const QList<QRgb>& colours, double lo,
                       double hi, const QString& dataType, bool equalised, QString* error, const QString& title,
                       const QString& units);

}  // namespace processing
