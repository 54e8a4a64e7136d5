#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;
template <class T> class QSet;

namespace core {
struct ProjectDataset;
}

namespace exporting {

struct GdfExportRequest;

struct GdfExportConfig {
    QString outputPath;
    bool selectAllLines = true;
    QStringList selectedLineIds;
    bool forceNumericLineId = false;
    bool includeCdiConductivity = true;
    bool includeCdiDepth = true;
    bool includeAuxFields = true;
    bool includeTemArrays = true;
    QStringList selectedAuxFields;
    QStringList selectedTemArrays;
    std::optional<double> nullValue;
};

QJsonObject gdfExportConfigToJson(const GdfExportConfig& config);
// Replaces the file only with a complete new one.
bool saveGdfExportConfig(const QString& path, const GdfExportConfig& config, QString* errorMessage = nullptr);
std::optional<GdfExportConfig> loadGdfExportConfig(const QString& path, QString* errorMessage = nullptr);

// "<base>_<yyMMdd_HHmmss>.export-gdf.json" in the target's folder.
QString defaultGdfExportConfigPath(const QString& targetPath);
// A file-name-safe base name; `fallback` when nothing is left.
QString sanitizeGdfExportBaseName(const QString& text, const QString& fallback = QStringLiteral("gdf_export"));
// The line's trimmed id, else its trimmed name, else "line_<position + 1>".
QString gdfExportLineId(const core::ProjectDataset& dataset, int index);

// True with a non-empty message is a warning (ignored line ids); the export still runs.
bool resolveGdfLineSelection(const core::ProjectDataset& dataset, const GdfExportConfig& config,
                             QSet<int>* selectedLineIndices, QString* message = nullptr);
bool resolveGdfExportRequest(const core::ProjectDataset& dataset, const GdfExportConfig& config,
                             GdfExportRequest* request, QString* message = nullptr);

}  // namespace exporting
