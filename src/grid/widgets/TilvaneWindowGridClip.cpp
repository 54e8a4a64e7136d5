// The Digitising panel's Clip grid and Set null inside: every displayed grid cut by the closed
// polygons into a new file beside it. The grids are written on a pool thread, one after another.

#include "grid/DigitisingEditor.h"
#include "grid/widgets/ClipRunGate.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/DisplayedGridClip.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStatusBar>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace {

// The wording of one of the two commands, picked once at the start of a run. `partial` takes the
// written count, the total and the failure lines in that order; `status` takes the written count
// alone.
struct DisplayedClipTexts {
    QString title;
    QString nothingWritten;
    QString partial;
    QString status;
};

}  // namespace

// Gathers the request on the window's thread, hands it to a pool thread, and waits in a local
// event loop so the window keeps painting. `running` points into the window and turns true only
// once every check has passed, so an early return leaves it untouched.
static void runDisplayedGridClip(TilvaneWindow& window, bool nullInside, bool* running)
{
    const DisplayedClipTexts texts =
        nullInside ? DisplayedClipTexts{QStringLiteral("Set null inside"),
                                        QStringLiteral("Failed to set null inside displayed grids."),
                                        QStringLiteral("Set null inside %1 of %2 displayed grid(s).\n\n%3"),
                                        QStringLiteral("Set null inside %1 displayed grid(s)")}
                   : DisplayedClipTexts{QStringLiteral("Clip grid"), QStringLiteral("Failed to clip displayed grids."),
                                        QStringLiteral("Clipped %1 of %2 displayed grid(s).\n\n%3"),
                                        QStringLiteral("Clipped %1 displayed grid(s)")};
    // Comes before the polygons are looked at, so whatever it adds or closes is part of this run.
    window.commitPendingPolygon();
    const grid::DigitisingEditor& d = window.digitising();
    if (d.polygons.isEmpty()) {
        QMessageBox::information(&window, texts.title, QStringLiteral("No polygons are available for clipping."));
        return;
    }
    grid::DisplayedGridClipRequest request;
    request.nullInside = nullInside;
    for (const grid::GridRecord& record : window.records())
        if (record.visible)
            request.sources.append({record.path, TilvaneWindow::gridPathForInput(record.path)});
    if (request.sources.isEmpty()) {
        QMessageBox::information(&window, texts.title,
                                 QStringLiteral("No displayed grids are available for clipping."));
        return;
    }
    // Open polygons are left out. With two polygons drawn and both still open, the list above was
    // not empty but this one is, hence the separate message.
    for (const grid::DigitisedPolygon& polygon : d.polygons)
        if (!polygon.open)
            request.polygons.append(polygon.points);
    if (request.polygons.isEmpty()) {
        QMessageBox::information(&window, texts.title, QStringLiteral("No closed polygons are available for clipping."));
        return;
    }
    const auto* autoName = window.findChild<QCheckBox*>(QStringLiteral("TilvaneDigitisingAutoClipNameCheck"));
    const auto* suffixEdit = window.findChild<QLineEdit*>(QStringLiteral("TilvaneDigitisingCustomClipSuffixEdit"));
    // A missing checkbox counts as automatic naming, so a panel without these widgets can still
    // clip.
    request.autoNaming = !autoName || autoName->isChecked();
    request.customSuffix = suffixEdit ? suffixEdit->text().trimmed() : QString();
    // The suffix is trimmed first, so one made of spaces is refused like an empty one.
    if (!request.autoNaming && request.customSuffix.isEmpty()) {
        QMessageBox::information(&window, texts.title,
                                 QStringLiteral("Enter a clip suffix or re-enable Auto clip name."));
        return;
    }
    // The output must stay a plain name in the source's folder.
    if (!request.autoNaming && !grid::isSafeClipSuffix(request.customSuffix)) {
        QMessageBox::information(&window, texts.title,
                                 QStringLiteral("The clip suffix must not contain path separators."));
        return;
    }

    *running = true;
    // The event loop and the message boxes below can outlive the window. `self` turns null when it
    // is destroyed, and `window` may be used after them only if `self` still holds.
    QPointer<TilvaneWindow> self(&window);
    const int total = int(request.sources.size());
    // The window owns the progress window; if the window goes while the grids are written, its
    // progress goes with it and the remaining grids are not started.
    QPointer<QProgressDialog> progress = new QProgressDialog(
        QStringLiteral("%1 (0 of %2)...").arg(texts.title).arg(total), QStringLiteral("Cancel"), 0, total, &window);
    progress->setObjectName(QStringLiteral("DigitisingGridClipProgress"));
    progress->setWindowTitle(texts.title);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(300);
    // Reaching the total must neither close nor reset the dialog: the last count can be shown
    // before the future reports its end, and this function removes the dialog itself.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // Starts the dialog's clock: without a first value it shows only after its 4 s default.
    progress->setValue(0);
    // Both are shared with the pool thread, which writes `done` and reads `cancelled`, so they are
    // atomic.
    std::atomic<bool> cancelled{false};
    std::atomic<int> done{0};
    QObject::connect(progress, &QProgressDialog::canceled, progress, [&cancelled] { cancelled = true; });
    QObject::connect(progress, &QObject::destroyed, [&cancelled] { cancelled = true; });
    QFutureWatcher<grid::DisplayedGridClipResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<grid::DisplayedGridClipResult>::finished, &loop, &QEventLoop::quit);
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!progress)
            return;
        progress->setValue(done.load());
        progress->setLabelText(QStringLiteral("%1 (%2 of %3)...").arg(texts.title).arg(done.load()).arg(total));
    });
    // The request is copied into the task, while the flag and the counter are taken by reference
    // from this stack frame. They stay valid because the call to result() below does not return
    // before the task has ended.
    watcher.setFuture(QtConcurrent::run([request, &cancelled, &done] {
        return grid::clipDisplayedGrids(request, [&](int finished, int) {
            done = finished;
            grid::passClipRunGate(finished);
            return !cancelled.load();
        });
    }));
    tick.start();
    // A quit sent to a loop that is not yet running is lost, so a run already reported as finished
    // must not enter it.
    if (!watcher.isFinished())
        loop.exec();
    tick.stop();
    // Deleted here, not later: its show timer would otherwise still fire inside the result box's
    // loop and put a stale modal progress over it, and the two would block each other.
    if (progress) {
        // Disconnected before the delete, since the destroyed handler would set `cancelled` and a
        // run that wrote nothing would then end below without its message.
        QObject::disconnect(progress, nullptr, nullptr, nullptr);
        delete progress.data();
    }
    const grid::DisplayedGridClipResult result = watcher.result();
    // `running` lies inside the window, so it too must be left alone once the window is gone.
    if (!self)
        return;
    *running = false;

    const QString failures = result.failures.join(QLatin1Char('\n'));
    if (!result.outputs.isEmpty()) {
        // Three grids with one failure read "Clipped 2 of 3" followed by the failure. The failure
        // text is filled in last, so a "%1" inside a path is not taken for a marker.
        if (!result.failures.isEmpty())
            QMessageBox::warning(&window, texts.title,
                                 texts.partial.arg(result.outputs.size()).arg(total).arg(failures));
        // The warning box ran its own event loop, so the window is checked again.
        if (self)
            window.statusBar()->showMessage(texts.status.arg(result.outputs.size()), 5000);
        return;
    }
    // A cancel before anything was written or failed is what the user asked for and needs no
    // message.
    if (cancelled.load() && result.failures.isEmpty())
        return;
    QMessageBox::warning(&window, texts.title, failures.isEmpty() ? texts.nothingWritten : failures);
}

// Both commands share `m_clipRunning`. The clip waits in an event loop that still delivers clicks,
// and without the flag a second run could start inside the first.
void TilvaneWindow::handleClipGrids()
{
    if (!m_clipRunning)
        runDisplayedGridClip(*this, false, &m_clipRunning);
}

void TilvaneWindow::handleSetNullInside()
{
    if (!m_clipRunning)
        runDisplayedGridClip(*this, true, &m_clipRunning);
}
