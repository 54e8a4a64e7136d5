// A replacement of the project killed (SIGKILL) at seeded random moments: after every kill the
// project holds exactly its old lines or exactly its new ones, the index rebuild agrees, and the
// next writer leaves no file of the dead run behind. Lines rewritten in place, in batches that
// die or fail at chosen moments, stay loadable the same way. A replacement whose staged files
// fail as they are written or synced keeps the old project.

#include "common/ArchiveStaging.h"
#include "ArchiveTestSupport.h"
#include "SyntheticProject.h"

#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveReplacement.h"
#include "core/archive/StagedBlobWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace archivetest;

namespace {

using Ids = std::set<std::string>;

core::ProjectDataset survey(int lines, const QString& prefix)
{
    synthetic::Shape shape;
    shape.stations = 30;
    shape.gates = 10;
    shape.layers = 4;
    shape.auxChannels = 2;
    core::ProjectDataset ds = synthetic::makeDataset(lines, shape);
    for (core::Line& line : ds.lines) {
        line.id = prefix + line.id;
        line.name = line.id;
    }
    return ds;
}

Ids idsOf(const core::ProjectDataset& ds)
{
    Ids ids;
    for (const core::Line& line : ds.lines)
        ids.insert(line.id.toStdString());
    return ids;
}

// The lines an open shows, every blob read in full (so each is checked).
Ids openedIds(const fs::path& folder)
{
    core::ProjectDataset ds;
    ar::Manifest m;
    std::error_code ec;
    ar::ArchiveLoadOptions full;
    full.readLineData = true;
    if (!ar::openArchiveDataset(folder, ds, m, ec, full))
        return {"open failed: " + ec.message()};
    return idsOf(ds);
}

Ids rebuiltIds(const fs::path& folder)
{
    ar::Manifest m;
    std::error_code ec;
    if (!ar::rebuildManifestFromBlobs(folder, m, ec, nullptr, false))
        return {"rebuild failed: " + ec.message()};
    Ids ids;
    for (const ar::ManifestLine& line : m.lines)
        ids.insert(line.lineId);
    return ids;
}

// Line files in the folder besides those the index names, and any staging or journal left.
QStringList strayFiles(const fs::path& folder)
{
    const QDir dir(core::fromFsPath(folder));
    std::error_code ec;
    const ar::Manifest m = ar::loadManifest(folder / ar::kManifestFileName, ec);
    QStringList stray = dir.entryList({QStringLiteral("*.qirline")}, QDir::Files);
    for (const ar::ManifestLine& line : m.lines)
        stray.removeAll(QString::fromStdString(line.blobFilename));
    stray << testsupport::archiveStagingNames(dir.path());
    if (dir.exists(QLatin1String(ar::kReplacementJournalName)))
        stray.append(QLatin1String(ar::kReplacementJournalName));
    return stray;
}

// Replaces the project in a child process and kills it after `delay`; true when the child
// finished on its own first.
bool replaceInChild(const core::ProjectDataset& ds, const fs::path& folder, std::chrono::microseconds delay)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::error_code ec;
        const bool ok = ar::writeDatasetArchive(ds, folder, {}, ec, {}, {true});
        ::_exit(ok ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + delay;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(ReplacementCrash, AKilledReplacementLeavesTheOldOrTheNewProjectWhole)
{
    QTemporaryDir dir;
    const fs::path folder = fsPath(dir.path());
    const core::ProjectDataset surveys[2] = {survey(24, QStringLiteral("A")), survey(17, QStringLiteral("B"))};
    const Ids ids[2] = {idsOf(surveys[0]), idsOf(surveys[1])};
    std::error_code ec;
    ASSERT_TRUE(ar::writeDatasetArchive(surveys[0], folder, {}, ec)) << ec.message();

    // How long an undisturbed replacement takes here, child process included.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(replaceInChild(surveys[1], folder, std::chrono::seconds(30)));
    const auto whole = std::chrono::microseconds(timer.nsecsElapsed() / 1000);
    ASSERT_EQ(openedIds(folder), ids[1]);

    std::mt19937 rng(43);
    int current = 1;
    int killedInCommit = 0;
    for (int round = 0; round < 40; ++round) {
        // Half the kills aim at the end of the run, where the blobs move in and the index swaps.
        const double from = round % 2 ? 0.7 : 0.0;
        std::uniform_real_distribution<double> share(from, 1.1);
        const auto delay = std::chrono::microseconds(std::int64_t(share(rng) * double(whole.count())));
        const int next = 1 - current;
        const bool finished = replaceInChild(surveys[next], folder, delay);
        SCOPED_TRACE("round " + std::to_string(round) + ", kill after " + std::to_string(delay.count()) + " us");
        if (QFileInfo::exists(core::fromFsPath(folder / ar::kReplacementJournalName)))
            ++killedInCommit;

        const Ids opened = openedIds(folder);
        ASSERT_TRUE(opened == ids[current] || opened == ids[next]) << opened.size() << " lines";
        if (finished) {
            ASSERT_EQ(opened, ids[next]);
        }
        EXPECT_EQ(rebuiltIds(folder), opened);

        // The next writer clears what the dead run left and the project stays as it was.
        ar::ArchiveWriter writer(folder);
        ASSERT_TRUE(writer.lock(ec)) << ec.message();
        EXPECT_EQ(strayFiles(folder), QStringList());
        EXPECT_EQ(openedIds(folder), opened);
        current = opened == ids[next] ? next : current;
    }
    ASSERT_TRUE(replaceInChild(surveys[1 - current], folder, std::chrono::seconds(30)));
    EXPECT_EQ(openedIds(folder), ids[1 - current]);
    EXPECT_EQ(strayFiles(folder), QStringList());
    std::printf("%d of 40 kills came between the blobs moving in and the journal's removal\n", killedInCommit);
}

namespace {

// The project's line files by name, with their bytes.
QMap<QString, QByteArray> lineFiles(const fs::path& folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(core::fromFsPath(folder));
    for (const QString& name : dir.entryList({QStringLiteral("*.qirline")}, QDir::Files))
        files.insert(name, readFile(dir.filePath(name)));
    return files;
}

ar::Manifest replacementHeader()
{
    ar::Manifest header;
    header.projectLabel = "New";
    return header;
}

// A three-line project with its index and files as written, for a failed replacement to keep.
struct KeptProject {
    QTemporaryDir dir;
    fs::path folder = fsPath(dir.path());
    core::ProjectDataset lines = survey(3, QStringLiteral("A"));
    bool written = false;
    std::string error;
    QMap<QString, QByteArray> files;
    QByteArray index;

    KeptProject()
    {
        std::error_code ec;
        written = ar::writeDatasetArchive(lines, folder, {}, ec);
        error = ec.message();
        files = lineFiles(folder);
        index = readFile(core::fromFsPath(folder / ar::kManifestFileName));
    }

    void expectUnchanged() const
    {
        EXPECT_EQ(readFile(core::fromFsPath(folder / ar::kManifestFileName)), index);
        EXPECT_TRUE(lineFiles(folder) == files);
        EXPECT_EQ(openedIds(folder), idsOf(lines));
        EXPECT_EQ(strayFiles(folder), QStringList());
    }
};

}  // namespace

// The fixed staging folder of an earlier build: the next writer takes only its line files out,
// and removes the folder once nothing else is in it.
TEST(ReplacementCrash, AnEarlierBuildsStagingFolderLosesOnlyItsLineFiles)
{
    for (const bool withNotes : {false, true}) {
        SCOPED_TRACE(withNotes ? "a file of the user's in it" : "line files only");
        const KeptProject old;
        ASSERT_TRUE(old.written) << old.error;
        const QDir earlier(core::fromFsPath(old.folder / ar::kStagingFolderName));
        ASSERT_TRUE(QDir().mkpath(earlier.path()));
        for (const char* name : {"L7.qirline", "L8.qirline"}) {
            QFile blob(earlier.filePath(QLatin1String(name)));
            ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
            blob.write("an unfinished line");
        }
        if (withNotes) {
            QFile notes(earlier.filePath(QStringLiteral("notes.txt")));
            ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
            notes.write("field notes");
        }
        ar::ArchiveWriter writer(old.folder);
        std::error_code ec;
        ASSERT_TRUE(writer.lock(ec)) << ec.message();
        EXPECT_EQ(earlier.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  withNotes ? QStringList{QStringLiteral("notes.txt")} : QStringList());
        EXPECT_EQ(earlier.exists(), withNotes);
        if (withNotes) {
            EXPECT_EQ(readFile(earlier.filePath(QStringLiteral("notes.txt"))), "field notes");
        }
        EXPECT_EQ(openedIds(old.folder), idsOf(old.lines));
    }
}

// Line files written and synced on the background writer give the same project as written
// in the caller's thread, a line written twice included, with a queue too small for one file.
TEST(ReplacementBackgroundWrites, GiveTheSameFilesAsWritesInTheCallersThread)
{
    QTemporaryDir dir;
    const core::ProjectDataset old = survey(3, QStringLiteral("A"));
    QMap<QString, QByteArray> results[2];
    for (int background = 0; background < 2; ++background) {
        const fs::path folder = fsPath(dir.filePath(QString::number(background)));
        std::error_code ec;
        ASSERT_TRUE(ar::writeDatasetArchive(old, folder, {}, ec)) << ec.message();
        ar::ArchiveReplacement replacement(folder, replacementHeader());
        ASSERT_TRUE(replacement.begin(ec)) << ec.message();
        if (background)
            replacement.writeInBackground(1);
        for (const char* id : {"L1", "L2", "L1", "L3"}) {
            ar::LinePayload line = richPayload(id);
            line.stations.front().elevation = double(line.stations.size() + replacement.manifest().lines.size());
            ASSERT_TRUE(replacement.writeLine(line, ec)) << ec.message();
        }
        ASSERT_TRUE(replacement.commit(ec)) << ec.message();
        EXPECT_EQ(openedIds(folder), (std::set<std::string>{"L1", "L2", "L3"}));
        EXPECT_EQ(strayFiles(folder), QStringList());
        results[background] = lineFiles(folder);
    }
    EXPECT_EQ(results[1].keys(), results[0].keys());
    EXPECT_TRUE(results[1] == results[0]);
}

// A line file that fails on the background writer fails the commit with its error, names the
// line, stops the writes after it and leaves the old project as it was.
TEST(ReplacementBackgroundWrites, AFailedFileFailsTheCommitAndKeepsTheOldProject)
{
    const KeptProject old;
    ASSERT_TRUE(old.written) << old.error;
    const fs::path& folder = old.folder;
    std::error_code ec;
    ar::ArchiveReplacement replacement(folder, replacementHeader());
    ASSERT_TRUE(replacement.begin(ec)) << ec.message();
    replacement.writeInBackground(64 * 1024 * 1024);
    ASSERT_TRUE(replacement.writeLine(richPayload("L1"), ec)) << ec.message();
    // A folder where the second line's file must go.
    ASSERT_TRUE(QDir().mkpath(core::fromFsPath(replacement.blobFolder() / "L2.qirline")));
    ASSERT_TRUE(replacement.writeLine(richPayload("L2"), ec)) << ec.message();
    ASSERT_TRUE(replacement.writeLine(richPayload("L3"), ec)) << ec.message();

    std::string failedLine;
    std::error_code writeError;
    EXPECT_FALSE(replacement.waitForWrites(failedLine, writeError));
    EXPECT_EQ(failedLine, "L2");
    EXPECT_EQ(writeError, std::error_code(ar::ArchiveErrc::NotRegularFile));
    EXPECT_TRUE(replacement.writeFailed());
    EXPECT_FALSE(QFileInfo::exists(core::fromFsPath(replacement.blobFolder() / "L3.qirline")));

    EXPECT_FALSE(replacement.commit(ec));
    EXPECT_EQ(ec, writeError);
    replacement.abandon();
    old.expectUnchanged();
}

// Files the background writer writes without an index are synced together once a caller waits:
// the wait reports them written, or, when one of them is gone by then, fails with its line.
TEST(ReplacementBackgroundWrites, AWaitReportsTheFilesSyncedOrTheLineOfOneThatCouldNotBe)
{
    for (const bool removeFirst : {false, true}) {
        SCOPED_TRACE(removeFirst ? "the first file gone before the sync" : "every file there");
        QTemporaryDir dir;
        const fs::path folder = fsPath(dir.path());
        ar::StagedBlobWriter background(64 * 1024 * 1024);
        background.beforeFileWrite = [&](const fs::path& file) {
            if (removeFirst && file.filename() == "L2.qirline")
                QFile::remove(core::fromFsPath(folder / "L1.qirline"));
        };
        for (const char* id : {"L1", "L2", "L3"})
            background.enqueue(folder / (std::string(id) + ".qirline"), QByteArray(id).repeated(1000), id);
        ar::StagedBlobWriter::Failure failure;
        EXPECT_EQ(background.wait(&failure), !removeFirst);
        EXPECT_EQ(failure.lineId, removeFirst ? "L1" : "");
        // The sync's own reason: the file is gone.
        EXPECT_EQ(failure.ec, removeFirst ? std::make_error_code(std::errc::no_such_file_or_directory) : std::error_code());
        QFile third(core::fromFsPath(folder / "L3.qirline"));
        ASSERT_TRUE(third.open(QIODevice::ReadOnly));
        EXPECT_EQ(third.readAll(), QByteArray("L3").repeated(1000));
    }
}

// Staged files written in the caller's thread are synced only at the commit: a file that fails
// as it is written fails that line, one that cannot be synced fails the commit, and either way
// the old project stays as it was.
TEST(ReplacementStagedWrites, AFileFailingAtItsWriteOrItsSyncKeepsTheOldProject)
{
    enum class Fault { InTheWay, GoneBeforeCommit, IndexSaveFails };
    for (const Fault fault : {Fault::InTheWay, Fault::GoneBeforeCommit, Fault::IndexSaveFails}) {
        SCOPED_TRACE(fault == Fault::InTheWay           ? "a folder in the way"
                     : fault == Fault::GoneBeforeCommit ? "a staged file gone before the commit"
                                                        : "an index save that fails after the files are in");
        const KeptProject old;
        ASSERT_TRUE(old.written) << old.error;
        std::error_code ec;
        ar::ArchiveReplacement replacement(old.folder, replacementHeader());
        ASSERT_TRUE(replacement.begin(ec)) << ec.message();
        ASSERT_TRUE(replacement.writeLine(richPayload("L1"), ec)) << ec.message();
        const QString second = core::fromFsPath(replacement.blobFolder() / "L2.qirline");
        if (fault == Fault::InTheWay) {
            ASSERT_TRUE(QDir().mkpath(second));
            EXPECT_FALSE(replacement.writeLine(richPayload("L2"), ec));
            EXPECT_EQ(ec, std::error_code(ar::ArchiveErrc::NotRegularFile));
        } else if (fault == Fault::IndexSaveFails) {
            ASSERT_TRUE(replacement.writeLine(richPayload("L2"), ec)) << ec.message();
            // A folder where the index goes, for the commit only: the files moved in must go again.
            const QString index = core::fromFsPath(old.folder / ar::kManifestFileName);
            ASSERT_TRUE(QFile::rename(index, index + ".kept"));
            ASSERT_TRUE(QDir().mkdir(index));
            EXPECT_FALSE(replacement.commit(ec));
            EXPECT_EQ(ec, std::error_code(ar::ArchiveErrc::NotRegularFile));
            ASSERT_TRUE(QDir().rmdir(index));
            ASSERT_TRUE(QFile::rename(index + ".kept", index));
        } else {
            ASSERT_TRUE(replacement.writeLine(richPayload("L2"), ec)) << ec.message();
            ASSERT_TRUE(replacement.writeLine(richPayload("L3"), ec)) << ec.message();
            ASSERT_TRUE(QFile::remove(second));
            EXPECT_FALSE(replacement.commit(ec));
            EXPECT_EQ(ec, std::make_error_code(std::errc::no_such_file_or_directory));
        }
        replacement.abandon();
        old.expectUnchanged();
    }
}

namespace {

// Station counts of the lines the index names, each file read and checked; -1 for one that fails.
std::map<std::string, int> indexedStations(const fs::path& folder)
{
    std::error_code ec;
    const ar::Manifest m = ar::loadManifest(folder / ar::kManifestFileName, ec);
    std::map<std::string, int> out;
    for (const ar::ManifestLine& entry : m.lines) {
        std::error_code lineError;
        const std::optional<core::Line> line = ar::readArchiveLine(folder, m, entry.lineId, lineError);
        out[entry.lineId] = line ? int(line->stations.size()) : -1;
    }
    return out;
}

std::map<std::string, std::string> filesByLine(const ar::Manifest& m)
{
    std::map<std::string, std::string> out;
    for (const ar::ManifestLine& entry : m.lines)
        out[entry.lineId] = entry.blobFilename;
    return out;
}

std::map<std::string, std::string> indexedFiles(const fs::path& folder)
{
    std::error_code ec;
    return filesByLine(ar::loadManifest(folder / ar::kManifestFileName, ec));
}

std::map<std::string, std::string> rebuiltFiles(const fs::path& folder)
{
    ar::Manifest m;
    std::error_code ec;
    if (!ar::rebuildManifestFromBlobs(folder, m, ec, nullptr, false))
        return {{"rebuild failed", ec.message()}};
    return filesByLine(m);
}

// Rewrites `ids` in place through the background writer as one batch: the first file waits
// until every line is queued. `onWrite` runs before each file (counted from 1), `onIndexSave`
// after each index save.
bool rewriteInPlace(const fs::path& folder, const std::vector<std::string>& ids,
                    const std::function<void(int, const fs::path&)>& onWrite,
                    const std::function<void()>& onIndexSave, std::error_code& ec)
{
    ar::ArchiveWriter writer(folder);
    if (!writer.lock(ec))
        return false;
    writer.setManifest(ar::loadManifest(folder / ar::kManifestFileName, ec));
    if (ec)
        return false;
    std::promise<void> queued;
    std::shared_future<void> allQueued = queued.get_future().share();
    int writes = 0;
    ar::StagedBlobWriter background(64 * 1024 * 1024);
    background.beforeFileWrite = [&](const fs::path& file) {
        if (++writes == 1)
            allQueued.wait();
        onWrite(writes, file);
    };
    background.afterIndexSave = onIndexSave;
    writer.setDeferredBlobWrites(&background);
    bool ok = true;
    for (const std::string& id : ids)
        ok = ok && writer.writeLine(richPayload(id), ec);
    queued.set_value();
    return writer.saveManifest(ec) && ok;
}

std::vector<std::string> lineIds(const std::map<std::string, int>& lines)
{
    std::vector<std::string> ids;
    for (const auto& [id, stations] : lines)
        ids.push_back(id);
    return ids;
}

}  // namespace

// Lines rewritten in place (four, a batch) are published by one index save. While the batch runs the
// index on disk still names the old files, which stay whole, and the rebuild from line files
// picks the same ones; afterwards the replaced files and the journal are gone.
TEST(InPlaceBatches, SaveTheIndexOnceAndKeepTheOldFilesUntilThen)
{
    QTemporaryDir dir;
    const fs::path folder = fsPath(dir.path());
    std::error_code ec;
    ASSERT_TRUE(ar::writeDatasetArchive(survey(4, QStringLiteral("A")), folder, {}, ec)) << ec.message();
    const std::map<std::string, int> before = indexedStations(folder);
    const std::map<std::string, std::string> filesBefore = indexedFiles(folder);
    const std::vector<std::string> ids = lineIds(before);
    const int fresh = int(richPayload().stations.size());
    ASSERT_EQ(before.size(), 4u);
    ASSERT_EQ(before.begin()->second, 30);
    ASSERT_NE(fresh, 30);

    int saves = 0;
    std::map<std::string, int> during;
    std::map<std::string, std::string> indexedDuring;
    std::map<std::string, std::string> rebuiltDuring;
    ASSERT_TRUE(rewriteInPlace(
        folder, ids,
        [&](int write, const fs::path&) {
            if (write == int(ids.size())) {
                during = indexedStations(folder);
                indexedDuring = indexedFiles(folder);
                rebuiltDuring = rebuiltFiles(folder);
            }
        },
        [&] { ++saves; }, ec))
        << ec.message();

    EXPECT_EQ(saves, 1);
    EXPECT_EQ(during, before);
    EXPECT_EQ(indexedDuring, filesBefore);
    EXPECT_EQ(rebuiltDuring, filesBefore);
    const std::map<std::string, int> after = indexedStations(folder);
    ASSERT_EQ(lineIds(after), ids);
    for (const auto& [id, stations] : after)
        EXPECT_EQ(stations, fresh) << id;
    EXPECT_EQ(strayFiles(folder), QStringList());
    EXPECT_EQ(rebuiltFiles(folder), indexedFiles(folder));
}

// A batch written in place that dies (killed before its third file, or right after its index
// save) or fails (its third file cannot be written, or its second cannot be synced) leaves every
// indexed line loadable, old or new; the rebuild from line files agrees with the index, and the
// next writer leaves no file of the batch behind.
TEST(InPlaceBatches, AKilledOrFailedBatchKeepsEveryLineLoadable)
{
    enum class End { KilledBeforeAFile, KilledAfterTheIndex, FailedFile, FailedSync };
    const struct {
        End end;
        int newLines;
    } cases[] = {{End::KilledBeforeAFile, 0}, {End::KilledAfterTheIndex, 4}, {End::FailedFile, 2},
                 {End::FailedSync, 0}};
    const int fresh = int(richPayload().stations.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.end));
        QTemporaryDir dir;
        const fs::path folder = fsPath(dir.path());
        std::error_code ec;
        ASSERT_TRUE(ar::writeDatasetArchive(survey(4, QStringLiteral("A")), folder, {}, ec)) << ec.message();
        const std::vector<std::string> ids = lineIds(indexedStations(folder));

        if (c.end == End::FailedFile) {
            QString blocked;
            const auto blockThird = [&](int write, const fs::path& file) {
                if (write == 3) {
                    blocked = core::fromFsPath(file);
                    QDir().mkpath(blocked);  // a folder where the file must go
                }
            };
            EXPECT_FALSE(rewriteInPlace(folder, ids, blockThird, [] {}, ec));
            EXPECT_EQ(ec, std::error_code(ar::ArchiveErrc::NotRegularFile));
            ASSERT_TRUE(QDir().rmdir(blocked));
        } else if (c.end == End::FailedSync) {
            // The second file, written and not yet synced, is gone when the batch syncs its files.
            fs::path second;
            const auto removeSecond = [&](int write, const fs::path& file) {
                if (write == 2)
                    second = file;
                if (write == 3)
                    QFile::remove(core::fromFsPath(second));
            };
            EXPECT_FALSE(rewriteInPlace(folder, ids, removeSecond, [] {}, ec));
            EXPECT_EQ(ec, std::make_error_code(std::errc::no_such_file_or_directory));
        } else {
            const pid_t pid = ::fork();
            if (pid == 0) {
                const End end = c.end;
                std::error_code childError;
                rewriteInPlace(
                    folder, ids,
                    [end](int write, const fs::path&) {
                        if (end == End::KilledBeforeAFile && write == 3)
                            ::_exit(3);
                    },
                    [end] {
                        if (end == End::KilledAfterTheIndex)
                            ::_exit(3);
                    },
                    childError);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
        }

        const std::map<std::string, int> stations = indexedStations(folder);
        ASSERT_EQ(lineIds(stations), ids);
        int newLines = 0;
        for (const auto& [id, count] : stations) {
            EXPECT_TRUE(count == 30 || count == fresh) << id << ": " << count;
            newLines += count == fresh;
        }
        EXPECT_EQ(newLines, c.newLines);
        EXPECT_EQ(rebuiltFiles(folder), indexedFiles(folder));

        {
            ar::ArchiveWriter next(folder);
            ASSERT_TRUE(next.lock(ec)) << ec.message();
        }
        EXPECT_EQ(strayFiles(folder), QStringList());
        EXPECT_EQ(indexedStations(folder), stations);
    }
}
