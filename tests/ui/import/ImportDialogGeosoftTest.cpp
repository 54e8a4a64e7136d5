/*
 * Runs the import dialog on a fake Geosoft database, so the tests don't depend on a real .gdb
 * file. A FakeDatabase holds the canned preview, the line ends and the counters; the dialog's
 * reader factory wraps it in a FakeReader, and the tests read the counters back to learn how often
 * readers were made, destroyed or asked to scan. GdbFixture ties these together: change f.db
 * first, then call load(), which sets the path and reloads the preview. Opening the Line summary
 * or Map page scans again after a failed scan, while a good scan serves both pages.
 */
#include "ui/import/ImportDialog.h"

#include "common/Screenshot.h"
#include "ImportDialogFixtures.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "import/SourceColumns.h"
#include "datareaders/DatasetReader.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTimer>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include "core/Nan.h"

using core::archive::ImportRole;
using ui::ImportDialog;
using namespace importtest;

namespace {

using core::kNaN;

// Builds the hint for one line. The endpoints are filled by position, so the argument order must
// stay flags, first point, last point. A missing end has its flag false and kNaN coordinates, as
// for L60.
qirdata::LineEndpointHint line(const QString& name, bool hasStart, bool hasEnd, double e0, double n0, double e1,
                               double n1)
{
    qirdata::LineEndpointHint hint;
    hint.lineName = name;
    hint.endpoints = {hasStart, hasEnd, e0, n0, e1, n1};
    return hint;
}

// What the database shows of its preview line.
struct CannedPreview {
    QStringList lineNames;
    // The one line that has samples: inspect() reports 0 for the others and readChannels() returns
    // nothing for them.
    QString previewLine;
    QStringList warnings;
    QStringList fieldNames;  // "LINE", then the channels
    // The reader takes just the number of rows from here, as the sample count of the preview line.
    // The values come from channelValues.
    QList<QStringList> rows;
    // A channel without an entry is reported with -1 decimals, as cond is.
    QMap<QString, int> channelDecimals;
    // Keyed by the spelling used in fieldNames. A list may be shorter than rows, which is how a
    // test gets a channel with missing values.
    QMap<QString, QList<double>> channelValues;
    QString eastingChannel;
    QString northingChannel;
    QString elevationChannel;
};

// What the fake database holds and what its readers were asked.
struct FakeDatabase {
    CannedPreview preview;
    QList<qirdata::LineEndpointHint> lines;
    QString scanError;  // returned while failScans > 0
    // Counts down by one per failed scan: 3 lets three scans fail and the fourth succeed.
    int failScans = 0;
    int readersMade = 0;
    // Raised by the reader's constructor and lowered by its destructor, so a value of 1 after a
    // path change shows that the former reader is gone.
    int readersAlive = 0;
    int inspections = 0;
    int scans = 0;
    std::function<void()> duringScan;  // runs once, inside the next scan
};

// Answers from a FakeDatabase that it points to but does not own, so the database must outlive the
// reader. Counters are kept there and not in the reader, because they have to run on across
// several readers.
class FakeReader final : public datareaders::DatasetReader {
public:
    explicit FakeReader(FakeDatabase* db)
        : m_db(db)
    {
        ++m_db->readersMade;
        ++m_db->readersAlive;
    }
    ~FakeReader() override { --m_db->readersAlive; }
    datareaders::DatasetDescription inspect(const QString&, QString& error) override
    {
        ++m_db->inspections;
        error.clear();
        const CannedPreview& p = m_db->preview;
        datareaders::DatasetDescription d;
        // With the default data L10 gets 3 samples, and L20, L30 and L40 get 0.
        for (const QString& name : p.lineNames)
            d.lines.append({name, name == p.previewLine ? qint64(p.rows.size()) : 0});
        // mid(1) skips "LINE", which is a column of the preview but no channel of the database.
        for (const QString& name : p.fieldNames.mid(1))
            d.channels.append({name, p.channelDecimals.value(name, -1)});
        // Names the coordinate channels. The default data says X, Y and Z here while the channels
        // are x, y and z, so the dialog must match them without regard to case.
        d.metadata = {{"xyz.easting", p.eastingChannel},
                      {"xyz.northing", p.northingChannel},
                      {"xyz.elevation", p.elevationChannel}};
        d.notes = p.warnings;
        return d;
    }
    datareaders::ChannelReadResult readChannels(const datareaders::ChannelReadRequest& request, QString& error) override
    {
        error.clear();
        datareaders::ChannelReadResult result;
        // Another line gives an empty result and no error, so it reads as a line without samples
        // and not as a failure.
        if (request.line != m_db->preview.previewLine)
            return result;
        for (const QString& name : request.channels) {
            QList<double> values = m_db->preview.channelValues.value(name);
            // A negative count means no limit. A list shorter than the count is left as it is and
            // not padded, so cond still has 2 values when 3 are asked for.
            if (request.sampleCount >= 0 && values.size() > request.sampleCount)
                values.resize(request.sampleCount);
            result.channels.append({name, QVector<double>(values.begin(), values.end()), std::nullopt});
            // The longest channel sets the count: mag with 3 values and cond with 2 give 3.
            result.sampleCount = std::max<qint64>(result.sampleCount, values.size());
        }
        return result;
    }
    QList<qirdata::LineEndpointHint> scanLineEndpoints(const QString&, const QStringList&, const QString&,
                                                       const QString&, QString& error) override
    {
        ++m_db->scans;
        // The hook is emptied before it runs, because it may lead to another scan; that scan must
        // not run it again.
        if (auto during = std::exchange(m_db->duringScan, nullptr)) {
            // This reader's own call is still on the stack while the hook runs. A lower count
            // afterwards would mean that the dialog destroyed a reader in the middle of its scan.
            const int alive = m_db->readersAlive;
            during();
            EXPECT_EQ(m_db->readersAlive, alive) << "the reader in use was deleted";
        }
        // A failing scan returns the error text with an empty list and leaves lines untouched for
        // the next attempt.
        if (m_db->failScans > 0) {
            --m_db->failScans;
            error = m_db->scanError;
            return {};
        }
        error.clear();
        return m_db->lines;
    }

private:
    FakeDatabase* m_db;
};

// LINE, x, y, z, mag (2 decimals) and cond (no decimals, a value short): three rows of line L10.
FakeDatabase makeDatabase()
{
    FakeDatabase db;
    CannedPreview& p = db.preview;
    p.lineNames = {"L10", "L20", "L30", "L40"};
    p.previewLine = "L10";
    p.fieldNames = {"LINE", "x", "y", "z", "mag", "cond"};
    p.rows = {{"L10", "1000", "5000", "12", "12.3456", "0.1"},
              {"L10", "1010", "5000", "13", "7", "0.2"},
              {"L10", "1020", "5000", "14", "8.25", ""}};
    // cond is left out on purpose of the preview's number format: without decimals it is shown
    // with 15 significant digits.
    p.channelDecimals = {{"x", 1}, {"y", 1}, {"z", 0}, {"mag", 2}};
    p.channelValues = {{"x", {1000, 1010, 1020}},
                       {"y", {5000, 5000, 5000}},
                       {"z", {12, 13, 14}},
                       {"mag", {12.3456, 7, 8.25}},
                       {"cond", {0.1234567890123456, 0.2}}};
    p.eastingChannel = "X";
    p.northingChannel = "Y";
    p.elevationChannel = "Z";
    // North, east, south and west from their first to their last point.
    db.lines = {line("L10", true, true, 1000, 5000, 1000, 6000), line("L20", true, true, 1000, 5000, 2000, 5000),
                line("L30", true, true, 2000, 6000, 2000, 5000), line("L40", true, true, 2000, 6000, 1000, 6000)};
    return db;
}

// Members are destroyed in reverse order, so the dialog goes before the database its readers point
// to and before the folder with the file. Keep dialog declared last.
struct GdbFixture {
    QTemporaryDir dir;
    QString path;
    FakeDatabase db = makeDatabase();
    ImportDialog dialog;

    GdbFixture()
    {
        path = dir.filePath(QStringLiteral("DB.gdb"));
        QFile file(path);
        // An empty file at the path is enough, since the contents come from the fake.
        file.open(QIODevice::WriteOnly);
        // Each call makes a new reader on the same db, so a change to db reaches later sessions
        // and the counters add up over them.
        dialog.setGeosoftReaderFactory([this] { return std::make_unique<FakeReader>(&db); });
    }
    // The fixtures have previews read on the test's thread, so the result can be checked as soon
    // as this returns. What a test changes in db must be in place before the call.
    void load()
    {
        dialog.setSourcePath(path);
        dialog.reloadPreview();
    }
    QTabWidget* tabs() { return child<QTabWidget>(dialog, "previewTabs"); }
    // Looks a page up by its title, so the tests do not rest on the tab order. Returns -1 when no
    // page has it.
    int pageIndex(const QString& title)
    {
        for (int i = 0; i < tabs()->count(); ++i) {
            if (tabs()->tabText(i) == title)
                return i;
        }
        return -1;
    }
    // A position without an item reads as an empty string, the same as an item without text.
    QString cell(int row, int column)
    {
        const QTableWidgetItem* item = child<QTableWidget>(dialog, "previewTable")->item(row, column);
        return item ? item->text() : QString();
    }
};

// Reads the choice back through the dialog and not from the entry's text, which also carries a
// sample value.
QString pickedName(const ImportDialog& dialog, ImportRole role)
{
    return dialog.selectedColumnName(fieldPicker(dialog, role));
}

}  // namespace

// Checks the same two cells in three array modes: column 4 is mag, with two decimals, and column 5
// is cond, without decimals and one value short. A mode takes effect in the table with the next
// reload, hence the reload after each radio button.
TEST(ImportDialogGeosoft, PreviewCellsFieldsAndSummary)
{
    GdbFixture f;
    // Must be set before load(), because inspect() copies the warnings into the notes that end up
    // in the status line.
    f.db.preview.warnings = {"Channel cond has 2 values", "Line L40 is empty"};
    f.load();
    ASSERT_TRUE(f.dialog.isPreviewLoaded()) << f.dialog.gdbMessage().toStdString();
    EXPECT_TRUE(f.dialog.isGdbSource());
    // Two decimals in Plot and Formatted, 17 digits in Float, 15 without decimals; a short
    // channel's missing value is an empty cell, not 0.
    EXPECT_EQ(f.cell(0, 4), QStringLiteral("12.35"));
    // 0.1234567890123456 has 16 significant digits; rounded to 15 it ends in 346.
    EXPECT_EQ(f.cell(0, 5), QStringLiteral("0.123456789012346"));
    EXPECT_EQ(f.cell(2, 5), QString());
    child<QRadioButton>(f.dialog, "arrayFormattedRadio")->setChecked(true);
    f.dialog.reloadPreview();
    EXPECT_EQ(f.cell(0, 4), QStringLiteral("12.35"));
    child<QRadioButton>(f.dialog, "arrayFloatRadio")->setChecked(true);
    f.dialog.reloadPreview();
    // 12.3456 has no exact binary form. With 17 digits the stored double shows, and the two
    // decimals of the channel no longer apply.
    EXPECT_EQ(f.cell(0, 4), QStringLiteral("12.345599999999999"));
    EXPECT_EQ(f.cell(2, 5), QString());
    EXPECT_EQ(f.cell(1, 0), QStringLiteral("L10"));

    EXPECT_EQ(pickedName(f.dialog, ImportRole::LineId), QStringLiteral("LINE"));
    // The picked names carry the spelling of the fields, x, y and z, not that of the metadata.
    EXPECT_EQ(pickedName(f.dialog, ImportRole::Easting), QStringLiteral("x"));
    EXPECT_EQ(pickedName(f.dialog, ImportRole::Northing), QStringLiteral("y"));
    EXPECT_EQ(pickedName(f.dialog, ImportRole::Dem), QStringLiteral("z"));
    // Six columns are LINE and the five channels. The warnings are joined with a semicolon at the
    // end.
    EXPECT_EQ(child<QLabel>(f.dialog, "previewStatusLabel")->text(),
              QStringLiteral("Geosoft GDB preview | Line: L10 | 6 columns | Preview rows: 3 | "
                             "Channel cond has 2 values; Line L40 is empty"));
    EXPECT_FALSE(child<QComboBox>(f.dialog, "delimiterCombo")->isEnabled());
    EXPECT_EQ(child<QComboBox>(f.dialog, "delimiterCombo")->toolTip(), QStringLiteral("Controlled by Geosoft preview"));
    EXPECT_TRUE(f.tabs()->isTabVisible(f.pageIndex("Line summary")));
    EXPECT_TRUE(f.tabs()->isTabVisible(f.pageIndex("Map")));
}

// A session belongs to a file path. "/./DB.gdb" names the same file and reuses the reader, while
// "db.gdb" differs in case, counts as another file and gets a new reader in place of the old one.
TEST(ImportDialogGeosoft, SessionsFollowThePathWithItsCase)
{
    GdbFixture f;
    f.load();
    const QString sameFile = f.dir.path() + QStringLiteral("/./DB.gdb");
    QString error;
    EXPECT_TRUE(f.dialog.ensureGdbPreviewSession(sameFile, &error));
    EXPECT_EQ(f.db.readersMade, 1);
    EXPECT_TRUE(f.dialog.ensureGdbPreviewSession(f.dir.filePath(QStringLiteral("db.gdb")), &error));
    EXPECT_EQ(f.db.readersMade, 2);
    EXPECT_EQ(f.db.readersAlive, 1);
    // A path of blanks is refused with an error text instead of opening a session.
    EXPECT_FALSE(f.dialog.ensureGdbPreviewSession(QStringLiteral("  "), &error));
    EXPECT_EQ(error, QStringLiteral("No Geosoft source path selected."));
}

// No reader factory is set here, so the dialog falls back on its own way to get a reader. Where
// that is not possible, the status, the loading label and the null reader must all tell of the
// failure.
TEST(ImportDialogGeosoft, WithoutTheRuntimeThePreviewFailsClearly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DATA.GDB"));
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(path).open(QIODevice::WriteOnly);
    ImportDialog dialog;
    dialog.setSourcePath(path);
    dialog.reloadPreview();
    EXPECT_FALSE(dialog.isPreviewLoaded());
    EXPECT_EQ(dialog.gdbPreviewReader(), nullptr);
    EXPECT_TRUE(child<QLabel>(dialog, "previewStatusLabel")
                    ->text()
                    .startsWith(QStringLiteral("Geosoft databases and compressed Geosoft grids cannot be read on this platform.")));
    EXPECT_EQ(child<QLabel>(dialog, "previewLoadingLabel")->text(), QStringLiteral("Preview load failed."));
    EXPECT_TRUE(child<QLineEdit>(dialog, "defnPathEdit")->text().isEmpty());
}

TEST(ImportDialogLineSummary, TableOfLineEnds)
{
    GdbFixture f;
    // Starts and ends at the same point: the length is 0.00, but there is no direction, so the
    // azimuth cell stays empty.
    f.db.lines.append(line("L50", true, true, 1500, 5500, 1500, 5500));
    // Has no last point, so its end, azimuth and length cells stay empty.
    f.db.lines.append(line("L60", true, false, 1700, 5700, kNaN, kNaN));
    f.load();
    EXPECT_EQ(f.db.scans, 1);
    EXPECT_EQ(child<QLabel>(f.dialog, "lineSummaryStatusLabel")->text(), QStringLiteral("Line summary ready."));
    f.tabs()->setCurrentIndex(f.pageIndex("Line summary"));
    auto* table = child<QTableWidget>(f.dialog, "lineSummaryTable");
    ASSERT_EQ(table->rowCount(), 6);
    // Columns are name, first point, last point, azimuth and length. The azimuth runs clockwise
    // from north: L20 goes 1000 m east and gets 90, L40 goes 1000 m west and gets 270 rather than
    // -90.
    const QList<QStringList> expected = {
        {"L10", "1000.000", "5000.000", "1000.000", "6000.000", "0.00", "1000.00"},
        {"L20", "1000.000", "5000.000", "2000.000", "5000.000", "90.00", "1000.00"},
        {"L30", "2000.000", "6000.000", "2000.000", "5000.000", "180.00", "1000.00"},
        {"L40", "2000.000", "6000.000", "1000.000", "6000.000", "270.00", "1000.00"},
        {"L50", "1500.000", "5500.000", "1500.000", "5500.000", "", "0.00"},
        {"L60", "1700.000", "5700.000", "", "", "", ""},
    };
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList texts;
        for (int c = 0; c < table->columnCount(); ++c)
            texts.append(table->item(r, c)->text());
        EXPECT_EQ(texts, expected[r]);
    }
    EXPECT_EQ(table->horizontalHeaderItem(6)->text(), QStringLiteral("Length (m)"));
    EXPECT_TRUE(table->isVisibleTo(&f.dialog));
    f.tabs()->setCurrentIndex(f.pageIndex("Map"));
    EXPECT_TRUE(f.dialog.isMapDrawn());
    // Still the one scan from load(): the summary table and the map share its result.
    EXPECT_EQ(f.db.scans, 1);
    // The Extend mode's request carries the same ends.
    EXPECT_EQ(f.dialog.lineRanges().size(), 6);
}

TEST(ImportDialogLineSummary, MapNeedsASpanInBothDirections)
{
    GdbFixture f;
    // N1 runs due north, so its eastings span 0, and S has no last point. Together they leave no
    // extent from west to east, and no map is drawn.
    f.db.lines = {line("N1", true, true, 1000, 5000, 1000, 6000), line("S", true, false, 1, 2, kNaN, kNaN)};
    f.load();
    f.tabs()->setCurrentIndex(f.pageIndex("Map"));
    EXPECT_FALSE(f.dialog.isMapDrawn());
    EXPECT_EQ(child<QLabel>(f.dialog, "mapStatusLabel")->text(),
              QStringLiteral("No valid line endpoints available for map."));
    // With no lines at all the message differs from the one for lines that can't be drawn.
    f.db.lines.clear();
    f.load();
    // A tab widget signals a change only when the index differs, so going through Preview makes
    // the next step a real opening of the Map page.
    f.tabs()->setCurrentIndex(f.pageIndex("Preview"));
    f.tabs()->setCurrentIndex(f.pageIndex("Map"));
    EXPECT_EQ(child<QLabel>(f.dialog, "mapStatusLabel")->text(), QStringLiteral("No line ranges available to draw."));
}

TEST(ImportDialogLineSummary, ScanErrorsShowOnBothPagesAndRetry)
{
    GdbFixture f;
    f.db.scanError = QStringLiteral("Easting and northing channels are missing.");
    f.db.failScans = 3;  // the automatic load and the first opening of each page
    f.load();
    EXPECT_EQ(child<QLabel>(f.dialog, "lineSummaryStatusLabel")->text(), f.db.scanError);
    f.tabs()->setCurrentIndex(f.pageIndex("Map"));
    EXPECT_EQ(child<QLabel>(f.dialog, "mapStatusLabel")->text(), f.db.scanError);
    EXPECT_FALSE(child<QWidget>(f.dialog, "ImportLineSummaryMapView")->isVisibleTo(&f.dialog));
    f.tabs()->setCurrentIndex(f.pageIndex("Line summary"));
    EXPECT_EQ(child<QLabel>(f.dialog, "lineSummaryStatusLabel")->text(), f.db.scanError);
    EXPECT_FALSE(child<QTableWidget>(f.dialog, "lineSummaryTable")->isVisibleTo(&f.dialog));
    // Scans so far: the load, the Map page and the Line summary page, all failed. failScans is now
    // 0, so this opening makes the fourth scan, which succeeds.
    f.tabs()->setCurrentIndex(f.pageIndex("Map"));
    EXPECT_TRUE(f.dialog.isMapDrawn());
    EXPECT_EQ(f.db.scans, 4);
}

TEST(ImportDialogLineSummary, ATabSwitchAndAReloadDuringAScanWaitForIt)
{
    GdbFixture f;
    // The scan of the load has to fail; with a summary already loaded, opening its page would not
    // scan and the hook would not run.
    f.db.failScans = 1;
    f.db.scanError = QStringLiteral("busy");
    f.load();
    // Opening the summary scans; meanwhile the user opens the map and a reload is asked for.
    f.db.duringScan = [&f] {
        // Both calls arrive while scanLineEndpoints() is still running. The dialog has to put the
        // reload off, since a reload replaces the reader that is in use.
        f.tabs()->setCurrentIndex(f.pageIndex("Map"));
        f.dialog.reloadPreview();
    };
    f.tabs()->setCurrentIndex(f.pageIndex("Line summary"));
    // The reload ran after the scan, on a new session, and its own scan loaded the summary; a
    // reload starts again on the Preview page.
    EXPECT_EQ(f.db.readersMade, 2);
    EXPECT_EQ(f.db.readersAlive, 1);
    EXPECT_TRUE(f.dialog.isLineSummaryLoaded());
    // One failed scan from the load, one from opening the summary and one from the postponed
    // reload.
    EXPECT_EQ(f.db.scans, 3);
    EXPECT_EQ(f.tabs()->currentIndex(), f.pageIndex("Preview"));
    EXPECT_EQ(child<QLabel>(f.dialog, "lineSummaryStatusLabel")->text(), QStringLiteral("Line summary ready."));
}

// A small survey for the pictures: four flight lines running north and south in turn, two tie
// lines east and west, and 20 stations of the first line with a 20-gate EM decay.
void fillSurvey(FakeDatabase& db)
{
    CannedPreview& p = db.preview;
    // Drops the data of makeDatabase() first, because the loops below append to the rows and
    // values.
    p = {};
    p.lineNames = {"L1010", "L1020", "L1030", "L1040", "T9010", "T9020"};
    p.previewLine = "L1010";
    p.fieldNames = {"LINE", "X", "Y", "DEM", "MAG", "ALT"};
    // These become fields 6 to 25, after LINE and the five scalar channels.
    for (int g = 0; g < 20; ++g)
        p.fieldNames.append(QStringLiteral("EMZ[%1]").arg(g));
    p.eastingChannel = "X";
    p.northingChannel = "Y";
    p.elevationChannel = "DEM";
    p.channelDecimals = {{"X", 2}, {"Y", 2}, {"DEM", 1}, {"MAG", 3}, {"ALT", 1}};
    for (int r = 0; r < 20; ++r) {
        const double north = 7372000.0 + 25.0 * r;
        const QList<double> scalars = {361000.0 + 0.4 * r, north, 281.0 - 0.3 * r, 56585.0 + 2.0 * std::sin(r / 3.0),
                                       38.5 + std::cos(r / 4.0)};
        QStringList row = {"L1010"};
        for (int c = 0; c < scalars.size(); ++c) {
            // Index c + 1 skips LINE. The map creates an empty list the first time a channel is
            // used.
            p.channelValues[p.fieldNames[c + 1]].append(scalars[c]);
            row.append(QString::number(scalars[c], 'g', 17));
        }
        for (int g = 0; g < 20; ++g) {
            // A decay over the gates whose constant grows from 4 gates at the first station to 5.9
            // at the last. At station 0 it falls from 2 at gate 0 to about 0.74 at gate 4.
            const double value = (2.0 + std::sin(r / 5.0)) * std::exp(-g / (4.0 + r / 10.0));
            p.channelValues[p.fieldNames[g + 6]].append(value);
            row.append(QString::number(value, 'g', 17));
        }
        p.rows.append(row);
    }
    db.lines = {line("L1010", true, true, 361000, 7372000, 361010, 7374000),
                line("L1020", true, true, 361260, 7374000, 361250, 7372000),
                line("L1030", true, true, 361500, 7372000, 361510, 7374000),
                line("L1040", true, true, 361760, 7374000, 361750, 7372000),
                line("T9010", true, true, 360900, 7372300, 361850, 7372310),
                line("T9020", true, true, 361850, 7373700, 360900, 7373690)};
}

TEST(ImportDialogLineSummary, ExtendRequestCarriesTheLineEnds)
{
    GdbFixture f;
    f.db.scanError = QStringLiteral("busy");
    f.db.failScans = 1;  // the automatic load fails; acceptance scans again
    f.load();
    // Without this the test would prove nothing: the line ends must be missing when the dialog is
    // accepted.
    ASSERT_FALSE(f.dialog.isLineSummaryLoaded());
    child<QLineEdit>(f.dialog, "outputPathEdit")->setText(f.dir.filePath(QStringLiteral("out")));
    child<QRadioButton>(f.dialog, "extendRadio")->setChecked(true);
    // execForRequest() blocks in its own event loop, so the acceptance is queued beforehand and
    // runs inside that loop. It is called by name through the meta-object, so handleAccept must
    // stay invokable under this name.
    QTimer::singleShot(0, &f.dialog, [&f] { QMetaObject::invokeMethod(&f.dialog, "handleAccept"); });
    // Keeps the test from hanging: a modal window still open after 1.5 seconds is closed, and if
    // it is a message box its text is reported as the failure.
    QTimer::singleShot(1500, &f.dialog, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                ADD_FAILURE() << box->text().toStdString();
            modal->close();
        }
    });
    const std::optional<qirdata::ArchiveImportRequest> request = f.dialog.execForRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->targetMode, qirdata::ImportTargetMode::Extend);
    ASSERT_EQ(request->lineEndpoints.size(), 4);
    EXPECT_EQ(request->lineEndpoints[1].lineName, QStringLiteral("L20"));
    EXPECT_DOUBLE_EQ(request->lineEndpoints[1].azimuthDegrees, 90.0);
    // The preview holds samples of L10 alone, yet the request selects the four lines of the
    // database.
    EXPECT_EQ(request->selectedLines, f.db.preview.lineNames);
    EXPECT_EQ(f.db.scans, 2);
}

TEST(ImportDialogGeosoft, Pictures)
{
    GdbFixture f;
    // Replaces the small default data before load() reads it.
    fillSurvey(f.db);
    f.dialog.resize(860, 658);
    f.dialog.show();
    f.load();
    expectFilledTable(f.dialog, "previewTable");
    testsupport::saveScreenshot(&f.dialog, "import-geosoft-preview");
    f.tabs()->setCurrentIndex(f.pageIndex("Line summary"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return child<QTableWidget>(f.dialog, "lineSummaryTable")->rowCount() > 0; }, 3000));
    expectFilledTable(f.dialog, "lineSummaryTable");
    testsupport::saveScreenshot(&f.dialog, "import-geosoft-line-summary");
    f.tabs()->setCurrentIndex(f.pageIndex("Map"));
    auto* map = f.dialog.findChild<ui::PlanMapPreviewWidget*>("ImportLineSummaryMapView");
    ASSERT_NE(map, nullptr);
    // Waits until the map has lines to draw, for at most 3 seconds, so that the picture does not
    // show an empty map.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->linePaths().isEmpty(); }, 3000));
    testsupport::saveScreenshot(&f.dialog, "import-geosoft-map");
}
