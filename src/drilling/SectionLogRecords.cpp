/*
 * Joins bar pieces into ribbons and writes them to the overlay as flat lists of trace points,
 * vertex indices, colours, ribbons and columns that refer to each other by position. A piece given
 * to appendRibbon extends the pending ribbon, grows the last one written out, or starts a new
 * pending one; flush moves the pending ribbon into the lists. The indices in a piece refer to the
 * overlay's trace, which tracePoint fills. finishHole then counts and measures the ribbons of the
 * hole's column, so it has to come after the hole's last flush.
 */
#include "drilling/SectionLogRecords.h"

#include <cstring>

namespace core::drilling::section {

// Does nothing when no ribbon is pending, so callers may flush at any point. Start positions are
// taken from the list sizes before anything is appended.
void LogRecords::flush()
{
    if (!m_pending.active)
        return;
    m_pending.active = false;
    QList<quint32>& vertices = m_overlay->logVertices;
    LogRibbon ribbon;
    ribbon.first = vertices.size();
    ribbon.count = qsizetype(m_pending.centres.size());
    ribbon.beforeLine = m_overlay->lines.size();
    // Has to run before the ribbon is appended: a column made here takes the current ribbon count
    // as its firstRibbon. With 7 ribbons listed, the column starts at 7, which is where this
    // ribbon lands.
    ribbon.column = column();
    ribbon.inner = m_pending.inner;
    ribbon.outer = m_pending.outer;
    ribbon.colour = m_pending.look.colour;
    ribbon.width = m_pending.look.width;
    ribbon.dashed = m_pending.look.penStyle == Qt::DashLine;
    // Only a ribbon of several colours writes to logColours, one entry per stretch between
    // neighbouring centres, so count - 1 entries. One of a single colour is drawn from
    // ribbon.colour alone.
    if (m_pending.mixed) {
        ribbon.firstColour = m_overlay->logColours.size();
        m_overlay->logColours.append(QList<QColor>::const_iterator(m_pending.colours.data()),
                                     QList<QColor>::const_iterator(m_pending.colours.data() + m_pending.colours.size()));
    }
    vertices.append(QList<quint32>::const_iterator(m_pending.centres.data()),
                    QList<quint32>::const_iterator(m_pending.centres.data() + m_pending.centres.size()));
    m_overlay->logRibbons.append(ribbon);
    m_lastLook = m_pending.look;
    // Growth continues from the bottom end, so the colour kept is that of the last stretch. A
    // ribbon of one centre has no stretch and keeps its look's colour.
    m_lastLook.colour = m_pending.colours.empty() ? m_pending.look.colour : m_pending.colours.back();
}

void LogRecords::finishHole()
{
    const auto measure = [&](qint64 index) {
        LogColumn& column = m_overlay->logColumns[index];
        // The last column runs to the end of the ribbon list, any other up to the next column's
        // first ribbon: with columns starting at 0 and 5, the first holds 5 ribbons.
        column.ribbonCount = m_overlay->logRibbons.size() - column.firstRibbon;
        if (index + 1 < m_overlay->logColumns.size())
            column.ribbonCount = m_overlay->logColumns.at(index + 1).firstRibbon - column.firstRibbon;
        if (m_columnReach.size() <= index)
            m_columnReach.resize(index + 1);
        m_columnReach[index] = measureColumn(column);
    };
    if (m_grownColumn >= 0 && m_grownColumn != m_column)
        measure(m_grownColumn);
    if (m_column >= 0)
        measure(m_column);
    m_grownColumn = -1;
}

// The x and y bounds cover the centres only. How far the sides stand off them goes into
// reach.stations, and half the outlines' pen width into reach.pixels.
OverlayLineReach LogRecords::measureColumn(const LogColumn& column) const
{
    const auto low = [](double value, double& found) { found = value < found ? value : found; };
    const auto high = [](double value, double& found) { found = value > found ? value : found; };
    const LogTracePoint* trace = m_overlay->logTrace.constData();
    const quint32* vertices = m_overlay->logVertices.constData();
    const LogRibbon* ribbons = m_overlay->logRibbons.constData();
    OverlayLineReach reach;
    for (qsizetype r = column.firstRibbon; r < column.firstRibbon + column.ribbonCount; ++r) {
        const LogRibbon& ribbon = ribbons[r];
        if (ribbon.outline) {
            // Taken before the skip below, because an outline that adds no vertices still adds its
            // pen width.
            high(overlayPenWidth(ribbon.width) / 2.0, reach.pixels);
            if (outlinesFills(ribbons, column.firstRibbon, r, vertices))
                continue;
        }
        const quint32* indices = vertices + ribbon.first;
        double steepest = 0.0;
        for (qsizetype i = 0; i < ribbon.count; ++i) {
            const LogTracePoint& p = trace[indices[i]];
            low(p.station, reach.x0);
            high(p.station, reach.x1);
            low(p.elevation, reach.y0);
            high(p.elevation, reach.y1);
            high(std::abs(p.stationsPerMetre), steepest);
        }
        const double offset = std::max(std::abs(ribbon.inner), std::abs(ribbon.outer));
        high(std::abs(offset * steepest), reach.stations);
    }
    reach.any = reach.x0 <= reach.x1 && reach.y0 <= reach.y1;
    return reach;
}

// A false answer only costs measuring the outline's own vertices, so the search may stop early. An
// outline without vertices has nothing to measure and counts as covered.
bool LogRecords::outlinesFills(const LogRibbon* ribbons, qsizetype from, qsizetype r, const quint32* vertices)
{
    const LogRibbon& outline = ribbons[r];
    const double offset = std::max(std::abs(outline.inner), std::abs(outline.outer));
    if (outline.count < 1)
        return true;
    // The fills of its bars are mostly among the few ribbons before it.
    for (qsizetype f = r - 1; f >= std::max(from, r - 16); --f) {
        if (ribbons[f].outline || ribbons[f].count < 1 || vertices[ribbons[f].first] != vertices[outline.first])
            continue;
        qsizetype done = 0;  // the outline's vertices found so far
        // Walks the fills from f on, matching each against the outline's next vertices. For an
        // outline 5 6 7 8 and fills 5 6 7 and 7 8, the first match gives n = 3 and done = 2, since
        // vertex 7 is shared; the second matches the remaining 2, and 2 + 2 reaches the count of
        // 4.
        for (qsizetype g = f; g < r; ++g) {
            const LogRibbon& fill = ribbons[g];
            if (fill.outline || !(offset <= std::max(std::abs(fill.inner), std::abs(fill.outer))))
                break;
            const qsizetype n = std::min(fill.count, outline.count - done);
            if (n < 1 || std::memcmp(vertices + fill.first, vertices + outline.first + done, size_t(n) * 4) != 0)
                break;
            if (done + n == outline.count)
                return true;
            // A fill of one vertex would leave done where it is.
            if (n < 2)
                break;
            done += n - 1;
        }
    }
    return false;
}

// A hole that writes no ribbon of its own gets no column through flush, as when its pieces all
// grow an earlier hole's ribbon.
int LogRecords::column()
{
    if (m_column < 0) {
        m_column = int(m_overlay->logColumns.size());
        LogColumn column;
        column.holeId = m_holeId;
        column.firstRibbon = m_overlay->logRibbons.size();
        m_overlay->logColumns.append(column);
    }
    return m_column;
}

void LogRecords::appendRibbon(const RibbonLook& look, const quint32* centres, qsizetype n, double inner, double outer)
{
    if (m_pending.active) {
        // Mostly the piece starts on the pending ribbon's last trace point, at its sides.
        const bool onLast = n >= 2 && m_pending.centres.size() >= 2 && centres[0] == m_pending.centres.back()
            && sameBytes(inner, m_pending.inner) && sameBytes(outer, m_pending.outer)
            && m_pending.look.sameShape(look);
        if (onLast
            || continuesRibbon(m_pending.look, m_pending.inner, m_pending.outer, m_pending.centres.back(),
                               qsizetype(m_pending.centres.size()), look, inner, outer, centres, n)) {
            // The piece's first centre lies on the ribbon's last one and is left out. Three
            // centres thus add two centres and two colours, which keeps colours one shorter than
            // centres.
            for (qsizetype i = 1; i < n; ++i)
                m_pending.centres.push_back(centres[i]);
            // Until mixed is set all colours equal the first, so comparing with that one is
            // enough.
            if (!m_pending.mixed && !sameColour(m_pending.colours.front(), look.colour))
                m_pending.mixed = true;
            for (qsizetype i = 1; i < n; ++i)
                m_pending.colours.push_back(look.colour);
            return;
        }
        flush();
    } else if (!m_overlay->logRibbons.isEmpty()) {
        // A ribbon already written out, which only a hole whose id repeats can continue.
        LogRibbon& last = m_overlay->logRibbons.last();
        QList<quint32>& vertices = m_overlay->logVertices;
        QList<QColor>& colours = m_overlay->logColours;
        // A ribbon of one colour grows in it; one of several only while its colours are the last.
        const bool colourFits = last.firstColour < 0 ? sameColour(m_lastLook.colour, look.colour)
                                                     : last.firstColour + last.count - 1 == colours.size();
        // Growing in place needs the ribbon's vertices to be the last in the list, so that the new
        // ones follow on directly, and no line appended since, so that beforeLine still holds.
        if (!last.outline && last.beforeLine == m_overlay->lines.size()
            && last.first + last.count == vertices.size()
            && m_overlay->logColumns.at(last.column).holeId == m_holeId && colourFits
            && continuesRibbon(m_lastLook, last.inner, last.outer, vertices.last(), last.count, look, inner, outer,
                               centres, n)) {
            vertices.append(QList<quint32>::const_iterator(centres + 1), QList<quint32>::const_iterator(centres + n));
            if (last.firstColour >= 0)
                colours.insert(colours.size(), n - 1, look.colour);
            last.count += n - 1;
            m_lastLook.colour = look.colour;
            // Lets finishHole recount and measure that column again, since the added vertices can
            // widen its reach.
            m_grownColumn = last.column;
            return;
        }
    }
    m_pending.active = true;
    m_pending.look = look;
    m_pending.inner = inner;
    m_pending.outer = outer;
    m_pending.centres.clear();
    for (qsizetype i = 0; i < n; ++i)
        m_pending.centres.push_back(centres[i]);
    m_pending.colours.clear();
    for (qsizetype i = 1; i < n; ++i)
        m_pending.colours.push_back(look.colour);
    m_pending.mixed = false;
}

// Tries two candidates, the node's kept point and then the newest one; older points are not
// searched. Points before m_holeTrace are refused, so a hole never shares another hole's trace
// points. A null kept skips the first try, and a negative *kept means there is none yet.
quint32 LogRecords::tracePoint(const Centre& c, double station, double slope, qint64* kept)
{
    const LogTracePoint point{station, c.elevation, c.normal.x(), c.normal.y(), slope};
    QList<LogTracePoint>& trace = m_overlay->logTrace;
    const auto same = [&](qint64 i) {
        return i >= m_holeTrace && sameBytes(m_alongs[size_t(i)], c.along) && sameBytes(trace.at(i), point);
    };
    if (kept && *kept >= 0 && same(*kept))
        return quint32(*kept);
    qint64 index = trace.size() - 1;
    if (index < 0 || !same(index)) {
        index = trace.size();
        trace.append(point);
        // m_alongs grows in step with logTrace, because alongOf and placedAt read it by trace
        // index.
        m_alongs.push_back(c.along);
    }
    if (kept)
        *kept = index;
    return quint32(index);
}

}  // namespace core::drilling::section
