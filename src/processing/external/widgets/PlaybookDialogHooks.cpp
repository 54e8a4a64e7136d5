#include "processing/external/widgets/PlaybookDialogHooks.h"

#include <QDialog>

namespace ui {

PlaybookDialogHooks& playbookDialogHooks()
{
    static PlaybookDialogHooks hooks;
    return hooks;
}

QMessageBox::StandardButton showPlaybookMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    if (playbookDialogHooks().message)
        return playbookDialogHooks().message(icon, title, text);
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int execPlaybookDialog(QDialog* dialog)
{
    return playbookDialogHooks().exec ? playbookDialogHooks().exec(dialog) : dialog->exec();
}

}  // namespace ui
