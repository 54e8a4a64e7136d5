#pragma once

#include "processing/GridExportRequest.h"

#include <QRectF>
#include <QString>

#include <optional>

class QJsonValue;

// The --export-plan-grids configuration: the request plus what is not part of it.
struct PlanGridExportConfig {
    exporting::GridExportRequest request;
    bool hasRegion = false;
    QString coordinateReference;
};

// Reads and checks the configuration file. On failure the result is empty and `error`, when
// given, holds the first failure text.
std::optional<PlanGridExportConfig> readPlanGridExportConfig(const QString& path, QString* error = nullptr);

// Codes of the three enumerations, from their accepted texts in any letter case.
std::optional<int> parsePlanGridFormat(const QString& text);
std::optional<int> parsePlanGridInterpolation(const QString& text);
std::optional<int> parsePlanGridLineSelectionMode(const QString& text);

// An array [xmin, xmax, ymin, ymax], an object with those keys (or "x_min" and so on) or a
// comma-separated text; normalised. Array and object forms may carry NaN bounds.
std::optional<QRectF> parsePlanGridRegion(const QJsonValue& value);
