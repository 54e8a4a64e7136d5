/*
 * Makes test projects by running a synthetic survey through the import, and reads them back as
 * datasets. The generator writes CSV data and an import configuration, the configuration becomes
 * an import request, and the importer fills the project folder. A further function copies such a
 * project line by line with scaled conductivities. Failures come back as text, through an optional
 * pointer or inside the returned structure.
 */
#include "SurveyProject.h"

#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/Manifest.h"
#include "import/ImportConfigReader.h"
#include "import/ImportLogging.h"
#include "import/ImportRun.h"
#include "survey-gen/SurveyGen.h"

#include <QDir>

namespace testsupport {

QString makeSurveyProject(const QString& folder, const SurveyProjectOptions& options, QString* error)
{
    surveygen::Options gen;
    gen.seed = options.seed;
    gen.lines = options.lines;
    gen.stations = options.stations;
    gen.components = options.components;
    gen.gates = options.gates;
    gen.outputDirectory = folder;
    // The import below starts from the configuration of the CSV form, so that form is required and
    // the other is left out.
    gen.writeCsv = true;
    gen.writeGdf2 = false;
    gen.stationFromEasting = options.stationFromEasting;
    const surveygen::Outcome made = surveygen::generateSurvey(gen);
    if (!made.ok) {
        if (error)
            *error = made.error;
        return QString();
    }
    const QString project = QDir(folder).filePath(QStringLiteral("project"));
    QString message;
    const std::optional<qirdata::ArchiveImportRequest> request =
        qirdata::loadImportConfigFile(surveygen::outputFiles(gen).csvConfig, project, &message);
    if (!request) {
        if (error)
            *error = message;
        return QString();
    }
    // Row-by-row diagnostics would flood every test log that builds a project.
    qirdata::configureImportLogging(false);
    // Success is judged by the message staying empty, not by a return value.
    qirdata::importToArchive(*request, &message);
    if (!message.isEmpty()) {
        if (error)
            *error = message;
        return QString();
    }
    return project;
}

SurveyDataset loadSurveyDataset(const QString& projectFolder)
{
    SurveyDataset out;
    std::error_code ec;
    core::archive::ArchiveLoadOptions load;
    // Asks for the station data as well as the index.
    load.readLineData = true;
    out.ok = core::archive::openArchiveDataset(core::toFsPath(projectFolder), out.dataset, out.manifest,
                                               ec, load);
    if (!out.ok)
        out.error = QString::fromStdString(ec.message());
    return out;
}

SurveyDataset makeSurveyDataset(const QString& folder, const SurveyProjectOptions& options)
{
    QString error;
    const QString project = makeSurveyProject(folder, options, &error);
    // An empty project path is the failure signal, and its reason moves into the returned
    // structure.
    if (project.isEmpty()) {
        SurveyDataset failed;
        failed.error = error;
        return failed;
    }
    return loadSurveyDataset(project);
}

bool writeScaledInversion(const QString& projectFolder, const QString& folder, double factor, QString* error)
{
    namespace ca = core::archive;
    // Lets each failure store its reason and return false in one statement; a null `error` is
    // accepted.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    std::error_code ec;
    ca::Manifest manifest = ca::loadManifest(core::toFsPath(projectFolder) / ca::kManifestFileName, ec);
    if (ec)
        return fail(QString::fromStdString(ec.message()));
    const ca::ArchiveReader reader(core::toFsPath(projectFolder), manifest);
    QDir().mkpath(folder);
    ca::ArchiveWriter writer(core::toFsPath(folder));
    // The header is a separate copy because its line list is emptied for the writer, while the
    // loop still walks the original list.
    ca::Manifest header = manifest;
    header.lines.clear();
    writer.setManifest(header);
    // The manifest is saved once after the loop, so an early failure returns before that save.
    writer.saveManifestAfterEachLine = false;
    for (const ca::ManifestLine& entry : manifest.lines) {
        std::optional<ca::LinePayload> payload = reader.readLineBlob(entry.lineId, ec);
        if (!payload)
            return fail(QString::fromStdString(ec.message()));
        for (ca::StationPayload& station : payload->stations)
            for (ca::CdiLayerPayload& layers : station.cdiLayers)
                for (float& value : layers.conductivity)
                    value = float(double(value) * factor);
        if (!writer.writeLine(*payload, ec))
            return fail(QString::fromStdString(ec.message()));
    }
    // Completes the copy, recording the lines written above.
    if (!writer.saveManifest(ec))
        return fail(QString::fromStdString(ec.message()));
    return true;
}

}  // namespace testsupport
