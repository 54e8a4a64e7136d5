/*
 * Drives a line plot window through its public calls, its axes and mouse events, and watches the
 * signals it sends to linked views. The fixture stores a row configuration, then builds a window
 * whose provider looks curves up by name in a shared hash. The main rule under test is who gets
 * told: a range set from outside is applied silently, while one changed on a plot's own axis goes
 * to the other rows and is announced. Checks that need pixels settle the window first, because
 * positions depend on the finished layout.
 */
#include "core/Nan.h"
#include "views/lineplot/widgets/LinePlotWindow.h"

#include "common/ProjectSettingsTest.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using core::kNaN;
using Window = LinePlotWindow;

// A window whose rows are given as stored text, with curves looked up by field name.
class LinePlotRowsTest : public testsupport::ProjectSettingsTest {
protected:
    // The configuration is stored before the window exists so that it finds its rows. The refresh
    // asks for the curves at once, so a test has to fill the hash before calling this. A name
    // missing from the hash gives an empty curve without units.
    std::unique_ptr<Window> makeWindow(const QString& configuration)
    {
        setProjectValue(QStringLiteral("linePlot/configuration"), configuration);
        auto w = std::make_unique<Window>();
        w->setCurveProvider([this](const Window::Channel& c) { return curves.value(c.name); });
        w->refreshCurves();
        w->resize(900, 600);
        return w;
    }
    // Shows the window, lets pending events run and draws each plot immediately. Margins and axis
    // positions cannot be relied on before that.
    static void settle(Window& w)
    {
        w.show();
        QApplication::processEvents();
        for (const Window::RowPlot& row : w.rowPlots())
            row.plot->replot(QCustomPlot::rpImmediateRefresh);
    }
    static QCPRange stationRange(const Window& w, int row) { return w.rowPlots()[row].plot->xAxis->range(); }

    // The provider captures the fixture and reads this hash at each call, so it must stay alive as
    // long as a window may refresh.
    QHash<QString, Window::Curve> curves;
};

// Builds the stored text from one channel list per row. An empty string makes a row without
// fields, and every row asks for a legend.
QString rowsOf(const QStringList& rowChannels)
{
    QStringList rows;
    for (const QString& channels : rowChannels)
        rows.append(QStringLiteral(R"({"channels":[%1],"showLegend":true})").arg(channels));
    return QStringLiteral(R"({"rows":[%1]})").arg(rows.join(QLatin1Char(',')));
}

TEST_F(LinePlotRowsTest, AStationRangeMovesEveryRowAndTheLinkedViewsOnce)
{
    curves.insert(QStringLiteral("A"), {{{1000, 1}, {2000, 2}}, {}});
    auto w = makeWindow(rowsOf({R"({"name":"A"})", R"({"name":"A"})"}));
    QSignalSpy changed(w.get(), &Window::stationRangeChanged);
    // A range that arrives from outside must not be sent back out.
    w->setStationRange(1000, 2000);
    EXPECT_EQ(changed.count(), 0);
    // Changing the axis directly stands for a pan or zoom in the second row. The first row
    // follows, yet there is one signal and not one per plot.
    w->rowPlots()[1].plot->xAxis->setRange(1100, 2100);
    EXPECT_EQ(stationRange(*w, 0), QCPRange(1100, 2100));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toDouble(), 1100.0);
    EXPECT_EQ(changed[0][1].toDouble(), 2100.0);
    // Without this silence two linked views would keep answering each other.
    w->setStationRange(1100, 2100);  // the echo from the linked views
    EXPECT_EQ(changed.count(), 1);
    w->rowPlots()[0].plot->xAxis->setRange(1000, 2000);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(stationRange(*w, 1), QCPRange(1000, 2000));

    // The cases run in order on the same window. The first is swapped into 1000 to 2000; the next
    // two, one without width and one with NaN, are ignored and so still expect that range.
    const struct {
        double min, max;
        double expectMin, expectMax;
    } cases[] = {{2000, 1000, 1000, 2000}, {5, 5, 1000, 2000}, {kNaN, 10, 1000, 2000}, {300, 400, 300, 400}};
    for (const auto& c : cases) {
        w->setStationRange(c.min, c.max);
        EXPECT_EQ(w->stationMin(), c.expectMin) << c.min << " " << c.max;
        EXPECT_EQ(w->stationMax(), c.expectMax) << c.min << " " << c.max;
        EXPECT_EQ(stationRange(*w, 0), QCPRange(c.expectMin, c.expectMax));
    }
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(LinePlotRowsTest, FitLineShowsTheDataStations)
{
    // The points need not be sorted: 900 comes before 150. A NaN station is skipped, and a single
    // station is widened by 1, from 150 to 151, since an axis needs some width.
    const struct {
        const char* name;
        QList<QPointF> points;
        bool fits;
        double min, max;
    } cases[] = {
        {"span", {{900, 1}, {150, 2}, {kNaN, 3}, {400, kNaN}}, true, 150, 900},
        {"one station", {{150, 1}, {150, 2}}, true, 150, 151},
        {"no finite station", {{kNaN, 1}}, false, 0, 0},
    };
    for (const auto& c : cases) {
        curves.insert(QStringLiteral("A"), {c.points, {}});
        auto w = makeWindow(rowsOf({R"({"name":"A"})"}));
        // A known range to start from, which must remain when there is nothing to fit.
        w->setStationRange(0, 10);
        QSignalSpy changed(w.get(), &Window::stationRangeChanged);
        w->fitStationRangeToData(true);
        if (c.fits) {
            EXPECT_EQ(stationRange(*w, 0), QCPRange(c.min, c.max)) << c.name;
            ASSERT_EQ(changed.count(), 1) << c.name;
            EXPECT_EQ(changed[0][1].toDouble(), c.max) << c.name;
        } else {
            EXPECT_EQ(stationRange(*w, 0), QCPRange(0, 10)) << c.name;
            EXPECT_EQ(changed.count(), 0) << c.name;
        }
    }
    // Without a range yet, the first refresh fits the data without telling anyone.
    curves.insert(QStringLiteral("A"), {{{150, 1}, {900, 2}}, {}});
    setProjectValue(QStringLiteral("linePlot/configuration"), rowsOf({R"({"name":"A"})"}));
    // Built by hand because makeWindow already refreshes, and the spy has to be in place before
    // the first refresh.
    Window w2;
    auto* w = &w2;
    w->setCurveProvider([this](const Window::Channel& c) { return curves.value(c.name); });
    EXPECT_FALSE(w->hasStationRange());
    QSignalSpy changed(w, &Window::stationRangeChanged);
    w->refreshCurves();
    EXPECT_TRUE(w->hasStationRange());
    EXPECT_EQ(stationRange(*w, 0), QCPRange(150, 900));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(LinePlotRowsTest, ValueAxesLabelsAndLegend)
{
    curves.insert(QStringLiteral("zero"), {{{0, 0}, {10, 0}}, {}});
    curves.insert(QStringLiteral("h1"), {{{0, 10}, {10, 20}, {20, 1000}}, QStringLiteral("m")});
    curves.insert(QStringLiteral("h2"), {{{0, 30}, {10, 40}}, QStringLiteral(" m ")});
    // The four rows are a constant curve, no fields, right axis only with one field lacking data,
    // and three fields sharing the left axis.
    auto w = makeWindow(rowsOf({
        R"({"name":"zero"})",
        "",
        R"({"name":"h1","axis":"right"},{"name":"missing","axis":"right","source":"tau"})",
        R"({"name":"h1"},{"name":"h2"},{"name":"zero"})",
    }));
    w->setStationRange(0, 10);
    QPlotWidget* constant = w->rowPlots()[0].plot;
    // A curve with one constant value has no height, so the axis is opened by 1 on both sides of
    // 0.
    EXPECT_EQ(constant->yAxis->range(), QCPRange(-1, 1));
    // With no values the axis shows 0 to 1, padded by 5 % at both ends.
    EXPECT_EQ(w->rowPlots()[1].plot->yAxis->range(), QCPRange(-0.05, 1.05));
    EXPECT_FALSE(w->rowPlots()[1].plot->legend->visible());  // no fields, no legend
    EXPECT_TRUE(constant->legend->visible());

    QPlotWidget* right = w->rowPlots()[2].plot;
    EXPECT_TRUE(right->yAxis->label().isEmpty());
    EXPECT_TRUE(right->yAxis2->visible());
    // The label joins the units of the fields, and a field without units contributes its name
    // instead.
    EXPECT_EQ(right->yAxis2->label(), QStringLiteral("m, missing"));
    EXPECT_EQ(right->graph(0)->name(), QStringLiteral("Aux h1 [m] (R)"));
    // A field without data keeps its graph, so the legend can say what is missing.
    EXPECT_EQ(right->graph(1)->name(), QStringLiteral("Tau missing (R) - no data"));
    // Only points within the shown stations set the range: 10 to 20, padded by 5 %.
    EXPECT_DOUBLE_EQ(right->yAxis2->range().lower, 9.5);
    EXPECT_DOUBLE_EQ(right->yAxis2->range().upper, 20.5);

    QPlotWidget* shared = w->rowPlots()[3].plot;
    // The units "m" and " m " are the same once trimmed and are named once; "zero" has no units
    // and adds its name.
    EXPECT_EQ(shared->yAxis->label(), QStringLiteral("m, zero"));
    EXPECT_FALSE(shared->yAxis2->visible());
    // Only the last row labels its station axis.
    EXPECT_EQ(shared->xAxis->label(), QStringLiteral("Station"));
    EXPECT_TRUE(constant->xAxis->label().isEmpty());
    EXPECT_FALSE(constant->xAxis->tickLabels());

    // Rows line up: they share their left and right margins.
    settle(*w);
    const int left = w->rowPlots()[0].plot->axisRect()->left();
    for (const Window::RowPlot& row : w->rowPlots())
        EXPECT_EQ(row.plot->axisRect()->left(), left);
    // Raises the count from four to five rows. The plots are fetched afresh afterwards, and the
    // added row must take on the common right margin as well.
    w->findChild<QSpinBox*>(QStringLiteral("LinePlotRowCount"))->setValue(5);
    settle(*w);
    const int after = w->rowPlots()[0].plot->axisRect()->right();
    for (const Window::RowPlot& row : w->rowPlots())
        EXPECT_EQ(row.plot->axisRect()->right(), after);
}

TEST_F(LinePlotRowsTest, HoverSnapsToTheNearerPointAndTheOverlayHoldsTheCursor)
{
    curves.insert(QStringLiteral("core:dem"), {{{100, 10}, {200, 20}, {300, 30}}, QStringLiteral("m")});
    auto w = makeWindow(rowsOf({R"({"name":"core:dem","source":"core"})"}));
    w->setStationRange(100, 300);
    settle(*w);
    QPlotWidget* plot = w->rowPlots()[0].plot;
    QSignalSpy cursor(w.get(), &Window::cursorPositionChanged);
    QSignalSpy hover(w.get(), &Window::hoverStatusChanged);
    // Takes a position in axis units, converts it to pixels and calls the handler directly. The
    // conversion uses the current axes, which is why the window was settled first.
    const auto moveTo = [&](double station, double value) {
        const QPointF at(plot->xAxis->coordToPixel(station), plot->yAxis->coordToPixel(value));
        QMouseEvent event(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        w->updateHover(plot, 0, &event);
    };
    moveTo(160, 18);  // nearer to 200 on screen than to 100
    // Station 160 lies 40 from 200 and 60 from 100, so the cursor goes to the data point at 200
    // and not to the pointer.
    EXPECT_EQ(w->cursorStation(), 200.0);
    EXPECT_EQ(cursor.last()[0].toDouble(), 200.0);
    // The text gives the value of the point, 20, not the pointer's 18.
    EXPECT_EQ(hover.last()[0].toString(), QStringLiteral("DEM: 20 m"));
    EXPECT_TRUE(w->rowPlots()[0].cursorLine->visible());
    EXPECT_TRUE(w->rowPlots()[0].hoverLine->visible());
    EXPECT_EQ(w->rowPlots()[0].hoverLine->point1->value(), 20.0);

    // Into the margin: hover gone, cursor stays.
    QMouseEvent outside(QEvent::MouseMove, QPointF(1, 1), plot->mapToGlobal(QPointF(1, 1)), Qt::NoButton, Qt::NoButton,
                        Qt::NoModifier);
    w->updateHover(plot, 0, &outside);
    EXPECT_TRUE(hover.last()[0].toString().isEmpty());
    EXPECT_FALSE(w->rowPlots()[0].hoverLine->visible());
    EXPECT_TRUE(w->rowPlots()[0].cursorLine->visible());
    // Brings the hover back first, so that leaving the plot has something to clear.
    moveTo(300, 30);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(plot, &leave);
    EXPECT_TRUE(hover.last()[0].toString().isEmpty());
    EXPECT_FALSE(w->rowPlots()[0].hoverLine->visible());

    // The workspace overlay: no snapping, no cursor line, but the signals still go out.
    ui::WorkspaceCursorView view = w->cursorView();
    EXPECT_EQ(view.kind, CursorSource::LinePlot);
    EXPECT_EQ(view.widgets(), QList<QWidget*>{plot});
    // While the overlay is active the window gives up its own cursor, and its station becomes NaN.
    view.setOverlayActive(true);
    EXPECT_TRUE(std::isnan(w->cursorStation()));
    EXPECT_FALSE(w->rowPlots()[0].cursorLine->visible());
    const qsizetype cursorsBefore = cursor.size();
    moveTo(160, 18);
    // The station is now the pointer's own, not the point's 200. The tolerance leaves room for
    // pixel rounding.
    EXPECT_NEAR(cursor.last()[0].toDouble(), 160.0, 1.0);
    EXPECT_EQ(cursor.size(), cursorsBefore + 1);
    // The hover text still comes from the nearest point, even though the cursor no longer snaps.
    EXPECT_EQ(hover.last()[0].toString(), QStringLiteral("DEM: 20 m"));
    EXPECT_FALSE(w->rowPlots()[0].cursorLine->visible());
    // A cursor from a linked view must not draw the line while the overlay is active; the same
    // call does so once the overlay is off.
    w->setCursorStation(250);
    EXPECT_FALSE(w->rowPlots()[0].cursorLine->visible());
    view.setOverlayActive(false);
    w->setCursorStation(250);
    EXPECT_TRUE(w->rowPlots()[0].cursorLine->visible());
    EXPECT_EQ(w->rowPlots()[0].cursorLine->point1->key(), 250.0);
    // NaN is the way to say there is no cursor.
    w->setCursorStation(kNaN);
    EXPECT_FALSE(w->rowPlots()[0].cursorLine->visible());

    const CursorPayload payload = view.payloadAt(plot, QPointF(plot->xAxis->coordToPixel(250), 10));
    EXPECT_NEAR(payload.station, 250.0, 1e-9);
    // A line plot position carries a station but no rl, so users of the payload must expect NaN
    // there.
    EXPECT_TRUE(std::isnan(payload.rl));
    EXPECT_EQ(view.plotRect(plot), QRectF(plot->axisRect()->rect()));
    EXPECT_FALSE(w->plotAreaGlobalRect().isNull());
}

TEST_F(LinePlotRowsTest, GeometryChangesAreAnnouncedOncePerPass)
{
    auto w = makeWindow(rowsOf({"", ""}));
    // Flushes what building and sizing the window has queued, so that the spy starts from a quiet
    // state.
    QApplication::processEvents();
    QSignalSpy geometry(w.get(), &Window::plotAreaGeometryChanged);
    w->resize(700, 500);
    w->rowPlots()[0].plot->replot();
    w->rowPlots()[1].plot->replot();
    w->resize(800, 500);
    // Two resizes and two replots have been noted but not announced. They are merged into one
    // signal that goes out when the event loop runs.
    EXPECT_EQ(geometry.count(), 0);
    QApplication::processEvents();
    EXPECT_EQ(geometry.count(), 1);

    // The negative left margin is taken as 0, while 12 is applied as given.
    w->setPlotMargins(-5, 12);
    // Starting at -1 shows that the 0 read below really came from the layout.
    int left = -1, top = -1, right = -1, bottom = -1;
    w->rowPlots()[0].plot->parentWidget()->layout()->getContentsMargins(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 12);
}

}  // namespace
