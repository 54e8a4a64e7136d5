/*
 * Tests the CSV export of Tau values at three levels: the header text, the choice of a free file
 * name, and the rows built for a line of stations. The row test feeds made-up exponential decays
 * whose Tau is known beforehand, so the fitted value can be compared with the one put in. The
 * file-name test is the one that touches the disk, in a temporary folder.
 */
#include "core/Line.h"
#include "core/StationSeries.h"
#include "processing/TauExport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace tauexporttest {

using namespace processing;

// A decay of `gates` gates with real gate times and a known Tau (ms).
core::StationSeries component(const QString& name, int gates, double tauMs)
{
    core::StationSeries s;
    s.name = name;
    s.kind = core::kTemSeriesKind;
    QVariantList times;
    for (int g = 0; g < gates; ++g) {
        // Gates stand at 0.1, 0.2, 0.3 ms and so on, in the unit of tauMs. With a Tau of 0.5 the
        // first sample is 1000 * exp(-0.2), about 818.7.
        const double t = 0.1 + 0.1 * g;
        s.samples.append({t, 1000.0 * std::exp(-t / tauMs)});
        times << t;
    }
    s.metadata.insert(QStringLiteral("component"), name);
    s.metadata.insert(QStringLiteral("times_msec"), times);
    return s;
}

TEST(TauExport, HeaderPrefixesOnlySeveralComponents)
{
    const QList<std::pair<int, int>> ranges{{5, 10}, {1, 123}};
    EXPECT_EQ(tauCsvHeader({"Z"}, ranges),
              "Line,Station,East,North,RL,LocalEast,LocalNorth,CH05_CH10_ToCh,CH05_CH10_TauMs,CH01_CH123_ToCh,CH01_CH123_TauMs\n");
    EXPECT_EQ(tauCsvHeader({"Z", "X comp"}, {{5, 10}}),
              "Line,Station,East,North,RL,LocalEast,LocalNorth,Z_CH05_CH10_ToCh,Z_CH05_CH10_TauMs,X_comp_CH05_CH10_ToCh,"
              "X_comp_CH05_CH10_TauMs\n");
}

TEST(TauExport, FileNamesNeverReplaceAnEarlierExport)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        const QString path = freeTauCsvPath(temp.path(), 0, {"Z"});
        names << QFileInfo(path).fileName();
        QFile file(path);
        // Opening for writing creates the file, so the next round finds that name taken. Without
        // this all three rounds would get the same name.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(names, (QStringList{"2pt_tau_Z.csv", "2pt_tau_Z_2.csv", "2pt_tau_Z_3.csv"}));
    EXPECT_EQ(QFileInfo(freeTauCsvPath(temp.path(), 1, {"Z", "X"})).fileName(), QStringLiteral("loglin_tau_Z_X.csv"));
}

// A station without the component: empty ToCh and the null Tau; labels quoted; a station
// without a station value is named by its position.
TEST(TauExport, RowsPerStationAndComponent)
{
    core::Line line;
    line.name = QStringLiteral("L1,north");
    core::Station first;
    first.station = 100;
    first.easting = 500000;
    first.northing = 7000000;
    first.rl = 250;
    first.series = {component("Z", 12, 0.5)};
    core::Station second = first;
    // NaN stands for a missing station value: the label becomes Station_2 and the LocalEast cell
    // stays empty.
    second.station = NAN;
    second.series = {component("X", 12, 0.5)};
    line.stations = {first, second};

    TauExportSettings tauSettings;
    tauSettings.components = {"Z"};
    tauSettings.ranges = {{2, 8}};
    tauSettings.options.method = 1;  // log-linear
    tauSettings.keepTaus = true;
    const TauLineRows rows = tauLineRows(line, tauSettings);
    ASSERT_EQ(rows.count, 2);
    const QList<QByteArray> lines = rows.rows.split('\n');
    const QList<QByteArray> cells = lines[0].split(',');
    // Seven position columns plus ToCh and Tau make nine; the comma inside the label adds one,
    // which puts ToCh at index 8 and Tau at 9.
    ASSERT_EQ(cells.size(), 10) << lines[0].toStdString();  // the quoted line label holds a comma
    EXPECT_EQ(lines[0].left(QByteArray("\"L1,north\",100,500000.000,7000000.000,250.000,100.000,,").size()),
              "\"L1,north\",100,500000.000,7000000.000,250.000,100.000,,");
    EXPECT_EQ(cells[8], "8");
    EXPECT_NEAR(cells[9].toDouble(), 0.5, 1e-3);
    EXPECT_EQ(lines[1], "\"L1,north\",Station_2,500000.000,7000000.000,250.000,,,,-99999.000000");
    ASSERT_EQ(rows.taus.size(), 2);
    // The outer index is the station, the inner one the component; one range gives one Tau.
    EXPECT_EQ(rows.taus[0][0].size(), 1);
    EXPECT_TRUE(rows.taus[1][0].isEmpty());
}

}  // namespace tauexporttest
