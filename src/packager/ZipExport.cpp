// The portable ZIP: ready files staged in a private folder beside the ZIP, settings and dataset
// headers rewritten there, the ZIP built with GDAL's writer and published in one rename.
#include "packager/PackageOperations.h"
#include "gdalenv/GdalDataPaths.h"

#include "packager/DatasetDependencies.h"
#include "packager/FileCopy.h"

#include "core/Paths.h"
#include "core/ZipEntryTimes.h"
#include "digitising/ProjectStores.h"
#include "platform/PublishFiles.h"
#include "platform/SafeWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace ui::packager {

namespace {

const QString kZipCancelled = QStringLiteral("ZIP export cancelled. The project is unchanged.");

// A folder entry's name ends in '/', which is not an element.
bool escapes(const QString& relative)
{
    // A folder name such as grids/ is tested as grids; without the chop its trailing slash would
    // count against it.
    return !core::isSafeArchiveEntryName(relative.endsWith(u'/') ? relative.chopped(1) : relative);
}

// GDAL keeps its last error per thread, so this has to be called on the thread whose GDAL call
// failed, before another call replaces the message.
QString gdalMessage()
{
    return gdalMessageText(CPLGetLastErrorMsg());
}

// Closes the ZIP handle on every way out.
struct ZipHandle {
    void* handle = nullptr;
    // True only between opening and closing an entry. The destructor closes the entry before the
    // archive, so code that closes either one itself must first reset the matching field or it
    // would be closed twice.
    bool fileOpen = false;
    ~ZipHandle()
    {
        if (fileOpen)
            CPLCloseFileInZip(handle);
        if (handle)
            CPLCloseZip(handle);
    }
};

// One ZIP entry to write: a folder (no source) or a staged file.
struct ZipJob {
    // UTF-8 name as stored in the ZIP, with forward slashes; folder names end in one.
    QByteArray name;
    QString source;
    // Size of the staged file, which decides between memory and disk for its part and feeds the
    // ZIP64 estimate.
    qint64 size = 0;
    QString progressLabel;
};

// ZIP numbers are little-endian. The quint8 casts stop bytes of 0x80 and above from being
// sign-extended: 0x34 0x12 reads as 0x1234.
quint16 zipU16(const char* p)
{
    return quint16(quint8(p[0]) | quint8(p[1]) << 8);
}

quint32 zipU32(const char* p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 | quint32(quint8(p[3])) << 24;
}

// Overwrites bytes in place and does not grow the array, so at and the byte after it must already
// exist.
void putZipU16(QByteArray& bytes, qsizetype at, quint16 value)
{
    bytes[at] = char(value & 0xff);
    bytes[at + 1] = char(value >> 8);
}

void putZipU32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Writes one entry with GDAL's ZIP writer into its own one-entry ZIP at zipPath; "" or the
// reason it failed. `compressed` grows by the source bytes written.
QString writeOneEntryZip(const QString& zipPath, const ZipJob& job, const std::atomic<bool>& stop,
                         std::atomic<qint64>& compressed)
{
    ZipHandle zip;
    zip.handle = CPLCreateZip(zipPath.toUtf8().constData(), nullptr);
    if (!zip.handle)
        return QStringLiteral("Cannot create ZIP: %1").arg(gdalMessage());
    const QString name = QString::fromUtf8(job.name);
    if (CPLCreateFileInZip(zip.handle, job.name.constData(), nullptr) != CE_None)
        return job.source.isEmpty() ? QStringLiteral("Cannot add ZIP folder %1: %2").arg(name, gdalMessage())
                                    : QStringLiteral("Cannot add %1 to ZIP: %2").arg(name, gdalMessage());
    zip.fileOpen = true;
    // A folder job skips this block and leaves an entry without data.
    if (!job.source.isEmpty()) {
        QFile file(job.source);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("Cannot read staged file %1: %2").arg(job.source, file.errorString());
        std::vector<char> buffer(static_cast<size_t>(kCopyChunkBytes));
        for (;;) {
            // Checked once per chunk, so a cancelled export does not wait for a large file to be
            // compressed to its end.
            if (stop.load())
                return kZipCancelled;
            const qint64 read = file.read(buffer.data(), qint64(buffer.size()));
            if (read == 0)
                break;
            if (read < 0 || CPLWriteFileInZip(zip.handle, buffer.data(), int(read)) != CE_None)
                return QStringLiteral("Cannot write ZIP entry %1: %2").arg(name, gdalMessage());
            compressed += read;
        }
    }
    // Cleared before the close so that a failed close is not repeated by the destructor. The
    // exchange below does the same for the archive handle.
    zip.fileOpen = false;
    if (CPLCloseFileInZip(zip.handle) != CE_None)
        return QStringLiteral("Cannot finish ZIP entry: %1").arg(name);
    void* handle = std::exchange(zip.handle, nullptr);
    if (CPLCloseZip(handle) != CE_None)
        return QStringLiteral("Cannot finish ZIP: %1").arg(gdalMessage());
    return {};
}

// Appends the entry of a one-entry ZIP written by writeOneEntryZip to `out`: its local header
// and data as they are, its central directory record (pointing at the new place) to `central`.
QString appendOneEntryZip(const QString& zipPath, QFile& out, QByteArray& central)
{
    // Read through GDAL's VSI layer because the part may live under /vsimem, which QFile cannot
    // open.
    const QByteArray path = zipPath.toUtf8();
    VSIStatBufL stat;
    VSILFILE* in = VSIStatL(path.constData(), &stat) == 0 ? VSIFOpenL(path.constData(), "rb") : nullptr;
    if (!in)
        return QStringLiteral("Cannot read ZIP part %1").arg(zipPath);
    const auto close = qScopeGuard([in] { VSIFCloseL(in); });
    const qint64 size = qint64(stat.st_size);
    constexpr qint64 kEndRecord = 22;
    // The end record is 22 bytes and may be followed by a comment of up to 65535, so it must begin
    // within this tail of the file.
    const qint64 tail = std::min<qint64>(size, kEndRecord + 65535);
    QByteArray end(tail, Qt::Uninitialized);
    if (tail < kEndRecord || VSIFSeekL(in, vsi_l_offset(size - tail), SEEK_SET) != 0
        || VSIFReadL(end.data(), 1, size_t(tail), in) != size_t(tail))
        return QStringLiteral("Cannot read ZIP part %1").arg(zipPath);
    // Searches backwards from the last place a whole end record fits. With no comment the first
    // try matches.
    qsizetype at = tail - kEndRecord;
    while (at >= 0 && zipU32(end.constData() + at) != 0x06054b50u)
        --at;
    if (at < 0)
        return QStringLiteral("Cannot read ZIP part %1").arg(zipPath);
    const quint16 count = zipU16(end.constData() + at + 10);
    const quint32 centralSize = zipU32(end.constData() + at + 12);
    const quint32 centralOffset = zipU32(end.constData() + at + 16);
    QByteArray record(qsizetype(centralSize), Qt::Uninitialized);
    // Accepts only a part with one entry whose central directory lies within the file and whose
    // local header sits at offset 0. The size test comes before the record's fields are read,
    // since they reach up to byte 46. The offset must be 0 because the copy below takes everything
    // from the start of the part up to the central directory.
    if (count != 1 || centralOffset == 0xffffffffu || qint64(centralOffset) + centralSize > size
        || VSIFSeekL(in, centralOffset, SEEK_SET) != 0
        || VSIFReadL(record.data(), 1, centralSize, in) != centralSize || centralSize < 46
        || zipU32(record.constData()) != 0x02014b50u || zipU32(record.constData() + 42) != 0)
        return QStringLiteral("Cannot read ZIP part %1").arg(zipPath);
    // Field 42 holds the offset of the local header. It has to be taken before any of this entry
    // is written, while out.pos() is still the place where the entry will begin.
    putZipU32(record, 42, quint32(out.pos()));
    central += record;
    if (VSIFSeekL(in, 0, SEEK_SET) != 0)
        return QStringLiteral("Cannot read ZIP part %1").arg(zipPath);
    // No larger than the data to copy, so small entries do not each allocate a full chunk, and
    // never empty.
    std::vector<char> buffer(size_t(std::min<qint64>(kCopyChunkBytes, std::max<qint64>(centralOffset, 1))));
    for (qint64 left = centralOffset; left > 0;) {
        const size_t want = size_t(std::min<qint64>(left, qint64(buffer.size())));
        if (VSIFReadL(buffer.data(), 1, want, in) != want)
            return QStringLiteral("Cannot read ZIP part %1").arg(zipPath);
        if (out.write(buffer.data(), qint64(want)) != qint64(want))
            return QStringLiteral("Cannot write ZIP: %1").arg(out.errorString());
        left -= qint64(want);
    }
    return {};
}

// Entries at most this size are compressed in memory; larger ones into a file beside the ZIP.
constexpr qint64 kInMemoryEntryBytes = 16 * 1048576;

// The ZIP of the jobs, in their order, at builtZip: each entry is compressed on one of several
// threads by GDAL's writer into a one-entry ZIP, and the parts are joined in order. Only ZIPs
// that need no ZIP64 records are built this way (see fitsWithoutZip64).
QString writeZipInParallel(const QList<ZipJob>& jobs, const QString& builtZip, const QString& partFolder,
                           const std::function<bool(qint64 compressed, const QString& file)>& report)
{
    // Numbers the runs within the process. Together with the process id it keeps the /vsimem names
    // of two exports apart.
    static std::atomic<quint64> runs{0};
    const QString memoryPrefix = QStringLiteral("/vsimem/tessaron-packager-%1-%2-")
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(++runs);
    const qsizetype count = jobs.size();
    // Filled completely before the threads start and not changed afterwards, so workers read it
    // without the lock.
    QList<QString> parts(count);
    for (qsizetype k = 0; k < count; ++k)
        parts[k] = jobs[k].size <= kInMemoryEntryBytes ? memoryPrefix + QString::number(k) + QStringLiteral(".zip")
                                                      : QDir(partFolder).filePath(QStringLiteral("%1.zip").arg(k));
    // Declared before the guard that joins the threads, so it runs after it and no part is deleted
    // while a worker still writes it. It covers parts left by an early return; those already
    // joined were unlinked in the loop.
    const auto removeParts = qScopeGuard([&parts] {
        for (const QString& part : parts)
            VSIUnlink(part.toUtf8().constData());
    });

    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of one
    // thread.
    const int threads = int(std::clamp<qsizetype>(qsizetype(std::thread::hardware_concurrency()), 1, 8));
    // Workers run at most this far ahead of the join, which bounds the memory held.
    const qsizetype window = 2 * threads;
    // Guards nextJob, joined, state and errors. The stop flag and the byte counter are atomic
    // because workers touch them in the middle of an entry without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    qsizetype nextJob = 0;
    qsizetype joined = 0;
    QList<int> state(count, 0);  // 0 waiting, 1 written
    QList<QString> errors(count);
    std::atomic<bool> stop{false};
    std::atomic<qint64> compressed{0};

    const auto work = [&] {
        for (;;) {
            qsizetype k = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // With 8 threads the window is 16: while nothing is joined, jobs 0 to 15 may
                // start, and job 16 waits until part 0 has been appended and joined becomes 1.
                changed.wait(lock, [&] { return stop.load() || nextJob >= count || nextJob < joined + window; });
                if (stop.load() || nextJob >= count)
                    return;
                k = nextJob++;
            }
            const QString error = writeOneEntryZip(parts[k], jobs[k], stop, compressed);
            {
                // Error and state change under one lock, so whoever sees state 1 also sees the
                // final error text. The worker does not touch this index again.
                const std::lock_guard<std::mutex> lock(mutex);
                errors[k] = error;
                state[k] = 1;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    const auto joinPool = qScopeGuard([&] {
        stop = true;
        changed.notify_all();
        for (std::thread& thread : pool)
            thread.join();
    });

    QFile out(builtZip);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot create ZIP: %1").arg(out.errorString());
    QByteArray central;
    for (qsizetype k = 0; k < count; ++k) {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            // Wakes at least every 50 ms even when nothing has finished. The progress callback
            // therefore runs only on the calling thread and never on a worker.
            if (changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return state[k] != 0; }))
                break;
            lock.unlock();
            // Waiting on a large entry: progress and cancel keep being asked.
            if (!report(compressed.load(), jobs[k].progressLabel))
                return kZipCancelled;
        }
        // Parts are examined in job order, so the failure reported is that of the earliest failed
        // job, even if a later one failed sooner.
        if (!errors[k].isEmpty())
            return errors[k];
        if (const QString error = appendOneEntryZip(parts[k], out, central); !error.isEmpty())
            return error;
        // Freed before joined moves on. Letting the next worker start first would put one more
        // part in memory than the window allows for.
        VSIUnlink(parts[k].toUtf8().constData());
        {
            const std::lock_guard<std::mutex> lock(mutex);
            joined = k + 1;
        }
        changed.notify_all();
        if (!report(compressed.load(), jobs[k].progressLabel))
            return kZipCancelled;
    }
    // Starts as zeros, so the disk numbers and the comment length stay 0. With no jobs at all the
    // file consists of just this record, which is a valid empty ZIP.
    QByteArray end(22, '\0');
    putZipU32(end, 0, 0x06054b50u);
    putZipU16(end, 8, quint16(count));
    putZipU16(end, 10, quint16(count));
    putZipU32(end, 12, quint32(central.size()));
    // out.pos() is still the end of the entry data here, which is where the central directory will
    // start. The record must be filled in before central is written.
    putZipU32(end, 16, quint32(out.pos()));
    if (out.write(central) != central.size() || out.write(end) != end.size() || !out.flush())
        return QStringLiteral("Cannot finish ZIP: %1").arg(out.errorString());
    return {};
}

// True when the joined ZIP stays below the limits of plain ZIP records (entry count, offsets),
// even if nothing compresses.
bool fitsWithoutZip64(const QList<ZipJob>& jobs)
{
    // The entry count is a 16-bit field whose highest value, 65535, signals ZIP64, so 65534 jobs
    // is the most that passes.
    if (jobs.size() >= 0xffff)
        return false;
    // Starts with the 22 bytes of the end record.
    qint64 bound = 22;
    // Allows for data that grows a little when deflated, for the headers, and for the name stored
    // twice, in the local header and in the central directory. A file of 1,000,000 bytes with a
    // 10-byte name counts as 1,000,000 + 1,000 + 1,024 + 20 = 1,002,044.
    for (const ZipJob& job : jobs)
        bound += job.size + job.size / 1000 + 1024 + 2 * job.name.size();
    return bound < qint64(0xfffffff0);
}

}  // namespace

namespace {

// One ZIP export in its steps: the entries staged beside the target under their ZIP names, the
// staged settings rewritten and checked, the ZIP built and stamped, then published by a rename.
class ZipExportJob {
public:
    // Keeps references to the plan, the callback and the result, so all three must outlive the
    // job. Each planned byte counts twice in the total, once when staged and once when compressed:
    // 100 MB to copy makes a total of 200 MB.
    ZipExportJob(const ArchivePlan& archive, const ProgressCallback& progress, Result& result)
        : m_archive(archive), m_plan(archive.plan), m_progress(progress), m_result(result), m_error(result.error),
          m_root(archive.plan.projectFolder), m_total(2 * archive.plan.bytesToCopy)
    {
    }

    // Meant for one call per object, since the steps add to member lists that are not reset. On
    // false, m_error holds the reason.
    bool run(const QString& zipFilename);

private:
    bool checkTarget(const QString& zipFilename);
    bool report(const QString& file)
    {
        // Without a callback the export cannot be cancelled. A false return from the callback is
        // turned into the cancel message here, so callers just return false.
        if (m_progress && !m_progress(m_done, m_total, file)) {
            m_error = kZipCancelled;
            return false;
        }
        return true;
    }
    bool nameEntries();
    bool stageEntries();
    bool subsampleArchives();
    bool rewriteDocuments();
    bool validateDatasets();
    bool collectJobs(QList<ZipJob>& jobs);
    bool buildZip(const QList<ZipJob>& jobs);
    bool buildZip64(const QList<ZipJob>& jobs);
    bool stampEntryTimes();
    bool publish();

    const ArchivePlan& m_archive;
    const Plan& m_plan;
    const ProgressCallback& m_progress;
    // Its relocations map, from source path key to staged path, is filled by nameEntries and read
    // by the steps after it.
    Result& m_result;
    // Refers to m_result.error, so setting it is what reports the failure to the caller.
    QString& m_error;
    const QDir m_root;
    // Staging, then compressing; publishing is a rename.
    const qint64 m_total;
    // Bytes finished so far over both phases, staging first and then compressing.
    qint64 m_done = 0;
    QString m_zipPath;
    QFileInfo m_zipInfo;
    // Holds the staged project tree and the scratch INI.
    std::unique_ptr<platform::StagingFolder> m_staging;
    // Holds the finished ZIP and the parts too large for memory, apart from the tree being packed.
    std::unique_ptr<platform::StagingFolder> m_zipFolder;
    QString m_builtZip;
    // Indices into m_plan.entries of the entries that are packed. m_zipNames uses the same indices
    // as keys.
    QList<int> m_readyIndices;
    QHash<int, QString> m_zipNames;
};

bool ZipExportJob::run(const QString& zipFilename)
{
    if (!checkTarget(zipFilename))
        return false;
    // The order is fixed: names decide the staged paths, the archives must be copied before they
    // can be thinned, and references can be rewritten only once the whole relocation map exists.
    if (!nameEntries() || !stageEntries() || !subsampleArchives() || !rewriteDocuments())
        return false;
    // Looks at the inputs again after the long copy, so that a project edited meanwhile does not
    // end up half old and half new in the ZIP.
    if (!checkArchivePlanUnchanged(m_archive, &m_error) || !report(QString()))
        return false;
    QList<ZipJob> jobs;
    if (!validateDatasets() || !collectJobs(jobs) || !buildZip(jobs) || !stampEntryTimes())
        return false;
    // Repeated after compression because the sources were read again for their times and time has
    // passed. From here on just the publish remains.
    if (!checkArchivePlanUnchanged(m_archive, &m_error))
        return false;
    return publish();
}

// The plan and the ZIP's name are usable, the staging folders made and the inputs unchanged.
bool ZipExportJob::checkTarget(const QString& zipFilename)
{
    // The lower bound also protects subsampleArchive, which divides by this value and advances by
    // it.
    if (m_archive.subsample < 1 || m_archive.subsample > 100) {
        m_error = QStringLiteral("Sub-sample must be between 1 and 100.");
        return false;
    }
    if (!m_plan.errors.isEmpty()) {
        m_error = m_plan.errors.join(QLatin1Char('\n'));
        return false;
    }
    // A bare name such as out.zip is taken relative to the project folder.
    m_zipPath = canonicalPath(zipFilename.trimmed(), m_plan.projectFolder);
    m_zipInfo = QFileInfo(m_zipPath);
    if (zipFilename.trimmed().isEmpty() || m_zipInfo.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0
        || !QFileInfo(m_zipInfo.absolutePath()).isDir()) {
        m_error = QStringLiteral("Choose a ZIP filename in an existing folder.");
        return false;
    }
    // A FIFO, device or socket at the name is refused before anything is staged, as the publish
    // would refuse it.
    if (const QString refusal = zipTargetRefusal(m_zipPath); !refusal.isEmpty()) {
        m_error = refusal;
        return false;
    }
    for (const Entry& entry : m_plan.entries) {
        // Compared without regard to case, because on some file systems two spellings name one
        // file and the final rename would then replace an input.
        if (pathKey(entry.path).compare(pathKey(m_zipPath), Qt::CaseInsensitive) == 0) {
            m_error = QStringLiteral("The ZIP output cannot replace a project input file.");
            return false;
        }
    }
    // Both folders are made beside the target. The finished ZIP is thus already on the target's
    // file system, which a one-step rename requires.
    m_staging = std::make_unique<platform::StagingFolder>(m_zipInfo.absolutePath(), QStringLiteral(".packager-"));
    m_zipFolder = std::make_unique<platform::StagingFolder>(m_zipInfo.absolutePath(), QStringLiteral(".packager-zip-"));
    if (!m_staging->isValid() || !m_zipFolder->isValid()) {
        m_error = QStringLiteral("Cannot create archive staging folders: %1 %2").arg(m_staging->errorString(), m_zipFolder->errorString());
        return false;
    }
    return checkArchivePlanUnchanged(m_archive, &m_error);
}

// Each ready entry's name in the ZIP and its staged copy's path.
bool ZipExportJob::nameEntries()
{
    QHash<QString, QString> namesTaken;  // case-folded ZIP name -> name
    const QString stagedRoot = m_staging->filePath(QStringLiteral("project"));
    for (int i = 0; i < m_plan.entries.size(); ++i) {
        const Entry& entry = m_plan.entries[i];
        if (!entry.ready)
            continue;
        // Taken from the destination and not from the source path, so a file gathered from outside
        // the project still gets a place inside it.
        const QString name = m_root.relativeFilePath(entry.destination);
        if (escapes(name)) {
            m_error = QStringLiteral("Archive destination escapes the project: %1").arg(entry.destination);
            return false;
        }
        // The ZIP may be unpacked where names differ only in case.
        const QString folded = name.toCaseFolded();
        // For example Grids/A.tif and grids/a.tif would overwrite each other when unpacked where
        // case is ignored.
        if (namesTaken.contains(folded)) {
            m_error = QStringLiteral("Conflicting archive destination: %1").arg(name);
            return false;
        }
        namesTaken.insert(folded, name);
        m_readyIndices << i;
        m_zipNames.insert(i, name);
        // Keyed by where the file is now, because the rewriting steps resolve references to source
        // paths and look those up here.
        m_result.relocations.insert(pathKey(entry.path), stagedRoot + QLatin1Char('/') + name);
    }
    return true;
}

bool ZipExportJob::stageEntries()
{
    // The project folder is made only if something will be placed in it; a plan with no ready
    // entries goes on with its folders alone.
    if (!m_readyIndices.isEmpty() && !platform::makeStagingSubfolder(m_staging->path(), QStringLiteral("project"), &m_error))
        return false;
    for (int i : m_readyIndices) {
        const Entry& entry = m_plan.entries[i];
        const QString staged = m_result.relocations.value(pathKey(entry.path));
        if (!QDir().mkpath(QFileInfo(staged).absolutePath())) {
            m_error = QStringLiteral("Cannot create archive folder for %1").arg(staged);
            return false;
        }
        if (isHeldGeoPackage(entry.path)) {
            // The window's own store, open with its write-ahead log: a consistent copy through SQLite.
            if (!report(entry.path) || !core::digitising::backupStore(entry.path, staged, &m_error))
                return false;
            // The backup gives no progress of its own, so the planned size is added in one go when
            // it is done.
            m_done += entry.size;
            if (!report(entry.path))
                return false;
            continue;
        }
        QFile source(entry.path);
        QFile copy(staged);
        const bool sourceOpen = source.open(QIODevice::ReadOnly);
        const bool copyOpen = copy.open(QIODevice::WriteOnly);
        if (!sourceOpen || !copyOpen) {
            m_error = QStringLiteral("Cannot stage %1: %2 %3").arg(entry.path, source.errorString(), copy.errorString());
            return false;
        }
        if (!report(entry.path))
            return false;
        // Each chunk adds to the progress and asks whether to go on.
        const CopyOutcome outcome = copyInChunks(source, copy, {}, [&](qint64 chunk) {
            m_done += chunk;
            return report(entry.path);
        });
        // No message is set here, since report already stored the cancel text.
        if (outcome == CopyOutcome::Stopped)
            return false;
        if (outcome == CopyOutcome::Failed) {
            m_error = QStringLiteral("Cannot stage %1: %2 %3").arg(entry.path, source.errorString(), copy.errorString());
            return false;
        }
        // Buffered data may fail to reach the disk only now, for instance when it is full. Without
        // this check a cut-off copy would be packed.
        if (!copy.flush()) {
            m_error = QStringLiteral("Cannot flush %1: %2").arg(staged, copy.errorString());
            return false;
        }
    }
    return true;
}

// Works on the staged copies alone. A step of 1 keeps all stations, so the archives are then left
// as they were copied.
bool ZipExportJob::subsampleArchives()
{
    if (m_archive.subsample > 1) {
        for (int i : m_readyIndices) {
            if (QFileInfo(m_plan.entries[i].path).fileName().compare(QLatin1String("project.archive"), Qt::CaseInsensitive) != 0)
                continue;
            if (!subsampleArchive(m_result.relocations.value(pathKey(m_plan.entries[i].path)), m_archive.subsample, &m_error))
                return false;
        }
    }
    return true;
}

// The staged settings and dataset documents point at the staged files.
bool ZipExportJob::rewriteDocuments()
{
    // Groups with notes count as unavailable, and references to them are blanked or replaced with
    // a default rather than left pointing at a file the ZIP lacks.
    QSet<QString> unavailable;
    for (const Group& group : m_plan.groups)
        if (!group.notes.isEmpty())
            unavailable.insert(pathKey(group.path));
    // One scratch file serves all documents in turn. It lies outside the project subfolder and is
    // not in the entry list, so it is not packed.
    const QString scratch = m_staging->filePath(QStringLiteral("updated.ini"));
    for (const Document& document : m_plan.documents) {
        const QString staged = m_result.relocations.value(pathKey(document.path));
        // Every settings document must itself be a ready entry. Otherwise there would be no staged
        // file to put the rewritten text into.
        if (staged.isEmpty()) {
            m_error = QStringLiteral("Settings are outside the archive inventory: %1").arg(document.path);
            return false;
        }
        const QByteArray bytes = rewriteDocument(document, staged, m_result.relocations, unavailable, scratch, &m_error);
        // The error text decides and not the byte count, because rewriteDocument clears it on
        // entry and fills it only on failure.
        if (!m_error.isEmpty() || !writeWholeFile(staged, bytes, &m_error))
            return false;
    }
    for (int i : m_readyIndices) {
        const Entry& entry = m_plan.entries[i];
        if (!isReferenceDocument(entry.path))
            continue;
        QByteArray content;
        // The text comes from the source, and the source path goes along with it, because relative
        // names in a header are resolved against the folder it was written for. The result
        // replaces the plain copy made by stageEntries.
        if (!readWholeFile(entry.path, content, &m_error))
            return false;
        const QString staged = m_result.relocations.value(pathKey(entry.path));
        const QByteArray bytes = rewriteDatasetDocument(content, entry.path, staged, m_result.relocations, &m_error);
        if (!m_error.isEmpty() || !writeWholeFile(staged, bytes, &m_error))
            return false;
    }
    return true;
}

// Has to follow rewriteDocuments, since it follows the references as they now stand in the staged
// files.
bool ZipExportJob::validateDatasets()
{
    for (const Group& group : m_plan.groups) {
        // Groups with notes are skipped because their files are already known to be unavailable
        // and would fail here without telling anything new.
        if (!group.notes.isEmpty() || !isDatasetFile(group.path))
            continue;
        const QString staged = m_result.relocations.value(pathKey(group.path));
        if (staged.isEmpty())
            continue;
        QString problem;
        // Called for the problem text alone; the list it returns is not needed.
        datasetDependencies(staged, &problem);
        if (!problem.isEmpty()) {
            m_error = QStringLiteral("Archived dataset validation failed:\n%1").arg(problem);
            return false;
        }
    }
    return true;
}

// The folders, then the staged files, each under its ZIP name.
bool ZipExportJob::collectJobs(QList<ZipJob>& jobs)
{
    for (const QString& folder : m_archive.folders) {
        const QString relative = m_root.relativeFilePath(folder);
        // The project folder itself is the root of the ZIP and gets no entry.
        if (relative == QLatin1String("."))
            continue;
        if (escapes(relative)) {
            m_error = QStringLiteral("Archive folder escapes the project: %1").arg(folder);
            return false;
        }
        jobs.append({(relative + QLatin1Char('/')).toUtf8(), QString(), 0, folder});
    }
    for (int i : m_readyIndices) {
        const QString staged = m_result.relocations.value(pathKey(m_plan.entries[i].path));
        // The size is read from the staged file, since rewriting and subsampling may have changed
        // it from the planned one.
        jobs.append({m_zipNames[i].toUtf8(), staged, QFileInfo(staged).size(), m_plan.entries[i].path});
    }
    return true;
}

bool ZipExportJob::buildZip(const QList<ZipJob>& jobs)
{
    m_builtZip = m_zipFolder->filePath(QStringLiteral("project.zip"));
    // Bytes counted before compression started. The parallel writer reports a running total from
    // zero, so each report is added to this base.
    const qint64 zipStart = m_done;
    if (!fitsWithoutZip64(jobs))
        return buildZip64(jobs);
    // The count covers the entries of all workers, while the file named is the one currently being
    // joined, so progress may run ahead of the name. The returned text becomes m_error, and empty
    // means success.
    m_error = writeZipInParallel(jobs, m_builtZip, m_zipFolder->path(), [&](qint64 compressed, const QString& file) {
        m_done = zipStart + compressed;
        return report(file);
    });
    return m_error.isEmpty();
}

// GDAL's writer adds the ZIP64 records such a ZIP needs; one entry after the other.
bool ZipExportJob::buildZip64(const QList<ZipJob>& jobs)
{
    ZipHandle zip;
    zip.handle = CPLCreateZip(m_builtZip.toUtf8().constData(), nullptr);
    if (!zip.handle) {
        m_error = QStringLiteral("Cannot create ZIP: %1").arg(gdalMessage());
        return false;
    }
    // One buffer serves all entries, as they are written one after the other on this thread.
    std::vector<char> buffer(static_cast<size_t>(kCopyChunkBytes));
    for (const ZipJob& job : jobs) {
        const QString name = QString::fromUtf8(job.name);
        if (!report(job.progressLabel))
            return false;
        if (CPLCreateFileInZip(zip.handle, job.name.constData(), nullptr) != CE_None) {
            m_error = job.source.isEmpty() ? QStringLiteral("Cannot add ZIP folder %1: %2").arg(name, gdalMessage())
                                         : QStringLiteral("Cannot add %1 to ZIP: %2").arg(name, gdalMessage());
            return false;
        }
        zip.fileOpen = true;
        if (!job.source.isEmpty()) {
            QFile file(job.source);
            if (!file.open(QIODevice::ReadOnly)) {
                m_error = QStringLiteral("Cannot read staged file %1: %2").arg(job.source, file.errorString());
                return false;
            }
            for (;;) {
                const qint64 read = file.read(buffer.data(), qint64(buffer.size()));
                if (read == 0)
                    break;
                if (read < 0 || CPLWriteFileInZip(zip.handle, buffer.data(), int(read)) != CE_None) {
                    m_error = QStringLiteral("Cannot write ZIP entry %1: %2").arg(name, gdalMessage());
                    return false;
                }
                // Adds straight to m_done, unlike the parallel path, which sets it from a total.
                m_done += read;
                if (!report(job.progressLabel))
                    return false;
            }
        }
        zip.fileOpen = false;
        if (CPLCloseFileInZip(zip.handle) != CE_None) {
            m_error = QStringLiteral("Cannot finish ZIP entry: %1").arg(name);
            return false;
        }
    }
    // Taken out of the guard first, so that the destructor does not close the archive a second
    // time if this close fails.
    void* handle = std::exchange(zip.handle, nullptr);
    if (CPLCloseZip(handle) != CE_None) {
        m_error = QStringLiteral("Cannot finish ZIP: %1").arg(gdalMessage());
        return false;
    }
    return true;
}

bool ZipExportJob::stampEntryTimes()
{
    // GDAL's writer leaves every entry's date empty; the sources' own times go in.
    QHash<QByteArray, QDateTime> times;
    // Keys are spelled exactly as collectJobs spells the entry names, with the trailing slash for
    // folders.
    for (const QString& folder : m_archive.folders)
        times.insert((m_root.relativeFilePath(folder) + QLatin1Char('/')).toUtf8(), QFileInfo(folder).lastModified());
    for (int i : m_readyIndices) {
        const Entry& entry = m_plan.entries[i];
        // Prefers the time recorded in the plan and asks the source file only if there is none.
        // The staged copy is no use here, as its time is that of the export.
        times.insert(m_zipNames[i].toUtf8(), entry.modified.isValid() ? entry.modified : QFileInfo(entry.path).lastModified());
    }
    if (!core::setZipEntryTimes(m_builtZip, times, &m_error))
        return false;
    return true;
}

bool ZipExportJob::publish()
{
    // Published by renaming the finished ZIP over the destination (same folder, so one step): a
    // run stopped before it leaves an earlier ZIP as it was.
    m_done = m_total;
    // The last chance to cancel. The progress already stands at its total, so a full bar does not
    // yet mean that the ZIP is in place.
    if (!report(m_zipPath))
        return false;
    QFile built(m_builtZip);
    // A rename brings the new file's permissions along, so those of the ZIP being replaced are
    // copied over first.
    if (m_zipInfo.exists())
        built.setPermissions(QFile::permissions(m_zipPath));
    // The contents are forced to disk before the rename. Otherwise a crash soon after could leave
    // the final name on a file whose data was never stored.
    const bool synced = built.open(QIODevice::ReadWrite) && ::fsync(built.handle()) == 0;
    built.close();
    const QString publishError = synced ? platform::publishFiles({{m_builtZip, m_zipPath}}, {}, nullptr) : QString();
    if (!synced || !publishError.isEmpty()) {
        m_error = QStringLiteral("Cannot save ZIP: %1").arg(synced ? publishError : built.errorString());
        return false;
    }
    // The map leads to staging paths, which mean nothing to a caller once the ZIP is published.
    m_result.relocations.clear();
    return true;
}

}  // namespace

// Returns the message to show, or an empty string if this check has no objection. It can be called
// before an export starts, and checkTarget calls it again before staging.
QString zipTargetRefusal(const QString& zipPath)
{
    const QFileInfo info(zipPath);
    // Links and folders are not judged here and give no refusal; the link test comes first so that
    // a link is not judged by what it leads to.
    if (info.isSymLink() || info.isDir())
        return QString();
    const QString refusal = platform::notRegularFileText(QDir::toNativeSeparators(zipPath), platform::FollowLinks::No);
    return refusal.isEmpty() ? QString() : QStringLiteral("Cannot save ZIP: %1").arg(refusal);
}

Result exportZip(const ArchivePlan& archive, const QString& zipFilename, const ProgressCallback& progress)
{
    Result result;
    // The returned bool is not needed, since a failed run has left its reason in result.error. The
    // job is a temporary, so it and the staging objects it owns are destroyed at the end of this
    // statement, before the result is returned.
    ZipExportJob(archive, progress, result).run(zipFilename);
    return result;
}

}  // namespace ui::packager
