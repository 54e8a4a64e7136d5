#include "export/DoiCalculation.h"
#include "platform/PublishFiles.h"

#include "core/FloatOrderKey.h"
#include "core/Paths.h"
#include "core/archive/ArchiveReader.h"
#include "core/ArchiveRecords.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/Manifest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include "platform/SafeWrite.h"
#include <QTemporaryDir>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace exporting {

namespace ca = core::archive;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const char kMethod[] = "median pairwise normalized log10 conductivity difference";

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

[[noreturn]] void throwInvalid(const QString& message)
{
    throw std::invalid_argument(message.toUtf8().toStdString());
}

QString ecText(const std::error_code& ec)
{
    return QString::fromStdString(ec.message());
}

std::size_t layerCount(const ca::StationPayload& station)
{
    return station.cdiLayers.empty() ? 0 : station.cdiLayers.front().conductivity.size();
}

// The names of the written fields, in the order index, valid, pair count, range, slope, r2.
struct DoiFieldNames {
    QString index, valid, pairCount, range, slope, r2;
    std::vector<QString> enabled;
    explicit DoiFieldNames(const DoiOptions& options)
    {
        const QString prefix = options.matchedStationSection ? QStringLiteral("DOI_") : QString();
        index = prefix + QStringLiteral("CDI");
        valid = prefix + QStringLiteral("CDI_valid");
        pairCount = prefix + QStringLiteral("CDI_pair_count");
        range = prefix + QStringLiteral("CDI_range");
        slope = prefix + QStringLiteral("CDI_slope");
        r2 = prefix + QStringLiteral("CDI_r2");
        enabled = {index, valid, pairCount};
        if (options.rangeDiagnostic)
            enabled.push_back(range);
        if (options.regressionDiagnostics) {
            enabled.push_back(slope);
            enabled.push_back(r2);
        }
    }
};

std::string fieldMetadata(bool array, bool sectionProduct)
{
    QJsonObject meta{{QStringLiteral("units"), QStringLiteral("dimensionless")},
                     {QStringLiteral("doiMethod"), QString::fromLatin1(kMethod)},
                     {QStringLiteral("doiProvenance"), QString::fromLatin1(kDoiProvenanceFileName)}};
    if (array) {
        meta.insert(QStringLiteral("array"), true);
        meta.insert(QStringLiteral("abscissa"), QStringLiteral("layer bottom RL"));
    }
    if (sectionProduct)
        meta.insert(QStringLiteral("sectionProduct"), QStringLiteral("CDI"));
    return QJsonDocument(meta).toJson(QJsonDocument::Compact).toStdString();
}

// addDoiField with the metadata text made once per run rather than per station.
void appendDoiField(ca::StationPayload& station, const QString& name, const std::vector<double>& values,
                    const std::vector<float>& abscissa, bool singleValue, const std::string& metadata)
{
    if (findAuxChannel(station, name))
        throwRuntimeError(QStringLiteral("Retained model already contains %1; existing fields cannot be replaced.").arg(name));
    ca::AuxChannelPayload channel;
    channel.name = name.toStdString();
    channel.values.reserve(values.size());
    for (double value : values) {
        if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max()))
            throwRuntimeError(QStringLiteral("Calculated %1 exceeds native archive float precision.").arg(name));
        channel.values.push_back(float(value));
    }
    if (!singleValue)
        channel.abscissa = abscissa;
    channel.metadata = metadata;
    channel.kind = 2;
    station.auxChannels.push_back(std::move(channel));
}

// Every enabled output of `layers` layers, all NaN.
DoiLayerIndices emptyIndices(const DoiOptions& options, std::size_t layers)
{
    DoiLayerIndices result;
    result.index.assign(layers, kNaN);
    if (options.rangeDiagnostic)
        result.range.assign(layers, kNaN);
    if (options.regressionDiagnostics) {
        result.slope.assign(layers, kNaN);
        result.r2.assign(layers, kNaN);
    }
    return result;
}

bool floatsEqual(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

}  // namespace

void throwRuntimeError(const QString& message)
{
    throw std::runtime_error(message.toUtf8().toStdString());
}

void throwIfDoiCancelled(const DoiTaskHooks& hooks)
{
    if (hooks.cancelRequested && hooks.cancelRequested())
        throwRuntimeError(QStringLiteral("CDI calculation cancelled."));
}

std::vector<double> referenceConductivities(const std::vector<DoiInput>& inputs)
{
    std::vector<double> references;
    references.reserve(inputs.size());
    for (const DoiInput& input : inputs)
        references.push_back(input.referenceConductivitySm);
    return references;
}

DoiReferenceModel validateDoiRequest(const std::vector<double>& references, DoiOptions options)
{
    if (references.size() < 2)
        throwInvalid(QStringLiteral("Select at least two inversion subprojects."));
    DoiReferenceModel model;
    model.options = options;
    for (double reference : references) {
        if (!std::isfinite(reference) || reference <= 0.0)
            throwInvalid(QStringLiteral("Reference conductivities must be finite and positive (S/m)."));
        model.logReferences.push_back(std::log10(reference));
    }
    for (std::size_t i = 0; i < references.size(); ++i)
        for (std::size_t j = i + 1; j < references.size(); ++j) {
            const double difference = std::fabs(model.logReferences[i] - model.logReferences[j]);
            if (references[i] != references[j] && difference > 0.0)
                model.pairs.push_back({i, j, difference});
        }
    if (model.pairs.empty())
        throwInvalid(QStringLiteral("At least two numerically distinct reference conductivities are required."));
    const auto [low, high] = std::minmax_element(model.logReferences.begin(), model.logReferences.end());
    model.logRange = *high - *low;
    double sum = 0.0;
    for (double value : model.logReferences)
        sum += value;
    model.logMean = sum / double(model.logReferences.size());
    for (double value : model.logReferences)
        model.logSumSquares += (value - model.logMean) * (value - model.logMean);
    return model;
}

std::vector<ca::ArchiveReader> openDoiInputs(const std::vector<DoiInput>& inputs, std::uint64_t retainedIndex)
{
    if (retainedIndex >= inputs.size())
        throwRuntimeError(QStringLiteral("Select one retained model."));
    std::vector<ca::ArchiveReader> readers;
    readers.reserve(inputs.size());
    QStringList seen;
    std::string coordinateReference;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const DoiInput& input = inputs[i];
        const QString folder = core::resolvedAbsolutePath(input.folder);
        for (const QString& earlier : seen)
            if (core::samePath(earlier, folder))
                throwRuntimeError(QStringLiteral("Select each subproject only once: %1").arg(folder));
        seen.append(folder);
        if (input.conductivityField.isEmpty())
            throwRuntimeError(QStringLiteral("Select a conductivity array."));
        std::error_code ec;
        const std::filesystem::path root = core::toFsPath(folder);
        ca::Manifest manifest = ca::loadManifest(root / ca::kManifestFileName, ec);
        if (ec)
            throwRuntimeError(
                QStringLiteral("Cannot read %1/project.archive: %2. Import this subproject to an Tessaron archive first.")
                    .arg(folder, ecText(ec)));
        if (manifest.lines.empty())
            throwRuntimeError(QStringLiteral("Subproject contains no lines: %1").arg(folder));
        std::set<std::string> ids;
        for (const ca::ManifestLine& line : manifest.lines) {
            if (line.lineId.empty() || !ids.insert(line.lineId).second)
                throwRuntimeError(QStringLiteral("Empty or duplicate line identifier in %1.").arg(folder));
            const QString blob = fromUtf8(line.blobFilename);
            if (blob.isEmpty() || QFileInfo(blob).fileName() != blob || blob.contains(QLatin1Char('\\')))
                throwRuntimeError(QStringLiteral("Archive line must use a local blob filename: %1.").arg(blob));
        }
        if (i == 0)
            coordinateReference = manifest.coordinateReference;
        else if (manifest.coordinateReference != coordinateReference)
            throwRuntimeError(QStringLiteral("Coordinate reference systems differ across the selected subprojects."));
        readers.emplace_back(root, std::move(manifest));
    }
    return readers;
}

ca::LinePayload readDoiLinePayload(const ca::ArchiveReader& reader, const std::string& lineId)
{
    std::error_code ec;
    std::optional<ca::LinePayload> payload = reader.readLineBlob(lineId, ec);
    if (!payload || ec)
        throwRuntimeError(QStringLiteral("Cannot read line %1 in %2: %3")
                              .arg(fromUtf8(lineId), core::fromFsPath(reader.folder()),
                                   ec ? ecText(ec) : QStringLiteral("no data")));
    if (payload->lineId != lineId)
        throwRuntimeError(QStringLiteral("Archive line identifier does not match its manifest."));
    return std::move(*payload);
}

namespace {

// Compared as UTF-8 bytes: the same as comparing the decoded names exactly.
const ca::AuxChannelPayload* findAuxChannelUtf8(const ca::StationPayload& station, std::string_view wanted)
{
    const ca::AuxChannelPayload* found = nullptr;
    for (const ca::AuxChannelPayload& channel : station.auxChannels) {
        if (channel.name != wanted)
            continue;
        if (found)
            throwRuntimeError(QStringLiteral("Duplicate channel name: %1").arg(fromUtf8(channel.name)));
        found = &channel;
    }
    return found;
}

// A conductivity field resolved once per run rather than per station.
struct LayerField {
    bool core = false;
    std::string name;
    explicit LayerField(const QString& field)
        : core(field == QLatin1String(kDoiCoreConductivity)), name(field.toStdString())
    {
    }
};

const std::vector<float>* stationLayerArray(const ca::StationPayload& station, const LayerField& field)
{
    if (field.core)
        return station.cdiLayers.empty() ? nullptr : &station.cdiLayers.front().conductivity;
    const ca::AuxChannelPayload* channel = findAuxChannelUtf8(station, field.name);
    return channel ? &channel->values : nullptr;
}

// A station's place within its line: the rounded millimetres compared bit for bit, so two
// stations share a place exactly when their text keys are equal. The text is made only for messages.
struct StationPlace {
    std::uint64_t east = 0;
    std::uint64_t north = 0;
    bool operator==(const StationPlace&) const = default;
};

struct StationPlaceHash {
    std::size_t operator()(const StationPlace& p) const noexcept
    {
        return std::hash<std::uint64_t>()(p.east * 0x9E3779B97F4A7C15ULL ^ p.north);
    }
};

using StationPlaceIndex = std::unordered_map<StationPlace, qsizetype, StationPlaceHash>;

std::optional<StationPlace> stationPlace(const std::string& lineId, const ca::StationPayload& station)
{
    if (lineId.empty() || !std::isfinite(station.easting) || !std::isfinite(station.northing))
        return std::nullopt;
    const double east = std::round(station.easting / 0.001);
    const double north = std::round(station.northing / 0.001);
    if (!std::isfinite(east) || !std::isfinite(north))
        return std::nullopt;
    return StationPlace{std::bit_cast<std::uint64_t>(east), std::bit_cast<std::uint64_t>(north)};
}

StationPlaceIndex buildStationPlaceIndex(const ca::LinePayload& payload)
{
    StationPlaceIndex index;
    index.reserve(payload.stations.size());
    for (std::size_t i = 0; i < payload.stations.size(); ++i) {
        const auto place = stationPlace(payload.lineId, payload.stations[i]);
        if (!place)
            continue;
        if (!index.emplace(*place, qsizetype(i)).second)
            throwRuntimeError(QStringLiteral("Ambiguous station key in line %1: %2. Resolve duplicate rounded "
                                             "coordinates before running DOI.")
                                  .arg(fromUtf8(payload.lineId), doiStationKey(payload.lineId, payload.stations[i])));
    }
    return index;
}

}  // namespace

const ca::AuxChannelPayload* findAuxChannel(const ca::StationPayload& station, const QString& name)
{
    return findAuxChannelUtf8(station, name.toStdString());
}

const std::vector<float>* stationLayerArray(const ca::StationPayload& station, const QString& conductivityField)
{
    return stationLayerArray(station, LayerField(conductivityField));
}

bool isLayerGeometryChannel(const std::string& name)
{
    std::string folded;
    folded.reserve(name.size());
    for (char c : name) {
        if (c == '_' || c == ' ' || c == '\t')
            continue;
        folded.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    }
    return folded == "thickness" || folded == "layerthickness" || folded == "layerbottom" ||
           folded == "layerbottoms" || folded == "depthbottom" || folded == "depthbreaks";
}

QStringList loadDoiConductivityInputs(const QString& folder, const DoiTaskHooks& hooks)
{
    const std::vector<ca::ArchiveReader> readers =
        openDoiInputs({DoiInput{folder, QString::fromLatin1(kDoiCoreConductivity), 0.0, QString()}}, 0);
    const ca::ArchiveReader& reader = readers.front();
    std::set<std::string> names;
    for (const ca::ManifestLine& line : reader.manifest().lines) {
        throwIfDoiCancelled(hooks);
        const ca::LinePayload payload = readDoiLinePayload(reader, line.lineId);
        for (const ca::StationPayload& station : payload.stations) {
            throwIfDoiCancelled(hooks);
            const std::size_t n = layerCount(station);
            if (n == 0)
                continue;
            names.insert(kDoiCoreConductivity);
            for (const ca::AuxChannelPayload& channel : station.auxChannels)
                if (channel.values.size() == n)
                    names.insert(channel.name);
        }
    }
    QStringList result;
    for (const std::string& name : names)
        if (name != kDoiCoreConductivity)
            result.append(fromUtf8(name));
    std::sort(result.begin(), result.end());
    if (names.count(kDoiCoreConductivity))
        result.prepend(QString::fromLatin1(kDoiCoreConductivity));
    throwIfDoiCancelled(hooks);
    return result;
}

QString doiStationKey(const std::string& lineId, const ca::StationPayload& station)
{
    if (lineId.empty() || !std::isfinite(station.easting) || !std::isfinite(station.northing))
        return {};
    const double east = std::round(station.easting / 0.001);
    const double north = std::round(station.northing / 0.001);
    if (!std::isfinite(east) || !std::isfinite(north))
        return {};
    // One buffer and one conversion per station: this runs for every station of every input.
    char numbers[96];
    const int length = std::snprintf(numbers, sizeof numbers, ":%.0f:%.0f", east, north);
    std::string key = std::to_string(lineId.size());
    key.reserve(key.size() + 1 + lineId.size() + std::size_t(std::max(length, 0)));
    key += ':';
    key += lineId;
    if (length > 0 && std::size_t(length) < sizeof numbers)
        key.append(numbers, std::size_t(length));
    return fromUtf8(key);
}

bool stationHasValidLayerGeometry(const ca::StationPayload& station, std::size_t n)
{
    if (station.cdiLayers.empty() || !std::isfinite(station.elevation) || n == 0)
        return false;
    const ca::CdiLayerPayload& layers = station.cdiLayers.front();
    if (layers.conductivity.size() != n || layers.depthBreaks.size() != n)
        return false;
    double previous = station.elevation;
    for (float bottom : layers.depthBreaks) {
        if (!std::isfinite(bottom) || double(bottom) > previous)
            return false;
        previous = bottom;
    }
    return true;
}

namespace {

bool compatibleLayers(const ca::StationPayload& a, const ca::StationPayload& b, const LayerField& fieldA,
                      const LayerField& fieldB)
{
    const std::vector<float>* arrayA = stationLayerArray(a, fieldA);
    const std::vector<float>* arrayB = stationLayerArray(b, fieldB);
    if (!arrayA || !arrayB || arrayA->size() != arrayB->size())
        return false;
    const std::size_t n = arrayA->size();
    if (!stationHasValidLayerGeometry(a, n) || !stationHasValidLayerGeometry(b, n))
        return false;
    if (!(a.elevation == b.elevation) || !floatsEqual(a.cdiLayers.front().depthBreaks, b.cdiLayers.front().depthBreaks))
        return false;
    const ca::AuxChannelPayload* channelA = findAuxChannelUtf8(a, fieldA.name);
    const ca::AuxChannelPayload* channelB = findAuxChannelUtf8(b, fieldB.name);
    if (channelA && channelB && !floatsEqual(channelA->abscissa, channelB->abscissa))
        return false;
    for (const auto& [self, other] : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (const ca::AuxChannelPayload& channel : self->auxChannels) {
            if (!isLayerGeometryChannel(channel.name))
                continue;
            const ca::AuxChannelPayload* match = findAuxChannelUtf8(*other, channel.name);
            if (!match || !floatsEqual(channel.values, match->values) || !floatsEqual(channel.abscissa, match->abscissa))
                return false;
        }
    return true;
}

}  // namespace

bool stationsHaveCompatibleLayers(const ca::StationPayload& a, const ca::StationPayload& b, const QString& fieldA,
                                  const QString& fieldB)
{
    return compatibleLayers(a, b, LayerField(fieldA), LayerField(fieldB));
}

DoiLayerIndices computeDoiLayerIndices(const DoiReferenceModel& reference, const std::vector<std::vector<double>>& arrays)
{
    if (arrays.size() != reference.logReferences.size())
        throwInvalid(QStringLiteral("Conductivity input count differs from reference count."));
    const std::size_t layers = arrays.empty() ? 0 : arrays.front().size();
    if (layers == 0)
        throwInvalid(QStringLiteral("Conductivity arrays must contain layers."));
    for (const std::vector<double>& array : arrays)
        if (array.size() != layers)
            throwInvalid(QStringLiteral("Conductivity-array lengths differ."));
    const DoiOptions& options = reference.options;
    DoiLayerIndices result = emptyIndices(options, layers);
    result.pairCount = std::int64_t(reference.pairs.size());
    const std::size_t inputs = arrays.size();
    std::vector<double> y(inputs);
    std::vector<double> ratios(reference.pairs.size());
    for (std::size_t k = 0; k < layers; ++k) {
        bool usable = true;
        for (std::size_t m = 0; m < inputs; ++m) {
            const double v = arrays[m][k];
            if (!std::isfinite(v) || v <= 0.0) {
                usable = false;
                break;
            }
            y[m] = std::log10(v);
        }
        if (!usable) {
            result.valid = false;
            result.pairCount = 0;
            continue;
        }
        for (std::size_t p = 0; p < reference.pairs.size(); ++p) {
            const DoiReferencePair& pair = reference.pairs[p];
            ratios[p] = std::fabs(y[pair.first] - y[pair.second]) / pair.logDifference;
        }
        std::sort(ratios.begin(), ratios.end());
        const std::size_t count = ratios.size();
        result.index[k] = count % 2 ? ratios[count / 2] : 0.5 * ratios[count / 2 - 1] + 0.5 * ratios[count / 2];
        const auto [low, high] = std::minmax_element(y.begin(), y.end());
        if (options.rangeDiagnostic)
            result.range[k] = (*high - *low) / reference.logRange;
        if (options.regressionDiagnostics) {
            if (*low == *high) {
                result.slope[k] = 0.0;
                result.r2[k] = 1.0;
            } else {
                double ybar = 0.0;
                for (double value : y)
                    ybar += value;
                ybar /= double(inputs);
                double syy = 0.0, sxy = 0.0;
                for (std::size_t m = 0; m < inputs; ++m) {
                    syy += (y[m] - ybar) * (y[m] - ybar);
                    sxy += (y[m] - ybar) * (reference.logReferences[m] - reference.logMean);
                }
                const double b = sxy / reference.logSumSquares;
                double residual = 0.0;
                for (std::size_t m = 0; m < inputs; ++m) {
                    const double e = (y[m] - ybar) - b * (reference.logReferences[m] - reference.logMean);
                    residual += e * e;
                }
                result.slope[k] = std::fabs(b);
                result.r2[k] = syy == 0.0 ? 1.0 : std::clamp(1.0 - residual / syy, 0.0, 1.0);
            }
        }
    }
    return result;
}

void addDoiField(ca::StationPayload& station, const QString& name, const std::vector<double>& values,
                 const std::vector<float>& abscissa, bool singleValue, bool sectionProduct)
{
    appendDoiField(station, name, values, abscissa, singleValue, fieldMetadata(!singleValue, sectionProduct));
}

void pruneComparisonPayload(ca::LinePayload& payload, const QString& conductivityField)
{
    payload.temTimes.clear();
    const std::string field = conductivityField.toStdString();
    for (ca::StationPayload& station : payload.stations) {
        station.temComponents.clear();
        if (station.cdiLayers.size() > 1)
            station.cdiLayers.resize(1);
        std::erase_if(station.auxChannels, [&](const ca::AuxChannelPayload& channel) {
            return channel.name != field && !isLayerGeometryChannel(channel.name);
        });
    }
}

void recomputeLineStatistics(ca::LinePayload& payload)
{
    auto widen = [](double& low, double& high, double value) {
        if (!std::isfinite(value))
            return;
        if (std::isnan(low) || value < low)
            low = value;
        if (std::isnan(high) || value > high)
            high = value;
    };
    payload.minEasting = payload.maxEasting = kNaN;
    payload.minNorthing = payload.maxNorthing = kNaN;
    payload.minRl = payload.maxRl = kNaN;
    payload.minStationSpacing = payload.maxStationSpacing = kNaN;
    const ca::StationPayload* previous = nullptr;
    for (const ca::StationPayload& station : payload.stations) {
        widen(payload.minEasting, payload.maxEasting, station.easting);
        widen(payload.minNorthing, payload.maxNorthing, station.northing);
        widen(payload.minRl, payload.maxRl, station.elevation);
        for (const ca::CdiLayerPayload& layers : station.cdiLayers)
            for (float bottom : layers.depthBreaks)
                widen(payload.minRl, payload.maxRl, bottom);
        if (previous) {
            const double spacing = std::hypot(station.easting - previous->easting, station.northing - previous->northing);
            if (std::isfinite(spacing) && spacing > 0.0)
                widen(payload.minStationSpacing, payload.maxStationSpacing, spacing);
        }
        previous = &station;
    }
}

namespace {

// Every retained station compared with the stations at its place in the other inputs, line by
// line, with the DOI fields added to it when a writer takes the lines.
class DoiLineComparison {
public:
    DoiLineComparison(const std::vector<DoiInput>& inputs, const std::vector<ca::ArchiveReader>& readers,
                      std::uint64_t retainedIndex, DoiOptions options, const DoiTaskHooks& hooks,
                      ca::ArchiveWriter* writer, FloatQuantileCounter* cdiValues)
        : m_reference(validateDoiRequest(referenceConductivities(inputs), options))
        , m_names(options)
        , m_arrayMeta(fieldMetadata(true, false))
        , m_indexMeta(fieldMetadata(true, options.matchedStationSection))
        , m_singleMeta(fieldMetadata(false, false))
        , m_inputs(inputs)
        , m_readers(readers)
        , m_retainedIndex(retainedIndex)
        , m_options(options)
        , m_hooks(hooks)
        , m_writer(writer)
        , m_cdiValues(cdiValues)
        , m_retainedReader(readers[retainedIndex])
        , m_retainedLayers(inputs[retainedIndex].conductivityField)
        , m_arrays(inputs.size())
    {
        for (const DoiInput& input : inputs)
            m_inputLayers.emplace_back(input.conductivityField);
        for (const QString& name : m_names.enabled)
            m_enabledUtf8.push_back(name.toStdString());
    }

    DoiMatchStatistics run()
    {
        const int totalLines = int(m_retainedReader.manifest().lines.size());
        int linesDone = 0;
        for (const ca::ManifestLine& line : m_retainedReader.manifest().lines) {
            throwIfDoiCancelled(m_hooks);
            if (m_hooks.progress)
                m_hooks.progress(linesDone, totalLines, QStringLiteral("Comparing line %1").arg(fromUtf8(line.lineId)));
            compareLine(line.lineId);
            ++linesDone;
        }
        countStationsOfLinesNotRetained();
        if (m_stats.retainedStationCount == 0)
            throwRuntimeError(QStringLiteral("Retained model has no stations."));
        if (m_hooks.progress)
            m_hooks.progress(linesDone, linesDone, QStringLiteral("Station comparison complete"));
        return m_stats;
    }

private:
    // A line as each input holds it (none where an input lacks it), with its station places;
    // the other inputs' payloads pruned to what the comparison reads.
    struct InputLines {
        std::vector<std::optional<ca::LinePayload>> payloads;
        std::vector<std::optional<StationPlaceIndex>> indexes;
    };

    InputLines readInputLines(const std::string& lineId) const
    {
        const std::size_t count = m_inputs.size();
        InputLines lines{std::vector<std::optional<ca::LinePayload>>(count),
                         std::vector<std::optional<StationPlaceIndex>>(count)};
        for (std::size_t i = 0; i < count; ++i) {
            if (!ca::findLine(m_readers[i].manifest(), lineId))
                continue;
            lines.payloads[i] = readDoiLinePayload(m_readers[i], lineId);
            if (i != m_retainedIndex)
                pruneComparisonPayload(*lines.payloads[i], m_inputs[i].conductivityField);
            lines.indexes[i] = buildStationPlaceIndex(*lines.payloads[i]);
        }
        return lines;
    }

    void compareLine(const std::string& lineId)
    {
        InputLines lines = readInputLines(lineId);
        ca::LinePayload& retained = *lines.payloads[m_retainedIndex];
        countOtherStationsWithoutPartner(lines, lineId);

        std::vector<char> keep(retained.stations.size(), 0);
        for (std::size_t s = 0; s < retained.stations.size(); ++s) {
            if (compareStation(lines, lineId, retained.stations[s]))
                keep[s] = 1;
        }
        if (m_writer) {
            if (m_options.matchedStationSection) {
                std::size_t s = 0;
                std::erase_if(retained.stations, [&](const ca::StationPayload&) { return !keep[s++]; });
                recomputeLineStatistics(retained);
            }
            std::error_code ec;
            if (!m_writer->writeLine(retained, ec))
                throwRuntimeError(QStringLiteral("Cannot write CDI line %1: %2").arg(fromUtf8(lineId), ecText(ec)));
        }
    }

    // The other inputs' stations on the line without a place among the retained line's.
    void countOtherStationsWithoutPartner(const InputLines& lines, const std::string& lineId)
    {
        const StationPlaceIndex& retainedPlaces = *lines.indexes[m_retainedIndex];
        for (std::size_t i = 0; i < m_inputs.size(); ++i) {
            if (i == m_retainedIndex || !lines.payloads[i])
                continue;
            for (const ca::StationPayload& station : lines.payloads[i]->stations) {
                const auto place = stationPlace(lineId, station);
                if (!place || !retainedPlaces.contains(*place))
                    ++m_stats.unmatchedStations;
            }
        }
    }

    // One retained station compared, counted and given its fields. True when it is matched.
    bool compareStation(const InputLines& lines, const std::string& lineId, ca::StationPayload& station)
    {
        throwIfDoiCancelled(m_hooks);
        ++m_stats.retainedStationCount;
        const std::int64_t n = std::int64_t(layerCount(station));
        countLayers(n);
        bool compatible = false;
        const bool matched = matchStation(lines, lineId, station, n, &compatible);
        if (matched) {
            ++m_stats.matchedStations;
            if (!compatible)
                ++m_stats.incompatibleStations;
        } else {
            ++m_stats.unmatchedStations;
        }
        if (m_options.strictValidation && matched && !compatible)
            throwRuntimeError(QStringLiteral("Strict DOI validation failed at line %1, station %2: %3.")
                                  .arg(fromUtf8(lineId), doiStationKey(lineId, station),
                                       QStringLiteral("conductivity lengths or layer geometry differ")));
        DoiLayerIndices indices;
        if (matched && compatible) {
            ++m_stats.processedStations;
            indices = computeDoiLayerIndices(m_reference, m_arrays);
        } else {
            indices = emptyIndices(m_options, std::size_t(n));
            indices.valid = false;
            indices.pairCount = 0;
        }
        if (!indices.valid)
            ++m_stats.invalidStations;
        if (m_cdiValues)
            for (double value : indices.index)
                if (std::isfinite(value))
                    m_cdiValues->add(float(value));
        for (std::size_t f = 0; f < m_names.enabled.size(); ++f)
            if (findAuxChannelUtf8(station, m_enabledUtf8[f]))
                throwRuntimeError(QStringLiteral("Retained model already contains %1. Choose another retained model.")
                                      .arg(m_names.enabled[f]));
        if (m_writer && (!m_options.matchedStationSection || matched))
            appendDoiFields(station, indices, n);
        return matched;
    }

    // The fewest and most layers of the retained stations.
    void countLayers(std::int64_t n)
    {
        if (m_firstStation) {
            m_stats.minLayers = m_stats.maxLayers = n;
            m_firstStation = false;
        } else {
            m_stats.minLayers = std::min(m_stats.minLayers, n);
            m_stats.maxLayers = std::max(m_stats.maxLayers, n);
        }
    }

    // Whether every input has a station at the retained station's place; *compatible tells
    // whether all their layers agree with its own. The partners' conductivities go to m_arrays.
    bool matchStation(const InputLines& lines, const std::string& lineId, const ca::StationPayload& station,
                      std::int64_t n, bool* compatible)
    {
        const auto place = stationPlace(lineId, station);
        bool matched = place.has_value();
        const std::vector<float>* own = stationLayerArray(station, m_retainedLayers);
        *compatible = own && std::int64_t(own->size()) == n && stationHasValidLayerGeometry(station, std::size_t(n));
        for (std::size_t i = 0; i < m_inputs.size() && matched; ++i) {
            const auto& index = lines.indexes[i];
            const auto found = index ? index->find(*place) : StationPlaceIndex::const_iterator();
            if (!index || found == index->cend()) {
                matched = false;
                break;
            }
            const ca::StationPayload& other = lines.payloads[i]->stations[std::size_t(found->second)];
            if (compatibleLayers(station, other, m_retainedLayers, m_inputLayers[i])) {
                const std::vector<float>& values = *stationLayerArray(other, m_inputLayers[i]);
                m_arrays[i].assign(values.begin(), values.end());
            } else {
                *compatible = false;
            }
        }
        return matched;
    }

    void appendDoiFields(ca::StationPayload& station, const DoiLayerIndices& indices, std::int64_t n) const
    {
        std::vector<float> abscissa;
        if (!station.cdiLayers.empty() && std::int64_t(station.cdiLayers.front().depthBreaks.size()) == n)
            abscissa = station.cdiLayers.front().depthBreaks;
        else
            abscissa.assign(std::size_t(n), float(kNaN));
        appendDoiField(station, m_names.index, indices.index, abscissa, false, m_indexMeta);
        if (m_options.rangeDiagnostic)
            appendDoiField(station, m_names.range, indices.range, abscissa, false, m_arrayMeta);
        if (m_options.regressionDiagnostics) {
            appendDoiField(station, m_names.slope, indices.slope, abscissa, false, m_arrayMeta);
            appendDoiField(station, m_names.r2, indices.r2, abscissa, false, m_arrayMeta);
        }
        appendDoiField(station, m_names.valid, {indices.valid ? 1.0 : 0.0}, {}, true, m_singleMeta);
        appendDoiField(station, m_names.pairCount, {double(indices.pairCount)}, {}, true, m_singleMeta);
    }

    // Every station of the other inputs' lines that the retained model lacks is unmatched.
    void countStationsOfLinesNotRetained()
    {
        for (std::size_t i = 0; i < m_inputs.size(); ++i) {
            if (i == m_retainedIndex)
                continue;
            for (const ca::ManifestLine& line : m_readers[i].manifest().lines) {
                throwIfDoiCancelled(m_hooks);
                if (ca::findLine(m_retainedReader.manifest(), line.lineId))
                    continue;
                m_stats.unmatchedStations += std::int64_t(readDoiLinePayload(m_readers[i], line.lineId).stations.size());
            }
        }
    }

    const DoiReferenceModel m_reference;
    const DoiFieldNames m_names;
    const std::string m_arrayMeta;
    const std::string m_indexMeta;
    const std::string m_singleMeta;
    const std::vector<DoiInput>& m_inputs;
    const std::vector<ca::ArchiveReader>& m_readers;
    const std::size_t m_retainedIndex;
    const DoiOptions m_options;
    const DoiTaskHooks& m_hooks;
    ca::ArchiveWriter* const m_writer;
    FloatQuantileCounter* const m_cdiValues;
    const ca::ArchiveReader& m_retainedReader;
    const LayerField m_retainedLayers;
    std::vector<LayerField> m_inputLayers;
    std::vector<std::string> m_enabledUtf8;
    std::vector<std::vector<double>> m_arrays;
    DoiMatchStatistics m_stats;
    bool m_firstStation = true;
};

}  // namespace

DoiMatchStatistics compareDoiLines(const std::vector<DoiInput>& inputs, const std::vector<ca::ArchiveReader>& readers,
                                   std::uint64_t retainedIndex, DoiOptions options, const DoiTaskHooks& hooks,
                                   ca::ArchiveWriter* writer, FloatQuantileCounter* cdiValues)
{
    return DoiLineComparison(inputs, readers, retainedIndex, options, hooks, writer, cdiValues).run();
}

DoiMatchStatistics validateDoiCalculation(const std::vector<DoiInput>& inputs, std::uint64_t retainedIndex,
                                          DoiOptions options, const DoiTaskHooks& hooks)
{
    validateDoiRequest(referenceConductivities(inputs), options);
    const std::vector<ca::ArchiveReader> readers = openDoiInputs(inputs, retainedIndex);
    if (QFileInfo::exists(QDir(inputs[retainedIndex].folder).filePath(QString::fromLatin1(kDoiProvenanceFileName))))
        throwRuntimeError(QStringLiteral("Retained model already contains DOI provenance; it cannot be overwritten."));
    return compareDoiLines(inputs, readers, retainedIndex, options, hooks, nullptr, nullptr);
}

void cloneRetainedSubproject(const QString& source, const QString& target, const QString& excluded,
                             const DoiTaskHooks& hooks)
{
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        throwIfDoiCancelled(hooks);
        const QString path = entry.absoluteFilePath();
        if (entry.isSymLink())
            throwRuntimeError(QStringLiteral("Cannot preserve a linked file/folder in retained project: %1").arg(path));
        // Canonical comparison: a retained folder reached through a link or another spelling
        // must still never copy the staging folder into itself.
        if (entry.isDir() && core::samePath(path, excluded))
            continue;
        // The clone is published as a subproject of its own: a lock of the source's writer
        // would block its first writer.
        if (!entry.isDir() && entry.fileName() == QLatin1String(ca::kManifestLockFileName))
            continue;
        const QString destination = QDir(target).filePath(entry.fileName());
        if (entry.isDir()) {
            if (!QDir().mkpath(destination))
                throwRuntimeError(QStringLiteral("Cannot create clone folder %1.").arg(destination));
            cloneRetainedSubproject(path, destination, excluded, hooks);
        } else if (!QFile::copy(path, destination)) {
            throwRuntimeError(QStringLiteral("Cannot clone retained file %1.").arg(path));
        }
    }
}

namespace {

// Where quantileOfSorted reads and how far it goes from the lower value to the upper.
struct QuantilePosition {
    std::size_t lower;
    std::size_t upper;
    double fraction;
};

QuantilePosition quantilePosition(std::size_t n, double q)
{
    const double pos = double(n - 1) * q;
    const std::size_t i = std::min(std::size_t(pos), n - 1);
    return {i, std::min(i + 1, n - 1), pos - double(i)};
}

double interpolate(double lower, double upper, double fraction)
{
    return lower + (upper - lower) * fraction;
}

constexpr std::size_t kBuckets = 1u << 16;

}  // namespace

double quantileOfSorted(const std::vector<double>& sorted, double q)
{
    if (sorted.empty())
        return kNaN;
    const QuantilePosition at = quantilePosition(sorted.size(), q);
    return interpolate(sorted[at.lower], sorted[at.upper], at.fraction);
}

FloatQuantileCounter::FloatQuantileCounter() : high_(kBuckets, 0) {}

void FloatQuantileCounter::add(float value)
{
    if (count_ == 0) {
        min_ = max_ = value;
    } else {
        if (value < min_)
            min_ = value;
        if (!(value < max_))
            max_ = value;
    }
    ++count_;
    ++high_[core::floatOrderKey(value) >> 16];
}

void FloatQuantileCounter::beginRecount(const std::vector<double>& quantiles)
{
    buckets_.clear();
    if (count_ == 0)
        return;
    for (double q : quantiles) {
        const QuantilePosition at = quantilePosition(std::size_t(count_), q);
        for (const std::uint64_t rank : {std::uint64_t(at.lower), std::uint64_t(at.upper)}) {
            std::uint64_t before = 0;
            std::uint32_t bucket = 0;
            while (before + high_[bucket] <= rank)
                before += high_[bucket++];
            if (std::none_of(buckets_.begin(), buckets_.end(), [&](const Bucket& b) { return b.high == bucket; }))
                buckets_.push_back({bucket, std::vector<std::uint64_t>(kBuckets, 0)});
        }
    }
}

void FloatQuantileCounter::recount(float value)
{
    const std::uint32_t key = core::floatOrderKey(value);
    for (Bucket& bucket : buckets_)
        if (bucket.high == key >> 16) {
            ++bucket.low[key & 0xFFFFu];
            return;
        }
}

float FloatQuantileCounter::valueAtRank(std::uint64_t rank) const
{
    constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();
    std::uint64_t before = 0;
    std::uint32_t high = 0;
    while (high < kBuckets && before + high_[high] <= rank)
        before += high_[high++];
    const auto found = std::find_if(buckets_.begin(), buckets_.end(), [&](const Bucket& b) { return b.high == high; });
    if (high == kBuckets || found == buckets_.end())
        return kMissing;
    // The recount must have seen this bucket's values exactly; otherwise the rank is unknown.
    std::uint64_t seen = 0;
    std::uint32_t low = 0;
    std::optional<std::uint32_t> lowAtRank;
    for (; low < kBuckets; ++low) {
        seen += found->low[low];
        if (!lowAtRank && before + seen > rank)
            lowAtRank = low;
    }
    if (seen != high_[high] || !lowAtRank)
        return kMissing;
    return core::floatFromOrderKey((high << 16) | *lowAtRank);
}

double FloatQuantileCounter::quantile(double q) const
{
    if (count_ == 0)
        return kNaN;
    const QuantilePosition at = quantilePosition(std::size_t(count_), q);
    const float lower = valueAtRank(at.lower);
    const float upper = valueAtRank(at.upper);
    if (std::isnan(lower) || std::isnan(upper))
        return kNaN;
    return interpolate(lower, upper, at.fraction);
}

QJsonObject doiMatchStatisticsJson(const DoiMatchStatistics& s)
{
    return QJsonObject{{QStringLiteral("retainedStationCount"), qint64(s.retainedStationCount)},
                       {QStringLiteral("matchedStations"), qint64(s.matchedStations)},
                       {QStringLiteral("processedStations"), qint64(s.processedStations)},
                       {QStringLiteral("unmatchedStations"), qint64(s.unmatchedStations)},
                       {QStringLiteral("incompatibleStations"), qint64(s.incompatibleStations)},
                       {QStringLiteral("invalidStations"), qint64(s.invalidStations)},
                       {QStringLiteral("minLayers"), qint64(s.minLayers)},
                       {QStringLiteral("maxLayers"), qint64(s.maxLayers)},
                       {QStringLiteral("stationKey"), QStringLiteral("line, easting/northing rounded to 0.001 m")},
                       {QStringLiteral("geometryCompatible"), s.incompatibleStations == 0}};
}

QString doiMatchSummaryText(const DoiMatchStatistics& s)
{
    return QStringLiteral("Retained stations: %1\nMatched stations: %2\nUnmatched station count (including extra input "
                          "stations): %3\nLayer count: %4-%5\nMatched layer geometry: %6 (%7 incompatible stations)\n"
                          "Invalid stations: %8")
        .arg(s.retainedStationCount)
        .arg(s.matchedStations)
        .arg(s.unmatchedStations)
        .arg(s.minLayers)
        .arg(s.maxLayers)
        .arg(s.incompatibleStations == 0 ? QStringLiteral("compatible") : QStringLiteral("incompatible"))
        .arg(s.incompatibleStations)
        .arg(s.invalidStations);
}

QString doiRunSummaryText(const DoiRunResult& result, const std::vector<DoiInput>& inputs, std::uint64_t retainedIndex)
{
    QStringList parts;
    parts << QStringLiteral("Output subproject: %1").arg(result.outputSubproject);
    parts << QStringLiteral("Retained model: %1").arg(retainedIndex < inputs.size() ? inputs[retainedIndex].folder : QString());
    for (const DoiInput& input : inputs)
        parts << QStringLiteral("%1: %2 S/m [%3]")
                     .arg(input.folder, QString::number(input.referenceConductivitySm, 'g', 12), input.conductivityField);
    parts << doiMatchSummaryText(result.statistics);
    parts << QStringLiteral("Processed stations: %1\nFinite CDI values: %2\nCDI min / median / P90 / max: %3 / %4 / %5 / "
                            "%6\nCDI values > 1: %7")
                 .arg(result.statistics.processedStations)
                 .arg(result.finiteCdiValues)
                 .arg(QString::number(result.cdiMin, 'g', 8), QString::number(result.cdiMedian, 'g', 8),
                      QString::number(result.cdiP90, 'g', 8), QString::number(result.cdiMax, 'g', 8))
                 .arg(result.cdiAboveOne);
    return parts.join(QLatin1Char('\n'));
}

DoiRunResult runDoiCalculation(const std::vector<DoiInput>& inputs, std::uint64_t retainedIndex, DoiOptions options,
                               const QString& outputPath, const DoiTaskHooks& hooks)
{
    validateDoiRequest(referenceConductivities(inputs), options);
    std::vector<ca::ArchiveReader> readers = openDoiInputs(inputs, retainedIndex);

    const QString output = QDir::cleanPath(QFileInfo(outputPath).absoluteFilePath());
    const QFileInfo outputInfo(outputPath);
    if (outputInfo.exists() || outputInfo.isSymLink())
        throwRuntimeError(QStringLiteral("Output subproject already exists: %1").arg(output));
    for (const ca::ArchiveReader& reader : readers)
        if (core::samePath(output, core::fromFsPath(reader.folder())))
            throwRuntimeError(QStringLiteral("Output cannot replace a source subproject folder."));
    const QString parent = QFileInfo(output).absolutePath();
    if (!QFileInfo(parent).isDir())
        throwRuntimeError(QStringLiteral("Output parent folder does not exist."));

    // Everything is built in a private folder beside the output and published by one rename;
    // any failure or cancel removes it with what it holds.
    platform::StagingFolder staging(parent, QStringLiteral(".doi-"));
    if (!staging.isValid())
        throwRuntimeError(QStringLiteral("Cannot create staged CDI output."));
    const QString clone = QDir(staging.path()).filePath(QStringLiteral("model"));
    if (!platform::makeStagingSubfolder(staging.path(), QStringLiteral("model")))
        throwRuntimeError(QStringLiteral("Cannot create retained model clone."));

    if (hooks.progress)
        hooks.progress(0, 0, QStringLiteral("Cloning retained subproject"));
    cloneRetainedSubproject(inputs[retainedIndex].folder, clone, staging.path(), hooks);
    if (QFileInfo::exists(QDir(clone).filePath(QString::fromLatin1(kDoiProvenanceFileName))))
        throwRuntimeError(QStringLiteral("Retained model already contains DOI provenance; it cannot be overwritten."));

    const std::filesystem::path cloneRoot = core::toFsPath(clone);
    std::error_code ec;
    ca::Manifest manifest = ca::loadManifest(cloneRoot / ca::kManifestFileName, ec);
    if (ec)
        throwRuntimeError(QStringLiteral("Cannot read cloned retained manifest: %1").arg(ecText(ec)));
    readers[retainedIndex] = ca::ArchiveReader(cloneRoot, manifest);

    DoiRunResult result;
    result.outputSubproject = output;
    // The finite DOI_CDI values as written (floats), counted rather than kept.
    FloatQuantileCounter values;
    ca::Manifest written;
    {
        // The writer (and its lock on the clone) ends before the clone is published.
        ca::ArchiveWriter writer(cloneRoot);
        writer.setManifest(std::move(manifest));
        writer.saveManifestAfterEachLine = false;
        try {
            result.statistics = compareDoiLines(inputs, readers, retainedIndex, options, hooks, &writer, &values);
        } catch (...) {
            writer.discardUnsavedEntries();
            throw;
        }
        writer.discardUnsavedEntries();
        if (result.statistics.processedStations == 0)
            throwRuntimeError(QStringLiteral("No stations with compatible layers match across every selected subproject."));
        if (options.matchedStationSection) {
            ca::Manifest kept = writer.manifest();
            std::vector<ca::ManifestLine> lines;
            for (ca::ManifestLine& line : kept.lines) {
                if (line.stationCount != 0) {
                    lines.push_back(std::move(line));
                    continue;
                }
                if (!QFile::remove(QDir(clone).filePath(fromUtf8(line.blobFilename))))
                    throwRuntimeError(QStringLiteral("Cannot remove empty output line %1.").arg(fromUtf8(line.lineId)));
            }
            kept.lines = std::move(lines);
            writer.setManifest(std::move(kept));
        }
        if (!writer.saveManifest(ec))
            throwRuntimeError(QStringLiteral("Cannot save CDI manifest: %1").arg(ecText(ec)));
        written = writer.manifest();
    }
    throwIfDoiCancelled(hooks);

    result.finiteCdiValues = values.count();
    if (values.count() > 0) {
        // Median and P90 exactly without keeping every value: a second pass over the written
        // DOI index, one line at a time.
        values.beginRecount({0.5, 0.9});
        const std::string indexName = DoiFieldNames(options).index.toStdString();
        const ca::ArchiveReader reader(cloneRoot, std::move(written));
        for (const ca::ManifestLine& line : reader.manifest().lines) {
            throwIfDoiCancelled(hooks);
            const ca::LinePayload payload = readDoiLinePayload(reader, line.lineId);
            for (const ca::StationPayload& station : payload.stations)
                if (const ca::AuxChannelPayload* index = findAuxChannelUtf8(station, indexName))
                    for (float value : index->values)
                        if (std::isfinite(value)) {
                            values.recount(value);
                            result.cdiAboveOne += value > 1.0f;
                        }
        }
        result.cdiMin = values.min();
        result.cdiMax = values.max();
        result.cdiMedian = values.quantile(0.5);
        result.cdiP90 = values.quantile(0.9);
    } else {
        result.cdiMin = result.cdiMedian = result.cdiP90 = result.cdiMax = kNaN;
    }

    QJsonArray inputArray;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        inputArray.append(QJsonObject{{QStringLiteral("subproject"), core::resolvedAbsolutePath(inputs[i].folder)},
                                      {QStringLiteral("conductivityField"), inputs[i].conductivityField},
                                      {QStringLiteral("referenceConductivitySm"), inputs[i].referenceConductivitySm},
                                      {QStringLiteral("label"), inputs[i].label}});
    QJsonObject provenance{
        {QStringLiteral("constantResponseR2"), 1},
        {QStringLiteral("inputs"), inputArray},
        {QStringLiteral("matchedStationSection"), options.matchedStationSection},
        {QStringLiteral("rangeDiagnostic"), options.rangeDiagnostic},
        {QStringLiteral("regressionDiagnostics"), options.regressionDiagnostics},
        {QStringLiteral("strictValidation"), options.strictValidation},
        {QStringLiteral("method"), QString::fromLatin1(kMethod)},
        {QStringLiteral("pairCountDefinition"), QStringLiteral("minimum valid pair count across layers")},
        {QStringLiteral("processedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {QStringLiteral("retainedSubproject"), core::resolvedAbsolutePath(inputs[retainedIndex].folder)},
        {QStringLiteral("sectionField"), options.matchedStationSection ? QStringLiteral("DOI_CDI") : QString()},
        {QStringLiteral("softwareVersion"), QCoreApplication::applicationVersion()},
        {QStringLiteral("summary"), doiRunSummaryText(result, inputs, retainedIndex)},
        {QStringLiteral("validation"), doiMatchStatisticsJson(result.statistics)}};
    platform::SafeFile file(QDir(clone).filePath(QString::fromLatin1(kDoiProvenanceFileName)));
    const QByteArray bytes = QJsonDocument(provenance).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throwRuntimeError(QStringLiteral("Cannot save DOI provenance: %1").arg(file.errorString()));
    throwIfDoiCancelled(hooks);

    if (!QDir().rename(clone, output))
        throwRuntimeError(QStringLiteral("Cannot publish output subproject %1.").arg(output));
    return result;
}

}  // namespace exporting
