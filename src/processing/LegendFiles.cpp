/*
 * Produces SVG files for a colour legend and for a histogram of grid values. The legend's markup
 * comes ready from exporting::buildLegendSvg, while the histogram is binned, scaled and assembled
 * here as text. Each SVG is complete in memory before polygonclip::publishFileBytes receives it,
 * so an earlier failure leaves the target path untouched. Failures return false, with a translated
 * message for those found here.
 */
#include "processing/LegendFiles.h"

#include "core/NumberText.h"
#include "export/LegendSvg.h"
#include "grid/PublishStagedOutputs.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace processing {

namespace {

// The context is fixed to "LegendSvg", so translations are looked up by that name together with
// the exact English text. Rewording a message here loses its translation and shows the English
// text.
QString trLegendFiles(const char* text)
{
    return QCoreApplication::translate("LegendSvg", text);
}

// Always returns false, so a caller can record the message and leave in one return statement. A
// null error pointer just drops the message.
bool legendFailure(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// Axis labels at the fractions 0, 1/4, 1/2, 3/4, 1 with as many decimals (3 at most) as still
// leave 8 pixels between neighbours, else in general format.
QStringList histogramAxisLabels(double lo, double hi, const std::array<double, 5>& positions)
{
    QStringList labels;
    for (int decimals = 3; decimals >= 0; --decimals) {
        labels.clear();
        for (int k = 0; k < 5; ++k)
            labels << core::formatFixedTrimmed(lo + (hi - lo) * (k / 4.0), decimals);
        bool fits = true;
        double previousRight = 0.0;
        // The first label extends right from its position, the last extends left, and the others
        // are centred. With positions 100 apart, five-character labels have an estimated width of
        // 51.5: the first ends at 59.5 and the second starts at 82.25, which passes. At six
        // characters the figures are 69.8 and 77.1, less than 8 apart, so one decimal fewer is
        // tried.
        for (int k = 0; k < 5 && fits; ++k) {
            // 1em labels of 16 px: digits are up to 0.64 em wide in the sans fonts a viewer picks.
            const double width = 10.3 * double(labels[k].size());
            const double left = k == 0 ? positions[k] : (k == 4 ? positions[k] - width : positions[k] - width / 2.0);
            const double right = k == 0 ? positions[k] + width : (k == 4 ? positions[k] : positions[k] + width / 2.0);
            if (k > 0 && left < previousRight + 8.0)
                fits = false;
            previousRight = right;
        }
        if (fits)
            return labels;
    }
    // Reached when even zero decimals fail the test. Four significant digits switch very large or
    // small numbers to exponent form; these labels are not measured again.
    labels.clear();
    for (int k = 0; k < 5; ++k)
        labels << QString::number(lo + (hi - lo) * (k / 4.0), 'g', 4);
    return labels;
}

}  // namespace

bool writeLegendSvg(const QString& path, const QList<QRgb>& colours, double lo, double hi, const QString& dataType,
                    int orientation, const QList<double>& ticks, QString* error, const QString& title,
                    const QString& units)
{
    const QString svg = exporting::buildLegendSvg(colours, lo, hi, dataType, orientation, ticks, error, title, units);
    // An empty string is the builder's failure signal. It was given the same error pointer, so no
    // message is added here.
    if (svg.isEmpty())
        return false;
    const QString nativePath = QDir::toNativeSeparators(path);
    // publishFileBytes returns a failure text, and an empty one means the file was written.
    if (const QString failure = polygonclip::publishFileBytes(path, svg.toUtf8()); !failure.isEmpty())
        return legendFailure(error, trLegendFiles("Failed to write %1: %2").arg(nativePath, failure));
    return true;
}

bool writeHistogramSvg(const QString& path, const QList<double>& values, const QList<QRgb>& colours, double lo,
                       double hi, const QString& dataType, bool equalised, QString* error, const QString& title,
                       const QString& units)
{
    if (values.isEmpty())
        return legendFailure(error, trLegendFiles("Histogram was not written because there are no values."));
    if (colours.isEmpty())
        return legendFailure(error, trLegendFiles("Histogram was not written because the colour LUT is empty."));
    // The finite tests are needed beside hi <= lo because a comparison with NaN is false. A
    // positive range also keeps the division in the binning valid.
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi <= lo)
        return legendFailure(error, trLegendFiles("Histogram was not written because the data range is invalid."));

    std::array<qint64, 100> counts{};
    const double range = hi - lo;
    const double* data = values.constData();
    const qsizetype n = values.size();
    for (qsizetype i = 0; i < n; ++i) {
        const double v = data[i];
        if (!std::isfinite(v))
            continue;
        // Values outside lo to hi are clamped, so they count in the end bins instead of being
        // dropped. For 0 to 50, a value of 25 falls in bin 50, while 50 itself gives 100 and is
        // pulled back to bin 99 by the second clamp.
        const int bin = int((std::clamp(v, lo, hi) - lo) / range * 100.0);
        ++counts[std::size_t(std::clamp(bin, 0, 99))];
    }
    const qint64 largest = *std::max_element(counts.cbegin(), counts.cend());
    // The list is not empty, so a zero maximum means that no value was finite. Leaving here also
    // protects the bar heights, which are divided by this count.
    if (largest == 0)
        return legendFailure(error, trLegendFiles("Histogram was not written because all values were invalid."));

    const QString nativePath = QDir::toNativeSeparators(path);
    const QString titleText = title.trimmed().isEmpty() ? trLegendFiles("Grid histogram") : title.trimmed();
    const QString typeText = dataType.trimmed().isEmpty() ? trLegendFiles("Data Type") : dataType.trimmed();
    const QString unitsText = units.trimmed().isEmpty() ? QStringLiteral("[Units]") : units.trimmed();
    const QString font = QStringLiteral("Segoe UI, Arial, sans-serif");

    QString s;
    s.reserve(16384);
    auto line = [&s](const QString& text) {
        s += text;
        s += u'\n';
    };
    line(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    line(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"430\" height=\"252\" viewBox=\"0 0 430 252\">"));
    line(QStringLiteral("  <!-- Font size control: edit font-size on #font-root. -->"));
    line(QStringLiteral("  <g id=\"font-root\" font-size=\"22\" font-family=\"%1\">").arg(font));
    line(QStringLiteral("  <!-- Background elements: edit fill colours below as needed. -->"));
    line(QStringLiteral("  <rect id=\"canvas-bg\" x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>"));
    line(QStringLiteral("  <!-- Editable labels are grouped here near the top of the SVG source for easy editing. -->"));
    line(QStringLiteral("  <!-- #grid-title shows the grid basename above the histogram. -->"));
    // The two-argument arg() fills both places in one pass, so a title containing text such as %1
    // is not itself taken as a placeholder. Escaping keeps characters such as & and < from
    // breaking the XML.
    line(QStringLiteral("  <text id=\"grid-title\" x=\"215\" y=\"26\" text-anchor=\"middle\" font-family=\"%1\" "
                        "font-size=\"1.167em\" font-weight=\"600\" fill=\"#111111\">%2</text>")
             .arg(font, exporting::escapeXml(titleText)));
    line(QStringLiteral("  <!-- #data-type (for example, Grid value) is hidden by default. -->"));
    line(QStringLiteral("  <!-- Remove style=\"display:none\" on #data-type to show it. -->"));
    line(QStringLiteral("  <text id=\"data-type\" x=\"215\" y=\"220\" text-anchor=\"middle\" font-family=\"%1\" "
                        "font-size=\"0.917em\" fill=\"#111111\" style=\"display:none\">%2</text>")
             .arg(font, exporting::escapeXml(typeText)));
    line(QStringLiteral("  <!-- #units-label is hidden by default. -->"));
    line(QStringLiteral("  <!-- Remove style=\"display:none\" on #units-label to show units. -->"));
    line(QStringLiteral("  <text id=\"units-label\" x=\"215\" y=\"238\" text-anchor=\"middle\" font-family=\"%1\" "
                        "font-size=\"0.917em\" fill=\"#111111\" style=\"display:none\">%2</text>")
             .arg(font, exporting::escapeXml(unitsText)));
    line(QStringLiteral("  <rect id=\"plot-bg\" x=\"8\" y=\"40\" width=\"400\" height=\"180\" fill=\"#ffffff\" "
                        "stroke=\"#8a8a8a\" stroke-width=\"1\"/>"));

    const qsizetype colourCount = colours.size();
    for (int i = 0; i < 100; ++i) {
        if (counts[std::size_t(i)] < 1)
            continue;
        // The fullest bin takes the whole 180 units of plot height and the others scale linearly.
        // With a largest count of 1000, a count of 3 rounds to height 1, but a count of 2 rounds
        // to 0 and draws no bar.
        const int h = int(std::lround(double(counts[std::size_t(i)]) / double(largest) * 180.0));
        if (h < 1)
            continue;
        const int x0 = int(std::floor(4.0 * i));
        const int width = std::max(int(std::floor(4.0 * (i + 1))) - x0, 1);
        // The colour is taken at the bin's centre. With 256 colours, bin 0 uses index 1 and bin 99
        // uses index 254; a single colour always gives index 0.
        const qsizetype index = std::clamp<qsizetype>(
            qsizetype(std::lround((i + 0.5) / 100.0 * double(colourCount - 1))), 0, colourCount - 1);
        // SVG y grows downward, so a bar standing on the base line at 220 starts at 220 - h. The 8
        // added to x is the plot's left edge.
        line(QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#%5\"/>")
                 .arg(x0 + 8)
                 .arg(220 - h)
                 .arg(width)
                 .arg(h)
                 .arg(exporting::svgColourHex(colours.at(index))));
    }

    // Running totals of the bins, used below as the curve's height when equalised is set.
    std::array<qint64, 100> cumulative{};
    qint64 running = 0;
    for (int k = 0; k < 100; ++k) {
        running += counts[std::size_t(k)];
        cumulative[std::size_t(k)] = running;
    }
    const double total = double(std::max<qint64>(cumulative[99], 1));
    QStringList points;
    points.reserve(97);
    // 97 points span the plot from x = 8 to x = 408. Without equalised, f equals t and the line is
    // a straight diagonal from bottom left to top right.
    for (int j = 0; j <= 96; ++j) {
        const double t = j / 96.0;
        double f = t;
        if (equalised) {
            const double p = 99.0 * t;
            const int a = std::clamp(int(std::floor(p)), 0, 99);
            // Interpolates between neighbouring running totals. At j = 48, p is 49.5, so f is the
            // mean of totals 49 and 50 divided by the overall total. At the right end a and b are
            // both 99 and f is 1; at the left end f is the share of bin 0, not necessarily 0.
            const int b = std::min(a + 1, 99);
            const double frac = std::clamp(p - a, 0.0, 1.0);
            const double ca = double(cumulative[std::size_t(a)]);
            const double cb = double(cumulative[std::size_t(b)]);
            f = std::clamp((ca + (cb - ca) * frac) / total, 0.0, 1.0);
        }
        points << QStringLiteral("%1,%2").arg(QString::number(8.0 + 400.0 * t, 'f', 2),
                                             QString::number(40.0 + 180.0 * (1.0 - f), 'f', 2));
    }
    line(QStringLiteral("  <polyline points=\"%1\" fill=\"none\" stroke=\"#0078d7\" stroke-width=\"2\" "
                        "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>")
             .arg(points.join(u' ')));

    // Quarter points of the plot's width, starting at its left edge of 8. The label fitting and
    // the tick drawing share them, so they must move together with the plot rectangle.
    const std::array<double, 5> positions{8.0, 108.0, 208.0, 308.0, 408.0};
    const QStringList labels = histogramAxisLabels(lo, hi, positions);
    for (int k = 0; k < 5; ++k) {
        const int x = int(std::lround(positions[std::size_t(k)]));
        line(QStringLiteral("  <line x1=\"%1\" y1=\"220\" x2=\"%1\" y2=\"228\" stroke=\"#4a4a4a\"/>").arg(x));
        // These anchors must match the left and right extents assumed in histogramAxisLabels, or
        // its spacing test measures the wrong places.
        const QString anchor = k == 0 ? QStringLiteral("start") : (k == 4 ? QStringLiteral("end") : QStringLiteral("middle"));
        line(QStringLiteral("  <text x=\"%1\" y=\"246\" text-anchor=\"%2\" font-family=\"%3\" font-size=\"1em\" "
                            "fill=\"#111111\">%4</text>")
                 .arg(QString::number(positions[std::size_t(k)], 'f', 2), anchor, font,
                      exporting::escapeXml(labels[k])));
    }
    line(QStringLiteral("  </g>"));
    line(QStringLiteral("</svg>"));

    if (const QString failure = polygonclip::publishFileBytes(path, s.toUtf8()); !failure.isEmpty())
        return legendFailure(error, trLegendFiles("Failed to write %1: %2").arg(nativePath, failure));
    // Clears any message left from an earlier call, so a successful write ends with empty error
    // text.
    if (error)
        error->clear();
    return true;
}

}  // namespace processing
