#pragma once

// The new-project start: the import dialog without a main window, the import with its progress
// dialog, then the offer to start Tessaron on the new project.

#include <QString>
#include <QStringList>

#include <functional>

namespace qirdata {
struct ImportSummary;
}

// Starts a program detached; true when it started.
using DetachedLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;

// Replaces how the new project is opened (tests); an empty launcher restores QProcess's.
void setNewProjectLauncher(DetachedLauncher launcher);

// Returns the exit code: 0 cancelled or done, 2 the import failed, 5 the restart did not start.
int runNewProjectImport(const QString& inputPath);

// The boxes after a run and the restart they may ask for; returns the exit code.
int reportNewProjectImport(const qirdata::ImportSummary& summary);
