/*
 * Gathers drawn pieces into the overlay's lines and records where the hole crosses the section. A
 * piece in the look of the line last written goes through joinLast into a tail buffer; other
 * pieces reach appendOrStartLine, which extends the last line or begins a new one. While a tail is
 * open, the line's own list lacks the gathered points, so writeTail has to run before the lines
 * are read, added to or m_joinable is moved on.
 */
#include "drilling/SectionShared.h"

// What the builders of a section build share: the line being joined and crossing marks.

namespace core::drilling::section {

void Shared::setHole(const QString& id)
{
    // Comes before the index is reset, as writeTail uses that index to find the line that takes
    // the points.
    writeTail();
    // A hole whose id repeats may go on with the line of the hole before it.
    if (id != m_holeId)
        m_joinable.index = -1;
    m_holeId = id;
    m_logs.setHole(id);
}

OverlayLine Shared::lineOf(const PieceLook& look) const
{
    OverlayLine line;
    line.colour = look.part->colour;
    line.width = look.part->width;
    line.penStyle = look.penStyle;
    line.dashPattern = look.dashPattern();
    line.holeId = m_holeId;
    line.capStyle = look.part->capStyle;
    line.filled = look.part->filled;
    return line;
}

void Shared::writeTail()
{
    // No room means no tail is open, so repeated calls do nothing.
    if (m_tailRoom == 0)
        return;
    // Points are written through m_tail without the buffer's size following. With 3 points at the
    // start and 5 gathered, the size becomes 8 here.
    m_tailBuffer.size = m_tailStart + qsizetype(m_tailSize);
    // Room taken at once for the last line's size may be far more than this one needs.
    if (m_tailBuffer.constAllocatedCapacity() > 2 * m_tailBuffer.size)
        m_tailBuffer->reallocate(m_tailBuffer.size, QArrayData::KeepSize);
    // The oldest size drops out: {10, 20, 30, 40} and a line of 25 give {20, 30, 40, 25}, so the
    // next tail opens with room for at least 40.
    std::copy(std::begin(m_tailHints) + 1, std::end(m_tailHints), std::begin(m_tailHints));
    m_tailHints[std::size(m_tailHints) - 1] = m_tailBuffer.size;
    m_overlay->lines[m_joinable.index].points = QList<QPointF>(std::move(m_tailBuffer));
    m_tail = nullptr;
    m_tailSize = 0;
    m_tailRoom = 0;
}

void Shared::growTail(size_t n)
{
    if (m_tailRoom == 0) {
        const QList<QPointF>& points = m_overlay->lines.at(m_joinable.index).points;
        m_tailStart = points.size();
        const qsizetype hint = *std::max_element(std::begin(m_tailHints), std::end(m_tailHints));
        // Hints are whole line sizes, so they compare with the start plus n. A line of 4 taking 3
        // more under a hint of 50 gets room for 50.
        const qsizetype room = std::max(m_tailStart + qsizetype(n), hint);
        m_tailBuffer = QArrayDataPointer<QPointF>(QTypedArrayData<QPointF>::allocate(room, QArrayData::Grow));
        m_tailBuffer->copyAppend(points.constData(), points.constData() + points.size());
    } else {
        // Growing carries over only the points within size; without this the gathered tail would
        // be lost.
        m_tailBuffer.size = m_tailStart + qsizetype(m_tailSize);
        m_tailBuffer.reallocateAndGrow(QArrayData::GrowsAtEnd, qsizetype(n));
    }
    // The buffer may have moved, so pointers tailRoom gave out earlier no longer hold.
    m_tail = m_tailBuffer.data() + m_tailStart;
    // Counted from m_tailStart, used points included, as tailRoom compares it with m_tailSize + n.
    m_tailRoom = size_t(m_tailBuffer.constAllocatedCapacity() - m_tailStart);
}

void Shared::extend(QList<QPointF>* list, bool gap, std::span<const QPointF> points)
{
    const qsizetype at = list->size();
    const qsizetype added = qsizetype(points.size()) + (gap ? 1 : 0);
    if (added == 0)
        return;
    list->resize(at + added);
    QPointF* out = list->data() + at;
    if (gap)
        *out++ = QPointF(kNaN, kNaN);
    std::copy(points.begin(), points.end(), out);
}

bool Shared::joinLast(int penStyle, std::span<const QPointF> points)
{
    // Read only: last() would detach the lines on every piece. Mostly the tail has points.
    const auto written = [&]() -> const QList<QPointF>& { return m_overlay->lines.constLast().points; };
    const bool any = m_tailSize > 0 || !written().isEmpty();
    if (penStyle == Qt::DashLine) {
        if (any && !points.empty()
            && meets(m_tailSize == 0 ? written().last() : m_tail[m_tailSize - 1], points.front())) {
            // The shared point is left out. A piece of one point asks for no room and still counts
            // as joined.
            QPointF* out = tailRoom(points.size() - 1);
            std::copy(points.begin() + 1, points.end(), out);
            return true;
        }
    } else if (penStyle == Qt::SolidLine && any) {
        joinSolid(points);
        return true;
    }
    return false;
}

void Shared::appendOrStartLine(const PieceLook& look, std::span<const QPointF> points)
{
    const Segment& part = *look.part;
    writeTail();
    if (look.penStyle == Qt::DashLine && !part.filled && lastIsLine()) {
        OverlayLine& last = m_overlay->lines.last();
        const bool sameLook = lastIsJoinable() ? joinableLooksLike(look)
                                               : last.holeId == m_holeId && last.penStyle == Qt::DashLine
                && last.capStyle == part.capStyle && sameColour(last.colour, part.colour)
                && last.width == part.width && last.dashPattern == look.dashPattern()
                && last.pixelOffsets.isEmpty() && last.pixelOffset == 0.0 && !last.filled;
        // Joining leaves m_joinable alone, so if it names another line the next piece is compared
        // in full again.
        if (sameLook && !last.points.isEmpty() && !points.empty() && last.points.last() == points.front()) {
            extend(&last.points, false, points.subspan(1));
            return;
        }
    }
    // A solid piece of the same look joins the previous one as a run of its own, broken off by
    // an unplaceable vertex, so that it is drawn exactly as a line of its own would be.
    if (look.penStyle == Qt::SolidLine && !part.filled && lastIsLine()) {
        OverlayLine& last = m_overlay->lines.last();
        const bool sameLook = lastIsJoinable() ? joinableLooksLike(look)
                                               : last.holeId == m_holeId && last.penStyle == Qt::SolidLine
                && !last.filled && last.capStyle == part.capStyle && sameColour(last.colour, part.colour)
                && last.width == part.width && last.dashPattern.isEmpty() && look.dashPattern().isEmpty()
                && last.pixelOffsets.isEmpty() && last.pixelOffset == 0.0 && last.frames.isEmpty();
        if (sameLook && !last.points.isEmpty()) {
            extend(&last.points, true, points);
            return;
        }
    }
    OverlayLine line = lineOf(look);
    line.points.reserve(qsizetype(points.size()));
    appendPoints(&line.points, points);
    m_overlay->lines.append(std::move(line));
    // Taken after the append, so the index is the new line's. The pattern is kept by address,
    // which joinableLooksLike compares.
    m_joinable = {m_overlay->lines.size() - 1, look.penStyle, part.capStyle, part.width, &look.dashPattern(),
                  part.filled, part.colour};
}

void Shared::addCrossing(const Point3& p)
{
    if (!m_cuts.frame().inWindow(plan(p), m_configuration))
        return;
    const QPointF position(m_cuts.cursor().stationAt(m_cuts.frame().along(p.east, p.north)), p.elevation);
    if (!m_overlay->crossings.isEmpty()) {
        const OverlayCrossing& last = m_overlay->crossings.last();
        // Two pieces meeting on the plane both report that point: distances 2 to 0 give fraction
        // 1, then 0 to -3 give fraction 0. One mark is kept.
        if (last.holeId == m_holeId
            && std::hypot(last.position.x() - position.x(), last.position.y() - position.y()) <= 1e-7)
            return;
    }
    m_overlay->crossings.append({position, m_holeId});
}

}  // namespace core::drilling::section
