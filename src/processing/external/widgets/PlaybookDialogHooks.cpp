/*
 * Gives the playbook dialogs one place for message boxes, run confirmation, menus and folder
 * display. Each of these calls first looks for a callback in the shared PlaybookDialogHooks object
 * and uses the real Qt or platform interface only when that callback is empty. The hooks are read
 * at the moment of each call, so setting one takes effect at once.
 */
#include "processing/external/widgets/PlaybookDialogHooks.h"

#include "platform/DesktopLaunchers.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QMenu>
#include <QPushButton>

namespace ui {

// The static object is created on the first call and shared by the whole process. It is returned
// by reference, so assigning to a member changes it for later callers too.
PlaybookDialogHooks& playbookDialogHooks()
{
    static PlaybookDialogHooks hooks;
    return hooks;
}

QMessageBox::StandardButton showPlaybookMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton)
{
    // The hook gets neither the buttons nor the default button, so its answer is returned as it
    // is, even if that button was not offered.
    if (playbookDialogHooks().message)
        return playbookDialogHooks().message(icon, title, text);
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Turns the answer into one of three results, with Cancel for everything unclear. From the hook,
// Ok means Run and Yes means RunAndTrust, but Yes with canTrust false gives Cancel.
RunConfirmation confirmPlaybookRun(QWidget* parent, const QString& title, const QString& text, bool canTrust)
{
    if (playbookDialogHooks().message) {
        const QMessageBox::StandardButton answer = playbookDialogHooks().message(QMessageBox::Question, title, text);
        if (answer == QMessageBox::Ok)
            return RunConfirmation::Run;
        return answer == QMessageBox::Yes && canTrust ? RunConfirmation::RunAndTrust : RunConfirmation::Cancel;
    }
    const std::unique_ptr<QMessageBox> box = makePlaybookRunQuestion(parent, title, text, canTrust);
    box->exec();
    // Run is recognised as the default button and the trusting choice by its object name, since
    // both have the same role. Closing the box gives Cancel.
    const auto* clicked = box->clickedButton();
    if (clicked && clicked == box->defaultButton())
        return RunConfirmation::Run;
    return clicked && clicked->objectName() == QLatin1String("RunAndTrust") && canTrust ? RunConfirmation::RunAndTrust
                                                                                       : RunConfirmation::Cancel;
}

std::unique_ptr<QMessageBox> makePlaybookRunQuestion(QWidget* parent, const QString& title, const QString& text,
                                                     bool canTrust)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, title, text, QMessageBox::Cancel, parent);
    QPushButton* run = box->addButton(QObject::tr("Run"), QMessageBox::AcceptRole);
    QPushButton* trust = box->addButton(QObject::tr("Run && Trust Playbook"), QMessageBox::AcceptRole);
    trust->setObjectName(QStringLiteral("RunAndTrust"));
    trust->setEnabled(canTrust);
    trust->setToolTip(QObject::tr("Skip this confirmation until the Playbook's files change."));
    box->setDefaultButton(run);
    return box;
}

int execPlaybookDialog(QDialog* dialog)
{
    return playbookDialogHooks().exec ? playbookDialogHooks().exec(dialog) : dialog->exec();
}

// Returns the index of the chosen entry, or -1 when the menu is dismissed. Actions are added in
// the order of the entries, so an action's position is the entry's index.
int choosePlaybookEntry(const QStringList& entries)
{
    if (playbookDialogHooks().chooseEntry)
        return playbookDialogHooks().chooseEntry(entries);
    QMenu menu;
    for (const QString& entry : entries)
        menu.addAction(entry);
    QAction* chosen = menu.exec(QCursor::pos());
    return chosen ? static_cast<int>(menu.actions().indexOf(chosen)) : -1;
}

bool showPlaybookFolder(const QString& folder)
{
    return playbookDialogHooks().showFolder ? playbookDialogHooks().showFolder(folder) : showInExplorer(folder);
}

bool choosePlaybookOccurrence(const QStringList& occurrences, QString* file, int* line)
{
    if (occurrences.isEmpty())
        return false;
    QString occurrence = occurrences.first();
    if (occurrences.size() > 1) {
        const int chosen = choosePlaybookEntry(occurrences);
        // Covers the -1 of a dismissed menu as well as an index from a hook that lies outside the
        // list.
        if (chosen < 0 || chosen >= occurrences.size())
            return false;
        occurrence = occurrences.at(chosen);
    }
    // The last colon is used, so a colon earlier in the path stays part of the file name. Without
    // a colon the whole text is the file and the line is 1.
    const qsizetype colon = occurrence.lastIndexOf(QLatin1Char(':'));
    *file = occurrence;
    *line = 1;
    if (colon > 0) {
        *file = occurrence.left(colon);
        *line = occurrence.mid(colon + 1).toInt();
    }
    return true;
}

}  // namespace ui
