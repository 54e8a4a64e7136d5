#include "core/archive/LineSequence.h"

#include "core/Paths.h"
#include "core/WorkerThreads.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/Manifest.h"

#include <QDir>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

namespace core::archive {

namespace {

std::vector<int> allIndices(const std::vector<int>& indices, int count)
{
    if (!indices.empty())
        return indices;
    std::vector<int> all(std::size_t(std::max(count, 0)));
    std::iota(all.begin(), all.end(), 0);
    return all;
}

}  // namespace

int DatasetLineSequence::lineCount() const { return int(dataset_.lines.size()); }

qint64 DatasetLineSequence::stationCount(int index) const { return dataset_.lines.at(index).stations.size(); }

bool DatasetLineSequence::visit(const std::vector<int>& indices, const Visitor& visitor, QString*) const
{
    for (const int i : allIndices(indices, lineCount())) {
        // Not owned: the dataset outlives the visit.
        const std::shared_ptr<const core::Line> line(std::shared_ptr<const core::Line>(), &dataset_.lines.at(i));
        if (!visitor(i, line))
            return false;
    }
    return true;
}

ArchiveLineSequence::ArchiveLineSequence(std::filesystem::path folder, const Manifest& manifest,
                                         const std::vector<std::string>& lineIds)
    : folder_(std::move(folder))
{
    entries_.reserve(lineIds.size());
    for (const std::string& id : lineIds) {
        if (const ManifestLine* entry = findLine(manifest, id)) {
            entries_.push_back(*entry);
        } else {
            ManifestLine missing;  // read as a missing file
            missing.lineId = id;
            entries_.push_back(std::move(missing));
        }
    }
}

qint64 ArchiveLineSequence::stationCount(int index) const { return entries_.at(std::size_t(index)).stationCount; }

int ArchiveLineSequence::linesAhead() { return std::clamp(QThread::idealThreadCount(), 1, 8); }

bool ArchiveLineSequence::visit(const std::vector<int>& wanted, const Visitor& visitor, QString* error) const
{
    const std::vector<int> indices = allIndices(wanted, lineCount());
    const std::size_t n = indices.size();
    if (n == 0)
        return true;
    const std::size_t ahead = std::size_t(linesAhead());
    // Each thread's heap keeps about a line's memory after decoding it: large lines get fewer.
    std::uint64_t bytes = 0;
    for (const int i : indices) {
        const std::uint64_t size = entries_.at(std::size_t(i)).blobSize;
        bytes += size > 0 ? size : kUnrecordedBlobBytes;
    }
    const std::uint64_t average = std::max<std::uint64_t>(1, bytes / n);
    const std::size_t threads = std::min(
        {n, std::size_t(std::clamp(QThread::idealThreadCount(), 1, 8)), std::size_t(std::max<std::uint64_t>(1, kBytesAhead / average))});

    struct Slot {
        std::shared_ptr<const core::Line> line;
        std::error_code error;
        bool ready = false;
    };
    std::vector<Slot> decoded(n);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t taken = 0;     // lines handed to a worker
    std::size_t consumed = 0;  // lines handed to the visitor
    std::uint64_t bytesAhead = 0;  // line file bytes of the lines taken and not yet visited
    bool stop = false;
    const auto sizeOf = [&](std::size_t k) {
        const std::uint64_t size = entries_.at(std::size_t(indices[k])).blobSize;
        return size > 0 ? size : kUnrecordedBlobBytes;
    };

    auto work = [&] {
        QByteArray buffer;  // one per thread: fresh memory for every blob is costly
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock lock(mutex);
                // A bounded number of lines and of bytes ahead; the next line the visitor takes
                // always goes, however large.
                changed.wait(lock, [&] {
                    return stop || taken >= n
                           || (taken < consumed + ahead && (taken == consumed || bytesAhead + sizeOf(taken) <= kBytesAhead));
                });
                if (stop || taken >= n)
                    return;
                k = taken++;
                bytesAhead += sizeOf(k);
            }
            const ManifestLine& entry = entries_.at(std::size_t(indices[k]));
            std::error_code ec;
            detail::ReadStage stage = detail::ReadStage::None;
            std::shared_ptr<const core::Line> line;
            try {
                std::optional<core::Line> read = detail::readLine(folder_, entry, ec, stage, &buffer);
                if (read)
                    line = std::make_shared<const core::Line>(std::move(*read));
                else if (!ec)
                    ec = std::make_error_code(std::errc::io_error);
            } catch (const std::bad_alloc&) {
                ec = std::make_error_code(std::errc::not_enough_memory);
            }
            {
                std::lock_guard lock(mutex);
                decoded[k].line = std::move(line);
                decoded[k].error = ec;
                decoded[k].ready = true;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool = core::startThreads(threads, work);
    const auto finish = [&](bool result) {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : pool)
            t.join();
        return result;
    };
    if (pool.empty()) {
        if (error)
            *error = QStringLiteral("unable to start reading threads");
        return false;
    }
    for (std::size_t k = 0; k < n; ++k) {
        std::shared_ptr<const core::Line> line;
        std::error_code ec;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return decoded[k].ready; });
            line = std::move(decoded[k].line);
            ec = decoded[k].error;
            consumed = k + 1;
            bytesAhead -= std::min(bytesAhead, sizeOf(k));
        }
        changed.notify_all();
        if (!line) {
            const ManifestLine& entry = entries_.at(std::size_t(indices[k]));
            if (error)
                *error = QStringLiteral("line %1: line file %2 cannot be read (%3)")
                             .arg(QString::fromStdString(entry.lineId),
                                  QDir::toNativeSeparators(detail::blobPath(folder_, entry)),
                                  QString::fromStdString(ec.message()));
            return finish(false);
        }
        bool more = false;
        try {
            more = visitor(indices[k], std::move(line));
        } catch (...) {
            finish(false);  // the threads must be joined before they go out of scope
            throw;
        }
        if (!more)
            return finish(false);
    }
    return finish(true);
}

}  // namespace core::archive
