#pragma once

// Outlines around runs of touching bordered bars of one colour and width. Internal to the
// drilling library.

#include "drilling/SectionShared.h"

namespace core::drilling::section {

class BorderBuilder {
public:
    explicit BorderBuilder(Shared& shared) : m_logs(shared.logs()) {}

    // The group of a key, made on first use; groups are kept for the build, in key order.
    qsizetype borderGroup(const QString& key);
    // Bordered ribbons go to group (from borderGroup) until the next call; -1 records none.
    void useBorderGroup(qsizetype group, const QColor& colour, double width)
    {
        // Pieces name their pen; one pen serves calls in a row that draw alike.
        if (m_borderPens.empty() || !sameColour(m_borderPens.back().colour, colour)
            || !(m_borderPens.back().width == width))
            m_borderPens.push_back({colour, width, !std::isnan(width)});
        m_pen = qsizetype(m_borderPens.size()) - 1;
        // Outlines are made after a last call with no group.
        m_borderPieces = group < 0 ? nullptr : &m_borderGroups[size_t(group)].pieces;
    }

    // A bar piece's trace points as a border piece, or a stretch of the last one, while bars go
    // to a group.
    void record(const QColor& fill, const quint32* centres, qsizetype n, double inner, double outer, double depth)
    {
        BorderPieces* group = m_borderPieces;
        if (!group)
            return;
        if (n == 2 && group->tailPen == m_pen && centres[0] == group->tailCentre
            && sameBytes(inner, group->tailInner) && sameBytes(outer, group->tailOuter)) {
            group->addStretch(fill, depth, centres[1], false);
            group->tailCentre = centres[1];
        } else {
            recordBorder(fill, centres, n, inner, outer, depth);
        }
    }

    // One outline around each run of touching bordered bars of one colour and width; the pieces
    // are cleared once they are made. Called once a hole.
    void writeOutlines();

private:
    // A piece that is not a stretch.
    void recordBorder(const QColor& fill, const quint32* centres, qsizetype n, double inner,
                      double outer, double depth);

    // How many outline vertices and stretch fills are written so far.
    struct OutlineEnds {
        qsizetype vertex = 0;
        qsizetype colour = 0;
    };

    // The group's pieces as they were recorded, their stretches made pieces again, stably sorted
    // by depth into m_sortedPieces, their centres in m_sortedCentres.
    void sortPieces(const BorderPieces& group);

    // Writes the outlines of the pieces, whose centres are indices' and stretches stretches',
    // their vertices and fills from ends on, and keeps them in m_outlines; false, with ends as
    // they were, as soon as a piece lies above the one before it.
    bool writeRuns(const std::vector<BorderPiece>& pieces, const quint32* indices, const BorderStretch* stretches,
                   OutlineEnds* ends);

    // Whether the piece continues a run whose last centre and offsets are given, in a pen that
    // joins the piece's: both its sides start where the run's end.
    bool joinsRun(quint32 bottom, double bottomInner, double bottomOuter, qsizetype pen,
                  quint32 top, const BorderPiece& piece)
    {
        return meets(bottom, bottomInner, top, piece.inner) && meets(bottom, bottomOuter, top, piece.outer)
            && samePen(pen, piece.pen);
    }

    // samePlaced(a, lateralA, b, lateralB, samePoint). Pieces meeting at a node often have trace
    // points of their own made with the same values, which place alike: one of them is placed.
    bool meets(quint32 a, double lateralA, quint32 b, double lateralB)
    {
        if (a != b && sameBytes(lateralA, lateralB) && sameBytes(m_logs.alongOf(a), m_logs.alongOf(b))
            && sameBytes(m_logs.overlay().logTrace.at(a), m_logs.overlay().logTrace.at(b))) {
            const QPointF p = m_logs.placedAt(a, lateralA);
            return samePoint(p, p);
        }
        return m_logs.samePlaced(a, lateralA, b, lateralB, samePoint);
    }

    // Whether outlines of two pens' pieces join: same colour and width.
    bool samePen(qsizetype a, qsizetype b) const
    {
        const BorderPen& pa = m_borderPens[size_t(a)];
        if (a == b)
            return pa.joins;
        const BorderPen& pb = m_borderPens[size_t(b)];
        return sameColour(pa.colour, pb.colour) && pa.width == pb.width;
    }

    static bool samePoint(const QPointF& a, const QPointF& b)
    {
        return std::abs(a.x() - b.x()) <= 1e-8 && std::abs(a.y() - b.y()) <= 1e-8;
    }

    LogRecords& m_logs;
    struct BorderGroup {
        QString key;
        BorderPieces pieces;
    };
    struct BorderPen {
        QColor colour;
        double width = 1.0;
        bool joins = true;  // a NaN width joins nothing
    };
    std::vector<BorderGroup> m_borderGroups;  // a group's index stays; they are cleared, not dropped
    std::vector<qsizetype> m_groupOrder;      // the groups by key
    std::vector<BorderPen> m_borderPens;      // since the last outlines
    qsizetype m_pen = -1;                     // the last of them, read on every bar
    BorderPieces* m_borderPieces = nullptr;
    // writeOutlines' outlines, their vertices and their stretches' fills, kept until all are made;
    // an unordered group's pieces sorted.
    std::vector<LogRibbon> m_outlines;
    std::vector<quint32> m_outlineVertices;
    std::vector<QColor> m_outlineFills;
    std::vector<BorderPiece> m_sortedPieces;
    std::vector<quint32> m_sortedCentres;
};

}  // namespace core::drilling::section
