#pragma once

#include <QString>

#include <cpl_error.h>

#include <cstdint>
#include <functional>

namespace processing::polygonclip {

enum class RasterRunStage {
    LoadingPolygons = 0,
    OpeningGrid = 1,
    ClippingGrid = 2,
    SavingCroppedGrid = 3,
    PublishingOutput = 4,
    WritingRunMetadata = 5,
};

// Callbacks of a clip run, called on the run's thread; each may be empty.
struct RasterRunHooks {
    std::function<bool()> cancelRequested;
    std::function<void(int pairIndex, int pairCount, double fraction)> progress;
    std::function<void(RasterRunStage stage, int pairIndex, int pairCount, const QString& sourcePath,
                       const QString& polygonPath)>
        stageChanged;
};

// The outcome of one pair of source grid and polygon file.
struct RasterClipOutput {
    QString input;
    QString polygon;
    QString output;
    QString status;  // "written" or a text starting with "skipped"
    qint32 sourceColumns = 0;
    qint32 sourceRows = 0;
    qint32 columns = 0;
    qint32 rows = 0;
    qint64 insideCells = 0;
    qint64 outsideCells = 0;
};

struct RasterStageNotifier {
    const RasterRunHooks& hooks;
    int pairIndex = 0;
    int pairCount = 0;
    QString sourcePath;
    QString polygonPath;
    void notify(RasterRunStage stage) const;
};

void throwIfCancelled(const RasterRunHooks& hooks);
void requireOrThrow(bool condition, const QString& message);
// Throws the message, ": " and GDAL's last error message unless the result is CE_None.
void requireGdalOk(CPLErr result, const QString& message);
[[noreturn]] void throwMessage(const QString& message);
QString lastGdalMessage();

}  // namespace processing::polygonclip
