#include "settings/SettingsLocation.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace settings {

bool isolatedSettingsRequested()
{
    if (QStandardPaths::isTestModeEnabled())
        return true;
    const QByteArray flag = qgetenv("TESSARON_ISOLATED_SETTINGS").trimmed().toLower();
    if (flag.isEmpty())
        return false;
    // Any value but an explicit "off" isolates: the safe reading of a mistyped switch.
    return flag != "0" && flag != "false" && flag != "no" && flag != "off";
}

QString applicationSettingsFilePath()
{
    if (isolatedSettingsRequested()) {
        // One folder per process, removed at exit; every store in the process shares it.
        static const QTemporaryDir privateDir(QDir::tempPath() + QStringLiteral("/tessaron-settings-XXXXXX"));
        if (!privateDir.isValid())
            return {};
        return privateDir.filePath(QStringLiteral("defaults.ini"));
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Vantrel/Tessaron/defaults.ini");
}

QString projectSettingsFilePath(const QString& projectFolder)
{
    if (projectFolder.isEmpty())
        return {};
    return QDir(projectFolder).absoluteFilePath(QStringLiteral("tessaron.ini"));
}

}  // namespace settings
