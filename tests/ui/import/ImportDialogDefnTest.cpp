/*
 * Each test writes a data file and its header into a temporary folder, or takes ready survey data,
 * and checks what the import dialog makes of the pair. The usual path is to set the source, let
 * the dialog look for a header beside it, reload the preview, then compare labels, rows and
 * messages. The first two calls must come in that order, since detection works from the current
 * source path. Some tests skip the dialog and call the record reader or the header path functions
 * directly, and one compares the preview's labels with those the import's own column check
 * returns.
 */
#include "ui/import/ImportDialog.h"

#include "common/Screenshot.h"
#include "common/TestSupport.h"
#include "ImportDialogFixtures.h"
#include "import/SourceColumns.h"
#include "ui/import/DefnPreview.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using ui::ImportDialog;
using namespace importtest;

namespace {

// The return type has to be void, because a failed ASSERT_TRUE returns without a value. Truncating
// lets a test write the same path again with shorter text, and the file is flushed and closed on
// return, before the dialog opens it.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// The first two byte arrays become h.dfn and h.dat, and rowLimit goes into the dialog's row spin
// box. The fields after it are expected results. An empty recordType goes with headers that leave
// RT blank, and the message then has no RT part.
struct DefnCase {
    const char* name;
    QByteArray defn;
    QByteArray data;
    int rowLimit;
    QStringList labels;
    QList<QStringList> rows;
    bool truncated;
    QString recordType;
    QString message;
};

// The line must bring its own newline. A count of zero gives empty text.
QByteArray repeatLines(const QByteArray& line, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

}  // namespace

TEST(ImportDialogDefnPreview, HeaderLayoutsAndCells)
{
    // Widths decide the cells. In the filler case three fields of six characters are followed by
    // one skipped character, so Z starts at the twentieth and reads 9.5. In the array case 3F6.1
    // gives EM_1 to EM_3, and the second EM becomes EM_2_2 because EM_2 is already in use. In the
    // null case "5.00" matches NULL=5 and "5" matches NULL=5.0, so both cells are blank, while C
    // has no null and keeps its 5. C is eight characters wide, so the long number is cut to 1.234.
    const QList<DefnCase> cases = {
        {"data previewed even when comments lead",
         "DEFN ST=RECD,RT=COMM;RT:A4;COMMENTS:A20\nDEFN 1 ST=RECD,RT=DATA;RT:A4;LINE:I6;X:F8.2;END DEFN\n",
         "COMMfirst note\nCOMMsecond note\nDATA    10  101.50\nDATA    10  102.25\n", 20,
         {"RT", "LINE", "X"}, {{"DATA", "10", "101.5"}, {"DATA", "10", "102.25"}}, false, "DATA",
         "Header h.dfn (RT=DATA)"},
        {"repeated and array fields",
         "DEFN 1 ST=RECD,RT=;EM:3F6.1;EM:F6.1;END DEFN\n", "   1.0   2.0   3.0   4.0\n", 20,
         {"EM_1", "EM_2", "EM_3", "EM_2_2"}, {{"1", "2", "3", "4"}}, false, "", "Header h.dfn"},
        {"quoted names, unnamed fields and fillers",
         "DEFN 1 ST=RECD,RT=;\"Alt\":F6.1;\"\":F6.1:NAME=Gap;'':F6.1;SKIP:X1;Z:F6.1;END DEFN\n",
         "   1.5   2.5   3.5    9.5\n", 20, {"Alt", "Gap", "Field", "Z"}, {{"1.5", "2.5", "3.5", "9.5"}}, false,
         "", "Header h.dfn"},
        {"numeric null in any written form",
         "DEFN 1 ST=RECD,RT=;A:F8.2:NULL=5;B:I4:NULL=5.0;C:F8.3;END DEFN\n",
         "    5.00   5   5.000\n    6.25   7   1.234567890123456\n", 20, {"A", "B", "C"},
         {{"", "", "5"}, {"6.25", "7", "1.234"}}, false, "", "Header h.dfn"},
        {"row limit below the records", "DEFN 1 ST=RECD,RT=;V:I4;END DEFN\n", repeatLines("   1\n", 7), 5,
         {"V"}, QList<QStringList>(5, {"1"}), true, "", "Header h.dfn"},
        {"no data rows", "DEFN 1 ST=RECD,RT=;V:I4;END DEFN\n", "", 20, {"V"}, {}, false, "",
         "Header h.dfn (no data rows)"},
    };
    for (const DefnCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The data and the header share the base name h, which is what lets the detection pair
        // them.
        const QString data = dir.filePath(QStringLiteral("h.dat"));
        writeText(dir.filePath(QStringLiteral("h.dfn")), c.defn);
        writeText(data, c.data);
        ImportDialog dialog;
        child<QSpinBox>(dialog, "previewRowCountSpin")->setValue(c.rowLimit);
        dialog.setSourcePath(data);
        // Detection and reload are called directly, so the results can be checked at once without
        // running the event loop.
        dialog.autoDetectHeaderFile();
        dialog.reloadPreview();
        // A failure here ends the whole test, so the cases after it do not run. The header message
        // is printed because it can tell why the load failed.
        ASSERT_TRUE(dialog.isPreviewLoaded()) << dialog.headerMessage().toStdString();
        EXPECT_TRUE(dialog.isDefnControlled());
        EXPECT_EQ(dialog.previewFields(), c.labels);
        EXPECT_EQ(dialog.previewRows(), c.rows);
        EXPECT_EQ(dialog.isPreviewTruncated(), c.truncated);
        EXPECT_EQ(dialog.defnRecordType(), c.recordType);
        EXPECT_EQ(dialog.headerMessage(), c.message);
        // Field widths split the records when a DEFN is in control, so there is no delimiter to
        // choose.
        EXPECT_FALSE(child<QWidget>(dialog, "delimiterCombo")->isEnabled());
    }
}

TEST(ImportDialogDefnPreview, RowLimitCountsOnlyThePreviewedRecords)
{
    // A long run of comments before the data, then more data than the largest row limit.
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("long.dat"));
    writeText(dir.filePath(QStringLiteral("long.dfn")),
              "DEFN ST=RECD,RT=COMM;RT:A4;COMMENTS:A20\nDEFN 1 ST=RECD,RT=DATA;RT:A4;LINE:I6;END DEFN\n");
    // The 100 comments come first and must not use up the limit of 1,000. If they counted, only
    // 900 data rows would fit. The 1,100 data records exceed the limit by 100, which is why the
    // preview must also report itself as truncated.
    writeText(data, repeatLines("COMMacquisition note\n", 100) + repeatLines("DATA    42\n", 1100));
    ImportDialog dialog;
    child<QSpinBox>(dialog, "previewRowCountSpin")->setValue(1000);
    dialog.setSourcePath(data);
    dialog.autoDetectHeaderFile();
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    EXPECT_EQ(dialog.previewRows().size(), 1000);
    EXPECT_EQ(dialog.previewRows().first(), (QStringList{"DATA", "42"}));
    EXPECT_TRUE(dialog.isPreviewTruncated());

    // Only comments within the read: the preview shows them rather than nothing.
    writeText(data, repeatLines("COMMacquisition note\n", 30));
    // The source path has not changed, so this passes only if a reload reads the file again
    // instead of keeping the earlier records.
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    EXPECT_EQ(dialog.defnRecordType(), QStringLiteral("COMM"));
    EXPECT_EQ(dialog.previewRows().size(), 30);
    EXPECT_EQ(dialog.headerMessage(), QStringLiteral("Header long.dfn (RT=COMM)"));
}

TEST(ImportDialogDefnPreview, ReadStopsAtTheByteLimit)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("big.dat"));
    gdf2::Definition header;
    // The header is parsed from memory, so this test needs no .dfn file.
    header.parseDefnText("DEFN ST=RECD,RT=COMM;RT:A4;COMMENTS:A20\nDEFN 1 ST=RECD,RT=DATA;RT:A4;LINE:I6;END DEFN\n");
    writeText(data, repeatLines("COMMacquisition note\n", 1000) + "DATA     1\n");
    gdf2::RecordDecoder decoder(header);
    // 1,000 comment lines of 21 bytes: a 2,000-byte limit stops the read at a whole line.
    const ui::DefnRecordSample sample = ui::readDefnPreviewRecords(decoder, data, QStringLiteral("DATA"), 20, 2000);
    EXPECT_TRUE(sample.stoppedEarly);
    // 95 lines take 1,995 bytes and a 96th would end at 2,016, past the limit, so the integer
    // division gives 95. The row limit of 20 plays no part, because no DATA record is reached.
    EXPECT_EQ(sample.records.size(), 2000u / 21u);
    // The whole file is 21,011 bytes, and the default limit has to be larger than that for this
    // read to reach the end. The single DATA record stays below the row limit of 20, so the result
    // holds all 1,000 comments and that record.
    const ui::DefnRecordSample whole =
        ui::readDefnPreviewRecords(decoder, data, QStringLiteral("DATA"), 20, ui::kDefnPreviewByteLimit);
    EXPECT_FALSE(whole.stoppedEarly);
    EXPECT_EQ(whole.records.size(), 1001u);
}

// One dialog goes through four header states in turn, so each step depends on the files and the
// header path left by the one before.
TEST(ImportDialogDefnPreview, HeaderFilesAndTheirFailures)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("survey.csv"));
    // Eleven values in each row, one more than the first name list supplies.
    QByteArray row = "1,2,3,4,5,6,7,8,9,10,11\n";
    writeText(csv, row + row + row);
    // A plain name list of ten fields for eleven columns.
    writeText(dir.filePath(QStringLiteral("survey.dfn")), "A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\n");
    ImportDialog dialog;
    dialog.setSourcePath(csv);
    dialog.autoDetectHeaderFile();
    EXPECT_EQ(child<QLineEdit>(dialog, "defnPathEdit")->text(), dir.filePath(QStringLiteral("survey.dfn")));
    dialog.reloadPreview();
    EXPECT_FALSE(dialog.isPreviewLoaded());
    // The message gives both counts, the header's first, while the loading label shows only that
    // the load failed.
    EXPECT_EQ(child<QLabel>(dialog, "previewStatusLabel")->text(),
              QStringLiteral("Header columns (10) do not match preview (11)"));
    EXPECT_EQ(child<QLabel>(dialog, "previewLoadingLabel")->text(), QStringLiteral("Header load failed."));

    // Eleven names: the headerless text takes them, and the first row stays data.
    writeText(dir.filePath(QStringLiteral("survey.dfn")), "A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\n");
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    // A plain list of names supplies labels only. The text is still split by its delimiter, so the
    // dialog must not report DEFN control.
    EXPECT_FALSE(dialog.isDefnControlled());
    EXPECT_EQ(dialog.previewFields().last(), QStringLiteral("K"));
    EXPECT_EQ(dialog.previewRows().size(), 3);
    EXPECT_EQ(dialog.headerMessage(), QStringLiteral("Labels loaded from survey.dfn"));

    // A typed header that does not exist.
    child<QLineEdit>(dialog, "defnPathEdit")->setText(dir.filePath(QStringLiteral("missing.dfn")));
    // survey.dfn still lies beside the data at this point. The named path must be reported as
    // missing, not quietly replaced by the sibling.
    dialog.reloadPreview();
    EXPECT_EQ(child<QLabel>(dialog, "previewStatusLabel")->text(), QStringLiteral("Header file not found: missing.dfn"));

    // Without a typed header or sibling: a plain text preview, no message.
    QFile::remove(dir.filePath(QStringLiteral("survey.dfn")));
    child<QLineEdit>(dialog, "defnPathEdit")->clear();
    // A successful reload must also clear the message left by the earlier header.
    dialog.reloadPreview();
    EXPECT_TRUE(dialog.isPreviewLoaded());
    EXPECT_TRUE(dialog.headerMessage().isEmpty());
}

TEST(ImportDialogDefnPreview, SiblingHeaderDetection)
{
    QTemporaryDir dir;
    // Turns a bare name into a full path in the temporary folder, for creating the files as well
    // as for the expected results.
    const auto path = [&dir](const char* name) { return dir.filePath(QLatin1String(name)); };
    for (const char* name : {"LINE.DAT", "LINE.DFN", "data.tem", "data.dfn", "survey.csv", "survey.dfn", "mixed.csv",
                             "mixed.Dfn", "mixed.dfn", "DATA.GDB", "DATA.dfn"})
        writeText(path(name), "1,2\n");
    // The upper case extension is matched too, and the path comes back as the file is spelled.
    // Where mixed.Dfn and mixed.dfn can exist side by side, the lower case one is chosen.
    EXPECT_EQ(ui::siblingHeaderPath(path("LINE.DAT")), path("LINE.DFN"));
    EXPECT_EQ(ui::siblingHeaderPath(path("mixed.csv")), path("mixed.dfn"));
    // data.tem and DATA.GDB each have a .dfn beside them, so it is the data file's own extension
    // that rules a header out. A path of blanks is refused as well.
    EXPECT_FALSE(ui::supportsHeaderFile(path("data.tem")));
    EXPECT_FALSE(ui::supportsHeaderFile(path("DATA.GDB")));
    EXPECT_FALSE(ui::supportsHeaderFile(QStringLiteral("  ")));

    ImportDialog dialog;
    auto* defn = child<QLineEdit>(dialog, "defnPathEdit");
    dialog.setSourcePath(path("data.tem"));
    dialog.autoDetectHeaderFile();
    EXPECT_TRUE(defn->text().isEmpty());
    // The path used for loading must be empty too, not just the edit field.
    EXPECT_TRUE(dialog.effectiveHeaderPath(path("data.tem")).isEmpty());

    dialog.setSourcePath(path("survey.csv"));
    dialog.autoDetectHeaderFile();
    EXPECT_EQ(defn->text(), path("survey.dfn"));

    // A header typed by hand stops the detection until another data file is set.
    defn->setText(path("LINE.DFN"));
    // In Qt, setText does not emit textEdited, so the signal is sent by hand to stand for typing.
    emit defn->textEdited(defn->text());
    dialog.autoDetectHeaderFile();
    EXPECT_EQ(defn->text(), path("LINE.DFN"));
    // This is the path already set, and setting it again is enough to drop the typed header and
    // let detection run.
    dialog.setSourcePath(path("survey.csv"));
    dialog.autoDetectHeaderFile();
    EXPECT_EQ(defn->text(), path("survey.dfn"));
}

TEST(ImportDialogDefnPreview, SurveyDataReadsAsTheImportReadsIt)
{
    const QString musgrave = testsupport::testDataDir() + QStringLiteral("/gdf2/Mugrave_WB_MGA52.dat");
    for (const QString& data : {musgrave, gdf2Survey().dat}) {
        SCOPED_TRACE(data.toStdString());
        ImportDialog dialog;
        dialog.setSourcePath(data);
        dialog.autoDetectHeaderFile();
        dialog.reloadPreview();
        ASSERT_TRUE(dialog.isPreviewLoaded()) << dialog.headerMessage().toStdString();
        ASSERT_TRUE(dialog.isDefnControlled());
        QString error;
        core::archive::ImportMapping mapping;
        mapping.sourcePath = data;
        mapping.defnPath = dialog.effectiveHeaderPath(data);
        mapping.useGdf2 = true;
        // The import's own column check gets the same data and header path as the preview, so a
        // difference in how the two name columns shows up here.
        const std::optional<qirdata::SourceColumns> columns = qirdata::validateSourceColumns(mapping, &error);
        ASSERT_TRUE(columns) << error.toStdString();
        EXPECT_EQ(dialog.previewFields(), columns->columnNames);
        EXPECT_TRUE(child<QLabel>(dialog, "previewStatusLabel")->text().startsWith(QStringLiteral("DEFN preview | ")));
    }
    // The request reads the data through the header the preview used.
    {
        ImportDialog dialog;
        dialog.setSourcePath(gdf2Survey().dat);
        dialog.autoDetectHeaderFile();
        dialog.reloadPreview();
        // Column numbers count from zero. Rows are matched by role below, so the order of the
        // dialog's required fields does not matter.
        const std::pair<core::archive::ImportRole, int> picks[] = {{core::archive::ImportRole::LineId, 0},
                                                                   {core::archive::ImportRole::Easting, 2},
                                                                   {core::archive::ImportRole::Northing, 3}};
        for (const auto& [role, column] : picks) {
            for (const ImportDialog::FieldRow& row : dialog.requiredFieldRows()) {
                if (row.role == role)
                    dialog.selectColumnByIndex(row.combo, column);
            }
        }
        QString error;
        core::archive::ImportMapping mapping;
        ASSERT_TRUE(dialog.buildImportMapping(&mapping, &error)) << error.toStdString();
        EXPECT_TRUE(mapping.useGdf2);
        EXPECT_EQ(mapping.defnPath, gdf2Survey().dfn);
    }
    // The Musgrave file's NULL conductivities are blank; its line numbers are plain integers.
    ImportDialog dialog;
    dialog.setSourcePath(musgrave);
    dialog.autoDetectHeaderFile();
    dialog.reloadPreview();
    const int line = int(dialog.previewFields().indexOf(QStringLiteral("LINE")));
    // indexOf returns -1 when the label is absent, and the test must stop before that is used as
    // an index.
    ASSERT_GE(line, 0);
    EXPECT_EQ(dialog.previewRows().first().at(line), QStringLiteral("112601"));
}

TEST(ImportDialogDefnPreview, Pictures)
{
    const QString musgrave = testsupport::testDataDir() + QStringLiteral("/gdf2/Mugrave_WB_MGA52.dat");
    const std::pair<QString, const char*> shots[] = {{gdf2Survey().dat, "import-defn-survey-dat"},
                                                     {musgrave, "import-defn-musgrave"}};
    for (const auto& [data, name] : shots) {
        ImportDialog dialog;
        dialog.setSourcePath(data);
        dialog.show();
        // Neither detection nor reload is called here. The dialog has to do both by itself while
        // qWaitFor runs the event loop, within three seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isPreviewLoaded(); }, 3000));
        EXPECT_TRUE(dialog.isDefnControlled()) << name;
        expectFilledTable(dialog, "previewTable");
        testsupport::saveScreenshot(&dialog, name);
    }
}

TEST(ImportDialogDefnPreview, TextBesideAFixedWidthHeaderStaysText)
{
    // The generator writes survey.csv beside survey.dat and its survey.dfn.
    const Survey& s = gdf2Survey();
    // The sibling search goes by name and still finds the header, but the automatic choice must
    // leave it out for the csv and keep it for the dat.
    EXPECT_EQ(ui::siblingHeaderPath(s.csv), s.dfn);
    EXPECT_TRUE(ui::automaticHeaderPath(s.csv).isEmpty());
    EXPECT_EQ(ui::automaticHeaderPath(s.dat), s.dfn);
    ImportDialog dialog;
    dialog.setSourcePath(s.csv);
    dialog.autoDetectHeaderFile();
    dialog.reloadPreview();
    ASSERT_TRUE(dialog.isPreviewLoaded());
    EXPECT_FALSE(dialog.isDefnControlled());
    EXPECT_TRUE(child<QLineEdit>(dialog, "defnPathEdit")->text().isEmpty());
    // The labels come from the csv's own first row, so the first preview row is already data.
    EXPECT_EQ(dialog.previewFields().first(), QStringLiteral("Line"));
    EXPECT_EQ(dialog.previewRows().first().first(), QStringLiteral("800010"));
}
