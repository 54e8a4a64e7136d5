/*
 * Widens a parsed layout so that its plots show a line of a given length at the layout's
 * horizontal scale. One growth value in pixels, worked out from the first plot panel, is added to
 * every stretching item and to the page, which keeps the panels aligned. The work is done on a
 * copy, and the output is assigned only once every limit holds.
 */
#include "report/LayoutJsonChecks.h"
#include "report/ReportErrors.h"
#include "report/SectionMapLayout.h"

#include <QCoreApplication>

#include <cmath>

namespace ui {

namespace {

using detail::reportFailure;

QString trScaled(const char* text)
{
    // The context is fixed by hand, so these free-function texts are looked up under the layout's
    // own translation context.
    return QCoreApplication::translate("ui::SectionMapLayout", text);
}

bool needsRightAxis(const SectionMapLayoutItem& item)
{
    if (item.type == QLatin1String("profile"))
        return item.options.value(QLatin1String("showTau")).toBool();
    if (item.type == QLatin1String("auxiliary"))
        return auxiliaryUsesRightAxis(item.options);
    return false;
}

}  // namespace

// One panel with a right axis sets the wider margin for the whole layout, so all plots work with
// the same value.
int reportPlotRightMargin(const SectionMapLayout& layout)
{
    for (const SectionMapLayoutItem& item : layout.items) {
        if (needsRightAxis(item))
            return 70;
    }
    return 8;
}

bool SectionMapLayout::applyHorizontalScale(double lineDistance, SectionMapLayout* out, QString* error) const
{
    if (!out)
        return reportFailure(error, trScaled("No layout destination was supplied."));
    SectionMapLayout result = *this;
    // Without a scale the line length is ignored, even an invalid one, and only the page fit is
    // applied.
    if (horizontalScale == 0.0) {
        if (!result.fitPageToContents(error))
            return false;
        *out = std::move(result);
        return true;
    }
    if (!std::isfinite(horizontalScale) || !(horizontalScale > 0.0) || !std::isfinite(lineDistance)
        || !(lineDistance > 0.0))
        return reportFailure(error, trScaled("Invalid horizontal scale or line distance extent."));
    // This guarantees a common X and width, which is why measuring a single reference panel below
    // is enough.
    if (!validateScaledLayout(result, error))
        return false;
    const SectionMapLayoutItem* reference = nullptr;
    for (const SectionMapLayoutItem& item : result.items) {
        if (isPlotPanelType(item.type)) {
            reference = &item;
            break;
        }
    }
    if (!reference)
        return reportFailure(error, trScaled("Scaled layouts need a profile, section or auxiliary panel."));

    const QJsonObject limits = embeddedLayoutSchema().value(QLatin1String("renderPixelLimits")).toObject();
    const double maximumSide = limits.value(QLatin1String("maximumSide")).toDouble();
    const double maximumTotal = limits.value(QLatin1String("maximumTotal")).toDouble();
    // Metres become millimetres, then paper millimetres, then pixels: 10000 m at 1:50000 is 200
    // mm, or 2000 pixels at 254 dpi. The limit is tested before the value is rounded to an int.
    const double scaledWidth = dpi * (lineDistance * 1000.0) / (horizontalScale * 25.4);
    if (!std::isfinite(scaledWidth) || scaledWidth > maximumSide)
        return reportFailure(error, trScaled("Scaled output is too wide. Increase the scale denominator."));

    const int rightMargin = reportPlotRightMargin(result);
    // The reference panel ends up as the scaled width plus both margins. Growth is negative when
    // the line needs less room than the panel has, and everything then shrinks.
    const int growth = int(std::round(scaledWidth)) + rightMargin + kReportPlotLeftMargin - reference->rect.width();
    const int pageWidth = result.pixelSize.width() + growth;
    // A page fitted to its contents gets its size, and its own limit check, from fitPageToContents
    // below.
    if (!result.fitContents && !layoutRenderPixelLimits(pageWidth, result.pixelSize.height(), error))
        return false;
    for (SectionMapLayoutItem& item : result.items) {
        if (!item.stretch)
            continue;
        const int width = item.rect.width() + growth;
        // The parser checked these minimum widths before scaling, so they are tested again for the
        // new width.
        int minimum = 1;
        if (isPlotPanelType(item.type))
            minimum = needsRightAxis(item) ? 300 : 200;
        // The products are computed as double, so a large panel cannot overflow an int before it
        // is compared.
        if (width < minimum || double(item.rect.x()) + width > maximumSide
            || double(item.rect.height()) * width > maximumTotal)
            return reportFailure(error, trScaled("Scaled panel is too narrow or exceeds rendering limits. Reduce the "
                                           "scale denominator or adjust the layout."));
        item.rect.setWidth(width);
    }
    result.pixelSize.setWidth(pageWidth);
    if (!result.fitPageToContents(error))
        return false;
    *out = std::move(result);
    return true;
}

}  // namespace ui
