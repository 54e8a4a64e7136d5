#pragma once

// core::Line <-> LinePayload. TEM components (series of kind 0) become temComponents with
// their gate times pooled in temTimes; every other series becomes an auxiliary channel; the
// layers become the first CDI layer set. Values are stored as float.

#include "core/Line.h"
#include "core/ArchiveRecords.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

namespace core::archive {

struct LineSummary;

LinePayload toLinePayload(const core::Line& line, std::string key);

// The blob and summary of serializeLinePayload(toLinePayload(line, key)), made station by
// station without the payload: beside the blob it holds only the line's dictionaries.
// `beforeAllocate(size)`, when set, is called with the blob's size before its buffer is taken.
bool serializeLine(const core::Line& line, std::string key, QByteArray& out, std::error_code& ec,
                   LineSummary* summary = nullptr, const std::function<void(std::size_t)>& beforeAllocate = {});

// Does not recompute the geometry: a stored custom frame must survive the read.
core::Line toLine(const LinePayload& payload);

namespace detail {

// Parses a blob straight into a core::Line (same checks and codes as parseLineBlob), sharing
// names, metadata maps and gate times between stations. A station's sample lists share one
// block; each is still an ordinary implicitly shared list (copied out when written to).
bool parseLineBlobToLine(const char* data, std::size_t size, core::Line& out, std::error_code& ec,
                         std::uint32_t* crc = nullptr, const std::uint32_t* knownCrc = nullptr);

// The manifest entry's id, statistics, azimuths and station definition take precedence over
// the blob's; statistics the entry does not hold keep the blob's values.
void applyEntry(const ManifestLine& entry, core::Line& line);
void applyEntry(const ManifestLine& entry, LinePayload& payload);

}  // namespace detail

}  // namespace core::archive
