#pragma once

#include "core/HeatmapCell.h"

#include <QList>
#include <QSharedPointer>

#include <cmath>
#include <iterator>

namespace heatmap {

// Where the cells of a regular raster lie, as a GDAL geotransform does: the centre of cell
// (row r, column c) is corner + (c + 0.5) * columnStep + (r + 0.5) * rowStep; every cell has the
// same width and height.
struct CellLattice {
    double cornerX = 0.0;
    double cornerY = 0.0;
    double columnStepX = 1.0;
    double columnStepY = 0.0;
    double rowStepX = 0.0;
    double rowStepY = -1.0;
    double cellWidth = 1.0;
    double cellHeight = 1.0;
    int columns = 0;
    int rows = 0;
};

// Cells read like a QList<HeatmapCell>, stored either as a list (computed grids) or compactly as
// a lattice with one float per cell, NaN where the cell is null. A lattice array can be a view of
// its valid cells only, sharing the values of the full raster. Copies share storage.
class CellArray {
public:
    CellArray() = default;
    explicit CellArray(QList<HeatmapCell> cells);
    CellArray(const CellArray&) = default;
    CellArray& operator=(const CellArray&) = default;
    // A moved-from array is empty.
    CellArray(CellArray&& other) noexcept;
    CellArray& operator=(CellArray&& other) noexcept;
    static CellArray fromLattice(const CellLattice& lattice, QList<float> values);
    // The same, with the valid (finite) values counted by the caller while it went over them
    // anyway: `validBefore` holds the count before each block of kValidBlock values, `valid` the
    // total, so validCells() needs no pass of its own. Counts that do not fit the values are
    // ignored.
    static constexpr qsizetype kValidBlock = 1024;
    static CellArray fromLattice(const CellLattice& lattice, QList<float> values, QList<qint64> validBefore,
                                 qint64 valid);

    // The cells with a finite value, in order; shares this array's storage.
    CellArray validCells() const;

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    HeatmapCell at(qsizetype i) const;
    HeatmapCell operator[](qsizetype i) const { return at(i); }
    HeatmapCell first() const { return at(0); }
    HeatmapCell last() const { return at(m_size - 1); }
    void clear() { *this = CellArray(); }
    QList<HeatmapCell> toList() const;

    bool isLattice() const { return m_lattice != nullptr; }
    bool isValidOnly() const { return m_validOnly; }
    // Lattice geometry and values; null geometry and an empty list for list storage.
    const CellLattice* lattice() const { return m_lattice.data(); }
    const QList<float>& latticeValues() const;
    // The same cells in the same storage (copies of one another).
    bool sharesStorageWith(const CellArray& other) const;

    // Calls f(const HeatmapCell&) for every cell in order, without random access.
    template <typename F>
    void forEach(F&& f) const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = HeatmapCell;
        using difference_type = qsizetype;
        using pointer = const HeatmapCell*;
        using reference = HeatmapCell;
        const_iterator() = default;
        HeatmapCell operator*() const { return m_array->storageCell(m_pos); }
        const_iterator& operator++()
        {
            m_pos = m_array->nextStorage(m_pos);
            return *this;
        }
        bool operator==(const const_iterator& o) const { return m_pos == o.m_pos; }
        bool operator!=(const const_iterator& o) const { return m_pos != o.m_pos; }

    private:
        friend class CellArray;
        const_iterator(const CellArray* array, qsizetype pos) : m_array(array), m_pos(pos) {}
        const CellArray* m_array = nullptr;
        qsizetype m_pos = 0;
    };
    const_iterator begin() const { return {this, firstStorage()}; }
    const_iterator end() const { return {this, storageSize()}; }

private:
    struct ValidIndex {
        QList<qint64> before;  // valid cells before each block of kBlock storage cells
        qint64 valid = 0;
    };
    static constexpr qsizetype kBlock = kValidBlock;

    qsizetype storageSize() const { return m_lattice ? m_values.size() : m_list.size(); }
    qsizetype firstStorage() const;
    qsizetype nextStorage(qsizetype pos) const;
    HeatmapCell storageCell(qsizetype pos) const;

    QList<HeatmapCell> m_list;
    QSharedPointer<const CellLattice> m_lattice;
    QList<float> m_values;
    QSharedPointer<const ValidIndex> m_index;  // of a lattice's values; set on the full array when counted ahead
    bool m_validOnly = false;
    qsizetype m_size = 0;
};

template <typename F>
void CellArray::forEach(F&& f) const
{
    if (!m_lattice) {
        for (const HeatmapCell& cell : m_list)
            f(cell);
        return;
    }
    const CellLattice& g = *m_lattice;
    const float* v = m_values.constData();
    HeatmapCell cell;
    cell.width = g.cellWidth;
    cell.height = g.cellHeight;
    qsizetype i = 0;
    for (int r = 0; r < g.rows; ++r) {
        const double rr = r + 0.5;
        for (int c = 0; c < g.columns; ++c, ++i) {
            if (m_validOnly && !std::isfinite(v[i]))
                continue;
            const double cc = c + 0.5;
            cell.x = g.cornerX + cc * g.columnStepX + rr * g.rowStepX;
            cell.y = g.cornerY + cc * g.columnStepY + rr * g.rowStepY;
            cell.value = v[i];
            f(cell);
        }
    }
}

}  // namespace heatmap
