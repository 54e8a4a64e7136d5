/*
 * Builds survey data in memory for the 3D viewer tests: straight lines of layered stations, and a
 * scene request wrapping a list of such lines. The files named in a request are labels only, since
 * nothing here creates them on disk.
 */
#pragma once

#include "core/Line.h"
#include "heatmap/ColourTable.h"
#include "mainwindow/viewer3d/SectionScene3D.h"

#include <QString>

#include <cmath>

namespace scene3dtest {

// A straight line of stations heading east from (east0, north0), each with `layers` layers of
// 10 m under ground at rl, conductivity rising with depth.
inline core::Line makeLine(const QString& name, int stations, int layers, double east0, double north0,
                           double rl = 100.0, double spacing = 20.0)
{
    core::Line line;
    line.name = name;
    for (int i = 0; i < stations; ++i) {
        core::Station st;
        st.station = i * spacing;
        st.easting = east0 + i * spacing;
        st.northing = north0;
        st.rl = rl;
        for (int k = 0; k < layers; ++k) {
            core::CdiLayer layer;
            layer.top = rl - 10.0 * k;
            layer.bottom = rl - 10.0 * (k + 1);
            // The exponent runs up to 2, so the deepest layer has 0.1 whatever the layer count:
            // two layers get 0.01 and 0.1.
            layer.value = 0.001 * std::pow(10.0, 2.0 * (k + 1) / layers);
            st.layers.append(layer);
        }
        line.stations.append(st);
    }
    return line;
}

inline mainwindow::SectionViewer3DSceneRequest makeRequest(const QList<core::Line>& lines)
{
    mainwindow::SectionViewer3DSceneRequest request;
    request.dataset.lines = lines;
    // One file name per line, in the same order, so that index i means the same line in both
    // lists.
    for (int i = 0; i < lines.size(); ++i)
        request.dataset.cdiFiles.append(QStringLiteral("/survey/line%1.qirline").arg(i));
    request.colourTable = heatmap::buildDefaultColourTable();
    return request;
}

}  // namespace scene3dtest
