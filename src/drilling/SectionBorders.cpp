/*
 * Gathers the bordered pieces of a hole's bars by group and turns them into outline ribbons, one
 * for each run of pieces that touch. Recording keeps pieces in the order they come and stores a
 * direct continuation as a stretch of the piece before it. writeOutlines then takes the groups in
 * key order, and writeRuns merges each group's pieces into runs, with sortPieces stepping in only
 * where depths go back up. The results reach the overlay in one copy, after which pieces and pens
 * are cleared, so a pen index holds only until then.
 */
#include "drilling/SectionBorders.h"

// Outlines around runs of touching bordered bars of one colour and width.

namespace core::drilling::section {

// The groups themselves stay in order of creation, so their indices hold, while m_groupOrder lists
// those indices sorted by key for the binary search.
qsizetype BorderBuilder::borderGroup(const QString& key)
{
    const auto byKey = [&](qsizetype g, const QString& k) { return m_borderGroups[size_t(g)].key < k; };
    const auto at = std::lower_bound(m_groupOrder.begin(), m_groupOrder.end(), key, byKey);
    if (at != m_groupOrder.end() && m_borderGroups[size_t(*at)].key == key)
        return *at;
    const qsizetype group = qsizetype(m_borderGroups.size());
    // This may move the groups in memory, and with them the pieces m_borderPieces points to: after
    // a new key, useBorderGroup has to be called before anything more is recorded.
    m_borderGroups.push_back({key, {}});
    m_groupOrder.insert(at, group);
    return group;
}

// Takes what record's inline test for a two-centre continuation leaves over: longer continuations,
// and pieces that start afresh.
void BorderBuilder::recordBorder(const QColor& fill, const quint32* centres, qsizetype n, double inner,
                                 double outer, double depth)
{
    BorderPieces& group = *m_borderPieces;
    const qsizetype pen = m_pen;
    if (n >= 2 && group.tailPen == pen && centres[0] == group.tailCentre && sameBytes(inner, group.tailInner)
        && sameBytes(outer, group.tailOuter)) {
        // The first stretch begins a piece and the later ones are marked as belonging to it.
        // Centres 5, 6, 7 after a tail at 5 give stretch 6 unmarked and stretch 7 marked.
        for (qsizetype i = 1; i < n; ++i)
            group.addStretch(fill, depth, centres[i], i > 1);
        group.tailCentre = centres[n - 1];
        return;
    }
    const qsizetype stretches = qsizetype(group.stretchCount());
    // A piece's stretch count is known only when the next piece starts; the last piece of a group
    // gets its count in writeOutlines.
    if (!group.pieces.empty())
        group.pieces.back().stretches = stretches - group.pieces.back().firstStretch;
    BorderPiece& piece = group.pieces.emplace_back();
    piece.depth = depth;
    piece.first = qsizetype(group.centres.size());
    piece.count = n;
    piece.pen = pen;
    piece.fill = fill;
    piece.inner = inner;
    piece.outer = outer;
    piece.firstStretch = stretches;
    group.centres.insert(group.centres.end(), centres, centres + n);
    // No pen has index -2, and m_pen is never below -1, so nothing continues this piece unless it
    // has an edge and its pen joins.
    group.tailPen = -2;
    if (n >= 2 && m_borderPens[size_t(pen)].joins) {
        group.tailPen = pen;
        group.tailCentre = centres[n - 1];
        group.tailInner = inner;
        group.tailOuter = outer;
    }
}

void BorderBuilder::writeOutlines()
{
    // Every outline vertex and stretch is one of a piece's: the builder's room for them is
    // never less, and the runs are written there as their pieces are read.
    size_t room = 0;
    for (BorderGroup& group : m_borderGroups) {
        BorderPieces& pieces = group.pieces;
        if (!pieces.pieces.empty())
            pieces.pieces.back().stretches = qsizetype(pieces.stretchCount()) - pieces.pieces.back().firstStretch;
        // A stretch counts twice because sorting can make it a piece of its own, which repeats the
        // centre it starts from. Two centres and one stretch may end as two separate runs of two
        // vertices: 2 + 2 * 1 = 4. writeRuns writes through raw pointers without checking, so this
        // bound must hold.
        room += pieces.centres.size() + 2 * pieces.stretchCount();
    }
    if (room > 0) {
        if (m_outlineVertices.size() < room) {
            m_outlineVertices.resize(room);
            m_outlineFills.resize(room);
        }
        m_outlines.clear();
        OutlineEnds ends;
        for (const qsizetype group : m_groupOrder) {
            const BorderPieces& pieces = m_borderGroups[size_t(group)].pieces;
            if (pieces.pieces.empty())
                continue;
            const size_t made = m_outlines.size();
            // Pieces mostly come in depth order already.
            if (!writeRuns(pieces.pieces, pieces.centres.data(), pieces.stretches.data(), &ends)) {
                // The failed attempt left ends alone but may have added outlines. Dropping those
                // lets the second attempt write over the same vertices and fills.
                m_outlines.resize(made);
                sortPieces(pieces);
                writeRuns(m_sortedPieces, m_sortedCentres.data(), nullptr, &ends);
            }
        }
        QList<quint32>& vertices = m_logs.overlay().logVertices;
        QList<QColor>& colours = m_logs.overlay().logColours;
        // The outlines' offsets count from the start of the builder's own buffers. With 100
        // vertices already in the overlay, an outline at 3 moves to 103, so the sizes must be read
        // before the appends.
        const qsizetype vertexBase = vertices.size();
        const qsizetype colourBase = colours.size();
        vertices.append(QList<quint32>::const_iterator(m_outlineVertices.data()),
                        QList<quint32>::const_iterator(m_outlineVertices.data() + ends.vertex));
        colours.append(QList<QColor>::const_iterator(m_outlineFills.data()),
                       QList<QColor>::const_iterator(m_outlineFills.data() + ends.colour));
        const qsizetype beforeLine = m_logs.overlay().lines.size();
        for (LogRibbon& outline : m_outlines) {
            outline.first += vertexBase;
            // A negative firstColour marks an outline whose stretches share one fill; it has no
            // list to shift.
            if (outline.firstColour >= 0)
                outline.firstColour += colourBase;
            outline.beforeLine = beforeLine;
            outline.column = m_logs.column();
            m_logs.overlay().logRibbons.append(outline);
        }
    }
    for (BorderGroup& group : m_borderGroups)
        group.pieces.clear();
    m_borderPens.clear();
    m_pen = -1;
}

// Centres 4, 5 with an unmarked stretch 6 and a marked stretch 7 become the pieces 4, 5 and 5, 6,
// 7. Only the pieces are reordered; each finds its centres through first, so the centres stay put.
void BorderBuilder::sortPieces(const BorderPieces& group)
{
    m_sortedPieces.clear();
    m_sortedCentres.clear();
    for (const BorderPiece& piece : group.pieces) {
        BorderPiece& own = m_sortedPieces.emplace_back(piece);
        own.first = qsizetype(m_sortedCentres.size());
        own.firstStretch = 0;
        own.stretches = 0;
        const quint32* centres = group.centres.data() + piece.first;
        m_sortedCentres.insert(m_sortedCentres.end(), centres, centres + piece.count);
        quint32 top = piece.count > 0 ? centres[piece.count - 1] : 0;
        for (qsizetype k = 0; k < piece.stretches; ++k) {
            const BorderStretch& stretch = group.stretches[size_t(piece.firstStretch + k)];
            if (stretch.samePiece) {
                // The piece being extended is the last one made and its centres end the list, so
                // one more centre keeps them contiguous.
                ++m_sortedPieces.back().count;
                m_sortedCentres.push_back(stretch.centre);
                top = stretch.centre;
                continue;
            }
            BorderPiece& next = m_sortedPieces.emplace_back();
            next.depth = stretch.depth;
            next.first = qsizetype(m_sortedCentres.size());
            next.count = 2;
            next.pen = piece.pen;
            next.fill = stretch.fill;
            next.inner = piece.inner;
            next.outer = piece.outer;
            m_sortedCentres.push_back(top);
            m_sortedCentres.push_back(stretch.centre);
            top = stretch.centre;
        }
    }
    // Stability keeps pieces of equal depth in recording order, so those that followed on from one
    // another can still join.
    std::stable_sort(m_sortedPieces.begin(), m_sortedPieces.end(),
                     [](const BorderPiece& a, const BorderPiece& b) { return a.depth < b.depth; });
}

// A run has one more vertex than it has fills: pieces 4, 5 and 5, 6 give vertices 4, 5, 6 and two
// fills. The sorted call may pass null stretches because sortPieces leaves every piece with none.
bool BorderBuilder::writeRuns(const std::vector<BorderPiece>& pieces, const quint32* indices,
                              const BorderStretch* stretches, OutlineEnds* ends)
{
    quint32* vertex = m_outlineVertices.data() + ends->vertex;
    QColor* fill = m_outlineFills.data() + ends->colour;
    // Points into pieces, which must not change during the call.
    const BorderPiece* first = nullptr;  // the run's
    qsizetype joiningPen = -1;           // its pen, when that joins its own pieces
    quint32* runVertex = vertex;         // the run's first vertex and fill
    QColor* runFill = fill;
    const QColor* frontFill = nullptr;  // the run's first stretch's fill
    bool mixed = false;
    // The run's last centre, and its sides' offsets.
    qint64 bottom = -1;
    double bottomInner = 0.0;
    double bottomOuter = 0.0;
    // The outline of a run of edge vertices on each side, its stretches' fills kept when mixed.
    const auto endRun = [&] {
        const qsizetype edge = vertex - runVertex;
        // A single centre has no edge to outline, so its vertex is given back to the next run.
        if (edge < 2) {
            vertex = runVertex;
            fill = runFill;
            return;
        }
        LogRibbon& outline = m_outlines.emplace_back();
        outline.first = runVertex - m_outlineVertices.data();
        outline.count = edge;
        outline.inner = first->inner;
        outline.outer = first->outer;
        outline.colour = m_borderPens[size_t(first->pen)].colour;
        outline.width = m_borderPens[size_t(first->pen)].width;
        outline.outline = true;
        // Fills are kept only when they differ; otherwise the next run writes over them.
        if (mixed)
            outline.firstColour = runFill - m_outlineFills.data();
        else
            fill = runFill;
    };
    // Comparing with NaN is false, so the first piece always passes the order test.
    double above = kNaN;  // the depth of the piece before
    for (const BorderPiece& piece : pieces) {
        if (piece.depth < above)
            return false;
        above = piece.depth;
        const qsizetype n = piece.count;
        const quint32* centres = indices + piece.first;
        // Mostly the piece starts on the run's last centre, at its sides, in its pen.
        if (!(n > 0 && qint64(centres[0]) == bottom && piece.pen == joiningPen
              && sameBytes(piece.inner, bottomInner) && sameBytes(piece.outer, bottomOuter))
            && !(n > 0 && bottom >= 0
                 && joinsRun(quint32(bottom), bottomInner, bottomOuter, first->pen, centres[0], piece))) {
            if (first)
                endRun();
            first = &piece;
            // With -1 the cheap test cannot match, and samePen refuses as well, so each piece in a
            // NaN-width pen gets its own outline.
            joiningPen = m_borderPens[size_t(piece.pen)].joins ? piece.pen : -1;
            runVertex = vertex;
            runFill = fill;
            bottom = -1;
            frontFill = nullptr;
            mixed = false;
            if (n < 1)
                continue;
            *vertex++ = centres[0];  // the first piece of a run gives its top
            bottom = centres[0];
            bottomInner = piece.inner;
            bottomOuter = piece.outer;
        }
        // Each piece adds its edges below its top vertex, and a stretch above each.
        if (n < 2)
            continue;
        // Fills of other colours are told apart when the outline is drawn.
        if (!frontFill)
            frontFill = &piece.fill;
        else if (!mixed && !sameColour(*frontFill, piece.fill))
            mixed = true;
        for (qsizetype i = 1; i < n; ++i) {
            *vertex++ = centres[i];
            *fill++ = piece.fill;
        }
        // The next piece is compared with the sides of the latest piece, not those of the run's
        // first: sides may differ slightly and still meet.
        bottom = centres[n - 1];
        bottomInner = piece.inner;
        bottomOuter = piece.outer;
        // Then its stretches, each going on from the one before as a piece of its own would.
        const BorderStretch* stretch = stretches + piece.firstStretch;
        const BorderStretch* const stretchEnd = stretch + piece.stretches;
        for (; stretch != stretchEnd; ++stretch) {
            // Stretches carry depths of their own, so the order can break inside a piece. What was
            // written so far lies past ends and is ignored.
            if (stretch->depth < above)
                return false;
            above = stretch->depth;
            if (!mixed)
                mixed = !sameColour(*frontFill, stretch->fill);
            *vertex++ = stretch->centre;
            // Copied whole, padding too.
            std::memcpy(static_cast<void*>(fill++), &stretch->fill, sizeof(QColor));
        }
        // Stretches share their piece's offsets, so only the centre moves on.
        if (piece.stretches > 0)
            bottom = stretchEnd[-1].centre;
    }
    if (first)
        endRun();
    // Reached only when all pieces were in order; until here the caller's ends are untouched,
    // which is what makes a retry possible.
    ends->vertex = vertex - m_outlineVertices.data();
    ends->colour = fill - m_outlineFills.data();
    return true;
}

}  // namespace core::drilling::section
