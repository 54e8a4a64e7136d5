// The archive an import writes does not depend on how many threads it may use: same index
// (field by field, timestamps aside), same line files byte by byte, same warnings and counts.

#include "common/ArchiveStaging.h"
#include "ImportTestSupport.h"

#include "core/StationDefinition.h"
#include "core/archive/ArchiveReplacement.h"
#include "import/ImportConfigReader.h"
#include "import/ImportRun.h"
#include "survey-gen/SurveyGen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace importtest;
using namespace qirdata;

namespace {

QJsonValue withoutTimes(const QJsonValue& value)
{
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject in = value.toObject();
        for (auto it = in.begin(); it != in.end(); ++it) {
            if (it.key() != QLatin1String("importedAt") && it.key() != QLatin1String("lastModified"))
                out.insert(it.key(), withoutTimes(it.value()));
        }
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray())
            out.append(withoutTimes(v));
        return out;
    }
    return value;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void expectSameProject(const QString& a, const QString& b)
{
    const QJsonValue indexA = withoutTimes(QJsonDocument::fromJson(bytesOf(QDir(a).filePath("project.archive"))).object());
    const QJsonValue indexB = withoutTimes(QJsonDocument::fromJson(bytesOf(QDir(b).filePath("project.archive"))).object());
    ASSERT_FALSE(indexA.toObject().isEmpty());
    EXPECT_EQ(indexA, indexB);
    const QStringList blobs = QDir(a).entryList({QStringLiteral("*.qirline")}, QDir::Files, QDir::Name);
    EXPECT_EQ(blobs, QDir(b).entryList({QStringLiteral("*.qirline")}, QDir::Files, QDir::Name));
    for (const QString& name : blobs)
        EXPECT_TRUE(bytesOf(QDir(a).filePath(name)) == bytesOf(QDir(b).filePath(name))) << name.toStdString();
}

struct ThreadsOutcome {
    QString error;
    ImportSummary summary;
};

ThreadsOutcome runWith(const ArchiveImportRequest& request, int threads)
{
    ImportExecutionOptions options;
    options.threads = threads;
    ThreadsOutcome run;
    run.summary = importToArchive(request, &run.error, options);
    return run;
}

}  // namespace

TEST(ImportThreads, OneThreadAndSeveralWriteTheSameArchive)
{
    QTemporaryDir dir;
    surveygen::Options options;
    options.seed = 4801;
    options.lines = 5;
    options.stations = 260;  // rows span many read-ahead batches
    options.components = 2;
    options.gates = 20;
    options.outputDirectory = dir.path();
    ASSERT_TRUE(surveygen::generateSurvey(options).ok);
    const surveygen::OutputFiles files = surveygen::outputFiles(options);
    for (const QString& config : {files.csvConfig, files.gdf2Config})
    for (const ImportTargetMode mode : {ImportTargetMode::Overwrite, ImportTargetMode::Append,
                                        ImportTargetMode::Update, ImportTargetMode::Extend}) {
        SCOPED_TRACE(config.toStdString() + " mode " + std::to_string(int(mode)));
        QString error;
        const std::optional<ArchiveImportRequest> base = loadImportConfigFile(config, dir.filePath("p"), &error);
        ASSERT_TRUE(base.has_value()) << error.toStdString();
        QString folders[2];
        ThreadsOutcome runs[2];
        const int threads[2] = {1, 8};
        for (int i = 0; i < 2; ++i) {
            ArchiveImportRequest request = *base;
            request.outputDirectory = dir.filePath(QStringLiteral("%1-mode%2-threads%3")
                                                       .arg(QFileInfo(config).completeBaseName())
                                                       .arg(int(mode))
                                                       .arg(threads[i]));
            folders[i] = request.outputDirectory;
            if (mode != ImportTargetMode::Overwrite) {
                // Onto an earlier import of the same survey.
                request.targetMode = ImportTargetMode::Overwrite;
                ASSERT_TRUE(runWith(request, threads[i]).error.isEmpty());
                request.targetMode = mode;
            }
            runs[i] = runWith(request, threads[i]);
        }
        EXPECT_EQ(runs[0].error, runs[1].error);
        EXPECT_EQ(runs[0].summary.linesWritten, runs[1].summary.linesWritten);
        EXPECT_EQ(runs[0].summary.stations, runs[1].summary.stations);
        EXPECT_EQ(runs[0].summary.warnings, runs[1].summary.warnings);
        EXPECT_GT(runs[0].summary.stations, 0);
        expectSameProject(folders[0], folders[1]);
        // The merging modes' decisions: the same counts, and the same rows in the same order.
        EXPECT_EQ(runs[0].summary.appendMatched, runs[1].summary.appendMatched);
        EXPECT_EQ(runs[0].summary.appendSnapped, runs[1].summary.appendSnapped);
        EXPECT_EQ(runs[0].summary.appendNew, runs[1].summary.appendNew);
        EXPECT_EQ(runs[0].summary.appendClaimedSkips, runs[1].summary.appendClaimedSkips);
        if (mode != ImportTargetMode::Overwrite) {
            QList<QByteArray> decisions[2];
            for (int i = 0; i < 2; ++i) {
                ASSERT_FALSE(runs[i].summary.appendPointsCsvPath.isEmpty());
                for (const QByteArray& row : bytesOf(runs[i].summary.appendPointsCsvPath).split('\n'))
                    decisions[i].append(row.mid(row.indexOf(',')));  // without the time stamp
            }
            EXPECT_GT(decisions[0].size(), runs[0].summary.appendMatched);
            EXPECT_EQ(decisions[0], decisions[1]);
        }
    }
}

// A row that stops the import gives the same message with any thread count, and an Overwrite
// and an Append alike leave the project as it was.
TEST(ImportThreads, ARowErrorGivesTheSameMessageAndKeepsTheProject)
{
    QTemporaryDir dir;
    QByteArray text = "Line,Station,East,North\n";
    for (int l = 0; l < 4; ++l)
        for (int s = 0; s < 400; ++s)
            text += QStringLiteral("L%1,%2,%3,%4\n").arg(l).arg(s).arg(10 * s).arg(100 * l).toUtf8();
    const QString source = writeFile(dir, "survey.csv", text);
    // Lines L0 and L1 have a station definition, L2 (row 802 on) has none.
    auto definitions = std::make_shared<core::StationDefinitionSet>();
    for (const char* line : {"L0", "L1"})
        definitions->insert(QLatin1String(line), core::StationDefinition{});

    for (const ImportTargetMode mode : {ImportTargetMode::Overwrite, ImportTargetMode::Append}) {
        SCOPED_TRACE(int(mode));
        QString errors[2];
        QString folders[2];
        const int threads[2] = {1, 8};
        for (int i = 0; i < 2; ++i) {
            folders[i] = dir.filePath(QStringLiteral("p%1-%2").arg(int(mode)).arg(threads[i]));
            ASSERT_TRUE(runWith(overwriteRequest(source, folders[i]), threads[i]).error.isEmpty());
            const QByteArray before = bytesOf(QDir(folders[i]).filePath("project.archive"));
            ArchiveImportRequest stopped = overwriteRequest(source, folders[i]);
            stopped.targetMode = mode;
            stopped.stationDefinition = definitions;
            errors[i] = runWith(stopped, threads[i]).error;
            EXPECT_EQ(QDir(folders[i]).entryList({QStringLiteral("*.qirline")}, QDir::Files).size(), 4);
            EXPECT_EQ(bytesOf(QDir(folders[i]).filePath("project.archive")), before);
        }
        EXPECT_EQ(errors[0], QStringLiteral("No station definition is configured for line L2."));
        EXPECT_EQ(errors[0], errors[1]);
        expectSameProject(folders[0], folders[1]);
    }
}

// A line whose write fails ends the run with its message, after the lines before it, whatever
// the thread count; the project stays as it was. (The line files are synced in the background,
// so the failed line and lines after it may have been handed over before it failed; they are
// still reported in source order, each once.) A row that stops the run after the failed line
// was handed over does not hide the failure: the second source stops at its fifth line, one
// row after the failed third.
TEST(ImportThreads, ALineWriteFailureGivesTheSameMessageAndKeepsTheProject)
{
    QTemporaryDir dir;
    for (const bool rowStops : {false, true}) {
        SCOPED_TRACE(rowStops);
        QByteArray text = "Line,Station,East,North\n";
        for (int l = 0; l < 6; ++l)
            for (int s = 0; s < (rowStops && l == 3 ? 1 : 300); ++s)
                text += QStringLiteral("L%1,%2,%3,%4\n").arg(l).arg(s).arg(10 * s).arg(100 * l).toUtf8();
        const QString source = writeFile(dir, rowStops ? "stops.csv" : "survey.csv", text);
        ArchiveImportRequest request = overwriteRequest(source, QString());
        if (rowStops) {
            auto definitions = std::make_shared<core::StationDefinitionSet>();
            for (const char* line : {"L0", "L1", "L2", "L3"})
                definitions->insert(QLatin1String(line), core::StationDefinition{});
            request.stationDefinition = definitions;
        }
        QString errors[2];
        QStringList committed[2];
        const int threads[2] = {1, 8};
        for (int i = 0; i < 2; ++i) {
            const QString folder = dir.filePath(QStringLiteral("p%1-%2").arg(rowStops).arg(threads[i]));
            request.outputDirectory = folder;
            ASSERT_TRUE(runWith(overwriteRequest(source, folder), threads[i]).error.isEmpty());
            const QByteArray before = bytesOf(QDir(folder).filePath("project.archive"));
            // Once the first line is committed, a folder takes the place of the third line's file
            // (under either name it can get beside the old project's own "L2.qirline").
            ImportExecutionOptions options;
            options.threads = threads[i];
            options.progress = [&, folder](const ImportProgressEvent& event) {
                if (event.kind != qint32(ImportProgressKind::LineCommitted))
                    return;
                committed[i].append(event.lineId);
                if (committed[i].size() == 1) {
                    const QString staging = testsupport::archiveStagingFolder(folder);
                    ASSERT_FALSE(staging.isEmpty());
                    for (const char* name : {"L2.qirline", "L2_2.qirline"})
                        ASSERT_TRUE(QDir().mkpath(QDir(staging).filePath(QLatin1String(name))));
                }
            };
            importToArchive(request, &errors[i], options);
            errors[i].replace(folder, QStringLiteral("<project>"));
            EXPECT_EQ(bytesOf(QDir(folder).filePath("project.archive")), before);
            EXPECT_EQ(testsupport::archiveStagingNames(folder), QStringList());
        }
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Failed to write archive line L2: "))) << errors[0].toStdString();
        EXPECT_EQ(errors[0], errors[1]);
        const QStringList lines = {QStringLiteral("L0"), QStringLiteral("L1"), QStringLiteral("L2"),
                                   QStringLiteral("L3"), QStringLiteral("L4"), QStringLiteral("L5")};
        for (const QStringList& reported : committed) {
            EXPECT_GE(reported.size(), 3);
            EXPECT_EQ(reported, lines.mid(0, reported.size()));
        }
    }
}

namespace {

// Lines in both directions, a line that comes back, rows without a line, malformed eastings
// (more warnings than the summary keeps) and rows of the wrong width.
QByteArray untidySurvey()
{
    QByteArray text = "Line,Station,East,North\n";
    const auto row = [&](const QString& line, int station, const QString& east, double north) {
        text += QStringLiteral("%1,%2,%3,%4\n").arg(line).arg(station).arg(east).arg(north, 0, 'f', 2).toUtf8();
    };
    for (int s = 0; s < 300; ++s)
        row(QStringLiteral("L0"), s, s % 7 == 3 ? QStringLiteral("x") : QString::number(500000 + 10 * s), 7000000.0);
    for (int s = 0; s < 300; ++s) {
        if (s % 50 == 10)
            text += "L1,1,2,3,4\n";
        row(s % 40 == 5 ? QString() : QStringLiteral("L1"), s, QString::number(501000 + (s % 3)), 7000000.0 + 10 * s);
    }
    for (int s = 300; s < 400; ++s)
        row(QStringLiteral("L0"), s, s % 9 == 0 ? QStringLiteral("-") : QString::number(500000 + 10 * s), 7000000.0);
    for (int l = 2; l < 6; ++l)
        for (int s = 0; s < 150; ++s)
            row(QStringLiteral("L%1").arg(l), s, QString::number(502000 + 10 * s), 7001000.0 + 100 * l - 0.5 * s);
    return text;
}

}  // namespace

// What the one-thread run says and writes, the pool says and writes: the same warnings in the
// same order (the summary's cap included), the same counts and the same line directions.
TEST(ImportThreads, WarningsRepeatedLinesAndDirectionsDoNotDependOnTheThreads)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, "untidy.csv", untidySurvey());
    for (const bool followDirection : {false, true})
    for (const ImportTargetMode mode : {ImportTargetMode::Overwrite, ImportTargetMode::Append, ImportTargetMode::Update}) {
        SCOPED_TRACE(std::to_string(followDirection) + " mode " + std::to_string(int(mode)));
        QString folders[2];
        ThreadsOutcome runs[2];
        const int threads[2] = {1, 8};
        for (int i = 0; i < 2; ++i) {
            folders[i] = dir.filePath(QStringLiteral("p%1-%2-%3").arg(followDirection).arg(int(mode)).arg(threads[i]));
            ArchiveImportRequest request = overwriteRequest(source, folders[i]);
            request.useLineDirectionForStation = followDirection;
            if (mode != ImportTargetMode::Overwrite) {
                ASSERT_TRUE(runWith(request, threads[i]).error.isEmpty());
            }
            request.targetMode = mode;
            runs[i] = runWith(request, threads[i]);
        }
        EXPECT_TRUE(runs[0].error.isEmpty()) << runs[0].error.toStdString();
        EXPECT_EQ(runs[0].error, runs[1].error);
        EXPECT_GT(runs[0].summary.warnings.size(), 100);  // the capped warnings and the uncapped count
        EXPECT_EQ(runs[0].summary.warnings, runs[1].summary.warnings);
        EXPECT_EQ(runs[0].summary.stations, runs[1].summary.stations);
        EXPECT_EQ(runs[0].summary.linesWritten, runs[1].summary.linesWritten);
        EXPECT_EQ(runs[0].summary.linesFound, runs[1].summary.linesFound);
        expectSameProject(folders[0], folders[1]);
        if (followDirection) {
            // L1 runs north: its stations are its northings.
            const std::optional<core::archive::LinePayload> line = archivedLine(folders[1], "L1");
            ASSERT_TRUE(line.has_value());
            ASSERT_FALSE(line->stations.empty());
            EXPECT_DOUBLE_EQ(line->stations.front().station, line->stations.front().northing);
        }
    }
}

// A cancel in the middle of a run on the pool stops it with the one message and leaves the
// old project of an Overwrite as it was.
TEST(ImportThreads, CancelOnThePoolLeavesTheOldProject)
{
    QTemporaryDir dir;
    surveygen::Options options;
    options.seed = 4802;
    options.lines = 12;
    options.stations = 400;
    options.components = 1;
    options.gates = 20;
    options.outputDirectory = dir.path();
    ASSERT_TRUE(surveygen::generateSurvey(options).ok);
    QString error;
    std::optional<ArchiveImportRequest> request =
        loadImportConfigFile(surveygen::outputFiles(options).csvConfig, dir.filePath("p"), &error);
    ASSERT_TRUE(request.has_value()) << error.toStdString();
    request->targetMode = ImportTargetMode::Overwrite;
    ASSERT_TRUE(runWith(*request, 8).error.isEmpty());
    const QByteArray index = bytesOf(dir.filePath("p/project.archive"));
    const QStringList blobs = QDir(dir.filePath("p")).entryList({QStringLiteral("*.qirline")}, QDir::Files, QDir::Name);

    for (const int calls : {2, 6, 12}) {
        SCOPED_TRACE(calls);
        ImportExecutionOptions execution;
        execution.threads = 8;
        int asked = 0;
        execution.cancelRequested = [&] { return ++asked >= calls; };
        QString message;
        const ImportSummary summary = importToArchive(*request, &message, execution);
        EXPECT_EQ(message, QStringLiteral("Import cancelled"));
        EXPECT_TRUE(summary.cancelled);
        EXPECT_EQ(bytesOf(dir.filePath("p/project.archive")), index);
        EXPECT_EQ(QDir(dir.filePath("p")).entryList({QStringLiteral("*.qirline")}, QDir::Files, QDir::Name), blobs);
    }
}
