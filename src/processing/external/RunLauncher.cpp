/*
 * Writes the parts of a run folder that let its results be imported later: the recipe file, an
 * executable shell script and job.json. writeImportLauncher ties them together and changes the run
 * record in memory, so the caller has to save that record afterwards. The hashing and file-writing
 * helpers also serve the preparation of the run.
 */
#include "RunPackage.h"

#include "Failure.h"
#include "JobChecks.h"

#include "import/ImportRunDriver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include "platform/SafeWrite.h"

namespace processing::external {

using detail::fail;

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QJsonObject withResolvedImportRecipe(const QJsonObject& output, const QJsonObject& recipe)
{
    if (output.isEmpty())
        return output;
    QJsonObject resolved = output;
    // Drops the path so that only the recipe's content counts: the same recipe gives the same
    // object whether it came from a file or stood inline.
    resolved.remove(QStringLiteral("importJson"));
    resolved.insert(QStringLiteral("import"), recipe);
    return resolved;
}

QByteArray importLauncherText(const QString& programPath)
{
    // An empty result means refusal, which writeImportLauncher turns into an error.
    if (programPath.contains(u'\n') || programPath.contains(u'\r') || programPath.contains(QChar(u'\0')))
        return {};
    // One single-quoted word, as every launcher writes its arguments: nothing in it is expanded.
    const QString text = QStringLiteral("#!/bin/sh\n"
                                        "cd -- \"$(dirname -- \"$0\")\" || exit 1\n"
                                        "# Made new (noclobber): whatever is at the name is never written through.\n"
                                        "rm -f import-results.log || exit 1\n"
                                        "(set -C; exec %1 --import-run \"$PWD\" >import-results.log 2>&1)\n"
                                        "rc=$?\n"
                                        "cat import-results.log\n"
                                        "exit $rc\n")
                             .arg(qirdata::shellQuote(programPath));
    return text.toUtf8();
}

bool writeFileWithPermissions(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions,
                              QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(error, QStringLiteral("Cannot create parent directory for %1").arg(path));
    // Set on the temporary file, so the file has its mode from the moment it appears.
    platform::SafeFile file(path);
    // The steps stop at the first failure, so commit is reached only after every byte is written
    // and the mode is set.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.setPermissions(permissions) ||
        !file.commit())
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

bool writeImportLauncher(const QString& runFolder, QJsonObject& runRecord, const QJsonObject& recipe, QString* error)
{
    QJsonObject job = runRecord.value(QStringLiteral("job")).toObject();
    QJsonObject output = job.value(QStringLiteral("output")).toObject();
    // A Job without output has nothing to import; job.json is then left to the caller.
    if (output.isEmpty())
        return true;
    const QDir folder(runFolder);
    // Named after its content, using the first 16 hexadecimal digits of the hash, so a different
    // recipe gets a different name and does not replace this one.
    const QString recipeName = QStringLiteral("import-recipe-%1.json")
                                   .arg(sha256Hex(QJsonDocument(recipe).toJson(QJsonDocument::Compact)).left(16));
    if (!writeJsonObjectFile(folder.filePath(recipeName), recipe, error))
        return false;
    output.remove(QStringLiteral("import"));
    // A bare file name, meant relative to the run folder that now holds the recipe.
    output.insert(QStringLiteral("importJson"), recipeName);
    // JSON values are copies, so the change has to be put back from the inside out: output into
    // job, then job into the record.
    job.insert(QStringLiteral("output"), output);
    runRecord.insert(QStringLiteral("job"), job);

    const QString launcherPath = folder.filePath(QLatin1String(kImportLauncherFileName));
    const QByteArray launcher = importLauncherText(QDir::toNativeSeparators(mainProgramExecutablePath()));
    if (launcher.isEmpty())
        return fail(error, QStringLiteral("Cannot write %1: %2")
                               .arg(launcherPath, QStringLiteral("the program path holds a line break")));
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeOther;
    if (!writeFileWithPermissions(launcherPath, launcher, executable, error))
        return false;
    return writeJsonObjectFile(folder.filePath(QLatin1String(kJobFileName)), job, error);
}

}  // namespace processing::external
