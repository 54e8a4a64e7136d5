/*
 * Turns one line's cells, profile series and layout into a recorded page. The page is settled
 * before anything is painted: the X extent is measured, the layout scaled into a local working
 * layout, each section given its elevation range and, on a scaled page, its height, and then the
 * page size is fixed. After that the section states are built and the items are drawn in layout
 * order by type. The helpers share one ReportPage, which carries the inputs and collects what the
 * earlier steps find out. A failure or a cancel at any step gives the empty report.
 */
#include "report/widgets/SectionMapRenderer.h"

#include "core/Line.h"
#include "core/LineDistance.h"
#include "core/ProjectDataset.h"
#include "report/ReportErrors.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/ReportItems.h"
#include "report/widgets/ReportLegends.h"
#include "report/widgets/ReportMaps.h"
#include "report/widgets/ReportProfile.h"
#include "report/widgets/SectionPanel.h"
#include "settings/AppSettings.h"
#include "ui/common/LutPalettes.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

namespace ui {

namespace {

using detail::reportFailure;

// The context string is the key under which translations are looked up, so changing it orphans the
// existing ones.
QString trRenderer(const char* text)
{
    return QCoreApplication::translate("ui::SectionMapRenderer", text);
}

// Starts inverted, so the first cell sets both ends and an extent that met no cell keeps min above
// max, which callers detect with !(min < max).
struct Extent {
    double xMin = INFINITY;
    double xMax = -INFINITY;
    double yMin = INFINITY;
    double yMax = -INFINITY;
};

// With requireAll a cell must be complete to count and both axes are measured; a cell at y 100
// with height 20 covers 90 to 110. Without it the X position and width are enough, and the Y
// limits stay at their inverted start values.
Extent cellExtent(const QList<heatmap::HeatmapCell>& cells, bool requireAll)
{
    Extent e;
    for (const heatmap::HeatmapCell& c : cells) {
        if (!std::isfinite(c.x) || !std::isfinite(c.width) || !(c.width > 0.0))
            continue;
        if (requireAll
            && (!std::isfinite(c.y) || !std::isfinite(c.value) || !std::isfinite(c.height) || !(c.height > 0.0)))
            continue;
        e.xMin = std::min(e.xMin, heatmap::cellLeft(c));
        e.xMax = std::max(e.xMax, heatmap::cellRight(c));
        if (requireAll) {
            e.yMin = std::min(e.yMin, c.y - c.height / 2.0);
            e.yMax = std::max(e.yMax, c.y + c.height / 2.0);
        }
    }
    return e;
}

// Draws one item into its clipped rectangle.
bool drawItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error)
{
    const QString& type = item.type;
    if (type == QLatin1String("text")) {
        drawTextItem(painter, page, item);
        return true;
    }
    if (type == QLatin1String("rectangle")) {
        drawRectangleItem(painter, item);
        return true;
    }
    if (type == QLatin1String("image"))
        return drawImageItem(painter, item, error);
    if (type == QLatin1String("auxiliary"))
        return drawAuxiliaryItem(painter, page, item, error);
    if (type == QLatin1String("section"))
        return drawSectionItem(painter, page, item, error);
    if (type == QLatin1String("colourbar"))
        return drawColourBarItem(painter, page, item, error);
    if (type == QLatin1String("cdihistogram"))
        return drawHistogramItem(painter, page, item, error);
    if (type == QLatin1String("auxiliarylegend"))
        return drawAuxiliaryLegendItem(painter, page, item, error);
    if (type == QLatin1String("flightpath"))
        return drawFlightPathItem(painter, page, item, error);
    if (type == QLatin1String("profile"))
        return drawProfileItem(painter, page, item, error);
    if (type == QLatin1String("profilelegend"))
        return drawProfileLegendItem(painter, page, item, error);
    if (type == QLatin1String("linecontextmap"))
        return drawLineContextItem(painter, page, item, error);
    // An unknown type draws nothing and still counts as success, so it does not stop the page.
    return true;
}

}  // namespace

LayoutRenderContext initLayoutRenderContext()
{
    settings::AppSettings& store = settings::AppSettings::instance();
    LayoutRenderContext context;
    const settings::CdiDataSettings cdi = store.cdiDataGroup();
    context.cdiDataType = cdi.dataType;
    context.cdiDataScalar = cdi.dataScalar;
    context.decayAnalysisSettings = loadProfileAnalysisSettings();
    // Trimmed first, so a path made of spaces also falls back to the default section palette.
    QString lut = store.sectionGroup().colourLutPath.trimmed();
    if (lut.isEmpty())
        lut = store.defaultSectionLut().trimmed();
    context.sectionColourTable = loadLut(lut, false);
    return context;
}

bool layoutHasLineContextMap(const SectionMapLayout& layout)
{
    // Stops at the first match; a layout without items gives false.
    return std::any_of(layout.items.cbegin(), layout.items.cend(), [](const SectionMapLayoutItem& item) {
        return item.type == QLatin1String("linecontextmap");
    });
}

SectionMapReport renderSectionMapReport(const SectionMapLayout& layout, const QString& lineName,
                                        const QString& projectName, const QList<heatmap::HeatmapCell>& cells,
                                        const QList<ProfileSeries>& profileSeries, QString* error,
                                        const core::ProjectDataset* dataset, int lineIndex,
                                        const QList<QPointF>& doiPath,
                                        const SectionMapDisplayRangeCallback& displayRange,
                                        const LayoutRenderContext& context, const std::function<bool()>& cancelled,
                                        const std::function<void(const QString&)>& status)
{
    // Each step of the page is announced: the caller's progress turns its event loop there, so a
    // page of many stations never holds the window for the whole drawing.
    const auto announce = [&status](const QString& text) {
        if (status)
            status(text);
    };
    if (error)
        error->clear();
    // Every failure leaves through here or through stop below, so the caller gets the message
    // together with an empty report and no half-drawn page.
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return SectionMapReport();
    };
    // An empty callback means the page cannot be cancelled.
    const auto isCancelled = [&cancelled] { return cancelled && cancelled(); };
    const QString cancelText = trRenderer("Export cancelled.");
    if (isCancelled())
        return fail(cancelText);

    // Measured on the cells passed in, so at least one complete cell is needed here even when the
    // sections later take their cells from the line.
    const Extent given = cellExtent(cells, true);
    if (!(given.xMin < given.xMax) || !(given.yMin < given.yMax))
        return fail(trRenderer("No valid section cells for %1.").arg(lineName));

    // The line is read in place: nothing here changes it, and the dataset outlives the call.
    ReportPage page;
    // Stays null without a dataset or with an index outside it. The section panels then use the
    // given cells and skip both the depth clip and the conversion to metres.
    page.line = dataset && lineIndex >= 0 && lineIndex < dataset->lines.size() ? &dataset->lines.at(lineIndex)
                                                                                : nullptr;
    page.context = &context;
    page.dataset = dataset;
    page.lineIndex = lineIndex;
    page.givenCells = cells;
    page.profileSeries = profileSeries;
    page.doiPath = doiPath;
    page.displayRange = displayRange;
    page.lineName = lineName;
    page.projectName = projectName;
    page.dpi = layout.dpi;
    page.scaled = layout.horizontalScale > 0.0;
    page.drawBounds = layout.drawBounds;
    page.xMin = given.xMin;
    page.xMax = given.xMax;

    // The helpers write here and not to error, which may be null; fail passes the text on.
    QString message;
    if (page.scaled && page.line) {
        // Converted on a copy, because page.givenCells must keep station values. Just the X extent
        // is taken from the result, as the elevations were checked above.
        QList<heatmap::HeatmapCell> converted = cells;
        QList<QList<QPointF>> noPoints;
        if (!core::convertToLineDistance(*page.line, &converted, &noPoints, &message))
            return fail(message);
        const Extent metres = cellExtent(converted, false);
        page.xMin = metres.xMin;
        page.xMax = metres.xMax;
    }

    SectionMapLayout effective;
    if (!layout.applyHorizontalScale(page.xMax - page.xMin, &effective, &message))
        return fail(message);
    // Taken before the pre-passes, since the same margin goes into the scaled section height and
    // later into the plot setup; different values would break the horizontal scale.
    page.rightMargin = reportPlotRightMargin(effective);

    QList<int> sections;
    for (int i = 0; i < effective.items.size(); ++i) {
        if (effective.items.at(i).type == QLatin1String("section"))
            sections.append(i);
    }
    // Sections are handled from the top of the page down, because a pre-pass that changes a
    // section's height shifts the items beneath it. The sort is stable, so sections with equal
    // tops keep their layout order.
    std::stable_sort(sections.begin(), sections.end(), [&effective](int a, int b) {
        return effective.items.at(a).rect.top() < effective.items.at(b).rect.top();
    });
    for (int index : sections) {
        if (!sectionPrePass(page, effective, index, &message))
            return fail(message);
    }
    if (page.scaled) {
        if (effective.fitContents) {
            if (!effective.fitPageToContents(&message))
                return fail(message);
        } else {
            // The page can grow here but not shrink. Top plus height is used because
            // QRect::bottom() is one less: top 100 and height 200 give 300, not 299.
            int bottom = effective.pixelSize.height();
            for (const SectionMapLayoutItem& item : effective.items)
                bottom = std::max(bottom, item.rect.top() + item.rect.height());
            if (!layoutRenderPixelLimits(effective.pixelSize.width(), bottom, &message))
                return fail(message);
            effective.pixelSize.setHeight(bottom);
        }
    }
    // Set once the item rectangles and the page size are final. The pointer refers to a local, so
    // page must not outlive this call.
    page.layout = &effective;

    SectionMapReport report;
    for (const SectionMapLayoutItem& item : effective.items) {
        if (isCancelled())
            return fail(cancelText);
        // Runs before a painter is opened, so a failure here has no recording to end. Warnings
        // gathered so far are dropped with the report if a later step fails.
        if (item.type == QLatin1String("linecontextmap") && !prepareLineContextItem(page, item, &report.warnings, &message))
            return fail(message);
    }
    QPainter painter(&report.picture);
    const QRect pageRect(QPoint(0, 0), effective.pixelSize);
    // Kept as a helper because QPainter::begin resets the painter: clip and antialiasing have to
    // be set again for each new recording.
    const auto pageState = [&painter, &pageRect] {
        painter.setClipRect(pageRect);
        painter.setRenderHint(QPainter::Antialiasing, true);
    };
    const auto itemState = [&painter](const SectionMapLayoutItem& item) {
        painter.save();
        painter.setClipRect(item.rect, Qt::IntersectClip);
    };
    pageState();
    painter.fillRect(pageRect, Qt::white);
    const auto stop = [&painter, &fail](const QString& text) {
        painter.end();
        return fail(text);
    };
    const SectionMapLayoutItem* drawing = nullptr;
    // Closes the current recording, stores the cells, and goes on in a new recording that follows
    // them. The painter must end before the append, since the picture it writes to may sit in the
    // list and move when the list grows. restore balances the save made for the current item, and
    // itemState makes a new one, so the restore in the drawing loop still has its partner.
    page.addCellLayer = [&](QList<ReportCellPass> passes) {
        painter.restore();
        painter.end();
        report.cellLayers.append(ReportCellLayer{std::move(passes), QPicture()});
        painter.begin(&report.cellLayers.last().after);
        pageState();
        itemState(*drawing);
    };

    // All section states exist before the first item is drawn, wherever the sections stand in the
    // layout.
    for (const SectionMapLayoutItem& item : effective.items) {
        if (item.type != QLatin1String("section"))
            continue;
        announce(trRenderer("Preparing sections..."));
        if (isCancelled())
            return stop(cancelText);
        if (!buildSectionPanelState(page, item, &message))
            return stop(message);
    }
    for (qsizetype i = 0; i < effective.items.size(); ++i) {
        const SectionMapLayoutItem& item = effective.items.at(i);
        // Announced before the cancel check, so a cancel that arrives while the caller handles the
        // note takes effect before this item is drawn.
        announce(trRenderer("Drawing item %1 of %2...").arg(i + 1).arg(effective.items.size()));
        if (isCancelled())
            return stop(cancelText);
        // addCellLayer reads this to set the clip again, so it must point to the item before
        // drawItem runs.
        drawing = &item;
        itemState(item);
        // The result is kept so that the painter state is restored before a failure is acted on.
        const bool drawn = drawItem(painter, page, item, &message);
        painter.restore();
        if (!drawn)
            return stop(message);
    }
    if (effective.drawBounds) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(QStringLiteral("#d00000")), 1, Qt::DashLine));
        // A one-pixel outline covers one pixel more than the rectangle's size, so the size is cut
        // by one: a 100 x 50 item is drawn as 99 x 49 and its border stays inside.
        for (const SectionMapLayoutItem& item : effective.items)
            painter.drawRect(item.rect.adjusted(0, 0, -1, -1));
    }
    painter.end();
    // The callback refers to the painter, which has now ended.
    page.addCellLayer = nullptr;
    report.pixelSize = effective.pixelSize;
    report.dpi = effective.dpi;
    return report;
}

}  // namespace ui
