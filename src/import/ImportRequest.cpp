/*
 * Decides from the request alone whether stations come from a column, and strips the Station
 * mappings when they do not, which the run does before it validates columns.
 */
#include "import/ImportRequest.h"

namespace qirdata {

bool ArchiveImportRequest::stationFromColumn() const
{
    // A non-empty definition set overrides useLineDirectionForStation; one column-mode entry among
    // its lines is enough to keep the Station mappings.
    if (stationDefinition && !stationDefinition->isEmpty()) {
        for (auto it = stationDefinition->cbegin(); it != stationDefinition->cend(); ++it) {
            if (it.value().mode == core::StationDefinition::ModeColumn)
                return true;
        }
        return false;
    }
    return !useLineDirectionForStation;
}

void addCappedWarning(ImportSummary& summary, const QString& warning)
{
    // Further warnings are dropped silently; those appended directly to the list count towards the
    // 100 too.
    if (summary.warnings.size() < 100)
        summary.warnings.append(warning);
}

core::archive::ImportMapping effectiveImportMapping(const ArchiveImportRequest& request)
{
    // Copies only the mapping base, so the caller's request keeps its Station columns.
    core::archive::ImportMapping mapping = request;
    if (request.stationFromColumn())
        return mapping;
    mapping.columnMappings.removeIf([](const core::archive::ColumnMapping& m) {
        return m.role == core::archive::ImportRole::Station;
    });
    return mapping;
}

QString defaultLineColumnName()
{
    return QStringLiteral("LINE");
}

}  // namespace qirdata
