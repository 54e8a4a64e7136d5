/*
 * Stores auxiliary curve records in the project settings, reads them back with defaults for
 * unusable values, and gathers the auxiliary channel names of the loaded lines. Each record is a
 * group of keys under an id, and one further key lists the ids, so reading starts from that list
 * and writing ends with it. The name cache keeps one entry per line with the revision it was
 * scanned at. Its scan works on its arguments alone, so it runs either on the spot or on a worker.
 * A generation number, raised by each new scan and by a clear, decides whether a worker's result
 * may still replace the stored lines.
 */
#include "mainwindow/AuxiliaryRecords.h"

#include "core/DataModel.h"
#include "core/WorkerHandOver.h"
#include "export/StationSeriesLookups.h"
#include "heatmap/RowBands.h"
#include "settings/SettingsIO.h"

#include <QCollator>
#include <QCoreApplication>
#include <QColor>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace mainwindow {

namespace {

const QString kRecordIdsKey = QStringLiteral("digitising/auxiliaryRecords");

QString recordKey(const QString& id, const char* name)
{
    return QStringLiteral("auxiliary/") + id + QLatin1Char('/') + QLatin1String(name);
}

// Only the y values count. A series without samples, or with NaN or infinity throughout, yields
// false and so names no channel.
bool seriesHasFiniteValue(const core::StationSeries& series)
{
    return std::any_of(series.samples.cbegin(), series.samples.cend(),
                       [](const QPointF& p) { return std::isfinite(p.y()); });
}

}  // namespace

AuxiliaryStyleMode auxiliaryStyleModeFromInt(int value)
{
    // Checked before the cast so that a stray number never becomes an enum value without a name: 3
    // gives ScaleFloat, 7 and -1 give ScaleOffset.
    return value >= 1 && value <= 4 ? AuxiliaryStyleMode(value) : AuxiliaryStyleMode::ScaleOffset;
}

QStringList parseAuxiliaryRecordIds(const QVariant& value)
{
    if (!value.isValid())
        return {};
    QStringList ids;
    // A plain string also converts to a string list, but as a single element, so "aux1\naux2"
    // would become one id. Strings are therefore sent to the branch that splits on line breaks.
    if (value.canConvert<QStringList>() && value.typeId() != QMetaType::QString) {
        ids = value.toStringList();
    } else {
        const QString text = value.toString().trimmed();
        for (const QString& part : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            ids.append(part.trimmed());
    }
    // A line holding only blanks is empty after trimming and is dropped here. Ids that came as a
    // list are not trimmed in this function; the reader does that.
    ids.removeAll(QString());
    return ids;
}

QList<AuxiliaryRecord> readAuxiliaryRecords(const settings::SettingsIO& io)
{
    constexpr auto project = settings::Scope::Project;
    QList<AuxiliaryRecord> records;
    const QStringList ids = parseAuxiliaryRecordIds(io.value(project, kRecordIdsKey));
    for (const QString& rawId : ids) {
        const QString id = rawId.trimmed();
        if (id.isEmpty())
            continue;
        auto read = [&](const char* name) { return io.value(project, recordKey(id, name)); };
        AuxiliaryRecord record;
        // An invalid variant converts to false, so a record with no stored visibility comes back
        // hidden, although a newly built record is visible.
        record.visible = read("visible").toBool();
        const QColor colour = QColor::fromString(read("colour").toString());
        if (colour.isValid())
            record.colour = colour;
        record.field = read("field").toString().trimmed();
        const QVariant scale = read("scale");
        record.scale = scale.isValid() ? scale.toDouble() : 1.0;
        const QVariant offset = read("offset");
        record.offset = offset.isValid() ? offset.toDouble() : 0.0;
        const bool relativeToElevation = read("relativeToElevation").toBool();
        bool modeOk = false;
        // A stored mode of 1 to 4 wins. With 0, a missing or an unreadable mode, the older yes/no
        // key decides between Dem and ScaleOffset. Records written below survive this, because
        // ScaleOffset is stored as 0 together with a false flag.
        const int mode = read("styleMode").toInt(&modeOk);
        if (modeOk && mode >= 1 && mode <= 4)
            record.styleMode = AuxiliaryStyleMode(mode);
        else
            record.styleMode = relativeToElevation ? AuxiliaryStyleMode::Dem : AuxiliaryStyleMode::ScaleOffset;
        const QVariant doi = read("doi");
        // Without a stored flag the channel name decides, whatever its case: "DOI_lower" counts as
        // a depth of investigation. A stored false is respected even for such a name.
        record.doi = doi.isValid() ? doi.toBool() : record.field.contains(QLatin1String("doi"), Qt::CaseInsensitive);
        record.nullEnabled = read("nullEnabled").toBool();
        const QVariant nullValue = read("nullValue");
        record.nullValue = nullValue.isValid() ? nullValue.toDouble() : -99999.0;
        // Text such as "nan" or "inf" converts to a double without error, so the values are tested
        // after conversion and not only for presence.
        if (!std::isfinite(record.scale))
            record.scale = 1.0;
        if (!std::isfinite(record.offset))
            record.offset = 0.0;
        // The null test is switched off along with the replacement. Otherwise samples of -99999
        // would count as null although the project never named that value.
        if (!std::isfinite(record.nullValue)) {
            record.nullEnabled = false;
            record.nullValue = -99999.0;
        }
        records.append(record);
    }
    return records;
}

void writeAuxiliaryRecords(settings::SettingsIO& io, const QList<AuxiliaryRecord>& records)
{
    constexpr auto project = settings::Scope::Project;
    QStringList ids;
    for (int i = 0; i < records.size(); ++i) {
        const AuxiliaryRecord& record = records.at(i);
        // Ids follow the position in the list, not the id a record was read from: the third record
        // is written as "aux3". Reordering the list therefore rewrites the groups.
        const QString id = QStringLiteral("aux%1").arg(i + 1);
        ids.append(id);
        io.setValue(project, recordKey(id, "visible"), record.visible);
        // The ARGB form keeps the opacity, which the default name format drops. An invalid colour
        // has to be caught first, since it would be named as black and read back as a real choice.
        io.setValue(project, recordKey(id, "colour"),
                    record.colour.isValid() ? record.colour.name(QColor::HexArgb) : QString());
        io.setValue(project, recordKey(id, "field"), record.field);
        io.setValue(project, recordKey(id, "doi"), record.doi);
        io.setValue(project, recordKey(id, "scale"), record.scale);
        io.setValue(project, recordKey(id, "offset"), record.offset);
        io.setValue(project, recordKey(id, "nullEnabled"), record.nullEnabled);
        io.setValue(project, recordKey(id, "nullValue"), record.nullValue);
        io.setValue(project, recordKey(id, "styleMode"), int(record.styleMode));
        // Kept in step with the mode for the reader's fallback; it is true for Dem alone.
        io.setValue(project, recordKey(id, "relativeToElevation"), record.styleMode == AuxiliaryStyleMode::Dem);
    }
    // Written for an empty list too, so that removing the last record clears the earlier ids
    // instead of leaving them to be read again.
    io.setValue(project, kRecordIdsKey, ids);
}

bool completeAuxiliaryRecords(QList<AuxiliaryRecord>& records, const QStringList& channelNames)
{
    bool changed = false;
    bool doiSeen = false;
    for (AuxiliaryRecord& record : records) {
        // With no channel names available the field stays empty and nothing is reported, so a
        // later call with names can still fill it.
        if (record.field.isEmpty() && !channelNames.isEmpty()) {
            record.field = channelNames.constFirst();
            changed = true;
        }
        // The flag is tested before it is noted, so the first DOI record keeps its mark: on, off,
        // on becomes on, off, off and reports a change.
        if (record.doi) {
            if (doiSeen) {
                record.doi = false;
                changed = true;
            }
            doiSeen = true;
        }
    }
    return changed;
}

QString auxChannelLabel(const core::StationSeries& series, const QString& prefix, int index)
{
    return exporting::auxChannelDisplayName(series, index, prefix);
}

namespace {

// Lines are told apart by their path, or by position when they have none.
QString lineKey(const core::ProjectDataset& dataset, int i)
{
    // The path list may be shorter than the list of lines, so the index is checked. A line at
    // position 2 without a path gets the key "#2".
    const QString path = i < dataset.linePaths().size() ? dataset.linePaths().at(i) : QString();
    return path.isEmpty() ? QStringLiteral("#%1").arg(i) : path;
}

// Taken from the model on the calling thread, index for index with the dataset's lines. A worker
// then needs only this list and the dataset, not the model.
QList<quint64> lineRevisions(const core::DataModel& model)
{
    QList<quint64> revisions;
    const int lineCount = int(model.dataset().lines.size());
    revisions.reserve(lineCount);
    for (int i = 0; i < lineCount; ++i)
        revisions.append(model.lineRevision(i));
    return revisions;
}

}  // namespace

// The handle holds this object's own address. That is why the cache cannot be copied: a copy would
// share a handle leading to the first object.
AuxChannelNameCache::AuxChannelNameCache() : m_self(std::make_shared<AuxChannelNameCache*>(this)) {}

AuxChannelNameCache::~AuxChannelNameCache() = default;

// Raising the generation makes a running worker's result stale. The background flag stays set
// until that worker reports, so a refresh asked for meanwhile still queues behind it.
void AuxChannelNameCache::clear()
{
    m_lines.clear();
    ++m_generation;
}

// Measures a scan's cost in stations, with the same test scan() uses to keep a line; the two must
// agree. If one of three lines of 40000 stations changed, the result is 40000, below the default
// threshold of 100000. Revision 0 never matches.
qint64 AuxChannelNameCache::rescanStations(const core::ProjectDataset& dataset, const QList<quint64>& revisions,
                                           const Lines& previous)
{
    qint64 work = 0;
    for (int i = 0; i < int(dataset.lines.size()); ++i) {
        const quint64 revision = i < revisions.size() ? revisions.at(i) : 0;
        const auto found = previous.constFind(lineKey(dataset, i));
        if (found == previous.constEnd() || found->revision != revision || revision == 0)
            work += dataset.lines.at(i).stations.size();
    }
    return work;
}

QStringList AuxChannelNameCache::collect(const core::DataModel& model)
{
    // Overtakes a running worker: one started at generation 5 finds 6 on its return and leaves
    // these newer lines alone.
    ++m_generation;
    Scan scanned = scan(model.dataset(), lineRevisions(model), m_lines);
    m_lines = std::move(scanned.lines);
    return scanned.names;
}

void AuxChannelNameCache::refresh(const core::DataModel& model, Done done)
{
    // One request is owed at most, and it replaces the waiting callback as well. The model is kept
    // by address, so it must still exist when the worker reports.
    if (m_background) {
        m_owed = true;
        m_model = &model;
        m_done = std::move(done);
        return;
    }
    const QList<quint64> revisions = lineRevisions(model);
    if (!QCoreApplication::instance()
        || rescanStations(model.dataset(), revisions, m_lines) < m_backgroundThreshold) {
        const QStringList names = collect(model);
        if (done)
            done(names);
        return;
    }
    // The worker scans its own copies; the names in use stay until it arrives.
    m_background = true;
    m_done = std::move(done);
    const quint64 generation = ++m_generation;
    // The worker gets copies of the dataset and the lines and no pointer to the cache, so the
    // cache can change or be destroyed while it runs.
    core::workThenTake(
        m_self, [dataset = model.dataset(), revisions, previous = m_lines] { return scan(dataset, revisions, previous); },
        [generation](AuxChannelNameCache* owner, Scan scanned) { owner->finishBackground(generation, std::move(scanned)); });
}

void AuxChannelNameCache::finishBackground(quint64 generation, Scan scanned)
{
    // Cleared first, because refresh() below would otherwise only queue the owed request again.
    m_background = false;
    const bool current = generation == m_generation;
    if (current)
        m_lines = std::move(scanned.lines);
    // The callback leaves the member before anything is called, since it may itself start a
    // refresh that stores a new one.
    Done done = std::move(m_done);
    m_done = {};
    if (m_owed) {
        // The newest request answers for both, from the lines just scanned.
        m_owed = false;
        const core::DataModel* model = std::exchange(m_model, nullptr);
        if (model) {
            refresh(*model, std::move(done));
            return;
        }
    }
    // A scan overtaken by collect() or clear() ends without calling back, as its names describe
    // earlier data.
    if (current && done)
        done(scanned.names);
}

AuxChannelNameCache::Scan AuxChannelNameCache::scan(const core::ProjectDataset& dataset,
                                                    const QList<quint64>& revisions, const Lines& previous)
{
    const QString prefix = QObject::tr("Aux");
    const int lineCount = int(dataset.lines.size());
    // Sized before the bands start, so each one writes to its own lines' elements without a lock.
    // The hash is filled only after all bands are done.
    std::vector<std::pair<QString, LineNames>> entries(static_cast<std::size_t>(lineCount));
    std::vector<int> rescans;
    qint64 work = 0;
    for (int i = 0; i < lineCount; ++i) {
        auto& [key, entry] = entries[std::size_t(i)];
        key = lineKey(dataset, i);
        const quint64 revision = i < revisions.size() ? revisions.at(i) : 0;
        auto found = previous.constFind(key);
        if (found != previous.constEnd() && found->revision == revision && revision != 0) {
            entry = *found;
            continue;
        }
        entry.revision = revision;
        rescans.push_back(i);
        work += dataset.lines.at(i).stations.size();
    }
    // A change to every line (a calculated field) rescans them all: lines side by side.
    heatmap::forEachRowBand(int(rescans.size()), work, 100000, [&](int begin, int end) {
        for (int r = begin; r < end; ++r) {
            const int i = rescans[std::size_t(r)];
            QSet<QString> lineNames;
            // Per series position, the storage of the own name last found there: stations of a
            // line share their names' storage, so a name already taken is known by its address
            // without hashing it or reading its samples.
            std::vector<std::pair<const QChar*, qsizetype>> taken;
            for (const core::Station& station : dataset.lines.at(i).stations) {
                int position = 0;
                for (const core::StationSeries& series : station.series) {
                    if (series.kind == core::kTemSeriesKind)
                        continue;
                    // The position advances before the checks below, so a series without finite
                    // values still uses up its number and later unnamed series keep theirs from
                    // station to station.
                    const int index = position++;
                    const QString& own = series.name;
                    const std::pair<const QChar*, qsizetype> storage{own.constData(), own.size()};
                    if (std::size_t(index) < taken.size() && taken[std::size_t(index)] == storage)
                        continue;
                    if (!seriesHasFiniteValue(series))
                        continue;
                    // A name without surrounding blanks is its own label: looked up without a
                    // copy, as stations share their names' storage across threads.
                    if (!own.isEmpty() && !own.front().isSpace() && !own.back().isSpace()) {
                        if (!lineNames.contains(own))
                            lineNames.insert(own);
                        if (taken.size() <= std::size_t(index))
                            taken.resize(std::size_t(index) + 1, {nullptr, 0});
                        taken[std::size_t(index)] = storage;
                        continue;
                    }
                    const QString label = auxChannelLabel(series, prefix, index);
                    if (!label.isEmpty())
                        lineNames.insert(label);
                }
            }
            entries[std::size_t(i)].second.names = QStringList(lineNames.cbegin(), lineNames.cend());
        }
    });
    // Hash order is arbitrary, so the merged names are sorted to give the same list on each scan.
    QSet<QString> names;
    Scan scanned;
    scanned.lines.reserve(lineCount);
    for (auto& [key, entry] : entries) {
        for (const QString& name : std::as_const(entry.names))
            names.insert(name);
        scanned.lines.insert(key, std::move(entry));
    }
    scanned.names = QStringList(names.cbegin(), names.cend());
    QCollator collator;
    std::sort(scanned.names.begin(), scanned.names.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return scanned;
}

}  // namespace mainwindow
