#include "core/DataModel.h"
#include "common/TemValueStates.h"
#include "core/ProjectDataset.h"
#include "mainwindow/reprocessing/TemDataUpdate.h"

#include <QSignalSpy>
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

// A project whose stations hold a Z series as pairs, an X series and a Z series as floats in one
// shared block (as a line file is read), and an auxiliary Z that never changes.
core::ProjectDataset mixedForms(int lines)
{
    core::ProjectDataset data = dataset({series(QStringLiteral("Z"), 4), series(QStringLiteral("Z"), 5, 1)}, lines, 3);
    const double gates[] = {0.1, 0.2, 0.3};
    const core::SampleGates shared(gates, 3);
    for (core::Line& line : data.lines)
        for (core::Station& station : line.stations) {
            core::SampleValueBlock block(6);
            for (int k = 0; k < 6; ++k)
                block.data()[k] = float(k + 1) * 0.25f + float(station.station);
            core::StationSeries x = series(QStringLiteral("X"), 0);
            x.samples = core::SampleList::fromFloats(shared, block, 0, 3);
            core::StationSeries z = series(QStringLiteral("Z"), 0);
            z.samples = core::SampleList::fromFloats(shared, block, 3, 3);
            station.series.append(x);
            station.series.append(z);
        }
    return data;
}

// Each line is installed whole as it is edited, without notice until announce(): a copy a view
// took before keeps every old value, one taken mid-way holds whole new lines before the line
// being edited and whole old lines after it; the end result is the plain edit's, bit for bit.
TEST(TemDataUpdateTest, LineEditInstallsWholeLinesAndLeavesViewsTheirCopies)
{
    core::DataModel model;
    model.setDataset(mixedForms(4));
    const core::ProjectDataset viewBefore = model.dataset();
    const QList<QByteArray> before = testsupport::temValueStates(viewBefore);
    QHash<QString, mainwindow::TemDataChange> changes;
    changes.insert(QStringLiteral("z"), {true, QStringLiteral("b_field"), QStringLiteral("nT")});
    core::ProjectDataset expected = viewBefore;
    mainwindow::TemDataTally plain;
    for (int i = 0; i < 4; ++i)
        mainwindow::applyTemDataToLine(expected, i, changes, plain);
    const QList<QByteArray> after = testsupport::temValueStates(expected);

    QSignalSpy changed(&model, &core::DataModel::projectDatasetChanged);
    const quint64 revision = model.datasetRevision();
    const quint64 untouched = model.lineRevision(3);
    mainwindow::TemDataLineEdit edit(model, revision, changes);
    ASSERT_TRUE(edit.apply(0));
    ASSERT_TRUE(edit.apply(1));
    const core::ProjectDataset viewMidway = model.dataset();
    EXPECT_NE(model.datasetRevision(), revision);
    EXPECT_EQ(model.lineRevision(3), untouched);
    ASSERT_TRUE(edit.apply(2));
    ASSERT_TRUE(edit.apply(3));
    EXPECT_EQ(changed.count(), 0);
    edit.announce();
    EXPECT_EQ(changed.count(), 1);

    EXPECT_EQ(testsupport::temValueStates(viewBefore), before);
    const QList<QByteArray> midway = testsupport::temValueStates(viewMidway);
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ(midway[l], l < 2 ? after[l] : before[l]) << l;
    EXPECT_EQ(testsupport::temValueStates(model.dataset()), after);
    EXPECT_EQ(edit.tally().series, plain.series);
    EXPECT_EQ(edit.tally().flippedSamples, 4 * 3 * 7);
    EXPECT_EQ(edit.tally().lines, 4);
    EXPECT_NE(after, before);
}

// Putting back restores every bit and map of the lines the edit installed and still in the
// model; a line replaced by another hand meanwhile is left as that hand made it, and an edit
// that finds the model replaced installs nothing more.
TEST(TemDataUpdateTest, RevertPutsBackOnlyTheLinesTheEditStillOwns)
{
    struct Case {
        const char* name;
        mainwindow::TemDataChange change;
    };
    const Case cases[] = {{"flip", {true, {}, {}}},
                          {"metadata", {false, QStringLiteral("unknown"), QStringLiteral("pV")}},
                          {"both", {true, QStringLiteral("dbdt"), QStringLiteral("nT/s")}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::DataModel model;
        model.setDataset(mixedForms(4));
        const QList<QByteArray> before = testsupport::temValueStates(model.dataset());
        QHash<QString, mainwindow::TemDataChange> changes;
        changes.insert(QStringLiteral("z"), c.change);
        mainwindow::TemDataLineEdit edit(model, model.datasetRevision(), changes);
        ASSERT_TRUE(edit.apply(0));
        ASSERT_TRUE(edit.apply(1));
        ASSERT_TRUE(edit.apply(2));
        // Another hand replaces line 1 with a line of its own and installs a copy of the rest.
        core::Line other = model.dataset().lines.at(1);
        other.stations[0].rl = 42.0;
        ASSERT_TRUE(model.replaceLineIfRevision(model.datasetRevision(), 1, other));
        model.replaceDataset(model.dataset());
        const QByteArray otherState = testsupport::temValueStates(model.dataset())[1];
        EXPECT_FALSE(edit.apply(3));
        QList<int> steps;
        edit.revert([&](int line) { steps.append(line); });
        EXPECT_EQ(steps, (QList<int>{2, 1, 0}));
        const QList<QByteArray> now = testsupport::temValueStates(model.dataset());
        EXPECT_EQ(now[0], before[0]);
        EXPECT_EQ(now[1], otherState);
        EXPECT_EQ(now[2], before[2]);
        EXPECT_EQ(now[3], before[3]);
        EXPECT_EQ(model.dataset().lines[1].stations[0].rl, 42.0);
    }
}

}  // namespace
