#pragma once

class QMessageBox;
class QWidget;

namespace mainwindow::project {
struct MessageBoxContent;
}

namespace mainwindow {

// The message box a project question or warning describes, not yet shown.
QMessageBox* buildProjectMessageBox(const project::MessageBoxContent& content, QWidget* parent);
// Shows it modally; the id of the pressed button, or the escape id it names.
int runProjectMessageBox(const project::MessageBoxContent& content, QWidget* parent);

}  // namespace mainwindow
