/*
 * Checks the previews shown before an import: labels and first rows of text files, and lines,
 * channels and formatted cells of Geosoft databases. A fake reader stands in for the database,
 * passed either directly or through a factory, so apart from the check of the default reader no
 * runtime is needed. The cases also fix what a caller finds in the result after a failure, and how
 * requested column names are matched to those of the source.
 */
#include "ImportTestSupport.h"

#include "common/FakeDatasetReader.h"
#include "import/SourcePreview.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using testsupport::FakeDatasetReader;
using namespace qirdata;

TEST(SourcePreview, TextLabelsAndHeaderlessColumns)
{
    QTemporaryDir dir;
    const QString withHeader = importtest::writeFile(dir, "a.csv", "Line,East, ,North\n1,2,3,4\n");
    QString error;
    // Default options take the first row as the header, which leaves one data row. The blank third
    // label is replaced by its position.
    const TextSourcePreview a = previewTextSource(withHeader, {}, &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(a.hasHeader);
    EXPECT_EQ(a.labels, QStringList({"Line", "East", "Column 3", "North"}));
    ASSERT_EQ(a.rows.size(), 1);

    const QString headerless = importtest::writeFile(dir, "b.csv", "1,2,3,4,5\n6,7,8,9,10\n");
    DelimitedTextOptions options;
    options.hasHeader = false;
    const TextSourcePreview b = previewTextSource(headerless, options, &error);
    EXPECT_FALSE(b.hasHeader);
    EXPECT_EQ(b.labels, QStringList({"Column 1", "Column 2", "Column 3", "Column 4", "Column 5"}));
    EXPECT_EQ(b.rows.size(), 2);

    const TextSourcePreview missing = previewTextSource(dir.filePath("none.csv"), options, &error);
    EXPECT_EQ(error, QStringLiteral("Failed to open %1").arg(dir.filePath("none.csv")));
    // A file that cannot be opened gives an empty preview along with the message, so nothing of
    // the earlier successful calls shows up in it.
    EXPECT_FALSE(missing.hasHeader);
    EXPECT_TRUE(missing.labels.isEmpty());
}

namespace {

// A database with an empty line placed first, so choosing the line to show has to skip it, and a
// line of 500 samples, far more than the default row limit. The second EM sample equals that
// channel's null value.
struct PreviewDb {
    FakeDatasetReader reader;
    PreviewDb()
    {
        // The three channels differ in decimals: X has two, EM passes -1 and FINE asks for 20,
        // more than a double can fill with meaningful digits.
        reader.addChannel("X", 2);
        reader.addChannel("EM", -1, -77.0);
        reader.addChannel("FINE", 20);
        reader.metadata = {{"xyz.easting", " X "}, {"xyz.northing", "Y"}};
        reader.notes = {"one note"};
        reader.addLine("EMPTY");
        testsupport::FakeLine& line = reader.addLine("L100");
        for (int i = 0; i < 500; ++i) {
            line.values["X"].append(3.14159 + i);
            line.values["EM"].append(i == 1 ? -77.0 : 0.1234567890123456789);
            line.values["FINE"].append(1.0 / 3.0);
        }
    }
};

}  // namespace

TEST(SourcePreview, GeosoftRowsCellsAndNulls)
{
    PreviewDb db;
    GeosoftPreviewOptions options;  // 20 rows, channel decimals
    GeosoftDatabasePreview p;
    QString error;
    ASSERT_TRUE(previewGeosoftDatabaseWith(db.reader, "db.gdb", options, &p, &error)) << error.toStdString();
    EXPECT_EQ(p.lines, QStringList({"EMPTY", "L100"}));
    EXPECT_EQ(p.selectedLine, QStringLiteral("L100"));  // the first line with samples
    EXPECT_EQ(p.columns, QStringList({"LINE", "X", "EM", "FINE"}));
    EXPECT_EQ(p.rows.size(), 20);
    EXPECT_TRUE(p.truncated);
    EXPECT_EQ(p.eastingChannel, QStringLiteral("X"));
    EXPECT_EQ(p.notes, QStringList({"one note"}));
    // X is cut to its two decimals. EM and FINE both end after 15 significant digits, so the 20
    // decimals asked for do not bring out rounding noise.
    EXPECT_EQ(p.rows[0], QStringList({"L100", "3.14", "0.123456789012346", "0.333333333333333"}));
    EXPECT_EQ(p.rows[1][2], QString());  // the channel's null value
    // The null marker must not reach the numeric values as -77; NaN keeps it out of plots and
    // ranges, just as the cell stays blank.
    EXPECT_TRUE(std::isnan(p.channelValues["EM"].at(1)));
    EXPECT_EQ(p.channelValues["X"].size(), 20);

    options.useChannelDecimals = false;
    options.line = QStringLiteral("l100");  // other letter case
    ASSERT_TRUE(previewGeosoftDatabaseWith(db.reader, "db.gdb", options, &p, &error));
    // Without the channel decimals a cell shows 17 significant digits, enough to read back the
    // same double. That is why 3.14159 appears with a row of nines.
    EXPECT_EQ(p.rows[0][1], QStringLiteral("3.1415899999999999"));
    EXPECT_TRUE(p.truncated);  // the line's sample count was found despite the case
}

TEST(SourcePreview, GeosoftFailures)
{
    GeosoftPreviewOptions options;
    QString error;
    // The null target is refused before the runtime is needed; otherwise the message would be the
    // one about the platform.
    EXPECT_FALSE(previewGeosoftDatabase("db.gdb", options, nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("Geosoft preview target is null."));

    GeosoftDatabasePreview p;
    FakeDatasetReader noLines;
    noLines.addChannel("X");
    EXPECT_FALSE(previewGeosoftDatabaseWith(noLines, "db.gdb", options, &p, &error));
    EXPECT_EQ(error, QStringLiteral("Geosoft database preview returned no lines."));

    FakeDatasetReader noChannels;
    noChannels.addLine("L1");
    EXPECT_FALSE(previewGeosoftDatabaseWith(noChannels, "db.gdb", options, &p, &error));
    EXPECT_EQ(error, QStringLiteral("Geosoft database preview returned no channels."));

    // A read error keeps what the earlier lines added.
    PreviewDb db;
    db.reader.addLine("L200").values["X"] = {1, 2};
    db.reader.failReadOfLine = QStringLiteral("L200");
    options.allLines = true;
    EXPECT_FALSE(previewGeosoftDatabaseWith(db.reader, "db.gdb", options, &p, &error));
    EXPECT_EQ(error, QStringLiteral("read failed"));
    // The 20 rows all come from L100, cut at the row limit: EMPTY has no samples and L200 failed.
    // The call still returns false, so a caller has to check the result before using the rows.
    EXPECT_EQ(p.rows.size(), 20);

    // The default reader needs the runtime; the factory seam lets a fake stand in.
    EXPECT_FALSE(previewGeosoftDatabase("db.gdb", {}, &p, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Geosoft databases and compressed Geosoft grids cannot be read on this platform.")));
    PreviewDb other;
    EXPECT_TRUE(previewGeosoftDatabase("db.gdb", {}, &p, &error, testsupport::forwardingFactory(other.reader)))
        << error.toStdString();
}

TEST(SourcePreview, ColumnsResolveWithoutCase)
{
    // Requests are trimmed and matched in any letter case, but the answer uses the source's own
    // spelling: " EASTING " gives "Easting". An empty request gives an empty name.
    const PreviewColumns c =
        resolvePreviewColumns({"LINE", "Easting", "northing", "Z"}, " EASTING ", "Northing", "");
    EXPECT_EQ(c.line, QStringLiteral("LINE"));
    EXPECT_EQ(c.easting, QStringLiteral("Easting"));
    EXPECT_EQ(c.northing, QStringLiteral("northing"));
    EXPECT_TRUE(c.elevation.isEmpty());
    // A request without a match also gives an empty name, not the requested text, so a caller can
    // test for it.
    EXPECT_TRUE(resolvePreviewColumns({"line"}, "X", "Y", "Z").easting.isEmpty());
}
