/*
 * Moves import settings both ways between the open project and an import request.
 * importStationDefinitions reduces a manifest to definitions per line plus one for the whole
 * project. The null values take two steps: importedAuxiliaryNulls boils the column mappings down
 * to one value per channel name, and mergeAuxiliaryNulls writes that list into the caller's
 * records. No state is held between calls, and only the merge changes its argument.
 */
#include "mainwindow/ImportCarryOver.h"

#include "core/ArchiveRecords.h"
#include "import/ImportRequest.h"


#include <algorithm>
#include <cmath>

namespace mainwindow {

core::StationDefinitionSet importStationDefinitions(const core::archive::Manifest& manifest)
{
    core::StationDefinitionSet definitions;
    for (const core::archive::ManifestLine& line : manifest.lines) {
        const QString id = QString::fromStdString(line.lineId).trimmed();
        // The empty key is reserved for the project-wide entry, so a line whose id trims to
        // nothing is left out.
        if (line.stationDefinition && !id.isEmpty())
            definitions.insert(id, *line.stationDefinition);
    }
    core::StationDefinition automatic;
    automatic.mode = core::StationDefinition::ModeAuto;
    core::StationDefinition projectWide = automatic;
    // The first custom definition is preferred over the first entry, and it survives disagreement.
    // Lines that are auto and custom therefore give the custom one, while two differing non-custom
    // definitions fall back to plain auto.
    if (!definitions.isEmpty()) {
        projectWide = definitions.first();
        for (const core::StationDefinition& d : std::as_const(definitions)) {
            if (d.mode == core::StationDefinition::ModeCustom) {
                projectWide = d;
                break;
            }
        }
        for (const core::StationDefinition& d : std::as_const(definitions)) {
            if (d != projectWide) {
                if (projectWide.mode != core::StationDefinition::ModeCustom)
                    projectWide = automatic;
                break;
            }
        }
    }
    // Inserted after the loops, which must see line entries only. Without any of those this is
    // plain auto.
    definitions.insert(QString(), projectWide);
    return definitions;
}

QList<QPair<QString, double>> importedAuxiliaryNulls(const qirdata::ArchiveImportRequest& request)
{
    QStringList names;
    QList<QPair<QString, double>> nulls;
    for (const core::archive::ColumnMapping& mapping : request.columnMappings) {
        if (mapping.role != core::archive::ImportRole::Auxiliary)
            continue;
        // The group tag comes before the field name, so columns sharing a tag count as one
        // channel.
        QString name = mapping.groupTag.trimmed();
        if (name.isEmpty())
            name = mapping.fieldName.trimmed();
        if (name.isEmpty())
            continue;
        // Recorded before the null value is checked, because the request-wide fallback below needs
        // the channels that declare none.
        if (!names.contains(name))
            names.append(name);
        if (!mapping.auxNullEnabled || !mapping.auxNullValue || !std::isfinite(*mapping.auxNullValue))
            continue;
        // A later mapping of the same channel wins.
        auto same = std::find_if(nulls.begin(), nulls.end(), [&name](const auto& n) { return n.first == name; });
        if (same != nulls.end())
            same->second = *mapping.auxNullValue;
        else
            nulls.append({name, *mapping.auxNullValue});
    }
    // One channel with its own value switches the fallback off for all. With channels A and B, A
    // at -9999 and a request-wide 0, only A is returned.
    if (nulls.isEmpty() && request.auxiliaryNullValue && std::isfinite(*request.auxiliaryNullValue)) {
        for (const QString& name : std::as_const(names))
            nulls.append({name, *request.auxiliaryNullValue});
    }
    return nulls;
}

bool mergeAuxiliaryNulls(QList<AuxiliaryRecord>& records, const QList<QPair<QString, double>>& nulls,
                         const QColor& newRecordColour)
{
    bool changed = false;
    for (const auto& [name, value] : nulls) {
        // The search starts afresh for each name, so it also finds records appended earlier in
        // this loop. Names differing only in case end up in one record with the later value.
        auto found = std::find_if(records.begin(), records.end(), [&name](const AuxiliaryRecord& r) {
            return r.field.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (found != records.end()) {
            // A stored -99999 lets anything within about 0.1 pass as the same, and a value of 0
            // allows 1e-6. A record whose null is switched off never counts as the same, even with
            // an equal number.
            const bool same = found->nullEnabled && std::isfinite(found->nullValue)
                && std::abs(found->nullValue - value) <= std::max(std::abs(value), 1.0) * 1e-6;
            if (!same) {
                found->nullEnabled = true;
                found->nullValue = value;
                changed = true;
            }
            continue;
        }
        AuxiliaryRecord record;
        record.visible = true;
        record.colour = newRecordColour;
        record.field = name;
        record.doi = name.contains(QLatin1String("doi"), Qt::CaseInsensitive);
        record.scale = 1.0;
        record.offset = 0.0;
        record.styleMode = AuxiliaryStyleMode::ScaleOffset;
        record.nullEnabled = true;
        record.nullValue = value;
        records.append(record);
        changed = true;
    }
    return changed;
}

}  // namespace mainwindow
