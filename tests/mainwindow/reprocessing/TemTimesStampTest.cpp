/*
 * Builds small projects of synthetic decays and checks how a list of gate times is compared with,
 * and then written onto, the series of the chosen components. The helpers at the top make the
 * project and the request, and stampAll runs one request over the lines with a single tally. The
 * first test covers the count check and the warning text made from its result. The second stamps
 * the same project twice, so its later checks depend on what the first stamp left behind.
 */
#include "core/ProjectDataset.h"
#include "mainwindow/TemComponents.h"
#include "mainwindow/reprocessing/TemTimesStamp.h"

#include <gtest/gtest.h>

#include <QVariantList>

#include <cmath>
#include <cstring>

namespace {

core::StationSeries temSeries(const QString& component, int samples, double scale = 1.0)
{
    core::StationSeries series;
    series.kind = core::kTemSeriesKind;
    series.name = component;
    series.metadata.insert(QStringLiteral("component"), component);
    // The exponential and the division by 3 give values without a short binary form, so even a
    // slight rounding of a sample would show when the bytes are compared.
    for (int g = 0; g < samples; ++g)
        series.samples.append(QPointF(0.1 * g + 0.013, scale * std::exp(-0.37 * g) * 1.0e-3 / 3.0));
    return series;
}

// Lines of three stations; each station holds the Z series with the given sample count and an
// X series with 20 samples.
core::ProjectDataset dataset(const QList<int>& zSamples, int lines = 1)
{
    core::ProjectDataset data;
    for (int l = 0; l < lines; ++l) {
        core::Line line;
        line.id = QStringLiteral("L%1").arg(l + 1);
        // The length of zSamples sets the number of stations: {2, 2} gives stations 1000 and 1010
        // on each line.
        for (int s = 0; s < zSamples.size(); ++s) {
            core::Station station;
            station.station = 1000 + 10 * s;
            // The scale differs by station and component (Z 1 and X -1 on the first station, Z 2
            // and X -2 on the second), so samples that ended up on another series would not
            // compare equal.
            station.series.append(temSeries(QStringLiteral("Z"), zSamples.at(s), 1.0 + s));
            station.series.append(temSeries(QStringLiteral("X"), 20, -1.0 - s));
            line.stations.append(station);
        }
        data.lines.append(line);
        data.linePaths().append(QStringLiteral("/p/L%1.csv").arg(l + 1));
    }
    return data;
}

mainwindow::TemTimesStamp stampZ(QList<double> centres, QList<double> starts = {}, QList<double> ends = {}, int signal = 0)
{
    mainwindow::TemTimesStamp stamp;
    // Matching goes by the lower-cased key, while the label is the text that reports show.
    stamp.keys.insert(QStringLiteral("z"));
    stamp.labels.insert(QStringLiteral("z"), QStringLiteral("Z"));
    stamp.centresMs = std::move(centres);
    stamp.startsMs = std::move(starts);
    stamp.endsMs = std::move(ends);
    stamp.signalType = signal;
    return stamp;
}

QList<double> gates(int n)
{
    QList<double> values;
    for (int g = 0; g < n; ++g)
        values.append(0.01 * (g + 1));
    return values;
}

// Changes data in place. One tally runs through all lines, so its counts are totals for the
// project.
mainwindow::TemTimesTally stampAll(core::ProjectDataset& data, const mainwindow::TemTimesStamp& stamp)
{
    mainwindow::TemTimesTally tally;
    for (int i = 0; i < data.lines.size(); ++i)
        mainwindow::stampTemTimesOnLine(data, i, stamp, tally);
    return tally;
}

// A chosen component is only stamped when every one of its series holds one sample per gate;
// the warning lists six series and counts the rest.
TEST(TemTimesStampTest, GateCountsMustMatchEveryChosenSeries)
{
    // The request made by stampZ relies on this key. With any other key no series would be chosen,
    // and an empty list of mismatches would prove nothing.
    ASSERT_EQ(mainwindow::temSeriesComponentKey(temSeries(QStringLiteral("Z"), 1)), QStringLiteral("z"));
    struct Case {
        QList<int> zSamples;
        int lines;
        int gateCount;
        int mismatches;
    };
    // Mismatches count series: 3 lines of 3 stations with 20 samples against 19 gates give 9. The
    // X series also hold 20 samples and would double that to 18 if unchosen components were
    // counted.
    const Case cases[] = {
        {{20, 20, 20}, 3, 19, 9},  // one short of every series
        {{18, 20, 20}, 1, 18, 2},  // mixed counts fail with either count
        {{18, 20, 20}, 1, 20, 1},
        {{20, 20, 20}, 2, 20, 0},
    };
    for (const Case& c : cases) {
        const core::ProjectDataset data = dataset(c.zSamples, c.lines);
        const QList<mainwindow::GateCountMismatch> found = mainwindow::findGateCountMismatches(data, stampZ(gates(c.gateCount)));
        EXPECT_EQ(found.size(), c.mismatches) << c.gateCount;
        for (const mainwindow::GateCountMismatch& m : found)
            EXPECT_EQ(m.component, QStringLiteral("Z"));
    }

    const core::ProjectDataset data = dataset({20, 20, 20}, 3);
    const QString warning = mainwindow::gateCountWarning(mainwindow::findGateCountMismatches(data, stampZ(gates(19))), 19);
    const QStringList lines = warning.split(QLatin1Char('\n'));
    // Nine mismatches make nine lines: the heading, one line before the list, six series, and one
    // line for the other 9 - 6 = 3.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[0], QStringLiteral("Gate time count (19) does not match the existing sample counts:"));
    EXPECT_EQ(lines[2], QStringLiteral("Z — Station 1000 (20 samples)"));
    EXPECT_EQ(lines[8], QStringLiteral("…3 additional series mismatched."));
}

// Start/end pairs give midpoints and widths; a later centres-only update drops the windows;
// samples and unchosen components keep every bit; Keep existing leaves the signal type alone.
TEST(TemTimesStampTest, StampsWindowsAndLeavesSamplesAndOtherComponents)
{
    core::ProjectDataset data = dataset({2, 2}, 2);
    // Only this series starts with a signal type. The stamp must replace it in data while the copy
    // taken next keeps it.
    data.lines[0].stations[0].series[0].metadata.insert(QStringLiteral("tem_signal_type"), QStringLiteral("dbdt"));
    const core::ProjectDataset before = data;

    const mainwindow::TemTimesStamp windows =
        stampZ({0.171, 0.2055}, {0.156, 0.186}, {0.186, 0.225}, /*B-field*/ 2);
    mainwindow::TemTimesTally tally = stampAll(data, windows);
    // Two lines of two stations with one Z each give 4 series. Stations 1000 and 1010 occur on
    // both lines and are still tallied as four.
    EXPECT_EQ(tally.series, 4);
    EXPECT_EQ(tally.lines.size(), 2);
    EXPECT_EQ(tally.stations.size(), 4);
    EXPECT_EQ(tally.components, QSet<QString>{QStringLiteral("Z")});
    const QVariantMap& meta = data.lines[1].stations[1].series[0].metadata;
    // The widths are end minus start, 0.186 - 0.156 = 0.03 and 0.225 - 0.186 = 0.039, and need a
    // tolerance for the subtraction. The centres are stored as given and compare exactly.
    const QVariantList widths = meta.value(QStringLiteral("widths_msec")).toList();
    ASSERT_EQ(widths.size(), 2);
    EXPECT_NEAR(widths[0].toDouble(), 0.03, 1e-12);
    EXPECT_NEAR(widths[1].toDouble(), 0.039, 1e-12);
    EXPECT_EQ(meta.value(QStringLiteral("times_msec")).toList(), (QVariantList{0.171, 0.2055}));
    EXPECT_TRUE(meta.value(QStringLiteral("times_msec_override")).toBool());
    EXPECT_EQ(meta.value(QStringLiteral("tem_signal_type")).toString(), QStringLiteral("b_field"));

    // No starts or ends and signal 0. Window entries left from the first stamp would describe
    // gates that no longer match the new centres, so they have to go.
    tally = stampAll(data, stampZ({0.2, 0.3}));
    for (const core::Line& line : data.lines)
        for (const core::Station& station : line.stations) {
            const QVariantMap& z = station.series[0].metadata;
            EXPECT_FALSE(z.contains(QStringLiteral("starts_msec")));
            EXPECT_FALSE(z.contains(QStringLiteral("ends_msec")));
            EXPECT_FALSE(z.contains(QStringLiteral("widths_msec")));
            EXPECT_EQ(z.value(QStringLiteral("times_msec")).toList(), (QVariantList{0.2, 0.3}));
            EXPECT_EQ(z.value(QStringLiteral("tem_signal_type")).toString(), QStringLiteral("b_field"))
                << "Keep existing leaves the type";
        }
    for (int l = 0; l < data.lines.size(); ++l)
        for (int s = 0; s < data.lines[l].stations.size(); ++s) {
            const core::Station& now = data.lines[l].stations[s];
            const core::Station& was = before.lines[l].stations[s];
            EXPECT_EQ(now.series[1].metadata, was.series[1].metadata) << "X was not chosen";
            for (int k = 0; k < 2; ++k) {
                // Equal sizes come first because memcmp reads the same number of bytes from both
                // lists. Bytes are compared because QPointF's own equality accepts small
                // differences.
                ASSERT_EQ(now.series[k].samples.size(), was.series[k].samples.size());
                EXPECT_EQ(std::memcmp(now.series[k].samples.toList().constData(), was.series[k].samples.toList().constData(),
                                      sizeof(QPointF) * size_t(now.series[k].samples.size())),
                          0);
            }
        }
    EXPECT_EQ(before.lines[0].stations[0].series[0].metadata.value(QStringLiteral("tem_signal_type")).toString(),
              QStringLiteral("dbdt"))
        << "the copy taken before the stamp is untouched";
    // Index 0 has a text of its own, yet stamping with 0 above left "b_field" in place, so a stamp
    // must not simply write the text for its index.
    EXPECT_EQ(mainwindow::temSignalTypeText(0), QStringLiteral("unknown"));
}

}  // namespace
