#pragma once

// The line blob "QIRLINE1", format version 3: a 32-byte header, tagged sections (LINE, STRS,
// TTIM, TCMP, ACHN, STNS, plus optional ones a reader may skip) and an 8-byte trailer holding
// the CRC-32 of everything before it and the tag "QEND". Little-endian throughout.
// The optional SDEM section, after STNS, holds each station's DEM elevation (one double per
// station, NaN for none); it is written only when a station has one, so readers that skip it
// lose only the DEM, and blobs without it read as having no DEM.

#include "core/ArchiveRecords.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

class QIODevice;

namespace core::archive {

inline constexpr char kBlobMagic[8] = {'Q', 'I', 'R', 'L', 'I', 'N', 'E', '1'};
inline constexpr std::uint32_t kBlobFormatVersion = 3;
inline constexpr std::size_t kBlobVersionPrefixSize = 12;  // magic + version
inline constexpr std::size_t kBlobHeaderSize = 32;
inline constexpr std::size_t kBlobTrailerSize = 8;
inline constexpr std::size_t kBlobSectionFrameSize = 16;
inline constexpr char kBlobTrailerTag[4] = {'Q', 'E', 'N', 'D'};
inline constexpr char kBlobExtension[] = ".qirline";

constexpr std::uint32_t supportedBlobVersion() { return kBlobFormatVersion; }

// Everything a manifest entry records about a line except the file's size, checksum and time.
// Stored in the LINE section so that a fast index rebuild reads only the start of each blob.
struct LineSummary {
    std::string lineId;
    std::string lineName;
    std::uint32_t stationCount = 0;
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
    double startEasting = kArchiveNaN;
    double startNorthing = kArchiveNaN;
    double endEasting = kArchiveNaN;
    double endNorthing = kArchiveNaN;
    std::optional<double> acquisitionAzimuthDegrees;
    std::optional<core::StationDefinition> stationDefinition;
    std::uint32_t temSeriesCount = 0;
    std::vector<std::string> temComponentNames;
    std::vector<std::string> auxiliaryFieldNames;
};

LineSummary summarizeLinePayload(const LinePayload& payload);

// Copies the summary into an entry (station count, statistics, frame, azimuths, start and end,
// TEM and auxiliary names, station definition). Size, checksum and time are left alone.
void applyLineSummary(const LineSummary& summary, ManifestLine& entry);

// CRC-32 (zlib polynomial) of a byte range.
std::uint32_t blobCrc32(const char* data, std::size_t size);

// Serialises a payload into a complete blob. Fails with invalid_argument (empty line id,
// a TEM times key that names no times entry, duplicate times keys) or value_too_large
// (a count over the format's limits); nothing is produced then.
bool serializeLinePayload(const LinePayload& payload, QByteArray& out, std::error_code& ec,
                          LineSummary* summary = nullptr);

namespace detail {

// A line's stations handed to the blob writer one at a time, for a writer that never holds a
// whole payload. Every forEach starts again at the first station; the reference passed to
// `visit` is valid only during that call.
class StationSource {
public:
    virtual ~StationSource() = default;
    virtual std::size_t size() const = 0;
    // Without `values` the visitor reads no sample values, only their counts: a source may
    // leave them unset.
    virtual void forEach(const std::function<void(const StationPayload&)>& visit, bool values) const = 0;
};

// The summary of a payload built station by station (summarizeLinePayload's).
class LineSummaryBuilder {
public:
    explicit LineSummaryBuilder(const LinePayload& header);  // its stations are not read
    void add(const StationPayload& station);
    LineSummary finish();

private:
    LineSummary s_;
    std::uint64_t temSeries_ = 0;
    std::size_t stations_ = 0;
    bool haveStart_ = false;
    std::vector<std::string> previousTem_, previousAux_;
    bool havePrevious_ = false;
    std::unordered_set<std::string> seenTem_, seenAux_, keptAux_;
};

// serializeLinePayload for a payload whose stations come from `stations`: `header` gives the
// line's fields and gate-time tables (its own stations are not read), `summary` is the
// summary of header and stations together. `beforeAllocate(size)`, when set, is called once
// the blob's size is known, before its buffer is taken. Same bytes, summary and failures.
bool serializeStations(const LinePayload& header, const LineSummary& summary, const StationSource& stations,
                       QByteArray& out, std::error_code& ec,
                       const std::function<void(std::size_t)>& beforeAllocate = {});

}  // namespace detail

// Parses a complete blob, checking header, trailer and CRC. On failure `out` is unspecified.
// *crc receives the CRC-32 of the bytes before the trailer (the manifest's blobChecksum).
bool parseLineBlob(const char* data, std::size_t size, LinePayload& out, std::error_code& ec,
                   std::uint32_t* crc = nullptr);
bool parseLineBlob(const QByteArray& blob, LinePayload& out, std::error_code& ec,
                   std::uint32_t* crc = nullptr);

// Reads only the header, the LINE section and the trailer of a blob file. *trailerCrc is the
// CRC recorded in the trailer (not verified). The device must be open and seekable.
bool readLineSummary(QIODevice& device, LineSummary& summary, std::uint32_t& trailerCrc,
                     std::error_code& ec);

}  // namespace core::archive
