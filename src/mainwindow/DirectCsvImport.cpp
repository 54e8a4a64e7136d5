/*
 * Turns a CSV file into a ready import request by guessing its columns, with a temporary folder as
 * the import's output. Detection previews the file, settles the line, easting, northing and
 * optional station columns in that order, then creates the folder and fills the plan. The run
 * options are derived from that plan afterwards, so detection has to succeed first. The plan
 * shares ownership of the folder and must stay alive for as long as the imported output is needed.
 */
#include "mainwindow/DirectCsvImport.h"

#include "core/ColumnLabels.h"
#include "import/ColumnRecognition.h"
#include "import/ImportRunDriver.h"
#include "import/SourcePreview.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSet>
#include <QUuid>

namespace mainwindow {

namespace {

QString trDirectCsv(const char* text)
{
    return QCoreApplication::translate("DirectCsvImport", text);
}

// Reads request.headerLabels, so the labels must be set before the first call. A blank label, or a
// column past the end of the list, falls back to the default label for that column number.
void appendColumnMapping(qirdata::ArchiveImportRequest& request, core::archive::ImportRole role, int column)
{
    core::archive::ColumnMapping mapping;
    mapping.role = role;
    mapping.column = column;
    const QString label = request.headerLabels.value(column).trimmed();
    mapping.fieldName = label.isEmpty() ? core::defaultColumnLabel(column) : label;
    request.columnMappings.append(mapping);
}

}  // namespace

QString directCsvProjectFolderName(const QString& baseName, qint64 msecsSinceEpoch, const QUuid& uuid)
{
    QString base = baseName.trimmed();
    if (base.isEmpty())
        base = QStringLiteral("csv");
    QString name = QStringLiteral("%1_%2_%3")
                       .arg(base, QString::number(msecsSinceEpoch), uuid.toString(QUuid::WithoutBraces));
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]+"));
    name.replace(unsafe, QStringLiteral("_"));
    return name;
}

// Returns false at the first failed check, with the cause in *reason when reason is not null. The
// plan is written only after the last check, so a refusal leaves it as it was.
bool autoDetectCsvImport(const QString& csvPath, DirectCsvImportPlan& plan, QString* reason)
{
    const auto refuse = [reason](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };

    qirdata::DelimitedTextOptions options;
    options.maxPreviewRows = 200;
    QString error;
    const qirdata::TextSourcePreview preview = qirdata::previewTextSource(csvPath, options, &error);
    if (!error.isEmpty())
        return refuse(error);
    if (preview.labels.isEmpty())
        return refuse(trDirectCsv("No columns were found in the CSV file."));
    const QStringList& labels = preview.labels;

    using core::archive::ImportRole;
    using qirdata::findRoleColumn;
    using qirdata::isMostlyNumericColumn;
    // Columns already assigned, handed to each later search; the order of the searches therefore
    // decides which role gets first pick.
    QSet<int> taken;
    const int lineColumn = findRoleColumn(labels, {ImportRole::LineId}, taken);
    if (lineColumn < 0)
        return refuse(trDirectCsv("Could not auto-detect a Line column."));
    taken.insert(lineColumn);

    const int eastingColumn = findRoleColumn(labels, {ImportRole::Easting}, taken);
    if (eastingColumn < 0 || !isMostlyNumericColumn(preview.rows, eastingColumn))
        return refuse(trDirectCsv("Could not auto-detect a numeric Easting column."));
    taken.insert(eastingColumn);

    const int northingColumn = findRoleColumn(labels, {ImportRole::Northing}, taken);
    if (northingColumn < 0 || !isMostlyNumericColumn(preview.rows, northingColumn))
        return refuse(trDirectCsv("Could not auto-detect a numeric Northing column."));
    taken.insert(northingColumn);

    // Without a fiducial role of its own here, a fiducial column gives the station.
    int stationColumn = findRoleColumn(labels, {ImportRole::Station, ImportRole::Fiducial}, taken);
    // A station column that is not mostly numeric does not refuse the file: it is dropped here,
    // later mapped as auxiliary, and the request asks for stations from the line direction
    // instead.
    if (stationColumn >= 0 && !isMostlyNumericColumn(preview.rows, stationColumn))
        stationColumn = -1;

    // The per-user cache rather than the shared temporary folder, where another user could have
    // placed the folder or a link first.
    const QString baseFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (baseFolder.isEmpty() || !QDir().mkpath(baseFolder))
        return refuse(trDirectCsv("Failed to create temporary folder for direct CSV loading."));
    const QString baseName = QFileInfo(csvPath).completeBaseName().trimmed();
    const QString folderName =
        directCsvProjectFolderName(baseName, QDateTime::currentMSecsSinceEpoch(), QUuid::createUuid());
    // A fresh folder readable by its owner alone.
    auto projectFolder = std::make_shared<QTemporaryDir>(QDir(baseFolder).filePath(folderName + QStringLiteral("_XXXXXX")));
    // QTemporaryDir creates the folder in its constructor, so failure shows only here.
    if (!projectFolder->isValid())
        return refuse(trDirectCsv("Failed to create a temporary project folder for direct CSV loading."));

    qirdata::ArchiveImportRequest request;
    request.sourcePath = csvPath;
    request.textDelimiter = preview.delimiter;
    request.textHasHeader = preview.hasHeader;
    request.textHeaderRow = 1;
    request.headerLabels = labels;
    request.columnLabels = labels;
    appendColumnMapping(request, core::archive::ImportRole::LineId, lineColumn);
    if (stationColumn >= 0)
        appendColumnMapping(request, core::archive::ImportRole::Station, stationColumn);
    appendColumnMapping(request, core::archive::ImportRole::Easting, eastingColumn);
    appendColumnMapping(request, core::archive::ImportRole::Northing, northingColumn);
    for (int column = 0; column < labels.size(); ++column) {
        if (column != lineColumn && column != stationColumn && column != eastingColumn && column != northingColumn)
            appendColumnMapping(request, core::archive::ImportRole::Auxiliary, column);
    }
    request.outputDirectory = projectFolder->path();
    request.projectLabel = baseName;
    request.targetMode = qirdata::ImportTargetMode::Overwrite;
    request.useLineDirectionForStation = stationColumn < 0;
    request.writeLegacyOutputs = false;

    plan.request = std::move(request);
    plan.lineColumn = lineColumn;
    plan.stationColumn = stationColumn;
    plan.eastingColumn = eastingColumn;
    plan.northingColumn = northingColumn;
    // QTemporaryDir deletes its folder when the last shared owner goes; without this handover it
    // would vanish on return, leaving outputDirectory pointing nowhere.
    plan.projectFolder = std::move(projectFolder);
    return true;
}

// The request carries the output folder only as a path, so holding these options does not keep the
// folder alive.
qirdata::ImportRunOptions directCsvRunOptions(const DirectCsvImportPlan& plan)
{
    qirdata::ImportRunOptions options;
    options.request = plan.request;
    options.invocation = QStringLiteral("GUI.DirectCsv");
    options.executablePath = QCoreApplication::applicationFilePath();
    options.overwriteArtifacts = true;
    options.writeConfig = false;
    options.writeBatch = false;
    options.writeLog = false;
    return options;
}

}  // namespace mainwindow
