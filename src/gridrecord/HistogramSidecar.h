#pragma once

// The ".hst" histogram sidecar beside a grid: a value range, 4096 bin counts and their
// equalisation index, little-endian, shared with the other programs of the suite.

#include <QList>
#include <QString>

namespace grid {

struct HistogramSidecar {
    bool valid = false;
    bool hasCounts = false;
    qint16 version = 0;
    double minimum = 0.0;
    double maximum = 0.0;
    QList<qint32> equalisationIndex;
    QList<qint32> counts;
    qint64 totalCount = 0;
};

inline constexpr int kHistogramBins = 4096;
inline constexpr qint64 kHistogramLegacySize = 16394;
inline constexpr qint64 kHistogramFullSize = 32778;

// A valid record of 4096 counts (negative ones as 0) with its index; invalid for other sizes.
HistogramSidecar makeHistogramSidecar(double minimum, double maximum, const QList<qint32>& counts, qint16 version);
// A range the writer refuses (not a number, infinite, reversed or empty) is unreadable, as a
// file too short is; the error says which.
bool readHistogramSidecar(const QString& path, HistogramSidecar* out, QString* error);
// Written whole or not at all: the previous file stays when writing fails.
bool writeHistogramSidecar(const QString& path, const HistogramSidecar& sidecar, QString* error);
// mag.grd -> mag.hst in the grid's folder; empty when the grid does not exist.
QString histogramSidecarPath(const QString& gridPath);

}  // namespace grid
