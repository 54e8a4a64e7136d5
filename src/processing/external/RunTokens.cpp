#include "RunTokens.h"

#include "Failure.h"
#include "RunInput.h"
#include "RunPackage.h"

#include "core/ProjectDataset.h"
#include "core/StationDefinition.h"
#include "core/archive/Manifest.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace processing::external {

using detail::fail;

const core::StationSeries* findDatasetComponent(const core::ProjectDataset& dataset, const QString& name)
{
    for (const core::Line& line : dataset.lines) {
        for (const core::Station& station : line.stations) {
            for (const core::StationSeries& series : station.series) {
                if (series.name == name)
                    return &series;
            }
        }
    }
    return nullptr;
}

namespace {

// The window text of the first series of that name, which every other same-named series must
// give as well.
bool windowText(const core::ProjectDataset& dataset, const core::StationSeries& component, const QJsonObject& field,
                const QJsonObject& binding, const QString& mode, QString* text, QString* error)
{
    const int first = field.value(QStringLiteral("first")).toInt();
    const int last = field.value(QStringLiteral("last")).toInt();
    const QString widths = binding.value(QStringLiteral("value")).toString();
    if (!computeGateWindowValue(component, first, last, widths, mode, text, error))
        return false;
    for (const core::Line& line : dataset.lines) {
        for (const core::Station& station : line.stations) {
            for (const core::StationSeries& series : station.series) {
                if (&series == &component || series.name != component.name)
                    continue;
                if (series.samples.size() < last)
                    return fail(error, QStringLiteral("Component '%1' has inconsistent channel counts.").arg(series.name));
                QString other;
                if (!computeGateWindowValue(series, first, last, widths, mode, &other, error))
                    return false;
                if (other != *text)
                    return fail(error, QStringLiteral("Component '%1' has inconsistent gate timing between stations. "
                                                      "A single system template cannot describe both.")
                                           .arg(series.name));
            }
        }
    }
    return true;
}

}  // namespace

bool applyComponentBindings(const QJsonObject& job, const core::ProjectDataset& dataset, QJsonObject* output,
                            QString* error)
{
    *output = job;
    if (!job.contains(QStringLiteral("bindings")))
        return true;
    const QJsonArray bindings = job.value(QStringLiteral("bindings")).toArray();
    QJsonObject parameters = job.value(QStringLiteral("parameters")).toObject();
    QJsonArray fields;
    QHash<QString, QJsonObject> fieldsByLabel;
    int column = 1;
    bool hasRecord = false;
    for (const QJsonValue& value : bindings) {
        const QJsonObject binding = value.toObject();
        if (binding.value(QStringLiteral("mode")).toString() != QLatin1String("column"))
            continue;
        const QString name = binding.value(QStringLiteral("name")).toString();
        const QString source = binding.value(QStringLiteral("source")).toString();
        const int first = binding.value(QStringLiteral("first")).toInt(1);
        int last = binding.value(QStringLiteral("last")).toInt(0);
        const bool token = source.startsWith(u'@');
        const core::StationSeries* series = token ? nullptr : findDatasetComponent(dataset, source);
        const qsizetype available = series ? series->samples.size() : 1;
        if (last == 0)
            last = int(available);
        if ((!token && !series) || first < 1 || last < first || last > available)
            return fail(error, QStringLiteral("Invalid field/channel range for ${%1}: '%2', %3-%4 (available %5).")
                                   .arg(name, source)
                                   .arg(first)
                                   .arg(last)
                                   .arg(available));
        double scale = 1;
        if (binding.contains(QStringLiteral("scale"))) {
            const QJsonValue stored = binding.value(QStringLiteral("scale"));
            bool ok = stored.isDouble();
            scale = ok ? stored.toDouble() : QLocale::c().toDouble(stored.toString().trimmed(), &ok);
            if (!ok)
                scale = std::nan("");
        }
        if (!std::isfinite(scale) || (token && scale != 1.0))
            return fail(error, QStringLiteral("Export scale for ${%1} must be finite; core fields require 1.").arg(name));
        const int count = last - first + 1;
        const QJsonObject field{{QStringLiteral("label"), name},   {QStringLiteral("source"), source},
                                {QStringLiteral("count"), count},  {QStringLiteral("first"), first},
                                {QStringLiteral("last"), last},    {QStringLiteral("column"), column},
                                {QStringLiteral("scale"), scale}};
        fields.append(field);
        fieldsByLabel.insert(name, field);
        hasRecord = hasRecord || source == QLatin1String("@record");
        QString format = binding.value(QStringLiteral("columnFormat")).toString();
        // Scripts read the parameter as the column number.
        if (format.isEmpty())
            format = QStringLiteral("{n}");
        if (!format.contains(QLatin1String("{n}")))
            return fail(error,
                        QStringLiteral("Column format for ${%1} must contain {n} for its 1-based index.").arg(name));
        parameters.insert(name, format.replace(QLatin1String("{n}"), QString::number(column)));
        column += count;
    }
    if (!hasRecord)
        fields.append(QJsonObject{{QStringLiteral("label"), QStringLiteral("_record")},
                                  {QStringLiteral("source"), QStringLiteral("@record")},
                                  {QStringLiteral("count"), 1}});

    for (const QJsonValue& value : bindings) {
        const QJsonObject binding = value.toObject();
        const QString name = binding.value(QStringLiteral("name")).toString();
        const QString mode = binding.value(QStringLiteral("mode")).toString();
        if (mode == QLatin1String("column"))
            continue;
        if (mode == QLatin1String("text")) {
            const QString text = binding.value(QStringLiteral("value")).toString();
            if (text.isEmpty() && !binding.contains(QStringLiteral("default")))
                return fail(error, QStringLiteral("Set a value or mapping for ${%1}.").arg(name));
            parameters.insert(name, text.isEmpty() ? binding.value(QStringLiteral("default")).toString() : text);
        } else if (mode == QLatin1String("input")) {
            parameters.insert(name, QLatin1String(kInputDataFileName));
        } else if (mode == QLatin1String("path")) {
            parameters.insert(name, QLatin1String(kAutoPathMarker));
        } else if (mode == QLatin1String("projectValue")) {
            parameters.insert(name, QLatin1String(kProjectValueMarker));
        } else {
            const auto field = fieldsByLabel.constFind(binding.value(QStringLiteral("source")).toString());
            if (field == fieldsByLabel.constEnd())
                return fail(error, QStringLiteral("${%1} must reference a component field mapping, not a project field "
                                                  "directly.")
                                       .arg(name));
            const core::StationSeries* component =
                findDatasetComponent(dataset, field->value(QStringLiteral("source")).toString());
            if (!component || component->kind != core::kTemSeriesKind)
                return fail(error, QStringLiteral("${%1} must reference a TEM component mapping.").arg(name));
            if (mode == QLatin1String("windowCount")) {
                parameters.insert(name, field->value(QStringLiteral("count")).toInt());
                continue;
            }
            QString text;
            if (!windowText(dataset, *component, *field, binding, mode, &text, error))
                return false;
            parameters.insert(name, text);
        }
    }
    output->insert(QStringLiteral("fields"), fields);
    output->insert(QStringLiteral("parameters"), parameters);
    return true;
}

void addColumnTokens(const QJsonObject& job, QJsonObject& tokens)
{
    int column = 1;
    for (const QJsonValue& value : job.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject field = value.toObject();
        tokens.insert(QStringLiteral("COL_") + field.value(QStringLiteral("label")).toString(), column);
        column += field.value(QStringLiteral("count")).toInt(0);
    }
}

namespace {

bool stationDefinitionText(const core::ProjectDataset& dataset, const Selection& selection, SourceArchive& archive,
                           QString* text, QString* error)
{
    QString readError;
    const core::archive::Manifest* manifest = archive.manifest(&readError);
    if (!manifest)
        return fail(error, QStringLiteral("Cannot read source station definitions: %1").arg(readError));
    QList<int> positions(selection.lineIndices.begin(), selection.lineIndices.end());
    std::sort(positions.begin(), positions.end());
    core::StationDefinitionSet byKey;
    QList<QPair<int, core::StationDefinition>> definitions;
    for (const int position : positions) {
        if (position < 0 || position >= dataset.lines.size())
            return fail(error, QStringLiteral("Invalid line selection for station definitions."));
        const core::Line& line = dataset.lines.at(position);
        const QString key = line.id.isEmpty() ? line.name : line.id;
        const core::archive::ManifestLine* entry = core::archive::findLine(*manifest, key.toStdString());
        if (!entry || !entry->stationDefinition)
            return fail(error, QStringLiteral("Line '%1' has no saved station definition. Import or reassign its "
                                              "stations and save the source project before using "
                                              "@station_definition.")
                                   .arg(key));
        byKey.insert(key, *entry->stationDefinition);
        definitions.append({position, *entry->stationDefinition});
    }
    QJsonObject json = core::writeStationDefinition(byKey);
    if (json.value(QStringLiteral("mode")).toString() == QLatin1String("perLine")) {
        core::StationDefinitionSet byIdentifier;
        for (const auto& [position, definition] : definitions) {
            QStringList values;
            bool null = false;
            QString message;
            if (!exportFieldValues(dataset.lines.at(position), core::Station(), QStringLiteral("@line"), 1, 1, 1, 1,
                                   selection.numericLineNumbers, values, null, message))
                return fail(error, message);
            const QString identifier = values.value(0);
            const auto existing = byIdentifier.constFind(identifier);
            if (existing != byIdentifier.constEnd() && !(*existing == definition))
                return fail(error, QStringLiteral("Lines with different station definitions export the same line "
                                                  "identifier '%1'.")
                                       .arg(identifier));
            byIdentifier.insert(identifier, definition);
        }
        json = core::writeStationDefinition(byIdentifier);
    }
    *text = QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
    return true;
}

bool projectValue(const QString& source, const QString& name, const core::ProjectDataset& dataset,
                  const Selection& selection, const QString& projectFolder, const QString& runFolder,
                  SourceArchive& archive, QString* value, QString* error)
{
    if (source == QLatin1String("@station_definition"))
        return stationDefinitionText(dataset, selection, archive, value, error);
    if (source == QLatin1String("@crs")) {
        QString readError;
        const core::archive::Manifest* manifest = archive.manifest(&readError);
        if (!manifest)
            return fail(error,
                        QStringLiteral("Cannot read the source project archive for ${%1}: %2").arg(name, readError));
        *value = QString::fromStdString(manifest->coordinateReference);
        if (value->trimmed().isEmpty())
            return fail(error, QStringLiteral("The source project has no coordinate reference for ${%1}.").arg(name));
        return true;
    }
    if (source == QLatin1String("@projectFolder")) {
        *value = QDir::toNativeSeparators(projectFolder);
    } else if (source == QLatin1String("@projectName")) {
        *value = QFileInfo(projectFolder).fileName();
    } else if (source == QLatin1String("@runFolder")) {
        *value = QDir::toNativeSeparators(runFolder);
    } else {
        return fail(error, QStringLiteral("Unknown project value '%1' for ${%2}.").arg(source, name));
    }
    return true;
}

}  // namespace

bool completeBindingTokens(const QJsonObject& job, const core::ProjectDataset& dataset, const Selection& selection,
                           const QString& projectFolder, const QString& runFolder, SourceArchive& archive,
                           QJsonObject& tokens, QString* error)
{
    for (const QJsonValue& value : job.value(QStringLiteral("bindings")).toArray()) {
        const QJsonObject binding = value.toObject();
        const QString name = binding.value(QStringLiteral("name")).toString();
        const QString mode = binding.value(QStringLiteral("mode")).toString();
        if (mode == QLatin1String("projectValue")) {
            QString text;
            if (!projectValue(binding.value(QStringLiteral("source")).toString(), name, dataset, selection,
                              projectFolder, runFolder, archive, &text, error))
                return false;
            tokens.insert(name, text);
        } else if (mode == QLatin1String("path")) {
            QString relative = binding.value(QStringLiteral("value")).toString().trimmed();
            if (relative.isEmpty())
                relative = QStringLiteral("output");
            const QString folder = QDir(runFolder).filePath(relative);
            if (!QDir().mkpath(folder))
                return fail(error, QStringLiteral("Cannot create output folder: %1").arg(folder));
            tokens.insert(name, QDir::toNativeSeparators(folder));
        }
    }
    return true;
}

}  // namespace processing::external
