#pragma once

// A layered inversion given as thicknesses: tests/data/layered/thickness_model.csv, two lines of
// 24 stations with 30-element conductivity (COND_n, S/m) and thickness (THK_n, m) arrays. Ground
// levels and thicknesses are multiples of 0.25 m, so every layer bottom is exact as a float.

#include "common/TestSupport.h"
#include "core/ProjectDataset.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cmath>

namespace testsupport {

inline QString thicknessModelCsv()
{
    return testDataDir() + QStringLiteral("/layered/thickness_model.csv");
}

inline constexpr int kThicknessModelStations = 48;
inline constexpr int kThicknessModelLayers = 30;

// The import configuration of the model into `outputFolder`, the thickness channel read as the
// depth field under `signConvention` ("BelowGroundPositive" or "BelowGroundNegative"); stations
// are eastings, the lines running east.
inline QJsonObject thicknessModelImportConfig(const QString& outputFolder, const QString& signConvention)
{
    return QJsonObject{
        {"version", 1},
        {"sourcePath", thicknessModelCsv()},
        {"outputDirectory", outputFolder},
        {"projectLabel", "Thickness model"},
        {"targetMode", "Overwrite"},
        {"coordinateReference", "EPSG:28352"},
        {"textDelimiter", ","},
        {"textHasHeader", true},
        {"textHeaderRow", 1},
        {"cdiDataType", "Conductivity"},
        {"cdiDataScalar", 1},
        {"cdiDepthMode", "Field"},
        {"cdiInputLayout", "ArrayPerRecord"},
        {"depthFieldType", "Thickness"},
        {"depthSignConvention", signConvention},
        {"columnMappings",
         QJsonArray{QJsonObject{{"role", "LineId"}, {"fieldName", "Line"}},
                    QJsonObject{{"role", "Station"}, {"fieldName", "Easting"}},
                    QJsonObject{{"role", "Easting"}, {"fieldName", "Easting"}},
                    QJsonObject{{"role", "Northing"}, {"fieldName", "Northing"}},
                    QJsonObject{{"role", "Dem"}, {"fieldName", "Elevation"}},
                    QJsonObject{{"role", "CdiConductivity"}, {"fieldName", "COND_1"}},
                    QJsonObject{{"role", "CdiDepth"}, {"fieldName", "THK_1"}}}},
    };
}

// Empty when every station of the model is in `dataset` with its ground level and its 30 layers,
// each bottom exactly the ground level minus the running sum of the thicknesses; else what differs.
inline QString thicknessModelDepthMismatch(const core::ProjectDataset& dataset)
{
    QFile file(thicknessModelCsv());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("cannot read ") + file.fileName();
    const QStringList rows = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList header = rows.value(0).split(QLatin1Char(','));
    const qsizetype firstThickness = header.indexOf(QStringLiteral("THK_1"));
    if (firstThickness < 0 || rows.size() != kThicknessModelStations + 1)
        return QStringLiteral("unexpected fixture layout");

    struct Expected {
        double ground = 0.0;
        QList<float> bottoms;
    };
    QHash<QPair<qint64, qint64>, Expected> expected;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList cells = rows.at(r).split(QLatin1Char(','));
        Expected e;
        e.ground = cells.value(4).toDouble();
        double depth = 0.0;
        for (int i = 0; i < kThicknessModelLayers; ++i) {
            depth += cells.value(firstThickness + i).toDouble();
            e.bottoms.append(float(e.ground - depth));
        }
        expected.insert({qRound64(cells.value(2).toDouble()), qRound64(cells.value(3).toDouble())}, e);
    }

    int seen = 0;
    for (const core::Line& line : dataset.lines) {
        for (const core::Station& station : line.stations) {
            const QString where = QStringLiteral("line %1 station %2: ").arg(line.id).arg(station.station);
            const auto found = expected.constFind({qRound64(station.easting), qRound64(station.northing)});
            if (found == expected.cend())
                return where + QStringLiteral("not in the model");
            ++seen;
            if (station.rl != found->ground)
                return where + QStringLiteral("ground %1, expected %2").arg(station.rl).arg(found->ground);
            if (station.layers.size() != kThicknessModelLayers)
                return where + QStringLiteral("%1 layers").arg(station.layers.size());
            for (int i = 0; i < kThicknessModelLayers; ++i) {
                const float bottom = station.layers.at(i).bottom;
                if (bottom != found->bottoms.at(i))
                    return where + QStringLiteral("layer %1 bottom %2, expected %3")
                                       .arg(i + 1)
                                       .arg(double(bottom))
                                       .arg(double(found->bottoms.at(i)));
            }
            if (station.layers.first().top != found->ground)
                return where + QStringLiteral("first top %1").arg(station.layers.first().top);
        }
    }
    if (seen != kThicknessModelStations)
        return QStringLiteral("%1 stations, expected %2").arg(seen).arg(kThicknessModelStations);
    return QString();
}

}  // namespace testsupport
