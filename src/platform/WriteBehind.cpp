/*
 * Starts writeback of each newly written stretch and waits for stretches beyond the lag; outside
 * Linux it only records the offset.
 */
#include "platform/WriteBehind.h"

#if defined(__linux__)
#include <fcntl.h>
#endif

namespace platform {

void WriteBehind::advance(int fd, qint64 written)
{
    if (fd < 0 || written <= m_started)
        return;
#if defined(__linux__)
    ::sync_file_range(fd, m_started, written - m_started, SYNC_FILE_RANGE_WRITE);
    m_started = written;
    // With a 256 MiB lag, 264 MiB started and nothing done, this waits for the first 8 MiB.
    if (m_started - m_done > m_lag) {
        const qint64 upTo = m_started - m_lag;
        ::sync_file_range(fd, m_done, upTo - m_done,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        m_done = upTo;
    }
#else
    m_started = written;
#endif
}

}  // namespace platform
