/*
 * Checks which texts yield an EPSG code and which yield none. A single table drives one loop:
 * short labels, bare numbers, WKT definitions and catalogue display texts all go through the same
 * parser call. The WKT constants cover a root authority that can be read directly and two systems
 * that have to be recognised from their parameters or name.
 */
#include "import/EpsgCode.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace {

// The nested parts carry authorities of their own, such as 7019 for the spheroid and 4283 for the
// geographic system. The answer has to be the outermost one, 28350, which comes last.
const char* const kMga50Wkt1 =
    "PROJCS[\"GDA94 / MGA zone 50\",GEOGCS[\"GDA94\",DATUM[\"Geocentric_Datum_of_Australia_1994\","
    "SPHEROID[\"GRS 1980\",6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],"
    "TOWGS84[0,0,0,0,0,0,0],AUTHORITY[\"EPSG\",\"6283\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4283\"]],"
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],"
    "PARAMETER[\"central_meridian\",117],PARAMETER[\"scale_factor\",0.9996],"
    "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",10000000],"
    "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],"
    "AUTHORITY[\"EPSG\",\"28350\"]]";

// The same system without its root authority: OSR must recognise it, not the spheroid's numbers.
const char* const kWgs84Utm50sNoAuthority =
    "PROJCS[\"WGS 84 / UTM zone 50S\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\","
    "SPHEROID[\"WGS 84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",117],PARAMETER[\"scale_factor\",0.9996],"
    "PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",10000000],"
    "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH]]";

// An MGA zone as GDAL reads it from an ER Mapper header: the system's own name, no root authority.
const char* const kErMapperMga52 =
    "PROJCS[\"MGA52\",GEOGCS[\"GDA94\",DATUM[\"Geocentric_Datum_of_Australia_1994\","
    "SPHEROID[\"GRS 1980\",6378137,298.257222101,AUTHORITY[\"EPSG\",\"7019\"]],"
    "AUTHORITY[\"EPSG\",\"6283\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4283\"]],"
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",129],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
    "PARAMETER[\"false_northing\",10000000],UNIT[\"Metre\",1.0]]";

// An empty code means the text must name no system, which is a different answer from a code of 0.
struct EpsgCase {
    const char* text;
    std::optional<int> code;
};

TEST(EpsgCode, ParsesOnlyTextsThatNameACode)
{
    // Near misses stand beside the accepted forms. "(28350)" at the end of a label is a code, but
    // "(2011)" in a datum name is not. Two digits or eight after "EPSG:" are refused, as are zero
    // and a minus sign, while letters directly behind a valid code are ignored: "EPSG:4326abc"
    // gives 4326.
    const EpsgCase cases[] = {
        {"EPSG:28350", 28350},
        {"epsg = 28350", 28350},
        {"EPSG 28350", 28350},
        {"  EPSG: 31370 ", 31370},
        {"GDA94 / MGA zone 50 (28350)", 28350},
        {"28350", 28350},
        {" 4326\n", 4326},
        {"EPSG:28354 - GDA94 / MGA zone 54 (Australia)", 28354},
        {"EPSG:4326abc", 4326},
        {kMga50Wkt1, 28350},
        {kWgs84Utm50sNoAuthority, 32750},
        {kErMapperMga52, 28352},
        // OSR rates a PROJ string's best match below certain, so it names no code.
        {"+proj=utm +zone=50 +south +datum=WGS84 +units=m +no_defs", std::nullopt},
        {"NAD83(2011) / UTM zone 10N", std::nullopt},
        {"NAD83(2011)", std::nullopt},
        {"EPSG:12", std::nullopt},
        {"EPSG:12345678", std::nullopt},
        {"EPSG:0", std::nullopt},
        {"-4326", std::nullopt},
        {"12345678", std::nullopt},
        {"urn:ogc:def:crs:EPSG::4326", std::nullopt},
        {"WGS 84", std::nullopt},
        {"UTM zone 50 south 1994", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"PROJCS[\"broken", std::nullopt},
        // Catalogue display texts, as the coordinate-reference picker and the status bar show them.
        {"EPSG:28354 - GDA94 / MGA zone 54 (Australia - 138°E to 144°E)", 28354},
        {"epsg:7854 - gda2020 / mga zone 54 (australia - 138°e to 144°e)", 7854},
        {"4326\r\n", 4326},
        {" \n ", std::nullopt},
        {"EPSG:28", std::nullopt},
        {"GDA94 / MGA zone 54", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The texts are decoded as UTF-8 because some contain a degree sign. Comparing optionals
        // makes an unexpected code fail just as a missing one does.
        EXPECT_EQ(qirdata::parseEpsgCode(QString::fromUtf8(c.text)), c.code);
    }
}

} // namespace
