/*
 * Builds the callable that asks for a layout path, to open or to save.
 */
#include "web/widgets/LayoutFileDialog.h"

#include "ui/common/widgets/FileDialogs.h"

#include <QPointer>
#include <QWidget>

namespace ui {

LayoutDesignerBridge::ChooseFile layoutFileDialog(QWidget* window)
{
    // The callable may outlive the window, so it holds a guarded pointer: once the window is gone,
    // the dialog simply gets a null parent.
    return [guard = QPointer<QWidget>(window)](bool saveAs, const QString& currentPath) {
        QWidget* parent = guard.data();
        if (parent) {
            parent->show();
            parent->raise();
            parent->activateWindow();
        }
        const QString filter = QObject::tr("JSON files (*.json)");
        return saveAs ? filedialogs::getSaveFileNameNative(parent, QObject::tr("Save Layout As"), currentPath, filter)
                      : filedialogs::getOpenFileNameNative(parent, QObject::tr("Open Layout"), currentPath, filter);
    };
}

}  // namespace ui
