#include "core/SharedValue.h"
#include "core/archive/LineConversion.h"
#include "core/archive/ArchiveError.h"

#include "core/archive/BlobFormat.h"
#include "core/archive/BlobParser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtDebug>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_set>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace core::archive {

namespace {

const QString kComponentKey = QStringLiteral("component");
const QString kTimesKey = QStringLiteral("times_msec");

QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

QVariantMap metadataFromJson(std::string_view json)
{
    if (json.empty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), qsizetype(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning("Archive channel metadata is not a JSON object; it is ignored.");
        return {};
    }
    return doc.object().toVariantMap();
}

std::string metadataToJson(const QVariantMap& metadata)
{
    if (metadata.isEmpty())
        return {};
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(metadata)).toJson(QJsonDocument::Compact);
    return std::string(json.constData(), std::size_t(json.size()));
}

// A TEM dictionary entry as it appears in memory, shared by every station that uses it.
struct TemProto {
    QString name;
    QVariantMap metadata;
    std::vector<double> times;
    core::SampleGates gates;  // the times, shared by every station's samples
};

struct AuxProto {
    qint32 kind = 0;
    QString name;
    QString source;
    QVariantMap metadata;
};

TemProto makeTemProto(std::string_view id, std::string_view metadataJson, const float* times,
                      std::size_t timesCount)
{
    TemProto p;
    p.name = fromUtf8(id);
    p.metadata = metadataFromJson(metadataJson);
    p.times.resize(timesCount);
    for (std::size_t i = 0; i < timesCount; ++i)
        p.times[i] = double(times[i]);
    p.gates = core::SampleGates(p.times.data(), qsizetype(timesCount));
    if (!p.metadata.contains(kComponentKey))
        p.metadata.insert(kComponentKey, p.name);
    if (!p.metadata.contains(kTimesKey)) {
        QVariantList list;
        list.reserve(qsizetype(timesCount));
        for (double t : p.times)
            list.append(t);
        p.metadata.insert(kTimesKey, list);
    }
    return p;
}

AuxProto makeAuxProto(std::string_view name, std::string_view metadataJson, std::string_view source,
                      std::int32_t kind)
{
    AuxProto p;
    p.kind = kind;
    p.name = fromUtf8(name);
    p.source = fromUtf8(source);
    p.metadata = metadataFromJson(metadataJson);
    return p;
}

// Heap that an array of `bytes` takes behind its Qt header, as glibc rounds blocks.
constexpr std::size_t heapBlockSize(std::size_t bytes)
{
    const std::size_t n = (16 + bytes + 8 + 15) & ~std::size_t(15);
    return n < 32 ? 32 : n;
}

// A line is thousands of small arrays, and with glibc's default settings fresh memory for them
// costs more than the decoding. One block of the size the next stations need, taken and freed
// before they are read, helps in three ways:
// - on a worker thread glibc grows the thread's heap by just what each allocation lacks, a
//   page or two per mprotect call, and every mprotect takes the memory-map lock that page
//   faults on all other threads wait for; the block grows the heap in one step (glibc keeps
//   the pages writable when the heap shrinks back);
// - the block is stretched to end just short of a 2 MiB boundary and marked for huge pages
//   from the boundary below its start, so the 2 MiB spans the stations fill lie inside marked,
//   writable heap when first touched: one fault instead of 512. glibc writes the header of
//   the free rest at the block's end, so that write lands inside the last marked span and the
//   heap is made writable up to the boundary (a span first touched while unmarked or reaching
//   past the writable heap gets small pages for good);
// - the first such block is too large for the heap under glibc's initial thresholds, so it is
//   mapped on its own; freeing it raises glibc's dynamic mmap and trim thresholds, so that the
//   memory of a line that is dropped stays in the process for the next one instead of being
//   handed back and faulted in again.
// Hints only: an allocator that works otherwise merely allocates and frees a block.
// `expectedAt` is where the block will most likely start (just past the last allocation), 0
// when unknown: sized from it, the block needs no second try, whose first header write would
// already have touched the block's last span.
// Returns the bytes made ready.
std::size_t growHeapAhead(std::size_t bytes, std::uintptr_t expectedAt = 0)
{
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    constexpr std::uintptr_t kTail = 64;  // room for glibc's header of the free rest
#ifdef __linux__
    // The main heap grows by brk, and memory not yet added cannot be marked ahead; there the
    // block is stretched after the fact instead.
    if (expectedAt && expectedAt < std::uintptr_t(sbrk(0)))
        expectedAt = 0;
#endif
    if (expectedAt) {
        const std::uintptr_t boundary = (expectedAt + bytes + kTail + kHuge - 1) & ~(kHuge - 1);
        bytes = std::size_t(boundary - kTail - expectedAt);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Marked before malloc writes the header at the end: a worker thread's heap is mapped
        // ahead of the part in use, and the mark stays when glibc makes that part writable.
        const std::uintptr_t first = expectedAt & ~(kHuge - 1);
        madvise(reinterpret_cast<void*>(first), boundary - first, MADV_HUGEPAGE);
#endif
    }
    // volatile: the compiler must not drop a malloc whose memory is never used.
    void* volatile block = std::malloc(bytes);
    if (!block)
        return 0;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    std::uintptr_t begin = std::uintptr_t(block);
    const std::uintptr_t boundary = (begin + bytes + kTail + kHuge - 1) & ~(kHuge - 1);
    if (boundary - kTail - begin != bytes) {
        // Freed into the heap's top, the block comes back at the same address when taken
        // again; anywhere else it is just a smaller hint.
        std::free(block);
        bytes = std::size_t(boundary - kTail - begin);
        block = std::malloc(bytes);
        if (!block)
            return 0;
        begin = std::uintptr_t(block);
    }
    const std::uintptr_t first = begin & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes + kHuge - 1) & ~(kHuge - 1);
    // Below the block lies heap already in use, above it maybe nothing yet; madvise marks
    // what is mapped.
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
    std::free(block);
    return bytes;
}

// Fills a core::Line station by station. Value arrays come through accessors so that the
// blob (unaligned floats) and a payload (std::vector<float>) share the code.
//
// The samples of all series of a station lie in one block: one allocation instead of one per
// series, without the per-array header and allocator overhead. Each series' list holds its own
// reference to the block, so it stays an ordinary implicitly shared list: written to, it is
// copied out first (copy-on-write), and the block goes when its last list does. Every output
// array is written once, with no default values first.
class LineAssembler {
public:
    explicit LineAssembler(core::Line& line) : line_(line) {}

    void header(const LineSummary& s)
    {
        line_.name = fromUtf8(s.lineName);
        line_.id = fromUtf8(s.lineId);
        lineId_ = line_.id;
        setStatistics(s.minStationSpacing, s.maxStationSpacing, s.minEasting, s.maxEasting,
                      s.minNorthing, s.maxNorthing, s.minRl, s.maxRl, s.stationOriginEast,
                      s.stationOriginNorth, s.stationDirectionEast, s.stationDirectionNorth,
                      s.azimuthDegrees);
        line_.acquisitionAzimuthDegrees = s.acquisitionAzimuthDegrees;
        line_.stationDefinition = s.stationDefinition;
    }

    void header(const LinePayload& p)
    {
        line_.name = fromUtf8(p.lineName);
        line_.id = fromUtf8(p.lineId);
        lineId_ = line_.id;
        setStatistics(p.minStationSpacing, p.maxStationSpacing, p.minEasting, p.maxEasting,
                      p.minNorthing, p.maxNorthing, p.minRl, p.maxRl, p.stationOriginEast,
                      p.stationOriginNorth, p.stationDirectionEast, p.stationDirectionNorth,
                      p.azimuthDegrees);
        line_.acquisitionAzimuthDegrees = p.acquisitionAzimuthDegrees;
        line_.stationDefinition = p.stationDefinition;
    }

    void beginStations(std::size_t n)
    {
        line_.stations.clear();
        line_.stations.reserve(qsizetype(n));
        stationTotal_ = n;
    }

    void beginStation(double station, double easting, double northing, double elevation,
                      std::size_t seriesCount)
    {
        lastStationSamples_ = stationSamples_;
        lastSampleHeap_ = sampleHeap_;
        stationSamples_ = 0;
        sampleHeap_ = 0;
        block_ = {};  // the next station starts its own block
        blockUsed_ = 0;
        blockLeft_ = 0;
        lastStationFloats_ = stationFloats_;
        stationFloats_ = 0;
        floats_ = {};
        floatsUsed_ = 0;
        floatsLeft_ = 0;
        planHeap();
        core::Station& s = line_.stations.emplace_back();
        s.station = station;
        s.fid = double(line_.stations.size() - 1);
        s.lineId = lineId_;
        s.easting = easting;
        s.northing = northing;
        s.rl = elevation;
        if (seriesCount)
            s.series.reserve(qsizetype(seriesCount));
        current_ = &s;
        layersDone_ = false;
    }

    void reserveSeries(std::size_t n) { current_->series.reserve(qsizetype(n)); }

    // A DEM elevation that is not finite stays absent.
    static void setDem(core::Station& s, double dem)
    {
        if (std::isfinite(dem))
            s.demElevation = dem;
    }
    void setDem(std::size_t station, double dem) { setDem(line_.stations[qsizetype(station)], dem); }
    void setDem(double dem) { setDem(*current_, dem); }

    // Before each station: once the room made ahead is used up, make room for the next
    // stations, estimated from the last station's arrays.
    void planHeap()
    {
        const core::Station* last = current_;
        if (!last)
            return;
        std::size_t used =
            heapBlockSize(std::size_t(last->series.capacity()) * sizeof(core::StationSeries));
        if (!last->layers.isEmpty())
            used += heapBlockSize(std::size_t(last->layers.size()) * sizeof(core::CdiLayer));
        used += lastSampleHeap_;
        heapAhead_ -= std::min(heapAhead_, used);
        if (heapAhead_ >= used)
            return;
        // Below glibc's largest dynamic mmap threshold (32 MiB), so that from the second block on
        // it comes from the heap; large enough that most of it lies in whole huge pages.
        constexpr std::size_t kStep = 8u << 20;
        const std::size_t left = stationTotal_ - std::size_t(line_.stations.size());
        const std::size_t ahead = left >= kStep / used ? kStep : left * used;
        if (ahead >= (256u << 10)) {
            // A thread's first block may be mapped on its own (see growHeapAhead); the second
            // then comes from the thread's heap.
            // It is larger by the most a block is stretched, so that the stretched blocks stay
            // under the raised threshold.
            thread_local bool thresholdsRaised = false;
            if (!std::exchange(thresholdsRaised, true))
                growHeapAhead(ahead + (2u << 20), lastBlockEnd_);
            heapAhead_ = growHeapAhead(ahead, lastBlockEnd_);
        }
    }

    // Only the first CDI layer set becomes the station's layers.
    template <typename Values, typename Breaks>
    void cdi(std::size_t valueCount, Values valueAt, std::size_t breakCount, Breaks breakAt,
             float topElevation)
    {
        if (layersDone_)
            return;
        layersDone_ = true;
        const std::size_t n = std::min(valueCount, breakCount);
        core::CdiLayer* out = nullptr;
        if (n) {
            auto [header, data] = QTypedArrayData<core::CdiLayer>::allocate(qsizetype(n));
            if (!header)
                throw std::bad_alloc();
            current_->layers = QList<core::CdiLayer>(
                QArrayDataPointer<core::CdiLayer>(header, data, qsizetype(n)));
            out = data;
        }
        double top = std::isfinite(topElevation) ? double(topElevation) : current_->rl;
        double minValue = 0, maxValue = 0;
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            const float bottom = breakAt(i);
            const float stored = valueAt(i);
            new (out + i) core::CdiLayer{top, bottom, stored};
            const double value = stored;
            top = bottom;
            if (std::isfinite(value)) {
                if (!any) {
                    minValue = maxValue = value;
                    any = true;
                } else {
                    minValue = std::min(minValue, value);
                    maxValue = std::max(maxValue, value);
                }
            }
        }
        current_->minValue = minValue;
        current_->maxValue = maxValue;
    }

    template <typename Samples>
    void tem(const TemProto& proto, std::size_t n, Samples sampleAt)
    {
        core::StationSeries& s = current_->series.emplace_back();
        s.kind = core::kTemSeriesKind;
        s.name = proto.name;
        s.metadata = proto.metadata;
        if (n <= proto.times.size()) {
            // Float values against the component's shared gates: 4 bytes a sample.
            float* out = takeFloats(qsizetype(n), proto.gates, s.samples);
            for (std::size_t i = 0; i < n; ++i)
                out[i] = float(sampleAt(i));
            return;
        }
        QPointF* out = takeSamples(qsizetype(n), s.samples);
        const std::size_t known = std::min(n, proto.times.size());
        for (std::size_t i = 0; i < known; ++i)
            new (out + i) QPointF(proto.times[i], double(sampleAt(i)));
        for (std::size_t i = known; i < n; ++i)
            new (out + i) QPointF(kArchiveNaN, double(sampleAt(i)));
    }

    template <typename Values, typename Abscissa>
    void aux(const AuxProto& proto, std::size_t n, Values valueAt, std::size_t abscissaCount,
             Abscissa abscissaAt)
    {
        core::StationSeries& s = current_->series.emplace_back();
        s.kind = proto.kind;
        s.name = proto.name;
        s.source = proto.source;
        s.metadata = proto.metadata;
        if (n == 1) {  // a scalar channel: held inline
            s.samples = {QPointF(abscissaCount == n ? double(abscissaAt(0)) : 0.0, double(valueAt(0)))};
            return;
        }
        QPointF* out = takeSamples(qsizetype(n), s.samples);
        if (abscissaCount == n) {
            for (std::size_t i = 0; i < n; ++i)
                new (out + i) QPointF(double(abscissaAt(i)), double(valueAt(i)));
        } else {
            for (std::size_t i = 0; i < n; ++i)
                new (out + i) QPointF(double(i), double(valueAt(i)));
        }
    }

private:
    // Makes `list` n samples long in the station's block, started or extended as needed, and
    // returns where its (unwritten) samples go. A block is sized by the previous station, so
    // a line of stations alike takes one block per station.
    QPointF* takeSamples(qsizetype n, core::SampleList& samples)
    {
        stationSamples_ += n;
        if (n == 0)
            return nullptr;
        if (n > blockLeft_ || blockUsed_ >= (qsizetype(1) << 24)) {
            const qsizetype want = std::max(n, lastStationSamples_ - (stationSamples_ - n));
            block_ = core::SamplePointBlock(want);
            blockUsed_ = 0;
            blockLeft_ = want;
            sampleHeap_ += block_.heapBytes();
            // Where the next allocation from the heap's top begins: past this block's chunk.
            lastBlockEnd_ = std::uintptr_t(block_.data()) - 16 + block_.heapBytes();
        }
        samples = core::SampleList::fromPoints(block_, blockUsed_, n);
        QPointF* out = block_.data() + blockUsed_;
        blockUsed_ += n;
        blockLeft_ -= n;
        return out;
    }

    // The same for float values: the station's float block, sized by the previous station.
    // The values are written after the list refers to them; nothing reads them before.
    float* takeFloats(qsizetype n, const core::SampleGates& gates, core::SampleList& samples)
    {
        stationFloats_ += n;
        if (n > floatsLeft_ || floatsUsed_ >= (qsizetype(1) << 24)) {
            const qsizetype want = std::max(n, lastStationFloats_ - (stationFloats_ - n));
            floats_ = core::SampleValueBlock(want);
            floatsUsed_ = 0;
            floatsLeft_ = want;
            sampleHeap_ += floats_.heapBytes();
        }
        samples = core::SampleList::fromFloats(gates, floats_, floatsUsed_, n);
        float* out = floats_.data() + floatsUsed_;
        floatsUsed_ += n;
        floatsLeft_ -= n;
        return out;
    }

    void setStatistics(double minSpacing, double maxSpacing, double minE, double maxE, double minN,
                       double maxN, double minRl, double maxRl, double originE, double originN,
                       double dirE, double dirN, double azimuth)
    {
        line_.minStationSpacing = minSpacing;
        line_.maxStationSpacing = maxSpacing;
        line_.minEasting = minE;
        line_.maxEasting = maxE;
        line_.minNorthing = minN;
        line_.maxNorthing = maxN;
        line_.minRl = minRl;
        line_.maxRl = maxRl;
        line_.stationOriginEast = originE;
        line_.stationOriginNorth = originN;
        line_.stationDirectionEast = dirE;
        line_.stationDirectionNorth = dirN;
        line_.azimuthDegrees = azimuth;
        line_.hasStationFrame = std::isfinite(dirE) && std::isfinite(dirN);
    }

    core::Line& line_;
    QString lineId_;
    core::Station* current_ = nullptr;
    bool layersDone_ = false;
    std::size_t stationTotal_ = 0;
    std::size_t heapAhead_ = 0;   // bytes of heap made ready for the coming stations
    core::SamplePointBlock block_;  // the assembler's reference to the station's block
    qsizetype blockUsed_ = 0;
    qsizetype blockLeft_ = 0;
    core::SampleValueBlock floats_;  // the station's float values
    qsizetype floatsUsed_ = 0;
    qsizetype floatsLeft_ = 0;
    qsizetype stationFloats_ = 0;
    qsizetype lastStationFloats_ = 0;
    qsizetype stationSamples_ = 0;
    qsizetype lastStationSamples_ = 0;
    std::size_t sampleHeap_ = 0;      // heap of the station's sample blocks
    std::size_t lastSampleHeap_ = 0;
    std::uintptr_t lastBlockEnd_ = 0;
};

// Blob -> core::Line: the dictionaries are turned into shared prototypes once.
class LineSink {
public:
    explicit LineSink(core::Line& line) : assembler_(line) {}

    void summary(LineSummary&& s) { assembler_.header(s); }
    void strings(const std::vector<std::string_view>& s) { strings_ = &s; }
    void temTimes(const std::vector<detail::TimesRef>& times) { times_ = &times; }
    void temComponents(const std::vector<detail::TemComponentRef>& refs)
    {
        tem_.clear();
        tem_.reserve(refs.size());
        for (const auto& r : refs) {
            const detail::FloatSpan& t = (*times_)[r.timesIndex].times;
            std::vector<float> times = t.toVector();
            tem_.push_back(makeTemProto((*strings_)[r.idString], (*strings_)[r.metadataString],
                                        times.data(), times.size()));
        }
    }
    void auxChannels(const std::vector<detail::AuxChannelRef>& refs)
    {
        aux_.clear();
        aux_.reserve(refs.size());
        for (const auto& r : refs)
            aux_.push_back(makeAuxProto((*strings_)[r.nameString], (*strings_)[r.metadataString],
                                        (*strings_)[r.sourceString], r.kind));
    }
    void beginStations(std::uint32_t n) { assembler_.beginStations(n); }
    void beginStation(double station, double easting, double northing, double elevation)
    {
        assembler_.beginStation(station, easting, northing, elevation, 0);
        temCount_ = 0;
    }
    void cdiCount(std::uint32_t) {}
    void cdi(const detail::FloatSpan& values, const detail::FloatSpan& breaks, float top)
    {
        assembler_.cdi(
            values.size, [&values](std::size_t i) { return values.at(std::uint32_t(i)); },
            breaks.size, [&breaks](std::size_t i) { return breaks.at(std::uint32_t(i)); }, top);
    }
    void temCount(std::uint32_t n)
    {
        temCount_ = n;
        // The auxiliary count comes later; the previous station's is the best guess.
        assembler_.reserveSeries(n + lastAuxCount_);
    }
    void tem(std::uint32_t index, const detail::FloatSpan& samples)
    {
        assembler_.tem(tem_[index], samples.size,
                       [&samples](std::size_t i) { return samples.at(std::uint32_t(i)); });
    }
    void auxCount(std::uint32_t n)
    {
        if (n != lastAuxCount_)
            assembler_.reserveSeries(temCount_ + n);
        lastAuxCount_ = n;
    }
    void aux(std::uint32_t index, const detail::FloatSpan& values,
             const detail::FloatSpan& abscissa)
    {
        assembler_.aux(
            aux_[index], values.size, [&values](std::size_t i) { return values.at(std::uint32_t(i)); },
            abscissa.size, [&abscissa](std::size_t i) { return abscissa.at(std::uint32_t(i)); });
    }
    void endStation() {}
    void demElevations(const char* data, std::uint32_t n)
    {
        for (std::uint32_t i = 0; i < n; ++i) {
            double dem;
            std::memcpy(&dem, data + std::size_t(i) * 8, 8);
            assembler_.setDem(i, dem);
        }
    }

private:
    LineAssembler assembler_;
    const std::vector<std::string_view>* strings_ = nullptr;
    const std::vector<detail::TimesRef>* times_ = nullptr;
    std::vector<TemProto> tem_;
    std::vector<AuxProto> aux_;
    std::uint32_t temCount_ = 0;
    std::uint32_t lastAuxCount_ = 0;
};

// Caches the UTF-8 form of a QString for one series slot; stations repeat their names.
const std::string& cachedUtf8(const QString& s, QString& cachedText, std::string& cachedUtf8,
                              bool& valid)
{
    if (!valid || !core::equalAdopting(cachedText, s)) {
        cachedText = s;
        cachedUtf8 = s.toStdString();
        valid = true;
    }
    return cachedUtf8;
}

struct SeriesSlot {
    QString name;
    std::string nameUtf8;
    bool nameValid = false;
    QString source;
    std::string sourceUtf8;
    bool sourceValid = false;
    QVariantMap metadata;
    std::string metadataJson;
    bool metadataValid = false;
    std::size_t timesIndex = std::size_t(-1);
    // The shared gates that gave timesIndex (floats form): the next station with the same
    // gates has the same table.
    const double* timesGates = nullptr;
    std::size_t timesCount = 0;
    // What this slot held at the station before, for payloads made to be serialised.
    std::size_t previousEnd = 0;  // that station's index + 1; 0 before the first
    std::int32_t previousKind = 0;
    std::string previousId;
    std::string previousTimesKey;
    std::string previousSource;
    std::string previousMetadata;

    // True when this slot held the same texts at the station before; remembers them otherwise.
    bool repeats(std::size_t station, std::int32_t kind, const std::string& id, const std::string& timesKey,
                 const std::string& source, const std::string& metadata)
    {
        const bool same = previousEnd != 0 && previousEnd == station && previousKind == kind && previousId == id
                          && previousTimesKey == timesKey && previousSource == source
                          && previousMetadata == metadata;
        previousEnd = station + 1;
        if (!same) {
            previousKind = kind;
            previousId = id;
            previousTimesKey = timesKey;
            previousSource = source;
            previousMetadata = metadata;
        }
        return same;
    }
};

const std::string& cachedMetadata(const QVariantMap& m, SeriesSlot& slot)
{
    if (!slot.metadataValid || !core::equalAdopting(slot.metadata, m)) {
        slot.metadata = m;
        slot.metadataJson = metadataToJson(m);
        slot.metadataValid = true;
    }
    return slot.metadataJson;
}

bool sameFloats(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size()
           && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace

namespace {

// The payload's fields of a line without its stations.
LinePayload lineHeader(const core::Line& line, std::string key)
{
    LinePayload p;
    p.lineId = std::move(key);
    p.lineName = line.name.toStdString();
    p.minStationSpacing = line.minStationSpacing;
    p.maxStationSpacing = line.maxStationSpacing;
    p.minEasting = line.minEasting;
    p.maxEasting = line.maxEasting;
    p.minNorthing = line.minNorthing;
    p.maxNorthing = line.maxNorthing;
    p.minRl = line.minRl;
    p.maxRl = line.maxRl;
    p.stationOriginEast = line.stationOriginEast;
    p.stationOriginNorth = line.stationOriginNorth;
    p.stationDirectionEast = line.stationDirectionEast;
    p.stationDirectionNorth = line.stationDirectionNorth;
    p.azimuthDegrees = line.azimuthDegrees;
    p.stationDefinition = line.stationDefinition;
    p.acquisitionAzimuthDegrees = line.acquisitionAzimuthDegrees;
    return p;
}

// Turns a line's stations, in order, into station payloads, pooling the gate times into
// `temTimes`. With `shareRepeats` a station's channel that repeats the one before it at the
// same place leaves its texts out (sameAsPrevious): a line's payload would otherwise hold the
// metadata text once per station, several times the size of the blob made from it.
// The payload filled may be the one of the station before: everything in it is set again.
// Without `withValues` the sample values are left as they were (their counts are set): the
// passes that only lay out the blob do not read them. The output pass reads nothing but the
// values: makeValues() fills just those.
class StationMaker {
public:
    StationMaker(bool shareRepeats, bool withValues, std::vector<TemTimesEntry>& temTimes)
        : shareRepeats_(shareRepeats), withValues_(withValues), temTimes_(temTimes)
    {
    }

    // The station's place, layers, entries and values, without their texts and gate tables.
    static void makeValues(const core::Station& st, StationPayload& sp)
    {
        placeAndLayers(st, sp);
        std::size_t temSlot = 0, auxSlot = 0;
        for (const core::StationSeries& s : st.series) {
            const core::SampleList& pts = s.samples;
            if (s.kind == core::kTemSeriesKind) {
                std::vector<float>& samples = sp.temComponents[temSlot++].samples;
                samples.resize(std::size_t(pts.size()));
                if (!floatValues(pts, samples)) {
                    for (std::size_t i = 0; i < samples.size(); ++i)
                        samples[i] = float(pts[qsizetype(i)].y());
                }
            } else {
                auxValues(pts, sp.auxChannels[auxSlot++]);
            }
        }
    }

    void make(const core::Station& st, std::size_t stationIndex, StationPayload& sp)
    {
        static const std::string kNoText;
        placeAndLayers(st, sp);
        std::size_t temSlot = 0, auxSlot = 0;
        for (const core::StationSeries& s : st.series) {
            const std::size_t n = std::size_t(s.samples.size());
            const core::SampleList& pts = s.samples;
            if (s.kind == core::kTemSeriesKind) {
                if (temSlots_.size() <= temSlot)
                    temSlots_.resize(temSlot + 1);
                TemComponentPayload& t = sp.temComponents[temSlot];
                SeriesSlot& slot = temSlots_[temSlot++];
                t.id = cachedUtf8(s.name, slot.name, slot.nameUtf8, slot.nameValid);
                const std::string& metadata = cachedMetadata(s.metadata, slot);
                t.samples.resize(n);
                // Gate times are pooled: most stations share one table per component, and
                // the next station with the same gates in memory has the same table.
                std::size_t index = slot.timesIndex;
                const double* gates = pts.floatGates();
                const bool knownTimes = gates && gates == slot.timesGates && n == slot.timesCount
                                        && index < temTimes_.size();
                if (!knownTimes)
                    times_.resize(n);
                if (pts.form() == core::SampleList::Form::Floats) {
                    if (withValues_)
                        floatValues(pts, t.samples);
                    if (!knownTimes) {
                        for (std::size_t i = 0; i < n; ++i)
                            times_[i] = float(gates[i]);
                    }
                } else if (withValues_) {
                    for (std::size_t i = 0; i < n; ++i) {
                        const QPointF p = pts[qsizetype(i)];
                        t.samples[i] = float(p.y());
                        times_[i] = float(p.x());
                    }
                } else {
                    for (std::size_t i = 0; i < n; ++i)
                        times_[i] = float(pts.positionAt(qsizetype(i)));
                }
                if (!knownTimes) {
                    if (index >= temTimes_.size() || !sameFloats(temTimes_[index].times, times_)) {
                        index = temTimes_.size();
                        for (std::size_t k = 0; k < temTimes_.size(); ++k) {
                            if (sameFloats(temTimes_[k].times, times_)) {
                                index = k;
                                break;
                            }
                        }
                        if (index == temTimes_.size()) {
                            std::string key = t.id;
                            for (int suffix = 2; !timesKeys_.insert(key).second; ++suffix)
                                key = t.id + "#" + std::to_string(suffix);
                            temTimes_.push_back(TemTimesEntry{std::move(key), times_});
                        }
                        slot.timesIndex = index;
                    }
                    slot.timesGates = gates;
                    slot.timesCount = n;
                }
                if (temTimes_[index].key != t.id)
                    t.timesKey = temTimes_[index].key;
                else
                    t.timesKey.clear();
                t.sameAsPrevious =
                    shareRepeats_ && slot.repeats(stationIndex, s.kind, t.id, t.timesKey, kNoText, metadata);
                if (t.sameAsPrevious)
                    t.metadata.clear();
                else
                    t.metadata = metadata;
            } else {
                if (auxSlots_.size() <= auxSlot)
                    auxSlots_.resize(auxSlot + 1);
                AuxChannelPayload& a = sp.auxChannels[auxSlot];
                SeriesSlot& slot = auxSlots_[auxSlot++];
                a.name = cachedUtf8(s.name, slot.name, slot.nameUtf8, slot.nameValid);
                const std::string& source = cachedUtf8(s.source, slot.source, slot.sourceUtf8, slot.sourceValid);
                const std::string& metadata = cachedMetadata(s.metadata, slot);
                a.kind = s.kind;
                a.sameAsPrevious =
                    shareRepeats_ && slot.repeats(stationIndex, a.kind, a.name, kNoText, source, metadata);
                if (a.sameAsPrevious) {
                    a.source.clear();
                    a.metadata.clear();
                } else {
                    a.source = source;
                    a.metadata = metadata;
                }
                if (withValues_) {
                    auxValues(pts, a);
                } else {
                    a.values.resize(n);
                    bool plainIndex = true;
                    for (std::size_t i = 0; i < n; ++i)
                        plainIndex = plainIndex && pts.positionAt(qsizetype(i)) == double(i);
                    a.abscissa.resize(plainIndex ? 0 : n);
                }
            }
        }
    }

private:
    // Also sizes the station's TEM and auxiliary entries, one per series of each kind.
    static void placeAndLayers(const core::Station& st, StationPayload& sp)
    {
        sp.station = st.station;
        sp.easting = st.easting;
        sp.northing = st.northing;
        sp.elevation = st.rl;
        sp.demElevation = st.demElevation.value_or(kArchiveNaN);
        if (!st.layers.isEmpty()) {
            sp.cdiLayers.resize(1);
            CdiLayerPayload& c = sp.cdiLayers.front();
            const std::size_t n = std::size_t(st.layers.size());
            c.conductivity.resize(n);
            c.depthBreaks.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                const core::CdiLayer& layer = st.layers[qsizetype(i)];
                c.conductivity[i] = float(layer.value);
                c.depthBreaks[i] = float(layer.bottom);
            }
            c.topElevation = float(st.layers.front().top);
        } else {
            sp.cdiLayers.clear();
        }
        std::size_t temCount = 0, auxCount = 0;
        for (const core::StationSeries& s : st.series)
            (s.kind == core::kTemSeriesKind ? temCount : auxCount) += 1;
        sp.temComponents.resize(temCount);
        sp.auxChannels.resize(auxCount);
    }

    // The values of a list in the floats form into `out` (sized to them); false in another form.
    static bool floatValues(const core::SampleList& pts, std::vector<float>& out)
    {
        const float* values = pts.floatValues();
        if (!values)
            return false;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = float(double(values[i]));
        return true;
    }

    // An array on plain indexes (0, 1, ...) stores no abscissa.
    static void auxValues(const core::SampleList& pts, AuxChannelPayload& a)
    {
        const std::size_t n = std::size_t(pts.size());
        a.values.resize(n);
        bool plainIndex = true;
        for (std::size_t i = 0; i < n; ++i) {
            const QPointF p = pts[qsizetype(i)];
            a.values[i] = float(p.y());
            plainIndex = plainIndex && p.x() == double(i);
        }
        if (!plainIndex) {
            a.abscissa.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                a.abscissa[i] = float(pts[qsizetype(i)].x());
        } else {
            a.abscissa.clear();
        }
    }

    bool shareRepeats_;
    bool withValues_;
    std::vector<TemTimesEntry>& temTimes_;
    std::vector<SeriesSlot> temSlots_, auxSlots_;
    std::unordered_set<std::string> timesKeys_;
    std::vector<float> times_;
};

// A line's stations made into payloads one at a time, for each pass of the blob writer; only
// one station's payload exists at once.
class LineStations final : public detail::StationSource {
public:
    explicit LineStations(const core::Line& line) : line_(line) {}
    std::size_t size() const override { return std::size_t(line_.stations.size()); }
    void forEach(const std::function<void(const StationPayload&)>& visit, bool values) const override
    {
        std::vector<TemTimesEntry> temTimes;  // the same tables as the first pass found
        StationMaker maker(true, false, temTimes);
        for (std::size_t i = 0; i < std::size_t(line_.stations.size()); ++i) {
            if (values)
                StationMaker::makeValues(line_.stations[qsizetype(i)], station_);
            else
                maker.make(line_.stations[qsizetype(i)], i, station_);
            visit(station_);
        }
    }

private:
    const core::Line& line_;
    mutable StationPayload station_;
};

}  // namespace

LinePayload toLinePayload(const core::Line& line, std::string key)
{
    LinePayload p = lineHeader(line, std::move(key));
    StationMaker maker(false, true, p.temTimes);
    p.stations.reserve(std::size_t(line.stations.size()));
    for (const core::Station& st : line.stations)
        maker.make(st, p.stations.size(), p.stations.emplace_back());
    return p;
}

bool serializeLine(const core::Line& line, std::string key, QByteArray& out, std::error_code& ec,
                   LineSummary* summary, const std::function<void(std::size_t)>& beforeAllocate)
{
    try {
        // A first pass finds the gate-time tables and the summary, which the blob holds ahead
        // of the stations; the writer's own passes then make each station again.
        LinePayload header = lineHeader(line, std::move(key));
        detail::LineSummaryBuilder summaryBuilder(header);
        {
            StationMaker maker(true, false, header.temTimes);
            StationPayload station;
            for (std::size_t i = 0; i < std::size_t(line.stations.size()); ++i) {
                maker.make(line.stations[qsizetype(i)], i, station);
                summaryBuilder.add(station);
            }
        }
        const LineSummary lineSummary = summaryBuilder.finish();
        const LineStations stations(line);
        if (!detail::serializeStations(header, lineSummary, stations, out, ec, beforeAllocate))
            return false;
        if (summary)
            *summary = lineSummary;
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

core::Line toLine(const LinePayload& p)
{
    core::Line line;
    LineAssembler assembler(line);
    assembler.header(p);
    assembler.beginStations(p.stations.size());

    struct TemCache {
        const TemComponentPayload* key = nullptr;
        TemProto proto;
    };
    struct AuxCache {
        const AuxChannelPayload* key = nullptr;
        AuxProto proto;
    };
    std::vector<TemCache> temSlots;
    std::vector<AuxCache> auxSlots;
    static const std::vector<float> kNoTimes;
    auto timesFor = [&p](const TemComponentPayload& t) -> const std::vector<float>& {
        const std::string& key = t.timesKey.empty() ? t.id : t.timesKey;
        for (const TemTimesEntry& e : p.temTimes)
            if (e.key == key)
                return e.times;
        return kNoTimes;
    };

    for (const StationPayload& sp : p.stations) {
        assembler.beginStation(sp.station, sp.easting, sp.northing, sp.elevation,
                               sp.temComponents.size() + sp.auxChannels.size());
        assembler.setDem(sp.demElevation);
        if (!sp.cdiLayers.empty()) {
            const CdiLayerPayload& c = sp.cdiLayers.front();
            assembler.cdi(
                c.conductivity.size(), [&c](std::size_t i) { return c.conductivity[i]; },
                c.depthBreaks.size(), [&c](std::size_t i) { return c.depthBreaks[i]; },
                c.topElevation);
        }
        if (temSlots.size() < sp.temComponents.size())
            temSlots.resize(sp.temComponents.size());
        for (std::size_t j = 0; j < sp.temComponents.size(); ++j) {
            const TemComponentPayload& t = sp.temComponents[j];
            TemCache& cache = temSlots[j];
            if (!cache.key || cache.key->id != t.id || cache.key->timesKey != t.timesKey
                || cache.key->metadata != t.metadata) {
                const std::vector<float>& times = timesFor(t);
                cache.proto = makeTemProto(t.id, t.metadata, times.data(), times.size());
            }
            cache.key = &t;
            assembler.tem(cache.proto, t.samples.size(),
                          [&t](std::size_t i) { return t.samples[i]; });
        }
        if (auxSlots.size() < sp.auxChannels.size())
            auxSlots.resize(sp.auxChannels.size());
        for (std::size_t j = 0; j < sp.auxChannels.size(); ++j) {
            const AuxChannelPayload& a = sp.auxChannels[j];
            AuxCache& cache = auxSlots[j];
            if (!cache.key || cache.key->kind != a.kind || cache.key->name != a.name
                || cache.key->metadata != a.metadata || cache.key->source != a.source)
                cache.proto = makeAuxProto(a.name, a.metadata, a.source, a.kind);
            cache.key = &a;
            assembler.aux(
                cache.proto, a.values.size(), [&a](std::size_t i) { return a.values[i]; },
                a.abscissa.size(), [&a](std::size_t i) { return a.abscissa[i]; });
        }
    }
    return line;
}

namespace detail {

bool parseLineBlobToLine(const char* data, std::size_t size, core::Line& out, std::error_code& ec,
                         std::uint32_t* crc, const std::uint32_t* knownCrc)
{
    try {
        core::Line line;
        LineSink sink(line);
        std::errc error{};
        if (!parseBlob(data, size, sink, error, crc, knownCrc)) {
            ec = archiveErrorOf(error);
            return false;
        }
        out = std::move(line);
        ec.clear();
        return true;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    }
}

namespace {

template <typename T>
void applyEntryFields(const ManifestLine& e, T& t)
{
    auto take = [](double entryValue, double& field) {
        if (std::isfinite(entryValue))
            field = entryValue;
    };
    take(e.minStationSpacing, t.minStationSpacing);
    take(e.maxStationSpacing, t.maxStationSpacing);
    take(e.minEasting, t.minEasting);
    take(e.maxEasting, t.maxEasting);
    take(e.minNorthing, t.minNorthing);
    take(e.maxNorthing, t.maxNorthing);
    take(e.minRl, t.minRl);
    take(e.maxRl, t.maxRl);
    take(e.stationOriginEast, t.stationOriginEast);
    take(e.stationOriginNorth, t.stationOriginNorth);
    take(e.stationDirectionEast, t.stationDirectionEast);
    take(e.stationDirectionNorth, t.stationDirectionNorth);
    take(e.azimuthDegrees, t.azimuthDegrees);
    if (e.acquisitionAzimuthDegrees)
        t.acquisitionAzimuthDegrees = e.acquisitionAzimuthDegrees;
    if (e.stationDefinition)
        t.stationDefinition = e.stationDefinition;
}

}  // namespace

void applyEntry(const ManifestLine& entry, core::Line& line)
{
    applyEntryFields(entry, line);
    line.hasStationFrame =
        std::isfinite(line.stationDirectionEast) && std::isfinite(line.stationDirectionNorth);
    const QString id = fromUtf8(entry.lineId);
    if (id != line.id) {
        line.id = id;
        for (core::Station& s : line.stations)
            s.lineId = id;
    }
}

void applyEntry(const ManifestLine& entry, LinePayload& payload)
{
    applyEntryFields(entry, payload);
    payload.lineId = entry.lineId;
}

}  // namespace detail

}  // namespace core::archive
