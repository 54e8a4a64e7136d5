#pragma once

#include <functional>

class QApplication;
class QPixmap;

// Runs `grab` with the Light theme applied, then puts back exactly the style and palette that were
// in use before, whatever theme setting a window keeps: a docked window must not switch its host's
// theme. Without an application the grab runs as things are.
QPixmap grabWithLightTheme(QApplication* application, const std::function<QPixmap()>& grab);
