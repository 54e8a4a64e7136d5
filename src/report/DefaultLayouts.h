#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct ProfileRowSettings;

namespace core {
struct Line;
namespace archive {
struct Manifest;
}
}  // namespace core

namespace ui {

// The type's options with their defaults, a setting-bound option read from the settings store
// (project scope, then application scope, then the schema default). Empty for types without
// options.
QJsonObject defaultLayoutItemOptions(const QString& type);
QJsonObject defaultLayoutItemOptions(const QString& type, const QJsonObject& schema);

// A new item whose id and name are both name, visible and unlocked, with the type's default
// options when it has any. Geometry in millimetres.
QJsonObject makeLayoutItem(const QString& type, const QString& name, double x, double y, double width,
                           double height, int z, bool stretch);
QJsonObject makeLayoutItem(const QString& type, const QString& name, double x, double y, double width,
                           double height, int z, bool stretch, const QJsonObject& schema);

// A layout laid out by code for the profile window's rows (one profile per row, at least one)
// and the current settings; legend is the profile window's Legend switch.
QJsonObject buildGeneratedSectionMapLayout(const QList<ProfileRowSettings>& rows, bool legend);

// The embedded default layout stretched to the rows and adapted to the current project. Empty
// (the cause logged) when it cannot be built.
QJsonObject generateDefaultSectionMapLayout(const QList<ProfileRowSettings>& rows, bool legend);

// The auxiliary channel names to offer: the known names, the manifest lines' auxiliary fields
// (manifest may be null) and the channels present on the loaded lines' stations; trimmed,
// without empties or duplicates, sorted case-sensitively.
QStringList availableAuxiliaryChannelNames(const QStringList& known, const QList<core::Line>& lines,
                                           const core::archive::Manifest* manifest);

}  // namespace ui
