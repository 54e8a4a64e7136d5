/*
 * Builds small archive subprojects in temporary folders and runs the DOI calculation on them, from
 * checking the request and inputs, through the per-layer indices and quantiles, to the published
 * output folder. The end-to-end tests write their inputs, validate or run with one of them as the
 * retained model, and read the results back from the returned figures, the archive and the
 * provenance file. Refusals are checked by their message, in places also by a folder listing
 * before and after. Stations are matched by line and coordinates, so the builders give both sides
 * equal positions unless a test is about mismatches.
 */
#include "export/DoiCalculation.h"

#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "core/SectionProducts.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveReader.h"
#include "core/ArchiveRecords.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/Manifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

// GoogleTest finds PrintTo through the argument's namespace, so the overload has to stand in the
// one QString lives in, which these macros open when Qt was built with a namespace. Failure
// messages then show the text itself.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }
QT_END_NAMESPACE

namespace {

using namespace exporting;
namespace ca = core::archive;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

struct StationSpec {
    double easting;
    double northing;
    std::vector<float> conductivity;
};

struct LineSpec {
    std::string id;
    std::vector<StationSpec> stations;
};

// Elevation is fixed at 100 and depthBreaks go down by 10 from 90, one per layer, so three layers
// give 90, 80, 70. Stations with equally many layers therefore have the same geometry unless an
// edit changes it.
ca::StationPayload station(const StationSpec& spec)
{
    ca::StationPayload s;
    s.easting = spec.easting;
    s.northing = spec.northing;
    s.elevation = 100.0;
    ca::CdiLayerPayload layers;
    layers.conductivity = spec.conductivity;
    for (std::size_t i = 0; i < spec.conductivity.size(); ++i)
        layers.depthBreaks.push_back(float(90.0 - 10.0 * double(i)));
    s.cdiLayers.push_back(layers);
    return s;
}

// A saved archive subproject; `edit` may change each payload before it is written.
QString writeSubproject(const QString& folder, const std::vector<LineSpec>& lines, const std::string& crs = "EPSG:28355",
                        const std::function<void(ca::LinePayload&)>& edit = {})
{
    QDir().mkpath(folder);
    ca::ArchiveWriter writer(core::toFsPath(folder));
    ca::Manifest manifest;
    manifest.coordinateReference = crs;
    writer.setManifest(manifest);
    // With saving after each line off, the manifest is written once by the saveManifest call after
    // the loop, which has to stay for the folder to have its index.
    writer.saveManifestAfterEachLine = false;
    for (const LineSpec& line : lines) {
        ca::LinePayload payload;
        payload.lineId = line.id;
        for (const StationSpec& spec : line.stations)
            payload.stations.push_back(station(spec));
        // Runs on the finished payload, so an edit can add channels or alter the stations and
        // still get its change stored.
        if (edit)
            edit(payload);
        std::error_code ec;
        EXPECT_TRUE(writer.writeLine(payload, ec)) << ec.message();
    }
    std::error_code ec;
    EXPECT_TRUE(writer.saveManifest(ec)) << ec.message();
    return folder;
}

// Positions are the same at each call, so two subprojects made from it match station by station,
// and just the conductivity differs.
std::vector<StationSpec> threeStations(float value)
{
    return {{1000.0, 2000.0, {value, value, value}},
            {1010.0, 2000.0, {value, value, value}},
            {1020.0, 2000.0, {value, value, value}}};
}

// The references 0.01 and 0.1 lie one decade apart, so an index equals the plain log10 difference
// of the two conductivities: 0.02 against 0.2 gives 1.
std::vector<DoiInput> pairInputs(const QString& a, const QString& b)
{
    return {{a, QStringLiteral("core:conductivity"), 0.01, QStringLiteral("A")},
            {b, QStringLiteral("core:conductivity"), 0.1, QStringLiteral("B")}};
}

// Gives an empty string when nothing is thrown, so comparing the result with a message also fails
// if the call unexpectedly succeeds.
QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// A snapshot of path, size and modification time to the millisecond for the entries below a
// folder, sorted because the iterator promises no order. Hidden entries are included so that a
// leftover .doi- staging folder shows up.
QStringList listing(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries << it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size()) +
                       it.fileInfo().lastModified().toString(Qt::ISODateWithMs);
    }
    entries.sort();
    return entries;
}

// The two folders hold the same line and stations with conductivities 0.02 and 0.2, which makes
// the index 1 in all layers. A test gets its own temporary folder, removed with the fixture.
struct PairFixture : ::testing::Test {
    QTemporaryDir dir;
    QString a, b;
    void SetUp() override
    {
        a = writeSubproject(dir.filePath("A"), {{"L1", threeStations(0.02f)}});
        b = writeSubproject(dir.filePath("B"), {{"L1", threeStations(0.2f)}});
    }
};

TEST(DoiRequest, ReferenceChecksAndPairs)
{
    const QString notPositive = QStringLiteral("Reference conductivities must be finite and positive (S/m).");
    const QString notDistinct = QStringLiteral("At least two numerically distinct reference conductivities are required.");
    // An empty error means that the request must be accepted, and pairs then lists the expected
    // index pairs.
    struct Case {
        std::vector<double> references;
        QString error;
        std::vector<std::pair<int, int>> pairs;
    };
    // Pairs with equal references are left out, as their log difference would be a zero divisor:
    // 0.01, 0.01, 0.1 keeps (0, 2) and (1, 2) but not (0, 1). When no pair is left the request is
    // refused.
    const Case cases[] = {
        {{0.1}, QStringLiteral("Select at least two inversion subprojects."), {}},
        {{1.0, 1.0}, notDistinct, {}},
        {{0.01, 0.01, 0.1}, {}, {{0, 2}, {1, 2}}},
        {{0.01, 0.1, 1.0}, {}, {{0, 1}, {0, 2}, {1, 2}}},
        {{0.0, 0.1}, notPositive, {}},
        {{-0.1, 0.1}, notPositive, {}},
        {{kNoValue, 0.1}, notPositive, {}},
        {{std::numeric_limits<double>::infinity(), 0.1}, notPositive, {}},
    };
    for (const Case& c : cases) {
        try {
            const DoiReferenceModel model = validateDoiRequest(c.references, {});
            EXPECT_TRUE(c.error.isEmpty()) << c.error.toStdString();
            ASSERT_EQ(model.pairs.size(), c.pairs.size());
            for (std::size_t i = 0; i < c.pairs.size(); ++i) {
                EXPECT_EQ(model.pairs[i].first, std::uint64_t(c.pairs[i].first));
                EXPECT_EQ(model.pairs[i].second, std::uint64_t(c.pairs[i].second));
                EXPECT_GT(model.pairs[i].logDifference, 0.0);
            }
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), c.error);
        }
    }
    const DoiReferenceModel model = validateDoiRequest({0.01, 0.01, 0.1}, {});
    // log10(0.1) - log10(0.01) is 1, for the pair and for the whole range of references.
    EXPECT_NEAR(model.pairs[0].logDifference, 1.0, 1e-12);
    EXPECT_NEAR(model.logRange, 1.0, 1e-12);
}

TEST(DoiInputs, ArchiveChecksRefuseWithTheirMessages)
{
    QTemporaryDir dir;
    const QString a = writeSubproject(dir.filePath("A"), {{"L1", threeStations(0.02f)}});
    const QString otherCrs = writeSubproject(dir.filePath("C"), {{"L1", threeStations(0.2f)}}, "");
    const QString badBlob = writeSubproject(dir.filePath("D"), {{"L1", threeStations(0.2f)}});
    {
        // A manifest written by another program whose blob name holds a folder part.
        QFile file(QDir(badBlob).filePath("project.archive"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonArray lines = json.value("lines").toArray();
        // toObject returns a copy, so the changed line goes back into the array and the array into
        // the document before writing.
        QJsonObject line = lines[0].toObject();
        // Finds the entry by the word blob in its key. keys() is a separate list, which allows
        // replacing values while going through it.
        for (const QString& key : line.keys())
            if (key.contains("blob", Qt::CaseInsensitive) && line.value(key).isString())
                line.insert(key, QStringLiteral("sub/L1.qirline"));
        lines[0] = line;
        json.insert("lines", lines);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(json).toJson());
    }
    QDir().mkpath(dir.filePath("empty"));
    const QString canonicalA = core::resolvedAbsolutePath(a);
    const QString core = QStringLiteral("core:conductivity");
    struct Case {
        std::vector<DoiInput> inputs;
        std::uint64_t retained;
        QString error;
    };
    // The rows also fix the order of the checks. Both the empty array name and the retained index
    // 2 of two inputs are reported although the coordinate systems differ as well, so those checks
    // come before that comparison. The first row shows that paths are resolved before duplicates
    // are sought, since adding /./ still leads to the same folder.
    const Case cases[] = {
        {{{a, core, 0.01, {}}, {a + "/./", core, 0.1, {}}}, 0,
         QStringLiteral("Select each subproject only once: %1").arg(canonicalA)},
        {{{a, core, 0.01, {}}, {otherCrs, core, 0.1, {}}}, 0,
         QStringLiteral("Coordinate reference systems differ across the selected subprojects.")},
        {{{a, core, 0.01, {}}, {otherCrs, {}, 0.1, {}}}, 0, QStringLiteral("Select a conductivity array.")},
        {{{a, core, 0.01, {}}, {otherCrs, core, 0.1, {}}}, 2, QStringLiteral("Select one retained model.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { openDoiInputs(c.inputs, c.retained); }).toStdString(), c.error.toStdString());
    // A missing index, and one whose blob name holds a folder part, are both refused on reading.
    for (const QString& folder : {dir.filePath("empty"), badBlob})
        EXPECT_TRUE(errorOf([&] { openDoiInputs({{folder, core, 0.01, {}}}, 0); })
                        .startsWith(QStringLiteral("Cannot read %1/project.archive: ").arg(core::resolvedAbsolutePath(folder))))
            << folder.toStdString();
}

TEST(DoiInputs, LayerGeometryNamesAndOfferedArrays)
{
    // Capitals, an underscore or a space and the plural do not hide a geometry name, but
    // LayerBottomRL is not taken as one.
    for (const auto& [name, geometry] : {std::pair{"Layer_Bottom", true}, std::pair{"layer bottoms", true},
                                         std::pair{"THICKNESS", true}, std::pair{"depth_breaks", true},
                                         std::pair{"LayerBottomRL", false}, std::pair{"Resistivity", false}})
        EXPECT_EQ(isLayerGeometryChannel(name), geometry) << name;

    QTemporaryDir dir;
    // The stations have three layers, so the two channels with three values can serve as
    // conductivity and short, with two, cannot.
    auto withChannels = [](ca::LinePayload& payload) {
        for (ca::StationPayload& s : payload.stations) {
            s.auxChannels.push_back({"sigma_b", {1, 2, 3}, {}, "{}", 2, {}});
            s.auxChannels.push_back({"Alpha", {1, 2, 3}, {}, "{}", 2, {}});
            s.auxChannels.push_back({"short", {1, 2}, {}, "{}", 2, {}});
        }
    };
    const QString offering = writeSubproject(dir.filePath("A"), {{"L1", threeStations(0.02f)}}, "", withChannels);
    // The layer sets' own conductivity comes first, then the channels by name, although sigma_b
    // was added before Alpha.
    EXPECT_EQ(loadDoiConductivityInputs(offering, {}),
              (QStringList{"core:conductivity", "Alpha", "sigma_b"}));
    // Without layer sets nothing is offered, not even the channels.
    const QString none = writeSubproject(dir.filePath("B"), {{"L1", threeStations(0.02f)}}, "", [&](ca::LinePayload& payload) {
        withChannels(payload);
        for (ca::StationPayload& s : payload.stations)
            s.cdiLayers.clear();
    });
    EXPECT_TRUE(loadDoiConductivityInputs(none, {}).isEmpty());
    // A cancel that is already requested ends in an exception and not in an empty list, which
    // would mean that nothing is offered.
    DoiTaskHooks cancelled;
    cancelled.cancelRequested = [] { return true; };
    EXPECT_EQ(errorOf([&] { loadDoiConductivityInputs(offering, cancelled); }), QStringLiteral("CDI calculation cancelled."));
}

TEST(DoiIndices, LayerIndexCases)
{
    DoiOptions options;
    options.rangeDiagnostic = true;
    options.regressionDiagnostics = true;
    struct Case {
        std::vector<double> references;
        std::vector<std::vector<double>> arrays;  // per input, one per layer
        std::vector<double> index;
        bool valid;
    };
    // With references 0.01, 0.1, 1 and conductivities 0.01, 0.1, 0.1 the pairs give 1/1, 1/2 and
    // 0/1, whose median is 0.5. With 0.01, 0.01, 0.1 the equal pair is left out, the remaining two
    // give 1 and 0, and their mean is again 0.5.
    const Case cases[] = {
        {{0.01, 0.1}, {{0.02, 0.05}, {0.2, 0.05}}, {1.0, 0.0}, true},
        // Three distinct references: the middle of the three normalised differences.
        {{0.01, 0.1, 1.0}, {{0.01}, {0.1}, {0.1}}, {0.5}, true},
        // Two equal references among three: two pairs, the mean of the two.
        {{0.01, 0.01, 0.1}, {{0.01}, {0.1}, {0.1}}, {0.5}, true},
        // A zero conductivity at layer 3: that layer NaN, the others computed.
        {{0.01, 0.1}, {{0.02, 0.02, 0.0, 0.02}, {0.2, 0.2, 0.2, 0.2}}, {1.0, 1.0, kNoValue, 1.0}, false},
    };
    for (const Case& c : cases) {
        const DoiLayerIndices result = computeDoiLayerIndices(validateDoiRequest(c.references, options), c.arrays);
        ASSERT_EQ(result.index.size(), c.index.size());
        for (std::size_t k = 0; k < c.index.size(); ++k) {
            // A layer that cannot be computed is NaN in the diagnostics as well as in the index,
            // while its neighbours keep their numbers.
            if (std::isnan(c.index[k]))
                EXPECT_TRUE(std::isnan(result.index[k]) && std::isnan(result.range[k]) && std::isnan(result.slope[k]));
            else
                EXPECT_NEAR(result.index[k], c.index[k], 1e-9) << k;
        }
        // One bad layer makes the whole station invalid, and its pair count is then 0 rather than
        // the number of pairs.
        EXPECT_EQ(result.valid, c.valid);
        EXPECT_EQ(result.pairCount, c.valid ? std::int64_t(validateDoiRequest(c.references, options).pairs.size()) : 0);
    }
    // Equal responses: slope 0 and r2 1; a full response: slope 1, r2 1, range 1.
    const DoiLayerIndices flat = computeDoiLayerIndices(validateDoiRequest({0.01, 0.1}, options), {{0.05, 0.02}, {0.05, 0.2}});
    // Layer 0 has 0.05 in both inputs. With no variation in the response, r2 is expected to be 1
    // instead of the NaN that 0/0 would give.
    EXPECT_EQ(flat.slope[0], 0.0);
    EXPECT_EQ(flat.r2[0], 1.0);
    // Layer 1 rises from 0.02 to 0.2 while the reference rises from 0.01 to 0.1: one decade for
    // one decade.
    EXPECT_NEAR(flat.slope[1], 1.0, 1e-9);
    EXPECT_NEAR(flat.r2[1], 1.0, 1e-9);
    EXPECT_NEAR(flat.range[1], 1.0, 1e-9);
    EXPECT_EQ(errorOf([&] { computeDoiLayerIndices(validateDoiRequest({0.01, 0.1}, options), {{0.1}, {0.1, 0.2}}); }),
              QStringLiteral("Conductivity-array lengths differ."));
}

TEST(DoiIndices, StationKeys)
{
    // Coordinates are rounded to thousandths: 1000.0004 becomes 1000000 and 2000.0006 becomes
    // 2000001.
    ca::StationPayload s = station({1000.0004, 2000.0006, {0.1f}});
    EXPECT_EQ(doiStationKey("L100", s), QStringLiteral("4:L100:1000000:2000001"));
    // The leading number is the length of the line id, which shows where the id ends even when it
    // contains a colon.
    EXPECT_EQ(doiStationKey("a:b", s), QStringLiteral("3:a:b:1000000:2000001"));
    s.easting = kNoValue;
    EXPECT_TRUE(doiStationKey("L100", s).isEmpty());
    EXPECT_TRUE(doiStationKey("", station({1.0, 2.0, {0.1f}})).isEmpty());
}

TEST(DoiQuantile, InterpolatesBetweenSortedValues)
{
    // The position is q * (n - 1): 0.9 of four values gives 2.7, so 3 + 0.7 * (4 - 3) = 3.7. The
    // values must already be in ascending order.
    EXPECT_DOUBLE_EQ(quantileOfSorted({1, 2, 3, 4}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(quantileOfSorted({1, 2, 3, 4}, 0.9), 3.7);
    const std::vector<double> values{0.5, 1.0, 2.0};
    EXPECT_DOUBLE_EQ(quantileOfSorted(values, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(quantileOfSorted(values, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(quantileOfSorted(values, 0.9), 1.8);
    EXPECT_DOUBLE_EQ(quantileOfSorted(values, 1.0), 2.0);
}

TEST(DoiQuantile, CountedQuantilesAreTheSortedOnesBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    // k * 37 mod 101 takes 101 different values, so the 1001 numbers from -0.3 to 0.7 repeat about
    // ten times each.
    std::vector<float> spread;
    for (int k = 0; k < 1001; ++k)
        spread.push_back(float(std::fmod(k * 37.0, 101.0) * 0.01 - 0.3));
    // 1.0f is 0x3f800000 and the float just below it 0x3f7fffff: the median's two ranks lie in
    // neighbouring buckets. -0/+0 and the smallest subnormals straddle an edge too.
    std::vector<float> edge;
    // Of the 100 values the lower 50 are the float below 1 and the upper 50 are 1. The median lies
    // at position 49.5, halfway between the last of the first group and the first of the second.
    for (int k = 0; k < 50; ++k) {
        edge.push_back(1.0f);
        edge.push_back(std::nextafter(1.0f, 0.0f));
    }
    struct Case {
        const char* name;
        std::vector<float> values;
    };
    const Case cases[] = {
        {"one value", {2.0f}},
        {"two values", {3.0f, 1.0f}},
        {"ties", {1.0f, 1.0f, 0.5f, 2.0f}},
        {"all equal", std::vector<float>(37, 0.75125021f)},
        {"negatives", {-3.5f, -0.25f, -1e-30f, -7.0f, -0.25f, -100.0f}},
        {"signed zeros", {0.0f, -0.0f, -0.0f, 0.0f, -0.0f}},
        {"zeros and neighbours", {-tiny, -0.0f, 0.0f, tiny, -0.0f, tiny, 0.0f}},
        {"bucket edge", edge},
        {"infinities", {inf, -inf, 1.0f, inf, 2.0f, -inf, 0.5f, inf}},
        {"one bucket each", {1e-38f, 1e-20f, 1.0f, 1e20f, 3e38f, -2.0f, 1.5f, 1.25f, 1.125f}},
        {"spread", spread},
    };
    for (const Case& c : cases) {
        std::vector<double> sorted(c.values.begin(), c.values.end());
        std::sort(sorted.begin(), sorted.end());
        const std::vector<double> wanted{0.0, 0.1, 0.5, 0.9, 1.0};
        // The counter works in two passes over the same values: add for all of them, beginRecount
        // with the quantiles wanted, then recount for all of them. The quantiles are read after
        // that.
        FloatQuantileCounter counter;
        for (float v : c.values)
            counter.add(v);
        counter.beginRecount(wanted);
        // The second pass runs backwards, so the result may not depend on the order of the values.
        for (auto v = c.values.rbegin(); v != c.values.rend(); ++v)
            counter.recount(*v);
        EXPECT_EQ(counter.count(), std::int64_t(c.values.size())) << c.name;
        EXPECT_EQ(double(counter.min()), sorted.front()) << c.name;
        EXPECT_EQ(double(counter.max()), sorted.back()) << c.name;
        for (double q : wanted) {
            // NaN has many bit patterns and is checked as NaN alone; interpolating between
            // opposite infinities can produce it. Other results are compared as bits, which tells
            // -0.0 from 0.0 where an ordinary comparison would not.
            const double expected = quantileOfSorted(sorted, q);
            const double counted = counter.quantile(q);
            if (std::isnan(expected))
                EXPECT_TRUE(std::isnan(counted)) << c.name << " " << q;
            else
                EXPECT_EQ(std::bit_cast<std::uint64_t>(counted), std::bit_cast<std::uint64_t>(expected))
                    << c.name << " " << q << ": " << counted << " against " << expected;
        }
    }

    FloatQuantileCounter none;
    none.beginRecount({0.5});
    EXPECT_TRUE(std::isnan(none.quantile(0.5)));
    // A recount that misses a value leaves the quantile unknown rather than wrong.
    FloatQuantileCounter partial;
    for (float v : {1.0f, 2.0f, 3.0f})
        partial.add(v);
    // The median of 1, 2, 3 is the 2 that the second pass leaves out; it sees two values where the
    // first saw three, and the answer is NaN.
    partial.beginRecount({0.5});
    partial.recount(1.0f);
    partial.recount(3.0f);
    EXPECT_TRUE(std::isnan(partial.quantile(0.5)));
}

TEST_F(PairFixture, RunPublishesTheRetainedCloneWithDoiFieldsAndProvenance)
{
    const QString output = dir.filePath("DOI_CDI");
    // Index 0 makes A the retained model; the output is a clone of its folder with the DOI
    // channels added.
    const DoiRunResult result = runDoiCalculation(pairInputs(a, b), 0, {}, output, {});
    EXPECT_EQ(result.outputSubproject, output);
    EXPECT_EQ(result.statistics.processedStations, 3);
    // log10(0.2 / 0.02) divided by log10(0.1 / 0.01) is 1 in all nine layers, three stations of
    // three.
    EXPECT_DOUBLE_EQ(result.cdiMedian, 1.0);
    EXPECT_EQ(result.finiteCdiValues, 9);
    EXPECT_FALSE(QFileInfo::exists(QDir(output).filePath("project.archive.lock")));
    // The work is done in a hidden .doi- folder beside the output, and neither it nor the lock may
    // remain.
    EXPECT_TRUE(QDir(dir.path()).entryList({".doi-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());

    QFile file(QDir(output).filePath("doi-calculation.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject provenance = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(provenance.value("validation").toObject().value("processedStations").toInt(), 3);
    const QJsonArray inputs = provenance.value("inputs").toArray();
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_EQ(inputs[0].toObject().value("subproject").toString(), core::resolvedAbsolutePath(a));
    EXPECT_EQ(inputs[1].toObject().value("subproject").toString(), core::resolvedAbsolutePath(b));
    EXPECT_EQ(provenance.value("sectionField").toString(), QStringLiteral("DOI_CDI"));
    EXPECT_TRUE(provenance.value("processedAt").toString().endsWith('Z'));

    std::error_code ec;
    ca::Manifest manifest = ca::loadManifest(core::toFsPath(output) / "project.archive", ec);
    ASSERT_FALSE(ec);
    const ca::LinePayload line = ca::ArchiveReader(core::toFsPath(output), manifest).readLineBlob("L1", ec).value();
    ASSERT_EQ(line.stations.size(), 3u);
    for (const ca::StationPayload& s : line.stations) {
        // The section channel has one value per layer and takes the layer breaks as abscissa,
        // while the valid flag and the pair count are single values per station.
        const ca::AuxChannelPayload* cdi = findAuxChannel(s, "DOI_CDI");
        ASSERT_NE(cdi, nullptr);
        EXPECT_EQ(cdi->kind, 2);
        EXPECT_EQ(cdi->values, (std::vector<float>{1.0f, 1.0f, 1.0f}));
        EXPECT_EQ(cdi->abscissa, s.cdiLayers.front().depthBreaks);
        const QJsonObject meta = QJsonDocument::fromJson(QByteArray::fromStdString(cdi->metadata)).object();
        EXPECT_EQ(meta.value("sectionProduct").toString(), QStringLiteral("CDI"));
        EXPECT_TRUE(meta.value("array").toBool());
        EXPECT_EQ(meta.value("doiMethod").toString(), QStringLiteral("median pairwise normalized log10 conductivity difference"));
        EXPECT_EQ(findAuxChannel(s, "DOI_CDI_valid")->values, std::vector<float>{1.0f});
        EXPECT_EQ(findAuxChannel(s, "DOI_CDI_pair_count")->values, std::vector<float>{1.0f});
        EXPECT_TRUE(findAuxChannel(s, "DOI_CDI_pair_count")->abscissa.empty());
    }

    // The published folder opens as a project and the section product is found with no mapping.
    core::ProjectDataset dataset;
    ca::Manifest opened;
    ca::ArchiveLoadOptions full;
    full.readLineData = true;
    ASSERT_TRUE(ca::openArchiveDataset(core::toFsPath(output), dataset, opened, ec, full)) << ec.message();
    ASSERT_EQ(dataset.lines.size(), 1);
    ASSERT_EQ(dataset.lines[0].stations.size(), 3);
    EXPECT_NE(::findDoiCdiLayerSet(dataset.lines[0].stations[0]), nullptr);

    // The published model cannot be the retained model of another run.
    EXPECT_EQ(errorOf([&] { validateDoiCalculation(pairInputs(output, b), 0, {}, {}); }),
              QStringLiteral("Retained model already contains DOI provenance; it cannot be overwritten."));
}

TEST_F(PairFixture, ValidateWritesNothingAndCountsMatches)
{
    const QStringList before = listing(dir.path());
    const DoiMatchStatistics stats = validateDoiCalculation(pairInputs(a, b), 0, {}, {});
    EXPECT_EQ(listing(dir.path()), before);
    EXPECT_EQ(stats.retainedStationCount, 3);
    EXPECT_EQ(stats.matchedStations, 3);
    EXPECT_EQ(stats.processedStations, 3);
    EXPECT_EQ(stats.minLayers, 3);
    EXPECT_EQ(stats.maxLayers, 3);
}

TEST_F(PairFixture, RefusalsLeaveNoOutputAndNoStaging)
{
    const QString existing = dir.filePath("taken");
    QDir().mkpath(existing);
    QDir().mkpath(dir.filePath("linked"));
    QFile::link(dir.filePath("B"), dir.filePath("linked/alias"));
    // The link lies inside the retained folder; a clone would have to copy or follow it, and the
    // run refuses instead, naming the link.
    const QString withLink = writeSubproject(dir.filePath("L"), {{"L1", threeStations(0.02f)}});
    QFile::link(QDir(a).filePath("project.archive"), QDir(withLink).filePath("alias.txt"));

    struct Case {
        std::vector<DoiInput> inputs;
        QString output;
        std::function<bool()> cancelAt;  // null: never
        QString error;
    };
    int calls = 0;
    // The callback answers false for the first n calls and true from call n + 1 on. The counter is
    // shared between the rows and set back to 0 for each of them.
    auto cancelAfter = [&calls](int n) { return [&calls, n] { return ++calls > n; }; };
    const QString cancelled = QStringLiteral("CDI calculation cancelled.");
    const Case cases[] = {
        {pairInputs(a, b), existing, {}, QStringLiteral("Output subproject already exists: %1").arg(existing)},
        {pairInputs(a, b), dir.filePath("no/such/out"), {}, QStringLiteral("Output parent folder does not exist.")},
        {pairInputs(withLink, b), dir.filePath("out"), {},
         QStringLiteral("Cannot preserve a linked file/folder in retained project: %1").arg(QDir(withLink).filePath("alias.txt"))},
        // During the comparison (after the clone's entries) and just before the rename.
        {pairInputs(a, b), dir.filePath("out"), cancelAfter(6), cancelled},
        {pairInputs(a, b), dir.filePath("out"), {}, cancelled},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        calls = 0;
        DoiTaskHooks hooks;
        hooks.cancelRequested = c.cancelAt;
        // The last row's callback is replaced by one that depends on the folder and not on a
        // count, so it keeps hitting the same moment if the number of checks changes.
        if (i + 1 == std::size(cases))
            // Only once the provenance is written: the check just before the rename.
            hooks.cancelRequested = [&] {
                // Turns true once the provenance file exists in a staging folder, when the output
                // name is not yet taken.
                for (const QString& staging : QDir(dir.path()).entryList({".doi-*"}, QDir::Dirs | QDir::Hidden))
                    if (QFileInfo::exists(dir.filePath(staging + "/model/doi-calculation.json")))
                        return true;
                return false;
            };
        const QStringList before = listing(dir.path());
        EXPECT_EQ(errorOf([&] { runDoiCalculation(c.inputs, 0, {}, c.output, hooks); }), c.error) << i;
        EXPECT_EQ(listing(dir.path()), before) << i;
    }
}

TEST(DoiRun, StationMatchingRules)
{
    QTemporaryDir dir;
    // Retained: L1 with a station only it has, L2 with no station matched anywhere.
    const QString a = writeSubproject(dir.filePath("A"), {{"L1", {{1000, 2000, {0.02f, 0.02f}}, {1010, 2000, {0.02f, 0.02f}},
                                                                  {5000, 5000, {0.02f, 0.02f}}}},
                                                          {"L2", {{3000, 3000, {0.02f, 0.02f}}}}});
    const QString b = writeSubproject(dir.filePath("B"), {{"L1", {{1000, 2000, {0.2f, 0.2f}}, {1010, 2000, {0.2f, 0.2f}},
                                                                  {7000, 7000, {0.2f, 0.2f}}}},
                                                          {"L3", {{1, 1, {0.2f, 0.2f}}, {2, 2, {0.2f, 0.2f}}}}});
    const DoiMatchStatistics stats = validateDoiCalculation(pairInputs(a, b), 0, {}, {});
    EXPECT_EQ(stats.retainedStationCount, 4);
    EXPECT_EQ(stats.matchedStations, 2);
    // Two retained stations missing in B, B's extra station on L1, B's line L3 of two.
    EXPECT_EQ(stats.unmatchedStations, 5);

    const QString output = dir.filePath("out");
    runDoiCalculation(pairInputs(a, b), 0, {}, output, {});
    std::error_code ec;
    const ca::Manifest manifest = ca::loadManifest(core::toFsPath(output) / "project.archive", ec);
    // L2 lost its single station and is dropped from the manifest, and just one line file may
    // remain in the folder.
    ASSERT_EQ(manifest.lines.size(), 1u);
    EXPECT_EQ(manifest.lines[0].lineId, "L1");
    EXPECT_EQ(manifest.lines[0].stationCount, 2);
    EXPECT_EQ(QDir(output).entryList({"*.qirline"}, QDir::Files).size(), 1);
    // The line's extents are those of the stations kept.
    const ca::LinePayload kept = ca::ArchiveReader(core::toFsPath(output), manifest).readLineBlob("L1", ec).value();
    EXPECT_EQ(kept.minEasting, 1000.0);
    EXPECT_EQ(kept.maxEasting, 1010.0);

    // Without the matched-station section every retained station is written, the unmatched ones
    // marked invalid.
    DoiOptions everyStation;
    everyStation.matchedStationSection = false;
    const QString all = dir.filePath("all");
    runDoiCalculation(pairInputs(a, b), 0, everyStation, all, {});
    const ca::Manifest allManifest = ca::loadManifest(core::toFsPath(all) / "project.archive", ec);
    ASSERT_EQ(allManifest.lines.size(), 2u);
    const ca::LinePayload allL1 = ca::ArchiveReader(core::toFsPath(all), allManifest).readLineBlob("L1", ec).value();
    ASSERT_EQ(allL1.stations.size(), 3u);
    std::vector<float> valid;
    // Without the matched section the channels are named CDI and CDI_valid in place of DOI_CDI and
    // DOI_CDI_valid. A flag that is missing is recorded as -1, so that it cannot pass for the 0 of
    // an unmatched station.
    for (const ca::StationPayload& s : allL1.stations) {
        const ca::AuxChannelPayload* flag = findAuxChannel(s, "CDI_valid");
        valid.push_back(flag && !flag->values.empty() ? flag->values[0] : -1.0f);
    }
    EXPECT_EQ(valid, (std::vector<float>{1.0f, 1.0f, 0.0f}));

    // The fewest and most layers of the retained stations; a retained model without stations is refused.
    const QString mixed = writeSubproject(dir.filePath("M"), {{"L1", {{1000, 2000, {0.02f, 0.02f}}, {1010, 2000, {0.02f, 0.02f, 0.02f}},
                                                                      {1020, 2000, {0.02f}}}}});
    // Has the same positions and layer counts as the retained model, since strict validation, on
    // by default, refuses a difference.
    const QString mixed2 = writeSubproject(dir.filePath("N"), {{"L1", {{1000, 2000, {0.2f, 0.2f}}, {1010, 2000, {0.2f, 0.2f, 0.2f}},
                                                                       {1020, 2000, {0.2f}}}}});
    const DoiMatchStatistics layers = validateDoiCalculation(pairInputs(mixed, mixed2), 0, {}, {});
    EXPECT_EQ(layers.minLayers, 1);
    EXPECT_EQ(layers.maxLayers, 3);
    const QString empty = writeSubproject(dir.filePath("Z"), {{"L1", {}}});
    EXPECT_EQ(errorOf([&] { validateDoiCalculation(pairInputs(empty, b), 0, {}, {}); }),
              QStringLiteral("Retained model has no stations."));

    // Two stations rounding to the same millimetre, a retained model that already holds the
    // field, and an incompatible geometry in strict mode are refused in Validate too.
    const QString ambiguous = writeSubproject(dir.filePath("C"), {{"L1", {{1000.0001, 2000, {0.2f, 0.2f}},
                                                                          {1000.0002, 2000, {0.2f, 0.2f}}}}});
    // The channel sits on the second station alone, so looking at the first is not enough.
    const QString holding = writeSubproject(dir.filePath("D"), {{"L1", threeStations(0.02f)}}, "EPSG:28355",
                                            [](ca::LinePayload& payload) {
                                                payload.stations[1].auxChannels.push_back({"DOI_CDI", {1, 1, 1}, {}, "{}", 2, {}});
                                            });
    // Raising one station by 20 with its depthBreaks unchanged alters the geometry though the
    // layer counts agree.
    const QString deeper = writeSubproject(dir.filePath("E"), {{"L1", threeStations(0.2f)}}, "EPSG:28355",
                                           [](ca::LinePayload& payload) { payload.stations[0].elevation = 120.0; });
    const QString three = writeSubproject(dir.filePath("F"), {{"L1", threeStations(0.2f)}});
    const QString three2 = writeSubproject(dir.filePath("G"), {{"L1", threeStations(0.02f)}});
    // 1000.0001 and 1000.0002 both round to 1000000, so the key cannot tell which of the two
    // belongs to the retained station.
    EXPECT_EQ(errorOf([&] { validateDoiCalculation(pairInputs(a, ambiguous), 0, {}, {}); }),
              QStringLiteral("Ambiguous station key in line L1: 2:L1:1000000:2000000. Resolve duplicate rounded coordinates "
                             "before running DOI."));
    EXPECT_EQ(errorOf([&] { validateDoiCalculation(pairInputs(holding, three), 0, {}, {}); }),
              QStringLiteral("Retained model already contains DOI_CDI. Choose another retained model."));
    EXPECT_EQ(errorOf([&] { runDoiCalculation(pairInputs(holding, three), 0, {}, dir.filePath("o2"), {}); }),
              QStringLiteral("Retained model already contains DOI_CDI. Choose another retained model."));
    EXPECT_EQ(errorOf([&] { validateDoiCalculation(pairInputs(three2, deeper), 0, {}, {}); }),
              QStringLiteral("Strict DOI validation failed at line L1, station 2:L1:1000000:2000000: conductivity lengths or "
                             "layer geometry differ."));
    DoiOptions lenient;
    // Without strict validation the differing station is counted and marked invalid, and the other
    // two are processed.
    lenient.strictValidation = false;
    const DoiMatchStatistics loose = validateDoiCalculation(pairInputs(three2, deeper), 0, lenient, {});
    EXPECT_EQ(loose.incompatibleStations, 1);
    EXPECT_EQ(loose.processedStations, 2);
    EXPECT_EQ(loose.invalidStations, 1);
}

// Many distinct DOI_CDI values (zeros, values above 1, NaN from a zero conductivity) over two lines:
// the run's summary figures must be those of every finite value in the published output, sorted.
TEST(DoiRun, SummaryStatisticsAreThoseOfTheWrittenValues)
{
    QTemporaryDir dir;
    const double references[] = {0.01, 0.03, 0.1};
    std::vector<DoiInput> inputs;
    for (int i = 0; i < 3; ++i) {
        std::vector<LineSpec> lines;
        for (int l = 0; l < 2; ++l) {
            LineSpec& line = lines.emplace_back(LineSpec{"L" + std::to_string(l + 1), {}});
            // The retained model has a 41st station per line that the other two lack. It is left
            // out of the matched output, and in the full output it must add no finite value,
            // because both modes expect the same count.
            for (int k = 0; k < 40 + (i == 0 ? 1 : 0); ++k) {
                std::vector<float> conductivity;
                for (int j = 0; j < 12; ++j) {
                    // Where spread is 1, as for k = 1, j = 0, l = 0 (7 / 7), the exponent is 0 for
                    // all three inputs and the index is 0. Values far from 1 push the
                    // conductivities apart and the index above 1.
                    const double spread = std::fmod(k * 7.0 + j * 3.0 + l * 5.0, 23.0) / 7.0;
                    conductivity.push_back(float(0.02 * std::pow(10.0, i * (spread - 1.0) * 0.7)));
                }
                if (k == 3 && i == 1)
                    conductivity[4] = 0.0f;
                line.stations.push_back({1000.0 + 10.0 * k, 2000.0 + 100.0 * l, conductivity});
            }
        }
        const QString folder = writeSubproject(dir.filePath(QStringLiteral("S%1").arg(i)), lines);
        inputs.push_back({folder, QStringLiteral("core:conductivity"), references[i], folder});
    }
    for (const bool section : {true, false}) {
        DoiOptions options;
        options.matchedStationSection = section;
        const QString output = dir.filePath(section ? "matched" : "all");
        const DoiRunResult result = runDoiCalculation(inputs, 0, options, output, {});

        std::error_code ec;
        const ca::Manifest manifest = ca::loadManifest(core::toFsPath(output) / "project.archive", ec);
        ASSERT_FALSE(ec);
        const ca::ArchiveReader reader(core::toFsPath(output), manifest);
        std::vector<double> sorted;
        for (const ca::ManifestLine& entry : manifest.lines) {
            const ca::LinePayload line = reader.readLineBlob(entry.lineId, ec).value();
            for (const ca::StationPayload& s : line.stations)
                for (float v : findAuxChannel(s, section ? "DOI_CDI" : "CDI")->values)
                    if (std::isfinite(v))
                        sorted.push_back(v);
        }
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(result.finiteCdiValues, std::int64_t(sorted.size()));
        // 80 matched stations of 12 layers are 960 values, less the two NaN, which leaves 958.
        ASSERT_EQ(sorted.size(), 2u * 40u * 12u - 2u);  // one zero conductivity per line
        EXPECT_EQ(result.cdiMin, sorted.front());
        EXPECT_EQ(result.cdiMax, sorted.back());
        // Compared without tolerance: the run's figures must equal those from sorting the whole
        // output.
        EXPECT_EQ(result.cdiMedian, quantileOfSorted(sorted, 0.5)) << section;
        EXPECT_EQ(result.cdiP90, quantileOfSorted(sorted, 0.9)) << section;
        EXPECT_EQ(result.cdiAboveOne, std::count_if(sorted.begin(), sorted.end(), [](double v) { return v > 1.0; }));
        EXPECT_GT(result.cdiAboveOne, 0);
        EXPECT_LT(result.cdiAboveOne, result.finiteCdiValues);
        EXPECT_EQ(result.cdiMin, 0.0);

        QFile file(QDir(output).filePath("doi-calculation.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject provenance = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(provenance.value("summary").toString(), doiRunSummaryText(result, inputs, 0));
    }
}

TEST(DoiRun, OutputInsideRetainedReachedThroughLinkDoesNotCopyItself)
{
    QTemporaryDir dir;
    const QString a = writeSubproject(dir.filePath("A"), {{"L1", threeStations(0.02f)}});
    const QString b = writeSubproject(dir.filePath("B"), {{"L1", threeStations(0.2f)}});
    // The output's parent lies inside the retained folder, so the results folder is itself part of
    // what is cloned.
    QDir().mkpath(QDir(a).filePath("results"));
    ASSERT_TRUE(QFile::link(a, dir.filePath("viaLink")));
    // The retained folder as a link, the output inside its real folder.
    const QString output = QDir(a).filePath("results/DOI");
    // The retained path goes through the link and the output path does not, so the overlap shows
    // only once both are resolved.
    runDoiCalculation(pairInputs(dir.filePath("viaLink"), b), 0, {}, output, {});
    EXPECT_TRUE(QFileInfo::exists(QDir(output).filePath("doi-calculation.json")));
    // The clone's results folder has to be empty: an entry there would be the output copied into
    // itself.
    EXPECT_EQ(QDir(QDir(output).filePath("results")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    // The path is resolved to B before the check, and the message gives the resolved form.
    EXPECT_EQ(errorOf([&] { runDoiCalculation(pairInputs(a, b), 0, {}, b + "/../B/", {}); }),
              QStringLiteral("Output subproject already exists: %1").arg(b));
}

}  // namespace
