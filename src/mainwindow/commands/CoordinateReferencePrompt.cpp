/*
 * Gets a coordinate reference from the user and stores it in the application settings. The export
 * prompt accepts a text that is already there; otherwise it asks and then opens the picker, whose
 * empty result it treats as a refusal.
 */
#include "mainwindow/commands/CoordinateReferencePrompt.h"

#include "settings/AppSettings.h"
#include "ui/common/EpsgCatalog.h"
#include "ui/common/widgets/EpsgPickerDialog.h"

#include <QMessageBox>
#include <QPushButton>

namespace mainwindow {

QString pickProjectCoordinateReference(QWidget* parent, const QString& initial)
{
    ui::EpsgPickerDialog dialog(parent);
    dialog.setRecentSelections(recentCoordinateReferences());
    dialog.setInitialText(initial);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QString chosen = normalizedCoordinateReferenceText(dialog.selectedText());
    // Tested after normalising, so a text that normalises to nothing leaves the setting and the
    // recent list untouched.
    if (chosen.isEmpty())
        return {};
    settings::AppSettings::instance().setCoordinateReference(chosen);
    rememberCoordinateReference(chosen);
    return chosen;
}

bool promptForMissingCoordinateReference(QWidget* parent, const QString& title, QString* text, bool* changed)
{
    if (!text || !changed)
        return false;
    *changed = false;
    if (!text->trimmed().isEmpty())
        return true;
    QMessageBox box(QMessageBox::Warning, title, QObject::tr("Missing Coordinate Reference System"),
                    QMessageBox::NoButton, parent);
    QPushButton* set = box.addButton(QObject::tr("Set CRS..."), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    // Cancel and Escape both end here, with the caller's text as it was and changed still false.
    if (box.clickedButton() != set)
        return false;
    const QString chosen = pickProjectCoordinateReference(parent, *text);
    if (chosen.isEmpty())
        return false;
    *text = chosen;
    *changed = true;
    return true;
}

}  // namespace mainwindow
