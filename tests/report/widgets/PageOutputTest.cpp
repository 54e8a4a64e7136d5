/*
 * Checks how finished report pages become PNG and PDF files: which requests are refused, how
 * queued writes are limited by workers and memory, and what a cancel leaves behind. Most tests
 * hand a small painted report to a batch writer, then compare its return values, counters and
 * error list with the files in a temporary folder. PNG writes are queued, so their results are
 * read after finish(), while a PDF write returns its own result. To make timing predictable, a
 * hook that runs before each write can hold it on a semaphore until the test lets it go.
 */
#include "PageTestSupport.h"

#include "report/widgets/LayoutOutputBatchWriter.h"
#include "report/widgets/ReportOutput.h"

#include <QBuffer>
#include <QDirIterator>
#include <QPainter>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QCoreApplication>

#include <atomic>

using namespace pagetest;

namespace {

// Builds a report without any layout or survey, so the output tests depend on the writer alone.
// The painter is ended before the return because a QPicture is complete only once painting on it
// has stopped.
ui::SectionMapReport smallReport(QSize size = QSize(300, 200), int dpi = 150)
{
    ui::SectionMapReport report;
    QPainter painter(&report.picture);
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    painter.fillRect(QRect(20, 20, 100, 60), QColor(30, 90, 160));
    painter.end();
    report.pixelSize = size;
    report.dpi = dpi;
    return report;
}

// Hidden files are listed too, so a leftover temporary file would show up in the comparisons.
// Subfolders are not entered, and sorting gives an order that can be compared with a fixed list.
QStringList filesIn(const QString& folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext())
        names.append(QFileInfo(it.next()).fileName());
    names.sort();
    return names;
}

TEST(SectionMapPageOutput, RefusedPdfDestinations)
{
    const QString invalid = QStringLiteral("Invalid PDF destination, report or DPI.");
    QByteArray bytes;
    QBuffer readOnly(&bytes);
    readOnly.open(QIODevice::ReadOnly);
    // Both buffers sit on the same byte array, so the one emptiness check after the loop covers
    // every case that has a device.
    QBuffer writable(&bytes);
    writable.open(QIODevice::WriteOnly);
    ui::SectionMapReport noDpi = smallReport();
    noDpi.dpi = 0;
    struct Case {
        const char* name;
        QIODevice* device;
        ui::SectionMapReport report;
    };
    // Each case breaks a single precondition and leaves the rest valid, so the shared message can
    // only come from that one condition.
    for (const Case& c : QList<Case>{{"no device", nullptr, smallReport()},
                                     {"read-only device", &readOnly, smallReport()},
                                     {"empty report", &writable, ui::SectionMapReport{}},
                                     {"dpi 0", &writable, noDpi}}) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(ui::writeLayoutPdf(c.device, c.report, &error));
        EXPECT_EQ(error, invalid);
    }
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_TRUE(ui::renderReportImage(ui::SectionMapReport{}).isNull());
}

TEST(SectionMapPageOutput, BatchWritesEveryPage)
{
    QTemporaryDir out;
    ui::LayoutOutputBatchWriter writer(3, 512ll << 20);
    // The requested three workers are capped by the machine's thread count but never fall below
    // one: 3 on eight threads, 2 on two.
    EXPECT_EQ(writer.maxWorkers(), std::min(3, std::max(1, QThread::idealThreadCount())));
    const ui::SectionMapReport report = smallReport();
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(writer.waitForWorker());
        // Page 5 goes to a folder that is never created. Its call still returns true because the
        // page is only queued; the failure appears later in errors(), which leaves 11 of 12
        // written.
        const QString path = i == 5 ? out.filePath(QStringLiteral("missing/L1005.png"))
                                    : out.filePath(QStringLiteral("L%1.png").arg(1000 + i));
        EXPECT_TRUE(writer.writeLayoutPng(path, report, QStringLiteral("L%1").arg(1000 + i)));
    }
    ui::SectionMapReport noDpi = report;
    noDpi.dpi = 0;
    // A zero DPI is refused by the call itself, unlike the missing folder, yet it is recorded
    // under its label as well. These two make up the error count of 2.
    EXPECT_FALSE(writer.writeLayoutPng(out.filePath(QStringLiteral("zero.png")), noDpi, QStringLiteral("L2000")));
    // Counts, errors and files are settled only after this wait; read earlier, they would depend
    // on how far the workers had got.
    writer.finish();
    EXPECT_EQ(writer.writtenCount(), 11);
    ASSERT_EQ(writer.errors().size(), 2);
    EXPECT_TRUE(writer.errors().contains(QStringLiteral("L2000: Invalid PNG report or DPI.")));
    // The missing folder's own error text follows the label.
    const QStringList missing = writer.errors().filter(QRegularExpression(QStringLiteral("^L1005: .+")));
    EXPECT_EQ(missing.size(), 1) << writer.errors().join(u'\n').toStdString();
    EXPECT_EQ(filesIn(out.path()).size(), 11);

    const QImage page(out.filePath(QStringLiteral("L1000.png")));
    EXPECT_EQ(page.size(), QSize(300, 200));
    // PNG stores its resolution per metre: 150 / 0.0254 = 5905.5, rounded to 5906.
    EXPECT_EQ(page.dotsPerMeterX(), 5906);
    // The workers each draw the one shared page: every file holds the whole drawing.
    const QImage expected = ui::renderReportImage(report).convertToFormat(QImage::Format_RGB32);
    // Both sides are converted to RGB32 because QImage equality also depends on the format, and a
    // PNG may be read back in another one.
    for (const QString& name : filesIn(out.path()))
        EXPECT_EQ(QImage(out.filePath(name)).convertToFormat(QImage::Format_RGB32), expected) << name.toStdString();

    // A PDF into a missing folder fails whole and is recorded; none is left behind.
    EXPECT_FALSE(writer.writePdf(out.filePath(QStringLiteral("missing/L1.pdf")), report, QStringLiteral("L1")));
    EXPECT_TRUE(writer.writePdf(out.filePath(QStringLiteral("L1.pdf")), report, QStringLiteral("L1")));
    EXPECT_EQ(writer.writtenCount(), 12);
    EXPECT_TRUE(writer.errors().last().startsWith(QStringLiteral("L1: ")));

    // Zero workers or a zero budget is raised to 1, so a writer can always make progress.
    EXPECT_EQ(ui::LayoutOutputBatchWriter(0, 0).maxWorkers(), 1);
    EXPECT_EQ(ui::LayoutOutputBatchWriter(0, 0).memoryBudget(), 1);
}

// Writes held in flight by the test hook, released one at a time.
struct HeldWrites {
    QSemaphore release;
    std::atomic<int> started{0};

    // The hook blocks the writing thread until a permit arrives, one permit per write. It captures
    // this object, which must therefore outlive the writes, and permits must be released before
    // finish(), or that wait would not end.
    void hold(ui::LayoutOutputBatchWriter& writer)
    {
        writer.setBeforeWriteForTests([this] {
            ++started;
            release.acquire();
        });
    }
};

TEST(SectionMapPageOutput, WaitsForWorkersAndMemory)
{
    // The worker count is capped by the thread count, so with fewer than three the three writes
    // below could not be in flight together.
    if (QThread::idealThreadCount() < 3)
        GTEST_SKIP() << "needs three cores for three workers";
    QTemporaryDir out;
    const ui::SectionMapReport report = smallReport();
    // Memory reserved for one page at four bytes per pixel: 240,000 bytes.
    const qint64 page = 300 * 200 * 4;
    {
        // Three workers: a fourth write waits until one of three has finished.
        ui::LayoutOutputBatchWriter writer(3, 512ll << 20);
        HeldWrites held;
        held.hold(writer);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer.writeLayoutPng(out.filePath(QStringLiteral("w%1.png").arg(i)), report, QStringLiteral("w")));
        EXPECT_EQ(writer.pendingCount(), 3);
        int polls = 0;
        // The cancel callback doubles as a clock: it never cancels, but its third call frees one
        // held write. A successful return after at least three polls shows the wait really
        // blocked, and 3 - 1 leaves two pending.
        const auto releaseLater = [&] {
            if (++polls == 3)
                held.release.release();
            return false;
        };
        ASSERT_TRUE(writer.waitForWorker(releaseLater));
        EXPECT_GE(polls, 3);
        EXPECT_EQ(writer.pendingCount(), 2);
        held.release.release(2);
        writer.finish();
        EXPECT_EQ(writer.writtenCount(), 3);
    }
    {
        // A budget of two and a half pages: at most two wait at once; an oversized page goes alone.
        ui::LayoutOutputBatchWriter writer(3, page * 5 / 2);
        HeldWrites held;
        held.hold(writer);
        ASSERT_TRUE(writer.writeLayoutPng(out.filePath(QStringLiteral("m1.png")), report, QStringLiteral("m")));
        ASSERT_TRUE(writer.writeLayoutPng(out.filePath(QStringLiteral("m2.png")), report, QStringLiteral("m")));
        // Two pages take 480,000 of the 600,000-byte budget; a third would need 720,000, although
        // a worker is still free.
        EXPECT_EQ(writer.reservedBytes(), 2 * page);
        bool refused = false;
        // Cancels only while both held pages are pending, so the flag also shows that the callback
        // was asked during the wait.
        const auto cancelAfterWaiting = [&] {
            refused = writer.pendingCount() == 2;
            return refused;
        };
        // A third page must wait: the cancel during the wait returns false and records nothing.
        EXPECT_FALSE(writer.writeLayoutPng(out.filePath(QStringLiteral("m3.png")), report, QStringLiteral("m"),
                                           cancelAfterWaiting));
        EXPECT_TRUE(refused);
        EXPECT_FALSE(writer.waitForCapacity(page, [] { return true; }));
        EXPECT_TRUE(writer.errors().isEmpty());
        held.release.release(2);
        writer.finish();
        // This page needs 600 x 400 x 4 = 960,000 bytes, more than the whole budget. It is
        // accepted only because finish() has emptied the queue; otherwise it could never be
        // written.
        const ui::SectionMapReport big = smallReport(QSize(600, 400));
        ASSERT_TRUE(writer.writeLayoutPng(out.filePath(QStringLiteral("big.png")), big, QStringLiteral("m")));
        EXPECT_EQ(writer.pendingCount(), 1);
        // Over the budget alone, it holds back even a write of no size until it is done.
        int polls = 0;
        // Two workers are idle here, so only memory can hold this back. The third poll ends the
        // wait with false.
        EXPECT_FALSE(writer.waitForWorker([&] { return ++polls > 2; }));
        held.release.release();
        EXPECT_TRUE(writer.waitForWorker());
        writer.finish();
        EXPECT_EQ(writer.writtenCount(), 3);
    }
    // Nothing half-written: only the finished pages, no temporary files.
    EXPECT_EQ(filesIn(out.path()),
              (QStringList{QStringLiteral("big.png"), QStringLiteral("m1.png"), QStringLiteral("m2.png"),
                           QStringLiteral("w0.png"), QStringLiteral("w1.png"), QStringLiteral("w2.png")}));
}

// A PDF page is drawn on the pool while the caller's event loop turns (the window stays live), and
// the call still returns its result; the page's steps are announced to the caller's progress.
TEST(SectionMapPageOutput, PdfPagesAreWrittenWhileTheCallersLoopTurns)
{
    QTemporaryDir out;
    ui::LayoutOutputBatchWriter writer(2, 512ll << 20);
    QSemaphore callerTurned;
    std::atomic<bool> onPool{false};
    std::atomic<bool> sawTurn{false};
    // Runs on the writing thread and waits for a permit that only the timer below gives. The
    // five-second limit turns a blocked caller loop into a failed expectation instead of a hang.
    writer.setBeforeWriteForTests([&] {
        onPool = QThread::currentThread() != QCoreApplication::instance()->thread();
        sawTurn = callerTurned.tryAcquire(1, 5000);
    });
    // A zero timer fires only when this thread's event loop runs, so it must be set before
    // writePdf(), which does not return until the page is done.
    QTimer::singleShot(0, [&] { callerTurned.release(); });
    ASSERT_TRUE(writer.writePdf(out.filePath(QStringLiteral("L1.pdf")), smallReport(), QStringLiteral("L1")));
    EXPECT_TRUE(onPool);
    EXPECT_TRUE(sawTurn);
    EXPECT_EQ(writer.writtenCount(), 1);
    EXPECT_EQ(filesIn(out.path()), QStringList{QStringLiteral("L1.pdf")});

    SurveyLine& survey = SurveyLine::shared();
    const QJsonObject section = withOption(item(QStringLiteral("section"), QStringLiteral("cdi"), 10, 10, 200, 100, 2),
                                           QStringLiteral("histogramGlobal"), false);
    const QJsonObject title = item(QStringLiteral("text"), QStringLiteral("t"), 10, 120, 200, 20, 1);
    QStringList steps;
    QString error;
    const ui::SectionMapReport report = ui::renderSectionMapReport(
        parse(layouttest::layout({section, title})), QStringLiteral("L1001"), QStringLiteral("Survey"), survey.cells(),
        {}, &error, &survey.dataset, 0, {}, {}, {}, {}, [&steps](const QString& text) { steps.append(text); });
    ASSERT_FALSE(report.picture.isNull()) << error.toStdString();
    // Preparation is announced once, then each item in turn with its number out of the total.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("Preparing sections..."), QStringLiteral("Drawing item 1 of 2..."),
                                  QStringLiteral("Drawing item 2 of 2...")}));
}

TEST(SectionMapPageOutput, CancelledPagesWriteNothing)
{
    QTemporaryDir out;
    ui::LayoutOutputBatchWriter writer(2, 512ll << 20);
    const auto cancelled = [] { return true; };
    // The callback says yes from the start, so both calls return false although workers and memory
    // are free. A cancel is not an error, hence the empty list.
    EXPECT_FALSE(writer.writeLayoutPng(out.filePath(QStringLiteral("a.png")), smallReport(), QStringLiteral("a"),
                                       cancelled));
    EXPECT_FALSE(writer.writePdf(out.filePath(QStringLiteral("a.pdf")), smallReport(), QStringLiteral("a"), cancelled));
    writer.finish();
    EXPECT_TRUE(writer.errors().isEmpty());
    EXPECT_EQ(writer.writtenCount(), 0);
    EXPECT_TRUE(filesIn(out.path()).isEmpty());

    // A cancel answered while the page renders drops it before anything is queued.
    SurveyLine& survey = SurveyLine::shared();
    QJsonObject section = item(QStringLiteral("section"), QStringLiteral("cdi"), 10, 10, 200, 100, 2);
    QString error;
    const ui::SectionMapReport report = ui::renderSectionMapReport(
        parse(layouttest::layout({section})), QStringLiteral("L1001"), QStringLiteral("Survey"), survey.cells(), {},
        &error, &survey.dataset, 0, {}, {}, {}, cancelled);
    // A cancelled render returns a null picture and, unlike the writer, does give a reason in the
    // error text.
    EXPECT_TRUE(report.picture.isNull());
    EXPECT_EQ(error, QStringLiteral("Export cancelled."));
}

}  // namespace
