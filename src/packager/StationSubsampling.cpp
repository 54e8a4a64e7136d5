/*
 * Thins the stations of each line in a staged project archive and brings the line's stored
 * statistics back in step. subsampleArchive reads the lines named by the manifest one by one,
 * keeps every step-th station, has refreshLineStatistics recompute extents and spacings, and
 * writes the line back into the same folder. The manifest is saved once, after the last line. It
 * changes the archive in place, so it must be given a copy and not the user's project.
 */
#include "packager/PackageOperations.h"

#include "core/Paths.h"
#include "core/archive/ArchiveReader.h"
#include "core/ArchiveRecords.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/Manifest.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace ui::packager {

namespace {

QString message(const std::error_code& ec)
{
    return QString::fromStdString(ec.message());
}

}  // namespace

// Recomputes everything from payload.stations and ignores the statistics already stored.
// Non-finite values are skipped, and a statistic with nothing to draw on becomes kArchiveNaN.
void refreshLineStatistics(core::archive::LinePayload& payload)
{
    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double inf = std::numeric_limits<double>::infinity();
    double minSpacing = largest;
    double maxSpacing = 0;
    double minE = inf, maxE = -inf, minN = inf, maxN = -inf, minRl = inf, maxRl = -inf;
    const core::archive::StationPayload* previous = nullptr;
    for (const core::archive::StationPayload& station : payload.stations) {
        if (std::isfinite(station.easting) && std::isfinite(station.northing)) {
            minE = std::min(minE, station.easting);
            maxE = std::max(maxE, station.easting);
            minN = std::min(minN, station.northing);
            maxN = std::max(maxN, station.northing);
            if (previous) {
                const double d = std::hypot(station.easting - previous->easting, station.northing - previous->northing);
                // Repeated positions do not count as a spacing. Points (0,0), (3,4), (3,4), (9,12)
                // give distances 5, 0 and 10, so the minimum is 5 and the maximum 10.
                if (d > 0) {
                    minSpacing = std::min(minSpacing, d);
                    maxSpacing = std::max(maxSpacing, d);
                }
            }
            // Moves on only at stations with finite coordinates, so the next distance spans any
            // gap between them.
            previous = &station;
        }
        if (std::isfinite(station.elevation)) {
            minRl = std::min(minRl, station.elevation);
            maxRl = std::max(maxRl, station.elevation);
        }
    }
    // No two successive positions differed, so spacing falls back to the station values. Stations
    // 100, 150, 140 give steps of 50 and 10. maxSpacing is still 0 here, because both limits are
    // updated together.
    if (minSpacing == largest) {
        const double* last = nullptr;
        for (const core::archive::StationPayload& station : payload.stations) {
            if (!std::isfinite(station.station))
                continue;
            if (last) {
                const double d = std::abs(station.station - *last);
                if (d > 0) {
                    minSpacing = std::min(minSpacing, d);
                    maxSpacing = std::max(maxSpacing, d);
                }
            }
            last = &station.station;
        }
    }
    const auto finiteOrNaN = [](double v) { return std::isfinite(v) ? v : core::archive::kArchiveNaN; };
    payload.minEasting = finiteOrNaN(minE);
    payload.maxEasting = finiteOrNaN(maxE);
    payload.minNorthing = finiteOrNaN(minN);
    payload.maxNorthing = finiteOrNaN(maxN);
    payload.minRl = finiteOrNaN(minRl);
    payload.maxRl = finiteOrNaN(maxRl);
    payload.minStationSpacing = minSpacing == largest ? core::archive::kArchiveNaN : minSpacing;
    payload.maxStationSpacing = maxSpacing > 0 ? maxSpacing : core::archive::kArchiveNaN;
}

// Requires step to be at least 1, since it is both a divisor and the loop increment. On failure
// the writer's unsaved entries are discarded and error holds the reason.
bool subsampleArchive(const QString& manifestPath, int step, QString* error)
{
    std::error_code ec;
    const core::archive::Manifest manifest = core::archive::loadManifest(core::toFsPath(manifestPath), ec);
    if (ec) {
        if (error)
            *error = QStringLiteral("Cannot read staged project archive %1: %2").arg(manifestPath, message(ec));
        return false;
    }
    const std::filesystem::path folder = core::toFsPath(QFileInfo(manifestPath).absolutePath());
    core::archive::ArchiveReader reader(folder, manifest);
    core::archive::ArchiveWriter writer(folder);
    writer.setManifest(manifest);
    writer.saveManifestAfterEachLine = false;
    for (const core::archive::ManifestLine& line : manifest.lines) {
        std::optional<core::archive::LinePayload> payload = reader.readLineBlob(line.lineId, ec);
        if (!payload || ec) {
            writer.discardUnsavedEntries();
            if (error)
                *error = QStringLiteral("Cannot read staged line %1: %2").arg(QString::fromStdString(line.lineId), message(ec));
            return false;
        }
        std::vector<core::archive::StationPayload> kept;
        const size_t n = payload->stations.size();
        // Rounds up to the exact number kept. Ten stations with step 4 give (10 + 3) / 4 = 3,
        // namely indices 0, 4 and 8; the last station survives only if the step lands on it.
        kept.reserve((n + size_t(step) - 1) / size_t(step));
        for (size_t i = 0; i < n; i += size_t(step))
            kept.push_back(std::move(payload->stations[i]));
        payload->stations = std::move(kept);
        refreshLineStatistics(*payload);
        if (!writer.writeLine(*payload, ec)) {
            writer.discardUnsavedEntries();
            if (error)
                *error = QStringLiteral("Cannot save subsampled line %1: %2").arg(QString::fromStdString(line.lineId), message(ec));
            return false;
        }
    }
    if (!writer.saveManifest(ec)) {
        writer.discardUnsavedEntries();
        if (error)
            *error = QStringLiteral("Cannot save subsampled project archive %1: %2").arg(manifestPath, message(ec));
        return false;
    }
    return true;
}

}  // namespace ui::packager
