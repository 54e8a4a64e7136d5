/*
 * Walks a blob held in memory front to back and turns it into calls on a sink, without building
 * line objects itself. After the frame check, one cursor steps from section to section while a
 * second, limited to the current section, decodes it with every read bounds-checked. Sections
 * build on one another: the string table serves the gate-time, component and channel tables, and
 * those tables bound the indexes used by stations. Strings and float arrays reach the sink as
 * views into the caller's buffer, so the buffer must outlive them. Sink calls are made as parsing
 * proceeds, so a failed parse can leave the sink partly filled.
 */
#pragma once

// Internal: the bounds-checked blob parser, shared by the payload reader and the direct
// reader into core::Line. The parser validates; a sink only builds. Every defect maps to one
// error code: truncation io_error, counts over the limits value_too_large, anything
// malformed invalid_argument.

#include "core/archive/BlobFormat.h"
#include "core/archive/Limits.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <system_error>
#include <vector>

namespace core::archive::detail {

// Numbers are copied with memcpy and never byte-swapped, so a big-endian build would read every
// count and float wrongly; this stops such a build.
static_assert(std::endian::native == std::endian::little,
              "the blob format is little-endian and copied into memory as it is");

// Puts the first letter in the lowest byte, so the value equals the four tag bytes read as a
// little-endian integer: "LINE" (4C 49 4E 45) gives 0x454E494C. The cast to uint8_t comes first so
// that a negative char cannot spread its sign bits into the higher bytes.
constexpr std::uint32_t tagOf(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) | (std::uint32_t(std::uint8_t(text[1])) << 8)
           | (std::uint32_t(std::uint8_t(text[2])) << 16)
           | (std::uint32_t(std::uint8_t(text[3])) << 24);
}

inline constexpr std::uint32_t kTagLine = tagOf("LINE");
inline constexpr std::uint32_t kTagStrings = tagOf("STRS");
inline constexpr std::uint32_t kTagTemTimes = tagOf("TTIM");
inline constexpr std::uint32_t kTagTemComponents = tagOf("TCMP");
inline constexpr std::uint32_t kTagAuxChannels = tagOf("ACHN");
inline constexpr std::uint32_t kTagStations = tagOf("STNS");
// The order is part of the format: parseBlob accepts these tags only in this sequence, and the
// position in this array selects the case of its switch. Changing the order here means changing
// the cases too.
inline constexpr std::uint32_t kRequiredTags[6] = {kTagLine,          kTagStrings,
                                                   kTagTemTimes,      kTagTemComponents,
                                                   kTagAuxChannels,   kTagStations};
// Kept out of kRequiredTags because a blob may lack it.
inline constexpr std::uint32_t kTagStationDem = tagOf("SDEM");
// The only flag bit parseBlob accepts; on an unknown tag it means the section may be skipped.
inline constexpr std::uint32_t kSectionOptional = 1u;
// Header and trailer with no sections between them: 32 + 8 = 40 bytes.
inline constexpr std::size_t kMinBlobSize = kBlobHeaderSize + kBlobTrailerSize;

// Floats as they lie in the blob (possibly unaligned).
struct FloatSpan {
    // Borrowed, not owned: it points into the blob and dangles once that buffer is freed.
    const char* data = nullptr;
    std::uint32_t size = 0;

    // Does no range check; i must be below size. The memcpy is needed because the address may not
    // be a multiple of 4, which a float pointer would require.
    float at(std::uint32_t i) const
    {
        float v;
        std::memcpy(&v, data + std::size_t(i) * 4, 4);
        return v;
    }
    void copyTo(float* out) const
    {
        // An empty span may have a null data pointer, and an empty vector may give a null out;
        // memcpy must not be handed either, even for zero bytes.
        if (size)
            std::memcpy(out, data, std::size_t(size) * 4);
    }
    std::vector<float> toVector() const
    {
        std::vector<float> v(size);
        copyTo(v.data());
        return v;
    }
};

// The string members of this and the next two structs are indexes into the STRS table, which
// parseBlob checks against its size before the sink sees them.
struct TimesRef {
    std::uint32_t keyString = 0;
    FloatSpan times;
};

struct TemComponentRef {
    std::uint32_t idString = 0;
    std::uint32_t timesKeyString = 0;
    std::uint32_t metadataString = 0;
    // Not stored in the blob: parseBlob fills it by looking up the component's key among the times
    // entries.
    std::uint32_t timesIndex = 0;  // resolved TTIM entry
};

struct AuxChannelRef {
    std::uint32_t nameString = 0;
    std::uint32_t metadataString = 0;
    std::uint32_t sourceString = 0;
    std::int32_t kind = 0;
};

// A forward reader over [begin, end) that owns nothing. Each read compares its size with
// remaining() before moving, so p_ never passes end_. A false return leaves the reason in error().
class Cursor {
public:
    Cursor(const char* begin, const char* end) : p_(begin), end_(end) {}

    std::size_t remaining() const { return std::size_t(end_ - p_); }
    bool atEnd() const { return p_ == end_; }
    const char* position() const { return p_; }
    std::errc error() const { return error_; }
    bool failed() const { return error_ != std::errc(); }
    // Keeps the first error, so a later failure cannot hide the original cause.
    void fail(std::errc e)
    {
        if (!failed())
            error_ = e;
    }

    // T must be trivially copyable. It may be an array: reading into double[4] takes 32 bytes at
    // once or, when fewer remain, none.
    template <typename T>
    bool read(T& value)
    {
        if (remaining() < sizeof(T)) {
            fail(std::errc::io_error);
            return false;
        }
        std::memcpy(&value, p_, sizeof(T));
        p_ += sizeof(T);
        return true;
    }

    bool skip(std::size_t n)
    {
        if (remaining() < n) {
            fail(std::errc::io_error);
            return false;
        }
        p_ += n;
        return true;
    }

    // A count: over the limit value_too_large; more than the remaining bytes io_error.
    bool count(std::uint64_t limit, std::size_t minBytesEach, std::uint32_t& n)
    {
        if (!read(n))
            return false;
        // Tested before the byte check, so a count that breaks both rules reports value_too_large.
        if (n > limit) {
            fail(std::errc::value_too_large);
            return false;
        }
        // Multiplied in 64 bits so that a large n cannot wrap. With 100 bytes left and 44 bytes
        // each, n = 2 passes (88) and n = 3 fails (132).
        if (std::uint64_t(n) * minBytesEach > remaining()) {
            fail(std::errc::io_error);
            return false;
        }
        return true;
    }

    bool floats(FloatSpan& span)
    {
        std::uint32_t n = 0;
        if (!count(limits::kMaxFloatsPerArray, 4, n))
            return false;
        span.data = p_;
        span.size = n;
        // Cannot overrun, since count() has already checked that n * 4 bytes remain.
        p_ += std::size_t(n) * 4;
        return true;
    }

    bool string(std::string_view& s)
    {
        std::uint32_t n = 0;
        if (!count(limits::kMaxStringBytes, 1, n))
            return false;
        // A view into the blob, not a copy; it may hold zero bytes, as the length comes from the
        // count and not from a terminator.
        s = std::string_view(p_, n);
        p_ += n;
        return true;
    }

    bool flag(bool& value)
    {
        std::uint8_t b = 0;
        if (!read(b))
            return false;
        // Only 0 and 1 are valid, so each truth value has a single encoding.
        if (b > 1) {
            fail(std::errc::invalid_argument);
            return false;
        }
        value = b != 0;
        return true;
    }

private:
    const char* p_;
    const char* end_;
    std::errc error_{};
};

// On false, parseBlob takes the reason from c.error(). The section must be consumed to its last
// byte, because parseBlob rejects leftovers.
bool parseLineSection(Cursor& c, LineSummary& s);

// parseLineBlob with the CRC of [0, size - 8) already known to the caller.
bool parsePayload(const char* data, std::size_t size, LinePayload& out, std::error_code& ec,
                  const std::uint32_t* knownCrc);

// Checks header, size, trailer and CRC; on success the body range is [bodyBegin, bodyEnd).
// A non-null knownCrc is the already computed CRC of [0, size - 8) and saves a second pass.
bool checkBlobFrame(const char* data, std::size_t size, std::size_t& bodyBegin,
                    std::size_t& bodyEnd, std::uint32_t& sectionCount, std::uint32_t& crc,
                    std::errc& error, const std::uint32_t* knownCrc = nullptr);

// Decodes stations straight into the sink, keeping none of them. For each station the calls run
// beginStation, cdiCount and its cdi calls, temCount and its tem calls, auxCount and its aux
// calls, endStation. A failure stops midway, so endStation may be missing for the last station
// begun.
template <typename Sink>
bool parseStationsSection(Cursor& c, Sink& sink, std::uint32_t expectedStations,
                          std::size_t temComponentCount, std::size_t auxChannelCount)
{
    std::uint32_t stationCount = 0;
    // The smallest station is four doubles (32 bytes) and three zero counts (12 bytes).
    if (!c.count(limits::kMaxStationsPerLine, 32 + 12, stationCount))
        return false;
    // The LINE section states the count too, and the two must agree.
    if (stationCount != expectedStations) {
        c.fail(std::errc::invalid_argument);
        return false;
    }
    sink.beginStations(stationCount);
    for (std::uint32_t s = 0; s < stationCount; ++s) {
        double v[4];
        if (!c.read(v))
            return false;
        sink.beginStation(v[0], v[1], v[2], v[3]);

        std::uint32_t nCdi = 0;
        // Two empty arrays take 4 bytes each for their counts, and the top value takes 4 more: 12.
        if (!c.count(limits::kMaxCdiSetsPerStation, 12, nCdi))
            return false;
        sink.cdiCount(nCdi);
        for (std::uint32_t i = 0; i < nCdi; ++i) {
            FloatSpan values, breaks;
            float top = 0;
            if (!c.floats(values) || !c.floats(breaks) || !c.read(top))
                return false;
            sink.cdi(values, breaks, top);
        }

        std::uint32_t nTem = 0;
        if (!c.count(limits::kMaxTemEntriesPerStation, 8, nTem))
            return false;
        sink.temCount(nTem);
        for (std::uint32_t i = 0; i < nTem; ++i) {
            std::uint32_t index = 0;
            FloatSpan samples;
            if (!c.read(index))
                return false;
            // Checked here so that the sink can use the index on its component table directly.
            // With no components, every index is rejected.
            if (index >= temComponentCount) {
                c.fail(std::errc::invalid_argument);
                return false;
            }
            if (!c.floats(samples))
                return false;
            sink.tem(index, samples);
        }

        std::uint32_t nAux = 0;
        if (!c.count(limits::kMaxAuxEntriesPerStation, 12, nAux))
            return false;
        sink.auxCount(nAux);
        for (std::uint32_t i = 0; i < nAux; ++i) {
            std::uint32_t index = 0;
            FloatSpan values, abscissa;
            if (!c.read(index))
                return false;
            if (index >= auxChannelCount) {
                c.fail(std::errc::invalid_argument);
                return false;
            }
            if (!c.floats(values) || !c.floats(abscissa))
                return false;
            sink.aux(index, values, abscissa);
        }
        sink.endStation();
    }
    return true;
}

// Sink interface (duck-typed):
//   summary(LineSummary&&), strings(const std::vector<std::string_view>&),
//   temTimes(const std::vector<TimesRef>&), temComponents(const std::vector<TemComponentRef>&),
//   auxChannels(const std::vector<AuxChannelRef>&), beginStations(n),
//   beginStation(station, easting, northing, elevation), cdiCount(n), cdi(values, breaks, top),
//   temCount(n), tem(index, samples), auxCount(n), aux(index, values, abscissa), endStation(),
//   demElevations(data, n): n unaligned doubles, one per station, after all stations.
template <typename Sink>
bool parseBlob(const char* data, std::size_t size, Sink& sink, std::errc& error,
               std::uint32_t* crcOut, const std::uint32_t* knownCrc = nullptr)
{
    std::size_t bodyBegin = 0, bodyEnd = 0;
    std::uint32_t sectionCount = 0, crc = 0;
    // Nothing in the body is looked at until the frame has passed.
    if (!checkBlobFrame(data, size, bodyBegin, bodyEnd, sectionCount, crc, error, knownCrc))
        return false;
    // Set before the sections are parsed, so the caller has the CRC even if the body turns out to
    // be malformed.
    if (crcOut)
        *crcOut = crc;

    Cursor body(data + bodyBegin, data + bodyEnd);
    // Number of required sections accepted so far, and also the index of the one expected next; 6
    // means all have been read.
    std::size_t nextRequired = 0;
    std::uint32_t stationCount = 0;
    std::vector<std::string_view> strings;
    std::vector<TimesRef> times;
    std::vector<TemComponentRef> components;
    std::vector<AuxChannelRef> channels;
    std::unordered_map<std::string_view, std::uint32_t> timesIndex;
    bool demSeen = false;

    auto fail = [&error](std::errc e) {
        error = e;
        return false;
    };
    // Captures the table by reference, so it sees the entries once STRS has filled it.
    auto stringIndexOk = [&strings](std::uint32_t i) { return i < strings.size(); };

    for (std::uint32_t s = 0; s < sectionCount; ++s) {
        std::uint32_t tag = 0, flags = 0;
        std::uint64_t length = 0;
        if (!body.read(tag) || !body.read(flags) || !body.read(length))
            return fail(body.error());
        if (flags & ~kSectionOptional)
            return fail(std::errc::invalid_argument);
        // Compared as a 64-bit value before any pointer is formed from it, so an oversized length
        // cannot reach the cursor below.
        if (length > body.remaining())
            return fail(std::errc::io_error);
        // Limits reads to this section: a bad count inside it fails instead of running into the
        // next one. The outer cursor moves past the section at once, whatever happens to its
        // contents.
        Cursor c(body.position(), body.position() + length);
        body.skip(std::size_t(length));

        if (nextRequired < 6 && tag == kRequiredTags[nextRequired]) {
            switch (nextRequired) {
            case 0: {
                LineSummary summary;
                if (!parseLineSection(c, summary))
                    return fail(c.error());
                // Taken before the summary is moved into the sink; STNS and SDEM are both checked
                // against it.
                stationCount = summary.stationCount;
                sink.summary(std::move(summary));
                break;
            }
            case 1: {
                std::uint32_t n = 0;
                if (!c.count(limits::kMaxDictionaryEntries, 4, n))
                    return fail(c.error());
                strings.resize(n);
                for (std::uint32_t i = 0; i < n; ++i)
                    if (!c.string(strings[i]))
                        return fail(c.error());
                // Index 0 must be the empty string, which lets a zero index stand for "no string",
                // as the times key of a component does below.
                if (n == 0 || !strings[0].empty())
                    return fail(std::errc::invalid_argument);
                sink.strings(strings);
                break;
            }
            case 2: {
                std::uint32_t n = 0;
                if (!c.count(limits::kMaxDictionaryEntries, 8, n))
                    return fail(c.error());
                times.resize(n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    if (!c.read(times[i].keyString))
                        return fail(c.error());
                    if (!stringIndexOk(times[i].keyString))
                        return fail(std::errc::invalid_argument);
                    if (!c.floats(times[i].times))
                        return fail(c.error());
                }
                sink.temTimes(times);
                break;
            }
            case 3: {
                std::uint32_t n = 0;
                if (!c.count(limits::kMaxDictionaryEntries, 12, n))
                    return fail(c.error());
                components.resize(n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    TemComponentRef& t = components[i];
                    if (!c.read(t.idString) || !c.read(t.timesKeyString)
                        || !c.read(t.metadataString))
                        return fail(c.error());
                    if (!stringIndexOk(t.idString) || !stringIndexOk(t.timesKeyString)
                        || !stringIndexOk(t.metadataString))
                        return fail(std::errc::invalid_argument);
                    // A component without a times key of its own uses its id as the key. With
                    // idString 5 and timesKeyString 0, the entry looked for is the one keyed by
                    // strings[5].
                    const std::string_view key =
                        t.timesKeyString ? strings[t.timesKeyString] : strings[t.idString];
                    bool found = false;
                    if (times.size() <= 16) {
                        // Keys are usually few (one per distinct time table): a scan is cheapest.
                        for (std::uint32_t k = 0; k < times.size(); ++k) {
                            if (strings[times[k].keyString] == key) {
                                t.timesIndex = k;
                                found = true;
                                break;
                            }
                        }
                    } else {
                        // Built on the first component and reused for the rest. emplace keeps the
                        // first of equal keys, so duplicates resolve to the same entry as in the
                        // scan above.
                        if (timesIndex.empty())
                            for (std::uint32_t k = 0; k < times.size(); ++k)
                                timesIndex.emplace(strings[times[k].keyString], k);
                        const auto it = timesIndex.find(key);
                        found = it != timesIndex.end();
                        if (found)
                            t.timesIndex = it->second;
                    }
                    // Every component must resolve to a times entry, so timesIndex is always valid
                    // when the sink receives it.
                    if (!found)
                        return fail(std::errc::invalid_argument);
                }
                sink.temComponents(components);
                break;
            }
            case 4: {
                std::uint32_t n = 0;
                if (!c.count(limits::kMaxDictionaryEntries, 16, n))
                    return fail(c.error());
                channels.resize(n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    AuxChannelRef& a = channels[i];
                    if (!c.read(a.nameString) || !c.read(a.metadataString)
                        || !c.read(a.sourceString) || !c.read(a.kind))
                        return fail(c.error());
                    if (!stringIndexOk(a.nameString) || !stringIndexOk(a.metadataString)
                        || !stringIndexOk(a.sourceString))
                        return fail(std::errc::invalid_argument);
                }
                sink.auxChannels(channels);
                break;
            }
            case 5:
                // The required order guarantees that the component and channel tables are complete
                // here, so their sizes are the true index bounds.
                if (!parseStationsSection(c, sink, stationCount, components.size(),
                                          channels.size()))
                    return fail(c.error());
                break;
            }
            // A required section must be used up exactly; extra bytes at its end make the blob
            // invalid.
            if (!c.atEnd())
                return fail(std::errc::invalid_argument);
            ++nextRequired;
            continue;
        }
        if (tag == kTagStationDem) {
            // Refers to the stations, so it follows them, once.
            if (nextRequired != 6 || demSeen)
                return fail(std::errc::invalid_argument);
            demSeen = true;
            std::uint32_t n = 0;
            if (!c.count(limits::kMaxStationsPerLine, 8, n))
                return fail(c.error());
            // Values are matched to stations by position alone, so there must be exactly one for
            // each.
            if (n != stationCount)
                return fail(std::errc::invalid_argument);
            const char* values = c.position();
            c.skip(std::size_t(n) * 8);
            if (!c.atEnd())
                return fail(std::errc::invalid_argument);
            sink.demElevations(values, n);
            continue;
        }
        // A required tag that arrives here is repeated or out of order. It is rejected even with
        // the optional flag set, so a misplaced section is never skipped silently; a second LINE
        // after STNS fails this way.
        bool knownTag = false;
        for (std::uint32_t t : kRequiredTags)
            knownTag = knownTag || t == tag;
        if (knownTag || !(flags & kSectionOptional))
            return fail(std::errc::invalid_argument);
        // An optional section this build does not know: skipped.
    }
    // Catches a section count that ends too early: either a required section is absent or bytes
    // remain before the trailer. A count of 0 fails on the first test.
    if (nextRequired != 6 || !body.atEnd())
        return fail(std::errc::invalid_argument);
    return true;
}

}  // namespace core::archive::detail
