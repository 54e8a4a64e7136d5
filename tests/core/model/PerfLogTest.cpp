/*
 * Drives the perf logger through its public switches and then judges it by the CSV and text files
 * it leaves on disk. The CSV path and the overlay flag are process-wide state, so the fixture
 * clears both after its tests, and a static object logs before main() for a later test to inspect.
 * Rows are read back with a strict parser, so a torn or badly quoted row fails a test instead of
 * being skipped over. The text log tests re-run this executable as a child with its own TMPDIR,
 * and the last test blocks the GUI thread and looks for the stall rows.
 */
#include "core/PerfLog.h"

#include "core/GuiStallMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Strict RFC 4180: records end with CRLF; a field is either plain (no comma, quote, CR
// or LF) or quoted with inner quotes doubled. Returns false on any deviation.
bool parseCsv(const QByteArray& text, std::vector<std::vector<QByteArray>>& records)
{
    // The output is emptied first. After a false return it still holds the records completed
    // before the deviation.
    records.clear();
    std::vector<QByteArray> record;
    QByteArray field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        field.clear();
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= n)
                    return false;
                // Inside quotes a doubled quote is one character and a single one ends the field,
                // so "say ""hi""" gives say "hi". Commas, CR and LF are plain data here.
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
        } else {
            while (i < n && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                // A quote in the middle of a plain field, as in a"b, is a deviation: the writer
                // had to quote the whole field.
                if (text[i] == '"')
                    return false;
                field += text[i++];
            }
        }
        record.push_back(field);
        // Only a comma or CRLF may follow a field. Text after a closing quote, as in "a"x, matches
        // neither and reaches the return false below.
        if (i < n && text[i] == ',') {
            ++i;
            continue;
        }
        if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') {
            i += 2;
            records.push_back(std::move(record));
            // A moved-from vector has unspecified contents; clearing it makes the next record
            // start empty and keeps the final check meaningful.
            record.clear();
            continue;
        }
        return false;  // bare LF, stray character or a missing final CRLF
    }
    // Input ending in a comma, such as "a,", leaves a field pending and is refused here. Empty
    // input passes with no records, so callers check the count as well.
    return record.empty();
}

// A file that cannot be opened reads as empty, the same as an empty one; tests that care ask
// QFile::exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Written by a static initialiser, before main() builds the QCoreApplication.
struct BeforeApplication {
    QString path;
    // Starts at the failing value, so only the check in the constructor can turn it false.
    bool appExisted = true;
    BeforeApplication()
    {
        appExisted = QCoreApplication::instance() != nullptr;
        path = QDir::tempPath() + QStringLiteral("/perf-before-app-%1.csv").arg(::getpid());
        // The logger appends, so a file left under a reused process id would add rows to the
        // expected three.
        QFile::remove(path);
        perf::setPerfCsvPath(path);
        perf::logEvent(QStringLiteral("test.beforeApp"), QStringLiteral("early=1"));
        { perf::ScopedTimer timer(QStringLiteral("test.beforeApp.timer"), QString()); }
        // The timer above has a block of its own so that it ends, and writes its row, while the
        // path is still set. Clearing the path here lets the tests start with logging off.
        perf::setPerfCsvPath(QString());
    }
};
const BeforeApplication g_beforeApplication;

// Each test gets its own CSV; switches are restored afterwards.
class PerfLog : public ::testing::Test {
protected:
    // Only names the CSV. Logging stays off until a test sets the path, which lets tests check
    // that no file appears.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        csv = dir.filePath(QStringLiteral("perf.csv"));
    }
    // Runs before the fixture's members are destroyed, so the CSV is switched off before its
    // folder is deleted.
    void TearDown() override
    {
        perf::setPerfCsvPath(QString());
        perf::setPerfOverlayEnabled(false);
    }
    // EXPECT is used because ASSERT needs a void function. A parse failure therefore still returns
    // the rows read so far, and callers must check the size before indexing.
    std::vector<std::vector<QByteArray>> rows()
    {
        std::vector<std::vector<QByteArray>> records;
        EXPECT_TRUE(parseCsv(readAll(csv), records));
        return records;
    }
    QTemporaryDir dir;
    QString csv;
};

// Other test processes may share the temporary folder and rotate the log meanwhile.
bool textLogsContain(const QByteArray& text)
{
    return readAll(perf::textLogPath()).contains(text)
           || readAll(perf::textLogPath() + QStringLiteral(".1")).contains(text);
}

// The tests index columns by this order: 2 is the tag, 3 the thread, 4 the duration, 5 the
// message, 6 the JSON fields and 7 the raw detail. Moving a column means changing those indexes
// too.
const QByteArray kHeader = "schema_version,timestamp,tag,thread,duration_ms,message,fields_json,raw_detail";

TEST_F(PerfLog, WorksBeforeTheApplicationExists)
{
    EXPECT_FALSE(g_beforeApplication.appExisted);
    std::vector<std::vector<QByteArray>> records;
    ASSERT_TRUE(parseCsv(readAll(g_beforeApplication.path), records));
    // Header, plain event and timer.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1][2], "test.beforeApp");
    EXPECT_EQ(records[1][3], "main");
    EXPECT_EQ(records[2][2], "test.beforeApp.timer");
    // This file lies outside the fixture's folder, so nothing else removes it.
    QFile::remove(g_beforeApplication.path);
}

TEST_F(PerfLog, NothingIsWrittenWhileOff)
{
    // The text log is shared between processes; the process id keeps another run's line from
    // matching.
    const QString tag = QStringLiteral("test.off.%1").arg(::getpid());
    EXPECT_FALSE(perf::enabled());
    EXPECT_FALSE(perf::consoleEnabled());
    EXPECT_EQ(perf::logFilePath(), QString());
    perf::logEvent(tag, QStringLiteral("x=1"));
    perf::logProcessSnapshot(tag, QString());
    {
        // Started while off: stays silent even when logging comes on before it ends.
        perf::ScopedTimer timer(tag, QString());
        perf::setPerfCsvPath(csv);
        perf::setPerfOverlayEnabled(true);
    }
    // This also pins that setting the path alone creates no file.
    EXPECT_FALSE(QFile::exists(csv));
    EXPECT_FALSE(textLogsContain(tag.toUtf8()));
}

TEST_F(PerfLog, ScopedTimerDetailFormat)
{
    perf::setPerfCsvPath(csv);
    { PerfScope timer(QStringLiteral("ui.render"), QStringLiteral("cells=5 selection=2")); }
    { perf::ScopedTimer timer(QStringLiteral("ui.empty"), QString()); }
    const auto records = rows();
    ASSERT_EQ(records.size(), 3u);
    // The timer puts its whole milliseconds after the detail, as in "cells=5 selection=2 | 12 ms",
    // or alone as "12 ms" when the detail is empty. The duration column carries the same time with
    // three decimals.
    const QRegularExpression withDetail(QStringLiteral("^cells=5 selection=2 \\| \\d+ ms$"));
    const QRegularExpression bare(QStringLiteral("^\\d+ ms$"));
    const QRegularExpression duration(QStringLiteral("^\\d+\\.\\d{3}$"));
    EXPECT_TRUE(withDetail.match(QString::fromUtf8(records[1][7])).hasMatch()) << records[1][7].toStdString();
    EXPECT_EQ(records[1][5], records[1][7]);
    EXPECT_TRUE(bare.match(QString::fromUtf8(records[2][7])).hasMatch()) << records[2][7].toStdString();
    EXPECT_TRUE(duration.match(QString::fromUtf8(records[1][4])).hasMatch()) << records[1][4].toStdString();
    EXPECT_TRUE(duration.match(QString::fromUtf8(records[2][4])).hasMatch());
    EXPECT_EQ(records[1][3], "main");
    EXPECT_EQ(records[1][0], "1");
    // The trailing Z marks UTC, so the timestamp must not be local time.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                    .match(QString::fromUtf8(records[1][1])).hasMatch())
        << records[1][1].toStdString();
}

TEST_F(PerfLog, HeaderOnceAcrossReopenAndAppend)
{
    perf::setPerfCsvPath(QStringLiteral("  ") + csv + QStringLiteral("  "));
    EXPECT_EQ(perf::logFilePath(), csv) << "stored trimmed";
    EXPECT_TRUE(perf::enabled());
    perf::logEvent(QStringLiteral("a"), QString());
    perf::logEvent(QStringLiteral("b"), QString());
    perf::setPerfCsvPath(QString());
    EXPECT_FALSE(perf::enabled());
    // Logged while no path is set: it must be lost, not kept back and written once the path
    // returns.
    perf::logEvent(QStringLiteral("dropped"), QString());
    perf::setPerfCsvPath(csv);
    perf::logEvent(QStringLiteral("c"), QString());
    // Switching to another file and back appends again, still with one header.
    perf::setPerfCsvPath(dir.filePath(QStringLiteral("other/nested.csv")));
    // The test never creates the folder "other"; the check at the end needs the logger to have
    // made it.
    perf::logEvent(QStringLiteral("elsewhere"), QString());
    perf::setPerfCsvPath(csv);
    perf::logEvent(QStringLiteral("d"), QString());

    const auto records = rows();
    // One header plus a, b, c and d. A second header, the dropped event or the one sent elsewhere
    // would make it more.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].size(), 8u);
    EXPECT_EQ(records[0][0] + "," + records[0][1] + "," + records[0][2] + "," + records[0][3] + ","
                  + records[0][4] + "," + records[0][5] + "," + records[0][6] + "," + records[0][7],
              kHeader);
    EXPECT_TRUE(readAll(csv).startsWith(kHeader + "\r\n"));
    const char* tags[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[size_t(i) + 1][2], tags[i]);
        EXPECT_EQ(records[size_t(i) + 1][4], "") << "plain events have no duration";
    }
    EXPECT_EQ(readAll(csv).count(kHeader), 1);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("other/nested.csv"))));
}

TEST_F(PerfLog, ClearingThePathClosesTheFile)
{
    perf::setPerfCsvPath(csv);
    perf::logEvent(QStringLiteral("a"), QString());
    // A path of blanks is trimmed to nothing and so switches the CSV off like an empty one.
    perf::setPerfCsvPath(QStringLiteral("   "));
    EXPECT_EQ(perf::logFilePath(), QString());
    // Closed: the file can go and nothing brings it back.
    ASSERT_TRUE(QFile::remove(csv));
    perf::logEvent(QStringLiteral("b"), QString());
    EXPECT_FALSE(QFile::exists(csv));
}

TEST_F(PerfLog, EightThreadsWriteParseableRows)
{
    perf::setPerfCsvPath(csv);
    constexpr int kThreads = 8;
    constexpr int kEvents = 500;
    // Commas, quotes, both newline kinds and a key=value list in every detail.
    auto detailFor = [](int t, int i) {
        // The detail is rebuilt from the same two numbers when the rows are checked, so it must
        // depend on nothing else.
        return QStringLiteral("t=%1|i=%2|note=a,b \"q\" line1\nline2\r\nend").arg(t).arg(i);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread index is copied because the loop changes it while threads run; the lambda can
        // be referenced because it outlives the joins below.
        threads.emplace_back([t, &detailFor] {
            for (int i = 0; i < kEvents; ++i)
                perf::logEvent(QStringLiteral("load,\"x\""), detailFor(t, i));
        });
    }
    for (std::thread& th : threads)
        th.join();

    const auto records = rows();
    // 8 threads with 500 events each and the header make 4001 records.
    ASSERT_EQ(records.size(), size_t(kThreads * kEvents + 1));
    QSet<QString> seen;
    for (size_t r = 1; r < records.size(); ++r) {
        const auto& rec = records[r];
        ASSERT_EQ(rec.size(), 8u) << r;
        EXPECT_EQ(rec[2], "load,\"x\"");
        EXPECT_NE(rec[3], "main");
        const QJsonObject fields = QJsonDocument::fromJson(rec[6]).object();
        const int t = fields.value(QStringLiteral("t")).toInt(-1);
        const int i = fields.value(QStringLiteral("i")).toInt(-1);
        // A missing or non-numeric t would have become -1 above; this reports the raw JSON instead
        // of a confusing text mismatch.
        ASSERT_TRUE(fields.value(QStringLiteral("t")).isDouble()) << rec[6].toStdString();
        // The raw text must match the one built from the row's own JSON numbers, so a row mixing
        // two threads' events fails.
        EXPECT_EQ(QString::fromUtf8(rec[7]), detailFor(t, i));
        EXPECT_EQ(rec[5], rec[7]);
        seen.insert(QStringLiteral("%1/%2").arg(t).arg(i));
    }
    // 4000 rows with 4000 distinct thread/event pairs mean that none was lost or written twice.
    EXPECT_EQ(seen.size(), kThreads * kEvents);
}

TEST_F(PerfLog, FieldsJson)
{
    // Parts are split at '|' and each at its first '=', with key and value trimmed. Parts without
    // '=' (c) or without a key (=5) are left out. Finite numbers become JSON numbers, so 1e3 gives
    // 1000, while nan stays text. Of two equal keys the last wins.
    const struct {
        const char* detail;
        const char* json;
    } cases[] = {
        {"", "{}"},
        {"plain text", "{}"},
        {"a=1|b= x y |c|=5|d=1e3|e=-2.5|f=nan|g=", R"({"a":1,"b":"x y","d":1000,"e":-2.5,"f":"nan","g":""})"},
        {"cells=5 selection=2 | 12 ms", R"({"cells":"5 selection=2"})"},
        {"k=1|k=2", R"({"k":2})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(perf::fieldsJson(QString::fromUtf8(c.detail)), QString::fromUtf8(c.json)) << c.detail;

    // Quotes are added only for a comma, a quote or a newline, and inner quotes are doubled, which
    // is the form parseCsv accepts.
    EXPECT_EQ(perf::csvField(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(perf::csvField(QStringLiteral("a,b")), QStringLiteral("\"a,b\""));
    EXPECT_EQ(perf::csvField(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \"\"hi\"\"\""));
    EXPECT_EQ(perf::csvField(QStringLiteral("l1\nl2")), QStringLiteral("\"l1\nl2\""));
}

TEST_F(PerfLog, ProcessSnapshotDetail)
{
    perf::setPerfCsvPath(csv);
    perf::logProcessSnapshot(QStringLiteral("snap"), QStringLiteral("  stage=load  "));
    // A detail of blanks counts as none, so the row must end after vm_mb without a trailing '|'.
    perf::logProcessSnapshot(QStringLiteral("snap"), QStringLiteral("   "));
    const auto records = rows();
    ASSERT_EQ(records.size(), 3u);
    const QRegularExpression withDetail(
        QStringLiteral("^uptime_ms=\\d+\\|rss_mb=\\d+\\.\\d\\|peak_rss_mb=\\d+\\.\\d\\|vm_mb=\\d+\\.\\d\\|stage=load$"));
    const QRegularExpression bare(QStringLiteral("^uptime_ms=\\d+\\|rss_mb=\\d+\\.\\d\\|peak_rss_mb=\\d+\\.\\d\\|vm_mb=\\d+\\.\\d$"));
    EXPECT_TRUE(withDetail.match(QString::fromUtf8(records[1][7])).hasMatch()) << records[1][7].toStdString();
    EXPECT_TRUE(bare.match(QString::fromUtf8(records[2][7])).hasMatch()) << records[2][7].toStdString();
    // The snapshot uses the key=value form split at '|', so its figures arrive as numbers in the
    // JSON column.
    const QJsonObject fields = QJsonDocument::fromJson(records[1][6]).object();
    EXPECT_TRUE(fields.value(QStringLiteral("rss_mb")).isDouble());
    EXPECT_GT(fields.value(QStringLiteral("rss_mb")).toDouble(), 0.0);
    EXPECT_EQ(fields.value(QStringLiteral("stage")).toString(), QStringLiteral("load"));
}

// Global because qInstallMessageHandler takes a plain function pointer, which cannot carry a
// capture.
QStringList g_perfMessages;
void captureMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Messages of other types or categories are swallowed while this handler is installed.
    if (type == QtInfoMsg && QByteArray(context.category) == "tessaron.perf")
        g_perfMessages.append(message);
}

TEST_F(PerfLog, ConsoleGoesToTheCategoryAndTheTextLog)
{
    g_perfMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    perf::setPerfOverlayEnabled(true);
    EXPECT_TRUE(perf::consoleEnabled());
    EXPECT_TRUE(perf::enabled());
    EXPECT_EQ(perf::logFilePath(), QString()) << "the overlay does not turn the CSV on";
    const QString tag = QStringLiteral("test.console.%1").arg(::getpid());
    perf::logEvent(tag, QStringLiteral("k=v"));
    // Restored before the ASSERT below, which returns on failure and would leave the capturing
    // handler in place.
    qInstallMessageHandler(previous);

    ASSERT_EQ(g_perfMessages.size(), 1);
    EXPECT_TRUE(g_perfMessages.first().contains(tag));
    EXPECT_TRUE(g_perfMessages.first().contains(QStringLiteral("k=v")));
    EXPECT_TRUE(textLogsContain(tag.toUtf8() + " k=v\n"));
    EXPECT_FALSE(QFile::exists(csv));
}

// Runs in a child process (the text log is opened once per process): a planted link in
// the temporary folder must not be followed.
TEST(PerfLogChild, ConsoleEvent)
{
    // Set only by runChildEvent; in an ordinary run of the suite this test skips itself.
    const QString tag = qEnvironmentVariable("TESSARON_PERF_CHILD_TAG");
    if (tag.isEmpty())
        GTEST_SKIP() << "helper for the text log tests, run in a child process";
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    perf::setPerfOverlayEnabled(true);
    perf::logEvent(tag, QStringLiteral("k=v"));
    perf::setPerfOverlayEnabled(false);
}

// Logs one console event with this tag in a child whose temporary folder is tmpDir.
bool runChildEvent(const QString& tmpDir, const QString& tag)
{
    QProcess child;
    // The child inherits the whole environment, and only the two variables below differ.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QDir::tempPath() follows TMPDIR on Unix, which moves the child's text log into a folder the
    // test controls.
    env.insert(QStringLiteral("TMPDIR"), tmpDir);
    env.insert(QStringLiteral("TESSARON_PERF_CHILD_TAG"), tag);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PerfLogChild.ConsoleEvent")});
    // True means that the child ended normally with code 0 within 30 seconds. A skipped test also
    // exits with 0, so callers read the log to see that the event was written.
    return child.waitForFinished(30000) && child.exitStatus() == QProcess::NormalExit
           && child.exitCode() == 0;
}

TEST_F(PerfLog, TextLogRotatesAt16MiB)
{
    const QString log = dir.filePath(QStringLiteral("tessaron_perf.log"));
    {
        QFile filler(log);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        // Ten bytes of room are left, while "first.event k=v" and its newline alone take 16, so
        // this event crosses the cap.
        filler.write(QByteArray(perf::kTextLogRotateBytes - 10, 'x'));
    }
    ASSERT_TRUE(runChildEvent(dir.path(), QStringLiteral("first.event")));
    // The old log was moved as a whole: the rotated file has exactly the filler's size and the new
    // log holds little more than the event.
    EXPECT_EQ(QFileInfo(log + QStringLiteral(".1")).size(), perf::kTextLogRotateBytes - 10);
    EXPECT_LT(QFileInfo(log).size(), 4096);
    EXPECT_TRUE(readAll(log).contains("first.event k=v\n"));

    // Below the cap the file simply grows.
    ASSERT_TRUE(runChildEvent(dir.path(), QStringLiteral("second.event")));
    EXPECT_TRUE(readAll(log).contains("first.event k=v\n"));
    EXPECT_TRUE(readAll(log).contains("second.event k=v\n"));
    // A second rotation would have replaced the filler with the small log, so the unchanged size
    // shows that none took place.
    EXPECT_EQ(QFileInfo(log + QStringLiteral(".1")).size(), perf::kTextLogRotateBytes - 10);
}

TEST_F(PerfLog, TextLogRefusesALinkInTheTemporaryFolder)
{
    const QString target = dir.filePath(QStringLiteral("victim.txt"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    const QString childTmp = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(childTmp));
    ASSERT_TRUE(QFile::link(target, childTmp + QStringLiteral("/tessaron_perf.log")));

    // The child must still exit cleanly: a log it cannot use costs the event, not the process.
    ASSERT_TRUE(runChildEvent(childTmp, QStringLiteral("child.event")));
    EXPECT_EQ(readAll(target), QByteArray("precious\n"));

    // A fresh file in the same folder is created for the owner only.
    QFile::remove(childTmp + QStringLiteral("/tessaron_perf.log"));
    // With the link gone, the same call has to create a real file.
    ASSERT_TRUE(runChildEvent(childTmp, QStringLiteral("child.event")));
    const QFileInfo created(childTmp + QStringLiteral("/tessaron_perf.log"));
    ASSERT_TRUE(created.exists());
    EXPECT_EQ(created.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    EXPECT_TRUE(readAll(created.filePath()).contains("child.event k=v"));
}

// Returns after at least ms milliseconds. A handler that blocks the thread also delays the quit,
// so the wait may run longer.
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST_F(PerfLog, StallMonitorRecordsABlockedGuiThreadAndNothingWhileIdle)
{
    EXPECT_EQ(perf::GuiStallMonitor::startIfLogging(), nullptr) << "no monitor without a perf log";

    perf::setPerfCsvPath(csv);
    auto monitor = perf::GuiStallMonitor::startIfLogging();
    ASSERT_NE(monitor, nullptr);
    // Idle, with a timer ticking now and then: the thread keeps returning to its loop.
    QTimer ticker;
    ticker.start(20);
    runEventLoopFor(300);
    ticker.stop();
    // Timer rows share the CSV, so stalls are picked by tag; the size check guards the index of
    // the message column.
    const auto stallRows = [this] {
        std::vector<std::vector<QByteArray>> stalls;
        for (auto& row : rows())
            if (row.size() > 5 && row[2] == "app.gui.stall")
                stalls.push_back(row);
        return stalls;
    };
    EXPECT_TRUE(stallRows().empty());

    // Delivered from inside the event loop, as a stall is time in which the loop gets no turn. Two
    // scopes are open during the sleep, and the row must name the inner one.
    QTimer::singleShot(0, [] {
        PerfScope outer(QStringLiteral("test.outer"), QString());
        PerfScope scope(QStringLiteral("test.block"), QString());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    runEventLoopFor(400);
    // Outside every scope the stall names the event being delivered and its receiver's class.
    QTimer unscoped;
    // A QTimer object is the receiver here, and its class name is what the row is expected to
    // show.
    unscoped.setSingleShot(true);
    QObject::connect(&unscoped, &QTimer::timeout, [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); });
    unscoped.start(0);
    runEventLoopFor(300);
    // The monitor goes before the rows are read and while the CSV path is still set.
    monitor.reset();

    const auto stalls = stallRows();
    ASSERT_EQ(stalls.size(), 2u);
    EXPECT_EQ(stalls[0][5], "scope=test.block");
    const double ms = stalls[0][4].toDouble();
    EXPECT_GE(ms, 200.0);
    // The loop ran for about 400 ms, of which 200 were blocked. A figure below 390 shows that the
    // stall ended when the loop got control back, not with the loop itself.
    EXPECT_LT(ms, 390.0);
    EXPECT_EQ(stalls[1][5], "scope=unknown|event=Timer|receiver=QTimer");
    EXPECT_GE(stalls[1][4].toDouble(), 150.0);
    // Both scopes have ended, so none may remain registered as the current one.
    EXPECT_TRUE(perf::innermostGuiScope().isEmpty());
}

}  // namespace
