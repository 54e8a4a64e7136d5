#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveReplacement.h"
#include "core/archive/ArchiveWriteHook.h"
#include "core/archive/ErrorGuard.h"

#include "core/Paths.h"
#include "core/WorkerThreads.h"
#include "core/PerfLog.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/BlobParser.h"
#include "core/archive/LineConversion.h"
#include "core/archive/LineSequence.h"
#include "core/archive/Manifest.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <chrono>
#include <thread>
#include <new>
#include <unordered_map>
#include <set>
#include <unordered_set>
#include "core/AsciiText.h"

namespace core::archive {

namespace fs = std::filesystem;

namespace {

constexpr int kSaveEveryLines = 50;
constexpr qint64 kSaveEveryMs = 2000;

bool isRegularFile(const fs::path& path) { return QFileInfo(core::fromFsPath(path)).isFile(); }

using core::asciiLower;

ArchiveTime timeFromDateTime(const QDateTime& t)
{
    return ArchiveTime(ArchiveTicks(t.toMSecsSinceEpoch() * 10000));
}

QString folderName(const fs::path& folder)
{
    return QFileInfo(QDir::cleanPath(QDir(core::fromFsPath(folder)).absolutePath())).fileName();
}

core::Line placeholderLine(const ManifestLine& e)
{
    core::Line line;
    line.name = QString::fromStdString(e.lineId);
    line.id = line.name;
    line.azimuthDegrees = e.azimuthDegrees;
    line.acquisitionAzimuthDegrees = e.acquisitionAzimuthDegrees;
    return line;
}

// Reads the entries' lines on several threads (each blob is independent); the results keep
// the entries' order. Every entry is tried, so that all failing ones can be named: `errors[i]`
// is set for each line that could not be read. False when any failed.
// A line file of this build's format whose recorded size and checksum match reads as a line: the
// check holds only its bytes, not a decoded line on every thread. False with `ec` set when the
// file fails the check; false with `ec` clear when only decoding it can tell.
bool checkedByChecksum(const fs::path& folder, const ManifestLine& entry, QByteArray& buffer, std::error_code& ec)
{
    ec.clear();
    detail::BlobBytes bytes(&buffer);
    std::optional<std::uint32_t> crc;
    detail::ReadStage stage = detail::ReadStage::None;
    if (!detail::readCheckedBlob(folder, entry, bytes, crc, ec, stage))
        return false;
    std::uint32_t version = 0;
    if (bytes.size() >= kBlobVersionPrefixSize)
        std::memcpy(&version, bytes.data() + sizeof kBlobMagic, sizeof version);
    return crc && bytes.size() >= kBlobVersionPrefixSize
           && std::memcmp(bytes.data(), kBlobMagic, sizeof kBlobMagic) == 0 && version == kBlobFormatVersion;
}

// With `keep` false the lines are only checked (decoded where the checksum cannot tell), to find
// those that cannot be read.
bool readLines(const fs::path& folder, const std::vector<const ManifestLine*>& entries,
               std::vector<std::optional<core::Line>>& lines, std::vector<std::error_code>& errors,
               bool keep = true)
{
    const std::size_t n = entries.size();
    lines.clear();
    lines.resize(n);
    errors.assign(n, std::error_code());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        QByteArray buffer;
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= n)
                return;
            detail::ReadStage stage;
            std::error_code error;
            if (!keep && checkedByChecksum(folder, *entries[i], buffer, error))
                continue;
            if (error) {
                errors[i] = error;
                continue;
            }
            std::optional<core::Line> line = detail::readLine(folder, *entries[i], error, stage, &buffer);
            if (!line)
                errors[i] = error ? error : std::make_error_code(std::errc::io_error);
            else if (keep)
                lines[i] = std::move(line);
        }
    };
    const std::size_t threads =
        std::min<std::size_t>(n, std::size_t(std::max(1, QThread::idealThreadCount())));
    // The calling thread only waits: decoded on worker threads, the lines' memory comes from
    // the threads' own heaps, which take huge pages better than the main heap.
    std::vector<std::thread> pool = core::startThreads(threads, work);  // fewer threads then
    if (pool.empty())
        work();
    for (std::thread& t : pool)
        t.join();
    return std::none_of(errors.begin(), errors.end(), [](const std::error_code& e) { return bool(e); });
}

// Converts and serialises the lines to write on worker threads, a few lines ahead of the
// thread that writes them in order, so the CPU work overlaps the file writes.
class LinePreparer {
public:
    LinePreparer(const QList<core::Line>& lines, const std::vector<std::string>& keys,
                 const std::vector<int>& todo)
        : lines_(lines), keys_(keys), todo_(todo), slots_(todo.size()), passed_(todo.size(), 0)
    {
        // Threads are added only while the writer has to wait for lines (a slow disk needs one
        // or two); the blobs they hold are bounded by kBytesAhead. With no more than two
        // lines' bytes ahead, threads beyond four only sit on their lines' dictionaries.
        maxThreads_ = std::size_t(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
        addThread();
        addThread();
    }
    ~LinePreparer() { stop(); }
    LinePreparer(const LinePreparer&) = delete;
    LinePreparer& operator=(const LinePreparer&) = delete;

    // The k-th line to write; k increases by one per call. The blob counts against the bytes
    // ahead until it is given back with recycle().
    bool take(std::size_t k, QByteArray& blob, LineSummary& summary, std::error_code& ec)
    {
        if (threads_.empty()) {
            {
                std::lock_guard lock(mutex_);
                consumed_ = k;
            }
            prepare(k, slots_[k]);
        } else {
            std::unique_lock lock(mutex_);
            // A thread waiting for bytes means more threads would only wait too.
            if (!slots_[k].ready && k > 0 && waitingForBytes_ == 0) {
                lock.unlock();
                addThread();
                lock.lock();
            }
            cv_.wait(lock, [&] { return slots_[k].ready; });
        }
        Slot slot = std::move(slots_[k]);
        slots_[k] = Slot{};
        {
            std::lock_guard lock(mutex_);
            consumed_ = k + 1;
            taken_ = slot.reserved;  // a failed line holds none
        }
        cv_.notify_all();
        if (slot.ec) {
            ec = slot.ec;
            return false;
        }
        blob = std::move(slot.blob);
        summary = std::move(slot.summary);
        return true;
    }

    // Gives a written blob's buffer back for the next lines (fresh memory is costly), when the
    // bytes ahead leave room for it.
    void recycle(QByteArray&& blob)
    {
        QByteArray dropped;
        {
            std::lock_guard lock(mutex_);
            held_ -= std::min(held_, taken_);
            taken_ = 0;
            const std::size_t size = std::size_t(blob.capacity());
            if (size > 0 && spare_.size() < kMaxSpare && held_ + spareBytes_ + size <= kBytesAhead) {
                spareBytes_ += size;
                spare_.push_back(std::move(blob));
            } else {
                dropped = std::move(blob);
            }
        }
        cv_.notify_all();
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

private:
    struct Slot {
        bool ready = false;
        QByteArray blob;
        LineSummary summary;
        std::error_code ec;
        std::size_t reserved = 0;  // counted in held_
    };

    // Blob bytes made and not yet written, spare buffers included: two lines of the usual size,
    // many small ones. The next line the writer takes goes ahead whatever the count, so a
    // line larger than this only runs with less overlap.
    static constexpr std::size_t kBytesAhead = std::size_t(4) << 20;
    // More spare buffers than this only sit.
    static constexpr std::size_t kMaxSpare = 2;

    void addThread()
    {
        if (threads_.size() >= maxThreads_ || threads_.size() >= todo_.size())
            return;
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            return;  // take() prepares inline when there is no thread at all
        }
        {
            std::lock_guard lock(mutex_);
            window_ = threads_.size();
        }
        cv_.notify_all();
    }

    // Waits until line k's blob of `size` bytes fits the bytes ahead, then hands it a spare
    // buffer when there is one. Lines take their bytes in order: a later line going first left
    // the writer's next line to go over the bytes ahead by a whole line (+1.7 MB of heap).
    void reserve(std::size_t k, std::size_t size, Slot& slot)
    {
        QByteArray dropped;
        std::unique_lock lock(mutex_);
        const auto fits = [&] {
            return stopping_ || k <= consumed_ || (k == reserveTurn_ && held_ + size <= kBytesAhead);
        };
        if (!fits()) {
            ++waitingForBytes_;
            cv_.wait(lock, fits);
            --waitingForBytes_;
        }
        pass(k);
        // A spare far larger than the line would hold more than the line counts for.
        if (!spare_.empty() && std::size_t(spare_.back().capacity()) <= 2 * size) {
            slot.blob = std::move(spare_.back());
            spare_.pop_back();
            spareBytes_ -= std::min(spareBytes_, std::size_t(slot.blob.capacity()));
        }
        slot.reserved = std::max(size, std::size_t(slot.blob.capacity()));
        held_ += slot.reserved;
        // Spares give way to lines.
        if (!spare_.empty() && held_ + spareBytes_ > kBytesAhead) {
            dropped = std::move(spare_.back());
            spare_.pop_back();
            spareBytes_ -= std::min(spareBytes_, std::size_t(dropped.capacity()));
        }
        lock.unlock();
        cv_.notify_all();
    }

    // Line k is past taking its bytes (or failed before it): the next line's turn. Under the lock.
    void pass(std::size_t k)
    {
        passed_[k] = 1;
        while (reserveTurn_ < passed_.size() && passed_[reserveTurn_])
            ++reserveTurn_;
    }

    void release(std::size_t size)
    {
        {
            std::lock_guard lock(mutex_);
            held_ -= std::min(held_, size);
        }
        cv_.notify_all();
    }

    void prepare(std::size_t k, Slot& slot)
    {
        const int i = todo_[k];
        try {
            serializeLine(lines_[i], keys_[std::size_t(i)], slot.blob, slot.ec, &slot.summary,
                          [&](std::size_t size) { reserve(k, size, slot); });
        } catch (const std::bad_alloc&) {
            slot.blob.clear();
            slot.ec = std::make_error_code(std::errc::not_enough_memory);
        } catch (const std::exception&) {
            slot.blob.clear();
            slot.ec = std::make_error_code(std::errc::value_too_large);
        }
        if (slot.ec) {
            release(slot.reserved);
            slot.reserved = 0;
            slot.blob = QByteArray();
        }
        {
            std::lock_guard lock(mutex_);
            pass(k);
        }
        cv_.notify_all();
        slot.ready = true;
    }

    void run()
    {
        for (;;) {
            std::size_t k = 0;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] {
                    return stopping_ || next_ >= todo_.size() || next_ < consumed_ + window_;
                });
                if (stopping_ || next_ >= todo_.size())
                    return;
                k = next_++;
            }
            Slot slot;
            prepare(k, slot);
            {
                std::lock_guard lock(mutex_);
                slots_[k] = std::move(slot);
            }
            cv_.notify_all();
        }
    }

    const QList<core::Line>& lines_;
    const std::vector<std::string>& keys_;
    const std::vector<int>& todo_;
    std::vector<Slot> slots_;
    std::vector<char> passed_;     // lines past taking their bytes
    std::size_t reserveTurn_ = 0;  // the first line not past it
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t next_ = 0;
    std::size_t consumed_ = 0;  // lines taken by the writer
    std::size_t window_ = 0;
    std::size_t maxThreads_ = 1;
    std::size_t held_ = 0;        // bytes of blobs being made, waiting or being written
    std::size_t taken_ = 0;       // the writer's blob's share of held_
    std::size_t spareBytes_ = 0;  // capacity of the spare buffers
    std::size_t waitingForBytes_ = 0;
    bool stopping_ = false;
    std::vector<QByteArray> spare_;
    std::vector<std::thread> threads_;
};

}  // namespace

std::string datasetLineKey(const core::Line& line, int index)
{
    QString key = line.id.trimmed();
    if (key.isEmpty())
        key = line.name.trimmed();
    if (key.isEmpty())
        key = QStringLiteral("line_%1").arg(index + 1);
    return key.toStdString();
}

namespace {

// The manifest header of a dataset write: the metadata, with the dataset's hash and time as
// fallbacks.
void applyWriteMetadata(Manifest& manifest, const core::ProjectDataset& dataset, const ArchiveMetadata& metadata)
{
    manifest.projectLabel = metadata.projectLabel;
    manifest.coordinateReference = metadata.coordinateReference;
    manifest.mappingHash =
        metadata.mappingHash.empty() ? dataset.mappingHash.toStdString() : metadata.mappingHash;
    if (metadata.importedAt)
        manifest.importedAt = metadata.importedAt;
    else
        manifest.importedAt = dataset.timestamp.isValid() ? timeFromDateTime(dataset.timestamp)
                                                          : ArchiveTime(ArchiveTicks(0));
}

// An unloaded line's entry whose blob is still there; its blob is the only copy of its stations.
const ManifestLine* keptEntry(const core::Line& line, const Manifest& manifest, const std::string& key,
                              const fs::path& folder)
{
    if (!line.stations.isEmpty())
        return nullptr;
    const ManifestLine* entry = findLine(manifest, key);
    const bool keep = entry && !entry->blobFilename.empty() && isBareBlobFilename(entry->blobFilename)
                      && isRegularFile(folder / entry->blobFilename);
    return keep ? entry : nullptr;
}

std::mutex& lineWriteFailureMutex()
{
    static std::mutex mutex;
    return mutex;
}

LineWriteFailure& lineWriteFailureSlot()
{
    static LineWriteFailure failure;
    return failure;
}

LineWriteFailure currentLineWriteFailure()
{
    const std::lock_guard lock(lineWriteFailureMutex());
    return lineWriteFailureSlot();
}

// Takes the folder's lock, reads the index being replaced into `previous` and gives the new
// index its header.
bool beginReplacement(ArchiveReplacement& replacement, Manifest& header, Manifest& previous,
                      const core::ProjectDataset& dataset, const ArchiveMetadata& metadata, std::error_code& ec)
{
    if (!replacement.begin(ec))
        return false;
    detail::ManifestFailure failure;
    previous = detail::loadManifest(replacement.folder() / kManifestFileName, ec, failure, nullptr);
    // An existing index that cannot be read (or comes from a newer build) is left alone.
    if (failure != detail::ManifestFailure::None && failure != detail::ManifestFailure::Missing)
        return false;
    header = previous;
    header.lines.clear();
    applyWriteMetadata(header, dataset, metadata);
    replacement.manifest() = header;
    return true;
}

// Swaps the new index in, unless the caller cancels at this last moment.
bool finishReplacement(ArchiveReplacement& replacement, const std::function<bool()>& cancelled, std::error_code& ec)
{
    if (cancelled && cancelled()) {
        replacement.abandon();
        ec = std::make_error_code(std::errc::operation_canceled);
        return false;
    }
    if (!replacement.commit(ec))
        return false;
    ec.clear();
    return true;
}

bool replaceDatasetArchive(const core::ProjectDataset& dataset, const fs::path& folder,
                           const ArchiveMetadata& metadata, const std::vector<std::string>& keys,
                           std::error_code& ec, const std::function<void(int, int)>& progress,
                           const std::function<bool()>& cancelled)
{
    const int n = int(dataset.lines.size());
    Manifest header;
    ArchiveReplacement replacement(folder, header);
    Manifest previous;
    if (!beginReplacement(replacement, header, previous, dataset, metadata, ec))
        return false;

    std::vector<int> todo;
    std::vector<const ManifestLine*> kept(std::size_t(n), nullptr);
    for (int i = 0; i < n; ++i) {
        kept[std::size_t(i)] = keptEntry(dataset.lines[i], previous, keys[std::size_t(i)], folder);
        if (!kept[std::size_t(i)])
            todo.push_back(i);
    }
    LinePreparer preparer(dataset.lines, keys, todo);
    std::size_t nextTodo = 0;
    const LineWriteFailure injectedFailure = currentLineWriteFailure();
    if (progress)
        progress(0, n);
    for (int i = 0; i < n; ++i) {
        if (cancelled && cancelled()) {
            preparer.stop();
            replacement.abandon();
            ec = std::make_error_code(std::errc::operation_canceled);
            return false;
        }
        if (injectedFailure) {
            if (const std::error_code injected = injectedFailure(i)) {
                preparer.stop();
                replacement.abandon();
                ec = injected;
                return false;
            }
        }
        if (const ManifestLine* entry = kept[std::size_t(i)]) {
            replacement.keepEntry(*entry);
        } else {
            QByteArray blob;
            LineSummary summary;
            const bool ok = preparer.take(nextTodo++, blob, summary, ec) && replacement.writeSerialized(blob, summary, ec);
            preparer.recycle(std::move(blob));
            if (!ok) {
                preparer.stop();
                replacement.abandon();
                return false;
            }
        }
        if (progress)
            progress(i + 1, n);
    }
    return finishReplacement(replacement, cancelled, ec);
}

// Changes and serialises lines on worker threads, a few ahead of the writer, and writes them in
// order.
class ChangedLineWriter {
public:
    ChangedLineWriter(const LineSequence& lines, const LineChange& change, const fs::path& folder,
                      const Manifest& previous, ArchiveReplacement& replacement, std::set<std::string>& keys,
                      const std::function<void(int, int)>& progress, int total, std::error_code& ec)
        : lines_(lines), change_(change), folder_(folder), previous_(previous), replacement_(replacement),
          keys_(keys), progress_(progress), total_(total), ec_(ec), threads_(threadCount(lines)),
          window_(threads_ * 2)
    {
    }
    // Joined however the writing ends, an exception included.
    ~ChangedLineWriter() { stopPool(); }
    ChangedLineWriter(const ChangedLineWriter&) = delete;
    ChangedLineWriter& operator=(const ChangedLineWriter&) = delete;

    // False when no worker could be started.
    bool start()
    {
        pool_ = core::startThreads(threads_, [this] { work(); });
        return !pool_.empty();
    }

    // Writes every line of the sequence; false on a failure, a cancel or a line left unwritten.
    bool writeLines(const std::function<bool()>& cancelled, const LineWriteFailure& injectedFailure)
    {
        QString readError;
        const bool visited = lines_.visit({}, [&](int i, std::shared_ptr<const core::Line> read) {
            return queueLine(i, std::move(read), cancelled, injectedFailure);
        }, &readError);
        while (visited && !failed_) {
            const int step = writeFirst(true);
            if (step < 0)
                failed_ = true;
            if (step <= 0)
                break;
        }
        stopPool();
        return visited && !failed_ && jobs_.empty();
    }

    int written() const { return written_; }

private:
    struct Job {
        int index = 0;
        qsizetype stations = 0;
        std::shared_ptr<const core::Line> read;
        bool done = false;
        const ManifestLine* kept = nullptr;
        std::string key;
        QByteArray blob;
        LineSummary summary;
        std::error_code ec;
    };

    // At most two lines a thread, and about eight usual lines' stations, waiting or being
    // made. Each thread's heap keeps about a line's memory after making it: large lines get
    // fewer threads.
    static constexpr qsizetype kStationsAhead = 16000;

    static std::size_t threadCount(const LineSequence& lines)
    {
        const int n = lines.lineCount();
        qint64 allStations = 0;
        for (int i = 0; i < n; ++i)
            allStations += lines.stationCount(i);
        const qint64 averageStations = std::max<qint64>(1, n > 0 ? allStations / n : 1);
        return std::size_t(std::clamp<qint64>(
            std::min<qint64>(QThread::idealThreadCount() - 1, kStationsAhead / averageStations), 1, 8));
    }

    void work()
    {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || started_ < queued_; });
                if (stopping_)
                    return;
                job = &jobs_[started_++ - writtenJobs_];
                if (!spareBlobs_.empty()) {
                    job->blob = std::move(spareBlobs_.back());
                    spareBlobs_.pop_back();
                }
            }
            // The line read goes only after its changed copy: the parts they share are then
            // freed where the sequence frees the line (see LineSequence).
            const std::shared_ptr<const core::Line> read = std::move(job->read);
            core::Line line = *read;
            std::error_code ec;
            try {
                if (!change_(job->index, line)) {
                    ec = std::make_error_code(std::errc::operation_canceled);
                } else {
                    job->key = datasetLineKey(line, job->index);
                    job->kept = keptEntry(line, previous_, job->key, folder_);
                    if (!job->kept)
                        serializeLine(line, job->key, job->blob, ec, &job->summary);
                }
            } catch (const std::bad_alloc&) {
                ec = std::make_error_code(std::errc::not_enough_memory);
            } catch (const std::exception&) {
                ec = std::make_error_code(std::errc::value_too_large);
            }
            {
                std::lock_guard lock(mutex_);
                job->ec = ec;
                job->done = true;
            }
            changed_.notify_all();
        }
    }

    void stopPool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : pool_)
            t.join();
        pool_.clear();
    }

    // Writes the first job once it is done; with `wait`, waits for it.
    int writeFirst(bool wait)  // 1 written, 0 not ready, -1 failed
    {
        Job* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            if (jobs_.empty())
                return 0;
            if (wait)
                changed_.wait(lock, [&] { return jobs_.front().done; });
            if (!jobs_.front().done)
                return 0;
            job = &jobs_.front();
        }
        if (job->ec) {
            ec_ = job->ec;
            return -1;
        }
        if (!keys_.insert(job->key).second) {
            ec_ = std::make_error_code(std::errc::invalid_argument);
            return -1;
        }
        if (job->kept)
            replacement_.keepEntry(*job->kept);
        else if (!replacement_.writeSerialized(job->blob, job->summary, ec_))
            return -1;
        {
            std::lock_guard lock(mutex_);
            stationsAhead_ -= jobs_.front().stations;
            if (spareBlobs_.size() < window_ && jobs_.front().blob.capacity() > 0)
                spareBlobs_.push_back(std::move(jobs_.front().blob));
            jobs_.pop_front();
            ++writtenJobs_;
        }
        changed_.notify_all();
        ++written_;
        if (progress_)
            progress_(written_, total_);
        return 1;
    }

    // Hands a read line to the workers once there is room, writing the lines ahead of it.
    bool queueLine(int i, std::shared_ptr<const core::Line> read, const std::function<bool()>& cancelled,
                   const LineWriteFailure& injectedFailure)
    {
        if (cancelled && cancelled()) {
            ec_ = std::make_error_code(std::errc::operation_canceled);
            return false;
        }
        if (injectedFailure) {
            if (const std::error_code injected = injectedFailure(i)) {
                ec_ = injected;
                return false;
            }
        }
        for (;;) {
            const int step = writeFirst(false);
            if (step < 0) {
                failed_ = true;
                return false;
            }
            bool room = false;
            {
                std::lock_guard lock(mutex_);
                room = jobs_.empty() || (jobs_.size() < window_ && stationsAhead_ + read->stations.size() <= kStationsAhead);
            }
            if (room)
                break;
            if (writeFirst(true) < 0) {
                failed_ = true;
                return false;
            }
        }
        {
            std::lock_guard lock(mutex_);
            Job& job = jobs_.emplace_back();
            job.index = i;
            job.stations = read->stations.size();
            stationsAhead_ += job.stations;
            job.read = std::move(read);
            ++queued_;
        }
        changed_.notify_all();
        return true;
    }

    const LineSequence& lines_;
    const LineChange& change_;
    const fs::path& folder_;
    const Manifest& previous_;
    ArchiveReplacement& replacement_;
    std::set<std::string>& keys_;
    const std::function<void(int, int)>& progress_;
    const int total_;
    std::error_code& ec_;
    const std::size_t threads_;
    const std::size_t window_;
    qsizetype stationsAhead_ = 0;
    std::deque<Job> jobs_;        // in line order, the first not yet written
    std::size_t queued_ = 0;      // jobs given to the workers, counted from the start
    std::size_t started_ = 0;     // jobs taken by a worker
    std::size_t writtenJobs_ = 0;
    // Written blobs' buffers, for the next lines: a buffer per line would leave every worker's
    // heap holding the largest it ever made.
    std::vector<QByteArray> spareBlobs_;
    bool stopping_ = false;
    bool failed_ = false;
    int written_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> pool_;
};

// Keeps the listed lines that are not in the sequence, where their blobs are still there.
void keepListedLines(const std::vector<std::string>& keptLineIds, const Manifest& previous, const fs::path& folder,
                     ArchiveReplacement& replacement, std::set<std::string>& keys, int written, int total,
                     const std::function<void(int, int)>& progress)
{
    for (const std::string& id : keptLineIds) {
        const ManifestLine* entry = findLine(previous, id);
        const bool present = entry && !entry->blobFilename.empty() && isBareBlobFilename(entry->blobFilename)
                             && isRegularFile(folder / entry->blobFilename);
        if (present && keys.insert(id).second)
            replacement.keepEntry(*entry);
        ++written;
        if (progress)
            progress(written, total);
    }
}

}  // namespace

bool replaceArchiveFromLines(const LineSequence& lines, const LineChange& change,
                             const std::vector<std::string>& keptLineIds, const core::ProjectDataset& headerOf,
                             const fs::path& folder, const ArchiveMetadata& metadata, std::error_code& ec,
                             const std::function<void(int, int)>& progress, const std::function<bool()>& cancelled)
{
    return guardArchiveCall(ec, [&]() -> bool {
        const int n = lines.lineCount();
        const int total = n + int(keptLineIds.size());
        Manifest header;
        ArchiveReplacement replacement(folder, header);
        Manifest previous;
        if (!beginReplacement(replacement, header, previous, headerOf, metadata, ec))
            return false;

        std::set<std::string> keys;
        const LineWriteFailure injectedFailure = currentLineWriteFailure();
        if (progress)
            progress(0, total);
        ChangedLineWriter writer(lines, change, folder, previous, replacement, keys, progress, total, ec);
        if (!writer.start()) {
            replacement.abandon();
            ec = std::make_error_code(std::errc::resource_unavailable_try_again);
            return false;
        }
        if (!writer.writeLines(cancelled, injectedFailure)) {
            replacement.abandon();
            if (!ec)
                ec = std::make_error_code(std::errc::io_error);
            return false;
        }
        keepListedLines(keptLineIds, previous, folder, replacement, keys, writer.written(), total, progress);
        return finishReplacement(replacement, cancelled, ec);
    });
}

void setLineWriteFailureForTests(LineWriteFailure failure)
{
    const std::lock_guard lock(lineWriteFailureMutex());
    lineWriteFailureSlot() = std::move(failure);
}

bool writeDatasetArchive(const core::ProjectDataset& dataset, const fs::path& folder,
                         const ArchiveMetadata& metadata, std::error_code& ec,
                         const std::function<void(int, int)>& progress, const DatasetWriteOptions& options)
{
    return guardArchiveCall(ec, [&]() -> bool {
        const int n = int(dataset.lines.size());
        std::vector<std::string> keys;
        keys.reserve(std::size_t(n));
        std::unordered_set<std::string> keySet;
        for (int i = 0; i < n; ++i) {
            keys.push_back(datasetLineKey(dataset.lines[i], i));
            // Two lines on one key would silently overwrite each other's blob.
            if (!keySet.insert(keys.back()).second) {
                ec = std::make_error_code(std::errc::invalid_argument);
                return false;
            }
        }
        if (options.replace)
            return replaceDatasetArchive(dataset, folder, metadata, keys, ec, progress, options.cancelled);

        ArchiveWriter writer(folder);
        if (!writer.lock(ec))
            return false;
        detail::ManifestFailure failure;
        Manifest manifest = detail::loadManifest(folder / kManifestFileName, ec, failure, nullptr);
        // An existing index that cannot be read (or comes from a newer build) is left alone.
        if (failure != detail::ManifestFailure::None && failure != detail::ManifestFailure::Missing)
            return false;
        applyWriteMetadata(manifest, dataset, metadata);
        writer.setManifest(std::move(manifest));
        // The whole index is rewritten on every save, so saving after each of thousands of
        // lines would cost far more than the lines. It is saved at least every
        // kSaveEveryLines lines or kSaveEveryMs, at the end, and on failure; a crash in
        // between leaves stale entries that the fast index rebuild repairs.
        writer.saveManifestAfterEachLine = false;
        if (!writer.saveManifest(ec))
            return false;
        QElapsedTimer sinceSave;
        sinceSave.start();
        int unsavedLines = 0;

        std::vector<int> todo;
        for (int i = 0; i < n; ++i) {
            if (!keptEntry(dataset.lines[i], writer.manifest(), keys[std::size_t(i)], folder))
                todo.push_back(i);
        }

        LinePreparer preparer(dataset.lines, keys, todo);
        std::size_t nextTodo = 0;
        if (progress)
            progress(0, n);
        for (int i = 0; i < n; ++i) {
            if (nextTodo < todo.size() && todo[nextTodo] == i) {
                QByteArray blob;
                LineSummary summary;
                const bool ok = preparer.take(nextTodo++, blob, summary, ec)
                                && detail::writeSerializedLine(writer, blob, summary, ec);
                preparer.recycle(std::move(blob));
                if (!ok) {
                    preparer.stop();
                    if (writer.hasUnsavedEntries()) {
                        std::error_code saveError;
                        writer.saveManifest(saveError);
                    }
                    return false;
                }
                ++unsavedLines;
                if (unsavedLines >= kSaveEveryLines || sinceSave.elapsed() >= kSaveEveryMs) {
                    if (!writer.saveManifest(ec))
                        return false;
                    unsavedLines = 0;
                    sinceSave.restart();
                }
            }
            if (progress)
                progress(i + 1, n);
        }

        auto& lines = writer.manifest().lines;
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [&keySet](const ManifestLine& e) { return !keySet.count(e.lineId); }),
                    lines.end());
        if (!writer.saveManifest(ec))
            return false;
        ec.clear();
        return true;
    });
}

bool writeDatasetArchive(const core::ProjectDataset& dataset, const fs::path& folder,
                         const ArchiveMetadata& metadata, std::error_code* ec,
                         const std::function<void(int, int)>& progress, const DatasetWriteOptions& options)
{
    std::error_code local;
    const bool ok = writeDatasetArchive(dataset, folder, metadata, local, progress, options);
    if (ec)
        *ec = local;
    return ok;
}

bool readProjectDataset(const ArchiveReader& reader, core::ProjectDataset& out,
                        std::error_code& ec, const ArchiveLoadOptions& options,
                        std::vector<UnreadableLine>* unreadable)
{
    try {
        const Manifest& m = reader.manifest();
        std::unordered_set<std::string_view> wanted;
        if (options.lineIds)
            wanted.insert(options.lineIds->begin(), options.lineIds->end());
        std::vector<const ManifestLine*> entries;
        for (const ManifestLine& e : m.lines)
            if (!options.lineIds || wanted.count(e.lineId))
                entries.push_back(&e);
        std::vector<std::optional<core::Line>> lines;
        std::vector<std::error_code> errors;
        const bool checked = options.readLineData || options.checkLineFiles;
        if (checked && !readLines(reader.folder(), entries, lines, errors, options.readLineData)) {
            std::error_code first;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (!errors[i])
                    continue;
                if (!first)
                    first = errors[i];
                if (unreadable)
                    unreadable->push_back({entries[i]->lineId, entries[i]->blobFilename, errors[i]});
            }
            if (!options.skipUnreadableLines) {
                ec = first;
                out.lines.clear();
                out.cdiFiles.clear();
                return false;
            }
        }
        out.lines.reserve(out.lines.size() + qsizetype(entries.size()));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (checked && !errors.empty() && errors[i])
                continue;  // unreadable and skipped: listed above
            out.lines.append(options.readLineData ? std::move(*lines[i]) : placeholderLine(*entries[i]));
            out.cdiFiles.append(QString::fromStdString(entries[i]->lineId));
        }
        if (m.importedAt) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                m.importedAt->time_since_epoch());
            out.timestamp = QDateTime::fromMSecsSinceEpoch(ms.count());
        }
        ec.clear();
        return true;
    } catch (const std::bad_alloc&) {
        out.lines.clear();
        out.cdiFiles.clear();
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

bool openArchiveDataset(const fs::path& folder, core::ProjectDataset& out, Manifest& manifest,
                        std::error_code& ec, const ArchiveLoadOptions& options,
                        ArchiveOpenReport* report)
{
    return guardArchiveCall(ec, [&]() -> bool {
        ArchiveOpenReport localReport;
        ArchiveOpenReport& rep = report ? *report : localReport;
        rep = ArchiveOpenReport{};
        std::error_code statError;
        if (!fs::is_directory(folder, statError)) {
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
            return false;
        }
        detail::ManifestFailure failure;
        Manifest m = detail::loadManifest(folder / kManifestFileName, ec, failure, &rep.warnings);
        if (failure == detail::ManifestFailure::Newer)
            return false;  // never rebuilt over: that would downgrade a newer project
        if (failure != detail::ManifestFailure::None) {
            std::vector<std::string> blobs;
            std::error_code listError;
            detail::listBlobFiles(folder, blobs, listError);
            if (failure != detail::ManifestFailure::Missing && blobs.empty())
                return false;
            if (!detail::rebuildManifestFromBlobs(folder, m, ec, nullptr, false, &rep.warnings, true,
                                                  &rep.unreadableLines))
                return false;
            rep.manifestMissing = true;
            rep.manifestRebuilt = true;
        } else {
            auto& lines = m.lines;
            auto kept = lines.begin();
            for (auto it = lines.begin(); it != lines.end(); ++it) {
                const bool present = !it->blobFilename.empty() && isBareBlobFilename(it->blobFilename)
                                     && isRegularFile(folder / it->blobFilename);
                if (!present) {
                    rep.missingManifestEntries.push_back(it->lineId);
                    rep.missingBlobFilenames.push_back(it->blobFilename);
                } else if (kept != it)
                    *kept++ = std::move(*it);
                else
                    ++kept;
            }
            lines.erase(kept, lines.end());
        }
        ArchiveReader reader(folder, std::move(m));
        core::ProjectDataset dataset;
        if (!readProjectDataset(reader, dataset, ec, options, &rep.unreadableLines)) {
            out.lines.clear();
            return false;
        }
        out = std::move(dataset);
        manifest = reader.manifest();
        ec.clear();
        return true;
    });
}

bool openArchiveDataset(const fs::path& folder, core::ProjectDataset& out, Manifest& manifest,
                        QStringList& warnings, std::error_code& ec,
                        const ArchiveLoadOptions& options)
{
    ArchiveOpenReport report;
    const bool ok = openArchiveDataset(folder, out, manifest, ec, options, &report);
    warnings = report.warnings;
    return ok;
}

bool openArchiveDataset(const fs::path& folder, core::ProjectDataset& out, Manifest& manifest,
                        ArchiveOpenReport& report, std::error_code& ec)
{
    return openArchiveDataset(folder, out, manifest, ec, ArchiveLoadOptions{}, &report);
}

bool loadArchiveDataset(const fs::path& folder, core::ProjectDataset& out, Manifest& manifest,
                        std::error_code& ec, const ArchiveLoadOptions& options)
{
    Manifest m = loadManifest(folder / kManifestFileName, ec);
    if (ec)
        return false;
    ArchiveLoadOptions all = options;
    all.readLineData = true;
    ArchiveReader reader(folder, std::move(m));
    core::ProjectDataset dataset;
    if (!readProjectDataset(reader, dataset, ec, all)) {
        out.lines.clear();
        return false;
    }
    out = std::move(dataset);
    manifest = reader.manifest();
    return true;
}

std::optional<core::Line> readArchiveLine(const fs::path& folder, const Manifest& manifest,
                                          std::string_view lineId, std::error_code& ec)
{
    const ManifestLine* entry = findLine(manifest, lineId);
    if (!entry) {
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
        return std::nullopt;
    }
    detail::ReadStage stage;
    std::optional<core::Line> line = detail::readLine(folder, *entry, ec, stage);
    if (!line && !ec)
        ec = std::make_error_code(std::errc::io_error);
    return line;
}

qirdata::LineLoadResult loadLine(const QString& folder, std::shared_ptr<const Manifest> manifest,
                                 const QString& lineId)
{
    perf::logEvent(QStringLiteral("archive.loadLine.start"), lineId);
    auto fail = [&lineId](const QString& message) {
        perf::logEvent(QStringLiteral("archive.loadLine.error"),
                       QStringLiteral("%1 reason=%2").arg(lineId, message));
        return qirdata::LineLoadResult::failure(message);
    };
    const QString failed = QStringLiteral("Failed to load archive line %1").arg(lineId);
    const QString corrupted =
        QStringLiteral("Archive line %1 appears to be corrupted or incompatible with this build.")
            .arg(lineId);
    try {
        const ManifestLine* entry = manifest ? findLine(*manifest, lineId.toStdString()) : nullptr;
        if (!entry || entry->blobFilename.empty())
            return fail(failed);
        if (!isBareBlobFilename(entry->blobFilename))
            return fail(corrupted);
        const fs::path dir = core::toFsPath(folder);
        const fs::path file = dir / entry->blobFilename;

        std::uint32_t version = 0;
        std::error_code versionError;
        if (readLineBlobVersion(file, version, versionError) && version > supportedBlobVersion())
            return fail(QStringLiteral("Archive line %1 uses blob format version %2, but this build "
                                       "supports up to version %3. Open this project with a newer "
                                       "Tessaron build.")
                            .arg(lineId)
                            .arg(version)
                            .arg(supportedBlobVersion()));
        const QFileInfo info(core::fromFsPath(file));
        if (!info.isFile())
            return fail(failed);
        if (entry->blobSize != 0 && std::uint64_t(info.size()) != entry->blobSize)
            return fail(QStringLiteral("Archive line %1 has a blob size mismatch (manifest %2 bytes, "
                                       "file %3 bytes).")
                            .arg(lineId)
                            .arg(entry->blobSize)
                            .arg(info.size()));

        std::error_code ec;
        detail::ReadStage stage = detail::ReadStage::None;
        std::optional<core::Line> line = detail::readLine(dir, *entry, ec, stage);
        if (!line) {
            switch (stage) {
            case detail::ReadStage::Size:
            case detail::ReadStage::Checksum:
            case detail::ReadStage::Parse:
                return fail(ec == std::errc::not_enough_memory ? failed : corrupted);
            default:
                return fail(failed);
            }
        }
        perf::logEvent(QStringLiteral("archive.loadLine.finish"),
                       QStringLiteral("%1 stations=%2").arg(lineId).arg(line->stations.size()));
        return qirdata::LineLoadResult::success(std::move(*line));
    } catch (const std::bad_alloc&) {
        return fail(failed);
    } catch (const fs::filesystem_error&) {
        return fail(failed);
    }
}

namespace detail {

namespace {

// The rebuilt index's header: the caller's, else the old index's, named after the folder at least.
Manifest rebuiltHeader(const fs::path& folder, const Manifest& old, bool haveOld, const ArchiveMetadata* header)
{
    Manifest m;
    m.formatVersion = kManifestFormatVersion;
    if (header) {
        m.projectLabel = header->projectLabel;
        m.coordinateReference = header->coordinateReference;
        m.mappingHash = header->mappingHash;
        m.importedAt = header->importedAt;
    } else if (haveOld) {
        m.projectLabel = old.projectLabel;
        m.coordinateReference = old.coordinateReference;
        m.mappingHash = old.mappingHash;
        m.importedAt = old.importedAt;
    }
    if (haveOld)
        m.extra = old.extra;
    if (m.projectLabel.empty())
        m.projectLabel = folderName(folder).toStdString();
    return m;
}

// The folder's line files, without those of a replacement that died half-way: they were never
// part of the project.
bool projectBlobFiles(const fs::path& folder, std::vector<std::string>& names, std::error_code& ec)
{
    if (!listBlobFiles(folder, names, ec)) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    const std::set<std::string> leftovers = interruptedReplacementLeftovers(folder);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&leftovers](const std::string& n) { return leftovers.count(n) > 0; }),
                names.end());
    return true;
}

// Keeps what only the old index knew about a line; an unchanged blob keeps its whole entry.
void carryOverOldEntry(ManifestLine& e, const ManifestLine& previous, const std::string& name, bool full)
{
    if (!full && previous.blobChecksum != 0 && previous.blobSize == e.blobSize
        && previous.blobChecksum == e.blobChecksum) {
        e = previous;
        e.blobFilename = name;
    }
    if (previous.acquisitionAzimuthDegrees) {
        e.acquisitionAzimuthDegrees = previous.acquisitionAzimuthDegrees;
        e.azimuthDegrees = *previous.acquisitionAzimuthDegrees;
    }
    if (previous.stationDefinition)
        e.stationDefinition = previous.stationDefinition;
    e.extra = previous.extra;
}

// Builds an index's line entries from the line files themselves.
class BlobIndexRebuild {
public:
    enum class Read { Entry, Skipped, Failed };

    BlobIndexRebuild(const fs::path& folder, bool full, QStringList* warnings, bool skipUnreadable,
                     std::vector<UnreadableLine>* unreadable, std::error_code& ec)
        : folder_(folder), full_(full), warnings_(warnings), skipUnreadable_(skipUnreadable),
          unreadable_(unreadable), ec_(ec)
    {
    }

    void warn(const QString& text) const
    {
        qWarning().noquote() << text;
        if (warnings_)
            warnings_->append(text);
    }

    // The entry of one line file, from its whole contents or only its summary.
    Read readEntry(const std::string& name, const QString& qpath, ManifestLine& e)
    {
        e.blobFilename = name;
        LineSummary summary;
        std::error_code blobError;
        bool ok = false;
        if (full_) {
            BlobBytes bytes;
            ReadStage stage;
            LinePayload payload;
            std::uint32_t crc = 0;
            ok = bytes.read(qpath, blobError, stage)
                 && parseLineBlob(bytes.data(), bytes.size(), payload, blobError, &crc);
            if (!ok)
                return skipBlob(name, qpath, blobError) ? Read::Skipped : Read::Failed;
            summary = summarizeLinePayload(payload);
            e.blobSize = bytes.size();
            e.blobChecksum = crc;
        } else {
            QFile file(qpath);
            std::uint32_t trailerCrc = 0;
            if (!file.open(QIODevice::ReadOnly)) {
                blobError = readFailure(qpath);
            } else {
                ok = readLineSummary(file, summary, trailerCrc, blobError);
                e.blobSize = std::uint64_t(file.size());
                e.blobChecksum = trailerCrc;
            }
            if (!ok) {
                std::uint32_t version = 0;
                std::error_code versionError;
                if (readLineBlobVersion(folder_ / name, version, versionError)
                    && version > supportedBlobVersion()) {
                    // A blob from a newer build: the whole archive is for that build.
                    ec_ = ArchiveErrc::NewerVersion;
                    return Read::Failed;
                }
                return skipBlob(name, qpath, blobError) ? Read::Skipped : Read::Failed;
            }
        }
        applyLineSummary(summary, e);
        e.lineId = summary.lineId;
        e.lastModified = timeFromDateTime(QFileInfo(qpath).lastModified());
        return Read::Entry;
    }

    // Adds a line's entry; of two files claiming one line, keeps the one the old index named,
    // else the first.
    void addEntry(Manifest& m, ManifestLine e, const ManifestLine* previous, const std::string& name)
    {
        const auto found = byId_.find(e.lineId);
        if (found != byId_.end()) {
            ManifestLine& kept = m.lines[found->second];
            const bool preferNew = previous && previous->blobFilename == name;
            warn(QStringLiteral("Line files %1 and %2 hold the same line %3; %4 is used.")
                     .arg(QString::fromStdString(kept.blobFilename), QString::fromStdString(name),
                          QString::fromStdString(e.lineId),
                          QString::fromStdString(preferNew ? name : kept.blobFilename)));
            if (preferNew)
                kept = std::move(e);
            return;
        }
        byId_.emplace(e.lineId, m.lines.size());
        m.lines.push_back(std::move(e));
    }

private:
    // A line file that cannot be read: false when that fails the rebuild. A caller that
    // collects them reports them itself, so they are not logged twice.
    bool skipBlob(const std::string& name, const QString& qpath, std::error_code error)
    {
        if (!error)
            error = std::make_error_code(std::errc::io_error);
        if (unreadable_)
            unreadable_->push_back({std::string(), name, error});
        if (!skipUnreadable_) {
            ec_ = error;
            return false;
        }
        const QString text = QStringLiteral("Line file %1 cannot be read (%2); skipped.")
                                 .arg(qpath, QString::fromStdString(error.message()));
        if (!unreadable_)
            warn(text);
        else if (warnings_)
            warnings_->append(text);
        return true;
    }

    const fs::path& folder_;
    const bool full_;
    QStringList* warnings_;
    const bool skipUnreadable_;
    std::vector<UnreadableLine>* unreadable_;
    std::error_code& ec_;
    std::unordered_map<std::string, std::size_t> byId_;
};

}  // namespace

bool rebuildManifestFromBlobs(const fs::path& folder, Manifest& out, std::error_code& ec,
                              const ArchiveMetadata* header, bool full, QStringList* warnings,
                              bool skipUnreadable, std::vector<UnreadableLine>* unreadable)
{
    return guardArchiveCall(ec, [&]() -> bool {
        std::error_code statError;
        if (!fs::is_directory(folder, statError)) {
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
            return false;
        }
        std::error_code oldError;
        ManifestFailure oldFailure;
        const Manifest old = loadManifest(folder / kManifestFileName, oldError, oldFailure, nullptr);
        const bool haveOld = oldFailure == ManifestFailure::None;
        Manifest m = rebuiltHeader(folder, old, haveOld, header);

        std::vector<std::string> names;
        if (!projectBlobFiles(folder, names, ec))
            return false;
        BlobIndexRebuild rebuild(folder, full, warnings, skipUnreadable, unreadable, ec);
        std::unordered_set<std::string> lowerNames;
        for (const std::string& name : names) {
            const QString qpath = core::fromFsPath(folder / name);
            if (!lowerNames.insert(asciiLower(name)).second) {
                rebuild.warn(
                    QStringLiteral("Line file %1 differs from another only in letter case; skipped.").arg(qpath));
                continue;
            }
            ManifestLine e;
            const BlobIndexRebuild::Read read = rebuild.readEntry(name, qpath, e);
            if (read == BlobIndexRebuild::Read::Failed)
                return false;
            if (read == BlobIndexRebuild::Read::Skipped)
                continue;
            const ManifestLine* previous = haveOld ? findLine(old, e.lineId) : nullptr;
            if (previous)
                carryOverOldEntry(e, *previous, name, full);
            rebuild.addEntry(m, std::move(e), previous, name);
        }
        out = std::move(m);
        ec.clear();
        return true;
    });
}

}  // namespace detail

bool rebuildManifestFromBlobs(const fs::path& folder, Manifest& out, std::error_code& ec,
                              const ArchiveMetadata* header, bool full, QString* failedFile)
{
    std::vector<UnreadableLine> unreadable;
    const bool skip = failedFile == nullptr && !full;
    const bool ok = detail::rebuildManifestFromBlobs(folder, out, ec, header, full, nullptr, skip,
                                                     failedFile ? &unreadable : nullptr);
    if (!ok && failedFile && !unreadable.empty())
        *failedFile = core::fromFsPath(folder / unreadable.front().blobFilename);
    return ok;
}

bool rebuildManifestFromBlobs(const fs::path& folder, Manifest& out, std::error_code& ec,
                              const ArchiveMetadata* header, bool full, std::vector<UnreadableLine>& unreadable,
                              QStringList* warnings)
{
    unreadable.clear();
    return detail::rebuildManifestFromBlobs(folder, out, ec, header, full, warnings, true, &unreadable);
}

}  // namespace core::archive
