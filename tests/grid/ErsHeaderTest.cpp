#include "common/DamagedErsHeaders.h"
#include "common/ErsHeaderForms.h"

#include "gdalenv/GdalDataPaths.h"
#include "grid/ErsHeader.h"
#include "grid/GdalFileGuard.h"
#include "grid/GridGdal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gdal.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The first band of the grid as GDAL reads it; empty when it does not open.
QList<float> gdalValues(const QString& path)
{
    QList<float> values;
    GDALDatasetH ds = GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly);
    if (!ds)
        return values;
    values.resize(qsizetype(GDALGetRasterXSize(ds)) * GDALGetRasterYSize(ds));
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, GDALGetRasterXSize(ds), GDALGetRasterYSize(ds),
                     values.data(), GDALGetRasterXSize(ds), GDALGetRasterYSize(ds), GDT_Float32, 0, 0)
        != CE_None)
        values.clear();
    GDALClose(ds);
    return values;
}

TEST(ErsHeader, AHeaderThatDoesNotDescribeItsDataIsRefusedNamingTheFieldAndEveryOtherOpens)
{
    initialiseGridGdal();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QList<float> own = testsupport::ersGridValues();
    int i = 0;
    for (const testsupport::ErsCase& c : testsupport::damagedErsCases()) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::writeErsCase(dir.filePath(QString::number(i++)), QStringLiteral("g"), c);
        ASSERT_FALSE(path.isEmpty());
        const QString fault = grid::ersHeaderDataFault(path);
        GDALDatasetH opened = openGdalRasterWithFallbackDrivers(QFile::encodeName(path));
        if (c.field.isEmpty()) {
            EXPECT_EQ(fault, QString());
            EXPECT_NE(opened, nullptr);
            // The fixture itself: GDAL reads these headers as the grid's values.
            EXPECT_EQ(gdalValues(path), own);
        } else {
            EXPECT_TRUE(fault.startsWith(path + QStringLiteral(" does not describe its data: "))) << fault.toStdString();
            EXPECT_TRUE(fault.contains(c.refusal)) << fault.toStdString();
            EXPECT_TRUE(fault.endsWith('.'));
            EXPECT_EQ(opened, nullptr);
            EXPECT_EQ(lastGdalErrorMessage(), fault);
        }
        if (opened)
            GDALClose(opened);
    }
}

TEST(ErsHeader, HeaderFormsOtherProgramsWriteReadAsGdalReadsThem)
{
    initialiseGridGdal();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int i = 0;
    for (const testsupport::ErsCase& c : testsupport::ersHeaderForms()) {
        SCOPED_TRACE(c.name);
        const QString path = testsupport::writeErsCase(dir.filePath(QString::number(i++)), QStringLiteral("g"), c);
        ASSERT_FALSE(path.isEmpty());
        const testsupport::GdalErsReading gdal = testsupport::gdalErsReading(path);
        ASSERT_TRUE(gdal.opened);
        EXPECT_EQ(gdal.values, testsupport::ersGridValues());
        EXPECT_EQ(grid::ersHeaderDataFault(path), QString());
        QFile header(path);
        ASSERT_TRUE(header.open(QIODevice::ReadOnly));
        const grid::ErsRasterLayout layout = grid::readErsRasterLayout(header.readAll());
        EXPECT_EQ(layout.fault, QString());
        EXPECT_EQ(layout.lines, gdal.rows);
        EXPECT_EQ(layout.cellsPerLine, gdal.columns);
        EXPECT_EQ(layout.bands, gdal.bands);
        EXPECT_EQ(layout.cellBytes, 4);
        GDALDatasetH opened = openGdalRasterWithFallbackDrivers(QFile::encodeName(path));
        EXPECT_NE(opened, nullptr) << lastGdalErrorMessage().toStdString();
        if (opened)
            GDALClose(opened);
    }

    // A line that is neither a field, a Begin nor an End: GDAL reads no such header, and the
    // refusal says which line (a quoted string running on past its line outside a list is one).
    QByteArray text = testsupport::ersHeaderText();
    testsupport::replaceErsLine(text, "Version", "Version\t= \"6.0\"\n\tComments\t= \"line one\nline two\"");
    EXPECT_EQ(grid::readErsRasterLayout(text).fault, QStringLiteral("line 4 \"line two\"\" is not a field, a Begin or an End"));
    // A list left open to the end, and an End lost inside a block whose own End closes it.
    text = testsupport::ersHeaderText();
    testsupport::replaceErsLine(text, "Version", "Version\t= { \"6.0\"");
    EXPECT_EQ(grid::readErsRasterLayout(text).fault, QStringLiteral("DatasetHeader End is missing"));
    text = testsupport::ersHeaderText();
    testsupport::replaceErsLine(text, "CellInfo End", {});
    EXPECT_EQ(grid::readErsRasterLayout(text).fault, QStringLiteral("CellInfo End is missing"));
    // An End naming another block still closes this one, as GDAL reads it.
    text = testsupport::ersHeaderText();
    testsupport::replaceErsLine(text, "CellInfo End", "CellInfos End");
    EXPECT_EQ(grid::readErsRasterLayout(text).fault, QString());
}

TEST(ErsHeader, LayoutsAsDeclaredAndHeadersOfNoPlace)
{
    // GDAL writes a grid without a place with neither cell size nor registration: read as such.
    QByteArray header = testsupport::ersHeaderText();
    for (const char* key : {"CellInfo Begin", "Xdimension", "Ydimension", "CellInfo End", "RegistrationCoord Begin",
                            "Eastings", "Northings", "RegistrationCoord End"})
        testsupport::replaceErsLine(header, key, {});
    grid::ErsRasterLayout layout = grid::readErsRasterLayout(header);
    EXPECT_EQ(layout.fault, QString());
    EXPECT_EQ(layout.lines, 100);
    EXPECT_EQ(layout.cellsPerLine, 120);
    EXPECT_EQ(layout.bands, 1);
    EXPECT_EQ(layout.cellBytes, 4);

    struct Case {
        QByteArray cellType;
        const char* byteOrder;  // null: none
        int bytes;
        QString fault;
    } cases[] = {
        {"Unsigned8BitInteger", nullptr, 1, {}},  // one byte has no order
        {"Signed16BitInteger", nullptr, 2, QStringLiteral("ByteOrder is missing")},
        {"IEEE8ByteReal", "MSBFirst", 8, {}},
        {"Unsigned32BitInteger", "msbfirst", 4, {}},
    };
    for (const Case& c : cases) {
        QByteArray text = testsupport::ersHeaderText();
        testsupport::replaceErsLine(text, "CellType", "CellType\t= " + c.cellType);
        testsupport::replaceErsLine(text, "ByteOrder", c.byteOrder ? "ByteOrder\t= " + QByteArray(c.byteOrder) : "");
        layout = grid::readErsRasterLayout(text);
        EXPECT_EQ(layout.fault, c.fault) << c.cellType.constData();
        if (c.fault.isEmpty()) {
            EXPECT_EQ(layout.cellBytes, c.bytes) << c.cellType.constData();
        }
    }

    // Null values as other programs write them, the largest double rounded past its range among them.
    for (const char* null : {"-1.0E+32", "-1.79769313486232E+308", "+99999", "-3.4028235e38"}) {
        QByteArray text = testsupport::ersHeaderText();
        testsupport::replaceErsLine(text, "NrOfBands", "NrOfBands\t= 1\n\t\tNullCellValue\t= " + QByteArray(null));
        EXPECT_EQ(grid::readErsRasterLayout(text).fault, QString()) << null;
    }

    // Angles for a geographic registration; a size no file can hold is a mismatch, not an overflow.
    QByteArray geographic = testsupport::ersHeaderText();
    testsupport::replaceErsLine(geographic, "Eastings", "Longitude\t= 153:01:30.5");
    testsupport::replaceErsLine(geographic, "Northings", "Latitude\t= -27:30");
    EXPECT_EQ(grid::readErsRasterLayout(geographic).fault, QString());
    testsupport::replaceErsLine(geographic, "Latitude", "Latitude\t= 27 S");
    EXPECT_EQ(grid::readErsRasterLayout(geographic).fault, QStringLiteral("Latitude \"27 S\" is not an angle"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::ErsCase huge{"huge", [](QByteArray& text, QByteArray&, QString&) {
                                  testsupport::replaceErsLine(text, "NrOfLines", "NrOfLines\t= 4000000000000");
                                  testsupport::replaceErsLine(text, "NrOfBands", "NrOfBands\t= 4000000000");
                              },
                              {}, {}};
    const QString path = testsupport::writeErsCase(dir.path(), QStringLiteral("huge"), huge);
    EXPECT_TRUE(grid::ersHeaderDataFault(path).endsWith(
        QStringLiteral(" take more bytes than a file can hold.")))
        << grid::ersHeaderDataFault(path).toStdString();

    // A data file that is a FIFO is refused before anything opens it (an open would wait for a writer).
    const QString piped = testsupport::writeErsCase(dir.filePath(QStringLiteral("p")), QStringLiteral("g"), {});
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("p/g"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("p/g"))).constData(), 0600), 0);
    GDALDatasetH opened = openGdalRasterWithFallbackDrivers(QFile::encodeName(piped));
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(lastGdalErrorMessage(), piped + QStringLiteral(" does not describe its data: its data file ")
                                          + dir.filePath(QStringLiteral("p/g")) + QStringLiteral(" is not a regular file."));
    if (opened)
        GDALClose(opened);
}

}  // namespace
