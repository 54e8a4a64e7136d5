#include "core/ProjectDataset.h"
#include "mainwindow/reprocessing/TemDataUpdate.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

core::StationSeries series(const QString& component, int samples, qint32 kind = core::kTemSeriesKind)
{
    core::StationSeries s;
    s.kind = kind;
    s.name = component.trimmed().isEmpty() ? QStringLiteral("Unnamed") : component;
    s.metadata.insert(QStringLiteral("component"), component);
    for (int g = 0; g < samples; ++g)
        s.samples.append(QPointF(0.01 * (g + 1), 1.0 / (3.0 + g) - 0.1));
    return s;
}

core::ProjectDataset dataset(const QList<core::StationSeries>& perStation, int lines, int stations)
{
    core::ProjectDataset data;
    for (int l = 0; l < lines; ++l) {
        core::Line line;
        line.id = QStringLiteral("L%1").arg(l);
        for (int s = 0; s < stations; ++s) {
            core::Station station;
            station.station = 100 + s;
            station.series = perStation;
            line.stations.append(station);
        }
        data.lines.append(line);
        data.linePaths().append(QStringLiteral("/p/L%1.csv").arg(l));
    }
    return data;
}

// Rows group by the simplified, lower-cased component text and sort by label without regard
// to case; series without samples and auxiliary series take no part.
TEST(TemDataUpdateTest, RowsGroupAndSortByComponentText)
{
    const core::ProjectDataset data =
        dataset({series(QStringLiteral("Z"), 4), series(QStringLiteral(" z"), 4), series(QStringLiteral("dB/dt  Z"), 3),
                 series(QStringLiteral("dbdtz"), 3), series(QStringLiteral("x"), 2), series(QStringLiteral("Y"), 2),
                 series(QStringLiteral("a"), 1), series(QStringLiteral("B"), 1), series(QStringLiteral("Q"), 0),
                 series(QStringLiteral("R"), 5, 1)},
                2, 3);
    const QList<mainwindow::TemDataRow> rows = mainwindow::collectTemDataRows(data);
    QStringList keys;
    for (const mainwindow::TemDataRow& row : rows)
        keys.append(row.key);
    EXPECT_EQ(keys, (QStringList{"a", "b", "db/dt z", "dbdtz", "x", "y", "z"}));
    const mainwindow::TemDataRow& z = rows.last();
    EXPECT_EQ(z.label, QStringLiteral("Z"));
    EXPECT_EQ(z.seriesCount, 12);
    EXPECT_EQ(z.sampleCount, 48);
    EXPECT_EQ(z.lineKeys.size(), 2);
}

// Flipping twice gives back every bit; signal type and units write their entries on every
// matching series; other components, auxiliary series and empty series never change.
TEST(TemDataUpdateTest, AppliesChangesOnlyToMatchingSeries)
{
    const core::ProjectDataset original =
        dataset({series(QStringLiteral("Z"), 4), series(QStringLiteral("X"), 4), series(QStringLiteral("Z"), 5, 1),
                 series(QStringLiteral("Z"), 0)},
                3, 2);
    core::ProjectDataset data = original;
    QHash<QString, mainwindow::TemDataChange> changes;
    changes.insert(QStringLiteral("z"), {true, QStringLiteral("unknown"), QStringLiteral("nT/s")});
    mainwindow::TemDataTally tally;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(mainwindow::applyTemDataToLine(data, i, changes, tally));
    EXPECT_EQ(tally.series, 6);
    EXPECT_EQ(tally.flippedSamples, 24);
    EXPECT_EQ(tally.signalSeries, 6);
    EXPECT_EQ(tally.unitsSeries, 6);
    EXPECT_EQ(tally.lines, 3);
    const core::Station& station = data.lines[2].stations[1];
    EXPECT_EQ(station.series[0].samples[1].y(), -original.lines[2].stations[1].series[0].samples[1].y());
    EXPECT_EQ(station.series[0].metadata.value(QStringLiteral("units")).toString(), QStringLiteral("nT/s"));
    EXPECT_EQ(station.series[0].metadata.value(QStringLiteral("tem_magnitude_units")).toString(), QStringLiteral("nT/s"));
    EXPECT_TRUE(station.series[0].metadata.value(QStringLiteral("tem_units_override")).toBool());
    EXPECT_EQ(station.series[0].metadata.value(QStringLiteral("tem_signal_type")).toString(), QStringLiteral("unknown"));
    EXPECT_TRUE(station.series[0].metadata.value(QStringLiteral("tem_signal_type_override")).toBool());
    for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(station.series[k].metadata, original.lines[2].stations[1].series[k].metadata) << k;
        EXPECT_EQ(station.series[k].samples, original.lines[2].stations[1].series[k].samples) << k;
    }

    QHash<QString, mainwindow::TemDataChange> flip;
    flip.insert(QStringLiteral("z"), {true, {}, {}});
    for (int i = 0; i < 3; ++i)
        mainwindow::applyTemDataToLine(data, i, flip, tally);
    for (int l = 0; l < 3; ++l)
        for (int s = 0; s < 2; ++s) {
            const QList<QPointF> now = data.lines[l].stations[s].series[0].samples.toList();
            const QList<QPointF> was = original.lines[l].stations[s].series[0].samples.toList();
            ASSERT_EQ(now.size(), was.size());
            EXPECT_EQ(std::memcmp(now.constData(), was.constData(), sizeof(QPointF) * size_t(now.size())), 0);
        }
}

TEST(TemDataUpdateTest, ConfirmationListsEightUpdates)
{
    struct Case {
        int count;
        QString tail;
    };
    const Case cases[] = {{8, QStringLiteral("C7: flip sign")}, {9, QStringLiteral("\n... and 1 more component updates")},
                          {12, QStringLiteral("\n... and 4 more component updates")}};
    for (const Case& c : cases) {
        QStringList descriptions;
        for (int i = 0; i < c.count; ++i)
            descriptions.append(QStringLiteral("C%1: flip sign").arg(i));
        const QString details = mainwindow::temDataUpdateDetails(descriptions);
        EXPECT_TRUE(details.endsWith(c.tail)) << details.toStdString();
        EXPECT_TRUE(details.startsWith(QStringLiteral("C0: flip sign\nC1")));
        EXPECT_EQ(details.count(QStringLiteral(": flip sign")), std::min(8, c.count));
    }
}

}  // namespace
