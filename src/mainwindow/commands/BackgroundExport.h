#pragma once
// Long export work off the GUI thread behind a progress dialog: Cancel (or the program
// quitting) asks the work to stop, and the GUI thread keeps its event loop turning meanwhile.

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

namespace mainwindow {

// Places a window over the middle of the window its parent belongs to, inside that screen. Given
// no position, some window managers put a progress window in the screen's corner.
inline void centreOverParent(QWidget& window)
{
    const QWidget* parent = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    if (!parent || !parent->isVisible())
        return;
    window.resize(window.size().expandedTo(window.sizeHint()));
    QRect box(QPoint(), window.size());
    box.moveCenter(parent->frameGeometry().center());
    if (const QScreen* screen = parent->screen()) {
        const QRect area = screen->availableGeometry();
        box.moveLeft(std::clamp(box.left(), area.left(), std::max(area.left(), area.right() - box.width())));
        box.moveTop(std::clamp(box.top(), area.top(), std::max(area.top(), area.bottom() - box.height())));
    }
    window.move(box.topLeft());
}

// Shows an export's progress window over the window it belongs to: titled, kept open until the
// command closes it, at 0.
inline void showExportProgress(QProgressDialog& progress, const QString& title)
{
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    centreOverParent(progress);
    progress.show();
}

// What the work shows: a label and a progress value; safe to call from the worker thread.
using ExportProgress = std::function<void(const QString& label, int value)>;

// Runs work(cancel, progress) on a worker thread and returns its result once it is done; the
// dialog and `value` (the taskbar, say) get the reported progress on the GUI thread.
template <typename Work>
auto runExportInBackground(QObject* receiver, QProgressDialog& dialog, std::function<void(int)> value, Work work)
{
    using Result = std::invoke_result_t<Work, const std::atomic_bool&, const ExportProgress&>;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    QObject::connect(&dialog, &QProgressDialog::canceled, receiver, [cancel] { *cancel = true; });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &dialog, [cancel] { *cancel = true; });
    QPointer<QProgressDialog> shown(&dialog);
    const ExportProgress progress = [receiver, shown, value](const QString& label, int at) {
        QMetaObject::invokeMethod(receiver, [shown, value, label, at] {
            if (!shown)
                return;
            shown->setLabelText(label);
            shown->setValue(at);
            if (value)
                value(at);
        });
    };
    QFutureWatcher<Result> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<Result>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([work = std::move(work), cancel, progress] { return work(*cancel, progress); }));
    if (!watcher.isFinished())
        loop.exec();
    // Progress posted before the end is shown now, not after the dialog has gone.
    QCoreApplication::sendPostedEvents(receiver);
    return watcher.result();
}

}  // namespace mainwindow
