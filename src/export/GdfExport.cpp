#include "export/GdfExport.h"

#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "core/SharedValue.h"
#include "core/WorkerThreads.h"
#include "core/archive/ArchiveLock.h"
#include "core/archive/LineSequence.h"
#include "datareaders/Gdf2Writer.h"
#include "grid/PublishStagedOutputs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>

namespace exporting {
namespace {

QString trGdfExport(const char* text)
{
    return QCoreApplication::translate("GdfExport", text);
}

// The selection entries (trimmed, first spelling of each) that named nothing.
QStringList unmatchedSelection(const QStringList& selection, const QSet<QString>& matchedFolded)
{
    QStringList unmatched;
    QSet<QString> seen;
    for (const QString& entry : selection) {
        const QString name = entry.trimmed();
        const QString folded = name.toCaseFolded();
        if (name.isEmpty() || matchedFolded.contains(folded) || seen.contains(folded))
            continue;
        seen.insert(folded);
        unmatched << name;
    }
    return unmatched;
}

// Staging folders of one target that an export killed on its way left behind.
void removeStaleStaging(const QDir& folder, const QString& prefix)
{
    const QStringList names = folder.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!name.startsWith(prefix) || name.size() != prefix.size() + 6)
            continue;
        const QFileInfo info(folder.filePath(name));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
    }
}

// F16.6 writes 3.2e-9 as 0.000000 and needs more than its width from 1e8 on.
bool needsExponent(double value)
{
    if (!std::isfinite(value) || value == 0.0)
        return false;
    const double magnitude = std::fabs(value);
    return magnitude < 0.1 || magnitude >= 1e8;
}

struct TemArray {
    QString component;
    QString name;  // trimmed channel name
    QString baseName;
    std::string fieldName;
    int elements = 0;
    bool exponent = false;
};

struct AuxField {
    std::string fieldName;
    bool exponent = false;
};

gdf2::Field realField(const std::string& name, int width, int decimals, int repeat, const QString& description,
                      const std::string& nullText, bool exponent = false)
{
    gdf2::Field field;
    field.name = name;
    field.type = exponent ? gdf2::FormatType::E : gdf2::FormatType::F;
    field.width = width;
    field.decimals = exponent ? 8 : decimals;
    field.repeat = std::max(repeat, 1);
    field.description = description.toStdString();
    field.nullValue = nullText;
    return field;
}

}  // namespace

GdfNullValue readGdfNullValue(const std::optional<double>& requested)
{
    GdfNullValue null;
    std::optional<double> number = requested;
    if (!number) {
        const QString text = qEnvironmentVariable("TESSARON_GDF2_NULL_VALUE").trimmed();
        bool ok = false;
        const double parsed = text.toDouble(&ok);
        if (!text.isEmpty() && ok)
            number = parsed;
    }
    if (!number || !std::isfinite(*number))
        return null;
    null.real = *number;
    null.text = QString::number(*number, 'g', 15);
    const double rounded = std::round(*number);
    if (rounded >= -2147483648.0 && rounded <= 2147483647.0)
        null.integer = static_cast<int>(rounded);
    return null;
}

QString normalizeGdfToken(const QString& text)
{
    static const QRegularExpression outside(QStringLiteral("[^A-Z0-9]+"));
    QString token = text.trimmed().toUpper();
    token.replace(outside, QStringLiteral("_"));
    while (token.contains(QLatin1String("__")))
        token.replace(QLatin1String("__"), QLatin1String("_"));
    return token;
}

QString sanitizeGdfFieldName(const QString& text)
{
    const QString name = normalizeGdfToken(text);
    return name.isEmpty() ? QStringLiteral("FIELD") : name;
}

QString uniqueGdfFieldName(const QString& text, QSet<QString>& namesInUse)
{
    const QString base = sanitizeGdfFieldName(text);
    QString candidate = base;
    for (int k = 2; namesInUse.contains(candidate); ++k) {
        const QString suffix = QString::number(k);
        candidate = base.left(std::max<qsizetype>(1, base.size() - suffix.size())) + suffix;
    }
    namesInUse.insert(candidate);
    return candidate;
}

QString gdfChannelComponent(const core::StationSeries& channel)
{
    QString component = channel.metadata.value(QStringLiteral("component")).toString().trimmed();
    if (component.isEmpty())
        component = channel.name.trimmed();
    return component.isEmpty() ? QStringLiteral("TEM") : component;
}

QString gdfArrayBaseName(const QString& component, const QString& channelName)
{
    const QString name = normalizeGdfToken(channelName);
    const QString comp = normalizeGdfToken(component);
    if (name == comp || name.startsWith(comp + QLatin1Char('_')))
        return channelName;
    return component + QLatin1Char('_') + channelName;
}

QString gdfLineLabel(const core::Line& line)
{
    QString label = line.name.trimmed();
    if (label.isEmpty())
        label = line.id.trimmed();
    return label.isEmpty() ? QStringLiteral("Line") : label;
}

QString numericLineId(const QString& label)
{
    QString digits;
    for (const QChar c : label) {
        if (c.isDigit() || c == QLatin1Char('.'))
            digits += c;
    }
    return digits.isEmpty() ? label : digits;
}

std::filesystem::path gdfOutputBasePath(const std::filesystem::path& path)
{
    if (path.has_filename() && path.filename().has_extension())
        return path.parent_path() / path.stem();
    return path;
}

QString formatGdfProgress(const QString& label, int ordinal, int lineCount)
{
    return trGdfExport("%1 line %2 of %3").arg(label).arg(ordinal).arg(std::max(lineCount, 1));
}

bool writeGdfExport(const core::ProjectDataset& dataset, const GdfExportRequest& request, GdfExportResult* result,
                    QString* errorMessage, const GdfExportHooks& hooks)
{
    return writeGdfExport(core::archive::DatasetLineSequence(dataset), request, result, errorMessage, hooks);
}

bool writeGdfExport(const core::archive::LineSequence& lines, const GdfExportRequest& request, GdfExportResult* result,
                    QString* errorMessage, const GdfExportHooks& hooks)
{
    const GdfNullValue null = readGdfNullValue(request.nullValue);
    const std::string nullText = null.text.toStdString();
    if (result)
        *result = GdfExportResult{};
    auto fail = [&](const QString& message) {
        if (errorMessage)
            *errorMessage = message;
        return false;
    };
    auto cancelled = [&] {
        if (!hooks.cancelRequested || !hooks.cancelRequested())
            return false;
        if (result)
            result->cancelled = true;
        return true;
    };
    auto progress = [&](const QString& text, int value, int maximum) {
        if (hooks.progress)
            hooks.progress(text, value, maximum);
    };
    const QString cancelText = trGdfExport("GDF export cancelled.");
    if (cancelled())
        return fail(cancelText);

    auto selectionSet = [](const QStringList& names) {
        QSet<QString> set;
        for (const QString& name : names) {
            if (!name.trimmed().isEmpty())
                set.insert(name.trimmed().toCaseFolded());
        }
        return set;
    };
    const QSet<QString> auxSelection = selectionSet(request.selectedAuxFields);
    const QSet<QString> temSelection = selectionSet(request.selectedTemArrays);
    auto selected = [](const QSet<QString>& set, const QString& name) {
        return set.isEmpty() || set.contains(name.toCaseFolded());
    };

    // Reading and preparing, one line at a time: names are given in discovery order; the fixed
    // names are taken from the start.
    const int lineCount = request.selectedLineIndices.isEmpty() ? lines.lineCount()
                                                                : int(request.selectedLineIndices.size());
    const int shownLines = std::max(lineCount, 1);
    std::vector<int> visited;
    for (int i = 0; i < lines.lineCount(); ++i) {
        if (request.selectedLineIndices.isEmpty() || request.selectedLineIndices.contains(i))
            visited.push_back(i);
    }
    qint64 expectedStations = 0;  // for progress only
    for (const int i : visited)
        expectedStations += lines.stationCount(i);
    const bool anyCdi = request.includeCdiConductivity || request.includeCdiDepth;
    QSet<QString> namesInUse{QStringLiteral("LINE"), QStringLiteral("STN"),  QStringLiteral("LINDEX"),
                             QStringLiteral("EAST"), QStringLiteral("NORTH"), QStringLiteral("RL")};
    if (anyCdi) {
        namesInUse.insert(QStringLiteral("CDI_COND"));
        namesInUse.insert(QStringLiteral("CDI_DEPTH"));
    }
    std::map<QString, AuxField> auxFields;  // by trimmed name, exact; QString orders by UTF-16 units
    std::map<std::pair<QString, QString>, TemArray> temArrays;  // by case-folded (component, name)
    QHash<std::pair<QString, QString>, TemArray*> temLookup;     // exact (name, component); null: not selected
    QSet<QString> auxMatched;  // case-folded names of the selection that were found
    QSet<QString> temMatched;
    int maxLayers = 0;
    bool condExponent = false;
    bool depthExponent = false;
    // Labels by line ordinal, of lines with stations; LINE is as wide as the longest so no two
    // lines share a cut label.
    std::vector<std::string> labels;
    int labelWidth = 16;
    qint64 total64 = 0;
    int ordinal = 0;
    bool stopped = false;
    QString readError;
    // The reading steps are shown first, as when the lines were all loaded before preparing.
    for (std::size_t k = 0; k < visited.size(); ++k) {
        if (cancelled())
            return fail(cancelText);
        const int shown = int(k) + 1;
        progress(trGdfExport("Reading line %1 of %2").arg(shown).arg(shownLines), shown, shownLines);
    }
    const bool read = lines.visit(visited, [&](int, std::shared_ptr<const core::Line> linePointer) {
        if (cancelled()) {
            stopped = true;
            return false;
        }
        ++ordinal;
        labels.emplace_back();
        const core::Line& line = *linePointer;
        if (line.stations.isEmpty())
            return true;
        QString label = gdfLineLabel(line);
        if (request.forceNumericLineId)
            label = numericLineId(label);
        labels.back() = label.toStdString();
        labelWidth = std::max(labelWidth, int(labels.back().size()));
        const int shownTotal = int(std::max<qint64>(expectedStations, total64 + line.stations.size()));
        progress(formatGdfProgress(trGdfExport("Preparing"), ordinal, lineCount), int(total64), shownTotal);
        for (const core::Station& station : line.stations) {
            if (cancelled()) {
                stopped = true;
                return false;
            }
            ++total64;
            if (anyCdi) {
                maxLayers = std::max(maxLayers, int(station.layers.size()));
                for (const core::CdiLayer& layer : station.layers) {
                    condExponent = condExponent || needsExponent(layer.value);
                    depthExponent = depthExponent || needsExponent(station.rl - layer.bottom);
                }
            }
            for (const core::StationSeries& channel : station.series) {
                const QString name = channel.name.trimmed();
                if (name.isEmpty())
                    continue;
                if (channel.samples.size() <= 1) {
                    if (!request.includeAuxFields)
                        continue;
                    auto it = auxFields.find(name);
                    if (it == auxFields.end()) {
                        if (!selected(auxSelection, name))
                            continue;
                        it = auxFields.emplace(name, AuxField{uniqueGdfFieldName(name, namesInUse).toStdString()}).first;
                        auxMatched.insert(name.toCaseFolded());
                    }
                    if (channel.samples.size() == 1)
                        it->second.exponent = it->second.exponent || needsExponent(channel.samples.front().y());
                    continue;
                }
                if (!request.includeTemArrays)
                    continue;
                const QString component = gdfChannelComponent(channel);
                // Channels repeat their exact name and component from station to station.
                auto known = temLookup.find(std::make_pair(name, component));
                if (known == temLookup.end()) {
                    const QString baseName = gdfArrayBaseName(component, name);
                    TemArray* found = nullptr;
                    if (selected(temSelection, baseName.trimmed())) {
                        temMatched.insert(baseName.trimmed().toCaseFolded());
                        const auto key = std::make_pair(component.toCaseFolded(), name.toCaseFolded());
                        auto it = temArrays.find(key);
                        if (it == temArrays.end()) {
                            TemArray array{component, name, baseName,
                                           uniqueGdfFieldName(baseName, namesInUse).toStdString(), 0};
                            it = temArrays.emplace(key, std::move(array)).first;
                        }
                        found = &it->second;
                    }
                    known = temLookup.insert(std::make_pair(name, component), found);
                }
                TemArray* array = known.value();
                if (array == nullptr)
                    continue;
                array->elements = std::max(array->elements, int(channel.samples.size()));
                if (!array->exponent) {
                    for (const QPointF& sample : channel.samples) {
                        if (needsExponent(sample.y())) {
                            array->exponent = true;
                            break;
                        }
                    }
                }
            }
            if (total64 % 200 == 0)
                progress(formatGdfProgress(trGdfExport("Preparing"), ordinal, lineCount), int(total64), shownTotal);
        }
        return true;
    }, &readError);
    if (stopped)
        return fail(cancelText);
    if (!read)
        return fail(trGdfExport("Failed to read line: %1").arg(readError));
    if (total64 == 0)
        return fail(trGdfExport("No loaded station data is available for GDF export."));
    if (total64 > std::numeric_limits<int>::max())
        return fail(trGdfExport("Too many stations for one GDF export."));
    const int total = int(total64);
    progress(formatGdfProgress(trGdfExport("Preparing"), ordinal, lineCount), total, total);

    // Named fields that are not there are reported like unknown line ids: some missing is a
    // warning, all missing is a failure.
    QStringList selectionWarnings;
    const struct {
        bool included;
        const QStringList& selection;
        const QSet<QString>& matched;
        const char* none;
        const char* ignored;
    } selections[] = {
        {request.includeAuxFields, request.selectedAuxFields, auxMatched,
         "No matching auxiliary fields found for selectedAuxFields: %1", "Ignored unknown auxiliary fields: %1"},
        {request.includeTemArrays, request.selectedTemArrays, temMatched,
         "No matching TEM arrays found for selectedTemArrays: %1", "Ignored unknown TEM arrays: %1"},
    };
    for (const auto& named : selections) {
        if (!named.included)
            continue;
        const QStringList unmatched = unmatchedSelection(named.selection, named.matched);
        if (unmatched.isEmpty())
            continue;
        const QString list = unmatched.join(QStringLiteral(", "));
        if (named.matched.isEmpty())
            return fail(trGdfExport(named.none).arg(list));
        selectionWarnings << trGdfExport(named.ignored).arg(list);
    }

    gdf2::RecordType type;
    type.name = "DATA";
    type.fields.reserve(6 + 2 + auxFields.size() + temArrays.size());
    {
        gdf2::Field line;
        line.name = "LINE";
        line.type = gdf2::FormatType::A;
        line.width = labelWidth;
        line.description = "Line";
        type.fields.push_back(line);
        type.fields.push_back(realField("STN", 12, 3, 1, QStringLiteral("Station Value"), nullText));
        gdf2::Field index;
        index.name = "LINDEX";
        index.type = gdf2::FormatType::I;
        index.width = 8;
        index.description = "Logical Index";
        index.nullValue = nullText;
        type.fields.push_back(index);
        type.fields.push_back(realField("EAST", 14, 3, 1, QStringLiteral("Easting"), nullText));
        type.fields.push_back(realField("NORTH", 14, 3, 1, QStringLiteral("Northing"), nullText));
        type.fields.push_back(realField("RL", 12, 3, 1, QStringLiteral("RL"), nullText));
    }
    const bool writeCond = request.includeCdiConductivity && maxLayers > 0;
    const bool writeDepth = request.includeCdiDepth && maxLayers > 0;
    if (writeCond)
        type.fields.push_back(realField("CDI_COND", 16, 6, maxLayers, QStringLiteral("CDI Conductivity"), nullText,
                                        condExponent));
    if (writeDepth)
        type.fields.push_back(realField("CDI_DEPTH", 16, 6, maxLayers, QStringLiteral("CDI Bottom RL"), nullText,
                                        depthExponent));
    for (const auto& [name, aux] : auxFields)
        type.fields.push_back(realField(aux.fieldName, 16, 6, 1, name, nullText, aux.exponent));
    std::vector<const TemArray*> arrays;
    arrays.reserve(temArrays.size());
    for (const auto& entry : temArrays)
        arrays.push_back(&entry.second);
    // The map orders by case-folded keys; ties of case twins keep discovery order.
    for (const TemArray* array : arrays)
        type.fields.push_back(realField(array->fieldName, 16, 6, array->elements, array->baseName, nullText,
                                        array->exponent));

    // Both files are staged beside the target and published together.
    const std::filesystem::path base = gdfOutputBasePath(request.outputPath);
    const QString datPath = core::fromFsPath(base) + QStringLiteral(".dat");
    const QString dfnPath = core::fromFsPath(base) + QStringLiteral(".dfn");
    const QFileInfo datInfo(datPath);
    // One export of a target at a time; while it holds the target's lock, staging folders of that
    // target are leftovers of a killed export.
    const QString stagingPrefix = QStringLiteral(".gdf-export-%1-").arg(datInfo.fileName());
    core::archive::ArchiveLock targetLock(
        datInfo.absoluteDir().filePath(QStringLiteral(".%1.gdf-export.lock").arg(datInfo.fileName())));
    std::error_code lockError;
    if (!targetLock.lock(core::archive::ArchiveLock::kDefaultTimeoutMs, lockError))
        return fail(lockError == std::errc::device_or_resource_busy
                        ? trGdfExport("Another GDF export is writing %1.").arg(QDir::toNativeSeparators(datPath))
                        : trGdfExport("Failed to write DFN: %1")
                              .arg(QStringLiteral("Failed to open DFN file for writing: ")
                                   + QDir::toNativeSeparators(dfnPath)));
    removeStaleStaging(datInfo.absoluteDir(), stagingPrefix);
    QTemporaryDir staging(datInfo.absoluteDir().filePath(stagingPrefix + QStringLiteral("XXXXXX")));
    if (!staging.isValid())
        return fail(trGdfExport("Failed to write DFN: %1")
                        .arg(QStringLiteral("Failed to open DFN file for writing: ") + QDir::toNativeSeparators(dfnPath)));
    const QString stagedDfn = QDir(staging.path()).filePath(QFileInfo(dfnPath).fileName());
    const QString stagedDat = QDir(staging.path()).filePath(datInfo.fileName());

    if (cancelled())
        return fail(cancelText);
    progress(trGdfExport("Writing DFN"), 0, 1);
    std::string writerError;
    if (!gdf2::writeDefinitionFile(QFile::encodeName(stagedDfn).toStdString(), type, &writerError))
        return fail(trGdfExport("Failed to write DFN: %1").arg(QString::fromStdString(writerError)));
    progress(trGdfExport("Writing DFN"), 1, 1);
    if (cancelled())
        return fail(cancelText);

    gdf2::DatWriter writer(QFile::encodeName(stagedDat).toStdString(), &type);
    if (!writer.isOpen())
        return fail(trGdfExport("Failed to open DAT: %1").arg(QString::fromStdString(writer.errorText())));

    // Records are made and rendered side by side in runs of at most 200 stations of one line,
    // and written in order; progress, cancelling and warnings follow the runs.
    const std::size_t auxCount = auxFields.size();
    QHash<QString, int> auxIndex;
    for (const auto& [name, aux] : auxFields)
        auxIndex.insert(name, int(auxIndex.size()));
    QHash<const TemArray*, int> temIndex;
    for (std::size_t i = 0; i < arrays.size(); ++i)
        temIndex.insert(arrays[i], int(i));
    const std::size_t condField = 6;
    const std::size_t depthField = condField + (writeCond ? 1 : 0);
    const std::size_t firstAuxField = depthField + (writeDepth ? 1 : 0);
    const std::size_t firstTemField = firstAuxField + auxCount;

    // What one thread needs to make records: its own values, lookups and formatter.
    struct RecordMaker {
        std::vector<std::vector<gdf2::Value>> values;
        std::vector<const std::vector<gdf2::Value>*> byField;
        std::vector<bool> filled;
        // Per channel position: what the channel there resolved to, while the next station's
        // channel there has the same name (and, for arrays, the same metadata).
        struct Resolved {
            QString name;
            QVariantMap metadata;
            int kind = 0;  // 1 a single value, 2 an array; 0 nothing resolved yet
            int target = -1;
        };
        std::vector<Resolved> resolved;
        gdf2::RecordFormatter formatter;
        qint64 nullCollisions = 0;
        explicit RecordMaker(gdf2::RecordFormatter f) : formatter(std::move(f)) {}
    };
    auto makeRecord = [&](RecordMaker& maker, const core::Station& s, const std::string& label, std::string& text) {
        std::vector<std::vector<gdf2::Value>>& values = maker.values;
        auto real = [&](double v) {
            if (!std::isfinite(v))
                return gdf2::Value(null.real);
            if (v == null.real)
                ++maker.nullCollisions;
            return gdf2::Value(v);
        };
        values[0].assign(1, label);
        values[1].assign(1, real(s.station));
        if (std::isfinite(s.fid) && double(std::llround(s.fid)) == null.real)
            ++maker.nullCollisions;
        values[2].assign(1, std::isfinite(s.fid) ? gdf2::Value(std::int64_t(std::llround(s.fid)))
                                                 : gdf2::Value(std::int64_t(null.integer)));
        values[3].assign(1, real(s.easting));
        values[4].assign(1, real(s.northing));
        values[5].assign(1, real(s.rl));
        const std::size_t layers = std::size_t(s.layers.size());
        if (writeCond) {
            std::vector<gdf2::Value>& cond = values[condField];
            cond.assign(std::size_t(maxLayers), null.real);
            for (std::size_t j = 0; j < layers; ++j)
                cond[j] = real(s.layers[qsizetype(j)].value);
        }
        if (writeDepth) {
            std::vector<gdf2::Value>& depth = values[depthField];
            depth.assign(std::size_t(maxLayers), null.real);
            for (std::size_t j = 0; j < layers; ++j)
                depth[j] = real(s.rl - s.layers[qsizetype(j)].bottom);
        }
        for (std::size_t a = 0; a < auxCount; ++a)
            values[firstAuxField + a].assign(1, null.real);
        for (std::size_t a = 0; a < arrays.size(); ++a)
            values[firstTemField + a].assign(std::size_t(std::max(arrays[a]->elements, 1)), null.real);
        // One pass over the channels: the first channel of each field fills it. An auxiliary
        // field takes exactly its own name, so case twins keep their own values.
        maker.filled.assign(auxCount + arrays.size(), false);
        if (maker.resolved.size() < std::size_t(s.series.size()))
            maker.resolved.resize(std::size_t(s.series.size()));
        for (qsizetype c = 0; c < s.series.size(); ++c) {
            const core::StationSeries& channel = s.series[c];
            const qsizetype count = channel.samples.size();
            const int kind = count == 1 && !auxIndex.isEmpty() ? 1 : count >= 2 && !temLookup.isEmpty() ? 2 : 0;
            if (kind == 0)
                continue;
            RecordMaker::Resolved& known = maker.resolved[std::size_t(c)];
            const bool same = known.kind == kind && known.name == channel.name
                              && (kind == 1 || core::equalAdopting(known.metadata, channel.metadata));
            if (!same) {
                known.kind = kind;
                known.name = channel.name;
                known.metadata = channel.metadata;
                known.target = -1;
                if (kind == 1) {
                    const auto it = auxIndex.constFind(channel.name.trimmed());
                    if (it != auxIndex.constEnd())
                        known.target = *it;
                } else if (const TemArray* array =
                               temLookup.value(std::make_pair(channel.name.trimmed(), gdfChannelComponent(channel)))) {
                    known.target = int(auxCount) + temIndex.value(array);
                }
            }
            if (known.target < 0 || maker.filled[std::size_t(known.target)])
                continue;
            maker.filled[std::size_t(known.target)] = true;
            std::vector<gdf2::Value>& out = values[firstAuxField + std::size_t(known.target)];
            if (kind == 1) {
                out[0] = real(channel.samples.front().y());
            } else {
                const std::size_t n = std::min(out.size(), std::size_t(count));
                const core::SampleList& samples = channel.samples;
                for (std::size_t k = 0; k < n; ++k)
                    out[k] = real(samples.valueAt(qsizetype(k)));
            }
        }
        return maker.formatter.append(maker.byField, text);
    };

    const int threads = core::workerThreadsFor(total, 400);
    std::vector<RecordMaker> makers;
    makers.reserve(std::size_t(threads));
    for (int t = 0; t < threads; ++t) {
        RecordMaker& maker = makers.emplace_back(writer.formatter());
        maker.values.resize(type.fields.size());
        for (const auto& v : maker.values)
            maker.byField.push_back(&v);
    }
    // Runs of at most 200 stations of one line, cut at every 200th station of the export; a
    // batch of runs at a time is made on the threads, each taking whole runs, and the texts are
    // written in order. Only the lines of one batch are held.
    struct Run {
        std::shared_ptr<const core::Line> line;
        int lineOrdinal = 0;
        int first = 0;  // station index in the line
        int start = 0;  // entry index in the export
        int end = 0;
    };
    struct RunText {
        std::string text;
        std::vector<gdf2::RecordFormatter::Misfit> misfits;
        bool rendered = true;
    };
    const std::size_t batchRuns = std::size_t(threads) * 4;
    std::vector<Run> batch;
    std::vector<RunText> texts;
    int previousOrdinal = 0;
    QString writeError;
    auto writeBatch = [&]() -> bool {
        const std::size_t count = batch.size();
        if (texts.size() < count)
            texts.resize(count);
        std::atomic<std::size_t> next{0};
        core::runOnWorkerThreads(count > 1 ? threads : 1, [&](int part) {
            RecordMaker& maker = makers[std::size_t(part)];
            for (std::size_t r = next++; r < count; r = next++) {
                RunText& out = texts[r];
                out.text.clear();
                out.rendered = true;
                const Run& run = batch[r];
                const std::string& label = labels[std::size_t(run.lineOrdinal - 1)];
                for (int e = run.start; e < run.end && out.rendered; ++e)
                    out.rendered = makeRecord(maker, run.line->stations[run.first + (e - run.start)], label, out.text);
                out.misfits = maker.formatter.takeMisfits();
            }
        });
        for (std::size_t r = 0; r < count; ++r) {
            const Run& run = batch[r];
            if (r > 0 && cancelled())
                return false;
            if (run.lineOrdinal != previousOrdinal) {
                previousOrdinal = run.lineOrdinal;
                progress(formatGdfProgress(trGdfExport("Writing"), run.lineOrdinal, lineCount), run.start, total);
                if (cancelled())
                    return false;
            }
            if (!texts[r].rendered)
                writer.failRendering();
            if (!writer.writeFormatted(texts[r].text, texts[r].misfits)) {
                writeError = trGdfExport("Failed to write DAT: %1").arg(QString::fromStdString(writer.errorText()));
                return false;
            }
            if (run.end % 200 == 0 || run.end == total)
                progress(formatGdfProgress(trGdfExport("Writing"), run.lineOrdinal, lineCount), run.end, total);
        }
        batch.clear();
        return true;
    };

    bool firstProgress = true;
    int written = 0;  // entries given to runs
    ordinal = 0;
    bool changedUnderfoot = false;
    const bool wrote = lines.visit(visited, [&](int, std::shared_ptr<const core::Line> line) {
        ++ordinal;
        const int stations = int(line->stations.size());
        if (stations == 0)
            return true;
        // Read again for this pass: a line that changed since the first makes the fields wrong.
        if (ordinal > int(labels.size()) || labels[std::size_t(ordinal - 1)].empty() || written + stations > total) {
            changedUnderfoot = true;
            return false;
        }
        if (firstProgress) {
            firstProgress = false;
            progress(formatGdfProgress(trGdfExport("Writing"), ordinal, lineCount), 0, total);
        }
        if (batch.empty() && cancelled())
            return false;
        for (int e = written; e < written + stations;) {
            const int end = std::min(written + stations, (e / 200 + 1) * 200);
            batch.push_back({line, ordinal, e - written, e, end});
            e = end;
        }
        written += stations;
        if (batch.size() >= batchRuns)
            return writeBatch();
        return true;
    }, &readError);
    if (wrote && !batch.empty() && !writeBatch())
        return fail(writeError.isEmpty() ? cancelText : writeError);
    if (!wrote || changedUnderfoot || written != total) {
        if (!writeError.isEmpty())
            return fail(writeError);
        if (!readError.isEmpty())
            return fail(trGdfExport("Failed to read line: %1").arg(readError));
        if (changedUnderfoot || (wrote && written != total))
            return fail(trGdfExport("The project changed while it was exported."));
        return fail(cancelText);
    }
    qint64 nullCollisions = 0;
    for (const RecordMaker& maker : makers)
        nullCollisions += maker.nullCollisions;
    if (!writer.finish())
        return fail(trGdfExport("Failed to finalise DAT: %1").arg(QString::fromStdString(writer.errorText())));

    QString message;
    if (!processing::polygonclip::publishStagedOutputs(QDir(staging.path()), datInfo.absoluteFilePath(), nullptr, &message))
        return fail(trGdfExport("Failed to finalise DAT: %1").arg(message));
    if (result) {
        result->datPath = QDir::toNativeSeparators(datPath);
        result->dfnPath = QDir::toNativeSeparators(dfnPath);
        result->recordsExported = total;
        result->warnings << selectionWarnings;
        if (nullCollisions > 0)
            result->warnings << trGdfExport("%1 exported values equal the null value %2; readers will take them as "
                                            "missing. Choose a null value that the data never takes.")
                                    .arg(nullCollisions)
                                    .arg(null.text);
        for (const std::string& warning : writer.warnings())
            result->warnings << QString::fromStdString(warning);
    }
    return true;
}

}  // namespace exporting
