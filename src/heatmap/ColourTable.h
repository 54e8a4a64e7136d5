#pragma once

#include <QList>
#include <QRgb>

// A colour table: entry 0 colours the low end of a value range, the last entry the high end.
using LutColourTable = QList<QRgb>;

namespace heatmap {

// The built-in 256-entry pseudocolour table (blue, cyan, green, yellow, red). Every palette
// that yields fewer than two colours falls back to it.
LutColourTable buildDefaultColourTable();

}  // namespace heatmap
