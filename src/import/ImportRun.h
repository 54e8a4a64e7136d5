#pragma once

// The archive import run: one survey source into the lines of a project archive.

#include "import/ImportRequest.h"

#include <QString>

#include <functional>

namespace qirdata {

// Synchronous on the caller's thread. Success leaves the error text empty; on failure or
// cancellation the error text holds the reason and the summary what was counted so far.
ImportSummary importToArchive(const ArchiveImportRequest& request, QString* error,
                              const ImportExecutionOptions& options = {});

// Rows of a text source held back at most while the direction of their line is decided: until
// the line has its 50 positions, which take more rows when rows repeat a station's position.
inline constexpr int kTextAxisHoldBackRows = 4096;

namespace detail {

// Observations of the text stream, for tests and benchmarks.
struct TextStreamStatistics {
    int peakHeldRows = 0;
    qint64 rowsStreamed = 0;
    qint64 bytesRead = 0;
};

// Called on the run's thread where it waits for its archive to reach the disk, so tests can stand
// in for a slow disk. Empty = none.
void setArchiveWriteOutWaitForTests(std::function<void()> wait);

// Points the runs of this process at a statistics record (null to stop).
void setTextStreamStatistics(TextStreamStatistics* statistics);

}  // namespace detail

}  // namespace qirdata
