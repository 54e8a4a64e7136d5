#pragma once

// Contour levels of a grid: generation from start, stop and interval, their text form, the
// ".cnt" level sidecar beside the grid and suggestions from a value range.

#include <QByteArray>
#include <QList>
#include <QString>

namespace grid {

inline constexpr int kMaxContourLevels = 100000;

struct ContourLevelRange {
    double start = 0.0;
    double stop = 0.0;
    double interval = 0.0;
    int count = 0;
    bool valid = false;
};

// start, start + interval, ... up to stop (with a small tolerance). Empty for a bad range; empty
// with *overflow set when there would be more than kMaxContourLevels levels.
QList<double> contourLevels(double start, double stop, double interval, bool* overflow = nullptr);
// Fixed-point with up to `decimals` (0..8) decimals, trailing zeros dropped, "-0" as "0".
QString formatContourLevel(double value, int decimals);
// Decimals needed to write multiples of the interval exactly (0..8).
int contourIntervalDecimals(double interval);

QString contourLevelSidecarPath(const QString& gridPath);
QString contourLineSidecarPath(const QString& gridPath);
// The level sidecar's text: the count, then one level a line.
QByteArray contourLevelSidecarText(const QList<double>& levels, double interval);
// Equally spaced, rising levels from the file; invalid otherwise.
ContourLevelRange readContourLevelSidecar(const QString& sidecarPath);
ContourLevelRange parseContourLevelSidecar(const QByteArray& content);

// 1, 2, 2.5 or 5 times a power of ten at or above x; 1 for x not above 0.
double niceContourStep(double x);
// About 18 levels at a nice step covering the range (widened when nearly flat).
ContourLevelRange suggestContourLevels(double minimum, double maximum);

}  // namespace grid
