/*
 * Hands out the shapes of vector files from a cache keyed by path, and reads what is lacking on a
 * pool thread, one file at a time. A request that misses the cache joins a waiting list;
 * startWaiting takes the first path from it once the gate window has painted and no read is
 * running. The worker posts its result back to the GUI thread, where finishRead stores it, tells
 * the views and starts the next read. The maps of files, waiting and running reads are touched on
 * the GUI thread alone, while the worker shares just a watch and a mutex-guarded owner pointer.
 */
#include "maps/overlays/widgets/OverlayFileReads.h"

#include "core/DataWorkPool.h"
#include "core/ReadWatch.h"
#include "maps/overlays/VectorFileReaders.h"
#include "maps/overlays/widgets/VectorReadInWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <mutex>

namespace ui {

namespace {

// Shown only for reads that a user would notice.
constexpr int kProgressAfterMs = 400;
constexpr int kProgressTickMs = 100;

}  // namespace

// Held by both m_running and the worker's task, so the watch stays valid for a reader that goes on
// after the owner is gone.
struct OverlayFileReads::Run {
    core::ReadWatch watch;
    QElapsedTimer clock;
};

// What a read and its owner share: the owner while it lives.
struct OverlayFileReads::Shared {
    // Guards owner: the worker holds it while it posts its result, so the owner cannot be
    // destroyed between the null check and the post.
    std::mutex mutex;
    OverlayFileReads* owner = nullptr;
};

bool readOverlayFile(const QString& path, const QString& targetReference, maps::OverlayShapes* shapes, QString* error,
                     core::ReadWatch& watch)
{
    core::VectorOverlayData data;
    if (!core::readVectorOverlayShapes(path, &data, error, targetReference, &watch))
        return false;
    // The output is filled only after a complete read; a failed or cancelled one leaves it as it
    // was.
    shapes->lines = std::move(data.polylines);
    shapes->points = std::move(data.points);
    return true;
}

OverlayFileReads::OverlayFileReads(std::function<QString()> targetReference, OverlayFileReader reader, QObject* parent)
    : QObject(parent), m_targetReference(std::move(targetReference)),
      m_reader(reader ? std::move(reader) : OverlayFileReader(readOverlayFile)), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(kProgressTickMs);
    connect(m_progressTimer, &QTimer::timeout, this, &OverlayFileReads::updateProgress);
}

OverlayFileReads::~OverlayFileReads()
{
    {
        // Cutting the link comes first: a worker that ends from here on finds no owner and drops
        // its result. The lock is released before the cancelling below, which does not need it.
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->owner = nullptr;
    }
    for (const std::shared_ptr<Run>& run : std::as_const(m_running))
        run->watch.cancel();
    // The dialog is a child of a window, not of this object, so it has to be deleted here; the
    // QPointer is null if that window has already deleted it.
    delete m_progress.data();
}

void OverlayFileReads::startAfterFirstPaintOf(QWidget* window)
{
    if (m_gate)
        m_gate->removeEventFilter(this);
    m_gate = window;
    // Without a window there is nothing to wait for, so the gate opens at once and waiting reads
    // start.
    m_gateOpen = !window;
    if (window) {
        window->installEventFilter(this);
        // A window shown already paints once more; a hidden one paints when it shows.
        window->update();
    } else {
        startWaiting();
    }
}

bool OverlayFileReads::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_gate && event->type() == QEvent::Paint && !m_gateOpen) {
        m_gateOpen = true;
        m_gatePainted = true;
        m_gate->removeEventFilter(this);
        // After this paint has been delivered.
        QTimer::singleShot(0, this, &OverlayFileReads::startWaiting);
    }
    return QObject::eventFilter(watched, event);
}

// The path is looked up first among the reads pending, then in the cache, and is queued last. A
// changed modification time counts as a miss, so the old entry stays in place until the new read
// replaces it.
maps::SharedOverlayShapes OverlayFileReads::shapes(const QString& path, QString* error, bool* reading)
{
    if (error)
        error->clear();
    if (reading)
        *reading = false;
    if (m_running.contains(path) || m_waiting.contains(path)) {
        if (reading)
            *reading = true;
        return {};
    }
    const QFileInfo info(path);
    const auto found = m_files.constFind(path);
    if (found != m_files.cend() && found->modified == info.lastModified()) {
        // A failed entry has null shapes and a reason. That reason is handed out once and the
        // entry removed, so the next call queues a new read instead of repeating the failure.
        if (found->shapes)
            return found->shapes;
        if (!found->error.isEmpty()) {
            if (error)
                *error = found->error;
            // Asked again later, the file is read again.
            m_files.remove(path);
            return {};
        }
    }
    if (reading)
        *reading = true;
    m_waiting.append(path);
    // Deferred so that no read starts inside the caller. With the gate still closed the path just
    // waits, and eventFilter starts it after the paint.
    if (m_gateOpen)
        QTimer::singleShot(0, this, &OverlayFileReads::startWaiting);
    return {};
}

// A cached file is dropped and a waiting one is unqueued at once. A running read can only be asked
// to stop, so its path goes into m_dropped and finishRead throws the result away when it arrives.
void OverlayFileReads::keepOnly(const QSet<QString>& paths)
{
    bool dropped = false;
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (paths.contains(it.key())) {
            ++it;
        } else {
            if (it->shapes) {
                dropped = true;
                // Freeing a file of many shapes is no work for the GUI thread.
                core::releaseOnDataWorker(std::move(it->shapes));
            }
            it = m_files.erase(it);
        }
    }
    m_waiting.removeIf([&paths](const QString& path) { return !paths.contains(path); });
    for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
        if (!paths.contains(it.key())) {
            it.value()->watch.cancel();
            m_dropped.insert(it.key());
        }
    }
    if (dropped)
        core::returnFreeHeapSoon();
}

void OverlayFileReads::clear()
{
    m_files.clear();
}

// May be called at any time, since a call that finds the gate closed, a read running or nothing
// waiting does nothing. Files are read in the order asked for.
void OverlayFileReads::startWaiting()
{
    // One read at a time: a second large file does not double the memory a read holds.
    if (!m_gateOpen || !m_running.isEmpty() || m_waiting.isEmpty())
        return;
    startRead(m_waiting.takeFirst());
}

void OverlayFileReads::startRead(const QString& path)
{
    ++m_started[path];
    if (!m_gatePainted)
        ++m_readsBeforePaint;
    auto run = std::make_shared<Run>();
    run->clock.start();
    m_running.insert(path, run);
    m_progressTimer->start();
    // Asked for here on the GUI thread, so that the worker never calls back into the owner for it.
    const QString target = m_targetReference ? m_targetReference() : QString();
    // Taken before the read: a file written to meanwhile then has a newer time than the stored
    // one, and the next shapes() call reads it again.
    const QDateTime modified = QFileInfo(path).lastModified();
    // The task captures copies and shared pointers, not this object, because it may outlast it.
    QThreadPool::globalInstance()->start([shared = m_shared, reader = m_reader, run, path, target, modified] {
        QString error;
        maps::SharedOverlayShapes shapes;
        auto read = std::make_shared<maps::OverlayShapes>();
        if (reader(path, target, read.get(), &error, run->watch))
            shapes = std::move(read);
        else if (error.isEmpty())
            error = run->watch.cancelled() ? core::vectorReadCancelled(path) : tr("The file could not be read.");
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (OverlayFileReads* owner = shared->owner)
            QMetaObject::invokeMethod(
                owner, [owner, path, modified, shapes, error] { owner->finishRead(path, modified, shapes, error); },
                Qt::QueuedConnection);
    });
}

void OverlayFileReads::finishRead(const QString& path, const QDateTime& modified, maps::SharedOverlayShapes shapes,
                                  const QString& error)
{
    // Removed before fileRead is emitted, as shapes() reports a path still in m_running as being
    // read and a view asking from its slot would get nothing.
    m_running.remove(path);
    if (m_running.isEmpty() && m_waiting.isEmpty()) {
        m_progressTimer->stop();
        delete m_progress.data();
    }
    // A file dropped from the list while it was read is not kept.
    if (!m_dropped.remove(path)) {
        m_files.insert(path, {modified, std::move(shapes), error});
        emit fileRead(path);
    }
    startWaiting();
}

void OverlayFileReads::updateProgress()
{
    if (m_running.isEmpty())
        return;
    const QString path = m_running.cbegin().key();
    const std::shared_ptr<Run>& run = m_running.cbegin().value();
    // The dialog is made by the first tick at or after kProgressAfterMs, so a read of 300 ms shows
    // none.
    if (!m_progress) {
        if (run->clock.elapsed() < kProgressAfterMs)
            return;
        QWidget* owner = m_gate ? m_gate.data() : QApplication::activeWindow();
        m_progress = new QProgressDialog(owner);
        m_progress->setObjectName(QString::fromLatin1(kVectorReadProgressDialogName));
        m_progress->setWindowTitle(tr("Reading vector file"));
        // The window stays in use meanwhile.
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->setMinimumDuration(0);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        // An empty range shows a busy bar until the watch knows a total.
        m_progress->setRange(0, 0);
        connect(m_progress, &QProgressDialog::canceled, this, [this] {
            for (const std::shared_ptr<Run>& r : std::as_const(m_running))
                r->watch.cancel();
        });
        m_progress->show();
    }
    const QString name = QFileInfo(path).fileName();
    const qint64 total = run->watch.total();
    if (total > 0) {
        m_progress->setRange(0, 1000);
        // Progress in thousandths: 1500 done of 6000 gives 250. The cap keeps a count that runs
        // past its total within the range.
        m_progress->setValue(int(std::min<qint64>(1000, run->watch.done() * 1000 / total)));
    }
    m_progress->setLabelText(run->watch.cancelled()
                                 ? tr("Cancelling the read of %1...").arg(name)
                                 : tr("Reading %1: %2").arg(name, core::readWatchProgressText(run->watch)));
}

}  // namespace ui
