/*
 * Runs the coordinate transformation of text files on small inputs in a temporary folder and
 * compares the output bytes. A request holds the references, the new field names, the column
 * layout and the paths; tests adjust it and then call run, which writes the input and transforms
 * it. Delimited records gain two fields at the end, fixed-width ones two padded fields plus an
 * extended definition file. Further tests cover refused requests, a failed publish, cancelling and
 * the choice of field names.
 */
#include "../grid/ClipFixtures.h"

#include "grid/PublishStagedOutputs.h"
#include "datareaders/Gdf2Definition.h"
#include "processing/TextFileTransform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The request starts out as a valid comma-separated job between two projected references, so a
// test changes just the part it is about. Changes last for the rest of that test, over several
// runs.
class TextFileTransformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        request.sourceCrs = QStringLiteral("EPSG:28355");
        request.targetCrs = QStringLiteral("EPSG:28356");
        request.eastName = QStringLiteral("EAST_28356");
        request.northName = QStringLiteral("NORTH_28356");
        request.layout.xColumn = 1;
        request.layout.yColumn = 2;
        request.layout.hasHeader = true;
        request.outputPath = dir.filePath(QStringLiteral("in_transformed.csv"));
    }

    processing::CoordinateTextResult run(const QByteArray& bytes, const QString& name = QStringLiteral("in.csv"))
    {
        request.inputPath = dir.filePath(name);
        // The input is written anew on every call, so successive runs in one test do not depend on
        // each other's data. The output path is left alone and must be set by the test if the
        // default does not fit.
        clipfixtures::writeBytes(request.inputPath, bytes);
        return processing::transformTextFileCoordinates(request, {});
    }

    // X in characters 0-9, Y in 10-21.
    void useFixedWidth()
    {
        // The reset also clears the header flag, the null value and the definition, so those must
        // be set after this call.
        request.layout = {};
        request.layout.xColumn = 0;
        request.layout.yColumn = 1;
        request.layout.fixedWidth = true;
        request.layout.xField = {0, 10};
        request.layout.yField = {10, 12};
    }

    QByteArray output() const { return clipfixtures::fileBytes(request.outputPath); }

    QTemporaryDir dir;
    processing::CoordinateTextRequest request;
};

TEST_F(TextFileTransformTest, DelimitedRecordsGainTwoFieldsAndKeepTheirBytes)
{
    const auto result = run("id,x,y\r\n1,500000,6000000\r\n2,,6000000\r\n");
    ASSERT_TRUE(result.success) << result.message.toStdString();
    EXPECT_EQ(result.transformedCount, 1);
    EXPECT_EQ(result.invalidCount, 1);
    const QList<QByteArray> lines = output().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "id,x,y,EAST_28356,NORTH_28356\r");
    EXPECT_TRUE(lines[1].startsWith("1,500000,6000000,"));
    // Three source fields and two new ones make five, hence four commas.
    EXPECT_EQ(lines[1].count(','), 4);
    EXPECT_TRUE(lines[1].endsWith("\r"));
    // A record without a usable X is kept and gets two empty fields, so the column count stays the
    // same. They go before the carriage return, not after it.
    EXPECT_EQ(lines[2], "2,,6000000,,\r");
    EXPECT_TRUE(result.definitionPath.isEmpty());

    // A point the transformation cannot take fails the run with its record number.
    const auto failed = run("id,x,y\n1,500000,6000000\n2,1e30,1e30\n");
    // Record numbers include the header, so the second data row is record 3.
    EXPECT_TRUE(failed.message.startsWith("Record 3: Coordinate transformation failed: ")) << failed.message.toStdString();
    EXPECT_FALSE(failed.success);

    // The same reference twice repeats the coordinates with three decimals.
    request.targetCrs = request.sourceCrs;
    ASSERT_TRUE(run("id,x,y\n1,500000.5,6000000\n").success);
    EXPECT_EQ(output(), "id,x,y,EAST_28356,NORTH_28356\n1,500000.5,6000000,500000.500,6000000.000\n");
}

TEST_F(TextFileTransformTest, MarksHeaderRowsAndLineEndsFollowTheSource)
{
    // Equal references leave the numbers as they are, so the expected bytes can be written out: 10
    // becomes 10.000.
    request.targetCrs = request.sourceCrs;
    const struct {
        const char* name;
        QByteArray in;
        int headerRow;
        QByteArray out;
    } cases[] = {
        {"utf-8 mark kept, first record parsed", "\xEF\xBB\xBFx,x,y\n1,10,20\n", 1,
         "\xEF\xBB\xBFx,x,y,EAST_28356,NORTH_28356\n1,10,20,10.000,20.000\n"},
        {"header row 2", "title\nid,x,y\n1,10,20\n", 2, "title\nid,x,y,EAST_28356,NORTH_28356\n1,10,20,10.000,20.000\n"},
        {"cr only is one line", "id,x,y\r1,10,20\r", 1, "id,x,y\r1,10,20\r,EAST_28356,NORTH_28356"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        request.layout.headerRow = c.headerRow;
        const auto result = run(c.in);
        // A lone carriage return does not end a record. The whole file is then the header row and
        // no data record remains, so the run ends without creating an output.
        if (QByteArray(c.name).startsWith("cr only")) {
            EXPECT_EQ(result.message, "No valid coordinate records were found.");
            EXPECT_FALSE(QFile::exists(request.outputPath));
            continue;
        }
        ASSERT_TRUE(result.success) << result.message.toStdString();
        EXPECT_EQ(output(), c.out);
        // The next round must not find this file: the last case checks that no output exists, and
        // a leftover would make that check fail.
        QFile::remove(request.outputPath);
    }
}

TEST_F(TextFileTransformTest, FixedWidthRecordsArePaddedAndTheDefinitionDeclaresTheFields)
{
    useFixedWidth();
    request.layout.xNull = -99999.0;
    // X and Y end at character 22, so a record width of 24 adds two blanks before the new fields
    // begin.
    request.recordWidth = 24;
    request.layout.definitionFile = dir.filePath(QStringLiteral("line.dfn"));
    const QByteArray definition = "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\r\n"
                                  "DEFN 1 ST=RECD,RT=;X:F10.1;Y:F12.1:NULL=-99999;END DEFN\r\n";
    clipfixtures::writeBytes(request.layout.definitionFile, definition);
    auto parsed = std::make_shared<gdf2::Definition>();
    parsed->parseDefnText(definition.toStdString());
    request.layout.definition = std::move(parsed);
    request.outputPath = dir.filePath(QStringLiteral("line_t.dat"));
    const auto result = run("COMMa comment\r\n  500000.0   6000000.0\r\n  -99999.0   6000000.0\r\n", QStringLiteral("line.dat"));
    ASSERT_TRUE(result.success) << result.message.toStdString();
    // The new definition takes the output's name with the extension dfn, so line_t.dat gets
    // line_t.dfn.
    EXPECT_EQ(result.definitionPath, dir.filePath(QStringLiteral("line_t.dfn")));
    // END DEFN moves from the old last field to the new one, because it has to close the
    // definition. The line numbers go on from 1 to 2 and 3, and the CRLF ends are kept.
    EXPECT_EQ(clipfixtures::fileBytes(result.definitionPath),
              "DEFN   ST=RECD,RT=COMM;RT:A4;COMMENTS:A76\r\n"
              "DEFN 1 ST=RECD,RT=;X:F10.1;Y:F12.1:NULL=-99999\r\n"
              "DEFN 2 ST=RECD,RT=; EAST_28356:F24.3:NULL=-99999\r\n"
              "DEFN 3 ST=RECD,RT=; NORTH_28356:F24.3:NULL=-99999;END DEFN\r\n");
    const QList<QByteArray> lines = output().split('\n');
    ASSERT_EQ(lines.size(), 4);
    // Records of another type are copied as they stand, with no padding and no added fields.
    EXPECT_EQ(lines[0], "COMMa comment\r");
    // 24 characters of source record, two fields of 24, and the carriage return make 73.
    EXPECT_EQ(lines[1].size(), 24 + 48 + 1);
    EXPECT_TRUE(lines[1].startsWith("  500000.0   6000000.0  "));
    // A null X makes both new fields null. The text -99999.000 has 10 characters, so 14 blanks
    // fill the field of 24.
    EXPECT_EQ(lines[2], "  -99999.0   6000000.0  " + QByteArray(14, ' ') + "-99999.000" + QByteArray(14, ' ')
                            + "-99999.000\r");
    EXPECT_EQ(result.invalidCount, 1);

    // The new fields follow the record type's last field wherever END DEFN stands.
    const struct {
        const char* name;
        QByteArray in;
        QByteArray out;
    } definitions[] = {
        {"END DEFN alone", "DEFN ST=RECD,RT=;X:F10.1;Y:F12.1\nEND DEFN\n",
         "DEFN ST=RECD,RT=;X:F10.1;Y:F12.1\nDEFN ST=RECD,RT=; EAST_28356:F24.3:NULL=-99999\n"
         "DEFN ST=RECD,RT=; NORTH_28356:F24.3:NULL=-99999\nEND DEFN\n"},
        {"a closing line of its own, numbered", "DEFN 1 ST=RECD,RT=;X:F10.1\nDEFN 2 ST=RECD,RT=;Y:F12.1\n"
                                                "DEFN 3 ST=RECD,RT=;END DEFN",
         "DEFN 1 ST=RECD,RT=;X:F10.1\nDEFN 2 ST=RECD,RT=;Y:F12.1\nDEFN 3 ST=RECD,RT=; EAST_28356:F24.3:NULL=-99999\n"
         "DEFN 4 ST=RECD,RT=; NORTH_28356:F24.3:NULL=-99999\nDEFN 5 ST=RECD,RT=;END DEFN"},
        {"another type closes, last line without terminator",
         "DEFN 1 ST=RECD,RT=;X:F10.1;Y:F12.1\nDEFN 2 ST=RECD,RT=COMM;RT:A4;COMMENTS:A76; end defn ",
         "DEFN 1 ST=RECD,RT=;X:F10.1;Y:F12.1\nDEFN 2 ST=RECD,RT=; EAST_28356:F24.3:NULL=-99999\n"
         "DEFN 3 ST=RECD,RT=; NORTH_28356:F24.3:NULL=-99999\n"
         "DEFN 4 ST=RECD,RT=COMM;RT:A4;COMMENTS:A76; end defn "},
        {"the last field closes the file", "DEFN 7 ST=RECD,RT=;X:F10.1;Y:F12.1; END DEFN",
         "DEFN 7 ST=RECD,RT=;X:F10.1;Y:F12.1\nDEFN 8 ST=RECD,RT=; EAST_28356:F24.3:NULL=-99999\n"
         "DEFN 9 ST=RECD,RT=; NORTH_28356:F24.3:NULL=-99999; END DEFN"},
    };
    for (const auto& d : definitions) {
        SCOPED_TRACE(d.name);
        // Only the file on disk changes from case to case, while the parsed definition in the
        // layout stays the one set above. The expected text therefore comes from the file's own
        // bytes.
        clipfixtures::writeBytes(request.layout.definitionFile, d.in);
        const auto extended = run("  500000.0   6000000.0\n", QStringLiteral("line.dat"));
        ASSERT_TRUE(extended.success) << extended.message.toStdString();
        EXPECT_EQ(clipfixtures::fileBytes(extended.definitionPath), d.out);
    }
    // Without a closing END DEFN there is no known end for the new fields, so the run fails.
    clipfixtures::writeBytes(request.layout.definitionFile, "DEFN ST=RECD,RT=;X:F10.1;Y:F12.1\n");
    EXPECT_EQ(run("  500000.0   6000000.0\n", QStringLiteral("line.dat")).message,
              "Cannot locate END DEFN in the source definition.");
}

TEST_F(TextFileTransformTest, RefusesUnsafeOrUnusableRequests)
{
    const QByteArray rows = "id,x,y\n1,500000,6000000\n";
    const QString target = dir.filePath(QStringLiteral("in.csv"));
    const QString link = dir.filePath(QStringLiteral("link.csv"));
    clipfixtures::writeBytes(target, rows);
    // The link has another name but leads to the input. Comparing the path texts would not notice
    // this, and writing to the link would overwrite the source.
    ASSERT_TRUE(QFile::link(target, link));
    request.outputPath = link;
    EXPECT_EQ(run(rows).message, "The output must be a different file from the input.");
    EXPECT_EQ(clipfixtures::fileBytes(target), rows);

    // A differently cased name is another file here.
    request.outputPath = dir.filePath(QStringLiteral("IN.csv"));
    // This holds on a file system that tells names apart by case; on one that does not, IN.csv
    // would be the input itself.
    EXPECT_TRUE(run(rows).success);

    request.outputPath = dir.filePath(QStringLiteral("out.csv"));
    QByteArray wide("\xFF\xFE", 2);
    // The length must be given because the text contains zero bytes, at which a plain string would
    // end.
    wide += QByteArray("i\0d\0", 4);
    EXPECT_EQ(run(wide).message, "UTF-16 and UTF-32 input are not supported for coordinate export.");
    request.eastName = QStringLiteral("1EAST");
    EXPECT_EQ(run(rows).message, "Invalid output coordinate field names.");
    // A valid name is put back first, so that the next refusal comes from the reference and not
    // from the name.
    request.eastName = QStringLiteral("EAST");
    // EPSG:4326 is geographic, with coordinates in degrees, so it cannot serve as a projected
    // target.
    request.targetCrs = QStringLiteral("EPSG:4326");
    EXPECT_EQ(run(rows).message, "Both coordinate references must be projected CRSs.");
    // None of the three refusals above may leave a file at the output path.
    EXPECT_FALSE(QFile::exists(request.outputPath));
}

TEST_F(TextFileTransformTest, OutputAndDefinitionArePublishedTogether)
{
    useFixedWidth();
    // The two fields fill 10 + 12 = 22 characters, so no padding is involved here.
    request.recordWidth = 22;
    request.layout.definitionFile = dir.filePath(QStringLiteral("line.dfn"));
    clipfixtures::writeBytes(request.layout.definitionFile, "DEFN ST=RECD,RT=;X:F10.1;Y:F12.1;END DEFN\n");
    request.outputPath = dir.filePath(QStringLiteral("out.dat"));
    const QString outputDefinition = dir.filePath(QStringLiteral("out.dfn"));
    clipfixtures::writeBytes(request.outputPath, "earlier data");
    clipfixtures::writeBytes(outputDefinition, "earlier definition");
    // The hook refuses moves by destination: only the data file fails, while the definition may be
    // published. Both must still end up with their earlier contents, since a new definition beside
    // old data would describe fields that are not there.
    processing::polygonclip::setPublishTestHooks(
        {{}, [&](const QString&, const QString& to) { return to == request.outputPath; }});
    const auto result = run("  500000.0   6000000.0\n", QStringLiteral("line.dat"));
    // The hook refers to this test's request, so it must be gone before the fixture is destroyed.
    processing::polygonclip::setPublishTestHooks({});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("Cannot publish %1.").arg(request.outputPath));
    EXPECT_EQ(clipfixtures::fileBytes(request.outputPath), "earlier data");
    EXPECT_EQ(clipfixtures::fileBytes(outputDefinition), "earlier definition");
}

TEST_F(TextFileTransformTest, CancellingWritesNothing)
{
    request.inputPath = dir.filePath(QStringLiteral("in.csv"));
    clipfixtures::writeBytes(request.inputPath, "id,x,y\n1,500000,6000000\n");
    // Returning false from the progress callback cancels, so the first report already stops the
    // run. The function is called directly because run passes no callback.
    const auto result = processing::transformTextFileCoordinates(request, [](qint64, qint64) { return false; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.message, "Coordinate transformation cancelled.");
    // Hidden entries are included, so a staged file left behind would be noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"in.csv"});
}

TEST(TransformedFieldNamesTest, NewNamesAvoidTheHeadersInAnyCase)
{
    processing::CoordinateTextRequest request;
    // EAST_32755 clashes with the lower-case header and the form with _2 is taken as well, so _3
    // is used. The suffix is chosen for each name on its own: "North" is a different name, so the
    // north field needs none.
    processing::assignTransformedFieldNames(request, 32755, {"id", "east_32755", "EAST_32755_2", "North"});
    EXPECT_EQ(request.eastName, "EAST_32755_3");
    EXPECT_EQ(request.northName, "NORTH_32755");
    // The second call starts again from the plain name and ignores the one chosen before, which is
    // why it gives _2.
    processing::assignTransformedFieldNames(request, 32755, {"EAST_32755"});
    EXPECT_EQ(request.eastName, "EAST_32755_2");
}

}  // namespace
