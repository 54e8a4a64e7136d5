/*
 * Carries out a raster clip plan pair by pair and leaves a log and a JSON report. The paths,
 * polygon sets and hooks go to clipGridByPolygons, whose outcomes gather in one result that feeds
 * both the report and the caller. A failed step throws; runRaster catches the exception and turns
 * it into a message, so the first failure ends the run. The log is finished after the catch, so
 * that it also records failed and cancelled runs.
 */
#include "grid/PolygonClipRun.h"

#include "grid/ClipPolygons.h"
#include "grid/GridGdal.h"
#include "grid/PolygonClipGrid.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/SafeWrite.h"

#include <map>
#include <stdexcept>

namespace processing::polygonclip {

void appendClipLogLine(QFile& log, const QString& message)
{
    // The two-argument form of arg() fills both places in one pass, so a "%1" inside a path or
    // message is left as it is.
    const QByteArray line = QStringLiteral("[%1] %2\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), message)
                                .toUtf8();
    // Flushing each line brings a write error to light at that step rather than at the end of the
    // run.
    if (log.write(line) != line.size() || !log.flush())
        throwMessage(QStringLiteral("Cannot write clipping log: %1").arg(log.errorString()));
}

void writeJsonReport(const QString& path, const QJsonObject& report)
{
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throwMessage(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    const QByteArray text = QJsonDocument(report).toJson(QJsonDocument::Indented);
    if (file.write(text) != text.size())
        throwMessage(QStringLiteral("Writing %1: %2").arg(path, file.errorString()));
    // Callers may count the report as written only after this succeeds; runRaster adds its path to
    // writtenFiles after the return.
    if (!file.commit())
        throwMessage(QStringLiteral("Saving %1: %2").arg(path, file.errorString()));
}

namespace {
QJsonObject outputRecord(const RasterClipOutput& output)
{
    QJsonObject record;
    record.insert(QStringLiteral("input"), output.input);
    record.insert(QStringLiteral("polygon"), output.polygon);
    record.insert(QStringLiteral("output"), output.output);
    record.insert(QStringLiteral("status"), output.status);
    record.insert(QStringLiteral("source_columns"), output.sourceColumns);
    record.insert(QStringLiteral("source_rows"), output.sourceRows);
    record.insert(QStringLiteral("columns"), output.columns);
    record.insert(QStringLiteral("rows"), output.rows);
    record.insert(QStringLiteral("inside_cells"), output.insideCells);
    record.insert(QStringLiteral("outside_cells"), output.outsideCells);
    return record;
}
}  // namespace

RasterRunResult runRaster(const RasterClipPlan& plan, const QJsonObject& reportBase, const RasterRunHooks& hooks)
{
    QElapsedTimer timer;
    timer.start();
    RasterRunResult result;
    // Declared outside the try block, as is the result, so that the closing line can still be
    // written and earlier outputs are kept after an exception.
    platform::SafeFile log;
    try {
        // A plan turned down here fails before the log is opened, so the reason reaches the caller
        // only through result.message.
        if (!plan.errors.isEmpty() || plan.sources.isEmpty())
            throwMessage(QStringLiteral("Invalid raster clipping plan: %1").arg(plan.errors.join(u'\n')));
        // One report and one log serve the whole run: the paths of the first source are used, and
        // those of later sources are not read here.
        const QString reportPath = plan.sources.front().reportPath;
        const QString logPath = plan.sources.front().logPath;
        if (!QDir().mkpath(QFileInfo(logPath).absolutePath()))
            throwMessage(QStringLiteral("Cannot create log folder."));
        log.setFileName(logPath);
        if (!log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throwMessage(QStringLiteral("Cannot open log: %1").arg(log.errorString()));
        appendClipLogLine(log, QStringLiteral("raster_clip_begin"));
        initialiseGridGdal();

        // The total must be known before the first callback, since each stage and progress call
        // passes it on.
        int pairCount = 0;
        for (const RasterClipSource& source : plan.sources)
            pairCount += int(source.pairs.size());
        int pairIndex = 0;
        // Each polygon file is loaded once per run and its set kept to the end: three grids with
        // the same two files make six pairs but two loads. The key is the path text, so two
        // spellings of one path count as two files.
        std::map<QString, PolygonSet> polygonCache;
        for (const RasterClipSource& source : plan.sources) {
            for (const RasterClipPair& pair : source.pairs) {
                throwIfCancelled(hooks);
                appendClipLogLine(log, QStringLiteral("pair_begin input=%1 polygon=%2 output=%3")
                                           .arg(source.inputPath, pair.polygonPath, pair.outputPath));
                auto cached = polygonCache.find(pair.polygonPath);
                if (cached == polygonCache.end()) {
                    if (hooks.stageChanged)
                        hooks.stageChanged(RasterRunStage::LoadingPolygons, pairIndex, pairCount, source.inputPath,
                                           pair.polygonPath);
                    cached = polygonCache.emplace(pair.polygonPath, loadClipPolygons(pair.polygonPath, hooks)).first;
                }
                // The list of written files is passed by address, so entries added here stay in
                // the result even if a later pair throws.
                const RasterClipOutput output = clipGridByPolygons(source, pair, cached->second, hooks, pairIndex,
                                                                   pairCount, &result.writtenFiles);
                appendClipLogLine(log, QStringLiteral("input=%1 polygon=%2 status=%3 source=%4x%5 output=%6x%7 "
                                                      "inside=%8 outside=%9")
                                           .arg(output.input, output.polygon, output.status,
                                                QString::number(output.sourceColumns),
                                                QString::number(output.sourceRows), QString::number(output.columns),
                                                QString::number(output.rows), QString::number(output.insideCells),
                                                QString::number(output.outsideCells)));
                result.outputs.append(output);
                // Raised before the progress call, so the callback gets the number of finished
                // pairs: after the first of four it receives 1, 4 and 0.0.
                ++pairIndex;
                if (hooks.progress)
                    hooks.progress(pairIndex, pairCount, 0.0);
            }
        }
        if (hooks.stageChanged)
            hooks.stageChanged(RasterRunStage::WritingRunMetadata, int(result.outputs.size()), pairCount, QString(),
                               QString());
        // The caller's entries come first; keys inserted below replace entries of the same name in
        // reportBase.
        QJsonObject report = reportBase;
        report.insert(QStringLiteral("schema"), QStringLiteral("tessaron.polygon-raster-clip.v1"));
        report.insert(QStringLiteral("coordinate_reference"), QStringLiteral("same_as_polygons_no_reprojection"));
        report.insert(QStringLiteral("cell_selection"), QStringLiteral("centre_inside_including_boundary"));
        report.insert(QStringLiteral("crop"), QStringLiteral("tight_retained_cell_window_on_source_lattice"));
        report.insert(QStringLiteral("log_file"), logPath);
        QJsonArray outputs;
        for (const RasterClipOutput& output : result.outputs)
            outputs.append(outputRecord(output));
        report.insert(QStringLiteral("outputs"), outputs);
        // The list does not yet hold the report or the log; both are added to it only after they
        // are written.
        report.insert(QStringLiteral("written_raster_files"), QJsonArray::fromStringList(result.writtenFiles));
        report.insert(QStringLiteral("completed_at"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
        report.insert(QStringLiteral("duration_ms"), double(timer.elapsed()));
        // This is the last point at which a cancel request is noticed. Once the report is written
        // the run counts as a success.
        throwIfCancelled(hooks);
        writeJsonReport(reportPath, report);
        result.writtenFiles.append(reportPath);
        result.success = true;
    } catch (const std::exception& failure) {
        result.message = QString::fromUtf8(failure.what());
        // The hook is asked again instead of reading the exception, so any failure counts as
        // cancelled while a cancel request stands.
        result.cancelled = hooks.cancelRequested && hooks.cancelRequested();
    }
    result.durationMs = timer.elapsed();
    if (log.isOpen()) {
        const QString status = result.success ? QStringLiteral("success")
            : result.cancelled                ? QStringLiteral("cancelled")
                                              : QStringLiteral("failed");
        // The closing line can throw as well, and this is outside the first try block, so it needs
        // its own to keep the exception from the caller.
        try {
            appendClipLogLine(log, QStringLiteral("raster_clip_end status=%1 duration_ms=%2 error=%3")
                                       .arg(status, QString::number(result.durationMs), result.message));
        } catch (const std::exception& failure) {
            result.success = false;
            result.message += u'\n' + QString::fromUtf8(failure.what());
        }
        // The log is committed after failures too. If this fails, a run whose outputs and report
        // are already written is still returned as unsuccessful, with the reason added to the
        // message.
        if (log.commit()) {
            result.writtenFiles.append(log.fileName());
        } else {
            result.success = false;
            result.message += QStringLiteral("\nCannot write clipping log: %1").arg(log.errorString());
        }
    }
    return result;
}

}  // namespace processing::polygonclip
