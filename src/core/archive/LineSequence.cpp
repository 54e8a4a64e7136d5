#include "core/archive/LineSequence.h"

#include "core/Paths.h"
#include "core/WorkerThreads.h"
#include "core/ProjectDataset.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Manifest.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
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

// Adds a series name to a heading: trimmed, non-empty, once.
void addChannelName(const QString& raw, QSet<QString>& seen, QStringList& names)
{
    const QString name = raw.trimmed();
    if (!name.isEmpty() && !seen.contains(name)) {
        seen.insert(name);
        names.append(name);
    }
}

QString unreadableLineText(const std::filesystem::path& folder, const ManifestLine& entry, const std::error_code& ec)
{
    return QStringLiteral("line %1: line file %2 cannot be read (%3)")
        .arg(QString::fromStdString(entry.lineId), QDir::toNativeSeparators(detail::blobPath(folder, entry)),
             QString::fromStdString(ec.message()));
}

// The summary recorded at the start of an entry's line file, with the file's recorded size checked.
bool readEntrySummary(const std::filesystem::path& folder, const ManifestLine& entry, LineSummary& summary,
                      std::error_code& ec)
{
    if (entry.blobFilename.empty()) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return false;
    }
    if (!isBareBlobFilename(entry.blobFilename)) {
        ec = std::make_error_code(std::errc::invalid_argument);  // never outside the folder
        return false;
    }
    QFile file(detail::blobPath(folder, entry));
    if (!file.open(QIODevice::ReadOnly)) {
        ec = std::make_error_code(file.exists() ? std::errc::io_error : std::errc::no_such_file_or_directory);
        return false;
    }
    if (entry.blobSize != 0 && std::uint64_t(file.size()) != entry.blobSize) {
        ec = ArchiveErrc::SizeMismatch;
        return false;
    }
    std::uint32_t trailerCrc = 0;
    return readLineSummary(file, summary, trailerCrc, ec);
}

// Decoded lines handed back to the thread that decoded them to be freed: glibc returns a block
// to the heap it came from under that heap's lock, so visitors freeing lines on their own
// threads stall the decoding threads allocating from those heaps. Once the visit is over,
// lines are freed wherever they are let go.
class LineReturns {
public:
    explicit LineReturns(std::size_t threads) : returned_(threads) {}

    std::shared_ptr<const core::Line> hand(core::Line line, std::size_t thread, const std::shared_ptr<LineReturns>& self)
    {
        return std::shared_ptr<const core::Line>(new core::Line(std::move(line)), [self, thread](const core::Line* l) {
            {
                std::lock_guard lock(self->mutex_);
                if (self->open_) {
                    self->returned_[thread].push_back(l);
                    return;
                }
            }
            delete l;
        });
    }
    // On the decoding thread `thread`: frees what came back to it.
    void freeReturned(std::size_t thread)
    {
        std::vector<const core::Line*> lines;
        {
            std::lock_guard lock(mutex_);
            if (thread < returned_.size())
                lines.swap(returned_[thread]);
        }
        for (const core::Line* l : lines)
            delete l;
    }
    // After the decoding threads are joined.
    void close()
    {
        std::vector<std::vector<const core::Line*>> left;
        {
            std::lock_guard lock(mutex_);
            open_ = false;
            left.swap(returned_);
        }
        for (const auto& lines : left)
            for (const core::Line* l : lines)
                delete l;
    }

private:
    std::mutex mutex_;
    bool open_ = true;
    std::vector<std::vector<const core::Line*>> returned_;
};

}  // namespace

void addLineChannelNames(const core::Line& line, QSet<QString>& names, QList<QString>& previous)
{
    for (const core::Station& station : line.stations) {
        const qsizetype count = station.series.size();
        if (previous.size() < count)
            previous.resize(count);
        for (qsizetype j = 0; j < count; ++j) {
            const QString& raw = station.series.at(j).name;
            if (raw == previous.at(j))
                continue;
            previous[j] = raw;
            const QString name = raw.trimmed();
            if (!name.isEmpty())
                names.insert(name);
        }
    }
}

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

bool DatasetLineSequence::visitHeadings(const HeadingVisitor& visitor, QString*) const
{
    for (int i = 0; i < lineCount(); ++i) {
        const core::Line& line = dataset_.lines.at(i);
        QSet<QString> names;
        QList<QString> previous;  // a line's own: a heading names every channel of its line
        addLineChannelNames(line, names, previous);
        if (!visitor(i, LineHeading{line.id, line.name, QStringList(names.begin(), names.end())}))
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
    // Decoding takes a fraction of what the visitors do with a line: a few threads keep ahead of
    // them, and each thread more is one heap more holding its lines' memory.
    constexpr int kMostThreads = 4;
    const std::size_t threads = std::min({n, std::size_t(std::clamp(QThread::idealThreadCount(), 1, kMostThreads)),
                                          std::size_t(std::max<std::uint64_t>(1, kBytesAhead / average))});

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

    const auto returns = std::make_shared<LineReturns>(threads);
    std::atomic<std::size_t> threadsStarted{0};
    auto work = [&] {
        const std::size_t thread = threadsStarted++;
        QByteArray buffer;  // one per thread: fresh memory for every blob is costly
        for (;;) {
            returns->freeReturned(thread);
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
                    break;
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
                    line = returns->hand(std::move(*read), thread, returns);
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
        returns->freeReturned(thread);
    };
    struct CloseReturns {
        LineReturns& returns;
        ~CloseReturns() { returns.close(); }
    } closeReturns{*returns};
    std::vector<std::thread> pool = core::startThreads(threads, work);
    const auto finish = [&](bool result) {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : pool)
            t.join();
        pool.clear();
        returns->close();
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
            if (error)
                *error = unreadableLineText(folder_, entries_.at(std::size_t(indices[k])), ec);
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

bool ArchiveLineSequence::visitHeadings(const HeadingVisitor& visitor, QString* error) const
{
    // Each summary is a few small reads: a window of them is read side by side, then visited in
    // order (the first unreadable line is still the one named).
    constexpr int kWindow = 64;
    struct Read {
        LineSummary summary;
        std::error_code ec;
        bool ok = false;
    };
    std::vector<Read> window;
    for (int first = 0; first < lineCount(); first += kWindow) {
        const int count = std::min(kWindow, lineCount() - first);
        window.assign(std::size_t(count), Read{});
        std::atomic<int> next{0};
        core::runOnWorkerThreads(core::workerThreadsFor(count, 8), [&](int) {
            for (int k = next++; k < count; k = next++) {
                Read& read = window[std::size_t(k)];
                try {
                    read.ok = readEntrySummary(folder_, entries_.at(std::size_t(first + k)), read.summary, read.ec);
                } catch (const std::bad_alloc&) {
                    read.ec = std::make_error_code(std::errc::not_enough_memory);
                }
            }
        });
        for (int k = 0; k < count; ++k) {
            const int i = first + k;
            const ManifestLine& entry = entries_.at(std::size_t(i));
            const Read& read = window[std::size_t(k)];
            if (!read.ok) {
                if (error)
                    *error = unreadableLineText(folder_, entry, read.ec);
                return false;
            }
            // The id is the index's, as on a decoded line.
            LineHeading heading{QString::fromStdString(entry.lineId), QString::fromStdString(read.summary.lineName), {}};
            QSet<QString> seen;
            for (const std::string& name : read.summary.temComponentNames)
                addChannelName(QString::fromStdString(name), seen, heading.channelNames);
            for (const std::string& name : read.summary.auxiliaryFieldNames)
                addChannelName(QString::fromStdString(name), seen, heading.channelNames);
            if (!visitor(i, heading))
                return false;
        }
    }
    return true;
}

}  // namespace core::archive
