/*
 * Checks the EPSG catalogue against the PROJ registry, then its stored bytes, its row reader, its
 * display texts and the list of recently used references. For the registry check, projDatabasePath
 * finds proj.db, ExtentNames reads area names from it through SQLite, and GDAL's
 * OGRSpatialReference supplies name and kind. Both sides are turned into CSV text by rowText, so a
 * failure prints the row that was expected. The recent-reference tests share the application
 * settings object, which their fixture empties before and after each test.
 */
#include "QtPrinters.h"
#include "ui/common/EpsgCatalog.h"

#include "settings/AppSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_spatialref.h>
#include <sqlite3.h>

#include <memory>

namespace {

// Quotes a field only when it holds a comma or a quote, and doubles inner quotes: Say "north"
// becomes "Say ""north""". The copy is needed because replace changes the string it is called on.
QString quoted(const QString& field)
{
    if (!field.contains(u',') && !field.contains(u'"'))
        return field;
    return QStringLiteral("\"%1\"").arg(QString(field).replace(QStringLiteral("\""), QStringLiteral("\"\"")));
}

QString rowText(int code, const QString& name, const QString& kind, const QString& area)
{
    // The three texts go into a single arg call, so a percent sign followed by a digit inside a
    // name is not taken for a later placeholder.
    return QStringLiteral("%1,%2,%3,%4").arg(code).arg(quoted(name), quoted(kind), quoted(area));
}

// The kind word of a system as the registry types it.
QString registryKind(const OGRSpatialReference& srs)
{
    if (srs.IsProjected())
        return QStringLiteral("PROJECTED");
    if (srs.IsCompound())
        return QStringLiteral("COMPOUND");
    if (srs.IsGeocentric())
        return QStringLiteral("GEOCENTRIC");
    // Two and three-dimensional geographic systems differ here only by axis count: EPSG:4326 has
    // two axes, while EPSG:4979 adds ellipsoidal height.
    if (srs.IsGeographic())
        return srs.GetAxesCount() == 3 ? QStringLiteral("GEOGRAPHIC_3D")
                                       : QStringLiteral("GEOGRAPHIC_2D");
    if (srs.IsVertical())
        return QStringLiteral("VERTICAL");
    // An unrecognised type yields a kind that shows up as a mismatch in the comparison.
    return QStringLiteral("?");
}

QString projDatabasePath()
{
    // The caller owns this list. The loop therefore breaks instead of returning, so that
    // CSLDestroy runs on both paths; the path found is already a QString copy by then. A null list
    // gives an empty result.
    char** paths = OSRGetPROJSearchPaths();
    QString found;
    for (int i = 0; paths && paths[i]; ++i) {
        const QString candidate = QString::fromUtf8(paths[i]) + QStringLiteral("/proj.db");
        if (QFile::exists(candidate)) {
            found = candidate;
            break;
        }
    }
    CSLDestroy(paths);
    return found;
}

// OSR reports the description of the area of use; the catalogue shows that extent's name,
// which only the registry's own tables hold.
class ExtentNames {
public:
    explicit ExtentNames(const QString& path)
    {
        // SQLite usually hands back a handle even when opening fails, so it has to be closed here.
        // Setting it to null makes isOpen report the failure and leaves the destructor a harmless
        // sqlite3_close on null.
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~ExtentNames() { sqlite3_close(m_db); }
    bool isOpen() const { return m_db != nullptr; }

    // Needs an open database. It returns every distinct name that fits and leaves the caller to
    // decide what none or several mean; a query that cannot be prepared also gives an empty list.
    QStringList namesFor(int code, const QString& description) const
    {
        QStringList names;
        sqlite3_stmt* stmt = nullptr;
        // A system can have several usages, each with its own extent. Matching the description as
        // well narrows them to the area that OGR reported.
        const char* sql =
            "SELECT DISTINCT e.name FROM usage u JOIN extent e"
            " ON e.auth_name = u.extent_auth_name AND e.code = u.extent_code"
            " WHERE u.object_auth_name = 'EPSG' AND u.object_code = ?1 AND e.description = ?2";
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return names;
        const QByteArray codeText = QByteArray::number(code);
        const QByteArray descriptionText = description.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the binding does not depend on
        // the lifetime of the local arrays.
        sqlite3_bind_text(stmt, 1, codeText.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, descriptionText.constData(), -1, SQLITE_TRANSIENT);
        // The column pointer is only valid until the next step, so each name is converted inside
        // the loop.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            names << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return names;
    }

private:
    sqlite3* m_db = nullptr;
};

TEST(EpsgCatalog, EveryRowAgreesWithTheRegistry)
{
    const QString dbPath = projDatabasePath();
    ASSERT_FALSE(dbPath.isEmpty()) << "PROJ's proj.db was not found";
    ExtentNames extents(dbPath);
    ASSERT_TRUE(extents.isOpen());

    const QList<EpsgCatalogEntry>& catalog = epsgCatalog();
    for (const EpsgCatalogEntry& entry : catalog) {
        OGRSpatialReference srs;
        // An ASSERT stops the test here, since an import that failed leaves no usable system to
        // compare.
        ASSERT_EQ(srs.importFromEPSG(entry.code), OGRERR_NONE) << entry.code;
        // This stays null when no area is reported, and the lookup below then uses an empty
        // description.
        const char* areaDescription = nullptr;
        double w, s, e, n;
        srs.GetAreaOfUse(&w, &s, &e, &n, &areaDescription);
        const QStringList areaNames =
            extents.namesFor(entry.code, QString::fromUtf8(areaDescription ? areaDescription : ""));
        // Zero names or several both produce "<ambiguous>", so an area that cannot be settled
        // fails the row instead of being picked at random.
        const QString expected =
            rowText(entry.code, QString::fromUtf8(srs.GetName()), registryKind(srs),
                    areaNames.size() == 1 ? areaNames.first() : QStringLiteral("<ambiguous>"));
        EXPECT_EQ(rowText(entry.code, entry.name, entry.kind, entry.area), expected)
            << "expected row: " << expected.toStdString();
    }
}

TEST(EpsgCatalog, FileHoldsAscendingCodesInItsStoredForm)
{
    QFile file(QStringLiteral(":/app/epsg/epsg_catalog.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.startsWith("code,name,kind,area\r\n"));
    // Each CRLF contains one LF, so equal counts mean that no bare LF exists anywhere in the file.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count("\n"));
    EXPECT_TRUE(bytes.contains("32661,\"WGS 84 / UPS North (N,E)\",PROJECTED,"));

    const QList<EpsgCatalogEntry>& catalog = epsgCatalog();
    ASSERT_EQ(catalog.size(), 213);
    // Strictly ascending order also rules out duplicate codes.
    for (qsizetype i = 1; i < catalog.size(); ++i)
        EXPECT_LT(catalog.at(i - 1).code, catalog.at(i).code) << catalog.at(i).code;
    for (const EpsgCatalogEntry& entry : catalog) {
        EXPECT_FALSE(entry.kind.isEmpty()) << entry.code;
        EXPECT_FALSE(entry.area.isEmpty()) << entry.code;
    }

    const auto ups = findEpsgCatalogEntry(32661);
    ASSERT_TRUE(ups.has_value());
    EXPECT_EQ(ups->name, QStringLiteral("WGS 84 / UPS North (N,E)"));
    EXPECT_FALSE(findEpsgCatalogEntry(5030).has_value());
    EXPECT_FALSE(findEpsgCatalogEntry(0).has_value());
}

// A Qt message handler is a plain function pointer and cannot carry state, so the messages sit in
// a static list. Each use must clear it first, or warnings from an earlier load would be counted
// again.
struct CapturedWarnings {
    static inline QStringList messages;
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg)
            messages << message;
    }
};

TEST(EpsgCatalog, RowReaderSkipsBadRows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("catalog.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Blank lines, code 0 and an empty name are dropped silently, while too few fields or a code
    // that is not a number also log a warning. The 32661 row is kept although it has outer spaces,
    // a fifth field and a bare LF. The last row is kept with an empty area and no line end.
    file.write("code,name,kind,area\r\n"
               "  \r\n"
               "4326,WGS 84,GEOGRAPHIC_2D,World\r\n"
               "1234,three,fields\r\n"
               "abc,Name,PROJECTED,Somewhere\r\n"
               "0,Zero,PROJECTED,Nowhere\r\n"
               "9999,,PROJECTED,Nowhere\r\n"
               "32661, \"WGS 84 / UPS North (N,E)\" ,PROJECTED,\"Say \"\"north\"\"\",extra\n"
               "28354,GDA94 / MGA zone 54,PROJECTED,");
    file.close();

    CapturedWarnings::messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CapturedWarnings::handler);
    const QList<EpsgCatalogEntry> entries = loadEpsgCatalog(path);
    // The old handler goes back before any check, because a failed ASSERT returns from the test
    // and would leave the capturing handler installed.
    qInstallMessageHandler(previous);

    EXPECT_EQ(CapturedWarnings::messages,
              QStringList({QStringLiteral("Skipping malformed EPSG row: 1234,three,fields"),
                           QStringLiteral("Skipping EPSG row with invalid code: abc")}));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).code, 4326);
    EXPECT_EQ(entries.at(1).code, 32661);
    EXPECT_EQ(entries.at(1).name, QStringLiteral("WGS 84 / UPS North (N,E)"));
    EXPECT_EQ(entries.at(1).area, QStringLiteral("Say \"north\""));
    EXPECT_EQ(entries.at(2).code, 28354);
    EXPECT_TRUE(entries.at(2).area.isEmpty());

    // The first line is always taken as the header, whatever it holds.
    QFile headless(dir.filePath(QStringLiteral("headless.csv")));
    ASSERT_TRUE(headless.open(QIODevice::WriteOnly));
    headless.write("4326,WGS 84,GEOGRAPHIC_2D,World\n4258,ETRS89,GEOGRAPHIC_2D,Europe\n");
    headless.close();
    const QList<EpsgCatalogEntry> rest = loadEpsgCatalog(headless.fileName());
    ASSERT_EQ(rest.size(), 1);
    EXPECT_EQ(rest.first().code, 4258);

    CapturedWarnings::messages.clear();
    qInstallMessageHandler(CapturedWarnings::handler);
    EXPECT_TRUE(loadEpsgCatalog(dir.filePath(QStringLiteral("missing.csv"))).isEmpty());
    qInstallMessageHandler(previous);
    EXPECT_EQ(CapturedWarnings::messages,
              QStringList(QStringLiteral("Unable to open embedded EPSG catalog.")));
}

TEST(EpsgCatalog, SplitsQuotedFields)
{
    // Quotes may open in the middle of a field and protect commas until they close, so ab"c,d"e is
    // the one field abc,de. Outer spaces are trimmed, a trailing comma adds an empty field, and an
    // empty row still yields one field.
    const struct {
        const char* row;
        QStringList fields;
    } cases[] = {
        {"a,b", {"a", "b"}},
        {" a , b ,", {"a", "b", ""}},
        {"\"x,y\",z", {"x,y", "z"}},
        {"ab\"c,d\"e", {"abc,de"}},
        {"\"q\"\"q\"", {"q\"q"}},
        {"", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitEpsgCatalogRow(QString::fromUtf8(c.row)), c.fields) << c.row;
}

TEST(EpsgCatalog, DisplayTexts)
{
    // The area goes in round brackets; when it is empty, the kind takes its place in square
    // brackets. Code 0 or an empty name gives an empty text.
    EXPECT_EQ(formatEpsgEntryText({4326, "WGS 84", "GEOGRAPHIC_2D", "World"}),
              QStringLiteral("EPSG:4326 - WGS 84 (World)"));
    EXPECT_EQ(formatEpsgEntryText({1234, "Local", "PROJECTED", ""}),
              QStringLiteral("EPSG:1234 - Local [PROJECTED]"));
    EXPECT_EQ(formatEpsgEntryText({0, "WGS 84", "GEOGRAPHIC_2D", "World"}), QString());
    EXPECT_EQ(formatEpsgEntryText({4326, "", "GEOGRAPHIC_2D", "World"}), QString());
    EXPECT_EQ(epsgEntryDisplayText({4326, "WGS 84", "GEOGRAPHIC_2D", "World"}),
              QStringLiteral("EPSG:4326 - WGS 84 (World)"));
    // codeText does no range check, unlike formatEpsgCode, which returns an empty string for 0.
    EXPECT_EQ((EpsgCatalogEntry{-3, {}, {}, {}}).codeText(), QStringLiteral("EPSG:-3"));

    EXPECT_EQ(formatEpsgCode(4326), QStringLiteral("EPSG:4326"));
    EXPECT_EQ(formatEpsgCode(0), QString());

    EXPECT_EQ(describeEpsgCode(4326), QStringLiteral("EPSG:4326 - WGS 84 (World)"));
    EXPECT_EQ(describeEpsgCode(28354),
              QStringLiteral("EPSG:28354 - GDA94 / MGA zone 54 (Australia - 138°E to 144°E)"));
    // No name is expected for this code, so only the bare code is shown. Zero and negative codes
    // give nothing.
    EXPECT_EQ(describeEpsgCode(31370), QStringLiteral("EPSG:31370"));
    EXPECT_EQ(describeEpsgCode(0), QString());
    EXPECT_EQ(describeEpsgCode(-5), QString());

    EXPECT_EQ(normalizedCoordinateReferenceText(QStringLiteral("  EPSG:4326\r\n- WGS 84\t ")),
              QStringLiteral("EPSG:4326 - WGS 84"));
}

// The settings object is a singleton, so entries left by one test would reach the next. Emptying
// it on both sides also means that any references stored there earlier are lost.
class RecentReferences : public ::testing::Test {
protected:
    void SetUp() override { store().setRecentCoordinateReferences({}); }
    void TearDown() override { store().setRecentCoordinateReferences({}); }
    static settings::AppSettings& store() { return settings::AppSettings::instance(); }
};

TEST_F(RecentReferences, RememberingMovesACaseVariantToTheFront)
{
    store().setRecentCoordinateReferences({"EPSG:28354", "EPSG:4326", "EPSG:7854"});
    // The text is trimmed and then matched without regard to case. The new spelling replaces the
    // old one, so the list keeps three entries.
    rememberCoordinateReference(QStringLiteral(" epsg:4326\n"));
    EXPECT_EQ(store().recentCoordinateReferences(),
              QStringList({"epsg:4326", "EPSG:28354", "EPSG:7854"}));

    rememberCoordinateReference(QStringLiteral(" \r\n "));
    EXPECT_EQ(store().recentCoordinateReferences().size(), 3);
}

TEST_F(RecentReferences, KeepsTwelve)
{
    // The codes run from 28341 to 28353, newest first. The thirteenth pushes out the oldest, which
    // leaves 28342 at the end.
    for (int i = 1; i <= 13; ++i)
        rememberCoordinateReference(QStringLiteral("EPSG:%1").arg(28340 + i));
    const QStringList list = store().recentCoordinateReferences();
    ASSERT_EQ(list.size(), 12);
    EXPECT_EQ(list.first(), QStringLiteral("EPSG:28353"));
    EXPECT_EQ(list.last(), QStringLiteral("EPSG:28342"));
}

TEST_F(RecentReferences, ReadingDropsBlanksAndCaseDuplicates)
{
    // Reading skips the blank, keeps the first spelling of a duplicate and folds the line break
    // into one space, so four stored entries are returned as two.
    store().setRecentCoordinateReferences({"EPSG:4326", " ", "epsg:4326", "EPSG:28354\r\n x"});
    EXPECT_EQ(recentCoordinateReferences(), QStringList({"EPSG:4326", "EPSG:28354 x"}));
    // Reading never writes back.
    EXPECT_EQ(store().recentCoordinateReferences().size(), 4);
}

}  // namespace
