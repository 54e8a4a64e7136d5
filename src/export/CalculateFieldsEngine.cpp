/*
 * Runs parsed field operations over the stations of a dataset. Field texts become ids through a
 * FieldReferenceMap, and line names become indices through resolveLineIndices. The basic path then
 * computes and writes station by station, while the advanced path gathers the inputs of a whole
 * line, runs one line algorithm and writes the results back. Stations that cannot be read,
 * computed or written are counted in the shared stats and the run goes on. When the target is a
 * coordinate, the line's extent is refreshed after its writes.
 */
#include "export/CalculateFieldsEngine.h"

#include "core/ProjectDataset.h"

#include <algorithm>
#include <cmath>

namespace {

void noteIssue(CalculateFieldsStats& stats, const QString& text)
{
    if (stats.firstIssue.isEmpty())
        stats.firstIssue = text;
}

// A count above one serves failures that hit many stations at once; they share one text.
void skip(CalculateFieldsStats& stats, const QString& text, int count = 1)
{
    stats.skipped += count;
    noteIssue(stats, text);
}

// Targets for which both operation functions call refreshLineExtent after a line's writes, so that
// its stored limits follow the new coordinates.
bool isCoordinateField(const QString& id)
{
    return id == QLatin1String("__east") || id == QLatin1String("__north") || id == QLatin1String("__rl")
           || id == QLatin1String("__station");
}

// New coordinates change the line's extent and spacing; its azimuth and numbering stay as loaded.
void refreshLineExtent(core::Line& line)
{
    // The geometry is worked out on a copy and only the eight limits below are taken back;
    // whatever else updateGeometry sets is dropped with the copy. A further limit would need its
    // own line here.
    core::Line recomputed = line;
    recomputed.updateGeometry();
    line.minEasting = recomputed.minEasting;
    line.maxEasting = recomputed.maxEasting;
    line.minNorthing = recomputed.minNorthing;
    line.maxNorthing = recomputed.maxNorthing;
    line.minRl = recomputed.minRl;
    line.maxRl = recomputed.maxRl;
    line.minStationSpacing = recomputed.minStationSpacing;
    line.maxStationSpacing = recomputed.maxStationSpacing;
}

void writeResult(core::Station& station, const QString& targetId, const QString& targetText,
                 const CalculatedFieldValue& value, CalculateFieldsStats& stats)
{
    QString error;
    // A refused assignment counts as a skip with the reason it gave, so modified covers successful
    // writes only.
    if (assignCalculatedField(station, targetId, targetText, value, &error))
        ++stats.modified;
    else
        skip(stats, error);
}

}  // namespace

FieldReferenceMap buildFieldReferenceMap(const core::ProjectDataset& dataset)
{
    return buildFieldReferenceMap(calculateFieldsInputFields(dataset));
}

FieldReferenceMap buildFieldReferenceMap(const QList<QPair<QString, QString>>& fields)
{
    QList<QPair<QString, QString>> builtins;
    QList<QPair<QString, QString>> channels;
    for (const auto& field : fields)
        (isBuiltinStationField(field.first) ? builtins : channels).append(field);
    std::sort(channels.begin(), channels.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    FieldReferenceMap map;
    // insert replaces an earlier entry with the same key, so the order of the two lists decides
    // who wins. The keys are lower-cased after the sort: of the channels "Mag" and "mag", "mag"
    // sorts last and keeps the key.
    for (const auto* list : {&builtins, &channels}) {
        for (const auto& field : *list) {
            const QString key = field.second.trimmed().toLower();
            if (!key.isEmpty())
                map.insert(key, field.first);
        }
    }
    return map;
}

QString resolveFieldReference(const QString& text, const FieldReferenceMap& map)
{
    // Text that matches no label comes back trimmed and is used as a field id, so ids can be given
    // directly. If the label "mag" maps to "ch1", then " MAG " gives "ch1". Blank text gives an
    // empty id, by which the callers recognise an operand that was not given.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const auto it = map.constFind(trimmed.toLower());
    return it != map.constEnd() ? it.value() : trimmed;
}

QList<int> resolveLineIndices(const core::ProjectDataset& dataset, const QStringList& lineIds, QString* error)
{
    if (dataset.lines.isEmpty()) {
        if (error)
            *error = QStringLiteral("Dataset has no lines.");
        return {};
    }
    QList<int> result;
    const int n = int(dataset.lines.size());
    if (lineIds.isEmpty()) {
        result.reserve(n);
        for (int i = 0; i < n; ++i)
            result.append(i);
        return result;
    }
    // Two maps let an id match beat a name match, whatever the order of the lines. Within each map
    // the first line with a given id or name keeps it, and later duplicates are not reachable by
    // that text.
    QHash<QString, int> byId;
    QHash<QString, int> byName;
    for (int i = 0; i < n; ++i) {
        const QString id = dataset.lines.at(i).id.trimmed().toLower();
        const QString name = dataset.lines.at(i).name.trimmed().toLower();
        if (!id.isEmpty() && !byId.contains(id))
            byId.insert(id, i);
        if (!name.isEmpty() && !byName.contains(name))
            byName.insert(name, i);
    }
    // Marks lines already taken, so a line listed twice, or once by id and once by name, runs
    // once. Without this, adding 5 to a field in place would add 10 on that line.
    QList<bool> selected(n, false);
    for (const QString& entry : lineIds) {
        const QString key = entry.trimmed().toLower();
        if (key.isEmpty())
            continue;
        int index = byId.value(key, -1);
        if (index < 0)
            index = byName.value(key, -1);
        // One unknown entry cancels the whole selection, including the lines already matched, so
        // that no operation runs on part of what was asked for.
        if (index < 0) {
            if (error)
                *error = QStringLiteral("Unknown line id/name: %1").arg(entry);
            return {};
        }
        if (!selected.at(index)) {
            selected[index] = true;
            result.append(index);
        }
    }
    return result;
}

bool applyBasicOperation(core::ProjectDataset& dataset, const CalculateFieldsOperation& operation,
                         const QList<int>& lineIndices, const FieldReferenceMap& map, CalculateFieldsStats& stats)
{
    const QString targetId = resolveFieldReference(operation.targetField, map);
    const QString aId = resolveFieldReference(operation.inputA, map);
    const QString bId = resolveFieldReference(operation.inputB, map);
    if (operation.targetField.trimmed().isEmpty() || aId.isEmpty()) {
        noteIssue(stats, QStringLiteral("Missing target_field or source_a."));
        return false;
    }
    const bool prefer = operation.op == CalculatedFieldOperator::PreferAElseB;
    const bool assign = operation.op == CalculatedFieldOperator::Assign;
    const bool constant = operation.constantMode && !prefer;
    const bool movesStations = isCoordinateField(targetId);
    const int op = int(operation.op);

    CalculatedFieldValue a;
    CalculatedFieldValue b;
    CalculatedFieldValue result;
    std::optional<CalculatedFieldValue> constantRight;
    if (constant) {
        constantRight = CalculatedFieldValue{};
        constantRight->scalar = operation.constant;
    }
    std::optional<CalculatedFieldValue> right;
    QString error;
    for (const int index : lineIndices) {
        // Out-of-range indices and lines without stations are passed over and do not count as
        // skips.
        if (index < 0 || index >= dataset.lines.size())
            continue;
        core::Line& line = dataset.lines[index];
        if (line.stations.isEmpty())
            continue;
        // One detach per line; the loop then writes into the line's own stations.
        core::Station* stations = line.stations.data();
        const qsizetype n = line.stations.size();
        for (qsizetype s = 0; s < n; ++s) {
            core::Station& station = stations[s];
            if (readBasicOperands(station, aId, bId, prefer, assign, constantRight, a, b, right, error)
                != MissingOperand::None) {
                // A skipped station keeps the target value it had before.
                skip(stats, error);
                continue;
            }
            // right is handed over here and must not be read afterwards; readBasicOperands
            // receives it again for the next station.
            if (!evaluateArrayOperation(a, std::move(right), op, &result, &error)) {
                skip(stats, error);
                continue;
            }
            // Both operands were read and the result was computed before this write, so the target
            // may also be an input, as when a field is multiplied in place.
            writeResult(station, targetId, operation.targetField, result, stats);
        }
        // Done once per line after the station loop, because each refresh copies the line and
        // recomputes its geometry.
        if (movesStations)
            refreshLineExtent(line);
    }
    // True means that the operation could run, even if each station was skipped; the stats tell
    // how many were written.
    return true;
}

bool applyAdvancedOperation(core::ProjectDataset& dataset, const CalculateFieldsOperation& operation,
                            const QList<int>& lineIndices, const FieldReferenceMap& map, CalculateFieldsStats& stats)
{
    using Alg = CalculatedFieldAlgorithm;
    const Alg algorithm = operation.algorithm;
    const QString targetId = resolveFieldReference(operation.targetField, map);
    const QString aId = resolveFieldReference(operation.inputA, map);
    const QString bId = resolveFieldReference(operation.inputB, map);
    const QString cId = resolveFieldReference(operation.inputC, map);
    const bool takesB = algorithm == Alg::VectorMagnitude || algorithm == Alg::TotalEnergy || algorithm == Alg::Noise;
    const bool takesC = algorithm == Alg::VectorMagnitude || algorithm == Alg::TotalEnergy;
    // An extra input that the algorithm does not take is ignored even when the operation names
    // one, so it cannot cause skips.
    const bool useB = takesB && !bId.trimmed().isEmpty();
    const bool useC = takesC && !cId.trimmed().isEmpty();
    const bool movesStations = isCoordinateField(targetId);

    // Only the chosen algorithm's parameters are filled in; the others keep the defaults of
    // LineAlgorithmParameters.
    LineAlgorithmParameters parameters;
    if (algorithm == Alg::DeviationSpan) {
        parameters.expectedClearance = operation.parameterA;
        parameters.tolerance = operation.parameterB;
        parameters.spanDistance = operation.parameterC;
    } else if (algorithm == Alg::Noise) {
        parameters.noiseConstant = operation.parameterA;
    }

    LineAlgorithmInput input;
    QList<CalculatedFieldValue> results;
    QString error;
    for (const int index : lineIndices) {
        if (index < 0 || index >= dataset.lines.size())
            continue;
        core::Line& line = dataset.lines[index];
        const int n = int(line.stations.size());
        if (n == 0)
            continue;
        input.stations = &line.stations;
        // Stations start as invalid and are marked valid once all inputs in use were read with
        // matching shapes. Unused b and c stay empty lists, which sumOfSquares takes as "not
        // given".
        input.valid = QList<bool>(n, false);
        input.a = QList<CalculatedFieldValue>(n);
        input.b = useB ? QList<CalculatedFieldValue>(n) : QList<CalculatedFieldValue>();
        input.c = useC ? QList<CalculatedFieldValue>(n) : QList<CalculatedFieldValue>();
        input.isArray = false;
        input.sampleCount = 1;

        if (algorithm != Alg::SampleInterval) {
            bool shapeKnown = false;
            const auto sameShape = [&input](const CalculatedFieldValue& v) {
                return v.isArray == input.isArray && (!v.isArray || v.values.size() == input.sampleCount);
            };
            for (int k = 0; k < n; ++k) {
                const core::Station& station = line.stations.at(k);
                CalculatedFieldValue& a = input.a[k];
                if (!readStationFieldValues(station, aId, &a, &error)) {
                    skip(stats, error);
                    continue;
                }
                // The first station with a readable input A fixes the shape for the line. If it
                // holds 30 samples, a later scalar or an array of 28 samples is skipped.
                if (!shapeKnown) {
                    shapeKnown = true;
                    input.isArray = a.isArray;
                    input.sampleCount = a.isArray ? int(a.values.size()) : 1;
                } else if (!sameShape(a)) {
                    skip(stats, QStringLiteral("Advanced algorithm requires a consistent input shape per line."));
                    continue;
                }
                const auto readExtra = [&](bool used, const QString& id, QList<CalculatedFieldValue>& list) {
                    if (!used)
                        return true;
                    if (!readStationFieldValues(station, id, &list[k], &error)) {
                        skip(stats, error);
                        return false;
                    }
                    if (!sameShape(list.at(k))) {
                        skip(stats, QStringLiteral("Advanced inputs must share the same shape."));
                        return false;
                    }
                    return true;
                };
                // The second read does not run when the first one fails, so a station with two bad
                // extra inputs still counts as one skip.
                if (!readExtra(useB, bId, input.b) || !readExtra(useC, cId, input.c))
                    continue;
                input.valid[k] = true;
            }
            // No station had a readable input A. Each was counted in the loop above, so nothing
            // more is added here.
            if (!shapeKnown)
                continue;
            // Tested here as well as in computeLineAlgorithm to keep the count right: the failure
            // path below adds all n stations, though unreadable ones are already counted. With 5
            // stations, 2 of them unreadable, this adds 3 to the earlier 2.
            if (algorithm == Alg::DeviationSpan && input.isArray) {
                skip(stats, QStringLiteral("Deviation Span currently supports scalar input fields only."),
                     int(std::count(input.valid.cbegin(), input.valid.cend(), true)));
                continue;
            }
        } else {
            // Coordinates are the only input, so no field is read and a station without usable
            // coordinates is left to the algorithm.
            input.valid.fill(true);
        }

        if (!computeLineAlgorithm(algorithm, input, parameters, &results, &error)) {
            skip(stats, error, n);
            continue;
        }
        core::Station* stations = line.stations.data();
        // The algorithm has finished with the stations, so the pointer is dropped before they are
        // modified. All results of the line exist by now, so writing over an input field cannot
        // affect the values of neighbouring stations.
        input.stations = nullptr;
        for (int k = 0; k < n; ++k) {
            // Invalid stations were counted while reading and keep their old target. Valid ones
            // are handed their result even where it is NaN.
            if (input.valid.at(k))
                writeResult(stations[k], targetId, operation.targetField, results.at(k), stats);
        }
        if (movesStations)
            refreshLineExtent(line);
    }
    return true;
}
