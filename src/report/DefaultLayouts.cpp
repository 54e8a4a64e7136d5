/*
 * Builds the default section map layout as JSON, in two stages. buildGeneratedSectionMapLayout
 * lays out items by code from the profile rows, the settings and the schema's defaults;
 * generateDefaultSectionMapLayout stretches the embedded template to the same number of rows and
 * passes both layouts to adaptLayoutTemplate, matched row by row. Both treat an empty row list as
 * one profile. A separate function collects the auxiliary channel names found in a manifest and on
 * loaded stations.
 */
#include "report/DefaultLayouts.h"

#include "core/Line.h"
#include "core/ArchiveRecords.h"
#include "export/StationSeriesLookups.h"
#include "report/LayoutFile.h"
#include "report/LayoutTemplate.h"
#include "report/SectionMapLayout.h"
#include "settings/AppSettings.h"
#include "settings/SettingsFunctions.h"
#include "views/ProfileRowSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <limits>

namespace ui {

namespace {

// Converts a setting to the JSON type its schema rule names, because the store may hold it in
// another form, such as a text for a number. A rule type not handled here gives a text.
QJsonValue settingAsRuleType(const QVariant& value, const QString& ruleType)
{
    if (ruleType == QLatin1String("boolean"))
        return value.toBool();
    if (ruleType == QLatin1String("number") || ruleType == QLatin1String("integer"))
        return value.toDouble();
    if (ruleType == QLatin1String("array")) {
        // An empty text is an empty list, not a list of one empty name.
        if (value.typeId() == QMetaType::QString && value.toString().isEmpty())
            return QJsonArray();
        return QJsonArray::fromStringList(value.toStringList());
    }
    return value.toString();
}

QString projectFolderName()
{
    // cleanPath drops a trailing slash, without which fileName would be empty: "/data/north/"
    // gives "north".
    const QString folder = settings::AppSettings::instance().projectFolder();
    return folder.isEmpty() ? QString() : QFileInfo(QDir::cleanPath(folder)).fileName();
}

// The row's values over a generated profile's options.
void applyRowToProfileOptions(QJsonObject& options, const ProfileRowSettings& row, bool legend)
{
    // Rows count channels from 0 and the options from 1, so a row of 4 to 19 becomes 5 to 20. A
    // negative start means the first channel.
    options.insert(QLatin1String("startChannel"), row.startChannel < 0 ? 1 : row.startChannel + 1);
    // The largest int marks an open end and is tested first, since adding 1 to it would overflow.
    // Other ends are kept at 1 or above.
    options.insert(QLatin1String("endChannel"), row.endChannel == std::numeric_limits<int>::max()
                                                    ? 999
                                                    : std::max(1, row.endChannel + 1));
    options.insert(QLatin1String("scaleMode"), settings::formatProfileScaleMode(row.scaleMode));
    options.insert(QLatin1String("linearLimit"), row.linearLimit);
    options.insert(QLatin1String("lineStrokeWidth"), row.lineStrokeWidth);
    options.insert(QLatin1String("emphasiseEveryNthChannel"), row.emphasiseEveryNthChannel);
    options.insert(QLatin1String("amplitudeAutoRange"), row.amplitudeAutoRange);
    options.insert(QLatin1String("amplitudeMin"), row.amplitudeMin);
    options.insert(QLatin1String("amplitudeMax"), row.amplitudeMax);
    options.insert(QLatin1String("lineColourLutPath"), row.lineColourLutPath);
    options.insert(QLatin1String("colourMode"), settings::formatProfileColourMode(row.colourMode));
    options.insert(QLatin1String("showLegend"), legend);
    options.insert(QLatin1String("showTau"), row.showTau);
    options.insert(QLatin1String("showAnalysis"), row.showDecayAnalysis);
    // The row holds a visibility per component, but the options list just the hidden ones; a
    // component missing from the row is therefore shown. Both lists are sorted so that equal rows
    // give equal JSON whatever order the containers iterate in.
    QStringList hidden;
    for (auto it = row.componentVisibility.constBegin(); it != row.componentVisibility.constEnd(); ++it) {
        if (!it.value())
            hidden << it.key();
    }
    std::sort(hidden.begin(), hidden.end());
    QStringList styles;
    for (auto it = row.componentStyles.constBegin(); it != row.componentStyles.constEnd(); ++it)
        styles << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    std::sort(styles.begin(), styles.end());
    options.insert(QLatin1String("hiddenComponents"), QJsonArray::fromStringList(hidden));
    options.insert(QLatin1String("componentStyles"), QJsonArray::fromStringList(styles));
}

}  // namespace

QJsonObject defaultLayoutItemOptions(const QString& type)
{
    return defaultLayoutItemOptions(type, embeddedLayoutSchema());
}

// Walks the schema's rules for the type and takes each option's value from the setting the rule
// names, or from the rule's default when it names none. The default also goes to effectiveValue as
// the fallback. A type unknown to the schema yields empty rules, so the loop adds nothing.
QJsonObject defaultLayoutItemOptions(const QString& type, const QJsonObject& schema)
{
    const QJsonObject rules = schema.value(QLatin1String("attributes")).toObject().value(type).toObject();
    const settings::SettingsIO& io = settings::AppSettings::instance().io();
    QJsonObject options;
    for (auto it = rules.constBegin(); it != rules.constEnd(); ++it) {
        const QJsonObject rule = it->toObject();
        const QJsonValue fallback = rule.value(QLatin1String("default"));
        const QString setting = rule.value(QLatin1String("setting")).toString();
        const QVariant value = setting.isEmpty()
            ? fallback.toVariant()
            : io.effectiveValue(settings::Scope::Project, setting, fallback.toVariant());
        options.insert(it.key(), settingAsRuleType(value, rule.value(QLatin1String("type")).toString()));
    }
    // A section whose colour table path is blank after the rules ran takes the application's
    // default one. This comes after the loop because it looks at the effective value, not the
    // schema's.
    if (type == QLatin1String("section")
        && options.value(QLatin1String("colourLutPath")).toString().trimmed().isEmpty())
        options.insert(QLatin1String("colourLutPath"), settings::AppSettings::instance().defaultSectionLut());
    return options;
}

QJsonObject makeLayoutItem(const QString& type, const QString& name, double x, double y, double width,
                           double height, int z, bool stretch)
{
    return makeLayoutItem(type, name, x, y, width, height, z, stretch, embeddedLayoutSchema());
}

QJsonObject makeLayoutItem(const QString& type, const QString& name, double x, double y, double width,
                           double height, int z, bool stretch, const QJsonObject& schema)
{
    QJsonObject item{
        {QLatin1String("id"), name},       {QLatin1String("name"), name},
        {QLatin1String("type"), type},     {QLatin1String("x"), x},
        {QLatin1String("y"), y},           {QLatin1String("width"), width},
        {QLatin1String("height"), height}, {QLatin1String("z"), z},
        {QLatin1String("visible"), true},  {QLatin1String("locked"), false},
        {QLatin1String("stretch"), stretch},
    };
    // An item of a type without schema attributes gets no options key at all, rather than an empty
    // object. Passing an empty schema uses this to skip the settings lookup.
    if (schema.value(QLatin1String("attributes")).toObject().contains(type))
        item.insert(QLatin1String("options"), defaultLayoutItemOptions(type, schema));
    return item;
}

// Places a left column of logo, title, flight paths and colour bar beside a right column of
// profiles with the section below. Profiles are 65 high at a pitch of 75: two rows sit at y 10 and
// 85, the section runs from 160 to 270, and the page height is 285. Stacking follows the same
// count, with profiles at z 4 and 5, the section at 6 and the colour bar at 7.
QJsonObject buildGeneratedSectionMapLayout(const QList<ProfileRowSettings>& rows, bool legend)
{
    const QJsonObject schema = embeddedLayoutSchema();
    const int n = std::max<int>(1, static_cast<int>(rows.size()));
    QJsonArray items;
    items.append(makeLayoutItem(QStringLiteral("rectangle"), QStringLiteral("Logo placeholder"), 10, 10, 65, 20, 1,
                                false, schema));
    QJsonObject title = makeLayoutItem(QStringLiteral("text"), QStringLiteral("Title"), 10, 35, 65, 50, 2, false, schema);
    title.insert(QLatin1String("text"), QStringLiteral("${project}\nLine: ${lineNumber}\n${coordinateSystem}\n${date}"));
    title.insert(QLatin1String("fontSize"), 11);
    title.insert(QLatin1String("bold"), true);
    title.insert(QLatin1String("align"), QStringLiteral("left"));
    items.append(title);
    items.append(makeLayoutItem(QStringLiteral("flightpath"), QStringLiteral("Flight paths"), 10, 90, 65, 75, 3, false,
                                schema));
    // Read once and copied for each row, so the settings store is not queried again per profile.
    // That is why the profiles below are made with an empty schema and get their options
    // afterwards.
    const QJsonObject profileDefaults = defaultLayoutItemOptions(QStringLiteral("profile"), schema);
    for (int i = 0; i < n; ++i) {
        const QString name = n == 1 ? QStringLiteral("Profile") : QStringLiteral("Profile %1").arg(i + 1);
        QJsonObject profile = makeLayoutItem(QStringLiteral("profile"), name, 85, 10 + 75.0 * i, 202, 65, 4 + i, true,
                                             QJsonObject());
        QJsonObject options = profileDefaults;
        // With no rows the single profile keeps the schema and settings defaults; n is then 1
        // while rows has no element to read.
        if (i < rows.size())
            applyRowToProfileOptions(options, rows.at(i), legend);
        profile.insert(QLatin1String("options"), options);
        items.append(profile);
    }
    QJsonObject section =
        makeLayoutItem(QStringLiteral("section"), QStringLiteral("CDI section"), 85, 10 + 75.0 * n, 202, 110, n + 4, true,
                       schema);
    // Values in a QJsonObject are copies, so the nested options are taken out, changed and put
    // back.
    QJsonObject sectionOptions = section.value(QLatin1String("options")).toObject();
    sectionOptions.insert(QLatin1String("showCoordinates"), true);
    section.insert(QLatin1String("options"), sectionOptions);
    items.append(section);
    items.append(makeLayoutItem(QStringLiteral("colourbar"), QStringLiteral("CDI colour bar"), 10, 170, 65, 25, n + 5,
                                false, schema));

    const QJsonObject page{
        {QLatin1String("size"), QStringLiteral("A4")},
        {QLatin1String("orientation"), QStringLiteral("landscape")},
        {QLatin1String("width"), 297},
        {QLatin1String("height"), 75.0 * n + 135},
        {QLatin1String("dpi"), 150},
        {QLatin1String("horizontalScale"), 10000},
        {QLatin1String("drawBounds"), false},
    };
    const QJsonObject settingsObject{{QLatin1String("snapEnabled"), true}, {QLatin1String("gridSize"), 5}};
    // The open project's folder names the project; the start-up path may name another one.
    const QJsonObject reportData{
        {QLatin1String("project"), projectFolderName()},
        {QLatin1String("lineNumber"), QStringLiteral("Selected line")},
        {QLatin1String("coordinateSystem"), QString()},
        {QLatin1String("dateFormat"), QStringLiteral("yyyy-MM-dd")},
    };
    return QJsonObject{
        {QLatin1String("contract"), QStringLiteral("tessaron-layout")},
        {QLatin1String("version"), 4},
        {QLatin1String("page"), page},
        {QLatin1String("settings"), settingsObject},
        {QLatin1String("reportData"), reportData},
        {QLatin1String("items"), items},
    };
}

// Loads the template, sorts its items by type, makes one profile and one legend per row, shifts
// what lies below, rebuilds the item list and hands the result to the adaptation. Each failure
// logs its cause and returns an empty object, so callers must test for that.
QJsonObject generateDefaultSectionMapLayout(const QList<ProfileRowSettings>& rows, bool legend)
{
    QByteArray bytes;
    if (!readLayoutFileBytes(QStringLiteral(":/layout-designer/default-layout.json"), &bytes, nullptr)) {
        qCritical("Cannot read embedded default layout template");
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                             : QStringLiteral("not an object");
        qCritical("Cannot parse embedded default layout template: %s", qUtf8Printable(reason));
        return {};
    }
    QJsonObject templateLayout = document.object();
    const QJsonObject generated = buildGeneratedSectionMapLayout(rows, legend);

    const QJsonArray templateItems = templateLayout.value(QLatin1String("items")).toArray();
    QList<QJsonObject> profiles;
    QList<QJsonObject> legends;
    QJsonObject section;
    QJsonObject colourBar;
    for (const QJsonValue entry : templateItems) {
        const QJsonObject item = entry.toObject();
        const QString type = item.value(QLatin1String("type")).toString();
        if (type == QLatin1String("profile"))
            profiles << item;
        else if (type == QLatin1String("profilelegend"))
            legends << item;
        else if (type == QLatin1String("section"))
            section = item;
        else if (type == QLatin1String("colourbar"))
            colourBar = item;
    }
    // Later steps take the first element of the profile and legend lists and append the extra
    // profiles after the colour bar, so none of these four may be missing.
    if (profiles.isEmpty() || legends.isEmpty() || section.isEmpty() || colourBar.isEmpty()) {
        qCritical("Embedded default layout template is missing required items");
        return {};
    }

    const int templateProfiles = static_cast<int>(profiles.size());
    const int rowCount = std::max<int>(1, static_cast<int>(rows.size()));
    const int templateLegends = static_cast<int>(legends.size());
    const auto number = [](const QJsonObject& item, const char* key) { return item.value(QLatin1String(key)).toDouble(); };
    // The row pitch is the distance between the first two template profiles, or the height of the
    // only one. Zero or a negative pitch is refused, because added rows would land on or above the
    // existing ones.
    const double pitch = templateProfiles < 2 ? number(profiles.at(0), "height")
                                              : number(profiles.at(1), "y") - number(profiles.at(0), "y");
    if (!(pitch > 0.0)) {
        qCritical("Embedded default layout template has invalid profile row spacing");
        return {};
    }

    QList<QJsonObject> newProfiles;
    QList<QJsonObject> newLegends;
    for (int i = 0; i < rowCount; ++i) {
        // Rows beyond the template copy its last profile. With template profiles at y 10 and 85
        // the pitch is 75, and the fourth row (i = 3) lands at 85 + (3 - 2 + 1) * 75 = 235. The
        // copy needs its own id, or its legend would point at the profile it came from.
        QJsonObject profile = profiles.at(std::min(i, templateProfiles - 1));
        if (i >= templateProfiles) {
            const QString name = QStringLiteral("Profile %1").arg(i + 1);
            profile.insert(QLatin1String("id"), name);
            profile.insert(QLatin1String("name"), name);
            profile.insert(QLatin1String("y"), number(profile, "y") + (i - templateProfiles + 1) * pitch);
        }
        // The z values leave no gaps or overlaps between groups. Three rows give profiles 4 to 6,
        // section 7, colour bar 8, legends 9 to 11 and the text item "text-3" 12. A new group has
        // to keep this numbering in step here and below.
        profile.insert(QLatin1String("z"), i + 4);
        // Tau has no project setting for the adaptation to refresh: the row's switch stands in
        // for the template's, as the analysis switch does through its setting.
        QJsonObject profileOptions = profile.value(QLatin1String("options")).toObject();
        profileOptions.insert(QLatin1String("showTau"), i < rows.size() && rows.at(i).showTau);
        profile.insert(QLatin1String("options"), profileOptions);

        // The template may hold fewer legends than profiles, so legends have their own limit and
        // reuse the last one.
        QJsonObject legendItem = legends.at(std::min(i, templateLegends - 1));
        if (i >= templateLegends) {
            const QString name = QStringLiteral("Profile legend %1").arg(i + 1);
            legendItem.insert(QLatin1String("id"), name);
            legendItem.insert(QLatin1String("name"), name);
        }
        QJsonObject legendOptions = legendItem.value(QLatin1String("options")).toObject();
        // Taken from the finished profile, after a possible rename and move, so that the legend
        // refers to the right id and sits level with it.
        legendOptions.insert(QLatin1String("profileId"), profile.value(QLatin1String("id")));
        legendItem.insert(QLatin1String("options"), legendOptions);
        // The Legend switch hides the legends but does not remove them, so the item count stays
        // the same either way.
        legendItem.insert(QLatin1String("visible"), legend);
        legendItem.insert(QLatin1String("y"), profile.value(QLatin1String("y")));
        legendItem.insert(QLatin1String("z"), rowCount + 6 + i);
        newProfiles << profile;
        newLegends << legendItem;
    }

    // One of the two terms is always 0, so this is the difference in rows times the pitch. With
    // two template profiles and a pitch of 75, four rows push the section down by 150 and one row
    // pulls it up by 75. The colour bar keeps its y and changes only its z.
    const double sectionShift = (std::max(0, rowCount - templateProfiles) - std::max(0, templateProfiles - rowCount)) * pitch;
    section.insert(QLatin1String("y"), number(section, "y") + sectionShift);
    section.insert(QLatin1String("z"), rowCount + 4);
    colourBar.insert(QLatin1String("z"), rowCount + 5);

    // Rebuilds the list in template order. The first profile takes the place of the template's
    // first, all legends go where the first legend stood, and the remaining profiles follow the
    // first colour bar. Further template profiles and legends are skipped, which also drops those
    // left over when there are fewer rows. Other items pass through.
    QJsonArray items;
    bool profilePlaced = false;
    bool legendsPlaced = false;
    bool colourBarSeen = false;
    for (const QJsonValue entry : templateItems) {
        QJsonObject item = entry.toObject();
        const QString type = item.value(QLatin1String("type")).toString();
        if (type == QLatin1String("profile")) {
            if (!profilePlaced)
                items.append(newProfiles.at(0));
            profilePlaced = true;
            continue;
        }
        if (type == QLatin1String("profilelegend")) {
            if (!legendsPlaced) {
                for (const QJsonObject& legendItem : std::as_const(newLegends))
                    items.append(legendItem);
            }
            legendsPlaced = true;
            continue;
        }
        if (type == QLatin1String("section"))
            item = section;
        else if (type == QLatin1String("colourbar"))
            item = colourBar;
        else if (type == QLatin1String("text") && item.value(QLatin1String("id")).toString() == QLatin1String("text-3"))
            item.insert(QLatin1String("z"), 2 * rowCount + 6);
        items.append(item);
        if (type == QLatin1String("colourbar") && !colourBarSeen) {
            colourBarSeen = true;
            for (int i = 1; i < rowCount; ++i)
                items.append(newProfiles.at(i));
        }
    }
    templateLayout.insert(QLatin1String("items"), items);
    // The page grows with added rows by the amount the section moved; with fewer rows it keeps the
    // template's height.
    if (rowCount > templateProfiles) {
        QJsonObject page = templateLayout.value(QLatin1String("page")).toObject();
        page.insert(QLatin1String("height"), number(page, "height") + (rowCount - templateProfiles) * pitch);
        templateLayout.insert(QLatin1String("page"), page);
    }

    // Row i is profile i in both layouts, since both are built with the same count of at least
    // one, so the mapping is the identity.
    QList<int> mapping;
    for (int i = 0; i < rowCount; ++i)
        mapping << i;
    QJsonObject adapted;
    QString error;
    if (!adaptLayoutTemplate(templateLayout, generated, mapping, true, &adapted, &error)) {
        qCritical("Cannot generate default layout from embedded template: %s", qUtf8Printable(error));
        return {};
    }
    return adapted;
}

// Gathers names from three sources into a set, which removes duplicates, and sorts at the end
// because a QSet has no fixed order.
QStringList availableAuxiliaryChannelNames(const QStringList& known, const QList<core::Line>& lines,
                                           const core::archive::Manifest* manifest)
{
    QSet<QString> names;
    // Trimming comes before the test and the insert, so " Height " and "Height" count as one name
    // and a blank one is dropped.
    const auto add = [&names](const QString& name) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            names.insert(trimmed);
    };
    for (const QString& name : known)
        add(name);
    if (manifest) {
        for (const core::archive::ManifestLine& line : manifest->lines) {
            for (const std::string& name : line.auxiliaryFieldNames)
                add(QString::fromStdString(name));
        }
    }
    // A station's names follow from its series' kinds, names and metadata in order; stations of a
    // line nearly always repeat the one before, and naming each of millions costs seconds.
    const auto sameNames = [](const QList<core::StationSeries>& a, const QList<core::StationSeries>& b) {
        // The form with both end iterators also compares lengths, so a station with an extra
        // series is never taken for a repeat.
        return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                          [](const core::StationSeries& x, const core::StationSeries& y) {
                              return x.kind == y.kind && x.name == y.name && x.metadata == y.metadata;
                          });
    };
    for (const core::Line& line : lines) {
        // Points at the last station whose names were collected, not simply the one before;
        // skipped stations have the same names, so the comparison holds either way. It starts anew
        // on each line.
        const core::Station* previous = nullptr;
        for (const core::Station& station : line.stations) {
            if (previous && sameNames(previous->series, station.series))
                continue;
            previous = &station;
            // Counts the series that are not TEM. For TEM, auxiliary, auxiliary, the two auxiliary
            // ones are numbered 0 and 1, so a TEM series does not shift the number passed to the
            // name lookup.
            int present = 0;
            for (const core::StationSeries& series : station.series) {
                if (series.kind != core::kTemSeriesKind)
                    add(exporting::auxChannelDisplayName(series, present++));
            }
        }
    }
    QStringList result(names.begin(), names.end());
    // QString's own order compares character codes, so "Zeta" comes before "alpha".
    std::sort(result.begin(), result.end());
    return result;
}

}  // namespace ui
