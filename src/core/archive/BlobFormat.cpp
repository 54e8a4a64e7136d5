/*
 * Turns one survey line into a checksummed binary blob and back, and condenses a line into the
 * summary kept in its manifest entry. Writing visits the stations twice: BlobBuilder first checks
 * them against the limits, fills the dictionaries and adds up the sizes, then the same emit code
 * writes header, sections and trailer into a buffer of exactly that size. Both passes must
 * therefore see the same stations in the same order. Reading checks the frame before the contents:
 * parseBlob feeds a PayloadSink that fills the payload in place, while readLineSummary seeks to
 * the LINE section and leaves the stations unread.
 */
#include "core/archive/BlobFormat.h"
#include "core/archive/ArchiveError.h"

#include "core/archive/BlobParser.h"

#include <QIODevice>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace core::archive {

using detail::Cursor;

// zlib's CRC. A carry-less-multiply fold ran the CRC alone 3.7x faster, but saving and opening a
// project less than 1.1x, so the plain call stays.
std::uint32_t blobCrc32(const char* data, std::size_t size)
{
    // crc32_z takes the length as a size_t, so a large blob needs no splitting into chunks; 0 is
    // the start value of a fresh CRC.
    return std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(data), size));
}

namespace {

// Going through QString trims by Unicode's idea of white space and not just ASCII's. Bytes that
// are not valid UTF-8 come back as replacement characters.
std::string trimmedName(std::string_view raw)
{
    return QString::fromUtf8(raw.data(), qsizetype(raw.size())).trimmed().toStdString();
}

bool bothFinite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace

namespace detail {

// Copies what the payload already states about the line. The counts, the start and end positions
// and the name lists depend on the stations, so they are gathered by add() and finish().
LineSummaryBuilder::LineSummaryBuilder(const LinePayload& p)
{
    s_.lineId = p.lineId;
    s_.lineName = p.lineName;
    s_.minStationSpacing = p.minStationSpacing;
    s_.maxStationSpacing = p.maxStationSpacing;
    s_.minEasting = p.minEasting;
    s_.maxEasting = p.maxEasting;
    s_.minNorthing = p.minNorthing;
    s_.maxNorthing = p.maxNorthing;
    s_.minRl = p.minRl;
    s_.maxRl = p.maxRl;
    s_.stationOriginEast = p.stationOriginEast;
    s_.stationOriginNorth = p.stationOriginNorth;
    s_.stationDirectionEast = p.stationDirectionEast;
    s_.stationDirectionNorth = p.stationDirectionNorth;
    s_.azimuthDegrees = p.azimuthDegrees;
    s_.acquisitionAzimuthDegrees = p.acquisitionAzimuthDegrees;
    s_.stationDefinition = p.stationDefinition;
}

// Stations must be added in line order, since the first and last usable positions become the
// line's start and end.
void LineSummaryBuilder::add(const StationPayload& st)
{
    ++stations_;
    // A station counts as a position when both coordinates are finite. With eastings NaN, 10, 20,
    // NaN and finite northings the line starts at 10 and ends at 20; with no usable station, start
    // and end keep the summary's defaults.
    if (bothFinite(st.easting, st.northing)) {
        if (!haveStart_) {
            s_.startEasting = st.easting;
            s_.startNorthing = st.northing;
            haveStart_ = true;
        }
        s_.endEasting = st.easting;
        s_.endNorthing = st.northing;
    }
    // Counts every entry, repeats included: 3 stations with 2 components each give 6 series,
    // though just 2 names.
    temSeries_ += st.temComponents.size();
    // Names repeat at every station: a station with the names of the one before adds none,
    // and each distinct name is trimmed once.
    const bool same = havePrevious_ && previousTem_.size() == st.temComponents.size()
                      && previousAux_.size() == st.auxChannels.size()
                      && std::equal(previousTem_.begin(), previousTem_.end(), st.temComponents.begin(),
                                    [](const std::string& a, const TemComponentPayload& b) { return a == b.id; })
                      && std::equal(previousAux_.begin(), previousAux_.end(), st.auxChannels.begin(),
                                    [](const std::string& a, const AuxChannelPayload& b) { return a == b.name; });
    if (same)
        return;
    // The remembered lists hold raw names in slot order, so a station that swaps two channels
    // takes the slow path once, finds nothing new in the sets and becomes the pattern for the next
    // compare.
    havePrevious_ = true;
    previousTem_.resize(st.temComponents.size());
    previousAux_.resize(st.auxChannels.size());
    for (std::size_t i = 0; i < st.temComponents.size(); ++i) {
        const TemComponentPayload& t = st.temComponents[i];
        previousTem_[i] = t.id;
        // Ids are kept untrimmed, in order of first appearance, and empty ones are left out of the
        // list.
        if (!t.id.empty() && seenTem_.insert(t.id).second)
            s_.temComponentNames.push_back(t.id);
    }
    for (std::size_t i = 0; i < st.auxChannels.size(); ++i) {
        const AuxChannelPayload& a = st.auxChannels[i];
        previousAux_[i] = a.name;
        // Two sets work here: seenAux_ holds raw names and spares a second trim, keptAux_ holds
        // trimmed ones. "Gz" and "Gz " are two raw names but give one entry in the list.
        if (!seenAux_.insert(a.name).second)
            continue;
        std::string name = trimmedName(a.name);
        if (!name.empty() && keptAux_.insert(name).second)
            s_.auxiliaryFieldNames.push_back(std::move(name));
    }
}

// Moves the summary out, so the builder is spent afterwards and finish() is to be called once.
LineSummary LineSummaryBuilder::finish()
{
    // Clamping keeps an oversized count from wrapping round to a small one when it is narrowed to
    // 32 bits.
    s_.stationCount = std::uint32_t(std::min<std::size_t>(stations_, 0xFFFFFFFFu));
    // This limit is the largest signed 32-bit value, because the manifest entry keeps the series
    // count as a qint32.
    s_.temSeriesCount = std::uint32_t(std::min<std::uint64_t>(temSeries_, 0x7FFFFFFFu));
    return std::move(s_);
}

}  // namespace detail

LineSummary summarizeLinePayload(const LinePayload& p)
{
    detail::LineSummaryBuilder builder(p);
    for (const StationPayload& st : p.stations)
        builder.add(st);
    return builder.finish();
}

// Refreshes the fields derived from the payload. The summary's lineId and lineName are not copied,
// so the entry's own identity and name stay as the caller set them.
void applyLineSummary(const LineSummary& s, ManifestLine& e)
{
    // A count above 2147483647 would turn negative in the signed field, so it stops at that value.
    e.stationCount = qint32(std::min<std::uint32_t>(s.stationCount, 0x7FFFFFFFu));
    e.minStationSpacing = s.minStationSpacing;
    e.maxStationSpacing = s.maxStationSpacing;
    e.minEasting = s.minEasting;
    e.maxEasting = s.maxEasting;
    e.minNorthing = s.minNorthing;
    e.maxNorthing = s.maxNorthing;
    e.minRl = s.minRl;
    e.maxRl = s.maxRl;
    e.startEasting = s.startEasting;
    e.startNorthing = s.startNorthing;
    e.endEasting = s.endEasting;
    e.endNorthing = s.endNorthing;
    e.stationOriginEast = s.stationOriginEast;
    e.stationOriginNorth = s.stationOriginNorth;
    e.stationDirectionEast = s.stationDirectionEast;
    e.stationDirectionNorth = s.stationDirectionNorth;
    e.azimuthDegrees = s.azimuthDegrees;
    e.acquisitionAzimuthDegrees = s.acquisitionAzimuthDegrees;
    e.stationDefinition = s.stationDefinition;
    e.temSeriesCount = qint32(std::min<std::uint32_t>(s.temSeriesCount, 0x7FFFFFFFu));
    e.temComponentNames = s.temComponentNames;
    e.auxiliaryFieldNames = s.auxiliaryFieldNames;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Has the same methods as BufferWriter, so one emit template can first measure a section and then
// write it. Each method must add exactly the bytes its twin writes; a change to one needs the same
// change to the other, or serializeWith rejects the result.
class SizeCounter {
public:
    void u8(std::uint8_t) { n_ += 1; }
    void u32(std::uint32_t) { n_ += 4; }
    void i32(std::int32_t) { n_ += 4; }
    void u64(std::uint64_t) { n_ += 8; }
    void f32(float) { n_ += 4; }
    void f64(double) { n_ += 8; }
    // A 4-byte length goes ahead of the text, without a terminator: "abc" takes 7 bytes.
    void str(std::string_view s) { n_ += 4 + s.size(); }
    void floats(const std::vector<float>& v) { n_ += 4 + v.size() * 4; }
    std::uint64_t size() const { return n_; }

private:
    std::uint64_t n_ = 0;
};

// Writes into a buffer of known size; a write past its end is dropped and remembered, so a
// size that was counted wrong can never run over the buffer.
class BufferWriter {
public:
    BufferWriter(char* p, std::size_t size) : p_(p), end_(p + size) {}
    void raw(const void* data, std::size_t n)
    {
        // Compares with the room left instead of forming p_ + n, which could point beyond the
        // buffer. The position stays put on an overrun, and since overrun_ is not reset, a later
        // write that does fit cannot hide it.
        if (n > std::size_t(end_ - p_)) {
            overrun_ = true;
            return;
        }
        // An empty vector may hand over a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (n) {
            std::memcpy(p_, data, n);
            p_ += n;
        }
    }
    void u8(std::uint8_t v) { raw(&v, 1); }
    void u32(std::uint32_t v) { raw(&v, 4); }
    // Values are copied in the machine's own byte order, and the reader takes them back with
    // memcpy in the same way.
    void i32(std::int32_t v) { raw(&v, 4); }
    void u64(std::uint64_t v) { raw(&v, 8); }
    void f32(float v) { raw(&v, 4); }
    void f64(double v) { raw(&v, 8); }
    void str(std::string_view s)
    {
        u32(std::uint32_t(s.size()));
        raw(s.data(), s.size());
    }
    void floats(const std::vector<float>& v)
    {
        // The narrowing loses nothing as long as the array was held to limits::kMaxFloatsPerArray,
        // which BlobBuilder checks before anything is written.
        u32(std::uint32_t(v.size()));
        raw(v.data(), v.size() * 4);
    }
    char* position() const { return p_; }
    bool overrun() const { return overrun_; }

private:
    char* p_;
    char* end_;
    bool overrun_ = false;
};

// Hashes dictionary keys, mixing in all four words one after another so that their order matters.
// TEM keys leave the fourth word 0. The maps still compare whole keys, so a collision costs time
// and not correctness.
struct TripleHash {
    std::size_t operator()(const std::array<std::uint32_t, 4>& k) const noexcept
    {
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t v : k)
            h = (h ^ v) * 1099511628211ull;
        return std::size_t(h);
    }
};

// Presents a payload held in memory as a station source. It keeps a reference, so the payload must
// outlive it.
class PayloadStations final : public detail::StationSource {
public:
    explicit PayloadStations(const LinePayload& p) : p_(p) {}
    std::size_t size() const override { return p_.stations.size(); }
    // The pass flag is ignored: the stations are already in memory, and both passes get the same
    // objects.
    void forEach(const std::function<void(const StationPayload&)>& visit, bool) const override
    {
        for (const StationPayload& st : p_.stations)
            visit(st);
    }

private:
    const LinePayload& p_;
};

// Dictionaries and per-entry indexes of one line, built station by station before the output
// pass, which visits the stations again. Nothing of a station is kept but its indexes and DEM.
class BlobBuilder {
public:
    // Both arguments are held by reference and read again in the output pass, so they must stay
    // alive and unchanged until the last emitSection().
    BlobBuilder(const LinePayload& header, const detail::StationSource& stations)
        : p_(header), stations_(stations)
    {
    }

    // Must succeed before the section methods are used. It checks the header, then runs the first
    // station pass.
    bool build(const LineSummary& summary, std::errc& error)
    {
        if (!begin(summary, error))
            return false;
        bool ok = true;
        // The visitor has no way to stop the source, so after a failure the remaining stations are
        // visited but skipped, and error_ keeps the first reason. The false marks this as the
        // indexing pass; emitStations passes true.
        stations_.forEach([&](const StationPayload& st) {
            if (ok)
                ok = addStation(st);
        }, false);
        if (!ok)
            return fail(error, error_);
        // Checked once at the end, because header keys and stations both add strings. The other
        // two dictionaries are checked as they grow.
        if (strings_.size() > limits::kMaxDictionaryEntries)
            return fail(error, std::errc::value_too_large);
        return true;
    }

    // The required sections, then SDEM when a station has a DEM elevation.
    int sectionCount() const { return hasDem_ ? 7 : 6; }

    // Section lengths: the stations' sections were counted while building.
    std::uint64_t sectionLength(int section) const
    {
        // Measured in addStation(), which saves a third visit to the stations for their length
        // alone.
        if (section == 5)
            return stationsLength_;
        // A 4-byte count and one double per station: 100 stations give 804 bytes.
        if (section == 6)
            return 4 + 8 * std::uint64_t(dem_.size());
        SizeCounter counter;
        emitSection(section, counter);
        return counter.size();
    }

    // Section numbers follow detail::kRequiredTags, with 6 for the DEM. Dictionaries come ahead of
    // the stations that index them. Sections 0 to 4 pass through here twice, once with SizeCounter
    // and once with BufferWriter, so what they emit must depend on state that no longer changes
    // after build().
    template <typename W>
    void emitSection(int section, W& w) const
    {
        switch (section) {
        case 0: emitLine(w); break;
        case 1:
            w.u32(std::uint32_t(strings_.size()));
            for (std::string_view s : strings_)
                w.str(s);
            break;
        case 2:
            w.u32(std::uint32_t(p_.temTimes.size()));
            for (std::size_t i = 0; i < p_.temTimes.size(); ++i) {
                // Written as an index into the string section, while the times themselves follow
                // in full.
                w.u32(timesKeyStrings_[i]);
                w.floats(p_.temTimes[i].times);
            }
            break;
        case 3:
            w.u32(std::uint32_t(temComponents_.size()));
            for (const auto& k : temComponents_) {
                w.u32(k[0]);
                w.u32(k[1]);
                w.u32(k[2]);
            }
            break;
        case 4:
            w.u32(std::uint32_t(auxChannels_.size()));
            for (const auto& k : auxChannels_) {
                w.u32(k[0]);
                w.u32(k[1]);
                w.u32(k[2]);
                w.i32(std::int32_t(k[3]));
            }
            break;
        case 5: emitStations(w); break;
        case 6:
            w.u32(std::uint32_t(dem_.size()));
            for (double dem : dem_)
                w.f64(dem);
            break;
        }
    }

    const LineSummary& summary() const { return summary_; }

private:
    // What a channel slot held at the station before (stations repeat their channels).
    struct LastTem {
        // Tells a slot that was never filled from one whose strings are all empty.
        bool valid = false;
        std::string id, timesKey, metadata;
        std::uint32_t index = 0;
    };
    struct LastAux {
        bool valid = false;
        std::int32_t kind = 0;
        std::string name, metadata, source;
        std::uint32_t index = 0;
    };

    // Reports to build()'s caller. Code below addStation() cannot reach that variable and leaves
    // its reason in error_ through failWith() or directly; build() then passes it on.
    static bool fail(std::errc& error, std::errc e)
    {
        error = e;
        return false;
    }

    bool begin(const LineSummary& summary, std::errc& error)
    {
        if (p_.lineId.empty())
            return fail(error, std::errc::invalid_argument);
        if (stations_.size() > limits::kMaxStationsPerLine)
            return fail(error, std::errc::value_too_large);
        // Index 0 is set aside for the empty string before anything else is interned. An absent
        // metadata or source text thus always becomes 0, and the first other string gets 1.
        stringIndex_.emplace(std::string_view(), 0);
        strings_.push_back(std::string_view());
        // The line's id and names are checked but not interned, since the LINE section writes them
        // out as text.
        if (!checkString(p_.lineId) || !checkString(p_.lineName))
            return fail(error, error_);
        summary_ = summary;
        if (summary_.temComponentNames.size() > limits::kMaxNamesPerList
            || summary_.auxiliaryFieldNames.size() > limits::kMaxNamesPerList)
            return fail(error, std::errc::value_too_large);
        for (const auto& n : summary_.temComponentNames)
            if (!checkString(n))
                return fail(error, error_);
        for (const auto& n : summary_.auxiliaryFieldNames)
            if (!checkString(n))
                return fail(error, error_);

        for (const TemTimesEntry& t : p_.temTimes) {
            if (t.times.size() > limits::kMaxFloatsPerArray)
                return fail(error, std::errc::value_too_large);
            std::uint32_t key = 0;
            if (!intern(t.key, key))
                return fail(error, error_);
            // Stations refer to a time table by its key, so two tables with one key would be
            // ambiguous and are refused.
            if (!timesKeys_.insert(t.key).second)
                return fail(error, std::errc::invalid_argument);
            // Grows in step with p_.temTimes; emitSection pairs the two by position.
            timesKeyStrings_.push_back(key);
        }
        if (p_.temTimes.size() > limits::kMaxDictionaryEntries)
            return fail(error, std::errc::value_too_large);
        dem_.reserve(stations_.size());
        // The station count that opens the section.
        stationsLength_ = 4;
        return true;
    }

    // Consecutive stations nearly always repeat the same channels in the same places, so each
    // slot remembers its last entry and a compare (or the writer's flag) usually replaces the
    // hashing.
    bool addStation(const StationPayload& st)
    {
        // dem_ gains one value per station, so empty means the first station. Its channel counts
        // serve as the estimate for the whole line: 1000 stations with 3 components reserve 3000
        // indexes.
        if (dem_.empty()) {
            temIndexes_.reserve(stations_.size() * st.temComponents.size());
            auxIndexes_.reserve(stations_.size() * st.auxChannels.size());
        }
        // Stored for each station, finite or not, because a value's position is what ties it to
        // its station. One finite value is enough for the section to be written.
        dem_.push_back(st.demElevation);
        hasDem_ = hasDem_ || std::isfinite(st.demElevation);
        if (st.cdiLayers.size() > limits::kMaxCdiSetsPerStation
            || st.temComponents.size() > limits::kMaxTemEntriesPerStation
            || st.auxChannels.size() > limits::kMaxAuxEntriesPerStation)
            return failWith(std::errc::value_too_large);
        // Four doubles and the CDI count make 36 bytes. From here down the sums must mirror
        // emitStations() field by field.
        stationsLength_ += 8 * 4 + 4;
        for (const CdiLayerPayload& c : st.cdiLayers) {
            if (c.conductivity.size() > limits::kMaxFloatsPerArray || c.depthBreaks.size() > limits::kMaxFloatsPerArray)
                return failWith(std::errc::value_too_large);
            // Two length prefixes, two float arrays and the top elevation: 3 conductivities and 4
            // depth breaks take 4 + 12 + 4 + 16 + 4 = 40 bytes.
            stationsLength_ += 4 + 4 * std::uint64_t(c.conductivity.size()) + 4 + 4 * std::uint64_t(c.depthBreaks.size()) + 4;
        }
        // The count of TEM entries, written even when it is 0.
        stationsLength_ += 4;
        // The slots grow but do not shrink. A station with fewer channels leaves the later slots
        // as they were, so a slot's last entry may come from further back than the station just
        // before.
        if (lastTem_.size() < st.temComponents.size())
            lastTem_.resize(st.temComponents.size());
        for (std::size_t j = 0; j < st.temComponents.size(); ++j) {
            const TemComponentPayload& t = st.temComponents[j];
            if (t.samples.size() > limits::kMaxFloatsPerArray)
                return failWith(std::errc::value_too_large);
            // Dictionary index, length prefix and samples: 20 samples take 88 bytes. This comes
            // before the shortcut below, because a repeated channel still writes its own samples.
            stationsLength_ += 4 + 4 + 4 * std::uint64_t(t.samples.size());
            LastTem& last = lastTem_[j];
            // The flag refers to what the slot held before; in a slot that was never filled it
            // refers to nothing.
            if (t.sameAsPrevious && !last.valid)
                return failWith(std::errc::invalid_argument);
            // With the flag set, the entry's own strings are not looked at and the slot's index is
            // reused. Without it, all three strings must match.
            if (last.valid
                && (t.sameAsPrevious || (last.id == t.id && last.timesKey == t.timesKey && last.metadata == t.metadata))) {
                temIndexes_.push_back(last.index);
                continue;
            }
            std::uint32_t index = 0;
            // Reached when the slot is new or its channel has changed; this is where the strings
            // are hashed and the time table is checked.
            if (!temComponentIndex(t, index))
                return false;
            last.valid = true;
            last.id = t.id;
            last.timesKey = t.timesKey;
            last.metadata = t.metadata;
            last.index = index;
            temIndexes_.push_back(index);
        }
        stationsLength_ += 4;
        if (lastAux_.size() < st.auxChannels.size())
            lastAux_.resize(st.auxChannels.size());
        for (std::size_t j = 0; j < st.auxChannels.size(); ++j) {
            const AuxChannelPayload& a = st.auxChannels[j];
            if (a.values.size() > limits::kMaxFloatsPerArray || a.abscissa.size() > limits::kMaxFloatsPerArray)
                return failWith(std::errc::value_too_large);
            // Index plus two prefixed arrays: 10 values without an abscissa take 4 + 4 + 40 + 4 =
            // 52 bytes.
            stationsLength_ += 4 + 4 + 4 * std::uint64_t(a.values.size()) + 4 + 4 * std::uint64_t(a.abscissa.size());
            LastAux& last = lastAux_[j];
            if (a.sameAsPrevious && !last.valid)
                return failWith(std::errc::invalid_argument);
            // Works like the TEM slots, with the kind as a fourth part of the comparison, so two
            // channels that differ in kind alone get separate entries.
            if (last.valid
                && (a.sameAsPrevious
                    || (last.kind == a.kind && last.name == a.name && last.metadata == a.metadata && last.source == a.source))) {
                auxIndexes_.push_back(last.index);
                continue;
            }
            std::uint32_t index = 0;
            if (!auxChannelIndex(a, index))
                return false;
            last.valid = true;
            last.kind = a.kind;
            last.name = a.name;
            last.metadata = a.metadata;
            last.source = a.source;
            last.index = index;
            auxIndexes_.push_back(index);
        }
        return true;
    }

    bool failWith(std::errc e)
    {
        error_ = e;
        return false;
    }

    // A string of exactly the limit passes. The reason for a refusal goes to error_, and the
    // caller just returns false.
    bool checkString(std::string_view s)
    {
        if (s.size() > limits::kMaxStringBytes) {
            error_ = std::errc::value_too_large;
            return false;
        }
        return true;
    }

    // The dictionary keeps its own copy of each text: the stations it came from do not stay.
    bool intern(std::string_view s, std::uint32_t& index)
    {
        if (!checkString(s))
            return false;
        const auto found = stringIndex_.find(s);
        if (found != stringIndex_.end()) {
            index = found->second;
            return true;
        }
        // The views in strings_ and stringIndex_ point into this deque. Adding at its end leaves
        // existing elements where they are; a vector would move them when it grows, and the views
        // of short strings would dangle.
        const std::string_view kept = ownedStrings_.emplace_back(s);
        // Taken before the push, so it is the position the string is about to get.
        index = std::uint32_t(strings_.size());
        strings_.push_back(kept);
        stringIndex_.emplace(kept, index);
        return true;
    }

    bool temComponentIndex(const TemComponentPayload& t, std::uint32_t& index)
    {
        // An empty timesKey means that the table is filed under the component's id: id "Z" with no
        // key needs a temTimes entry "Z". The dictionary still records the key as empty, so the
        // payload reads back as it was given.
        const std::string& key = t.timesKey.empty() ? t.id : t.timesKey;
        if (!timesKeys_.count(key)) {
            error_ = std::errc::invalid_argument;
            return false;
        }
        // The fourth word stays 0 for each TEM key, so it does not affect equality.
        std::array<std::uint32_t, 4> k{};
        if (!intern(t.id, k[0]) || !intern(t.timesKey, k[1]) || !intern(t.metadata, k[2]))
            return false;
        // Offers the next free index, which is used just for a new key. With two entries present a
        // new key gets 2, while a known one keeps its old index and nothing is appended.
        auto [it, inserted] = temIndex_.try_emplace(k, std::uint32_t(temComponents_.size()));
        if (inserted)
            temComponents_.push_back(k);
        // Checked after the insertion, so exactly kMaxDictionaryEntries entries pass and one more
        // fails.
        if (temComponents_.size() > limits::kMaxDictionaryEntries) {
            error_ = std::errc::value_too_large;
            return false;
        }
        index = it->second;
        return true;
    }

    bool auxChannelIndex(const AuxChannelPayload& a, std::uint32_t& index)
    {
        std::array<std::uint32_t, 4> k{};
        if (!intern(a.name, k[0]) || !intern(a.metadata, k[1]) || !intern(a.source, k[2]))
            return false;
        // The kind travels as its bit pattern and is turned back when written: -1 is held as
        // 0xFFFFFFFF and comes out as -1.
        k[3] = std::uint32_t(a.kind);
        auto [it, inserted] = auxIndex_.try_emplace(k, std::uint32_t(auxChannels_.size()));
        if (inserted)
            auxChannels_.push_back(k);
        if (auxChannels_.size() > limits::kMaxDictionaryEntries) {
            error_ = std::errc::value_too_large;
            return false;
        }
        index = it->second;
        return true;
    }

    // The order of the fields here is the format. parseLineSection() reads them back by position,
    // so the two must change together, above all the run of 17 doubles.
    template <typename W>
    void emitLine(W& w) const
    {
        const LineSummary& s = summary_;
        w.str(s.lineId);
        w.str(s.lineName);
        w.u32(s.stationCount);
        for (double v : {s.minStationSpacing, s.maxStationSpacing, s.minEasting, s.maxEasting,
                         s.minNorthing, s.maxNorthing, s.minRl, s.maxRl, s.stationOriginEast,
                         s.stationOriginNorth, s.stationDirectionEast, s.stationDirectionNorth,
                         s.azimuthDegrees, s.startEasting, s.startNorthing, s.endEasting,
                         s.endNorthing})
            w.f64(v);
        // A flag byte says whether the value counts. The value is written either way, NaN when
        // absent, so the fields that follow keep their place.
        w.u8(s.acquisitionAzimuthDegrees ? 1 : 0);
        w.f64(s.acquisitionAzimuthDegrees.value_or(kArchiveNaN));
        // An absent definition is written as a default one behind a 0 flag, which tells the reader
        // to pass over its values.
        const core::StationDefinition def = s.stationDefinition.value_or(core::StationDefinition{});
        w.u8(s.stationDefinition ? 1 : 0);
        w.i32(def.mode);
        for (double v : {def.originEast, def.originNorth, def.azimuthDegrees, def.localEast,
                         def.localNorth, def.startStation})
            w.f64(v);
        w.u32(s.temSeriesCount);
        w.u32(std::uint32_t(s.temComponentNames.size()));
        for (const auto& n : s.temComponentNames)
            w.str(n);
        w.u32(std::uint32_t(s.auxiliaryFieldNames.size()));
        for (const auto& n : s.auxiliaryFieldNames)
            w.str(n);
    }

    template <typename W>
    void emitStations(W& w) const
    {
        w.u32(std::uint32_t(dem_.size()));
        // The index lists are flat, one entry per channel in visit order, so these two run on
        // across stations and are not reset for each one.
        std::size_t temPos = 0, auxPos = 0;
        stations_.forEach([&](const StationPayload& st) {
            w.f64(st.station);
            w.f64(st.easting);
            w.f64(st.northing);
            w.f64(st.elevation);
            w.u32(std::uint32_t(st.cdiLayers.size()));
            for (const CdiLayerPayload& c : st.cdiLayers) {
                w.floats(c.conductivity);
                w.floats(c.depthBreaks);
                w.f32(c.topElevation);
            }
            w.u32(std::uint32_t(st.temComponents.size()));
            for (const TemComponentPayload& t : st.temComponents) {
                // If the source yields more entries than in the first pass, 0 is written instead
                // of reading past the list. serializeWith() then rejects the blob if its length no
                // longer fits.
                w.u32(temPos < temIndexes_.size() ? temIndexes_[temPos] : 0);
                ++temPos;
                w.floats(t.samples);
            }
            w.u32(std::uint32_t(st.auxChannels.size()));
            for (const AuxChannelPayload& a : st.auxChannels) {
                w.u32(auxPos < auxIndexes_.size() ? auxIndexes_[auxPos] : 0);
                ++auxPos;
                w.floats(a.values);
                w.floats(a.abscissa);
            }
        }, true);
    }

    const LinePayload& p_;
    const detail::StationSource& stations_;
    LineSummary summary_;
    std::errc error_{};
    // Owns the texts behind the views below; it is filled by intern() alone.
    std::deque<std::string> ownedStrings_;
    // In index order, so a string's position here is the number that the other sections write for
    // it.
    std::vector<std::string_view> strings_;
    std::unordered_map<std::string_view, std::uint32_t> stringIndex_;
    std::unordered_set<std::string> timesKeys_;
    std::vector<std::uint32_t> timesKeyStrings_;
    std::vector<std::array<std::uint32_t, 4>> temComponents_;
    std::unordered_map<std::array<std::uint32_t, 4>, std::uint32_t, TripleHash> temIndex_;
    std::vector<std::array<std::uint32_t, 4>> auxChannels_;
    std::unordered_map<std::array<std::uint32_t, 4>, std::uint32_t, TripleHash> auxIndex_;
    std::vector<LastTem> lastTem_;
    std::vector<LastAux> lastAux_;
    // One index per TEM entry over the whole line: with 2 entries at the first station and 3 at
    // the second, positions 0 and 1 belong to the first and 2 to 4 to the second.
    std::vector<std::uint32_t> temIndexes_;
    std::vector<std::uint32_t> auxIndexes_;
    std::vector<double> dem_;
    std::uint64_t stationsLength_ = 0;
    bool hasDem_ = false;
};

// Validates and measures, allocates once, then writes. Refused values and a failed allocation are
// reported through `ec`; `summaryOut`, if given, is set on success alone.
bool serializeWith(const LinePayload& header, const LineSummary& summary, const detail::StationSource& stations,
                   QByteArray& out, std::error_code& ec, LineSummary* summaryOut,
                   const std::function<void(std::size_t)>& beforeAllocate)
{
    try {
        BlobBuilder builder(header, stations);
        std::errc error{};
        if (!builder.build(summary, error)) {
            // What cannot be written is the caller's value, not a damaged file.
            ec = std::make_error_code(error);
            return false;
        }
        const int sections = builder.sectionCount();
        // Room for the most that sectionCount() can return.
        std::uint64_t sectionLengths[7];
        std::uint64_t body = 0;
        for (int i = 0; i < sections; ++i) {
            // Each length goes ahead of its section's bytes and the body length into the header,
            // so all of them must be known before the first byte is written.
            sectionLengths[i] = builder.sectionLength(i);
            body += kBlobSectionFrameSize + sectionLengths[i];
        }
        // Added up in 64 bits, so that an oversized line is seen as such and not as a small
        // wrapped number.
        const std::uint64_t total = kBlobHeaderSize + body + kBlobTrailerSize;
        if (total > limits::kMaxBlobBytes
            || total > std::uint64_t(std::numeric_limits<qsizetype>::max())) {
            ec = std::make_error_code(std::errc::value_too_large);
            return false;
        }
        // Called once the final size is known and accepted, and before the output buffer grows to
        // it.
        if (beforeAllocate)
            beforeAllocate(std::size_t(total));
        // Exactly the blob: a growing resize would round a fresh buffer up to a power of two.
        out.reserve(qsizetype(total));
        out.resize(qsizetype(total));
        BufferWriter w(out.data(), std::size_t(total));
        // The header fields come to 32 bytes: 8 of magic, four 32-bit numbers and the 64-bit body
        // length. checkHeader() reads them at the same offsets.
        w.raw(kBlobMagic, 8);
        w.u32(kBlobFormatVersion);
        w.u32(std::uint32_t(kBlobHeaderSize));
        w.u32(0);  // flags
        w.u32(std::uint32_t(sections));
        w.u64(body);
        for (int i = 0; i < sections; ++i) {
            // The first six sections are required and carry no flag. The DEM section is marked
            // optional, and its tag stands outside the required list.
            w.u32(i < 6 ? detail::kRequiredTags[i] : detail::kTagStationDem);
            w.u32(i < 6 ? 0 : detail::kSectionOptional);
            w.u64(sectionLengths[i]);
            builder.emitSection(i, w);
        }
        // The CRC covers everything before itself, header included, so it has to be taken after
        // the last section. The 4-byte CRC and the 4-byte tag form the trailer.
        const std::size_t crcLength = std::size_t(w.position() - out.data());
        w.u32(blobCrc32(out.constData(), crcLength));
        w.raw(kBlobTrailerTag, 4);
        // Stations that changed between the passes: nothing is written rather than a blob whose
        // lengths do not match its contents.
        if (w.overrun() || w.position() != out.data() + total) {
            out.clear();
            ec = std::make_error_code(std::errc::state_not_recoverable);
            return false;
        }
        if (summaryOut)
            *summaryOut = builder.summary();
        ec.clear();
        return true;
    } catch (const std::bad_alloc&) {
        // Drops what was written so far, so the caller is not left with part of a blob.
        out.clear();
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

}  // namespace

bool serializeLinePayload(const LinePayload& payload, QByteArray& out, std::error_code& ec,
                          LineSummary* summary)
{
    // The summary is made before serializeWith() enters its own try block, so running out of
    // memory there has to be caught here.
    try {
        const PayloadStations stations(payload);
        return serializeWith(payload, summarizeLinePayload(payload), stations, out, ec, summary, {});
    } catch (const std::bad_alloc&) {
        out.clear();
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

// Takes stations from any source and the summary ready made. The summary goes into the LINE
// section as it stands, so it must describe these same stations.
bool detail::serializeStations(const LinePayload& header, const LineSummary& summary, const StationSource& stations,
                               QByteArray& out, std::error_code& ec,
                               const std::function<void(std::size_t)>& beforeAllocate)
{
    LineSummary ignored;
    return serializeWith(header, summary, stations, out, ec, &ignored, beforeAllocate);
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace detail {

namespace {

struct HeaderFields {
    std::uint32_t headerSize = 0;
    std::uint32_t sectionCount = 0;
    std::uint64_t bodyLength = 0;
};

// `h` must hold a whole header, so callers check the size first; `fileSize` is the size of the
// entire blob. On failure `f` may be partly filled.
bool checkHeader(const char* h, std::uint64_t fileSize, HeaderFields& f, std::errc& error)
{
    if (std::memcmp(h, kBlobMagic, 8) != 0) {
        error = std::errc::invalid_argument;
        return false;
    }
    // Copied out with memcpy because the bytes may not be aligned for a direct read.
    std::uint32_t version = 0, flags = 0;
    std::memcpy(&version, h + 8, 4);
    std::memcpy(&f.headerSize, h + 12, 4);
    std::memcpy(&flags, h + 16, 4);
    std::memcpy(&f.sectionCount, h + 20, 4);
    std::memcpy(&f.bodyLength, h + 24, 8);
    // Tested before the other fields, since a newer version may give them another meaning and
    // should not be reported as damage.
    if (version > kBlobFormatVersion) {
        error = std::errc::protocol_not_supported;  // reported as written by a newer version
        return false;
    }
    // The header may be longer than kBlobHeaderSize, as the body is found through headerSize.
    // Flags must be 0.
    if (version != kBlobFormatVersion || f.headerSize < kBlobHeaderSize || flags != 0) {
        error = std::errc::invalid_argument;
        return false;
    }
    if (f.sectionCount > limits::kMaxSections) {
        error = std::errc::value_too_large;
        return false;
    }
    // Fewer than the six sections that each written blob contains.
    if (f.sectionCount < 6) {
        error = std::errc::invalid_argument;
        return false;
    }
    // The first two comparisons keep the sum in the third from wrapping: a header of 32 with a
    // body length of 2^64 - 1 would add up to 31 and seem to fit. A file shorter than it claims is
    // an io_error.
    if (f.bodyLength > fileSize || f.headerSize > fileSize
        || f.headerSize + f.bodyLength + kBlobTrailerSize > fileSize) {
        error = std::errc::io_error;
        return false;
    }
    if (f.headerSize + f.bodyLength + kBlobTrailerSize < fileSize) {
        error = std::errc::invalid_argument;  // trailing bytes
        return false;
    }
    return true;
}

bool readNames(Cursor& c, std::vector<std::string>& names)
{
    std::uint32_t n = 0;
    // The 4 is the least a name can take, its length prefix alone.
    if (!c.count(limits::kMaxNamesPerList, 4, n))
        return false;
    names.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::string_view s;
        if (!c.string(s))
            return false;
        // Copies the text, so the names do not depend on the buffer they were read from.
        names.emplace_back(s);
    }
    return true;
}

}  // namespace

// Runs the cheap checks first and the CRC, which reads the whole blob, last. On success it gives
// the byte range of the body, with bodyEnd one past its last byte.
bool checkBlobFrame(const char* data, std::size_t size, std::size_t& bodyBegin,
                    std::size_t& bodyEnd, std::uint32_t& sectionCount, std::uint32_t& crc,
                    std::errc& error, const std::uint32_t* knownCrc)
{
    // Comes before everything else because the header and the last 8 bytes are read without
    // further bounds checks.
    if (size < kMinBlobSize) {
        error = std::errc::io_error;
        return false;
    }
    if (std::uint64_t(size) > limits::kMaxBlobBytes) {
        error = std::errc::value_too_large;
        return false;
    }
    HeaderFields f;
    if (!checkHeader(data, size, f, error))
        return false;
    if (std::memcmp(data + size - 4, kBlobTrailerTag, 4) != 0) {
        error = std::errc::invalid_argument;
        return false;
    }
    std::uint32_t stored = 0;
    std::memcpy(&stored, data + size - 8, 4);
    // A caller that already has the CRC can pass it and save a run over the data. It must cover
    // the same bytes, all but the trailer. `crc` is set even when it does not match.
    crc = knownCrc ? *knownCrc : blobCrc32(data, size - kBlobTrailerSize);
    if (crc != stored) {
        error = std::errc::bad_message;  // reported as a checksum mismatch
        return false;
    }
    bodyBegin = f.headerSize;
    bodyEnd = std::size_t(f.headerSize + f.bodyLength);
    sectionCount = f.sectionCount;
    return true;
}

// Reads what emitLine() writes, in the same order. On failure `s` may be partly filled, and bytes
// left over after the names are for the caller to check.
bool parseLineSection(Cursor& c, LineSummary& s)
{
    std::string_view id, name;
    if (!c.string(id) || !c.string(name))
        return false;
    // The writer refuses an empty id, so a blob that has one is refused too.
    if (id.empty()) {
        c.fail(std::errc::invalid_argument);
        return false;
    }
    s.lineId.assign(id);
    s.lineName.assign(name);
    std::uint32_t stations = 0;
    if (!c.read(stations))
        return false;
    if (stations > limits::kMaxStationsPerLine) {
        c.fail(std::errc::value_too_large);
        return false;
    }
    s.stationCount = stations;
    double v[17];
    if (!c.read(v))
        return false;
    // Pairs each double with its field in the order of emitLine(). Swapping two entries would
    // still parse, but would exchange their values.
    double* fields[17] = {&s.minStationSpacing, &s.maxStationSpacing, &s.minEasting,
                          &s.maxEasting,        &s.minNorthing,       &s.maxNorthing,
                          &s.minRl,             &s.maxRl,             &s.stationOriginEast,
                          &s.stationOriginNorth, &s.stationDirectionEast,
                          &s.stationDirectionNorth, &s.azimuthDegrees, &s.startEasting,
                          &s.startNorthing,     &s.endEasting,        &s.endNorthing};
    for (int i = 0; i < 17; ++i)
        *fields[i] = v[i];
    bool hasAcq = false, hasDef = false;
    double acq = 0;
    // The value is read whether or not the flag is set, because the cursor has to move past it.
    if (!c.flag(hasAcq) || !c.read(acq))
        return false;
    if (hasAcq)
        s.acquisitionAzimuthDegrees = acq;
    std::int32_t mode = 0;
    double d[6];
    if (!c.flag(hasDef) || !c.read(mode) || !c.read(d))
        return false;
    // The mode is checked just for a definition that counts; the values behind a 0 flag are read
    // and dropped.
    if (hasDef) {
        if (mode < core::StationDefinition::ModeColumn
            || mode > core::StationDefinition::ModeAlongLineDistance) {
            c.fail(std::errc::invalid_argument);
            return false;
        }
        core::StationDefinition def;
        def.mode = mode;
        def.originEast = d[0];
        def.originNorth = d[1];
        def.azimuthDegrees = d[2];
        def.localEast = d[3];
        def.localNorth = d[4];
        def.startStation = d[5];
        s.stationDefinition = def;
    }
    if (!c.read(s.temSeriesCount))
        return false;
    return readNames(c, s.temComponentNames) && readNames(c, s.auxiliaryFieldNames);
}

}  // namespace detail

namespace {

// Builds a LinePayload; dictionary entries are materialised once and copied per station.
class PayloadSink {
public:
    // The calls have an order: strings() before whatever looks up a text, the channel dictionaries
    // before the stations, and beginStation() before that station's channels. Indexes are used
    // without a range check here, so the caller must pass valid ones.
    explicit PayloadSink(LinePayload& out) : out_(out) {}

    // Takes over the header fields. The counts, start and end positions and name lists have no
    // place in the payload, since they can be derived again from the stations.
    void summary(LineSummary&& s)
    {
        out_.lineId = std::move(s.lineId);
        out_.lineName = std::move(s.lineName);
        out_.minStationSpacing = s.minStationSpacing;
        out_.maxStationSpacing = s.maxStationSpacing;
        out_.minEasting = s.minEasting;
        out_.maxEasting = s.maxEasting;
        out_.minNorthing = s.minNorthing;
        out_.maxNorthing = s.maxNorthing;
        out_.minRl = s.minRl;
        out_.maxRl = s.maxRl;
        out_.stationOriginEast = s.stationOriginEast;
        out_.stationOriginNorth = s.stationOriginNorth;
        out_.stationDirectionEast = s.stationDirectionEast;
        out_.stationDirectionNorth = s.stationDirectionNorth;
        out_.azimuthDegrees = s.azimuthDegrees;
        out_.acquisitionAzimuthDegrees = s.acquisitionAzimuthDegrees;
        out_.stationDefinition = s.stationDefinition;
    }
    // Keeps a pointer and not a copy, so the vector must live until the last dictionary has been
    // read.
    void strings(const std::vector<std::string_view>& s) { strings_ = &s; }
    void temTimes(const std::vector<detail::TimesRef>& times)
    {
        out_.temTimes.clear();
        out_.temTimes.reserve(times.size());
        for (const auto& t : times)
            out_.temTimes.push_back(
                TemTimesEntry{std::string((*strings_)[t.keyString]), t.times.toVector()});
    }
    // Builds one prototype per dictionary entry, without samples; tem() copies its strings into
    // each station that uses it.
    void temComponents(const std::vector<detail::TemComponentRef>& refs)
    {
        tem_.clear();
        tem_.reserve(refs.size());
        for (const auto& r : refs) {
            TemComponentPayload t;
            t.id = (*strings_)[r.idString];
            t.timesKey = (*strings_)[r.timesKeyString];
            t.metadata = (*strings_)[r.metadataString];
            tem_.push_back(std::move(t));
        }
    }
    void auxChannels(const std::vector<detail::AuxChannelRef>& refs)
    {
        aux_.clear();
        aux_.reserve(refs.size());
        for (const auto& r : refs) {
            AuxChannelPayload a;
            a.name = (*strings_)[r.nameString];
            a.metadata = (*strings_)[r.metadataString];
            a.source = (*strings_)[r.sourceString];
            a.kind = r.kind;
            aux_.push_back(std::move(a));
        }
    }
    void beginStations(std::uint32_t n)
    {
        out_.stations.clear();
        out_.stations.reserve(n);
    }
    void beginStation(double station, double easting, double northing, double elevation)
    {
        StationPayload& s = out_.stations.emplace_back();
        s.station = station;
        s.easting = easting;
        s.northing = northing;
        s.elevation = elevation;
        // Points into the vector, so it holds until the next station is added, and at that moment
        // it is set anew.
        current_ = &s;
    }
    void cdiCount(std::uint32_t n) { current_->cdiLayers.reserve(n); }
    void cdi(const detail::FloatSpan& values, const detail::FloatSpan& breaks, float top)
    {
        CdiLayerPayload& c = current_->cdiLayers.emplace_back();
        c.conductivity = values.toVector();
        c.depthBreaks = breaks.toVector();
        c.topElevation = top;
    }
    void temCount(std::uint32_t n) { current_->temComponents.reserve(n); }
    void tem(std::uint32_t index, const detail::FloatSpan& samples)
    {
        const TemComponentPayload& proto = tem_[index];
        TemComponentPayload& t = current_->temComponents.emplace_back();
        t.id = proto.id;
        // Samples belong to the station, unlike the id, key and metadata around them, which come
        // from the shared prototype.
        t.samples = samples.toVector();
        t.timesKey = proto.timesKey;
        t.metadata = proto.metadata;
    }
    void auxCount(std::uint32_t n) { current_->auxChannels.reserve(n); }
    void aux(std::uint32_t index, const detail::FloatSpan& values,
             const detail::FloatSpan& abscissa)
    {
        const AuxChannelPayload& proto = aux_[index];
        AuxChannelPayload& a = current_->auxChannels.emplace_back();
        a.name = proto.name;
        a.values = values.toVector();
        a.abscissa = abscissa.toVector();
        a.metadata = proto.metadata;
        a.kind = proto.kind;
        a.source = proto.source;
    }
    // Nothing to finish, since the station was filled in place.
    void endStation() {}
    // Needs the stations to exist already, and at most as many values as there are stations.
    // Without this call they keep their default elevation. The bytes are copied because they may
    // not be aligned for doubles.
    void demElevations(const char* data, std::uint32_t n)
    {
        for (std::uint32_t i = 0; i < n; ++i)
            std::memcpy(&out_.stations[i].demElevation, data + std::size_t(i) * 8, 8);
    }

private:
    LinePayload& out_;
    const std::vector<std::string_view>* strings_ = nullptr;
    std::vector<TemComponentPayload> tem_;
    std::vector<AuxChannelPayload> aux_;
    StationPayload* current_ = nullptr;
};

}  // namespace

namespace detail {

// For a caller that may already know the CRC of the bytes. `out` is cleared first and filled while
// parsing, so after a failure its contents are not to be used.
bool parsePayload(const char* data, std::size_t size, LinePayload& out, std::error_code& ec,
                  const std::uint32_t* knownCrc)
{
    try {
        out = LinePayload{};
        PayloadSink sink(out);
        std::errc error{};
        if (!parseBlob(data, size, sink, error, nullptr, knownCrc)) {
            // Reading errors go through archiveErrorOf(), while the writing side reports plain
            // generic codes for values it refuses.
            ec = archiveErrorOf(error);
            return false;
        }
        ec.clear();
        return true;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

}  // namespace detail

// Always has the CRC computed, and hands `crc` on so that parseBlob can report it. As in
// parsePayload(), `out` may be half filled after a failure.
bool parseLineBlob(const char* data, std::size_t size, LinePayload& out, std::error_code& ec,
                   std::uint32_t* crc)
{
    try {
        out = LinePayload{};
        PayloadSink sink(out);
        std::errc error{};
        if (!detail::parseBlob(data, size, sink, error, crc)) {
            ec = archiveErrorOf(error);
            return false;
        }
        ec.clear();
        return true;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

bool parseLineBlob(const QByteArray& blob, LinePayload& out, std::error_code& ec,
                   std::uint32_t* crc)
{
    return parseLineBlob(blob.constData(), std::size_t(blob.size()), out, ec, crc);
}

// Reads the header, the trailer and the sections up to LINE, so the cost does not grow with the
// stations. The checksum is not verified; the stored one is returned in `trailerCrc`. `summary`
// changes on success alone, but `trailerCrc` may be set before a later failure. The device must be
// able to seek.
bool readLineSummary(QIODevice& device, LineSummary& summary, std::uint32_t& trailerCrc,
                     std::error_code& ec)
{
    auto fail = [&ec](std::errc e) {
        ec = archiveErrorOf(e);
        return false;
    };
    try {
        const qint64 size = device.size();
        if (size < qint64(detail::kMinBlobSize))
            return fail(std::errc::io_error);
        if (std::uint64_t(size) > limits::kMaxBlobBytes)
            return fail(std::errc::value_too_large);
        char header[kBlobHeaderSize];
        if (!device.seek(0) || device.read(header, sizeof header) != qint64(sizeof header))
            return fail(std::errc::io_error);
        detail::HeaderFields f;
        std::errc error{};
        if (!detail::checkHeader(header, std::uint64_t(size), f, error))
            return fail(error);
        char trailer[kBlobTrailerSize];
        if (!device.seek(size - qint64(kBlobTrailerSize))
            || device.read(trailer, sizeof trailer) != qint64(sizeof trailer))
            return fail(std::errc::io_error);
        // The CRC takes the first 4 bytes of the trailer and the tag the last 4.
        if (std::memcmp(trailer + 4, kBlobTrailerTag, 4) != 0)
            return fail(std::errc::invalid_argument);
        std::memcpy(&trailerCrc, trailer, 4);

        std::uint64_t pos = f.headerSize;
        const std::uint64_t bodyEnd = f.headerSize + f.bodyLength;
        for (std::uint32_t s = 0; s < f.sectionCount; ++s) {
            char frame[kBlobSectionFrameSize];
            // `pos` does not pass `bodyEnd`: it starts inside the checked frame, and each step is
            // compared with the room left first. The unsigned subtraction therefore cannot wrap.
            if (bodyEnd - pos < sizeof frame)
                return fail(std::errc::io_error);
            if (!device.seek(qint64(pos)) || device.read(frame, sizeof frame) != qint64(sizeof frame))
                return fail(std::errc::io_error);
            pos += sizeof frame;
            std::uint32_t tag = 0, flags = 0;
            std::uint64_t length = 0;
            std::memcpy(&tag, frame, 4);
            std::memcpy(&flags, frame + 4, 4);
            std::memcpy(&length, frame + 8, 8);
            // A flag bit that this reader does not know is refused, not ignored.
            if (flags & ~detail::kSectionOptional)
                return fail(std::errc::invalid_argument);
            // This also bounds the allocation for LINE below by the size of the file.
            if (length > bodyEnd - pos)
                return fail(std::errc::io_error);
            if (tag == detail::kTagLine) {
                QByteArray bytes(qsizetype(length), Qt::Uninitialized);
                // The device already stands just behind the frame, so no seek is needed.
                if (device.read(bytes.data(), qint64(length)) != qint64(length))
                    return fail(std::errc::io_error);
                detail::Cursor c(bytes.constData(), bytes.constData() + bytes.size());
                LineSummary parsed;
                if (!detail::parseLineSection(c, parsed))
                    return fail(c.error());
                // Bytes left over mean that the section does not have the layout just read.
                if (!c.atEnd())
                    return fail(std::errc::invalid_argument);
                summary = std::move(parsed);
                ec.clear();
                return true;
            }
            if (!(flags & detail::kSectionOptional))
                return fail(std::errc::invalid_argument);  // LINE must be the first required
            // Steps over an optional section that stands ahead of LINE without reading its
            // contents.
            pos += length;
        }
        // Each section was optional and none was LINE.
        return fail(std::errc::invalid_argument);
    } catch (const std::bad_alloc&) {
        return fail(std::errc::not_enough_memory);
    }
}

}  // namespace core::archive
