/*
 * Exercises writing line blobs into an archive folder and reading them back, with the manifest
 * entry and the blob file checked against each other. Writing picks a blob name, stores the blob,
 * refreshes the entry and by default saves the manifest, all under a lock that the writer keeps
 * until it is destroyed. Reading starts from the manifest entry, checks size and checksum, then
 * parses the blob and lets recorded entry values win. The last tests cover reading a version from
 * a blob's header and recognising an archive folder.
 */
#include "ArchiveTestSupport.h"
#include "common/LockHolders.h"
#include "common/WriterProcesses.h"
#include "platform/FileLock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <chrono>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace archivetest;

namespace {

// Owns a temporary folder and deletes it on destruction. Declare it before the writers that use
// it: locals are destroyed in reverse order, so the writers let go of their lock before the folder
// disappears.
struct ArchiveFolder {
    QTemporaryDir dir;
    fs::path path() const { return fsPath(dir.path()); }
    QString file(const QString& name) const { return dir.filePath(name); }
};

TEST(ArchiveWriter, WriteLineRefreshesEveryEntryField)
{
    ArchiveFolder folder;
    ar::ArchiveWriter writer(folder.path() / "new");
    // Taken before the write, so it is a lower bound for lastModified.
    const auto before = ar::archiveTimeNow();
    std::error_code ec;
    ar::LinePayload p = richPayload();
    ASSERT_TRUE(writer.writeLine(p, ec)) << ec.message();

    // Loads the manifest from disk instead of asking the writer, which proves that writeLine saved
    // it too.
    const ar::Manifest saved = ar::loadManifest(folder.path() / "new" / "project.archive", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(saved.lines.size(), 1u);
    const ar::ManifestLine& e = saved.lines[0];
    const QByteArray blob = readFile(folder.file(QStringLiteral("new/L100.qirline")));
    EXPECT_EQ(e.lineId, "L100");
    EXPECT_EQ(e.blobFilename, "L100.qirline");
    EXPECT_EQ(e.blobSize, std::uint64_t(blob.size()));
    // The recorded checksum leaves out the last 8 bytes of the blob, while blobSize counts them: a
    // blob of 1000 bytes has size 1000 and a checksum over its first 992.
    EXPECT_EQ(e.blobChecksum, ar::blobCrc32(blob.constData(), std::size_t(blob.size() - 8)));
    ASSERT_TRUE(e.lastModified);
    EXPECT_GE(*e.lastModified, before);
    EXPECT_EQ(e.stationCount, 3);
    EXPECT_EQ(e.minStationSpacing, 9.5);
    EXPECT_EQ(e.maxRl, 310);
    EXPECT_EQ(e.stationDirectionEast, 1);
    EXPECT_EQ(e.azimuthDegrees, 90);
    EXPECT_EQ(e.acquisitionAzimuthDegrees, 91.5);
    EXPECT_TRUE(sameDefinition(e.stationDefinition, p.stationDefinition));
    // Start and end: the first and last stations with both coordinates finite.
    EXPECT_EQ(e.startEasting, 500010);
    EXPECT_EQ(e.startNorthing, 7000000.5);
    EXPECT_EQ(e.endEasting, 500020);
    EXPECT_EQ(e.temSeriesCount, 9);
    EXPECT_EQ(e.temComponentNames, (std::vector<std::string>{"X", "Y", "Z"}));
    // Trimmed, non-empty, first-appearance order.
    EXPECT_EQ(e.auxiliaryFieldNames, (std::vector<std::string>{"DEM", "Tiefe Ü", "Mag"}));
    // By default writeLine saves the manifest itself, so nothing is pending afterwards.
    EXPECT_FALSE(writer.hasUnsavedEntries());

    // Rewriting keeps the entry's blob name and updates it in place.
    writer.manifest().lines[0].blobFilename = "Custom.qirline";
    // One of the three stations goes, so the entry must show 2 after the rewrite; a count carried
    // over from the old entry would still be 3.
    p.stations.pop_back();
    ASSERT_TRUE(writer.writeLine(p, ec)) << ec.message();
    EXPECT_EQ(writer.manifest().lines.size(), 1u);
    EXPECT_EQ(writer.manifest().lines[0].blobFilename, "Custom.qirline");
    EXPECT_EQ(writer.manifest().lines[0].stationCount, 2);
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("new/Custom.qirline"))));
}

TEST(ArchiveWriter, NewBlobNamesAreSanitisedAndUnique)
{
    EXPECT_EQ(ar::sanitizedBlobBaseName(""), "line");
    ArchiveFolder folder;
    // This file is in the folder but not in the manifest, so the writer can learn of it only by
    // looking at the folder.
    writeFile(folder.file(QStringLiteral("Orphan.qirline")), "not ours");
    ar::ArchiveWriter writer(folder.path());
    // Entries now pile up in memory until the explicit save below, which is what makes
    // hasUnsavedEntries true after the loop.
    writer.saveManifestAfterEachLine = false;
    // The order matters, because names are compared without regard to case against those already
    // taken: "L1" comes first, so "l1" must become l1_2. A reserved device name counts up to the
    // first dot, so lpt1.extra gets a prefix and COM10 does not. The accented letter gives one
    // underscore, not one for each of its UTF-8 bytes. The last row expects 100 x's plus the 8
    // characters of .qirline, so a base name is cut at 100.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b", "a_b.qirline"},
        {"..", "line.qirline"},
        {"...x..", "x.qirline"},
        {"CON", "_CON.qirline"},
        {"lpt1.extra", "_lpt1.extra.qirline"},
        {"COM10", "COM10.qirline"},
        {"Línea 1", "L_nea_1.qirline"},
        {"L1", "L1.qirline"},
        {"l1", "l1_2.qirline"},
        {"L1 ", "L1_.qirline"},
        {"orphan", "orphan_2.qirline"},  // an unlisted file is never overwritten
        {std::string(150, 'x'), std::string(108, 'x').replace(100, 8, ".qirline")},
    };
    for (const auto& [id, expected] : cases) {
        // The ids must differ from row to row: a repeated id would rewrite its entry under the old
        // blob name instead of choosing a new one.
        ar::LinePayload p = tinyPayload();
        p.lineId = id;
        std::error_code ec;
        ASSERT_TRUE(writer.writeLine(p, ec)) << id << ": " << ec.message();
        EXPECT_EQ(ar::findLine(writer.manifest(), id)->blobFilename, expected) << id;
    }
    EXPECT_EQ(readFile(folder.file(QStringLiteral("Orphan.qirline"))), QByteArray("not ours"));
    EXPECT_TRUE(writer.hasUnsavedEntries());
    std::error_code ec;
    ASSERT_TRUE(writer.saveManifest(ec)) << ec.message();
    EXPECT_FALSE(writer.hasUnsavedEntries());
    const ar::Manifest saved = ar::loadManifest(folder.path() / "project.archive", ec);
    EXPECT_FALSE(ec) << ec.message();
    // The loader refuses bad and duplicate names, so loading every line back shows that the chosen
    // names meet its rules too.
    EXPECT_EQ(saved.lines.size(), std::size(cases));
}

TEST(ArchiveWriter, RefusesBadInputAndKeepsTheOldBlobOnFailure)
{
    ArchiveFolder folder;
    ar::ArchiveWriter writer(folder.path());
    std::error_code ec;
    ar::LinePayload p = tinyPayload();
    p.lineId.clear();
    EXPECT_FALSE(writer.writeLine(p, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);

    // A name that leads out of the folder is never written to.
    ar::ManifestLine evil;
    // T1 is the id tinyPayload carries, and a rewrite keeps the entry's blob name, so this entry
    // would steer the next write to the folder above.
    evil.lineId = "T1";
    evil.blobFilename = "../evil.qirline";
    writer.manifest().lines.push_back(evil);
    EXPECT_FALSE(writer.writeLine(tinyPayload(), ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(QFile::exists(QFileInfo(folder.dir.path()).dir().filePath(QStringLiteral("evil.qirline"))));
    // Removes the planted entry so that the next write chooses a name of its own, T1.qirline.
    writer.manifest().lines.clear();

    ASSERT_TRUE(writer.writeLine(tinyPayload(), ec)) << ec.message();
    // A copy, not a reference, since it has to keep the old values for the comparison after the
    // failed write.
    const ar::ManifestLine entry = writer.manifest().lines[0];
    const QByteArray blob = readFile(folder.file(QStringLiteral("T1.qirline")));
    // Unserialisable content: nothing changes.
    ar::LinePayload tooBig = tinyPayload();
    // More layers than the blob format can store for one station, so serialising fails. The old
    // file and the entry's checksum must both outlive that, or the two would no longer match.
    tooBig.stations[0].cdiLayers.resize(300);
    EXPECT_FALSE(writer.writeLine(tooBig, ec));
    EXPECT_EQ(ec, std::errc::value_too_large);
    EXPECT_EQ(readFile(folder.file(QStringLiteral("T1.qirline"))), blob);
    EXPECT_EQ(writer.manifest().lines[0].blobChecksum, entry.blobChecksum);
}

TEST(ArchiveWriter, HoldsTheArchiveLockForItsSession)
{
    ArchiveFolder folder;
    std::error_code ec;
    {
        // The inner scope sets how long the lock lasts: it is taken by the first write, kept after
        // that write has finished and released when the writer is destroyed.
        ar::ArchiveWriter first(folder.path());
        ASSERT_TRUE(first.writeLine(tinyPayload(), ec)) << ec.message();
        ar::ArchiveWriter second(folder.path());
        second.lockTimeoutMs = 50;
        // Writes a different line, L100, so the refusal shows that the lock covers the whole
        // archive and not a single line.
        EXPECT_FALSE(second.writeLine(richPayload(), ec));
        EXPECT_EQ(ec, std::errc::device_or_resource_busy);
        EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("L100.qirline"))));
    }
    ar::ArchiveWriter third(folder.path());
    third.lockTimeoutMs = 50;
    EXPECT_TRUE(third.writeLine(richPayload(), ec)) << ec.message();
}

// Only a live holder keeps the project locked, whatever a lock file says: an empty one a writer
// killed at its creation left, one naming a dead writer, this live process or pid 1, all are
// taken at once (no wait at all). A holder killed frees it at once.
TEST(ArchiveWriter, OnlyALiveHolderKeepsTheLock)
{
    // The id of a process that has already ended, so the lock file below names a holder that is
    // gone.
    const qint64 dead = testsupport::endedProcessId();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const struct {
        const char* what;
        QByteArray content;
    } files[] = {
        {"empty", {}},
        {"a dead writer's", QByteArray::number(dead) + "\ntessaron\n" + host + "\n"},
        {"this live process's", QByteArray::number(::getpid()) + "\ntessaron\n" + host + "\n"},
        {"pid 1's", "1\ntessaron\nhost\n"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        ArchiveFolder folder;
        ASSERT_TRUE(writeFile(folder.file(QStringLiteral("project.archive.lock")), file.content));
        ar::ArchiveWriter writer(folder.path());
        // With no waiting time, a lock that first had to wait before taking over a leftover file
        // would fail here.
        writer.lockTimeoutMs = 0;
        std::error_code ec;
        EXPECT_TRUE(writer.lock(ec)) << ec.message();
    }

    ArchiveFolder folder;
    const QString lockPath = folder.file(QStringLiteral("project.archive.lock"));
    // The child reports through this pipe that it holds the lock. Without it the parent could try
    // first and win.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        platform::FileLock held(lockPath);
        if (held.lock(0))
            (void)!::write(ready[1], "x", 1);
        // Keeps the child holding the lock until it is killed, and stops it from running on into
        // the rest of the test.
        for (;;)
            ::pause();
    }
    char byte = 0;
    // Blocks until the child's byte arrives, so from here on the lock is known to be taken.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ar::ArchiveWriter writer(folder.path());
    writer.lockTimeoutMs = 0;
    std::error_code ec;
    EXPECT_FALSE(writer.lock(ec));
    EXPECT_EQ(ec, std::errc::device_or_resource_busy);
    EXPECT_EQ(ec.message(), "project is locked by another writer: "
                                + testsupport::lockHolderText(holder, testsupport::thisProgram()).toStdString());
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // SIGKILL gives the child no chance to unlock or tidy up, yet the lock is free as soon as the
    // process has ended. Waiting for the child first makes sure that it has.
    EXPECT_TRUE(writer.lock(ec)) << ec.message();
}

// Starts each test with one good blob on disk, its manifest and its raw bytes. Tests change either
// a copy of the manifest or the file, so the two disagree in one known way.
class ReadLineBlob : public ::testing::Test {
protected:
    void SetUp() override
    {
        ar::ArchiveWriter writer(folder.path());
        std::error_code ec;
        ASSERT_TRUE(writer.writeLine(richPayload(), ec)) << ec.message();
        // Copied out because the writer lives only as long as SetUp; its end also releases the
        // archive lock.
        manifest = writer.manifest();
        blobPath = folder.file(QStringLiteral("L100.qirline"));
        blob = readFile(blobPath);
    }

    // Takes the manifest as an argument so that a test can read the same file through a changed
    // entry. The result is empty on failure, with the reason in ec.
    std::optional<ar::LinePayload> read(const ar::Manifest& m, std::error_code& ec)
    {
        return ar::ArchiveReader(folder.path(), m).readLineBlob("L100", ec);
    }

    ArchiveFolder folder;
    ar::Manifest manifest;
    QString blobPath;
    QByteArray blob;
};

TEST_F(ReadLineBlob, ReadsThePayloadWithTheEntryAuthoritative)
{
    ar::Manifest m = manifest;
    // These differ from what the blob holds, so the payload shows which source won: a recorded
    // entry value replaces the blob's, while NaN leaves it alone.
    m.lines[0].acquisitionAzimuthDegrees = 12.0;
    m.lines[0].azimuthDegrees = 12.0;
    m.lines[0].minRl = kNaN;  // not recorded: the blob's value stays
    std::error_code ec;
    const auto p = read(m, ec);
    ASSERT_TRUE(p) << ec.message();
    ar::LinePayload expected = richPayload();
    expected.acquisitionAzimuthDegrees = 12.0;
    expected.azimuthDegrees = 12.0;
    EXPECT_TRUE(samePayload(*p, expected));
    EXPECT_EQ(ar::ArchiveReader(folder.path(), m).folder(), folder.path());
}

TEST_F(ReadLineBlob, ChecksSizeAndChecksum)
{
    std::error_code ec;
    EXPECT_FALSE(ar::ArchiveReader(folder.path(), manifest).readLineBlob("nope", ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

    ar::Manifest m = manifest;
    // A wrong size and a wrong checksum give different codes: invalid_argument for the size,
    // io_error for the checksum below.
    m.lines[0].blobSize += 1;
    EXPECT_FALSE(read(m, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);

    m = manifest;
    m.lines[0].blobChecksum ^= 1;
    EXPECT_FALSE(read(m, ec));
    EXPECT_EQ(ec, std::errc::io_error);

    // 0 means "not recorded": the checks are skipped.
    m.lines[0].blobChecksum = 0;
    m.lines[0].blobSize = 0;
    EXPECT_TRUE(read(m, ec)) << ec.message();

    // With the checks skipped, the blob's own trailer still catches damage.
    QByteArray damaged = blob;
    // Flips one bit and keeps the length, so the size check still passes. Read through m, the
    // blob's trailer catches it; read through the untouched manifest, the recorded checksum is
    // there as well.
    damaged[100] = char(damaged[100] ^ 0x10);
    writeFile(blobPath, damaged);
    EXPECT_FALSE(read(m, ec));
    EXPECT_EQ(ec, std::errc::io_error);
    EXPECT_FALSE(read(manifest, ec));
    EXPECT_EQ(ec, std::errc::io_error);

    // A file that is shorter than the manifest says: the size check speaks first.
    writeFile(blobPath, blob.left(50));
    EXPECT_FALSE(read(manifest, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(read(m, ec));
    EXPECT_EQ(ec, std::errc::io_error);  // unchecked size: the parser finds it truncated

    QFile::remove(blobPath);
    EXPECT_FALSE(read(manifest, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

    // Works because the file was removed just above; a folder cannot be made while a file has that
    // name.
    QDir().mkpath(blobPath);  // not a regular file
    EXPECT_FALSE(read(manifest, ec));
    EXPECT_EQ(ec, std::errc::io_error);
}

TEST(ArchiveFiles, ReadLineBlobVersionFromFileOrFolder)
{
    ArchiveFolder folder;
    std::uint32_t version = 0;
    std::error_code ec;
    EXPECT_FALSE(ar::readLineBlobVersion(folder.path(), version, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

    QByteArray newer = serialize(tinyPayload());
    // The version is a 32-bit number right after the 8 bytes of magic. Giving b.qirline version 4
    // and leaving a.qirline at 3 lets the result tell which file was read.
    poke(newer, 8, std::uint32_t(4));
    writeFile(folder.file(QStringLiteral("b.qirline")), newer);
    writeFile(folder.file(QStringLiteral("a.qirline")), serialize(tinyPayload()));
    writeFile(folder.file(QStringLiteral("A.txt")), "QIRLINE1xxxx");
    QDir().mkpath(folder.file(QStringLiteral("0.qirline")));  // a folder is skipped

    ASSERT_TRUE(ar::readLineBlobVersion(folder.path(), version, ec)) << ec.message();
    EXPECT_EQ(version, 3u);  // "a.qirline" sorts first
    ASSERT_TRUE(ar::readLineBlobVersion(folder.path() / "b.qirline", version, ec));
    // A version newer than the current 3 is reported, not refused, so a caller can find out what
    // it has been given.
    EXPECT_EQ(version, 4u);

    // The magic and only three of the four version bytes: 11 bytes where 12 are needed. The length
    // is passed because the data contains zero bytes, which would otherwise end the string early.
    writeFile(folder.file(QStringLiteral("short.qirline")), QByteArray("QIRLINE1\3\0\0", 11));
    EXPECT_FALSE(ar::readLineBlobVersion(folder.path() / "short.qirline", version, ec));
    EXPECT_EQ(ec, std::errc::io_error);
    // Checks the number itself as well as the condition: 5 is EIO, and the 22 below is EINVAL.
    EXPECT_EQ(ec.value(), 5);
    writeFile(folder.file(QStringLiteral("magic.qirline")), QByteArray("QIRLINE2\3\0\0\0", 12));
    EXPECT_FALSE(ar::readLineBlobVersion(folder.path() / "magic.qirline", version, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_EQ(ec.value(), 22);
    // A missing file named directly gives io_error, whereas a folder without any blob gives
    // no_such_file_or_directory, as at the top of this test.
    EXPECT_FALSE(ar::readLineBlobVersion(folder.path() / "none.qirline", version, ec));
    EXPECT_EQ(ec, std::errc::io_error);
}

TEST(ArchiveFiles, LooksLikeArchiveFolder)
{
    ArchiveFolder folder;
    EXPECT_FALSE(ar::looksLikeArchiveFolder(folder.path()));
    EXPECT_FALSE(ar::looksLikeArchiveFolder(folder.path() / "missing"));
    QDir().mkpath(folder.file(QStringLiteral("x.qirline")));
    EXPECT_FALSE(ar::looksLikeArchiveFolder(folder.path()));  // only regular files count
    // The content is not looked at; a regular file with the right ending is enough.
    writeFile(folder.file(QStringLiteral("y.qirline")), "anything");
    EXPECT_TRUE(ar::looksLikeArchiveFolder(folder.path()));

    ArchiveFolder other;
    // The manifest's name is enough as well. This one has no magic, so loadManifest would refuse
    // it: a true result does not promise that the archive can be loaded.
    writeFile(other.file(QStringLiteral("project.archive")), "{}");
    EXPECT_TRUE(ar::looksLikeArchiveFolder(other.path()));
    EXPECT_FALSE(ar::looksLikeArchiveFolder(other.path() / "project.archive"));
}

}  // namespace
