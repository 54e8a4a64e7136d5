/*
 * Each function points its own local SettingsIO at the folder before using it, so no state carries
 * over between calls.
 */
#include "settings/ProjectValues.h"

#include "settings/SettingsIO.h"
#include "settings/TypedAccess.h"

namespace settings {

bool storeProjectValues(const QString& folder, const QList<std::pair<QString, QVariant>>& values)
{
    SettingsIO store;
    store.setProjectFolder(folder);
    // A key listed twice is set twice, the later value last.
    for (const auto& [key, value] : values)
        store.setValue(Scope::Project, key, value);
    // Flushed before the status is read, so that write errors can show in it.
    const bool flushed = store.flush();
    return flushed && store.projectStatus() == QSettings::NoError;
}

std::pair<int, double> loadProjectCdiEncoding(const QString& folder)
{
    SettingsIO store;
    store.setProjectFolder(folder);
    return {readEnumIndex(store, KeyId::CdiDataType), readDouble(store, KeyId::CdiDataScalar)};
}

}  // namespace settings
