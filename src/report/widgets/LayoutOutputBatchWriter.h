#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>

namespace ui {

struct SectionMapReport;

// Writes report pages: a PDF before the call returns (drawn on the pool while the caller's event
// loop turns), PNGs encoded and saved on a pool of its own, at most
// maxWorkers at a time and with the waiting page images within a memory budget. Every file is
// committed whole or not at all. Lives on one thread; its waits turn that thread's event loop.
class LayoutOutputBatchWriter {
public:
    using Cancelled = std::function<bool()>;

    LayoutOutputBatchWriter(int requestedWorkers, qint64 memoryBudget);
    ~LayoutOutputBatchWriter();

    LayoutOutputBatchWriter(const LayoutOutputBatchWriter&) = delete;
    LayoutOutputBatchWriter& operator=(const LayoutOutputBatchWriter&) = delete;

    bool writeLayoutPng(const QString& path, const SectionMapReport& report, const QString& label,
                        const Cancelled& cancelled = {});
    bool writePdf(const QString& path, const SectionMapReport& report, const QString& label,
                  const Cancelled& cancelled = {});

    bool waitForWorker(const Cancelled& cancelled = {}) { return waitForCapacity(0, cancelled); }
    // Returns once a write of that many bytes may start (alone when it exceeds the budget), false
    // when cancelled.
    bool waitForCapacity(qint64 bytes, const Cancelled& cancelled = {});
    void finish();

    int maxWorkers() const { return m_maxWorkers; }
    qint64 memoryBudget() const { return m_memoryBudget; }
    int pendingCount() const { return int(m_pending.size()); }
    qint64 reservedBytes() const { return m_reservedBytes; }
    int writtenCount() const { return m_writtenCount; }
    const QStringList& errors() const { return m_errors; }

    // Runs on the pool thread before each page write; tests hold writes in flight with it.
    void setBeforeWriteForTests(std::function<void()> hook) { m_beforeWrite = std::move(hook); }

private:
    struct PendingWrite {
        QString label;
        qint64 bytes = 0;
        QFuture<QString> result;
    };

    void collectFinished();
    void recordFailure(const QString& label, const QString& error);

    int m_maxWorkers = 1;
    qint64 m_memoryBudget = 1;
    QThreadPool m_pool;
    QList<PendingWrite> m_pending;
    qint64 m_reservedBytes = 0;
    int m_writtenCount = 0;
    QStringList m_errors;
    std::function<void()> m_beforeWrite;
};

}  // namespace ui
