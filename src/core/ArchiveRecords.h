#pragma once

// Plain records of the project archive: the manifest ("project.archive") and the decoded
// content of one line blob. Texts are UTF-8 std::string, compared byte for byte.

#include "core/StationDefinition.h"

#include <QJsonObject>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <ratio>
#include <string>
#include <system_error>
#include <vector>

namespace core::archive {

// 100-ns ticks since the Unix epoch; the manifest stores the tick count as a 64-bit integer.
using ArchiveTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using ArchiveTime = std::chrono::time_point<std::chrono::system_clock, ArchiveTicks>;

inline constexpr double kArchiveNaN = std::numeric_limits<double>::quiet_NaN();

struct ManifestLine {
    std::string lineId;
    std::string blobFilename;        // a bare file name inside the archive folder
    std::uint64_t blobSize = 0;      // 0 = not recorded
    std::uint32_t blobChecksum = 0;  // CRC-32 of the whole file; 0 = not recorded
    std::optional<ArchiveTime> lastModified;
    qint32 stationCount = 0;
    double minStationSpacing = kArchiveNaN;
    double maxStationSpacing = kArchiveNaN;
    double minEasting = kArchiveNaN;
    double maxEasting = kArchiveNaN;
    double minNorthing = kArchiveNaN;
    double maxNorthing = kArchiveNaN;
    double minRl = kArchiveNaN;
    double maxRl = kArchiveNaN;
    double startEasting = kArchiveNaN;
    double startNorthing = kArchiveNaN;
    double endEasting = kArchiveNaN;
    double endNorthing = kArchiveNaN;
    double stationOriginEast = kArchiveNaN;
    double stationOriginNorth = kArchiveNaN;
    double stationDirectionEast = kArchiveNaN;
    double stationDirectionNorth = kArchiveNaN;
    double azimuthDegrees = kArchiveNaN;
    std::optional<double> acquisitionAzimuthDegrees;
    qint32 temSeriesCount = 0;
    std::vector<std::string> temComponentNames;
    std::vector<std::string> auxiliaryFieldNames;  // trimmed, non-empty, first-appearance order
    std::optional<core::StationDefinition> stationDefinition;
    QJsonObject extra;  // keys this build does not know, written back unchanged
};

struct Manifest {
    qint32 formatVersion = 0;  // 0 when absent on read; saving stamps the current version
    std::string projectLabel;
    std::string coordinateReference;
    std::string mappingHash;
    std::optional<ArchiveTime> importedAt;
    std::vector<ManifestLine> lines;  // stored order
    QJsonObject extra;                // unknown top-level keys, written back unchanged
};

struct LineStatistics {
    qint32 stationCount = 0;
    std::uint64_t blobSize = 0;
    double minStationSpacing = kArchiveNaN;
    double maxStationSpacing = kArchiveNaN;
    double minEasting = kArchiveNaN;
    double maxEasting = kArchiveNaN;
    double minNorthing = kArchiveNaN;
    double maxNorthing = kArchiveNaN;
    double minRl = kArchiveNaN;
    double maxRl = kArchiveNaN;
    double azimuthDegrees = kArchiveNaN;
    double startEasting = kArchiveNaN;
    double startNorthing = kArchiveNaN;
    double endEasting = kArchiveNaN;
    double endNorthing = kArchiveNaN;
    qint32 temSeriesCount = 0;
    std::vector<std::string> temComponentNames;
    std::vector<std::string> auxiliaryFieldNames;
};

struct ArchiveMetadata {
    std::string projectLabel;
    std::string coordinateReference;
    std::string mappingHash;
    std::optional<ArchiveTime> importedAt;
};

struct TemTimesEntry {
    std::string key;
    std::vector<float> times;
};

struct CdiLayerPayload {
    std::vector<float> conductivity;  // stored values in the import's CDI data type
    std::vector<float> depthBreaks;   // bottom RL of each layer
    float topElevation = std::numeric_limits<float>::quiet_NaN();  // NaN: the station elevation
};

struct TemComponentPayload {
    std::string id;
    std::vector<float> samples;
    std::string timesKey;  // empty: the id is the key
    std::string metadata;  // JSON text
    // Set only in payloads made for serialisation: metadata left empty, id, times key and
    // metadata those of this slot at the station before (stations repeat them).
    bool sameAsPrevious = false;
};

struct AuxChannelPayload {
    std::string name;
    std::vector<float> values;
    std::vector<float> abscissa;
    std::string metadata;  // JSON text
    std::int32_t kind = 2;
    std::string source;
    // As TemComponentPayload::sameAsPrevious; metadata and source left empty.
    bool sameAsPrevious = false;
};

struct StationPayload {
    double station = kArchiveNaN;
    double easting = kArchiveNaN;
    double northing = kArchiveNaN;
    double elevation = kArchiveNaN;
    double demElevation = kArchiveNaN;  // from the imported DEM field; NaN when there is none
    std::vector<CdiLayerPayload> cdiLayers;
    std::vector<TemComponentPayload> temComponents;
    std::vector<AuxChannelPayload> auxChannels;
};

struct LinePayload {
    std::string lineId;
    std::vector<TemTimesEntry> temTimes;
    std::vector<StationPayload> stations;
    double minStationSpacing = kArchiveNaN;
    double maxStationSpacing = kArchiveNaN;
    double minEasting = kArchiveNaN;
    double maxEasting = kArchiveNaN;
    double minNorthing = kArchiveNaN;
    double maxNorthing = kArchiveNaN;
    double minRl = kArchiveNaN;
    double maxRl = kArchiveNaN;
    double stationOriginEast = kArchiveNaN;
    double stationOriginNorth = kArchiveNaN;
    double stationDirectionEast = kArchiveNaN;
    double stationDirectionNorth = kArchiveNaN;
    double azimuthDegrees = kArchiveNaN;
    std::optional<core::StationDefinition> stationDefinition;
    std::optional<double> acquisitionAzimuthDegrees;
    std::string lineName;
};

struct ArchiveLoadOptions {
    std::optional<std::vector<std::string>> lineIds;  // only these lines; all when absent
    bool readLineData = false;                        // false: placeholder lines from the manifest
    // With line data: lines whose file cannot be read are left out (and reported) instead of
    // failing the whole load.
    bool skipUnreadableLines = false;
    // Without line data: every line file is still decoded once (and let go), so that lines that
    // cannot be read are found and reported as with line data.
    bool checkLineFiles = false;
};

// A line file that is there but cannot be read.
struct UnreadableLine {
    std::string lineId;        // empty when the file could not be read far enough to tell
    std::string blobFilename;  // bare name inside the project folder
    std::error_code error;
};

struct ArchiveOpenReport {
    bool manifestMissing = false;
    bool manifestRebuilt = false;
    std::vector<std::string> missingManifestEntries;  // ids dropped because their blob is gone
    std::vector<std::string> missingBlobFilenames;    // their file names, in the same order
    std::vector<UnreadableLine> unreadableLines;      // left out (or failed the load) because unreadable
    QStringList warnings;
};

}  // namespace core::archive
