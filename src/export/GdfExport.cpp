#include "export/GdfExport.h"

#include "core/Paths.h"
#include "core/ProjectDataset.h"
#include "core/SharedValue.h"
#include "core/WorkerThreads.h"
#include "core/archive/LineSequence.h"
#include "datareaders/Gdf2Writer.h"
#include "grid/PublishStagedOutputs.h"
#include "platform/FileLock.h"
#include "platform/PublishFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <map>
#include <system_error>

namespace exporting {
namespace {

// One export of a target at a time; a live one is waited for this long.
constexpr int kTargetLockTimeoutMs = 5000;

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
// The target locks that killed exports of other targets left in the folder: one of this user's
// that nobody holds is removed. A live export's lock stays, and so does another account's file.
void removeDeadExportLocks(const QDir& folder, const QString& ownLock)
{
    const QStringList names =
        folder.entryList({QStringLiteral(".*.gdf-export.lock")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        if (path != ownLock)
            platform::FileLock::removeIfFree(path);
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

namespace {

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

// A value as the record takes it: the null value for a missing one; values equal to the null
// value are counted.
struct RealValue {
    double null;
    qint64& collisions;
    gdf2::Value operator()(double v) const
    {
        if (!std::isfinite(v))
            return gdf2::Value(null);
        if (v == null)
            ++collisions;
        return gdf2::Value(v);
    }
};

// Runs of at most 200 stations of one line, cut at every 200th station of the export.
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

// One export, in its steps: the lines surveyed for their fields, the record type, the staged
// definition, the records written, the pair published.
class GdfExportJob {
public:
    GdfExportJob(const core::archive::LineSequence& lines, const GdfExportRequest& request, GdfExportResult* result,
                 QString* errorMessage, const GdfExportHooks& hooks)
        : m_lines(lines), m_request(request), m_result(result), m_errorMessage(errorMessage), m_hooks(hooks),
          m_null(readGdfNullValue(request.nullValue)), m_nullText(m_null.text.toStdString())
    {
    }

    bool run()
    {
        if (m_result)
            *m_result = GdfExportResult{};
        if (cancelled())
            return fail(m_cancelText);
        collectSelections();
        if (!surveyLines() || !checkSelections())
            return false;
        buildRecordType();
        if (!stageDefinition() || !writeRecords())
            return false;
        return publish();
    }

private:
    bool fail(const QString& message) const
    {
        if (m_errorMessage)
            *m_errorMessage = message;
        return false;
    }
    bool cancelled() const
    {
        if (!m_hooks.cancelRequested || !m_hooks.cancelRequested())
            return false;
        if (m_result)
            m_result->cancelled = true;
        return true;
    }
    void progress(const QString& text, int value, int maximum) const
    {
        if (m_hooks.progress)
            m_hooks.progress(text, value, maximum);
    }
    static bool selected(const QSet<QString>& set, const QString& name)
    {
        return set.isEmpty() || set.contains(name.toCaseFolded());
    }

    void collectSelections();
    bool surveyLines();
    bool surveyLine(const core::Line& line);
    struct SurveyedChannel {
        QString name;
        QVariantMap metadata;  // of an array
        int kind = 0;          // 1 at most one sample, 2 more; 0 nothing resolved yet
        AuxField* aux = nullptr;
        TemArray* array = nullptr;
    };
    void surveyChannel(const core::StationSeries& channel, SurveyedChannel& known);
    void resolveChannel(const core::StationSeries& channel, SurveyedChannel& known);
    bool checkSelections();
    void buildRecordType();
    bool stageDefinition();
    void prepareRecordMakers();
    bool makeRecord(RecordMaker& maker, const core::Station& s, const std::string& label, std::string& text) const;
    void fillChannels(RecordMaker& maker, const core::Station& s, const RealValue& real) const;
    bool writeRecords();
    struct Batch;
    void formatBatch(Batch& batch);
    bool writeBatch(Batch& batch);
    bool passBatch();
    bool publish();
    QString namedAsTargets(const std::string& text) const;

    const core::archive::LineSequence& m_lines;
    const GdfExportRequest& m_request;
    GdfExportResult* m_result;
    QString* m_errorMessage;
    const GdfExportHooks& m_hooks;
    const GdfNullValue m_null;
    const std::string m_nullText;
    const QString m_cancelText = trGdfExport("GDF export cancelled.");

    // The selection and the lines visited.
    QSet<QString> m_auxSelection;
    QSet<QString> m_temSelection;
    int m_lineCount = 0;
    std::vector<int> m_visited;
    qint64 m_expectedStations = 0;  // for progress only
    bool m_anyCdi = false;

    // What the survey found: names are given in discovery order; the fixed names are taken from the start.
    QSet<QString> m_namesInUse;
    std::map<QString, AuxField> m_auxFields;  // by trimmed name, exact; QString orders by UTF-16 units
    std::map<std::pair<QString, QString>, TemArray> m_temArrays;  // by case-folded (component, name)
    QHash<std::pair<QString, QString>, TemArray*> m_temLookup;     // exact (name, component); null: not selected
    QSet<QString> m_auxMatched;  // case-folded names of the selection that were found
    QSet<QString> m_temMatched;
    std::vector<SurveyedChannel> m_surveyed;  // by channel place in a station
    int m_maxLayers = 0;
    bool m_condExponent = false;
    bool m_depthExponent = false;
    // Labels by line ordinal, of lines with stations; LINE is as wide as the longest so no two
    // lines share a cut label.
    std::vector<std::string> m_labels;
    int m_labelWidth = 16;
    qint64 m_total64 = 0;
    int m_total = 0;
    int m_ordinal = 0;
    QString m_readError;
    QStringList m_selectionWarnings;

    // The record type and where its fields sit.
    gdf2::RecordType m_type;
    bool m_writeCond = false;
    bool m_writeDepth = false;
    std::vector<const TemArray*> m_arrays;
    QHash<QString, int> m_auxIndex;
    QHash<const TemArray*, int> m_temIndex;
    std::size_t m_condField = 6;
    std::size_t m_depthField = 0;
    std::size_t m_firstAuxField = 0;
    std::size_t m_firstTemField = 0;

    // The staged files; the target's lock is held until the pair is published.
    QString m_datPath;
    QString m_dfnPath;
    std::unique_ptr<platform::FileLock> m_targetLock;
    std::unique_ptr<platform::StagingFolder> m_staging;
    std::unique_ptr<gdf2::DatWriter> m_writer;

    // The writing: one maker a thread, a batch of runs at a time.
    int m_threads = 1;
    std::vector<RecordMaker> m_makers;
    struct Batch {
        std::vector<Run> runs;
        std::vector<RunText> texts;
    };
    Batch m_filling;
    Batch m_made;
    std::future<void> m_making;  // m_made being made; declared after the batches it works on
    int m_previousOrdinal = 0;
    QString m_writeError;
};

void GdfExportJob::collectSelections()
{
    auto selectionSet = [](const QStringList& names) {
        QSet<QString> set;
        for (const QString& name : names) {
            if (!name.trimmed().isEmpty())
                set.insert(name.trimmed().toCaseFolded());
        }
        return set;
    };
    m_auxSelection = selectionSet(m_request.selectedAuxFields);
    m_temSelection = selectionSet(m_request.selectedTemArrays);
    m_lineCount = m_request.selectedLineIndices.isEmpty() ? m_lines.lineCount()
                                                          : int(m_request.selectedLineIndices.size());
    for (int i = 0; i < m_lines.lineCount(); ++i) {
        if (m_request.selectedLineIndices.isEmpty() || m_request.selectedLineIndices.contains(i))
            m_visited.push_back(i);
    }
    for (const int i : m_visited)
        m_expectedStations += m_lines.stationCount(i);
    m_anyCdi = m_request.includeCdiConductivity || m_request.includeCdiDepth;
    m_namesInUse = {QStringLiteral("LINE"), QStringLiteral("STN"),   QStringLiteral("LINDEX"),
                    QStringLiteral("EAST"), QStringLiteral("NORTH"), QStringLiteral("RL")};
    if (m_anyCdi) {
        m_namesInUse.insert(QStringLiteral("CDI_COND"));
        m_namesInUse.insert(QStringLiteral("CDI_DEPTH"));
    }
}

// Reading and preparing, one line at a time.
bool GdfExportJob::surveyLines()
{
    const int shownLines = std::max(m_lineCount, 1);
    // The reading steps are shown first, as when the lines were all loaded before preparing.
    for (std::size_t k = 0; k < m_visited.size(); ++k) {
        if (cancelled())
            return fail(m_cancelText);
        const int shown = int(k) + 1;
        progress(trGdfExport("Reading line %1 of %2").arg(shown).arg(shownLines), shown, shownLines);
    }
    bool stopped = false;
    const bool read = m_lines.visit(m_visited, [&](int, std::shared_ptr<const core::Line> linePointer) {
        if (cancelled() || !surveyLine(*linePointer)) {
            stopped = true;
            return false;
        }
        return true;
    }, &m_readError);
    if (stopped)
        return fail(m_cancelText);
    if (!read)
        return fail(trGdfExport("Failed to read line: %1").arg(m_readError));
    if (m_total64 == 0)
        return fail(trGdfExport("No loaded station data is available for GDF export."));
    if (m_total64 > std::numeric_limits<int>::max())
        return fail(trGdfExport("Too many stations for one GDF export."));
    m_total = int(m_total64);
    progress(formatGdfProgress(trGdfExport("Preparing"), m_ordinal, m_lineCount), m_total, m_total);
    return true;
}

// One line's label, layers and channels; false when the export was cancelled on the way.
bool GdfExportJob::surveyLine(const core::Line& line)
{
    ++m_ordinal;
    m_labels.emplace_back();
    if (line.stations.isEmpty())
        return true;
    QString label = gdfLineLabel(line);
    if (m_request.forceNumericLineId)
        label = numericLineId(label);
    m_labels.back() = label.toStdString();
    m_labelWidth = std::max(m_labelWidth, int(m_labels.back().size()));
    const int shownTotal = int(std::max<qint64>(m_expectedStations, m_total64 + line.stations.size()));
    progress(formatGdfProgress(trGdfExport("Preparing"), m_ordinal, m_lineCount), int(m_total64), shownTotal);
    for (const core::Station& station : line.stations) {
        if (cancelled())
            return false;
        ++m_total64;
        if (m_anyCdi) {
            m_maxLayers = std::max(m_maxLayers, int(station.layers.size()));
            for (const core::CdiLayer& layer : station.layers) {
                m_condExponent = m_condExponent || needsExponent(layer.value);
                m_depthExponent = m_depthExponent || needsExponent(station.rl - layer.bottom);
            }
        }
        if (m_surveyed.size() < std::size_t(station.series.size()))
            m_surveyed.resize(std::size_t(station.series.size()));
        for (qsizetype c = 0; c < station.series.size(); ++c)
            surveyChannel(station.series[c], m_surveyed[std::size_t(c)]);
        if (m_total64 % 200 == 0)
            progress(formatGdfProgress(trGdfExport("Preparing"), m_ordinal, m_lineCount), int(m_total64), shownTotal);
    }
    return true;
}

// A single-sample channel is an auxiliary field, a longer one a TEM array. Neighbouring stations
// carry the same channels in the same places: what a place resolved to holds while the channel
// there keeps its name and, for an array, its metadata.
void GdfExportJob::surveyChannel(const core::StationSeries& channel, SurveyedChannel& known)
{
    const qsizetype count = channel.samples.size();
    const int kind = count <= 1 ? 1 : 2;
    const bool same = known.kind == kind && known.name == channel.name
                      && (kind == 1 || core::equalAdopting(known.metadata, channel.metadata));
    if (!same) {
        known.kind = kind;
        known.name = channel.name;
        known.metadata = kind == 2 ? channel.metadata : QVariantMap();
        known.aux = nullptr;
        known.array = nullptr;
        resolveChannel(channel, known);
    }
    if (known.aux != nullptr) {
        if (count == 1)
            known.aux->exponent = known.aux->exponent || needsExponent(channel.samples.front().y());
        return;
    }
    TemArray* array = known.array;
    if (array == nullptr)
        return;
    array->elements = std::max(array->elements, int(count));
    if (!array->exponent) {
        for (const QPointF& sample : channel.samples) {
            if (needsExponent(sample.y())) {
                array->exponent = true;
                break;
            }
        }
    }
}

// The field a channel goes to, found (or added) by its name and component; none when it is not
// exported.
void GdfExportJob::resolveChannel(const core::StationSeries& channel, SurveyedChannel& known)
{
    const QString name = channel.name.trimmed();
    if (name.isEmpty())
        return;
    if (known.kind == 1) {
        if (!m_request.includeAuxFields)
            return;
        auto it = m_auxFields.find(name);
        if (it == m_auxFields.end()) {
            if (!selected(m_auxSelection, name))
                return;
            it = m_auxFields.emplace(name, AuxField{uniqueGdfFieldName(name, m_namesInUse).toStdString()}).first;
            m_auxMatched.insert(name.toCaseFolded());
        }
        known.aux = &it->second;
        return;
    }
    if (!m_request.includeTemArrays)
        return;
    const QString component = gdfChannelComponent(channel);
    // Channels repeat their exact name and component from station to station.
    auto found = m_temLookup.find(std::make_pair(name, component));
    if (found == m_temLookup.end()) {
        const QString baseName = gdfArrayBaseName(component, name);
        TemArray* array = nullptr;
        if (selected(m_temSelection, baseName.trimmed())) {
            m_temMatched.insert(baseName.trimmed().toCaseFolded());
            const auto key = std::make_pair(component.toCaseFolded(), name.toCaseFolded());
            auto it = m_temArrays.find(key);
            if (it == m_temArrays.end()) {
                TemArray entry{component, name, baseName, uniqueGdfFieldName(baseName, m_namesInUse).toStdString(), 0};
                it = m_temArrays.emplace(key, std::move(entry)).first;
            }
            array = &it->second;
        }
        found = m_temLookup.insert(std::make_pair(name, component), array);
    }
    known.array = found.value();
}

// Named fields that are not there are reported like unknown line ids: some missing is a
// warning, all missing is a failure.
bool GdfExportJob::checkSelections()
{
    const struct {
        bool included;
        const QStringList& selection;
        const QSet<QString>& matched;
        const char* none;
        const char* ignored;
    } selections[] = {
        {m_request.includeAuxFields, m_request.selectedAuxFields, m_auxMatched,
         "No matching auxiliary fields found for selectedAuxFields: %1", "Ignored unknown auxiliary fields: %1"},
        {m_request.includeTemArrays, m_request.selectedTemArrays, m_temMatched,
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
        m_selectionWarnings << trGdfExport(named.ignored).arg(list);
    }
    return true;
}

void GdfExportJob::buildRecordType()
{
    m_type.name = "DATA";
    m_type.fields.reserve(6 + 2 + m_auxFields.size() + m_temArrays.size());
    {
        gdf2::Field line;
        line.name = "LINE";
        line.type = gdf2::FormatType::A;
        line.width = m_labelWidth;
        line.description = "Line";
        m_type.fields.push_back(line);
        m_type.fields.push_back(realField("STN", 12, 3, 1, QStringLiteral("Station Value"), m_nullText));
        gdf2::Field index;
        index.name = "LINDEX";
        index.type = gdf2::FormatType::I;
        index.width = 8;
        index.description = "Logical Index";
        index.nullValue = m_nullText;
        m_type.fields.push_back(index);
        m_type.fields.push_back(realField("EAST", 14, 3, 1, QStringLiteral("Easting"), m_nullText));
        m_type.fields.push_back(realField("NORTH", 14, 3, 1, QStringLiteral("Northing"), m_nullText));
        m_type.fields.push_back(realField("RL", 12, 3, 1, QStringLiteral("RL"), m_nullText));
    }
    // A null is written into these fields like any value: one F16.6 cannot hold (-1e30) makes
    // them exponent fields, else it would be written as asterisks.
    const bool nullNeedsExponent = needsExponent(m_null.real);
    m_writeCond = m_request.includeCdiConductivity && m_maxLayers > 0;
    m_writeDepth = m_request.includeCdiDepth && m_maxLayers > 0;
    if (m_writeCond)
        m_type.fields.push_back(realField("CDI_COND", 16, 6, m_maxLayers, QStringLiteral("CDI Conductivity"), m_nullText,
                                          m_condExponent || nullNeedsExponent));
    if (m_writeDepth)
        m_type.fields.push_back(realField("CDI_DEPTH", 16, 6, m_maxLayers, QStringLiteral("CDI Bottom RL"), m_nullText,
                                          m_depthExponent || nullNeedsExponent));
    for (const auto& [name, aux] : m_auxFields)
        m_type.fields.push_back(realField(aux.fieldName, 16, 6, 1, name, m_nullText, aux.exponent || nullNeedsExponent));
    m_arrays.reserve(m_temArrays.size());
    for (const auto& entry : m_temArrays)
        m_arrays.push_back(&entry.second);
    // The map orders by case-folded keys; ties of case twins keep discovery order.
    for (const TemArray* array : m_arrays)
        m_type.fields.push_back(realField(array->fieldName, 16, 6, array->elements, array->baseName, m_nullText,
                                          array->exponent || nullNeedsExponent));

    for (const auto& [name, aux] : m_auxFields)
        m_auxIndex.insert(name, int(m_auxIndex.size()));
    for (std::size_t i = 0; i < m_arrays.size(); ++i)
        m_temIndex.insert(m_arrays[i], int(i));
    m_depthField = m_condField + (m_writeCond ? 1 : 0);
    m_firstAuxField = m_depthField + (m_writeDepth ? 1 : 0);
    m_firstTemField = m_firstAuxField + m_auxFields.size();
}

// Both files are staged beside the target and published together; the definition is written
// and the data file opened.
bool GdfExportJob::stageDefinition()
{
    const std::filesystem::path base = gdfOutputBasePath(m_request.outputPath);
    m_datPath = core::fromFsPath(base) + QStringLiteral(".dat");
    m_dfnPath = core::fromFsPath(base) + QStringLiteral(".dfn");
    const QFileInfo datInfo(m_datPath);
    // One export of a target at a time.
    const QString stagingPrefix = QStringLiteral(".gdf-export-%1-").arg(datInfo.fileName());
    m_targetLock = std::make_unique<platform::FileLock>(
        datInfo.absoluteDir().filePath(QStringLiteral(".%1.gdf-export.lock").arg(datInfo.fileName())));
    if (!m_targetLock->lock(kTargetLockTimeoutMs)) {
        // Who holds it, or why it cannot be taken (a read-only folder, a FIFO at its name).
        if (m_targetLock->failure() == platform::FileLock::Failure::Busy) {
            const QString holder = m_targetLock->holder();
            return fail(trGdfExport("Another GDF export is writing %1.")
                            .arg(QDir::toNativeSeparators(m_datPath)
                                 + (holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(holder))));
        }
        // A lock refused is no failed write: the refusal says what stands at the name and whose it is.
        return fail(m_targetLock->errorText());
    }
    removeDeadExportLocks(datInfo.absoluteDir(), m_targetLock->path());
    // Killed exports' staging folders go with the publication's leftovers, by their writer's marker.
    m_staging = std::make_unique<platform::StagingFolder>(datInfo.absolutePath(), stagingPrefix);
    if (!m_staging->isValid())
        return fail(trGdfExport("Failed to write DFN: %1").arg(m_staging->errorString()));
    const QString stagedDfn = QDir(m_staging->path()).filePath(QFileInfo(m_dfnPath).fileName());
    const QString stagedDat = QDir(m_staging->path()).filePath(datInfo.fileName());

    if (cancelled())
        return fail(m_cancelText);
    progress(trGdfExport("Writing DFN"), 0, 1);
    std::string writerError;
    if (!gdf2::writeDefinitionFile(QFile::encodeName(stagedDfn).toStdString(), m_type, &writerError))
        return fail(trGdfExport("Failed to write DFN: %1").arg(namedAsTargets(writerError)));
    progress(trGdfExport("Writing DFN"), 1, 1);
    if (cancelled())
        return fail(m_cancelText);

    m_writer = std::make_unique<gdf2::DatWriter>(QFile::encodeName(stagedDat).toStdString(), &m_type);
    if (!m_writer->isOpen())
        return fail(trGdfExport("Failed to open DAT: %1").arg(namedAsTargets(m_writer->errorText())));
    return true;
}

void GdfExportJob::prepareRecordMakers()
{
    m_threads = core::workerThreadsFor(m_total, 400);
    m_makers.reserve(std::size_t(m_threads));
    for (int t = 0; t < m_threads; ++t) {
        RecordMaker& maker = m_makers.emplace_back(m_writer->formatter());
        maker.values.resize(m_type.fields.size());
        for (const auto& v : maker.values)
            maker.byField.push_back(&v);
    }
}

bool GdfExportJob::makeRecord(RecordMaker& maker, const core::Station& s, const std::string& label,
                              std::string& text) const
{
    std::vector<std::vector<gdf2::Value>>& values = maker.values;
    const RealValue real{m_null.real, maker.nullCollisions};
    values[0].assign(1, label);
    values[1].assign(1, real(s.station));
    if (std::isfinite(s.fid) && double(std::llround(s.fid)) == m_null.real)
        ++maker.nullCollisions;
    values[2].assign(1, std::isfinite(s.fid) ? gdf2::Value(std::int64_t(std::llround(s.fid)))
                                             : gdf2::Value(std::int64_t(m_null.integer)));
    values[3].assign(1, real(s.easting));
    values[4].assign(1, real(s.northing));
    values[5].assign(1, real(s.rl));
    const std::size_t layers = std::size_t(s.layers.size());
    if (m_writeCond) {
        std::vector<gdf2::Value>& cond = values[m_condField];
        cond.assign(std::size_t(m_maxLayers), m_null.real);
        for (std::size_t j = 0; j < layers; ++j)
            cond[j] = real(s.layers[qsizetype(j)].value);
    }
    if (m_writeDepth) {
        std::vector<gdf2::Value>& depth = values[m_depthField];
        depth.assign(std::size_t(m_maxLayers), m_null.real);
        for (std::size_t j = 0; j < layers; ++j)
            depth[j] = real(s.rl - s.layers[qsizetype(j)].bottom);
    }
    fillChannels(maker, s, real);
    return maker.formatter.append(maker.byField, text);
}

// One pass over the channels: the first channel of each field fills it. An auxiliary field
// takes exactly its own name, so case twins keep their own values.
void GdfExportJob::fillChannels(RecordMaker& maker, const core::Station& s, const RealValue& real) const
{
    std::vector<std::vector<gdf2::Value>>& values = maker.values;
    const std::size_t auxCount = m_auxFields.size();
    for (std::size_t a = 0; a < auxCount; ++a)
        values[m_firstAuxField + a].assign(1, m_null.real);
    for (std::size_t a = 0; a < m_arrays.size(); ++a)
        values[m_firstTemField + a].assign(std::size_t(std::max(m_arrays[a]->elements, 1)), m_null.real);
    maker.filled.assign(auxCount + m_arrays.size(), false);
    if (maker.resolved.size() < std::size_t(s.series.size()))
        maker.resolved.resize(std::size_t(s.series.size()));
    for (qsizetype c = 0; c < s.series.size(); ++c) {
        const core::StationSeries& channel = s.series[c];
        const qsizetype count = channel.samples.size();
        const int kind = count == 1 && !m_auxIndex.isEmpty() ? 1 : count >= 2 && !m_temLookup.isEmpty() ? 2 : 0;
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
                const auto it = m_auxIndex.constFind(channel.name.trimmed());
                if (it != m_auxIndex.constEnd())
                    known.target = *it;
            } else if (const TemArray* array =
                           m_temLookup.value(std::make_pair(channel.name.trimmed(), gdfChannelComponent(channel)))) {
                known.target = int(auxCount) + m_temIndex.value(array);
            }
        }
        if (known.target < 0 || maker.filled[std::size_t(known.target)])
            continue;
        maker.filled[std::size_t(known.target)] = true;
        std::vector<gdf2::Value>& out = values[m_firstAuxField + std::size_t(known.target)];
        if (kind == 1) {
            out[0] = real(channel.samples.front().y());
        } else {
            const std::size_t n = std::min(out.size(), std::size_t(count));
            const core::SampleList& samples = channel.samples;
            for (std::size_t k = 0; k < n; ++k)
                out[k] = real(samples.valueAt(qsizetype(k)));
        }
    }
}

// A batch's runs are made on the threads, each taking whole runs.
void GdfExportJob::formatBatch(Batch& batch)
{
    const std::size_t count = batch.runs.size();
    if (batch.texts.size() < count)
        batch.texts.resize(count);
    std::atomic<std::size_t> next{0};
    core::runOnWorkerThreads(count > 1 ? m_threads : 1, [&](int part) {
        RecordMaker& maker = m_makers[std::size_t(part)];
        for (std::size_t r = next++; r < count; r = next++) {
            RunText& out = batch.texts[r];
            out.text.clear();
            out.rendered = true;
            const Run& run = batch.runs[r];
            const std::string& label = m_labels[std::size_t(run.lineOrdinal - 1)];
            for (int e = run.start; e < run.end && out.rendered; ++e)
                out.rendered = makeRecord(maker, run.line->stations[run.first + (e - run.start)], label, out.text);
            out.misfits = maker.formatter.takeMisfits();
        }
    });
}

// The texts of a made batch are written in order; progress, cancelling and warnings follow the runs.
bool GdfExportJob::writeBatch(Batch& batch)
{
    for (std::size_t r = 0; r < batch.runs.size(); ++r) {
        const Run& run = batch.runs[r];
        if (r > 0 && cancelled())
            return false;
        if (run.lineOrdinal != m_previousOrdinal) {
            m_previousOrdinal = run.lineOrdinal;
            progress(formatGdfProgress(trGdfExport("Writing"), run.lineOrdinal, m_lineCount), run.start, m_total);
            if (cancelled())
                return false;
        }
        if (!batch.texts[r].rendered)
            m_writer->failRendering();
        if (!m_writer->writeFormatted(batch.texts[r].text, batch.texts[r].misfits)) {
            m_writeError = trGdfExport("Failed to write DAT: %1").arg(namedAsTargets(m_writer->errorText()));
            return false;
        }
        if (run.end % 200 == 0 || run.end == m_total)
            progress(formatGdfProgress(trGdfExport("Writing"), run.lineOrdinal, m_lineCount), run.end, m_total);
    }
    batch.runs.clear();  // its lines go
    return true;
}

// The filled batch is made on the threads while the one made before it is written; the one
// written is filled next.
bool GdfExportJob::passBatch()
{
    if (m_making.valid())
        m_making.get();
    std::swap(m_filling, m_made);
    if (!m_made.runs.empty()) {
        try {
            m_making = std::async(std::launch::async, [this] { formatBatch(m_made); });
        } catch (const std::system_error&) {
            formatBatch(m_made);  // no thread to spare: made here, before the other is written
        }
    }
    return m_filling.runs.empty() || writeBatch(m_filling);
}

// The lines are read again and cut into runs; only the lines of two batches are held.
bool GdfExportJob::writeRecords()
{
    prepareRecordMakers();
    const std::size_t batchRuns = std::size_t(m_threads) * 4;
    bool firstProgress = true;
    int written = 0;  // entries given to runs
    m_ordinal = 0;
    bool changedUnderfoot = false;
    bool wrote = false;
    try {
        wrote = m_lines.visit(m_visited, [&](int, std::shared_ptr<const core::Line> line) {
            ++m_ordinal;
            const int stations = int(line->stations.size());
            if (stations == 0)
                return true;
            // Read again for this pass: a line that changed since the first makes the fields wrong.
            if (m_ordinal > int(m_labels.size()) || m_labels[std::size_t(m_ordinal - 1)].empty()
                || written + stations > m_total) {
                changedUnderfoot = true;
                return false;
            }
            if (firstProgress) {
                firstProgress = false;
                progress(formatGdfProgress(trGdfExport("Writing"), m_ordinal, m_lineCount), 0, m_total);
            }
            if (m_filling.runs.empty() && cancelled())
                return false;
            for (int e = written; e < written + stations;) {
                const int end = std::min(written + stations, (e / 200 + 1) * 200);
                m_filling.runs.push_back({line, m_ordinal, e - written, e, end});
                e = end;
            }
            written += stations;
            if (m_filling.runs.size() >= batchRuns)
                return passBatch();
            return true;
        }, &m_readError);
        // The last batch filled, then the last made.
        if (wrote && !(passBatch() && passBatch()))
            wrote = false;
    } catch (...) {
        if (m_making.valid())
            m_making.wait();
        throw;
    }
    if (m_making.valid())
        m_making.get();
    if (!wrote || changedUnderfoot || written != m_total) {
        if (!m_writeError.isEmpty())
            return fail(m_writeError);
        if (!m_readError.isEmpty())
            return fail(trGdfExport("Failed to read line: %1").arg(m_readError));
        if (changedUnderfoot || (wrote && written != m_total))
            return fail(trGdfExport("The project changed while it was exported."));
        return fail(m_cancelText);
    }
    return true;
}

// A writer's text names the files it writes, staged out of sight: the user is told of the targets.
QString GdfExportJob::namedAsTargets(const std::string& text) const
{
    QString named = QString::fromStdString(text);
    if (!m_staging)
        return named;
    const QDir staged(m_staging->path());
    for (const QString& target : {m_datPath, m_dfnPath})
        named.replace(staged.filePath(QFileInfo(target).fileName()), QDir::toNativeSeparators(target));
    return named;
}

bool GdfExportJob::publish()
{
    qint64 nullCollisions = 0;
    for (const RecordMaker& maker : m_makers)
        nullCollisions += maker.nullCollisions;
    if (!m_writer->finish())
        return fail(trGdfExport("Failed to finalise DAT: %1").arg(namedAsTargets(m_writer->errorText())));

    QString message;
    if (!processing::polygonclip::publishStagedOutputs(QDir(m_staging->path()), QFileInfo(m_datPath).absoluteFilePath(),
                                                       nullptr, &message, processing::polygonclip::OutputSides::None))
        return fail(trGdfExport("Failed to finalise DAT: %1").arg(message));
    if (m_result) {
        m_result->datPath = QDir::toNativeSeparators(m_datPath);
        m_result->dfnPath = QDir::toNativeSeparators(m_dfnPath);
        m_result->recordsExported = m_total;
        m_result->warnings << m_selectionWarnings;
        if (nullCollisions > 0)
            m_result->warnings << trGdfExport("%1 exported values equal the null value %2; readers will take them as "
                                              "missing. Choose a null value that the data never takes.")
                                      .arg(nullCollisions)
                                      .arg(m_null.text);
        for (const std::string& warning : m_writer->warnings())
            m_result->warnings << QString::fromStdString(warning);
    }
    return true;
}

}  // namespace

bool writeGdfExport(const core::archive::LineSequence& lines, const GdfExportRequest& request, GdfExportResult* result,
                    QString* errorMessage, const GdfExportHooks& hooks)
{
    return GdfExportJob(lines, request, result, errorMessage, hooks).run();
}

}  // namespace exporting
