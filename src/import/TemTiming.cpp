/*
 * Gives the TEM components of an imported row their channel times, a key into a shared table of
 * time lists, and a JSON metadata text. Values are first gathered per id in TemRowComponents;
 * assembleTemComponents then picks a time list for each component that has samples, evens out the
 * counts and appends payloads. chooseKey grows the table and its index together, and the index
 * stores positions, so the table must not be reordered between calls. TemMetadataMemo carries
 * results from row to row, and a later call may overwrite what its references point to.
 * rebuildTemTimesTable instead works on a filled payload, reading times back from the metadata.
 */
#include "import/TemTiming.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <cstring>

namespace qirdata {

using core::archive::LinePayload;
using core::archive::TemComponentPayload;
using core::archive::TemTimesEntry;

namespace {

const std::string kBlankComponentKey = "tem_component";

bool sameFloat(float a, float b)
{
    // Equal as floats, or the same bits: a missing time (NaN) matches the same missing time.
    if (a == b)
        return true;
    // Only pairs that failed == get here, so the bit compare can add a match only for NaNs with
    // identical bits; two NaNs with different bits stay different.
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

template <typename Times>
bool sameTimes(const std::vector<float>& stored, const Times& times)
{
    // Must come first: the memcmp and the paired iteration below both rely on equal lengths.
    if (stored.size() != std::size_t(times.size()))
        return false;
    // Equal bits are the usual case (rows repeat their times); only unequal bits need the
    // float compare, where 0 and -0 are the same time.
    if (stored.empty() || std::memcmp(stored.data(), times.data(), sizeof(float) * stored.size()) == 0)
        return true;
    auto it = times.begin();
    for (float value : stored) {
        if (!sameFloat(value, *it))
            return false;
        ++it;
    }
    return true;
}

// Finds or creates the table entry for a time list and returns its key. If "A" holds {1, 2}, then
// {1, 2} gives "A" again, {1, 3} adds "A#2", and a later {1, 3} finds "A#2". An id that is itself
// spelled "A#2" does no harm, because a candidate is reused only when its stored times match.
template <typename Times>
std::string chooseKey(TemTimesTable& table, TemTimesIndex& index, const std::string& base, const Times& times)
{
    const auto add = [&](const std::string& key) {
        // table.size() is the position the entry is about to take, so this has to run before the
        // push_back; afterwards it would point one past the entry.
        index.emplace(key, table.size());
        table.push_back(TemTimesEntry{key, std::vector<float>(times.begin(), times.end())});
        return key;
    };
    const auto found = index.find(base);
    if (found == index.end())
        return add(base);
    if (sameTimes(table[found->second].times, times))
        return base;
    // Ends at the first suffix that is free or holds the same times. Suffixes are handed out
    // without gaps from 2, so the cost grows with the number of different lists under one base.
    for (unsigned n = 2;; ++n) {
        std::string candidate = base;
        candidate += '#';
        candidate += std::to_string(n);
        const auto it = index.find(candidate);
        if (it == index.end())
            return add(candidate);
        if (sameTimes(table[it->second].times, times))
            return candidate;
    }
}

QJsonArray jsonArray(const std::vector<double>& values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

// "times_msec" of a metadata text: the numbers as floats, and whether all are finite.
struct ParsedTimes {
    // Stays false for unreadable JSON, a missing array or a bad element, which keeps those cases
    // apart from a valid but empty array.
    bool usable = false;
    std::vector<float> times;
};

// Reads "times_msec" as all or nothing: one bad element discards the whole list, since a shortened
// list would no longer line up with the samples.
ParsedTimes parseMetadataTimes(const std::string& metadata)
{
    ParsedTimes result;
    QJsonParseError error;
    // fromRawData does not copy the text; metadata must outlive the document, which it does as
    // both are used only within this call.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(metadata.data(), qsizetype(metadata.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return result;
    const QJsonValue value = document.object().value(QLatin1String("times_msec"));
    if (!value.isArray())
        return result;
    const QJsonArray array = value.toArray();
    result.times.reserve(std::size_t(array.size()));
    for (const QJsonValue& element : array) {
        // The finite check follows the narrowing to float, so a number too large for a float, such
        // as 1e39, is refused too. Qt writes NaN as null in JSON, so a list with a missing time
        // comes back here as a non-number and is unusable.
        const float v = element.isDouble() ? static_cast<float>(element.toDouble()) : NAN;
        if (!std::isfinite(v)) {
            result.times.clear();
            return result;
        }
        result.times.push_back(v);
    }
    result.usable = true;
    return result;
}

// Returns a copy, because one parsed text may serve several components. An empty result means "no
// times here" to the callers, who then try their next source.
std::vector<float> timesFor(const ParsedTimes& parsed, std::size_t sampleCount)
{
    if (!parsed.usable || parsed.times.size() != sampleCount)
        return {};
    return parsed.times;
}

}  // namespace

// Trims the id itself on each call; assembleTemComponents takes the memoized base for ids it was
// given and uses this for ids it makes up.
std::string temTimesKey(TemTimesTable& table, TemTimesIndex& index, const QString& componentId,
                        const QList<float>& times)
{
    std::string base = componentId.trimmed().toStdString();
    if (base.empty())
        base = kBlankComponentKey;
    return chooseKey(table, index, base, times);
}

namespace {

// The same values bit for bit; lists that share their data are the same without a look.
template <typename T>
bool sameBits(const QList<T>& a, const QList<T>& b)
{
    return a.size() == b.size()
        && (a.constData() == b.constData() || std::memcmp(a.constData(), b.constData(), sizeof(T) * std::size_t(a.size())) == 0);
}

// A list held by the memo shares its data with the list it was copied from; as long as the
// memo holds it, a list with the same data pointer has the same values (a write would detach).
template <typename T>
bool sameList(const QList<T>& held, const QList<T>& list)
{
    return held.size() == list.size() && held.constData() == list.constData();
}

}  // namespace

// Returns the slot of this id, filling the next one in turn when none matches. With 8 slots, the
// ninth different id overwrites the first, whatever was used last. The reference is therefore good
// only until later lookups come round to the same slot.
TemMetadataMemo::RecentId& TemMetadataMemo::recentId(const QString& componentId)
{
    for (RecentId& recent : m_ids) {
        // An empty utf8 marks an unused slot; without this test an empty id would match a slot
        // that was never filled and get its empty keyBase.
        if (!recent.utf8.empty() && recent.id == componentId)
            return recent;
    }
    RecentId& slot = m_ids[m_nextId++ % kRecent];
    slot.id = componentId;
    slot.utf8 = componentId.toStdString();
    slot.keyBase = componentId.trimmed().toStdString();
    if (slot.keyBase.empty())
        slot.keyBase = kBlankComponentKey;
    if (slot.utf8.empty())
        slot.id = QString();  // an empty id is not kept: its slot reads as unused
    return slot;
}

const std::string& TemMetadataMemo::utf8Id(const QString& componentId)
{
    return recentId(componentId).utf8;
}

const std::string& TemMetadataMemo::timesKeyBase(const QString& componentId)
{
    return recentId(componentId).keyBase;
}

// Shares the m_windows slots with windowCentres; an empty ends list marks a slot as configured
// times. The search compares data pointers, so equal values in another buffer are simply converted
// again into a new slot.
const QList<float>& TemMetadataMemo::configuredTimes(const QList<double>& timesMs)
{
    for (RecentWindows& recent : m_windows) {
        // Empty starts are left out because an unused slot has them as well and would otherwise
        // look like a hit.
        if (recent.ends.isEmpty() && !recent.starts.isEmpty() && sameList(recent.starts, timesMs))
            return recent.centres;
    }
    RecentWindows& slot = m_windows[m_nextWindows++ % kRecent];
    slot.starts = timesMs;
    slot.ends.clear();
    slot.centres.clear();
    slot.centres.reserve(timesMs.size());
    for (double v : timesMs)
        slot.centres.append(float(v));
    return slot.centres;
}

// Checks the windows and computes their centres once per pair of lists. A bad pair is remembered
// as an empty centres list, so later rows with the same mapping get null without another pass.
const QList<float>* TemMetadataMemo::windowCentres(const core::archive::ColumnMapping& mapping, qsizetype samples)
{
    const QList<double>& starts = mapping.temStartTimesMs;
    const QList<double>& ends = mapping.temEndTimesMs;
    const qsizetype c = starts.size();
    // The sample count is not stored in the slot, so it has to be checked before the lookup. Past
    // this point it equals the list size, and a remembered result fits it.
    if (c == 0 || samples != c || ends.size() != c)
        return nullptr;
    for (RecentWindows& recent : m_windows) {
        if (!recent.ends.isEmpty() && sameList(recent.starts, starts) && sameList(recent.ends, ends))
            return recent.centres.isEmpty() ? nullptr : &recent.centres;
    }
    RecentWindows& slot = m_windows[m_nextWindows++ % kRecent];
    slot.starts = starts;
    slot.ends = ends;
    slot.centres.clear();
    slot.centres.reserve(c);
    double previous = 0.0;
    for (qsizetype i = 0; i < c; ++i) {
        const double start = starts[i];
        const double end = ends[i];
        // A window from 2 to 6 gives (6 - 2) * 0.5 + 2 = 4.
        const double centre = (end - start) * 0.5 + start;
        // The centres must rise strictly: windows 0 to 4 and 1 to 3 both have centre 2, so the
        // second one makes the whole mapping unusable. A NaN start or end fails the finite tests.
        const bool ok = std::isfinite(start) && std::isfinite(end) && start >= 0.0 && end > start
            && std::isfinite(centre) && (i == 0 || centre > previous);
        if (!ok) {
            slot.centres.clear();  // remembered as unusable
            return nullptr;
        }
        previous = centre;
        slot.centres.append(float(centre));
    }
    return &slot.centres;
}

// Keeps one list and rebuilds it only when the count changes, so the returned reference shows
// other values after a call with another count.
const QList<float>& TemMetadataMemo::indexTimes(qsizetype count)
{
    if (m_indexTimes.size() != count) {
        m_indexTimes.clear();
        m_indexTimes.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            m_indexTimes.append(float(i));
    }
    return m_indexTimes;
}

// Looks in three steps: the last 8 texts by direct comparison, then the map by a byte key, and
// only then builds the JSON. An input added to the text must also be added to the comparison, to
// remember and to the key, or a stale text will be returned.
std::string temComponentMetadata(TemMetadataMemo& memo, const QString& componentId, const QList<float>& times,
                                 const core::archive::ColumnMapping* mapping, bool includeTimes)
{
    // Consecutive rows mostly ask for the texts of the rows before.
    for (const TemMetadataMemo::RecentText& recent : memo.m_recentTexts) {
        // A built text holds at least "component", so an empty one means the slot is unused.
        if (recent.text.empty() || recent.hasMapping != (mapping != nullptr) || recent.includeTimes != includeTimes
            || recent.id != componentId)
            continue;
        // Signal and units are compared here as the mapping has them, but enter the key trimmed. "
        // V" after "V" thus misses here and still finds the same text in the map.
        if (mapping
            && (recent.signal != mapping->temSignalType || recent.units != mapping->temUnits
                || !sameBits(recent.starts, mapping->temStartTimesMs) || !sameBits(recent.ends, mapping->temEndTimesMs)))
            continue;
        if (includeTimes && !sameBits(recent.times, times))
            continue;
        return recent.text;
    }
    // Copies the text into its slot, so the entry survives when m_texts is emptied.
    const auto remember = [&](const std::string& text) {
        TemMetadataMemo::RecentText& slot = memo.m_recentTexts[memo.m_nextText++ % TemMetadataMemo::kRecent];
        slot.id = componentId;
        slot.hasMapping = mapping != nullptr;
        slot.signal = mapping ? mapping->temSignalType : QString();
        slot.units = mapping ? mapping->temUnits : QString();
        slot.starts = mapping ? mapping->temStartTimesMs : QList<double>();
        slot.ends = mapping ? mapping->temEndTimesMs : QList<double>();
        slot.includeTimes = includeTimes;
        slot.times = includeTimes ? times : QList<float>();
        slot.text = text;
    };

    const QString signal = mapping ? mapping->temSignalType.trimmed() : QString();
    const QString units = mapping ? mapping->temUnits.trimmed() : QString();

    // The memo key holds every input of the text. Window times go in as their exact bits,
    // which identifies them as well as their 17-digit texts would, without formatting each row.
    // The key is laid out in one block: it is built for every component of every row.
    const QByteArray id = componentId.toUtf8();
    const QByteArray signalBytes = signal.toUtf8();
    const QByteArray unitsBytes = units.toUtf8();
    const qsizetype starts = mapping ? mapping->temStartTimesMs.size() : 0;
    const qsizetype ends = mapping ? mapping->temEndTimesMs.size() : 0;
    // Must equal the sum of the put calls below, which write without a bounds check. The 4 covers
    // three separators and the times flag. For id "A" with no signal or units, one window and
    // three times: 1 + 4, plus 2 + 16, plus 1 + 4 + 12, gives 40 bytes.
    const qsizetype size = id.size() + signalBytes.size() + unitsBytes.size() + 4
        + (mapping ? 2 + qsizetype(sizeof(double)) * (starts + ends) : 0)
        + (includeTimes ? 1 + qsizetype(sizeof(qint32) + sizeof(float) * std::size_t(times.size())) : 0);
    // The map's stored keys may share this buffer; resize and the non-const data() detach first,
    // so refilling it leaves them unchanged.
    QByteArray& key = memo.m_key;
    key.resize(size);
    char* p = key.data();
    const auto put = [&p](const void* data, std::size_t bytes) {
        if (bytes > 0)
            std::memcpy(p, data, bytes);
        p += bytes;
    };
    const char separator = '\x1f';
    put(id.constData(), std::size_t(id.size()));
    put(&separator, 1);
    put(signalBytes.constData(), std::size_t(signalBytes.size()));
    put(&separator, 1);
    put(unitsBytes.constData(), std::size_t(unitsBytes.size()));
    put(&separator, 1);
    const char timesFlag = includeTimes ? '1' : '0';
    put(&timesFlag, 1);
    if (mapping) {
        put(&separator, 1);
        put(mapping->temStartTimesMs.constData(), sizeof(double) * std::size_t(starts));
        put(&separator, 1);
        put(mapping->temEndTimesMs.constData(), sizeof(double) * std::size_t(ends));
    }
    if (includeTimes) {
        const qint32 count = qint32(times.size());
        put(&separator, 1);
        put(&count, sizeof count);
        put(times.constData(), sizeof(float) * std::size_t(times.size()));
    }
    const auto cached = memo.m_texts.constFind(key);
    if (cached != memo.m_texts.cend()) {
        remember(*cached);
        return *cached;
    }

    // QJsonObject orders its members by name, so the order of the inserts does not affect the
    // text.
    QJsonObject object;
    object.insert(QLatin1String("component"), componentId);
    if (mapping && !mapping->temStartTimesMs.isEmpty()) {
        // Unequal lists are paired only as far as the shorter one reaches.
        const qsizetype count = std::min(mapping->temStartTimesMs.size(), mapping->temEndTimesMs.size());
        std::vector<double> starts;
        std::vector<double> ends;
        std::vector<double> widths;
        std::vector<double> centres;
        for (qsizetype i = 0; i < count; ++i) {
            const double start = mapping->temStartTimesMs[i];
            const double end = mapping->temEndTimesMs[i];
            starts.push_back(start);
            ends.push_back(end);
            widths.push_back(end - start);
            centres.push_back(start + (end - start) * 0.5);
        }
        object.insert(QLatin1String("starts_msec"), jsonArray(starts));
        object.insert(QLatin1String("ends_msec"), jsonArray(ends));
        object.insert(QLatin1String("widths_msec"), jsonArray(widths));
        object.insert(QLatin1String("times_msec"), jsonArray(centres));
    }
    if (!signal.isEmpty())
        object.insert(QLatin1String("tem_signal_type"), signal);
    if (!units.isEmpty()) {
        object.insert(QLatin1String("units"), units);
        object.insert(QLatin1String("tem_magnitude_units"), units);
    }
    // Window centres already stored under this name take precedence over the times passed in.
    if (includeTimes && !object.contains(QLatin1String("times_msec"))) {
        QJsonArray array;
        for (float v : times)
            array.append(double(v));
        object.insert(QLatin1String("times_msec"), array);
    }
    std::string text = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    // Counts builds, not distinct texts: one that is built again after the map was emptied counts
    // twice.
    ++memo.m_built;
    // Drops everything at once rather than by age. Emptying before the insert keeps the map at
    // 8192 entries or fewer.
    if (memo.m_texts.size() >= TemMetadataMemo::kCapacity)
        memo.m_texts.clear();
    memo.m_texts.insert(key, text);
    remember(text);
    return text;
}

// Parses the metadata on each call, with no memo. The result is also empty when the component has
// no samples.
std::vector<float> temComponentTimes(const TemComponentPayload& component)
{
    return timesFor(parseMetadataTimes(component.metadata), component.samples.size());
}

// Moves the old table into a map first, because the same vector is then refilled. Keys are chosen
// anew from the component's current key: a component under "A#2" starts from "A#2" and does not
// fall back to "A", even if "A" is no longer used.
void rebuildTemTimesTable(LinePayload& payload)
{
    std::unordered_map<std::string, std::vector<float>> old;
    for (TemTimesEntry& entry : payload.temTimes)
        old.emplace(std::move(entry.key), std::move(entry.times));  // the first entry of a key wins
    payload.temTimes.clear();
    TemTimesIndex index;
    // Components of a line repeat a handful of metadata texts; parse each once.
    std::unordered_map<std::string, ParsedTimes> parsed;

    // An old entry counts only if its length fits the samples; otherwise the next source is tried.
    const auto fromOld = [&](const std::string& key, std::size_t sampleCount) -> const std::vector<float>* {
        const auto it = old.find(key);
        return it != old.end() && it->second.size() == sampleCount ? &it->second : nullptr;
    };

    for (core::archive::StationPayload& station : payload.stations) {
        for (TemComponentPayload& component : station.temComponents) {
            const std::size_t sampleCount = component.samples.size();
            auto parsedIt = parsed.find(component.metadata);
            if (parsedIt == parsed.end())
                parsedIt = parsed.emplace(component.metadata, parseMetadataTimes(component.metadata)).first;
            // The sources are tried in order of preference, and an empty list passes on to the
            // next. A component without samples runs through all of them and ends with an empty
            // time list.
            std::vector<float> times = timesFor(parsedIt->second, sampleCount);
            if (times.empty() && !component.timesKey.empty()) {
                if (const std::vector<float>* known = fromOld(component.timesKey, sampleCount))
                    times = *known;
            }
            if (times.empty() && !component.id.empty()) {
                if (const std::vector<float>* known = fromOld(component.id, sampleCount))
                    times = *known;
            }
            if (times.empty()) {
                times.resize(sampleCount);
                for (std::size_t i = 0; i < sampleCount; ++i)
                    times[i] = float(i);
            }
            const std::string& base = !component.timesKey.empty() ? component.timesKey
                : !component.id.empty()                         ? component.id
                                                                : kBlankComponentKey;
            // The base may refer to timesKey itself; chooseKey returns a new string, so the
            // assignment is sound.
            component.timesKey = chooseKey(payload.temTimes, index, base, times);
        }
    }
}

// Several groups with one id are joined in call order: {1, 2} and then {3} become three samples of
// one component.
void TemRowComponents::addSamples(const QString& componentId, const QList<float>& values,
                                  const core::archive::ColumnMapping* mapping)
{
    std::vector<float>& samples = samplesOf(componentId, mapping);
    samples.insert(samples.end(), values.cbegin(), values.cend());
}

// The reference is valid until an unseen id is added, as that may grow m_components and move its
// elements.
std::vector<float>& TemRowComponents::samplesOf(const QString& componentId, const core::archive::ColumnMapping* mapping)
{
    Component& component = entry(componentId);
    // Only the first non-null mapping is kept; later groups of the same id do not replace it.
    if (!component.mapping)
        component.mapping = mapping;
    return component.samples;
}

void TemRowComponents::addTimes(const QString& componentId, const QList<float>& values)
{
    timesOf(componentId).append(values);
}

void TemRowComponents::clear()
{
    // Resetting the count leaves the slots and their buffers in place for the next row. The index
    // must go, though: its positions belong to the old row, and entry() takes an empty index as
    // the sign to fill it.
    m_count = 0;
    if (!m_index.isEmpty())
        m_index.clear();
}

// Finds the component of an id or starts one in the next slot.
TemRowComponents::Component& TemRowComponents::entry(const QString& componentId)
{
    if (m_count > kScanned) {
        const auto it = m_index.constFind(componentId);
        if (it != m_index.cend())
            return m_components[*it];
    } else {
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_components[i].id == componentId)
                return m_components[i];
        }
    }
    if (m_count == m_components.size())
        m_components.emplace_back();
    // A slot of an earlier row keeps its lists' memory.
    Component& component = m_components[m_count];
    // The same id of the row before is most often the very same string.
    if (!component.id.isSharedWith(componentId) || component.id.constData() != componentId.constData()
        || component.id.size() != componentId.size())
        component.id = componentId;
    // The slot may still hold an earlier row's data. A mapping left behind would stick, since
    // samplesOf sets it only when it is null.
    component.samples.clear();
    component.times.clear();
    component.mapping = nullptr;
    // Adding the 17th id finds m_count at 16: the 16 ids so far are indexed along with the new
    // one, and the count of 17 switches later lookups to the index. From the 18th on, only the new
    // id is inserted.
    if (m_count >= kScanned) {
        if (m_index.isEmpty()) {
            for (std::size_t i = 0; i < m_count; ++i)
                m_index.insert(m_components[i].id, i);
        }
        m_index.insert(componentId, m_count);
    }
    ++m_count;
    return component;
}

// On failure, components of the row that came earlier are already in out, and their times may be
// in the table; nothing is rolled back.
bool assembleTemComponents(const TemRowComponents& row, int rowNumber, TemAssembly& assembly,
                           std::vector<TemComponentPayload>& out, QString* failure)
{
    TemMetadataMemo& memo = assembly.memo;
    out.reserve(out.size() + row.components().size());
    for (const TemRowComponents::Component& component : row.components()) {
        // An id that received only times yields no payload and no warning.
        if (component.samples.empty())
            continue;
        const qsizetype s = qsizetype(component.samples.size());
        const QList<float>* times = &component.times;
        const core::archive::ColumnMapping* m = component.mapping;
        const bool hasStarts = m && !m->temStartTimesMs.isEmpty();
        const bool hasEnds = m && !m->temEndTimesMs.isEmpty();
        if (hasStarts || hasEnds) {
            // One of the two lists being set is enough to demand valid windows: starts without
            // ends is a failure and does not fall back to other times.
            times = memo.windowCentres(*m, s);
            if (!times) {
                if (failure)
                    *failure = QStringLiteral("Row %1 TEM component %2 needs one valid start/end pair per channel "
                                              "(0 <= start < end, increasing centres).")
                                   .arg(rowNumber)
                                   .arg(component.id);
                return false;
            }
        } else if (m && !m->temTimesMs.isEmpty()) {
            if (m->temTimesMs.size() == s) {
                times = &memo.configuredTimes(m->temTimesMs);
            } else {
                // times still points at the row's own time columns. With 3 configured times and 4
                // samples, those are used if present, else 0, 1, 2, 3 below.
                addCappedWarning(assembly.summary,
                                 QStringLiteral("Row %1 TEM component %2 has %3 configured times but %4 samples; "
                                                "falling back to imported/default times")
                                     .arg(rowNumber)
                                     .arg(component.id)
                                     .arg(m->temTimesMs.size())
                                     .arg(s));
            }
        }
        std::size_t sampleCount = component.samples.size();
        QList<float> cutTimes;
        if (times->isEmpty()) {
            times = &memo.indexTimes(s);
        } else if (times->size() != s) {
            // 5 samples with 4 times keep the first 4 of both, and 3 samples with 6 times keep the
            // first 3. Window centres and configured times already match the sample count, so only
            // the row's time columns get here.
            const qsizetype kept = std::min(s, times->size());
            addCappedWarning(assembly.summary,
                             QStringLiteral("Row %1 TEM component %2 had mismatched sample/time counts; truncating to %3")
                                 .arg(rowNumber)
                                 .arg(component.id)
                                 .arg(kept));
            sampleCount = std::size_t(kept);
            // cutTimes is declared outside this block because times points to it until the payload
            // is filled.
            cutTimes = times->first(kept);
            times = &cutTimes;
        }

        TemComponentPayload& payload = out.emplace_back();
        if (component.id.isEmpty()) {
            // out already includes the new payload, so the number is its position counted from 1:
            // the first one in an empty out becomes TEM_1. Skipped components do not count.
            const QString id = QStringLiteral("TEM_%1").arg(out.size());
            payload.id = id.toStdString();
            payload.timesKey = temTimesKey(assembly.table, assembly.index, id, *times);
            payload.metadata = temComponentMetadata(memo, id, *times, m, assembly.notOverwriting);
        } else {
            payload.id = memo.utf8Id(component.id);
            payload.timesKey = chooseKey(assembly.table, assembly.index, memo.timesKeyBase(component.id), *times);
            payload.metadata = temComponentMetadata(memo, component.id, *times, m, assembly.notOverwriting);
        }
        // Copies instead of moving, as the row is const and keeps its buffers for reuse;
        // sampleCount matches the length of the times stored under timesKey.
        payload.samples.assign(component.samples.cbegin(), component.samples.cbegin() + std::ptrdiff_t(sampleCount));
    }
    return true;
}

}  // namespace qirdata
