#pragma once

#include <QString>
#include <QtGlobal>

class QByteArray;

namespace ui {

// Layout and template documents larger than this are refused before they are read.
inline constexpr qint64 kMaxLayoutFileBytes = 33554432;

// Reads a layout or template file (or resource) whole. A file above kMaxLayoutFileBytes gives
// "Layout JSON exceeds 32 MB." without being read; an open or read failure gives the device's
// error text.
bool readLayoutFileBytes(const QString& path, QByteArray* bytes, QString* error);

}  // namespace ui
