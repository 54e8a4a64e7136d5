#pragma once

class QMessageBox;
class QString;
class QWidget;

namespace ui {

// A modal information box; with a path it offers "Show in File Manager", which shows the file
// (or folder) in the desktop's file manager after the box closes.
// Keeps a box within the screen: a text of more than `maxLines` lines shows its first lines and
// a count in the box, and the whole text under "Show Details...".
void setBoundedMessageText(QMessageBox& box, const QString& text, int maxLines = 20);

void showInformationWithExplorerButton(QWidget* parent, const QString& title, const QString& text, const QString& path);

}  // namespace ui
