#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "quorrel/widgets/QuorrelWindow.h"

#include "common/Screenshot.h"
#include "ui/common/widgets/HistogramWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using quorrel::QuorrelWindow;

namespace {

const QString kMugraveSurvey = QStringLiteral("/work/shared/data/gdf2/Mugrave_WB_MGA52.dat");

class QuorrelXyPlotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Quorrel"));
        QSettings().clear();
        window = std::make_unique<QuorrelWindow>();
        window->setMessageHook([](const QString&, const QString&) {});
        window->resize(1320, 860);
    }

    void load(const QString& path)
    {
        ASSERT_TRUE(window->openPath(path, false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->loadInFlight(); }, 20000));
    }

    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    int column(const QString& header) const { return int(window->headers().indexOf(header)); }
    quorrel::QuorrelXyPlotWidget* plot() const { return window->xyPlot(); }
    QString status() const { return window->statusBar()->currentMessage(); }
    QCheckBox* check(const QString& text) const
    {
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
            if (box->text() == text)
                return box;
        }
        return nullptr;
    }
    int visibleGraphs() const
    {
        int count = 0;
        for (int i = 0; i < plot()->graphCount(); ++i)
            count += plot()->graph(i)->visible() && !plot()->graph(i)->data()->isEmpty();
        return count;
    }
    void showXyTab()
    {
        window->show();
        auto* tabs = window->findChild<QTabWidget*>();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QStringLiteral("XY PLOT"))
                tabs->setCurrentIndex(i);
        }
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    std::unique_ptr<QuorrelWindow> window;
};

}  // namespace

TEST_F(QuorrelXyPlotTest, MugraveEastingNorthingColouredByConductivity)
{
    load(kMugraveSurvey);
    showXyTab();
    const int con = column(QStringLiteral("Con_5"));
    ASSERT_GE(con, 0);
    window->setRoleColumn(QuorrelWindow::XRole, column(QStringLiteral("Easting")));
    window->setRoleColumn(QuorrelWindow::YRole, column(QStringLiteral("NORTH")));
    window->setRoleColumn(QuorrelWindow::LineRole, column(QStringLiteral("LINE")));
    window->setRoleColumn(QuorrelWindow::ColourRole, con);
    check(QStringLiteral("1:1 map ratio"))->setChecked(true);
    check(QStringLiteral("Label #"))->setChecked(true);
    check(QStringLiteral("Lock width/height"))->setChecked(true);
    window->findChildren<QSlider*>().first()->setValue(9);
    EXPECT_EQ(QSettings().value(QStringLiteral("Quorrel/xyDotHeight")).toInt(), 9);
    window->applyPlot();
    QApplication::processEvents();

    const qsizetype rows = window->rows().size();
    EXPECT_EQ(window->xyPlottedRows().size(), rows);
    EXPECT_TRUE(window->xyNumericColouring());
    EXPECT_GE(visibleGraphs(), 2);
    EXPECT_EQ(status(), QStringLiteral("Plotted %1 points across %2 series.").arg(rows).arg(plot()->graphCount()));
    // Every graph is one colour; no two share it.
    QSet<QRgb> colours;
    for (int i = 0; i < plot()->graphCount(); ++i)
        colours.insert(plot()->graph(i)->pen().color().rgb());
    EXPECT_EQ(colours.size(), plot()->graphCount());
    // 1:1: the same units per pixel on both axes.
    const QRect rect = plot()->axisRect()->rect();
    EXPECT_NEAR(plot()->xAxis->range().size() / rect.width(), plot()->yAxis->range().size() / rect.height(),
                1e-9 * plot()->xAxis->range().size());
    EXPECT_GT(plot()->itemCount(), 0);
    auto* histogram = window->findChild<ui::HistogramWidget*>(QStringLiteral("ColourHistogramWidget"));
    ASSERT_NE(histogram, nullptr);
    EXPECT_TRUE(histogram->isVisible());
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-xy-colour"));

    // A numeric line column colours numerically like any other number.
    window->setRoleColumn(QuorrelWindow::ColourRole, column(QStringLiteral("LINE")));
    window->applyPlot();
    EXPECT_TRUE(window->xyNumericColouring());
}

TEST_F(QuorrelXyPlotTest, TextColoursGiveACategoricalTableLegend)
{
    QByteArray csv = "Line,E,N,V\n";
    for (int i = 0; i < 60; ++i)
        csv += QByteArray(i % 3 == 0 ? "b" : i % 3 == 1 ? "a" : "") + "," + QByteArray::number(i % 20) + ","
               + QByteArray::number(i / 20) + ",x\n";
    load(writeFile(QStringLiteral("lines.csv"), csv));
    showXyTab();
    window->setRoleColumn(QuorrelWindow::XRole, 1);
    window->setRoleColumn(QuorrelWindow::YRole, 2);
    window->setRoleColumn(QuorrelWindow::ColourRole, 0);
    window->applyPlot();
    QApplication::processEvents();
    EXPECT_FALSE(window->xyNumericColouring());
    auto* legend = window->findChild<QTableWidget*>(QStringLiteral("ColourCategoricalTable"));
    ASSERT_NE(legend, nullptr);
    EXPECT_TRUE(legend->isVisible());
    ASSERT_EQ(legend->rowCount(), 3);
    QStringList values;
    for (int r = 0; r < 3; ++r)
        values.append(legend->item(r, 0)->text());
    EXPECT_EQ(values, (QStringList{"(blank)", "a", "b"}));
    EXPECT_EQ(legend->item(0, 0)->toolTip(), QStringLiteral("Count: 20"));
    EXPECT_EQ(legend->item(1, 1)->text(), QStringLiteral("#") + plot()->graph(1)->pen().color().name().mid(1).toUpper());
    EXPECT_EQ(status(), QStringLiteral("Plotted 60 points across 3 series."));
    testsupport::saveScreenshot(window.get(), QStringLiteral("quorrel-xy-lines"));
}
