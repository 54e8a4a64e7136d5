/*
 * Checks that survey lines and whole projects keep their contents on the way through the archive
 * format, and that failures leave folder, index and model in a known state. Builders near the top
 * make core::Line values with chosen awkward features; the conversion tests send them through
 * toLinePayload, a serialised blob and parseLineBlobToLine, and compare with expectSameLine. The
 * dataset tests write projects into a temporary folder, damage or remove files there, then open,
 * rebuild or load again. The fixtures OpenArchive and LoadLine keep the index beside the folder,
 * so a test can change the disk and the index separately and choose which check fails.
 */
#include "ArchiveTestSupport.h"
#include "SyntheticProject.h"

#include "core/DataModel.h"
#include "core/archive/DataModelArchive.h"
#include "core/PerfLog.h"

#include <QDir>
#include <QMap>
#include <QSet>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <thread>
#include <vector>

using namespace archivetest;

namespace {

// The value a double has after being stored as a float and widened again. 3.3 comes back as about
// 3.2999999523, while 300.5 and 280.125 fit a float exactly and come back unchanged, so expected
// values go through here before they are compared with decoded ones.
double f(double v) { return double(float(v)); }

// Builds one channel in a single expression, so that the builders below can list channels inside
// braces. Samples and metadata are taken by value and moved in, which lets callers pass
// temporaries without a second copy.
core::StationSeries series(qint32 kind, const QString& name, QList<QPointF> samples,
                           QVariantMap metadata, const QString& source = {})
{
    core::StationSeries s;
    s.kind = kind;
    s.name = name;
    s.source = source;
    s.samples = std::move(samples);
    s.metadata = std::move(metadata);
    return s;
}

// A shape small enough to write many times over. Its 20 stations are a number the dataset tests
// rely on: they take a line with 20 stations as proof that it was really read, against a
// placeholder with none, so a change here must be followed in those checks.
synthetic::Shape smallShape()
{
    synthetic::Shape s;
    s.stations = 20;
    s.gates = 5;
    s.layers = 4;
    s.auxChannels = 2;
    return s;
}

// Layers whose first top is not the RL, TEM components on shared times, scalar and array
// auxiliary channels, an SCT section product and a DOI layer array.
core::Line conversionLine()
{
    // The spacing and extents are set by hand to agree with the two stations made below: eastings
    // 500000 and 500010, one northing, RLs 310 and 309. They are compared after a round trip, so
    // they must be stored values and not ones the test leaves to be computed.
    core::Line line;
    line.id = QStringLiteral("L7");
    line.name = QStringLiteral("Seven");
    line.minStationSpacing = 10;
    line.maxStationSpacing = 10;
    line.minEasting = 500000;
    line.maxEasting = 500010;
    line.minNorthing = 7000000;
    line.maxNorthing = 7000000;
    line.minRl = 309;
    line.maxRl = 310;
    // A stored custom frame that updateGeometry would not produce.
    line.hasStationFrame = true;
    // The direction (0.6, 0.8) has length 1, and its azimuth clockwise from north is atan(0.6 /
    // 0.8), about 36.87 degrees. The stations themselves run due east, which would give 90, so a
    // reader that worked the frame out from the stations would be noticed.
    line.stationOriginEast = 499990;
    line.stationOriginNorth = 6999990;
    line.stationDirectionEast = 0.6;
    line.stationDirectionNorth = 0.8;
    line.azimuthDegrees = 36.869897645844;
    // Kept different from the azimuth above, so that mixing up the two fields shows in the
    // comparison.
    line.acquisitionAzimuthDegrees = 40.0;
    core::StationDefinition def;
    def.mode = core::StationDefinition::ModeCustom;
    def.originEast = 499990;
    def.originNorth = 6999990;
    def.azimuthDegrees = 36.869897645844;
    line.stationDefinition = def;
    const QVariantList times{0.01, 0.02};
    for (int i = 0; i < 2; ++i) {
        core::Station& s = line.stations.emplace_back();
        s.station = 100 + i * 10;
        s.fid = i;
        s.lineId = line.id;
        s.easting = 500000 + i * 10;
        s.northing = 7000000;
        s.rl = 310 - i;
        if (i == 0)
            s.demElevation = 309.75;  // the second station has none
        // Each later top equals the bottom before it, because the payload holds one top and a list
        // of breaks, not a top for each layer. The first top, 312.25, lies above both RLs and so
        // must be stored on its own. The last value is NaN, to show that a layer without a value
        // is kept and does not enter the station's minimum and maximum.
        s.layers = {{312.25, 300.5f, 0.5f}, {300.5, 280.125f, float(0.25 + i)}, {280.125, 250.0f, float(kNaN)}};
        // The order matters to the tests that use this line: series 0 and 1 are TEM and become
        // temComponents 0 and 1, while series 2 to 5 become auxChannels 0 to 3. DEM is therefore
        // channel 0, Cond channel 1 and SCT channel 2 in the payload.
        s.series = {
            series(0, QStringLiteral("X"), {{0.01, 1.5 + i}, {0.02, 0.75}},
                   {{QStringLiteral("component"), QStringLiteral("X")}, {QStringLiteral("times_msec"), times}}),
            series(0, QStringLiteral("Z"), {{0.01, 2.5}, {0.02, kNaN}},
                   {{QStringLiteral("component"), QStringLiteral("Z")}, {QStringLiteral("times_msec"), times}}),
            series(2, QStringLiteral("DEM"), {{0, 305.5 + i}}, {{QStringLiteral("units"), QStringLiteral("m")}}),
            series(2, QStringLiteral("Cond"), {{0, 1}, {1, 2}, {2, 3.3}}, {}),
            series(2, QStringLiteral("SCT"), {{305, 0.1}, {295, 0.2}},
                   {{QStringLiteral("sectionProduct"), QStringLiteral("SCT")}, {QStringLiteral("cellWidth"), 10.0}}),
            series(2, QStringLiteral("DOI Ü"), {{300.5, 1}, {280.125, 2}},
                   {{QStringLiteral("sectionProduct"), QStringLiteral("CDI")}}, QStringLiteral("doi")),
        };
    }
    return line;
}

// Compares two lines field by field. With exactSamples false, layer values and samples are
// expected as the float nearest to the original; with true they must match as they are, which
// holds once the expected line has itself been read from float storage. The ASSERT macros inside
// only leave this helper, so a caller goes on after a size mismatch.
void expectSameLine(const core::Line& expected, const core::Line& actual, bool exactSamples)
{
    auto v = [exactSamples](double x) { return exactSamples ? x : f(x); };
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.hasStationFrame, expected.hasStationFrame);
    // These are doubles in the archive and are compared without rounding to float. sameDouble is
    // used because a plain equality check fails when both sides are NaN, which a line without a
    // frame or extents may hold.
    for (auto [a, b] : {std::pair{actual.stationOriginEast, expected.stationOriginEast},
                        {actual.stationOriginNorth, expected.stationOriginNorth},
                        {actual.stationDirectionEast, expected.stationDirectionEast},
                        {actual.stationDirectionNorth, expected.stationDirectionNorth},
                        {actual.azimuthDegrees, expected.azimuthDegrees},
                        {actual.minStationSpacing, expected.minStationSpacing},
                        {actual.maxStationSpacing, expected.maxStationSpacing},
                        {actual.minEasting, expected.minEasting},
                        {actual.maxNorthing, expected.maxNorthing},
                        {actual.minRl, expected.minRl}})
        EXPECT_TRUE(sameDouble(a, b)) << a << " vs " << b;
    EXPECT_EQ(actual.acquisitionAzimuthDegrees, expected.acquisitionAzimuthDegrees);
    EXPECT_TRUE(sameDefinition(actual.stationDefinition, expected.stationDefinition));
    ASSERT_EQ(actual.stations.size(), expected.stations.size());
    for (qsizetype i = 0; i < expected.stations.size(); ++i) {
        const core::Station& a = actual.stations[i];
        const core::Station& e = expected.stations[i];
        EXPECT_EQ(a.station, e.station);
        // The fid is checked against the station's position and not against the expected line: the
        // reader numbers stations from 0, and some builders here leave the field unset.
        EXPECT_EQ(a.fid, double(i));
        EXPECT_EQ(a.lineId, expected.id);
        EXPECT_EQ(a.easting, e.easting);
        EXPECT_EQ(a.northing, e.northing);
        EXPECT_EQ(a.rl, e.rl);
        EXPECT_EQ(a.demElevation, e.demElevation);
        ASSERT_EQ(a.layers.size(), e.layers.size());
        for (qsizetype k = 0; k < e.layers.size(); ++k) {
            // Rounding is applied to the expected side only. A decoded value that was not a float
            // would thus fail the comparison instead of being rounded into agreement.
            EXPECT_TRUE(sameDouble(a.layers[k].top, v(e.layers[k].top)));
            EXPECT_TRUE(sameDouble(a.layers[k].bottom, v(e.layers[k].bottom)));
            EXPECT_TRUE(sameDouble(a.layers[k].value, v(e.layers[k].value)));
        }
        ASSERT_EQ(a.series.size(), e.series.size());
        for (qsizetype k = 0; k < e.series.size(); ++k) {
            const core::StationSeries& as = a.series[k];
            const core::StationSeries& es = e.series[k];
            EXPECT_EQ(as.kind, es.kind);
            EXPECT_EQ(as.name, es.name);
            EXPECT_EQ(as.source, es.source);
            // Metadata is compared whole and without rounding, so gate times listed there must
            // keep their double values even though the samples' x values go through float.
            EXPECT_EQ(as.metadata, es.metadata) << as.name.toStdString();
            ASSERT_EQ(as.samples.size(), es.samples.size());
            for (qsizetype j = 0; j < es.samples.size(); ++j) {
                EXPECT_TRUE(sameDouble(as.samples[j].x(), v(es.samples[j].x())));
                EXPECT_TRUE(sameDouble(as.samples[j].y(), v(es.samples[j].y())));
            }
        }
    }
}

TEST(LineConversion, WrittenAndReadBackEqual)
{
    const core::Line line = conversionLine();
    const ar::LinePayload payload = ar::toLinePayload(line, "L7");
    // One shared time table for X and Z.
    ASSERT_EQ(payload.temTimes.size(), 1u);
    // Component 1 is Z. Its gates are equal to those of X, so it refers to the table stored under
    // the first component's name instead of getting its own.
    EXPECT_EQ(payload.stations[0].temComponents[1].timesKey, "X");
    // An array channel on plain indexes stores no abscissa; a section product does.
    EXPECT_TRUE(payload.stations[0].auxChannels[1].abscissa.empty());
    // The SCT channel has two samples at elevations 305 and 295, which cannot be recovered from
    // their positions 0 and 1, so both must be stored.
    EXPECT_EQ(payload.stations[0].auxChannels[2].abscissa.size(), 2u);
    EXPECT_EQ(payload.stations[0].cdiLayers[0].topElevation, 312.25f);

    // The payload is first turned back into a line without being serialised. If this comparison
    // passes and the one through the blob fails, the fault lies in the byte format and not in the
    // conversion.
    const core::Line direct = ar::toLine(payload);
    expectSameLine(line, direct, false);
    // The first station's layer values are 0.5, 0.25 and NaN, so the range is 0.25 to 0.5. The
    // station fields were not set by the builder; the conversion derives them from the layers and
    // leaves NaN out.
    EXPECT_EQ(direct.stations[0].minValue, 0.25);
    EXPECT_EQ(direct.stations[0].maxValue, 0.5);
    EXPECT_TRUE(direct.stations[0].sourcePath.isEmpty());

    // Through the blob: the same line, and the frame is not recomputed.
    const QByteArray blob = serialize(payload);
    core::Line parsed;
    std::error_code ec;
    ASSERT_TRUE(ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), parsed, ec))
        << ec.message();
    expectSameLine(line, parsed, false);
    // 0.6 has no exact float, so equality here also shows that the direction is held as a double
    // in the blob.
    EXPECT_EQ(parsed.stationDirectionEast, 0.6);
    // Names and metadata are shared between stations, not copied.
    EXPECT_TRUE(parsed.stations[0].series[0].metadata.isSharedWith(parsed.stations[1].series[0].metadata));
    EXPECT_TRUE(parsed.stations[0].series[2].name.isSharedWith(parsed.stations[1].series[2].name));

    // A second round trip is exact.
    expectSameLine(parsed, ar::toLine(ar::toLinePayload(parsed, "L7")), true);
}

// A long line whose stations change shape as they go: components, channels and layers come
// and go, and now and then one array is far longer than any before it.
core::Line changingShapesLine()
{
    // Counts follow the station number with different periods, so that most neighbours differ:
    // layers are absent at every fifth station, components go 1, 2, 3 and auxiliary channels 0 to
    // 6. Station 97, for example, has 30 layers, the components Z and X, the channels A0 to A5 and
    // a spectrum of 4097 samples, while station 0 has no layers, only Z, and a spectrum of 4000.
    const QVariantList times{0.0125, 0.025, 0.05, 0.1, 0.2};
    const QString components[3] = {QStringLiteral("Z"), QStringLiteral("X"), QStringLiteral("Y")};
    core::Line line;
    line.id = line.name = QStringLiteral("L9");
    for (int i = 0; i < 1500; ++i) {
        core::Station& s = line.stations.emplace_back();
        s.station = 1000 + i;
        s.lineId = line.id;
        s.easting = 500000 + i * 12.5;
        s.northing = 7000000 + (i % 7);
        s.rl = 300 + (i % 11);
        if (i % 5 != 0) {
            // The first top is the station's RL and each later one is the bottom just stored, read
            // back after its conversion to float. Taking the unrounded number instead would make a
            // top that differs from the break it is decoded from.
            double top = s.rl;
            for (int k = 0; k < 30; ++k) {
                s.layers.append({top, float(top - 2 - k * 0.5), float(0.01 * (k + 1) + 0.001 * (i % 13))});
                top = s.layers.back().bottom;
            }
        }
        for (int c = 0; c <= i % 3; ++c) {
            QList<QPointF> decay;
            for (int g = 0; g < times.size(); ++g)
                decay.append({times[g].toDouble(), 100.0 / (g + 1) + i});
            s.series.append(series(core::kTemSeriesKind, components[c], decay,
                                   {{QStringLiteral("component"), components[c]},
                                    {QStringLiteral("times_msec"), times}}));
        }
        for (int a = 0; a < i % 7; ++a)
            s.series.append(series(core::kDerivedSeriesKind, QStringLiteral("A%1").arg(a),
                                   {{0, a + i * 0.5}}, {{QStringLiteral("units"), QStringLiteral("m")}}));
        // True at 16 of the 1500 stations, 0, 97, 194 and so on. The length 4000 + i grows each
        // time, so room that was enough for the previous spectrum is too small for the next one.
        if (i % 97 == 0) {
            QList<QPointF> spectrum;
            for (int k = 0; k < 4000 + i; ++k)
                spectrum.append({double(k), std::sin(k * 0.01)});
            s.series.append(series(core::kDerivedSeriesKind, QStringLiteral("Spectrum"), spectrum, {}));
        }
    }
    return line;
}

// Read on several threads at once, every copy of the changing line equals the line written.
// Layers keep the file's floats bit for bit; a file without a top gives the station's own
// elevation, a double, exactly. Layers made in memory are already what a save and reload give.
TEST(LineConversion, LayersHoldTheFilesValuesBitForBit)
{
    // Compares the stored bits, since == cannot tell -0.0f from 0.0f and is false for two equal
    // NaNs. memcpy is the defined way to read a float's bytes as an integer.
    const auto bits = [](float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const float denormal = std::numeric_limits<float>::denorm_min();
    const float inf = std::numeric_limits<float>::infinity();
    // Values that arithmetic or a detour through text could change: a negative zero, the smallest
    // denormal, an infinity, a NaN, a number close to the largest float, and fractions with no
    // exact binary form.
    const std::vector<float> values = {0.1f, -0.0f, denormal, -inf, std::numeric_limits<float>::quiet_NaN(),
                                       3.4e38f, 1.0f / 3.0f};
    const std::vector<float> breaks = {300.7f, 280.3f, -0.0f, inf, 123.456f, -1e-30f, 1e30f};
    // The two passes cover the two sources of the first layer's top. With NaN the file has none
    // and the station's RL is used; with 312.2f the stored float is used, widened to a double.
    for (const float top : {std::numeric_limits<float>::quiet_NaN(), 312.2f}) {
        SCOPED_TRACE(top);
        core::Line line = conversionLine();
        line.stations[0].rl = 312.123456789012;  // no float holds it
        ar::LinePayload payload = ar::toLinePayload(line, "L7");
        ar::CdiLayerPayload& cdi = payload.stations[0].cdiLayers.front();
        cdi.conductivity = values;
        cdi.depthBreaks = breaks;
        cdi.topElevation = top;
        // The same payload is read by both routes, converted directly and parsed from its blob, so
        // the rules for tops and bits are held to be the same in each. The lambda is called on the
        // spot and its result becomes the second element of the list.
        for (const core::Line& read : {ar::toLine(payload), [&payload] {
                 core::Line parsed;
                 std::error_code ec;
                 const QByteArray blob = serialize(payload);
                 EXPECT_TRUE(ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), parsed, ec));
                 return parsed;
             }()}) {
            const QList<core::CdiLayer>& layers = read.stations[0].layers;
            ASSERT_EQ(layers.size(), qsizetype(values.size()));
            // In the NaN pass the expected top is the full double 312.123456789012. Had the RL
            // passed through a float on the way, the last digits would be gone and this would
            // fail.
            EXPECT_EQ(layers[0].top, std::isnan(top) ? 312.123456789012 : double(top));
            for (std::size_t k = 0; k < values.size(); ++k) {
                EXPECT_EQ(bits(layers[qsizetype(k)].value), bits(values[k])) << k;
                EXPECT_EQ(bits(layers[qsizetype(k)].bottom), bits(breaks[k])) << k;
                if (k > 0) {
                    // A later top is the break before it, widened: layer 1 starts at
                    // double(300.7f), not at 300.7.
                    EXPECT_TRUE(sameDouble(layers[qsizetype(k)].top, double(breaks[k - 1]))) << k;
                }
            }
        }
    }

    // Bottoms and values made in memory read back unchanged.
    core::Line line = conversionLine();
    // The second top, 290.1, is on purpose not the first bottom, 290.123456789 as a float. Only
    // one top is stored and later ones come from the breaks, so tops written like this do not
    // return, and the loop below compares bottoms and values alone.
    line.stations[1].layers = {{301.1, float(290.123456789), float(1.0 / 3.0)}, {290.1, float(1e-7 / 3.0), -0.0f}};
    const core::Line back = ar::toLine(ar::toLinePayload(line, "L7"));
    for (qsizetype k = 0; k < 2; ++k) {
        EXPECT_EQ(bits(back.stations[1].layers[k].bottom), bits(line.stations[1].layers[k].bottom));
        EXPECT_EQ(bits(back.stations[1].layers[k].value), bits(line.stations[1].layers[k].value));
    }
}

TEST(LineConversion, ALongLineOfChangingShapesReadsBackWholeOnManyThreads)
{
    const core::Line line = changingShapesLine();
    const QByteArray blob = serialize(ar::toLinePayload(line, "L9"));

    // Both vectors get their full size before a thread starts. Each thread then writes only its
    // own element, and nothing is reallocated under another thread; the blob is shared but only
    // read.
    std::vector<core::Line> parsed(8);
    std::vector<std::error_code> errors(parsed.size());
    {
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < parsed.size(); ++t)
            threads.emplace_back([&, t] {
                // No test macro that returns early is used inside the thread. The error code is
                // left in the thread's own slot and examined after the join, where a failed ASSERT
                // can end the test.
                ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), parsed[t],
                                                errors[t]);
            });
        // Joining must come before the results are looked at, and also before the vector goes out
        // of scope: destroying a std::thread that is still joinable ends the program.
        for (std::thread& t : threads)
            t.join();
    }
    for (std::size_t t = 0; t < parsed.size(); ++t) {
        ASSERT_FALSE(errors[t]) << errors[t].message();
        SCOPED_TRACE(t);
        expectSameLine(line, parsed[t], false);
    }
}

// A line whose channels' id, gate times, metadata, source or kind change from one station to
// the next and back, with channels missing at some stations.
core::Line changingChannelsLine()
{
    // Each property has its own rhythm, so that channels change one at a time as well as together.
    // At station 22 the gates are the other table, there are two components, C0 and C1, and the
    // channels A0 and A1 have kind 3 and the source src22. At station 24 the usual gates, kind and
    // source are back.
    const QVariantList times{0.01, 0.02, 0.04};
    const QVariantList otherTimes{0.01, 0.03, 0.05};
    core::Line line;
    line.id = line.name = QStringLiteral("L3");
    for (int i = 0; i < 80; ++i) {
        core::Station& s = line.stations.emplace_back();
        s.station = 10 * i;
        s.lineId = line.id;
        s.easting = 500000 + 10 * i;
        s.northing = 7000000;
        s.rl = 300;
        s.layers = {{300, 290, float(0.1 * i)}, {290, 270, 0.2f}};
        const bool shifted = i >= 20 && i < 24;  // other gate times, then back
        // The number of components changes every five stations: one at 0 to 4, two at 5 to 9,
        // three at 10 to 14, then one again at 15. A channel can thus return after ten stations
        // without it, and must not be taken for a repeat of whatever stood before.
        for (int c = 0; c < 1 + (i / 5) % 3; ++c) {
            // Stations 40 to 42 call their first component Q. The other channels keep their names,
            // so only one position in the list changes its identity.
            const QString name = (i >= 40 && i < 43 && c == 0) ? QStringLiteral("Q") : QStringLiteral("C%1").arg(c);
            QVariantMap meta{{QStringLiteral("component"), name},
                             {QStringLiteral("times_msec"), shifted ? otherTimes : times}};
            if (i % 17 == 3)
                meta.insert(QStringLiteral("units"), QStringLiteral("pV"));
            // The samples use the same gates as the metadata written above. If the two disagreed,
            // the line would no longer be one whose gate table changes as a whole.
            const QVariantList& t = shifted ? otherTimes : times;
            s.series.append(series(core::kTemSeriesKind, name,
                                   {{t[0].toDouble(), 1.0 + i}, {t[1].toDouble(), 0.5}, {t[2].toDouble(), 0.25}},
                                   meta));
        }
        for (int a = 0; a < i % 4; ++a)
            s.series.append(series(i % 9 == 4 ? 3 : core::kDerivedSeriesKind, QStringLiteral("A%1").arg(a),
                                   {{a == 1 && i % 3 == 0 ? 0.5 : 0.0, a + i * 0.5}},  // now and then off its index
                                   {{QStringLiteral("units"), i >= 50 && i < 53 ? QStringLiteral("ft") : QStringLiteral("m")}},
                                   i % 11 == 0 ? QStringLiteral("src%1").arg(i) : QStringLiteral("src")));
    }
    return line;
}

// The writer serialises a line station by station, without its payload: its blob and summary
// must be those of the full payload, and its size known before the buffer is taken.
TEST(LineConversion, SerialisedStraightFromALineMatchesTheFullPayload)
{
    // A line with an id and nothing else: the blob must still be well formed and the summary
    // filled in when there is no station to take anything from.
    core::Line noStations;
    noStations.id = QStringLiteral("L0");
    core::Line partlyLocated = synthetic::makeLine(3, smallShape());
    // The summary reports where a line starts and ends, and here the outermost stations have no
    // easting or no northing. Both writers must settle on the same answer, whatever the coordinate
    // that is absent.
    partlyLocated.stations[0].easting = kNaN;
    partlyLocated.stations.back().northing = kNaN;
    const std::pair<const char*, core::Line> lines[] = {
        {"channels change and come back", changingChannelsLine()},
        {"layers, DEM on one station, abscissas, sources", conversionLine()},
        {"shapes change, long arrays now and then", changingShapesLine()},
        {"a generated survey line", synthetic::makeLine(2)},
        {"first and last stations without position", partlyLocated},
        {"no stations", noStations},
    };
    for (const auto& [what, line] : lines) {
        SCOPED_TRACE(what);
        // The full payload's blob and summary are the reference. The key K1 differs from the ids
        // of the lines, which shows that the key argument is treated alike by both ways of
        // writing.
        QByteArray expected;
        ar::LineSummary expectedSummary;
        std::error_code ec;
        ASSERT_TRUE(ar::serializeLinePayload(ar::toLinePayload(line, "K1"), expected, ec, &expectedSummary))
            << ec.message();
        // The buffer starts with old bytes for two reasons: the callback can see that it has not
        // been touched yet, and the final comparison shows that the old contents are replaced and
        // not added to.
        QByteArray blob("left from the line before");
        ar::LineSummary summary;
        std::vector<std::size_t> announced;
        ASSERT_TRUE(ar::serializeLine(line, "K1", blob, ec, &summary, [&](std::size_t size) {
            // Sizes are collected in a list, so the check below covers both the number and how
            // often it was given: exactly one call, carrying the final length of the blob.
            announced.push_back(size);
            EXPECT_EQ(blob, QByteArray("left from the line before"));
        })) << ec.message();
        EXPECT_EQ(blob, expected);
        EXPECT_EQ(announced, std::vector<std::size_t>{std::size_t(expected.size())});
        EXPECT_EQ(summary.lineId, expectedSummary.lineId);
        EXPECT_EQ(summary.lineName, expectedSummary.lineName);
        EXPECT_EQ(summary.temComponentNames, expectedSummary.temComponentNames);
        EXPECT_EQ(summary.auxiliaryFieldNames, expectedSummary.auxiliaryFieldNames);
        EXPECT_EQ(summary.temSeriesCount, expectedSummary.temSeriesCount);
        EXPECT_EQ(summary.stationCount, expectedSummary.stationCount);
        for (auto [a, b] : {std::pair{summary.startEasting, expectedSummary.startEasting},
                            {summary.startNorthing, expectedSummary.startNorthing},
                            {summary.endEasting, expectedSummary.endEasting},
                            {summary.endNorthing, expectedSummary.endNorthing}})
            EXPECT_TRUE(sameDouble(a, b)) << a << " vs " << b;
    }

    // Unnamed channels without metadata from the first station on are no repeat of anything.
    core::Line bare;
    bare.id = QStringLiteral("L4");
    for (int i = 0; i < 3; ++i) {
        core::Station& s = bare.stations.emplace_back();
        s.station = i;
        // Name, source and metadata are all empty, which is also how a blank record looks. A
        // writer that starts by comparing with an empty previous channel would mark station 0 as a
        // repeat, with nothing for the reader to repeat; the full payload's blob shows the right
        // form.
        s.series = {series(core::kTemSeriesKind, QString(), {{0.01, 1.0}}, {}),
                    series(core::kDerivedSeriesKind, QString(), {{0, 2.0}}, {})};
    }
    QByteArray bareExpected;
    std::error_code ec;
    ASSERT_TRUE(ar::serializeLinePayload(ar::toLinePayload(bare, "L4"), bareExpected, ec)) << ec.message();
    QByteArray bareBlob;
    ASSERT_TRUE(ar::serializeLine(bare, "L4", bareBlob, ec)) << ec.message();
    EXPECT_EQ(bareBlob, bareExpected);

    // A payload claiming a repeat at its first station is refused, not written with empty texts.
    ar::LinePayload bad = ar::toLinePayload(changingChannelsLine(), "L3");
    bad.stations.front().temComponents.front().sameAsPrevious = true;
    QByteArray badBlob;
    EXPECT_FALSE(ar::serializeLinePayload(bad, badBlob, ec));
    EXPECT_EQ(ec, std::make_error_code(std::errc::invalid_argument));
}

// A line read from its file holds TEM values as floats against gates its stations share; the
// writer matches those gates to their tables by address. Its blob must be the one the same
// values give when every list is a list of its own (no shared gates).
TEST(LineConversion, LinesReadFromTheirFilesSerialiseAsTheirValuesDo)
{
    // Sends a payload through its blob, which gives a line whose sample lists have the form the
    // reader makes. Lines built in memory do not have that form, so the cases below must all be
    // made this way.
    const auto readBack = [](const ar::LinePayload& payload) {
        const QByteArray blob = serialize(payload);
        core::Line parsed;
        std::error_code ec;
        EXPECT_TRUE(ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), parsed, ec))
            << ec.message();
        return parsed;
    };
    // Stations 30 to 33 keep only two of their component's three gates, 31 and 32 only one:
    // the same gates in memory, with fewer (then more) of them used.
    ar::LinePayload shorter = ar::toLinePayload(changingChannelsLine(), "K1");
    for (int i = 30; i < 34; ++i) {
        std::vector<float>& samples = shorter.stations[std::size_t(i)].temComponents.front().samples;
        // Cuts the first component to 2, 1, 1 and 2 samples at stations 30, 31, 32 and 33. Its
        // neighbours keep three, so the count falls and rises again while the gate table stays the
        // same.
        samples.resize(i == 31 || i == 32 ? 1 : 2);
    }
    const std::pair<const char*, core::Line> lines[] = {
        {"gate tables change and come back", readBack(ar::toLinePayload(changingChannelsLine(), "K1"))},
        {"stations use fewer of their gates", readBack(shorter)},
        {"a generated survey line", readBack(ar::toLinePayload(synthetic::makeLine(2), "K1"))},
    };
    for (const auto& [what, line] : lines) {
        SCOPED_TRACE(what);
        // Guards the purpose of the test. If the reader stopped giving lists of this form, the
        // comparison below would still pass but would no longer exercise the matching of shared
        // gates.
        ASSERT_EQ(line.stations[1].series[0].samples.form(), core::SampleList::Form::Floats);
        // Copying the line alone would keep the shared lists. Turning each one into a plain list
        // of points and back gives lists with the same values and no gates in common, so the
        // writer has to compare the values themselves.
        core::Line ownLists = line;
        for (core::Station& station : ownLists.stations)
            for (core::StationSeries& series : station.series)
                series.samples = core::SampleList(series.samples.toList());
        QByteArray expected, blob;
        std::error_code ec;
        ASSERT_TRUE(ar::serializeLine(ownLists, "K1", expected, ec)) << ec.message();
        ASSERT_TRUE(ar::serializeLine(line, "K1", blob, ec)) << ec.message();
        EXPECT_EQ(blob, expected);
        // Exact comparison is right here, since the line came from a file and already holds float
        // values; storing it once more must not change anything.
        expectSameLine(line, readBack(ar::toLinePayload(line, "K1")), true);
    }
}

// A station's decoded sample lists share storage; each must still behave as a list of its own:
// written, grown, cleared or outliving the line, it leaves the others as they were.
TEST(LineConversion, DecodedSampleListsBehaveAsListsOfTheirOwn)
{
    const core::Line line = conversionLine();
    const QByteArray blob = serialize(ar::toLinePayload(line, "L7"));
    core::Line parsed, reference;  // two reads: the second is left untouched
    std::error_code ec;
    ASSERT_TRUE(ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), parsed, ec))
        << ec.message();
    ASSERT_TRUE(ar::detail::parseLineBlobToLine(blob.constData(), std::size_t(blob.size()), reference, ec))
        << ec.message();
    expectSameLine(line, reference, false);
    // TEM values as the file's floats against the component's gates, a scalar inline.
    using Form = core::SampleList::Form;
    // Listed in the order of conversionLine: X and Z, then DEM with its single sample, then the
    // array channels Cond, SCT and DOI. The forms are fixed here because the edits below are meant
    // to hit each of them at least once.
    const Form forms[] = {Form::Floats, Form::Floats, Form::Inline, Form::Points, Form::Points, Form::Points};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(parsed.stations[1].series[k].samples.form(), forms[k]) << k;
    // Takes the expected values from the second read, which nothing below changes. Comparing with
    // the parsed line itself would hide an edit that leaked from one list into another.
    auto written = [&reference](int series) { return reference.stations[1].series[series].samples.toList(); };
    // Needed because Z has a NaN sample: an ordinary comparison of the points would call two equal
    // lists different.
    auto same = [](const core::SampleList& a, const core::SampleList& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!sameDouble(a[i].x(), b[i].x()) || !sameDouble(a[i].y(), b[i].y()))
                return false;
        return true;
    };

    core::Station& st = parsed.stations[1];  // sized from the first station: one shared block
    // This copy is made before the edits and must outlast them. It also survives the line, so it
    // shows that a list keeps its storage alive without the station it came from.
    const core::SampleList copyOfZ = st.series[1].samples;
    // Four kinds of change on four lists, one after the other: overwriting, growing at the end,
    // emptying, and growing at the front. Lists 1 and 5 are left alone, and are the ones in which
    // a stray write would show.
    st.series[0].samples.replace(0, QPointF(-1, -1));
    st.series[2].samples.append(QPointF(7, 7));
    st.series[3].samples.clear();
    st.series[4].samples.prepend(QPointF(1, 1));

    QList<QPointF> x = written(0);
    x[0] = QPointF(-1, -1);
    EXPECT_TRUE(same(st.series[0].samples, x));
    EXPECT_TRUE(same(st.series[1].samples, written(1)));
    EXPECT_TRUE(same(st.series[2].samples, written(2) + QList<QPointF>{{7, 7}}));
    EXPECT_TRUE(st.series[3].samples.isEmpty());
    EXPECT_TRUE(same(st.series[4].samples, QList<QPointF>{{1, 1}} + written(4)));
    EXPECT_TRUE(same(st.series[5].samples, written(5)));
    EXPECT_TRUE(same(copyOfZ, written(1)));

    // The last list left holds the storage alone and grows in place.
    core::SampleList doi = std::move(st.series[5].samples);
    // Destroys the stations, so the reference st must not be used after this point. What follows
    // works with doi, copyOfZ and the second read only.
    parsed = core::Line();
    EXPECT_TRUE(same(doi, written(5)));
    EXPECT_TRUE(same(copyOfZ, written(1)));
    QList<QPointF> grown = written(5);
    // From 2 samples to 202, enough to outgrow the storage the list started with several times.
    // The plain list beside it gets the same points and serves as the reference.
    for (int i = 0; i < 200; ++i) {
        doi.append(QPointF(i, -i));
        grown.append(QPointF(i, -i));
    }
    EXPECT_TRUE(same(doi, grown));
}

TEST(LineConversion, ReadRulesForMissingPieces)
{
    // The payload is filled by hand, because toLinePayload would not produce pieces that disagree
    // in length like these. Each check below fixes what the reader does with one of them.
    ar::LinePayload p;
    p.lineId = "R";
    p.temTimes = {{"A", {0.5f}}};
    ar::StationPayload& s = p.stations.emplace_back();
    s.elevation = 100;
    // No top: the first layer starts at the RL; layer count = min(values, breaks).
    s.cdiLayers.push_back({{1.f, 2.f, 3.f}, {90.f, 80.f}, std::numeric_limits<float>::quiet_NaN()});
    s.cdiLayers.push_back({{9.f}, {9.f}, 0.f});  // further sets are not layers
    // Two samples meet a table with one gate time, and the metadata is not valid JSON. The reader
    // puts together the component name and the gate times on its own, pairs the first sample with
    // 0.5 and gives the second a NaN time.
    s.temComponents.push_back({"A", {7.f, 8.f}, "", "not json"});
    s.auxChannels.push_back({"V", {1.f, 2.f}, {5.f}, "", 3, "src"});  // abscissa of wrong length
    const core::Line line = ar::toLine(p);
    ASSERT_EQ(line.stations.size(), 1);
    const core::Station& st = line.stations[0];
    // Three values and two breaks give two layers, 100 to 90 and 90 to 80; the third value has no
    // bottom and is dropped.
    ASSERT_EQ(st.layers.size(), 2);
    EXPECT_EQ(st.layers[0].top, 100);
    EXPECT_EQ(st.layers[1].top, 90);
    EXPECT_EQ(st.layers[1].bottom, 80);
    const core::StationSeries& tem = st.series[0];
    EXPECT_EQ(tem.metadata.value(QStringLiteral("component")).toString(), QStringLiteral("A"));
    EXPECT_EQ(tem.metadata.value(QStringLiteral("times_msec")).toList().size(), 1);
    EXPECT_EQ(tem.samples[0], QPointF(0.5, 7.0));
    EXPECT_TRUE(std::isnan(tem.samples[1].x()));  // more samples than gate times
    const core::StationSeries& aux = st.series[1];
    EXPECT_EQ(aux.kind, 3);
    EXPECT_EQ(aux.source, QStringLiteral("src"));
    // One abscissa for two samples cannot be matched up, so it is ignored as a whole and the
    // positions 0 and 1 are used. The second sample is (1, 2); nothing is found at 5.
    EXPECT_EQ(aux.samples[1], QPointF(1.0, 2.0));
    EXPECT_FALSE(line.hasStationFrame);
}

// ---------------------------------------------------------------------------------------------

struct Folder {
    // A temporary directory with its path in both of the forms needed here: a filesystem path for
    // the archive functions and a QString for Qt's file classes. The directory is deleted with the
    // object, so it has to live as long as the test uses its files.
    QTemporaryDir dir;
    fs::path path() const { return fsPath(dir.path()); }
    QString file(const QString& name) const { return dir.filePath(name); }
};

TEST(WriteDatasetArchive, KeysProgressAndMetadata)
{
    core::ProjectDataset ds = synthetic::makeDataset(3, smallShape());
    // The three lines go through the ways a key is found, in order: the id without surrounding
    // spaces, else the name treated likewise, else the line's position counted from 1. That gives
    // L1, Name and line_3.
    ds.lines[0].id = QStringLiteral(" L1 ");
    ds.lines[1].id.clear();
    ds.lines[1].name = QStringLiteral(" Name ");
    ds.lines[2].id.clear();
    ds.lines[2].name.clear();
    ds.mappingHash = QStringLiteral("native-tem-v1");
    Folder folder;
    std::vector<std::pair<int, int>> calls;
    std::error_code ec;
    ar::ArchiveMetadata meta;
    meta.projectLabel = "Block A";
    ASSERT_TRUE(ar::writeDatasetArchive(ds, folder.path(), meta, ec,
                                        [&calls](int i, int n) { calls.emplace_back(i, n); }))
        << ec.message();
    // Progress is reported before the first line and after each one, so three lines make four
    // calls and the last has both numbers equal.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    const ar::Manifest m = ar::loadManifest(folder.path() / "project.archive", ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(m.lines.size(), 3u);
    EXPECT_EQ(m.lines[0].lineId, "L1");
    EXPECT_EQ(m.lines[1].lineId, "Name");
    EXPECT_EQ(m.lines[2].lineId, "line_3");
    EXPECT_EQ(m.projectLabel, "Block A");
    EXPECT_EQ(m.mappingHash, "native-tem-v1");
    ASSERT_TRUE(m.importedAt);
    // The index counts in steps of 100 nanoseconds, so one millisecond of the dataset's timestamp
    // is 10000 of them.
    EXPECT_EQ(m.importedAt->time_since_epoch().count(), ds.timestamp.toMSecsSinceEpoch() * 10000);

    // No timestamp: the import time reads as unset; the pointer overload works without ec.
    ds.timestamp = QDateTime();
    Folder second;
    ASSERT_TRUE(ar::writeDatasetArchive(ds, second.path(), meta, nullptr));
    EXPECT_FALSE(ar::loadManifest(second.path() / "project.archive", ec).importedAt);
}

// Lines are made on several threads within a bound of bytes ahead of the writer: lines larger
// than that bound, several in a row, and runs of small lines between them must all arrive, in
// order, each in its own file with the bytes of its full payload, in place and replacing.
TEST(WriteDatasetArchive, LinesLargerThanTheBytesAheadAndSmallOnesAllArrive)
{
    synthetic::Shape large;
    large.stations = 6000;  // about 5 MB a blob
    core::ProjectDataset ds;
    for (int i = 0; i < 40; ++i) {
        // Places the large lines where order or waiting could go wrong: three in a row near the
        // start, one alone between runs of small ones, and one at the very end, with nothing after
        // it to push it through.
        const bool big = i == 1 || i == 2 || i == 3 || i == 20 || i == 39;
        core::Line line = synthetic::makeLine(i, big ? large : smallShape());
        line.id = line.name = QStringLiteral("M%1").arg(i);
        ds.lines.append(line);
    }
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replacing" : "in place");
        Folder folder;
        std::error_code ec;
        int reported = 0;
        ar::DatasetWriteOptions options;
        options.replace = replace;
        ASSERT_TRUE(ar::writeDatasetArchive(ds, folder.path(), {}, ec, [&](int i, int) { reported = i; }, options))
            << ec.message();
        EXPECT_EQ(reported, 40);
        const ar::Manifest m = ar::loadManifest(folder.path() / "project.archive", ec);
        ASSERT_FALSE(ec) << ec.message();
        ASSERT_EQ(m.lines.size(), 40u);
        for (int i = 0; i < 40; ++i) {
            const ar::ManifestLine& e = m.lines[std::size_t(i)];
            ASSERT_EQ(e.lineId, "M" + std::to_string(i));
            QFile file(folder.file(QString::fromStdString(e.blobFilename)));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << e.blobFilename;
            // Reads each file by the name in its index entry and compares it with the blob made
            // from the full payload. A line written under another line's name would be caught here
            // even if both files were valid.
            EXPECT_EQ(file.readAll(), serialize(ar::toLinePayload(ds.lines[i], e.lineId))) << e.lineId;
        }
    }
}

TEST(WriteDatasetArchive, DuplicateKeysAreRefusedBeforeWriting)
{
    core::ProjectDataset ds = synthetic::makeDataset(2, smallShape());
    // With the leading spaces the two ids differ as strings but give the same key after trimming,
    // so the test fails if duplicates are looked for before the keys are made. The folder must not
    // even be created, since the refusal comes before any writing.
    ds.lines[1].id = QStringLiteral("  ") + ds.lines[0].id;
    Folder folder;
    std::error_code ec;
    EXPECT_FALSE(ar::writeDatasetArchive(ds, folder.path() / "out", {}, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("out"))));
}

TEST(WriteDatasetArchive, InPlaceKeepsTheIndexValidThroughAFailure)
{
    Folder folder;
    std::error_code ec;
    core::ProjectDataset original = synthetic::makeDataset(5, smallShape());
    // Recorded on the line that is later left unloaded, so that the check after the failed save
    // can show that its index entry was carried over and not rebuilt from an empty placeholder.
    original.lines[2].acquisitionAzimuthDegrees = 33.0;
    ASSERT_TRUE(ar::writeDatasetArchive(original, folder.path(), {}, ec)) << ec.message();

    // Reopen with placeholders and load only some lines, as the window does.
    core::ProjectDataset ds;
    ar::Manifest m;
    ASSERT_TRUE(ar::openArchiveDataset(folder.path(), ds, m, ec)) << ec.message();
    for (int i : {0, 1, 3})
        ds.lines[i] = *ar::readArchiveLine(folder.path(), m, ds.lines[i].id.toStdString(), ec);
    ds.lines[0].stations[0].rl = 999;      // an edit to save
    ds.lines.removeAt(4);                 // a removed line
    const QString blob2 = folder.file(QString::fromStdString(m.lines[2].blobFilename));
    const QByteArray unloadedBlob = readFile(blob2);

    // Line 3 cannot be written: its blob's place is taken by a folder.
    const QString blob3 = folder.file(QString::fromStdString(m.lines[3].blobFilename));
    ASSERT_TRUE(QFile::remove(blob3));
    ASSERT_TRUE(QDir().mkpath(blob3));
    ar::ArchiveMetadata meta;
    meta.projectLabel = "again";
    EXPECT_FALSE(ar::writeDatasetArchive(ds, folder.path(), meta, ec));
    EXPECT_EQ(ec, std::errc::io_error);

    const ar::Manifest after = ar::loadManifest(folder.path() / "project.archive", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(after.lines.size(), 5u);  // every line still listed
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(after.lines[i].lineId, m.lines[i].lineId);
    EXPECT_EQ(after.lines[2].acquisitionAzimuthDegrees, 33.0);
    EXPECT_EQ(readFile(blob2), unloadedBlob);  // the unloaded line kept its stations
    // The edited line was saved and its entry matches its blob.
    auto edited = ar::readArchiveLine(folder.path(), after, m.lines[0].lineId, ec);
    ASSERT_TRUE(edited) << ec.message();
    EXPECT_EQ(edited->stations[0].rl, 999);
    EXPECT_TRUE(ar::readArchiveLine(folder.path(), after, m.lines[2].lineId, ec)) << ec.message();

    // Once the obstacle is gone the save completes and drops the removed line's entry.
    ASSERT_TRUE(QDir(blob3).removeRecursively());
    ASSERT_TRUE(ar::writeDatasetArchive(ds, folder.path(), meta, ec)) << ec.message();
    const ar::Manifest done = ar::loadManifest(folder.path() / "project.archive", ec);
    ASSERT_EQ(done.lines.size(), 4u);
    EXPECT_FALSE(ar::findLine(done, m.lines[4].lineId));
    EXPECT_EQ(readFile(blob2), unloadedBlob);
    // In place, a removed line loses its entry but its file stays in the folder. Replacing behaves
    // differently: there the files of the old index are deleted.
    EXPECT_TRUE(QFile::exists(folder.file(QString::fromStdString(m.lines[4].blobFilename))));
    // The dataset holds no stations for this line, so the count has to come from the old entry. A
    // count taken from the placeholder would be 0.
    EXPECT_EQ(done.lines[2].stationCount, 20);
    core::ProjectDataset reopened;
    ar::Manifest m2;
    ar::ArchiveLoadOptions full;
    full.readLineData = true;
    ASSERT_TRUE(ar::openArchiveDataset(folder.path(), reopened, m2, ec, full)) << ec.message();
    EXPECT_EQ(reopened.lines[2].stations.size(), 20);
    EXPECT_EQ(reopened.lines[3].stations.size(), 20);
}

// Every file of a folder with its bytes, to show that nothing changed.
QMap<QString, QByteArray> folderContents(const QString& path)
{
    // Covers files directly in the folder, hidden ones included, so that a leftover temporary file
    // counts as a change too. Subfolders are not entered. The map is sorted by name, and two
    // snapshots can be compared with ==.
    QMap<QString, QByteArray> files;
    const QStringList names = QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        files.insert(name, readFile(QDir(path).filePath(name)));
    return files;
}

TEST(WriteDatasetArchive, ReplaceSwapsTheIndexOnlyWhenEveryLineIsWritten)
{
    Folder folder;
    std::error_code ec;
    ASSERT_TRUE(ar::writeDatasetArchive(synthetic::makeDataset(4, smallShape()), folder.path(), {}, ec)) << ec.message();
    // Two files that the index does not mention. The second has the extension of a line file, so
    // deleting by extension instead of by the old index would remove it.
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("notes.txt")), "keep me"));
    ASSERT_TRUE(writeFile(folder.file(QStringLiteral("stray.qirline")), "not in the index"));
    const QMap<QString, QByteArray> before = folderContents(folder.dir.path());

    core::ProjectDataset ds;
    ar::Manifest m;
    ar::ArchiveLoadOptions full;
    full.readLineData = true;
    ASSERT_TRUE(ar::openArchiveDataset(folder.path(), ds, m, ec, full)) << ec.message();
    ds.lines.removeAt(3);
    for (core::Station& s : ds.lines[0].stations)
        s.rl = 77;
    // Line 2 cannot be serialised: a channel name beyond the format's string limit.
    core::ProjectDataset failing = ds;
    failing.lines[2].stations[0].series.first().name = QString(17 * 1024 * 1024, QLatin1Char('x'));
    ar::ArchiveMetadata meta;
    meta.projectLabel = "replaced";
    std::vector<int> progress;
    EXPECT_FALSE(ar::writeDatasetArchive(failing, folder.path(), meta, ec,
                                         [&progress](int i, int) { progress.push_back(i); }, {true}));
    EXPECT_EQ(ec, std::errc::value_too_large);
    // The call with 3 is missing because the third line was never finished.
    EXPECT_EQ(progress, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(folderContents(folder.dir.path()), before);  // byte for byte, nothing added

    ASSERT_TRUE(ar::writeDatasetArchive(ds, folder.path(), meta, ec, {}, {true})) << ec.message();
    const ar::Manifest after = ar::loadManifest(folder.path() / "project.archive", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(after.projectLabel, "replaced");
    ASSERT_EQ(after.lines.size(), 3u);
    const QMap<QString, QByteArray> now = folderContents(folder.dir.path());
    // The replaced blobs are gone, the new ones never took an old name, other files stay.
    for (const ar::ManifestLine& old : m.lines)
        EXPECT_FALSE(now.contains(QString::fromStdString(old.blobFilename))) << old.blobFilename;
    for (const ar::ManifestLine& line : after.lines)
        EXPECT_TRUE(now.contains(QString::fromStdString(line.blobFilename)));
    EXPECT_EQ(now.value(QStringLiteral("notes.txt")), QByteArray("keep me"));
    EXPECT_EQ(now.value(QStringLiteral("stray.qirline")), QByteArray("not in the index"));
    // Three new line files, and beside them the index, notes.txt and stray.qirline.
    EXPECT_EQ(now.size(), 3 + 3);

    core::ProjectDataset reopened;
    ar::Manifest m2;
    ASSERT_TRUE(ar::loadArchiveDataset(folder.path(), reopened, m2, ec, full)) << ec.message();
    ASSERT_EQ(reopened.lines.size(), 3);
    EXPECT_EQ(reopened.lines[0].stations[5].rl, 77);
}

// Enough lines that the replaced blobs are removed on several threads: every one goes, the
// new ones all stay.
TEST(WriteDatasetArchive, ReplacingManyLinesRemovesEveryReplacedBlob)
{
    Folder folder;
    std::error_code ec;
    synthetic::Shape shape = smallShape();
    // Two stations a line keep 600 files quick to write; the test depends on the number of files,
    // not on their size.
    shape.stations = 2;
    const core::ProjectDataset ds = synthetic::makeDataset(600, shape);
    ASSERT_TRUE(ar::writeDatasetArchive(ds, folder.path(), {}, ec)) << ec.message();
    const ar::Manifest before = ar::loadManifest(folder.path() / "project.archive", ec);
    ASSERT_EQ(before.lines.size(), 600u);

    ASSERT_TRUE(ar::writeDatasetArchive(ds, folder.path(), {}, ec, {}, {true})) << ec.message();
    const ar::Manifest after = ar::loadManifest(folder.path() / "project.archive", ec);
    ASSERT_EQ(after.lines.size(), 600u);
    QSet<QString> expected{QStringLiteral("project.archive")};
    for (const ar::ManifestLine& line : after.lines)
        expected.insert(QString::fromStdString(line.blobFilename));
    for (const ar::ManifestLine& old : before.lines)
        EXPECT_FALSE(expected.contains(QString::fromStdString(old.blobFilename))) << old.blobFilename;
    // Directories are listed as well, so a working folder left behind would fail the comparison.
    // The expected set has 601 names, the index and one file for each line.
    const QStringList names = QDir(folder.dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), expected);
}

TEST(WriteDatasetArchive, ReplaceCarriesUnloadedLinesOver)
{
    Folder folder;
    std::error_code ec;
    ASSERT_TRUE(ar::writeDatasetArchive(synthetic::makeDataset(3, smallShape()), folder.path(), {}, ec));
    core::ProjectDataset ds;
    ar::Manifest m;
    ASSERT_TRUE(ar::openArchiveDataset(folder.path(), ds, m, ec)) << ec.message();
    ds.lines[0] = *ar::readArchiveLine(folder.path(), m, ds.lines[0].id.toStdString(), ec);
    const QString unloaded = folder.file(QString::fromStdString(m.lines[1].blobFilename));
    const QByteArray unloadedBytes = readFile(unloaded);

    ASSERT_TRUE(ar::writeDatasetArchive(ds, folder.path(), {}, ec, {}, {true})) << ec.message();
    const ar::Manifest after = ar::loadManifest(folder.path() / "project.archive", ec);
    ASSERT_EQ(after.lines.size(), 3u);
    EXPECT_EQ(after.lines[1].blobFilename, m.lines[1].blobFilename);
    EXPECT_NE(after.lines[0].blobFilename, m.lines[0].blobFilename);
    EXPECT_EQ(readFile(unloaded), unloadedBytes);
    EXPECT_FALSE(QFile::exists(folder.file(QString::fromStdString(m.lines[0].blobFilename))));
    core::ProjectDataset reopened;
    ar::Manifest m2;
    ar::ArchiveLoadOptions full;
    full.readLineData = true;
    ASSERT_TRUE(ar::openArchiveDataset(folder.path(), reopened, m2, ec, full)) << ec.message();
    EXPECT_EQ(reopened.lines[1].stations.size(), 20);
}

TEST(WriteDatasetArchive, ANewerManifestIsLeftAlone)
{
    Folder folder;
    const QByteArray newer = R"({"magic":"QIRARCH","formatVersion":3,"lines":[]})";
    // The index claims format version 3, one above the version this code writes. Saving over it
    // could lose what the newer format holds, so the save is refused, and the check for line files
    // shows that it stopped before writing any.
    writeFile(folder.file(QStringLiteral("project.archive")), newer);
    std::error_code ec;
    EXPECT_FALSE(ar::writeDatasetArchive(synthetic::makeDataset(1, smallShape()), folder.path(), {}, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_EQ(readFile(folder.file(QStringLiteral("project.archive"))), newer);
    EXPECT_EQ(QDir(folder.dir.path()).entryList(QStringList{QStringLiteral("*.qirline")}).size(), 0);
}

// ---------------------------------------------------------------------------------------------

class OpenArchive : public ::testing::Test {
protected:
    // Writes a project of three lines and keeps the index as it stands on disk. Tests take file
    // names, ids and checksums from that copy, which stays valid as a reference after they have
    // damaged the folder. A failed ASSERT in here keeps the test body from running.
    void SetUp() override
    {
        core::ProjectDataset ds = synthetic::makeDataset(3, smallShape());
        ds.lines[1].acquisitionAzimuthDegrees = 12.5;
        std::error_code ec;
        ar::ArchiveMetadata meta;
        meta.projectLabel = "P";
        ASSERT_TRUE(ar::writeDatasetArchive(ds, folder.path(), meta, ec)) << ec.message();
        written = ar::loadManifest(folder.path() / "project.archive", ec);
        ASSERT_FALSE(ec);
    }

    Folder folder;
    ar::Manifest written;
};

TEST_F(OpenArchive, PlaceholdersCarryTheEntryAzimuths)
{
    core::ProjectDataset ds;
    ar::Manifest m;
    ar::ArchiveOpenReport report;
    // Starts with an error on purpose: a successful open has to clear the code and not merely
    // leave it alone.
    std::error_code ec = std::make_error_code(std::errc::io_error);
    ASSERT_TRUE(ar::openArchiveDataset(folder.path(), ds, m, report, ec));
    EXPECT_FALSE(ec);
    EXPECT_FALSE(report.manifestMissing);
    ASSERT_EQ(ds.lines.size(), 3);
    const core::Line& l = ds.lines[1];
    EXPECT_EQ(l.name, QString::fromStdString(written.lines[1].lineId));
    EXPECT_EQ(l.id, l.name);
    EXPECT_TRUE(l.stations.isEmpty());
    EXPECT_EQ(l.azimuthDegrees, written.lines[1].azimuthDegrees);
    EXPECT_EQ(l.acquisitionAzimuthDegrees, 12.5);
    // A placeholder has no stations to take extents from, and NaN marks them as unknown, where 0
    // would look like a real coordinate.
    EXPECT_TRUE(std::isnan(l.minEasting));
    EXPECT_EQ(ds.cdiFiles, (QStringList{ds.lines[0].id, ds.lines[1].id, ds.lines[2].id}));
    EXPECT_EQ(ds.timestamp.toMSecsSinceEpoch(),
              written.importedAt->time_since_epoch().count() / 10000);
    EXPECT_EQ(ds.timestamp.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(m.lines.size(), 3u);
}

TEST_F(OpenArchive, FilterAndFullData)
{
    core::ProjectDataset ds;
    ar::Manifest m;
    std::error_code ec;
    ar::ArchiveLoadOptions options;
    // An id that is not in the index is passed over without an error. The filter limits the lines
    // in the dataset but not the entries in the manifest, so a later save still knows of the lines
    // that were not asked for.
    options.lineIds = std::vector<std::string>{written.lines[2].lineId, "unknown"};
    options.readLineData = true;
    QStringList warnings;
    ASSERT_TRUE(ar::openArchiveDataset(folder.path(), ds, m, warnings, ec, options)) << ec.message();
    ASSERT_EQ(ds.lines.size(), 1);
    EXPECT_EQ(ds.lines[0].id, QString::fromStdString(written.lines[2].lineId));
    EXPECT_EQ(ds.lines[0].stations.size(), 20);
    EXPECT_EQ(m.lines.size(), 3u);  // the manifest stays whole
}

TEST_F(OpenArchive, DropsEntriesWhoseBlobIsGone)
{
    QFile::remove(folder.file(QString::fromStdString(written.lines[1].blobFilename)));
    core::ProjectDataset ds;
    ar::Manifest m;
    ar::ArchiveOpenReport report;
    std::error_code ec;
    ASSERT_TRUE(ar::openArchiveDataset(folder.path(), ds, m, ec, {}, &report)) << ec.message();
    EXPECT_EQ(report.missingManifestEntries, std::vector<std::string>{written.lines[1].lineId});
    EXPECT_EQ(ds.lines.size(), 2);
    // Unlike a line left out by the filter, a line without its file also loses its entry in the
    // manifest that is returned.
    EXPECT_EQ(m.lines.size(), 2u);
}

TEST_F(OpenArchive, RebuildsAMissingOrUnreadableManifest)
{
    // A null array stands for no index file at all, the other for one that cannot be parsed. The
    // two are told apart with isNull, and both are reported as a missing manifest.
    for (const QByteArray& damage : {QByteArray(), QByteArray("{garbage")}) {
        const QString manifestPath = folder.file(QStringLiteral("project.archive"));
        QFile::remove(manifestPath);
        if (!damage.isNull())
            writeFile(manifestPath, damage);
        core::ProjectDataset ds;
        ar::Manifest m;
        ar::ArchiveOpenReport report;
        std::error_code ec;
        ASSERT_TRUE(ar::openArchiveDataset(folder.path(), ds, m, ec, {}, &report)) << ec.message();
        EXPECT_TRUE(report.manifestMissing);
        EXPECT_TRUE(report.manifestRebuilt);
        ASSERT_EQ(m.lines.size(), 3u);
        EXPECT_EQ(m.lines[0].stationCount, 20);
        // The checksum is worked out again from the file and must equal the one stored when the
        // line was written.
        EXPECT_EQ(m.lines[0].blobChecksum, written.lines[0].blobChecksum);
        EXPECT_EQ(ds.lines.size(), 3);
        // Only in memory: the folder is not written to.
        if (damage.isNull())
            EXPECT_FALSE(QFile::exists(manifestPath));
        else
            EXPECT_EQ(readFile(manifestPath), damage);
    }
}

TEST_F(OpenArchive, FailuresThatMustNotRebuild)
{
    core::ProjectDataset ds;
    ar::Manifest m;
    std::error_code ec;
    const QString manifestPath = folder.file(QStringLiteral("project.archive"));

    // A manifest from a newer build is never rebuilt over.
    QByteArray newer = readFile(manifestPath);
    // The search text has to match the index as it is written, with the space after the colon. If
    // that layout changed, nothing would be replaced, the open would succeed and the check below
    // would fail.
    newer.replace("\"formatVersion\": 2", "\"formatVersion\": 3");
    writeFile(manifestPath, newer);
    EXPECT_FALSE(ar::openArchiveDataset(folder.path(), ds, m, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
    EXPECT_EQ(readFile(manifestPath), newer);

    // A blob from a newer build fails the open with invalid_argument.
    QFile::remove(manifestPath);
    // With the index gone, opening means rebuilding from the line files. The blob's version number
    // stands at byte 8, and 4 is one more than this build reads; such a file must stop the open,
    // because leaving it out would lose a line that a newer build can read.
    const QString blob = folder.file(QString::fromStdString(written.lines[0].blobFilename));
    QByteArray bytes = readFile(blob);
    poke(bytes, 8, std::uint32_t(4));
    writeFile(blob, bytes);
    EXPECT_FALSE(ar::openArchiveDataset(folder.path(), ds, m, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);

    EXPECT_FALSE(ar::openArchiveDataset(folder.path() / "missing", ds, m, ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

    // A broken manifest with no blobs to rebuild from reports its own error.
    Folder empty;
    writeFile(empty.file(QStringLiteral("project.archive")), "{");
    EXPECT_FALSE(ar::openArchiveDataset(empty.path(), ds, m, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
}

TEST_F(OpenArchive, AFailedBlobEmptiesTheDataset)
{
    std::error_code ec0;
    const QString blob = folder.file(QString::fromStdString(written.lines[1].blobFilename));
    QByteArray bytes = readFile(blob);
    bytes[200] = char(bytes[200] ^ 1);
    writeFile(blob, bytes);
    // Lines are read in parallel; the reported error is still the first in manifest order.
    const QString later = folder.file(QString::fromStdString(written.lines[2].blobFilename));
    QByteArray laterBytes = readFile(later);
    poke(laterBytes, 16, std::uint32_t(1));
    restampCrc(laterBytes);
    writeFile(later, laterBytes);
    ar::Manifest unchecked = written;
    unchecked.lines[2].blobChecksum = 0;
    ASSERT_TRUE(ar::saveManifest(unchecked, folder.path() / "project.archive", ec0));
    // The dataset starts with a line in it, so finding it empty afterwards proves that the failed
    // open cleared it.
    core::ProjectDataset ds = synthetic::makeDataset(1, smallShape());
    ar::Manifest m;
    std::error_code ec;
    ar::ArchiveLoadOptions full;
    full.readLineData = true;
    EXPECT_FALSE(ar::openArchiveDataset(folder.path(), ds, m, ec, full));
    EXPECT_EQ(ec, std::errc::io_error);
    EXPECT_TRUE(ds.lines.isEmpty());
    // No options are passed here: loadArchiveDataset reads the stations by itself, and so meets
    // the damaged blob too.
    EXPECT_FALSE(ar::loadArchiveDataset(folder.path(), ds, m, ec));
    EXPECT_EQ(ec, std::errc::io_error);
}

// Writes a tiny line per id with the archive writer; `edit` may change the index before it is saved.
bool writeTinyLines(const fs::path& folder, std::initializer_list<const char*> ids, std::error_code& ec,
                    const std::function<void(ar::Manifest&)>& edit = {})
{
    // Each line becomes a file named after its id, such as a.qirline, and callers open the files
    // by those names. The edit runs after the lines are written and before the index is saved, so
    // what it changes is found in the index only and not in the blobs.
    ar::ArchiveWriter writer(folder);
    for (const char* id : ids) {
        ar::LinePayload p = tinyPayload();
        p.lineId = id;
        if (!writer.writeLine(p, ec))
            return false;
    }
    if (edit)
        edit(writer.manifest());
    return writer.saveManifest(ec);
}

// Every line that cannot be read is listed with its file and cause, not only the first; asked
// to, the load leaves them out and keeps the others. Missing files are listed with their names.
TEST_F(OpenArchive, UnreadableAndMissingLinesAreListed)
{
    // Damages the first and the last line and leaves the middle one whole, so a reader that
    // stopped at the first failure would miss the second.
    for (std::size_t i : {std::size_t(0), std::size_t(2)}) {
        const QString blob = folder.file(QString::fromStdString(written.lines[i].blobFilename));
        QByteArray bytes = readFile(blob);
        bytes[200] = char(bytes[200] ^ 1);
        writeFile(blob, bytes);
    }
    ar::ArchiveLoadOptions options;
    options.readLineData = true;
    core::ProjectDataset ds;
    ar::Manifest m;
    ar::ArchiveOpenReport report;
    std::error_code ec;
    EXPECT_FALSE(ar::openArchiveDataset(folder.path(), ds, m, ec, options, &report));
    EXPECT_EQ(ec, std::errc::io_error);
    ASSERT_EQ(report.unreadableLines.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        // Maps the two reported lines to index entries 0 and 2; the list follows the order of the
        // index.
        const ar::ManifestLine& entry = written.lines[k * 2];
        EXPECT_EQ(report.unreadableLines[k].lineId, entry.lineId);
        EXPECT_EQ(report.unreadableLines[k].blobFilename, entry.blobFilename);
        EXPECT_EQ(report.unreadableLines[k].error, std::errc::io_error);
    }

    options.skipUnreadableLines = true;
    ASSERT_TRUE(ar::openArchiveDataset(folder.path(), ds, m, ec, options, &report)) << ec.message();
    // The same report object was filled by the open before. Two entries and not four show that
    // each open starts its report afresh.
    EXPECT_EQ(report.unreadableLines.size(), 2u);
    ASSERT_EQ(ds.lines.size(), 1);
    EXPECT_EQ(ds.lines[0].id, QString::fromStdString(written.lines[1].lineId));
    EXPECT_EQ(ds.cdiFiles, QStringList{ds.lines[0].id});

    QFile::remove(folder.file(QString::fromStdString(written.lines[1].blobFilename)));
    // The one readable line is now missing too. The open still succeeds, with an empty dataset,
    // and lists that line as missing and not as unreadable.
    ASSERT_TRUE(ar::openArchiveDataset(folder.path(), ds, m, ec, options, &report)) << ec.message();
    EXPECT_EQ(report.missingManifestEntries, std::vector<std::string>{written.lines[1].lineId});
    EXPECT_EQ(report.missingBlobFilenames, std::vector<std::string>{written.lines[1].blobFilename});
    EXPECT_TRUE(ds.lines.isEmpty());
}

// Asked for the list, a rebuild leaves out every line file it cannot read to the depth of its
// mode and names each; the others are indexed.
TEST(RebuildManifest, EveryUnreadableFileIsListed)
{
    Folder folder;
    std::error_code ec;
    ASSERT_TRUE(writeTinyLines(folder.path(), {"a", "b", "c"}, ec)) << ec.message();
    writeFile(folder.file(QStringLiteral("a.qirline")), "not a blob at all, just text....................");
    const QString b = folder.file(QStringLiteral("b.qirline"));
    QByteArray bytes = readFile(b);
    // Changes one bit near the end of the file. The quick mode does not read that far and still
    // indexes b, while the full mode reports it; a is plain text and is refused by both.
    bytes[bytes.size() - 12] = char(bytes[bytes.size() - 12] ^ 1);
    writeFile(b, bytes);

    struct Case {
        bool full;
        std::vector<std::string> unreadable;
        std::vector<std::string> indexed;
    };
    for (const Case& c : {Case{false, {"a.qirline"}, {"b", "c"}}, Case{true, {"a.qirline", "b.qirline"}, {"c"}}}) {
        SCOPED_TRACE(c.full);
        ar::Manifest m;
        std::vector<ar::UnreadableLine> unreadable;
        ASSERT_TRUE(ar::rebuildManifestFromBlobs(folder.path(), m, ec, nullptr, c.full, unreadable)) << ec.message();
        std::vector<std::string> files;
        for (const ar::UnreadableLine& line : unreadable) {
            files.push_back(line.blobFilename);
            EXPECT_TRUE(line.error);
        }
        EXPECT_EQ(files, c.unreadable);
        std::vector<std::string> ids;
        for (const ar::ManifestLine& line : m.lines)
            ids.push_back(line.lineId);
        EXPECT_EQ(ids, c.indexed);
    }
}

TEST(OpenArchiveFolder, NonAsciiFolderEndToEnd)
{
    Folder root;
    // The name has letters outside ASCII and a symbol outside Latin-1, so a path that went through
    // a narrow encoding at any step would name another folder or none.
    const QString name = root.file(QStringLiteral("Güte ✓ Línea"));
    const fs::path folder = core::toFsPath(name);
    std::error_code ec;
    const core::ProjectDataset ds = synthetic::makeDataset(2, smallShape());
    ASSERT_TRUE(ar::writeDatasetArchive(ds, folder, {}, ec)) << ec.message();
    EXPECT_TRUE(ar::looksLikeArchiveFolder(folder));
    core::ProjectDataset back;
    ar::Manifest m;
    ASSERT_TRUE(ar::loadArchiveDataset(folder, back, m, ec)) << ec.message();
    EXPECT_EQ(back.lines.size(), 2);
    EXPECT_EQ(back.lines[1].stations.size(), 20);
    // The label was not given when writing and so stays empty in the index. The rebuild below gets
    // no header either and falls back to the name of the folder.
    EXPECT_EQ(m.projectLabel, "");
    ar::Manifest rebuilt;
    ASSERT_TRUE(ar::rebuildManifestFromBlobs(folder, rebuilt, ec, nullptr, true)) << ec.message();
    EXPECT_EQ(rebuilt.projectLabel, "Güte ✓ Línea");  // the folder's name
    const auto result = ar::loadLine(name, std::make_shared<const ar::Manifest>(m), ds.lines[0].id);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
}

// ---------------------------------------------------------------------------------------------

TEST(RebuildManifest, FastAndFullModes)
{
    Folder folder;
    std::error_code ec;
    ASSERT_TRUE(writeTinyLines(folder.path(), {"b", "a", "Z"}, ec, [](ar::Manifest& m) {
        // The azimuth, station definition and extra note are set on the entry after the blob was
        // written. A rebuild can only get them from the index still in the folder, so the checks
        // below show that it reads the old entries and carries these fields over.
        ar::ManifestLine& a = *ar::findLine(m, "a");
        a.acquisitionAzimuthDegrees = 77.0;
        core::StationDefinition def;
        def.mode = core::StationDefinition::ModeAlongLineDistance;
        def.startStation = 5;
        a.stationDefinition = def;
        a.extra.insert(QStringLiteral("note"), QStringLiteral("kept"));
    })) << ec.message();
    writeFile(folder.file(QStringLiteral("junk.qirline")), "not a blob at all, just text....................");

    ar::ArchiveMetadata header;
    header.coordinateReference = "EPSG:28354";
    // For the rebuild command a line file that cannot be read fails the rebuild and is named:
    // dropping it would lose a line.
    for (bool full : {false, true}) {
        ar::Manifest m;
        QString failed;
        // With a place to put the file's name, both modes treat the unreadable file as a failure
        // and report its full path.
        EXPECT_FALSE(ar::rebuildManifestFromBlobs(folder.path(), m, ec, &header, full, &failed)) << full;
        EXPECT_EQ(failed, folder.file(QStringLiteral("junk.qirline")));
    }
    for (bool full : {false, true}) {
        ar::Manifest m;
        // The first pass is the quick mode and runs with the junk file still there, which it
        // skips. The file is removed before the full pass, which would fail on it, so the order of
        // the two passes matters.
        if (full)
            QFile::remove(folder.file(QStringLiteral("junk.qirline")));
        ASSERT_TRUE(ar::rebuildManifestFromBlobs(folder.path(), m, ec, &header, full)) << ec.message();
        EXPECT_EQ(m.formatVersion, 2);
        EXPECT_EQ(m.coordinateReference, "EPSG:28354");
        EXPECT_EQ(m.projectLabel, QFileInfo(folder.dir.path()).fileName().toStdString());
        ASSERT_EQ(m.lines.size(), 3u) << full;  // without a name to give, fast mode skips the junk file
        EXPECT_EQ(m.lines[0].lineId, "Z");      // byte order: "Z" < "a" < "b"
        EXPECT_EQ(m.lines[1].lineId, "a");
        EXPECT_EQ(m.lines[2].lineId, "b");
        const ar::ManifestLine& a = m.lines[1];
        EXPECT_EQ(a.acquisitionAzimuthDegrees, 77.0);
        // The azimuth follows the acquisition azimuth of the old entry; a line with a single
        // station has no direction of its own to offer.
        EXPECT_EQ(a.azimuthDegrees, 77.0);
        ASSERT_TRUE(a.stationDefinition);
        EXPECT_EQ(a.stationDefinition->startStation, 5);
        EXPECT_EQ(a.extra.value(QStringLiteral("note")).toString(), QStringLiteral("kept"));
        EXPECT_EQ(a.stationCount, 1);
        EXPECT_EQ(a.temComponentNames, std::vector<std::string>{"X"});
        EXPECT_NE(a.blobChecksum, 0u);
        EXPECT_TRUE(a.lastModified);
    }

    // Damage inside a blob: the fast mode does not see it, the full mode does.
    const QString blob = folder.file(QStringLiteral("b.qirline"));
    QByteArray bytes = readFile(blob);
    // From here on the intact b.qirline is gone, so the checks on rebuilt entries have to come
    // before this point.
    bytes[bytes.size() - 12] = char(bytes[bytes.size() - 12] ^ 1);
    writeFile(blob, bytes);
    ar::Manifest m;
    EXPECT_TRUE(ar::rebuildManifestFromBlobs(folder.path(), m, ec, nullptr, false));
    EXPECT_FALSE(ar::rebuildManifestFromBlobs(folder.path(), m, ec, nullptr, true));
    EXPECT_EQ(ec, std::errc::io_error);

    EXPECT_FALSE(ar::rebuildManifestFromBlobs(folder.path() / "missing", m, ec, nullptr, false));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

// ---------------------------------------------------------------------------------------------

class LoadLine : public ::testing::Test {
protected:
    // Writes one line and keeps three things: its index entry, the file's path and an untouched
    // copy of its bytes, with which a test can restore the file after damaging it. The perf log
    // goes to a directory of its own and does not appear in the archive folder.
    void SetUp() override
    {
        std::error_code ec;
        ar::ArchiveWriter writer(folder.path());
        ar::LinePayload p = richPayload("L1");
        ASSERT_TRUE(writer.writeLine(p, ec)) << ec.message();
        manifest = writer.manifest();
        blobPath = folder.file(QStringLiteral("L1.qirline"));
        blob = readFile(blobPath);
        perf::setPerfCsvPath(csv.filePath(QStringLiteral("perf.csv")));
    }
    // The log path is shared by the whole process, so it is reset here; otherwise later tests
    // would go on logging into a directory that is about to be deleted.
    void TearDown() override { perf::setPerfCsvPath(QString()); }

    // Takes the manifest as an argument and does not use the member, so that a test can hand in an
    // entry that disagrees with the file on disk.
    qirdata::LineLoadResult load(const ar::Manifest& m, const QString& id = QStringLiteral("L1"))
    {
        return ar::loadLine(folder.dir.path(), std::make_shared<const ar::Manifest>(m), id);
    }

    Folder folder;
    QTemporaryDir csv;
    ar::Manifest manifest;
    QString blobPath;
    QByteArray blob;
};

TEST_F(LoadLine, LoadsAndLogs)
{
    const auto result = load(manifest);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.line->stations.size(), 3);
    EXPECT_EQ(result.line->name, QStringLiteral("Line 100"));
    // The log is turned away from the file before it is read, so its contents are complete and no
    // longer changing.
    perf::setPerfCsvPath(QString());
    const QByteArray log = readFile(csv.filePath(QStringLiteral("perf.csv")));
    EXPECT_TRUE(log.contains("archive.loadLine.start"));
    EXPECT_TRUE(log.contains("archive.loadLine.finish"));
    EXPECT_TRUE(log.contains("L1 stations=3"));
}

TEST_F(LoadLine, ExactMessages)
{
    // These texts reach the user, so they are compared word for word. A change of wording in the
    // loader has to be made here as well.
    const QString newer = QStringLiteral(
        "Archive line L1 uses blob format version 4, but this build supports up to version 3. Open "
        "this project with a newer Tessaron build.");
    const QString corrupted =
        QStringLiteral("Archive line L1 appears to be corrupted or incompatible with this build.");
    const QString failed = QStringLiteral("Failed to load archive line L1");
    const qint64 size = blob.size();

    // One way to make a load fail. The prepare step may damage the file, change a copy of the
    // index, or both, and returns the index to load with; the loop puts the original bytes back
    // after each case, so no case depends on the one before it.
    struct Case {
        const char* name;
        std::function<ar::Manifest()> prepare;
        QString expected;
    };
    const Case cases[] = {
        {"newer version",
         [&] {
             QByteArray b = blob;
             // The change also makes the recorded checksum wrong, yet the message has to speak of
             // the version. The version must therefore be looked at before the checksum, or a user
             // with a newer file would be told that it is corrupted.
             poke(b, 8, std::uint32_t(4));
             writeFile(blobPath, b);
             return manifest;
         },
         newer},
        {"size mismatch",
         [&] {
             ar::Manifest m = manifest;
             // Only the entry is changed, by 7 bytes, and the message has to give both numbers:
             // the one from the index first, then the real size of the file.
             m.lines[0].blobSize = std::uint64_t(size + 7);
             return m;
         },
         QStringLiteral("Archive line L1 has a blob size mismatch (manifest %1 bytes, file %2 bytes).")
             .arg(size + 7)
             .arg(size)},
        {"checksum mismatch",
         [&] {
             ar::Manifest m = manifest;
             m.lines[0].blobChecksum ^= 1;
             return m;
         },
         corrupted},
        {"damaged body without recorded checksum",
         [&] {
             QByteArray b = blob;
             // With no checksum in the entry, the damage can only be found through the one stored
             // in the blob itself.
             b[60] = char(b[60] ^ 1);
             writeFile(blobPath, b);
             ar::Manifest m = manifest;
             m.lines[0].blobChecksum = 0;
             return m;
         },
         corrupted},
        {"malformed blob",
         [&] {
             QByteArray b = blob;
             poke(b, 16, std::uint32_t(1));
             // The blob's own checksum fits again, so neither checksum gives an error and the load
             // fails only when the contents are parsed.
             restampCrc(b);
             writeFile(blobPath, b);
             ar::Manifest m = manifest;
             m.lines[0].blobChecksum = 0;
             return m;
         },
         corrupted},
        {"missing file",
         [&] {
             QFile::remove(blobPath);
             return manifest;
         },
         failed},
        {"no entry",
         [&] {
             ar::Manifest m = manifest;
             m.lines[0].lineId = "other";
             return m;
         },
         failed},
    };
    for (const Case& c : cases) {
        const ar::Manifest m = c.prepare();
        const auto result = load(m);
        EXPECT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error, c.expected) << c.name;
        writeFile(blobPath, blob);
    }
    // Without a manifest there is no entry to look up. The result is the general message, the same
    // as for a missing file or an unknown line.
    const auto none = ar::loadLine(folder.dir.path(), nullptr, QStringLiteral("L1"));
    EXPECT_EQ(none.error, failed);
    perf::setPerfCsvPath(QString());
    EXPECT_TRUE(readFile(csv.filePath(QStringLiteral("perf.csv"))).contains("archive.loadLine.error"));
}

// ---------------------------------------------------------------------------------------------

TEST(DataModelArchive, ManifestSignalComesBeforeDatasetSignal)
{
    Folder folder;
    std::error_code ec;
    ASSERT_TRUE(ar::writeDatasetArchive(synthetic::makeDataset(2, smallShape()), folder.path(), {}, ec));
    core::DataModel model;
    // Both signals add a word to one list, so the list shows their order as well as their number.
    // Listeners to the dataset signal can then rely on the manifest being there already.
    QStringList order;
    QObject::connect(&model, &core::DataModel::projectArchiveAvailabilityChanged,
                     [&order](bool available) { order << (available ? "manifest" : "no manifest"); });
    QObject::connect(&model, &core::DataModel::projectDatasetChanged, [&order] { order << "dataset"; });

    EXPECT_FALSE(ar::loadArchiveIntoModel(model, folder.path() / "missing", ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    // The failed attempt comes first, on an empty model: no signal may be sent and nothing may be
    // set.
    EXPECT_TRUE(order.isEmpty());
    EXPECT_FALSE(model.hasManifest());
    EXPECT_EQ(model.lineCount(), 0);

    ASSERT_TRUE(ar::loadArchiveIntoModel(model, folder.path(), ec)) << ec.message();
    EXPECT_FALSE(ec);
    EXPECT_EQ(order, (QStringList{"manifest", "dataset"}));
    EXPECT_TRUE(model.hasManifest());
    ASSERT_EQ(model.lineCount(), 2);
    EXPECT_EQ(model.dataset().lines[1].stations.size(), 20);  // full data

    // A failing load leaves the loaded project in place.
    QFile::remove(folder.file(QStringLiteral("project.archive")));
    const QString blob = folder.file(QString::fromStdString(model.manifest()->lines[0].blobFilename));
    QByteArray bytes = readFile(blob);
    // The index was removed above, so the load has to rebuild it from the line files and stops at
    // this one, whose version is now too new. Still two signals and two lines mean that the model
    // was not touched before the new data was complete.
    poke(bytes, 8, std::uint32_t(4));
    writeFile(blob, bytes);
    EXPECT_FALSE(ar::loadArchiveIntoModel(model, folder.path(), ec));
    EXPECT_EQ(order.size(), 2);
    EXPECT_EQ(model.lineCount(), 2);
}

// A measurement, not a check: one full-size line written and read, logged to the perf log.
TEST(ArchiveTiming, FullSizeLine)
{
    // The default shape gives 2000 stations, a number repeated as text in the log entry below; the
    // check on the line read back keeps the two in step.
    const core::Line line = synthetic::makeLine(0);
    Folder folder;
    QElapsedTimer timer;
    timer.start();
    const ar::LinePayload payload = ar::toLinePayload(line, line.id.toStdString());
    const qint64 toPayloadNs = timer.nsecsElapsed();
    ar::ArchiveWriter writer(folder.path());
    std::error_code ec;
    // Restarted before each step, so conversion, writing and reading are timed apart, and making
    // the writer is not counted in any of them. Times are taken before the ASSERT that follows
    // each step.
    timer.restart();
    ASSERT_TRUE(writer.writeLine(payload, ec)) << ec.message();
    const qint64 writeNs = timer.nsecsElapsed();
    timer.restart();
    const auto back = ar::readArchiveLine(folder.path(), writer.manifest(), payload.lineId, ec);
    const qint64 readNs = timer.nsecsElapsed();
    ASSERT_TRUE(back) << ec.message();
    EXPECT_EQ(back->stations.size(), 2000);
    // Megabytes of a million bytes, from the size in the index entry; dividing the nanoseconds by
    // 1e6 below gives milliseconds.
    const double mb = double(writer.manifest().lines[0].blobSize) / 1e6;
    const QString detail = QStringLiteral("stations=2000 blob_mb=%1 to_payload_ms=%2 write_ms=%3 read_ms=%4")
                               .arg(mb, 0, 'f', 2)
                               .arg(toPayloadNs / 1e6, 0, 'f', 2)
                               .arg(writeNs / 1e6, 0, 'f', 2)
                               .arg(readNs / 1e6, 0, 'f', 2);
    perf::logEvent(QStringLiteral("archive.test.fullSizeLine"), detail);
    // The same text goes to three places: the perf log, the test report through this property, and
    // the console, where it can be read without opening a file.
    RecordProperty("timing", detail.toStdString());
    std::printf("%s\n", qPrintable(detail));
}

}  // namespace
