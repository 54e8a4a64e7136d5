// Pictures of the plan map with a generated survey, for looking at by eye.
#include "PlanMapTestData.h"

#include "common/Screenshot.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "ui/dock/AutoHidePanels.h"
#include "views/widgets/PlanMapWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

// The generated survey is built once for the suite and only read by the tests, while the sample
// list and the window are made anew in SetUp, so a test may zoom, focus or cover its window
// without touching the next one.
class PlanMapPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The directory holds the survey's files and is deleted from disk with this object, so it
        // is created before the survey and released after it in TearDownTestSuite.
        s_dir = new QTemporaryDir;
        testsupport::SurveyProjectOptions options;
        // Asks for 40 lines of 800 stations. At one sample per station that is 32000 samples, well
        // above the 10000 that SetUp demands.
        options.lines = 40;
        options.stations = 800;
        s_survey = new testsupport::SurveyDataset(testsupport::makeSurveyDataset(s_dir->path(), options));
    }
    static void TearDownTestSuite()
    {
        delete s_survey;
        delete s_dir;
    }

    void SetUp() override
    {
        // The result of the suite-wide generation is checked here because a fatal failure in SetUp
        // skips the test body, so no test runs on a survey that could not be made.
        ASSERT_TRUE(s_survey->ok) << s_survey->error.toStdString();
        samples = planmaptest::surveySamples(s_survey->dataset);
        ASSERT_GT(samples.size(), 10000);
        window = std::make_unique<PlanMapWindow>();
        window->resize(1280, 800);
        // Pinned, so that the map shows beside the panel rather than under it.
        window->findChild<ui::AutoHidePanels*>(QStringLiteral("PlanMapToolPanels"))->setAutoHideEnabled(false);
        window->show();
        window->setLeftPanelVisible(true);
        // Lets the show and the panel change reach the layout, so that the pictures and the zoom
        // work on final widget sizes.
        QApplication::processEvents();
    }

    // Takes every station of the line in order, without thinning, so the drawn path passes through
    // the same points as the samples.
    QList<QPointF> flightPath(int line) const
    {
        QList<QPointF> path;
        for (const core::Station& st : s_survey->dataset.lines[line].stations)
            path.append(QPointF(st.easting, st.northing));
        return path;
    }

    QList<QList<QPointF>> flightPaths() const
    {
        QList<QList<QPointF>> paths;
        for (int i = 0; i < s_survey->dataset.lines.size(); ++i)
            paths.append(flightPath(i));
        return paths;
    }

    // Emits the raster's own signal with map coordinates, so no mouse position has to be mapped to
    // pixels. The point lies 3 m east and 2 m south of the sample, which makes the window look for
    // the nearest sample rather than an exact match.
    void hoverAt(const PlanMapWindow::PlanMapSample& s)
    {
        emit window->rasterWidget()->hoverDataChanged(QPointF(s.easting + 3, s.northing - 2));
    }

    static QTemporaryDir* s_dir;
    static testsupport::SurveyDataset* s_survey;
    QList<PlanMapWindow::PlanMapSample> samples;
    std::unique_ptr<PlanMapWindow> window;
};

QTemporaryDir* PlanMapPictures::s_dir = nullptr;
testsupport::SurveyDataset* PlanMapPictures::s_survey = nullptr;

TEST_F(PlanMapPictures, CoreFieldWithHistogramAndReadout)
{
    PlanMapWindow::Settings s;
    s.valueSource = planmap::CoreSource;
    s.coreField = QStringLiteral("core:dem");
    window->applySettings(s);
    window->setFlightPaths(flightPaths());
    window->setSamples(samples);
    ASSERT_TRUE(window->rasterWidget()->hasContent());
    hoverAt(samples[samples.size() / 2]);
    const QString text = window->findChild<QLabel*>(QStringLiteral("PlanMapCursorLabel"))->text();
    // The key "core:dem" is shown to the user as "DEM", and the readout puts the source name in
    // front of it.
    EXPECT_TRUE(text.contains(QStringLiteral("Core (DEM): "))) << text.toStdString();
    testsupport::saveScreenshot(window.get(), QStringLiteral("planmap-core-dem"));
}

TEST_F(PlanMapPictures, AuxiliaryChannelStretchedFocusedAndRotated)
{
    // This first call only serves to fill the channel combo, from which a name is read below. The
    // samples are given again once the settings that use that name are applied.
    window->setSamples(samples);
    const QStringList channels = [&] {
        QStringList out;
        auto* combo = window->findChild<QComboBox*>(QStringLiteral("PlanMapAuxiliaryCombo"));
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }();
    ASSERT_FALSE(channels.isEmpty());
    PlanMapWindow::Settings s;
    s.valueSource = planmap::AuxSource;
    s.auxChannel = channels.first();
    // A footprint of 40 by 12 is clearly longer than wide, so a turn of 45 degrees can be seen in
    // the picture. Index 4 is the colour record of the auxiliary field.
    s.footprintRotation = 45;
    s.defaultPointWidth = 40;
    s.defaultPointHeight = 12;
    s.fieldColours[4].histogramEqualized = true;
    window->applySettings(s);
    window->setFlightPaths(flightPaths());
    window->setSamples(samples);
    // Focus on the middle of the data with the 99 % clip, then zoom in.
    window->findChild<QPushButton*>(QStringLiteral("PlanMapRangeClip99Button"))->click();
    // More than one button may carry this text, so each match is clicked; the check below looks at
    // the focus of the samples' own colours.
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Focus"))
            b->click();
    }
    EXPECT_TRUE(window->activeColourSettings().histogramFocus);
    // The factor scales the visible width, so 0.12 leaves about an eighth of the map in view and
    // single footprints become large enough to judge.
    window->zoomBy(0.12);
    hoverAt(samples[samples.size() / 2 + 7]);
    EXPECT_TRUE(window->rasterWidget()->hasContent());
    testsupport::saveScreenshot(window.get(), QStringLiteral("planmap-aux-stretch-rotated"));
}

// Large maps build their cells on a worker. A build asked for again before it was shown is dropped
// even when it finished first, and the one shown draws what a build on the GUI thread draws.
TEST_F(PlanMapPictures, ABackgroundBuildShowsOnlyTheNewestAndDrawsTheSamePicture)
{
    PlanMapWindow::Settings s;
    s.valueSource = planmap::CoreSource;
    s.coreField = QStringLiteral("core:dem");
    s.footprintRotation = 30;
    // Both windows go through the same preparation, so a difference between the two pictures can
    // only come from where the cells were built.
    const auto prepare = [&](PlanMapWindow& w) {
        w.applySettings(s);
        w.setFlightPaths(flightPaths());
    };
    prepare(*window);
    window->setSamples(samples);
    // With the default threshold this sample count is still built inside setSamples, which makes
    // this window the reference for the worker build.
    ASSERT_FALSE(window->heatmapBuildPending());
    QApplication::processEvents();
    const QImage expected = window->rasterWidget()->grab().toImage();

    PlanMapWindow background;
    background.resize(window->size());
    background.findChild<ui::AutoHidePanels*>(QStringLiteral("PlanMapToolPanels"))->setAutoHideEnabled(false);
    background.show();
    background.setLeftPanelVisible(true);
    // A threshold of 0 sends the build to the worker whatever the number of samples.
    background.setHeatmapWorkerThreshold(0);
    prepare(background);
    QApplication::processEvents();
    // The preparation may already have installed cells, so the count is taken as a starting point
    // instead of being assumed to be 0.
    const int installs = background.heatmapInstallCount();

    // Half of the list gives a result that differs from the full one, so showing the wrong build
    // would be noticed in the cell count and in the picture.
    background.setSamples(samples.mid(0, samples.size() / 2));
    EXPECT_TRUE(background.heatmapBuildPending());
    // The first build finishes before the second is asked for; only its result is still on its way.
    QThreadPool::globalInstance()->waitForDone();
    background.setSamples(samples);
    QElapsedTimer guard;
    guard.start();
    // The result is handed over through the event loop, so waiting has to process events. The 30
    // second bound turns a result that never arrives into a failure instead of a hang.
    while (background.heatmapBuildPending() && guard.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(background.heatmapBuildPending());
    QApplication::processEvents();
    // Exactly one more install: the finished half build was dropped, and the full build was shown
    // once.
    EXPECT_EQ(background.heatmapInstallCount(), installs + 1);
    EXPECT_EQ(background.rasterWidget()->cells().size(), window->rasterWidget()->cells().size());
    const QImage shown = background.rasterWidget()->grab().toImage();
    ASSERT_EQ(shown.size(), expected.size());
    // Compares the images by their pixels; this is why the second window took the size and the
    // pinned panel of the first.
    EXPECT_TRUE(shown == expected);
    testsupport::saveScreenshot(&background, QStringLiteral("planmap-core-background-build"));
}

TEST_F(PlanMapPictures, BusyOverlay)
{
    window->setSamples(samples);
    window->setBusyMessage(true, QStringLiteral("Preparing plan map..."));
    // The overlay covers a map that has content, and says why.
    ASSERT_TRUE(window->rasterWidget()->hasContent());
    auto* overlay = window->findChild<QWidget*>(QStringLiteral("PlanMapLoadingOverlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->isHidden());
    // The overlay's geometry equals the raster's own rectangle, so it starts at the raster's
    // origin and covers it to the last pixel.
    EXPECT_EQ(overlay->geometry(), window->rasterWidget()->rect());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("PlanMapLoadingLabel"))->text(),
              QStringLiteral("Preparing plan map..."));
    testsupport::saveScreenshot(window.get(), QStringLiteral("planmap-busy"));
}

TEST_F(PlanMapPictures, TauModeWithoutProducts)
{
    window->setSamples(samples);
    // Goes through the auxiliary source first, so that Tau is reached by switching between two
    // sources that share one combo.
    window->findChild<QRadioButton*>(QStringLiteral("PlanMapAuxSourceRadio"))->setChecked(true);
    window->findChild<QRadioButton*>(QStringLiteral("PlanMapTauSourceRadio"))->setChecked(true);
    auto* combo = window->findChild<QComboBox*>(QStringLiteral("PlanMapAuxiliaryCombo"));
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->toolTip(), QStringLiteral("No TEM decays with gate times found, or no project Tau ranges set"));
    // Ending the busy state must leave the chosen source alone.
    window->setBusyMessage(false, QString());
    EXPECT_TRUE(window->findChild<QRadioButton*>(QStringLiteral("PlanMapTauSourceRadio"))->isChecked());
    testsupport::saveScreenshot(window->findChild<QWidget*>(QStringLiteral("PlanMapLeftPanel")),
                                QStringLiteral("planmap-tau-without-products"));
}

}  // namespace
