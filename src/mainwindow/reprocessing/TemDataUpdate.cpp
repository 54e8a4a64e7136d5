/*
 * Finds the TEM components of a project and edits sign, signal type or units of whole components,
 * with a way back. The component key joins the parts: collectTemDataRows groups series by it, and
 * the table of changes is looked up with it. Applying and reverting share one walk over a line,
 * editMatchingSeries, so both meet the same series in the same order, which lets the kept metadata
 * maps be handed back by position. TemDataLineEdit adds the revision bookkeeping: each installed
 * line leaves a record for revert, and announce, called afterwards, tells the views once.
 */
#include "mainwindow/reprocessing/TemDataUpdate.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "mainwindow/TemComponents.h"
#include "mainwindow/project/ComponentOrder.h"

#include <algorithm>

namespace mainwindow {

namespace {

constexpr int kListedUpdates = 8;

}  // namespace

QString temDataComponentKey(const core::StationSeries& series)
{
    QString key = series.metadata.value(QStringLiteral("component")).toString().simplified().toLower();
    if (key.isEmpty())
        key = temSeriesComponentLabel(series).simplified().toLower();
    if (key.isEmpty())
        key = QStringLiteral("tem");
    return key;
}

QList<TemDataRow> collectTemDataRows(const core::ProjectDataset& dataset)
{
    QList<TemDataRow> rows;
    // Holds positions, not pointers, because appending a row may move the others in memory.
    QHash<QString, qsizetype> byKey;
    for (int i = 0; i < int(dataset.lines.size()); ++i) {
        QString lineKey;
        for (const core::Station& station : dataset.lines.at(i).stations)
            for (const core::StationSeries& series : station.series) {
                if (!temSeriesTakesPart(series))
                    continue;
                if (lineKey.isEmpty())
                    lineKey = temLineKey(dataset, i);
                const QString key = temDataComponentKey(series);
                auto found = byKey.constFind(key);
                if (found == byKey.constEnd()) {
                    // The row takes its label from the first series with this key; later spellings
                    // do not change it.
                    found = byKey.insert(key, rows.size());
                    rows.append({key, temSeriesComponentLabel(series), {}, 0, 0});
                }
                TemDataRow& row = rows[*found];
                row.lineKeys.insert(lineKey);
                ++row.seriesCount;
                row.sampleCount += series.samples.size();
            }
    }
    // Only key and label are filled in, so the borrowed comparison sees defaults for anything
    // else. Rows that compare equal stay in the order they were found.
    std::stable_sort(rows.begin(), rows.end(), [](const TemDataRow& a, const TemDataRow& b) {
        TemComponentSummary left;
        left.key = a.key;
        left.label = a.label;
        TemComponentSummary right;
        right.key = b.key;
        right.label = b.label;
        return project::componentSummaryLess(left, right);
    });
    return rows;
}

namespace {

// Component keys by the series' shared metadata map and name: the maps are shared between the
// stations of a line, so a line costs a few key computations rather than one per series.
class ComponentKeys {
public:
    // The returned reference is good only until the next call, which may drop or move entries.
    // Sharing is tested by storage, not content: an equal map stored separately only costs another
    // entry.
    const QString& of(const core::StationSeries& series)
    {
        for (const Entry& entry : m_entries)
            if (entry.metadata.isSharedWith(series.metadata) && entry.name == series.name)
                return entry.key;
        if (m_entries.size() >= kEntries)
            m_entries.removeFirst();
        m_entries.append({series.metadata, series.name, temDataComponentKey(series)});
        return m_entries.last().key;
    }

private:
    static constexpr qsizetype kEntries = 16;
    struct Entry {
        // Holding a share of the map keeps its storage alive, so a new map cannot turn up at the
        // same address and be taken for this one.
        QVariantMap metadata;
        QString name;
        QString key;
    };
    QList<Entry> m_entries;
};

// Calls `edit(series, change)` for each series of the line the changes reach, station by
// station, and flips the signs of those asked for station by station, keeping a station's float
// values in one block. A station without such a series is not written to, so it stays shared
// with the installed line.
template <typename Edit>
void editMatchingSeries(core::Line& line, const QHash<QString, TemDataChange>& changes, Edit edit)
{
    ComponentKeys keys;
    QList<core::SampleList*> flip;
    QList<core::SampleList*> keep;
    for (qsizetype s = 0; s < line.stations.size(); ++s) {
        bool wanted = false;
        for (const core::StationSeries& series : std::as_const(line.stations).at(s).series)
            wanted = wanted || (temSeriesTakesPart(series) && changes.contains(keys.of(series)));
        if (!wanted)
            continue;
        flip.clear();
        keep.clear();
        // The non-const index detaches a shared station, so the pointers gathered below lead into
        // this line's own copy. They are good for this station only.
        for (core::StationSeries& series : line.stations[s].series) {
            // The key is looked up before edit runs, since edit may replace the very map it is
            // made from.
            const auto change = temSeriesTakesPart(series) ? changes.constFind(keys.of(series)) : changes.constEnd();
            if (change == changes.constEnd()) {
                keep.append(&series.samples);
                continue;
            }
            edit(series, *change);
            (change->flipSign ? flip : keep).append(&series.samples);
        }
        if (!flip.isEmpty())
            core::SampleList::negateValuesTogether(flip, keep);
    }
}

bool changesMetadata(const TemDataChange& change) { return !change.signalType.isEmpty() || !change.units.isEmpty(); }

// Edits the line; with `before`, the edited series' metadata maps before the edit are kept.
bool editTemDataLine(core::Line& line, const QHash<QString, TemDataChange>& changes, TemDataTally& tally,
                     QList<QVariantMap>* before)
{
    // Series that shared a map before the edit share the edited one too.
    struct Edited {
        QVariantMap from;
        const TemDataChange* change;
        QVariantMap to;
    };
    QList<Edited> edited;
    bool lineUpdated = false;
    editMatchingSeries(line, changes, [&](core::StationSeries& series, const TemDataChange& change) {
        if (change.flipSign)
            tally.flippedSamples += series.samples.size();
        if (changesMetadata(change)) {
            // One map is kept per edited series, even when several share storage, because
            // restoreTemDataLine counts through them one by one.
            if (before)
                before->append(series.metadata);
            // Comparing the address of the change works because the table is not modified during
            // the walk, so each component has one fixed entry.
            auto known = std::find_if(edited.begin(), edited.end(), [&](const Edited& e) {
                return e.change == &change && e.from.isSharedWith(series.metadata);
            });
            if (known == edited.end()) {
                QVariantMap to = series.metadata;
                if (!change.signalType.isEmpty()) {
                    // The "component" text is not among the keys written, so a key made from it is
                    // the same afterwards and a revert can find the series again.
                    to.insert(QStringLiteral("tem_signal_type"), change.signalType);
                    to.insert(QStringLiteral("tem_signal_type_override"), true);
                }
                if (!change.units.isEmpty()) {
                    to.insert(QStringLiteral("units"), change.units);
                    to.insert(QStringLiteral("tem_magnitude_units"), change.units);
                    to.insert(QStringLiteral("tem_units_override"), true);
                }
                // Dropping the oldest entry costs only sharing: a later series with that map gets
                // its own equal copy.
                if (edited.size() >= 16)
                    edited.removeFirst();
                edited.append({series.metadata, &change, std::move(to)});
                known = edited.end() - 1;
            }
            series.metadata = known->to;
            tally.signalSeries += change.signalType.isEmpty() ? 0 : 1;
            tally.unitsSeries += change.units.isEmpty() ? 0 : 1;
        }
        if (change.flipSign || changesMetadata(change)) {
            ++tally.series;
            lineUpdated = true;
        }
    });
    if (lineUpdated)
        ++tally.lines;
    return lineUpdated;
}

// Undoes editTemDataLine: negation is exact, the maps are the ones kept.
void restoreTemDataLine(core::Line& line, const QHash<QString, TemDataChange>& changes,
                        const QList<QVariantMap>& before)
{
    qsizetype next = 0;
    editMatchingSeries(line, changes, [&](core::StationSeries& series, const TemDataChange& change) {
        // Takes a map under the same condition that stored one. If series A is only flipped and B
        // gets new units, the list holds one map and it goes to B; A is restored by the second
        // flip alone.
        if (changesMetadata(change) && next < before.size())
            series.metadata = before.at(next++);
    });
}

}  // namespace

bool applyTemDataToLine(core::ProjectDataset& dataset, int lineIndex, const QHash<QString, TemDataChange>& changes,
                        TemDataTally& tally)
{
    return editTemDataLine(dataset.lines[lineIndex], changes, tally, nullptr);
}

// Members are initialised in declaration order, so m_changes is filled before m_keepMetadata reads
// it; the parameter has been moved from by then. Reordering the declarations would break this.
TemDataLineEdit::TemDataLineEdit(core::DataModel& model, quint64 revision, QHash<QString, TemDataChange> changes)
    : m_model(model), m_revision(revision), m_changes(std::move(changes)),
      m_keepMetadata(std::any_of(m_changes.cbegin(), m_changes.cend(), changesMetadata))
{
}

bool TemDataLineEdit::apply(int lineIndex)
{
    if (m_model.datasetRevision() != m_revision)
        return false;
    // True here means there is no reason to stop, not that something was edited; a line without
    // matching series gives the same answer.
    if (lineIndex < 0 || lineIndex >= m_model.lineCount())
        return true;
    // A copy sharing everything with the installed line; only what the edit writes detaches.
    core::Line line = m_model.dataset().lines.at(lineIndex);
    Installed record;
    record.index = lineIndex;
    if (!editTemDataLine(line, m_changes, m_tally, m_keepMetadata ? &record.metadata : nullptr))
        return true;
    m_model.replaceLineIfRevision(m_revision, lineIndex, std::move(line));
    // Taking over the new revision lets the next apply accept this edit's own install and still
    // refuse after one made by anything else. The line's own revision goes into the record for the
    // check in revert.
    m_revision = m_model.datasetRevision();
    record.lineRevision = m_model.lineRevision(lineIndex);
    m_installed.append(std::move(record));
    m_announce = true;
    return true;
}

void TemDataLineEdit::revert(const std::function<void(int)>& step)
{
    while (!m_installed.isEmpty()) {
        const Installed record = m_installed.takeLast();
        // A line replaced by anything else since is not this edit's to put back.
        if (m_model.lineRevision(record.index) == record.lineRevision) {
            core::Line line = m_model.dataset().lines.at(record.index);
            restoreTemDataLine(line, m_changes, record.metadata);
            m_model.replaceLineIfRevision(m_model.datasetRevision(), record.index, std::move(line));
            m_announce = true;
        }
        m_revision = m_model.datasetRevision();
        // Runs for lines that were left alone as well, so a progress count still reaches the
        // number of recorded installs.
        if (step)
            step(record.index);
    }
}

void TemDataLineEdit::announce()
{
    if (!m_announce)
        return;
    // Cleared before the call, so an announce made from within the notification does nothing.
    m_announce = false;
    m_model.announceDatasetChange();
}

QString temDataUpdateDetails(const QStringList& descriptions)
{
    if (descriptions.size() <= kListedUpdates)
        return descriptions.join(QLatin1Char('\n'));
    // With 11 descriptions eight are listed, then "... and 3 more component updates"; with exactly
    // 8 nothing is added.
    return descriptions.mid(0, kListedUpdates).join(QLatin1Char('\n'))
           + QStringLiteral("\n... and %1 more component updates").arg(descriptions.size() - kListedUpdates);
}

}  // namespace mainwindow
