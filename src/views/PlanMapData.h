#pragma once

#include "core/Nan.h"
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

// Plan-map samples, the plan map's display settings and the value logic behind the plan map
// window, free of widgets so that builders and commands without a window can use them.
namespace planmap {

using core::kNaN;

// A small name-to-value table. A sample holds one or two names: the first entry lives inside the
// table, so the millions of samples of a survey need no allocation each and a hash per sample
// (about 1.7 KB) is avoided. Names are implicitly shared QStrings. Entries stay in insertion order
// and side by side, so begin() and end() walk them.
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

// One station or digitised node of the plan map.
struct Sample {
    // Provided, so that value-initialisation (emplaceBack, resize) does not zero the whole record
    // before the member initialisers write it again: a survey holds millions of samples.
    Sample() noexcept {}

    QString linePath;
    QString lineKey;
    double station = kNaN;
    double easting = 0.0;
    double northing = 0.0;
    double rl = kNaN;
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
    // The small members together, so that padding does not grow each of millions of samples.
    qint32 autoPickMode = 0;
    bool endPoint = false;
    bool original = true;
    bool autoPickStop = false;
    bool autoPickInterpolate = false;
    bool useDefaultFootprint = true;
    ValueTable coreValues;
    ValueTable auxValues;  // auxiliary channels, or Tau labels to Tau values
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

// A sample's footprint in metres: its own size, or the default one when it takes the default.
inline std::pair<double, double> sampleFootprint(const Sample& sample, double defaultWidth, double defaultHeight)
{
    return {footprintSize(sample.useDefaultFootprint ? defaultWidth : sample.footprintWidth),
            footprintSize(sample.useDefaultFootprint ? defaultHeight : sample.footprintHeight)};
}

// The sample whose (rotated) footprint contains the point with the smallest normalised distance,
// else the sample nearest in metres; -1 without samples. Footprints are the samples' own sizes,
// or with a default size given, that size for the samples that take the default.
int sampleIndexAt(const QList<Sample>& samples, const QPointF& point, double rotationDegrees,
                  std::optional<std::pair<double, double>> defaultFootprint = std::nullopt);

// Path comparison key of a line: the absolute, cleaned path ('/' separators), case as given.
QString lineComparisonPath(const QString& path);
std::optional<QPointF> mapPositionForStation(const QList<Sample>& samples, const QString& linePath,
                                             const QString& lineKey, double station);
// The samples of every other line in their order, then the given ones carrying linePath.
QList<Sample> replacedLineSamples(const QList<Sample>& current, const QString& linePath,
                                  const QList<Sample>& replacement);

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
SampleSummary summariseSamples(const QList<Sample>& samples);

// Core field keys of the samples: trimmed, first spelling of case-insensitive repeats, sorted.
QStringList coreFieldNames(const QList<Sample>& samples);
// Auxiliary channels offered: in Tau mode the Tau labels (given order), else the configured and
// the sampled names without Tau labels, first spelling, sorted.
QStringList auxChannelChoices(const QList<Sample>& samples, const QStringList& configured,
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
