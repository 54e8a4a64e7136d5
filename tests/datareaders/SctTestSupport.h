/*
 * Builds the sample sections for the SCT tests: the text of an SCT file, a small grid and a
 * matching baseline. The three parts fit together, and addSection writes them side by side so that
 * the references resolve.
 */
#pragma once

#include "SectionReaderTestSupport.h"

#include "grid/GeosoftGrid.h"

#include <QStringList>

namespace sectiontest {

// One field per line of the file, valid by default.
struct SctText {
    QString header = QStringLiteral("[Section Grid Specifications] Version 5.3 2024-05-01");
    QString display = QStringLiteral("1 0 0 0 1 1 2 0");
    QString description = QStringLiteral("Section L1");
    QString grd = QStringLiteral("L1.grd");
    QString geometry = QStringLiteral("0 0 0 0 0 0 0 0 0 1 90");
    QString stn = QStringLiteral("L1.stn");
    // First data row, then the columns of station, east, north and elevation, all 1-based to suit
    // kBaseline.
    QString baseline = QStringLiteral("2 1 2 3 4");

    QByteArray bytes(int lineCount = 10) const
    {
        const QStringList lines = {header, display, description, grd, QStringLiteral("x"), QStringLiteral("x"),
                                   QStringLiteral("x"), geometry, stn, baseline};
        // A smaller count cuts lines from the end, so 9 loses the baseline.
        return lines.mid(0, lineCount).join(QLatin1Char('\n')).toUtf8() + '\n';
    }
};

// The 3 x 2 grid of the examples: origin (0, 100), cells 10 x 5, top row first.
inline GeosoftRaster sectionGrid(QList<float> values = {1, 2, 3, 4, 5, 6})
{
    GeosoftRaster raster;
    raster.columns = 3;
    raster.rows = 2;
    raster.originX = 0;
    raster.originY = 100;
    raster.cellSizeX = 10;
    raster.cellSizeY = 5;
    raster.noDataValue = -1e32f;
    // Needs columns x rows values: 1 to 3 lie at y = 105, 4 to 6 at the origin, y = 100.
    raster.values = std::move(values);
    return raster;
}

inline const QByteArray kBaseline = "Station East North Elevation\n0 1000 2000 50\n20 1020 2000 50\n";

class SctFolderTest : public FolderTest {
protected:
    // Writes name.sct with its grid and stations in the folder `sub`; returns the SCT path.
    QString addSection(const QString& sub, const QString& name, const SctText& text = {},
                       const GeosoftRaster& grid = sectionGrid(), const QByteArray& stations = kBaseline)
    {
        const QString prefix = sub.isEmpty() ? QString() : sub + QLatin1Char('/');
        write(prefix + name + QStringLiteral(".stn"), stations);
        QDir().mkpath(path(sub));
        EXPECT_TRUE(writeGeosoftGrid(path(prefix + name + QStringLiteral(".grd")), grid, nullptr));
        SctText own = text;
        // Only the default reference follows the section name, so "b" refers to b.grd; a reference
        // set by the test is written as it is.
        if (own.grd == QStringLiteral("L1.grd"))
            own.grd = name + QStringLiteral(".grd");
        if (own.stn == QStringLiteral("L1.stn"))
            own.stn = name + QStringLiteral(".stn");
        return write(prefix + name + QStringLiteral(".sct"), own.bytes());
    }
};

}  // namespace sectiontest
