#pragma once

// One import run's request, its callbacks and its outcome.

#include "core/StationDefinition.h"
#include "datareaders/LineEndpoints.h"
#include "import/ImportMapping.h"
#include "settings/DisplayDataType.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace datareaders {
class DatasetReader;
}

namespace qirdata {

struct ArchiveImportRequest : core::archive::ImportMapping {
    QString outputDirectory;
    QString projectLabel;
    QString coordinateReference;
    QString appendPointLogPath;
    AppendSnapMode appendSnapMode = AppendSnapMode::None;
    bool lineIdAsInteger = false;
    LineMatchMode lineMatchMode = LineMatchMode::Exact;
    CdiDepthMode cdiDepthMode = CdiDepthMode::Field;
    double cdiDepthConstantValue = 0.0;
    QList<double> cdiDepthValues;
    DepthFieldType depthFieldType = DepthFieldType::BottomDepth;
    DepthSignConvention depthSignConvention = DepthSignConvention::BelowGroundPositive;
    CdiInputLayout cdiInputLayout = CdiInputLayout::ArrayPerRecord;
    settings::section::DisplayDataType cdiDataType = settings::section::Conductivity;
    double cdiDataScalar = 1.0;
    // How the project already stores its CDI values (type, scalar), when it holds lines this
    // import keeps: incoming values are converted to it, so the project's one type and scalar
    // keep reading every line right. Not part of the saved configuration.
    std::optional<std::pair<int, double>> cdiProjectEncoding;
    bool writeLegacyOutputs = false;
    ImportTargetMode targetMode = ImportTargetMode::Append;
    std::optional<double> auxiliaryNullValue;
    QString lineFilter;  // not read by the run; kept for the dialog and configuration writer
    QStringList selectedLines;
    QList<LineEndpointHint> lineEndpoints;
    bool useLineDirectionForStation = false;
    std::shared_ptr<const core::StationDefinitionSet> stationDefinition;
    // The configuration writer reduces an all-automatic definition to its default entry.
    bool collapseStationDefinition = false;

    // Whether station values are read from a column (rather than derived from positions).
    bool stationFromColumn() const;
};

enum class ImportProgressKind : qint32 { Message = 0, LineProcessed = 1, LineCommitted = 2 };

struct ImportProgressEvent {
    qint32 kind = static_cast<qint32>(ImportProgressKind::Message);
    QString message;
    QString lineId;
    qint32 stationCount = 0;
};

struct ImportExecutionOptions {
    std::function<void(const ImportProgressEvent&)> progress;
    std::function<bool()> cancelRequested;
    datareaders::DatasetReader* reader = nullptr;  // not owned
    // Threads the run may use: 0 for every core, 1 for the calling thread alone. The archive
    // written is the same whatever the count.
    int threads = 0;
};

struct ImportSummary {
    qint32 linesWritten = 0;
    qint32 stations = 0;
    qint32 linesFound = 0;
    qint32 linesSkipped = 0;
    qint32 linesImported = 0;
    bool hasCdi = false;
    qint32 appendMatched = 0;
    qint32 appendSnapped = 0;
    qint32 appendNew = 0;
    qint32 appendClaimedSkips = 0;
    QString appendPointsCsvPath;
    QStringList warnings;
    // Files of the project that the import could not write after its lines (settings, history),
    // one message each: the run did not do all it was asked.
    QStringList unwritten;
    // The run stopped because the caller asked it to; the error text is "Import cancelled".
    bool cancelled = false;

    // Set by the import run driver around the import.
    QString error;  // empty on success
    QString archiveFolder;
    QString artifactBaseName;
    QString configPath;
    QString batchPath;
    QString logPath;
    QString logText;  // the whole run log
    bool configSaved = false;
    bool batchSaved = false;
    bool logSaved = false;
};

// Appends a warning while the summary holds fewer than 100.
void addCappedWarning(ImportSummary& summary, const QString& warning);

// The request's mapping without Station columns when stations are not read from a column.
core::archive::ImportMapping effectiveImportMapping(const ArchiveImportRequest& request);

// "LINE": the line column that a Geosoft database source presents before its channels.
QString defaultLineColumnName();

}  // namespace qirdata
