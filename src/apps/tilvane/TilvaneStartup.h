#pragma once

// Tilvane's window start-up: where it starts, which grid it selects, and its stored placement.

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class TilvaneWindow;

namespace tilvane {

// The program's organisation, name and version; Tilvane's file and folder choosers follow their
// own rules from then on (nearest existing start folder, checked filters, default extension).
void nameApplication();

struct StartPlace {
    QString startFolder;
    QString initialFile;
    QStringList inputs;  // grids still requested after the start place took a lone folder
};

// The text trimmed and cleaned; its absolute path when it names an existing folder, else empty.
QString existingDirectoryPath(const QString& text);

// From the inputs (relative ones against `currentFolder`), the stored start folder and the current
// folder. Stages "tilvane/startupPath" when the result differs from it.
StartPlace resolveStartPlace(const QStringList& inputs, const QString& currentFolder);

// "tilvane/gridWindowX/Y/Width/Height" and "tilvane/gridMaximized", staged.
void saveTilvaneWindowGeometry(const QRect& rect, bool maximized);
// The stored geometry when its width and height are above 0.
std::optional<QRect> storedTilvaneWindowGeometry();
bool storedTilvaneWindowMaximized();

// The standalone window for the start place, its placement applied and followed; not shown. An
// export run keeps the panel layout it finds.
TilvaneWindow* createTilvaneWindow(const StartPlace& place, bool exportRun = false);

}  // namespace tilvane
