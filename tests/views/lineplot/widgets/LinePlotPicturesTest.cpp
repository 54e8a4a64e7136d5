// The line plot on a generated survey line, for looking at by eye.
#include "views/lineplot/widgets/LinePlotWindow.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "mainwindow/LinePlotData.h"
#include "settings/AppSettings.h"
#include "ui/common/TauSettings.h"
#include "ui/common/widgets/QPlotWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The order of the steps matters: the project folder and the stored configuration are in place
// before the window is built, the curves are fetched before it is shown, and pixel positions are
// used only after it has been laid out.
TEST(LinePlotPictures, ThreeRowsOfASurveyLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::SurveyProjectOptions options;
    options.lines = 2;
    options.stations = 600;
    const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(dir.path(), options);
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    // A copy, because the loop below writes elevations into its stations.
    core::Line line = survey.dataset.lines.first();
    // The generated survey's ground elevation arrives as the stations' RL; the DEM field reads it
    // from the DEM record, which a DEM import would fill.
    for (core::Station& station : line.stations)
        if (!station.demElevation && std::isfinite(station.rl))
            station.demElevation = station.rl;
    // A line with a blank name is labelled by its id.
    const QString lineLabel = line.name.trimmed().isEmpty() ? line.id : line.name;
    settings::AppSettings::instance().setProjectFolder(dir.filePath(QStringLiteral("project")));

    // This text has to match in three places: the stored third row, the list of tau choices and
    // the comparison in the provider. If one differs, the tau row loses its curve.
    const QString tauName = QStringLiteral("Tau CH05-CH20 Z");
    const mainwindow::TauProduct tau{tauName, QStringLiteral("Z"), 5, 20, false};
    ui::TauFitOptions fit;
    fit.method = 1;
    settings::AppSettings::instance().io().setValue(
        settings::Scope::Project, QStringLiteral("linePlot/configuration"),
        QStringLiteral(R"({"activeRow":1,"rows":[)"
                       R"({"channels":[{"source":"core","name":"core:easting"},{"source":"core","name":"core:dem","axis":"right"}],"showLegend":true},)"
                       R"({"channels":[{"source":"aux","name":"TxHeight"},{"source":"aux","name":"MagTMI","axis":"right"},{"source":"aux","name":"Conductivity_40m"}],"showLegend":true},)"
                       R"({"channels":[{"source":"tau","name":"%1"}],"showLegend":true}]})")
            .arg(tauName));

    LinePlotWindow w;
    int calls = 0;
    // The lambda holds references to the line, the tau product and the fit options, so these are
    // declared before the window or at least outlive its use. A channel that matches no branch
    // yields an empty curve.
    w.setCurveProvider([&](const LinePlotWindow::Channel& c) {
        ++calls;
        mainwindow::LinePlotCurve curve;
        if (c.source == LinePlotWindow::Core)
            curve = mainwindow::coreChannelCurve(line, c.name);
        else if (c.source == LinePlotWindow::Aux)
            curve = mainwindow::auxiliaryChannelCurve(line, c.name, {{QStringLiteral("MagTMI"), -99999.0}});
        else if (c.source == LinePlotWindow::Tau && c.name == tauName)
            curve = mainwindow::tauCurve(line, tau, fit);
        return LinePlotWindow::Curve{curve.points, curve.units};
    });
    w.setFieldChoices(LinePlotWindow::Core, {QStringLiteral("core:easting"), QStringLiteral("core:northing"),
                                             QStringLiteral("core:station"), QStringLiteral("core:dem")});
    // Conductivity_40m is used by the second stored row but is not among these choices, which
    // gives the tooltip check near the end its unavailable field.
    w.setFieldChoices(LinePlotWindow::Aux, {QStringLiteral("TxHeight"), QStringLiteral("TxCurrent"),
                                            QStringLiteral("PLNI"), QStringLiteral("MagTMI")});
    w.setFieldChoices(LinePlotWindow::Tau, {tauName});
    w.setLineLabel(lineLabel);
    w.refreshCurves();
    w.resize(1400, 700);
    w.show();
    QApplication::processEvents();

    const LinePlotWindow::RowPlot& auxRow = w.rowPlots()[1];
    ASSERT_EQ(auxRow.curves.size(), 3);
    // There are 600 stations, so more than 500 points means that nearly the whole line was read.
    EXPECT_GT(auxRow.curves[0].points.size(), 500);
    // Graph 1 of the first row is core:dem, which the configuration puts on the right axis; the
    // suffix tells the legend's reader so.
    EXPECT_EQ(w.rowPlots()[0].plot->graph(1)->name().right(4), QStringLiteral(" (R)"));
    // Points without a value can stay in a curve as NaN, so the size of the list alone would not
    // prove that the fit gave results.
    const auto finite = [](const QList<QPointF>& points) {
        return std::count_if(points.begin(), points.end(), [](const QPointF& p) { return std::isfinite(p.y()); });
    };
    EXPECT_GT(finite(w.rowPlots()[2].curves[0].points), 100);

    // A cursor from a linked view, then the pointer over the auxiliary row.
    const double first = w.stationMin();
    const double last = w.stationMax();
    w.setCursorStation(first + (last - first) * 0.3);
    // Drawn at once, so that the axes are up to date when the next lines turn stations into
    // pixels.
    for (const LinePlotWindow::RowPlot& row : w.rowPlots())
        row.plot->replot(QCustomPlot::rpImmediateRefresh);
    // For stations 1000 to 2000 this would be 1620, well away from the linked cursor at 1300. The
    // middle of the value axis keeps the pointer inside the plot.
    const QPointF at(auxRow.plot->xAxis->coordToPixel(first + (last - first) * 0.62),
                     auxRow.plot->yAxis->coordToPixel(auxRow.plot->yAxis->range().center()));
    // The event is handed straight to the handler, so the test does not depend on where the real
    // pointer is.
    QMouseEvent move(QEvent::MouseMove, at, auxRow.plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    w.updateHover(auxRow.plot, 1, &move);
    EXPECT_TRUE(auxRow.hoverLine->visible());
    w.setCursorStation(first + (last - first) * 0.3);  // the linked cursor moves on; hover hides
    // Replays the move, so that the picture is taken after a hover and not after the linked
    // cursor.
    w.updateHover(auxRow.plot, 1, &move);
    testsupport::saveScreenshot(&w, QStringLiteral("line-plot-window"));
    const QList<QComboBox*> combos = w.findChildren<QComboBox*>(QStringLiteral("LinePlotFieldSelector"));
    // An unavailable field is looked for as the first entry of its selector, and one such selector
    // is enough.
    const bool marked = std::any_of(combos.begin(), combos.end(), [](QComboBox* c) {
        return c->itemData(0, Qt::ToolTipRole).toString() == QStringLiteral("Not available in the current project");
    });
    EXPECT_TRUE(marked);
    // The settings are a shared instance. Clearing the folder keeps them from pointing into the
    // temporary directory once it is deleted at the end of this test.
    settings::AppSettings::instance().io().setProjectFolder(QString());
}

}  // namespace
