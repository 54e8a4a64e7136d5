/*
 * Checks how a CSV file becomes an import plan from its headers and values, where the plan's
 * project folder is made and when it goes. The fixture first redirects the environment into a
 * folder of its own; its tests then write small files there, run autoDetectCsvImport and compare
 * either the plan or the refusal text. Several tests also list the cache or temporary folder,
 * which works because both lie under the fixture's folder and start out empty. The last test needs
 * no disk and calls directCsvProjectFolderName with fixed values.
 */
#include "mainwindow/DirectCsvImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>

using core::archive::ImportRole;
using mainwindow::DirectCsvImportPlan;

namespace {

// Points the system's temporary folder and the user's cache folder into folders of the test's own.
class DirectCsvDetectTest : public ::testing::Test {
protected:
    // The old values are read before they are replaced, since TearDown has no other source for
    // them. All three variables must be set before the code under test asks Qt for a folder.
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        oldTmp = qgetenv("TMPDIR");
        oldCache = qgetenv("XDG_CACHE_HOME");
        oldHome = qgetenv("HOME");
        qputenv("TMPDIR", temp.filePath(QStringLiteral("tmp")).toUtf8());
        // Qt's test mode keeps the cache under the home folder.
        qputenv("XDG_CACHE_HOME", temp.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("HOME", temp.filePath(QStringLiteral("home")).toUtf8());
        // The temporary folder is made here, as a real one would exist already. The cache folder
        // is left unmade: the load has to create it, and one test needs its place free for a file.
        QDir().mkpath(temp.filePath(QStringLiteral("tmp")));
    }
    void TearDown() override
    {
        restore("TMPDIR", oldTmp);
        restore("XDG_CACHE_HOME", oldCache);
        restore("HOME", oldHome);
    }
    // qgetenv gives an empty array for a variable that isn't set, so an empty value is taken as
    // unset and the variable is removed.
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    static QString cacheFolder() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }
    // Hidden and System entries are included so that dot files and dangling links count as
    // leftovers. A folder that doesn't exist gives an empty list too, so the checks hold whether
    // or not it was ever made.
    static QStringList entriesOf(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // The file closes as it leaves scope, so its text is on disk before the caller uses the path.
    // Writing the same name again truncates the earlier file, which lets the loops reuse one name.
    QString writeCsv(const QString& name, const QByteArray& text)
    {
        const QString path = temp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // Created with the fixture, so before SetUp changes TMPDIR, and removed with its contents
    // after TearDown.
    QTemporaryDir temp;
    QByteArray oldTmp;
    QByteArray oldCache;
    QByteArray oldHome;
};

using Mapped = QList<std::tuple<ImportRole, int, QString>>;

// Keeps the order of the request, so the expected lists fix that order as well: line, station,
// easting and northing come first, whatever their column numbers, then the auxiliary columns.
Mapped mappingsOf(const DirectCsvImportPlan& plan)
{
    Mapped out;
    for (const core::archive::ColumnMapping& m : plan.request.columnMappings)
        out.append({m.role, m.column, m.fieldName});
    return out;
}

// Repeats one data row under the header: rows("Line,X,Y", "1,2,3", 2) gives
// "Line,X,Y\n1,2,3\n1,2,3\n". The repeats matter because a column needs enough numeric values to
// count as numeric.
QByteArray rows(const QByteArray& header, const QByteArray& row, int count)
{
    QByteArray text = header + '\n';
    for (int i = 0; i < count; ++i)
        text += row + '\n';
    return text;
}

TEST_F(DirectCsvDetectTest, HeadersMapToLineStationCoordinatesAndAuxiliaryChannels)
{
    // Column numbers count from 0, and -1 means that no column was found for the role.
    struct Case {
        const char* name;
        QByteArray text;
        int line, station, east, north;
        Mapped mapped;
    };
    const QList<Case> cases = {
        {"fid station, auxiliary rest", rows("Line,Fid,Easting,Northing,Mag", "10,1,500000,7000000,55.2", 5), 0, 1, 2, 3,
         {{ImportRole::LineId, 0, "Line"},
          {ImportRole::Station, 1, "Fid"},
          {ImportRole::Easting, 2, "Easting"},
          {ImportRole::Northing, 3, "Northing"},
          {ImportRole::Auxiliary, 4, "Mag"}}},
        // Partial keys: flightline holds "line"; a UTM column counts through its axis letter.
        {"partial keys", rows("FLIGHT_LINE,X_UTM,Y_UTM", "10,500000,7000000", 5), 0, -1, 1, 2,
         {{ImportRole::LineId, 0, "FLIGHT_LINE"},
          {ImportRole::Easting, 1, "X_UTM"},
          {ImportRole::Northing, 2, "Y_UTM"}}},
        // The northing first: "utm" alone does not make the leftmost column the easting.
        {"swapped utm columns", rows("Line,Y_UTM,X_UTM", "10,7000000,500000", 5), 0, -1, 2, 1,
         {{ImportRole::LineId, 0, "Line"},
          {ImportRole::Easting, 2, "X_UTM"},
          {ImportRole::Northing, 1, "Y_UTM"}}},
        {"utm with axis suffix", rows("Line,UTM_N,UTM_E", "10,7000000,500000", 5), 0, -1, 2, 1,
         {{ImportRole::LineId, 0, "Line"},
          {ImportRole::Easting, 2, "UTM_E"},
          {ImportRole::Northing, 1, "UTM_N"}}},
        {"utm zone beside real axes", rows("Line,UTMZone,Easting_UTM,Northing_UTM", "10,55,500000,7000000", 5), 0, -1,
         2, 3,
         {{ImportRole::LineId, 0, "Line"},
          {ImportRole::Easting, 2, "Easting_UTM"},
          {ImportRole::Northing, 3, "Northing_UTM"},
          {ImportRole::Auxiliary, 1, "UTMZone"}}},
        // A tie goes to the leftmost column; the other becomes a channel.
        {"two line columns", rows("Line,LineID,X,Y", "10,10,500000,7000000", 5), 0, -1, 2, 3,
         {{ImportRole::LineId, 0, "Line"},
          {ImportRole::Easting, 2, "X"},
          {ImportRole::Northing, 3, "Y"},
          {ImportRole::Auxiliary, 1, "LineID"}}},
        // Decimal commas in a semicolon file are numbers.
        {"decimal commas", rows("Line;East;North;Station", "10;12,5;7,25;1000", 4), 0, 3, 1, 2,
         {{ImportRole::LineId, 0, "Line"},
          {ImportRole::Station, 3, "Station"},
          {ImportRole::Easting, 1, "East"},
          {ImportRole::Northing, 2, "North"}}},
        // A station column of text is no station column: stations come from the line direction.
        {"text station", rows("Line,Station,Easting,Northing", "10,A,500000,7000000", 5), 0, -1, 2, 3,
         {{ImportRole::LineId, 0, "Line"},
          {ImportRole::Easting, 2, "Easting"},
          {ImportRole::Northing, 3, "Northing"},
          {ImportRole::Auxiliary, 1, "Station"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeCsv(QStringLiteral("survey.csv"), c.text);
        // A new plan for each case: it owns the project folder of its load, which goes when the
        // plan leaves scope at the end of the round.
        DirectCsvImportPlan plan;
        QString reason;
        ASSERT_TRUE(mainwindow::autoDetectCsvImport(path, plan, &reason)) << reason.toStdString();
        EXPECT_EQ(std::tuple(plan.lineColumn, plan.stationColumn, plan.eastingColumn, plan.northingColumn),
                  std::tuple(c.line, c.station, c.east, c.north));
        EXPECT_EQ(mappingsOf(plan), c.mapped);
        // Without a station column the request must take stations from the line direction: "text
        // station" has -1 and expects true, "decimal commas" has 3 and expects false.
        EXPECT_EQ(plan.request.useLineDirectionForStation, c.station < 0);
        EXPECT_EQ(plan.request.targetMode, qirdata::ImportTargetMode::Overwrite);
        EXPECT_FALSE(plan.request.writeLegacyOutputs);
        EXPECT_EQ(plan.request.sourcePath, path);
        EXPECT_EQ(plan.request.projectLabel, QStringLiteral("survey"));
        EXPECT_TRUE(plan.request.textHasHeader);
        // Header rows count from 1, unlike the columns, which count from 0.
        EXPECT_EQ(plan.request.textHeaderRow, 1);
    }
}

// Each text lacks a single required role, so the reason can name just that one. Station is not
// among them, because a file without it still loads.
TEST_F(DirectCsvDetectTest, RefusalsSayWhichColumnIsMissing)
{
    const QList<std::pair<QByteArray, QString>> cases = {
        {rows("A,Easting,Northing", "1,500000,7000000", 5), QStringLiteral("Could not auto-detect a Line column.")},
        {rows("Line,Depth,Northing", "1,5,7000000", 5), QStringLiteral("Could not auto-detect a numeric Easting column.")},
        // Two values are too few to call a column numeric.
        {"Line,Easting,Northing\n1,500000,7000000\n1,500010,7000010\n1,,7000020\n1,,7000030\n",
         QStringLiteral("Could not auto-detect a numeric Easting column.")},
        {rows("Line,Easting,Northing", "1,500000,north", 5), QStringLiteral("Could not auto-detect a numeric Northing column.")},
        // Neither the projection's name nor its zone is an easting.
        {rows("Line,UTM,Y", "1,500000,7000000", 5), QStringLiteral("Could not auto-detect a numeric Easting column.")},
        {rows("Line,UTMZone,Y", "1,55,7000000", 5), QStringLiteral("Could not auto-detect a numeric Easting column.")},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(expected.toStdString());
        DirectCsvImportPlan plan;
        QString reason;
        EXPECT_FALSE(mainwindow::autoDetectCsvImport(writeCsv(QStringLiteral("refused.csv"), text), plan, &reason));
        EXPECT_EQ(reason, expected);
    }
    // Nothing was left behind for a refused file.
    EXPECT_TRUE(entriesOf(cacheFolder()).isEmpty()) << entriesOf(cacheFolder()).join(u' ').toStdString();
    EXPECT_TRUE(entriesOf(temp.filePath(QStringLiteral("tmp"))).isEmpty());
}

TEST_F(DirectCsvDetectTest, EachLoadGetsAFreshPrivateProjectFolderUnderTheCacheFolder)
{
    const QString path = writeCsv(QStringLiteral("survey data (final).csv"), rows("Line,X,Y", "1,500000,7000000", 5));
    // Held by pointer so that this plan can be destroyed in mid-test while the second one lives
    // on.
    auto first = std::make_unique<DirectCsvImportPlan>();
    DirectCsvImportPlan second;
    QString reason;
    ASSERT_TRUE(mainwindow::autoDetectCsvImport(path, *first, &reason)) << reason.toStdString();
    ASSERT_TRUE(mainwindow::autoDetectCsvImport(path, second, &reason)) << reason.toStdString();
    // Keeps its own copy of the path, so the path can still be asked for after the plan is gone.
    const QFileInfo folder(first->request.outputDirectory);
    EXPECT_TRUE(folder.isDir());
    // Guards the test itself: if the redirection had not taken effect, the checks below would look
    // at the user's real cache.
    EXPECT_TRUE(cacheFolder().startsWith(temp.path())) << cacheFolder().toStdString();
    EXPECT_EQ(QDir::cleanPath(folder.absolutePath()), QDir::cleanPath(cacheFolder()));
    // The mask 0x7777 covers the owner, user, group and other bits. The expected value has owner
    // and user bits alone, so a right for group or others fails the comparison.
    EXPECT_EQ(folder.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                                 | QFile::WriteUser | QFile::ExeUser);
    // A run of other characters becomes one underscore: " (" gives the one before "final" and ")"
    // the one after it. The separator before the time adds another, hence the double underscore.
    EXPECT_TRUE(folder.fileName().startsWith(QStringLiteral("survey_data_final__"))) << folder.fileName().toStdString();
    EXPECT_NE(first->request.outputDirectory, second.request.outputDirectory);
    EXPECT_EQ(first->request.projectLabel, QStringLiteral("survey data (final)"));
    EXPECT_TRUE(entriesOf(temp.filePath(QStringLiteral("tmp"))).isEmpty());

    // The folder goes with its plan, whatever it holds by then.
    QFile(QDir(folder.filePath()).filePath(QStringLiteral("project.archive"))).open(QIODevice::WriteOnly);
    first.reset();
    // The static exists() asks the disk again, while the folder object above may answer from what
    // it cached when the folder was still there.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath()));
    EXPECT_TRUE(QFileInfo::exists(second.request.outputDirectory));
}

TEST_F(DirectCsvDetectTest, ACacheFolderThatCannotBeMadeIsReported)
{
    // A file where the cache folder must go.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cacheFolder()).absolutePath()));
    // A plain file at that path makes creating the folder fail for every user, root included,
    // which taking away write permission would not.
    QFile blocker(cacheFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DirectCsvImportPlan plan;
    QString reason;
    EXPECT_FALSE(mainwindow::autoDetectCsvImport(writeCsv(QStringLiteral("a.csv"), rows("Line,X,Y", "1,2,3", 5)), plan,
                                                 &reason));
    EXPECT_EQ(reason, QStringLiteral("Failed to create temporary folder for direct CSV loading."));
    // The columns were found before the folder step failed, yet the plan must hold no folder.
    EXPECT_FALSE(plan.projectFolder);
}

TEST_F(DirectCsvDetectTest, WhateverSitsAtTessaronInTheSharedTemporaryFolderIsNeverTouched)
{
    const QString shared = temp.filePath(QStringLiteral("tmp/Tessaron"));
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // Each entry plants something at the shared path before a load. The functions return void
    // because ASSERT_TRUE needs that.
    const QList<std::pair<const char*, std::function<void()>>> placed = {
        {"a link to someone's folder", [&] { ASSERT_TRUE(QFile::link(elsewhere, shared)); }},
        {"a folder with a file", [&] {
             ASSERT_TRUE(QDir().mkpath(shared));
             QFile(shared + QStringLiteral("/theirs")).open(QIODevice::WriteOnly);
         }},
    };
    for (const auto& [name, place] : placed) {
        SCOPED_TRACE(name);
        // The order matters: remove() deletes a link itself and fails harmlessly on a folder. If
        // removeRecursively() came first, it would go through the link and empty the folder behind
        // it.
        QFile::remove(shared);
        QDir(shared).removeRecursively();
        place();
        // Taken after planting and, for the link, read through it: empty in the first case,
        // "theirs" in the second.
        const QStringList before = entriesOf(shared);
        DirectCsvImportPlan plan;
        QString reason;
        ASSERT_TRUE(mainwindow::autoDetectCsvImport(writeCsv(QStringLiteral("a.csv"), rows("Line,X,Y", "1,2,3", 5)), plan,
                                                    &reason))
            << reason.toStdString();
        EXPECT_EQ(entriesOf(shared), before);
        EXPECT_TRUE(entriesOf(elsewhere).isEmpty());
        // The planted entry must still be the single one, so the load made nothing beside it.
        EXPECT_EQ(entriesOf(temp.filePath(QStringLiteral("tmp"))), QStringList{QStringLiteral("Tessaron")});
    }
}

// Time and UUID are passed in rather than read inside, so whole names can be compared. The name is
// built as label, time and UUID without braces, joined by underscores.
TEST(DirectCsvColumns, FolderNamesKeepOnlySafeCharacters)
{
    const QUuid uuid(QStringLiteral("{12345678-1234-1234-1234-123456789abc}"));
    EXPECT_EQ(mainwindow::directCsvProjectFolderName(QStringLiteral("survey data (final)"), 1700000000123, uuid),
              QStringLiteral("survey_data_final__1700000000123_12345678-1234-1234-1234-123456789abc"));
    // A blank name leaves nothing to keep, so "csv" takes its place.
    EXPECT_EQ(mainwindow::directCsvProjectFolderName(QStringLiteral("  "), 5, uuid),
              QStringLiteral("csv_5_12345678-1234-1234-1234-123456789abc"));
    // The leading "../../" shrinks to one underscore and the later slash to another. No separator
    // is left, so the result stays a single folder name.
    EXPECT_EQ(mainwindow::directCsvProjectFolderName(QStringLiteral("../../etc/x"), 5, uuid),
              QStringLiteral("_etc_x_5_12345678-1234-1234-1234-123456789abc"));
}

}  // namespace
