/*
 * Turns an import request into the JSON object of a configuration file, and loads such a file with
 * corrections from the command line laid over it. When writing, optional members that carry
 * nothing are left out, and each column mapping is checked to see whether its field name is enough
 * to find the column again or a number must go with it. When loading, the overrides are applied to
 * the parsed request first, and the append-points path is moved afterwards if the output folder
 * changed. Column indexes are 0-based in the request and 1-based in the file.
 */
#include "import/ImportConfigFile.h"

#include "core/StationDefinition.h"
#include "import/ImportConfigReader.h"

#include <QDir>
#include <QJsonArray>

namespace qirdata {

using core::archive::ColumnMapping;
using core::archive::ImportRole;

namespace {

QJsonArray numberArray(const QList<double>& values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

// Field names come with the source (GDF2 definition, database channels or a header row); a
// headerless text source has only the labels the dialog made up.
bool sourceCarriesFieldNames(const ArchiveImportRequest& request)
{
    // Any one of the three is enough. The suffix is compared without regard to case, so
    // "SURVEY.GDB" counts as a database.
    return request.useGdf2 || request.sourcePath.endsWith(QLatin1String(".gdb"), Qt::CaseInsensitive)
           || request.textHasHeader;
}

// Whether the 1-based column must be written for a mapping with this name and index.
bool columnNeeded(const QStringList& labels, bool namedSource, const QString& rawName, qint32 index)
{
    // `index` is 0-based here and callers add 1 when writing. A negative one means that no column
    // is set, so there is no number to write, even if the name is blank.
    if (index < 0)
        return false;
    // Made-up labels are no part of the source, so the number is the only dependable link to the
    // column.
    if (!namedSource)
        return true;
    const QString name = rawName.trimmed();
    if (name.isEmpty())
        return true;
    // Case and surrounding blanks are ignored, so the labels "X", "Y", " x" give two matches for
    // "X" and the number is written.
    qsizetype matches = 0;
    for (const QString& label : labels) {
        if (label.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            ++matches;
    }
    // A name that does not single out one column cannot find the column on its own when the
    // file is read back.
    if (matches != 1)
        return true;
    // The name may single out one column while the mapping points at another: with labels "X",
    // "Y", name "Y" and index 0, the number is written to record that disagreement. A blank label,
    // or an index past the labels, does not count as one.
    if (index < labels.size()) {
        const QString label = labels.at(index).trimmed();
        if (!label.isEmpty() && label.compare(name, Qt::CaseInsensitive) != 0)
            return true;
    }
    return false;
}

// Tells whether a set can be cut down to its default entry: that entry must exist and be
// automatic, and the per-line entries may only be easting, northing or automatic. Any other mode
// would be lost by the cut, so it forbids it.
bool collapsible(const core::StationDefinitionSet& definitions)
{
    const auto defaultEntry = definitions.constFind(QString());
    if (defaultEntry == definitions.constEnd() || defaultEntry->mode != core::StationDefinition::ModeAuto)
        return false;
    for (const core::StationDefinition& definition : definitions) {
        if (definition.mode != core::StationDefinition::ModeEasting
            && definition.mode != core::StationDefinition::ModeNorthing
            && definition.mode != core::StationDefinition::ModeAuto)
            return false;
    }
    return true;
}

QJsonObject mappingJson(const ColumnMapping& mapping, const QStringList& labels, bool namedSource)
{
    QJsonObject object;
    object.insert(QStringLiteral("role"), importRoleName(mapping.role));
    // The number is left out when the name alone finds the column, so the mapping then depends on
    // the name and not on the column's position.
    if (columnNeeded(labels, namedSource, mapping.fieldName, mapping.column))
        object.insert(QStringLiteral("column"), mapping.column + 1);
    if (!mapping.fieldName.trimmed().isEmpty())
        object.insert(QStringLiteral("fieldName"), mapping.fieldName);
    const bool tem = mapping.role == ImportRole::TemComponent || mapping.role == ImportRole::TemTime;
    if (tem) {
        // The last channel of the run has its own name and index and is judged apart from the
        // first, so one of them may carry a number while the other does not.
        if (columnNeeded(labels, namedSource, mapping.temLastChannel, mapping.temLastChannelColumn))
            object.insert(QStringLiteral("temLastChannelColumn"), mapping.temLastChannelColumn + 1);
        if (!mapping.temLastChannel.trimmed().isEmpty())
            object.insert(QStringLiteral("temLastChannel"), mapping.temLastChannel);
    }
    // Factor, units and gate times belong to the component role; a TemTime mapping gets no more
    // than the channel range above.
    if (mapping.role == ImportRole::TemComponent) {
        object.insert(QStringLiteral("temComponentId"), mapping.temComponentId);
        object.insert(QStringLiteral("temFactor"), mapping.temFactor);
        object.insert(QStringLiteral("temSignalType"), mapping.temSignalType);
        object.insert(QStringLiteral("temUnits"), mapping.temUnits);
        object.insert(QStringLiteral("temTimesMs"), numberArray(mapping.temTimesMs));
        object.insert(QStringLiteral("temStartTimesMs"), numberArray(mapping.temStartTimesMs));
        object.insert(QStringLiteral("temEndTimesMs"), numberArray(mapping.temEndTimesMs));
    }
    // Written only when the flag is on and a value is present, so the file never holds the flag
    // without its value.
    if (mapping.role == ImportRole::Auxiliary && mapping.auxNullEnabled && mapping.auxNullValue) {
        object.insert(QStringLiteral("auxNullEnabled"), true);
        object.insert(QStringLiteral("auxNullValue"), *mapping.auxNullValue);
    }
    if (!mapping.groupTag.isEmpty())
        object.insert(QStringLiteral("groupTag"), mapping.groupTag);
    return object;
}

}  // namespace

QString cdiValueTypeName(qint32 type)
{
    switch (type) {
    case 0:
        return QStringLiteral("Resistivity");
    case 1:
        return QStringLiteral("LogResistivity");
    case 3:
        return QStringLiteral("LogConductivity");
    // An unknown code does not survive writing: 7 is written as "Conductivity", just like the
    // regular code.
    default:
        return QStringLiteral("Conductivity");
    }
}

QJsonObject buildImportConfigJson(const ArchiveImportRequest& request, const QJsonObject& extraMembers)
{
    QJsonObject config;
    config.insert(QStringLiteral("version"), 1);
    config.insert(QStringLiteral("sourcePath"), request.sourcePath);
    config.insert(QStringLiteral("defnPath"), request.defnPath);
    config.insert(QStringLiteral("projectLabel"), request.projectLabel);
    config.insert(QStringLiteral("coordinateReference"), request.coordinateReference);
    config.insert(QStringLiteral("outputDirectory"), request.outputDirectory);
    if (!request.appendPointLogPath.trimmed().isEmpty())
        config.insert(QStringLiteral("appendPointLogPath"), request.appendPointLogPath);
    config.insert(QStringLiteral("appendSnapMode"), appendSnapModeName(request.appendSnapMode));
    config.insert(QStringLiteral("targetMode"), importTargetModeName(request.targetMode));
    // Derived from targetMode, true for all modes but Overwrite. applyImportOverrides derives it
    // the same way, so the two must stay alike.
    config.insert(QStringLiteral("appendToExisting"), request.targetMode != ImportTargetMode::Overwrite);
    config.insert(QStringLiteral("lineIdAsInteger"), request.lineIdAsInteger);
    config.insert(QStringLiteral("lineMatchMode"), lineMatchModeName(request.lineMatchMode));

    // The station definition and the line-direction flag are alternatives: the flag is written
    // only when there is no definition or an empty one.
    if (request.stationDefinition && !request.stationDefinition->isEmpty()) {
        const core::StationDefinitionSet& definitions = *request.stationDefinition;
        if (request.collapseStationDefinition && collapsible(definitions)) {
            core::StationDefinitionSet defaultOnly;
            defaultOnly.insert(QString(), definitions.value(QString()));
            config.insert(QStringLiteral("stationDefinition"), core::writeStationDefinition(defaultOnly));
        } else {
            config.insert(QStringLiteral("stationDefinition"), core::writeStationDefinition(definitions));
        }
    } else {
        config.insert(QStringLiteral("useLineDirectionForStation"), request.useLineDirectionForStation);
    }

    config.insert(QStringLiteral("textDelimiter"), QString(request.textDelimiter));
    config.insert(QStringLiteral("textHasHeader"), request.textHasHeader);
    // Rows below 2 are all written as 1, so 0 and -1 become 1 while 5 stays 5.
    config.insert(QStringLiteral("textHeaderRow"), request.textHeaderRow < 2 ? 1 : request.textHeaderRow);
    config.insert(QStringLiteral("textIgnorePrefix"), request.textIgnorePrefix);
    config.insert(QStringLiteral("useGdf2"), request.useGdf2);
    config.insert(QStringLiteral("writeLegacyOutputs"), request.writeLegacyOutputs);
    if (request.expectedColumnCount > 0)
        config.insert(QStringLiteral("expectedColumnCount"), request.expectedColumnCount);

    // Any mode other than Constant or Values is written as Field. The tests below use this settled
    // mode, so the constant or the list appears only beside the mode that needs it.
    const CdiDepthMode depthMode =
        request.cdiDepthMode == CdiDepthMode::Constant || request.cdiDepthMode == CdiDepthMode::Values
            ? request.cdiDepthMode
            : CdiDepthMode::Field;
    config.insert(QStringLiteral("cdiDepthMode"), cdiDepthModeName(depthMode));
    if (depthMode == CdiDepthMode::Constant)
        config.insert(QStringLiteral("cdiDepthConstantValue"), request.cdiDepthConstantValue);
    if (depthMode == CdiDepthMode::Values)
        config.insert(QStringLiteral("cdiDepthValues"), numberArray(request.cdiDepthValues));
    config.insert(QStringLiteral("depthFieldType"), depthFieldTypeName(request.depthFieldType));
    config.insert(QStringLiteral("depthSignConvention"), depthSignConventionName(request.depthSignConvention));
    config.insert(QStringLiteral("cdiInputLayout"), cdiInputLayoutName(request.cdiInputLayout));
    config.insert(QStringLiteral("cdiDataType"), cdiValueTypeName(request.cdiDataType));
    config.insert(QStringLiteral("cdiDataScalar"), request.cdiDataScalar);
    if (request.auxiliaryNullValue)
        config.insert(QStringLiteral("auxiliaryNullValue"), *request.auxiliaryNullValue);

    const bool namedSource = sourceCarriesFieldNames(request);
    // A headerless source cannot supply its labels again, so they are saved with the
    // configuration.
    if (!namedSource && !request.columnLabels.isEmpty())
        config.insert(QStringLiteral("columnLabels"), QJsonArray::fromStringList(request.columnLabels));
    // Header labels are preferred for checking the mapping names, with the column labels as a
    // stand-by when there are none.
    const QStringList& labels = request.headerLabels.isEmpty() ? request.columnLabels : request.headerLabels;
    QJsonArray mappings;
    for (const ColumnMapping& mapping : request.columnMappings)
        mappings.append(mappingJson(mapping, labels, namedSource));
    config.insert(QStringLiteral("columnMappings"), mappings);

    // Has to stay last, because insert replaces an existing key: an extra "version" overrides the
    // 1 written above.
    for (auto it = extraMembers.begin(); it != extraMembers.end(); ++it)
        config.insert(it.key(), it.value());
    return config;
}

void applyImportOverrides(ArchiveImportRequest* request, const ImportRequestOverrides& overrides,
                          QJsonObject* applied)
{
    if (!request)
        return;
    QJsonObject recorded;
    // A blank override means "not given", so it cannot be used to empty a field. The trimmed text
    // goes to both the request and the record, which keeps the two equal.
    const auto applyText = [&recorded](const QString& value, QString& field, const char* key) {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty())
            return;
        field = trimmed;
        recorded.insert(QLatin1String(key), trimmed);
    };
    applyText(overrides.sourcePath, request->sourcePath, "sourcePath");
    applyText(overrides.outputDirectory, request->outputDirectory, "outputDirectory");
    applyText(overrides.projectLabel, request->projectLabel, "projectLabel");
    applyText(overrides.coordinateReference, request->coordinateReference, "coordinateReference");
    if (overrides.targetMode) {
        // The code is cast as it stands, so the caller must supply one from 0 to 3. The record
        // gets the mode's name, as in the file, not the number.
        request->targetMode = static_cast<ImportTargetMode>(*overrides.targetMode);
        recorded.insert(QStringLiteral("targetMode"), importTargetModeName(request->targetMode));
        recorded.insert(QStringLiteral("appendToExisting"), request->targetMode != ImportTargetMode::Overwrite);
    }
    if (overrides.lineIdAsInteger) {
        request->lineIdAsInteger = *overrides.lineIdAsInteger;
        recorded.insert(QStringLiteral("lineIdAsInteger"), request->lineIdAsInteger);
    }
    // Replaces the caller's object whole; with no overrides it ends up empty.
    if (applied)
        *applied = recorded;
}

std::optional<ArchiveImportRequest> loadImportRequestWithOverrides(const QString& path,
                                                                   const ImportRequestOverrides& overrides,
                                                                   QJsonObject* applied, QString* error)
{
    // Emptied before loading, so that a failed load does not leave members from an earlier call.
    if (applied)
        *applied = QJsonObject();
    std::optional<ArchiveImportRequest> request = loadImportConfigFile(path, QString(), error);
    if (!request)
        return std::nullopt;
    // Kept before the overrides are applied, since they may replace the folder that the
    // append-points path has to be measured against.
    const QString configuredOutput = request->outputDirectory;
    applyImportOverrides(&*request, overrides, applied);
    // The append-points file of the configured project follows the import to its new folder
    // rather than being written into a project the run does not touch.
    if (request->outputDirectory != configuredOutput && !request->appendPointLogPath.isEmpty()) {
        // With the folder changed from /old to /new, /old/logs/points.csv becomes
        // "logs/points.csv" and then /new/logs/points.csv. A file at /other/points.csv gives
        // "../other/points.csv" and keeps its path.
        const QString relative = QDir(configuredOutput).relativeFilePath(request->appendPointLogPath);
        // Qt returns an absolute path when no relative one exists, as between two Windows drives,
        // so that counts as outside too. Testing for "../" with its slash keeps a folder named
        // "..logs" inside.
        if (!QDir::isAbsolutePath(relative) && relative != QLatin1String("..")
            && !relative.startsWith(QLatin1String("../")))
            request->appendPointLogPath = QDir::cleanPath(QDir(request->outputDirectory).filePath(relative));
    }
    return request;
}

}  // namespace qirdata
