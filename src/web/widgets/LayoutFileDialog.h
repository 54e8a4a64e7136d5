#pragma once

#include "web/LayoutDesignerBridge.h"

class QWidget;

namespace ui {

// The designer bridge's file dialogs: brings window forward (the user is in the browser), then
// asks with "Open Layout" or "Save Layout As" starting at the current path.
LayoutDesignerBridge::ChooseFile layoutFileDialog(QWidget* window);

}  // namespace ui
