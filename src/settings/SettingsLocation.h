#pragma once

#include <QString>

namespace settings {

// The application-scope INI file shared by every program of the suite:
// <GenericConfigLocation>/Vantrel/Tessaron/defaults.ini.
// Under isolation (QStandardPaths test mode, or TESSARON_ISOLATED_SETTINGS set to a true value) it is
// "defaults.ini" in one private temporary folder per process instead. Empty only when isolation is
// asked for and no private folder can be made; the application scope is then memory-only.
// Programs that read shared keys with a plain QSettings (IniFormat) use this path.
QString applicationSettingsFilePath();

// True when the application scope must not touch the real per-user settings.
bool isolatedSettingsRequested();

// The project-scope file inside a project folder.
QString projectSettingsFilePath(const QString& projectFolder);

}  // namespace settings
