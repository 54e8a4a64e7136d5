// Import runs killed part-way (SIGKILL in a child process, at seeded random moments) and runs
// that race another writer: the project always loads whole afterwards.

#include "common/ArchiveStaging.h"
#include "ImportTestSupport.h"

#include "core/archive/Archive.h"
#include "core/archive/ArchiveReplacement.h"
#include "import/ImportRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

using namespace importtest;
using namespace qirdata;
namespace ar = core::archive;
namespace fs = std::filesystem;

namespace {

using Ids = std::set<std::string>;

// `lines` lines named prefix0, prefix1, ... of `stations` stations from `firstStation` on.
QByteArray survey(const QString& prefix, int lines, int stations, int firstStation = 1)
{
    QByteArray text = "Line,Station,East,North\n";
    for (int l = 0; l < lines; ++l)
        for (int s = firstStation; s < firstStation + stations; ++s)
            text += QStringLiteral("%1%2,%3,%4,%5\n").arg(prefix).arg(l).arg(s).arg(10 * s).arg(100 * l).toUtf8();
    return text;
}

// What an open shows (each line's station count), every blob read and checked.
std::map<std::string, int> opened(const QString& folder)
{
    core::ProjectDataset ds;
    ar::Manifest m;
    std::error_code ec;
    ar::ArchiveLoadOptions full;
    full.readLineData = true;
    if (!ar::openArchiveDataset(core::toFsPath(folder), ds, m, ec, full))
        return {{"open failed: " + ec.message(), 0}};
    std::map<std::string, int> lines;
    for (const core::Line& line : ds.lines)
        lines[line.id.toStdString()] = int(line.stations.size());
    return lines;
}

Ids idsOf(const std::map<std::string, int>& lines)
{
    Ids ids;
    for (const auto& [id, count] : lines)
        ids.insert(id);
    return ids;
}

Ids rebuiltIds(const QString& folder)
{
    ar::Manifest m;
    std::error_code ec;
    if (!ar::rebuildManifestFromBlobs(core::toFsPath(folder), m, ec, nullptr, false))
        return {"rebuild failed: " + ec.message()};
    Ids ids;
    for (const ar::ManifestLine& line : m.lines)
        ids.insert(line.lineId);
    return ids;
}

// Line files the index does not name, and a staging folder or journal left behind.
QStringList strayFiles(const QString& folder)
{
    const QDir dir(folder);
    QStringList stray = dir.entryList({QStringLiteral("*.qirline")}, QDir::Files);
    for (const ar::ManifestLine& line : archiveManifest(folder).lines)
        stray.removeAll(QString::fromStdString(line.blobFilename));
    stray << testsupport::archiveStagingNames(folder);
    if (dir.exists(QLatin1String(ar::kReplacementJournalName)))
        stray.append(QLatin1String(ar::kReplacementJournalName));
    return stray;
}

// Runs the import in a child process, killed after `delay`; true when it finished first.
bool importInChild(const ArchiveImportRequest& request, std::chrono::microseconds delay)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        QString error;
        importToArchive(request, &error);
        // The reason reaches the test log when a run that should have finished fails.
        if (!error.isEmpty())
            std::fprintf(stderr, "child import failed: %s\n", qPrintable(error));
        ::_exit(error.isEmpty() ? 0 : 1);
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

// How long an undisturbed run of `request` takes in a child process.
std::chrono::microseconds timedRun(const ArchiveImportRequest& request)
{
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(importInChild(request, std::chrono::seconds(60)));
    return std::chrono::microseconds(timer.nsecsElapsed() / 1000);
}

}  // namespace

TEST(ImportCrashSafety, AKilledOverwriteLeavesTheOldOrTheNewSurvey)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("project");
    const ArchiveImportRequest requests[2] = {overwriteRequest(writeFile(dir, "a.csv", survey("A", 40, 4)), out),
                                              overwriteRequest(writeFile(dir, "b.csv", survey("B", 30, 5)), out)};
    Ids ids[2];
    timedRun(requests[0]);
    ids[0] = idsOf(opened(out));
    const auto whole = timedRun(requests[1]);
    ids[1] = idsOf(opened(out));
    ASSERT_EQ(ids[0].size(), 40u);
    ASSERT_EQ(ids[1].size(), 30u);

    std::mt19937 rng(4301);
    int current = 1;
    for (int round = 0; round < 24; ++round) {
        std::uniform_real_distribution<double> share(round % 2 ? 0.6 : 0.0, 1.1);
        const auto delay = std::chrono::microseconds(std::int64_t(share(rng) * double(whole.count())));
        const int next = 1 - current;
        const bool finished = importInChild(requests[next], delay);
        SCOPED_TRACE("round " + std::to_string(round) + ", kill after " + std::to_string(delay.count()) + " us");
        const Ids now = idsOf(opened(out));
        ASSERT_TRUE(now == ids[current] || now == ids[next]) << now.size() << " lines";
        if (finished) {
            ASSERT_EQ(now, ids[next]);
        }
        EXPECT_EQ(rebuiltIds(out), now);
        current = now == ids[next] ? next : current;
    }
    // The next run clears what the dead ones left.
    ASSERT_TRUE(importInChild(requests[1 - current], std::chrono::seconds(60)));
    EXPECT_EQ(idsOf(opened(out)), ids[1 - current]);
    EXPECT_EQ(strayFiles(out), QStringList());
}

// An Append replaces the project as a whole, and a line's new file never replaces the one the
// index names, so a run killed at any moment leaves every line loadable and the project as it
// was or as the Append leaves it, never some lines grown and others not; the index rebuild
// agrees, and the next writer removes the files the dead run left.
TEST(ImportCrashSafety, AKilledAppendLeavesTheOldOrTheNewProject)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("project");
    const ArchiveImportRequest initial = overwriteRequest(writeFile(dir, "a.csv", survey("A", 40, 3)), out);
    ArchiveImportRequest append = overwriteRequest(writeFile(dir, "more.csv", survey("A", 40, 3, 4)), out);
    append.targetMode = ImportTargetMode::Append;
    ASSERT_TRUE(importInChild(initial, std::chrono::seconds(60)));
    const auto whole = timedRun(append);
    ASSERT_EQ(opened(out).begin()->second, 6);

    std::mt19937 rng(4302);
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(importInChild(initial, std::chrono::seconds(60)));
        std::uniform_real_distribution<double> share(0.2, 0.9);
        const auto delay = std::chrono::microseconds(std::int64_t(share(rng) * double(whole.count())));
        importInChild(append, delay);
        SCOPED_TRACE("round " + std::to_string(round) + ", kill after " + std::to_string(delay.count()) + " us");
        const ar::Manifest manifest = archiveManifest(out);
        ASSERT_EQ(manifest.lines.size(), 40u);
        int stale = 0;
        std::set<std::size_t> sizes;
        for (const ar::ManifestLine& entry : manifest.lines) {
            std::error_code ec;
            const std::optional<core::Line> line = ar::readArchiveLine(core::toFsPath(out), manifest, entry.lineId, ec);
            if (!line) {
                ++stale;
                continue;
            }
            sizes.insert(std::size_t(line->stations.size()));
        }
        EXPECT_EQ(stale, 0);
        EXPECT_TRUE(sizes == std::set<std::size_t>{3} || sizes == std::set<std::size_t>{6})
            << sizes.size() << " sizes of lines, from " << *sizes.begin() << " stations";
        EXPECT_EQ(rebuiltIds(out), idsOf(opened(out)));
        {
            ar::ArchiveWriter next(core::toFsPath(out));
            std::error_code ec;
            ASSERT_TRUE(next.lock(ec)) << ec.message();
        }
        EXPECT_EQ(strayFiles(out), QStringList());
    }
}

// An Append started while an Overwrite holds the project waits for it and then reads the index
// the Overwrite left, so neither run's lines are lost or orphaned.
TEST(ImportCrashSafety, AnAppendWaitsForAnOverwriteBeforeItReadsTheIndex)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("project");
    ASSERT_TRUE(importToArchive(overwriteRequest(writeFile(dir, "a.csv", survey("A", 3, 3)), out), nullptr).linesWritten == 3);

    auto replacement = std::make_unique<ar::ArchiveReplacement>(core::toFsPath(out), ar::Manifest{});
    std::error_code ec;
    ASSERT_TRUE(replacement->begin(ec)) << ec.message();
    ArchiveImportRequest append = overwriteRequest(writeFile(dir, "c.csv", survey("C", 2, 3)), out);
    append.targetMode = ImportTargetMode::Append;
    QString appendError = QStringLiteral("not run");
    std::thread appending([&] { importToArchive(append, &appendError); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    ar::LinePayload line;
    line.lineId = "B0";
    for (int s = 0; s < 3; ++s) {
        ar::StationPayload station;
        station.station = s;
        station.easting = 10.0 * s;
        station.northing = 0;
        line.stations.push_back(station);
    }
    ASSERT_TRUE(replacement->writeLine(line, ec)) << ec.message();
    ASSERT_TRUE(replacement->commit(ec)) << ec.message();
    replacement.reset();
    appending.join();

    EXPECT_EQ(appendError, QString());
    EXPECT_EQ(idsOf(opened(out)), (Ids{"B0", "C0", "C1"}));
    EXPECT_EQ(strayFiles(out), QStringList());
}
