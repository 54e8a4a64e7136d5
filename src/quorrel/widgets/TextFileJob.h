#pragma once

// A long job of Quorrel's window on the data workers behind a modal progress dialog with Cancel.

#include "core/DataWorkPool.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>
#include <utility>

namespace quorrel {

inline int progressPermille(qint64 position, qint64 size)
{
    return size <= 0 ? 0 : int(position * 1000 / size);
}

// Runs a job on the global pool while a local event loop turns behind an application-modal
// progress dialog; the GUI reads the progress every 100 ms. Cancel, Escape and closing the
// window set the cancel flag and wait for the job.
template <typename Result>
class TextFileJob {
public:
    TextFileJob(QWidget* window, const QString& title, const QString& label)
        : m_window(window)
    {
        m_dialog = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 1000, window);
        m_dialog->setObjectName(QStringLiteral("quorrelTextFileProgress"));
        m_dialog->setWindowTitle(title);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
    }
    ~TextFileJob() { delete m_dialog.data(); }

    std::atomic_int progress{0};
    std::atomic_int cancel{0};
    QProgressDialog* dialog() const { return m_dialog; }

    // onCancel runs once, on the GUI thread, after the flag is set; onTick every 100 ms while
    // no cancel was asked for.
    Result run(std::function<Result()> job, std::function<void()> onCancel, std::function<void()> onTick)
    {
        QEventLoop loop;
        QFutureWatcher<Result> watcher;
        QObject::connect(&watcher, &QFutureWatcher<Result>::finished, &loop, &QEventLoop::quit);
        const auto cancelled = [this, onCancel] {
            if (cancel.exchange(1) == 0 && onCancel)
                onCancel();
        };
        const QMetaObject::Connection canceled = QObject::connect(m_dialog, &QProgressDialog::canceled, m_dialog, cancelled);
        QTimer timer;
        timer.setInterval(100);
        QObject::connect(&timer, &QTimer::timeout, m_dialog, [this, onTick] {
            if (cancel.load() == 0 && onTick)
                onTick();
        });
        watcher.setFuture(QtConcurrent::run(core::dataWorkPool(), std::move(job)));
        timer.start();
        m_dialog->show();
        if (!watcher.isFinished())
            loop.exec();
        watcher.waitForFinished();
        timer.stop();
        if (m_dialog) {
            QObject::disconnect(canceled);
            m_dialog->close();
        }
        return watcher.result();
    }

private:
    QWidget* m_window;
    QPointer<QProgressDialog> m_dialog;
};

}  // namespace quorrel
