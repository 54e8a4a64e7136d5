#include "processing/TextFileClip.h"
#include "platform/SafeWrite.h"

#include "datareaders/DelimitedText.h"
#include "datareaders/Gdf2Definition.h"
#include "grid/ClipPolygons.h"
#include "grid/GridGdal.h"
#include "grid/PolygonClipPlan.h"
#include "grid/PolygonClipRecords.h"
#include "processing/TextRecordFields.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <exception>
#include <vector>

namespace processing::polygonclip {

namespace {

QString isoMilliseconds(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QJsonValue optionalJson(std::optional<double> value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

bool cancelRequested(const TextClipHooks& hooks)
{
    return hooks.cancelRequested && hooks.cancelRequested();
}

void copySidecar(const TextClipSidecar& sidecar, StagedOutputSet& outputs, const TextClipHooks& hooks,
                 bool* cancelled)
{
    QFile source(sidecar.source);
    ensureDeviceOk(source.open(QIODevice::ReadOnly), &source);
    QIODevice* target = outputs.create(sidecar.output);
    QByteArray block;
    while (!source.atEnd()) {
        if (cancelRequested(hooks)) {
            *cancelled = true;
            return;
        }
        block.resize(65536);
        const qint64 got = source.read(block.data(), block.size());
        ensureDeviceOk(got >= 0, &source);
        writeAllOrThrow(target, block.constData(), got);
    }
}

void checkClipRequest(const TextClipPlan& plan, const TextInputLayout& layout)
{
    QStringList planErrors = plan.errors;
    if (plan.polygons.isEmpty() && planErrors.isEmpty())
        planErrors << QStringLiteral("No polygon files selected.");
    requireOrThrow(planErrors.isEmpty(),
                   QStringLiteral("Invalid clipping plan: %1").arg(planErrors.join(QLatin1Char('\n'))));
    requireOrThrow(layout.xColumn >= 0 && layout.yColumn >= 0, QStringLiteral("X/Y columns are required."));
    if (layout.fixedWidth)
        requireOrThrow(layout.xField.width > 0 && layout.yField.width > 0,
                       QStringLiteral("Invalid fixed-width X/Y fields."));
}

void startRunLog(const TextClipPlan& plan, QFile& log)
{
    requireOrThrow(QDir().mkpath(QFileInfo(plan.logPath).absolutePath()), QStringLiteral("Cannot create output folder."));
    ensureDeviceOk(log.open(QIODevice::WriteOnly | QIODevice::Truncate), &log);
    appendRunLogLine(log, QStringLiteral("clip_begin input=%1").arg(plan.inputPath));
    appendRunLogLine(log, QStringLiteral("CRS: polygon and input coordinates are assumed identical; boundaries included."));
}

std::vector<PolygonSet> loadPolygonSets(const TextClipPlan& plan, const TextClipHooks& hooks, RunResult& result)
{
    std::vector<PolygonSet> sets;
    const RasterRunHooks loadHooks{hooks.cancelRequested, {}, {}};
    for (const TextClipPolygonEntry& entry : plan.polygons) {
        if (cancelRequested(hooks)) {
            result.cancelled = true;
            break;
        }
        sets.push_back(loadClipPolygons(entry.polygonFile, loadHooks));
    }
    requireOrThrow(!result.cancelled, QStringLiteral("Cancelled while loading polygons."));
    return sets;
}

// Reads the input once and writes each data record to the output of every polygon holding its
// point; other records go to every output. Returns the input's size.
qint64 clipRecords(const TextClipPlan& plan, const TextInputLayout& layout, const std::vector<PolygonSet>& sets,
                   const TextClipHooks& hooks, QFile& log, StagedOutputSet& outputs, RunResult& result)
{
    QFile input(plan.inputPath);
    ensureDeviceOk(input.open(QIODevice::ReadOnly), &input);
    const qint64 inputSize = input.size();
    TextRecordReader reader(&input);
    std::vector<QIODevice*> targets;
    for (const TextClipPolygonEntry& entry : plan.polygons) {
        targets.push_back(outputs.create(entry.outputPath));
        writeAllOrThrow(targets.back(), reader.byteOrderMark());
    }
    result.counts = QList<TextClipCounts>(plan.polygons.size());

    RecordClassifier classifier(layout, &reader, true);
    QByteArray raw;
    qsizetype content = 0;
    qint64 n = 0;
    while (reader.readRawRecord(raw, &content)) {
        if (n % 1024 == 0) {
            if (hooks.progress)
                hooks.progress(input.pos(), inputSize);
            if (cancelRequested(hooks)) {
                result.cancelled = true;
                break;
            }
        }
        ++n;
        const RecordClassifier::Kind kind = classifier.classify(raw.constData(), content, n);
        if (kind != RecordClassifier::Kind::Data) {
            for (QIODevice* target : targets)
                writeAllOrThrow(target, raw);
            continue;
        }
        double x = 0.0;
        double y = 0.0;
        if (!classifier.point(&x, &y)) {
            ++result.invalidCoordinates;
            if (result.invalidCoordinates <= 10)
                appendRunLogLine(log, QStringLiteral("invalid_coordinate line=%1").arg(n));
            continue;
        }
        ++result.validPoints;
        for (size_t j = 0; j < sets.size(); ++j) {
            if (sets[j].includesPoint(x, y)) {
                writeAllOrThrow(targets[j], raw);
                ++result.counts[qsizetype(j)].inside;
            } else {
                ++result.counts[qsizetype(j)].outside;
            }
        }
    }
    ensureDeviceOk(input.error() == QFileDevice::NoError, &input);
    return inputSize;
}

void copySidecars(const TextClipPlan& plan, StagedOutputSet& outputs, const TextClipHooks& hooks, RunResult& result)
{
    for (const TextClipPolygonEntry& entry : plan.polygons) {
        for (const TextClipSidecar& sidecar : entry.sidecars) {
            copySidecar(sidecar, outputs, hooks, &result.cancelled);
            requireOrThrow(!result.cancelled, QStringLiteral("Cancelled; staged outputs discarded."));
        }
    }
}

void insertLayoutJson(QJsonObject& json, const TextInputLayout& layout)
{
    json.insert(QStringLiteral("x_column"), layout.xColumn);
    json.insert(QStringLiteral("y_column"), layout.yColumn);
    json.insert(QStringLiteral("x_name"), layout.xName);
    json.insert(QStringLiteral("y_name"), layout.yName);
    json.insert(QStringLiteral("delimiter"), QString(layout.delimiter));
    json.insert(QStringLiteral("whitespace_separated"), layout.whitespaceSeparated);
    json.insert(QStringLiteral("has_header"), layout.hasHeader);
    json.insert(QStringLiteral("header_row"), layout.headerRow);
    json.insert(QStringLiteral("fixed_width"), layout.fixedWidth);
    json.insert(QStringLiteral("definition_file"), layout.definitionFile);
    json.insert(QStringLiteral("x_field"), fixedFieldJson(layout.xField.offset, layout.xField.width));
    json.insert(QStringLiteral("y_field"), fixedFieldJson(layout.yField.offset, layout.yField.width));
    json.insert(QStringLiteral("record_type"), layout.recordType);
    const gdf2::RecordType* data =
        layout.definition ? layout.definition->findRecordType(layout.recordType.toStdString()) : nullptr;
    json.insert(QStringLiteral("record_type_width"), data ? data->keyWidth : 0);
    json.insert(QStringLiteral("no_data"), optionalJson(layout.noData));
    json.insert(QStringLiteral("x_null"), optionalJson(layout.xNull));
    json.insert(QStringLiteral("y_null"), optionalJson(layout.yNull));
}

QJsonArray outputsJson(const TextClipPlan& plan, const RunResult& result)
{
    QJsonArray outputList;
    for (qsizetype j = 0; j < plan.polygons.size(); ++j) {
        const TextClipPolygonEntry& entry = plan.polygons[j];
        QJsonArray sidecars;
        for (const TextClipSidecar& sidecar : entry.sidecars)
            sidecars.append(QJsonObject{{QStringLiteral("source"), sidecar.source},
                                        {QStringLiteral("output"), sidecar.output}});
        outputList.append(QJsonObject{{QStringLiteral("polygon"), entry.polygonFile},
                                      {QStringLiteral("output"), entry.outputPath},
                                      {QStringLiteral("inside"), double(result.counts[j].inside)},
                                      {QStringLiteral("outside"), double(result.counts[j].outside)},
                                      {QStringLiteral("sidecars"), sidecars}});
    }
    return outputList;
}

QJsonObject runJson(const TextClipPlan& plan, const TextInputLayout& layout, const QJsonObject& planJson,
                    const QDateTime& startedAt, const QElapsedTimer& elapsed, qint64 inputSize,
                    const RunResult& result)
{
    QJsonObject json = planJson;
    json.insert(QStringLiteral("schema_version"), 1);
    json.insert(QStringLiteral("started_at"), isoMilliseconds(startedAt));
    json.insert(QStringLiteral("processed_at"), isoMilliseconds(QDateTime::currentDateTime()));
    json.insert(QStringLiteral("processing_duration_ms"), double(elapsed.elapsed()));
    json.insert(QStringLiteral("input_file"), plan.inputPath);
    json.insert(QStringLiteral("input_size_bytes"), double(inputSize));
    json.insert(QStringLiteral("input_modified_at"), isoMilliseconds(QFileInfo(plan.inputPath).lastModified()));
    json.insert(QStringLiteral("coordinate_reference"), QStringLiteral("same_as_polygons_no_reprojection"));
    json.insert(QStringLiteral("boundary_points"), QStringLiteral("included"));
    insertLayoutJson(json, layout);
    json.insert(QStringLiteral("valid_points"), double(result.validPoints));
    json.insert(QStringLiteral("invalid_coordinates"), double(result.invalidCoordinates));
    json.insert(QStringLiteral("outputs"), outputsJson(plan, result));
    json.insert(QStringLiteral("log_file"), plan.logPath);
    return json;
}

void finishRunLog(const TextClipPlan& plan, platform::SafeFile& log, RunResult& result)
{
    if (!log.isOpen())
        return;
    try {
        for (qsizetype j = 0; j < result.counts.size(); ++j)
            appendRunLogLine(log, QStringLiteral("polygon=%1 inside=%2 outside=%3")
                                      .arg(plan.polygons[j].polygonFile)
                                      .arg(result.counts[j].inside)
                                      .arg(result.counts[j].outside));
        const QString status = result.success ? QStringLiteral("success")
                               : result.cancelled ? QStringLiteral("cancelled")
                                                  : QStringLiteral("failed");
        appendRunLogLine(log, QStringLiteral("clip_end status=%1 points=%2 invalid=%3 duration_ms=%4 error=%5")
                                  .arg(status)
                                  .arg(result.validPoints)
                                  .arg(result.invalidCoordinates)
                                  .arg(result.durationMs)
                                  .arg(result.error));
    } catch (const std::exception& failure) {
        result.success = false;
        result.error += QStringLiteral("\nLog write failed: %1").arg(QString::fromUtf8(failure.what()));
    }
    if (!log.commit()) {
        result.success = false;
        result.error += QStringLiteral("\nLog write failed: %1").arg(log.errorString());
        return;
    }
    result.writtenFiles << plan.logPath;
}

}  // namespace

RunResult clipTextFileByPolygons(const TextClipPlan& plan, const TextInputLayout& layout, const QJsonObject& planJson,
                                 const TextClipHooks& hooks)
{
    const QDateTime startedAt = QDateTime::currentDateTime();
    QElapsedTimer elapsed;
    elapsed.start();
    RunResult result;
    platform::SafeFile log(plan.logPath);
    std::unique_ptr<StagedOutputSet> outputs;
    try {
        checkClipRequest(plan, layout);
        startRunLog(plan, log);
        initialiseGridGdal();
        const std::vector<PolygonSet> sets = loadPolygonSets(plan, hooks, result);

        outputs = std::make_unique<StagedOutputSet>();
        const qint64 inputSize = clipRecords(plan, layout, sets, hooks, log, *outputs, result);
        if (cancelRequested(hooks))
            result.cancelled = true;
        requireOrThrow(!result.cancelled, QStringLiteral("Cancelled; staged outputs discarded."));
        requireOrThrow(result.validPoints > 0, QStringLiteral("No valid coordinate records found; outputs not saved."));

        copySidecars(plan, *outputs, hooks, result);
        const QJsonObject json = runJson(plan, layout, planJson, startedAt, elapsed, inputSize, result);
        writeAllOrThrow(outputs->create(plan.jsonPath), QJsonDocument(json).toJson(QJsonDocument::Indented));

        if (cancelRequested(hooks)) {
            result.cancelled = true;
            requireOrThrow(false, QStringLiteral("Cancelled before saving outputs."));
        }
        // Outputs, sidecar copies and JSON replace their targets together, or none does.
        outputs->commit(&result.writtenFiles);
        result.success = true;
    } catch (const std::exception& failure) {
        result.error = QString::fromUtf8(failure.what());
        result.cancelled = result.cancelled || cancelRequested(hooks);
    }
    outputs.reset();  // uncommitted staged files go

    result.durationMs = elapsed.elapsed();
    finishRunLog(plan, log, result);
    return result;
}

}  // namespace processing::polygonclip
