#include "digitising/ProjectStores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace core::digitising {

namespace {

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

}  // namespace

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
        if (info.isFile() && !info.isSymLink() && !relative.startsWith(QLatin1String("../")) && !QDir::isAbsolutePath(relative)
            && !stores.contains(path))
            stores << path;
    }
    return stores;
}

}  // namespace core::digitising
