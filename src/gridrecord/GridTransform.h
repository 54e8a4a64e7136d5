#pragma once

// Grids derived from a grid record: the 3 x 3 edge convolutions computed here, and the
// subsampling that keeps large inputs to transforms near four million cells.

#include <QString>

#include <array>
#include <atomic>

namespace grid {

struct GridRecord;

struct CustomConvolutionKernel {
    QString method;
    QString label;
    // Weight of the neighbour dr rows and dc columns away at (dr + 1) * 3 + (dc + 1).
    std::array<double, 9> x{};
    std::array<double, 9> y{};
    bool valid = false;
};

// "custom-convolution-sobel", "-scharr" or "-prewitt" (any case); invalid for anything else.
CustomConvolutionKernel customConvolutionKernel(const QString& method);

// The edge magnitude sqrt(gx^2 + gy^2) of every cell of the source's complete raster, borders
// repeated; a cell with an empty neighbour is empty. The output is the source with the new values,
// range and preview. On the GUI thread the event loop turns at most every 40 ms; a set cancel flag
// stops the sweep (false, no error text).
bool runCustomConvolution(const GridRecord& source, const QString& method, GridRecord* output, QString* error,
                          QString* trace, const std::atomic_bool* cancel = nullptr);

// 1 up to 4,000,000 cells, else the smallest factor that brings the raster near that size.
int transformSubsampleFactor(qint64 cells);

// One cell per factor x factor block (the cell at the block's middle, or the last row or column),
// placed at the block's centre with the block's size; the raster keeps the source's corner.
bool subsampleGridRecord(const GridRecord& source, int factor, GridRecord* output, QString* error);

// Equal ends widened by one, as the display range of a constant grid.
void widenEqualRange(double* minimum, double* maximum);

}  // namespace grid
