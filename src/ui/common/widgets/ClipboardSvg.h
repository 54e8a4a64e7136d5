#pragma once

#include <QByteArray>

namespace ui {

// Puts an SVG document on the clipboard as "image/svg+xml" and as text; false when it is empty
// or there is no clipboard.
bool putSvgOnClipboard(const QByteArray& svg);

}  // namespace ui
