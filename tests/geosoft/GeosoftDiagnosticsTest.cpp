/*
 * Exercises the Geosoft diagnostics log by writing through its two logging functions and reading
 * the result back from disk. The fixture removes the folder and turns the setting off around each
 * test, so a test that wants stage messages turns the setting on itself, while
 * appendGeosoftDiagnosticsLog writes without it. Failures are staged by putting a file or folder
 * where the log code needs the name, and MessageCapture collects the warnings. Because the log
 * path stays the same between calls, a test can ask for it first, place files around it and then
 * log.
 */
#include "GeosoftLogTestSupport.h"

#include "common/MessageCapture.h"
#include "geosoft/GeosoftDiagnostics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <thread>
#include <vector>

using namespace datareaders;
using geosofttest::DiagnosticsLogTest;
using testsupport::MessageCapture;

namespace {

// Returns void because the fatal ASSERT macros need that. The data goes out in 64 KiB chunks with
// a shorter last one: 2097153 bytes are 32 full chunks and 1 byte.
void writeFileOfSize(const QString& path, qint64 size)
{
    // The folder is usually gone at this point, and QFile does not create missing parents.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray chunk(65536, 'x');
    qint64 left = size;
    while (left > 0) {
        const qint64 n = std::min<qint64>(left, chunk.size());
        ASSERT_EQ(file.write(chunk.constData(), n), n);
        left -= n;
    }
}

}  // namespace

TEST_F(DiagnosticsLogTest, PathLivesInTheDiagnosticsFolderAndStaysFixed)
{
    const QString folder = geosoftDiagnosticsFolder();
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Tessaron/Diagnostics")));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "asking for the folder must not create it";
    const QString path = geosoftDiagnosticsLogPath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
    // The anchors make the pattern cover the whole file name, so extra text on either side fails.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^geosoft-runtime-\\d{8}-\\d{6}-\\d{3}-[0-9a-f]{8}\\.log$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch())
        << path.toStdString();
    // The name has variable parts, so a second call could give another file; logLines() asks for
    // the path again after writing and would then miss the log.
    EXPECT_EQ(geosoftDiagnosticsLogPath(), path);
}

TEST_F(DiagnosticsLogTest, MessageWithLineBreaksBecomesOneStampedLine)
{
    // One millisecond of slack for the lower bound, as the stamp carries no finer unit.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    appendGeosoftDiagnosticsLog(QStringLiteral("a\r\nb"));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    // The carriage return and the line feed each become a space, hence two spaces between a and b.
    const QString expectedTail = QStringLiteral(" pid=%1 a  b").arg(QCoreApplication::applicationPid());
    EXPECT_TRUE(lines[0].endsWith(expectedTail)) << lines[0].toStdString();
    // Whatever stands before the known tail must be the stamp alone, so it can be matched as a
    // whole and then parsed.
    const QString stamp = lines[0].left(lines[0].size() - expectedTail.size());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"))
                    .match(stamp)
                    .hasMatch())
        << stamp.toStdString();
    const QDateTime written = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    EXPECT_GE(written, before);
    EXPECT_LE(written, QDateTime::currentDateTimeUtc());
}

TEST_F(DiagnosticsLogTest, SettingDecidesWhetherStageMessagesAreWritten)
{
    logGeosoftDiagnostic(QStringLiteral("stage one"));
    // A suppressed message must leave nothing on disk, not even an empty folder.
    EXPECT_FALSE(QFileInfo::exists(geosoftDiagnosticsFolder()));
    EXPECT_FALSE(QFileInfo::exists(geosoftDiagnosticsLogPath()));

    setDiagnostics(true);
    logGeosoftDiagnostic(QStringLiteral("stage two"));
    const QStringList lines = logLines();
    // One line, not two: the message sent while the setting was off is not kept and written later.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" stage two")));
}

TEST_F(DiagnosticsLogTest, RotatesOnlyAboveTwoMebibytes)
{
    const QString path = geosoftDiagnosticsLogPath();
    const QString previous = path + QStringLiteral(".previous");
    MessageCapture capture;
    struct Case {
        qint64 size;
        bool rotates;
    };
    // 2 * 1024 * 1024 is 2097152, so the two cases sit on either side of the limit. The size
    // before the append decides: a log of exactly 2 MiB still takes the line and grows past it.
    for (const Case c : {Case{2097152, false}, Case{2097153, true}}) {
        SCOPED_TRACE(c.size);
        removeFolder();
        // Its 10 bytes also tell the outcomes apart: the size stays 10 without a rotation and
        // becomes c.size with one.
        writeFileOfSize(previous, 10);  // an older rotation is replaced
        writeFileOfSize(path, c.size);
        appendGeosoftDiagnosticsLog(QStringLiteral("next"));
        if (c.rotates) {
            EXPECT_EQ(QFileInfo(previous).size(), c.size);
            EXPECT_EQ(logLines().size(), 1);
            EXPECT_TRUE(logLines().value(0).endsWith(QStringLiteral(" next")));
        } else {
            EXPECT_EQ(QFileInfo(previous).size(), 10);
            // The filler has no line breaks, so the growth of the file shows the append here, not
            // a line count.
            EXPECT_GT(QFileInfo(path).size(), c.size);
        }
    }
    EXPECT_TRUE(capture.messages().isEmpty());
}

TEST_F(DiagnosticsLogTest, UnremovablePreviousLogDropsTheLineWithAWarning)
{
    const QString path = geosoftDiagnosticsLogPath();
    // A folder with content stands in for a file another program holds open.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".previous/held")));
    // One byte above the limit, so both appends below have to try a rotation.
    writeFileOfSize(path, 2097153);

    MessageCapture capture;
    appendGeosoftDiagnosticsLog(QStringLiteral("lost one"));
    appendGeosoftDiagnosticsLog(QStringLiteral("lost two"));

    EXPECT_EQ(QFileInfo(path).size(), 2097153) << "the dropped lines must not reach the log";
    const QString warning = QStringLiteral("Cannot rotate Geosoft diagnostics log: %1").arg(path);
    // Two equal warnings: the second append tries again and reports again.
    EXPECT_EQ(capture.messages(), QStringList({warning, warning}));
}

TEST_F(DiagnosticsLogTest, FolderThatCannotBeMadeWarnsAndWritesNothing)
{
    const QString folder = geosoftDiagnosticsFolder();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    writeFileOfSize(folder, 1);  // a file where the folder must go

    MessageCapture capture;
    appendGeosoftDiagnosticsLog(QStringLiteral("nowhere"));
    // Comparing the whole list also rules out a second warning, such as one about opening the log.
    EXPECT_EQ(capture.messages(),
              QStringList({QStringLiteral("Cannot create Geosoft diagnostics directory: %1").arg(folder)}));
}

TEST_F(DiagnosticsLogTest, LinesFromManyThreadsNeverInterleave)
{
    setDiagnostics(true);
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread has its own letter, a to h, so a piece of another thread's line inside
            // this one shows up as a foreign letter.
            const QString filler(300, QLatin1Char('a' + t));
            for (int i = 0; i < kLines; ++i)
                logGeosoftDiagnostic(QStringLiteral("thread=%1 line=%2 %3").arg(t).arg(i).arg(filler));
        });
    }
    // The log may be read only after all writers have finished, and destroying a std::thread that
    // was not joined would end the process.
    for (std::thread& thread : threads)
        thread.join();

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // One captured letter and 299 repeats of it make up the 300 filler characters, with the line
    // ending right after them.
    const QRegularExpression shape(QStringLiteral(" pid=\\d+ thread=(\\d) line=(\\d+) ([a-h])\\3{299}$"));
    QSet<QString> seen;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.left(120).toStdString();
        // Ties the filler to the thread number: thread=2 must carry c, as 'c' - 'a' is 2.
        EXPECT_EQ(m.captured(3).at(0).unicode() - 'a', m.captured(1).toInt());
        seen.insert(m.captured(1) + QLatin1Char(':') + m.captured(2));
    }
    // With 1600 lines in the file, 1600 different thread and line pairs mean that none is lost and
    // none is written twice.
    EXPECT_EQ(seen.size(), kThreads * kLines);
}
