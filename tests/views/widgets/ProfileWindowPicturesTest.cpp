#include "ProfileWindowTestSupport.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "mainwindow/ProfileSeries.h"
#include "ui/common/widgets/CollapsiblePanel.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollArea>

namespace {

// One generated 2,000-station line (Z, X, Y × 30 gates), read back through the real import.
const QList<ui::ProfileSeries>& surveyLineSeries()
{
    static const QList<ui::ProfileSeries> series = [] {
        static QTemporaryDir folder;
        testsupport::SurveyProjectOptions options;
        options.lines = 1;
        options.stations = 2000;
        options.gates = 30;
        const testsupport::SurveyDataset survey = testsupport::makeSurveyDataset(folder.path(), options);
        if (!survey.ok || survey.dataset.lines.isEmpty())
            return QList<ui::ProfileSeries>();
        const core::Line& line = survey.dataset.lines.first();
        return mainwindow::buildLineProfileSeries(line, line.id);
    }();
    return series;
}

class ProfileWindowPictures : public ProfileWindowTestBase {
protected:
    void SetUp() override
    {
        ProfileWindowTestBase::SetUp();
        ASSERT_FALSE(surveyLineSeries().isEmpty());
        open();
        window->resize(1400, 800);
        window->show();
        window->setLineChoices({"L1000", "L1010"}, {"/survey/L1000", "/survey/L1010"}, "/survey/L1000");
        window->setSeries(surveyLineSeries());
        QApplication::processEvents();
    }
};

}  // namespace

TEST_F(ProfileWindowPictures, OneRowWithLegendAndAmplitudeTicks)
{
    child<QCheckBox>(window, "ProfileShowDecayCheck");  // the decay pane stays closed here
    for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
        if (box->text() == "Legend")
            box->setChecked(true);
    }
    QApplication::processEvents();
    QCustomPlot* plot = probe().mainPlot();
    EXPECT_TRUE(plot->legend->visible());
    EXPECT_EQ(plot->yAxis->label().right(12), "(log/linear)");
    // Every amplitude tick is labelled with an amplitude, not an axis value.
    QVector<double> ticks, sub;
    QVector<QString> labels;
    plot->yAxis->ticker()->generate(plot->yAxis->range(), QLocale::c(), 'g', 6, ticks, &sub, &labels);
    EXPECT_GE(ticks.size(), 3);
    for (const QString& label : labels)
        EXPECT_FALSE(label.isEmpty());
    testsupport::saveScreenshot(window, "profile-one-row-loglinear");
}

TEST_F(ProfileWindowPictures, ThreeSpreadRowsInThreeScales)
{
    probe().setStackedRowCount(3);
    probe().spread();
    const QList<QString> modes = {"Log/linear", "Log", "Linear"};
    for (int row = 0; row < 3; ++row) {
        probe().selectEditingRow(row);
        for (QRadioButton* radio : child<QWidget>(window, "ProfileStyleSection")->findChildren<QRadioButton*>()) {
            if (radio->text() == modes[row])
                radio->setChecked(true);
        }
    }
    QApplication::processEvents();
    EXPECT_EQ(probe().rows()[1].scaleMode, ProfileScaleLog);
    EXPECT_EQ(probe().rows()[2].scaleMode, ProfileScaleLinear);
    EXPECT_TRUE(probe().stackedPlots()[1]->xAxis->label().contains(QString::fromUtf8("Ch 21–30")));
    testsupport::saveScreenshot(window, "profile-three-rows-spread");
}

TEST_F(ProfileWindowPictures, MonochromeWithEveryFifthChannelEmphasised)
{
    child<QRadioButton>(window, "ProfileColourMono")->setChecked(true);
    auto* emphasis = child<QComboBox>(window, "ProfileEmphasiseNth");
    emphasis->setCurrentIndex(emphasis->findData(5));
    for (auto* panel : window->findChildren<ui::CollapsiblePanel*>())
        panel->setExpanded(true);  // the left panel fully expanded
    QApplication::processEvents();
    int opaque = 0;
    for (QCPGraph* g : probe().graphs(0))
        opaque += g->visible() && g->pen().color().alpha() == 255 ? 1 : 0;
    EXPECT_EQ(opaque, 3 * 6);  // gates 1, 6, ..., 26 of three components
    testsupport::saveScreenshot(window, "profile-mono-emphasis-panel-expanded");
}
