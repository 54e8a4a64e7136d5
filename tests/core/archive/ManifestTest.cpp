/*
 * Checks that a project manifest survives being saved as JSON and loaded again, and that broken or
 * unsaveable manifests are refused with definite error codes. One builder gives a sample with a
 * well-filled line and a nearly empty one, while two helpers put hand-written JSON on disk so that
 * the loader can be tested apart from the writer. The tests go from round trips through load
 * failures and refused saves to folder permissions and the archive lock. Files live in a temporary
 * folder owned by the test that made it, so no state passes from one test to the next.
 */
#include "core/archive/ArchiveError.h"
#include "platform/FileLock.h"
#include "ArchiveTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <sys/wait.h>
#include <unistd.h>

using namespace archivetest;

namespace {

// Builds a fresh manifest by value, so a test may change its copy freely. Several tests rely on
// fields left unset here, such as minEasting of the first line, so filling in more of them changes
// what those tests prove.
ar::Manifest sampleManifest()
{
    ar::Manifest m;
    m.projectLabel = "Block Ä";
    m.coordinateReference = "EPSG:28354";
    m.mappingHash = "native-tem-v1";
    // An odd count between 2^53 and 2^54, where doubles are 2 apart: a detour through a double
    // would turn ...001 into an even neighbour, so the round trip fails unless the ticks stay
    // integers.
    m.importedAt = ar::ArchiveTime(ar::ArchiveTicks(17000000000000001LL));
    ar::ManifestLine e;
    e.lineId = "L1000";
    e.blobFilename = "L1000.qirline";
    e.blobSize = 123456;
    // Above 2147483647, the largest signed 32-bit value, but still below 2^32, so reading it
    // through a signed 32-bit integer would spoil it.
    e.blobChecksum = 3735928559u;
    e.lastModified = ar::ArchiveTime(ar::ArchiveTicks(17150000123450001LL));
    e.stationCount = 812;
    e.minStationSpacing = 9.8;
    e.maxEasting = 508200.5;
    e.azimuthDegrees = 89.36;
    e.acquisitionAzimuthDegrees = 91.0;
    e.temSeriesCount = 2436;
    e.temComponentNames = {"X", "Z"};
    e.auxiliaryFieldNames = {"DEM", "TMI"};
    core::StationDefinition def;
    def.mode = core::StationDefinition::ModeCustom;
    def.originEast = 500100;
    def.azimuthDegrees = 89.36;
    e.stationDefinition = def;
    m.lines.push_back(e);
    ar::ManifestLine nanLine;  // every statistic NaN
    nanLine.lineId = "L2000";
    nanLine.blobFilename = "L2000.qirline";
    m.lines.push_back(nanLine);
    return m;
}

// The file name is fixed, so calls with the same folder give the same path and a later call
// replaces the earlier manifest. Use the returned path before writing the next one.
QString writeJson(const QTemporaryDir& dir, const QByteArray& json)
{
    const QString path = dir.filePath(QStringLiteral("project.archive"));
    writeFile(path, json);
    return path;
}

// Wraps line objects in a valid header, so a refusal comes from the lines and not from the magic
// or version. The argument goes in as it is, between the array brackets: two objects joined by a
// comma make a manifest with two lines.
QByteArray lineJson(const char* fields)
{
    return QByteArray(R"({"magic":"QIRARCH","formatVersion":2,"lines":[)") + fields + "]}";
}

TEST(Manifest, SaveAndLoadRoundTrip)
{
    QTemporaryDir dir;
    const fs::path file = fsPath(dir.filePath(QStringLiteral("sub/project.archive")));
    const ar::Manifest m = sampleManifest();
    std::error_code ec;
    ASSERT_TRUE(ar::saveManifest(m, file, ec)) << ec.message();  // creates the folder
    // Loads into a separate manifest, so the comparisons below see what came from the file and not
    // what was left in memory.
    const ar::Manifest back = ar::loadManifest(file, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(back.formatVersion, 2);
    EXPECT_EQ(back.projectLabel, m.projectLabel);
    EXPECT_EQ(back.coordinateReference, m.coordinateReference);
    EXPECT_EQ(back.mappingHash, m.mappingHash);
    // Ticks above 2^53 survive exactly.
    ASSERT_TRUE(back.importedAt);
    EXPECT_EQ(back.importedAt->time_since_epoch().count(), 17000000000000001LL);
    ASSERT_EQ(back.lines.size(), 2u);
    const ar::ManifestLine& e = back.lines[0];
    EXPECT_EQ(e.blobChecksum, 3735928559u);
    EXPECT_EQ(e.blobSize, 123456u);
    EXPECT_EQ(e.lastModified->time_since_epoch().count(), 17150000123450001LL);
    EXPECT_EQ(e.stationCount, 812);
    EXPECT_EQ(e.maxEasting, 508200.5);
    // The sample never sets minEasting, so a line with some statistics recorded must still report
    // the others as NaN.
    EXPECT_TRUE(std::isnan(e.minEasting));
    EXPECT_EQ(e.acquisitionAzimuthDegrees, 91.0);
    EXPECT_EQ(e.temComponentNames, (std::vector<std::string>{"X", "Z"}));
    ASSERT_TRUE(e.stationDefinition);
    EXPECT_EQ(*e.stationDefinition, *m.lines[0].stationDefinition);

    // NaN statistics stay NaN, never 0 (a 0 azimuth would be a real direction).
    const ar::ManifestLine& n = back.lines[1];
    // These fields were all left unset in the second sample line. The check needs isnan because
    // NaN compares unequal even to itself, so EXPECT_EQ could not pass.
    for (double v : {n.minStationSpacing, n.maxStationSpacing, n.minEasting, n.maxEasting,
                     n.minNorthing, n.maxNorthing, n.minRl, n.maxRl, n.startEasting,
                     n.startNorthing, n.endEasting, n.endNorthing, n.stationOriginEast,
                     n.stationOriginNorth, n.stationDirectionEast, n.stationDirectionNorth,
                     n.azimuthDegrees})
        EXPECT_TRUE(std::isnan(v));
    // Optional fields come back empty, which keeps "not recorded" apart from any real value.
    EXPECT_FALSE(n.acquisitionAzimuthDegrees);
    EXPECT_FALSE(n.lastModified);

    // Parses the file with Qt directly instead of the archive loader, so a mistake shared by
    // saving and loading cannot hide here.
    const QJsonObject json = QJsonDocument::fromJson(readFile(core::fromFsPath(file))).object();
    EXPECT_EQ(json.value(QStringLiteral("magic")).toString(), QStringLiteral("QIRARCH"));
    // JSON has no NaN, so an unset statistic is left out of the line object altogether. The loader
    // also takes an explicit null for it, as NullStatisticsReadAsNaN shows.
    EXPECT_FALSE(json.value(QStringLiteral("lines")).toArray()[1].toObject().contains(QStringLiteral("azimuthDegrees")));
}

// Sends the text through Qt's parser, manifestFromJson and manifestJsonText again, then compares
// bytes. That also pins number formatting, escaping and key order, which a comparison of fields
// would miss.
TEST(Manifest, SavedTextMatchesTheJsonModel)
{
    ar::Manifest m = sampleManifest();
    // Covers the JSON value kinds an extra key may hold. The string has a quote, a newline and
    // U+0001, and JSON forbids all three unescaped inside a string, so the parse below fails if
    // one is written raw.
    m.extra.insert(QStringLiteral("zeta"), QJsonArray{1, 2.5, QStringLiteral("t\"\n\u0001"), true, QJsonValue()});
    m.lines[0].extra.insert(QStringLiteral("aaa"), QJsonObject{{QStringLiteral("k"), -3}});
    // The blob name stays L2000.qirline: a line id may hold characters that a file name may not,
    // since the two are stored separately.
    m.lines[1].lineId = "Quote \" and \\ and ✓";
    const QByteArray text = ar::detail::manifestJsonText(m);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    // Stops here on a parse error, because doc would then be null and the later comparisons would
    // only hide the cause.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    // Read back, the model gives the same text again: nothing is lost or changed on the way.
    ar::Manifest back;
    std::error_code ec;
    ASSERT_TRUE(ar::manifestFromJson(doc.object(), back, ec)) << ec.message();
    EXPECT_EQ(ar::detail::manifestJsonText(back), text);
    EXPECT_EQ(back.lines[1].lineId, m.lines[1].lineId);
    EXPECT_EQ(back.extra.value(QStringLiteral("zeta")), m.extra.value(QStringLiteral("zeta")));
    EXPECT_EQ(back.lines[0].extra.value(QStringLiteral("aaa")), m.lines[0].extra.value(QStringLiteral("aaa")));
}

// A null statistic means "not recorded" and is no error, unlike the text given for stationCount in
// LoadFailuresGiveTheirCodes, which is refused.
TEST(Manifest, NullStatisticsReadAsNaN)
{
    QTemporaryDir dir;
    const QString path = writeJson(
        dir, lineJson(R"({"lineId":"A","blobFilename":"A.qirline","azimuthDegrees":null,"minRl":null})"));
    std::error_code ec;
    const ar::Manifest m = ar::loadManifest(fsPath(path), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(std::isnan(m.lines[0].azimuthDegrees));
    EXPECT_TRUE(std::isnan(m.lines[0].minRl));
}

// Keeps data written by a program that knows more keys: loading and saving here must not drop
// them. One unknown key sits at the top level and one inside a line, as both levels have to carry
// them.
TEST(Manifest, UnknownKeysSurviveARoundTrip)
{
    QTemporaryDir dir;
    const QString path = writeJson(
        dir, R"({"magic":"QIRARCH","formatVersion":2,"futureTop":{"a":1},
                 "lines":[{"lineId":"A","blobFilename":"A.qirline","futureLine":[1,2]}]})");
    std::error_code ec;
    ar::Manifest m = ar::loadManifest(fsPath(path), ec);
    ASSERT_FALSE(ec) << ec.message();
    // Saves over the file that was just loaded, so the keys found below can only have come through
    // the manifest in memory.
    ASSERT_TRUE(ar::saveManifest(m, fsPath(path), ec)) << ec.message();
    const QJsonObject json = QJsonDocument::fromJson(readFile(path)).object();
    EXPECT_EQ(json.value(QStringLiteral("futureTop")).toObject().value(QStringLiteral("a")).toInt(), 1);
    EXPECT_EQ(json.value(QStringLiteral("lines")).toArray()[0].toObject().value(QStringLiteral("futureLine")).toArray().size(), 2);
}

// Checks failures at two levels. The table compares with std::errc, which matches by equivalence,
// so different archive codes may satisfy the same value; the second list compares exact archive
// codes. For example, formatVersion 3 matches invalid_argument in the first and must be
// NewerVersion in the second.
TEST(Manifest, LoadFailuresGiveTheirCodes)
{
    struct Case {
        const char* name;
        QByteArray json;
        std::errc expected;
    };
    // Some rows sit right at a limit: 4294967296 is 2^32, one more than 32 bits can hold, and
    // version 3 is one above the version that saving writes. In the raw string, a\\b is a JSON
    // escape for a single backslash. A.qirline and a.qirline count as duplicates because they
    // would be one file on a file system that ignores case.
    const Case cases[] = {
        {"not json", "{nope", std::errc::invalid_argument},
        {"not an object", "[1,2]", std::errc::invalid_argument},
        {"wrong magic", R"({"magic":"QIRARCX","formatVersion":2,"lines":[]})", std::errc::invalid_argument},
        {"no magic", R"({"formatVersion":2,"lines":[]})", std::errc::invalid_argument},
        {"newer version", R"({"magic":"QIRARCH","formatVersion":3,"lines":[]})", std::errc::invalid_argument},
        {"parent blob name", lineJson(R"({"lineId":"A","blobFilename":"../x.qirline"})"), std::errc::invalid_argument},
        {"parent blob name bare", lineJson(R"({"lineId":"A","blobFilename":"../x"})"), std::errc::invalid_argument},
        {"sub folder blob name", lineJson(R"({"lineId":"A","blobFilename":"a/b"})"), std::errc::invalid_argument},
        {"absolute blob name", lineJson(R"({"lineId":"A","blobFilename":"/etc/x.qirline"})"), std::errc::invalid_argument},
        {"drive blob name", lineJson(R"({"lineId":"A","blobFilename":"C:x.qirline"})"), std::errc::invalid_argument},
        {"backslash blob name", lineJson(R"({"lineId":"A","blobFilename":"a\\b.qirline"})"), std::errc::invalid_argument},
        {"dot dot", lineJson(R"({"lineId":"A","blobFilename":".."})"), std::errc::invalid_argument},
        {"other extension", lineJson(R"({"lineId":"A","blobFilename":"A.txt"})"), std::errc::invalid_argument},
        {"duplicate line id", lineJson(R"({"lineId":"A","blobFilename":"A.qirline"},{"lineId":"A","blobFilename":"B.qirline"})"), std::errc::invalid_argument},
        {"duplicate blob name by case", lineJson(R"({"lineId":"A","blobFilename":"A.qirline"},{"lineId":"B","blobFilename":"a.qirline"})"), std::errc::invalid_argument},
        {"missing line id", lineJson(R"({"blobFilename":"A.qirline"})"), std::errc::invalid_argument},
        {"wrong type", lineJson(R"({"lineId":"A","stationCount":"many"})"), std::errc::invalid_argument},
        {"negative size", lineJson(R"({"lineId":"A","blobSize":-1})"), std::errc::invalid_argument},
        {"checksum over 32 bits", lineJson(R"({"lineId":"A","blobChecksum":4294967296})"), std::errc::invalid_argument},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = writeJson(dir, c.json);
        std::error_code ec;
        const ar::Manifest m = ar::loadManifest(fsPath(path), ec);
        EXPECT_EQ(ec, c.expected) << c.name << ": " << ec.message();
        // A failed load hands back no lines at all. In the duplicate rows the first line is valid
        // by itself, so this also shows that a partly read manifest does not leak out.
        EXPECT_TRUE(m.lines.empty()) << c.name;
    }
    std::error_code ec;
    ar::loadManifest(fsPath(dir.filePath(QStringLiteral("missing.archive"))), ec);
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    ar::loadManifest(fsPath(dir.path()), ec);  // a folder, not a file
    EXPECT_EQ(ec, std::errc::io_error);
    // The archive's own codes say which failure it was.
    const std::pair<QByteArray, ar::ArchiveErrc> exact[] = {
        {"{nope", ar::ArchiveErrc::Corrupt},
        {R"({"magic":"QIRARCH","formatVersion":3,"lines":[]})", ar::ArchiveErrc::NewerVersion},
        {lineJson(R"({"lineId":"A","blobFilename":"../x.qirline"})"), ar::ArchiveErrc::Corrupt},
        {"", ar::ArchiveErrc::NotFound},
    };
    // An empty text here stands for a file that does not exist, not for an empty file: it selects
    // the path missing.archive, which the test never creates.
    for (const auto& [json, code] : exact) {
        ar::loadManifest(fsPath(json.isEmpty() ? dir.filePath(QStringLiteral("missing.archive")) : writeJson(dir, json)), ec);
        EXPECT_EQ(ec, std::error_code(code)) << json.toStdString() << ": " << ec.message();
    }
    ar::loadManifest(fsPath(dir.path()), ec);
    EXPECT_EQ(ec, std::error_code(ar::ArchiveErrc::ReadFailed));
}

// A missing formatVersion is accepted and reported as 0, so only versions above the known one are
// refused. The second manifest has no lines key either, and that is no error.
TEST(Manifest, OlderAndUnversionedManifestsLoad)
{
    QTemporaryDir dir;
    std::error_code ec;
    ar::Manifest m = ar::loadManifest(fsPath(writeJson(dir, R"({"magic":"QIRARCH","lines":[]})")), ec);
    EXPECT_FALSE(ec);
    EXPECT_EQ(m.formatVersion, 0);
    m = ar::loadManifest(fsPath(writeJson(dir, R"({"magic":"QIRARCH","formatVersion":2,"importedAt":0})")), ec);
    EXPECT_FALSE(ec);
    EXPECT_FALSE(m.importedAt);  // 0 means unset, not 1970
}

// A checksum from an unknown algorithm cannot be compared, so the stored 77 must come back as 0,
// the value the reader takes as "not recorded". The load still succeeds and gives one warning
// instead of an error.
TEST(Manifest, UnknownChecksumAlgorithmDisablesTheChecks)
{
    QTemporaryDir dir;
    const QString path = writeJson(
        dir, R"({"magic":"QIRARCH","formatVersion":2,"checksumAlgorithm":"md5",
                 "lines":[{"lineId":"A","blobFilename":"A.qirline","blobChecksum":77}]})");
    std::error_code ec;
    ar::detail::ManifestFailure failure;
    QStringList warnings;
    const ar::Manifest m = ar::detail::loadManifest(fsPath(path), ec, failure, &warnings);
    ASSERT_FALSE(ec);
    EXPECT_EQ(m.lines[0].blobChecksum, 0u);
    EXPECT_EQ(warnings.size(), 1);
}

TEST(Manifest, SaveRefusesAManifestThatCouldNotBeReadBack)
{
    QTemporaryDir dir;
    const fs::path file = fsPath(dir.filePath(QStringLiteral("project.archive")));
    // The same naming rules as on loading: no path parts, and the .qirline ending is required,
    // which is why a plain "x" is refused.
    for (const char* bad : {"../x.qirline", "a/b.qirline", "..", "x"}) {
        ar::Manifest m = sampleManifest();
        m.lines[0].blobFilename = bad;
        std::error_code ec;
        EXPECT_FALSE(ar::saveManifest(m, file, ec)) << bad;
        EXPECT_EQ(ec, std::errc::invalid_argument);
    }
    ar::Manifest dup = sampleManifest();
    // The blob names still differ, so the repeated line id alone must cause the refusal.
    dup.lines[1].lineId = dup.lines[0].lineId;
    std::error_code ec;
    EXPECT_FALSE(ar::saveManifest(dup, file, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    // After five refused saves there is still no file: a bad manifest is turned down before
    // anything appears at the target path.
    EXPECT_FALSE(QFile::exists(core::fromFsPath(file)));
}

// As root a mode of 0555 does not stop writes, so the save runs in a child process that has
// given up its privileges.
bool saveAsUnprivileged(const ar::Manifest& m, const fs::path& file)
{
    if (geteuid() != 0) {
        std::error_code ec;
        return ar::saveManifest(m, file, ec);
    }
    // The parent keeps its privileges, which it needs to restore the folder and clean up. The
    // answer comes back through the child's exit status, as the child has its own copy of memory.
    const pid_t child = fork();
    if (child == 0) {
        // The group must go first: once the user id is given up, the process may no longer change
        // its group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        std::error_code ec;
        // Uses _exit so that the child neither returns into the test run nor runs exit handlers
        // and flushes output buffers copied from the parent.
        _exit(ar::saveManifest(m, file, ec) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status, so WIFEXITED is checked before the status is
    // read.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Manifest, SaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const fs::path file = fsPath(folder + QStringLiteral("/project.archive"));
    std::error_code ec;
    ASSERT_TRUE(ar::saveManifest(sampleManifest(), file, ec));
    const QByteArray before = readFile(core::fromFsPath(file));
    // QTemporaryDir makes its folder for the owner alone. Without read and search rights for
    // others, the unprivileged child would be stopped here and never reach the read-only folder
    // under test.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                          | QFile::ReadOther | QFile::ExeOther);
    // Without write permission on the folder no file can be created, renamed or replaced in it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    QFile::setPermissions(core::fromFsPath(file), QFile::ReadOwner | QFile::ReadOther);

    ar::Manifest changed = sampleManifest();
    changed.projectLabel = "changed";
    EXPECT_FALSE(saveAsUnprivileged(changed, file));
    EXPECT_EQ(readFile(core::fromFsPath(file)), before);
    // The manifest is the one file listed, so the failed save left no partial file next to it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("project.archive")});
    // Deleting a file needs write permission on its folder, so without this QTemporaryDir could
    // not clean up.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(Manifest, SaveWaitsForTheArchiveLock)
{
    QTemporaryDir dir;
    const fs::path file = fsPath(dir.filePath(QStringLiteral("project.archive")));
    // Takes the lock file the writer itself uses for this folder. The lock also excludes a second
    // holder within the same process, so no child process is needed.
    platform::FileLock other(dir.filePath(QStringLiteral("project.archive.lock")));
    ASSERT_TRUE(other.lock(0));
    ar::ArchiveWriter writer(fsPath(dir.path()));
    writer.lockTimeoutMs = 50;
    std::error_code ec;
    EXPECT_FALSE(writer.saveManifest(ec));
    EXPECT_EQ(ec, std::errc::device_or_resource_busy);
    EXPECT_FALSE(QFile::exists(core::fromFsPath(file)));
    other.unlock();
    // The same writer succeeds once the lock is free, so a timed-out attempt does not leave it
    // unusable.
    EXPECT_TRUE(writer.saveManifest(ec)) << ec.message();
}

TEST(Manifest, FindLineAndStatistics)
{
    const ar::Manifest m = sampleManifest();
    // Compares addresses: findLine returns a pointer into the manifest's own vector, so it stays
    // valid only until the lines are reallocated or removed.
    EXPECT_EQ(ar::findLine(m, "L2000"), &m.lines[1]);
    EXPECT_EQ(ar::findLine(m, "l2000"), nullptr);  // byte for byte
    EXPECT_EQ(ar::findLine(m, "L200"), nullptr);
    const ar::LineStatistics s = ar::lineStatisticsFromManifest(m.lines[0]);
    EXPECT_EQ(s.stationCount, 812);
    EXPECT_EQ(s.blobSize, 123456u);
    EXPECT_EQ(s.azimuthDegrees, 89.36);
    // startEasting was never set in the sample, and the conversion must carry the NaN over instead
    // of making it 0.
    EXPECT_TRUE(std::isnan(s.startEasting));
    EXPECT_EQ(s.auxiliaryFieldNames, (std::vector<std::string>{"DEM", "TMI"}));
}

}  // namespace
