#include "grid/PublishStagedOutputs.h"

#include "grid/PolygonClipRecords.h"
#include "platform/PublishFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

namespace processing::polygonclip {

void publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles)
{
    const QFileInfo outputInfo(outputPath);
    const QDir outputFolder(outputInfo.absolutePath());
    QList<StagedFile> files;
    for (const QString& name : staging.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name != platform::kWriterMarkerName)
            files.append({staging.filePath(name), outputFolder.filePath(name)});
    }
    QStringList alsoReplaced;
    for (const QString& side : {outputInfo.fileName() + QStringLiteral(".aux.xml"),
                                outputInfo.fileName() + QStringLiteral(".ovr")})
        alsoReplaced << outputFolder.filePath(side);
    publishStagedFiles(files, alsoReplaced, writtenFiles);
}

void publishStagedFiles(const QList<StagedFile>& files, const QStringList& alsoReplaced, QStringList* writtenFiles)
{
    const QString failure = platform::publishFiles(files, alsoReplaced, writtenFiles);
    if (!failure.isEmpty())
        throwMessage(failure);
}

bool publishStagedOutputs(const QDir& staging, const QString& outputPath, QStringList* writtenFiles,
                          QString* message)
{
    try {
        publishStagedOutputs(staging, outputPath, writtenFiles);
    } catch (const std::exception& failure) {
        if (message)
            *message = QString::fromStdString(failure.what());
        return false;
    }
    return true;
}

}  // namespace processing::polygonclip
