/*
 * Builds the output names for clipped grids and runs one operation, a clip or a null-inside, over
 * a list of sources in order. Every output path lies in its source grid's own folder, and the grid
 * work itself goes to clipGridToPolygons or setGridNullInsidePolygons. A source that fails leaves
 * a message and the run goes on, so one result can hold both outputs and failures.
 */
#include "gridrecord/DisplayedGridClip.h"

#include <QDir>
#include <QFileInfo>

namespace grid {

namespace {

// "." and the source's suffix in lower case, or nothing when it has none.
QString clipOutputExtension(const QFileInfo& source)
{
    const QString suffix = source.suffix().trimmed();
    return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix.toLower();
}

// From the folder name's last digit back to the start of its run, and everything after it.
QString clipFolderTail(const QFileInfo& source)
{
    const QString folder = source.absoluteDir().dirName();
    qsizetype last = folder.size() - 1;
    // The scan goes backwards, so the last run of digits wins: "A12B34x" gives "34x", and a folder
    // name without a digit gives nothing.
    while (last >= 0 && !folder.at(last).isDigit())
        --last;
    if (last < 0)
        return QString();
    qsizetype first = last;
    while (first > 0 && folder.at(first - 1).isDigit())
        --first;
    return folder.mid(first);
}

}  // namespace

QString autoClipOutputName(const QString& sourcePath, const QString& suffix)
{
    const QFileInfo info(sourcePath);
    return info.completeBaseName() + clipFolderTail(info) + suffix + clipOutputExtension(info);
}

QString customClipOutputName(const QString& sourcePath, const QString& suffix)
{
    const QFileInfo info(sourcePath);
    return info.completeBaseName() + suffix.trimmed() + clipOutputExtension(info);
}

bool isSafeClipSuffix(const QString& suffix)
{
    // Tested on the trimmed text because customClipOutputName trims too, so what is checked is
    // what enters the name.
    const QString text = suffix.trimmed();
    if (text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    for (const QChar c : text)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

DisplayedGridClipResult clipDisplayedGrids(const DisplayedGridClipRequest& request,
                                           const std::function<bool(int done, int total)>& step)
{
    DisplayedGridClipResult result;
    const QString autoSuffix = request.nullInside ? QStringLiteral("Cin") : QStringLiteral("C");
    const int total = int(request.sources.size());
    for (int i = 0; i < total; ++i) {
        // Three sources give step (0, 3), (1, 3) and (2, 3), with failed grids counted as done.
        // Stopping keeps the outputs and failures gathered so far.
        if (step && !step(i, total))
            break;
        const DisplayedGridSource& source = request.sources[i];
        const QString gridPath = source.gridPath.isEmpty() ? source.recordPath : source.gridPath;
        const QFileInfo info(gridPath);
        // An empty grid path fails even when the record path is a file, so a record with no grid
        // behind it is not clipped itself.
        if (source.gridPath.isEmpty() || !info.isFile()) {
            result.failures << QStringLiteral("%1: Unable to open source grid for clipping.")
                                   .arg(QDir::toNativeSeparators(source.recordPath));
            continue;
        }
        const QString name = request.autoNaming ? autoClipOutputName(gridPath, autoSuffix)
                                                : customClipOutputName(gridPath, request.customSuffix);
        const QString output = info.absoluteDir().filePath(name);
        QString error;
        const bool ok = request.nullInside ? setGridNullInsidePolygons(gridPath, output, request.polygons, &error)
                                           : clipGridToPolygons(gridPath, output, request.polygons, &error);
        if (ok)
            result.outputs << output;
        else
            result.failures << QStringLiteral("%1: %2").arg(
                QDir::toNativeSeparators(gridPath), error.isEmpty() ? QStringLiteral("Failed to clip grid.") : error);
    }
    return result;
}

}  // namespace grid
