#include "RunPackage.h"

#include "Failure.h"
#include "JobChecks.h"

#include <QDir>
#include <QJsonDocument>

namespace processing::external {

using detail::fail;

bool writeJsonObjectFile(const QString& path, const QJsonObject& object, QString* error)
{
    return writeFileCreatingParents(path, QJsonDocument(object).toJson(QJsonDocument::Indented), error);
}

bool writeRunStatus(const QString& runFolder, const QString& status, QString* error)
{
    const QString path = QDir(runFolder).filePath(QLatin1String(kRunRecordFileName));
    QJsonObject record;
    if (!readJsonObjectFile(path, &record, error))
        return false;
    record.insert(QStringLiteral("status"), status);
    if (!markRunUpdated(record, error))
        return false;
    return writeJsonObjectFile(path, record, error);
}

}  // namespace processing::external
