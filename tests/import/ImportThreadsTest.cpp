// The archive an import writes does not depend on how many threads it may use: same index
// (field by field, timestamps aside), same line files byte by byte, same warnings and counts.

#include "ImportTestSupport.h"

#include "core/StationDefinition.h"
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
        const int threads[2] = {1, 4};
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
    }
}

// A row that stops the import gives the same message with any thread count and leaves the
// project as it was.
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

    QString errors[2];
    const int threads[2] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        const QString out = dir.filePath(QStringLiteral("p%1").arg(threads[i]));
        ASSERT_TRUE(runWith(overwriteRequest(source, out), threads[i]).error.isEmpty());
        const QByteArray before = bytesOf(QDir(out).filePath("project.archive"));
        ArchiveImportRequest stopped = overwriteRequest(source, out);
        stopped.stationDefinition = definitions;
        errors[i] = runWith(stopped, threads[i]).error;
        EXPECT_EQ(bytesOf(QDir(out).filePath("project.archive")), before);
        EXPECT_EQ(QDir(out).entryList({QStringLiteral("*.qirline")}, QDir::Files).size(), 4);
    }
    EXPECT_EQ(errors[0], QStringLiteral("No station definition is configured for line L2."));
    EXPECT_EQ(errors[0], errors[1]);
}
