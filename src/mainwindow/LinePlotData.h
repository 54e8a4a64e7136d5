#pragma once

#include "mainwindow/ChannelNames.h"
#include "mainwindow/PlanMapSamples.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace core {
struct Line;
struct ProjectDataset;
}  // namespace core

namespace mainwindow {

// One channel along a line: (station, value) sorted by station, NaN where there is no value.
struct LinePlotCurve {
    QList<QPointF> points;
    QString units;
};

// The line the line plot follows: the visible profile's line, else the active line, else the
// selector's line, each only when the dataset lists it; empty otherwise.
QString linePlotLinePath(const core::ProjectDataset& dataset, const QString& profileLinePath,
                         const QString& activeLinePath, const QString& selectorLinePath);
// The line's trimmed name, else its id, else the path's file name without its last extension.
QString linePlotTitle(const core::ProjectDataset& dataset, const QString& linePath);

LinePlotCurve coreChannelCurve(const core::Line& line, const QString& name);
LinePlotCurve auxiliaryChannelCurve(const core::Line& line, const QString& name, const AuxNullValueTable& nulls);
LinePlotCurve digitisedSurfaceCurve(const core::Line& line, const QString& linePath,
                                    const core::digitising::DigitisingService* digitising, const QString& name,
                                    int dataType, double scalar);
LinePlotCurve tauCurve(const core::Line& line, const TauProduct& product, const ui::TauFitOptions& options);

}  // namespace mainwindow
