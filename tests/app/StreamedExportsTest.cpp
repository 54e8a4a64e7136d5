// The exports that read the project one line at a time write the same bytes as the writers given
// the whole project loaded at once, and as those writers did before the exports went line by line
// (the recorded checksums; a deliberate change of the file text updates them).

#include "CliRunner.h"
#include "ProjectFixture.h"

#include "common/FileBytes.h"
#include "common/SurveyProject.h"
#include "core/Paths.h"
#include "core/archive/LineSequence.h"
#include "export/FlightPathExport.h"
#include "export/GdfExport.h"
#include "export/GdfExportConfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <gdal.h>
#include <gtest/gtest.h>

namespace {

// Holds one survey project and its loaded dataset for all tests of the suite; writing and loading
// it once is enough as long as tests only read it. Each test writes into its own `out` folder. A
// test that changed the shared project files or `whole` would upset the recorded checksums of the
// tests after it.
class StreamedExportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The flight path test calls the MapInfo export directly in this process, and GDAL finds
        // no driver until they are registered.
        GDALAllRegister();
        folder = new QTemporaryDir;
        // More lines than are read ahead, lines longer than a run of records, every channel kind
        // (three TEM components, auxiliary channels with nulls, CDI layers).
        testsupport::SurveyProjectOptions options;
        options.lines = 23;
        // 23 lines exceed twice the read-ahead only while linesAhead() is at most 11; a larger
        // read-ahead needs more lines here, and then new checksums and counts below.
        ASSERT_GT(options.lines, 2 * core::archive::ArchiveLineSequence::linesAhead());
        // With 23 lines this makes 23 * 230 = 5290 stations, the number of modified values that
        // the calculation test expects from an operation on every line.
        options.stations = 230;
        options.gates = 21;
        QString error;
        project = new QString(testsupport::makeSurveyProject(folder->path(), options, &error));
        ASSERT_FALSE(project->isEmpty()) << error.toStdString();
        whole = new testsupport::SurveyDataset(testsupport::loadSurveyDataset(*project));
        ASSERT_TRUE(whole->ok) << whole->error.toStdString();
    }
    static void TearDownTestSuite()
    {
        // The folder goes last, since deleting it removes the project files from disk. If the
        // set-up stopped early, the pointers not yet set are null and deleting them does nothing.
        delete whole;
        delete project;
        delete folder;
    }

    QString path(const QString& name) const { return QDir(out.path()).filePath(name); }
    static QByteArray sha256(const QString& file)
    {
        return QCryptographicHash::hash(testsupport::readFileBytes(file), QCryptographicHash::Sha256).toHex();
    }

    // Static because SetUpTestSuite runs without a test object; pointers, so that creation and
    // removal happen in set-up and tear-down and not at program start and exit.
    static QTemporaryDir* folder;
    static QString* project;
    static testsupport::SurveyDataset* whole;
    QTemporaryDir out;
};

QTemporaryDir* StreamedExportsTest::folder = nullptr;
QString* StreamedExportsTest::project = nullptr;
testsupport::SurveyDataset* StreamedExportsTest::whole = nullptr;

TEST_F(StreamedExportsTest, GdfExportsMatchTheLoadedProject)
{
    const QStringList ids = whole->dataset.cdiFiles;
    ASSERT_GE(ids.size(), 5);
    // The cases cover the defaults, a replaced null value, a configuration that names two lines
    // out of order (the fifth, then the first) with some of the fields, and one without TEM arrays
    // or CDI conductivity. `name` goes into file names as well as messages, so it must be unique
    // and fit for a file name.
    const struct {
        const char* name;
        QByteArray json;  // configuration; empty: --export-gdf alone
        QStringList extra;
        QByteArray dfn;  // SHA-256 of the files the exports wrote when they loaded the whole project
        QByteArray dat;
    } cases[] = {
        {"every field", {}, {}, "9cf53146ced74f70c5cfde49624d9c6df92dc433b18f541fdba162d4f46cf060",
         "c5e256d5525b15e958fefd46c7723b96943912f41e04d44598b7d088c475036b"},
        {"null option", {}, {"--export-gdf-null", "-1"}, "791e336224f9112cc48867624e37d084b1fe5421adabef1c54f0955ae7654d31",
         "d34e0cc3fc4b0e84f9809c124ec272c77c5f0c7d9b147f2f5b7bce976b0ed9c0"},
        {"selection", "{\"outputPath\":\"unused.dat\",\"selectAllLines\":false,\"selectedLineIds\":[\"" + ids[4].toUtf8()
                          + "\",\"" + ids[0].toUtf8() + "\"],\"selectedAuxFields\":[\"TxHeight\",\"MagTMI\"],"
                            "\"selectedTemArrays\":[\"Z\"],\"includeCdiDepth\":false,\"forceNumericLineId\":true}",
         {}, "99a44fac3067b1d3776b7ea3cd75ec1218a29aeaf010653f3e3180ab9b936488",
         "08202133bef7b825ce6056c4c86214d6c1349d7897e03d542f865d6a78568a6d"},
        {"no arrays", R"({"outputPath":"unused.dat","includeTemArrays":false,"includeCdiConductivity":false})", {},
         "fe9e049f04861a2152d2fb33a3fb8a949a54948f088f9ed4d203efc0b3e9283b",
         "4f10bec484f9661faead1a4f6c656e2a66eb5d953983593d10daab5b2bce950c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString streamed = path(QStringLiteral("streamed-%1").arg(c.name));
        const QString loaded = path(QStringLiteral("loaded-%1").arg(c.name));
        // The configuration files name "unused.dat" as their output, yet the result is looked for
        // here: the path on the command line has to win.
        QStringList arguments{"--export-gdf", streamed + ".dat"};
        exporting::GdfExportConfig config;
        config.outputPath = loaded + ".dat";
        if (!c.json.isEmpty()) {
            const QString json = path(QStringLiteral("%1.json").arg(c.name));
            ASSERT_TRUE(testsupport::writeFileBytes(json, c.json));
            arguments << "--export-gdf-json" << json;
            QString error;
            const auto read = exporting::loadGdfExportConfig(json, &error);
            ASSERT_TRUE(read) << error.toStdString();
            config = *read;
            // Loading replaced the whole configuration, including the output path set above, so
            // the path is set again.
            config.outputPath = loaded + ".dat";
        }
        arguments << c.extra << *project;
        const ProgramRun run = runTessaron(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

        exporting::GdfExportRequest request;
        QString message;
        ASSERT_TRUE(exporting::resolveGdfExportRequest(whole->dataset, config, &request, &message));
        // The command line gets the null value as text after its option, so the last entry, "-1",
        // becomes -1.0 here. It is set after the request is resolved, because resolving fills in
        // the request.
        if (!c.extra.isEmpty())
            request.nullValue = c.extra.last().toDouble();
        exporting::GdfExportResult result;
        ASSERT_TRUE(exporting::writeGdfExport(whole->dataset, request, &result, &message)) << message.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Records exported: %1\n").arg(result.recordsExported)))
            << run.out.toStdString();
        // Both routes are compared with the recorded checksum and not just with each other, so a
        // change that alters both in the same way fails too.
        EXPECT_EQ(sha256(streamed + ".dfn"), c.dfn);
        EXPECT_EQ(sha256(streamed + ".dat"), c.dat);
        EXPECT_EQ(sha256(loaded + ".dfn"), c.dfn);
        EXPECT_EQ(sha256(loaded + ".dat"), c.dat);
    }
}

TEST_F(StreamedExportsTest, FlightPathsMatchTheLoadedProject)
{
    // The two exports use the same file name in separate folders, so no difference in the bytes
    // can come from the name.
    ASSERT_TRUE(QDir().mkpath(path("streamed")));
    ASSERT_TRUE(QDir().mkpath(path("loaded")));
    const ProgramRun run =
        runTessaron({"--export-flight-path", path("streamed/paths.tab"), "--crs", "EPSG:28352", *project});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QString error;
    ASSERT_TRUE(exporting::exportFlightPaths(whole->dataset, "EPSG:28352", path("loaded/paths.tab"),
                                             exporting::FlightPathFormat::MapInfoTab, &error))
        << error.toStdString();
    // A MapInfo table is a set of files with one base name. All four are compared, since an error
    // in the geometry may show only in .map and one in the attributes only in .dat.
    const std::pair<const char*, QByteArray> files[] = {
        {".tab", "25a0df2cc2f8c9e89a296864d3adaac3cbd0da8c97a6d4f86a29d9b802d93380"},
        {".dat", "331343323f3b14770a83838f3e6d9655fdb08aa77de58448fa6a9e97de40d0b3"},
        {".map", "1b4edf9d45dfc0f044344424948648bcc43fa024fbd7c04d08848223a42245bc"},
        {".id", "3c08bd4f1bfc38967bd6be146c9d60df879e9909a13af55e14b3a7f8bcf267a0"},
    };
    for (const auto& [suffix, expected] : files) {
        EXPECT_EQ(sha256(path("streamed/paths") + suffix), expected) << suffix;
        EXPECT_EQ(sha256(path("loaded/paths") + suffix), expected) << suffix;
    }
}

// Lines come in the order asked for, the visit stops when told to, and a line file damaged after
// the project was opened is named.

// A small project of `count` lines and the sequence of all of them.
struct SmallProjectLines {
    // Members are destroyed in reverse order, so `lines` goes before the folder with the files it
    // reads. Keep `dir` first.
    QTemporaryDir dir;
    std::vector<std::string> ids;
    std::unique_ptr<core::archive::ArchiveLineSequence> lines;
};

std::unique_ptr<SmallProjectLines> smallProjectLines(int count)
{
    auto project = std::make_unique<SmallProjectLines>();
    std::error_code ec;
    if (!fixture::writeSmallProject(project->dir.path(), count, ec))
        return nullptr;
    const core::archive::Manifest manifest =
        core::archive::loadManifest(core::toFsPath(project->dir.path()) / "project.archive", ec);
    if (ec)
        return nullptr;
    for (const auto& entry : manifest.lines)
        project->ids.push_back(entry.lineId);
    project->lines = std::make_unique<core::archive::ArchiveLineSequence>(core::toFsPath(project->dir.path()),
                                                                          manifest, project->ids);
    return project;
}

TEST(ArchiveLineSequence, VisitsInOrderAndNamesAnUnreadableLine)
{
    // One line more than two full read-aheads, so a visit cannot be served by a single round of
    // reading ahead.
    const int count = core::archive::ArchiveLineSequence::linesAhead() * 2 + 1;
    const std::unique_ptr<SmallProjectLines> project = smallProjectLines(count);
    ASSERT_TRUE(project);
    const QTemporaryDir& dir = project->dir;
    const std::vector<std::string>& ids = project->ids;
    const core::archive::ArchiveLineSequence& lines = *project->lines;
    ASSERT_EQ(lines.lineCount(), count);

    // Jumps backwards and forwards and to both ends, so an order taken from the index and not from
    // this list would show.
    const std::vector<int> wanted{count - 1, 0, 3, 2, count - 2};
    std::vector<int> seen;
    QString error;
    // The index passed in is the line's place in the whole sequence, not in `wanted`: the third
    // call gets 3, for line ids[3] with 5 + 3 % 3 = 5 stations.
    EXPECT_TRUE(lines.visit(wanted, [&](int index, std::shared_ptr<const core::Line> line) {
        seen.push_back(index);
        EXPECT_EQ(line->id.toStdString(), ids[std::size_t(index)]);
        EXPECT_EQ(line->stations.size(), 5 + index % 3);
        return true;
    }, &error)) << error.toStdString();
    EXPECT_EQ(seen, wanted);

    seen.clear();
    // An empty list asks for all lines. The callback says no at index 2, so that line is still
    // recorded but no later one, and the visit returns false.
    EXPECT_FALSE(lines.visit({}, [&](int index, std::shared_ptr<const core::Line>) {
        seen.push_back(index);
        return index < 2;
    }, &error));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));

    const QString damaged = fixture::lineFilePath(dir.path(), std::size_t(count - 2));
    // The first visit has already delivered this line, so the failure below also shows that a new
    // visit reads the file again.
    ASSERT_TRUE(fixture::damageLineBody(damaged));
    seen.clear();
    EXPECT_FALSE(lines.visit({}, [&](int index, std::shared_ptr<const core::Line>) {
        seen.push_back(index);
        return true;
    }, &error));
    EXPECT_EQ(int(seen.size()), count - 2);
    EXPECT_TRUE(error.startsWith(QStringLiteral("line %1: line file %2 cannot be read (")
                                     .arg(QString::fromStdString(ids[std::size_t(count - 2)]),
                                          QDir::toNativeSeparators(damaged))))
        << error.toStdString();
}

// A line let go during a visit is freed by the time the visit returns, wherever the sequence
// frees it; a line kept past the visit stays whole until it is let go, and is freed then.
TEST(ArchiveLineSequence, LinesLetGoAreFreedAndKeptOnesStayWhole)
{
    const int count = core::archive::ArchiveLineSequence::linesAhead() * 3 + 2;
    const std::unique_ptr<SmallProjectLines> project = smallProjectLines(count);
    ASSERT_TRUE(project);
    const std::vector<std::string>& ids = project->ids;
    const core::archive::ArchiveLineSequence& lines = *project->lines;

    // QList copies share one block of data, and isDetached() turns true when a probe is its last
    // holder, that is, once the line is gone. Use the probes for reading only: a non-const element
    // access would detach a shared probe and hide a line that is still alive.
    std::vector<QList<core::Station>> probes;  // each shares its line's stations while the line lives
    std::vector<std::shared_ptr<const core::Line>> kept;
    QString error;
    ASSERT_TRUE(lines.visit({}, [&](int index, std::shared_ptr<const core::Line> line) {
        probes.push_back(line->stations);
        if (index % 3 == 0)
            kept.push_back(std::move(line));
        return true;
    }, &error)) << error.toStdString();
    ASSERT_EQ(int(probes.size()), count);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(probes[std::size_t(i)].isDetached(), i % 3 != 0) << i;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(kept[k]->id.toStdString(), ids[3 * k]);
        EXPECT_EQ(kept[k]->stations.size(), 5 + qsizetype(3 * k) % 3);
    }
    kept.clear();
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(probes[std::size_t(i)].isDetached()) << i;
}

// Every line's heading, with its channel names sorted (the sequences may list them in any order).
std::vector<core::archive::LineHeading> headingsOf(const core::archive::LineSequence& lines, QString* error)
{
    // A failed visit gives an empty list, even when some headings had come before the failure, and
    // callers take empty as the sign to look at `error`.
    std::vector<core::archive::LineHeading> headings;
    if (!lines.visitHeadings([&](int index, const core::archive::LineHeading& heading) {
            // The index must equal the number of headings collected so far, so a gap, a repeat or
            // a wrong order fails at once.
            EXPECT_EQ(index, int(headings.size()));
            headings.push_back(heading);
            headings.back().channelNames.sort();
            return true;
        }, error))
        headings.clear();
    return headings;
}

// The trimmed, non-empty series names of every station of a decoded line, each once.
QStringList decodedChannelNames(const core::Line& line)
{
    QStringList names;
    for (const core::Station& station : line.stations)
        for (const core::StationSeries& series : station.series)
            if (const QString name = series.name.trimmed(); !name.isEmpty() && !names.contains(name))
                names.append(name);
    names.sort();
    return names;
}

// The sizes are compared first, as the loop reads both lists by the same index. A failed ASSERT
// returns from this helper only, and the calling test goes on.
void expectHeadingsOfDecodedLines(const std::vector<core::archive::LineHeading>& headings,
                                  const core::ProjectDataset& decoded)
{
    ASSERT_EQ(qsizetype(headings.size()), decoded.lines.size());
    for (std::size_t i = 0; i < headings.size(); ++i) {
        const core::Line& line = decoded.lines.at(qsizetype(i));
        EXPECT_EQ(headings[i].id, line.id) << i;
        EXPECT_EQ(headings[i].name, line.name) << i;
        EXPECT_EQ(headings[i].channelNames, decodedChannelNames(line)) << line.id.toStdString();
    }
}

// A line's heading read from the summary at the start of its line file names what decoding the
// whole line shows: its id, its name and the channels of all its stations, however the stations
// differ, with padded names trimmed, blank ones left out, every channel kind of a survey.
TEST_F(StreamedExportsTest, LineHeadingsNameWhatTheDecodedLinesHold)
{
    QString error;
    const core::archive::DatasetLineSequence loaded(whole->dataset);
    std::vector<std::string> ids;
    for (const QString& id : std::as_const(whole->dataset.cdiFiles))
        ids.push_back(id.toStdString());
    const core::archive::ArchiveLineSequence read(core::toFsPath(*project), whole->manifest, ids);
    const std::vector<core::archive::LineHeading> fromFiles = headingsOf(read, &error);
    ASSERT_FALSE(fromFiles.empty()) << error.toStdString();
    expectHeadingsOfDecodedLines(fromFiles, whole->dataset);
    expectHeadingsOfDecodedLines(headingsOf(loaded, &error), whole->dataset);

    QTemporaryDir dir;
    std::error_code ec;
    {
        core::archive::ArchiveWriter writer(core::toFsPath(dir.path()));
        core::archive::LinePayload first = fixture::makeLine("L1", 4, 7000000.0);
        first.lineName = "North 1";
        // The padded id no longer equals "Z", the key under which makeLine puts the times, so
        // timesKey names it.
        first.stations[0].temComponents[0].id = " Z ";
        first.stations[0].temComponents[0].timesKey = "Z";
        const auto aux = [](const char* name) {
            core::archive::AuxChannelPayload channel;
            channel.name = name;
            channel.values = {1.0f};
            return channel;
        };
        // The stations differ on purpose, with padding, a blank name and repeats. Over all four,
        // "Alt", " Alt", "Mag ", "Gamma" and " Z " must give Alt, Gamma, Mag and Z.
        first.stations[1].auxChannels = {aux("Alt"), aux("  "), aux("Mag ")};
        first.stations[2].auxChannels = {aux(" Alt"), aux("Gamma")};
        first.stations[3].auxChannels = {aux("Alt")};
        ASSERT_TRUE(writer.writeLine(first, ec)) << ec.message();
        ASSERT_TRUE(writer.writeLine(fixture::makeLine("L2", 3, 7000100.0, true), ec)) << ec.message();
        ASSERT_TRUE(writer.saveManifest(ec)) << ec.message();
    }
    const testsupport::SurveyDataset small = testsupport::loadSurveyDataset(dir.path());
    ASSERT_TRUE(small.ok) << small.error.toStdString();
    const core::archive::ArchiveLineSequence smallRead(core::toFsPath(dir.path()), small.manifest, {"L1", "L2"});
    const std::vector<core::archive::LineHeading> smallHeadings = headingsOf(smallRead, &error);
    ASSERT_EQ(smallHeadings.size(), 2u) << error.toStdString();
    EXPECT_EQ(smallHeadings[0].name, "North 1");
    EXPECT_EQ(smallHeadings[0].channelNames, (QStringList{"Alt", "Gamma", "Mag", "Z"}));
    EXPECT_EQ(smallHeadings[1].channelNames, (QStringList{"Alt", "Z"}));
    expectHeadingsOfDecodedLines(smallHeadings, small.dataset);
    expectHeadingsOfDecodedLines(headingsOf(core::archive::DatasetLineSequence(small.dataset), &error), small.dataset);

    // A line file gone after the project was opened is named as a decode names it.
    const QString gone = fixture::lineFilePath(dir.path(), 1);
    ASSERT_TRUE(QFile::remove(gone));
    EXPECT_TRUE(headingsOf(smallRead, &error).empty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("line L2: line file %1 cannot be read (").arg(QDir::toNativeSeparators(gone))))
        << error.toStdString();

    // More lines than are read side by side at once: every heading in its line's place, and a
    // later window's first unreadable line named once the lines before it were visited.
    QTemporaryDir many;
    std::vector<std::string> manyIds;
    {
        core::archive::ArchiveWriter writer(core::toFsPath(many.path()));
        writer.saveManifestAfterEachLine = false;
        for (int i = 0; i < 150; ++i) {
            manyIds.push_back("M" + std::to_string(i));
            core::archive::LinePayload line = fixture::makeLine(manyIds.back(), 1, 7000000.0 + i);
            line.lineName = "Line " + manyIds.back();
            ASSERT_TRUE(writer.writeLine(line, ec)) << ec.message();
        }
        ASSERT_TRUE(writer.saveManifest(ec)) << ec.message();
    }
    const core::archive::Manifest manyIndex =
        core::archive::loadManifest(core::toFsPath(many.path()) / "project.archive", ec);
    ASSERT_FALSE(ec) << ec.message();
    const core::archive::ArchiveLineSequence manyRead(core::toFsPath(many.path()), manyIndex, manyIds);
    const std::vector<core::archive::LineHeading> manyHeadings = headingsOf(manyRead, &error);
    ASSERT_EQ(manyHeadings.size(), manyIds.size()) << error.toStdString();
    for (std::size_t i = 0; i < manyIds.size(); ++i) {
        EXPECT_EQ(manyHeadings[i].id, QString::fromStdString(manyIds[i]));
        EXPECT_EQ(manyHeadings[i].name, QString::fromStdString("Line " + manyIds[i]));
    }
    // Two files are removed, and only M100, the earlier in line order, may be named, even if M120
    // fails sooner. Looking up the second path still works because it reads the index, not the
    // line files.
    const QString firstGone = fixture::lineFilePath(many.path(), 100);
    ASSERT_TRUE(QFile::remove(firstGone));
    ASSERT_TRUE(QFile::remove(fixture::lineFilePath(many.path(), 120)));
    int visited = 0;
    EXPECT_FALSE(manyRead.visitHeadings([&](int index, const core::archive::LineHeading&) {
        EXPECT_EQ(index, visited);
        ++visited;
        return true;
    }, &error));
    EXPECT_EQ(visited, 100);
    EXPECT_TRUE(error.startsWith(QStringLiteral("line M100: line file %1 cannot be read (").arg(QDir::toNativeSeparators(firstGone))))
        << error.toStdString();
}

// Every operation applied line by line gives the lines, counts and first issue that applying each
// operation to the whole project gave (recorded from that run).
TEST_F(StreamedExportsTest, CalculateFieldsMatchesTheLoadedProject)
{
    const QStringList ids = whole->dataset.cdiFiles;
    ASSERT_GE(ids.size(), 20);
    // The first two operations name no lines and apply to all; the third and fourth list theirs
    // out of project order. The fourth reads plus10, the field the first one creates, so on each
    // line the first has to be applied before it. The third needs a field that does not exist, so
    // it skips all its values.
    const QByteArray json = R"({"schema":"tessaron.calculate_fields.v1","operations":[
 {"target_field":"plus10","mode":"basic","source_a":"TxHeight","operator":"add","rhs":{"type":"constant","value":10}},
 {"target_field":"smooth","mode":"advanced","algorithm":"fourth_difference","input_a":"MagTMI"},
 {"target_field":"both","source_a":"plus10","operator":"add","source_b":"nothere","line_ids":[")"
                            + ids[8].toUtf8() + R"(",")" + ids[2].toUtf8() + R"("]},
 {"target_field":"ratio","source_a":"Residual","operator":"divide","source_b":"plus10","line_ids":[")"
                            + ids[19].toUtf8() + R"(",")" + ids[1].toUtf8() + R"(",")" + ids[10].toUtf8() + R"("]}]})";
    const QString config = path("calc.json");
    ASSERT_TRUE(testsupport::writeFileBytes(config, json));
    const QString output = path("calculated");
    // The third operation skips its values on purpose: the run is asked to go on without them.
    const ProgramRun run = runTessaron(
        {"--calculate-fields", config, "--calculate-output", output, "--skip-missing-lines", *project});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList out = run.out.split('\n', Qt::SkipEmptyParts);
    // The program's banner and the "CLI" lines around the run are left out, so the rest can be
    // compared in full.
    out.removeIf([](const QString& line) { return line.startsWith("CLI ") || line.startsWith("Tessaron "); });
    // With 230 stations to a line, 23 lines give 5290 values, the two lines of the third operation
    // 460 skipped ones, and the three of the fourth 690. The total is 5290 + 5290 + 690 = 11270.
    EXPECT_EQ(out, (QStringList{"Operation 1 complete: +5290 modified, +0 skipped",
                                "Operation 2 complete: +5290 modified, +0 skipped",
                                "Operation 3 complete: +0 modified, +460 skipped",
                                "Operation 4 complete: +690 modified, +0 skipped",
                                "Archive export progress: 0/23 lines", "Archive export progress: 23/23 lines",
                                "Calculate Fields complete: 11270 modified, 460 skipped",
                                "Updated archive exported to " + QDir::toNativeSeparators(output)}));
    // 460 values were skipped, but only the first reason is printed, and nothing else may stand in
    // the error output.
    EXPECT_EQ(run.err, "First skipped reason: Field 'nothere' is not available on this station.\n");
    QCryptographicHash lineFiles(QCryptographicHash::Sha256);
    // The files go into one checksum in name order; a different order would change it with the
    // contents unchanged.
    const QStringList names = QDir(output).entryList({"*.qirline"}, QDir::Files, QDir::Name);
    EXPECT_EQ(names.size(), 23);
    for (const QString& name : names)
        lineFiles.addData(testsupport::readFileBytes(QDir(output).filePath(name)));
    EXPECT_EQ(lineFiles.result().toHex(), "cc02a68780dfde5fd2655113cb4189e4cded7f77fb63f2d4dee9290bf93775d1");
}

}  // namespace
