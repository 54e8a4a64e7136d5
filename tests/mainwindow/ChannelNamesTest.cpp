#include "mainwindow/ChannelNames.h"

#include "core/DataWorkPool.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <limits>

namespace {

using mainwindow::collectTauProducts;

class FakeDigitising : public core::digitising::DigitisingService {
public:
    QList<core::digitising::SurfaceDescriptor> surfaces;
    QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override { return surfaces; }
    std::optional<core::digitising::DigitisedLine> surface(const QString&, int) const override { return {}; }
};

core::StationSeries tem(const QString& component, int gates, bool realTimes = true)
{
    core::StationSeries s;
    s.kind = 0;
    s.metadata.insert("component", component);
    for (int i = 0; i < gates; ++i)
        s.samples.append({realTimes ? 0.01 * (i + 1) : double(i), 1.0 / (i + 1)});
    return s;
}

core::ProjectDataset datasetWith(const QList<core::StationSeries>& series)
{
    core::ProjectDataset d;
    core::Line line;
    core::Station st;
    st.station = 0;
    st.easting = 1;
    st.northing = 2;
    st.series = series;
    line.stations.append(st);
    d.lines.append(line);
    return d;
}

QStringList labels(const QList<mainwindow::TauProduct>& products)
{
    QStringList out;
    for (const auto& p : products)
        out << p.label;
    return out;
}

TEST(ChannelNames, TauProductLabelsOrderAndPrefixes)
{
    const QList<ui::TauChannelRange> ranges{{3, 10}, {11, 20}};
    int count = -1;
    QStringList names;
    auto one = collectTauProducts(datasetWith({tem("Z", 24)}), ranges, {}, &count, &names);
    EXPECT_EQ(labels(one), (QStringList{"Tau CH03-CH10", "Tau CH11-CH20", "Tau end ch CH03-CH10", "Tau end ch CH11-CH20"}));
    EXPECT_EQ(count, 24);
    EXPECT_EQ(names, QStringList{"Z"});
    EXPECT_TRUE(one[2].endChannel);
    EXPECT_EQ(one[3].fromChannel, 11);
    EXPECT_EQ(one[3].component, "Z");

    const auto two = collectTauProducts(datasetWith({tem("Z", 20), tem("X", 30)}), ranges, {}, &count, &names);
    EXPECT_EQ(labels(two).first(), "X Tau CH03-CH10");
    EXPECT_EQ(labels(two).last(), "Z Tau end ch CH11-CH20");
    EXPECT_EQ(two.size(), 8);
    EXPECT_EQ(count, 30);

    // A disabled component gives none, and one left alone drops the prefix; the names still list both.
    const auto onlyX = collectTauProducts(datasetWith({tem("Z", 20), tem("X", 30)}), ranges, {{"z", false}}, &count, &names);
    EXPECT_EQ(labels(onlyX).first(), "Tau CH03-CH10");
    EXPECT_EQ(names, (QStringList{"X", "Z"}));

    // No ranges, or no component with real gate times: nothing, count 0, no names.
    EXPECT_TRUE(collectTauProducts(datasetWith({tem("Z", 20)}), {}, {}).isEmpty());
    EXPECT_TRUE(collectTauProducts(datasetWith({tem("Z", 20, false)}), ranges, {}, &count, &names).isEmpty());
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(names.isEmpty());

    // Only decays with gate times count, whatever comes first: a component is found by a later
    // decay, and a longer one without gate times does not raise the count.
    collectTauProducts(datasetWith({tem("Z", 20, false), tem("Z", 12), tem("Z", 30, false), tem("X", 8, false)}),
                       ranges, {}, &count, &names);
    EXPECT_EQ(names, QStringList{"Z"});
    EXPECT_EQ(count, 12);

    // Stations that hold other components at the same position each count their own.
    core::ProjectDataset stations = datasetWith({tem("Z", 10), tem("Y", 10)});
    stations.lines[0].stations.append(stations.lines[0].stations.first());
    stations.lines[0].stations[1].series = {tem("X", 14), tem("Y", 10)};
    collectTauProducts(stations, ranges, {}, &count, &names);
    EXPECT_EQ(names, (QStringList{"X", "Y", "Z"}));
    EXPECT_EQ(count, 14);
}

// A survey of many lines is walked in parts side by side; what each part finds must add up to what
// one walk finds, wherever in the survey a component first shows up or has its longest decay.
TEST(ChannelNames, ASurveyOfManyLinesGivesWhatOneWalkGives)
{
    const QList<ui::TauChannelRange> ranges{{3, 10}};
    struct Case {
        const char* name;
        int lines;
        int xLine, xGates;     // the one line holding X, with gate times
        int zLongLine;         // the line whose Z decay is longest (40 gates)
        int noTimesLine;       // a longer Y decay without gate times
        QStringList names;
        int count;
    };
    const QList<Case> cases = {
        {"longest at the end", 200, 150, 12, 199, 3, {"X", "Y", "Z"}, 40},
        {"longest at the start", 200, 0, 50, 0, 199, {"X", "Y", "Z"}, 50},
        {"a component only in a middle part", 97, 48, 8, 60, 96, {"X", "Y", "Z"}, 40},
        {"one part", 10, 5, 8, 9, 0, {"X", "Y", "Z"}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::ProjectDataset d;
        for (int l = 0; l < c.lines; ++l) {
            core::Line line;
            core::Station st;
            st.station = l;
            st.series = {tem("Z", l == c.zLongLine ? 40 : 20), tem("Y", l == c.noTimesLine ? 90 : 10, l != c.noTimesLine)};
            if (l == c.xLine)
                st.series.append(tem("X", c.xGates));
            line.stations = {st, st};
            d.lines.append(line);
        }
        int count = -1;
        QStringList names;
        const auto products = collectTauProducts(d, ranges, {}, &count, &names);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(products.size(), 2 * c.names.size());
    }
}

TEST(ChannelNames, CoreChannelNamesOfALine)
{
    core::Line line;
    for (int i = 0; i < 3; ++i) {
        core::Station st;
        st.station = 10.0 * i;
        st.easting = 100.0 + i;
        st.northing = std::numeric_limits<double>::quiet_NaN();  // northing NaN everywhere
        core::StationSeries z = tem("", 12);
        z.name = "Z";
        core::StationSeries single = tem("", 1);
        single.name = "Hx";
        core::StationSeries aux;
        aux.kind = 2;
        aux.name = "cond";
        aux.samples = {{0, 1}};
        core::StationSeries unnamed = tem("", 2);
        unnamed.metadata.clear();
        core::StationSeries empty;
        st.series = {z, empty, single, unnamed, aux};
        line.stations.append(st);
    }
    const QStringList names = mainwindow::coreChannelNames(line);
    EXPECT_TRUE(names.contains("core:easting"));
    EXPECT_TRUE(names.contains("core:station"));
    EXPECT_FALSE(names.contains("core:northing"));
    EXPECT_FALSE(names.contains("core:dem"));
    EXPECT_TRUE(names.contains("Z_CH01"));
    EXPECT_TRUE(names.contains("Z_CH12"));
    EXPECT_FALSE(names.contains("Z"));
    EXPECT_TRUE(names.contains("Hx"));
    EXPECT_TRUE(names.contains("Channel 3_CH02"));  // third record with samples at its station
    EXPECT_FALSE(names.contains("cond"));
    EXPECT_EQ(names.count("Z_CH05"), 1);
    EXPECT_EQ(names.size(), 2 + 12 + 1 + 2);
    for (qsizetype i = 1; i < names.size(); ++i)
        EXPECT_LE(QString::localeAwareCompare(names[i - 1], names[i]), 0);

    // A station laid out differently from the one before it adds its own names.
    core::Line mixed = line;
    mixed.stations[1].series[0] = tem("", 14);
    mixed.stations[1].series[0].name = "Z";
    mixed.stations[2].series[2].name = "Hy";
    const QStringList more = mainwindow::coreChannelNames(mixed);
    EXPECT_TRUE(more.contains("Z_CH14"));
    EXPECT_TRUE(more.contains("Hx"));
    EXPECT_TRUE(more.contains("Hy"));
}

TEST(ChannelNames, DigitisedSurfaceFields)
{
    EXPECT_TRUE(mainwindow::digitisedChannelNames(nullptr).isEmpty());
    FakeDigitising d;
    d.surfaces = {{5, " Top ", {}}, {0, "", {}}};
    EXPECT_EQ(mainwindow::digitisedChannelNames(&d),
              (QStringList{"Top_RL", "Top_LogRes", "Top_Depth", "Top_Conductance", "Surface_2_RL", "Surface_2_LogRes",
                           "Surface_2_Depth", "Surface_2_Conductance"}));
}

// A kept set is served only for the data state and Tau settings it was built from.
TEST(ChannelNames, TauProductCacheFollowsTheDataKeyAndTheSettings)
{
    ui::saveTauRanges({{3, 10}});
    ui::saveTauComponents({});
    mainwindow::TauProductCache cache;
    const core::ProjectDataset onlyZ = datasetWith({tem("Z", 24)});
    const core::ProjectDataset zAndX = datasetWith({tem("Z", 24), tem("X", 30)});
    EXPECT_EQ(labels(cache.products(onlyZ, 1).products), (QStringList{"Tau CH03-CH10", "Tau end ch CH03-CH10"}));
    EXPECT_EQ(cache.products(zAndX, 1).products.size(), 2) << "same key: the kept set";

    const mainwindow::TauProductSet& next = cache.products(zAndX, 2);
    EXPECT_EQ(labels(next.products).first(), "X Tau CH03-CH10");
    EXPECT_EQ(next.maxGates, 30);
    EXPECT_EQ(next.componentNames, (QStringList{"X", "Z"}));

    ui::saveTauRanges({{3, 10}, {11, 20}});
    EXPECT_EQ(cache.products(zAndX, 2).products.size(), 8);
    ui::saveTauComponents({{"X", false}});
    EXPECT_EQ(labels(cache.products(zAndX, 2).products).first(), "Tau CH03-CH10");
    ui::saveTauRanges({});
    ui::saveTauComponents({});
    EXPECT_TRUE(cache.products(zAndX, 2).products.isEmpty());
}

// With line revisions a new data state rescans only the changed lines, and gives what a scan of
// every line gives: a line that loses its longest decay or its component is counted anew, and a
// line whose revision stayed keeps its scan.
TEST(ChannelNames, TauProductCacheRescansOnlyChangedLines)
{
    ui::saveTauRanges({{3, 10}});
    ui::saveTauComponents({});
    core::ProjectDataset dataset = datasetWith({tem("Z", 24)});
    for (const core::ProjectDataset& more : {datasetWith({tem("X", 30)}), datasetWith({tem("Z", 12)})})
        dataset.lines.append(more.lines.first());
    dataset.linePaths() = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")};  // two share a path
    const auto fresh = [&](int* gates, QStringList* names) {
        return labels(mainwindow::collectTauProducts(dataset, ui::loadTauRanges(), ui::loadTauComponents(), gates, names));
    };
    mainwindow::TauProductCache cache;
    int gates = 0;
    QStringList names;
    const mainwindow::TauProductSet& first = cache.products(dataset, 1, {1, 2, 3});
    EXPECT_EQ(labels(first.products), fresh(&gates, &names));
    EXPECT_EQ(first.maxGates, 30);
    EXPECT_EQ(first.componentNames, (QStringList{"X", "Z"}));

    // The X line loses its component: only that line changed.
    dataset.lines[1] = datasetWith({tem("Z", 16)}).lines.first();
    const mainwindow::TauProductSet& second = cache.products(dataset, 2, {1, 4, 3});
    EXPECT_EQ(labels(second.products), fresh(&gates, &names));
    EXPECT_EQ(second.maxGates, gates);
    EXPECT_EQ(second.maxGates, 24);
    EXPECT_EQ(second.componentNames, QStringList{"Z"});

    // A kept revision keeps the line's scan, whatever the line holds now.
    dataset.lines[0] = datasetWith({tem("Y", 40)}).lines.first();
    EXPECT_EQ(cache.products(dataset, 3, {1, 4, 3}).maxGates, 24);
    EXPECT_EQ(cache.products(dataset, 4, {5, 4, 3}).maxGates, 40);
    ui::saveTauRanges({});
}

// The line plot and the plan map share their lines' scans but not their keys: a line scanned for one
// is not walked again for the other, and one's key never answers for the other.
TEST(ChannelNames, TauProductCachesShareLineScansButNotKeys)
{
    ui::saveTauRanges({{3, 10}});
    ui::saveTauComponents({});
    core::ProjectDataset dataset = datasetWith({tem("Z", 24)});
    dataset.lines.append(datasetWith({tem("X", 30)}).lines.first());
    dataset.linePaths() = {QStringLiteral("a"), QStringLiteral("b")};
    mainwindow::TauProductCache planMap;
    mainwindow::TauProductCache linePlot;
    linePlot.shareLineScans(planMap);
    EXPECT_EQ(planMap.products(dataset, 7, {1, 2}).maxGates, 30);

    // Same revisions: the line plot takes the plan map's scans even though line 1 now holds more.
    dataset.lines[1] = datasetWith({tem("X", 36)}).lines.first();
    EXPECT_EQ(linePlot.products(dataset, 1, {1, 2}).maxGates, 30);
    mainwindow::TauProductCache alone;
    EXPECT_EQ(alone.products(dataset, 1, {1, 2}).maxGates, 36);

    // A new revision is scanned once, by whichever asks first; the plan map's old key is its own.
    EXPECT_EQ(linePlot.products(dataset, 2, {1, 3}).maxGates, 36);
    EXPECT_EQ(planMap.products(dataset, 7, {1, 3}).maxGates, 30);
    EXPECT_EQ(planMap.products(dataset, 8, {1, 3}).maxGates, 36);
    ui::saveTauRanges({});
}

// A large rescan runs on a worker: nothing is answered on the spot, the products held before stay
// until the answer, which equals a scan on the spot; requests made meanwhile are answered once, by
// the newest, and the shared line scans are taken in on this thread.
TEST(ChannelNames, ALargeTauRescanIsAnsweredFromAWorker)
{
    ui::saveTauRanges({{3, 10}});
    ui::saveTauComponents({});
    const auto settle = [](const mainwindow::TauProductCache& cache) {
        for (int i = 0; i < 1000 && cache.isScanning(); ++i) {
            core::dataWorkPool()->waitForDone(10);
            QCoreApplication::processEvents();
        }
    };
    core::ProjectDataset dataset = datasetWith({tem("Z", 24)});
    dataset.linePaths() = {QStringLiteral("a")};
    mainwindow::TauProductCache planMap;
    mainwindow::TauProductCache cache;
    cache.shareLineScans(planMap);
    cache.setBackgroundThreshold(1);
    EXPECT_EQ(cache.products(dataset, 1, {1}).maxGates, 24);

    QList<mainwindow::TauProductSet> answers;
    const auto answer = [&](const mainwindow::TauProductSet& set) { answers.append(set); };
    dataset.lines.append(datasetWith({tem("X", 30)}).lines.first());
    dataset.linePaths().append(QStringLiteral("b"));
    cache.refresh(std::make_shared<const core::ProjectDataset>(dataset), 2, {1, 2}, answer);
    EXPECT_TRUE(cache.isScanning());
    EXPECT_TRUE(answers.isEmpty()) << "nothing answered on the spot";
    ASSERT_NE(cache.held(), nullptr);
    EXPECT_EQ(cache.held()->dataKey, 1u) << "the products in use stay until the answer";
    settle(cache);
    ASSERT_EQ(answers.size(), 1);
    mainwindow::TauProductCache alone;
    const mainwindow::TauProductSet& expected = alone.products(dataset, 2, {1, 2});
    EXPECT_EQ(labels(answers.at(0).products), labels(expected.products));
    EXPECT_EQ(answers.at(0).maxGates, 30);
    EXPECT_EQ(answers.at(0).componentNames, expected.componentNames);
    EXPECT_EQ(cache.held()->dataKey, 2u);
    // The worker's line scans reached the shared ones: the plan map walks nothing again, so a line
    // changed under an unchanged revision still shows what was scanned.
    dataset.lines[1] = datasetWith({tem("X", 40)}).lines.first();
    EXPECT_EQ(planMap.products(dataset, 5, {1, 2}).maxGates, 30);

    // Two more requests while the worker scans: only the second is answered, from its data.
    answers.clear();
    bool superseded = false;
    dataset.lines.append(datasetWith({tem("Y", 36)}).lines.first());
    dataset.linePaths().append(QStringLiteral("c"));
    cache.refresh(std::make_shared<const core::ProjectDataset>(dataset), 3, {1, 3, 4},
                  [&](const mainwindow::TauProductSet&) { superseded = true; });
    EXPECT_TRUE(cache.isScanning());
    dataset.lines[2] = datasetWith({tem("Y", 44)}).lines.first();
    cache.refresh(std::make_shared<const core::ProjectDataset>(dataset), 4, {1, 3, 5}, answer);
    settle(cache);
    EXPECT_FALSE(superseded);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).dataKey, 4u);
    EXPECT_EQ(answers.at(0).maxGates, 44);
    EXPECT_EQ(labels(answers.at(0).products), labels(alone.products(dataset, 4, {1, 3, 5}).products));

    // A scan under way when the cache forgets its data is never taken in.
    answers.clear();
    dataset.lines[2] = datasetWith({tem("Y", 48)}).lines.first();
    cache.refresh(std::make_shared<const core::ProjectDataset>(dataset), 6, {1, 3, 6}, answer);
    cache.clear();
    settle(cache);
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(cache.held(), nullptr);

    // Below the threshold, or for products already held, the answer comes before refresh returns.
    cache.setBackgroundThreshold(1000);
    cache.refresh(std::make_shared<const core::ProjectDataset>(dataset), 7, {1, 3, 6}, answer);
    EXPECT_FALSE(cache.isScanning());
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).maxGates, 48);
    cache.setBackgroundThreshold(1);
    cache.refresh(std::make_shared<const core::ProjectDataset>(dataset), 7, {1, 3, 6}, answer);
    EXPECT_EQ(answers.size(), 2);
    ui::saveTauRanges({});
}

}  // namespace
