/*
 * Resolves X and Y column choices into the text layout a reader needs, for delimited files,
 * whitespace files and fixed-width files described by a DFN. The first two tests write small data
 * files into a temporary folder, with the DFN beside the data under the same base name, and the
 * last uses a file from the test data. Each then runs the resolver through one helper and checks
 * the request it filled or the error it gave.
 */
#include "processing/TextRecords.h"
#include "quorrel/TextFileLayout.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writeText(const QString& path, const QByteArray& bytes)
{
    // A failed ASSERT leaves just this helper, and the calling test goes on. The file closes when
    // the function returns, so the bytes are on disk before the resolver looks for them.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct Resolved {
    bool ok = false;
    QString error;
    processing::CoordinateTextRequest request;
};

Resolved resolve(const quorrel::TextFileSource& source)
{
    Resolved resolved;
    resolved.ok = quorrel::resolveTextFileLayout(source, resolved.request, &resolved.error);
    return resolved;
}

}  // namespace

TEST(TextFileLayoutTest, DelimitedAndWhitespaceFilesKeepTheTableLayout)
{
    QTemporaryDir folder;
    const QString commaDat = folder.filePath(QStringLiteral("survey.dat"));
    writeText(commaDat, "id,x,y\n1,2,3\n");
    writeText(folder.filePath(QStringLiteral("survey.dfn")), "DEFN ST=RECD,RT=;X:F10.1;Y:F10.1;END DEFN\n");
    const QString spaced = folder.filePath(QStringLiteral("plain.dat"));
    writeText(spaced, "id x y\n1 2 3\n");

    const struct {
        const char* name;
        QString path;
        bool whitespace;
    } cases[] = {{"comma .dat reads no DFN", commaDat, false}, {"space .dat without DFN", spaced, true}};
    // The source names a comma as delimiter in both cases, yet the spaced file comes out as
    // whitespace separated, so the file's content decides. The no-data text "n/a" is not a number
    // and leaves noData unset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Resolved r = resolve({c.path, 1, 2, {"id", "x", "y"}, QLatin1Char(','), true, 1, QStringLiteral("n/a")});
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.request.layout.whitespaceSeparated, c.whitespace);
        EXPECT_FALSE(r.request.layout.fixedWidth);
        EXPECT_TRUE(r.request.layout.hasHeader);
        EXPECT_TRUE(r.request.layout.definitionFile.isEmpty());
        EXPECT_FALSE(r.request.layout.noData.has_value());
        EXPECT_EQ(r.request.layout.xName, "x");
        EXPECT_EQ(r.request.inputPath, c.path);
    }
    // X and Y both point at column 1, which is refused.
    const Resolved same = resolve({spaced, 1, 1, {}, QLatin1Char(','), true, 1, {}});
    EXPECT_FALSE(same.ok);
    EXPECT_EQ(same.error, "Set distinct X and Y columns first.");
}

TEST(TextFileLayoutTest, DfnFieldsGiveOffsetsRecordTypesAndNulls)
{
    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("survey.dat"));
    writeText(data, "DATA 1 2 3\n");
    // DATA: RT (4 wide), a 3 x 10 array, X, Y; the unnamed record adds a shared field.
    writeText(folder.filePath(QStringLiteral("survey.dfn")),
              "DEFN ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\n"
              "DEFN 1 ST=RECD,RT=DATA;RT:A4;ARR:3F10.2;X:F12.2:NULL=-9999;Y:F12.2\n"
              "DEFN 2 ST=RECD,RT=;FID:I6;END DEFN\n");
    // Columns: RT, ARR_1..3, X, Y, FID.
    const Resolved r = resolve({data, 4, 5, {}, QLatin1Char(','), true, 3, QStringLiteral("-99999")});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const processing::TextInputLayout& layout = r.request.layout;
    EXPECT_TRUE(layout.fixedWidth);
    // The source said there was a header, but the DFN layout overrides that.
    EXPECT_FALSE(layout.hasHeader);
    EXPECT_EQ(layout.recordType, "DATA");
    EXPECT_TRUE(layout.definition);
    // Offsets add up the widths before the field: RT 4 plus the array's 3 x 10 gives 34 for X, and
    // X's 12 more gives 46 for Y. Y's 12 and the shared FID's 6 bring the record to 64. The COMM
    // record adds nothing.
    EXPECT_EQ(layout.xField.offset, 34);
    EXPECT_EQ(layout.xField.width, 12);
    EXPECT_EQ(layout.yField.offset, 46);
    EXPECT_EQ(r.request.recordWidth, 64);
    // X carries the NULL from its own DFN field and Y has none; the source's no-data value is kept
    // apart from both.
    EXPECT_EQ(layout.xNull, -9999.0);
    EXPECT_FALSE(layout.yNull.has_value());
    EXPECT_EQ(layout.noData, -99999.0);
    EXPECT_TRUE(r.request.newFieldRecordType.isEmpty());  // the shared record takes the new fields
    EXPECT_EQ(layout.definitionFile, folder.filePath(QStringLiteral("survey.dfn")));

    // The DFN yields seven columns, so index 40 is past the end.
    const Resolved outside = resolve({data, 4, 40, {}, QLatin1Char(','), true, 1, {}});
    EXPECT_EQ(outside.error, "Selected X/Y columns are not present in the DFN.");
}

TEST(TextFileLayoutTest, TheMugraveDefinitionPlacesEastingAndNorth)
{
    const QString data = QStringLiteral(TESSARON_TEST_DATA_DIR "/gdf2/Mugrave_WB_MGA52.dat");
    // Columns: GA_Project, Job_No, Fiducial, DATETIME, LINE, Easting, NORTH, ...
    const Resolved r = resolve({data, 5, 6, {}, QLatin1Char(','), true, 1, {}});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.request.layout.recordType, "");
    EXPECT_EQ(r.request.layout.xField.offset, 63);
    EXPECT_EQ(r.request.layout.xField.width, 12);
    // Y starts where X ends: 63 + 12 = 75.
    EXPECT_EQ(r.request.layout.yField.offset, 75);
    EXPECT_EQ(r.request.layout.yField.width, 15);
    EXPECT_EQ(r.request.layout.xNull, -9999999.99);
}
