/*
 * Finds the GeoPackage files belonging to a project folder, copies such a store while it may be in
 * use, and keeps count of the stores this process has open. The count lives in one process-wide
 * map behind one mutex, raised and lowered by HeldStore's constructor and destructor and read by
 * the query function. The copy consults neither the map nor the file list, so callers combine them
 * as they need.
 */
#include "digitising/ProjectStores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <sqlite3.h>

#include <map>

namespace core::digitising {

namespace {

// A missing file, broken JSON, a non-string value and a blank name all end up as an empty string,
// so one check covers them before the default applies. A name "plan" becomes "plan.gpkg", while
// "plan.GPKG" stays as it is.
QString designGeoPackageName(const QDir& folder)
{
    QFile file(folder.filePath(QStringLiteral("drilling.json")));
    QString name;
    if (QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly))
        name = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("designGeoPackage")).toString().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("drill-design.gpkg");
    if (!name.endsWith(QLatin1String(".gpkg"), Qt::CaseInsensitive))
        name += QLatin1String(".gpkg");
    return name;
}

// Must be locked around every use of heldStores(), which does no locking itself.
QMutex& heldGuard()
{
    static QMutex guard;
    return guard;
}

std::map<QString, int>& heldStores()
{
    static std::map<QString, int> held;
    return held;
}

QString heldKey(const QString& path)
{
    // One spelling per path: "a/../b.gpkg" and "b.gpkg" must give the same key, or a held store
    // would not be found.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString sqliteText(sqlite3* db, int code)
{
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

}  // namespace

HeldStore::HeldStore(const QString& path) : m_path(heldKey(path))
{
    const QMutexLocker lock(&heldGuard());
    ++heldStores()[m_path];
}

HeldStore::~HeldStore()
{
    const QMutexLocker lock(&heldGuard());
    auto& held = heldStores();
    // With two instances on one path the count goes from 2 to 1 and the entry stays; only the last
    // one erases it, since the query tests for presence alone.
    if (const auto found = held.find(m_path); found != held.end() && --found->second <= 0)
        held.erase(found);
}

bool isStoreHeldByThisProgram(const QString& path)
{
    const QMutexLocker lock(&heldGuard());
    return heldStores().count(heldKey(path)) > 0;
}

bool backupStore(const QString& source, const QString& target, QString* error)
{
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = QStringLiteral("Cannot copy %1: %2").arg(QDir::toNativeSeparators(source), reason);
        return false;
    };
    // exists() follows links and is false for a dangling one, hence the separate link test.
    // Because nothing stood at the target before, the later removals delete only what this call
    // created.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return fail(QStringLiteral("%1 exists already").arg(QDir::toNativeSeparators(target)));
    sqlite3* from = nullptr;
    sqlite3* into = nullptr;
    // SQLite usually hands back a handle even when opening fails, and closing null does nothing,
    // so this suits every exit. Error text must be fetched first, as it belongs to the connection.
    const auto closeBoth = [&] {
        sqlite3_close_v2(from);
        sqlite3_close_v2(into);
        from = into = nullptr;
    };
    int code = sqlite3_open_v2(QFile::encodeName(source).constData(), &from, SQLITE_OPEN_READONLY, nullptr);
    if (code != SQLITE_OK) {
        const QString reason = sqliteText(from, code);
        closeBoth();
        return fail(reason);
    }
    // Another program's commit in progress is waited for, as GDAL's own connections wait.
    sqlite3_busy_timeout(from, 5000);
    code = sqlite3_open_v2(QFile::encodeName(target).constData(), &into, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           nullptr);
    if (code != SQLITE_OK) {
        const QString reason = sqliteText(into, code);
        closeBoth();
        QFile::remove(target);
        return fail(reason);
    }
    sqlite3_backup* backup = sqlite3_backup_init(into, "main", from, "main");
    if (!backup) {
        const QString reason = sqliteText(into, SQLITE_ERROR);
        closeBoth();
        QFile::remove(target);
        return fail(reason);
    }
    // All pages in one step: one read transaction on the source, so one consistent state.
    code = sqlite3_backup_step(backup, -1);
    // Finishing releases the backup before the connections close. Both codes are checked because a
    // busy or locked step is not reported again by finish.
    const int finished = sqlite3_backup_finish(backup);
    const QString reason = code == SQLITE_DONE && finished == SQLITE_OK ? QString() : sqliteText(into, code);
    closeBoth();
    if (!reason.isEmpty()) {
        QFile::remove(target);
        return fail(reason);
    }
    return true;
}

QStringList projectStoreFiles(const QString& projectFolder)
{
    if (projectFolder.trimmed().isEmpty())
        return {};
    const QDir folder(QDir::cleanPath(QFileInfo(projectFolder.trimmed()).absoluteFilePath()));
    QStringList stores;
    for (const QString& name : {QStringLiteral("annotations.gpkg"), designGeoPackageName(folder)}) {
        const QString path = QDir::cleanPath(folder.absoluteFilePath(name));
        const QFileInfo info(path);
        const QString relative = folder.relativeFilePath(path);
        // A configured name may lead elsewhere: "../x.gpkg" stays relative with a leading "../",
        // and another Windows drive gives an absolute path. The duplicate test matters when the
        // design store is also named "annotations.gpkg".
        if (info.isFile() && !info.isSymLink() && !relative.startsWith(QLatin1String("../")) && !QDir::isAbsolutePath(relative)
            && !stores.contains(path))
            stores << path;
    }
    return stores;
}

}  // namespace core::digitising
