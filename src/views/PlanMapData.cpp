/*
 * Holds a plan map's samples in compact form and answers questions about them: a channel's value,
 * the sample under a point, a station's position, the names on offer and the colour range to draw
 * with. SampleList packs a Sample into a record that refers by index to shared lists of lines,
 * names and extras; recordOf packs and at unpacks. Channel names match by exact folded spelling
 * first, then without regard to case and outer spaces, and SampleValues and FoldedNames apply that
 * rule per name index to spare string work per sample. An unknown number is NaN.
 */
#include "views/PlanMapData.h"

#include "core/Paths.h"
#include "core/StationDefinition.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <bit>
#include <cmath>

namespace planmap {

// m_state is kEmpty, kInline or the address of a heap vector, so copying the number alone would
// leave two tables owning one vector. A table with an overflow gets its own copy of it.
ValueTable::ValueTable(const ValueTable& other) : m_first(other.m_first), m_state(other.m_state)
{
    if (const Overflow* more = other.overflow())
        m_state = reinterpret_cast<quintptr>(new Overflow(*more));
}

// Leaving the source at kEmpty hands the vector over, so a single destructor deletes it.
ValueTable::ValueTable(ValueTable&& other) noexcept
    : m_first(std::move(other.m_first)), m_state(std::exchange(other.m_state, kEmpty))
{
}

ValueTable& ValueTable::operator=(const ValueTable& other)
{
    if (this != &other) {
        // The copy is made before this table is touched, so a failed allocation leaves it as it
        // was.
        ValueTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ValueTable& ValueTable::operator=(ValueTable&& other) noexcept
{
    if (this != &other) {
        // The old vector must go before m_state is overwritten, since m_state holds its address.
        delete overflow();
        m_first = std::move(other.m_first);
        m_state = std::exchange(other.m_state, kEmpty);
    }
    return *this;
}

ValueTable::~ValueTable() { delete overflow(); }

qsizetype ValueTable::size() const
{
    if (const Overflow* more = overflow())
        return qsizetype(more->size());
    return m_state == kInline ? 1 : 0;
}

// An empty table also returns the address of m_first, so a caller must go by size() before reading
// it.
const ValueTable::Entry* ValueTable::begin() const
{
    if (const Overflow* more = overflow())
        return more->data();
    return &m_first;
}

// Sets a value, replacing the one under the same exact name. The first entry sits inline and a
// second moves both to a heap vector: inserting a=1, b=2 and a=3 leaves a=3, b=2, in insertion
// order.
void ValueTable::insert(const QString& key, double value)
{
    if (Overflow* more = overflow()) {
        for (Entry& e : *more) {
            if (e.first == key) {
                e.second = value;
                return;
            }
        }
        more->emplace_back(key, value);
        return;
    }
    if (m_state == kEmpty) {
        m_first = {key, value};
        m_state = kInline;
        return;
    }
    if (m_first.first == key) {
        m_first.second = value;
        return;
    }
    auto* more = new Overflow;
    more->reserve(2);
    more->push_back(std::move(m_first));
    more->emplace_back(key, value);
    m_first = {};
    m_state = reinterpret_cast<quintptr>(more);
}

bool ValueTable::contains(const QString& key) const
{
    return std::any_of(begin(), end(), [&](const Entry& e) { return e.first == key; });
}

double ValueTable::value(const QString& key, double fallback) const
{
    for (const Entry& e : *this) {
        if (e.first == key)
            return e.second;
    }
    return fallback;
}

QStringList ValueTable::keys() const
{
    QStringList out;
    out.reserve(size());
    for (const Entry& e : *this)
        out.append(e.first);
    return out;
}

// Compares in stored order, so the same entries inserted in another order are unequal.
bool ValueTable::operator==(const ValueTable& other) const
{
    return std::equal(begin(), end(), other.begin(), other.end());
}

namespace {

// The same bits, or both NaN: a value read back is the value given, down to the sign of zero.
bool sameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

}  // namespace

// True when the details match a default SampleDetails. recordOf leaves plain details out of the
// record, so a new field must be compared here or its value is lost on packing.
bool SampleDetails::isPlain() const
{
    const SampleDetails p;
    const double mine[] = {customStation, depth, logResistivity, conductance, resistivity, layer,
                           autoPickPrimary, autoPickSecondary, autoPickTertiary, footprintWidth, footprintHeight};
    const double plain[] = {p.customStation, p.depth, p.logResistivity, p.conductance, p.resistivity, p.layer,
                            p.autoPickPrimary, p.autoPickSecondary, p.autoPickTertiary, p.footprintWidth,
                            p.footprintHeight};
    return std::equal(std::begin(mine), std::end(mine), std::begin(plain), sameValue)
        && autoPickMode == p.autoPickMode && endPoint == p.endPoint && original == p.original
        && autoPickStop == p.autoPickStop && autoPickInterpolate == p.autoPickInterpolate
        && useDefaultFootprint == p.useDefaultFootprint;
}

SampleList::SampleList(const QList<Sample>& samples)
{
    m_records.reserve(samples.size());
    for (const Sample& s : samples)
        append(s);
}

// Records hold indexes into the other lists, so the members have to change hands together.
void SampleList::swap(SampleList& other) noexcept
{
    m_records.swap(other.m_records);
    m_lines.swap(other.m_lines);
    m_names.swap(other.m_names);
    m_extras.swap(other.m_extras);
    m_nameIndex.swap(other.m_nameIndex);
    m_lineIndex.swap(other.m_lineIndex);
}

// Rebuilds a full Sample from record i. Without stored details those fields keep their defaults,
// apart from the custom station, which is derived from the line.
Sample SampleList::at(qsizetype i) const
{
    const SampleRecord& r = m_records[i];
    Sample s;
    if (r.line >= 0) {
        s.linePath = m_lines[r.line].path;
        s.lineKey = m_lines[r.line].key;
    }
    s.station = r.station;
    s.easting = r.easting;
    s.northing = r.northing;
    s.rl = r.rl;
    if (const SampleDetails* d = detailsOf(r))
        static_cast<SampleDetails&>(s) = *d;
    else
        s.customStation = customStation(i);
    s.coreValues = valueTable(r, false);
    s.auxValues = valueTable(r, true);
    return s;
}

QList<Sample> SampleList::toList() const
{
    QList<Sample> out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(at(i));
    return out;
}

QString SampleList::linePath(qsizetype i) const
{
    const qint32 line = m_records[i].line;
    return line >= 0 ? m_lines[line].path : QString();
}

QString SampleList::lineKey(qsizetype i) const
{
    const qint32 line = m_records[i].line;
    return line >= 0 ? m_lines[line].key : QString();
}

// Stored details win. Otherwise the line's station definition computes the value from the
// position, and without a line or a definition it is NaN.
double SampleList::customStation(qsizetype i) const
{
    const SampleRecord& r = m_records[i];
    if (const SampleDetails* d = detailsOf(r))
        return d->customStation;
    if (r.line < 0 || !m_lines[r.line].stationDefinition)
        return kNaN;
    return m_lines[r.line].stationDefinition->stationAt(r.easting, r.northing);
}

ValueTable SampleList::valueTable(const SampleRecord& r, bool aux) const
{
    ValueTable table;
    forEachEntry(r, aux, [&](qint32 name, double value) { table.insert(m_names[name], value); });
    return table;
}

// Appends the line even when its path and key are already known, but the lookup keeps the first
// such line, so lineFor goes on returning that one. The id is taken before the line is moved from.
qint32 SampleList::addLine(SampleLine line)
{
    const qint32 index = qint32(m_lines.size());
    const std::pair<QString, QString> id{line.path, line.key};
    if (!m_lineIndex.contains(id))
        m_lineIndex.insert(id, index);
    m_lines.append(std::move(line));
    return index;
}

// Reuses the line with this exact path and key; a line created here has no station definition.
qint32 SampleList::lineFor(const QString& path, const QString& key)
{
    const auto known = m_lineIndex.constFind(std::pair<QString, QString>{path, key});
    if (known != m_lineIndex.cend())
        return known.value();
    return addLine(SampleLine{path, key, {}});
}

// Names are stored as spelled, so two spellings of one channel get separate indexes and are
// brought together later by folding.
qint32 SampleList::addName(const QString& name)
{
    const auto known = m_nameIndex.constFind(name);
    if (known != m_nameIndex.cend())
        return known.value();
    const qint32 index = qint32(m_names.size());
    m_names.append(name);
    m_nameIndex.insert(name, index);
    return index;
}

// Extras are numbered downwards from kFirstExtra, which sets them apart from name indexes: the
// first gets kFirstExtra, the second kFirstExtra - 1.
qint32 SampleList::addExtra(SampleExtra extra)
{
    m_extras.append(std::move(extra));
    return SampleRecord::kFirstExtra - qint32(m_extras.size() - 1);
}

// Packs a sample, adding its line and names to the shared lists as needed. With no details to keep
// and at most one value, the record holds that value inline; otherwise the details and both tables
// go to a SampleExtra. One core value plus one aux value already needs an extra.
SampleRecord SampleList::recordOf(const Sample& s)
{
    const qint32 line = s.linePath.isEmpty() && s.lineKey.isEmpty() ? SampleRecord::kNone : lineFor(s.linePath, s.lineKey);
    SampleRecord r = SampleRecord::at(s.station, s.easting, s.northing, s.rl, line);

    // A station's custom station comes from its line: it needs no details when it is that one.
    const double derived = line >= 0 && m_lines[line].stationDefinition
        ? m_lines[line].stationDefinition->stationAt(s.easting, s.northing)
        : kNaN;
    // The custom station is judged against the derived one, so it is blanked here to keep it out
    // of the isPlain test.
    SampleDetails rest = s;
    rest.customStation = kNaN;
    const bool details = !sameValue(derived, s.customStation) || !rest.isPlain();

    if (!details && s.coreValues.size() + s.auxValues.size() <= 1) {
        if (s.coreValues.size() == 1)
            r.setCoreValue(addName(s.coreValues.begin()->first), s.coreValues.begin()->second);
        else if (s.auxValues.size() == 1)
            r.setAuxValue(addName(s.auxValues.begin()->first), s.auxValues.begin()->second);
        return r;
    }
    SampleExtra extra;
    // Copies just the SampleDetails part of the sample; the position is already in the record.
    extra.details = s;
    const auto entries = [this](const ValueTable& table) {
        QList<NamedValue> out;
        out.reserve(table.size());
        for (const ValueTable::Entry& e : table)
            out.append({addName(e.first), e.second});
        return out;
    };
    extra.coreValues = entries(s.coreValues);
    extra.auxValues = entries(s.auxValues);
    r.values = addExtra(std::move(extra));
    return r;
}

// Reduces the angle to within one turn but keeps its sign: 370 gives 10 and -370 gives -10. A
// remainder under 1e-9 in size and non-finite input both give 0.
double normaliseAngle(double degrees)
{
    if (!std::isfinite(degrees))
        return 0.0;
    const double r = std::fmod(degrees, 360.0);
    return std::abs(r) < 1e-9 ? 0.0 : r;
}

// NaN or infinity gives 30, while zero, negative and smaller sizes are raised to 1.
double footprintSize(double metres)
{
    if (!std::isfinite(metres))
        return 30.0;
    return std::max(metres, 1.0);
}

bool isGpuSwitchOn(const QString& raw)
{
    const QString v = raw.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("on")
           || v == QLatin1String("yes");
}

// An unset variable reads as an empty string, which counts as off.
bool isPlanMapGpuRasterEnabled()
{
    return isGpuSwitchOn(qEnvironmentVariable("TESSARON_PLANMAP_GPU"));
}

Settings sanitisedSettings(Settings s)
{
    for (FieldColourSettings& c : s.fieldColours) {
        c.lutPath = c.lutPath.trimmed();
        // Swapped just when both ends are finite; a NaN end is left for effectiveColourRange to
        // fill.
        if (std::isfinite(c.min) && std::isfinite(c.max) && c.min > c.max)
            std::swap(c.min, c.max);
    }
    s.defaultPointWidth = footprintSize(s.defaultPointWidth);
    s.defaultPointHeight = footprintSize(s.defaultPointHeight);
    s.footprintRotation = normaliseAngle(s.footprintRotation);
    // Tau applies to aux values, so any other source switches it off.
    s.tau = s.tau && s.valueSource == AuxSource;
    return s;
}

// These keys are not translated, and valueFieldFromKey reads them back. A field without a key of
// its own, such as AuxField, becomes Rl.
QString surfaceFieldKey(int field)
{
    switch (field) {
    case DepthField:
        return QStringLiteral("Depth");
    case LogResField:
        return QStringLiteral("LogRes");
    case ConductanceField:
        return QStringLiteral("Conductance");
    default:
        return QStringLiteral("Rl");
    }
}

// Ignores outer spaces but not case; anything unknown, an empty key included, gives RlField.
int valueFieldFromKey(const QString& key)
{
    const QString k = key.trimmed();
    if (k == QLatin1String("Depth"))
        return DepthField;
    if (k == QLatin1String("LogRes"))
        return LogResField;
    if (k == QLatin1String("Conductance"))
        return ConductanceField;
    return RlField;
}

QList<std::pair<QString, QString>> surfaceFieldChoices(int source)
{
    if (source != DigitisedSource)
        return {};
    return {{QStringLiteral("Rl"), QObject::tr("RL")},
            {QStringLiteral("Depth"), QObject::tr("Depth")},
            {QStringLiteral("LogRes"), QObject::tr("Log resistivity")},
            {QStringLiteral("Conductance"), QObject::tr("Conductance")}};
}

// For callers holding a name as typed: it does the folding that findFoldedChannelValue expects to
// be done already.
std::optional<double> findChannelValue(const ValueTable& table, const QString& name)
{
    return findFoldedChannelValue(table, name.trimmed().toLower());
}

// foldedKey must already be trimmed and in lower case. It matters for core values and for
// AuxField, and a core source ignores field.
double sampleValue(const Sample& sample, int source, int field, const QString& foldedKey)
{
    if (source == CoreSource)
        return findFoldedChannelValue(sample.coreValues, foldedKey).value_or(kNaN);
    switch (field) {
    case RlField:
        return sample.rl;
    case DepthField:
        return sample.depth;
    case LogResField:
        return sample.logResistivity;
    case ConductanceField:
        return sample.conductance;
    case AuxField:
        return findFoldedChannelValue(sample.auxValues, foldedKey).value_or(kNaN);
    default:
        return kNaN;
    }
}

// Two passes, so an exact entry wins wherever it stands: with Ch1=5 and ch1=7, asking for ch1
// gives 7, while a table with Ch1 alone gives 5. An empty name finds nothing.
std::optional<double> findFoldedChannelValue(const ValueTable& table, const QString& wanted)
{
    if (wanted.isEmpty())
        return std::nullopt;
    for (const ValueTable::Entry& e : table) {
        if (e.first == wanted)
            return e.second;
    }
    for (const ValueTable::Entry& e : table) {
        if (e.first.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return e.second;
    }
    return std::nullopt;
}

// Marks each name of the list once, 2 for an exact match, 1 for a folded one and 0 for none, so
// that reading a record needs no string comparison. The marks cover the names present now, so a
// list that gains names needs a new SampleValues. m_match stays empty when no table is to be
// searched.
SampleValues::SampleValues(const SampleList& samples, int source, int field, const QString& foldedKey)
    : m_samples(samples), m_source(source), m_field(field)
{
    const bool tables = source == CoreSource || field == AuxField;
    if (!tables || foldedKey.isEmpty())
        return;
    m_match.resize(size_t(samples.names().size()), 0);
    for (qsizetype i = 0; i < samples.names().size(); ++i) {
        const QString& name = samples.names()[i];
        if (name == foldedKey)
            m_match[size_t(i)] = 2;
        else if (name.trimmed().compare(foldedKey, Qt::CaseInsensitive) == 0)
            m_match[size_t(i)] = 1;
    }
}

double SampleValues::tableValue(const SampleRecord& r, bool aux) const
{
    if (m_match.empty())
        return kNaN;
    if (!r.hasExtra()) {
        // The record has at most one inline value. A negative index means none, and indexes from
        // kAuxName up are aux names, so a value of the other kind is turned away here.
        if (r.values < 0 || (r.values >= SampleRecord::kAuxName) != aux)
            return kNaN;
        const qint32 name = aux ? r.values - SampleRecord::kAuxName : r.values;
        return m_match[size_t(name)] != 0 ? r.value : kNaN;
    }
    // As findFoldedChannelValue: the first exact name, else the first folded one.
    double exact = kNaN;
    double folded = kNaN;
    bool haveExact = false;
    bool haveFolded = false;
    m_samples.forEachEntry(r, aux, [&](qint32 n, double value) {
        const char match = m_match[size_t(n)];
        if (match == 2 && !haveExact) {
            exact = value;
            haveExact = true;
        } else if (match != 0 && !haveFolded) {
            folded = value;
            haveFolded = true;
        }
    });
    return haveExact ? exact : folded;
}

// RL sits in the record itself, while depth, log resistivity and conductance sit in the details,
// so a record without details gives NaN for those three.
double SampleValues::operator()(const SampleRecord& r) const
{
    if (m_source == CoreSource)
        return tableValue(r, false);
    if (m_field == RlField)
        return r.rl;
    if (m_field == AuxField)
        return tableValue(r, true);
    const SampleDetails* d = m_samples.detailsOf(r);
    if (!d)
        return kNaN;
    switch (m_field) {
    case DepthField:
        return d->depth;
    case LogResField:
        return d->logResistivity;
    case ConductanceField:
        return d->conductance;
    default:
        return kNaN;
    }
}

// Returns the sample whose footprint holds the point, or else the nearest one at whatever
// distance. -1 comes back when no sample has finite coordinates. Where footprints overlap the
// lowest score wins, and on a tie the earlier sample.
int sampleIndexAt(const SampleList& samples, const QPointF& point, double rotationDegrees,
                  std::optional<std::pair<double, double>> defaultFootprint)
{
    if (samples.isEmpty())
        return -1;
    const double rotation = normaliseAngle(rotationDegrees);
    const bool rotated = std::abs(rotation) > 1e-12;
    const double c = rotated ? std::cos(rotation * 0.017453292519943295) : 1.0;
    const double s = rotated ? std::sin(rotation * 0.017453292519943295) : 0.0;
    int bestInside = -1;
    double bestScore = std::numeric_limits<double>::infinity();
    int nearest = -1;
    double nearestDist = std::numeric_limits<double>::infinity();
    for (int i = 0; i < samples.size(); ++i) {
        const SampleRecord& sample = samples.record(i);
        if (!std::isfinite(sample.easting) || !std::isfinite(sample.northing))
            continue;
        const SampleDetails* details = samples.detailsOf(sample);
        const auto [width, height] = defaultFootprint
            ? sampleFootprint(samples, sample, defaultFootprint->first, defaultFootprint->second)
            : std::make_pair(footprintSize(details ? details->footprintWidth : 30.0),
                             footprintSize(details ? details->footprintHeight : 30.0));
        const double halfW = std::max(0.5 * width, 1.0);
        const double halfH = std::max(0.5 * height, 1.0);
        const double dx = point.x() - sample.easting;
        const double dy = point.y() - sample.northing;
        // Turns the offset into the footprint's own axes: at 90 degrees a point 10 to the north
        // has u = -10 and v = 0, so a footprint 30 wide and 10 high covers it, which it would not
        // do unrotated.
        const double u = rotated ? dx * c - dy * s : dx;
        const double v = rotated ? dx * s + dy * c : dy;
        if (std::abs(u) <= halfW && std::abs(v) <= halfH) {
            // Offsets count as a share of the half sizes, so footprints of different sizes can be
            // compared. With halves of 15 and 5, an offset of 6 and 2 scores 0.16 + 0.16 = 0.32.
            const double score = (v / halfH) * (v / halfH) + (u / halfW) * (u / halfW);
            if (score < bestScore) {
                bestScore = score;
                bestInside = i;
            }
        }
        const double d = dx * dx + dy * dy;
        if (d < nearestDist) {
            nearestDist = d;
            nearest = i;
        }
    }
    return bestInside >= 0 ? bestInside : nearest;
}

// Brings paths to one form for comparison. Backslashes are replaced before resolving, so both
// styles of separator lead to the same text.
QString lineComparisonPath(const QString& path)
{
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return core::resolvedAbsolutePath(p);
}

namespace {

// Samples share their path strings, so each distinct text is resolved once.
class LinePathMatcher {
public:
    explicit LinePathMatcher(const QString& path) : m_wanted(lineComparisonPath(path)) {}
    bool isEmpty() const { return m_wanted.isEmpty(); }
    bool matches(const QString& samplePath)
    {
        if (samplePath.isEmpty())
            return false;
        // Shared strings have one buffer, so the same address and length as last time means the
        // same text, and the hash lookup can be skipped.
        if (samplePath.constData() == m_lastData && samplePath.size() == m_lastSize)
            return m_lastResult;
        auto it = m_cache.constFind(samplePath);
        const bool result =
            it != m_cache.constEnd() ? *it : *m_cache.insert(samplePath, lineComparisonPath(samplePath) == m_wanted);
        m_lastData = samplePath.constData();
        m_lastSize = samplePath.size();
        m_lastResult = result;
        return result;
    }

private:
    QString m_wanted;
    QHash<QString, bool> m_cache;
    const QChar* m_lastData = nullptr;
    qsizetype m_lastSize = -1;
    bool m_lastResult = false;
};

}  // namespace

// Finds the line's sample with the nearest station and returns its position. A line belongs by its
// path or, failing that, by its key without regard to case. There is no limit on the distance, so
// station 500 on a line that ends at 300 gives the position at 300.
std::optional<QPointF> mapPositionForStation(const SampleList& samples, const QString& linePath,
                                             const QString& lineKey, double station)
{
    if (!std::isfinite(station) || samples.isEmpty())
        return std::nullopt;
    LinePathMatcher paths(linePath);
    const QString key = lineKey.trimmed().toLower();
    // Samples of a line share its record, so each line is matched once.
    std::vector<char> belongsToLine(size_t(samples.lines().size()));
    for (qsizetype l = 0; l < samples.lines().size(); ++l) {
        const SampleLine& line = samples.lines()[l];
        bool belongs = !paths.isEmpty() && paths.matches(line.path);
        if (!belongs && !key.isEmpty()) {
            const QString sampleKey = line.key.trimmed();
            belongs = !sampleKey.isEmpty() && sampleKey.compare(key, Qt::CaseInsensitive) == 0;
        }
        belongsToLine[size_t(l)] = belongs ? 1 : 0;
    }
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < samples.size(); ++i) {
        const SampleRecord& s = samples.record(i);
        // The test for a negative line comes first, because a sample without a line has no slot in
        // belongsToLine.
        if (s.line < 0 || !belongsToLine[size_t(s.line)] || !std::isfinite(s.station) || !std::isfinite(s.easting)
            || !std::isfinite(s.northing))
            continue;
        const double d = std::abs(station - s.station);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (best < 0)
        return std::nullopt;
    return QPointF(samples.record(best).easting, samples.record(best).northing);
}

// Drops the line's samples from current and appends the replacement, stamped with linePath so that
// it belongs to that line whatever path it came with. Without a path there is no line to single
// out, and the replacement becomes the whole result.
SampleList replacedLineSamples(const SampleList& current, const QString& linePath, const SampleList& replacement)
{
    LinePathMatcher paths(linePath);
    if (paths.isEmpty())
        return replacement;
    SampleList out = current.withLines([&](const SampleLine& line) { return !paths.matches(line.path); });
    out.reserve(out.size() + replacement.size());
    for (qsizetype i = 0; i < replacement.size(); ++i) {
        Sample s = replacement.at(i);
        s.linePath = linePath;
        out.append(s);
    }
    return out;
}

namespace {

void sortLocaleAware(QStringList& names)
{
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
}

}  // namespace

namespace {

using core::kInf;

// The names of one kind of value table across a sample list, with each folded name's range.
class FoldedNames {
public:
    // Keeps a reference to names, so that list must outlive this object and must not grow, as
    // m_spellings has one slot per name.
    explicit FoldedNames(const QStringList& names) : m_listNames(names), m_spellings(size_t(names.size())) {}

    // Adds a record's table: per folded name the first exactly-spelled entry, else the first
    // entry, as findFoldedChannelValue picks it.
    void add(const SampleList& samples, const SampleRecord& record, bool aux)
    {
        // A member rather than a local, so its storage is reused from record to record.
        m_picked.clear();
        samples.forEachEntry(record, aux, [&](qint32 name, double value) {
            const Spelling& spelling = spellingOf(name);
            if (spelling.index < 0)
                return;
            // One pick per folded name and record: Ch1=5 followed by ch1=7 starts as an inexact 5
            // and is replaced by 7, so the range widens by 7 alone.
            auto picked = std::find_if(m_picked.begin(), m_picked.end(),
                                       [&](const Pick& p) { return p.index == spelling.index; });
            if (picked == m_picked.end())
                m_picked.push_back({spelling.index, spelling.exact, value});
            else if (!picked->exact && spelling.exact)
                *picked = {spelling.index, true, value};
        });
        for (const Pick& p : m_picked) {
            if (!std::isfinite(p.value))
                continue;
            std::pair<double, double>& range = m_ranges[size_t(p.index)];
            range.first = std::min(range.first, p.value);
            range.second = std::max(range.second, p.value);
        }
    }
    // First spellings, in the order met.
    const QStringList& names() const { return m_names; }
    // Keyed by folded name. A name that had no finite value keeps its starting range, with
    // +infinity as minimum and -infinity as maximum.
    QHash<QString, std::pair<double, double>> ranges() const
    {
        QHash<QString, std::pair<double, double>> out;
        out.reserve(m_folded.size());
        for (qsizetype i = 0; i < m_folded.size(); ++i)
            out.insert(m_folded[i], m_ranges[size_t(i)]);
        return out;
    }

private:
    struct Spelling {
        bool known = false;
        int index = -1;  // folded name; -1 for a blank name
        bool exact = false;
    };
    struct Pick {
        int index;
        bool exact;
        double value;
    };
    // A name is folded once per list, when first met.
    const Spelling& spellingOf(qint32 nameIndex)
    {
        Spelling& spelling = m_spellings[size_t(nameIndex)];
        if (spelling.known)
            return spelling;
        spelling.known = true;
        const QString& raw = m_listNames[nameIndex];
        const QString name = raw.trimmed();
        if (!name.isEmpty()) {
            const QString folded = name.toLower();
            // The raw name is compared untrimmed, as in the exact pass of findFoldedChannelValue,
            // so a name with outer spaces counts as a folded match.
            spelling.exact = raw == folded;
            const auto at = m_byFolded.constFind(folded);
            if (at != m_byFolded.cend()) {
                spelling.index = at.value();
            } else {
                spelling.index = int(m_folded.size());
                m_byFolded.insert(folded, spelling.index);
                m_folded.append(folded);
                m_names.append(name);
                m_ranges.push_back({kInf, -kInf});
            }
        }
        return spelling;
    }

    const QStringList& m_listNames;
    std::vector<Spelling> m_spellings;
    QHash<QString, int> m_byFolded;
    QStringList m_folded;
    QStringList m_names;
    std::vector<std::pair<double, double>> m_ranges;
    std::vector<Pick> m_picked;
};

}  // namespace

// One pass over the records gathers both names and ranges. The surface ranges are ordered RL,
// depth, log resistivity, conductance. Core and aux names have separate collectors, because one
// name may occur in both kinds of table with different values.
SampleSummary summariseSamples(const SampleList& samples)
{
    SampleSummary summary;
    summary.surfaceRanges.fill({kInf, -kInf});
    FoldedNames core(samples.names());
    FoldedNames aux(samples.names());
    const auto widen = [](std::pair<double, double>& range, double v) {
        if (!std::isfinite(v))
            return;
        range.first = std::min(range.first, v);
        range.second = std::max(range.second, v);
    };
    for (const SampleRecord& s : samples.records()) {
        widen(summary.surfaceRanges[0], s.rl);
        if (const SampleDetails* d = samples.detailsOf(s)) {
            widen(summary.surfaceRanges[1], d->depth);
            widen(summary.surfaceRanges[2], d->logResistivity);
            widen(summary.surfaceRanges[3], d->conductance);
        }
        if (s.values != SampleRecord::kNone) {
            core.add(samples, s, false);
            aux.add(samples, s, true);
        }
    }
    summary.coreFieldNames = core.names();
    // Sorting the names cannot upset the ranges, which are looked up by folded name. The aux names
    // stay in the order met.
    sortLocaleAware(summary.coreFieldNames);
    summary.auxNames = aux.names();
    summary.coreRanges = core.ranges();
    summary.auxRanges = aux.ranges();
    return summary;
}

QStringList coreFieldNames(const SampleList& samples)
{
    return summariseSamples(samples).coreFieldNames;
}

QStringList auxChannelChoices(const SampleList& samples, const QStringList& configured,
                              const QStringList& tauLabels, bool tauMode)
{
    return auxChannelChoices(summariseSamples(samples), configured, tauLabels, tauMode);
}

// In tau mode the choices are the tau labels in their given order. Otherwise they are the
// configured names plus the sample names that are not tau labels. Configured names go in first and
// so keep their spelling: configured Z10, sample names z10 and Tau, and the label tau give Z10
// alone.
QStringList auxChannelChoices(const SampleSummary& summary, const QStringList& configured,
                              const QStringList& tauLabels, bool tauMode)
{
    QSet<QString> excluded;
    for (const QString& label : tauLabels)
        excluded.insert(label.trimmed().toLower());
    if (tauMode) {
        QStringList out;
        QSet<QString> seen;
        for (const QString& label : tauLabels) {
            const QString name = label.trimmed();
            if (name.isEmpty() || seen.contains(name.toLower()))
                continue;
            seen.insert(name.toLower());
            out.append(name);
        }
        return out;
    }
    QHash<QString, QString> table;
    auto add = [&](const QString& raw, bool checkExcluded) {
        const QString name = raw.trimmed();
        if (name.isEmpty())
            return;
        const QString folded = name.toLower();
        if (checkExcluded && excluded.contains(folded))
            return;
        if (!table.contains(folded))
            table.insert(folded, name);
    };
    for (const QString& name : configured)
        add(name, false);
    for (const QString& name : summary.auxNames)
        add(name, true);
    QStringList names = table.values();
    // QHash returns its values in no fixed order, so this sort is what makes the list stable.
    sortLocaleAware(names);
    return names;
}

// Of names that differ just in case or outer spaces, the first spelling is kept.
QStringList normalisedChannelNames(const QStringList& names)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        if (name.isEmpty() || seen.contains(name.toLower()))
            continue;
        seen.insert(name.toLower());
        out.append(name);
    }
    sortLocaleAware(out);
    return out;
}

bool containsName(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

// Keeps a selection that is still on offer, matched without regard to case and returned in its own
// spelling. Otherwise it falls back to the first name, or to an empty string when there are none.
QString keptSelection(const QString& selected, const QStringList& names)
{
    if (names.isEmpty())
        return QString();
    if (selected.isEmpty() || !containsName(names, selected))
        return names.first();
    return selected;
}

// NaN and infinities are skipped. Fewer than two distinct finite values give no range: 3, 3 and
// NaN yield none.
Range finiteRange(const QList<double>& values)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi))
        return std::nullopt;
    return std::make_pair(lo, hi);
}

Range focusRange(const FieldColourSettings& colours)
{
    if (colours.histogramFocus && std::isfinite(colours.focusMin) && std::isfinite(colours.focusMax)
        && colours.focusMin < colours.focusMax)
        return std::make_pair(colours.focusMin, colours.focusMax);
    return std::nullopt;
}

// Without a valid focus the values come back untouched, NaN included. With one, both bounds are
// inclusive and NaN drops out, because its comparisons are false.
QList<double> focusedValues(const QList<double>& values, const FieldColourSettings& colours)
{
    const Range focus = focusRange(colours);
    if (!focus)
        return values;
    QList<double> out;
    out.reserve(values.size());
    for (double v : values) {
        if (v >= focus->first && v <= focus->second)
            out.append(v);
    }
    return out;
}

// Interpolates between neighbours of an ascending list; q must lie within 0 to 100, or the index
// leaves the list. For 10, 20, 30, 40 and q = 25 the position is 0.75, which gives 17.5.
double percentile(const QList<double>& sorted, double q)
{
    if (sorted.isEmpty())
        return kNaN;
    if (sorted.size() == 1)
        return sorted.first();
    const double position = static_cast<double>(sorted.size() - 1) * q / 100.0;
    const auto lo = static_cast<qsizetype>(std::floor(position));
    const auto hi = static_cast<qsizetype>(std::ceil(position));
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (position - static_cast<double>(lo));
}

// Keeps the middle percentage by cutting half of the rest from either end: for the values 0 to 10
// in steps of 1 and a percentage of 80, the tails are 10 each and the range is 1 to 9. The list is
// taken by value because it is sorted here, and it must hold no NaN, since std::sort needs a
// consistent order.
Range percentileClipRange(QList<double> values, double percentage)
{
    if (values.isEmpty() || !std::isfinite(percentage))
        return std::nullopt;
    const double p = std::clamp(percentage, 0.0, 100.0);
    if (p == 0.0)
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const double tail = (100.0 - p) / 2.0;
    const double lo = percentile(values, tail);
    const double hi = percentile(values, 100.0 - tail);
    if (!(std::isfinite(lo) && std::isfinite(hi) && lo < hi))
        return std::nullopt;
    return std::make_pair(lo, hi);
}

// A relative test, to one part in 1e12 of the smaller magnitude. Zero therefore equals nothing but
// zero.
bool fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// The order of steps matters: automatic range, then filling of non-finite ends, then the swap,
// then a width for equal ends. Data of 10 to 20 with a fixed min of 30 and a max of NaN gives 30
// and 20, swapped to 20 and 30. Ends of 2 and 2 become 2 and 3, so the width is not zero.
std::pair<double, double> effectiveColourRange(const FieldColourSettings& colours, const Range& data)
{
    double lo = colours.min;
    double hi = colours.max;
    if (colours.autoRange && data) {
        lo = data->first;
        hi = data->second;
    }
    if (!std::isfinite(lo))
        lo = data ? data->first : 0.0;
    // Must follow the filling of lo, as lo + 1 is the fallback when there is no data.
    if (!std::isfinite(hi))
        hi = data ? data->second : lo + 1.0;
    if (lo > hi)
        std::swap(lo, hi);
    if (fuzzyEqual(lo, hi))
        hi = lo + 1.0;
    return {lo, hi};
}

// There is no data here to fill a non-finite end from, so one such end discards both and gives 0
// to 1.
std::pair<double, double> sanitisedRange(double min, double max)
{
    if (!std::isfinite(min) || !std::isfinite(max))
        return {0.0, 1.0};
    if (min > max)
        std::swap(min, max);
    if (fuzzyEqual(min, max))
        max = min + 1.0;
    return {min, max};
}

}  // namespace planmap
