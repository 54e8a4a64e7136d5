/*
 * Tests how cursors are stored, counted and logged by calling the server object directly, without
 * ever starting it to listen. Publishes and reported skips go in, and their effects are read back
 * from the counters, the debug document and the log file. The counters and sequence numbers carry
 * over from call to call, so the order of calls within a test matters. Tests that inspect a
 * finished log let the server go out of scope before they open the file.
 */
#include "web/CursorBridgeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

using web::CursorBridgeHttpServer;

namespace {

const QString kCrs = QStringLiteral("EPSG:28350");
const QString kSource = QStringLiteral("tessaron-profile");

// An unknown session gives an empty object, whose "seq" reads as 0, so a comparison fails cleanly
// instead of reaching into an empty array.
QJsonObject stored(const CursorBridgeHttpServer& server, const QString& session)
{
    const QJsonArray sessions = server.debugDocument(session).value("sessions").toArray();
    return sessions.isEmpty() ? QJsonObject() : sessions.first().toObject();
}

// Only the permission bits are kept. If stat fails, the result is -1, which equals no mode and so
// fails the comparison.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Empty parts are dropped, so the final line end adds no entry. A file that cannot be opened gives
// an empty list, hence a caller must check the size before using an index.
QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(CursorBridgeStore, SequenceNumbersRepeatsAndTolerance)
{
    CursorBridgeHttpServer server({});
    const QString s = QStringLiteral("s1");
    server.publish(s, kSource, kCrs, 100.0, 200.0);
    EXPECT_EQ(stored(server, s).value("seq").toInteger(), 1);
    server.publish(s, kSource, kCrs, 101.0, 200.0);
    EXPECT_EQ(stored(server, s).value("seq").toInteger(), 2);
    server.publish(s, kSource, kCrs, 101.0, 200.0);
    EXPECT_EQ(server.counters().skipDuplicateCursor, 1);
    EXPECT_EQ(stored(server, s).value("seq").toInteger(), 2);
    // 101.0005 is 0.0005 away from the stored 101.0 and counts as a repeat, while 101.002 further
    // down is 0.002 away and is stored. The stored position stays at 101.0 in between.
    server.publish(s, kSource, kCrs, 101.0005, 200.0);
    EXPECT_EQ(server.counters().skipDuplicateCursor, 2);
    server.publish(s, kSource, kCrs, 101.002, 200.0);
    EXPECT_EQ(stored(server, s).value("seq").toInteger(), 5);  // skipped repeats used their numbers
    // The position is unchanged but the source differs, so this is no repeat and takes number 6.
    server.publish(s, QStringLiteral("tessaron-section"), kCrs, 101.002, 200.0);
    EXPECT_EQ(stored(server, s).value("source_id").toString(), "tessaron-section");
    // Repeats count as attempts: four stored and two skipped make six.
    EXPECT_EQ(server.counters().publishAttempts, 6);
    EXPECT_EQ(server.counters().publishSuccess, 4);

    // A caller's number below the last one still moves forward; its time replaces now.
    server.publish(s, kSource, kCrs, 1.0, 2.0, 3, QStringLiteral(" 2025-03-04T05:06:07.089Z"));
    const QJsonObject envelope = stored(server, s);
    // The caller asked for 3, but the last number was 6, so 7 is used. The time is kept as given,
    // leading space included, and the envelope still validates.
    EXPECT_EQ(envelope.value("seq").toInteger(), 7);
    EXPECT_EQ(envelope.value("ts").toString(), " 2025-03-04T05:06:07.089Z");
    EXPECT_TRUE(CursorBridgeHttpServer::validateEnvelope(envelope));
}

TEST(CursorBridgeStore, PreCheckRefusesBadIdentifiersAndReferences)
{
    struct Case {
        const char* name;
        QString session;
        QString crs;
        double x;
        bool accepted;
    };
    // An at sign is allowed in a session but not in a reference. The lengths are tried on both
    // sides of the limit: 128 passes and 129 fails for a session, 64 and 65 likewise for a
    // reference.
    const QList<Case> cases{
        {"plain", "s1", kCrs, 1.0, true},
        {"leading space", " s1", kCrs, 1.0, false},
        {"128 characters", QString(128, u'a'), kCrs, 1.0, true},
        {"129 characters", QString(129, u'a'), kCrs, 1.0, false},
        {"at in session", "me@host", kCrs, 1.0, true},
        {"at in reference", "s1", "EPSG@28350", 1.0, false},
        {"64 character reference", "s1", QString(64, u'E'), 1.0, true},
        {"65 character reference", "s1", QString(65, u'E'), 1.0, false},
        {"NaN", "s1", kCrs, std::nan(""), false},
    };
    for (const Case& c : cases) {
        // A fresh server for each case starts the counters at zero and keeps an earlier cursor
        // from turning the next one into a repeat.
        CursorBridgeHttpServer server({});
        server.publish(c.session, kSource, c.crs, c.x, 2.0);
        EXPECT_EQ(server.counters().publishSuccess, c.accepted ? 1 : 0) << c.name;
        EXPECT_EQ(server.counters().publishRejectedInvalidEnvelope, c.accepted ? 0 : 1) << c.name;
        EXPECT_EQ(server.counters().publishAttempts, 1) << c.name;
    }
}

TEST(CursorBridgeStore, SkipsAreCountedAndLogged)
{
    QTemporaryDir dir;
    ui::CursorBridgeServer::Config config;
    config.logFilePath = dir.filePath("bridge.log");
    {
        CursorBridgeHttpServer server(config);
        // The reason is trimmed and matched in any case for counting, yet the log keeps its
        // capitals. The empty coordinate_reference is left out of the log line.
        server.recordPublishSkip(QStringLiteral(" NO_CRS "), QStringLiteral("tessaron-plan"),
                                 {{"session_id", "s1"}, {"coordinate_reference", ""}});
        server.recordPublishSkip(QStringLiteral("non_finite_xy"), QString(), {{"north", "nan"}, {"east", "1.000"}});
        server.recordPublishSkip(QStringLiteral("invalid_crs"), QString(), {});
        // An empty reason is counted under skipOther and logged as "unknown".
        server.recordPublishSkip(QString(), QString(), {});
        EXPECT_EQ(server.counters().skipNoCrs, 1);
        EXPECT_EQ(server.counters().skipNonFiniteXy, 1);
        EXPECT_EQ(server.counters().skipInvalidCrs, 1);
        EXPECT_EQ(server.counters().skipOther, 1);
        // Skips reported from outside are not attempts, unlike the repeats that publish itself
        // skips.
        EXPECT_EQ(server.counters().publishAttempts, 0);
        const QJsonObject metrics = server.debugDocument(QString()).value("publish_metrics").toObject();
        EXPECT_EQ(metrics.value("skip_no_crs").toInt(), 1);
        EXPECT_EQ(metrics.size(), 8);
    }
    const QStringList lines = logLines(config.logFilePath);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.at(0).endsWith(" [INFO] event=publish status=skipped reason=NO_CRS source_id=tessaron-plan "
                                     "session_id=s1"))
        << lines.at(0).toStdString();
    // The fields come out sorted by name, east before north, although they were passed the other
    // way round. With no source given, source_id is missing altogether.
    EXPECT_TRUE(lines.at(1).endsWith("reason=non_finite_xy east=1.000 north=nan")) << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(3).endsWith("status=skipped reason=unknown")) << lines.at(3).toStdString();
}

TEST(CursorBridgeStore, HealthAndDebugDocuments)
{
    CursorBridgeHttpServer server({});
    EXPECT_EQ(server.healthDocument(),
              (QJsonObject{{"status", "ok"}, {"service", "tessaron-cursor"}, {"version", 1}}));
    server.publish("a", kSource, kCrs, 1, 2);
    server.publish("b", kSource, kCrs, 1, 2);
    const QJsonObject all = server.debugDocument(QString());
    // Both sessions hold the same position and both are stored, so repeats are judged per session.
    // Publishing alone makes no session or client active.
    EXPECT_EQ(all.value("stored_sessions").toInt(), 2);
    EXPECT_EQ(all.value("active_sessions").toInt(), 0);
    EXPECT_EQ(all.value("active_clients").toInt(), 0);
    EXPECT_EQ(all.value("sessions").toArray().size(), 2);
    EXPECT_EQ(server.debugDocument("b").value("sessions").toArray().size(), 1);
    // An unknown session gives an empty list, not a missing key or an error.
    EXPECT_EQ(server.debugDocument("c").value("sessions").toArray().size(), 0);
}

TEST(CursorBridgeStore, LogIsPrivateCappedAndRolledOnce)
{
    QTemporaryDir dir;
    ui::CursorBridgeServer::Config config;
    config.logFilePath = dir.filePath("made/by/bridge/bridge.log");
    config.authTokens = {QStringLiteral("secret-token-value")};
    {
        CursorBridgeHttpServer server(config);
        // Each line holds at least the 44 characters checked below, so 10,000 lines exceed 440,000
        // bytes. That is more than six times the cap, so the log must roll repeatedly and still
        // leave a single older file.
        server.setLogCapBytes(64 * 1024);
        for (int i = 0; i < 10000; ++i)
            server.publish("s1", kSource, kCrs, 1000.0 + i, 2.0);
    }
    const QString older = config.logFilePath + ".1";
    ASSERT_TRUE(QFileInfo::exists(config.logFilePath));
    ASSERT_TRUE(QFileInfo::exists(older));
    EXPECT_FALSE(QFileInfo::exists(older + ".1"));
    // The count also catches leftovers under some other name, which the check for a second suffix
    // would miss.
    EXPECT_EQ(QDir(dir.filePath("made/by/bridge")).entryList(QDir::Files).size(), 2);
    for (const QString& path : {config.logFilePath, older}) {
        const QFileInfo info(path);
        // The cap holds for both files, so rolling has to happen before a line would cross it, not
        // after.
        EXPECT_LE(info.size(), 64 * 1024) << path.toStdString();
        EXPECT_EQ(modeOf(path), 0600) << path.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_TRUE(text.endsWith('\n'));
        EXPECT_FALSE(text.contains("secret-token-value"));
        // The text ends in a line feed, so the split yields one empty part, which is allowed here.
        for (const QByteArray& line : text.split('\n')) {
            EXPECT_TRUE(line.isEmpty() || line.contains("[INFO] event=publish status=ok session_id=s1")) << line.constData();
        }
    }
    EXPECT_TRUE(logLines(config.logFilePath).constLast().endsWith("x=10999.000 y=2.000"));
    // The outermost and the innermost created folder are both checked, so private access is not
    // limited to the last one.
    EXPECT_EQ(modeOf(dir.filePath("made")), 0700);
    EXPECT_EQ(modeOf(dir.filePath("made/by/bridge")), 0700);
}

TEST(CursorBridgeStore, LogThatCannotBeCreatedIsSkipped)
{
    QTemporaryDir dir;
    // A plain file in the folder's place stops the log even for a user whom folder permissions
    // would not hold back.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ui::CursorBridgeServer::Config config;
    config.logFilePath = dir.filePath("file/bridge.log");  // a file where the folder must go
    CursorBridgeHttpServer server(config);
    server.publish("s1", kSource, kCrs, 1, 2);
    // The cursor is stored and counted although its log line has nowhere to go.
    EXPECT_EQ(server.counters().publishSuccess, 1);
    EXPECT_FALSE(QFileInfo::exists(config.logFilePath));
}
