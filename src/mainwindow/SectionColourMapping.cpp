/*
 * Works out the colour table and value range a section line is painted with, for one line or for
 * many in parallel. computeSectionColourScale takes one of three paths: an SCT product goes to
 * sctScale, a CDI index product gets a range starting at zero, and other lines go through
 * buildSectionColourScale with whatever cell values and range the settings call for. The palette
 * is loaded beforehand and passed in. The batch functions run the single-line function for each
 * non-null line and keep the results in input order.
 */
#include "mainwindow/SectionColourMapping.h"

#include "core/Line.h"
#include "core/StationSeries.h"
#include "heatmap/SectionHelpers.h"
#include "mainwindow/SectionHeatmapTask.h"
#include "settings/SettingsGroups.h"
#include "ui/common/LutPalettes.h"
#include "core/WorkerThreads.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace mainwindow {

namespace {

using core::kNaN;

std::optional<SectionColourScale> finish(SectionColourScale scale)
{
    if (!scale.valid)
        return std::nullopt;
    return scale;
}

// The layer's own metadata decides equalisation (style 2), logarithmic colours (style 3) and
// inversion, not the section settings; the section's manual range is still passed on.
std::optional<SectionColourScale> sctScale(const core::Line& line, const core::StationSeries& layer,
                                           const settings::SectionSettings& section, const LutColourTable& palette,
                                           QString* error)
{
    const int style = layer.metadata.value(QStringLiteral("colourStyle")).toInt();
    const bool invert = layer.metadata.value(QStringLiteral("invertColour")).toBool();
    QList<double> values;
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const heatmap::HeatmapCell& cell : heatmap::cachedSectionCells(line)) {
        // Logarithmic style also drops values that are not positive: from -2, 0, 5 and 50 the
        // range becomes 5 to 50.
        if (!std::isfinite(cell.value) || (style == 3 && !(cell.value > 0.0)))
            continue;
        values.append(cell.value);
        lo = std::min(lo, cell.value);
        hi = std::max(hi, cell.value);
    }
    // With no usable cell the range would still be plus to minus infinity; NaN marks it as absent.
    if (values.isEmpty())
        lo = hi = kNaN;
    // Reverses a copy, because the caller's palette is shared by all lines in a batch. If
    // loadSectionPalette has already reversed it, this turns it back.
    LutColourTable colours = palette;
    if (invert)
        std::reverse(colours.begin(), colours.end());
    SectionColourScale scale = buildSectionColourScale(colours, values, lo, hi, section.dataMin, section.dataMax,
                                                       false, style == 2, kNaN, kNaN, error);
    if (!scale.valid)
        return std::nullopt;
    if (style != 3)
        return scale;
    const double m = scale.minimum;
    const double mx = scale.maximum;
    // Written as a negation so that a NaN minimum is refused too, before any logarithm is taken.
    if (!(m > 0.0)) {
        if (error)
            *error = QCoreApplication::translate("SectionColourScale",
                                                 "Logarithmic SCT colours require a positive data range.");
        return std::nullopt;
    }
    const qsizetype n = scale.colours.size();
    const double logSpan = std::log(mx) - std::log(m);
    LutColourTable logColours;
    logColours.reserve(n);
    // Resamples the table so that evenly spaced entries carry logarithmic colours. With a range of
    // 1 to 100 and 12 entries, entry 1 stands for 10, so t is 0.5 and it takes the middle colour.
    // A single entry or a zero span uses t = 0, which avoids dividing by zero.
    for (qsizetype i = 0; i < n; ++i) {
        const double v = n > 1 ? m + (mx - m) * double(i) / double(n - 1) : m;
        const double t = logSpan > 0.0 ? (std::log(v) - std::log(m)) / logSpan : 0.0;
        logColours.append(lutColourAt(colours, t).rgba());
    }
    scale.colours = std::move(logColours);
    return scale;
}

}  // namespace

LutColourTable loadSectionPalette(const settings::SectionSettings& section, const QString& defaultSectionLut)
{
    QString path = section.colourLutPath.trimmed();
    // A path of blanks counts as unset. The invert setting applies to the default palette as well.
    if (path.isEmpty())
        path = defaultSectionLut.trimmed();
    return loadLut(path, section.invertLut);
}

bool sectionManualRangeInForce(const settings::SectionSettings& section)
{
    // Equal ends, such as 0 and 0, or a NaN end mean no manual range.
    return section.dataMax > section.dataMin;
}

bool sectionEqualised(const settings::SectionSettings& section)
{
    return section.histogramEqualized && !section.histogramGlobal;
}

QString sectionLutModeText(const settings::SectionSettings& section)
{
    return sectionEqualised(section) ? QStringLiteral("hist") : QStringLiteral("linear");
}

std::optional<SectionColourScale> computeSectionColourScale(const core::Line& line,
                                                            const settings::SectionSettings& section,
                                                            const settings::CdiDataSettings& cdi,
                                                            const LutColourTable& palette, double projectMin,
                                                            double projectMax, QString* error,
                                                            const SectionValueRange* knownDisplayRange)
{
    // Cleared first so that a reused string does not keep the reason of an earlier line.
    if (error)
        error->clear();
    // Checked first, so a line with both products is coloured as SCT; the CDI settings and the
    // project range play no part there.
    if (const core::StationSeries* layer = line.findSctSectionProduct())
        return sctScale(line, *layer, section, palette, error);

    if (line.hasCdiSectionProduct()) {
        // This branch builds its scale directly, so it has to check the palette itself.
        if (palette.isEmpty()) {
            if (error)
                *error = QCoreApplication::translate("SectionColourScale", "Invalid section colours.");
            return std::nullopt;
        }
        // The top never falls below 1: cells of 0.2 and 0.7 give 0 to 1, cells of 3 and 7 give 0
        // to 7. Manual and global ranges are not consulted.
        double hi = 1.0;
        for (const heatmap::HeatmapCell& cell : heatmap::cachedSectionCells(line)) {
            if (std::isfinite(cell.value))
                hi = std::max(hi, cell.value);
        }
        return SectionColourScale{palette, 0.0, hi, true};
    }

    const bool equalised = sectionEqualised(section);
    const bool global = section.histogramGlobal;
    QList<double> values;
    double lo = kNaN;
    double hi = kNaN;
    // A known range is enough only without equalisation, which needs the cell values themselves.
    // If it is invalid, lo and hi stay NaN.
    if (!equalised && !(global || sectionManualRangeInForce(section)) && knownDisplayRange) {
        if (knownDisplayRange->valid) {
            lo = knownDisplayRange->minimum;
            // In global or manual mode without equalisation neither branch runs: the cells are not
            // converted, and the builder gets NaN ends and no values.
            hi = knownDisplayRange->maximum;
        }
    } else if (equalised || !(global || sectionManualRangeInForce(section))) {
        QList<heatmap::HeatmapCell> shown;
        const SectionValueRange range = buildSectionDisplayCells(heatmap::cachedSectionCells(line), int(cdi.dataType),
                                                                 int(section.displayDataType), shown, 0.0,
                                                                 cdi.dataScalar);
        if (range.valid) {
            lo = range.minimum;
            hi = range.maximum;
        }
        if (equalised) {
            values.reserve(shown.size());
            for (const heatmap::HeatmapCell& cell : shown)
                values.append(cell.value);
        }
    }
    return finish(buildSectionColourScale(palette, values, lo, hi, section.dataMin, section.dataMax, global, equalised,
                                          projectMin, projectMax, error));
}

QList<SectionColourOutcome> computeSectionColourScales(const QList<const core::Line*>& lines,
                                                       const settings::SectionSettings& section,
                                                       const settings::CdiDataSettings& cdi,
                                                       const LutColourTable& palette, double projectMin,
                                                       double projectMax, const QString& missing)
{
    // Sized before the workers start so that each index has its own slot. Taking data() here makes
    // any detach happen on this thread, and the workers then write through the plain pointer.
    QList<SectionColourOutcome> out(lines.size());
    SectionColourOutcome* results = out.data();
    std::atomic<qsizetype> next{0};
    core::runOnWorkerThreads(core::workerThreadsFor(lines.size(), 4), [&](int) {
        // Each increment hands an index to exactly one worker, so a slow line does not hold up the
        // rest. A worker stops at the first index past the end.
        for (qsizetype i = next++; i < lines.size(); i = next++) {
            if (!lines[i]) {
                results[i].error = missing;
                continue;
            }
            results[i].scale = computeSectionColourScale(*lines[i], section, cdi, palette, projectMin, projectMax,
                                                         &results[i].error);
        }
    });
    return out;
}

QList<SectionColourOutcome> computeSectionColourScales(const QList<const core::Line*>& lines,
                                                       const SectionColourInputs& inputs, const QString& missing)
{
    return computeSectionColourScales(lines, inputs.section, inputs.cdi, inputs.palette, inputs.projectMin,
                                      inputs.projectMax, missing);
}

SectionBackground sectionBackgroundColours(const settings::SectionSettings& section, const QColor& windowColour)
{
    if (!section.themeBased)
        return {section.top, section.bottom};
    // Lightness runs from 0 to 255: a window at 128 or above gets the light pair, one at 127 the
    // dark pair.
    if (windowColour.lightness() >= 128)
        return {QColor(255, 255, 255), QColor(230, 235, 240)};
    return {QColor(67, 67, 67), QColor(0, 0, 0)};
}

}  // namespace mainwindow
