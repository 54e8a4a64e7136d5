/*
 * Builds the read-out text for a hovered plot point and finds which point that is. Both text
 * functions pass their numbers and names through the same helpers, so empty or non-finite input
 * still fills its field. The list search checks the sizes, then hands over to the pointer search.
 */
#include "quorrel/HoverReadout.h"

#include <cmath>
#include <limits>

namespace quorrel {

QString formatHoverNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("n/a").rightJustified(12);
    // The width only pads, it never cuts: 1234.5 gives four spaces and "1234.500", while a longer
    // number widens the field.
    return QStringLiteral("%1").arg(value, 12, 'f', 3, QLatin1Char(' '));
}

QString elideHoverText(const QString& text, int limit)
{
    QString simple = text.simplified();
    if (simple.isEmpty())
        return QStringLiteral("n/a");
    // With limit 30, 31 characters become 29 plus the ellipsis; a limit below 2 turns cutting off.
    if (limit > 1 && simple.size() > limit)
        simple = simple.left(limit - 1) + QChar(0x2026);
    return simple;
}

namespace {
QString recordField(const QString& record)
{
    const QString trimmed = record.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("n/a") : trimmed;
}
}  // namespace

QString linePlotHoverText(double x, double y, const QString& series, const QString& line, const QString& record)
{
    // One arg call fills all the places together, so a "%1" inside a series name stays as typed.
    return QStringLiteral("Line X:%1  Y:%2  Series:%3  Line:%4  Rec:%5")
        .arg(formatHoverNumber(x), formatHoverNumber(y), elideHoverText(series), elideHoverText(line),
             recordField(record));
}

QString xyHoverText(double x, double y, const QString& colour, const QString& line, const QString& record)
{
    return QStringLiteral("X:%1  Y:%2  Colour:%3  Line:%4  Rec:%5")
        .arg(formatHoverNumber(x), formatHoverNumber(y), elideHoverText(colour), elideHoverText(line),
             recordField(record));
}

qsizetype nearestHoverPoint(const QList<double>& xs, const QList<double>& ys, const HoverAxisMap& xMap,
                            const HoverAxisMap& yMap, double px, double py)
{
    const qsizetype n = xs.size();
    if (n == 0 || ys.size() != n)
        return -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    return nearestHoverPoint(xs.constData(), ys.constData(), n, 1, xMap, yMap, px, py, bestDistance);
}

qsizetype nearestHoverPoint(const double* xs, const double* ys, qsizetype n, qsizetype stride, const HoverAxisMap& xMap,
                            const HoverAxisMap& yMap, double px, double py, double& bestDistance)
{
    qsizetype best = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const double dx = xMap.toPixel(xs[i * stride]) - px;
        const double dy = yMap.toPixel(ys[i * stride]) - py;
        const double distance = dx * dx + dy * dy;
        // A NaN distance fails this test, so points without a position are skipped.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

}  // namespace quorrel
