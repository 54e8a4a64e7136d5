#pragma once

// Depth-of-investigation index: compares the conductivity models of two or more inversion
// subprojects at common stations and publishes a copy of the retained model with per-layer
// DOI fields and a provenance file as a new subproject. Failures are exceptions whose what()
// is the UTF-8 message shown to the user.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace core::archive {
class ArchiveReader;
class ArchiveWriter;
struct AuxChannelPayload;
struct LinePayload;
struct StationPayload;
}  // namespace core::archive

namespace exporting {

[[noreturn]] void throwRuntimeError(const QString& message);

struct DoiInput {
    QString folder;
    QString conductivityField;  // "core:conductivity" or the exact name of an auxiliary channel
    double referenceConductivitySm = 0.0;
    QString label;
};

inline constexpr char kDoiCoreConductivity[] = "core:conductivity";
inline constexpr char kDoiProvenanceFileName[] = "doi-calculation.json";

struct DoiOptions {
    bool rangeDiagnostic = false;
    bool regressionDiagnostics = false;
    bool strictValidation = true;
    bool matchedStationSection = true;
};

struct DoiTaskHooks {
    std::function<bool()> cancelRequested;
    std::function<void(int current, int total, const QString& text)> progress;
};

struct DoiReferencePair {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    double logDifference = 0.0;
};

struct DoiReferenceModel {
    DoiOptions options;
    std::vector<double> logReferences;
    std::vector<DoiReferencePair> pairs;
    double logRange = 0.0;
    double logMean = 0.0;
    double logSumSquares = 0.0;
};

struct DoiMatchStatistics {
    std::int64_t retainedStationCount = 0;
    std::int64_t matchedStations = 0;
    std::int64_t processedStations = 0;
    std::int64_t unmatchedStations = 0;
    std::int64_t incompatibleStations = 0;
    std::int64_t invalidStations = 0;
    std::int64_t minLayers = 0;
    std::int64_t maxLayers = 0;
};

struct DoiLayerIndices {
    std::vector<double> index;
    std::vector<double> range;
    std::vector<double> slope;
    std::vector<double> r2;
    bool valid = true;
    std::int64_t pairCount = 0;
};

struct DoiRunResult {
    QString outputSubproject;
    DoiMatchStatistics statistics;
    double cdiMin = 0.0;
    double cdiMedian = 0.0;
    double cdiP90 = 0.0;
    double cdiMax = 0.0;
    std::int64_t cdiAboveOne = 0;
    std::int64_t finiteCdiValues = 0;
};

// quantileOfSorted's result over a stream of floats too large to keep, in fixed memory (about
// 0.5 MB, plus 0.5 MB per distinct bucket the wanted ranks fall in). add() sees every value once;
// after beginRecount(quantiles), recount() sees the same values again, in any order; quantile()
// then gives each of those quantiles exactly. Each value's order-preserving 32-bit key is counted
// by its top 16 bits in the first pass and, within the buckets holding wanted ranks, by its low
// 16 bits in the second. No NaN.
class FloatQuantileCounter {
public:
    FloatQuantileCounter();
    void add(float value);
    std::int64_t count() const { return count_; }
    float min() const { return min_; }  // the first smallest and the last largest value added
    float max() const { return max_; }
    void beginRecount(const std::vector<double>& quantiles);
    void recount(float value);
    double quantile(double q) const;  // NaN without values, or when the recount saw other values

private:
    struct Bucket {
        std::uint32_t high = 0;
        std::vector<std::uint64_t> low;
    };
    float valueAtRank(std::uint64_t rank) const;
    std::vector<std::uint64_t> high_;
    std::vector<Bucket> buckets_;
    std::int64_t count_ = 0;
    float min_ = 0.0f;
    float max_ = 0.0f;
};

// Inputs and checks.
void throwIfDoiCancelled(const DoiTaskHooks& hooks);
std::vector<double> referenceConductivities(const std::vector<DoiInput>& inputs);
DoiReferenceModel validateDoiRequest(const std::vector<double>& references, DoiOptions options);
std::vector<core::archive::ArchiveReader> openDoiInputs(const std::vector<DoiInput>& inputs,
                                                        std::uint64_t retainedIndex);
core::archive::LinePayload readDoiLinePayload(const core::archive::ArchiveReader& reader, const std::string& lineId);
const core::archive::AuxChannelPayload* findAuxChannel(const core::archive::StationPayload& station,
                                                       const QString& name);
const std::vector<float>* stationLayerArray(const core::archive::StationPayload& station,
                                            const QString& conductivityField);
bool isLayerGeometryChannel(const std::string& name);
QStringList loadDoiConductivityInputs(const QString& folder, const DoiTaskHooks& hooks);

// Station matching and layer indices.
QString doiStationKey(const std::string& lineId, const core::archive::StationPayload& station);
bool stationHasValidLayerGeometry(const core::archive::StationPayload& station, std::size_t n);
bool stationsHaveCompatibleLayers(const core::archive::StationPayload& a, const core::archive::StationPayload& b,
                                  const QString& fieldA, const QString& fieldB);
DoiLayerIndices computeDoiLayerIndices(const DoiReferenceModel& reference,
                                       const std::vector<std::vector<double>>& arrays);
DoiMatchStatistics compareDoiLines(const std::vector<DoiInput>& inputs,
                                   const std::vector<core::archive::ArchiveReader>& readers,
                                   std::uint64_t retainedIndex, DoiOptions options, const DoiTaskHooks& hooks,
                                   core::archive::ArchiveWriter* writer, FloatQuantileCounter* cdiValues);
void addDoiField(core::archive::StationPayload& station, const QString& name, const std::vector<double>& values,
                 const std::vector<float>& abscissa, bool singleValue, bool sectionProduct);
void pruneComparisonPayload(core::archive::LinePayload& payload, const QString& conductivityField);
void recomputeLineStatistics(core::archive::LinePayload& payload);

// Run, output subproject and provenance.
DoiRunResult runDoiCalculation(const std::vector<DoiInput>& inputs, std::uint64_t retainedIndex, DoiOptions options,
                               const QString& outputPath, const DoiTaskHooks& hooks);
DoiMatchStatistics validateDoiCalculation(const std::vector<DoiInput>& inputs, std::uint64_t retainedIndex,
                                          DoiOptions options, const DoiTaskHooks& hooks);
void cloneRetainedSubproject(const QString& source, const QString& target, const QString& excluded,
                             const DoiTaskHooks& hooks);
double quantileOfSorted(const std::vector<double>& sorted, double q);
QJsonObject doiMatchStatisticsJson(const DoiMatchStatistics& statistics);
QString doiMatchSummaryText(const DoiMatchStatistics& statistics);
QString doiRunSummaryText(const DoiRunResult& result, const std::vector<DoiInput>& inputs,
                          std::uint64_t retainedIndex);

}  // namespace exporting
