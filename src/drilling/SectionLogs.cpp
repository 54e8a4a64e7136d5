#include "drilling/SectionLogs.h"

// A hole's logs laid out beside its trace, and the display ranges and colours of their samples.

namespace core::drilling::section {

// displayValue and normalisedValue, inline where every sample of a log asks for them.
double shownValue(const Channel& channel, double value)
{
    if (!channel.logarithmic)
        return value;
    return value > 0.0 ? std::log10(value) : kNaN;
}
double normalisedShown(const Channel& channel, std::pair<double, double> range,
                       double shown)
{
    const auto [low, high] = range;
    double v = low < high ? (shown - low) / (high - low) : 0.5;
    v = std::clamp(v, 0.0, 1.0);
    return channel.invert ? 1.0 - v : v;
}

// QString's ==, at once for copies of one string: a log's codes mostly share their text.
inline bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// A numeric sample's colour, blue to red, from its normalised value.
void setNumericColour(QColor* colour, double normalised)
{
    colour->setHsvF(float((1.0 - normalised) * 0.67), 0.85f, 0.9f);
}
QColor numericColour(double normalised)
{
    QColor colour;
    setNumericColour(&colour, normalised);
    return colour;
}

void appendHoleLogs(Shared& shared, BarBuilder& bars, CurveBuilder& curves, BorderBuilder& borders, LogNodes& nodes,
                    const Hole& hole, const Configuration& configuration, const SectionFrame& frame,
                    const DisplayRanges& ranges, DrillingOverlay* overlay)
{
    double left = 0.0;
    double right = 0.0;
    double onTrace = 0.0;
    // Bar slots of the hole so far: the slot and its offset.
    QVarLengthArray<std::pair<qsizetype, double>, 8> slotOffsets;
    for (const LogSeries& series : hole.logs) {
        const Channel* found = seriesChannel(configuration, series);
        if (!found || !found->enabled || !found->visible)
            continue;
        const Channel& channel = *found;
        const bool curve = channel.style == ChannelStyle::LeftCurve || channel.style == ChannelStyle::RightCurve;
        const double width = channel.width;
        // The keys are the same for every hole of the build: they are made on the channel's first.
        bool fresh = false;
        BarBuilder::ChannelKeys& keys = bars.channelKeys(&channel, &fresh);
        if (fresh) {
            const QString rangeKey = displayRangeKey(channel);
            if (channel.showBorder)
                keys.borderGroup = borders.borderGroup(channelKey(channel) + QString::number(int(channel.style))
                                                       + QLatin1Char('/') + QString::number(width, 'g', 17));
            if (!curve) {
                QString slotKey = rangeKey;
                if (channel.style == ChannelStyle::LeftColour)
                    slotKey += QStringLiteral("/left");
                else if (channel.style == ChannelStyle::RightColour)
                    slotKey += QStringLiteral("/right");
                else
                    slotKey += QStringLiteral("/trace");
                keys.slot = bars.barSlot(slotKey);
            }
            if (channel.manualRange)
                keys.range = {displayValue(channel, channel.minimum), displayValue(channel, channel.maximum)};
            else if (const auto automatic = ranges.constFind(rangeKey); automatic != ranges.cend())
                keys.range = *automatic;
        }
        if (keys.borderGroup >= 0)
            borders.useBorderGroup(keys.borderGroup, channel.borderColour, channel.borderWidth);
        else
            borders.useBorderGroup(-1, {}, 0.0);

        double slotOffset = 0.0;
        if (!curve) {
            double* used = &onTrace;
            double sign = 1.0;
            double gap = 0.0;
            if (channel.style == ChannelStyle::LeftColour) {
                used = &left;
                sign = -1.0;
                gap = 3.0 + width / 2.0;
            } else if (channel.style == ChannelStyle::RightColour) {
                used = &right;
                gap = 3.0 + width / 2.0;
            }
            const auto existing = std::find_if(slotOffsets.cbegin(), slotOffsets.cend(),
                                               [&](const auto& slot) { return slot.first == keys.slot; });
            if (existing != slotOffsets.cend()) {
                slotOffset = existing->second;
            } else {
                slotOffset = sign * (*used + gap);
                *used += width + 2.0;
                slotOffsets.append({keys.slot, slotOffset});
            }
        }

        const std::pair<double, double> range = keys.range;

        if (curve) {
            // A curve of text codes shows nothing.
            if (channel.numeric)
                appendCurve(curves, nodes, hole, channel, range, series.samples);
            continue;
        }
        // Bars loop apart from curves: a sample then takes the bar branch's tests alone.
        const bool numeric = channel.numeric;
        const double holeDepth = hole.depth;
        QColor colour;
        QString lastText;
        bool haveTextColour = false;
        for (const LogSample& sample : series.samples) {
            double shown = kNaN;
            if (numeric) {
                shown = shownValue(channel, sample.value);
                if (!(sample.from <= holeDepth && std::isfinite(shown)))
                    continue;
            } else if (!(sample.from <= holeDepth && !sample.text.isEmpty())) {
                continue;
            }
            const double from = sample.from;
            const double to = std::min(sample.to, holeDepth);
            // A text code's colour depends on the code alone, and codes come in runs.
            if (numeric) {
                setNumericColour(&colour, normalisedShown(channel, range, shown));
            } else if (!haveTextColour || !sameText(sample.text, lastText)) {
                colour = logSampleColour(channel, range, sample.value, sample.text);
                lastText = sample.text;
                haveTextColour = true;
            }
            if (from == to) {
                const Point3 p = nodes[nodes.at(from)].point;
                const double along = frame.along(p.east, p.north);
                const double cross = frame.crossOffset(plan(p));
                OverlayLine mark;
                mark.points = {{frame.stationAt(along + slotOffset - width / 2.0), p.elevation},
                               {frame.stationAt(along + slotOffset + width / 2.0), p.elevation}};
                mark.colour = colour;
                mark.width = 2.0;
                mark.capStyle = Qt::FlatCap;
                mark.holeId = hole.id;
                mark.penStyle = styleAt(cross, configuration);
                if (mark.penStyle == Qt::DashLine)
                    mark.dashPattern = sliceDashPattern(cross);
                shared.logs().flush();
                overlay->lines.append(std::move(mark));
                continue;
            }
            if (to - from <= 2.0) {
                // One piece, as pieceOf would give it.
                qint32 ends[2];
                ends[0] = nodes.at(from);
                ends[1] = nodes.at(to);
                bars.emitBar(nodes, ends, from, to, slotOffset, width, colour);
                continue;
            }
            const int n = std::max(1, int(std::ceil((to - from) / 2.0)));
            for (int k = 0; k < n; ++k) {
                qint32 ends[2];
                const Segment s = pieceOf(nodes, from, to, k, n, ends);
                bars.emitBar(nodes, ends, s.depth0, s.depth1, slotOffset, width, colour);
            }
        }
    }
    borders.useBorderGroup(-1, {}, 0.0);
    shared.logs().flush();
    borders.writeOutlines();
}

}  // namespace core::drilling::section

namespace core::drilling {

QString displayRangeKey(const Channel& channel)
{
    return channelKey(channel) + (channel.logarithmic ? QStringLiteral("\nlog") : QStringLiteral("\nlinear"));
}

double displayValue(const Channel& channel, double value)
{
    return section::shownValue(channel, value);
}

double normalisedValue(const Channel& channel, std::pair<double, double> range, double value)
{
    return section::normalisedShown(channel, range, section::shownValue(channel, value));
}

// The lowest and highest finite shown value of the samples from first, whose own is finite, to
// end.
template <typename Shown>
std::pair<double, double> rangeFrom(const LogSample* first, const LogSample* end, Shown&& shown)
{
    double low = shown(*first);
    double high = low;
    for (const LogSample* sample = first + 1; sample != end; ++sample) {
        const double v = shown(*sample);
        if (!std::isfinite(v))
            continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return {low, high};
}

DisplayRanges computeDisplayRanges(const QList<Hole>& holes, const Configuration& configuration)
{
    DisplayRanges ranges;
    std::vector<std::pair<const Channel*, QString>> keys;
    for (const Hole& hole : holes) {
        for (const LogSeries& series : hole.logs) {
            const Channel* channel = seriesChannel(configuration, series);
            if (!channel || !channel->numeric || !channel->enabled || !channel->visible)
                continue;
            // The series' own range first, then one lookup: min and max keep the first of equal
            // values in either order of folding. The scale is asked once a series, and the
            // samples are read from the first shown one on without a test of whether any is.
            const LogSample* sample = series.samples.constData();
            const LogSample* const end = sample + series.samples.size();
            double low = 0.0;
            double high = 0.0;
            if (channel->logarithmic) {
                for (; sample != end && !std::isfinite(section::shownValue(*channel, sample->value)); ++sample) {}
                if (sample == end)
                    continue;
                const auto shown = [&](const LogSample& s) { return section::shownValue(*channel, s.value); };
                std::tie(low, high) = rangeFrom(sample, end, shown);
            } else {
                for (; sample != end && !std::isfinite(sample->value); ++sample) {}
                if (sample == end)
                    continue;
                std::tie(low, high) = rangeFrom(sample, end, [](const LogSample& s) { return s.value; });
            }
            // A few channels serve every hole: each one's key is formed once.
            auto known = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == channel; });
            if (known == keys.end())
                known = keys.insert(keys.end(), {channel, displayRangeKey(*channel)});
            const QString& key = known->second;
            const auto found = ranges.find(key);
            if (found == ranges.end()) {
                ranges.insert(key, {low, high});
            } else {
                found->first = std::min(found->first, low);
                found->second = std::max(found->second, high);
            }
        }
    }
    return ranges;
}

QColor logSampleColour(const Channel& channel, std::pair<double, double> range, double value, const QString& text)
{
    if (channel.numeric)
        return section::numericColour(normalisedValue(channel, range, value));
    quint32 hash = 2166136261u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    double hue = double(hash % 360u) / 360.0;
    if (channel.invert)
        hue = 1.0 - hue;
    return QColor::fromHsvF(float(hue), 0.65f, 0.85f);
}

}  // namespace core::drilling
