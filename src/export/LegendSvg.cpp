/*
 * Builds the text of a colour-bar legend as SVG, line by line into a single string. buildLegendSvg
 * refuses an empty colour list or an unusable range before it writes anything, then picks one of
 * two fixed layouts and writes the gradient, the labels, the bar and its ticks in that order. The
 * gradient carries the id "lut" and the bar is filled through that id, so both must keep the same
 * name. Text from the caller passes through escapeXml and colours pass through svgColourHex on
 * their way into the document.
 */
#include "export/LegendSvg.h"

#include "core/NumberText.h"

#include <QCoreApplication>

#include <cmath>

namespace exporting {

namespace {

QString trLegendSvg(const char* text)
{
    return QCoreApplication::translate("LegendSvg", text);
}

}  // namespace

QString svgColourHex(unsigned int rgb)
{
    // The mask drops the top byte, where a QRgb keeps its alpha, and the padding restores leading
    // zeros: 0xff00ff00 gives ff00 and then 00ff00.
    return QString::number(rgb & 0xffffffu, 16).rightJustified(6, QLatin1Char('0'));
}

QString escapeXml(const QString& text)
{
    QString out = text;
    // The later replacements add ampersands of their own. If this one ran after them, those would
    // be escaped a second time and show as literal text in the legend.
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'\'', QStringLiteral("&apos;"));
    return out;
}

QString buildLegendSvg(const QList<unsigned int>& colours, double lo, double hi, const QString& dataType,
                       int orientation, const QList<double>& ticks, QString* error, const QString& title,
                       const QString& units)
{
    if (error)
        error->clear();
    if (colours.isEmpty()) {
        if (error)
            *error = trLegendSvg("Legend was not written because the colour LUT is empty.");
        return {};
    }
    // The finite tests come first because NaN makes the comparison false and would slip past it.
    // Equal ends are refused too, so the span used for the default ticks is positive.
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo >= hi) {
        if (error)
            *error = trLegendSvg("Legend was not written because the data range is invalid.");
        return {};
    }
    // A blank title falls back to a word, but a title that has text keeps its outer spaces; the
    // type and the units are trimmed.
    const QString titleText = title.trimmed().isEmpty() ? trLegendSvg("Grid") : title;
    const QString typeText = dataType.trimmed().isEmpty() ? trLegendSvg("Data Type") : dataType.trimmed();
    const QString unitsText = units.trimmed().isEmpty() ? QStringLiteral("[Units]") : units.trimmed();

    // Both layouts are fixed pixel tables. The horizontal bar covers x 60 to 580 and y 72 to 100,
    // the vertical one x 80 to 120 and y 52 to 452. The tick code further down repeats the edges
    // 100, 120 and 452 as plain numbers, so they have to change together with these values.
    const bool horizontal = orientation == 1;
    const int width = horizontal ? 640 : 320;
    const int height = horizontal ? 220 : 520;
    const int barX = horizontal ? 60 : 80;
    const int barY = horizontal ? 72 : 52;
    const int barW = horizontal ? 520 : 40;
    const int barH = horizontal ? 28 : 400;
    const int textX = horizontal ? 320 : 160;
    const QString font = QStringLiteral("Segoe UI, Arial, sans-serif");

    QString s;
    s.reserve(4096 + colours.size() * 48);
    auto line = [&s](const QString& text) {
        s += text;
        s += u'\n';
    };
    line(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    line(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">")
             .arg(width)
             .arg(height));
    line(QStringLiteral("  <defs>"));
    // The first colour belongs to the low end. Horizontally the gradient runs from x 0 to 1;
    // vertically it runs from y 1 to 0, because y points down in SVG and the low end is at the
    // bottom.
    line(QStringLiteral("    <linearGradient id=\"lut\" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\">")
             .arg(0)
             .arg(horizontal ? 0 : 1)
             .arg(horizontal ? 1 : 0)
             .arg(0));
    const qsizetype count = colours.size();
    for (qsizetype i = 0; i < count; ++i) {
        // Stops are spread evenly, so five colours sit at 0, 25, 50, 75 and 100 percent. A single
        // colour would divide by zero; it is put at 0 and, as the only stop, fills the whole bar.
        const double offset = count == 1 ? 0.0 : 100.0 * double(i) / double(count - 1);
        line(QStringLiteral("      <stop offset=\"%1%\" stop-color=\"#%2\"/>")
                 .arg(QString::number(offset, 'f', 4), svgColourHex(colours.at(i))));
    }
    line(QStringLiteral("    </linearGradient>"));
    line(QStringLiteral("  </defs>"));
    line(QStringLiteral("  <rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"white\"/>"));
    line(QStringLiteral("  <!-- Font size control: edit font-size on #font-root. -->"));
    line(QStringLiteral("  <g id=\"font-root\" font-size=\"22\" font-family=\"%1\">").arg(font));
    line(QStringLiteral("  <!-- Editable labels are grouped here near the top of the SVG source for easy editing. -->"));
    line(QStringLiteral("  <!-- #grid-title is visible by default. -->"));
    // Font and title go in through one arg call, which fills both places in a single pass. A title
    // that itself contains %1 is therefore not taken for a placeholder.
    line(QStringLiteral("  <text id=\"grid-title\" x=\"%1\" y=\"30\" text-anchor=\"middle\" font-family=\"%2\" "
                        "font-size=\"1.167em\" font-weight=\"600\" fill=\"#222222\">%3</text>")
             .arg(textX)
             .arg(font, escapeXml(titleText)));
    line(QStringLiteral("  <!-- #data-type (for example, Grid value) is hidden by default. -->"));
    line(QStringLiteral("  <!-- Remove style=\"display:none\" on #data-type to show it. -->"));
    line(QStringLiteral("  <text id=\"data-type\" x=\"%1\" y=\"%2\" text-anchor=\"middle\" font-family=\"%3\" "
                        "font-size=\"0.917em\" fill=\"#333333\" style=\"display:none\">%4</text>")
             .arg(textX)
             .arg(height - 32)
             .arg(font, escapeXml(typeText)));
    line(QStringLiteral("  <!-- #units-label is hidden by default. -->"));
    line(QStringLiteral("  <!-- Remove style=\"display:none\" on #units-label to show units. -->"));
    line(QStringLiteral("  <text id=\"units-label\" x=\"%1\" y=\"%2\" text-anchor=\"middle\" font-family=\"%3\" "
                        "font-size=\"0.917em\" fill=\"#333333\" style=\"display:none\">%4</text>")
             .arg(textX)
             .arg(height - 14)
             .arg(font, escapeXml(unitsText)));
    line(QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"url(#lut)\" stroke=\"black\" "
                        "stroke-width=\"1\"/>")
             .arg(barX)
             .arg(barY)
             .arg(barW)
             .arg(barH));

    QList<double> values;
    for (double t : ticks) {
        if (std::isfinite(t))
            values.append(t);
    }
    // One tick cannot mark both ends, so the range is quartered instead: 0 to 8 gives 0, 2, 4, 6
    // and 8.
    if (values.size() < 2) {
        const double r = hi - lo;
        values = {lo, lo + 0.25 * r, lo + 0.5 * r, lo + 0.75 * r, hi};
    }
    const int length = horizontal ? barW : barH;
    const qsizetype c = values.size();
    for (qsizetype k = 0; k < c; ++k) {
        // The place depends on the tick's index and not on its value: three ticks on the 520 pixel
        // bar land at 0, 260 and 520 whatever numbers they show.
        const int d = c == 1 ? 0 : int(std::lround(double(length) * double(k) / double(c - 1)));
        const QString label = escapeXml(core::formatFixedTrimmed(values.at(k), 3));
        if (horizontal) {
            const int x = barX + d;
            line(QStringLiteral("  <line x1=\"%1\" y1=\"%2\" x2=\"%1\" y2=\"%3\" stroke=\"black\"/>").arg(x).arg(100).arg(108));
            line(QStringLiteral("  <text x=\"%1\" y=\"%2\" text-anchor=\"middle\" font-family=\"%3\" font-size=\"1em\">%4</text>")
                     .arg(x)
                     .arg(126)
                     .arg(font, label));
        } else {
            // Counted upwards from the bar's bottom edge, so the first tick is the lowest: five
            // ticks give y 452, 352, 252, 152 and 52.
            const int y = 452 - d;
            line(QStringLiteral("  <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"black\"/>").arg(120).arg(y).arg(128));
            line(QStringLiteral("  <text x=\"%1\" y=\"%2\" dominant-baseline=\"middle\" font-family=\"%3\" font-size=\"1em\">%4</text>")
                     .arg(134)
                     .arg(y)
                     .arg(font, label));
        }
    }
    line(QStringLiteral("  </g>"));
    line(QStringLiteral("</svg>"));
    return s;
}

}  // namespace exporting
