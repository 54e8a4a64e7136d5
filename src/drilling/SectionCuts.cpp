/*
 * Decides where a piece is cut, by stations along the line or by the two slice limits across it.
 * The station tests search a table in ascending order through a cursor and record the gap between
 * neighbouring stations, so that a later piece inside that gap needs no search.
 */
#include "drilling/SectionCuts.h"

namespace core::drilling::section {

bool Cuts::crossesNothing(double v0, double v1, TableCursor& cursor,
                          double* below, double* above)
{
    // Ends this close, or NaN, count as crossing nothing, and below and above then keep their old
    // values.
    if (!(std::abs(v1 - v0) > 1e-12))
        return true;
    const double low = std::min(v0, v1);
    const double high = std::max(v0, v1);
    if (!(low <= high))
        return false;
    const QList<QPointF>& table = cursor.table();
    const qsizetype first = cursor.firstAbove(low);
    if (below) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        *below = first > 0 ? table.at(first - 1).x() : -inf;
        *above = first < table.size() ? table.at(first).x() : inf;
    }
    return first >= table.size() || !(table.at(first).x() < high);
}

void Cuts::crossingsKeepingSpan(int k, double v0, double v1, Parameters* out)
{
    if (!(std::abs(v1 - v0) > 1e-12))
        return;
    const double low = std::min(v0, v1);
    const double high = std::max(v0, v1);
    const QList<QPointF>& table = m_crossCursors[k].table();
    const qsizetype first = m_crossCursors[k].firstAbove(low);
    qsizetype i = first;
    for (; i < table.size() && table.at(i).x() < high; ++i) {
        const double t = (table.at(i).x() - v0) / (v1 - v0);
        if (t > 0.0 && t < 1.0)
            out->append(t);
    }
    // Entries i - 1 and i (first - 1 and first) lie either side of high (low), none between.
    const qsizetype above = v1 < v0 ? first : i;
    // With stations at 0, 10 and 20, going from 5 to 15 keeps 10 to 20, while 15 to 5 keeps 0 to
    // 10.
    constexpr double inf = std::numeric_limits<double>::infinity();
    m_stationSpans[k].below = above > 0 ? table.at(above - 1).x() : -inf;
    m_stationSpans[k].above = above < table.size() ? table.at(above).x() : inf;
}

bool Cuts::passesSliceLimit(double c0, double c1) const
{
    // Mostly neither limit lies between the ends, which is tested first.
    const double low = std::min(c0, c1);
    const double high = std::max(c0, c1);
    for (const double limit : {m_backLimit, m_frontLimit}) {
        // Touching a limit is not passing it: with a limit at 5, ends 2 and 8 give t = 0.5, ends 5
        // and 8 nothing.
        if (low < limit && limit < high && std::abs(c1 - c0) > 1e-12) {
            const double t = (limit - c0) / (c1 - c0);
            if (t > 0.0 && t < 1.0)
                return true;
        }
    }
    return false;
}

}  // namespace core::drilling::section
