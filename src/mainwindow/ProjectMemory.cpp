/*
 * Normalises project paths, maintains the recent-project list and moves the plan map's display
 * settings between the settings store and the window. The path comparison, the recent list and the
 * restart arguments share one normalised form, so different spellings of a folder count as one
 * project. buildPlanMapSettings reads the plan map settings and storePlanMapSettings writes them
 * back, both relying on the same order of five field styles. The channel texts are not written to
 * the store; they serve only to decide whether samples must be rebuilt.
 */
#include "mainwindow/ProjectMemory.h"

#include "core/Paths.h"
#include "settings/AppSettings.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace mainwindow {

QString normalizedProjectFolderPath(const QString& path)
{
    const QString trimmed = path.trimmed();
    // Blank input gives an empty string, which the functions below treat as no project at all.
    if (trimmed.isEmpty())
        return {};
    const QFileInfo info(trimmed);
    QString resolved = info.canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist. The absolute form used instead
    // leaves symbolic links unresolved, so a path may normalise differently once it exists.
    if (resolved.isEmpty())
        resolved = info.absoluteFilePath();
    return QDir::cleanPath(resolved);
}

bool isSameProject(const QString& a, const QString& b)
{
    const QString left = normalizedProjectFolderPath(a);
    const QString right = normalizedProjectFolderPath(b);
    // Without this check two empty paths would reach samePath and might count as one project.
    if (left.isEmpty() || right.isEmpty())
        return false;
    return core::samePath(left, right);
}

std::optional<QStringList> withRecentProject(const QStringList& recent, const QString& path)
{
    const QFileInfo info(path.trimmed());
    if (path.trimmed().isEmpty() || !info.exists())
        return std::nullopt;
    // The suffix is the part after the last dot: "a.TEM" is accepted, "a.tem.bak" is refused.
    if (!info.isDir() && !(info.isFile() && info.suffix().compare(QLatin1String("tem"), Qt::CaseInsensitive) == 0))
        return std::nullopt;
    const QString entry = normalizedProjectFolderPath(info.absoluteFilePath());
    if (entry.isEmpty())
        return std::nullopt;
    QStringList list = recent;
    // Runs from the back because removeAt shifts later entries down; a forward loop would skip the
    // entry after each removal.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list[i] == entry || core::samePath(list[i], entry))
            list.removeAt(i);
    }
    list.prepend(entry);
    // Trimming after the prepend keeps the new entry: 50 others plus this one make 51, and the
    // oldest at the end goes. The loop also shortens a longer incoming list.
    while (list.size() > kMaxRecentProjects)
        list.removeLast();
    return list;
}

QStringList restartArguments(const QString& folder, const QString& currentProjectFolder,
                             const QStringList& currentArguments, const QStringList& carriedOptions)
{
    QString target = normalizedProjectFolderPath(folder);
    if (target.isEmpty())
        target = normalizedProjectFolderPath(currentProjectFolder);
    if (!target.isEmpty())
        return QStringList{target} + carriedOptions;
    // The carried options are not added here, only when there is a target.
    return currentArguments.mid(1);
}

PlanMapChannelSelection channelSelection(const PlanMapViewSettings& settings)
{
    // All three members are strings, so a swapped order would still compile; it must follow the
    // declaration of PlanMapChannelSelection.
    return {settings.coreChannel, settings.activeAuxiliarySelection, settings.otherAuxiliarySelection};
}

namespace {

QVariant projectValue(settings::AppSettings& store, const QString& key, const QVariant& def)
{
    return store.io().value(settings::Scope::Project, key, def);
}

// The field ranges default to NaN, so an unset minimum is stored as 0.0 and reads back as 0.0.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// The pointers refer into the group, which must outlive the array. The order must match
// kFieldPrefixes and PlanMapViewSettings::fields.
std::array<const settings::PlanMapFieldStyle*, 5> groupFields(const settings::PlanMapSettings& group)
{
    return {&group.rl, &group.depth, &group.logRes, &group.conductance, &group.auxiliary};
}

constexpr std::array<const char*, 5> kFieldPrefixes = {"rl", "depth", "logRes", "conductance", "auxiliary"};

}  // namespace

// Leaves the channel texts empty, as neither the group nor the flags read here supply them.
PlanMapViewSettings buildPlanMapSettings(const settings::PlanMapSettings& group, settings::AppSettings& store)
{
    PlanMapViewSettings s;
    // Stored 3 means the auxiliary source with tauMode on, so it becomes 1 here; any unknown
    // number, such as 7, becomes 2.
    s.valueSource = group.valueSource == 0 ? 0 : (group.valueSource == 1 || group.valueSource == 3) ? 1 : 2;
    if (group.valueField >= 1 && group.valueField <= 3) {
        s.valueField = group.valueField;
    } else if (group.valueField == 4) {
        // A stored auxiliary field is read as the auxiliary source.
        s.valueSource = 1;
        s.valueField = 0;
    }
    // Tested on the stored number, since s.valueSource has already turned 3 into 1.
    s.tauMode = group.valueSource == 3;
    s.showFlightPath = group.showFlightPath;
    s.showCurrentViewExtent = group.showCurrentViewExtent;
    s.defaultPointWidth = group.defaultPointWidth;
    s.defaultPointHeight = group.defaultPointHeight;
    s.footprintRotation = group.footprintRotation;
    s.updateProfileOnHover = group.updateProfileOnHover;
    const auto fields = groupFields(group);
    for (size_t i = 0; i < fields.size(); ++i) {
        PlanMapViewSettings::FieldStyle& f = s.fields[i];
        f.lutPath = fields[i]->lutPath;
        f.invert = fields[i]->invert;
        f.histogramEqualized = fields[i]->histogramEqualized;
        f.minimum = fields[i]->min;
        f.maximum = fields[i]->max;
        f.autoRange = fields[i]->autoRange;
    }
    // These three flags are read by key, outside the group; the fallbacks equal the defaults in
    // PlanMapViewSettings.
    s.showGridOverlay = projectValue(store, QStringLiteral("planMap/showGridOverlay"), false).toBool();
    s.showAnnotations = projectValue(store, QStringLiteral("planMap/showAnnotations"), true).toBool();
    s.showAnnotationLabels = projectValue(store, QStringLiteral("planMap/showAnnotationLabels"), false).toBool();
    return s;
}

bool storePlanMapSettings(settings::AppSettings& store, const PlanMapViewSettings& settings,
                          const PlanMapChannelSelection& previousChannels)
{
    // Must be read before the writes below, or the old and new source would compare equal.
    const settings::PlanMapSettings group = store.planMapGroup();
    const int s0 = group.valueSource;
    const int f0 = group.valueField >= 1 && group.valueField <= 4 ? group.valueField : 0;
    // The reverse of the mapping in buildPlanMapSettings; tauMode wins over whatever valueSource
    // holds.
    const int s1 = settings.tauMode ? 3 : settings.valueSource == 0 ? 0 : settings.valueSource == 1 ? 1 : 2;
    // Within source 2, going from field 1 to 2 is no flip, but going from 4 to 1 is. A change of
    // source is caught separately.
    const bool fieldFlip = s0 == 2 && s1 == 2 && ((f0 == 4) != (settings.valueField == 4));
    const bool channelChange = !(channelSelection(settings) == previousChannels);

    using settings::KeyId;
    {
        // The inner block ends the guard's life once all the writes are done.
        settings::AppSettings::UpdateGuard batch(store);
        store.setTypedValue(KeyId::PlanMapValueSource, s1);
        store.setTypedValue(KeyId::PlanMapValueField,
                            settings.valueField >= 1 && settings.valueField <= 4 ? settings.valueField : 0);
        store.setTypedValue(KeyId::PlanMapShowFlightPath, settings.showFlightPath);
        settings::SettingsIO& io = store.io();
        io.setValue(settings::Scope::Project, QStringLiteral("planMap/showGridOverlay"), settings.showGridOverlay);
        io.setValue(settings::Scope::Project, QStringLiteral("planMap/showAnnotations"), settings.showAnnotations);
        io.setValue(settings::Scope::Project, QStringLiteral("planMap/showAnnotationLabels"),
                    settings.showAnnotationLabels);
        store.setTypedValue(KeyId::PlanMapShowCurrentViewExtent, settings.showCurrentViewExtent);
        store.setTypedValue(KeyId::PlanMapDefaultPointWidth, finiteOrZero(settings.defaultPointWidth));
        store.setTypedValue(KeyId::PlanMapDefaultPointHeight, finiteOrZero(settings.defaultPointHeight));
        store.setTypedValue(KeyId::PlanMapFootprintRotation, finiteOrZero(settings.footprintRotation));
        for (size_t i = 0; i < kFieldPrefixes.size(); ++i) {
            const PlanMapViewSettings::FieldStyle& f = settings.fields[i];
            const QString prefix = QStringLiteral("plan_map/") + QLatin1String(kFieldPrefixes[i]);
            auto set = [&](const char* suffix, const QVariant& value) {
                // Builds names such as "plan_map/logResMin"; a name without a descriptor is
                // skipped silently, so a misspelt prefix or suffix would lose that value.
                if (const settings::KeyDescriptor* d = settings::findDescriptor(prefix + QLatin1String(suffix)))
                    store.setTypedValue(d->id, value);
            };
            set("LutPath", f.lutPath.trimmed());
            set("Invert", f.invert);
            set("HistogramEqualized", f.histogramEqualized);
            set("Min", finiteOrZero(f.minimum));
            set("Max", finiteOrZero(f.maximum));
            set("AutoRange", f.autoRange);
        }
    }
    return s1 != s0 || fieldFlip || channelChange;
}

}  // namespace mainwindow
