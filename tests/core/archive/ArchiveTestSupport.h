/*
 * Builds line payloads, turns them into blobs, edits the raw bytes and compares what was read
 * back. A test starts from richPayload() or tinyPayload(), passes it through serialize(), and may
 * take the result apart with BlobParts, change a section and join it again. Since join()
 * recomputes lengths, section count and checksum, the change made in between is the one thing
 * wrong with the blob. Code that edits bytes in place has to call restampCrc() afterwards, or the
 * stored checksum no longer covers them.
 */
#pragma once

#include "core/Paths.h"
#include "core/archive/Archive.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "core/Nan.h"

namespace archivetest {

namespace fs = std::filesystem;
namespace ar = core::archive;

using core::kNaN;

inline fs::path fsPath(const QString& path) { return core::toFsPath(path); }

// An unreadable file and an empty one both give an empty array, so a test that must tell them
// apart has to check the file itself.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Replaces any earlier content, and reports a short write as failure.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The type decides how many bytes are overwritten, so callers spell it out, as in
// std::uint32_t(2). Nothing checks the range: offset + sizeof(T) must not pass the end.
template <typename T>
void poke(QByteArray& b, qsizetype offset, T value)
{
    // Copying bytes works at unaligned offsets such as 10, and data() detaches the array, so other
    // copies of the blob keep their bytes.
    std::memcpy(b.data() + offset, &value, sizeof(T));
}

template <typename T>
T peek(const QByteArray& b, qsizetype offset)
{
    T value;
    std::memcpy(&value, b.constData() + offset, sizeof(T));
    return value;
}

// The last 8 bytes are the checksum and the end tag, and the checksum covers what lies before
// them. In a blob of 100 bytes it is computed over bytes 0 to 91 and stored at 92, with the tag at
// 96 left alone. The blob must have at least 8 bytes.
inline void restampCrc(QByteArray& blob)
{
    poke(blob, blob.size() - 8, ar::blobCrc32(blob.constData(), std::size_t(blob.size() - 8)));
}

// Keeps the characters in memory order, as they lie in the blob, so the result can be compared
// with a peeked tag. The array type makes a literal of any length but four fail to compile.
inline std::uint32_t tag(const char (&t)[5])
{
    std::uint32_t v;
    std::memcpy(&v, t, 4);
    return v;
}

// A blob taken apart into header and sections, and put together again with consistent
// lengths, section count and CRC: the way to build blobs with one specific defect.
struct BlobParts {
    // Holds no length: join() takes it from the size of data, so resizing data is all an edit
    // needs.
    struct Section {
        std::uint32_t tag = 0;
        std::uint32_t flags = 0;
        QByteArray data;
    };
    // The raw header bytes. join() overwrites the section count at 20 and the body length at 24,
    // so edits to those two are lost.
    QByteArray header;
    std::vector<Section> sections;

    // Believes the lengths it finds, so it is meant for intact blobs. The trailer is dropped, and
    // join() makes a new one.
    static BlobParts split(const QByteArray& blob)
    {
        BlobParts parts;
        const auto headerSize = peek<std::uint32_t>(blob, 12);
        const auto count = peek<std::uint32_t>(blob, 20);
        parts.header = blob.left(headerSize);
        qsizetype pos = headerSize;
        for (std::uint32_t i = 0; i < count; ++i) {
            Section s;
            s.tag = peek<std::uint32_t>(blob, pos);
            s.flags = peek<std::uint32_t>(blob, pos + 4);
            const auto length = peek<std::uint64_t>(blob, pos + 8);
            s.data = blob.mid(pos + 16, qsizetype(length));
            // Each section is a 16-byte head (tag, flags, 64-bit length) followed by its data: one
            // with 14 bytes of data moves the position on by 30.
            pos += 16 + qsizetype(length);
            parts.sections.push_back(s);
        }
        return parts;
    }

    // Gives the first section with the tag. The reference lasts until sections is changed by an
    // insertion or a removal.
    Section& section(const char (&t)[5])
    {
        for (Section& s : sections)
            if (s.tag == tag(t))
                return s;
        // Throwing makes a mistyped tag fail the test instead of leaving the blob without its
        // defect.
        throw std::runtime_error("no such section");
    }

    QByteArray join() const
    {
        QByteArray out = header;
        for (const Section& s : sections) {
            out.append(reinterpret_cast<const char*>(&s.tag), 4);
            out.append(reinterpret_cast<const char*>(&s.flags), 4);
            const std::uint64_t length = std::uint64_t(s.data.size());
            out.append(reinterpret_cast<const char*>(&length), 8);
            out.append(s.data);
        }
        poke(out, 20, std::uint32_t(sections.size()));
        // Taken before the trailer is added, because the body length counts the section heads and
        // data but neither the header nor the trailer.
        poke(out, 24, std::uint64_t(out.size() - header.size()));
        // Room for checksum and end tag. Both must be in place before restampCrc() runs, since it
        // finds the checksum's position by counting back from the end.
        out.append(8, '\0');
        std::memcpy(out.data() + out.size() - 4, "QEND", 4);
        restampCrc(out);
        return out;
    }
};

inline bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Stricter than sameDouble(): 0.0f and -0.0f differ here, and two NaNs are equal when their bits
// are.
inline bool sameFloats(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

inline bool sameDefinition(const std::optional<core::StationDefinition>& a,
                           const std::optional<core::StationDefinition>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    // Both are present from here on, as the checks above have dealt with one or both missing.
    return a->mode == b->mode && sameDouble(a->originEast, b->originEast)
           && sameDouble(a->originNorth, b->originNorth)
           && sameDouble(a->azimuthDegrees, b->azimuthDegrees)
           && sameDouble(a->localEast, b->localEast) && sameDouble(a->localNorth, b->localNorth)
           && sameDouble(a->startStation, b->startStation);
}

// Field-by-field equality with NaN equal to NaN and floats compared bit for bit.
inline ::testing::AssertionResult samePayload(const ar::LinePayload& a, const ar::LinePayload& b)
{
    auto fail = [](const std::string& what) { return ::testing::AssertionFailure() << what; };
    if (a.lineId != b.lineId || a.lineName != b.lineName)
        return fail("id or name");
    // Both arrays must list the same members in the same order. A failure names the position, so
    // "statistic 7" is maxRl.
    const double da[] = {a.minStationSpacing, a.maxStationSpacing, a.minEasting, a.maxEasting,
                         a.minNorthing, a.maxNorthing, a.minRl, a.maxRl, a.stationOriginEast,
                         a.stationOriginNorth, a.stationDirectionEast, a.stationDirectionNorth,
                         a.azimuthDegrees};
    const double db[] = {b.minStationSpacing, b.maxStationSpacing, b.minEasting, b.maxEasting,
                         b.minNorthing, b.maxNorthing, b.minRl, b.maxRl, b.stationOriginEast,
                         b.stationOriginNorth, b.stationDirectionEast, b.stationDirectionNorth,
                         b.azimuthDegrees};
    // The bound is the length of the two arrays; a member added to them is not compared until it
    // is raised.
    for (int i = 0; i < 13; ++i)
        if (!sameDouble(da[i], db[i]))
            return fail("statistic " + std::to_string(i));
    if (!sameDefinition(a.stationDefinition, b.stationDefinition))
        return fail("station definition");
    if (a.acquisitionAzimuthDegrees.has_value() != b.acquisitionAzimuthDegrees.has_value()
        || (a.acquisitionAzimuthDegrees
            && !sameDouble(*a.acquisitionAzimuthDegrees, *b.acquisitionAzimuthDegrees)))
        return fail("acquisition azimuth");
    if (a.temTimes.size() != b.temTimes.size())
        return fail("temTimes size");
    for (std::size_t i = 0; i < a.temTimes.size(); ++i)
        if (a.temTimes[i].key != b.temTimes[i].key || !sameFloats(a.temTimes[i].times, b.temTimes[i].times))
            return fail("temTimes " + std::to_string(i));
    // Sizes are compared before elements here and below, so that indexing b with a's index stays
    // in range.
    if (a.stations.size() != b.stations.size())
        return fail("station count");
    for (std::size_t i = 0; i < a.stations.size(); ++i) {
        const auto& x = a.stations[i];
        const auto& y = b.stations[i];
        const std::string at = " at station " + std::to_string(i);
        if (!sameDouble(x.station, y.station) || !sameDouble(x.easting, y.easting)
            || !sameDouble(x.northing, y.northing) || !sameDouble(x.elevation, y.elevation)
            || !sameDouble(x.demElevation, y.demElevation))
            return fail("station values" + at);
        if (x.cdiLayers.size() != y.cdiLayers.size())
            return fail("cdi set count" + at);
        for (std::size_t k = 0; k < x.cdiLayers.size(); ++k)
            if (!sameFloats(x.cdiLayers[k].conductivity, y.cdiLayers[k].conductivity)
                || !sameFloats(x.cdiLayers[k].depthBreaks, y.cdiLayers[k].depthBreaks)
                || std::memcmp(&x.cdiLayers[k].topElevation, &y.cdiLayers[k].topElevation, 4) != 0)
                return fail("cdi set" + at);
        if (x.temComponents.size() != y.temComponents.size())
            return fail("tem count" + at);
        for (std::size_t k = 0; k < x.temComponents.size(); ++k) {
            const auto& p = x.temComponents[k];
            const auto& q = y.temComponents[k];
            if (p.id != q.id || p.timesKey != q.timesKey || p.metadata != q.metadata
                || !sameFloats(p.samples, q.samples))
                return fail("tem component" + at);
        }
        if (x.auxChannels.size() != y.auxChannels.size())
            return fail("aux count" + at);
        for (std::size_t k = 0; k < x.auxChannels.size(); ++k) {
            const auto& p = x.auxChannels[k];
            const auto& q = y.auxChannels[k];
            if (p.name != q.name || p.metadata != q.metadata || p.kind != q.kind
                || p.source != q.source || !sameFloats(p.values, q.values)
                || !sameFloats(p.abscissa, q.abscissa))
                return fail("aux channel" + at);
        }
    }
    return ::testing::AssertionSuccess();
}

// A small payload with every kind of content.
inline ar::LinePayload richPayload(const std::string& id = "L100")
{
    ar::LinePayload p;
    p.lineId = id;
    p.lineName = "Line 100";
    // There is no table for "Y": that component names "X" as its times key, which exercises shared
    // times.
    p.temTimes = {{"X", {0.01f, 0.02f, 0.04f}}, {"Z", {0.011f, 0.022f}}};
    p.minStationSpacing = 9.5;
    p.maxStationSpacing = 10.5;
    p.minEasting = 500000;
    p.maxEasting = 500020;
    p.minNorthing = 7000000;
    p.maxNorthing = 7000001;
    p.minRl = 300;
    p.maxRl = 310;
    p.stationOriginEast = 500000;
    p.stationOriginNorth = 7000000;
    p.stationDirectionEast = 1;
    p.stationDirectionNorth = 0;
    p.azimuthDegrees = 90;
    core::StationDefinition def;
    def.mode = core::StationDefinition::ModeCustom;
    def.originEast = 500000;
    def.originNorth = 7000000;
    def.azimuthDegrees = 90;
    def.localEast = 5;
    def.localNorth = -2;
    p.stationDefinition = def;
    p.acquisitionAzimuthDegrees = 91.5;
    for (int i = 0; i < 3; ++i) {
        ar::StationPayload& s = p.stations.emplace_back();
        s.station = 1000 + i * 10;
        // With no easting at the first station, a summary has to take its starting easting from
        // the second, 500010.
        s.easting = i == 0 ? kNaN : 500000 + i * 10;
        s.northing = 7000000 + i * 0.5;
        s.elevation = 300 + i;
        s.cdiLayers.push_back({{0.1f, 0.2f, 0.3f}, {290.f, 280.f, 260.f}, 301.5f});
        // The middle station alone gets a second set, ending in a NaN, so the number of sets
        // varies along the line.
        if (i == 1)
            s.cdiLayers.push_back({{1.f}, {250.f}, std::numeric_limits<float>::quiet_NaN()});
        s.temComponents.push_back({"X", {1.f, 0.5f, 0.25f}, "", R"({"component":"X"})"});
        s.temComponents.push_back({"Y", {2.f, 1.f, 0.5f}, "X", R"({"component":"Y"})"});
        s.temComponents.push_back({"Z", {3.f, std::numeric_limits<float>::quiet_NaN()}, "", ""});
        s.auxChannels.push_back({"DEM", {float(301 + i)}, {}, R"({"units":"m"})", 2, ""});
        s.auxChannels.push_back({"Tiefe Ü", {1.f, 2.f}, {5.f, 6.f}, R"({"note":"Grüße ✓"})", 2,
                                 "tau_export"});
        // The spaces around the name must survive a round trip, while the summary lists it as
        // "Mag".
        s.auxChannels.push_back({" Mag ", {float(i)}, {}, "", 7, ""});
    }
    return p;
}

// One station, no CDI sets, one TEM component and one aux channel: offsets are easy to find.
inline ar::LinePayload tinyPayload()
{
    // The line name stays empty. The offsets poked by the corruption table depend on exactly this
    // content; a longer id or one more component would shift them.
    ar::LinePayload p;
    p.lineId = "T1";
    p.temTimes = {{"X", {0.1f, 0.2f}}};
    ar::StationPayload& s = p.stations.emplace_back();
    s.station = 1;
    s.easting = 2;
    s.northing = 3;
    s.elevation = 4;
    s.temComponents.push_back({"X", {1.f, 2.f}, "", ""});
    s.auxChannels.push_back({"DEM", {5.f}, {}, "", 2, ""});
    return p;
}

// A failure is recorded but does not stop the caller, because an ASSERT cannot be used in a
// function that returns a value.
inline QByteArray serialize(const ar::LinePayload& p)
{
    QByteArray out;
    std::error_code ec;
    EXPECT_TRUE(ar::serializeLinePayload(p, out, ec)) << ec.message();
    return out;
}

}  // namespace archivetest
