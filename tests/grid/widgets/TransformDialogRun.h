#pragma once

#include "grid/widgets/MultiTransformDialog.h"
#include "grid/widgets/TilvaneWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace gridtest {

// Opens the Transform dialog with `button`, runs the one transform whose box reads `transform`
// on the current grid, and closes the dialog; the dialog's status after the run, empty when no
// dialog opened.
inline QString runTransformFromDialog(TilvaneWindow& w, QPushButton* button, const QString& transform)
{
    QString status;
    QTimer::singleShot(0, &w, [&] {
        auto* dialog = w.findChild<grid::MultiTransformDialog*>();
        if (!dialog)
            return;
        for (QCheckBox* box : dialog->transformBoxes())
            box->setChecked(box->text() == transform);
        dialog->processButton()->click();
        status = dialog->statusLabel()->text();
        dialog->cancelButton()->click();
    });
    button->click();
    return status;
}

}  // namespace gridtest
