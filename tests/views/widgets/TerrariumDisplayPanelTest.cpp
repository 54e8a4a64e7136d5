// The relief controls: sun pad, azimuth wrapping, stored state and the renderings they request.
#include "ui/common/ColourRangeMath.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/SunDirectionPad.h"
#include "views/widgets/TerrariumDisplayPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

QPoint padPoint(const ui::SunDirectionPadWidget& pad, double dx, double dy)
{
    const QPointF c = QRectF(pad.rect()).adjusted(6, 6, -6, -6).center();
    return (c + QPointF(dx, dy)).toPoint();
}

class TerrariumPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel = std::make_unique<ui::TerrariumDisplayPanel>(QStringLiteral("PlanMap"));
        panel->setSourceAvailable(true);
        panel->resize(320, 900);
        panel->show();
        QApplication::processEvents();
    }
    template <typename T>
    T* child(const char* name) const
    {
        T* w = panel->findChild<T*>(QStringLiteral("PlanMap") + QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QDoubleSpinBox* azimuth() const { return child<QDoubleSpinBox>("TerrariumAzimuth"); }
    QDoubleSpinBox* elevation() const { return child<QDoubleSpinBox>("TerrariumAngle"); }
    ui::SunDirectionPadWidget* pad() const { return child<ui::SunDirectionPadWidget>("TerrariumSunDirectionPad"); }
    ui::HistogramWidget* histogram() const { return child<ui::HistogramWidget>("TerrariumHistogram"); }

    std::unique_ptr<ui::TerrariumDisplayPanel> panel;
};

TEST(SunDirectionPad, PicksAndDirections)
{
    ui::SunDirectionPadWidget pad;
    pad.resize(132, 132);  // a disc of radius 60
    EXPECT_EQ(pad.azimuth(), 90);
    EXPECT_EQ(pad.elevation(), 45);
    struct Pick {
        double dx, dy;
        int azimuth, elevation;
    };
    const Pick picks[] = {{0, 0, 0, 90},   {60, 0, 90, 0},  {90, 0, 90, 0},   {0, 60, 180, 0},
                          {0, -30, 0, 45}, {-30, 0, 270, 45}, {30, 30, 135, 26}};
    int calls = 0;
    pad.directionChanged = [&](int, int) { ++calls; };
    int released = 0;
    pad.released = [&] { ++released; };
    for (const Pick& p : picks) {
        QTest::mouseClick(&pad, Qt::LeftButton, {}, padPoint(pad, p.dx, p.dy));
        EXPECT_EQ(pad.azimuth(), p.azimuth) << p.dx << "," << p.dy;
        EXPECT_EQ(pad.elevation(), p.elevation) << p.dx << "," << p.dy;
    }
    EXPECT_EQ(released, int(std::size(picks)));
    EXPECT_GE(calls, int(std::size(picks)) - 1);
    // Other buttons pick nothing.
    QTest::mouseClick(&pad, Qt::RightButton, {}, padPoint(pad, 0, 0));
    EXPECT_EQ(pad.elevation(), 26);

    const struct {
        double a, e;
        int azimuth, elevation;
    } sets[] = {{-10, 95, 350, 90}, {360, -3, 0, 0}, {359.6, 44.5, 0, 45}, {725, 10, 5, 10}};
    calls = 0;
    for (const auto& s : sets) {
        pad.setDirection(s.a, s.e);
        EXPECT_EQ(pad.azimuth(), s.azimuth) << s.a;
        EXPECT_EQ(pad.elevation(), s.elevation) << s.e;
    }
    EXPECT_EQ(calls, 0);
}

TEST(SunAzimuthSpinBox, WrapsAroundNorth)
{
    ui::SunAzimuthSpinBox box;
    box.setRange(0, 360);
    box.setSingleStep(5);
    const struct {
        double from;
        int steps;
        double to;
    } cases[] = {{355, 1, 0}, {0, -1, 355}, {350, 3, 5}, {10, -4, 350}, {45, 1, 50}};
    for (const auto& c : cases) {
        box.setValue(c.from);
        box.stepBy(c.steps);
        EXPECT_DOUBLE_EQ(box.value(), c.to) << c.from << " " << c.steps;
    }
}

TEST_F(TerrariumPanel, PadPicksSnapTheSpinBoxesAndRequestARendering)
{
    QSignalSpy requests(panel.get(), &ui::TerrariumDisplayPanel::tilesUpdateRequested);
    // Azimuth 2 and elevation 88 snap to 0 and 90.
    ui::SunDirectionPadWidget* p = pad();
    const QRectF disc = QRectF(p->rect()).adjusted(6, 6, -6, -6);
    const double radius = std::min(disc.width(), disc.height()) / 2.0;
    const double distance = radius * (1.0 - 88.0 / 90.0);
    const double angle = 2.0 * M_PI / 180.0;
    QTest::mouseClick(p, Qt::LeftButton, {},
                      padPoint(*p, std::sin(angle) * distance + 0.3, -std::cos(angle) * distance));
    EXPECT_DOUBLE_EQ(azimuth()->value(), 0.0);
    EXPECT_DOUBLE_EQ(elevation()->value(), 90.0);
    EXPECT_EQ(p->azimuth(), 0);
    EXPECT_EQ(p->elevation(), 90);
    EXPECT_GE(requests.count(), 1);

    requests.clear();
    azimuth()->setValue(120);
    EXPECT_EQ(p->azimuth(), 120);
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(panel->shadingSettings().azimuth, 120.0);
}

TEST_F(TerrariumPanel, StoredStateRoundTripsAndBadValuesFallBack)
{
    // A server with no stored entry: the defaults.
    panel->restoreState({});
    ui::SunShadingSettings defaults;
    const ui::SunShadingSettings s = panel->shadingSettings();
    EXPECT_TRUE(panel->isDisplayEnabled());
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.azimuth, 45);
    EXPECT_EQ(s.elevation, 45);
    EXPECT_EQ(s.strength, defaults.strength);
    EXPECT_EQ(s.ambient, defaults.ambient);
    EXPECT_EQ(s.relief, defaults.relief);
    EXPECT_EQ(s.gamma, defaults.gamma);
    EXPECT_EQ(s.vibrance, defaults.vibrance);
    EXPECT_EQ(s.snowCap, 0.0);
    EXPECT_FALSE(panel->displayOptions().equalised);
    EXPECT_FALSE(panel->displayOptions().inverted);
    EXPECT_FALSE(panel->manualRange());

    QSignalSpy requests(panel.get(), &ui::TerrariumDisplayPanel::tilesUpdateRequested);
    const QVariantMap stored = {{QStringLiteral("display"), false},      {QStringLiteral("invert"), true},
                                {QStringLiteral("equalized"), true},     {QStringLiteral("shade"), true},
                                {QStringLiteral("azimuth"), 300.0},      {QStringLiteral("elevation"), 20.0},
                                {QStringLiteral("min"), 100.0},          {QStringLiteral("max"), 250.0},
                                {QStringLiteral("strength"), 0.5},       {QStringLiteral("snowCap"), 20.0},
                                {QStringLiteral("relief"), QStringLiteral("steep")}};
    panel->restoreState(stored);
    EXPECT_EQ(requests.count(), 0);
    EXPECT_FALSE(panel->isDisplayEnabled());
    const ui::TerrariumDisplayOptions o = panel->displayOptions();
    EXPECT_TRUE(o.inverted);
    EXPECT_TRUE(o.equalised);
    EXPECT_EQ(o.manualRange, std::make_pair(100.0, 250.0));
    EXPECT_TRUE(o.shading.enabled);
    EXPECT_EQ(o.shading.azimuth, 300);
    EXPECT_EQ(o.shading.strength, 0.5);
    EXPECT_EQ(o.shading.snowCap, 20);
    EXPECT_EQ(o.shading.relief, 40);
    EXPECT_EQ(pad()->azimuth(), 300);
    const QVariantMap saved = panel->saveState();
    for (const char* key : {"display", "invert", "equalized", "shade", "azimuth", "elevation", "min", "max", "strength",
                            "snowCap"})
        EXPECT_EQ(saved.value(QLatin1String(key)).toDouble(), stored.value(QLatin1String(key)).toDouble()) << key;
    EXPECT_EQ(saved.value(QStringLiteral("relief")).toDouble(), 40.0);

    // An empty or unusable range stays automatic.
    for (const auto& [low, high] : {std::pair<QVariant, QVariant>{5.0, 5.0}, {QStringLiteral("low"), 9.0},
                                    {9.0, 2.0}, {std::nan(""), 9.0}}) {
        QVariantMap bad = stored;
        bad.insert(QStringLiteral("min"), low);
        bad.insert(QStringLiteral("max"), high);
        panel->restoreState(bad);
        EXPECT_FALSE(panel->manualRange()) << qPrintable(low.toString());
        EXPECT_FALSE(panel->saveState().contains(QStringLiteral("min")));
    }
}

TEST_F(TerrariumPanel, ButtonsRangeAndClearing)
{
    QSignalSpy requests(panel.get(), &ui::TerrariumDisplayPanel::tilesUpdateRequested);
    azimuth()->setValue(200);
    child<QCheckBox>("TerrariumShadeCheck")->setChecked(true);
    child<QDoubleSpinBox>("TerrariumShade_strength")->setValue(0.2);
    child<QDoubleSpinBox>("TerrariumShade_snowCap")->setValue(30);
    requests.clear();
    QPushButton* reset = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Reset advanced settings"))
            reset = b;
    }
    ASSERT_NE(reset, nullptr);
    reset->click();
    EXPECT_EQ(requests.count(), 1);
    EXPECT_EQ(panel->shadingSettings().strength, 0.85);
    EXPECT_EQ(panel->shadingSettings().snowCap, 0.0);
    EXPECT_EQ(panel->shadingSettings().azimuth, 200);
    EXPECT_TRUE(panel->shadingSettings().enabled);
    EXPECT_EQ(child<QDoubleSpinBox>("TerrariumShade_snowCap")->text(), QStringLiteral("Off"));

    // Rendering fills the samples and the range; 100 % then drops a manual range.
    QImage image(256, 256, QImage::Format_ARGB32);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const double metres = 100.0 + x + y;
            const int v = int(metres + 32768.0);
            image.setPixel(x, y, qRgba(v / 256, v % 256, 0, 255));
        }
    }
    ui::MapTile tile;
    tile.image = QPixmap::fromImage(image);
    QList<ui::MapTile> tiles{tile};
    QString error;
    ASSERT_TRUE(panel->renderTiles(tiles, &error)) << qPrintable(error);
    EXPECT_FALSE(panel->sampleValues().isEmpty());
    EXPECT_TRUE(histogram()->hasData());
    EXPECT_NEAR(child<QDoubleSpinBox>("TerrariumMinValue")->value(), 100.0, 1.0);
    requests.clear();
    child<QDoubleSpinBox>("TerrariumMaxValue")->setValue(300);
    EXPECT_TRUE(panel->manualRange());
    EXPECT_EQ(requests.count(), 1);
    for (QPushButton* b : panel->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("100%"))
            b->click();
    }
    EXPECT_FALSE(panel->manualRange());
    for (QPushButton* b : panel->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("94%"))
            b->click();
    }
    ASSERT_TRUE(panel->manualRange());
    EXPECT_GT(panel->manualRange()->first, 110.0);
    EXPECT_LT(panel->manualRange()->second, 600.0);

    // "Auto" keeps the share the distribution calls for; the ends are sample values themselves.
    const QList<double> samples = panel->sampleValues();
    const auto expected = ui::computeCentralPercentileRange(samples, ui::chooseAutoPercentile(samples).value_or(100.0));
    ASSERT_TRUE(expected);
    for (QPushButton* b : panel->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Auto"))
            b->click();
    }
    ASSERT_TRUE(panel->manualRange());
    EXPECT_EQ(*panel->manualRange(), *expected);
    EXPECT_TRUE(samples.contains(panel->manualRange()->first));
    EXPECT_TRUE(samples.contains(panel->manualRange()->second));

    child<QCheckBox>("TerrariumDisplayCheck")->setChecked(false);
    EXPECT_TRUE(panel->sampleValues().isEmpty());
    EXPECT_EQ(histogram()->message(), QStringLiteral("No elevation tiles loaded"));
}

TEST(TerrariumPanelPrefixes, NamesCarryThePrefixAndANewPanelIsHidden)
{
    for (const QString& prefix : {QStringLiteral("PlanMap"), QStringLiteral("LineContext")}) {
        ui::TerrariumDisplayPanel panel(prefix);
        EXPECT_EQ(panel.objectName(), prefix + QStringLiteral("TerrariumDisplayPanel"));
        for (const char* name : {"TerrariumDisplayCheck", "TerrariumColourMapping", "TerrariumLut", "TerrariumSunShading",
                                 "TerrariumShadeCheck", "TerrariumAzimuth", "TerrariumAngle",
                                 "TerrariumSunDirectionPad", "TerrariumShade_strength", "TerrariumShade_snowCap"})
            EXPECT_NE(panel.findChild<QWidget*>(prefix + QLatin1String(name)), nullptr) << name;
        EXPECT_TRUE(panel.isHidden());
        EXPECT_FALSE(panel.isDisplayEnabled());
    }
}

}  // namespace
