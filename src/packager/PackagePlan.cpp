/*
 * Builds the packaging plan: settings and drilling documents are loaded, the paths they hold
 * become entries and groups, dependency scans add further entries, and external files receive
 * destinations. The rewrite functions walk settings and JSON and hand strings to a callback;
 * collection uses that same walk with a callback that records references and returns the value
 * unchanged. Entries refer to one another by their position in plan.entries, so that list is only
 * appended to and never sorted. Problems are gathered as text in the plan, and planning ends early
 * only for an unusable destination name or an unreadable tessaron.ini.
 */
#include "packager/PackagePlan.h"

#include "core/Paths.h"

#include "packager/DatasetDependencies.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSchema.h"
#include "ui/common/LutPalettes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include "platform/SafeWrite.h"
#include <QSet>
#include <QSettings>

#include <functional>

namespace ui::packager {

namespace {

const QString kIni = QStringLiteral("tessaron.ini");

// Recurses through nested, optional and variant groups, taking every variant whichever one is
// selected. A key is built from the field's own group alone, so a group "section" with a field
// "colourLutPath" gives "section/colourLutPath", with no prefix from the groups around it.
void collectSchemaKeys(const settings::GroupSchema& group, QStringList& keys)
{
    for (const settings::ParamMeta& field : group.fields) {
        if (field.scope == settings::Scope::Project
            && (field.type == settings::ParamType::Path || field.type == settings::ParamType::Palette))
            keys << group.key + QLatin1Char('/') + field.key;
    }
    for (const settings::GroupSchema& nested : group.groups)
        collectSchemaKeys(nested, keys);
    for (const settings::OptionalGroupSchema& optional : group.optionalGroups)
        collectSchemaKeys(optional.group, keys);
    for (const settings::VariantGroupSchema& variants : group.variantGroups)
        for (const settings::VariantSchema& variant : variants.variants)
            collectSchemaKeys(variant.group, keys);
}

// The project-scope path and palette keys of the schema, built once.
const QStringList& schemaPathKeys()
{
    // The list is built on the first call and kept until the program ends, so the returned
    // reference stays valid.
    static const QStringList keys = [] {
        QStringList list;
        for (const settings::GroupSchema& group : settings::buildSettingsSchema())
            collectSchemaKeys(group, list);
        return list;
    }();
    return keys;
}

// Maps normalised path keys to positions in the plan's entries and groups, so a path is added once
// however it is spelled. The plan must outlive the builder, and neither list may be reordered
// while the builder is in use.
class PlanBuilder {
public:
    PlanBuilder(Plan& plan) : m_plan(plan) {}

    // Returns the position of the entry, new or known. A path seen before only gains another
    // usedBy text, which is also what stops files that depend on each other from being added
    // without end.
    int addFile(const QString& path, const QString& usedBy)
    {
        const QString key = pathKey(path);
        const auto found = m_index.constFind(key);
        if (found != m_index.constEnd()) {
            Entry& entry = m_plan.entries[*found];
            if (!entry.usedBy.contains(usedBy))
                entry.usedBy << usedBy;
            return *found;
        }
        const QFileInfo info(path);
        Entry entry;
        entry.path = path;
        entry.usedBy << usedBy;
        entry.size = info.size();
        entry.modified = info.fileTime(QFileDevice::FileModificationTime);
        entry.external = !isWithinFolder(path, m_plan.projectFolder);
        // A file inside the project stays where it is. For an external file the empty destination
        // means "not placed yet", which placeExternalFiles tests.
        if (!entry.external)
            entry.destination = path;
        // A bad file is still added, so that its error reaches the groups that need it instead of
        // stopping the plan.
        if (!info.isFile() || !info.isReadable())
            entry.error = QStringLiteral("Missing, unreadable or not a regular file");
        m_plan.entries.append(entry);
        const int index = int(m_plan.entries.size()) - 1;
        m_index.insert(key, index);
        return index;
    }

    // One group stands for one referenced path and collects a label for each kind of use. The
    // first label later names the destination folder, so the order in which documents and keys are
    // visited matters.
    void addGroupLabel(const QString& path, const QString& label)
    {
        const QString key = pathKey(path);
        auto found = m_groupIndex.constFind(key);
        if (found == m_groupIndex.constEnd()) {
            Group group;
            group.path = path;
            group.external = !isWithinFolder(path, m_plan.projectFolder);
            m_plan.groups.append(group);
            found = m_groupIndex.insert(key, int(m_plan.groups.size()) - 1);
        }
        Group& group = m_plan.groups[*found];
        if (!group.labels.contains(label))
            group.labels << label;
    }

    // Gives -1 for a path that was never added, so a caller that indexes plan.entries with the
    // result must have passed the same path to addFile before.
    int indexOf(const QString& path) const { return m_index.value(pathKey(path), -1); }

private:
    Plan& m_plan;
    QHash<QString, int> m_index;
    QHash<QString, int> m_groupIndex;
};

}  // namespace

// On failure the content of bytes is not to be used, as it may hold only part of the file. The
// error pointer may be null.
bool readWholeFile(const QString& path, QByteArray& bytes, QString* error)
{
    // A FIFO or device in a document's place would block the read for ever.
    if (!core::checkProjectFile(path, error))
        return false;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        // readAll returns whatever it got and reports trouble only through error(); without this
        // test a failed read would look like a short or empty file.
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
}

namespace {
// Held in a function-local static, so it exists from the first use on. It starts empty, which
// means no simulated failures.
std::function<bool(const QString&)>& writeFailureHook()
{
    static std::function<bool(const QString&)> hook;
    return hook;
}
}  // namespace

// The hook applies to the whole process until it is replaced; passing an empty function switches
// it off.
void setWriteFailureHookForTests(std::function<bool(const QString& path)> hook)
{
    writeFailureHook() = std::move(hook);
}

bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    return stageWholeFile(path, path, bytes, error);
}

bool stageWholeFile(const QString& path, const QString& stagedPath, const QByteArray& bytes, QString* error)
{
    // The hook is asked about the final path, not the staged one, so a test can name the file it
    // wants to fail without knowing where it is staged.
    if (writeFailureHook() && writeFailureHook()(path)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, QStringLiteral("No space left on device"));
        return false;
    }
    platform::SafeFile file(stagedPath);
    // The order matters: commit is reached only after the full byte count was written, so a short
    // write counts as a failure and is never committed.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    file.cancelWriting();
    return false;
}

// The first matching test wins, so "plan_map/annotationFile" is labelled Annotation and not Map.
// The label is shown for the group and also becomes a folder name under the destination, so
// changing a text here moves the copies.
QString usedByLabel(const QString& documentPath, const QString& key)
{
    if (QFileInfo(documentPath).fileName() == QLatin1String("drilling.json"))
        return QStringLiteral("Drilling");
    if (key.contains(QLatin1String("annotation"), Qt::CaseInsensitive))
        return QStringLiteral("Annotation");
    if (key.contains(QLatin1String("digitis"), Qt::CaseInsensitive))
        return QStringLiteral("Digitising");
    if (key.contains(QLatin1String("overlay"), Qt::CaseInsensitive))
        return QStringLiteral("Overlays");
    if (key.startsWith(QLatin1String("grid/"), Qt::CaseInsensitive)
        || key.startsWith(QLatin1String("tilvane/"), Qt::CaseInsensitive))
        return QStringLiteral("Grid");
    // The prefix has no slash, so keys under "plan/" and "plan_map/" both match.
    if (key.startsWith(QLatin1String("plan"), Qt::CaseInsensitive))
        return QStringLiteral("Map");
    return QStringLiteral("Section");
}

// Looks only at the part after the last slash, in lower case: "section/colourLutPath" matches,
// "file/name" does not. It judges the key alone, so a switch such as "showFlightPath" matches too
// and callers must allow for that.
bool isPathKey(const QString& key)
{
    const QString last = key.section(QLatin1Char('/'), -1).toLower();
    return last.endsWith(QLatin1String("path")) || last.endsWith(QLatin1String("file"))
        || last == QLatin1String("designgeopackage") || last == QLatin1String("defaultsectionlut");
}

// Values under these keys are neither rewritten nor collected, since both go through
// rewriteSettingValue. The test sees the settings key only, not member names inside a JSON value.
bool isRewriteExemptKey(const QString& key)
{
    return key.startsWith(QLatin1String("parentProject/")) || key.startsWith(QLatin1String("nativeTem/"))
        || key.startsWith(QLatin1String("tilvane/viewpoint/")) || key == QLatin1String("project/activeLine")
        || key == QLatin1String("project/lineOrder") || key.endsWith(QLatin1String("/history"))
        || key.contains(QLatin1String("/recent"), Qt::CaseInsensitive);
}

// Extends the key path with each member name, while array elements keep the key of their array.
// Under "plan_map/spatialOverlays", the value [{"path":"a.shp"}] calls the callback with "a.shp"
// and "plan_map/spatialOverlays/path". Strings under other keys, numbers, booleans and nulls come
// back unchanged.
QJsonValue rewriteJsonValue(const QJsonValue& value, const QString& keyPath, const ReferenceCallback& callback)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = rewriteJsonValue(it.value(), keyPath + QLatin1Char('/') + it.key(), callback);
        return object;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray()) {
            const QJsonValue result = rewriteJsonValue(element, keyPath, callback);
            // A callback drops a whole record by returning an empty string for its "path". A
            // record whose path was empty from the start is kept, and so is a plain string element
            // that becomes empty.
            const bool hadPath = element.isObject() && element.toObject().value(QLatin1String("path")).isString()
                && !element.toObject().value(QLatin1String("path")).toString().isEmpty();
            if (hadPath && result.toObject().value(QLatin1String("path")).toString().isEmpty())
                continue;
            out.append(result);
        }
        return out;
    }
    if (value.isString() && isPathKey(keyPath))
        return callback(value.toString(), keyPath);
    return value;
}

// Plain strings and string lists go to the callback whatever their key is, so the callback must
// decide whether they name a file; strings inside JSON are filtered by isPathKey first.
QVariant rewriteSettingValue(const QVariant& value, const QString& key, const ReferenceCallback& callback,
                             QStringList* errors)
{
    if (isRewriteExemptKey(key))
        return value;
    if (value.typeId() == QMetaType::QStringList) {
        QStringList out;
        for (const QString& element : value.toStringList()) {
            const QString replaced = callback(element, key);
            // An empty result removes the element, but elements that were already empty stay: if
            // "a.shp" is dropped from ("a.shp", "", "b.shp"), then ("", "b.shp") remains.
            if (!replaced.isEmpty() || element.isEmpty())
                out << replaced;
        }
        return out;
    }
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString();
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) || trimmed.startsWith(QLatin1Char('{'))) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        // Text that looks like JSON but does not parse is returned as it is and never offered to
        // the callback. Only spatial overlays report this as an error, since other settings may
        // simply hold text that begins with a bracket.
        if (parseError.error != QJsonParseError::NoError) {
            if (errors && key.endsWith(QLatin1String("/spatialOverlays")))
                *errors << QStringLiteral("Invalid spatial overlay settings: %1").arg(parseError.errorString());
            return value;
        }
        if (document.isArray() || document.isObject()) {
            const QJsonValue root = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
            const QJsonValue result = rewriteJsonValue(root, key, callback);
            const QJsonDocument out = result.isArray() ? QJsonDocument(result.toArray()) : QJsonDocument(result.toObject());
            // Serialising drops white space and orders object members by name, so the text can
            // differ from the input even when no reference changed.
            return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
        }
    }
    return callback(text, key);
}

namespace {

// The project settings as they stand, staged changes included; false when the file cannot be read.
bool readProjectSettings(settings::SettingsIO& settings, Plan& plan)
{
    Document ini;
    ini.path = QDir(plan.projectFolder).filePath(kIni);
    QString readError;
    if (!readWholeFile(ini.path, ini.bytes, &readError)) {
        plan.errors << readError;
        return false;
    }
    {
        QSettings file(ini.path, QSettings::IniFormat);
        // QSettings supplies only the key names here; the values come from SettingsIO, which also
        // knows the changes not yet saved.
        for (const QString& key : file.allKeys())
            ini.values.insert(key, settings.value(settings::Scope::Project, key, QVariant()));
        if (file.status() != QSettings::NoError)
            plan.errors << QStringLiteral("Cannot read project settings: %1").arg(ini.path);
    }
    // Adds path and palette settings that the ini file does not list itself. A blank effective
    // value is skipped, so it cannot replace a value read above.
    for (const QString& key : schemaPathKeys()) {
        const QVariant value = settings.effectiveValue(settings::Scope::Project, key, QVariant());
        if (!value.toString().trimmed().isEmpty())
            ini.values.insert(key, value);
    }
    const QString lutKey = QStringLiteral("section/colourLutPath");
    // A project without its own section palette uses the application-wide one, which has to be in
    // the plan as well if the package is to look the same elsewhere.
    if (ini.values.value(lutKey).toString().trimmed().isEmpty()) {
        const QVariant appLut = settings.value(settings::Scope::Application, QStringLiteral("application/defaultSectionLut"), QVariant());
        if (appLut.isValid())
            ini.values.insert(lutKey, appLut);
    }
    plan.documents << ini;
    return true;
}

// Drilling settings of the project and of the other folders.
void readDrillingSettings(const QList<QString>& folders, Plan& plan)
{
    QString readError;
    QSet<QString> seenFolders;
    // The project folder comes first, and relative folders are resolved against it. A folder that
    // is listed twice, or that equals the project folder, is read once.
    QStringList drillingFolders{plan.projectFolder};
    for (const QString& folder : folders)
        drillingFolders << canonicalPath(folder, plan.projectFolder);
    for (const QString& folder : drillingFolders) {
        if (seenFolders.contains(pathKey(folder)))
            continue;
        seenFolders.insert(pathKey(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("drilling.json"));
        // Having no drilling.json is normal and is no error.
        if (!QFileInfo::exists(path))
            continue;
        Document drilling;
        drilling.path = path;
        if (!readWholeFile(path, drilling.bytes, &readError)) {
            plan.errors << readError;
            continue;
        }
        QJsonParseError parseError;
        drilling.json = QJsonDocument::fromJson(drilling.bytes, &parseError);
        // A root that is not an object is refused too, because collectReferences tells JSON
        // documents from settings by json.isObject(). The remaining folders are still read.
        if (parseError.error != QJsonParseError::NoError || !drilling.json.isObject()) {
            plan.errors << QStringLiteral("Invalid drilling settings: %1 (%2)").arg(path, parseError.errorString());
            continue;
        }
        plan.documents << drilling;
    }
}

// Whether a value under the key names a file the project reads, so that a missing one is an
// error. A switch whose key ends like a path ("plan_map/showFlightPath") names no file, and the
// base name a run writes its outputs from ("decayAnalysis/csvOutputPath", whose files are
// "<base>-<component>.csv") is no file of its own: those count only as an existing file.
bool namesUsedFile(const QString& key, const QString& trimmedValue)
{
    if (!isPathKey(key))
        return false;
    if (trimmedValue.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || trimmedValue.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return !key.section(QLatin1Char('/'), -1).endsWith(QLatin1String("OutputPath"), Qt::CaseInsensitive);
}

// Every file the documents name becomes an entry of the plan.
void collectReferences(settings::SettingsIO& settings, const QList<QString>& folders, Plan& plan, PlanBuilder& builder)
{
    const bool relativeToIni =
        settings.value(settings::Scope::Project, QStringLiteral("project/packagedFilePathsRelativeToIni"), false).toBool();
    for (Document& document : plan.documents) {
        const QString documentFolder = QFileInfo(document.path).absolutePath();
        // Returns the stored value on every path, so the walk changes nothing; its results are the
        // references, entries and groups it adds.
        ReferenceCallback collect = [&](const QString& value, const QString& key) -> QString {
            const QString trimmed = value.trimmed();
            // Blank values, Qt resource paths and URLs name no file on disk that could be copied.
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String(":/")) || trimmed.contains(QLatin1String("://")))
                return value;
            QString resolved = canonicalPath(trimmed, documentFolder);
            // A relative histogram file belongs to the first given folder unless the project is
            // marked as relative to its ini file. With that folder "/data/l1", "hist.dat" becomes
            // "/data/l1/hist.dat"; with the mark set it is looked up beside the ini file.
            if (key == QLatin1String("section/histogramFile") && QDir::isRelativePath(trimmed) && !relativeToIni
                && !folders.isEmpty())
                resolved = canonicalPath(trimmed, folders.first());
            // A palette value may be something other than a plain path, so it is resolved
            // separately. One that ends in a Qt resource needs no copy.
            if (key.contains(QLatin1String("lut"), Qt::CaseInsensitive)) {
                const QString lut = resolveLutPath(trimmed);
                if (!lut.isEmpty())
                    resolved = lut;
                if (resolved.startsWith(QLatin1String(":/")))
                    return value;
            }
            // Since any text setting arrives here, a value under an ordinary key counts only if it
            // happens to name an existing file. Under a key that names a used file it is kept even
            // when missing, so that addFile can report it.
            if (!namesUsedFile(key, trimmed) && !QFileInfo(resolved).isFile())
                return value;
            if (key.endsWith(QLatin1String("designGeoPackage")) && !QFileInfo::exists(resolved))
                return value;
            // The key alone is not unique, as a list or JSON array gives several values under one
            // key. A lookup must join the same key and the untrimmed stored value with a newline.
            document.references.insert(key + QLatin1Char('\n') + value, resolved);
            // The entry and the group must be added with the same path, because gatherGroups finds
            // a group's first entry by it.
            builder.addFile(resolved, document.path + QStringLiteral(": ") + key);
            builder.addGroupLabel(resolved, usedByLabel(document.path, key));
            return value;
        };
        if (document.json.isObject()) {
            rewriteJsonValue(document.json.object(), QString(), collect);
            continue;
        }
        const QStringList gridRecords = document.values.value(QStringLiteral("project/gridRecords")).toStringList();
        for (auto it = document.values.constBegin(); it != document.values.constEnd(); ++it) {
            // Settings of a grid record that project/gridRecords does not list bring in no files:
            // with only "B2" listed, "grid/A1/path" is skipped.
            if (it.key().startsWith(QLatin1String("grid/")) && !gridRecords.contains(it.key().section(QLatin1Char('/'), 1, 1)))
                continue;
            rewriteSettingValue(it.value(), it.key(), collect, &plan.errors);
        }
    }
}

// Dependencies and sidecars; entries added here are scanned in turn. Each round scans the
// entries not yet scanned together and takes their findings in index order, so the plan is
// the one a scan of one entry after the other gives.
void scanPlanDependencies(Plan& plan, PlanBuilder& builder)
{
    const FolderListingScope listings;
    for (int start = 0; start < plan.entries.size();) {
        // The end is fixed before the scan, and files added during the round land behind it. Three
        // entries whose scan adds two make the next round cover positions 3 and 4; a round that
        // adds nothing ends the loop.
        const int end = int(plan.entries.size());
        QList<int> indices;
        QStringList paths;
        for (int i = start; i < end; ++i) {
            if (plan.entries[i].error.isEmpty()) {
                indices << i;
                paths << plan.entries[i].path;
            }
        }
        const QList<DependencyScan> scans = scanDependencies(paths);
        for (qsizetype k = 0; k < indices.size(); ++k) {
            const int i = indices[k];
            const DependencyScan& scan = scans[k];
            // Here the error goes to the plan as a whole, and the files found by this scan are not
            // taken.
            if (!scan.geoPackageClosed) {
                plan.errors << scan.error;
                continue;
            }
            // The entry is marked as failed, yet the files that were found are still added below.
            if (!scan.error.isEmpty())
                plan.entries[i].error = scan.error;
            for (const QString& dependency : scan.files) {
                // addFile may grow plan.entries and move its elements, so entries are reached by
                // position here and no reference to one is held across the call.
                const int index = builder.addFile(dependency, QStringLiteral("Sidecar/dependency of %1").arg(paths[k]));
                if (index != i && !plan.entries[i].dependencies.contains(index))
                    plan.entries[i].dependencies << index;
            }
        }
        start = end;
    }
}

// Each group takes its entries and their dependencies; a group with a failed entry is unavailable.
void gatherGroups(Plan& plan, const PlanBuilder& builder)
{
    for (Group& group : plan.groups) {
        group.indices << builder.indexOf(group.path);
        QSet<int> visited;
        // The list grows while it is walked, so indirect dependencies are reached too: if entry 0
        // needs 4 and 4 needs 7, the group ends up with 0, 4, 7. A file shared by two groups
        // counts in both totals.
        for (int k = 0; k < group.indices.size(); ++k) {
            const int index = group.indices[k];
            visited.insert(index);
            const Entry& entry = plan.entries[index];
            group.total += entry.size;
            if (!entry.error.isEmpty()) {
                if (!group.notes.isEmpty())
                    group.notes += QLatin1Char('\n');
                group.notes += entry.path + QStringLiteral(": ") + entry.error;
            }
            for (int dependency : entry.dependencies)
                if (!visited.contains(dependency) && !group.indices.contains(dependency))
                    group.indices << dependency;
        }
        // Empty notes mean the group can be packaged, and placeExternalFiles relies on this too. A
        // file shared with a failed group still becomes ready through a complete one.
        if (group.notes.isEmpty()) {
            for (int index : group.indices)
                plan.entries[index].ready = true;
        } else {
            ++plan.unavailableGroups;
        }
    }
}

// A dataset and the sidecars beside it land in one folder.
QList<QList<int>> sameFolderLinks(const Plan& plan)
{
    QList<QList<int>> links(plan.entries.size());
    for (int i = 0; i < plan.entries.size(); ++i) {
        const QString folder = pathKey(QFileInfo(plan.entries[i].path).absolutePath());
        for (int dependency : plan.entries[i].dependencies) {
            if (pathKey(QFileInfo(plan.entries[dependency].path).absolutePath()) != folder)
                continue;
            if (!links[i].contains(dependency))
                links[i] << dependency;
            // The link is stored in both directions, so the whole set is found whether placement
            // starts at the dataset or at a sidecar. Dependencies in other folders get no link and
            // are placed on their own.
            if (!links[dependency].contains(i))
                links[dependency] << i;
        }
    }
    return links;
}

// Each external file gets a destination in its group's folder, clear of every other.
void placeExternalFiles(Plan& plan, const QList<QList<int>>& links)
{
    // Taken destinations, and every folder above one, so a clash is found without a scan; keyed
    // in one letter case, so My.lut and my.lut never share a folder.
    QSet<QString> taken;
    QSet<QString> takenFolders;
    // Besides an equal name, a target clashes when it would be a folder above a taken file, or
    // when a taken file would have to be a folder above it. With "Section/a" taken as a file,
    // "Section/a/b" is refused.
    const auto conflicts = [&](const QString& target) {
        const QString key = destinationKey(target);
        if (taken.contains(key) || takenFolders.contains(key) || QFileInfo::exists(target))
            return true;
        for (qsizetype slash = key.lastIndexOf(QLatin1Char('/')); slash > 0; slash = key.lastIndexOf(QLatin1Char('/'), slash - 1))
            if (taken.contains(key.left(slash)))
                return true;
        return false;
    };
    const auto take = [&](const QString& target) {
        const QString key = destinationKey(target);
        taken.insert(key);
        for (qsizetype slash = key.lastIndexOf(QLatin1Char('/')); slash > 0; slash = key.lastIndexOf(QLatin1Char('/'), slash - 1))
            takenFolders.insert(key.left(slash));
    };
    for (Group& group : plan.groups) {
        if (!group.notes.isEmpty())
            continue;
        const QString label = group.labels.first() == QLatin1String("Overlays") ? QStringLiteral("Overlay") : group.labels.first();
        const QString labelFolder = QDir(plan.destination).filePath(label);
        for (int start : group.indices) {
            // Files inside the project do not move, and a file already placed through an earlier
            // group or set keeps that destination.
            if (!plan.entries[start].external || !plan.entries[start].destination.isEmpty())
                continue;
            // Gathers everything linked to this file directly or through others. The set moves as
            // one, because a sidecar is looked for beside its dataset.
            QList<int> members{start};
            for (int k = 0; k < members.size(); ++k)
                for (int linked : links[members[k]])
                    if (!members.contains(linked) && plan.entries[linked].ready && plan.entries[linked].external)
                        members << linked;
            // Tries the label folder first and then numbered subfolders, moving the whole set if
            // one member clashes. For /x/a.lut and /y/a.lut under Section, the first goes to
            // Section/a.lut and the second to Section/a.lut-2/a.lut.
            QString candidate = labelFolder;
            int counter = 2;
            for (;;) {
                bool clash = false;
                for (int member : members)
                    clash = clash || conflicts(QDir(candidate).filePath(QFileInfo(plan.entries[member].path).fileName()));
                if (!clash)
                    break;
                candidate = QDir(labelFolder).filePath(QFileInfo(plan.entries[start].path).fileName()
                                                       + QStringLiteral("-%1").arg(counter++));
            }
            for (int member : members) {
                const QString target = QDir(candidate).filePath(QFileInfo(plan.entries[member].path).fileName());
                plan.entries[member].destination = target;
                take(target);
            }
        }
        // The first position is the referenced file itself, so the group shows the folder of that
        // file and not of a dependency placed elsewhere.
        group.destination = QFileInfo(plan.entries[group.indices.first()].destination).absolutePath();
    }
}

// Counts over entries rather than groups, so a file shared by several groups is copied and counted
// once.
void countAndOrder(Plan& plan)
{
    for (const Entry& entry : plan.entries) {
        if (entry.external && entry.ready) {
            ++plan.filesToCopy;
            plan.bytesToCopy += entry.size;
        }
    }
    // External groups come first, then paths without regard to letter case. Sorting has to follow
    // placement, which depends on group order, and the last use of the builder, whose group
    // positions no longer match afterwards. Group indices point into entries and stay valid.
    std::stable_sort(plan.groups.begin(), plan.groups.end(), [](const Group& a, const Group& b) {
        if (a.external != b.external)
            return a.external;
        return QString::compare(a.path, b.path, Qt::CaseInsensitive) < 0;
    });
}

}  // namespace

Plan inspect(settings::SettingsIO& settings, const QList<QString>& folders, const QString& destinationName)
{
    Plan plan;
    plan.projectFolder = canonicalPath(settings.projectFolder(), QDir::currentPath());
    const QString trimmedName = destinationName.trimmed();
    plan.destination = canonicalPath(trimmedName, plan.projectFolder);
    // The destination must lie strictly inside the project folder; an empty name would otherwise
    // resolve against the project folder itself.
    if (trimmedName.isEmpty() || !isWithinFolder(plan.destination, plan.projectFolder)
        || pathKey(plan.destination) == pathKey(plan.projectFolder)) {
        plan.errors << QStringLiteral("Choose a new folder inside the project folder.");
        return plan;
    }
    // An existing destination is recorded as an error, but planning goes on so that the rest of
    // the plan can still be shown.
    if (QFileInfo::exists(plan.destination))
        plan.errors << QStringLiteral("Destination already exists; choose a new folder: %1").arg(plan.destination);
    if (!readProjectSettings(settings, plan))
        return plan;
    readDrillingSettings(folders, plan);

    PlanBuilder builder(plan);
    // Each step needs the one before: scanning starts from the collected entries, grouping follows
    // the dependencies, and placing and counting read the ready flags that grouping sets.
    collectReferences(settings, folders, plan, builder);
    scanPlanDependencies(plan, builder);
    gatherGroups(plan, builder);
    placeExternalFiles(plan, sameFolderLinks(plan));
    countAndOrder(plan);
    return plan;
}

}  // namespace ui::packager
