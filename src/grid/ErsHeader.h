#pragma once

#include <QByteArray>
#include <QString>

namespace grid {

// The raster layout an ER Mapper header declares. GDAL's driver reads a missing or unreadable
// field as a default (bytes for the cell type, big-endian, 1 m cells, no offset), which turns a
// header that lost a line into other values; here every field the values depend on must be
// there and readable, and `fault` names the first one that is not.
struct ErsRasterLayout {
    QString fault;  // empty when the header describes its raster
    qint64 lines = 0;
    qint64 cellsPerLine = 0;
    qint64 bands = 0;
    int cellBytes = 0;
    qint64 headerOffset = 0;
    // The data file as the header names it ("DataFile"), empty for the header's name without
    // its suffix; false for a translated dataset, whose data is another format's file.
    QString dataFile;
    bool rawData = true;
};

// The layout the header text declares, read by the format's grammar as GDAL reads it: '#' starts
// a comment outside a quoted string, a braced list runs over lines, names match in any case and
// the first of a repeated field counts.
ErsRasterLayout readErsRasterLayout(const QByteArray& headerText);

// Empty when the ER Mapper header at `headerPath` describes its data file: every field the
// values depend on readable and a data file of exactly the size they declare (offset plus lines
// × cells × cell size × bands). Otherwise "<header> does not describe its data: <reason>.",
// the reason naming the field, e.g. "CellType is missing".
QString ersHeaderDataFault(const QString& headerPath);

// Only the part of that check that keeps GDAL from waiting: "<header> does not describe its
// data: its data file <file> is not a regular file." when the data file the header names is
// there and is a FIFO, device or folder; empty otherwise (damaged headers included).
QString ersDataFileFault(const QString& headerPath);

}  // namespace grid
