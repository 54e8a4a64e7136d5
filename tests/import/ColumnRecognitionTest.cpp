#include "import/ColumnRecognition.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using core::archive::ImportRole;

TEST(ColumnRecognition, KeysScoresAndNumbers)
{
    EXPECT_EQ(qirdata::normalizeColumnNameKey(QStringLiteral("  Line_ID (m) ")), QStringLiteral("lineidm"));
    EXPECT_EQ(qirdata::normalizeColumnNameKey(QStringLiteral("__")), QString());

    const QStringList exact{QStringLiteral("east"), QStringLiteral("x")};
    const QStringList partial{QStringLiteral("east"), QStringLiteral(""), QStringLiteral("utm")};
    const QList<std::tuple<QStringList, QSet<int>, int>> picks = {
        {{QStringLiteral("E_UTM"), QStringLiteral("X")}, {}, 1},      // exact beats partial
        {{QStringLiteral("E_UTM"), QStringLiteral("N_UTM")}, {}, 0},  // a tie keeps the leftmost
        {{QStringLiteral("X"), QStringLiteral("Easting")}, {0}, 1},   // taken columns are skipped
        {{QStringLiteral("Depth"), QStringLiteral("")}, {}, -1},      // the empty partial key matches nothing
    };
    for (const auto& [labels, taken, expected] : picks)
        EXPECT_EQ(qirdata::findColumnByKeys(labels, exact, partial, taken), expected) << labels.join(u',').toStdString();

    const auto column = [](std::initializer_list<const char*> cells) {
        QList<QStringList> out;
        for (const char* cell : cells)
            out.append({QStringLiteral("1"), QString::fromLatin1(cell)});
        return out;
    };
    EXPECT_TRUE(qirdata::isMostlyNumericColumn(column({"1", "2", "x", "", "  "}), 1));  // blanks skipped: 2 of 3
    EXPECT_TRUE(qirdata::isMostlyNumericColumn(column({"1", "2", "x", "y"}), 1));       // half
    EXPECT_FALSE(qirdata::isMostlyNumericColumn(column({"1", "x", "y"}), 1));
    EXPECT_FALSE(qirdata::isMostlyNumericColumn(column({"1", "2", ""}), 1));     // too few cells
    EXPECT_FALSE(qirdata::isMostlyNumericColumn(column({"inf", "nan", "1e999"}), 1));
    EXPECT_TRUE(qirdata::isMostlyNumericColumn(column({"1,5", "2,25", "-3,0"}), 1));
    EXPECT_FALSE(qirdata::isMostlyNumericColumn(column({"1,5.2", "2,2.5", "3,0.1"}), 1));
    EXPECT_FALSE(qirdata::isMostlyNumericColumn(column({"1", "2", "3"}), 5));     // no such column
    // Only the first 40 non-empty cells count.
    QList<QStringList> long_ = column({});
    for (int i = 0; i < 40; ++i)
        long_.append({QStringLiteral("1"), QStringLiteral("7")});
    for (int i = 0; i < 200; ++i)
        long_.append({QStringLiteral("1"), QStringLiteral("text")});
    EXPECT_TRUE(qirdata::isMostlyNumericColumn(long_, 1));
}

// Headers as surveys name their columns: every role finds its column, a column serves one role,
// and nothing is guessed from a name no table holds.
TEST(ColumnRecognition, SurveyHeadersFindTheirRoles)
{
    struct Case {
        const char* header;
        // LineId, Easting, Northing, Station, Fiducial, Dem; -1 for none.
        int expected[6];
    };
    const Case cases[] = {
        {"GA_Project,Job_No,Fiducial,DATETIME,LINE,Easting,NORTH,DTM_AHD,RESI1,HEIGHT,INVHEI,DOI,Elev_1,Elev_2",
         {4, 5, 6, -1, 2, 7}},
        {"Line,Fiducial,Easting,Northing,Elevation,TxHeight", {0, 2, 3, -1, 1, 4}},
        {"FLIGHTLINE,FID,X,Y,DEM,Distance", {0, 2, 3, 5, 1, 4}},
        {"line_no,Station,E_UTM,N_UTM,ground_elevation", {0, 2, 3, 1, -1, 4}},
        {"LineNo,East,North,Z,Topo", {0, 1, 2, -1, -1, 4}},
        {"Tx,Ty,Height,Elev_0,Elev_1", {-1, -1, -1, -1, -1, -1}},
    };
    const ImportRole order[] = {ImportRole::LineId, ImportRole::Easting, ImportRole::Northing,
                                ImportRole::Station, ImportRole::Fiducial, ImportRole::Dem};
    for (const Case& c : cases) {
        const QStringList labels = QString::fromLatin1(c.header).split(QLatin1Char(','));
        QSet<int> taken;
        for (int i = 0; i < 6; ++i) {
            const int column = qirdata::findRoleColumn(labels, {order[i]}, taken);
            EXPECT_EQ(column, c.expected[i]) << c.header << " role " << int(order[i]);
            if (column >= 0)
                taken.insert(column);
        }
    }
    // Roles asked together take the best column of any of them, the leftmost on equal scores.
    const QStringList labels{QStringLiteral("Fiducial"), QStringLiteral("StationKm"), QStringLiteral("Chainage")};
    EXPECT_EQ(qirdata::findRoleColumn(labels, {ImportRole::Station, ImportRole::Fiducial}, {}), 0);
    EXPECT_EQ(qirdata::findRoleColumn(labels, {ImportRole::Station}, {}), 2);
    EXPECT_EQ(qirdata::findRoleColumn(labels, {ImportRole::Station, ImportRole::Fiducial}, {0, 2}), 1);
    EXPECT_EQ(qirdata::findRoleColumn(labels, {ImportRole::CdiConductivity}, {}), -1);
}

}  // namespace
