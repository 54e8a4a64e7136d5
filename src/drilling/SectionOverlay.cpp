/*
 * Builds a section overlay hole by hole and, given a reuse object, copies the records of unchanged
 * holes from the last build. SectionHoleBuilder samples a hole, tests it against the filter and
 * the search window, then writes trace, collar, ticks, labels and logs into one overlay. The reuse
 * state keeps that overlay with a Share per hole, the ranges its records take up in the overlay's
 * lists. Copied log records hold indices into other lists, so these are shifted to their new
 * places. Line measurements run parallel to the overlay's lines and are brought up to date after
 * each hole.
 */
#include "drilling/SectionLogs.h"
#include "drilling/SectionTrace.h"

#include <QMap>
#include <QSet>

namespace core::drilling {

namespace {

// Bits rather than ==: a NaN matches one of the same bits, so a hole holding it can still count as
// unchanged, while 0.0 and -0.0 differ and merely cause a rebuild.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Lists that share storage match without a byte being read. Otherwise raw bytes decide, so T must
// hold plain values: a pointer in it would be compared by address, not by content.
template<typename T>
bool sameBytes(const QList<T>& a, const QList<T>& b)
{
    return a.size() == b.size()
        && (a.constData() == b.constData() || std::memcmp(a.constData(), b.constData(), a.size() * sizeof(T)) == 0);
}

// Covers every field of SectionFrame. A field added there has to be added here too, or records
// projected through a different frame would be taken over.
bool sameFrame(const SectionFrame& a, const SectionFrame& b)
{
    return sameBits(a.originEast, b.originEast) && sameBits(a.originNorth, b.originNorth) && sameBits(a.ux, b.ux)
        && sameBits(a.uy, b.uy) && sameBits(a.startAlong, b.startAlong) && sameBits(a.endAlong, b.endAlong)
        && sameBytes(a.stationTable, b.stationTable) && sameBytes(a.offsetTable, b.offsetTable);
}

bool sameLogs(const QList<LogSeries>& a, const QList<LogSeries>& b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const LogSeries& x = a.at(i);
        const LogSeries& y = b.at(i);
        if (x.sourceIndex != y.sourceIndex || x.channelIndex != y.channelIndex || x.samples.size() != y.samples.size())
            return false;
        if (x.samples.constData() == y.samples.constData())
            continue;
        // Field by field, not through sameBytes: text is a string object, whose bytes hold a
        // pointer rather than the characters.
        for (qsizetype k = 0; k < x.samples.size(); ++k) {
            const LogSample& p = x.samples.at(k);
            const LogSample& q = y.samples.at(k);
            if (!sameBits(p.from, q.from) || !sameBits(p.to, q.to) || !sameBits(p.value, q.value) || p.text != q.text)
                return false;
        }
    }
    return true;
}

// Everything of a hole the builder reads, compared to the bit.
bool sameHole(const Hole& a, const Hole& b)
{
    // The chain stops at the first difference, so surveys and logs are read only when the id and
    // the plain numbers match. A hole field the builder starts to read must join it, or edits to
    // that field would leave old records in place.
    return a.id == b.id && sameBits(a.east, b.east) && sameBits(a.north, b.north) && sameBits(a.rl, b.rl)
        && sameBits(a.fileRl, b.fileRl) && sameBits(a.depth, b.depth) && sameBits(a.azimuth, b.azimuth)
        && sameBits(a.dip, b.dip) && a.designed == b.designed && sameBytes(a.surveys, b.surveys)
        && sameLogs(a.logs, b.logs);
}

}  // namespace

// What the last completed build leaves for the next. The shares hold positions in this very
// overlay, so the two are replaced together.
struct SectionOverlayReuse::State {
    // Where one hole's records lie in an overlay, and the hole they were made from.
    struct Share {
        // A copy to compare the next build's hole with. Its lists share storage with the caller's
        // until one side changes, which lets the pointer tests above succeed.
        Hole hole;
        // False in the default Share that a lookup of an unknown id returns, so a new hole is
        // built.
        bool known = false;
        // Each pair is a start and a count in one overlay list. The collar pair serves holeIds as
        // well, as placeCollar appends to both together.
        qsizetype lines = 0, lineCount = 0;
        qsizetype labels = 0, labelCount = 0;
        qsizetype collars = 0, collarCount = 0;
        qsizetype designed = 0, designedCount = 0;
        qsizetype crossings = 0, crossingCount = 0;
        qsizetype trace = 0, traceCount = 0;
        qsizetype vertices = 0, vertexCount = 0;
        qsizetype ribbons = 0, ribbonCount = 0;
        qsizetype columns = 0, columnCount = 0;
        qsizetype colours = 0, colourCount = 0;

        static Share at(const DrillingOverlay& overlay, const Hole& hole)
        {
            Share share;
            share.hole = hole;
            share.known = true;
            share.lines = overlay.lines.size();
            share.labels = overlay.labels.size();
            share.collars = overlay.collars.size();
            share.designed = overlay.designedHoleIds.size();
            share.crossings = overlay.crossings.size();
            share.trace = overlay.logTrace.size();
            share.vertices = overlay.logVertices.size();
            share.ribbons = overlay.logRibbons.size();
            share.columns = overlay.logColumns.size();
            share.colours = overlay.logColours.size();
            return share;
        }
        // Called once the hole's records are complete; the growth since at() gives the counts.
        // Lines grown from 40 to 52 give lineCount 12, and a hole that wrote nothing gets zeros.
        void finish(const DrillingOverlay& overlay)
        {
            lineCount = overlay.lines.size() - lines;
            labelCount = overlay.labels.size() - labels;
            collarCount = overlay.collars.size() - collars;
            designedCount = overlay.designedHoleIds.size() - designed;
            crossingCount = overlay.crossings.size() - crossings;
            traceCount = overlay.logTrace.size() - trace;
            vertexCount = overlay.logVertices.size() - vertices;
            ribbonCount = overlay.logRibbons.size() - ribbons;
            columnCount = overlay.logColumns.size() - columns;
            colourCount = overlay.logColours.size() - colours;
        }

        // This share's log records from before appended to overlay, their indices moved to
        // where they now lie.
        void appendLogs(const DrillingOverlay& before, DrillingOverlay* overlay, qsizetype lineBase) const
        {
            // The shifts are taken before anything is appended, as each is the list's present size
            // less the old start. Records can also move towards the front: from start 100 to 60
            // the unsigned shift is 2^32 - 40, and adding it to 105 in 32 bits wraps round to 65.
            const quint32 traceShift = quint32(overlay->logTrace.size() - trace);
            const qsizetype vertexShift = overlay->logVertices.size() - vertices;
            const qsizetype ribbonShift = overlay->logRibbons.size() - ribbons;
            const int columnShift = int(overlay->logColumns.size() - columns);
            const qsizetype colourShift = overlay->logColours.size() - colours;
            overlay->logTrace.append(before.logTrace.sliced(trace, traceCount));
            overlay->logColours.append(before.logColours.sliced(colours, colourCount));
            // No exact reserve: hole after hole it would copy the whole list each time.
            for (qsizetype i = vertices; i < vertices + vertexCount; ++i)
                overlay->logVertices.append(before.logVertices.at(i) + traceShift);
            for (qsizetype i = ribbons; i < ribbons + ribbonCount; ++i) {
                LogRibbon ribbon = before.logRibbons.at(i);
                ribbon.first += vertexShift;
                // A negative firstColour is no index into logColours and stays as it is; shifted,
                // it could turn into one.
                if (ribbon.firstColour >= 0)
                    ribbon.firstColour += colourShift;
                // lineBase is where the hole's lines will start in the new overlay. With lines at
                // 40 and lineBase at 25, a beforeLine of 43 becomes 28.
                ribbon.beforeLine += lineBase - lines;
                ribbon.column += columnShift;
                overlay->logRibbons.append(ribbon);
            }
            for (qsizetype i = columns; i < columns + columnCount; ++i) {
                LogColumn column = before.logColumns.at(i);
                column.firstRibbon += ribbonShift;
                overlay->logColumns.append(column);
            }
        }
    };

    bool valid = false;
    Configuration configuration;
    SectionFrame frame;
    DisplayRanges ranges;
    DrillingOverlay overlay;
    QHash<QString, Share> shares;

    void clear()
    {
        valid = false;
        overlay = {};
        shares.clear();
    }
};

SectionOverlayReuse::SectionOverlayReuse() : m_state(new State) {}

SectionOverlayReuse::~SectionOverlayReuse()
{
    delete m_state;
}

void SectionOverlayReuse::clear()
{
    m_state->clear();
    m_reused = 0;
}

namespace {

using namespace section;

// Where a hole's collar lies across the line, for the suffix of its labels.
struct CollarPlace {
    double offset = 0.0;
    QString suffix;
};

// Builds holes' records into an overlay: one builder a part, sharing the records they write and
// the cut tests, and each hole's trace samples in lists kept from hole to hole.
class SectionHoleBuilder {
public:
    // The arguments are held by reference, so holes, configuration, frame, ranges and overlay must
    // outlive the builder's last call.
    SectionHoleBuilder(const QList<Hole>& holes, const Configuration& configuration, const SectionFrame& frame,
                       const DisplayRanges& ranges, DrillingOverlay& overlay)
        : holes_(holes), configuration_(configuration), frame_(frame), ranges_(ranges), overlay_(overlay),
          shared_(configuration, frame, &overlay), traces_(shared_), borders_(shared_), bars_(shared_, borders_),
          curves_(shared_, configuration.colour), nodeCursor_(frame), nodes_(frame)
    {
    }

    Shared& shared() { return shared_; }
    QList<OverlayLineReach>& lineReach() { return lineReach_; }
    void holeDone() { ++holesSeen_; }

    // sampleHole decides first and writes nothing to the overlay, so a refused hole leaves no
    // records. It also fills depths_ and positions_, which drawTrace reads, and so has to run
    // before it.
    void buildHole(const Hole& hole)
    {
        Point3 collar;
        if (!sampleHole(hole, &collar))
            return;
        drawTrace(hole);
        const CollarPlace place = placeCollar(hole, collar);
        if (configuration_.showDepths) {
            drawDepthTicks(hole);
            labelHoleEnd(hole, place);
        }
        if (configuration_.showLogs) {
            // holesSeen_ excludes the hole at hand, so the second number includes it: at the third
            // of 10 holes these are 2 and 8.
            shared_.logs().roomAhead(holesSeen_, holes_.size() - holesSeen_);
            // Nodes are looked up by depth alone, so those of the previous hole must go, or these
            // logs would follow that hole's trace.
            nodes_.start(hole);
            appendHoleLogs(shared_, bars_, curves_, borders_, nodes_, hole, configuration_, frame_, ranges_, &overlay_);
        }
        shared_.logs().flush();
        shared_.writeTail();
        shared_.logs().finishHole();
    }

    // Each hole's lines are measured for views as soon as they are written, while they are warm.
    // Only a hole whose id repeats can have grown the line before its own.
    void measureNewLines(const Hole& hole)
    {
        qsizetype first = lineReach_.size();
        if (first > 0 && first <= overlay_.lines.size() && overlay_.lines.at(first - 1).holeId == hole.id)
            --first;
        lineReach_.resize(first);
        for (qsizetype i = first; i < overlay_.lines.size(); ++i)
            lineReach_.append(measureOverlayLine(overlay_.lines.at(i)));
    }

    void keepReach()
    {
        overlay_.reach = overlayReach(overlay_.lines, overlay_.labels, std::move(lineReach_));
        // The log lists go in beside the column reaches, so that the next build can ask
        // holdsForLogs whether those reaches belong to its previous overlay.
        overlay_.reach.logTrace = overlay_.logTrace;
        overlay_.reach.logVertices = overlay_.logVertices;
        overlay_.reach.logRibbons = overlay_.logRibbons;
        overlay_.reach.logColumns = overlay_.logColumns;
        overlay_.reach.columnReach = std::move(shared_.logs().columnReach());
        // One entry per log column, as the next build slices these by a share's column range.
        overlay_.reach.columnReach.resize(overlay_.logColumns.size());
    }

private:
    // Samples the trace of a hole the filter and the search take; false for any other hole.
    bool sampleHole(const Hole& hole, Point3* collar)
    {
        if (!holePassesFilter(hole, configuration_) || !std::isfinite(hole.rl) || !std::isfinite(hole.depth)
            || hole.depth < 0.0)
            return false;
        const TracePoint top = positionAtDepth(hole, 0.0);
        *collar = Point3{top.east, top.north, top.elevation};
        const bool collarInWindow = frame_.inWindow(plan(*collar), configuration_);
        if (configuration_.searchMode == SectionSearchMode::CollarInWindow && !collarInWindow)
            return false;
        sampleTrace(hole, top, &breaks_, &depths_, &positions_);
        // A collar in the window already settles it; otherwise the sampled trace must enter the
        // slice. This test needs positions_, so it comes after sampleTrace.
        if (configuration_.searchMode == SectionSearchMode::TraceIntersectsWindow && !collarInWindow
            && !traceEntersSlice(positions_, frame_, configuration_))
            return false;
        return true;
    }

    void drawTrace(const Hole& hole)
    {
        // No reserve here: it copies every line so far, while growing moves them by reallocation.
        shared_.setHole(hole.id);
        curves_.startHole();
        borders_.useBorderGroup(-1, {}, 0.0);
        shared_.setCrossingMarks(true);
        traces_.emitTrace(depths_, positions_, configuration_.colour);
        shared_.setCrossingMarks(false);
        shared_.writeTail();
    }

    CollarPlace placeCollar(const Hole& hole, const Point3& collar)
    {
        const double collarAlong = frame_.along(collar.east, collar.north);
        const QPointF collarPoint(nodeCursor_.stationNear(collarAlong), collar.elevation);
        // One id for each collar, in the same order: a share slices both lists by its collar
        // range.
        overlay_.collars.append(collarPoint);
        overlay_.holeIds.append(hole.id);
        if (hole.designed)
            overlay_.designedHoleIds.append(hole.id);
        CollarPlace place;
        place.offset = nodeCursor_.crossOffsetAt(collar.east, collar.north, collarAlong);
        place.suffix = suffixOfOffset(frame_, place.offset);
        if (configuration_.showSectionLabels) {
            OverlayLabel& label = overlay_.labels.emplaceBack();
            label.x = collarPoint.x();
            label.y = collarPoint.y();
            label.text = hole.id + place.suffix;
            label.angle = configuration_.sectionLabelAngle;
        }
        return place;
    }

    void drawDepthTicks(const Hole& hole)
    {
        const double spacing = configuration_.depthTickSpacing;
        // The end itself gets no tick: spacing 25 in a hole of 100 gives 25, 50 and 75. Depths
        // come from a product, not a running sum, so rounding does not build up. The spacing must
        // be positive for the loop to end.
        for (int k = 1; spacing * k < hole.depth; ++k) {
            // Every hole's ticks lie at the same depths: their texts are formed once.
            if (tickTexts_.size() < k)
                tickTexts_.append(QString::number(spacing * k, 'g', 12));
            const double m = spacing * k;
            const Point3 p = at(hole, m);
            const double along = frame_.along(p.east, p.north);
            const QPointF point(nodeCursor_.stationNear(along), p.elevation);
            const double cross = nodeCursor_.crossOffsetAt(p.east, p.north, along);
            // Made in place rather than moved in and dropped.
            OverlayLine& tick = overlay_.lines.emplaceBack();
            tick.points = {point, point};
            tick.pixelOffsets = tickOffsets_;
            tick.colour = configuration_.colour;
            tick.width = 1.0;
            tick.holeId = hole.id;
            tick.penStyle = styleAt(cross, configuration_);
            if (tick.penStyle == Qt::DashLine)
                tick.dashPattern = sliceDashPattern(cross);
            OverlayLabel& label = overlay_.labels.emplaceBack();
            label.x = point.x();
            label.y = point.y();
            label.text = tickTexts_.at(k - 1);
            label.anchor = 1;
        }
    }

    void labelHoleEnd(const Hole& hole, const CollarPlace& collar)
    {
        const Point3 end = at(hole, hole.depth);
        // Holes mostly share their depth.
        if (!sameBits(endDepth_, hole.depth)) {
            endDepth_ = hole.depth;
            endText_ = QString::number(hole.depth, 'f', 1) + QLatin1StringView(" m");
        }
        QString text = endText_;
        const double endAlong = frame_.along(end.east, end.north);
        const double endOffset = nodeCursor_.crossOffsetAt(end.east, end.north, endAlong);
        // The end names its offset only where its suffix differs from the collar's: with " (25 m
        // NE)" at the collar and " (40 m NE)" at the end, a depth of 120 reads "120.0 m (40 m
        // NE)". An empty end suffix adds nothing.
        if (!sameSuffix(endOffset, collar.offset)) {
            const QString endSuffix = suffixOfOffset(frame_, endOffset);
            if (endSuffix != collar.suffix)
                text += endSuffix;
        }
        OverlayLabel& label = overlay_.labels.emplaceBack();
        label.x = nodeCursor_.stationNear(endAlong);
        label.y = end.elevation;
        label.text = std::move(text);
        label.anchor = 2;
    }

    const QList<Hole>& holes_;
    const Configuration& configuration_;
    const SectionFrame& frame_;
    const DisplayRanges& ranges_;
    DrillingOverlay& overlay_;
    // Members are constructed in the order declared: shared_ has to come before the four builders
    // that refer to it, and borders_ before bars_.
    Shared shared_;
    TraceBuilder traces_;
    BorderBuilder borders_;
    BarBuilder bars_;
    CurveBuilder curves_;
    FrameCursor nodeCursor_;
    LogNodes nodes_;
    QList<double> breaks_;
    QList<double> depths_;
    std::vector<TracePoint> positions_;
    QStringList tickTexts_;  // of the ticks at depths spacing, 2 spacing, ...
    const QList<double> tickOffsets_{-3.0, 3.0};  // shared by every tick
    double endDepth_ = kNaN;
    QString endText_;  // of the last end depth
    qsizetype holesSeen_ = 0;  // before the hole being built
    QList<OverlayLineReach> lineReach_;
};

}  // namespace

DrillingOverlay buildSectionOverlay(const QList<Hole>& holes, const Configuration& configuration,
                                    const core::Line& line, QString* error, SectionOverlayReuse* reuse)
{
    using namespace section;
    if (error)
        error->clear();
    if (reuse)
        reuse->m_reused = 0;
    DrillingOverlay overlay;
    overlay.colour = configuration.colour;
    overlay.markerSize = configuration.markerSize;
    // The early returns leave the kept state alone: a later full build compares it with its own
    // inputs and may still use it.
    if (!configuration.showSection)
        return overlay;
    SectionFrame frame;
    if (!configuration.validate(error) || !buildSectionFrame(line, &frame, error))
        return overlay;
    // Ranges span all holes, so one hole's new extreme value can change how other holes' logs are
    // drawn; that is why they are compared before reuse.
    const DisplayRanges ranges = configuration.showLogs ? computeDisplayRanges(holes, configuration) : DisplayRanges();
    SectionHoleBuilder builder(holes, configuration, frame, ranges, overlay);

    // Holes are taken over only when no id repeats: a hole's records then never join those of
    // the hole before it, so each hole's share of the overlay stands on its own.
    SectionOverlayReuse::State* kept = reuse ? reuse->m_state : nullptr;
    // After a mismatch the reuse path can still run: with no shares each hole is built, and the
    // result is kept for the next build.
    if (kept && !(kept->valid && kept->configuration == configuration && sameFrame(kept->frame, frame)
                  && kept->ranges == ranges))
        kept->clear();
    QSet<QString> ids;
    if (kept) {
        ids.reserve(holes.size());
        for (const Hole& hole : holes)
            ids.insert(hole.id);
        // A set smaller than the list means a repeated id: A, B, B gives 2 ids for 3 holes. The
        // plain path below then builds everything.
        if (ids.size() != holes.size()) {
            kept->clear();
            kept = nullptr;
        }
    }
    if (!kept) {
        for (const Hole& hole : holes) {
            builder.buildHole(hole);
            builder.measureNewLines(hole);
            builder.holeDone();
        }
        builder.shared().logs().trimRoom();
        builder.keepReach();
        return overlay;
    }

    const DrillingOverlay previous = std::move(kept->overlay);
    using HoleShare = SectionOverlayReuse::State::Share;
    const QHash<QString, HoleShare> shares = std::move(kept->shares);
    QHash<QString, HoleShare> built;
    built.reserve(holes.size());
    // If these checks fail, records are still taken over; the lines are measured again and
    // adoptLogs gets an empty span.
    const bool previousReach = previous.reach.holdsFor(previous.lines, previous.labels);
    const bool previousLogReach = previous.reach.holdsForLogs(previous.logTrace, previous.logVertices,
                                                              previous.logRibbons, previous.logColumns);
    for (const Hole& hole : holes) {
        const HoleShare before = shares.value(hole.id);
        HoleShare share = HoleShare::at(overlay, hole);
        // A hole that was refused last time also passes here if unchanged, with ranges of zero
        // length, and counts as reused.
        if (before.known && sameHole(before.hole, hole)) {
            // The logs go before the lines: overlay.lines.size() is still where the hole's first
            // line will lie, the base beforeLine is shifted to. Taken after the lines, it would be
            // too large by lineCount.
            before.appendLogs(previous, &overlay, overlay.lines.size());
            builder.shared().logs().adoptLogs(previousLogReach ? std::span<const OverlayLineReach>(
                                  previous.reach.columnReach.constData() + before.columns, size_t(before.columnCount))
                                               : std::span<const OverlayLineReach>());
            overlay.lines.append(previous.lines.sliced(before.lines, before.lineCount));
            overlay.labels.append(previous.labels.sliced(before.labels, before.labelCount));
            overlay.collars.append(previous.collars.sliced(before.collars, before.collarCount));
            overlay.holeIds.append(previous.holeIds.sliced(before.collars, before.collarCount));
            overlay.designedHoleIds.append(previous.designedHoleIds.sliced(before.designed, before.designedCount));
            overlay.crossings.append(previous.crossings.sliced(before.crossings, before.crossingCount));
            if (previousReach)
                builder.lineReach().append(previous.reach.lineReach.sliced(before.lines, before.lineCount));
            else
                builder.measureNewLines(hole);
            ++reuse->m_reused;
        } else {
            builder.buildHole(hole);
            builder.measureNewLines(hole);
        }
        share.finish(overlay);
        built.insert(hole.id, share);
        builder.holeDone();
    }
    builder.shared().logs().trimRoom();
    builder.keepReach();
    kept->valid = true;
    kept->configuration = configuration;
    // Moved only now, as the builder refers to frame and its last call is behind.
    kept->frame = std::move(frame);
    kept->ranges = ranges;
    kept->overlay = overlay;
    kept->shares = std::move(built);
    return overlay;
}

}  // namespace core::drilling
