#pragma once

#include <QList>
#include <QString>

namespace quorrel {

// The numeric field of the plots' read-outs: 12 wide, three decimals; "n/a" when not finite.
QString formatHoverNumber(double value);
// Whitespace simplified, "n/a" when empty, cut to limit - 1 characters and an ellipsis when longer.
QString elideHoverText(const QString& text, int limit = 30);
QString linePlotHoverText(double x, double y, const QString& series, const QString& line, const QString& record);
QString xyHoverText(double x, double y, const QString& colour, const QString& line, const QString& record);

// One axis' linear coordinate-to-pixel map: pixel = origin + (value - reference) * scale.
struct HoverAxisMap {
    double reference = 0.0;
    double origin = 0.0;
    double scale = 1.0;
    double toPixel(double value) const { return origin + (value - reference) * scale; }
};

// The index of the point nearest to (px, py) in pixels, the first one on a tie; -1 when the lists
// are empty or of unequal length.
qsizetype nearestHoverPoint(const QList<double>& xs, const QList<double>& ys, const HoverAxisMap& xMap,
                            const HoverAxisMap& yMap, double px, double py);
// The same over n points whose coordinates lie `stride` doubles apart, so that a search can run
// over several lists in turn: the index of the first point strictly nearer than `bestDistance`
// (a squared pixel distance, lowered to that point's), or -1 when there is none.
qsizetype nearestHoverPoint(const double* xs, const double* ys, qsizetype n, qsizetype stride, const HoverAxisMap& xMap,
                            const HoverAxisMap& yMap, double px, double py, double& bestDistance);

}  // namespace quorrel
