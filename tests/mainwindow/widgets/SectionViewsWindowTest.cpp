// The sections of an opened survey as the user meets them: drawn after open, after a line step
// and after a change of the section count without a fit, with the Station/RL grid on request, and
// with the auxiliary curves and the DOI line of the auxiliary table.
#include "SurveyWindowFixture.h"

#include "mainwindow/commands/LineOrderCommands.h"
#include "common/Screenshot.h"
#include "common/ThicknessModel.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "import/ImportConfigReader.h"
#include "import/ImportLogging.h"
#include "import/ImportRun.h"
#include "mainwindow/AuxiliaryCurves.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "ui/dock/DockPanel.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <qcustomplot.h>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

namespace shelltest {

namespace {

using mainwindow::SectionPipeline;

// The share of the view's width that shows data: 1 when the section fills its slot.
double dataCoverage(const heatmap::CdiRasterWidget& raster)
{
    const QRectF view = raster.viewRect().normalized();
    const QRectF data = raster.dataBounds().normalized();
    if (!(view.width() > 0.0) || data.isNull())
        return 0.0;
    const double shown = std::min(view.right(), data.right()) - std::max(view.left(), data.left());
    return std::max(0.0, shown) / view.width();
}

}  // namespace

class SectionViewsWindowTest : public SurveyWindowTest {
protected:
    // Stations in metres along the lines, as surveys are usually shown.
    MainWindow* openSurvey(int lines, int stations, QSize size = QSize(1280, 860))
    {
        QString error;
        testsupport::SurveyProjectOptions options;
        options.lines = lines;
        options.stations = stations;
        options.stationFromEasting = true;
        const QString folder = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("survey")), options, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        store().setProjectFolder(folder);
        return openSurveyFolder(folder, size);
    }

    static SectionPipeline* pipeline(MainWindow* window)
    {
        return dynamic_cast<SectionPipeline*>(window->neighbours().sections.get());
    }

    // Every slot shows its assigned line, nothing in flight.
    static bool allSlotsShown(MainWindow* window, int count)
    {
        const SectionPipeline* sections = pipeline(window);
        if (!sections || sections->plots().size() != count || sections->renderInFlight())
            return false;
        return std::all_of(sections->plots().cbegin(), sections->plots().cend(), [](const SectionPipeline::PlotWidget& slot) {
            return slot.raster && slot.raster->isVisible() && slot.raster->hasContent() && slot.assignedLine >= 0
                && slot.renderedLine == slot.assignedLine;
        });
    }

    static bool waitForSlots(MainWindow* window, int count)
    {
        const bool shown = QTest::qWaitFor([&] { return allSlotsShown(window, count); }, 20000);
        const bool idle = waitForIdle(window);
        return shown && idle && allSlotsShown(window, count);
    }

    static QList<double> coverages(MainWindow* window)
    {
        QList<double> out;
        for (const SectionPipeline::PlotWidget& slot : pipeline(window)->plots())
            out.append(dataCoverage(*slot.raster));
        return out;
    }

    // What the slots show now must not need "Fit All Sections": a fit shows no more data.
    static void expectNoFitNeeded(MainWindow* window, const char* what)
    {
        const QList<double> before = coverages(window);
        pipeline(window)->fitVisibleSections();
        ASSERT_TRUE(waitForIdle(window)) << what;
        const QList<double> fitted = coverages(window);
        ASSERT_EQ(before.size(), fitted.size()) << what;
        for (int i = 0; i < before.size(); ++i) {
            EXPECT_GT(before.at(i), 0.2) << what << ": slot " << i << " is mostly blank";
            EXPECT_GE(before.at(i), fitted.at(i) - 0.02) << what << ": slot " << i << " needed a fit";
        }
    }

    // Every slot shows the station window the sections showed before (a rebuild keeps it).
    static void expectStationWindow(MainWindow* window, const QRectF& kept, const char* what)
    {
        const QList<SectionPipeline::PlotWidget>& plots = pipeline(window)->plots();
        for (int i = 0; i < plots.size(); ++i) {
            const QRectF view = plots.at(i).raster->viewRect().normalized();
            EXPECT_NEAR(view.left(), kept.left(), kept.width() * 0.01) << what << ": slot " << i;
            EXPECT_NEAR(view.width(), kept.width(), kept.width() * 0.01) << what << ": slot " << i;
            EXPECT_GT(dataCoverage(*plots.at(i).raster), 0.2) << what << ": slot " << i << " is mostly blank";
        }
    }

    static QRectF firstView(MainWindow* window) { return pipeline(window)->plots().first().raster->viewRect().normalized(); }

    static QImage grabSection(MainWindow* window)
    {
        QWidget* area = pipeline(window)->sectionArea();
        return area ? area->grab().toImage() : QImage();
    }
};

TEST_F(SectionViewsWindowTest, LineStepsAndSectionCountLeaveEverySlotDrawn)
{
    MainWindow* window = openSurvey(6, 200);
    ASSERT_TRUE(waitForSlots(window, 1));
    expectNoFitNeeded(window, "after open");
    testsupport::saveScreenshot(window, "window-sections-open");

    // F4 and F3 step the line; the new line fills the slot at once.
    window->commandModules().lineOrderCommands().selectNextLine();
    ASSERT_TRUE(waitForSlots(window, 1));
    expectNoFitNeeded(window, "after F4");
    window->commandModules().lineOrderCommands().selectNextLine();
    window->commandModules().lineOrderCommands().selectPreviousLine();
    ASSERT_TRUE(waitForSlots(window, 1));
    expectNoFitNeeded(window, "after F4 then F3");

    // Three sections from the Sections control: every slot is drawn in the station window shown.
    auto* count = window->findChild<QComboBox*>(QStringLiteral("SectionCountCombo"));
    ASSERT_NE(count, nullptr);
    QRectF kept = firstView(window);
    count->setCurrentIndex(count->findData(3));
    ASSERT_TRUE(waitForSlots(window, 3));
    expectStationWindow(window, kept, "after three sections");
    testsupport::saveScreenshot(window, "window-sections-three");

    // A line step with three slots, then back to two.
    window->commandModules().lineOrderCommands().selectNextLine();
    ASSERT_TRUE(waitForSlots(window, 3));
    expectNoFitNeeded(window, "after F4 with three sections");
    // Back by one: no slot moves, every position is drawn again from the cache.
    window->commandModules().lineOrderCommands().selectPreviousLine();
    ASSERT_TRUE(waitForSlots(window, 3));
    expectNoFitNeeded(window, "after F3 with three sections");
    kept = firstView(window);
    count->setCurrentIndex(count->findData(2));
    ASSERT_TRUE(waitForSlots(window, 2));
    expectStationWindow(window, kept, "after two sections");
}

// A line step draws the profile's main plot once: the station range taken from the section is worked
// out from the plot area the new line's data give, so it does not move again after that drawing.
TEST_F(SectionViewsWindowTest, ALineStepDrawsTheProfileOnce)
{
    MainWindow* window = openSurvey(6, 200);
    ASSERT_TRUE(waitForSlots(window, 1));
    auto* plot = window->findChild<QCustomPlot*>(QStringLiteral("ProfileMainPlot"));
    ASSERT_NE(plot, nullptr);
    ASSERT_TRUE(plot->isVisible());
    ASSERT_TRUE(waitForIdle(window));
    for (int step = 0; step < 4; ++step) {
        QSignalSpy drawn(plot, &QCustomPlot::afterReplot);
        window->commandModules().lineOrderCommands().selectNextLine();
        ASSERT_TRUE(waitForSlots(window, 1));
        ASSERT_TRUE(waitForIdle(window));
        EXPECT_EQ(drawn.count(), 1) << "step " << step;
    }
}

// After a window resize the section, the profile and the line plot still show the whole line
// at their new width, without F2.
TEST_F(SectionViewsWindowTest, AWindowResizeKeepsTheWholeLineInEveryView)
{
    MainWindow* window = openSurvey(3, 200, QSize(1400, 900));
    ASSERT_TRUE(waitForSlots(window, 1));
    auto* profile = window->findChild<QCustomPlot*>(QStringLiteral("ProfileMainPlot"));
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(waitForIdle(window));
    const QRectF data = pipeline(window)->plots().first().raster->dataBounds().normalized();
    for (const QSize size : {QSize(1000, 800), QSize(1600, 1000)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        ASSERT_TRUE(waitForIdle(window));
        const QRectF view = pipeline(window)->plots().first().raster->viewRect().normalized();
        EXPECT_LE(view.left(), data.left() + 1e-6);
        EXPECT_GE(view.right(), data.right() - 1e-6);
        const QCPRange shown = profile->xAxis->range();
        EXPECT_LE(shown.lower, data.left() + data.width() * 0.01) << "the profile hides the line's start";
        EXPECT_GE(shown.upper, data.right() - data.width() * 0.01) << "the profile hides the line's end";
    }
    testsupport::saveScreenshot(window, "window-sections-after-resize");
}

// F4 pressed again before the first step's section is drawn: that step's render is dropped, and the
// section, the profile and the stored active line all show the newest line.
TEST_F(SectionViewsWindowTest, ASupersededLineStepIsNeverInstalled)
{
    MainWindow* window = openSurvey(6, 200);
    ASSERT_TRUE(waitForSlots(window, 1));
    SectionPipeline* sections = pipeline(window);
    sections->clearSectionCaches();
    const int start = sections->plots().first().assignedLine;
    QSignalSpy installed(sections, &SectionPipeline::sectionInstalled);

    window->commandModules().lineOrderCommands().selectNextLine();
    ASSERT_TRUE(sections->renderInFlight()) << "the first step's section is still being drawn";
    const int superseded = sections->plots().first().assignedLine;
    window->commandModules().lineOrderCommands().selectNextLine();
    const int newest = sections->plots().first().assignedLine;
    ASSERT_NE(superseded, start);
    ASSERT_NE(newest, superseded);
    ASSERT_TRUE(waitForSlots(window, 1));
    ASSERT_TRUE(waitForIdle(window));

    for (const QList<QVariant>& call : installed)
        EXPECT_NE(call.at(1).toInt(), superseded) << "the superseded step's section was installed";
    ASSERT_FALSE(installed.isEmpty());
    EXPECT_EQ(installed.last().at(1).toInt(), newest);
    EXPECT_EQ(sections->plots().first().renderedLine, newest);
    const std::shared_ptr<const core::ProjectDataset> dataset = window->dataModel()->sharedDataset();
    EXPECT_EQ(store().activeLine(), dataset->linePathAt(newest));
    EXPECT_EQ(window->viewFeeds().profileLinePath(), dataset->linePathAt(newest));
}

// Each slot's caption ("line >>>>") sits in a band of its own above the section, at the default
// V:H, at 10x where the section fills the plot's height, and in three slots: the band never lies
// over the data drawn.
TEST_F(SectionViewsWindowTest, CaptionsSitAboveTheDataAtEveryExaggeration)
{
    MainWindow* window = openSurvey(6, 400);
    ASSERT_TRUE(waitForSlots(window, 1));
    const auto expectCaptionsClear = [&](int slotCount, const char* step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(waitForSlots(window, slotCount));
        for (const SectionPipeline::PlotWidget& slot : pipeline(window)->plots()) {
            const heatmap::CdiRasterWidget& raster = *slot.raster;
            const heatmap::CdiRasterWidget::ViewportMetrics m = raster.viewportMetrics();
            ASSERT_TRUE(m.isValid());
            const QRectF bounds = raster.dataBounds();
            const QRectF drawn = QRectF(raster.mapFromData(bounds.topLeft(), m), raster.mapFromData(bounds.bottomRight(), m))
                                     .normalized()
                                     .intersected(m.plotRect);
            const QRectF caption = raster.captionRect();
            ASSERT_FALSE(drawn.isEmpty()) << raster.objectName().toStdString();
            ASSERT_FALSE(caption.isEmpty()) << raster.objectName().toStdString();
            EXPECT_FALSE(caption.intersects(drawn))
                << raster.objectName().toStdString() << ": caption to y " << caption.bottom() << ", data from y "
                << drawn.top();
            EXPECT_GE(caption.width(), raster.width() - 1) << "the band spans the slot";
        }
    };
    expectCaptionsClear(1, "default V:H");
    testsupport::saveScreenshot(window, "window-sections-caption-default");

    auto* exaggeration = window->findChild<QComboBox*>(QStringLiteral("VerticalExaggerationCombo"));
    ASSERT_NE(exaggeration, nullptr);
    const int ten = exaggeration->findText(QStringLiteral("10"), Qt::MatchStartsWith);
    ASSERT_GE(ten, 0);
    exaggeration->setCurrentIndex(ten);
    expectCaptionsClear(1, "V:H 10");
    testsupport::saveScreenshot(window, "window-sections-caption-vh10");

    auto* count = window->findChild<QComboBox*>(QStringLiteral("SectionCountCombo"));
    ASSERT_NE(count, nullptr);
    count->setCurrentIndex(count->findData(3));
    expectCaptionsClear(3, "V:H 10, three sections");
    testsupport::saveScreenshot(window, "window-sections-caption-vh10-three");
}

TEST_F(SectionViewsWindowTest, ShowGridDrawsTheStationAndRlGrid)
{
    MainWindow* window = openSurvey(3, 200);
    ASSERT_TRUE(waitForSlots(window, 1));
    heatmap::CdiRasterWidget* raster = pipeline(window)->plots().first().raster;
    auto* grid = window->findChild<QCheckBox*>(QStringLiteral("SectionShowGridOverlay"));
    ASSERT_NE(grid, nullptr);
    ASSERT_FALSE(grid->isChecked());
    const QImage plain = raster->grab().toImage();

    grid->click();
    EXPECT_TRUE(store().io().value(settings::Scope::Project, QStringLiteral("section/showGridOverlay")).toBool());
    const QImage withGrid = raster->grab().toImage();
    ASSERT_EQ(plain.size(), withGrid.size());
    // Grid lines and their value labels change whole rows and columns of the picture.
    int changedRows = 0;
    for (int y = 0; y < plain.height(); ++y) {
        int changed = 0;
        for (int x = 0; x < plain.width(); ++x)
            changed += plain.pixel(x, y) != withGrid.pixel(x, y) ? 1 : 0;
        changedRows += changed > plain.width() / 2 ? 1 : 0;
    }
    EXPECT_GE(changedRows, 2);
    testsupport::saveScreenshot(window, "window-sections-grid");

    // New slots take the switch too.
    auto* count = window->findChild<QComboBox*>(QStringLiteral("SectionCountCombo"));
    count->setCurrentIndex(count->findData(2));
    ASSERT_TRUE(waitForSlots(window, 2));
    const QImage second = pipeline(window)->plots().at(1).raster->grab().toImage();
    grid->click();
    EXPECT_NE(second, pipeline(window)->plots().at(1).raster->grab().toImage());
}

TEST_F(SectionViewsWindowTest, RangeFieldsTakeTheDataRangeOnReset)
{
    MainWindow* window = openSurvey(3, 200);
    ASSERT_TRUE(waitForSlots(window, 1));
    auto* minimum = window->findChild<QDoubleSpinBox*>(QStringLiteral("ColourDataMinSpin"));
    auto* maximum = window->findChild<QDoubleSpinBox*>(QStringLiteral("ColourDataMaxSpin"));
    auto* reset = window->findChild<QPushButton*>(QStringLiteral("DataRangeResetButton"));
    ASSERT_TRUE(minimum && maximum && reset);
    // 0 to 0: no range of the user's, each line is coloured over its own values.
    EXPECT_EQ(minimum->value(), 0.0);
    EXPECT_EQ(maximum->value(), 0.0);
    heatmap::CdiRasterWidget* raster = pipeline(window)->plots().first().raster;
    const auto [low, high] = raster->valueRange();
    ASSERT_LT(low, high);

    // The histogram behind the range buttons fills once the section tools are open.
    window->workspace().setAllToolsAutoHide(false);
    for (ui::DockPanel* dock : window->workspace().workspaceToolDocks()) {
        if (dock->windowTitle() == QStringLiteral("Section tools"))
            dock->toggleView(true);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return reset->isEnabled(); }, 5000));
    reset->click();
    EXPECT_NEAR(minimum->value(), low, 0.051);
    EXPECT_NEAR(maximum->value(), high, 0.051);
    EXPECT_NEAR(raster->valueRange().first, low, 1e-6);
    EXPECT_NEAR(raster->valueRange().second, high, 1e-6);
    testsupport::saveScreenshot(window, "window-sections-range-reset");
}

TEST_F(SectionViewsWindowTest, AuxiliaryTableDrawsCurvesAndTheDoiLine)
{
    MainWindow* window = openSurvey(3, 200);
    ASSERT_TRUE(waitForSlots(window, 1));
    const SectionPipeline::PlotWidget& slot = pipeline(window)->plots().first();
    heatmap::CdiRasterWidget* raster = slot.raster;
    EXPECT_TRUE(raster->overlayPolylines().isEmpty());
    const QImage before = raster->grab().toImage();

    auto* table = window->findChild<QTableWidget*>(QStringLiteral("AuxiliaryTable"));
    auto* add = window->findChild<QPushButton*>(QStringLiteral("AuxiliaryAddButton"));
    ASSERT_TRUE(table && add);
    // The channels of the lines in memory are offered, however the lines were loaded.
    ASSERT_TRUE(add->isEnabled());
    add->click();
    ASSERT_EQ(table->rowCount(), 1);
    const auto combo = [&](int column) {
        QWidget* host = table->cellWidget(0, column);
        return host ? host->findChild<QComboBox*>() : nullptr;
    };
    QComboBox* field = combo(2);
    QComboBox* style = combo(4);
    auto* scale = qobject_cast<QLineEdit*>(table->cellWidget(0, 5));
    ASSERT_TRUE(field && style && scale);
    ASSERT_GE(field->findData(QStringLiteral("DOI")), 0);

    // The DOI channel as it comes: one curve, no paling yet.
    field->setCurrentIndex(field->findData(QStringLiteral("DOI")));
    ASSERT_EQ(raster->overlayPolylines().size(), 1);
    EXPECT_TRUE(raster->fadeBoundary().isEmpty());

    // As a depth below the top of the section, flagged DOI: the curve is the DOI line and the
    // section below it is paled.
    style->setCurrentIndex(style->findData(int(mainwindow::AuxiliaryStyleMode::Dem)));
    scale->setText(QStringLiteral("-1"));
    emit scale->editingFinished();
    table->item(0, 3)->setCheckState(Qt::Checked);
    ASSERT_EQ(raster->overlayPolylines().size(), 1);
    const QList<QPointF> curve = raster->overlayPolylines().first().points;
    EXPECT_EQ(raster->fadeBoundary(), curve);
    const core::Line& line = window->dataModel()->dataset().lines.at(slot.renderedLine);
    ASSERT_GE(curve.size(), line.stations.size() / 2);
    for (const QPointF& p : curve) {
        const core::Station* station = line.nearestStation(p.x());
        ASSERT_NE(station, nullptr);
        const double depth = mainwindow::stationTopElevation(*station) - p.y();
        EXPECT_GE(depth, 50.0) << p.x();
        EXPECT_LE(depth, 600.0) << p.x();
    }
    // Pixels below the line turn paler; those well above it keep their colours.
    const QImage after = raster->grab().toImage();
    const QPointF mid = curve.at(curve.size() / 2);
    const QPoint on = raster->mapFromData(mid, raster->viewportMetrics()).toPoint();
    const QPoint below = on + QPoint(0, 25);
    const QPoint above = on - QPoint(0, 25);
    ASSERT_TRUE(before.rect().contains(below) && before.rect().contains(above));
    EXPECT_GT(QColor(after.pixel(below)).lightness(), QColor(before.pixel(below)).lightness());
    EXPECT_EQ(QColor(after.pixel(above)), QColor(before.pixel(above)));
    testsupport::saveScreenshot(window, "window-sections-doi");

    // Auto fits the curve into the view between 5 % margins and shows the fitted scale.
    style->setCurrentIndex(style->findData(int(mainwindow::AuxiliaryStyleMode::Auto)));
    const QRectF view = raster->viewRect().normalized();
    const QList<QPointF> fitted = raster->overlayPolylines().first().points;
    const auto [low, high] = std::minmax_element(fitted.cbegin(), fitted.cend(),
                                                 [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    EXPECT_NEAR(low->y(), view.top() + view.height() * 0.05, view.height() * 1e-6);
    EXPECT_NEAR(high->y(), view.bottom() - view.height() * 0.05, view.height() * 1e-6);
    EXPECT_TRUE(raster->fadeBoundary().isEmpty());
    const double fittedScale = window->auxiliaryRecords().first().scale;
    EXPECT_NEAR(scale->text().toDouble(), fittedScale, std::abs(fittedScale) * 1e-9);

    // Hidden: nothing drawn.
    table->item(0, 0)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(raster->overlayPolylines().isEmpty());
}

// A model given as layer thicknesses, imported with depths below ground when negative: its
// section reaches the 359 m the thicknesses add up to, not a strip at the surface.
TEST_F(SectionViewsWindowTest, AModelGivenAsThicknessesShowsItsWholeDepth)
{
    const QString project = temp.filePath(QStringLiteral("thickness-project"));
    const QString config = temp.filePath(QStringLiteral("thickness.import.json"));
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(testsupport::thicknessModelImportConfig(project, "BelowGroundNegative")).toJson());
    }
    QString message;
    const std::optional<qirdata::ArchiveImportRequest> request = qirdata::loadImportConfigFile(config, project, &message);
    ASSERT_TRUE(request) << message.toStdString();
    qirdata::configureImportLogging(false);
    const qirdata::ImportSummary summary = qirdata::importToArchive(*request, &message);
    ASSERT_TRUE(message.isEmpty()) << message.toStdString();
    EXPECT_TRUE(summary.warnings.isEmpty()) << summary.warnings.join(QLatin1Char('\n')).toStdString();
    store().setProjectFolder(project);

    MainWindow* window = openSurveyFolder(project, QSize(1280, 860));
    ASSERT_TRUE(waitForSlots(window, 1));
    EXPECT_EQ(testsupport::thicknessModelDepthMismatch(window->dataModel()->dataset()).toStdString(), "");
    const heatmap::CdiRasterWidget& raster = *pipeline(window)->plots().first().raster;
    const QRectF data = raster.dataBounds().normalized();
    EXPECT_GE(data.height(), 359.0) << data.top() << " to " << data.bottom();
    EXPECT_LT(data.height(), 380.0) << data.top() << " to " << data.bottom();
    // The view shows the section's depth, not a sliver of it.
    EXPECT_GT(raster.viewRect().normalized().intersected(data).height(), 0.9 * data.height());
    testsupport::saveScreenshot(window, "window-sections-thickness-model");
}

}  // namespace shelltest
