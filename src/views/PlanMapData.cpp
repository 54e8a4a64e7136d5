#include "views/PlanMapData.h"

#include "core/Paths.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace planmap {

ValueTable::ValueTable(const ValueTable& other) : m_first(other.m_first), m_state(other.m_state)
{
    if (const Overflow* more = other.overflow())
        m_state = reinterpret_cast<quintptr>(new Overflow(*more));
}

ValueTable::ValueTable(ValueTable&& other) noexcept
    : m_first(std::move(other.m_first)), m_state(std::exchange(other.m_state, kEmpty))
{
}

ValueTable& ValueTable::operator=(const ValueTable& other)
{
    if (this != &other) {
        ValueTable copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ValueTable& ValueTable::operator=(ValueTable&& other) noexcept
{
    if (this != &other) {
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

const ValueTable::Entry* ValueTable::begin() const
{
    if (const Overflow* more = overflow())
        return more->data();
    return &m_first;
}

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

bool ValueTable::operator==(const ValueTable& other) const
{
    return std::equal(begin(), end(), other.begin(), other.end());
}

double normaliseAngle(double degrees)
{
    if (!std::isfinite(degrees))
        return 0.0;
    const double r = std::fmod(degrees, 360.0);
    return std::abs(r) < 1e-9 ? 0.0 : r;
}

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

bool isPlanMapGpuRasterEnabled()
{
    return isGpuSwitchOn(qEnvironmentVariable("TESSARON_PLANMAP_GPU"));
}

Settings sanitisedSettings(Settings s)
{
    for (FieldColourSettings& c : s.fieldColours) {
        c.lutPath = c.lutPath.trimmed();
        if (std::isfinite(c.min) && std::isfinite(c.max) && c.min > c.max)
            std::swap(c.min, c.max);
    }
    s.defaultPointWidth = footprintSize(s.defaultPointWidth);
    s.defaultPointHeight = footprintSize(s.defaultPointHeight);
    s.footprintRotation = normaliseAngle(s.footprintRotation);
    s.tau = s.tau && s.valueSource == AuxSource;
    return s;
}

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

std::optional<double> findChannelValue(const ValueTable& table, const QString& name)
{
    return findFoldedChannelValue(table, name.trimmed().toLower());
}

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

int sampleIndexAt(const QList<Sample>& samples, const QPointF& point, double rotationDegrees,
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
        const Sample& sample = samples[i];
        if (!std::isfinite(sample.easting) || !std::isfinite(sample.northing))
            continue;
        const auto [width, height] = defaultFootprint
            ? sampleFootprint(sample, defaultFootprint->first, defaultFootprint->second)
            : std::make_pair(footprintSize(sample.footprintWidth), footprintSize(sample.footprintHeight));
        const double halfW = std::max(0.5 * width, 1.0);
        const double halfH = std::max(0.5 * height, 1.0);
        const double dx = point.x() - sample.easting;
        const double dy = point.y() - sample.northing;
        const double u = rotated ? dx * c - dy * s : dx;
        const double v = rotated ? dx * s + dy * c : dy;
        if (std::abs(u) <= halfW && std::abs(v) <= halfH) {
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

std::optional<QPointF> mapPositionForStation(const QList<Sample>& samples, const QString& linePath,
                                             const QString& lineKey, double station)
{
    if (!std::isfinite(station) || samples.isEmpty())
        return std::nullopt;
    LinePathMatcher paths(linePath);
    const QString key = lineKey.trimmed().toLower();
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        bool belongs = !paths.isEmpty() && paths.matches(s.linePath);
        if (!belongs && !key.isEmpty()) {
            const QString sampleKey = s.lineKey.trimmed();
            belongs = !sampleKey.isEmpty() && sampleKey.compare(key, Qt::CaseInsensitive) == 0;
        }
        if (!belongs || !std::isfinite(s.station) || !std::isfinite(s.easting) || !std::isfinite(s.northing))
            continue;
        const double d = std::abs(station - s.station);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (best < 0)
        return std::nullopt;
    return QPointF(samples[best].easting, samples[best].northing);
}

QList<Sample> replacedLineSamples(const QList<Sample>& current, const QString& linePath,
                                  const QList<Sample>& replacement)
{
    LinePathMatcher paths(linePath);
    if (paths.isEmpty())
        return replacement;
    QList<Sample> out;
    out.reserve(current.size() + replacement.size());
    for (const Sample& s : current) {
        if (!paths.matches(s.linePath))
            out.append(s);
    }
    for (Sample s : replacement) {
        s.linePath = linePath;
        out.append(std::move(s));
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
    // Adds the sample's table: per folded name the first exactly-spelled entry, else the first
    // entry, as findFoldedChannelValue picks it.
    void add(const ValueTable& table)
    {
        m_picked.clear();
        for (const ValueTable::Entry& e : table) {
            const Spelling& spelling = spellingOf(e.first);
            if (spelling.index < 0)
                continue;
            auto picked = std::find_if(m_picked.begin(), m_picked.end(),
                                       [&](const Pick& p) { return p.index == spelling.index; });
            if (picked == m_picked.end())
                m_picked.push_back({spelling.index, spelling.exact, e.second});
            else if (!picked->exact && spelling.exact)
                *picked = {spelling.index, true, e.second};
        }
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
        int index = -1;  // folded name; -1 for a blank name
        bool exact = false;
    };
    struct Pick {
        int index;
        bool exact;
        double value;
    };
    // Builders share the name strings, so a spelling is folded once per string, not per sample.
    const Spelling& spellingOf(const QString& raw)
    {
        const std::pair<const void*, qsizetype> id{raw.constData(), raw.size()};
        if (m_lastId == id)
            return m_last;
        m_lastId = id;
        const auto known = m_spellings.constFind(id);
        if (known != m_spellings.cend())
            return m_last = known.value();
        Spelling spelling;
        const QString name = raw.trimmed();
        if (!name.isEmpty()) {
            const QString folded = name.toLower();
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
        m_spellings.insert(id, spelling);
        return m_last = spelling;
    }

    QHash<std::pair<const void*, qsizetype>, Spelling> m_spellings;
    std::pair<const void*, qsizetype> m_lastId{nullptr, -1};
    Spelling m_last;
    QHash<QString, int> m_byFolded;
    QStringList m_folded;
    QStringList m_names;
    std::vector<std::pair<double, double>> m_ranges;
    std::vector<Pick> m_picked;
};

}  // namespace

SampleSummary summariseSamples(const QList<Sample>& samples)
{
    SampleSummary summary;
    summary.surfaceRanges.fill({kInf, -kInf});
    FoldedNames core;
    FoldedNames aux;
    const auto widen = [](std::pair<double, double>& range, double v) {
        if (!std::isfinite(v))
            return;
        range.first = std::min(range.first, v);
        range.second = std::max(range.second, v);
    };
    for (const Sample& s : samples) {
        widen(summary.surfaceRanges[0], s.rl);
        widen(summary.surfaceRanges[1], s.depth);
        widen(summary.surfaceRanges[2], s.logResistivity);
        widen(summary.surfaceRanges[3], s.conductance);
        if (!s.coreValues.isEmpty())
            core.add(s.coreValues);
        if (!s.auxValues.isEmpty())
            aux.add(s.auxValues);
    }
    summary.coreFieldNames = core.names();
    sortLocaleAware(summary.coreFieldNames);
    summary.auxNames = aux.names();
    summary.coreRanges = core.ranges();
    summary.auxRanges = aux.ranges();
    return summary;
}

QStringList coreFieldNames(const QList<Sample>& samples)
{
    return summariseSamples(samples).coreFieldNames;
}

QStringList auxChannelChoices(const QList<Sample>& samples, const QStringList& configured,
                              const QStringList& tauLabels, bool tauMode)
{
    return auxChannelChoices(summariseSamples(samples), configured, tauLabels, tauMode);
}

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
    sortLocaleAware(names);
    return names;
}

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

QString keptSelection(const QString& selected, const QStringList& names)
{
    if (names.isEmpty())
        return QString();
    if (selected.isEmpty() || !containsName(names, selected))
        return names.first();
    return selected;
}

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

bool fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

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
    if (!std::isfinite(hi))
        hi = data ? data->second : lo + 1.0;
    if (lo > hi)
        std::swap(lo, hi);
    if (fuzzyEqual(lo, hi))
        hi = lo + 1.0;
    return {lo, hi};
}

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
