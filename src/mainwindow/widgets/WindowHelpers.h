/*
 * Wraps the application settings singleton in short calls and mirrors states on actions. The two
 * project helpers go through the same SettingsIO with the Project scope, so a value written by one
 * is read back under the same key by the other.
 */
#pragma once

#include "settings/AppSettings.h"

#include <QAction>

namespace mainwindow::windowhelpers {

inline settings::AppSettings& store()
{
    return settings::AppSettings::instance();
}

inline settings::SettingsIO& io()
{
    return settings::AppSettings::instance().io();
}

inline QVariant projectValue(const QString& key, const QVariant& def = {})
{
    return io().value(settings::Scope::Project, key, def);
}

inline void setProjectValue(const QString& key, const QVariant& value)
{
    io().setValue(settings::Scope::Project, key, value);
}

// Mirrors a state on a checkable action without running its handler again.
inline void setCheckedQuietly(QAction* action, bool checked)
{
    if (!action)
        return;
    // The earlier blocked state is put back afterwards, not simply cleared, so an action its
    // caller had already blocked stays blocked.
    const bool blocked = action->blockSignals(true);
    action->setChecked(checked);
    action->blockSignals(blocked);
}

}  // namespace mainwindow::windowhelpers
