#pragma once

// The questions and message boxes of the grid window's grid tools (difference, multiband,
// transforms, contours), with seams that let tests answer them.

#include "ui/common/widgets/ExportCrsChooser.h"

#include <QMessageBox>

#include <functional>
#include <optional>

namespace grid {

// Shows a modal box (or asks the test hook) and returns the button pressed.
QMessageBox::StandardButton gridToolMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
using GridToolMessageHook = std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& title,
                                                                      const QString& text)>;
// Empty restores real boxes.
void setGridToolMessageHookForTests(GridToolMessageHook hook);

// The output coordinate reference of a combine written beside its grids.
std::optional<ui::ExportCoordinateReference> chooseCombineCoordinateReference(QWidget* parent,
                                                                              const QString& current);
using CombineCrsHook = std::function<std::optional<ui::ExportCoordinateReference>()>;
void setCombineCrsChooserForTests(CombineCrsHook hook);

// How often the difference lets the window paint (40 ms of work between 2 ms slices).
int differencePaintInterval();
void setDifferencePaintIntervalForTests(int ms);

}  // namespace grid
