/*
 * Builds one intact ER Mapper grid in memory, as header text and data bytes, and writes named
 * variants of it to disk. An ErsCase carries a function that edits the header, the data and the
 * data file's name; writeErsCase starts from fresh copies on each call, applies it and writes the
 * result, so cases do not affect each other. Header edits here go through replaceErsLine, which
 * finds a line by its spelling in ersHeaderText. The size constants, the header text and the byte
 * counts quoted in the refusals describe the same grid and must change together.
 */
#pragma once

// A 120 × 100 Float32 ER Mapper grid of a smooth anomaly (GDA94 / MGA zone 55, 10 m cells),
// and the same grid with its header or data file damaged one way each: the table every road
// that reads ER Mapper grids is checked against. A case whose `field` is empty still describes
// its data and must read as the grid's own values; any other must be refused, the refusal naming
// `field` (its text holds `refusal`).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>

namespace testsupport {

// The header text repeats these two numbers as literals, NrOfCellsPerLine 120 and NrOfLines 100,
// so changing one here alone makes header and data disagree.
inline constexpr int kErsColumns = 120;
inline constexpr int kErsRows = 100;

// Row by row from the top, the order in which ersDataBytes writes the cells. The first cell is
// 100; at x = 11, y = 0 it is 100 + 18 sin(1) + 0.55, about 115.7. The values vary in both
// directions, so swapped axes or a wrong byte order show up in a comparison.
inline QList<float> ersGridValues()
{
    QList<float> values;
    values.reserve(kErsColumns * kErsRows);
    for (int y = 0; y < kErsRows; ++y) {
        for (int x = 0; x < kErsColumns; ++x)
            values.append(float(100.0 + 18.0 * std::sin(x / 11.0) * std::cos(y / 9.0) + 0.05 * x - 0.04 * y));
    }
    return values;
}

// Each field has a tab right after its name, and replaceErsLine relies on that to find it.
// LSBFirst matches the default byte order of ersDataBytes. The corner at northing 7001000 with 100
// rows of 10 m puts the grid's lower edge at 7000000.
inline QByteArray ersHeaderText()
{
    return QByteArrayLiteral("DatasetHeader Begin\n"
                             "\tVersion\t= \"6.0\"\n"
                             "\tDataSetType\t= ERStorage\n"
                             "\tDataType\t= Raster\n"
                             "\tByteOrder\t= LSBFirst\n"
                             "\tCoordinateSpace Begin\n"
                             "\t\tDatum\t= \"GDA94\"\n"
                             "\t\tProjection\t= \"MGA55\"\n"
                             "\t\tCoordinateType\t= EN\n"
                             "\t\tRotation\t= 0:0:0.0\n"
                             "\tCoordinateSpace End\n"
                             "\tRasterInfo Begin\n"
                             "\t\tCellType\t= IEEE4ByteReal\n"
                             "\t\tNrOfLines\t= 100\n"
                             "\t\tNrOfCellsPerLine\t= 120\n"
                             "\t\tNrOfBands\t= 1\n"
                             "\t\tCellInfo Begin\n"
                             "\t\t\tXdimension\t= 10\n"
                             "\t\t\tYdimension\t= 10\n"
                             "\t\tCellInfo End\n"
                             "\t\tRegistrationCoord Begin\n"
                             "\t\t\tEastings\t= 500000\n"
                             "\t\t\tNorthings\t= 7001000\n"
                             "\t\tRegistrationCoord End\n"
                             "\tRasterInfo End\n"
                             "DatasetHeader End\n");
}

inline QByteArray ersDataBytes(bool bigEndian = false)
{
    QByteArray bytes;
    for (const float v : ersGridValues()) {
        // Copying the bits into an integer lets the two Qt calls lay the bytes out in the order
        // asked for, whatever the host's own. 100.0f has the bits 0x42C80000, so it is written 00
        // 00 C8 42 by default and 42 C8 00 00 as big-endian.
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        char cell[4];
        if (bigEndian)
            qToBigEndian(bits, cell);
        else
            qToLittleEndian(bits, cell);
        bytes.append(cell, 4);
    }
    return bytes;
}

// The header line holding `key` (as written) replaced by `line`, or removed when `line` is empty.
inline void replaceErsLine(QByteArray& header, const QByteArray& key, const QByteArray& line)
{
    QList<QByteArray> lines = header.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A field matches by its name and the tab after it, so a longer name with the same start
        // is left alone. A block line has no tab and must be given whole, as in "RasterInfo End".
        // The match is case-sensitive, and a key that is not found leaves the header as it was.
        if (lines[i].trimmed().startsWith(key + '\t') || lines[i].trimmed() == key) {
            if (line.isEmpty())
                lines.removeAt(i);
            else
                lines[i] = '\t' + line;
            // Only the first match changes. Going on after a removal would also skip a line, as
            // the later ones have moved up by one.
            break;
        }
    }
    header = lines.join('\n');
}

// For a grid that must read, both strings are empty; for a refusal, `refusal` holds the wording
// that goes with `field`.
struct ErsCase {
    const char* name;
    // Damages the header text or the data bytes; may name the data file another way.
    std::function<void(QByteArray& header, QByteArray& data, QString& dataName)> damage;
    QString field;    // empty: the grid reads as its own values
    QString refusal;  // a part of the refusal's text
};

inline QList<ErsCase> damagedErsCases()
{
    // The returned function outlives this call and keeps bare pointers, so both arguments must be
    // string literals. An empty replacement removes the line.
    const auto line = [](const char* key, const char* replacement) {
        return [key, replacement](QByteArray& header, QByteArray&, QString&) {
            replaceErsLine(header, QByteArray(key), QByteArray(replacement));
        };
    };
    // Fields the intact header lacks, such as NullCellValue and HeaderOffset, are added by
    // replacing a neighbouring line with itself plus the new one. A field commented out counts as
    // missing, while one whose value is commented out is present with an empty value, so the two
    // refusals differ.
    return {
        {"CellType lost", line("CellType", ""), "CellType", "CellType is missing"},
        {"CellType garbled", line("CellType", "CellType\t= \"x\""), "CellType",
         "CellType \"x\" is not an ER Mapper cell type"},
        {"CellType commented out", line("CellType", "# CellType\t= IEEE4ByteReal"), "CellType", "CellType is missing"},
        {"CellType's value commented out", line("CellType", "CellType\t= # IEEE4ByteReal"), "CellType",
         "CellType \"\" is not an ER Mapper cell type"},
        {"ByteOrder lost", line("ByteOrder", ""), "ByteOrder", "ByteOrder is missing"},
        {"ByteOrder garbled", line("ByteOrder", "ByteOrder\t= LSB"), "ByteOrder",
         "ByteOrder \"LSB\" is neither MSBFirst nor LSBFirst"},
        {"NrOfLines lost", line("NrOfLines", ""), "NrOfLines", "NrOfLines is missing"},
        {"NrOfCellsPerLine garbled", line("NrOfCellsPerLine", "NrOfCellsPerLine\t= 120 cells"), "NrOfCellsPerLine",
         "NrOfCellsPerLine \"120 cells\" is not a whole number above 0"},
        {"NrOfBands lost", line("NrOfBands", ""), "NrOfBands", "NrOfBands is missing"},
        {"NrOfBands zero", line("NrOfBands", "NrOfBands\t= 0"), "NrOfBands",
         "NrOfBands \"0\" is not a whole number above 0"},
        {"Xdimension lost", line("Xdimension", ""), "Xdimension", "Xdimension is missing"},
        {"Ydimension garbled", line("Ydimension", "Ydimension\t= ten"), "Ydimension",
         "Ydimension \"ten\" is not a number"},
        {"Ydimension negative", line("Ydimension", "Ydimension\t= -10"), "Ydimension",
         "Ydimension \"-10\" is not a number above 0"},
        {"Eastings garbled", line("Eastings", "Eastings\t= 5e5e"), "Eastings", "Eastings \"5e5e\" is not a number"},
        {"Northings lost", line("Northings", ""), "Northings", "Northings is missing"},
        {"RegistrationCoord lost",
         [](QByteArray& header, QByteArray&, QString&) {
             // Taking out the whole block makes the refusal name the block itself, not the
             // Eastings or Northings inside it.
             for (const char* key : {"RegistrationCoord Begin", "Eastings", "Northings", "RegistrationCoord End"})
                 replaceErsLine(header, key, {});
         },
         "RegistrationCoord", "RegistrationCoord is missing"},
        {"NullCellValue garbled", line("NrOfBands", "NrOfBands\t= 1\n\t\tNullCellValue\t= none"), "NullCellValue",
         "NullCellValue \"none\" is not a number"},
        {"HeaderOffset negative", line("DataType", "DataType\t= Raster\n\tHeaderOffset\t= -4"), "HeaderOffset",
         "HeaderOffset \"-4\" is not a whole number of 0 or more"},
        {"RasterInfo End lost", line("RasterInfo End", ""), "RasterInfo", "RasterInfo End is missing"},
        {"data file a cell short", [](QByteArray&, QByteArray& data, QString&) { data.chop(4); }, "data file",
         "holds 47,996 bytes, not the 48,000 that 120 × 100 cells of 4 bytes in 1 band take"},
        {"data file a cell long", [](QByteArray&, QByteArray& data, QString&) { data.append(4, '\0'); }, "data file",
         "holds 48,004 bytes, not the 48,000 that 120 × 100 cells of 4 bytes in 1 band take"},
        {"data file missing", [](QByteArray&, QByteArray&, QString& dataName) { dataName.clear(); }, "data file",
         "is missing"},
        // Headers that describe their data another way than the writer does.
        {"names in other case, values quoted",
         [](QByteArray& header, QByteArray&, QString&) {
             replaceErsLine(header, "CellType", "celltype = \"ieee4bytereal\"");
             replaceErsLine(header, "ByteOrder", "BYTEORDER = \"lsbfirst\"");
             replaceErsLine(header, "NrOfLines", "nroflines = \"100\"");
         },
         {}, {}},
        {"big-endian data",
         [](QByteArray& header, QByteArray& data, QString&) {
             // Header and bytes change together, so the values stay the same; a reader that
             // ignored ByteOrder would get other numbers.
             replaceErsLine(header, "ByteOrder", "ByteOrder\t= MSBFirst");
             data = ersDataBytes(true);
         },
         {}, {}},
        {"data after a header offset",
         [](QByteArray& header, QByteArray& data, QString&) {
             replaceErsLine(header, "DataType", "DataType\t= Raster\n\tHeaderOffset\t= 512");
             // The file grows to 48,512 bytes, so a reader has to count the offset in its size
             // check as well as skip it before the first cell.
             data.prepend(512, 'h');
         },
         {}, {}},
        {"data file named by the header",
         [](QByteArray& header, QByteArray&, QString& dataName) {
             replaceErsLine(header, "DataType", "DataType\t= Raster\n\tDataFile\t= \"cells.bin\"");
             // No file is written under the header's own stem, so the cells are found only by
             // following DataFile.
             dataName = QStringLiteral("cells.bin");
         },
         {}, {}},
    };
}

// Writes the case as `<folder>/<stem>.ers` and its data file; the header's path.
inline QString writeErsCase(const QString& folder, const QString& stem, const ErsCase& c)
{
    QByteArray header = ersHeaderText();
    QByteArray data = ersDataBytes();
    QString dataName = stem;
    // An empty std::function throws when called; a case without one is written as the intact grid.
    if (c.damage)
        c.damage(header, data, dataName);
    QDir().mkpath(folder);
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    };
    const QString headerPath = QDir(folder).filePath(stem + QStringLiteral(".ers"));
    if (!write(headerPath, header))
        return {};
    // An empty name means no data file is written, and the header's path is still returned. A file
    // left under that name by an earlier call is not deleted, so the missing-file case needs a
    // stem new to its folder.
    if (!dataName.isEmpty() && !write(QDir(folder).filePath(dataName), data))
        return {};
    return headerPath;
}

}  // namespace testsupport
