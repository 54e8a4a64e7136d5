#include "Zeziri.h"

#include "JobChecks.h"
#include "RunInput.h"

#include "core/Paths.h"

#include <QDir>

namespace processing::external {

namespace {

const QString kUnavailable = QStringLiteral("Preparing, running and importing Jobs is not available in this build.");

bool readRecord(const QString& runFolder, QJsonObject* record, QString* error)
{
    QJsonObject object;
    if (!readJsonObjectFile(QDir(runFolder).filePath(QLatin1String(kRunRecordFileName)), &object, error))
        return false;
    if (record)
        *record = object;
    return true;
}

}  // namespace

Zeziri::Zeziri(const QString& sourceProjectFolder, QObject* parent)
    : QObject(parent)
    , m_sourceProjectFolder(sourceProjectFolder)
{
}

Zeziri::~Zeziri() = default;

bool Zeziri::jobOperationsAvailable() const
{
    return false;
}

QString Zeziri::runFolder() const
{
    return m_runFolder;
}

QString Zeziri::resultProjectFolder() const
{
    return {};
}

bool Zeziri::isBusy() const
{
    return false;
}

bool Zeziri::isJobRunning() const
{
    return false;
}

qint64 Zeziri::jobStartedMs() const
{
    return 0;
}

bool Zeziri::refuse()
{
    emit operationFailed(kUnavailable);
    return false;
}

bool Zeziri::prepare(const core::ProjectDataset&, const QString&, const QJsonObject&, const Selection&, const QString&,
                     const QString&)
{
    return refuse();
}

bool Zeziri::import()
{
    return refuse();
}

bool Zeziri::adoptRunFolder(const QString& runFolder, QJsonObject* record, QString* error)
{
    QJsonObject object;
    if (!readRecord(runFolder, &object, error))
        return false;
    if (record)
        *record = object;
    // A folder that is gone has no canonical path and matches nothing.
    const QString source = QDir(object.value(QLatin1String("sourceFolder")).toString()).canonicalPath();
    const QString own = QDir(m_sourceProjectFolder).canonicalPath();
    if (source.isEmpty() || own.isEmpty() || !core::samePath(source, own)) {
        if (error)
            *error = QStringLiteral("This Run Package belongs to another source project.");
        return false;
    }
    m_runFolder = runFolder;
    return true;
}

bool Zeziri::readRunJson(QJsonObject* record, QString* error)
{
    return readRecord(m_runFolder, record, error);
}

bool Zeziri::resolveLaunchScript(bool, QString*, QString* error)
{
    if (error)
        *error = kUnavailable;
    return false;
}

bool Zeziri::launch(bool)
{
    return refuse();
}

bool Zeziri::attachToRunningJob()
{
    return false;
}

QList<RunListing> Zeziri::listRuns() const
{
    return {};
}

void Zeziri::cancel()
{
    refuse();
}

}  // namespace processing::external
