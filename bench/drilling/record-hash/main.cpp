// drilling-record-hash: one line per overlay, with SHA-256 prefixes of its records.
//   points  every line's points, offsets and frames, the collars, log trace and log vertices;
//   full    that and the lines' looks, labels, collars' ids, crossings, ribbons, columns, stretch
//           colours and the reach the build measured;
//   reuse   a build after one hole moved, reusing the build before it, gives the full hash of a
//           fresh build (1) or not (0).
// The overlays are the benchmarks' plan and section cases and section variants of them: every
// channel style, borders, scales, ranges, slice widths, search modes, labels, gaps, short and
// designed holes. Run it before and after a change of the builders on one machine: the maths
// library's last bits may differ between machines.

#include "drilling/DrillingOverlay.h"
#include "drilling/PlanOverlay.h"
#include "drilling/SectionOverlay.h"

#include "OverlayCases.h"

#include <QCryptographicHash>

#include <cstdio>
#include <limits>

using namespace core::drilling;

namespace {

class Hash {
public:
    // Each value's bytes in turn.
    template<typename... T>
    void raw(const T&... values)
    {
        (m_hash.addData(QByteArrayView(reinterpret_cast<const char*>(&values), sizeof(T))), ...);
    }
    void bytes(const QByteArray& b) { m_hash.addData(b); }
    void text(const QString& s)
    {
        m_hash.addData(s.toUtf8());
        raw(s.size());
    }
    void colour(const QColor& c)
    {
        raw(c.rgba64());
        raw(int(c.spec()));
    }
    void numbers(const QList<double>& list)
    {
        raw(list.size());
        for (const double d : list)
            raw(d);
    }
    // Field by field: the padding of a record with a bool holds no value.
    void reach(const OverlayLineReach& r)
    {
        for (const double d : {r.x0, r.y0, r.x1, r.y1, r.pixels, r.stations})
            raw(d);
        raw(r.any);
    }
    QByteArray result() const { return m_hash.result().toHex().left(16); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

QByteArray pointsHash(const DrillingOverlay& o)
{
    Hash h;
    for (const OverlayLine& line : o.lines) {
        h.raw(line.points.size());
        for (const QPointF& p : line.points) {
            h.raw(p.x(), p.y());
        }
        h.numbers(line.pixelOffsets);
        h.raw(line.pixelOffset);
        h.raw(line.frames.size());
        for (const OverlayVertexFrame& f : line.frames)
            h.raw(f);
    }
    for (const QPointF& p : o.collars) {
        h.raw(p.x(), p.y());
    }
    for (const LogTracePoint& p : o.logTrace)
        h.raw(p);
    for (const quint32 v : o.logVertices)
        h.raw(v);
    return h.result();
}

QByteArray fullHash(const DrillingOverlay& o)
{
    Hash h;
    h.bytes(pointsHash(o));
    for (const OverlayLine& line : o.lines) {
        h.colour(line.colour);
        h.raw(line.width, line.penStyle);
        h.text(line.holeId);
        h.raw(line.capStyle, line.filled);
        h.numbers(line.dashPattern);
    }
    for (const OverlayLabel& label : o.labels) {
        h.raw(label.x, label.y);
        h.text(label.text);
        h.raw(label.angle, label.compassAngle, label.anchor);
    }
    h.colour(o.colour);
    h.raw(o.markerSize);
    for (const QString& id : o.holeIds)
        h.text(id);
    for (const QString& id : o.designedHoleIds)
        h.text(id);
    h.text(o.highlightedHoleId);
    for (const OverlayCrossing& c : o.crossings) {
        h.raw(c.position.x(), c.position.y());
        h.text(c.holeId);
    }
    for (const LogRibbon& r : o.logRibbons) {
        h.raw(r.first, r.count, r.beforeLine, r.firstColour, r.column, r.inner, r.outer);
        h.colour(r.colour);
        h.raw(r.width, r.outline, r.dashed);
    }
    for (const LogColumn& c : o.logColumns) {
        h.text(c.holeId);
        h.raw(c.firstRibbon, c.ribbonCount);
    }
    for (const QColor& c : o.logColours)
        h.colour(c);
    h.raw(reachHolds(o.reach, o));
    for (const auto* list : {&o.reach.lineReach, &o.reach.lineRuns, &o.reach.labelRuns, &o.reach.columnReach})
        for (const OverlayLineReach& r : *list)
            h.reach(r);
    return h.result();
}

void print(const char* name, const DrillingOverlay& o, const char* more = "")
{
    std::printf("%-12s lines=%lld ribbons=%lld points=%s full=%s%s\n", name, static_cast<long long>(o.lines.size()),
                static_cast<long long>(o.logRibbons.size()), pointsHash(o).constData(), fullHash(o).constData(),
                more);
}

// Variant v of the section case: channel styles in turn (the text channel a colour bar of some
// side), borders, logarithms, inversion, widths and ranges, and one switch or hole change each.
void vary(drilling_bench::SectionCase& sc, int v)
{
    const ChannelStyle styles[] = {ChannelStyle::Colour, ChannelStyle::LeftCurve, ChannelStyle::RightCurve,
                                   ChannelStyle::LeftColour, ChannelStyle::RightColour};
    const ChannelStyle bars[] = {ChannelStyle::Colour, ChannelStyle::LeftColour, ChannelStyle::RightColour};
    Configuration& configuration = sc.configuration;
    QList<Channel>& channels = configuration.sources[1].channels;
    for (int c = 0; c < 3; ++c) {
        Channel& channel = channels[c];
        channel.style = c == 1 ? bars[v % 3] : styles[(v + c * 2) % 5];
        channel.showBorder = (v / 5 + c) % 2 == 0;
        channel.logarithmic = c != 1 && v % 3 == 1;
        channel.invert = v % 4 == 2;
        channel.width = 4.0 + v % 5;
        channel.borderWidth = 0.5 + v % 3;
        if (v % 6 == 5) {
            channel.manualRange = true;
            channel.minimum = 1.2;
            channel.maximum = 1.8;
        }
    }
    switch (v) {
    case 7: configuration.showLogs = false; break;
    case 8: configuration.showDepths = false; break;
    case 9: configuration.showSectionLabels = false; break;
    case 10:
        configuration.foreground = 25.0;
        configuration.background = 35.0;
        break;
    case 11: configuration.searchMode = SectionSearchMode::CollarInWindow; break;
    case 12: configuration.depthTickSpacing = 7.0; break;
    case 13: configuration.sectionLabelAngle = 30.0; break;
    case 14: configuration.endMargin = 50.0; break;
    case 15: channels[1].visible = false; break;
    case 16: channels[0].enabled = false; break;
    default: break;
    }
    for (int i = 0; i < sc.holes.size(); ++i) {
        Hole& hole = sc.holes[i];
        if (v % 2 == 1 && i % 11 == 3)
            hole.designed = true;
        if (v < 17)
            continue;
        // Values not shown, short and shifted samples, codes missing.
        for (LogSeries& series : hole.logs) {
            for (int k = 0; k < series.samples.size(); ++k) {
                LogSample& sample = series.samples[k];
                if ((k + i + v) % 13 == 0)
                    sample.value = std::numeric_limits<double>::quiet_NaN();
                if ((k + v) % 17 == 0)
                    sample.to = sample.from + 0.4;
                if ((k * 3 + i) % 29 == 0)
                    sample.text.clear();
                if (v >= 20 && k % 50 == 0) {
                    sample.from += 0.3;
                    sample.to += 0.9;
                }
            }
        }
        if (v >= 22 && i % 5 == 0)
            hole.depth = 150.0;
        if (v == 23 && i % 9 == 0)
            hole.surveys = drilling_bench::curvingStations(2, 100.0, (i * 11) % 360);
    }
}

}  // namespace

int main()
{
    Configuration plan;
    plan.showPlanTraces = true;
    print("plan", buildPlanOverlay(drilling_bench::planHoles(), plan));
    const drilling_bench::SectionCase base = drilling_bench::sectionCase();
    print("section", buildSectionOverlay(base.holes, base.configuration, base.line));
    int failed = 0;
    for (int v = 0; v < 24; ++v) {
        drilling_bench::SectionCase sc = drilling_bench::sectionCase();
        vary(sc, v);
        QString error;
        const DrillingOverlay overlay = buildSectionOverlay(sc.holes, sc.configuration, sc.line, &error);
        SectionOverlayReuse reuse;
        buildSectionOverlay(sc.holes, sc.configuration, sc.line, nullptr, &reuse);
        sc.holes[v * 7].east += 13.0;
        const DrillingOverlay reused = buildSectionOverlay(sc.holes, sc.configuration, sc.line, nullptr, &reuse);
        const DrillingOverlay fresh = buildSectionOverlay(sc.holes, sc.configuration, sc.line);
        const bool same = fullHash(reused) == fullHash(fresh);
        char name[16];
        std::snprintf(name, sizeof name, "section-%d", v);
        print(name, overlay, same ? " reuse=1" : " reuse=0");
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", name, qPrintable(error));
            ++failed;
        }
        failed += same ? 0 : 1;
    }
    return failed == 0 ? 0 : 1;
}
