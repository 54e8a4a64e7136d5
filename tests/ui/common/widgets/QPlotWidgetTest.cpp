#include "ui/common/widgets/QPlotWidget.h"

#include "maps/widgets/MeasureCursor.h"
#include "settings/AppSettings.h"

#include "ThemedScreenshot.h"
#include "common/Screenshot.h"
#include "common/TestSupport.h"

#include <QFile>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

QPalette paletteWithText(const QColor& text, const QColor& base = QColor(22, 24, 28),
                         const QColor& window = QColor(34, 37, 42))
{
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::Window, window);
    }
    return p;
}

TEST(QPlotWidget, DerivedColoursFollowTheTextAlpha)
{
    const struct {
        int alpha;
        int grid, subGrid, legendBorder, selectionFill;
    } cases[] = {
        {255, 63, 38, 114, 89},
        {100, 45, 30, 60, 40},  // lower clamps
        {255 * 2 / 3, 45, 30, 76, 59},
    };
    for (const auto& c : cases) {
        QPlotWidget plot;
        plot.applyPalette(paletteWithText(QColor(230, 234, 240, c.alpha)));
        EXPECT_EQ(plot.xAxis->grid()->pen().color().alpha(), c.grid) << c.alpha;
        EXPECT_EQ(plot.yAxis->grid()->subGridPen().color().alpha(), c.subGrid) << c.alpha;
        EXPECT_EQ(plot.legend->borderPen().color().alpha(), c.legendBorder) << c.alpha;
        EXPECT_EQ(plot.selectionRect()->brush().color().alpha(), c.selectionFill) << c.alpha;
        EXPECT_EQ(plot.xAxis->grid()->pen().style(), Qt::DotLine);
        EXPECT_EQ(plot.yAxis2->tickLabelColor(), QColor(230, 234, 240, c.alpha));
        EXPECT_EQ(plot.xAxis->grid()->zeroLinePen().color().alpha(), c.alpha);
    }
}

TEST(QPlotWidget, BackgroundAndTextFallBackThroughThePalette)
{
    QPlotWidget plot;
    plot.applyPalette(paletteWithText(QColor(230, 234, 240), Qt::transparent, QColor(34, 37, 42)));
    EXPECT_EQ(plot.axisRect()->backgroundBrush().color(), QColor(34, 37, 42));

    plot.applyPalette(paletteWithText(QColor(230, 234, 240), Qt::transparent, Qt::transparent));
    EXPECT_EQ(plot.axisRect()->backgroundBrush().color(), QColor(Qt::white));

    QPalette noWindowText = paletteWithText(Qt::transparent);
    noWindowText.setColor(QPalette::Text, QColor(10, 20, 30));
    plot.applyPalette(noWindowText);
    EXPECT_EQ(plot.xAxis->basePen().color(), QColor(10, 20, 30));
}

TEST(QPlotWidget, ApplicationPaletteSwitchRecoloursAnOpenPlot)
{
    const QPalette original = QApplication::palette();
    QApplication::setPalette(paletteWithText(QColor(24, 28, 33), Qt::white, QColor(242, 244, 247)));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* plot = new QPlotWidget;
    layout->addWidget(plot);
    window.show();
    EXPECT_EQ(plot->xAxis->tickLabelColor(), QColor(24, 28, 33));

    QApplication::setPalette(paletteWithText(QColor(230, 234, 240)));
    QCoreApplication::processEvents();
    EXPECT_EQ(plot->xAxis->tickLabelColor(), QColor(230, 234, 240));
    EXPECT_EQ(plot->axisRect()->backgroundBrush().color(), QColor(22, 24, 28));
    QApplication::setPalette(original);
}

// A shown plot with a known range, ready for mouse input.
struct PannablePlot {
    QPlotWidget plot;
    PannablePlot()
    {
        plot.resize(400, 300);
        plot.xAxis->setRange(0, 100);
        plot.yAxis->setRange(0, 10);
        plot.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
        plot.setRightButtonPanEnabled(true);
        plot.show();
        plot.replot();
    }

    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(at), plot.mapToGlobal(QPointF(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(&plot, &event);
    }

    void drag(Qt::MouseButton button, QPoint from, QPoint to)
    {
        send(QEvent::MouseButtonPress, from, button, button);
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button);
        send(QEvent::MouseMove, to, Qt::NoButton, button);
        send(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
    }

    QPoint inside() const { return plot.axisRect()->rect().center(); }
};

TEST(QPlotWidget, RightDragPansTheBottomAxisFromInsideTheAxisRectOnly)
{
    PannablePlot p;
    const QPoint start = p.inside();
    const double unitsPerPixel = 100.0 / p.plot.axisRect()->width();

    p.drag(Qt::RightButton, start, start + QPoint(40, 25));
    EXPECT_NEAR(p.plot.xAxis->range().lower, -40 * unitsPerPixel, 1e-6);
    EXPECT_NEAR(p.plot.xAxis->range().size(), 100.0, 1e-9);
    EXPECT_DOUBLE_EQ(p.plot.yAxis->range().lower, 0.0);  // horizontal only by default

    p.plot.xAxis->setRange(0, 100);
    const QPoint outside(2, 2);
    ASSERT_FALSE(p.plot.axisRect()->rect().contains(outside));
    p.drag(Qt::RightButton, outside, outside + QPoint(60, 0));
    EXPECT_DOUBLE_EQ(p.plot.xAxis->range().lower, 0.0);

    p.drag(Qt::LeftButton, start, start + QPoint(60, 30));
    EXPECT_DOUBLE_EQ(p.plot.xAxis->range().lower, 0.0);
    EXPECT_DOUBLE_EQ(p.plot.yAxis->range().lower, 0.0);

    p.plot.setRightButtonPanOrientations(Qt::Horizontal | Qt::Vertical);
    p.drag(Qt::RightButton, start, start + QPoint(0, 30));
    EXPECT_GT(p.plot.yAxis->range().lower, 0.0);  // dragging down shows lower values
}

TEST(QPlotWidget, RightDragPansLogarithmicAxesByRatio)
{
    PannablePlot p;
    p.plot.xAxis->setScaleType(QCPAxis::stLogarithmic);
    p.plot.xAxis->setRange(1, 1000);
    p.plot.replot();
    p.drag(Qt::RightButton, p.inside(), p.inside() - QPoint(50, 0));
    EXPECT_GT(p.plot.xAxis->range().lower, 1.0);
    EXPECT_NEAR(p.plot.xAxis->range().upper / p.plot.xAxis->range().lower, 1000.0, 1e-6);
}

// Wheel preferences live in the application settings; each case sets both.
struct WheelPreferences {
    WheelPreferences(bool requiresCtrl, const char* direction) { set(requiresCtrl, direction); }
    ~WheelPreferences() { set(true, "WheelUpZoomsIn"); }

    static void set(bool requiresCtrl, const char* direction)
    {
        auto& io = settings::AppSettings::instance().io();
        io.setValue(settings::Scope::Application, QStringLiteral("application/wheelZoomRequiresCtrl"),
                    requiresCtrl);
        io.setValue(settings::Scope::Application, QStringLiteral("application/wheelZoomDirection"),
                    QString::fromLatin1(direction));
    }
};

double wheelUp(PannablePlot& p, Qt::KeyboardModifiers modifiers, bool* accepted = nullptr)
{
    const QPointF at = p.inside();
    QWheelEvent event(at, p.plot.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&p.plot, &event);
    if (accepted)
        *accepted = event.isAccepted();
    return p.plot.xAxis->range().size();
}

TEST(QPlotWidget, WheelFollowsTheZoomPreferences)
{
    {
        WheelPreferences prefs(true, "WheelUpZoomsIn");
        PannablePlot p;
        bool accepted = true;
        EXPECT_DOUBLE_EQ(wheelUp(p, Qt::NoModifier, &accepted), 100.0);
        EXPECT_FALSE(accepted);  // left to the surrounding panel
        EXPECT_LT(wheelUp(p, Qt::ControlModifier), 100.0);
    }
    {
        WheelPreferences prefs(false, "WheelUpZoomsIn");
        PannablePlot p;
        EXPECT_LT(wheelUp(p, Qt::NoModifier), 100.0);
    }
    {
        WheelPreferences prefs(false, "WheelUpZoomsOut");
        PannablePlot p;
        EXPECT_GT(wheelUp(p, Qt::NoModifier), 100.0);
    }
}

// The transmitter waveform of a VTEM survey: time (ms) and current (A) of flight 1.
bool readWaveform(QVector<double>* time, QVector<double>* current)
{
    QFile file(testsupport::testDataDir() + QStringLiteral("/gdf2/GA1286_Waveforms.dat"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 5 || fields[2].toInt() != 1)
            continue;
        const double t = fields[3].toDouble();
        const double amps = fields[4].toDouble();
        if (t == -999.9999 || amps == -99999.99999)  // the fields' NULL values
            continue;
        time->append(t);
        current->append(amps);
    }
    return !time->isEmpty();
}

TEST(QPlotWidget, TransmitterWaveformOnTheDarkTheme)
{
    QVector<double> time, current;
    ASSERT_TRUE(readWaveform(&time, &current));
    testsupport::ScopedTheme theme(ApplicationThemeMode::Dark);
    QPlotWidget plot;
    plot.resize(640, 340);
    auto* graph = plot.addGraph();
    graph->setData(time, current, true);
    graph->setPen(QPen(QColor(88, 155, 255), 1.5));
    graph->setName(QStringLiteral("Tx_Current"));
    plot.xAxis->setLabel(QStringLiteral("Time (ms)"));
    plot.yAxis->setLabel(QStringLiteral("Transmitter current (A)"));
    plot.xAxis->setRange(time.first(), time.last());
    plot.yAxis->setRange(-240, 240);
    plot.legend->setVisible(true);
    plot.axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    plot.show();
    plot.replot();
    EXPECT_EQ(plot.axisRect()->backgroundBrush().color(), QColor(22, 24, 28));
    EXPECT_EQ(plot.xAxis->grid()->pen().color(), QColor(230, 234, 240, 63));
    EXPECT_EQ(plot.yAxis->labelColor(), QColor(230, 234, 240));
    testsupport::saveScreenshot(&plot, QStringLiteral("plot-waveform-dark"));
}

TEST(QPlotWidget, MeasureCursorScalesFromLinearAxesOnly)
{
    QPlotWidget plot;
    plot.resize(500, 320);
    plot.enableMeasureCursor();
    auto* cursor = plot.findChild<ui::MeasureCursor*>();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->holdMs(), 300);
    plot.xAxis->setRange(0, 10);
    plot.yAxis->setRange(-2, 2);
    plot.replot();
    const QRect area = plot.axisRect()->rect();
    ui::MeasureCursorMetrics m = cursor->currentMetrics();
    EXPECT_DOUBLE_EQ(m.pixelsPerUnitX, area.width() / 10.0);
    EXPECT_DOUBLE_EQ(m.pixelsPerUnitY, area.height() / 4.0);
    EXPECT_EQ(m.plotRect, QRectF(area));
    EXPECT_TRUE(m.unitSuffix.isEmpty());
    EXPECT_FALSE(m.azimuthMode);

    // A logarithmic axis measures nothing: the held press goes back to the plot.
    plot.yAxis->setScaleType(QCPAxis::stLogarithmic);
    plot.yAxis->setRange(1e-3, 1);
    m = cursor->currentMetrics();
    EXPECT_EQ(m.pixelsPerUnitX, 0.0);
    EXPECT_TRUE(m.plotRect.isNull());
    plot.show();
    const QPointF at = area.center();
    QMouseEvent press(QEvent::MouseButtonPress, at, plot.mapToGlobal(at), Qt::MiddleButton, Qt::MiddleButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &press);
    EXPECT_EQ(cursor->state(), ui::MeasureCursor::Armed);
    QTest::qWait(350);
    QCoreApplication::processEvents();  // the hold, due by now, has run
    EXPECT_EQ(cursor->state(), ui::MeasureCursor::Idle);
    EXPECT_FALSE(cursor->overlay()->isVisible());
}

TEST(QPlotWidget, DecayPlotMeasuring)
{
    QPlotWidget plot;
    plot.resize(640, 360);
    plot.enableMeasureCursor();
    QVector<double> time, amplitude;
    for (int i = 0; i <= 60; ++i) {
        time.append(0.05 + i * 0.1);
        amplitude.append(100.0 * std::exp(-time.last() / 1.2));
    }
    plot.addGraph()->setData(time, amplitude, true);
    plot.xAxis->setLabel(QStringLiteral("Time (ms)"));
    plot.yAxis->setLabel(QStringLiteral("dB/dt (nV/Am\u00b2)"));
    plot.xAxis->setRange(0, 6.2);
    plot.yAxis->setRange(0, 100);
    plot.show();
    plot.replot();
    auto* cursor = plot.findChild<ui::MeasureCursor*>();
    ASSERT_NE(cursor, nullptr);
    const QPointF from(plot.xAxis->coordToPixel(1.0), plot.yAxis->coordToPixel(43.5));
    const QPointF to(plot.xAxis->coordToPixel(3.0), plot.yAxis->coordToPixel(8.2));
    QMouseEvent press(QEvent::MouseButtonPress, from, plot.mapToGlobal(from), Qt::MiddleButton, Qt::MiddleButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &press);
    QTest::qWait(350);
    QCoreApplication::processEvents();  // the hold, due by now, has run
    ASSERT_EQ(cursor->state(), ui::MeasureCursor::Measuring);
    QMouseEvent move(QEvent::MouseMove, to, plot.mapToGlobal(to), Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&plot, &move);
    EXPECT_EQ(cursor->overlay()->current, to);
    testsupport::saveScreenshot(&plot, QStringLiteral("plot-decay-measuring"));
}

}  // namespace
