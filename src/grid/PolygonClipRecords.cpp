/*
 * Turns failed checks, GDAL errors and cancel requests into exceptions that end a clip run, all
 * thrown from one function, and passes stage changes on to a callback that may be empty.
 */
#include "grid/PolygonClipRecords.h"

#include "gdalenv/GdalDataPaths.h"

#include <stdexcept>

namespace processing::polygonclip {

void RasterStageNotifier::notify(RasterRunStage stage) const
{
    if (hooks.stageChanged)
        hooks.stageChanged(stage, pairIndex, pairCount, sourcePath, polygonPath);
}

void throwMessage(const QString& message)
{
    // The text travels as UTF-8, the encoding runRaster expects when it decodes what().
    throw std::runtime_error(message.toUtf8().toStdString());
}

QString lastGdalMessage()
{
    return lastGdalErrorMessage();
}

void throwIfCancelled(const RasterRunHooks& hooks)
{
    if (hooks.cancelRequested && hooks.cancelRequested())
        throwMessage(QStringLiteral("Polygon clipping cancelled."));
}

void requireOrThrow(bool condition, const QString& message)
{
    if (!condition)
        throwMessage(message);
}

void requireGdalOk(CPLErr result, const QString& message)
{
    if (result != CE_None)
        throwMessage(message + QStringLiteral(": ") + lastGdalMessage());
}

}  // namespace processing::polygonclip
