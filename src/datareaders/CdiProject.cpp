/*
 * Turns a folder of CDI files into one project dataset, in one pass over the sorted file names. An
 * eager import parses each file through readCdiLine and keeps the lines that succeed; a lazy one
 * records the paths and opens none of the files. The column settings are fetched once per import,
 * so the files read and the stored signature agree on them. A file that fails to parse becomes an
 * issue and the loop goes on.
 */
#include "datareaders/CdiProject.h"

#include "core/PerfLog.h"
#include "datareaders/CdiFile.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace qirdata {

namespace {

// A null list means the caller does not collect issues; the message is then dropped here.
void appendImportIssue(ImportIssues* issues, const QString& path, const QString& message)
{
    if (issues)
        issues->append(qMakePair(path, message));
}

QString trCdiProject(const char* text) { return QCoreApplication::translate("qirdata::CdiProject", text); }

}  // namespace

// Only these six settings enter the text, so imports that differ just in decimation or in their
// files get equal signatures.
QString cdiColumnSignature(const settings::CdiDataSettings& columns)
{
    return QStringLiteral("line:%1|station:%2|east:%3|north:%4|rl:%5|data:%6")
        .arg(columns.lineColumn)
        .arg(columns.stationColumn)
        .arg(columns.eastColumn)
        .arg(columns.northColumn)
        .arg(columns.rlColumn)
        .arg(columns.dataColumn);
}

core::ProjectDataset importCdiProjectDataset(const QString& folder, int maxFiles, bool eager, ImportIssues* issues)
{
    // Empty when the folder path ends in a slash, hence the fallbacks to other text below.
    const QString folderName = QFileInfo(folder).fileName();
    perf::ScopedTimer timer(QStringLiteral("cdi.importProjectDataset"), folderName.isEmpty() ? folder : folderName);
    perf::logEvent(QStringLiteral("cdi.import.start"), folder);

    core::ProjectDataset dataset;
    const QDir dir(folder);
    if (!QFileInfo(folder).isDir()) {
        qWarning().noquote() << "Folder does not exist" << folder;
        appendImportIssue(issues, folder, trCdiProject("Folder does not exist"));
        return dataset;
    }
    // The name filter ignores letter case; the order does not.
    QStringList names = dir.entryList({QStringLiteral("*.cdi")}, QDir::Files, QDir::NoSort);
    // The listing is unsorted, and maxFiles cuts it from the front, so this order decides which
    // files are taken: "B.cdi" comes before "a.cdi".
    std::sort(names.begin(), names.end());  // by name, case-sensitively
    if (names.isEmpty()) {
        appendImportIssue(issues, folder, trCdiProject("No CDI files found"));
        return dataset;
    }

    const settings::CdiDataSettings columns = settings::AppSettings::instance().cdiDataGroup();
    const int decimation = std::max(1, columns.decimation);
    // With 10 files, a maxFiles of 3 takes 3, while 0, -1 or 12 takes all 10. The limit counts
    // files tried, so one that fails to parse still uses up a place.
    const int taken = maxFiles > 0 && maxFiles < names.size() ? maxFiles : int(names.size());

    QStringList candidates;
    QStringList read;
    for (int i = 0; i < taken; ++i) {
        const QString& name = names.at(i);
        const QString path = dir.filePath(name);
        candidates.append(path);
        if (!eager)
            continue;
        const QFileInfo info(path);
        CdiLineRequest request;
        request.path = path;
        request.columns = columns;
        request.decimation = decimation;
        // Only the last suffix is dropped: "L10.a.cdi" gives the id "L10.a".
        request.lineId = !info.completeBaseName().isEmpty() ? info.completeBaseName()
                         : !name.isEmpty()                  ? name
                                                            : QStringLiteral("line_%1").arg(i + 1);
        request.lineName = !name.isEmpty()         ? name
                           : !folderName.isEmpty() ? folderName
                                                   : QStringLiteral("Line %1").arg(dataset.lines.size() + 1);
        LineLoadResult result = readCdiLine(request);
        if (result.ok()) {
            dataset.lines.append(std::move(*result.line));
            read.append(path);
        } else {
            const QString message = result.error.isEmpty() ? QStringLiteral("Failed to parse CDI file") : result.error;
            qWarning().noquote() << "Skipping CDI import" << path << ":" << message;
            appendImportIssue(issues, path, message);
        }
    }

    if (eager) {
        if (!dataset.lines.isEmpty()) {
            // Holds just the files that parsed, appended together with their lines, so both lists
            // match index by index. When every file failed, the paths, timestamp and signature
            // stay unset.
            dataset.cdiFiles = read;
            dataset.timestamp = QDateTime::currentDateTimeUtc();
            dataset.mappingHash = cdiColumnSignature(columns);
        }
    } else {
        dataset.lines.clear();
        dataset.cdiFiles = candidates;
        if (!candidates.isEmpty()) {
            dataset.timestamp = QDateTime::currentDateTimeUtc();
            dataset.mappingHash = cdiColumnSignature(columns);
        }
    }
    perf::logEvent(QStringLiteral("cdi.import.finish"), QStringLiteral("lines=%1 files=%2 eager=%3")
                                                            .arg(dataset.lines.size())
                                                            .arg(eager ? read.size() : candidates.size())
                                                            .arg(eager ? 1 : 0));
    return dataset;
}

}  // namespace qirdata
