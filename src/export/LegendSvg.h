#pragma once

#include <QList>
#include <QString>

namespace exporting {

// Text for SVG documents: & first, then < > " '.
QString escapeXml(const QString& text);

// Six lower-case hexadecimal digits of the colour's red, green and blue.
QString svgColourHex(unsigned int rgb);

// A standalone colour-bar SVG: the colours from the low to the high end (RGB values, as QRgb),
// orientation 1 horizontal and anything else vertical, ticks spaced evenly along the bar (five
// over lo..hi when fewer than two are finite). Empty with the reason in *error when the colours
// are empty or the range unusable. Every visible label sits near the top of the text and the
// font size is set once on "font-root", so the file stays easy to edit by hand.
QString buildLegendSvg(const QList<unsigned int>& colours, double lo, double hi, const QString& dataType,
                       int orientation, const QList<double>& ticks, QString* error, const QString& title,
                       const QString& units);

}  // namespace exporting
