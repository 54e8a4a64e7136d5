/*
 * Lists readable variants of the intact grid's header as ErsCase entries and reads a written
 * header back through GDAL for comparison. The entries go through writeErsCase like the damaged
 * ones, but their field and refusal are empty. Some forms also change the cell size or the corner,
 * so the expected placement comes from gdalErsReading and not from the intact header's numbers.
 * Its result holds plain copies and no GDAL handle.
 */
#pragma once

// The grid of DamagedErsHeaders.h with its header written the ways other programs write ER
// Mapper headers: comments, quoted strings holding '#', braced lists over lines, keywords in
// other case, CR LF lines, other registrations, a HeaderOffset, a field given twice. Each
// describes its data; the reference for what it holds is GDAL's own ER Mapper driver
// (`gdalErsReading`), never the suite's reader.

#include "common/DamagedErsHeaders.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <gdal.h>

#include <array>
#include <initializer_list>
#include <utility>

namespace testsupport {

inline QList<ErsCase> ersHeaderForms()
{
    // Fits a change to the header alone into the three-argument form ErsCase wants; data and file
    // name stay as they are.
    const auto edit = [](std::function<void(QByteArray&)> change) {
        return [change](QByteArray& header, QByteArray&, QString&) { change(header); };
    };
    // Each keyed line replaced in turn, as replaceErsLine does.
    const auto lines = [](std::initializer_list<std::pair<const char*, const char*>> changes) {
        // The array behind an initializer_list is gone once the call that made it ends, so the
        // pairs are copied into a QList that the closure owns. The pointers in them still refer to
        // string literals.
        return [kept = QList<std::pair<const char*, const char*>>(changes)](QByteArray& header, QByteArray&, QString&) {
            // Each replacement searches the header as the earlier ones left it, so the order of
            // pairs can matter when a new line starts with a later key.
            for (const auto& [key, line] : kept)
                replaceErsLine(header, key, line);
        };
    };
    // In the last entry the first of each pair fits the data, while the second does not: 120 × 50
    // cells of 2 bytes would take 12,000 bytes, not 48,000. GDAL's reading settles which one
    // counts.
    return {
        {"comments on lines of their own and after values, Begin and End",
         edit([](QByteArray& h) {
             h.prepend("# Written by a gridding package\n");
             replaceErsLine(h, "CellType", "CellType\t= IEEE4ByteReal   # cell type");
             // With no space before the '#', a reader that splits on white space alone would take
             // "LSBFirst#" as the value.
             replaceErsLine(h, "ByteOrder", "ByteOrder\t= LSBFirst# byte order, no space");
             // The new text spans two lines, a comment and then the field, so the field no longer
             // directly follows CellType.
             replaceErsLine(h, "NrOfLines", "# lines and cells\n\t\tNrOfLines\t= 100 # lines");
             replaceErsLine(h, "NrOfBands", "NrOfBands\t= \"1\" # a quoted value and a comment");
             replaceErsLine(h, "RegistrationCoord Begin", "RegistrationCoord Begin # the top left corner");
             replaceErsLine(h, "RegistrationCoord End", "RegistrationCoord End # end of the corner");
         }),
         {},
         {}},
        {"quoted strings holding '#', '=' and escaped quotes",
         lines({{"Version", "Version\t= \"6.0\"\n\tName\t= \"# not a comment\"\n"
                            "\tComments\t= \"a = b, \\\" # still the string\" # a comment"}}),
         {},
         {}},
        {"braced lists over lines with comments and a quoted string over lines",
         lines({{"NrOfBands",
                 "NrOfBands\t= 1\n"
                 "\t\tBandId Begin\n"
                 "\t\t\tValue\t= \"Total magnetic intensity\"\n"
                 "\t\tBandId End\n"
                 "\t\tRegionInfo Begin\n"
                 "\t\t\tType\t= Polygon\n"
                 "\t\t\tRegionName\t= \"All\"\n"
                 "\t\t\tSubRegion\t= {\n"
                 "\t\t\t\t0 0 # a corner\n"
                 "\t\t\t\t0 100\n"
                 "\t\t\t\t120 100\n"
                 "\t\t\t}\n"
                 "\t\t\tMinimumValue\t= { -4315 # comment\n"
                 "\t\t\t}\n"
                 "\t\t\tSensorName\t= { \"first line\n"
                 "# second line, not a comment\" }\n"
                 "\t\tRegionInfo End"}}),
         {},
         {}},
        {"keywords in other case",
         edit([](QByteArray& h) {
             replaceErsLine(h, "DatasetHeader Begin", "DataSetHeader Begin");
             // A plain replace leaves this line at the left margin, while replaceErsLine puts a
             // tab before the opening line above.
             h.replace("DatasetHeader End", "DATASETHEADER END");
             replaceErsLine(h, "RasterInfo Begin", "rasterinfo begin");
             replaceErsLine(h, "CellInfo End", "CELLINFO End");
             replaceErsLine(h, "NrOfCellsPerLine", "NROFCELLSPERLINE\t= 120");
         }),
         {},
         {}},
        {"CR LF lines", edit([](QByteArray& h) { h.replace("\n", "\r\n"); }), {}, {}},
        {"MetersX and MetersY in a raw space",
         lines({{"Datum", "Datum\t= \"RAW\""},
                {"Projection", "Projection\t= \"RAW\""},
                {"CoordinateType", "CoordinateType\t= RAW"},
                {"Eastings", "MetersX\t= 500000"},
                {"Northings", "MetersY\t= 7001000"}}),
         {},
         {}},
        {"degrees, minutes and seconds",
         lines({{"Projection", "Projection\t= \"GEODETIC\""},
                {"CoordinateType", "CoordinateType\t= LATLONG"},
                {"Xdimension", "Xdimension\t= 0.0001"},
                {"Ydimension", "Ydimension\t= 0.0001"},
                {"Eastings", "Longitude\t= 146:30:0.0"},
                {"Northings", "Latitude\t= -20:15:30.5"}}),
         {},
         {}},
        {"registration at a cell's centre",
         lines({{"NrOfBands", "NrOfBands\t= 1\n\t\tRegistrationCellX\t= 0.5 # centre\n\t\tRegistrationCellY\t= 0.5"}}),
         {},
         {}},
        {"a HeaderOffset with its bytes",
         [](QByteArray& header, QByteArray& data, QString&) {
             replaceErsLine(header, "DataType", "DataType\t= Raster\n\tHeaderOffset\t= 256 # bytes before the cells");
             // The filler makes the data file 48,256 bytes. Read as cells by mistake, it would
             // give values far from the grid's 100 or so.
             data.prepend(QByteArray(256, '#'));
         },
         {},
         {}},
        {"fields given twice",
         lines({{"CellType", "CellType\t= IEEE4ByteReal\n\t\tCellType\t= Signed16BitInteger"},
                {"NrOfLines", "NrOfLines\t= 100\n\t\tNrOfLines\t= 50"},
                {"Eastings", "Eastings\t= 500000\n\t\t\tEastings\t= 1"}}),
         {},
         {}},
    };
}

// A grid as GDAL's ER Mapper driver reads it: size, the first band's values, its place.
struct GdalErsReading {
    // True only once the first band has been read. A dataset that opens but cannot be read may
    // leave the sizes filled in with this false, so check it before using them.
    bool opened = false;
    int columns = 0;
    int rows = 0;
    int bands = 0;
    QList<float> values;
    // Check this before geoTransform: GDAL can fill in a default transform even when it reports
    // that there is none.
    bool placed = false;
    // For the intact grid this is 500000, 10, 0, 7001000, 0, -10: corner x, column step, row
    // shear, corner y, column shear, row step.
    std::array<double, 6> geoTransform{};
};

inline GdalErsReading gdalErsReading(const QString& headerPath)
{
    GDALAllRegister();
    GdalErsReading r;
    // The null-ended list limits opening to this driver, so no other format's driver can answer
    // for a header the ERS driver turns down.
    const char* const drivers[] = {"ERS", nullptr};
    GDALDatasetH ds = GDALOpenEx(QFile::encodeName(headerPath).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers,
                                 nullptr, nullptr);
    if (!ds)
        return r;
    r.columns = GDALGetRasterXSize(ds);
    r.rows = GDALGetRasterYSize(ds);
    r.bands = GDALGetRasterCount(ds);
    // Widening before the multiplication keeps a large grid's cell count from overflowing int. The
    // buffer needs its full size before GDAL writes into it.
    r.values.resize(qsizetype(r.columns) * r.rows);
    // Band 1 is asked for only when there is a band. GDAL converts other cell types to Float32 and
    // packs the rows top first, so the list lines up cell by cell with ersGridValues.
    r.opened = r.bands > 0
               && GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, r.columns, r.rows, r.values.data(), r.columns,
                               r.rows, GDT_Float32, 0, 0)
                      == CE_None;
    r.placed = GDALGetGeoTransform(ds, r.geoTransform.data()) == CE_None;
    GDALClose(ds);
    return r;
}

}  // namespace testsupport
