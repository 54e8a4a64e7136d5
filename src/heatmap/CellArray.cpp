/*
 * Reads cells from one of two stores: a plain list, or a lattice whose cells are computed from a
 * position when asked for. Full arrays use the storage position as the cell index; in a valid-only
 * view the two differ, so at() goes through the block counts in m_index while iteration just skips
 * non-finite values. validCells() makes such a view by copying the array, setting the flag and
 * adding the counts, leaving the values shared.
 */
#include "heatmap/CellArray.h"

#include <algorithm>
#include <utility>

namespace heatmap {

// The size is read from m_list, not from the moved parameter, and this relies on m_list being
// declared before m_size.
CellArray::CellArray(QList<HeatmapCell> cells) : m_list(std::move(cells)), m_size(m_list.size()) {}

CellArray::CellArray(CellArray&& other) noexcept
    : m_list(std::move(other.m_list)),
      m_lattice(std::move(other.m_lattice)),
      m_values(std::move(other.m_values)),
      m_index(std::move(other.m_index)),
      m_validOnly(std::exchange(other.m_validOnly, false)),
      m_size(std::exchange(other.m_size, 0))
{
}

CellArray& CellArray::operator=(CellArray&& other) noexcept
{
    if (this != &other) {
        m_list = std::move(other.m_list);
        m_lattice = std::move(other.m_lattice);
        m_values = std::move(other.m_values);
        m_index = std::move(other.m_index);
        m_validOnly = std::exchange(other.m_validOnly, false);
        m_size = std::exchange(other.m_size, 0);
        // A move may leave the source lists in an unspecified state, so they are emptied
        // explicitly to match the zero size.
        other.m_list.clear();
        other.m_values.clear();
        other.m_lattice.reset();
        other.m_index.reset();
    }
    return *this;
}

CellArray CellArray::fromLattice(const CellLattice& lattice, QList<float> values)
{
    CellArray a;
    // The product is taken in qsizetype because columns * rows could overflow int. A mismatch
    // gives an empty array.
    if (lattice.columns <= 0 || lattice.rows <= 0 || values.size() != qsizetype(lattice.columns) * lattice.rows)
        return a;
    a.m_lattice = QSharedPointer<const CellLattice>::create(lattice);
    a.m_values = std::move(values);
    a.m_size = a.m_values.size();
    return a;
}

CellArray CellArray::fromLattice(const CellLattice& lattice, QList<float> values, QList<qint64> validBefore,
                                 qint64 valid)
{
    CellArray a = fromLattice(lattice, std::move(values));
    // Rounds up: 1025 values need 2 blocks, and no values need none.
    const qsizetype blocks = (a.m_values.size() + kBlock - 1) / kBlock;
    if (a.m_lattice && validBefore.size() == blocks && valid >= 0 && valid <= a.m_values.size()) {
        auto index = QSharedPointer<ValidIndex>::create();
        index->before = std::move(validBefore);
        index->valid = valid;
        a.m_index = index;
    }
    return a;
}

CellArray CellArray::validCells() const
{
    if (m_validOnly)
        return *this;
    if (!m_lattice) {
        QList<HeatmapCell> kept;
        kept.reserve(m_list.size());
        for (const HeatmapCell& c : m_list) {
            if (std::isfinite(c.value))
                kept.append(c);
        }
        return CellArray(std::move(kept));
    }
    CellArray a = *this;
    a.m_validOnly = true;
    if (m_index) {  // counted when the values were made
        a.m_size = m_index->valid;
        return a;
    }
    auto index = QSharedPointer<ValidIndex>::create();
    const qsizetype n = m_values.size();
    index->before.reserve(n / kBlock + 1);
    const float* v = m_values.constData();
    qint64 valid = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Each entry is the count before its block: if the first 1024 values hold 1000 finite
        // ones, the list starts 0, 1000.
        if (i % kBlock == 0)
            index->before.append(valid);
        valid += std::isfinite(v[i]) ? 1 : 0;
    }
    index->valid = valid;
    a.m_index = index;
    a.m_size = valid;
    return a;
}

const QList<float>& CellArray::latticeValues() const
{
    return m_values;
}

bool CellArray::sharesStorageWith(const CellArray& other) const
{
    // Compares buffer addresses, not contents, so equal arrays built separately do not match.
    if (m_lattice)
        return m_lattice == other.m_lattice && m_values.constData() == other.m_values.constData();
    return !other.m_lattice && m_list.constData() == other.m_list.constData();
}

HeatmapCell CellArray::storageCell(qsizetype pos) const
{
    if (!m_lattice)
        return m_list.at(pos);
    const CellLattice& g = *m_lattice;
    // With 4 columns, position 6 is row 1, column 2, giving cc = 2.5 and rr = 1.5, the cell's
    // centre.
    const double cc = double(pos % g.columns) + 0.5;
    const double rr = double(pos / g.columns) + 0.5;
    HeatmapCell cell;
    cell.x = g.cornerX + cc * g.columnStepX + rr * g.rowStepX;
    cell.y = g.cornerY + cc * g.columnStepY + rr * g.rowStepY;
    cell.width = g.cellWidth;
    cell.height = g.cellHeight;
    cell.value = m_values.at(pos);
    return cell;
}

qsizetype CellArray::firstStorage() const
{
    if (!m_validOnly)
        return 0;
    const qsizetype n = m_values.size();
    qsizetype p = 0;
    while (p < n && !std::isfinite(m_values.at(p)))
        ++p;
    return p;
}

qsizetype CellArray::nextStorage(qsizetype pos) const
{
    ++pos;
    if (!m_validOnly)
        return pos;
    const qsizetype n = m_values.size();
    const float* v = m_values.constData();
    // Stops at n at the latest, the position end() holds, so a loop terminates even when the
    // trailing values are all null.
    while (pos < n && !std::isfinite(v[pos]))
        ++pos;
    return pos;
}

HeatmapCell CellArray::at(qsizetype i) const
{
    Q_ASSERT(i >= 0 && i < m_size);
    if (!m_validOnly)
        return storageCell(i);
    // The block holding the i-th valid cell, then a short scan inside it.
    const QList<qint64>& before = m_index->before;
    // Finds the last block whose count is not above i. With counts 0, 1000, 1000 and i = 1000 it
    // picks block 2, passing over block 1, which has no valid cell.
    const auto it = std::upper_bound(before.cbegin(), before.cend(), qint64(i));
    const qsizetype block = qsizetype(it - before.cbegin()) - 1;
    qint64 seen = before.at(block);
    const float* v = m_values.constData();
    for (qsizetype p = block * kBlock; p < m_values.size(); ++p) {
        if (!std::isfinite(v[p]))
            continue;
        if (seen == i)
            return storageCell(p);
        ++seen;
    }
    // Reached when i lies past the last valid cell or the counts disagree with the values.
    return {};
}

QList<HeatmapCell> CellArray::toList() const
{
    if (!m_lattice)
        return m_list;
    QList<HeatmapCell> out;
    out.reserve(m_size);
    forEach([&out](const HeatmapCell& c) { out.append(c); });
    return out;
}

}  // namespace heatmap
