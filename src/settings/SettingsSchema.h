#pragma once

#include "settings/Scope.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace settings {

// Field types of the settings schema. Path (text edited with a browse button) and Palette (a
// colour table file) are distinct because the project packager collects the files they name.
enum class ParamType { Bool, Int, Double, Text, Path, Palette, Colour, Choice, TextList };

struct ParamMeta {
    QString key;  // within its group: the full settings key is "<group key>/<key>"
    ParamType type = ParamType::Text;
    Scope scope = Scope::Project;
    QVariant defaultValue;
    QString label;
    double min = 0;
    double max = 0;
    double step = 1;
    QList<QPair<QString, QString>> choices;  // (stored value, label)
};

struct OptionalGroupSchema;
struct VariantGroupSchema;

struct GroupSchema {
    QString key;
    QString label;
    QList<ParamMeta> fields;
    QList<GroupSchema> groups;
    QList<OptionalGroupSchema> optionalGroups;
    QList<VariantGroupSchema> variantGroups;
};

// A group shown only while the bool enableKey is set.
struct OptionalGroupSchema {
    QString enableKey;
    GroupSchema group;
};

struct VariantSchema {
    QString value;
    QString label;
    GroupSchema group;
};

// One group out of several, chosen by the value of selectorKey.
struct VariantGroupSchema {
    QString selectorKey;
    QList<VariantSchema> variants;
};

// The schema of every descriptor marked for it, one top-level group per settings group, in table
// order.
QList<GroupSchema> buildSettingsSchema();

}  // namespace settings
