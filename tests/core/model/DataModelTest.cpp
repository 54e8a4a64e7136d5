/*
 * Exercises the model that holds the project dataset and its optional manifest. Datasets built
 * with line() are installed, and the tests then look at the stored data, the signals counted by
 * QSignalSpy, the lookups and the revision numbers. Dataset changes and manifest availability are
 * announced by separate signals. Revisions tell a caller which lines a replacement touched, and
 * they guard the installation of a single line. A last test covers the search for a marked section
 * product on a bare line.
 */
#include "core/DataModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Each label becomes the sourcePath of one station, which is the text findLineContainingStation
// matches. A null label gives a station without a path.
core::Line line(const QString& name, std::initializer_list<QString> stationLabels = {})
{
    core::Line l;
    l.name = name;
    l.id = name + QStringLiteral("_id");
    for (const QString& label : stationLabels) {
        core::Station s;
        s.sourcePath = label;
        l.stations.append(s);
    }
    return l;
}

}  // namespace

TEST(DataModel, StartsEmpty)
{
    core::DataModel model;
    EXPECT_EQ(model.parent(), nullptr);
    EXPECT_EQ(model.lineCount(), 0);
    EXPECT_TRUE(model.dataset().lines.isEmpty());
    EXPECT_TRUE(model.dataset().timestamp.isNull());
    EXPECT_TRUE(model.dataset().cdiFiles.isEmpty());
    EXPECT_TRUE(model.dataset().name.isEmpty());
    EXPECT_FALSE(model.hasManifest());
    // The shared dataset exists before anything is loaded, so a caller may dereference it without
    // a null test and simply finds no lines.
    ASSERT_NE(model.sharedDataset(), nullptr);
    EXPECT_TRUE(model.sharedDataset()->lines.isEmpty());

    QObject owner;
    auto* owned = new core::DataModel(&owner);
    EXPECT_EQ(owned->parent(), &owner);
}

TEST(DataModel, SetDatasetEmitsOnceAndHoldsTheDataEvenWithSignalsBlocked)
{
    core::DataModel model;
    QSignalSpy changed(&model, &core::DataModel::projectDatasetChanged);
    QSignalSpy availability(&model, &core::DataModel::projectArchiveAvailabilityChanged);

    core::ProjectDataset ds;
    ds.lines = {line(QStringLiteral("A")), line(QStringLiteral("B"))};
    ds.name = QStringLiteral("demo");
    model.setDataset(ds);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(availability.count(), 0);
    EXPECT_EQ(model.lineCount(), 2);

    // Taken before the second replacement. The model has to install a new dataset rather than
    // write into this one, or the snapshot would change under its holder.
    const auto snapshot = model.sharedDataset();
    {
        // Blocking silences only the signal. The data must still be stored, so after this scope
        // the count stays at 1 while the model holds line C.
        const QSignalBlocker block(model);
        core::ProjectDataset other;
        other.lines = {line(QStringLiteral("C"))};
        model.setDataset(std::move(other));
    }
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.lineCount(), 1);
    EXPECT_EQ(model.dataset().lines.first().name, QStringLiteral("C"));
    // A snapshot taken earlier keeps its own data.
    EXPECT_EQ(snapshot->lines.size(), 2);
    EXPECT_EQ(snapshot->name, QStringLiteral("demo"));
}

TEST(DataModel, ReplaceDatasetInstallsACopyAndEmitsOnce)
{
    core::DataModel model;
    QSignalSpy changed(&model, &core::DataModel::projectDatasetChanged);

    core::ProjectDataset ds;
    ds.lines = {line(QStringLiteral("A"))};
    // Qt lists share their storage until one side writes. The edits to ds below therefore act on
    // its own storage and must not reach the installed dataset.
    model.replaceDataset(ds);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(model.lineCount(), 1);

    // The caller's value stays its own.
    ds.lines.first().name = QStringLiteral("changed");
    ds.lines.append(line(QStringLiteral("B")));
    EXPECT_EQ(model.lineCount(), 1);
    EXPECT_EQ(model.dataset().lines.first().name, QStringLiteral("A"));
}

TEST(DataModel, ManifestAvailabilitySignalsOnlyOnFlips)
{
    core::DataModel model;
    QSignalSpy availability(&model, &core::DataModel::projectArchiveAvailabilityChanged);
    QSignalSpy changed(&model, &core::DataModel::projectDatasetChanged);

    core::archive::Manifest first;
    first.projectLabel = "first";
    core::archive::Manifest second;
    second.projectLabel = "second";

    const struct {
        std::optional<core::archive::Manifest> manifest;
        // A running total, not a count per step: none to first makes it 1, first to second leaves
        // it at 1, and going back to none makes it 2.
        int signalsAfter;
        bool lastValue;
    } steps[] = {
        {std::nullopt, 0, false},  // none -> none
        {first, 1, true},          // appears
        {second, 1, true},         // replaced: still available
        {std::nullopt, 2, false},  // goes away
        {std::nullopt, 2, false},
        {second, 3, true},
    };
    for (const auto& step : steps) {
        model.setManifest(step.manifest);
        ASSERT_EQ(availability.count(), step.signalsAfter);
        // Before the first flip the spy is empty, and last() needs at least one entry.
        if (step.signalsAfter > 0) {
            EXPECT_EQ(availability.last().at(0).toBool(), step.lastValue);
        }
        EXPECT_EQ(model.hasManifest(), step.manifest.has_value());
    }
    EXPECT_EQ(model.manifest()->projectLabel, "second");
    // Setting or clearing a manifest must not pass for a change of the dataset.
    EXPECT_EQ(changed.count(), 0);
}

TEST(DataModel, FindLineAndFindLineContainingStation)
{
    core::DataModel model;
    core::ProjectDataset ds;
    // The repeated name, the repeated path in the second and third lines and the nameless last
    // line are there to make the lookups choose.
    ds.lines = {
        line(QStringLiteral("L1"), {QStringLiteral("/cdi/a.cdi")}),
        line(QStringLiteral("l1"), {QString(), QStringLiteral("/cdi/b.cdi")}),
        line(QStringLiteral("L1"), {QStringLiteral("/cdi/b.cdi")}),
        line(QString()),
    };
    model.setDataset(ds);
    // A reference, not a copy, because the checks below compare addresses inside the model's own
    // list.
    const QList<core::Line>& lines = model.dataset().lines;

    EXPECT_EQ(model.findLine(QStringLiteral("L1")), &lines.at(0)) << "first of two equal names";
    EXPECT_EQ(model.findLine(QStringLiteral("l1")), &lines.at(1)) << "case-sensitive";
    EXPECT_EQ(model.findLine(QStringLiteral("L1 ")), nullptr);
    EXPECT_EQ(model.findLine(QStringLiteral("L9")), nullptr);
    // A null name is an ordinary key here and finds the nameless line, whereas the station lookup
    // further down refuses empty text.
    EXPECT_EQ(model.findLine(QString()), &lines.at(3));

    // Two lines hold this path and the earlier one wins, even though its match is only the second
    // station.
    EXPECT_EQ(model.findLineContainingStation(QStringLiteral("/cdi/b.cdi")), &lines.at(1));
    EXPECT_EQ(model.findLineContainingStation(QStringLiteral("/cdi/a.cdi")), &lines.at(0));
    EXPECT_EQ(model.findLineContainingStation(QStringLiteral("/CDI/A.CDI")), nullptr);
    // Stations without a label must not match the empty text.
    EXPECT_EQ(model.findLineContainingStation(QString()), nullptr);
    EXPECT_EQ(model.findLineContainingStation(QStringLiteral("")), nullptr);

    // A replacement forgets the earlier answers.
    core::ProjectDataset moved;
    moved.lines = {line(QStringLiteral("L7"), {QStringLiteral("/cdi/c.cdi")}),
                   line(QStringLiteral("L8"), {QStringLiteral("/cdi/a.cdi")})};
    model.setDataset(moved);
    // This path belonged to the first line before and now sits in the second, so an answer kept
    // from the old dataset would point to the wrong line.
    EXPECT_EQ(model.findLineContainingStation(QStringLiteral("/cdi/a.cdi")), &model.dataset().lines.at(1));
    EXPECT_EQ(model.findLineContainingStation(QStringLiteral("/cdi/b.cdi")), nullptr);
}

TEST(DataModel, LineRevisionsAdvanceOnlyForLinesAReplacementChanged)
{
    core::DataModel model;
    core::ProjectDataset dataset;
    dataset.lines.resize(3);
    dataset.lines[1].stations.resize(4);
    model.setDataset(dataset);
    const quint64 r0 = model.lineRevision(0);
    const quint64 r1 = model.lineRevision(1);
    const quint64 r2 = model.lineRevision(2);
    // Zero is the answer for an index with no line, as the check for index 3 shows, so a real line
    // must never report it.
    EXPECT_NE(r0, 0u);
    EXPECT_NE(r0, r1);
    EXPECT_EQ(model.lineRevision(3), 0u);

    // Loading line 2 (hydration, a line load) and reprocessing line 1 replace their stations.
    core::ProjectDataset next = model.dataset();
    next.lines[2].stations.resize(5);
    next.lines[1].stations[0].rl = 12.0;
    model.setDataset(next);
    EXPECT_EQ(model.lineRevision(0), r0);
    EXPECT_NE(model.lineRevision(1), r1);
    EXPECT_NE(model.lineRevision(2), r2);

    // Rebuilt cells of a line count as new data too.
    const quint64 before = model.lineRevision(0);
    next = model.dataset();
    // The stations of this line stay as they were, so the new revision can only come from the
    // cells.
    next.lines[0].cells.resize(2);
    model.setDataset(next);
    EXPECT_NE(model.lineRevision(0), before);
}

// A line installed on its own counts as a replacement of the dataset and of that line only, is
// refused against a stale revision or a missing line, and is announced only when asked.
TEST(DataModel, ReplaceLineIfRevisionInstallsOneLineQuietly)
{
    core::DataModel model;
    core::ProjectDataset dataset;
    dataset.lines = {line(QStringLiteral("L1"), {QStringLiteral("/a")}), line(QStringLiteral("L2"), {QStringLiteral("/b")})};
    model.setDataset(dataset);
    QSignalSpy changed(&model, &core::DataModel::projectDatasetChanged);
    const quint64 revision = model.datasetRevision();
    const quint64 first = model.lineRevision(0);
    const quint64 second = model.lineRevision(1);
    // Asking once before the replacement gives the model a chance to remember the answer; the same
    // question below must then return null.
    ASSERT_NE(model.findLineContainingStation(QStringLiteral("/b")), nullptr);

    // The three refusals are a revision that does not match, an index equal to the line count and
    // a negative index. None of them may advance the dataset revision.
    EXPECT_FALSE(model.replaceLineIfRevision(revision + 1, 1, line(QStringLiteral("X"))));
    EXPECT_FALSE(model.replaceLineIfRevision(revision, 2, line(QStringLiteral("X"))));
    EXPECT_FALSE(model.replaceLineIfRevision(revision, -1, line(QStringLiteral("X"))));
    EXPECT_EQ(model.datasetRevision(), revision);

    ASSERT_TRUE(model.replaceLineIfRevision(revision, 1, line(QStringLiteral("L2b"), {QStringLiteral("/c")})));
    EXPECT_EQ(model.dataset().lines.at(1).name, QStringLiteral("L2b"));
    EXPECT_NE(model.datasetRevision(), revision);
    EXPECT_EQ(model.lineRevision(0), first);
    EXPECT_NE(model.lineRevision(1), second);
    EXPECT_EQ(model.findLineContainingStation(QStringLiteral("/b")), nullptr);
    EXPECT_EQ(model.findLineContainingStation(QStringLiteral("/c")), &model.dataset().lines.at(1));
    // The index is valid this time, but the successful replacement has used up the old revision. A
    // caller that installs several lines must read datasetRevision() again before each one.
    EXPECT_FALSE(model.replaceLineIfRevision(revision, 0, line(QStringLiteral("X"))));
    EXPECT_EQ(changed.count(), 0);
    // Installing the line sent no signal, so the caller decides when listeners hear of it, for
    // example once after several lines.
    model.announceDatasetChange();
    EXPECT_EQ(changed.count(), 1);
}

// The series name and its sectionProduct entry must both fit: a CDI series marked SCT does not
// count, nor does a DOI series marked CDI.
TEST(Line, HasCdiSectionProductLooksForTheMarkedLayerSet)
{
    struct Case {
        const char* name;
        const char* product;
        bool expected;
    };
    const Case cases[] = {
        {"DOI_CDI", "CDI", true}, {"CDI", "CDI", true}, {"CDI", "SCT", false}, {"DOI", "CDI", false}, {"CDI", "", false},
    };
    for (const Case& c : cases) {
        core::Line line;
        // The series goes on the second station, so a search that stopped at the first would miss
        // it.
        line.stations.resize(2);
        core::StationSeries series;
        series.name = QString::fromLatin1(c.name);
        // An empty product leaves the entry out altogether, which tests an unmarked series.
        if (*c.product)
            series.metadata.insert(QStringLiteral("sectionProduct"), QString::fromLatin1(c.product));
        line.stations[1].series.append(series);
        EXPECT_EQ(line.hasCdiSectionProduct(), c.expected) << c.name << " " << c.product;
    }
}
