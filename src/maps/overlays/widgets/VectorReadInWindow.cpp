#include "maps/overlays/widgets/VectorReadInWindow.h"

#include "core/ReadWatch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

namespace ui {

const char* const kVectorReadProgressDialogName = "VectorReadProgressDialog";

namespace {

// Shown only for reads that a user would notice.
constexpr int kShowAfterMs = 400;
constexpr int kRefreshMs = 100;
constexpr int kQuickReadMs = 20;

}  // namespace

bool runVectorReadInWindow(QWidget* parent, const QString& path, const std::function<bool(core::ReadWatch&)>& read)
{
    if (!qApp || QThread::currentThread() != qApp->thread()) {
        core::ReadWatch watch;
        return read(watch);
    }
    struct Run {
        core::ReadWatch watch;
        std::atomic<bool> finished{false};
        bool result = false;
    };
    auto run = std::make_shared<Run>();
    QEventLoop loop;
    std::thread worker;
    try {
        // The loop outlives the worker (joined below); a wake-up posted after it ended is dropped.
        worker = std::thread([run, read, &loop] {
            run->result = read(run->watch);
            run->finished.store(true, std::memory_order_release);
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        return read(run->watch);
    }
    // A small file is read before a nested event loop is worth starting.
    for (int waited = 0; waited < kQuickReadMs && !run->finished.load(std::memory_order_acquire); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    QPointer<QWidget> owner = parent ? parent : QApplication::activeWindow();
    QPointer<QProgressDialog> dialog;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer tick;
    tick.setInterval(kRefreshMs);
    const QString name = QFileInfo(path).fileName();
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (run->finished.load(std::memory_order_acquire)) {
            loop.quit();
            return;
        }
        if (!dialog && elapsed.elapsed() >= kShowAfterMs) {
            dialog = new QProgressDialog(owner);
            dialog->setObjectName(QString::fromLatin1(kVectorReadProgressDialogName));
            dialog->setWindowTitle(QObject::tr("Reading vector file"));
            dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->setRange(0, 0);
            QObject::connect(dialog, &QProgressDialog::canceled, &loop, [run] { run->watch.cancel(); });
            dialog->show();
        }
        if (dialog) {
            if (dialog->wasCanceled())
                run->watch.cancel();
            // One reading of the counts for the text and the bar, the text first: a modal
            // dialog's setValue() turns the event loop, and the two must never disagree there.
            const qint64 total = run->watch.total();
            const qint64 done = run->watch.done();
            dialog->setLabelText(run->watch.cancelled()
                                     ? QObject::tr("Cancelling the read of %1...").arg(name)
                                     : QObject::tr("Reading %1: %2").arg(name, core::readWatchProgressText(done, total)));
            if (total > 0) {
                dialog->setRange(0, 100);
                dialog->setValue(core::readWatchPercent(done, total));
            }
        }
    });
    tick.start();
    // The window closing while the read runs cancels it.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, &loop, [run] { run->watch.cancel(); });
    if (!run->finished.load(std::memory_order_acquire))
        loop.exec();
    tick.stop();
    worker.join();
    delete dialog.data();
    return run->result;
}

}  // namespace ui
