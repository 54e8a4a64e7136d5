#pragma once

// Viewpoint files of the grid window (".tvw"): a saved map view rectangle as JSON, and the list
// of recently used viewpoint files. No widgets.

#include <QByteArray>
#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace grid {

inline constexpr int kViewpointHistoryLimit = 10;

struct ViewpointContent {
    QRectF bounds;
    QString startupDirectory;
    bool showGrid = false;
    bool showCurrentViewExtent = false;
    QDateTime savedAtUtc;
};

// The indented JSON document of a viewpoint file.
QByteArray viewpointJson(const ViewpointContent& content);

// The view rectangle of a viewpoint file's bytes (normalised), or the failure text.
struct ViewpointBounds {
    std::optional<QRectF> bounds;
    QString error;
};
ViewpointBounds parseViewpointBounds(const QByteArray& bytes);

// Where a loaded viewpoint takes the views: its overlap with the grids' extent, the extent when
// they do not meet, the rectangle itself without a usable extent.
QRectF viewpointTarget(const QRectF& viewpoint, const std::optional<QRectF>& gridsExtent);

// The history with `path` (cleaned, absolute) first, once, at most ten entries.
QStringList historyWithViewpoint(const QStringList& history, const QString& path);
// A stored history cleaned: trimmed and cleaned entries, no blanks or repeats, at most ten.
QStringList cleanedViewpointHistory(const QStringList& stored);

}  // namespace grid
