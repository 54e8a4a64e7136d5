/*
 * These cases run delimited text through the whole import: preview, request, archive on disk, and
 * back. Each case writes a small survey, often below a misleading preamble, sets the dialog's text
 * options and reloads the preview. It then assigns columns, builds a request and runs the import
 * with it. The rows carry the same values in every case, so labels, preview and stored stations
 * must come out identical whatever the delimiter or preamble.
 */
#include "ui/import/ImportDialog.h"

#include "ImportDialogFixtures.h"
#include "core/Paths.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/Manifest.h"
#include "import/ImportRunDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>

using core::archive::ImportRole;
using ui::ImportDialog;
using namespace importtest;

namespace {

// Delimiter combo entries.
constexpr int kAutoDelimiter = 0;
// These constants are positions passed to setCurrentIndex, so they must follow the order of the
// entries in the dialog's combos.
constexpr int kCommaDelimiter = 1;
// Header mode combo entries.
constexpr int kAutoHeader = 0;
constexpr int kHeaderPresent = 1;

// headerRow counts from one and includes the preamble, so three lines above the header make it 4.
// The expected character is the one the finished request must carry, even when the combo is left
// on automatic.
struct DelimiterCase {
    const char* name;
    QByteArray text;
    int delimiterIndex;
    int headerMode;
    int headerRow;
    const char* prefix;
    QChar expected;
};

// Builds one header row and four data rows joined by the given character, as in
// "100;1;500000.5;7000000.25". The lead goes before the header only, which makes a commented
// header such as "/ Line" possible above plain data.
QByteArray surveyRows(char d, const QByteArray& headerLead = {})
{
    const QByteArray fields[][4] = {{"Line", "Station", "Easting", "Northing"},
                                    {"100", "1", "500000.5", "7000000.25"},
                                    {"100", "2", "500010.5", "7000000.25"},
                                    {"200", "1", "500000.5", "7000100.25"},
                                    {"200", "2", "500010.5", "7000100.25"}};
    QByteArray text;
    for (std::size_t r = 0; r < std::size(fields); ++r) {
        text += r == 0 ? headerLead : QByteArray();
        for (int i = 0; i < 4; ++i)
            text += (i ? QByteArray(1, d) : QByteArray()) + fields[r][i];
        text += '\n';
    }
    return text;
}

// Line, station, easting and northing of every station the import wrote.
QStringList importedStations(const QString& folder)
{
    std::error_code ec;
    const core::archive::Manifest manifest =
        core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
    // The function returns a value, so the fatal ASSERT macros cannot be used and failures are
    // recorded with EXPECT.
    EXPECT_FALSE(ec) << ec.message();
    core::archive::ArchiveReader reader(core::toFsPath(folder), manifest);
    QStringList stations;
    for (const auto& entry : manifest.lines) {
        const std::optional<core::archive::LinePayload> line = reader.readLineBlob(entry.lineId, ec);
        EXPECT_TRUE(line.has_value()) << entry.lineId << ": " << ec.message();
        // Skipping avoids reading an empty optional. The returned list is then short, so the
        // caller's comparison fails as well.
        if (!line)
            continue;
        // Fixed notation with two decimals gives text that compares exactly: 500000.5 becomes
        // "500000.50", with no exponent.
        for (const core::archive::StationPayload& s : line->stations)
            stations.append(QStringLiteral("%1 %2 %3 %4")
                                .arg(QString::fromStdString(entry.lineId))
                                .arg(s.station)
                                .arg(s.easting, 0, 'f', 2)
                                .arg(s.northing, 0, 'f', 2));
    }
    return stations;
}

}  // namespace

// The delimiter comes from the lines the import reads, the header row and the rows after it; text
// above a header row set further down never decides it. The preview's columns, the request and
// the import all split the file the same way.
TEST(ImportDialogDelimiter, DetectedFromTheHeaderRowAndShownAsImported)
{
    // The preambles are bait. The words hold runs of blanks, and each numeric line splits into
    // three values at blanks, so a guess made from the top of the file would settle on the wrong
    // delimiter.
    const QByteArray words = "survey notes\nNorth Block flown by crew B\nfinal   release\n";
    const QByteArray numbers = "2024 06 12\n1 2 3\n10.5 20.5 30.5\n";
    // Two cases need care. With the header on automatic, a row number left at 4 must have no
    // effect on a file whose header is in row 1. In the commented case the header itself starts
    // with the ignored prefix, yet it must still supply the labels, without the slash.
    const DelimiterCase cases[] = {
        {"comma data below words", words + surveyRows(','), kAutoDelimiter, kHeaderPresent, 4, "", ','},
        {"semicolon data below numbers", numbers + surveyRows(';'), kAutoDelimiter, kHeaderPresent, 4, "", ';'},
        {"tab data below words", words + surveyRows('\t'), kAutoDelimiter, kHeaderPresent, 4, "", '\t'},
        {"blank separated data below commas", "notes, version 2, final\nby crew, B\nchecked, yes\n" + surveyRows(' '),
         kAutoDelimiter, kHeaderPresent, 4, "", ' '},
        {"comma header at row 1", surveyRows(','), kAutoDelimiter, kHeaderPresent, 1, "", ','},
        {"semicolon header at row 1, header detected", surveyRows(';'), kAutoDelimiter, kAutoHeader, 1, "", ';'},
        {"tab header at row 1, header detected", surveyRows('\t'), kAutoDelimiter, kAutoHeader, 1, "", '\t'},
        {"row left at 4, header detected", surveyRows(','), kAutoDelimiter, kAutoHeader, 4, "", ','},
        {"commented preamble and header", "/ survey notes\n/ flown by crew B\n/ checked\n" + surveyRows('\t', "/ "),
         kAutoDelimiter, kHeaderPresent, 4, "/", '\t'},
        {"chosen delimiter kept", words + surveyRows(','), kCommaDelimiter, kHeaderPresent, 4, "", ','},
    };
    const QStringList labels = {QStringLiteral("Line"), QStringLiteral("Station"), QStringLiteral("Easting"),
                                QStringLiteral("Northing")};
    const QStringList expectedStations = {
        QStringLiteral("100 1 500000.50 7000000.25"), QStringLiteral("100 2 500010.50 7000000.25"),
        QStringLiteral("200 1 500000.50 7000100.25"), QStringLiteral("200 2 500010.50 7000100.25")};
    // A failed step ends its case only.
    const auto check = [&](const DelimiterCase& c) {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("survey.txt"));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        // The file object stays in scope for the rest of the case, so it is closed here to get the
        // text on disk before the dialog reads it.
        file.close();

        ImportDialog dialog;
        // All text options are set before the reload, so the one preview checked below already
        // uses them.
        child<QComboBox>(dialog, "delimiterCombo")->setCurrentIndex(c.delimiterIndex);
        child<QComboBox>(dialog, "headerModeCombo")->setCurrentIndex(c.headerMode);
        child<QSpinBox>(dialog, "headerRowSpin")->setValue(c.headerRow);
        child<QLineEdit>(dialog, "ignorePrefixEdit")->setText(QString::fromLatin1(c.prefix));
        dialog.setSourcePath(source);
        dialog.reloadPreview();
        ASSERT_TRUE(dialog.isPreviewLoaded());
        EXPECT_EQ(dialog.previewFields(), labels);
        // Exactly four rows shows that neither the preamble nor the header was taken as data.
        ASSERT_EQ(dialog.previewRows().size(), 4);
        EXPECT_EQ(dialog.previewRows().first(), (QStringList{"100", "1", "500000.5", "7000000.25"}));

        dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::LineId), 0);
        // Automatic stations are switched off so that the station numbers come from the column
        // picked next.
        child<QCheckBox>(dialog, "stationAuto")->setChecked(false);
        dialog.selectColumnByIndex(child<QComboBox>(dialog, "stationColumn"), 1);
        dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::Easting), 2);
        dialog.selectColumnByIndex(fieldPicker(dialog, ImportRole::Northing), 3);
        child<QLineEdit>(dialog, "outputPathEdit")->setText(dir.filePath(QStringLiteral("project")));
        QString error;
        const std::optional<qirdata::ArchiveImportRequest> request = dialog.buildImportRequest(&error);
        ASSERT_TRUE(request) << error.toStdString();
        // The preview can look right while the request carries another delimiter, so the request
        // is checked separately.
        EXPECT_EQ(request->textDelimiter, c.expected);

        qirdata::ImportRunOptions options;
        options.request = *request;
        options.writeBatch = false;
        const qirdata::ImportSummary summary = qirdata::executeImportRun(options);
        // Comparing with an empty string, not testing for emptiness, makes a failure print the
        // error text itself.
        ASSERT_EQ(summary.error, QString()) << summary.logText.toStdString();
        EXPECT_EQ(summary.linesImported, 2);
        EXPECT_EQ(summary.stations, 4);
        // The archive is read back from disk because the summary holds only counts. Values placed
        // in the wrong columns would still give two lines and four stations.
        EXPECT_EQ(importedStations(request->outputDirectory), expectedStations);
    };
    for (const DelimiterCase& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}
