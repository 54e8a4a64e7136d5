#pragma once

#include "core/Paths.h"
#include "core/archive/Archive.h"

#include <QFile>
#include <QString>

#include <string>
#include <system_error>

namespace fixture {

// With `altitude`, every station also carries the scalar auxiliary channel "Alt" (30 + index).
inline core::archive::LinePayload makeLine(const std::string& id, int stations, double northing,
                                           bool altitude = false)
{
    core::archive::LinePayload line;
    line.lineId = id;
    line.temTimes.push_back({"Z", {1e-5f, 2e-5f, 4e-5f}});
    for (int i = 0; i < stations; ++i) {
        core::archive::StationPayload s;
        s.station = 100.0 + 10.0 * i;
        s.easting = 500000.0 + 10.0 * i;
        s.northing = northing;
        s.elevation = 300.0 + i;
        s.temComponents.push_back({"Z", {3.0f, 2.0f, 1.0f}, "", ""});
        if (altitude) {
            core::archive::AuxChannelPayload alt;
            alt.name = "Alt";
            alt.values = {30.0f + float(i)};
            s.auxChannels.push_back(std::move(alt));
        }
        line.stations.push_back(std::move(s));
    }
    return line;
}

// A project of `lineCount` lines "L1000", "L1010", ... with 5, 6, 7 ... stations, written with the
// archive writer, labelled "North Block" in EPSG:28350.
inline bool writeSmallProject(const QString& folder, int lineCount, std::error_code& ec,
                              int stationsPerLine = 5, bool altitude = false)
{
    core::archive::ArchiveWriter writer(core::toFsPath(folder));
    writer.saveManifestAfterEachLine = false;
    for (int i = 0; i < lineCount; ++i) {
        const std::string id = QStringLiteral("L%1").arg(1000 + 10 * i).toStdString();
        if (!writer.writeLine(makeLine(id, stationsPerLine + i % 3, 7000000.0 + 100.0 * i, altitude), ec))
            return false;
    }
    writer.manifest().projectLabel = "North Block";
    writer.manifest().coordinateReference = "EPSG:28350";
    writer.manifest().mappingHash = "abc123";
    writer.manifest().importedAt =
        core::archive::ArchiveTime(core::archive::ArchiveTicks(17000000000000000LL));
    return writer.saveManifest(ec);
}

// Changes one byte near the end of a line file's body: its size and header stay, its checksum
// no longer matches.
inline bool damageLineBody(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    if (bytes.size() < 40)
        return false;
    bytes[bytes.size() - 12] = char(bytes[bytes.size() - 12] ^ 1);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

// The line file of a project's index entry `index`, as a path.
inline QString lineFilePath(const QString& folder, std::size_t index)
{
    std::error_code ec;
    const core::archive::Manifest m = core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
    if (ec || index >= m.lines.size())
        return QString();
    return folder + "/" + QString::fromStdString(m.lines[index].blobFilename);
}

}  // namespace fixture
