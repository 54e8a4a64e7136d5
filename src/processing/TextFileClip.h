#pragma once

#include "processing/TextRecords.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace processing::polygonclip {

struct TextClipPlan;

struct TextClipHooks {
    std::function<bool()> cancelRequested;
    std::function<void(qint64 position, qint64 size)> progress;
};

struct TextClipCounts {
    qint64 inside = 0;
    qint64 outside = 0;
};

// The outcome of splitting one data file by polygon files.
struct RunResult {
    bool success = false;
    bool cancelled = false;
    QString error;
    qint64 validPoints = 0;
    qint64 invalidCoordinates = 0;
    QList<TextClipCounts> counts;  // one per polygon entry, in plan order
    QStringList writtenFiles;      // committed outputs, then the run log
    qint64 durationMs = 0;
};

// Copies every record whose X/Y lies inside or on a polygon of an entry's file into that entry's
// output, byte for byte; header, comment and blank lines and records of other record types go
// to every output. All outputs, sidecar copies and the run-parameters JSON are published
// together at the end. Never throws.
RunResult clipTextFileByPolygons(const TextClipPlan& plan, const TextInputLayout& layout, const QJsonObject& planJson,
                                 const TextClipHooks& hooks);

}  // namespace processing::polygonclip
