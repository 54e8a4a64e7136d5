#pragma once

// The log records of a section build: ribbons as they are joined, the trace points they stand
// on, each hole's column and its reach, and the room of the flat lists. Internal to the drilling
// library.

#include "drilling/SectionCuts.h"

#include <vector>

namespace core::drilling::section {

class LogRecords {
public:
    // How a ribbon is drawn and joined.
    struct RibbonLook {
        QColor colour;
        double width = 0.0;
        int penStyle = Qt::SolidLine;
        int capStyle = Qt::FlatCap;
        const QList<double>* dashPattern = nullptr;
        // Everything but the colour: bars of several colours share a ribbon.
        bool sameShape(const RibbonLook& o) const
        {
            return penStyle == o.penStyle && capStyle == o.capStyle && width == o.width
                && (dashPattern == o.dashPattern || *dashPattern == *o.dashPattern);
        }
    };

    LogRecords(DrillingOverlay* overlay, Cuts& cuts) : m_overlay(overlay), m_cuts(cuts) {}

    DrillingOverlay& overlay() { return *m_overlay; }

    // The hole whose records follow.
    void setHole(const QString& id)
    {
        m_holeId = id;
        m_column = -1;
        m_holeTrace = m_overlay->logTrace.size();
    }

    // A ribbon piece that continues the previous one of the same look fills one polygon with it:
    // the fill is unantialiased, so the pixels are those of the two pieces. Its centres are
    // gathered and written out once it ends.
    void appendRibbon(const RibbonLook& look, const quint32* centres, qsizetype n, double inner, double outer);
    // Writes out the ribbon still being joined; due before anything else reads or adds lines.
    void flush();
    // The hole's log column, made on first use.
    int column();

    // The trace point of a bar's centre c; one already made with the same values is shared.
    // kept: the one last made for the centre's node, when the centre is a piece's end.
    quint32 tracePoint(const Centre& c, double station, double slope, qint64* kept);
    // Where trace point i's centre lies along the line.
    double alongOf(quint32 i) const { return m_alongs[i]; }
    // Section position of trace point i moved lateral metres across, as placed places its centre.
    QPointF placedAt(quint32 i, double lateral)
    {
        const LogTracePoint& p = m_overlay->logTrace.at(i);
        return {m_cuts.cursor().stationAt(m_alongs[i] + lateral * p.normalAlong),
                p.elevation + lateral * p.normalElevation};
    }
    // Whether two vertices of trace points lie on one point as same judges it.
    template<typename Same>
    bool samePlaced(quint32 a, double lateralA, quint32 b, double lateralB, Same&& same)
    {
        if (a == b && sameBytes(lateralA, lateralB))
            return true;
        return same(placedAt(a, lateralA), placedAt(b, lateralB));
    }

    // Columns and the lists' room.

    // The hole's column measured once its ribbons are written; a column an earlier hole of the
    // same id began is measured again when this hole grew its last ribbon.
    void finishHole();
    // Log records that came from elsewhere (a hole taken over from an earlier build), with
    // their columns' reach when it is known.
    void adoptLogs(std::span<const OverlayLineReach> reach)
    {
        m_alongs.resize(size_t(m_overlay->logTrace.size()), kNaN);
        const qsizetype first = m_columnReach.size();
        m_columnReach.resize(m_overlay->logColumns.size());
        for (qsizetype i = first; i < m_columnReach.size(); ++i)
            m_columnReach[i] = qsizetype(reach.size()) == m_columnReach.size() - first
                ? reach[size_t(i - first)]
                : measureLogColumn(*m_overlay, m_overlay->logColumns.at(i));
    }
    // Each log column's reach, measured as its hole was finished.
    QList<OverlayLineReach>& columnReach() { return m_columnReach; }

    // Room for the log records of the holes still to come, judged from the done ones: grown by
    // doubling, each flat list would be copied about its final size over a build. A list grows at
    // most 64-fold a step, so holes unlike the first ones cost no more than room never touched,
    // which trimRoom gives back.
    void roomAhead(qsizetype holesDone, qsizetype holesLeft)
    {
        if (holesDone <= 0)
            return;
        keepRoom(m_overlay->logTrace, holesDone, holesLeft);
        keepRoom(m_overlay->logVertices, holesDone, holesLeft);
        keepRoom(m_overlay->logColours, holesDone, holesLeft);
        if (m_alongs.capacity() < size_t(m_overlay->logTrace.capacity()))
            m_alongs.reserve(size_t(m_overlay->logTrace.capacity()));
    }
    // The room left at the end: no more than growing by appends would leave.
    void trimRoom()
    {
        trimRoom(m_overlay->logTrace);
        trimRoom(m_overlay->logVertices);
        trimRoom(m_overlay->logColours);
    }

private:
    // Whether a ribbon piece continues one of the look last whose m centres end at bottom: its
    // first vertices lie on that ribbon's last ones.
    bool continuesRibbon(const RibbonLook& last, double lastInner, double lastOuter, quint32 bottom, qsizetype m,
                         const RibbonLook& look, double inner, double outer, const quint32* centres, qsizetype n)
    {
        const auto equal = [](const QPointF& a, const QPointF& b) { return a == b; };
        return m >= 2 && n >= 2 && last.sameShape(look) && samePlaced(bottom, lastInner, centres[0], inner, equal)
            && samePlaced(bottom, lastOuter, centres[0], outer, equal);
    }

    // measureLogColumn's reach. A NaN or an equal value never replaces what was found. A
    // ribbon's largest stations per metre is multiplied by its offset once: rounding is
    // monotonic, so no other vertex's product is larger.
    OverlayLineReach measureColumn(const LogColumn& column) const;
    // Whether outline r goes around fills listed before it from ribbon from on: its vertices are
    // theirs, one fill after another, each starting on the last one's last vertex, at offsets
    // no smaller than its own. Its vertices then widen no bound the fills did not.
    static bool outlinesFills(const LogRibbon* ribbons, qsizetype from, qsizetype r, const quint32* vertices);

    template <typename T>
    static void keepRoom(QList<T>& list, qsizetype holesDone, qsizetype holesLeft)
    {
        const qsizetype size = list.size();
        const qsizetype perHole = (size + holesDone - 1) / holesDone;
        if (size == 0 || list.capacity() - size >= 2 * perHole)
            return;
        setRoom(list, std::min(size + perHole * (holesLeft + 1), 64 * size));
    }
    template <typename T>
    static void trimRoom(QList<T>& list)
    {
        if (list.capacity() > 2 * list.size())
            setRoom(list, list.size());
    }
    // QList's reserve and squeeze allocate anew and copy, once a step here.
    template <typename T>
    static void setRoom(QList<T>& list, qsizetype capacity)
    {
        if (capacity > list.size())
            list.reserve(capacity);
        else
            list.squeeze();
    }

    DrillingOverlay* m_overlay;
    Cuts& m_cuts;
    QString m_holeId;
    int m_column = -1;          // the hole's log column, once it has one
    qint64 m_grownColumn = -1;  // an earlier hole's column whose last ribbon this hole grew
    qint64 m_holeTrace = 0;     // the hole's first trace point
    std::vector<double> m_alongs;  // where each trace point's centre lies along the line
    QList<OverlayLineReach> m_columnReach;
    RibbonLook m_lastLook;  // the last ribbon written out
    // The ribbon being joined: its look, sides, centres from the top down and each stretch's
    // colour, which differ somewhere when mixed.
    struct {
        bool active = false;
        RibbonLook look;
        double inner = 0.0;
        double outer = 0.0;
        std::vector<quint32> centres;
        std::vector<QColor> colours;
        bool mixed = false;
    } m_pending;
};

}  // namespace core::drilling::section
