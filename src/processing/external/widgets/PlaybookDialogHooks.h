#pragma once

// The places where the Playbook dialogs wait for the user outside their own window: message
// boxes, the folder chooser, the template editor, the occurrence menu and the file manager.
// Each member left empty uses the real one; tests set them to answer.

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace ui {

struct PlaybookDialogHooks {
    std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, const QString& title, const QString& text)>
        message;
    std::function<QString(QWidget* parent, const QString& caption)> chooseFolder;
    // Runs a modal dialog in place of exec().
    std::function<int(QDialog* dialog)> exec;
    // The chosen index of the menu's entries, or -1 when it was dismissed.
    std::function<int(const QStringList& entries)> chooseEntry;
    std::function<bool(const QString& folder)> showFolder;
};

PlaybookDialogHooks& playbookDialogHooks();

// A message box (or its hook) with the given buttons; the button chosen.
QMessageBox::StandardButton showPlaybookMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
int execPlaybookDialog(QDialog* dialog);

// The question before a playbook's Job runs: "Run", "Run && Trust Playbook" (disabled unless
// `canTrust`) or Cancel. The message hook answers Ok for "Run" and Yes for the trusting choice.
enum class RunConfirmation { Cancel, Run, RunAndTrust };
RunConfirmation confirmPlaybookRun(QWidget* parent, const QString& title, const QString& text, bool canTrust);
// That question's box, "Run" its default.
std::unique_ptr<QMessageBox> makePlaybookRunQuestion(QWidget* parent, const QString& title, const QString& text,
                                                     bool canTrust);

// The index the user chose in a menu of the entries at the pointer, or -1.
int choosePlaybookEntry(const QStringList& entries);
// Opens a folder in the file manager (or its hook).
bool showPlaybookFolder(const QString& folder);

// Of a parameter's occurrences ("file:line"), the one the user picks (the only one without
// asking), split at its last colon: no colon, or one at the start, means the whole text is the
// file at line 1; a line that is no number is 0. False when the list is empty or the menu was
// dismissed.
bool choosePlaybookOccurrence(const QStringList& occurrences, QString* file, int* line);

}  // namespace ui
