#pragma once

// Fenwright's start-up: the command line, one instance per user, the library configuration
// mode, and the loop that opens the runner window on a project and on each project it asks for.

#include "app/ui/JumpListManager.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QJsonObject;

namespace runner {

// Where start-up waits for the user; each member left empty uses the real one.
struct FenwrightHooks {
    std::function<void(QMessageBox::Icon icon, const QString& title, const QString& text)> message;
    std::function<QString(const QStringList& recentFolders)> chooseProject;
};

FenwrightHooks& fenwrightHooks();

JumpListConfig makeRunnerJumpListConfig();

// The request a later start hands to the first instance.
QByteArray runnerInstanceRequest(const QString& project, bool configureLibrary);

// Runs Fenwright in the application that exists already; the exit status.
int runFenwright(const QStringList& arguments);

}  // namespace runner
