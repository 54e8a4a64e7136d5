// The archive plan of the portable ZIP: the included project folders laid out in the project
// folder's frame, their data files, settings and linked files.
#include "packager/PackagePlan.h"

#include "core/Paths.h"
#include "core/archive/Manifest.h"
#include "digitising/ProjectStores.h"
#include "digitising/SurfaceCsv.h"
#include "packager/DatasetDependencies.h"
#include "settings/SettingsIO.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <memory>

namespace ui::packager {

namespace {

class ArchiveBuilder {
public:
    explicit ArchiveBuilder(ArchivePlan& archive) : m_archive(archive), m_plan(archive.plan) {}

    // The index of the entry with that key, or -1.
    int find(const QString& path) const { return m_index.value(pathKey(path), -1); }

    int append(const Entry& entry)
    {
        const int existing = find(entry.path);
        if (existing >= 0)
            return existing;
        m_plan.entries.append(entry);
        const int index = int(m_plan.entries.size()) - 1;
        m_index.insert(pathKey(entry.path), index);
        return index;
    }

    void addProjectFile(const QString& path, const QString& folder)
    {
        const QFileInfo info(path);
        if (!info.isFile() || !info.isReadable() || info.isSymLink()) {
            m_plan.errors << QStringLiteral("Cannot read project file: %1").arg(path);
            return;
        }
        const QString canonical = canonicalPath(path, folder);
        if (!isWithinFolder(canonical, folder)) {
            m_plan.errors << QStringLiteral("Project data is outside its project folder: %1").arg(path);
            return;
        }
        Entry entry;
        entry.path = canonical;
        entry.destination = QDir(m_archive.folderMap.value(folder)).filePath(QDir(folder).relativeFilePath(canonical));
        entry.size = info.size();
        entry.modified = info.fileTime(QFileDevice::FileModificationTime);
        entry.ready = true;
        append(entry);
    }

    void scanFolder(const QString& scanned, const QString& projectFolder, const QSet<QString>& excluded,
                    const QSet<QString>& included)
    {
        const QDir dir(scanned);
        if (!dir.exists() || !QFileInfo(scanned).isReadable()) {
            m_plan.errors << QStringLiteral("Cannot read project folder: %1").arg(scanned);
            return;
        }
        const QFileInfoList list = dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Drives | QDir::Hidden
                                                         | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name);
        for (const QFileInfo& info : list) {
            const QString path = QDir::cleanPath(info.absoluteFilePath());
            if (excluded.contains(pathKey(path)))
                continue;
            if (info.isDir() && !info.isSymLink()
                && (info.fileName().startsWith(QLatin1String("packager-backup-"))
                    || info.fileName().startsWith(QLatin1String(".packager-"))))
                continue;
            if (info.isDir() && !info.isSymLink() && included.contains(pathKey(path)))
                continue;
            if (!info.isDir() && info.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0)
                continue;
            if (info.isSymLink()) {
                m_plan.errors << QStringLiteral(
                                     "Project contains a linked file/folder; copy it into the project before exporting: %1")
                                     .arg(path);
                continue;
            }
            if (info.isDir()) {
                m_archive.folders << QDir(m_archive.folderMap.value(projectFolder)).filePath(QDir(projectFolder).relativeFilePath(path));
                scanFolder(path, projectFolder, excluded, included);
                continue;
            }
            if (info.isFile() && info.isReadable())
                addProjectFile(path, projectFolder);
            else
                m_plan.errors << QStringLiteral("Cannot read project file: %1").arg(path);
        }
    }

private:
    ArchivePlan& m_archive;
    Plan& m_plan;
    QHash<QString, int> m_index;
};

// The longest included folder the path lies in, or empty.
QString ownerOf(const QString& path, const QMap<QString, QString>& folderMap)
{
    QString owner;
    for (auto it = folderMap.constBegin(); it != folderMap.constEnd(); ++it)
        if (isWithinFolder(path, it.key()) && it.key().size() > owner.size())
            owner = it.key();
    return owner;
}

}  // namespace

namespace {

// The project folder and, when asked, its subprojects and theirs; the subprojects left out are
// in excluded. An outside subproject is mapped into the project's Subprojects folder.
QStringList includedFolders(ArchivePlan& archive, bool includeSubprojects, QSet<QString>& excluded)
{
    Plan& plan = archive.plan;
    QStringList included{plan.projectFolder};
    QSet<QString> seen{pathKey(plan.projectFolder)};
    for (int i = 0; i < included.size(); ++i) {
        const QString folder = included[i];
        const QString iniPath = QDir(folder).filePath(QStringLiteral("tessaron.ini"));
        QString refused;
        if (!core::checkProjectFile(iniPath, &refused)) {
            plan.errors << refused;
            continue;
        }
        QSettings ini(iniPath, QSettings::IniFormat);
        const QStringList subprojects = ini.value(QStringLiteral("parentProject/subProjects")).toStringList();
        for (const QString& listed : subprojects) {
            if (listed.trimmed().isEmpty())
                continue;
            const QString resolved = canonicalPath(listed.trimmed(), folder);
            if (seen.contains(pathKey(resolved)))
                continue;
            seen.insert(pathKey(resolved));
            if (!includeSubprojects) {
                excluded.insert(pathKey(resolved));
                continue;
            }
            if (!QFileInfo(resolved).isDir()) {
                plan.errors << QStringLiteral("Subproject folder is unavailable: %1").arg(resolved);
                continue;
            }
            included << resolved;
            if (isWithinFolder(resolved, plan.projectFolder)) {
                archive.folderMap.insert(resolved, resolved);
                continue;
            }
            const QString first = QDir(plan.projectFolder).filePath(QStringLiteral("Subprojects/") + QFileInfo(resolved).fileName());
            QString candidate = first;
            const auto taken = [&](const QString& path) {
                for (const QString& value : archive.folderMap)
                    if (pathKey(value) == pathKey(path))
                        return true;
                return QFileInfo::exists(path);
            };
            for (int n = 2; taken(candidate); ++n)
                candidate = first + QStringLiteral("-%1").arg(n);
            archive.folderMap.insert(resolved, candidate);
        }
        if (ini.status() != QSettings::NoError)
            plan.errors << QStringLiteral("Cannot read subproject settings in %1").arg(folder);
    }
    return included;
}

// One folder's line data: the archive and its blobs, else its legacy line files; true for legacy files.
bool addLineFiles(ArchivePlan& archive, ArchiveBuilder& builder, const QString& folder, QStringList& linePaths)
{
    Plan& plan = archive.plan;
    const QDir dir(folder);
    const QString manifestPath = dir.filePath(QStringLiteral("project.archive"));
    if (QFileInfo::exists(manifestPath)) {
        builder.addProjectFile(manifestPath, folder);
        std::error_code ec;
        const core::archive::Manifest manifest = core::archive::loadManifest(core::toFsPath(manifestPath), ec);
        if (ec) {
            plan.errors << QStringLiteral("Cannot read project archive manifest %1: %2")
                               .arg(manifestPath, QString::fromStdString(ec.message()));
        } else {
            for (const core::archive::ManifestLine& line : manifest.lines) {
                builder.addProjectFile(dir.filePath(QString::fromStdString(line.blobFilename)), folder);
                linePaths << dir.filePath(QString::fromStdString(line.lineId));
            }
        }
        return false;
    }
    for (const char* pattern : {"*.qirline", "*.cdi", "*.tem"}) {
        const QStringList found = dir.entryList({QLatin1String(pattern)}, QDir::Files, QDir::Name);
        if (found.isEmpty())
            continue;
        if (QLatin1String(pattern) == QLatin1String("*.tem") && QFileInfo::exists(dir.filePath(QStringLiteral("project.tem.json"))))
            builder.addProjectFile(dir.filePath(QStringLiteral("project.tem.json")), folder);
        for (const QString& name : found) {
            builder.addProjectFile(dir.filePath(name), folder);
            linePaths << dir.filePath(name);
        }
        return true;
    }
    return false;
}

// The digitising CSVs of the folder's lines.
void addDigitisingFiles(ArchiveBuilder& builder, const QString& folder, const QStringList& linePaths)
{
    static const QRegularExpression numbered(QStringLiteral("[1-9]\\d*\\.csv$"), QRegularExpression::CaseInsensitiveOption);
    const QDir dir(folder);
    QSet<QString> prefixes;
    for (const QString& line : linePaths) {
        QString name = QFileInfo(core::digitising::surfaceCsvPath(line, 1)).fileName();
        name.chop(5);  // "1.csv"
        prefixes.insert(name.toCaseFolded());
    }
    for (const QString& name : dir.entryList({QStringLiteral("*-inter*.csv")}, QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch match = numbered.match(name);
        if (match.hasMatch() && prefixes.contains(name.left(match.capturedStart()).toCaseFolded()))
            builder.addProjectFile(dir.filePath(name), folder);
    }
}

// The subproject list and the active subproject as they must read inside the archive.
void relocateSubprojectSettings(Document& document, const QMap<QString, QString>& folderMap)
{
    const QString documentFolder = QFileInfo(document.path).absolutePath();
    const QString documentArchive = folderMap.value(documentFolder);
    QStringList subprojects;
    for (const QString& listed : document.values.value(QStringLiteral("parentProject/subProjects")).toStringList()) {
        const QString resolved = canonicalPath(listed.trimmed(), documentFolder);
        if (folderMap.contains(resolved))
            subprojects << QDir(documentArchive).relativeFilePath(folderMap.value(resolved));
    }
    if (document.values.contains(QStringLiteral("parentProject/subProjects")))
        document.values.insert(QStringLiteral("parentProject/subProjects"), subprojects);
    const QString active = canonicalPath(
        document.values.value(QStringLiteral("parentProject/activeSubProject"), QStringLiteral(".")).toString(),
        documentFolder);
    document.values.insert(QStringLiteral("parentProject/activeSubProject"),
                           folderMap.contains(active)
                               ? QDir(documentArchive).relativeFilePath(folderMap.value(active))
                               : QStringLiteral("."));
}

// One package plan per included folder with settings, its entries, groups and documents
// mapped into the archive.
class FolderPlanMerger {
public:
    FolderPlanMerger(ArchivePlan& archive, ArchiveBuilder& builder) : m_archive(archive), m_builder(builder) {}

    void merge(settings::SettingsIO& settings, const QList<QString>& folders, const QStringList& included,
               const QString& folder)
    {
        ArchivePlan& archive = m_archive;
        Plan& plan = archive.plan;
        const bool isProject = folder == plan.projectFolder;
        if (!isProject && !QFileInfo::exists(QDir(folder).filePath(QStringLiteral("tessaron.ini"))))
            return;
        std::unique_ptr<settings::SettingsIO> own;
        settings::SettingsIO* store = &settings;
        if (!isProject) {
            own = std::make_unique<settings::SettingsIO>();
            own->setProjectFolder(folder);
            store = own.get();
        }
        QString externalName = QStringLiteral("External");
        for (int n = 2; QFileInfo::exists(QDir(folder).filePath(externalName)); ++n)
            externalName = QStringLiteral("External-%1").arg(n);
        QList<QString> inspectFolders{folder};
        if (isProject) {
            if (!folders.isEmpty() && archive.folderMap.contains(canonicalPath(folders.first(), plan.projectFolder)))
                inspectFolders << folders.first();
            for (const QString& other : included)
                inspectFolders << other;
        }
        const Plan own_plan = inspect(*store, inspectFolders, externalName);
        plan.errors << own_plan.errors;
        const QList<int> mapped = mergeEntries(own_plan, folder);
        mergeGroups(own_plan, mapped);
        mergeDocuments(own_plan);
    }

private:
    QList<int> mergeEntries(const Plan& own_plan, const QString& folder)
    {
        ArchivePlan& archive = m_archive;
        Plan& plan = archive.plan;
        ArchiveBuilder& builder = m_builder;
        QList<int> mapped;
        const QString archiveFolder = archive.folderMap.value(folder);
        for (Entry entry : own_plan.entries) {
            if (!entry.destination.isEmpty())
                entry.destination = QDir(archiveFolder).filePath(QDir(folder).relativeFilePath(entry.destination));
            const QString owner = ownerOf(entry.path, archive.folderMap);
            if (!owner.isEmpty())
                entry.destination = QDir(archive.folderMap.value(owner)).filePath(QDir(owner).relativeFilePath(entry.path));
            entry.external = !isWithinFolder(entry.path, plan.projectFolder);
            entry.dependencies.clear();
            mapped << builder.append(entry);
        }
        return mapped;
    }

    // The same group found from two folders is one group with the labels and entries of both.
    void mergeGroups(const Plan& own_plan, const QList<int>& mapped)
    {
        Plan& plan = m_archive.plan;
        QHash<QString, int>& groupIndex = m_groupIndex;
        for (Group group : own_plan.groups) {
            for (int& index : group.indices)
                index = mapped[index];
            if (group.notes.isEmpty())
                group.destination = QFileInfo(plan.entries[group.indices.first()].destination).absolutePath();
            const auto found = groupIndex.constFind(pathKey(group.path));
            if (found == groupIndex.constEnd()) {
                plan.groups << group;
                groupIndex.insert(pathKey(group.path), int(plan.groups.size()) - 1);
                continue;
            }
            Group& into = plan.groups[*found];
            for (const QString& label : group.labels)
                if (!into.labels.contains(label))
                    into.labels << label;
            for (int index : group.indices) {
                if (!into.indices.contains(index)) {
                    into.indices << index;
                    into.total += plan.entries[index].size;
                }
            }
            if (into.notes.isEmpty())
                into.notes = group.notes;
        }
    }

    void mergeDocuments(const Plan& own_plan)
    {
        ArchivePlan& archive = m_archive;
        Plan& plan = archive.plan;
        ArchiveBuilder& builder = m_builder;
        QSet<QString>& documentKeys = m_documentKeys;
        for (Document document : own_plan.documents) {
            if (documentKeys.contains(pathKey(document.path)))
                continue;
            documentKeys.insert(pathKey(document.path));
            const QString owner = ownerOf(document.path, archive.folderMap);
            if (owner.isEmpty()) {
                plan.errors << QStringLiteral("Settings are outside included project folders: %1").arg(document.path);
                continue;
            }
            builder.addProjectFile(document.path, owner);
            if (!document.json.isObject())
                relocateSubprojectSettings(document, archive.folderMap);
            plan.documents << document;
        }
    }

    ArchivePlan& m_archive;
    ArchiveBuilder& m_builder;
    QHash<QString, int> m_groupIndex;
    QSet<QString> m_documentKeys;
};

// Entries of good groups are ready and those of unavailable ones not; a ready entry in no group
// gets a group of its own.
void settleReadiness(Plan& plan)
{
    QSet<int> inGoodGroup;
    QSet<int> inBadGroup;
    for (const Group& group : plan.groups) {
        if (!group.notes.isEmpty())
            ++plan.unavailableGroups;
        for (int index : group.indices)
            (group.notes.isEmpty() ? inGoodGroup : inBadGroup).insert(index);
    }
    QSet<int> grouped = inGoodGroup + inBadGroup;
    for (int i = 0; i < plan.entries.size(); ++i) {
        Entry& entry = plan.entries[i];
        entry.ready = inGoodGroup.contains(i) || (entry.ready && !inBadGroup.contains(i));
        if (!entry.ready)
            continue;
        ++plan.filesToCopy;
        plan.bytesToCopy += entry.size;
        if (grouped.contains(i))
            continue;
        Group own;
        own.path = entry.path;
        own.destination = QFileInfo(entry.destination).absolutePath();
        static const QRegularExpression inter(QStringLiteral("-inter\\d+\\.csv$"), QRegularExpression::CaseInsensitiveOption);
        const QString name = QFileInfo(entry.path).fileName();
        own.labels << (inter.match(name).hasMatch() ? QStringLiteral("Digitising")
                       : name.contains(QLatin1String("annotation"), Qt::CaseInsensitive) ? QStringLiteral("Annotation")
                                                                                          : QStringLiteral("Project data"));
        own.indices << i;
        own.total = entry.size;
        plan.groups << own;
    }
}

// Line settings as they must read inside the archive.
void relocateLineSettings(Plan& plan)
{
    QHash<QString, QString> archived;
    for (const Entry& entry : plan.entries)
        if (entry.ready)
            archived.insert(pathKey(entry.path), entry.destination);
    for (Document& document : plan.documents) {
        if (document.json.isObject())
            continue;
        const QString source = QFileInfo(document.path).absolutePath();
        const QString archiveFolder = QFileInfo(archived.value(pathKey(document.path))).absolutePath();
        const auto relocate = [&](const QString& value) -> QString {
            if (value.isEmpty())
                return value;
            const QString resolved = canonicalPath(value, source);
            const auto found = archived.constFind(pathKey(resolved));
            if (found != archived.constEnd())
                return QDir(archiveFolder).relativeFilePath(*found);
            return QDir::isRelativePath(value) ? value : QString();
        };
        const QString activeLine = QStringLiteral("project/activeLine");
        if (document.values.contains(activeLine))
            document.values.insert(activeLine, relocate(document.values.value(activeLine).toString()));
        const QString lineOrder = QStringLiteral("project/lineOrder");
        if (document.values.contains(lineOrder)) {
            QStringList order;
            for (const QString& line : document.values.value(lineOrder).toStringList()) {
                const QString moved = relocate(line);
                if (!moved.isEmpty())
                    order << moved;
            }
            document.values.insert(lineOrder, order);
        }
    }
}

}  // namespace

ArchivePlan inspectArchive(settings::SettingsIO& settings, const QList<QString>& folders, bool includeSubprojects,
                           bool includeAllFiles, int subsample)
{
    ArchivePlan archive;
    Plan& plan = archive.plan;
    archive.subsample = subsample;
    if (subsample < 1 || subsample > 100)
        plan.errors << QStringLiteral("Sub-sample must be between 1 and 100.");
    plan.projectFolder = canonicalPath(settings.projectFolder(), QDir::currentPath());
    archive.folderMap.insert(plan.projectFolder, plan.projectFolder);

    QSet<QString> excluded;
    const QStringList included = includedFolders(archive, includeSubprojects, excluded);
    const QSet<QString> includedKeys = [&] {
        QSet<QString> keys;
        for (const QString& folder : included)
            keys.insert(pathKey(folder));
        return keys;
    }();

    ArchiveBuilder builder(archive);
    bool legacy = false;
    for (const QString& folder : included) {
        archive.folders << archive.folderMap.value(folder);
        QStringList linePaths;
        legacy = addLineFiles(archive, builder, folder, linePaths) || legacy;
        addDigitisingFiles(builder, folder, linePaths);
        // The user's picks and drill design are the project's data too.
        for (const QString& store : core::digitising::projectStoreFiles(folder))
            builder.addProjectFile(store, folder);
        if (includeAllFiles)
            builder.scanFolder(folder, folder, excluded, includedKeys);
    }
    if (subsample > 1 && legacy)
        plan.errors << QStringLiteral(
            "Station sub-sampling requires project.archive data; legacy CDI/TEM project files cannot be sampled.");

    FolderPlanMerger merger(archive, builder);
    for (const QString& folder : included)
        merger.merge(settings, folders, included, folder);
    settleReadiness(plan);
    relocateLineSettings(plan);
    std::stable_sort(plan.groups.begin(), plan.groups.end(), [](const Group& a, const Group& b) {
        return QString::compare(a.path, b.path, Qt::CaseInsensitive) < 0;
    });
    return archive;
}

}  // namespace ui::packager
