/*
 * Turns names and settings into the paths of files that accompany a line or a section display. The
 * TEM lookup gathers normalised names and a list of folders, then walks those folders twice: first
 * for the line's own base name, then scoring each TEM file and keeping the best. An exact name in
 * the last folder therefore beats a similar one in the first. The histogram lookup builds a path
 * without checking that the file exists. An empty string means no path in both.
 */
#include "mainwindow/project/ProjectFiles.h"

#include "core/ProjectDataset.h"
#include "mainwindow/KeyMatching.h"
#include "settings/AppSettings.h"
#include "settings/SettingsFunctions.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsLocation.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace mainwindow::project {

namespace {

bool hasTemSuffix(const QFileInfo& info)
{
    return info.suffix().compare(QLatin1String("tem"), Qt::CaseInsensitive) == 0;
}

// Whether `part` occurs in `text` somewhere that does not cut through a run of digits.
bool containsWithoutSplittingNumber(const QString& text, const QString& part)
{
    // An empty part would be found at position 0 of any text, so a file with an empty key would
    // match every candidate.
    if (part.isEmpty())
        return false;
    const int n = int(part.size());
    // One cut occurrence does not settle it, so the search moves on by one character. With part
    // "7" in "l17x7", the hit at 2 follows the digit 1 and is refused, while the hit at 4 follows
    // "x" and counts.
    for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) {
        const bool cutsBefore = at > 0 && text.at(at - 1).isDigit() && part.front().isDigit();
        const bool cutsAfter = at + n < text.size() && text.at(at + n).isDigit() && part.back().isDigit();
        if (!cutsBefore && !cutsAfter)
            return true;
    }
    return false;
}

// Returns the best score over all candidates. Against candidate "l20", key "l20" gives 100, "l20a"
// contains it and gives 80, "l" is contained in it and gives 60, and an unrelated key gives 0.
int matchScore(const QString& key, const QStringList& candidates)
{
    int best = 0;
    for (const QString& candidate : candidates) {
        if (key == candidate)
            best = std::max(best, 100);
        else if (containsWithoutSplittingNumber(key, candidate))
            best = std::max(best, 80);
        else if (containsWithoutSplittingNumber(candidate, key))
            best = std::max(best, 60);
    }
    return best;
}

QFileInfoList temFilesIn(const QDir& dir)
{
    QFileInfoList files;
    const QFileInfoList all = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& info : all) {
        if (hasTemSuffix(info))
            files.append(info);
    }
    return files;
}

}  // namespace

QString findTemFileForLine(const core::ProjectDataset& dataset, const QString& projectFolder, int index,
                           const core::Line& line)
{
    if (index < 0 || index >= dataset.linePaths().size())
        return {};
    const QString linePath = dataset.linePathAt(index);
    const QFileInfo lineInfo(linePath);
    // A line whose own path is an existing TEM file gets an empty result, so callers must not read
    // that as a failed search.
    if (!linePath.isEmpty() && lineInfo.isFile() && hasTemSuffix(lineInfo))
        return {};

    QStringList candidates;
    for (const QString& name : {normalizeKey(line.id), normalizeKey(lineInfo.completeBaseName())}) {
        if (!name.isEmpty() && !candidates.contains(name))
            candidates.append(name);
    }

    QStringList folders;
    auto addFolder = [&folders](const QString& path) {
        if (path.isEmpty())
            return;
        // Absolute paths let the duplicate check work when the line lies directly in the project
        // folder. Insertion order matters: it decides which folder wins a tie.
        const QString absolute = QDir(path).absolutePath();
        if (!folders.contains(absolute))
            folders.append(absolute);
    };
    if (!linePath.isEmpty())
        addFolder(lineInfo.absolutePath());
    if (!projectFolder.trimmed().isEmpty()) {
        addFolder(projectFolder);
        const QDir temDir(QDir(projectFolder).filePath(QStringLiteral("tem")));
        if (temDir.exists())
            addFolder(temDir.path());
    }

    auto chosen = [index](const QString& path, const char* how) {
        qInfo().noquote() << QStringLiteral("TEM file for line %1 (%2): %3").arg(index + 1).arg(QLatin1String(how), path);
        return path;
    };

    const QString baseName = lineInfo.completeBaseName();
    if (!baseName.isEmpty()) {
        for (const QString& folder : folders) {
            const QDir dir(folder);
            if (!dir.exists())
                continue;
            // Probing the two usual spellings avoids listing the folder; the scan below still
            // finds mixed case such as ".Tem" on a case-sensitive file system.
            for (const char* suffix : {".tem", ".TEM"}) {
                const QFileInfo exact(dir.filePath(baseName + QLatin1String(suffix)));
                if (exact.isFile())
                    return chosen(exact.absoluteFilePath(), "exact name");
            }
            for (const QFileInfo& info : temFilesIn(dir)) {
                if (info.completeBaseName() == baseName)
                    return chosen(info.absoluteFilePath(), "exact name");
            }
        }
    }

    int bestScore = 0;
    QString bestPath;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        const QFileInfoList files = temFilesIn(dir);
        for (const QFileInfo& info : files) {
            int score = matchScore(normalizeKey(info.completeBaseName()), candidates);
            // An unrelated lone file belongs to the line only when the project has one line.
            if (score == 0 && files.size() == 1 && bestScore == 0 && dataset.linePaths().size() == 1)
                score = 10;
            // The strict comparison keeps the first of equal scores, by folder order and then file
            // name. A lone file taken at 10 still gives way to a real match of 60 or more in a
            // later folder.
            if (score > bestScore) {
                bestScore = score;
                bestPath = info.absoluteFilePath();
            }
        }
        if (bestScore >= 100)
            break;
    }
    if (bestPath.isEmpty())
        return {};
    return chosen(bestPath, bestScore >= 100 ? "same name" : bestScore >= 60 ? "similar name" : "only file");
}

QString resolvePackagedFilePath(const settings::AppSettings& store, const QString& projectFolder, int displayDataType)
{
    // Indexed by displayDataType: 1 gives "logres.hst", while -1 or 4 falls back to
    // "histogram.hst". Order and count must stay in step with the range check below.
    static const char* const names[] = {"res", "logres", "cond", "logcond"};
    const QString folder = projectFolder.trimmed();
    const QString configured = store.sectionGroup().histogramFile.trimmed();
    if (configured.isEmpty()) {
        if (folder.isEmpty())
            return {};
        const QString name = displayDataType >= 0 && displayDataType < 4 ? QLatin1String(names[displayDataType])
                                                                           : QStringLiteral("histogram");
        return QDir::cleanPath(QDir(folder).filePath(name + QStringLiteral(".hst")));
    }
    if (QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    const bool relativeToIni = store.io()
                                   .effectiveValue(settings::Scope::Project,
                                                   QString(settings::keys::PackagedFilePathsRelativeToIni), false)
                                   .toBool();
    if (relativeToIni) {
        // The base here comes from the store's own project folder, not from the projectFolder
        // argument.
        const QString iniFolder = QFileInfo(settings::projectSettingsFilePath(store.projectFolder())).absolutePath();
        return settings::resolveProjectPath(iniFolder, configured);
    }
    // With no folder to anchor it, a relative setting stays relative.
    if (folder.isEmpty())
        return QDir::cleanPath(configured);
    return QDir::cleanPath(QDir(folder).filePath(configured));
}

}  // namespace mainwindow::project
