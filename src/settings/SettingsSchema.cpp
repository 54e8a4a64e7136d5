/*
 * Turns the descriptor table into a list of groups and fields ready for display. One pass over
 * keyDescriptors() files each marked descriptor under its group, creating the group when it is
 * first met and copying the descriptor's limits, default and labels into the field. Nested,
 * optional and variant groups stay empty here.
 */
#include "settings/SettingsSchema.h"

#include "settings/KeyDescriptors.h"

namespace settings {

namespace {

ParamType paramType(const KeyDescriptor& d)
{
    switch (d.widget) {
    case Widget::Check:
        return ParamType::Bool;
    case Widget::Spin:
        return ParamType::Int;
    case Widget::DoubleSpin:
        return ParamType::Double;
    case Widget::Line:
        return ParamType::Text;
    case Widget::Combo:
        return ParamType::Choice;
    case Widget::Colour:
        return ParamType::Colour;
    case Widget::Path:
        return ParamType::Path;
    case Widget::Palette:
        return ParamType::Palette;
    case Widget::List:
        return ParamType::TextList;
    }
    return ParamType::Text;
}

QString groupLabel(const QString& group)
{
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("application"), QStringLiteral("Application")},
        {QStringLiteral("project"), QStringLiteral("Project")},
        {QStringLiteral("cdi_data"), QStringLiteral("CDI data")},
        {QStringLiteral("section"), QStringLiteral("Section")},
        {QStringLiteral("plan_map"), QStringLiteral("Plan map")},
        {QStringLiteral("profile"), QStringLiteral("Profile")},
        {QStringLiteral("tau"), QStringLiteral("Tau")},
        {QStringLiteral("digitising"), QStringLiteral("Digitising")},
    };
    for (const auto& entry : labels) {
        if (entry.first == group)
            return entry.second;
    }
    // A group with no listed label shows its raw key.
    return group;
}

}  // namespace

QList<GroupSchema> buildSettingsSchema()
{
    QList<GroupSchema> groups;
    for (const KeyDescriptor& d : keyDescriptors()) {
        // Tested before the group is looked up, so a group whose descriptors are all unmarked
        // never appears.
        if (!d.inSchema)
            continue;
        const QString group = d.group();
        auto it = std::find_if(groups.begin(), groups.end(), [&](const GroupSchema& g) { return g.key == group; });
        if (it == groups.end()) {
            GroupSchema g;
            g.key = group;
            g.label = groupLabel(group);
            groups.append(g);
            // Appending can reallocate the list and invalidate iterators, so the position is taken
            // afresh.
            it = groups.end() - 1;
        }
        ParamMeta field;
        field.key = d.name();
        field.type = paramType(d);
        field.scope = d.scope;
        field.defaultValue = d.def;
        field.label = d.label;
        field.min = d.min;
        field.max = d.max;
        field.step = d.step;
        // enumLabels may be shorter than enumTexts: texts a and b with the single label A give the
        // choices (a, A) and (b, b).
        for (int i = 0; i < d.enumTexts.size(); ++i)
            field.choices.append({d.enumTexts[i], d.enumLabels.value(i, d.enumTexts[i])});
        it->fields.append(field);
    }
    return groups;
}

}  // namespace settings
