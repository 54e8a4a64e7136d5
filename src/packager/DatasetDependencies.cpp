#include "packager/DatasetDependencies.h"
#include "gdalenv/GdalDataPaths.h"

#include "grid/GdalFileGuard.h"
#include "digitising/ProjectStores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ui::packager {

namespace {

// A folder's file names, and the same as a GDAL string list for its sibling-file argument.
struct FolderListing {
    QStringList names;
    CPLStringList gdalNames;
};

// Shared by the threads of one scan.
struct ListingCache {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const FolderListing>> folders;
};

// The cache this thread uses while a scope lives on it (or while it works for a scan).
thread_local std::shared_ptr<ListingCache> t_listingCache;
thread_local int t_listingScopes = 0;

std::shared_ptr<const FolderListing> readFolder(const QString& folder)
{
    auto listing = std::make_shared<FolderListing>();
    listing->names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : listing->names)
        listing->gdalNames.AddString(name.toUtf8().constData());
    return listing;
}

std::shared_ptr<const FolderListing> listFolder(const QString& folder)
{
    ListingCache* cache = t_listingCache.get();
    if (!cache)
        return readFolder(folder);
    // Listed under the lock: threads that need the same folder wait for the one listing.
    const std::lock_guard<std::mutex> lock(cache->mutex);
    auto found = cache->folders.find(folder);
    if (found == cache->folders.end())
        found = cache->folders.insert(folder, readFolder(folder));
    return *found;
}

const QSet<QString>& datasetSuffixes()
{
    static const QSet<QString> suffixes{
        QStringLiteral("grd"), QStringLiteral("ers"), QStringLiteral("nc"),  QStringLiteral("tif"),
        QStringLiteral("tiff"), QStringLiteral("vrt"), QStringLiteral("img"), QStringLiteral("asc"),
        QStringLiteral("bil"), QStringLiteral("dem"), QStringLiteral("shp"), QStringLiteral("tab"),
        QStringLiteral("gpkg"), QStringLiteral("dxf"), QStringLiteral("mif")};
    return suffixes;
}

bool isNonLocal(const QString& name)
{
    return name.startsWith(QLatin1String("/vsi")) || name.contains(QLatin1String("://"));
}

// The drivers a linked dataset may be opened with: the project's raster drivers, VRT, and the
// vector formats of overlays.
const char* const* packagerDrivers()
{
    static const std::vector<const char*> drivers = [] {
        std::vector<const char*> list;
        for (const char* const* d = projectRasterDrivers(); *d; ++d)
            list.push_back(*d);
        list.push_back("VRT");
        for (const char* const* d = polygonVectorDrivers(); *d; ++d)
            list.push_back(*d);
        list.push_back(nullptr);
        return list;
    }();
    return drivers.data();
}

// The sources a VRT names: those on this computer, resolved, and the last one that is not (also
// found in a VRT it names, a few levels down). A VRT with a remote source is never given to
// GDAL, so nothing is fetched while it resolves its sources.
struct VrtSources {
    QStringList local;
    QString remote;
};

VrtSources readVrtSources(const QString& vrtPath, int depth)
{
    VrtSources sources;
    QFile file(vrtPath);
    if (depth > 8 || !file.open(QIODevice::ReadOnly))
        return sources;
    QXmlStreamReader xml(&file);
    const QString folder = QFileInfo(vrtPath).absolutePath();
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() != QLatin1String("SourceFilename") && xml.name() != QLatin1String("SourceDataset"))
            continue;
        const bool relative = xml.attributes().value(QLatin1String("relativeToVRT")) == QLatin1String("1");
        const QString text = xml.readElementText().trimmed();
        if (text.isEmpty())
            continue;
        if (isNonLocal(text)) {
            sources.remote = text;
            continue;
        }
        const QString resolved = canonicalPath(text, relative ? folder : QDir::currentPath());
        sources.local << resolved;
        if (resolved.endsWith(QLatin1String(".vrt"), Qt::CaseInsensitive)) {
            const QString nested = readVrtSources(resolved, depth + 1).remote;
            if (!nested.isEmpty())
                sources.remote = nested;
        }
    }
    return sources;
}

// GDAL looks for sidecars in any letter case and may name one in a spelling that is not on
// disk; the listing by name below finds the real file.
bool isCaseVariantOfExistingFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return false;
    const auto listing = listFolder(info.absolutePath());
    for (const QString& sibling : listing->names)
        if (sibling.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

const QStringList& shapefileSameBase()
{
    static const QStringList list{"shx", "dbf", "prj", "cpg", "qix", "sbn", "sbx",
                                  "fbn", "fbx", "ain", "aih", "ixs", "mxs", "qpj"};
    return list;
}

}  // namespace

FolderListingScope::FolderListingScope()
{
    if (t_listingScopes++ == 0)
        t_listingCache = std::make_shared<ListingCache>();
}

FolderListingScope::~FolderListingScope()
{
    if (--t_listingScopes == 0)
        t_listingCache.reset();
}

QString canonicalPath(const QString& path, const QString& baseFolder)
{
    const QString absolute = QDir::isRelativePath(path) ? QDir(baseFolder).absoluteFilePath(path) : path;
    const QFileInfo info(absolute);
    if (info.exists()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical);
    }
    const QString cleaned = QDir::cleanPath(absolute);
    const QFileInfo cleanedInfo(cleaned);
    const QString parent = cleanedInfo.absolutePath();
    if (parent == cleaned || cleanedInfo.fileName().isEmpty())
        return cleaned;
    return QDir(canonicalPath(parent, baseFolder)).filePath(cleanedInfo.fileName());
}

bool isWithinFolder(const QString& path, const QString& folder)
{
    const QString p = QDir::fromNativeSeparators(path);
    QString f = QDir::fromNativeSeparators(folder);
    if (p == f)
        return true;
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return p.startsWith(f);
}

QString pathKey(const QString& path)
{
    return QDir::fromNativeSeparators(path);
}

QString destinationKey(const QString& path)
{
    return pathKey(path).toCaseFolded();
}

bool isDatasetFile(const QString& path)
{
    return datasetSuffixes().contains(QFileInfo(path).suffix().toLower());
}

QStringList datasetDependencies(const QString& path, QString* error)
{
    QString problem;
    QStringList files;
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    const QString folder = info.absolutePath();
    const QString base = info.completeBaseName();
    const QString name = info.fileName();
    bool raster = false;

    if (isDatasetFile(path)) {
        const VrtSources vrt = suffix == QLatin1String("vrt") ? readVrtSources(path, 0) : VrtSources{};
        if (!vrt.remote.isEmpty()) {
            problem = QStringLiteral("Non-local dataset dependency cannot be packaged: %1").arg(vrt.remote);
            files << canonicalPath(path, folder) << vrt.local;
        } else {
            static std::once_flag registered;
            std::call_once(registered, [] { GDALAllRegister(); });
            struct Inspection {
                QString openMessage;
                bool opened = false;
                // Some allowed driver takes the file for one of its own, opened or not.
                bool recognised = false;
                bool raster = false;
                QStringList entries;
            };
            auto inspection = std::make_shared<Inspection>();
            QString why;
            if (isOpenableGdalFile(path, &why)) {
                // The folder's names, so GDAL need not list the folder again for every dataset.
                const auto siblings = listFolder(folder);
                const auto inspect = [inspection, siblings, utf8 = path.toUtf8()] {
                    CPLPushErrorHandler(CPLQuietErrorHandler);
                    // The folder's names come from the listing; GDAL need not read the folder again.
                    CPLSetThreadLocalConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "TRUE");
                    // Belt and braces: no curl-backed file is ever treated as present.
                    CPLSetThreadLocalConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".tessaron-local-only");
                    CPLErrorReset();
                    GDALDatasetH dataset = GDALOpenEx(utf8.constData(), GDAL_OF_RASTER | GDAL_OF_VECTOR,
                                                      packagerDrivers(), nullptr, siblings->gdalNames.List());
                    inspection->openMessage = gdalMessageText(CPLGetLastErrorMsg());
                    inspection->recognised =
                        dataset
                        || GDALIdentifyDriverEx(utf8.constData(), GDAL_OF_RASTER | GDAL_OF_VECTOR, packagerDrivers(),
                                                siblings->gdalNames.List());
                    if (dataset) {
                        inspection->opened = true;
                        inspection->raster = GDALGetRasterCount(dataset) > 0;
                        char** list = GDALGetFileList(dataset);
                        for (char** item = list; item && *item; ++item)
                            inspection->entries << QString::fromUtf8(*item);
                        CSLDestroy(list);
                        GDALClose(dataset);
                    }
                    CPLSetThreadLocalConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", nullptr);
                    CPLSetThreadLocalConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", nullptr);
                    CPLPopErrorHandler();
                };
                // Opened to the end however long a large file takes (no limit refuses a valid one).
                inspect();
            }
            if (!inspection->opened && (!why.isEmpty() || inspection->recognised)) {
                // Not a regular local file, or a dataset of a known format that does not open
                // (damaged, or a part of it missing): the package would not hold it whole.
                problem = QStringLiteral("Cannot inspect dataset dependencies: %1\n%2")
                              .arg(path, why.isEmpty() ? inspection->openMessage : why);
            } else if (inspection->opened) {
                raster = inspection->raster;
                for (const QString& entry : std::as_const(inspection->entries)) {
                    if (isNonLocal(entry))
                        problem = QStringLiteral("Non-local dataset dependency cannot be packaged: %1").arg(entry);
                    else if (!isCaseVariantOfExistingFile(entry))
                        files << canonicalPath(entry, folder);
                }
            }
            // Otherwise no driver takes it for a dataset (a Geosoft grid, another program's
            // .grd): it has no dependencies to follow and goes as a plain file.
        }
        // A file cut short opens as if whole; the overlay readers refuse it.
        if (problem.isEmpty())
            problem = vectorFileDamage(path);
        if (suffix == QLatin1String("shp")) {
            for (const char* component : {"shx", "dbf"}) {
                const QString componentPath = QDir(folder).filePath(base + QLatin1Char('.') + QLatin1String(component));
                if (!QFileInfo::exists(componentPath))
                    problem = QStringLiteral("Missing shapefile component: %1").arg(componentPath);
            }
        }
    }

    QStringList sameBase;
    QStringList appended;
    if (suffix == QLatin1String("shp")) {
        sameBase = shapefileSameBase();
        appended << QStringLiteral(".xml");
    } else if (suffix == QLatin1String("tab")) {
        sameBase << QStringLiteral("ind");
    }
    if (raster && suffix != QLatin1String("gpkg")) {
        sameBase << QStringLiteral("hst") << QStringLiteral("wld");
        if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
            sameBase << QStringLiteral("tfw") << QStringLiteral("tifw");
        if (suffix == QLatin1String("bil"))
            sameBase << QStringLiteral("blw");
        appended << QStringLiteral(".aux.xml") << QStringLiteral(".ovr") << QStringLiteral(".hst");
    }
    if (!sameBase.isEmpty() || !appended.isEmpty()) {
        const auto listing = listFolder(folder);
        const QDir dir(folder);
        for (const QString& candidateName : listing->names) {
            // Only names that start with the base can be sidecars; cheap before anything else.
            if (!candidateName.startsWith(base, Qt::CaseInsensitive))
                continue;
            bool sidecar = false;
            for (const QString& tail : appended)
                sidecar = sidecar || candidateName.compare(name + tail, Qt::CaseInsensitive) == 0;
            const int dot = candidateName.lastIndexOf(QLatin1Char('.'));
            if (!sidecar && dot == base.size())
                sidecar = sameBase.contains(candidateName.mid(dot + 1).toLower());
            if (sidecar)
                files << dir.filePath(candidateName);
        }
    }
    files.removeDuplicates();
    if (error)
        *error = problem;
    return files;
}

QList<DependencyScan> scanDependencies(const QStringList& paths)
{
    QList<DependencyScan> scans(paths.size());
    const auto scanOne = [&paths, &scans](qsizetype i) {
        DependencyScan& scan = scans[i];
        scan.geoPackageClosed = checkGeoPackageClosed(paths.at(i), &scan.error);
        // GDAL's look at the file would open and close it as a plain file, which drops the locks
        // this program's own connection holds on it.
        if (scan.geoPackageClosed && !isHeldGeoPackage(paths.at(i)))
            scan.files = datasetDependencies(paths.at(i), &scan.error);
    };
    // Opening a dataset is mostly waiting on small reads; each thread opens its own datasets.
    const int threads = int(std::min<qsizetype>(
        {qsizetype(std::max(1u, std::thread::hardware_concurrency())), qsizetype(8), (paths.size() + 7) / 8}));
    if (threads <= 1) {
        for (qsizetype i = 0; i < paths.size(); ++i)
            scanOne(i);
        return scans;
    }
    // The workers share this thread's folder listings, or one of their own for this scan.
    const std::shared_ptr<ListingCache> shared = t_listingCache ? t_listingCache : std::make_shared<ListingCache>();
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        const std::shared_ptr<ListingCache> saved = std::exchange(t_listingCache, shared);
        for (qsizetype i = next++; i < paths.size(); i = next++)
            scanOne(i);
        t_listingCache = saved;
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& thread : pool)
        thread.join();
    return scans;
}

bool isHeldGeoPackage(const QString& path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("gpkg"), Qt::CaseInsensitive) == 0
           && core::digitising::isStoreHeldByThisProgram(path);
}

bool checkGeoPackageClosed(const QString& path, QString* error)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("gpkg"), Qt::CaseInsensitive) != 0)
        return true;
    // The side files of a store this program holds are its own: the copy is taken through SQLite.
    if (isHeldGeoPackage(path))
        return true;
    for (const char* lock : {"-wal", "-shm", "-journal"}) {
        if (QFileInfo::exists(path + QLatin1String(lock))) {
            if (error)
                *error = QStringLiteral("GeoPackage has SQLite journal/locking files: %1. Finish editing and close the "
                                        "application using it, then refresh Packager. The database cannot safely be "
                                        "copied while these exist.")
                             .arg(path);
            return false;
        }
    }
    return true;
}

}  // namespace ui::packager
