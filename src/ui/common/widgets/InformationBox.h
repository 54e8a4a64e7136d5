#pragma once

class QString;
class QWidget;

namespace ui {

// A modal information box; with a path it offers "Show in File Manager", which shows the file
// (or folder) in the desktop's file manager after the box closes.
void showInformationWithExplorerButton(QWidget* parent, const QString& title, const QString& text, const QString& path);

}  // namespace ui
