#pragma once

// A file's pages on their way to the disk while the file is still being written, so that the sync
// that ends the write has little left to wait for and a large write does not fill the page cache:
// writeback of what was written starts every `step` bytes, and the writer waits for what lies
// more than `lag` behind. Failures show in that closing sync; these calls only move the work
// earlier. Any descriptor of the file serves, read-only too.

#include <QtGlobal>

namespace platform {

class WriteBehind {
public:
    static constexpr qint64 kStep = qint64(8) << 20;
    static constexpr qint64 kLag = qint64(256) << 20;

    explicit WriteBehind(qint64 step = kStep, qint64 lag = kLag) : m_step(step), m_lag(lag) {}

    // Whether `written` bytes make a step: the caller then flushes its own buffers and calls advance.
    bool due(qint64 written) const { return written - m_started >= m_step; }
    // The first `written` bytes of the file open as `fd` have reached the system.
    void advance(int fd, qint64 written);

private:
    qint64 m_step;
    qint64 m_lag;
    qint64 m_started = 0;  // bytes before this offset are on their way to the disk
    qint64 m_done = 0;     // and before this one on the disk
};

}  // namespace platform
