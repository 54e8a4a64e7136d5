/*
 * Writes report pages as PNG or PDF files on a private thread pool while the calling thread keeps
 * its event loop turning. A PNG call waits for a free slot and memory, queues the page and
 * returns; its outcome is picked up later by polling. A PDF call also runs on the pool but returns
 * only once its page is done. Both feed the same written count and error list, which are touched
 * on the calling thread alone, so they need no lock. The totals cover all PNG pages only after
 * finish() has returned.
 */
#include "report/widgets/LayoutOutputBatchWriter.h"

#include "report/SectionMapLayout.h"
#include "report/widgets/ReportOutput.h"
#include "report/widgets/SectionMapRenderer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QImageWriter>
#include "platform/SafeWrite.h"
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>

namespace ui {

namespace {

QString trBatch(const char* text)
{
    return QCoreApplication::translate("ui::LayoutOutputBatchWriter", text);
}

// Turns the caller's event loop for 25 ms so its progress dialog and Cancel button stay live.
void waitSlice()
{
    QEventLoop loop;
    QTimer::singleShot(25, &loop, &QEventLoop::quit);
    loop.exec();
}

QString writePngFile(QImage image, const QString& path)
{
    QString result;
    try {
        if (image.isNull()) {
            result = trBatch("Cannot allocate PNG image.");
        } else {
            platform::SafeFile file(path);
            if (!file.open(QIODevice::WriteOnly)) {
                result = file.errorString();
            } else {
                QImageWriter writer(&file, "png");
                if (!writer.write(image))
                    result = writer.errorString();
                else if (!file.commit())
                    result = file.errorString();
            }
        }
    } catch (const std::exception& e) {
        result = trBatch("PNG write failed: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        result = trBatch("PNG write failed unexpectedly.");
    }
    // Frees the pixels before the result is handed back, so the memory is gone by the time the
    // future counts as finished and its bytes return to the budget.
    image = QImage();
    return result;
}

// A page for a pool thread. Each worker plays its own copy, as playing moves the recording's read
// position. The copy is made from the bytes: a detached QPicture leaves its format version unset,
// and playing it then misreads the commands at random (pages came out nearly blank).
SectionMapReport ownCopy(const SectionMapReport& report)
{
    const auto copy = [](const QPicture& picture) {
        QPicture own;
        if (!picture.isNull())
            own.setData(picture.data(), picture.size());
        return own;
    };
    SectionMapReport page = report;
    page.picture = copy(report.picture);
    for (ReportCellLayer& layer : page.cellLayers)
        layer.after = copy(layer.after);
    return page;
}

// Runs on a pool thread; the result is an error text, empty on success.
QString writePdfFile(const SectionMapReport& page, const QString& path)
{
    try {
        platform::SafeFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return file.errorString();
        QString error;
        // Commit is reached only after the whole page was drawn; a failed page cancels the write
        // first.
        if (!writeLayoutPdf(&file, page, &error)) {
            file.cancelWriting();
            return error;
        }
        if (!file.commit())
            return file.errorString();
        return {};
    } catch (const std::exception& e) {
        return trBatch("PDF write failed: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return trBatch("PDF write failed unexpectedly.");
    }
}

}  // namespace

LayoutOutputBatchWriter::LayoutOutputBatchWriter(int requestedWorkers, qint64 memoryBudget)
{
    // The request is held between 1 and the processor count: with 8 processors, 16 gives 8 and 0
    // gives 1. The budget is at least 1 byte, which still lets pages through one at a time.
    int ideal = QThread::idealThreadCount();
    if (ideal < 2)
        ideal = 1;
    m_maxWorkers = std::max(1, std::min(ideal, requestedWorkers));
    m_memoryBudget = std::max<qint64>(1, memoryBudget);
    m_pool.setMaxThreadCount(m_maxWorkers);
    m_pending.reserve(m_maxWorkers);
}

LayoutOutputBatchWriter::~LayoutOutputBatchWriter()
{
    // Queued tasks finish before the members go away. Their outcomes are not collected here; that
    // takes finish().
    m_pool.waitForDone();
}

void LayoutOutputBatchWriter::recordFailure(const QString& label, const QString& error)
{
    m_errors.append(QStringLiteral("%1: %2").arg(label, error));
}

void LayoutOutputBatchWriter::collectFinished()
{
    // Walks backwards so that removeAt does not shift entries still to be visited.
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        PendingWrite& entry = m_pending[i];
        if (!entry.result.isFinished())
            continue;
        QString error;
        try {
            // result() rethrows what the task threw. The hook and the page rendering run outside
            // writePngFile's own try block, so their exceptions surface here.
            error = entry.result.result();
        } catch (const std::exception& e) {
            error = trBatch("PNG write failed: %1").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            error = trBatch("PNG write failed unexpectedly.");
        }
        if (error.isEmpty())
            ++m_writtenCount;
        else
            recordFailure(entry.label, error);
        // The reservation is given back on failure too, otherwise waitForCapacity could wait
        // forever.
        m_reservedBytes -= entry.bytes;
        m_pending.removeAt(i);
    }
}

bool LayoutOutputBatchWriter::waitForCapacity(qint64 bytes, const Cancelled& cancelled)
{
    for (;;) {
        collectFinished();
        if (cancelled && cancelled())
            return false;
        const qsizetype n = m_pending.size();
        // A page needs a free worker and enough unreserved budget, but with nothing pending it is
        // admitted whatever its size, so an oversized page runs alone instead of blocking. With a
        // budget of 100 MB and pages of 48 MB, two run together and a third waits until one is
        // collected.
        if (n < m_maxWorkers && !(n > 0 && m_memoryBudget - m_reservedBytes < bytes))
            return true;
        waitSlice();
    }
}

void LayoutOutputBatchWriter::finish()
{
    // Collects before sleeping, so writes that are already done cost no delay. There is no cancel
    // check: queued pages are always written out.
    while (!m_pending.isEmpty()) {
        collectFinished();
        if (!m_pending.isEmpty())
            waitSlice();
    }
}

// True means the page was queued, not that it was written; a later failure appears only in the
// error list. False without a new error means the caller cancelled.
bool LayoutOutputBatchWriter::writeLayoutPng(const QString& path, const SectionMapReport& report, const QString& label,
                                             const Cancelled& cancelled)
{
    if (cancelled && cancelled())
        return false;
    if (report.picture.isNull() || report.pixelSize.isEmpty() || report.dpi < 1) {
        recordFailure(label, trBatch("Invalid PNG report or DPI."));
        return false;
    }
    QString error;
    if (!layoutRenderPixelLimits(report.pixelSize.width(), report.pixelSize.height(), &error)) {
        recordFailure(label, error);
        return false;
    }
    // Estimates four bytes per pixel, so 2000 by 1500 reserves 12,000,000. The cast comes first to
    // make the whole product 64-bit.
    const qint64 bytes = qint64(report.pixelSize.width()) * report.pixelSize.height() * 4;
    if (!waitForCapacity(bytes, cancelled))
        return false;
    // The page is drawn on the worker: replaying the recording costs more than encoding it.
    SectionMapReport page = ownCopy(report);
    QFuture<QString> result;
    try {
        // The task owns its hook, page and path, so nothing it uses depends on the caller's report
        // staying alive.
        result = QtConcurrent::run(&m_pool, [hook = m_beforeWrite, page = std::move(page), path]() {
            if (hook)
                hook();
            return writePngFile(renderReportImage(page), path);
        });
    } catch (const std::exception& e) {
        recordFailure(label, trBatch("Cannot schedule PNG write: %1").arg(QString::fromLocal8Bit(e.what())));
        return false;
    }
    // Reserved only once scheduling has succeeded, so a page that never started holds no budget.
    m_pending.append({label, bytes, result});
    m_reservedBytes += bytes;
    collectFinished();
    return true;
}

// Takes no budget and never joins the pending list, but shares the pool, so it may queue behind
// PNG pages. Cancellation is checked only before the start; a page under way runs to its end.
bool LayoutOutputBatchWriter::writePdf(const QString& path, const SectionMapReport& report, const QString& label,
                                       const Cancelled& cancelled)
{
    if (cancelled && cancelled())
        return false;
    // A page of many cells takes far longer than a frame to draw into a PDF: it is drawn on a pool
    // thread while this thread's event loop turns, and the call still returns the page's result.
    SectionMapReport page = ownCopy(report);
    QString error;
    try {
        QFuture<QString> result = QtConcurrent::run(
            &m_pool, [hook = m_beforeWrite, page = std::move(page), path]() {
                if (hook)
                    hook();
                return writePdfFile(page, path);
            });
        QFutureWatcher<QString> watcher;
        QEventLoop loop;
        // Connected before setFuture so the finished signal cannot be missed. If the task ends
        // between the check below and exec(), the signal is still delivered inside the loop and
        // ends it.
        QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(result);
        if (!result.isFinished())
            loop.exec();
        error = result.result();
    } catch (const std::exception& e) {
        error = trBatch("PDF write failed: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    if (error.isEmpty()) {
        ++m_writtenCount;
        return true;
    }
    recordFailure(label, error);
    return false;
}

}  // namespace ui
