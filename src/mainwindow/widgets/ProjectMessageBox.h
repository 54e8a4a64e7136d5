#pragma once

class QMessageBox;
class QWidget;

namespace mainwindow::project {
struct MessageBoxSpec;
}

namespace mainwindow {

// The message box a project question or warning describes, not yet shown.
QMessageBox* buildProjectMessageBox(const project::MessageBoxSpec& spec, QWidget* parent);
// Shows it modally; the id of the pressed button, or the spec's escape id.
int runProjectMessageBox(const project::MessageBoxSpec& spec, QWidget* parent);

}  // namespace mainwindow
