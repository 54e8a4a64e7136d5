// Quorrel's map and XY plot panned and zoomed in quick rounds while an overlay render is still
// being drawn: every held render stops for the newer frames, and the windows stay alive.
#include "quorrel/plots/QuorrelMapWidget.h"
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "quorrel/widgets/QuorrelWindow.h"

#include "common/FileBytes.h"
#include "common/OverlayImages.h"
#include "common/OverlayRenderHold.h"
#include "maps/OverlayRenderer.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/overlays/VectorFixtures.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using quorrel::QuorrelWindow;

class QuorrelOverlayRenderHold : public ::testing::Test {
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorrel"));
        QSettings().clear();
        window = std::make_unique<QuorrelWindow>();
        window->setMessageHook([](const QString&, const QString&) {});
        window->resize(1200, 800);
        const QString table = dir.filePath(QStringLiteral("small.csv"));
        ASSERT_TRUE(testsupport::writeFileBytes(table, "Line,East,North,Con\nL1,100,200,5\nL1,110,210,6\n"
                                                       "L1,120,220,7\nL2,130,230,8\n"));
        ASSERT_TRUE(window->openPath(table, false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
        // Lines and points over the table's extent.
        testsupport::VectorLayer lines{QStringLiteral("lines"), {}, {}, 0};
        for (int k = 0; k < 4; ++k)
            lines.features.push_back({QStringLiteral("LINESTRING(%1 195, %1 235)").arg(100 + 10 * k), {}});
        testsupport::VectorLayer points{QStringLiteral("points"), {}, {}, 0};
        for (int k = 0; k < 4; ++k)
            points.features.push_back({QStringLiteral("POINT(%1 %2)").arg(105 + 10 * k).arg(205 + 5 * k), {}});
        overlay = dir.filePath(QStringLiteral("plan.gpkg"));
        QString error;
        ASSERT_TRUE(testsupport::writeVectorFile(overlay, "GPKG", {lines, points}, &error)) << error.toStdString();
    }
    void showTab(const QString& text)
    {
        window->show();
        auto* tabs = window->findChild<QTabWidget*>();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == text)
                tabs->setCurrentIndex(i);
        QApplication::processEvents();
    }
    void addOverlay(const char* panelName)
    {
        window->findChild<QWidget*>(QLatin1String(panelName))->findChild<ui::SpatialOverlayPanel*>()->addFiles({overlay});
    }
    int column(const QString& header) const { return int(window->headers().indexOf(header)); }

    QTemporaryDir dir;
    QString overlay;
    std::unique_ptr<QuorrelWindow> window;
};

}  // namespace

TEST_F(QuorrelOverlayRenderHold, TheMapPannedAndZoomedWhileARenderIsHeld)
{
    showTab(QStringLiteral("MAP"));
    addOverlay("quorrelMapOverlays");
    quorrel::QuorrelMapWidget* map = window->mapWidget();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->overlayGeometry().isEmpty(); }, 20000));
    ASSERT_TRUE(testsupport::waitForOverlayImages(*map));
    const int renders = map->overlayImage()->renderCount();
    testsupport::OverlayRenderHold hold;
    ASSERT_TRUE(testsupport::panAndZoomWhileHeld(*map, hold, map->rect().center(), 10));
    // Every held render stopped and handed nothing over.
    EXPECT_EQ(map->overlayImage()->renderCount(), renders);
    hold.open();
    ASSERT_TRUE(testsupport::waitForOverlayImages(*map));
    EXPECT_EQ(map->overlayImage()->renderCount(), renders + 1);
    EXPECT_GE(hold.held(), 10);
}

TEST_F(QuorrelOverlayRenderHold, TheXyPlotAtOneToOnePannedAndZoomedWhileARenderIsHeld)
{
    showTab(QStringLiteral("XY PLOT"));
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("East")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("North")));
    addOverlay("quorrelXyOverlays");
    bool oneToOne = false;
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("1:1 map ratio")) {
            box->setChecked(true);
            oneToOne = true;
        }
    ASSERT_TRUE(oneToOne);
    quorrel::QuorrelXyPlotWidget* plot = window->xyPlot();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !plot->overlayGeometry().isEmpty(); }, 20000));
    plot->replot();
    ASSERT_TRUE(testsupport::waitForOverlayImages(*plot));
    const int renders = plot->overlayImage()->renderCount();
    ASSERT_GE(renders, 1);
    testsupport::OverlayRenderHold hold;
    ASSERT_TRUE(testsupport::panAndZoomWhileHeld(*plot, hold, plot->axisRect()->rect().center(), 10));
    EXPECT_EQ(plot->overlayImage()->renderCount(), renders);
    hold.open();
    ASSERT_TRUE(testsupport::waitForOverlayImages(*plot));
    EXPECT_EQ(plot->overlayImage()->renderCount(), renders + 1);
}
