#pragma once

#include <QColor>
#include <QFileInfo>
#include <QString>

namespace core {

// One vector file laid over the maps. Drawn only when both enabled and available.
struct SpatialOverlayEntry {
    QString path;  // absolute and cleaned
    QColor colour;
    bool enabled = true;
    bool available = true;  // the file exists and loaded the last time it was tried
    QString unreadable{};   // why the file, which is there, did not read; empty otherwise

    QString displayName() const { return QFileInfo(path).fileName(); }
};

}  // namespace core
