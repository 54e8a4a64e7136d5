/*
 * Merges a template with a freshly generated layout by walking the template's items and letting
 * the schema's rule table decide, option by option, which side supplies the value. Both the
 * generated input and the finished merge pass through parseSectionMapLayout, so what reaches the
 * caller is a layout that parser accepts. All work is done on copies, and the destination and
 * notes are written only after the last check.
 */
#include "report/LayoutTemplate.h"

#include "report/LayoutJsonChecks.h"
#include "report/ReportErrors.h"
#include "report/SectionMapLayout.h"

#include <QHash>
#include <QJsonArray>
#include <QObject>

namespace ui {

namespace {

using detail::reportFailure;

// The item's display name for messages; its id when it has none.
QString templateItemName(const QJsonObject& item)
{
    // Reading a missing or non-string name gives an empty text, which leads to the id as well.
    const QString name = item.value(QLatin1String("name")).toString();
    return name.isEmpty() ? item.value(QLatin1String("id")).toString() : name;
}

}  // namespace

bool adaptLayoutTemplate(const QJsonObject& templateLayout, const QJsonObject& generated,
                         const QList<int>& profileMapping, bool doiAvailable, QJsonObject* destination,
                         QString* error, QStringList* notes)
{
    if (!destination)
        return reportFailure(error, QObject::tr("Missing generated layout destination."));
    SectionMapLayout parsedGenerated;
    // The parsed form is not used again. The call makes sure the generated layout is valid before
    // its items and options are read as a source, and it clears any earlier error text.
    if (!parseSectionMapLayout(generated, &parsedGenerated, error))
        return false;
    // The template gets only this shape check at first. A full parse here would refuse the missing
    // or outdated options that the merge is about to repair.
    if (templateLayout.value(QLatin1String("contract")).toString() != QLatin1String("tessaron-layout")
        || !templateLayout.value(QLatin1String("items")).isArray()
        || !templateLayout.value(QLatin1String("page")).isObject())
        return reportFailure(error, QObject::tr("Template must be an Tessaron millimetre layout with page and items."));

    const QJsonObject schema = embeddedLayoutSchema();
    const QJsonObject rulesOfGeneration = schema.value(QLatin1String("templateGeneration")).toObject();
    // The loop below has these two behaviours built in, so a schema that asks for any other is
    // refused instead of being merged by the wrong rules.
    if (rulesOfGeneration.value(QLatin1String("attributesWithSetting")).toString() != QLatin1String("refreshFromProject")
        || rulesOfGeneration.value(QLatin1String("attributesWithoutSetting")).toString() != QLatin1String("preserve"))
        return reportFailure(error, QObject::tr("Unsupported template generation rules."));

    // Grouping keeps array order within each type, and hidden items are included, so a profile
    // index counts every generated profile.
    QHash<QString, QList<QJsonObject>> generatedByType;
    for (const QJsonValue entry : generated.value(QLatin1String("items")).toArray()) {
        const QJsonObject item = entry.toObject();
        generatedByType[item.value(QLatin1String("type")).toString()].append(item);
    }
    const QList<QJsonObject> generatedProfiles = generatedByType.value(QStringLiteral("profile"));

    QStringList madeNotes;
    QJsonObject result = templateLayout;
    const QJsonValue version = schema.value(QLatin1String("version"));
    if (result.value(QLatin1String("version")) != version) {
        result.insert(QLatin1String("version"), version);
        madeNotes << QObject::tr("Updated the development schema marker.");
    }
    if (!result.value(QLatin1String("settings")).isObject()) {
        result.insert(QLatin1String("settings"), generated.value(QLatin1String("settings")));
        madeNotes << QObject::tr("Restored editor settings.");
    }
    QJsonObject reportData = templateLayout.value(QLatin1String("reportData")).toObject();
    const QJsonObject generatedReportData = generated.value(QLatin1String("reportData")).toObject();
    // Only the names listed in the schema are refreshed. A listed name that the generated report
    // data lacks keeps the template's value.
    for (const QJsonValue key : rulesOfGeneration.value(QLatin1String("reportDataRefresh")).toArray()) {
        const QString name = key.toString();
        if (generatedReportData.contains(name))
            reportData.insert(name, generatedReportData.value(name));
    }
    result.insert(QLatin1String("reportData"), reportData);

    const QJsonObject attributes = schema.value(QLatin1String("attributes")).toObject();
    const QString doiUnavailable = rulesOfGeneration.value(QLatin1String("doiUnavailableValue")).toString();
    QJsonArray items = templateLayout.value(QLatin1String("items")).toArray();
    qsizetype profileCount = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        const QString type = item.value(QLatin1String("type")).toString();
        const QJsonObject rules = attributes.value(type).toObject();
        // Such entries stay in the array unchanged, and the parse at the end decides whether they
        // are acceptable.
        if (!items.at(i).isObject() || rules.isEmpty())
            continue;
        const QString id = item.value(QLatin1String("id")).toString();
        // Without an options object the item starts empty, and the rules below fill in each
        // option.
        QJsonObject options;
        if (item.value(QLatin1String("options")).isObject())
            options = item.value(QLatin1String("options")).toObject();
        else
            madeNotes << QObject::tr("%1: restored the rendering options object.").arg(id);

        QJsonObject source;
        if (type == QLatin1String("profile")) {
            // With a mapping of {2, 0} the first template profile takes generated profile 2 and
            // the second takes profile 0. A mapping that is too short yields -1 and fails like an
            // index out of range.
            const int row = profileCount < profileMapping.size() ? profileMapping.at(profileCount) : -1;
            if (row < 0 || row >= generatedProfiles.size())
                return reportFailure(error,
                                     QObject::tr("Choose a current project profile row for %1.").arg(templateItemName(item)));
            source = generatedProfiles.at(row).value(QLatin1String("options")).toObject();
            ++profileCount;
        } else if (const auto found = generatedByType.constFind(type); found != generatedByType.constEnd()) {
            // Items of other types have no mapping: each takes the first generated item of its
            // type, so two sections receive the same settings. A group exists only once an item
            // was appended, so it has a first element.
            source = found->constFirst().value(QLatin1String("options")).toObject();
        }

        for (auto rule = rules.constBegin(); rule != rules.constEnd(); ++rule) {
            const QJsonObject ruleObject = rule->toObject();
            if (ruleObject.value(QLatin1String("setting")).toString().isEmpty()) {
                const auto kept = options.constFind(rule.key());
                // This is a trial check. A failure leads to a repair, not to an error, so no
                // message or path is passed.
                if (kept == options.constEnd() || !validateJsonAgainstSchema(*kept, ruleObject, nullptr, QString())) {
                    options.insert(rule.key(), ruleObject.value(QLatin1String("default")));
                    madeNotes << QObject::tr("%1: restored missing/invalid option %2.").arg(id, rule.key());
                }
            } else {
                const auto fresh = source.constFind(rule.key());
                // A bound option without a generated value stops the merge; keeping the template's
                // value would carry over another project's setting.
                if (fresh == source.constEnd())
                    return reportFailure(
                        error, QObject::tr("Current project has no %1 settings for %2.").arg(type, templateItemName(item)));
                options.insert(rule.key(), *fresh);
            }
        }
        // This has to follow the rule loop, which would otherwise overwrite doiMode again.
        if (type == QLatin1String("section") && !doiAvailable)
            options.insert(QLatin1String("doiMode"), doiUnavailable);
        item.insert(QLatin1String("options"), options);
        // Both item and options are copies, so the changes take effect only when written back.
        items.replace(i, item);
    }
    // Too few entries already failed inside the loop, so this catches a surplus, such as three
    // entries for two template profiles.
    if (profileCount != profileMapping.size())
        return reportFailure(error, QObject::tr("Profile mapping does not match the template's profile rows."));
    result.insert(QLatin1String("items"), items);

    SectionMapLayout check;
    // The merge can still leave faults behind, for example an option the rules do not know, and
    // this parse turns them into an error.
    if (!parseSectionMapLayout(result, &check, error))
        return false;
    *destination = result;
    if (notes)
        *notes = madeNotes;
    return true;
}

}  // namespace ui
