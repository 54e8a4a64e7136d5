#pragma once

#include "grid/PolygonClipPlan.h"
#include "grid/PolygonClipRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

class QFile;
class QJsonObject;

namespace processing::polygonclip {

struct RasterRunResult {
    bool success = false;
    bool cancelled = false;
    QString message;
    QList<RasterClipOutput> outputs;
    QStringList writtenFiles;
    qint64 durationMs = 0;
};

// Runs a clip plan from start to end on the calling thread; never throws.
RasterRunResult runRaster(const RasterClipPlan& plan, const QJsonObject& reportBase, const RasterRunHooks& hooks);

void appendClipLogLine(QFile& log, const QString& message);
void writeJsonReport(const QString& path, const QJsonObject& report);

}  // namespace processing::polygonclip
