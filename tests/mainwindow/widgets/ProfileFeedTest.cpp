// The profile window of an opened project: the active line's series, its line choices and
// station range.
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "datareaders/TemWriter.h"
#include "mainwindow/ProfileSeries.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "ui/dock/DockPanel.h"
#include "views/widgets/PlanMapWindow.h"
#include "views/widgets/ProfileWindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

// Reads the window's private state for tests.
class ProfileWindowProbe {
public:
    static const QList<ui::ProfileSeries>& series(const ProfileWindow* w) { return w->series; }
    static const QComboBox* lineCombo(const ProfileWindow* w) { return w->lineCombo; }
    static const ProfileStationData& station(const ProfileWindow* w) { return w->stationData; }
};

namespace shelltest {

class ProfileFeedTest : public SurveyWindowTest {
protected:
    static ProfileWindow* profile(MainWindow* window)
    {
        auto* view = qobject_cast<mainwindow::ProfileWindowView*>(window->profileWindow());
        return view ? view->profileWindow() : nullptr;
    }
};

// The window shows the active line's channels, lists every line with the active one chosen,
// and follows the active line when a dataset with it loaded comes in.
TEST_F(ProfileFeedTest, ShowsTheActiveLinesSeries)
{
    const QString folder = makeSurvey(3, 150);
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);  // the map shows the stations' DEM
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    window->ensureProfileWindow();
    ProfileWindow* w = profile(window);
    ASSERT_NE(w, nullptr) << "the program's profile window, not a stand-in";

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    ASSERT_EQ(dataset.lines.size(), 3);
    for (int line : {1, 2, 0}) {
        store().setActiveLine(dataset.linePathAt(line));
        window->dataModel()->replaceDataset(core::ProjectDataset(window->dataModel()->dataset()));
        const core::ProjectDataset& now = window->dataModel()->dataset();
        const core::Line& expectedLine = now.lines.at(line);
        const QList<ui::ProfileSeries> expected = mainwindow::buildLineProfileSeries(expectedLine, expectedLine.name);
        const QList<ui::ProfileSeries>& shown = ProfileWindowProbe::series(w);
        ASSERT_FALSE(expected.isEmpty()) << line;
        ASSERT_EQ(shown.size(), expected.size()) << line;
        EXPECT_EQ(shown.first().kind, 1) << "TEM channels, not only the elevation";
        for (qsizetype i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].name, expected[i].name) << line;
            EXPECT_EQ(shown[i].points, expected[i].points) << line << " " << shown[i].name.toStdString();
        }
        const QComboBox* combo = ProfileWindowProbe::lineCombo(w);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->currentData().toString(), now.linePathAt(line)) << line;
    }

    // A pick on the plan map makes another line active: the profile follows it.
    auto* mapView = qobject_cast<mainwindow::PlanMapWindowView*>(window->planMapWindow());
    ASSERT_NE(mapView, nullptr);
    PlanMapWindow* map = mapView->planMap();
    window->mapDock()->toggleView(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
    const core::Station& picked = window->dataModel()->dataset().lines.at(2).stations.at(75);
    emit map->sampleActivated(QString(), QString(), std::nan(""), std::nan(""),
                              QPointF(picked.easting + 5.0, picked.northing - 5.0));
    QTest::qWait(50);
    const core::Line& pickedLine = window->dataModel()->dataset().lines.at(2);
    const QList<ui::ProfileSeries> expected = mainwindow::buildLineProfileSeries(pickedLine, pickedLine.name);
    ASSERT_EQ(ProfileWindowProbe::series(w).size(), expected.size());
    EXPECT_EQ(ProfileWindowProbe::series(w).first().points, expected.first().points);
    EXPECT_EQ(ProfileWindowProbe::lineCombo(w)->currentData().toString(),
              window->dataModel()->dataset().linePathAt(2));
    // The picked station's decays reach the decay plot and the readout.
    const ProfileStationData& station = ProfileWindowProbe::station(w);
    EXPECT_DOUBLE_EQ(station.station, picked.station);
    EXPECT_FALSE(station.decays.isEmpty());
    const QList<ui::StationTemDecay> expectedDecays = mainwindow::buildStationTemDecays(picked);
    ASSERT_EQ(station.decays.size(), expectedDecays.size());
    for (qsizetype i = 0; i < expectedDecays.size(); ++i) {
        EXPECT_EQ(station.decays[i].component, expectedDecays[i].component);
        EXPECT_EQ(station.decays[i].samples, expectedDecays[i].samples);
    }

    if (!testsupport::screenshotDir().isEmpty()) {
        QTest::qWait(300);
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-profile-active-line"));
    }
}

// A line whose TEM channels sit in a separate ".tem" file beside the project gets them attached
// the first time the profile shows it.
TEST_F(ProfileFeedTest, AttachesALinesSeparateTemFile)
{
    const QString folder = makeSurvey(3, 120);
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    window->ensureProfileWindow();
    ProfileWindow* w = profile(window);
    ASSERT_NE(w, nullptr);

    // Line 2's channels written out as a TEM file named after the line, then taken off the line.
    core::ProjectDataset dataset = window->dataModel()->dataset();
    const QString exported = temp.filePath(QStringLiteral("tem-out"));
    ASSERT_TRUE(QDir().mkpath(exported));
    const qirdata::TemExportResult result = qirdata::exportTemFiles(dataset, exported, {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    const QString lineId = dataset.lines.at(2).id.isEmpty() ? dataset.lines.at(2).name : dataset.lines.at(2).id;
    QString source;
    for (const QString& file : result.files)
        if (QFileInfo(file).fileName().startsWith(lineId + QStringLiteral("_Z")))
            source = file;
    ASSERT_FALSE(source.isEmpty()) << "no Z file for line " << lineId.toStdString();
    const QString temFile =
        QDir(folder).filePath(QFileInfo(dataset.linePathAt(2)).completeBaseName() + QStringLiteral(".tem"));
    ASSERT_TRUE(QFile::copy(source, temFile));
    for (core::Station& station : dataset.lines[2].stations)
        station.series.removeIf([](const core::StationSeries& s) { return s.kind == core::kTemSeriesKind; });
    ASSERT_FALSE(dataset.lines.at(2).hasTemSeries());

    store().setActiveLine(dataset.linePathAt(2));
    window->dataModel()->replaceDataset(dataset);
    const core::Line& attached = window->dataModel()->dataset().lines.at(2);
    EXPECT_TRUE(attached.hasTemSeries()) << "the file's channels are on the line";
    const QList<ui::ProfileSeries>& shown = ProfileWindowProbe::series(w);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first().kind, 1) << "TEM channels, not only the elevation";
    EXPECT_EQ(shown.first().component, QStringLiteral("Z"));
}

}  // namespace shelltest
