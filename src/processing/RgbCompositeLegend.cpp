/*
 * Writes the legend of an RGB composite as an SVG colour triangle with a value scale along each
 * side. writeRgbCompositeLegendSvg orients the three tick lists, fills the triangle with small
 * cells coloured by their mix, then draws the outline, the axes and the band names. Positions
 * inside the triangle are weights u, v and w for red, green and blue that sum to 1, which
 * trianglePoint and mixColour turn into a place and a colour. The whole document is built in
 * memory and published only once the stream has reported no error.
 */
#include "processing/RgbCompositeLegend.h"

#include "export/LegendSvg.h"
#include "grid/PublishStagedOutputs.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace processing {

namespace {

QString trRgbLegend(const char* text)
{
    return QCoreApplication::translate("RgbCompositeLegend", text);
}

// QString::number ignores the user's locale, so the decimal sign is a point, as SVG needs; a
// decimal comma would run into the comma between x and y.
QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

QString pointText(QPointF p)
{
    return twoDecimals(p.x()) + u',' + twoDecimals(p.y());
}

// A band value in 4 significant digits, trailing zeros dropped unless in exponent form.
QString ternaryTickLabel(double value)
{
    QString text = QString::number(value, 'g', 4);
    // Without a decimal point the zeros are part of the number, as in 100, and in 1.235e+10 the
    // last zero belongs to the exponent; neither may be trimmed.
    if (!text.contains(u'e') && !text.contains(u'E') && text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    return text;
}

// The triangle's corners: red bottom left, green bottom right, blue on top.
QPointF trianglePoint(double u, double v, double w)
{
    return {120.0 * u + 560.0 * v + 340.0 * w, 520.0 * u + 520.0 * v + 140.0 * w};
}

// Adds the same amount to all three weights so that the largest becomes 1, which keeps the mixes
// bright. Pure red stays (255, 0, 0), half red and half green gives (255, 255, 128), and equal
// thirds give white.
QString mixColour(double u, double v, double w)
{
    const double k = std::clamp(1.0 - std::max({u, v, w}), 0.0, 1.0);
    const auto channel = [k](double weight) { return int(std::lround(std::clamp(weight + k, 0.0, 1.0) * 255.0)); };
    return u'#' + exporting::svgColourHex(qRgb(channel(u), channel(v), channel(w)));
}

void writeCell(QTextStream& out, QPointF a, QPointF b, QPointF c, const QString& fill)
{
    out << "  <polygon points=\"" << pointText(a) << ' ' << pointText(b) << ' ' << pointText(c) << "\" fill=\"" << fill
        << "\" stroke=\"#b0b0b0\" stroke-opacity=\"0.30\" stroke-width=\"0.25\"/>\n";
}

}  // namespace

// Turns the list round by comparing its first and last values only; it does not sort, so the ticks
// should already run one way. NaN and infinite ticks are dropped first, and the default scale
// replaces a list with fewer than two left.
QList<double> orientAxisTicks(const QList<double>& ticks, bool descending)
{
    QList<double> kept;
    for (double t : ticks) {
        if (std::isfinite(t))
            kept.append(t);
    }
    if (kept.size() < 2)
        kept = {0, 20, 40, 60, 80, 100};
    if (descending ? kept.constLast() > kept.constFirst() : kept.constFirst() > kept.constLast())
        std::reverse(kept.begin(), kept.end());
    return kept;
}

void writeTernaryAxis(QTextStream& out, QPointF start, QPointF end, QPointF normal, const QList<double>& ticks,
                      double angleDegrees, const QString& name, const QString& colour)
{
    const QString font = QStringLiteral("Segoe UI, Arial, sans-serif");
    const QString angle = QString::number(angleDegrees, 'f', 1);
    const qsizetype m = ticks.size();
    for (qsizetype k = 0; k < m; ++k) {
        // Ticks are spread evenly by their place in the list, not by value: 0, 10 and 1000 stand
        // at the start, the middle and the end. A single tick goes to the start.
        const double t = m > 1 ? double(k) / double(m - 1) : 0.0;
        const QPointF q = start + (end - start) * t;
        // The normal is expected to be about one unit long and to point out of the triangle, so
        // marks end 8 units out, labels sit at 26 and the name at 52. SVG's y grows downwards, so
        // (0, 1) points below the bottom side.
        const QPointF mark = q + normal * 8.0;
        const QPointF label = q + normal * 26.0;
        out << "  <line x1=\"" << twoDecimals(q.x()) << "\" y1=\"" << twoDecimals(q.y()) << "\" x2=\""
            << twoDecimals(mark.x()) << "\" y2=\"" << twoDecimals(mark.y())
            << "\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
        out << "  <text x=\"" << twoDecimals(label.x()) << "\" y=\"" << twoDecimals(label.y())
            << "\" text-anchor=\"middle\" font-family=\"" << font
            << "\" font-size=\"0.917em\" fill=\"#111111\" transform=\"rotate(" << angle << ' ' << twoDecimals(label.x())
            << ' ' << twoDecimals(label.y()) << ")\">" << exporting::escapeXml(ternaryTickLabel(ticks[k])) << "</text>\n";
    }
    const QPointF middle = (start + end) / 2.0 + normal * 52.0;
    // Names come from the caller and may contain characters such as & or <, which would break the
    // XML unless escaped.
    out << "  <text x=\"" << twoDecimals(middle.x()) << "\" y=\"" << twoDecimals(middle.y())
        << "\" text-anchor=\"middle\" font-family=\"" << font << "\" font-size=\"1.25em\" font-weight=\"600\" fill=\""
        << colour << "\" transform=\"rotate(" << angle << ' ' << twoDecimals(middle.x()) << ' '
        << twoDecimals(middle.y()) << ")\">" << exporting::escapeXml(name) << "</text>\n";
}

bool writeRgbCompositeLegendSvg(const QString& path, const QList<double>& redTicks, const QList<double>& greenTicks,
                                const QList<double>& blueTicks, const QString& band1, const QString& band2,
                                const QString& band3, bool equalised, QString* error, const QString& title)
{
    const QString titleText = title.trimmed().isEmpty() ? trRgbLegend("RGB composite") : title.trimmed();
    const QString stretch = equalised ? trRgbLegend("H") : trRgbLegend("L");
    const QString names[3] = {band1.trimmed().isEmpty() ? trRgbLegend("Band 1") : band1,
                              band2.trimmed().isEmpty() ? trRgbLegend("Band 2") : band2,
                              band3.trimmed().isEmpty() ? trRgbLegend("Band 3") : band3};
    // Only red runs downwards, because its side is drawn starting from the red corner while the
    // other two end at their own corner. Each scale thus has its largest value at the corner of
    // its colour.
    const QList<double> red = orientAxisTicks(redTicks, true);
    const QList<double> green = orientAxisTicks(greenTicks, false);
    const QList<double> blue = orientAxisTicks(blueTicks, false);

    const QString nativePath = QDir::toNativeSeparators(path);
    QByteArray bytes;
    QTextStream out(&bytes);
    out.setEncoding(QStringConverter::Utf8);
    const QString font = QStringLiteral("Segoe UI, Arial, sans-serif");
    // The texts are sized in em against the group's 22, so the title at 1.5em is 33 high and a
    // change to the group scales all of them together.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"760\" height=\"760\" viewBox=\"0 0 760 760\">\n"
        << "  <!-- Font size control: edit font-size on #font-root. -->\n"
        << "  <g id=\"font-root\" font-size=\"22\" font-family=\"" << font << "\">\n"
        << "  <rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << "  <text x=\"380\" y=\"42\" text-anchor=\"middle\" font-family=\"" << font
        << "\" font-size=\"1.5em\" font-weight=\"600\" fill=\"#111111\">" << exporting::escapeXml(titleText) << "</text>\n"
        << "  <text x=\"380\" y=\"68\" text-anchor=\"middle\" font-family=\"" << font
        << "\" font-size=\"1.083em\" fill=\"#333333\">RGB " << exporting::escapeXml(stretch) << " stretch</text>\n";

    // Row r holds 18 - r upright cells and 17 - r inverted ones, 171 and 153 in all. The fixed
    // fractions below depend on this count: 1/54 is a third of a step, so they must change with
    // it.
    constexpr int steps = 18;
    constexpr double s = 1.0 / steps;
    for (int r = 0; r < steps; ++r) {
        const double u = r * s;
        for (int c = 0; c <= steps - 1 - r; ++c) {
            const double v = c * s;
            const double w = 1.0 - u - v;
            // The colour is taken at the cell's centroid: u and v average a third of a step more
            // than at the first corner, and w two thirds less.
            writeCell(out, trianglePoint(u, v, w), trianglePoint(u + s, v, w - s), trianglePoint(u, v + s, w - s),
                      mixColour(u + 1.0 / 54, v + 1.0 / 54, w - 1.0 / 27));
            // The last upright cell of a row touches the side where w is 0, so an inverted one
            // beside it would fall outside the triangle.
            if (c < steps - 1 - r)
                writeCell(out, trianglePoint(u + s, v, w - s), trianglePoint(u + s, v + s, w - 2 * s),
                          trianglePoint(u, v + s, w - s), mixColour(u + 1.0 / 27, v + 1.0 / 27, w - 2.0 / 27));
        }
    }
    // These corners must match trianglePoint, or the outline and the axes would part from the
    // coloured cells.
    const QPointF a(120, 520);
    const QPointF b(560, 520);
    const QPointF c(340, 140);
    out << "  <polygon points=\"" << pointText(a) << ' ' << pointText(b) << ' ' << pointText(c)
        << "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1.2\"/>\n";
    writeTernaryAxis(out, a, b, QPointF(0, 1), red, 0, trRgbLegend("Red"), QStringLiteral("#992020"));
    writeTernaryAxis(out, c, b, QPointF(0.86, -0.5), green, 62, trRgbLegend("Green"), QStringLiteral("#1f6a1f"));
    writeTernaryAxis(out, a, c, QPointF(-0.86, -0.5), blue, -62, trRgbLegend("Blue"), QStringLiteral("#1f3a99"));
    const char* keys[3] = {"Red", "Green", "Blue"};
    for (int k = 0; k < 3; ++k)
        out << "  <text x=\"70\" y=\"" << 620 + 26 * k << "\" text-anchor=\"start\" font-family=\"" << font
            << "\" font-size=\"1.083em\" fill=\"#222222\">" << keys[k] << " : " << exporting::escapeXml(names[k])
            << "</text>\n";
    out << "  </g>\n</svg>\n";
    // The stream buffers its text, so bytes is complete, and the status final, only after the
    // flush.
    out.flush();
    if (out.status() != QTextStream::Ok) {
        if (error)
            *error = trRgbLegend("Failed to finalize %1").arg(nativePath);
        return false;
    }
    // An empty answer means success. The error pointer may be null; when given, it is cleared on
    // success, so an old message does not linger.
    if (const QString failure = polygonclip::publishFileBytes(path, bytes); !failure.isEmpty()) {
        if (error)
            *error = trRgbLegend("Failed to write %1: %2").arg(nativePath, failure);
        return false;
    }
    if (error)
        error->clear();
    return true;
}

}  // namespace processing
