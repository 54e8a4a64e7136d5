#pragma once

// What a grid's colour bar and histogram are drawn from: shared by the grid window's clipboard
// copies, its GeoTIFF sidecars and the command line. No widgets.

#include <QList>
#include <QRgb>
#include <QString>

namespace grid {

struct GridRecord;

// The record's display values, every step-th one (step = count / maxCount, at least 1): the finite
// non-null values of a lattice, else the display cells.
QList<double> recordValueSample(const GridRecord& record, int maxCount);

// The colour table as given, the display range made strictly increasing (the data range under
// Auto), the values sampled for 300000, five ticks (quantiles when equalised) and the title (the
// file's complete base name, else the display name). False, with nothing written, when an
// output is missing.
bool collectColourBarData(const GridRecord& record, const QList<QRgb>& colourTable, QList<QRgb>* colours,
                          double* lower, double* upper, QList<double>* sampleValues, QList<double>* tickValues,
                          QString* title);

}  // namespace grid
