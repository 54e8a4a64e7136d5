/*
 * Carries the settings of a GDF export between a JSON file and the request that the exporter
 * takes. Loading checks the file and its fields and yields a config or nothing; saving writes the
 * same keys back. Resolving then needs a dataset, because the config names lines by text id while
 * the request holds their positions in that dataset. Functions that can fail return false or an
 * empty optional and put the reason in an optional message pointer. Two further helpers propose a
 * file name and folder for a new config.
 */
#include "export/GdfExportConfig.h"

#include "core/JsonValues.h"
#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "export/GdfExport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include "platform/SafeWrite.h"
#include <QSet>

#include <cmath>

namespace exporting {
namespace {

// Entries are trimmed and blank ones dropped, while order and duplicates stay. A list of blanks
// becomes an empty array.
QJsonArray toJsonArray(const QStringList& list)
{
    QJsonArray array;
    for (const QString& entry : list) {
        if (!entry.trimmed().isEmpty())
            array.append(entry.trimmed());
    }
    return array;
}

// Only a real JSON boolean counts. A missing key, the text "true" or the number 1 gives the
// default without an error.
bool readBool(const QJsonObject& object, const char* key, bool defaultValue)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : defaultValue;
}

// Hands back `result` so that a caller can set the message and return in one statement. Success
// paths pass an empty text, which clears whatever the caller's string held before.
bool setMessage(QString* message, const QString& text, bool result)
{
    if (message)
        *message = text;
    return result;
}

}  // namespace

QJsonObject gdfExportConfigToJson(const GdfExportConfig& config)
{
    QJsonObject object;
    object.insert(QStringLiteral("version"), 1);
    object.insert(QStringLiteral("outputPath"), config.outputPath);
    object.insert(QStringLiteral("selectAllLines"), config.selectAllLines);
    object.insert(QStringLiteral("forceNumericLineId"), config.forceNumericLineId);
    object.insert(QStringLiteral("includeCdiConductivity"), config.includeCdiConductivity);
    object.insert(QStringLiteral("includeCdiDepth"), config.includeCdiDepth);
    object.insert(QStringLiteral("includeAuxFields"), config.includeAuxFields);
    object.insert(QStringLiteral("includeTemArrays"), config.includeTemArrays);
    object.insert(QStringLiteral("selectedLineIds"), toJsonArray(config.selectedLineIds));
    object.insert(QStringLiteral("selectedAuxFields"), toJsonArray(config.selectedAuxFields));
    object.insert(QStringLiteral("selectedTemArrays"), toJsonArray(config.selectedTemArrays));
    // The key is left out when no value is set, as the loader accepts an absent nullValue but
    // rejects a JSON null. An absent value leaves the choice to the exporter's own fallback.
    if (config.nullValue)
        object.insert(QStringLiteral("nullValue"), *config.nullValue);
    return object;
}

bool saveGdfExportConfig(const QString& path, const GdfExportConfig& config, QString* errorMessage)
{
    if (path.trimmed().isEmpty())
        return setMessage(errorMessage, QStringLiteral("No target path provided for GDF export config."), false);
    // No message is set here because the helper is given the caller's pointer to fill.
    if (!core::ensureParentDirectory(path, errorMessage))
        return false;
    const QString native = QDir::toNativeSeparators(path);
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return setMessage(errorMessage, QStringLiteral("Unable to write %1: %2").arg(native, file.errorString()), false);
    const QByteArray bytes = QJsonDocument(gdfExportConfigToJson(config)).toJson(QJsonDocument::Indented);
    // A short write is cancelled before returning, so the partial content is never committed over
    // an existing config.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return setMessage(errorMessage, QStringLiteral("Short write while saving %1: %2").arg(native, file.errorString()),
                          false);
    }
    if (!file.commit())
        return setMessage(errorMessage, QStringLiteral("Failed to finalize %1: %2").arg(native, file.errorString()), false);
    return setMessage(errorMessage, QString(), true);
}

std::optional<GdfExportConfig> loadGdfExportConfig(const QString& path, QString* errorMessage)
{
    QFile file(path);
    QString notRegular;
    // The type and size checks come before the open, so a path that fails them is neither opened
    // nor read into memory by readAll.
    if (!core::checkRegularFile(path, &notRegular)) {
        setMessage(errorMessage, notRegular, false);
        return std::nullopt;
    }
    if (const QString tooLarge = core::projectFileTooLargeText(path); !tooLarge.isEmpty()) {
        setMessage(errorMessage, tooLarge, false);
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        setMessage(errorMessage,
                   QStringLiteral("Unable to open %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()), false);
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        setMessage(errorMessage, QStringLiteral("Invalid JSON: %1").arg(parseError.errorString()), false);
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    GdfExportConfig config;
    config.outputPath = object.value(QStringLiteral("outputPath")).toString().trimmed();
    // "output" is a second accepted key, read when outputPath is missing, blank or not a string.
    // Saving writes only outputPath.
    if (config.outputPath.isEmpty())
        config.outputPath = object.value(QStringLiteral("output")).toString().trimmed();
    if (config.outputPath.isEmpty()) {
        setMessage(errorMessage, QStringLiteral("Missing required field: outputPath"), false);
        return std::nullopt;
    }
    // Defaults to true, so a file that lists selectedLineIds without setting selectAllLines to
    // false exports all lines and its list has no effect.
    config.selectAllLines = readBool(object, "selectAllLines", true);
    config.forceNumericLineId = readBool(object, "forceNumericLineId", false);
    config.selectedLineIds = readJsonStringList(object.value(QStringLiteral("selectedLineIds")));
    config.selectedAuxFields = readJsonStringList(object.value(QStringLiteral("selectedAuxFields")));
    config.selectedTemArrays = readJsonStringList(object.value(QStringLiteral("selectedTemArrays")));
    config.includeCdiConductivity = readBool(object, "includeCdiConductivity", true);
    config.includeCdiDepth = readBool(object, "includeCdiDepth", true);
    config.includeAuxFields = readBool(object, "includeAuxFields", true);
    config.includeTemArrays = readBool(object, "includeTemArrays", true);
    // Unlike the booleans, a value of the wrong type is an error here and does not fall back to a
    // default.
    if (object.contains(QStringLiteral("nullValue"))) {
        const QJsonValue value = object.value(QStringLiteral("nullValue"));
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            setMessage(errorMessage, QStringLiteral("nullValue must be a finite numeric value"), false);
            return std::nullopt;
        }
        config.nullValue = value.toDouble();
    }
    if (!config.selectAllLines && config.selectedLineIds.isEmpty()) {
        setMessage(errorMessage,
                   QStringLiteral("selectedLineIds must contain at least one line when selectAllLines=false"), false);
        return std::nullopt;
    }
    setMessage(errorMessage, QString(), true);
    return config;
}

QString sanitizeGdfExportBaseName(const QString& text, const QString& fallback)
{
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9._-]+"));
    static const QRegularExpression edges(QStringLiteral("^_+|_+$"));
    QString name = text.trimmed();
    if (name.isEmpty())
        return fallback;
    name.replace(outside, QStringLiteral("_"));
    // One replace pass can leave new pairs, hence the loop. "(Block 7)__raw" first becomes
    // "_Block_7___raw"; one pass turns the three underscores into two, the next into one, and
    // trimming the edges gives "Block_7_raw".
    while (name.contains(QLatin1String("__")))
        name.replace(QLatin1String("__"), QLatin1String("_"));
    name.remove(edges);
    // Text made only of replaced characters, such as "***", shrinks to "_" and then to nothing, so
    // the fallback is needed here as well as for blank input.
    return name.isEmpty() ? fallback : name;
}

QString defaultGdfExportConfigPath(const QString& targetPath)
{
    const QString target = targetPath.trimmed();
    QString folder = target.isEmpty() ? QString() : QFileInfo(target).absolutePath();
    if (folder.isEmpty())
        folder = QDir::currentPath();
    // Only the last suffix is cut: "site.v2.dat" gives "site.v2". A target ending in a slash has
    // no file name, so the whole path is used and "/data/out/" gives "data_out". The time is local
    // and to the second, so two calls within one second return the same path.
    QString base = QFileInfo(target).completeBaseName().trimmed();
    if (base.isEmpty())
        base = target;
    const QString name = QStringLiteral("%1_%2.export-gdf.json")
                             .arg(sanitizeGdfExportBaseName(base),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyMMdd_HHmmss")));
    return QDir(folder).filePath(name);
}

// `index` must be a valid position in dataset.lines. The last resort depends on that position, so
// index 2 gives "line_3" and the id changes when the lines are reordered.
QString gdfExportLineId(const core::ProjectDataset& dataset, int index)
{
    const core::Line& line = dataset.lines.at(index);
    QString id = line.id.trimmed();
    if (id.isEmpty())
        id = line.name.trimmed();
    return id.isEmpty() ? QStringLiteral("line_%1").arg(index + 1) : id;
}

// An empty set comes back both for "all lines" and for failure. Callers must test the return value
// first, because the export request reads an empty set as every line.
bool resolveGdfLineSelection(const core::ProjectDataset& dataset, const GdfExportConfig& config,
                             QSet<int>* selectedLineIndices, QString* message)
{
    if (!selectedLineIndices)
        return setMessage(message, QStringLiteral("Internal error: selectedLineIndices output is null."), false);
    selectedLineIndices->clear();
    if (config.selectAllLines)
        return setMessage(message, QString(), true);
    QHash<QString, int> byId;
    // Ids are matched exactly, including case. Inserting replaces an earlier entry, so among lines
    // with the same id the last position is found.
    for (int i = 0; i < int(dataset.lines.size()); ++i)
        byId.insert(gdfExportLineId(dataset, i), i);
    QStringList unmatched;
    for (const QString& entry : config.selectedLineIds) {
        const QString id = entry.trimmed();
        if (id.isEmpty())
            continue;
        const auto found = byId.constFind(id);
        if (found != byId.constEnd())
            selectedLineIndices->insert(*found);
        else
            unmatched << id;
    }
    const QString list = unmatched.join(QStringLiteral(", "));
    // An unknown line id is an error: exporting the others would pass for the whole selection.
    if (!selectedLineIndices->isEmpty() && !unmatched.isEmpty()) {
        // Drops the lines that did match, so a failed call hands back no partial selection.
        selectedLineIndices->clear();
        return setMessage(message, QStringLiteral("Unknown line IDs in selectedLineIds: %1").arg(list), false);
    }
    if (!selectedLineIndices->isEmpty())
        return setMessage(message, QString(), true);
    return setMessage(message,
                      unmatched.isEmpty() ? QStringLiteral("No lines were selected for export.")
                                          : QStringLiteral("No matching lines found for selectedLineIds: %1").arg(list),
                      false);
}

bool resolveGdfExportRequest(const core::ProjectDataset& dataset, const GdfExportConfig& config,
                             GdfExportRequest* request, QString* message)
{
    if (!request)
        return setMessage(message, QStringLiteral("Internal error: missing GDF export request output."), false);
    const QString output = config.outputPath.trimmed();
    if (output.isEmpty())
        return setMessage(message, QStringLiteral("Output path is required for GDF export."), false);
    // The selection goes into a local set and `request` is filled only after every check has
    // passed, so a failure leaves the caller's request unchanged.
    QSet<int> indices;
    QString selectionMessage;
    if (!resolveGdfLineSelection(dataset, config, &indices, &selectionMessage))
        return setMessage(message, selectionMessage, false);
    request->outputPath = core::toFsPath(output);
    request->selectedLineIndices = indices;
    request->forceNumericLineId = config.forceNumericLineId;
    request->includeCdiConductivity = config.includeCdiConductivity;
    request->includeCdiDepth = config.includeCdiDepth;
    request->includeAuxFields = config.includeAuxFields;
    request->includeTemArrays = config.includeTemArrays;
    request->selectedAuxFields = config.selectedAuxFields;
    request->selectedTemArrays = config.selectedTemArrays;
    request->nullValue = config.nullValue;
    return setMessage(message, selectionMessage, true);
}

}  // namespace exporting
