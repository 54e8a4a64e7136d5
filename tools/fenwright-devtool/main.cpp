// Test-only driver of Fenwright's Run Package machinery, for checks without the window:
//   fenwright-devtool prepare --project P --playbook PB --job job.json --lines 0,1 --result R1 --mode Append
// prints the run folder, or the failure with exit code 1.

#include "processing/external/JobChecks.h"
#include "processing/external/RunPreparation.h"

#include "core/ProjectDataset.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/Manifest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <limits>

namespace {

int failed(const QString& message)
{
    QTextStream(stderr) << message << '\n';
    return 1;
}

int prepare(const QCommandLineParser& parser)
{
    namespace archive = core::archive;
    const QString project = QDir(parser.value("project")).absolutePath();
    const std::filesystem::path manifestFile =
        QDir(project).filePath(QLatin1String(archive::kManifestFileName)).toStdU16String();
    std::error_code ec;
    archive::Manifest manifest = archive::loadManifest(manifestFile, ec);
    if (ec)
        return failed(archive::archiveErrorText(manifestFile, ec));
    // Lines stay placeholders: the preparation reads the selected ones from the archive.
    core::ProjectDataset dataset;
    if (!archive::readProjectDataset(archive::ArchiveReader(project.toStdU16String(), manifest), dataset, ec))
        return failed(archive::archiveErrorText(manifestFile, ec));

    QJsonObject job;
    QString error;
    if (!processing::external::readJsonObjectFile(parser.value("job"), &job, &error))
        return failed(error);

    processing::external::Selection selection;
    for (const QString& part : parser.value("lines").split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int index = part.trimmed().toInt(&ok);
        if (!ok)
            return failed(QStringLiteral("Not a line position: %1").arg(part));
        selection.lineIndices.insert(index);
    }
    selection.firstStation = -std::numeric_limits<double>::max();
    selection.lastStation = std::numeric_limits<double>::max();
    selection.numericLineNumbers = parser.isSet("numeric-lines");
    selection.skipNullRecords = parser.isSet("skip-null");

    const processing::external::Outcome outcome = processing::external::prepareRunPackage(
        std::move(dataset), project, QDir(parser.value("playbook")).absolutePath(), job, selection,
        parser.value("result"), parser.value("mode"));
    if (!outcome.ok)
        return failed(outcome.message);
    QTextStream(stdout) << outcome.runFolder << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument("command", "prepare");
    parser.addOptions({
        {"project", "Source project folder.", "folder"},
        {"playbook", "Playbook folder.", "folder"},
        {"job", "Job file.", "file"},
        {"lines", "Line positions, comma separated.", "list"},
        {"result", "Result folder name.", "name"},
        {"mode", "Result mode: Append, Extend or Overwrite.", "mode", "Append"},
        {"numeric-lines", "Export the number inside each line name."},
        {"skip-null", "Leave out stations with null values."},
    });
    parser.process(app);
    if (parser.positionalArguments() != QStringList{"prepare"})
        return failed(QStringLiteral("Usage: fenwright-devtool prepare --project P --playbook PB --job FILE --lines 0,1 "
                                     "--result NAME --mode Append"));
    return prepare(parser);
}
