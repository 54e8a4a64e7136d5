#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>

namespace core {
struct Line;
struct ProjectDataset;
struct StationSeries;
}  // namespace core
namespace core::archive {
class LineSequence;
}

namespace exporting {

struct GdfExportRequest {
    std::filesystem::path outputPath;  // its extension is replaced by .dat and .dfn
    QSet<int> selectedLineIndices;     // empty: all lines
    bool forceNumericLineId = false;
    bool includeCdiConductivity = true;
    bool includeCdiDepth = true;
    bool includeAuxFields = true;
    bool includeTemArrays = true;
    QStringList selectedAuxFields;  // empty: all
    QStringList selectedTemArrays;  // by array key; empty: all
    // When absent the environment's TESSARON_GDF2_NULL_VALUE, else -99999.
    std::optional<double> nullValue;
};

struct GdfExportHooks {
    std::function<void(const QString& text, int value, int maximum)> progress;
    std::function<bool()> cancelRequested;
};

struct GdfExportResult {
    QString datPath;
    QString dfnPath;
    int recordsExported = 0;
    bool cancelled = false;
    QStringList warnings;  // values that did not fit their field
};

struct GdfNullValue {
    double real = -99999.0;
    int integer = -99999;
    QString text = QStringLiteral("-99999");
};

// The request's null value when it has one, else TESSARON_GDF2_NULL_VALUE when it is a finite
// number, else -99999.
GdfNullValue readGdfNullValue(const std::optional<double>& requested = std::nullopt);

// Trimmed, upper case, every run outside A-Z and 0-9 as one "_".
QString normalizeGdfToken(const QString& text);
QString sanitizeGdfFieldName(const QString& text);
// A name not in `namesInUse` (a numeric suffix replaces the tail), added to it.
QString uniqueGdfFieldName(const QString& text, QSet<QString>& namesInUse);
QString gdfChannelComponent(const core::StationSeries& channel);
QString gdfArrayBaseName(const QString& component, const QString& channelName);
QString gdfLineLabel(const core::Line& line);
// Only the digits and points of the label; the label itself when it has none.
QString numericLineId(const QString& label);
std::filesystem::path gdfOutputBasePath(const std::filesystem::path& path);
QString formatGdfProgress(const QString& label, int ordinal, int lineCount);

// Writes the stations of the selected lines as a GDF2 definition and data file. Both files are
// written in a private folder beside the target and published together: a failure or Cancel
// leaves no new file and an earlier export as it was.
bool writeGdfExport(const core::ProjectDataset& dataset, const GdfExportRequest& request,
                    GdfExportResult* result = nullptr, QString* errorMessage = nullptr,
                    const GdfExportHooks& hooks = {});
// The same over lines read one at a time: two passes (fields, then records), holding only the
// lines of a batch of records.
bool writeGdfExport(const core::archive::LineSequence& lines, const GdfExportRequest& request,
                    GdfExportResult* result = nullptr, QString* errorMessage = nullptr,
                    const GdfExportHooks& hooks = {});

}  // namespace exporting
