/*
 * Drives the profile window with hand-made station decays and checks what it reads out: the
 * station value table, the copied text, the decay plot's tool tips and the panel's visibility. The
 * fixture opens and shows the window with TEM series first, because the readout columns depend on
 * row visibility as well as on the station data. Tests then push a ProfileStationData through
 * setStationData() and compare the table's headers and cell texts with exact strings. Calling
 * updateStationReadout() without a station is the way back to the empty state.
 */
#include "ProfileWindowTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>

namespace {

class ProfileStationReadoutTest : public ProfileWindowTestBase {
protected:
    void openShown(const QStringList& components = {"Z", "X"})
    {
        open();
        window->show();
        window->setSeries(temSeries(components, 6));
        child<QCheckBox>(window, "ProfileShowDecayCheck")->setChecked(true);
        QApplication::processEvents();
    }
    QTableWidget* table() const { return child<QTableWidget>(window, "ProfileStationValuesTable"); }
    QStringList headers() const
    {
        QStringList out;
        for (int c = 0; c < table()->columnCount(); ++c)
            out.append(table()->horizontalHeaderItem(c)->text());
        return out;
    }
    QStringList rowTexts(int r) const
    {
        QStringList out;
        // A cell without an item reads as an empty string, so tests can't tell a missing item from
        // an empty text.
        for (int c = 0; c < table()->columnCount(); ++c)
            out.append(table()->item(r, c) ? table()->item(r, c)->text() : QString());
        return out;
    }
};

TEST_F(ProfileStationReadoutTest, RowsJoinOnGateAndTimeAndColumnsCarryTheirUnits)
{
    openShown();
    ProfileStationData data;
    data.lineName = "L1000";
    data.station = 1250.0;
    // Z and X share gate 0 at 0.5 ms; X alone has gate 1; gate 2 comes at two times.
    data.decays = {stationDecay("Z", {{0.5, 12.5, 0}, {2.5, -0.000123456789, 2}, {3.0, 7.0, 2}}),
                   stationDecay("X", {{0.5, 3.0, 0}, {0.8, 2.0, 1}}, "nT/s")};
    window->setStationData(data);
    // Columns follow the sorted components, not the order of the decays: Z was given first but X
    // comes first. Each header takes the unit of its own decay.
    EXPECT_EQ(headers(), (QStringList{"Ch #", "Time (ms)", "X (nT/s)", "Z (pV/Am^4)"}));
    ASSERT_EQ(table()->rowCount(), 4);
    EXPECT_EQ(rowTexts(0), (QStringList{"1", "0.5000", "3", "12.5"}));
    EXPECT_EQ(rowTexts(1), (QStringList{"2", "0.8000", "2", ""}));
    // Ch # is the gate index plus one, so gate 2 shows as 3. Times keep four significant digits
    // (2.5 gives 2.500) and amplitudes six, without trailing zeros.
    EXPECT_EQ(rowTexts(2), (QStringList{"3", "2.500", "", "-0.000123457"}));
    EXPECT_EQ(rowTexts(3), (QStringList{"3", "3.000", "", "7"}));
    EXPECT_EQ(table()->item(0, 2)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(table()->toolTip(), "TEM channel amplitudes for the current station");
    EXPECT_EQ(probe().decayPlot()->toolTip(), "L1000   Station 1250.0 m");
    for (int c = 0; c < table()->columnCount(); ++c)  // no header is clipped
        EXPECT_GE(table()->columnWidth(c), table()->horizontalHeader()->sectionSizeHint(c)) << c;
}

TEST_F(ProfileStationReadoutTest, ACurveHiddenInAnyRowHasNoColumn)
{
    openShown();
    probe().setStackedRowCount(2);
    ProfileStationData data;
    data.decays = {stationDecay("Z", {{0.5, 1.0, 0}}), stationDecay("X", {{0.5, 2.0, 0}})};
    data.decays[0].id.clear();  // keyed by its component then
    // Hiding Z in row 2 alone is enough to drop its column, although row 1 still shows it.
    probe().rows()[1].componentVisibility = {{"Z", false}};
    window->setStationData(data);
    EXPECT_EQ(headers(), (QStringList{"Ch #", "Time (ms)", "X (pV/Am^4)"}));
}

TEST_F(ProfileStationReadoutTest, CopyingPutsTheHeaderAndEveryRowOnTheClipboard)
{
    openShown();
    QSignalSpy messages(window.data(), &ProfileWindow::statusMessageRequested);
    QApplication::clipboard()->setText("before");
    // No station has been set, so the copy must report failure and leave the earlier clipboard
    // text in place.
    EXPECT_FALSE(probe().copyStationTable());
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), "No station values to copy.");
    EXPECT_EQ(messages[0][1].toInt(), 3000);

    ProfileStationData data;
    data.decays = {stationDecay("Z", {{0.5, 1.0, 0}, {0.8, 0.5, 1}, {1.2, -0.25, 2}})};
    window->setStationData(data);
    EXPECT_TRUE(probe().copyStationTable());
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    // Comparing the whole split list also proves there is no trailing newline, which would add an
    // empty last line.
    EXPECT_EQ(lines, (QStringList{"Ch #\tTime (ms)\tZ (pV/Am^4)", "1\t0.5000\t1", "2\t0.8000\t0.5", "3\t1.200\t-0.25"}));
    EXPECT_EQ(messages.last()[0].toString(), "Copied 3 station-value rows to clipboard.");
    EXPECT_EQ(stationTableText(nullptr), QString());
}

TEST_F(ProfileStationReadoutTest, TheDecayToolTipNamesTheHoveredPoint)
{
    struct Case {
        double timeMs;
        QString gateText;
    };
    for (const Case& c : {Case{0.5, "Z gate 0.500 ms"}, Case{2.5, "Z gate 2.50 ms"}}) {
        openShown({"Z"});
        ProfileStationData data;
        data.lineName = "L1";
        // With a single sample, the point picked can't depend on which neighbour is closer. The
        // amplitude 12.34567 shows four significant digits, 12.35, and the time three: 0.5 gives
        // 0.500.
        data.decays = {stationDecay("Z", {{c.timeMs, 12.34567, 0}})};
        window->setStationData(data);
        QCustomPlot* plot = probe().decayPlot();
        // Lays the plot out first, so that the axis rectangle's centre is a current pixel
        // position.
        plot->replot();
        const QPoint at = plot->axisRect()->center();
        probe().updateDecayHover(plot, at);
        EXPECT_EQ(plot->toolTip(), QStringLiteral("L1   %1   Amp 12.35").arg(c.gateText));
        // The next pass calls openShown() again and needs to start without a window.
        delete window.data();
    }
}

TEST_F(ProfileStationReadoutTest, ResettingTheReadoutEmptiesTableAndToolTips)
{
    openShown();
    ProfileStationData data;
    data.decays = {stationDecay("Z", decaySamples(6))};
    window->setStationData(data);
    ASSERT_GT(table()->columnCount(), 0);
    // Attached after the station is set, so the first recorded signal comes from the reset.
    QSignalSpy hover(window.data(), &ProfileWindow::hoverStatusChanged);
    window->updateStationReadout();
    EXPECT_EQ(table()->columnCount(), 0);
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(table()->toolTip(), "No station TEM values");
    EXPECT_EQ(probe().decayPlot()->toolTip(), "Select a station");
    ASSERT_FALSE(hover.isEmpty());
    EXPECT_EQ(hover.first()[0].toString(), QString());
    EXPECT_EQ(probe().decayPlot()->graphCount(), 0);  // no curves without a station
}

TEST_F(ProfileStationReadoutTest, ComponentsDifferingInCaseOrPunctuationAreOne)
{
    open();
    QList<ui::ProfileSeries> series = temSeries({"Z"}, 2);
    series.append(temSeries({"z"}, 2));
    series.append(temSeries({"dB/dt X"}, 2));
    series.append(temSeries({"DBDT-X"}, 2));
    window->setSeries(series);
    // The key is the lower-case name without punctuation, so "dB/dt X" and "DBDT-X" both become
    // dbdtx. The label is the first spelling met, and the list is sorted rather than in series
    // order.
    const QList<QPair<QString, QString>> expected{{"dbdtx", "dB/dt X"}, {"z", "Z"}};
    EXPECT_EQ(probe().temComponents(), expected);
}

TEST_F(ProfileStationReadoutTest, TheTableCheckShowsAndHidesTheValuesPanel)
{
    openShown();
    auto* tableBox = [this] {
        for (QCheckBox* box : window->findChildren<QCheckBox*>()) {
            if (box->text() == "Table")
                return box;
        }
        return static_cast<QCheckBox*>(nullptr);
    }();
    ASSERT_TRUE(tableBox);
    QWidget* panel = child<QWidget>(window, "ProfileDecayPanel");
    tableBox->setChecked(true);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_TRUE(projectValue("profile/showTablePanel").toBool());
    // The panel needs both the ticked box and an available decay plot; losing either one hides it.
    window->setDecayPlotAvailable(false);
    EXPECT_TRUE(panel->isHidden());
    window->setDecayPlotAvailable(true);
    tableBox->setChecked(false);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(projectValue("profile/showTablePanel").toBool());
}

}  // namespace
