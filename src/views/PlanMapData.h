#pragma once

#include "core/Nan.h"
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// Plan-map samples, the plan map's display settings and the value logic behind the plan map
// window, free of widgets so that builders and commands without a window can use them.
namespace core {
struct StationDefinition;
}

namespace planmap {

using core::kNaN;

// A small name-to-value table, as a full Sample holds its values. A sample holds one or two names:
// the first entry lives inside the table, so a sample needs no allocation for it. Names are
// implicitly shared QStrings. Entries stay in insertion order and side by side, so begin() and
// end() walk them.
class ValueTable {
public:
    using Entry = std::pair<QString, double>;

    ValueTable() noexcept = default;
    ValueTable(const ValueTable& other);
    ValueTable(ValueTable&& other) noexcept;
    ValueTable& operator=(const ValueTable& other);
    ValueTable& operator=(ValueTable&& other) noexcept;
    ~ValueTable();

    // Replaces the value of an equal (exact) key, else appends.
    void insert(const QString& key, double value);
    bool contains(const QString& key) const;
    // NaN when the exact key is missing.
    double value(const QString& key, double fallback = kNaN) const;
    qsizetype size() const;
    bool isEmpty() const { return m_state == kEmpty; }
    QStringList keys() const;
    const Entry* begin() const;
    const Entry* end() const { return begin() + size(); }
    bool operator==(const ValueTable& other) const;

private:
    using Overflow = std::vector<Entry>;
    // kEmpty, kInline (m_first holds the one entry), or the address of an Overflow holding every
    // entry; the tag keeps the table at one entry and a pointer.
    static constexpr quintptr kEmpty = 0;
    static constexpr quintptr kInline = 1;
    Overflow* overflow() const { return m_state > kInline ? reinterpret_cast<Overflow*>(m_state) : nullptr; }

    Entry m_first;
    quintptr m_state = kEmpty;
};

// What digitised nodes and samples with their own footprint carry beyond a station's fields.
struct SampleDetails {
    double customStation = kNaN;
    double depth = kNaN;
    double logResistivity = kNaN;
    double conductance = kNaN;
    double resistivity = kNaN;
    double layer = kNaN;
    double autoPickPrimary = kNaN;
    double autoPickSecondary = kNaN;
    double autoPickTertiary = kNaN;
    double footprintWidth = 30.0;
    double footprintHeight = 30.0;
    // The small members together, so that padding does not grow the record.
    qint32 autoPickMode = 0;
    bool endPoint = false;
    bool original = true;
    bool autoPickStop = false;
    bool autoPickInterpolate = false;
    bool useDefaultFootprint = true;

    // Every field as a default-made record has it, bit for bit (NaN payloads aside).
    bool isPlain() const;
};

// One station or digitised node of the plan map with every field: the form hand-made samples are
// written in and single samples are read back as. Lists keep samples compactly (SampleList).
struct Sample : SampleDetails {
    // Provided, so that value-initialisation (emplaceBack, resize) does not zero the whole record
    // before the member initialisers write it again.
    Sample() noexcept {}

    QString linePath;
    QString lineKey;
    double station = kNaN;
    double easting = 0.0;
    double northing = 0.0;
    double rl = kNaN;
    ValueTable coreValues;
    ValueTable auxValues;  // auxiliary channels, or Tau labels to Tau values
};

// The line samples belong to, held once per line by a list. The station definition gives a
// sample's custom station from its position.
struct SampleLine {
    QString path;
    QString key;
    std::shared_ptr<const core::StationDefinition> stationDefinition;
};

// A value-table entry of a list: the name is an index into the list's names.
struct NamedValue {
    qint32 name = 0;
    double value = kNaN;
};

// A sample's details and value tables, for the few samples that have details or more than one
// value (digitised nodes, hand-made samples, the first core sample).
struct SampleExtra {
    SampleDetails details;
    QList<NamedValue> coreValues;
    QList<NamedValue> auxValues;
};

// One sample as a list keeps it: 48 bytes, trivially copyable, so that a survey's list is
// filled and dropped without per-sample work. `values` is kNone (no value), a core field's name
// (one core value), kAuxName plus a channel's name (one auxiliary value), or at most kFirstExtra
// for the extra kFirstExtra - values that holds the sample's details and tables.
struct SampleRecord {
    static constexpr qint32 kNone = -1;
    static constexpr qint32 kFirstExtra = -2;
    static constexpr qint32 kAuxName = 1 << 30;

    double station;
    double easting;
    double northing;
    double rl;
    double value;  // of the one value
    qint32 line;   // into lines(), or kNone
    qint32 values;

    // A sample with no values and no details.
    static SampleRecord at(double station, double easting, double northing, double rl, qint32 line)
    {
        return {station, easting, northing, rl, kNaN, line, kNone};
    }
    void setCoreValue(qint32 name, double v)
    {
        values = name;
        value = v;
    }
    void setAuxValue(qint32 name, double v)
    {
        values = kAuxName + name;
        value = v;
    }
    bool hasExtra() const { return values <= kFirstExtra; }
    qint32 extra() const { return kFirstExtra - values; }
};
static_assert(std::is_trivially_copyable_v<SampleRecord>);
static_assert(sizeof(SampleRecord) == 48);

// The plan map's samples: compact records with their lines, value names and extras held once in
// side tables. Implicitly shared; reading from several threads is safe. Reading an element builds
// a full Sample; loops over many samples read records.
class SampleList {
public:
    SampleList() = default;
    // Hand-made samples (implicit, as they were lists of samples before); lines are told apart
    // by path and key, names by their text.
    SampleList(const QList<Sample>& samples);
    SampleList(std::initializer_list<Sample> samples) : SampleList(QList<Sample>(samples)) {}
    void swap(SampleList& other) noexcept;

    qsizetype size() const { return m_records.size(); }
    bool isEmpty() const { return m_records.isEmpty(); }
    Sample at(qsizetype i) const;
    Sample operator[](qsizetype i) const { return at(i); }
    Sample first() const { return at(0); }
    Sample last() const { return at(size() - 1); }
    QList<Sample> toList() const;

    const SampleRecord& record(qsizetype i) const { return m_records[i]; }
    const QList<SampleRecord>& records() const { return m_records; }
    const QList<SampleLine>& lines() const { return m_lines; }
    const QStringList& names() const { return m_names; }
    const QList<SampleExtra>& extras() const { return m_extras; }

    // Empty for a sample without a line.
    QString linePath(qsizetype i) const;
    QString lineKey(qsizetype i) const;
    double customStation(qsizetype i) const;
    // Null for a plain station.
    const SampleDetails* detailsOf(const SampleRecord& r) const
    {
        return r.hasExtra() ? &m_extras[r.extra()].details : nullptr;
    }
    // fn(name index, value) for each entry of a record's core or auxiliary table, in order.
    template<typename Fn>
    void forEachEntry(const SampleRecord& r, bool aux, Fn fn) const
    {
        if (r.hasExtra()) {
            const SampleExtra& extra = m_extras[r.extra()];
            for (const NamedValue& e : aux ? extra.auxValues : extra.coreValues)
                fn(e.name, e.value);
        } else if (r.values >= 0 && (r.values >= SampleRecord::kAuxName) == aux) {
            fn(aux ? r.values - SampleRecord::kAuxName : r.values, r.value);
        }
    }
    ValueTable valueTable(const SampleRecord& r, bool aux) const;

    // Building: the parts are indices other parts and records refer to.
    qint32 addLine(SampleLine line);
    qint32 addName(const QString& name);
    // The `values` of a record that refers to it.
    qint32 addExtra(SampleExtra extra);
    void reserve(qsizetype records) { m_records.reserve(records); }
    void appendRecord(const SampleRecord& record) { m_records.append(record); }
    void setRecords(QList<SampleRecord> records) { m_records = std::move(records); }
    // Lines, names and tables are matched to ones the list holds.
    void append(const Sample& sample) { m_records.append(recordOf(sample)); }
    // The record append() would add, with the parts it refers to added to the list.
    SampleRecord recordOf(const Sample& sample);
    // The samples whose line the predicate keeps, with every side table.
    template<typename KeepLine>
    SampleList withLines(KeepLine keep) const
    {
        SampleList out = *this;
        out.m_records.clear();
        out.m_records.reserve(m_records.size());
        std::vector<char> kept(size_t(m_lines.size()));
        for (qsizetype l = 0; l < m_lines.size(); ++l)
            kept[size_t(l)] = keep(m_lines[l]) ? 1 : 0;
        for (const SampleRecord& r : m_records)
            if (r.line < 0 ? keep(SampleLine{}) : kept[size_t(r.line)] != 0)
                out.m_records.append(r);
        return out;
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Sample;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = Sample;
        const_iterator(const SampleList* list, qsizetype i) : m_list(list), m_i(i) {}
        Sample operator*() const { return m_list->at(m_i); }
        const_iterator& operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return m_i == o.m_i; }
        bool operator!=(const const_iterator& o) const { return m_i != o.m_i; }

    private:
        const SampleList* m_list;
        qsizetype m_i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    qint32 lineFor(const QString& path, const QString& key);

    QList<SampleRecord> m_records;
    QList<SampleLine> m_lines;
    QStringList m_names;
    QList<SampleExtra> m_extras;
    // What append() matches lines and names against.
    QHash<QString, qint32> m_nameIndex;
    QHash<std::pair<QString, QString>, qint32> m_lineIndex;
};

struct FieldColourSettings {
    QString lutPath;  // empty: the application's default palette
    bool invert = false;
    bool histogramEqualized = false;
    double min = kNaN;
    double max = kNaN;
    bool autoRange = true;
    bool histogramFocus = false;
    double focusMin = kNaN;
    double focusMax = kNaN;
};

enum ValueSource : int { CoreSource = 0, AuxSource = 1, DigitisedSource = 2 };
enum ValueField : int { RlField = 0, DepthField = 1, LogResField = 2, ConductanceField = 3, AuxField = 4 };

struct Settings {
    int valueSource = DigitisedSource;
    int valueField = RlField;
    QString coreField;
    QString auxChannel;
    bool tau = false;
    QString tauChannel;
    bool showFlightPath = true;
    bool showGridOverlay = false;
    bool showAnnotations = true;
    bool showAnnotationLabels = false;
    bool showCurrentViewExtent = false;
    bool updateProfileOnHover = false;
    double defaultPointWidth = 30.0;
    double defaultPointHeight = 30.0;
    double footprintRotation = 0.0;
    std::array<FieldColourSettings, 5> fieldColours;  // RL, Depth, LogRes, Conductance, Auxiliary
};

using Range = std::optional<std::pair<double, double>>;

// Rotation in degrees: the remainder of a division by 360 (sign of the angle); non-finite and
// remainders below 1e-9 in magnitude give 0.
double normaliseAngle(double degrees);
// A footprint size: non-finite gives 30, below 1 gives 1.
double footprintSize(double metres);
// Switch "TESSARON_PLANMAP_GPU": "1", "true", "on" or "yes" after trimming and lower-casing.
bool isGpuSwitchOn(const QString& raw);
bool isPlanMapGpuRasterEnabled();

// Lut paths trimmed, ordered min/max, footprint sizes sane, rotation normalised, tau only with
// the auxiliary source.
Settings sanitisedSettings(Settings settings);

// "Rl", "Depth", "LogRes", "Conductance" for 0..3, "Rl" otherwise; and back (trimmed,
// case-sensitive, anything else 0).
QString surfaceFieldKey(int field);
int valueFieldFromKey(const QString& key);
// (key, label) pairs a source offers in the value combo: the four surface fields for the
// digitised source only.
QList<std::pair<QString, QString>> surfaceFieldChoices(int source);

// Trimmed, case-insensitive lookup: the exact key first, then the first key equal after trimming
// and lower-casing.
std::optional<double> findChannelValue(const ValueTable& table, const QString& name);
// The same with the name already trimmed and lower-cased, for loops over many samples.
std::optional<double> findFoldedChannelValue(const ValueTable& table, const QString& foldedName);
// The value a sample shows for a value source and field; foldedKey is the core field or channel,
// trimmed and lower-cased. NaN when it has none.
double sampleValue(const Sample& sample, int source, int field, const QString& foldedKey);

// The value each sample of a list shows for a value source and field, as sampleValue gives it;
// names are matched to the key once per list, not per sample.
class SampleValues {
public:
    SampleValues(const SampleList& samples, int source, int field, const QString& foldedKey);
    double operator()(const SampleRecord& r) const;
    double at(qsizetype i) const { return (*this)(m_samples.record(i)); }

private:
    double tableValue(const SampleRecord& r, bool aux) const;

    const SampleList& m_samples;
    int m_source;
    int m_field;
    // Per name: 2 equal to the key, 1 equal after trimming and ignoring case, 0 neither.
    std::vector<char> m_match;
};

// A sample's footprint in metres: its own size, or the default one when it takes the default.
inline std::pair<double, double> sampleFootprint(const Sample& sample, double defaultWidth, double defaultHeight)
{
    return {footprintSize(sample.useDefaultFootprint ? defaultWidth : sample.footprintWidth),
            footprintSize(sample.useDefaultFootprint ? defaultHeight : sample.footprintHeight)};
}
inline std::pair<double, double> sampleFootprint(const SampleList& samples, const SampleRecord& r, double defaultWidth,
                                                 double defaultHeight)
{
    const SampleDetails* d = samples.detailsOf(r);
    const bool useDefault = !d || d->useDefaultFootprint;
    return {footprintSize(useDefault ? defaultWidth : d->footprintWidth),
            footprintSize(useDefault ? defaultHeight : d->footprintHeight)};
}

// The sample whose (rotated) footprint contains the point with the smallest normalised distance,
// else the sample nearest in metres; -1 without samples. Footprints are the samples' own sizes,
// or with a default size given, that size for the samples that take the default.
int sampleIndexAt(const SampleList& samples, const QPointF& point, double rotationDegrees,
                  std::optional<std::pair<double, double>> defaultFootprint = std::nullopt);

// Path comparison key of a line: the absolute, cleaned path ('/' separators), case as given.
QString lineComparisonPath(const QString& path);
std::optional<QPointF> mapPositionForStation(const SampleList& samples, const QString& linePath,
                                             const QString& lineKey, double station);
// The samples of every other line in their order, then the given ones carrying linePath.
SampleList replacedLineSamples(const SampleList& current, const QString& linePath, const SampleList& replacement);

// What the plan map's controls need of a sample list, found in one walk (a survey's list holds
// hundreds of thousands of samples, so the walk runs where the list is built).
struct SampleSummary {
    QStringList coreFieldNames;  // as coreFieldNames()
    QStringList auxNames;        // trimmed, first spelling of case-insensitive repeats, in the order met
    // RL, depth, log resistivity and conductance; {inf, -inf} when no sample has one.
    std::array<std::pair<double, double>, 4> surfaceRanges;
    // By trimmed lower-case name: the range of the value findFoldedChannelValue gives each sample.
    QHash<QString, std::pair<double, double>> coreRanges;
    QHash<QString, std::pair<double, double>> auxRanges;
};
SampleSummary summariseSamples(const SampleList& samples);

// Core field keys of the samples: trimmed, first spelling of case-insensitive repeats, sorted.
QStringList coreFieldNames(const SampleList& samples);
// Auxiliary channels offered: in Tau mode the Tau labels (given order), else the configured and
// the sampled names without Tau labels, first spelling, sorted.
QStringList auxChannelChoices(const SampleList& samples, const QStringList& configured,
                              const QStringList& tauLabels, bool tauMode);
// The same from the summary's sampled names.
QStringList auxChannelChoices(const SampleSummary& summary, const QStringList& configured,
                              const QStringList& tauLabels, bool tauMode);
// Trimmed, without empty names and case-insensitive repeats, sorted.
QStringList normalisedChannelNames(const QStringList& names);
// Keeps the selection when it is in the list (case-insensitive), else the first name or empty.
QString keptSelection(const QString& selected, const QStringList& names);
bool containsName(const QStringList& names, const QString& name);

// Smallest and largest finite value; only when the smallest is strictly below the largest.
Range finiteRange(const QList<double>& values);
// The values inside a colour record's focus range (both ends included) when it is on and usable.
QList<double> focusedValues(const QList<double>& values, const FieldColourSettings& colours);
Range focusRange(const FieldColourSettings& colours);
// Linear interpolation between order statistics of the sorted values.
double percentile(const QList<double>& sorted, double q);
// The central p percent of the values.
Range percentileClipRange(QList<double> values, double percentage);

// (min, max) of a range input pair: non-finite gives (0, 1), swapped when reversed, equal gives
// max = min + 1.
std::pair<double, double> sanitisedRange(double min, double max);
bool fuzzyEqual(double a, double b);
// The range a field is coloured over: the data's in auto range, else the stored one, with missing
// ends taken from the data (or 0 and min + 1), put in order, and never empty.
std::pair<double, double> effectiveColourRange(const FieldColourSettings& colours, const Range& data);

}  // namespace planmap
