/*
 * Draws a report page's profile panel and its legend from the page's series and an item's JSON
 * options. Both use the same visibility filter and channel colours, so the legend describes the
 * curves that the panel shows. The panel turns series into graphs, settles the amplitude axis,
 * then adds analysis shading and Tau curves on a second axis; it restores the page's X range
 * before labelling and drawing. The legend works without a plot: it looks up the profile item by
 * id and rebuilds the entries from that item's options. When no series is of the TEM kind, the
 * panel shows plain elevations instead.
 */
#include "report/widgets/ReportProfile.h"

#include "core/SymmetricLogScale.h"
#include "core/TemComponentKey.h"
#include "report/ReportErrors.h"
#include "report/SectionMapLayout.h"
#include "report/widgets/ReportPlots.h"
#include "report/widgets/SectionPanel.h"
#include "settings/SettingsFunctions.h"
#include "ui/common/LutColourMath.h"
#include "ui/common/LutPalettes.h"
#include "views/ProfileComponents.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"
#include "views/profile/DecayAnalysis.h"
#include "views/profile/TauProfile.h"
#include "views/widgets/ProfileTickers.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPainter>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace ui {

namespace {

using detail::reportFailure;

QString trProfile(const char* text)
{
    return QCoreApplication::translate("ui::ReportProfile", text);
}

// The ProfileSeries kind that channel filters, channel colours and amplitude scaling apply to.
constexpr int kTemKind = 1;

int optionInt(const QJsonObject& options, const char* key, int fallback)
{
    return options.value(QLatin1String(key)).toInt(fallback);
}

bool hasFinitePoint(const ProfileSeries& series)
{
    return std::any_of(series.points.cbegin(), series.points.cend(),
                       [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); });
}

QString gateWindowText(double first, double last)
{
    // Both ends must be known for a window to be printed. With five significant digits, 0.123456
    // and 10 give "0.12346-10 ms".
    if (!std::isfinite(first) || !std::isfinite(last))
        return trProfile("gate times unavailable");
    return QStringLiteral("%1-%2 ms").arg(QString::number(first, 'g', 5), QString::number(last, 'g', 5));
}

double gateTimeOf(const ProfileSeries& series)
{
    // NaN marks a missing gate time, which gateWindowText turns into its "unavailable" text.
    return series.hasGateTimes ? series.gateTimeMs : std::numeric_limits<double>::quiet_NaN();
}

// The row settings the Tau and analysis helpers read, from the item's options.
ProfileRowSettings reportRow(const QJsonObject& options)
{
    // Starting from the series filter gives the Tau and analysis helpers the same channel range
    // and hidden components as the drawn graphs.
    ProfileRowSettings row = profileSeriesFilter(options);
    row.scaleMode = settings::parseProfileScaleMode(options.value(QLatin1String("scaleMode")).toString());
    row.linearLimit = options.value(QLatin1String("linearLimit")).toDouble(1.0);
    row.showTau = options.value(QLatin1String("showTau")).toBool();
    row.showDecayAnalysis = options.value(QLatin1String("showAnalysis")).toBool();
    return row;
}

// Finds the first profile item with this id, or null. The pointer leads into the page's layout and
// is valid as long as its item list is unchanged.
const SectionMapLayoutItem* profileNamed(const ReportPage& page, const QString& id)
{
    if (!page.layout)
        return nullptr;
    for (const SectionMapLayoutItem& candidate : page.layout->items) {
        if (candidate.type == QLatin1String("profile") && reportItemId(candidate) == id)
            return &candidate;
    }
    return nullptr;
}

}  // namespace

// The amplitude axis holds transformed values, so samples and manual axis limits must both pass
// through here with the same mode and scale. Modes other than linear and log use the scale's
// forward function.
double transformAmplitude(int scaleMode, const core::SymmetricLogScale& scale, double value)
{
    if (scaleMode == ProfileScaleLinear)
        return value;
    if (scaleMode == ProfileScaleLog)
        return scale.smoothForward(value);
    return scale.forward(value);
}

LutColourTable profileLineColourTable(const QJsonObject& options, const LutColourTable& defaultTable)
{
    const QString path = options.value(QLatin1String("lineColourLutPath")).toString().trimmed();
    const bool invert = options.value(QLatin1String("invertLut")).toBool();
    // A palette named in the options is loaded again on each call and replaces the default table.
    // The loader does the inversion for it, while the default is reversed below in a copy.
    if (!path.isEmpty())
        return loadLut(path, invert);
    LutColourTable table = defaultTable;
    if (invert)
        std::reverse(table.begin(), table.end());
    return table;
}

QList<int> profileChannelIndices(const QList<ProfileSeries>& series)
{
    QList<int> channels;
    for (const ProfileSeries& s : series) {
        if (s.kind == kTemKind && s.gateIndex >= 0)
            channels.append(s.gateIndex);
    }
    // Sorting and removing repeats leaves one entry per channel however many components share it:
    // 4, 2, 4 becomes 2, 4. The colour lookup needs this sorted list.
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    return channels;
}

ProfileRowSettings profileSeriesFilter(const QJsonObject& options)
{
    ProfileRowSettings row;
    // Options count channels from 1 and the row from 0. Without options the range is 0 to 998.
    row.startChannel = optionInt(options, "startChannel", 1) - 1;
    row.endChannel = optionInt(options, "endChannel", 999) - 1;
    for (const QJsonValue& hidden : options.value(QLatin1String("hiddenComponents")).toArray()) {
        const QString name = hidden.toString();
        // Stored under the name as written and under its normalised key, so a lookup by either
        // form finds the component hidden. Components that are not listed get no entry.
        row.componentVisibility.insert(name, false);
        row.componentVisibility.insert(normaliseTemComponentKey(name), false);
    }
    return row;
}

bool isProfileSeriesShown(const ProfileSeries& series, const QJsonObject& options)
{
    return seriesVisibleInRow(series, profileSeriesFilter(options));
}

QColor profileChannelColour(const ProfileSeries& series, const QJsonObject& options, const QList<int>& channels,
                            const LutColourTable& table)
{
    if (options.value(QLatin1String("colourMode")).toString() == QLatin1String("Monochrome"))
        return Qt::black;
    // The colour follows the channel's position among the existing channels inside the start and
    // end window, so narrowing the window spreads the palette over fewer channels. The list must
    // come from profileChannelIndices, which sorts it.
    const double t = normalizedPositionInSortedWindow(channels, series.gateIndex, optionInt(options, "startChannel", 1) - 1,
                                                      optionInt(options, "endChannel", 999) - 1);
    return lutColourAt(table, t, QColor());
}

bool isEmphasisedChannel(int channel, const QJsonObject& options)
{
    const int n = optionInt(options, "emphasiseEveryNthChannel", 0);
    if (n <= 0 || channel < 0)
        return false;
    // Counting starts at the first shown channel, and min copes with a range entered backwards.
    // Start channel 3 with every 5th gives s = 2, so indices 2, 7 and 12 are emphasised, which the
    // legend numbers as 3, 8 and 13.
    const int s = std::min(optionInt(options, "startChannel", 1), optionInt(options, "endChannel", 999)) - 1;
    return channel >= s && (channel - s) % n == 0;
}

QList<ReportLegendEntry> buildProfileLegendEntries(const QList<ProfileSeries>& series, const QJsonObject& options,
                                                   bool includeTau, const ProfileAnalysisSettings& analysis,
                                                   const LutColourTable& defaultTable)
{
    const LutColourTable table = profileLineColourTable(options, defaultTable);
    const QList<int> channels = profileChannelIndices(series);
    // One legend line per component. The map is ordered by channel, so its ends give the first and
    // last channel, and its pointers refer to the caller's series, which outlive this call.
    struct Group {
        QString name;
        QColor colour;
        std::map<int, const ProfileSeries*> byChannel;
    };
    // QHash has no stable order, so this list keeps the components in the order they first appear.
    QList<QString> order;
    QHash<QString, Group> groups;
    for (const ProfileSeries& s : series) {
        if (s.kind != kTemKind || !isProfileSeriesShown(s, options) || !hasFinitePoint(s))
            continue;
        const QString key = normaliseTemComponentKey(s.component);
        auto found = groups.find(key);
        if (found == groups.end()) {
            order.append(key);
            // The group takes its label and colour from the first shown series of the component;
            // later ones just add their channels.
            found = groups.insert(key, Group{s.componentLabel.isEmpty() ? s.component : s.componentLabel,
                                             profileChannelColour(s, options, channels, table), {}});
        }
        found->byChannel.emplace(s.gateIndex, &s);
    }
    QList<ReportLegendEntry> entries;
    for (const QString& key : order) {
        const Group& group = groups[key];
        // A group gets its first channel as soon as it is created, so neither end is missing. Only
        // the ends are printed, even if channels between them are absent: indices 4 and 11 read
        // "Ch 5-12".
        const auto& first = *group.byChannel.begin();
        const auto& last = *group.byChannel.rbegin();
        entries.append({QStringLiteral("%1: Ch %2-%3 (%4)")
                            .arg(group.name)
                            .arg(first.first + 1)
                            .arg(last.first + 1)
                            .arg(gateWindowText(gateTimeOf(*first.second), gateTimeOf(*last.second))),
                        group.colour, false});
    }
    const ProfileRowSettings row = reportRow(options);
    // The legend must ask for Tau and the profile must show it, or curves would be listed that the
    // plot lacks.
    if (includeTau && row.showTau) {
        // The plot fits Tau over the channels it shows: the legend lists the same curves.
        QList<ProfileSeries> shown;
        for (const ProfileSeries& s : series) {
            if (s.kind == kTemKind && isProfileSeriesShown(s, options) && hasFinitePoint(s))
                shown.append(s);
        }
        for (const TauSeries& tau : buildTauSeries(shown, row, analysis))
            entries.append({QStringLiteral("%1 (%2)").arg(tau.label, gateWindowText(tau.startTimeMs, tau.endTimeMs)),
                            tau.colour, false});
    }
    if (row.showDecayAnalysis)
        entries.append({decayAnalysisLegendEntry(analysis).label, decayAnalysisShadeColour(), true});
    return entries;
}

QList<QPointF> isolatedTauPoints(const QList<QPointF>& points)
{
    const auto finiteAt = [&points](qsizetype j) {
        // Positions beyond either end count as gaps, so a first, last or single point can be
        // isolated too.
        return j >= 0 && j < points.size() && std::isfinite(points.at(j).y());
    };
    // A line graph draws nothing for a point with gaps on both sides, so these points are returned
    // to be marked with dots. For y = 1, NaN, 2, 3, NaN, 4 the result holds the points with 1 and
    // 4.
    QList<QPointF> isolated;
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (finiteAt(i) && !finiteAt(i - 1) && !finiteAt(i + 1))
            isolated.append(points.at(i));
    }
    return isolated;
}

std::optional<std::pair<double, double>> tauAxisRange(const QList<TauSeries>& taus)
{
    double lowest = INFINITY, highest = -INFINITY;
    for (const TauSeries& tau : taus) {
        for (const QPointF& p : tau.points) {
            if (std::isfinite(p.y())) {
                lowest = std::min(lowest, p.y());
                highest = std::max(highest, p.y());
            }
        }
    }
    // Still infinite when no curve had a finite value, so there is no range to give.
    if (!std::isfinite(lowest))
        return std::nullopt;
    // Equal values would give an axis of no height, so they are widened first. A constant 3
    // becomes 2.5 to 3.5 and, with the padding, 2.4 to 3.6; values from 2 to 4 get 0.2 on either
    // side, 1.8 to 4.2.
    if (!(highest > lowest)) {
        lowest -= 0.5;
        highest += 0.5;
    }
    const double pad = std::max(0.1 * (highest - lowest), 0.1);
    return std::make_pair(lowest - pad, highest + pad);
}

bool drawProfileItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item, QString* error)
{
    const QJsonObject& o = item.options;
    const ProfileRowSettings row = reportRow(o);
    const core::SymmetricLogScale scale(row.linearLimit);
    const LutColourTable defaultTable = page.context ? page.context->sectionColourTable : LutColourTable{};
    const LutColourTable table = profileLineColourTable(o, defaultTable);
    const QList<int> channels = profileChannelIndices(page.profileSeries);
    // One TEM series is enough to make this an amplitude panel, which then leaves out series of
    // other kinds.
    const bool tem = std::any_of(page.profileSeries.cbegin(), page.profileSeries.cend(),
                                 [](const ProfileSeries& s) { return s.kind == kTemKind; });

    QCustomPlot plot;
    // The Y range and label are placeholders until the graphs are in.
    setupReportPlot(plot, item.rect.size(), page.xMin, page.xMax, 0.0, 1.0, trProfile("Amplitude"), page.rightMargin);
    const double width = o.value(QLatin1String("lineStrokeWidth")).toDouble(1.2);
    QList<ProfileSeries> shown;
    for (const ProfileSeries& s : page.profileSeries) {
        if (tem && (s.kind != kTemKind || !seriesVisibleInRow(s, row)))
            continue;
        QList<QPointF> points;
        points.reserve(s.points.size());
        for (const QPointF& p : s.points) {
            // Samples that are not finite are left out rather than kept as NaN, so the curve joins
            // its neighbours across the gap.
            if (std::isfinite(p.x()) && std::isfinite(p.y()))
                points.append(tem ? QPointF(p.x(), transformAmplitude(row.scaleMode, scale, p.y())) : p);
        }
        if (points.isEmpty())
            continue;
        // Keeps the untransformed series, because the Tau fit, the analysis and the unit label
        // work on real amplitudes rather than axis values.
        shown.append(s);
        // setGraphPoints tells the plot that the points are sorted, so the order has to be made
        // true first.
        std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
        QCPGraph* graph = plot.addGraph();
        graph->setName(s.name);
        graph->setPen(QPen(tem ? profileChannelColour(s, o, channels, table) : (s.colour.isValid() ? s.colour : Qt::black),
                           isEmphasisedChannel(s.gateIndex, o) ? 2.0 * width : width, Qt::SolidLine));
        setGraphPoints(*graph, points);
    }
    if (plot.graphCount() == 0)
        return reportFailure(error, trProfile("No profile samples for %1.").arg(page.lineName));
    plot.yAxis->setLabel(tem ? amplitudeAxisLabel(row.scaleMode, commonTemUnits(shown, row)) : trProfile("Elevation (m)"));
    // Fits the amplitude axis to the curves, and must run before the manual range below or it
    // would undo it. It also changes the X range, which is set back to the page's before
    // labelling.
    plot.rescaleAxes();

    if (tem) {
        plot.yAxis->setTicker(makeAmplitudeAxisTicker(plot.yAxis, row.scaleMode, row.linearLimit));
        if (!o.value(QLatin1String("amplitudeAutoRange")).toBool(true))
            plot.yAxis->setRange(transformAmplitude(row.scaleMode, scale, o.value(QLatin1String("amplitudeMin")).toDouble()),
                                 transformAmplitude(row.scaleMode, scale, o.value(QLatin1String("amplitudeMax")).toDouble()));
        const ProfileAnalysisSettings analysis =
            page.context ? page.context->decayAnalysisSettings : ProfileAnalysisSettings{};
        // The shading takes its height from the amplitude axis, so it is added once that range is
        // final.
        if (row.showDecayAnalysis) {
            for (const DecayInterval& range : computeDecayAnalysisIntervals(shown, row, analysis)) {
                // The plot owns the item from construction, so it is not deleted here. The
                // background layer puts it behind the curves.
                auto* shade = new QCPItemRect(&plot);
                shade->setLayer(QStringLiteral("background"));
                shade->setClipToAxisRect(true);
                shade->setPen(Qt::NoPen);
                shade->setBrush(QColor(220, 60, 60, 45));
                shade->topLeft->setCoords(range.first, plot.yAxis->range().upper);
                shade->bottomRight->setCoords(range.second, plot.yAxis->range().lower);
            }
        }
        if (row.showTau) {
            const QList<TauSeries> taus = buildTauSeries(shown, row, analysis);
            for (const TauSeries& tau : taus) {
                QCPGraph* graph = plot.addGraph(plot.xAxis, plot.yAxis2);
                graph->setName(tau.label);
                graph->setPen(QPen(tau.colour, 1.8, Qt::SolidLine));
                QVector<double> xs, ys;
                for (const QPointF& p : tau.points) {
                    // Unlike the amplitude samples, gaps are kept here: a NaN breaks the line, so
                    // a missing fit is not bridged.
                    xs.append(p.x());
                    ys.append(p.y());
                }
                graph->setData(xs, ys, true);
                // The dots are a second graph on the Tau axis, with no connecting line. It is
                // taken out of the legend so that each Tau curve is listed once.
                QCPGraph* dots = addDiscGraph(plot.xAxis, plot.yAxis2, tau.colour, 5);
                dots->setLineStyle(QCPGraph::lsNone);
                dots->removeFromLegend();
                for (const QPointF& p : isolatedTauPoints(tau.points))
                    dots->addData(p.x(), p.y());
            }
            // Without Tau curves the right axis stays hidden. If the curves hold no finite value,
            // the axis appears with its default range.
            if (!taus.isEmpty()) {
                plot.yAxis2->setVisible(true);
                plot.yAxis2->setLabel(trProfile("Tau (ms)"));
                if (const auto range = tauAxisRange(taus))
                    plot.yAxis2->setRange(range->first, range->second);
            }
        }
    }
    plot.legend->setVisible(o.value(QLatin1String("showLegend")).toBool());
    plot.legend->setTextColor(Qt::black);
    // Panels of a page share this X range, and the labels are placed from it, so it is set after
    // rescaling and before the labels.
    plot.xAxis->setRange(page.xMin, page.xMax);
    if (!applyReportXAxisLabels(plot, o, page.line, page.scaled, error))
        return false;
    drawPlotIntoItem(plot, painter, item.rect, page.drawBounds);
    return true;
}

bool drawProfileLegendItem(QPainter& painter, const ReportPage& page, const SectionMapLayoutItem& item,
                           QString* error)
{
    // The options come from the profile, while includeTau comes from the legend item itself. An id
    // that matches no profile leaves the entry list empty, and that list is still passed to
    // drawLegendEntries.
    const SectionMapLayoutItem* profile =
        profileNamed(page, item.options.value(QLatin1String("profileId")).toString());
    QList<ReportLegendEntry> entries;
    if (profile) {
        entries = buildProfileLegendEntries(
            page.profileSeries, profile->options, item.options.value(QLatin1String("includeTau")).toBool(),
            page.context ? page.context->decayAnalysisSettings : ProfileAnalysisSettings{},
            page.context ? page.context->sectionColourTable : LutColourTable{});
    }
    return drawLegendEntries(
        painter, page, item, entries,
        trProfile("Profile legend %1 is too small. Increase its height/width or reduce its font size."), error);
}

}  // namespace ui
