#pragma once

// TEM components of a line: their channel times (kept once per distinct list in the line's
// times table, named by a times key), their JSON metadata, and the assembly of one row's
// components from its sample and time columns.

#include "core/ArchiveRecords.h"
#include "import/ImportMapping.h"
#include "import/ImportRequest.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace qirdata {

using TemTimesTable = std::vector<core::archive::TemTimesEntry>;
using TemTimesIndex = std::unordered_map<std::string, std::size_t>;

// The times key of a component while rows arrive: its trimmed id ("tem_component" when blank),
// or id#2, id#3, ... when the line already holds other times under that key. A new key adds
// its entry to the table. Time lists compare element by element as floats, and NaN matches a
// NaN of the same bits, so rows with the same missing times share one entry.
std::string temTimesKey(TemTimesTable& table, TemTimesIndex& index, const QString& componentId,
                        const QList<float>& times);

// The run's memo of metadata texts: each distinct (id, signal type, units, windows, times)
// is turned into JSON once per run. It also keeps what the components of the last rows had
// in common (texts, ids as UTF-8, times made from the mapping), since consecutive rows of a
// survey repeat them.
class TemMetadataMemo {
public:
    // Number of texts built so far.
    qint64 builtCount() const { return m_built; }
    // Texts kept at most; rows whose times change every station must not hold the whole survey.
    static constexpr qsizetype kCapacity = 8192;

    // The id as UTF-8, and its times key base (trimmed; "tem_component" when blank).
    const std::string& utf8Id(const QString& componentId);
    const std::string& timesKeyBase(const QString& componentId);
    // The mapping's configured times as floats.
    const QList<float>& configuredTimes(const QList<double>& timesMs);
    // The window centres of the mapping, or null when its windows are unusable for `samples`.
    const QList<float>* windowCentres(const core::archive::ColumnMapping& mapping, qsizetype samples);
    // 0, 1, ..., count - 1.
    const QList<float>& indexTimes(qsizetype count);

private:
    friend std::string temComponentMetadata(TemMetadataMemo&, const QString&, const QList<float>&,
                                            const core::archive::ColumnMapping*, bool);
    struct RecentId {
        QString id;
        std::string utf8;
        std::string keyBase;
    };
    struct RecentText {
        QString id;
        QString signal;  // as in the mapping, untrimmed
        QString units;
        QList<double> starts;
        QList<double> ends;
        bool hasMapping = false;
        bool includeTimes = false;
        QList<float> times;  // only when includeTimes
        std::string text;
    };
    struct RecentWindows {
        QList<double> starts;  // held, so an equal data pointer means the same list
        QList<double> ends;
        QList<float> centres;
    };
    static constexpr std::size_t kRecent = 8;
    RecentId& recentId(const QString& componentId);

    QHash<QByteArray, std::string> m_texts;
    QByteArray m_key;  // reused between calls
    qint64 m_built = 0;
    std::array<RecentId, kRecent> m_ids;
    std::array<RecentText, kRecent> m_recentTexts;
    std::array<RecentWindows, kRecent> m_windows;
    std::size_t m_nextId = 0;
    std::size_t m_nextText = 0;
    std::size_t m_nextWindows = 0;
    QList<float> m_indexTimes;
};

// Compact JSON: "component", the window arrays "starts_msec", "ends_msec", "widths_msec" and
// "times_msec" (window centres) when the mapping has window start times, "tem_signal_type",
// "units" and "tem_magnitude_units" when given, and with includeTimes the row's times as
// "times_msec" unless the windows already gave them.
std::string temComponentMetadata(TemMetadataMemo& memo, const QString& componentId, const QList<float>& times,
                                 const core::archive::ColumnMapping* mapping, bool includeTimes);

// The component's own times from its metadata "times_msec"; empty unless that holds exactly one
// finite number per sample.
std::vector<float> temComponentTimes(const core::archive::TemComponentPayload& component);

// Rebuilds the payload's times table from its components (own times, else the old table's
// entry for the times key or the id, else sample indexes) and renames every component's
// times key into the new table. The new table holds only used entries, in order of first use.
void rebuildTemTimesTable(core::archive::LinePayload& payload);

// The TEM columns of one row, collected per component id in the order the ids are first met.
// Its storage is kept between rows.
class TemRowComponents {
public:
    struct Component {
        QString id;
        std::vector<float> samples;
        QList<float> times;
        const core::archive::ColumnMapping* mapping = nullptr;  // of the first sample group
    };

    // Appends a sample group's values; the first group of an id gives the component its mapping.
    void addSamples(const QString& componentId, const QList<float>& values, const core::archive::ColumnMapping* mapping);
    void addTimes(const QString& componentId, const QList<float>& values);
    // The lists those append to, for values read straight into them.
    std::vector<float>& samplesOf(const QString& componentId, const core::archive::ColumnMapping* mapping);
    QList<float>& timesOf(const QString& componentId) { return entry(componentId).times; }
    void clear();
    std::span<const Component> components() const { return {m_components.data(), m_count}; }

private:
    Component& entry(const QString& componentId);
    // Up to this many components an id is looked up by comparing; beyond, through the index.
    static constexpr std::size_t kScanned = 16;

    std::vector<Component> m_components;  // the first m_count are this row's
    std::size_t m_count = 0;
    QHash<QString, std::size_t> m_index;  // filled only past kScanned components
};

struct TemAssembly {
    TemTimesTable& table;
    TemTimesIndex& index;
    TemMetadataMemo& memo;
    bool notOverwriting = false;  // component metadata carries its times
    ImportSummary& summary;       // receives the count warnings (while it holds fewer than 100)
};

// Turns the row's collected components into payload components appended to `out`: times from
// the window start/end pairs, else the configured times when their count fits, else the row's
// time columns, else sample indexes; counts that differ are cut to the shorter with a warning.
// Returns false with the message when a component's window times are unusable; the import
// must then stop.
bool assembleTemComponents(const TemRowComponents& row, int rowNumber, TemAssembly& assembly,
                           std::vector<core::archive::TemComponentPayload>& out, QString* failure);

}  // namespace qirdata
