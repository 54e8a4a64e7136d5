#include "mainwindow/DirectCsvImport.h"

#include "core/ColumnLabels.h"
#include "import/ImportRunDriver.h"
#include "import/SourcePreview.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <cmath>

namespace mainwindow {

namespace {

QString trDirectCsv(const char* text)
{
    return QCoreApplication::translate("DirectCsvImport", text);
}

struct CsvColumnKeys {
    QStringList exact;
    QStringList partial;
    // What a label matched only through "utm" must say besides it to count for this axis.
    QStringList utmAxis;
};

const CsvColumnKeys& lineKeys()
{
    static const CsvColumnKeys keys{
        {QStringLiteral("line"), QStringLiteral("lineid"), QStringLiteral("linecode"), QStringLiteral("linename"),
         QStringLiteral("linenumber")},
        {QStringLiteral("line"), QStringLiteral("flightline")}};
    return keys;
}

const CsvColumnKeys& eastingKeys()
{
    static const CsvColumnKeys keys{
        {QStringLiteral("east"), QStringLiteral("easting"), QStringLiteral("x"), QStringLiteral("xcoord"),
         QStringLiteral("xcoordinate")},
        {QStringLiteral("east"), QStringLiteral("utm"), QStringLiteral("xcoord")},
        {QStringLiteral("x"), QStringLiteral("e"), QStringLiteral("east"), QStringLiteral("easting")}};
    return keys;
}

const CsvColumnKeys& northingKeys()
{
    static const CsvColumnKeys keys{
        {QStringLiteral("north"), QStringLiteral("northing"), QStringLiteral("y"), QStringLiteral("ycoord"),
         QStringLiteral("ycoordinate")},
        {QStringLiteral("north"), QStringLiteral("utm"), QStringLiteral("ycoord")},
        {QStringLiteral("y"), QStringLiteral("n"), QStringLiteral("north"), QStringLiteral("northing")}};
    return keys;
}

const CsvColumnKeys& stationKeys()
{
    static const CsvColumnKeys keys{
        {QStringLiteral("station"), QStringLiteral("stn"), QStringLiteral("distance"), QStringLiteral("chainage"),
         QStringLiteral("fid"), QStringLiteral("fiducial")},
        {QStringLiteral("station"), QStringLiteral("dist"), QStringLiteral("chain")}};
    return keys;
}

int findCsvColumnWith(const QStringList& labels, const CsvColumnKeys& keys, const QSet<int>& taken)
{
    return findCsvColumn(labels, keys.exact, keys.partial, taken, keys.utmAxis.isEmpty() ? nullptr : &keys.utmAxis);
}

bool isFiniteNumber(const QString& cell)
{
    bool ok = false;
    double value = cell.toDouble(&ok);  // C locale
    if (!ok && cell.contains(QLatin1Char(',')) && !cell.contains(QLatin1Char('.')))
        value = QString(cell).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok && std::isfinite(value);
}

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

QString normalizeCsvHeaderKey(const QString& text)
{
    const QString lower = text.trimmed().toLower();
    QString key;
    key.reserve(lower.size());
    for (const QChar c : lower) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            key.append(c);
    }
    return key;
}

int findCsvColumn(const QStringList& labels, const QStringList& exactKeys, const QStringList& partialKeys,
                  const QSet<int>& taken, const QStringList* utmAxisKeys)
{
    static const QString utm = QStringLiteral("utm");
    int best = -1;
    int bestScore = 0;
    for (int column = 0; column < labels.size(); ++column) {
        if (taken.contains(column))
            continue;
        const QString key = normalizeCsvHeaderKey(labels.at(column));
        if (key.isEmpty())
            continue;
        int score = 0;
        if (exactKeys.contains(key)) {
            score = 100;
        } else {
            for (const QString& partial : partialKeys) {
                if (partial.isEmpty() || !key.contains(partial))
                    continue;
                // "utm" names the projection, not the axis: "Y_UTM" is no easting.
                if (utmAxisKeys && partial == utm && !utmAxisKeys->contains(QString(key).remove(utm)))
                    continue;
                score = 60;
                break;
            }
        }
        if (score > bestScore) {
            bestScore = score;
            best = column;
        }
    }
    return best;
}

bool isMostlyNumericColumn(const QList<QStringList>& rows, int column)
{
    if (column < 0)
        return false;
    int seen = 0;
    int numeric = 0;
    for (const QStringList& row : rows) {
        if (column >= row.size())
            continue;
        const QString cell = row.at(column).trimmed();
        if (cell.isEmpty())
            continue;
        ++seen;
        if (isFiniteNumber(cell))
            ++numeric;
        if (seen >= 40)
            break;
    }
    return seen > 2 && numeric * 2 >= seen;
}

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

    QSet<int> taken;
    const int lineColumn = findCsvColumnWith(labels, lineKeys(), taken);
    if (lineColumn < 0)
        return refuse(trDirectCsv("Could not auto-detect a Line column."));
    taken.insert(lineColumn);

    const int eastingColumn = findCsvColumnWith(labels, eastingKeys(), taken);
    if (eastingColumn < 0 || !isMostlyNumericColumn(preview.rows, eastingColumn))
        return refuse(trDirectCsv("Could not auto-detect a numeric Easting column."));
    taken.insert(eastingColumn);

    const int northingColumn = findCsvColumnWith(labels, northingKeys(), taken);
    if (northingColumn < 0 || !isMostlyNumericColumn(preview.rows, northingColumn))
        return refuse(trDirectCsv("Could not auto-detect a numeric Northing column."));
    taken.insert(northingColumn);

    int stationColumn = findCsvColumnWith(labels, stationKeys(), taken);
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
    plan.projectFolder = std::move(projectFolder);
    return true;
}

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
