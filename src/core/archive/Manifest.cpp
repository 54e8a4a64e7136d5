/*
 * Turns a project's Manifest into JSON text and back, and loads and saves it as a file. Loading
 * checks the file's size, parses it with Qt, then passes through manifestFromJson and lineFromJson
 * to validateManifest. Saving validates first, builds the whole text with JsonText and hands it to
 * a SafeFile. Keys the reader does not know are kept in the `extra` objects and written out again,
 * so they survive a load and save. saveManifest takes the lock file and then calls
 * saveManifestLocked, which takes none itself.
 */
#include "core/archive/Manifest.h"
#include "core/archive/ArchiveError.h"

#include "core/Paths.h"
#include "core/StationDefinition.h"
#include "core/archive/ArchiveLock.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Limits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include "platform/SafeWrite.h"
#include <QtDebug>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <unordered_set>
#include "core/AsciiText.h"

namespace core::archive {

namespace {

// Keys of one line's object. writeLineText spells them again as literals, so a key changed here
// alone would be read under one name and written under another.
const QString kLineId = QStringLiteral("lineId");
const QString kBlobFilename = QStringLiteral("blobFilename");
const QString kBlobSize = QStringLiteral("blobSize");
const QString kBlobChecksum = QStringLiteral("blobChecksum");
const QString kLastModified = QStringLiteral("lastModified");
const QString kStationCount = QStringLiteral("stationCount");
const QString kAcquisitionAzimuth = QStringLiteral("acquisitionAzimuthDegrees");
const QString kTemSeriesCount = QStringLiteral("temSeriesCount");
const QString kTemComponentNames = QStringLiteral("temComponentNames");
const QString kAuxiliaryFieldNames = QStringLiteral("auxiliaryFieldNames");
const QString kStationDefinition = QStringLiteral("stationDefinition");

// Keys of the top-level object, spelled again as literals in manifestText.
const QString kMagic = QStringLiteral("magic");
const QString kFormatVersion = QStringLiteral("formatVersion");
const QString kChecksumAlgorithm = QStringLiteral("checksumAlgorithm");
const QString kProjectLabel = QStringLiteral("projectLabel");
const QString kCoordinateReference = QStringLiteral("coordinateReference");
const QString kMappingHash = QStringLiteral("mappingHash");
const QString kImportedAt = QStringLiteral("importedAt");
const QString kLines = QStringLiteral("lines");
// A value, not a key: the one checksum algorithm name for which blob checksums are kept on
// reading.
const QString kCrc32 = QStringLiteral("crc32");

// The per-line doubles, in the order they are written.
struct DoubleField {
    const char* key;
    // Applied as `e.*f.member`, so a single loop can read or write all the doubles of an entry.
    double ManifestLine::*member;
};
// This one table drives reading, writing and the known-key test, so a new row covers all three.
// lineStatisticsFromManifest copies its fields by name and needs its own line.
const DoubleField kDoubleFields[] = {
    {"minStationSpacing", &ManifestLine::minStationSpacing},
    {"maxStationSpacing", &ManifestLine::maxStationSpacing},
    {"minEasting", &ManifestLine::minEasting},
    {"maxEasting", &ManifestLine::maxEasting},
    {"minNorthing", &ManifestLine::minNorthing},
    {"maxNorthing", &ManifestLine::maxNorthing},
    {"minRl", &ManifestLine::minRl},
    {"maxRl", &ManifestLine::maxRl},
    {"startEasting", &ManifestLine::startEasting},
    {"startNorthing", &ManifestLine::startNorthing},
    {"endEasting", &ManifestLine::endEasting},
    {"endNorthing", &ManifestLine::endNorthing},
    {"stationOriginEast", &ManifestLine::stationOriginEast},
    {"stationOriginNorth", &ManifestLine::stationOriginNorth},
    {"stationDirectionEast", &ManifestLine::stationDirectionEast},
    {"stationDirectionNorth", &ManifestLine::stationDirectionNorth},
    {"azimuthDegrees", &ManifestLine::azimuthDegrees},
};

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Decides what goes to `extra`. A key that lineFromJson reads but that is absent from this list
// would be stored in `extra` as well, and then written twice: once from there and once from its
// field.
bool isKnownLineKey(const QString& key)
{
    // Built once, on the first call; the doubles' keys come from the table so that the two cannot
    // drift apart.
    static const QStringList known = [] {
        QStringList k{kLineId,        kBlobFilename,   kBlobSize,           kBlobChecksum,
                      kLastModified,  kStationCount,   kAcquisitionAzimuth, kTemSeriesCount,
                      kTemComponentNames, kAuxiliaryFieldNames, kStationDefinition};
        for (const auto& f : kDoubleFields)
            k << QLatin1String(f.key);
        return k;
    }();
    return known.contains(key);
}

// The same test for the top-level object, used by manifestFromJson when it fills `extra` and by
// manifestText when it writes it.
bool isKnownTopKey(const QString& key)
{
    static const QStringList known{kMagic,        kFormatVersion,       kChecksumAlgorithm,
                                   kProjectLabel, kCoordinateReference, kMappingHash,
                                   kImportedAt,   kLines};
    return known.contains(key);
}

// Typed readers: absent or null gives the default, a wrong type fails the entry.
bool readString(const QJsonObject& o, const QString& key, std::string& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        out.clear();
        return true;
    }
    if (!v.isString())
        return false;
    out = v.toString().toStdString();
    return true;
}

// Accepts a whole number from min to max. An absent value gives 0 without a range check, so 0 must
// be an acceptable "not recorded" for each caller.
bool readInteger(const QJsonObject& o, const QString& key, qint64 min, qint64 max, qint64& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        out = 0;
        return true;
    }
    if (!v.isDouble())
        return false;
    // toInteger returns this marker for a number that is not whole or does not fit: 3.0 reads as
    // 3, while 3.5 gives the marker and fails. The smallest qint64 can therefore not be read as a
    // value, which is why callers with no natural lower limit pass min() + 1.
    constexpr qint64 kNotInteger = std::numeric_limits<qint64>::min();
    const qint64 i = v.toInteger(kNotInteger);
    if (i == kNotInteger || i < min || i > max)
        return false;
    out = i;
    return true;
}

// NaN stands for "not recorded"; the writer leaves such a member out, so it comes back as NaN on
// the next load.
bool readDouble(const QJsonObject& o, const QString& key, double& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        out = kArchiveNaN;
        return true;
    }
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return true;
}

// `out` is emptied first, so an absent list gives no names. On failure it may hold the names read
// before the bad element, and the caller must drop the entry.
bool readNames(const QJsonObject& o, const QString& key, std::vector<std::string>& out)
{
    out.clear();
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isArray())
        return false;
    const QJsonArray a = v.toArray();
    out.reserve(std::size_t(a.size()));
    for (const QJsonValue& n : a) {
        if (!n.isString())
            return false;
        out.push_back(n.toString().toStdString());
    }
    return true;
}

// Fills `e`, which must be newly constructed: the optional members and `extra` are only added to,
// not reset. Stops at the first bad member and leaves `e` partly filled, so the caller must
// discard it on false.
bool lineFromJson(const QJsonValue& value, ManifestLine& e)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    // The id is the one required member: readString turns an absent one into an empty string,
    // which is refused here.
    if (!readString(o, kLineId, e.lineId) || e.lineId.empty())
        return false;
    if (!readString(o, kBlobFilename, e.blobFilename))
        return false;
    // An empty name is allowed and means that no blob is recorded; validateManifest skips it too.
    // Any other name must be a plain file name, so that an entry cannot point into another folder.
    if (!e.blobFilename.empty() && !isBareBlobFilename(e.blobFilename))
        return false;
    // Shared by the integer members below. readInteger sets it on every success, to 0 when the
    // member is absent, so no value carries over from the member before.
    qint64 i = 0;
    if (!readInteger(o, kBlobSize, 0, std::numeric_limits<qint64>::max(), i))
        return false;
    e.blobSize = std::uint64_t(i);
    // The upper limit is the largest 32-bit value, so the cast below loses nothing.
    if (!readInteger(o, kBlobChecksum, 0, 0xFFFFFFFFll, i))
        return false;
    e.blobChecksum = std::uint32_t(i);
    if (!readInteger(o, kLastModified, std::numeric_limits<qint64>::min() + 1,
                     std::numeric_limits<qint64>::max(), i))
        return false;
    e.lastModified = archiveTimeFromTicks(i);
    if (!readInteger(o, kStationCount, 0, std::numeric_limits<qint32>::max(), i))
        return false;
    e.stationCount = qint32(i);
    for (const auto& f : kDoubleFields)
        if (!readDouble(o, QLatin1String(f.key), e.*f.member))
            return false;
    // Held as an optional, unlike the doubles in the table: NaN here just means that the member
    // was absent and the optional stays empty.
    double acq = kArchiveNaN;
    if (!readDouble(o, kAcquisitionAzimuth, acq))
        return false;
    if (std::isfinite(acq))
        e.acquisitionAzimuthDegrees = acq;
    if (!readInteger(o, kTemSeriesCount, 0, std::numeric_limits<qint32>::max(), i))
        return false;
    e.temSeriesCount = qint32(i);
    if (!readNames(o, kTemComponentNames, e.temComponentNames)
        || !readNames(o, kAuxiliaryFieldNames, e.auxiliaryFieldNames))
        return false;
    // A definition that is present but cannot be parsed fails the whole entry; an absent or null
    // one leaves the optional empty.
    const QJsonValue def = o.value(kStationDefinition);
    if (!def.isUndefined() && !def.isNull()) {
        const auto set = core::parseStationDefinition(def);
        if (!set || !set->contains(QString()))
            return false;
        e.stationDefinition = set->value(QString());
    }
    // Members this code does not know are carried along untouched for writeLineText to put back.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!isKnownLineKey(it.key()))
            e.extra.insert(it.key(), it.value());
    return true;
}

using core::asciiLower;

// ---------------------------------------------------------------------------------------------
// JSON text, written directly: the manifest is saved after every written line, and building
// a QJsonDocument of a large project costs far more than the text itself.

class JsonText {
public:
    // Appends to a string it does not own, which must outlive the writer. Several writers may
    // append to the same string in turn, as writeLineText and manifestText do.
    explicit JsonText(std::string& out) : out_(out) {}

    // Takes UTF-8 and escapes only quotes, backslashes and control characters. The loop variable
    // is unsigned so that bytes from 0x80 up pass through unchanged; as signed chars they would
    // compare below 0x20 and be escaped one by one.
    void string(std::string_view s)
    {
        out_.push_back('"');
        for (unsigned char c : s) {
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
                    out_ += buf;
                } else {
                    out_.push_back(char(c));
                }
            }
        }
        out_.push_back('"');
    }
    // The temporary UTF-8 string lives until the end of the full expression, so the view stays
    // valid for the whole call.
    void string(const QString& s) { string(std::string_view(s.toStdString())); }
    void integer(qint64 v)
    {
        // A qint64 needs at most 20 characters, sign included. to_chars writes no terminator,
        // hence the append up to r.ptr.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, r.ptr);
    }
    // Shortest text that reads back to the same double; never called with NaN or infinity.
    void number(double v)
    {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_.append(buf, r.ptr);
    }
    // Writes any JSON value, calling itself for nested ones. `depth` is the level of the line the
    // value starts on: its elements are indented one level more and its closing bracket stands at
    // `depth`. The caller writes the indentation before the value.
    void value(const QJsonValue& v, int depth)
    {
        switch (v.type()) {
        case QJsonValue::Bool: out_ += v.toBool() ? "true" : "false"; break;
        case QJsonValue::Double: {
            const double d = v.toDouble();
            // Whole numbers are tried first so that large ones keep every digit: 9007199254740993
            // is written as it is, whereas its nearest double is 9007199254740992. A value such as
            // 0.5 gives the marker and goes on to number().
            const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
            if (i != std::numeric_limits<qint64>::min() && double(i) == d)
                integer(i);
            else if (std::isfinite(d))
                number(d);
            else
                out_ += "null";
            break;
        }
        case QJsonValue::String: string(v.toString()); break;
        case QJsonValue::Array: {
            const QJsonArray a = v.toArray();
            if (a.isEmpty()) {
                out_ += "[]";
                break;
            }
            out_ += "[\n";
            for (qsizetype i = 0; i < a.size(); ++i) {
                indent(depth + 1);
                value(a.at(i), depth + 1);
                out_ += i + 1 < a.size() ? ",\n" : "\n";
            }
            indent(depth);
            out_ += "]";
            break;
        }
        case QJsonValue::Object: {
            const QJsonObject o = v.toObject();
            // Copied out with UTF-8 keys so that nested objects are sorted by the same byte order
            // as those built from finished text.
            std::vector<std::pair<std::string, QJsonValue>> members;
            for (auto it = o.begin(); it != o.end(); ++it)
                members.emplace_back(it.key().toStdString(), it.value());
            writeMembers(members, depth);
            break;
        }
        default: out_ += "null"; break;
        }
    }
    // Four spaces a level.
    void indent(int depth) { out_.append(std::size_t(depth) * 4, ' '); }

    // An object whose member values are already written as text; keys come out sorted.
    void object(std::vector<std::pair<std::string, std::string>>& members, int depth)
    {
        // Sorts the caller's vector in place, by the bytes of the keys, so equal content gives
        // equal text whatever order the members were added in. Duplicate keys are not merged:
        // callers must supply each key once.
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        if (members.empty()) {
            out_ += "{}";
            return;
        }
        out_ += "{\n";
        for (std::size_t i = 0; i < members.size(); ++i) {
            indent(depth + 1);
            string(std::string_view(members[i].first));
            out_ += ": ";
            out_ += members[i].second;
            out_ += i + 1 < members.size() ? ",\n" : "\n";
        }
        indent(depth);
        out_ += "}";
    }

private:
    // Renders each value into a string of its own, one level deeper because it will stand inside
    // the object, then lets object() sort and join them.
    void writeMembers(std::vector<std::pair<std::string, QJsonValue>>& members, int depth)
    {
        std::vector<std::pair<std::string, std::string>> text;
        text.reserve(members.size());
        for (auto& [key, v] : members) {
            std::string t;
            JsonText w(t);
            w.value(v, depth + 1);
            text.emplace_back(key, std::move(t));
        }
        object(text, depth);
    }

    std::string& out_;
};

// One member's value as JSON text.
template <typename F>
std::string jsonOf(F&& write)
{
    std::string t;
    JsonText w(t);
    write(w);
    return t;
}

// `depth` is the level of the member the list belongs to, where its closing bracket will stand. An
// empty list is written as [] and not left out.
std::string namesText(const std::vector<std::string>& names, int depth)
{
    return jsonOf([&](JsonText& w) {
        QJsonArray a;
        for (const auto& n : names)
            a.append(qs(n));
        w.value(a, depth);
    });
}

// Appends one entry to `out`, starting at its opening brace; the caller has already indented. The
// members are first collected as separate texts because they can only be sorted once all are
// known.
void writeLineText(const ManifestLine& e, std::string& out, int depth)
{
    std::vector<std::pair<std::string, std::string>> m;
    // Room for the 28 known members (11 named keys and 17 doubles) and a dozen unknown ones before
    // the vector has to grow.
    m.reserve(40);
    // `extra` may have been filled by code other than lineFromJson, so known keys are filtered
    // again; otherwise one could appear twice in the object.
    for (auto it = e.extra.begin(); it != e.extra.end(); ++it)
        if (!isKnownLineKey(it.key()))
            m.emplace_back(it.key().toStdString(),
                           jsonOf([&](JsonText& w) { w.value(it.value(), depth + 1); }));
    m.emplace_back("lineId", jsonOf([&](JsonText& w) { w.string(std::string_view(e.lineId)); }));
    m.emplace_back("blobFilename", jsonOf([&](JsonText& w) { w.string(std::string_view(e.blobFilename)); }));
    m.emplace_back("blobSize", jsonOf([&](JsonText& w) { w.integer(qint64(e.blobSize)); }));
    m.emplace_back("blobChecksum", jsonOf([&](JsonText& w) { w.integer(qint64(e.blobChecksum)); }));
    // Left out when unset; the reader then gets 0 ticks, which archiveTimeFromTicks turns back
    // into an empty optional.
    if (e.lastModified)
        m.emplace_back("lastModified", jsonOf([&](JsonText& w) {
                           w.integer(qint64(e.lastModified->time_since_epoch().count()));
                       }));
    m.emplace_back("stationCount", jsonOf([&](JsonText& w) { w.integer(e.stationCount); }));
    for (const auto& f : kDoubleFields) {
        // JSON has no NaN or infinity, and number() must not be given them. A member left out
        // reads back as NaN, so an infinity also returns as NaN.
        const double v = e.*f.member;
        if (std::isfinite(v))
            m.emplace_back(f.key, jsonOf([&](JsonText& w) { w.number(v); }));
    }
    if (e.acquisitionAzimuthDegrees && std::isfinite(*e.acquisitionAzimuthDegrees))
        m.emplace_back("acquisitionAzimuthDegrees",
                       jsonOf([&](JsonText& w) { w.number(*e.acquisitionAzimuthDegrees); }));
    m.emplace_back("temSeriesCount", jsonOf([&](JsonText& w) { w.integer(e.temSeriesCount); }));
    m.emplace_back("temComponentNames", namesText(e.temComponentNames, depth + 1));
    m.emplace_back("auxiliaryFieldNames", namesText(e.auxiliaryFieldNames, depth + 1));
    if (e.stationDefinition)
        m.emplace_back("stationDefinition", jsonOf([&](JsonText& w) {
                           w.value(core::stationDefinitionToJson(*e.stationDefinition), depth + 1);
                       }));
    JsonText(out).object(m, depth);
}

// Builds the complete file text. The top-level members are gathered and sorted as a line's are,
// except that the lines are written straight into the result.
std::string manifestText(const Manifest& manifest)
{
    std::vector<std::pair<std::string, std::string>> top;
    for (auto it = manifest.extra.begin(); it != manifest.extra.end(); ++it)
        if (!isKnownTopKey(it.key()))
            top.emplace_back(it.key().toStdString(),
                             jsonOf([&](JsonText& w) { w.value(it.value(), 1); }));
    top.emplace_back("magic", jsonOf([](JsonText& w) { w.string(std::string_view(kManifestMagic)); }));
    // The current version is written, not manifest.formatVersion, so saving a manifest that was
    // read with an older number stamps it with the present one.
    top.emplace_back("formatVersion", jsonOf([](JsonText& w) { w.integer(kManifestFormatVersion); }));
    // Holds even after a manifest with another algorithm was loaded, because manifestFromJson has
    // set those checksums to 0.
    top.emplace_back("checksumAlgorithm", jsonOf([](JsonText& w) { w.string(std::string_view("crc32")); }));
    top.emplace_back("projectLabel", jsonOf([&](JsonText& w) { w.string(std::string_view(manifest.projectLabel)); }));
    top.emplace_back("coordinateReference",
                     jsonOf([&](JsonText& w) { w.string(std::string_view(manifest.coordinateReference)); }));
    top.emplace_back("mappingHash", jsonOf([&](JsonText& w) { w.string(std::string_view(manifest.mappingHash)); }));
    if (manifest.importedAt)
        top.emplace_back("importedAt", jsonOf([&](JsonText& w) {
                             w.integer(qint64(manifest.importedAt->time_since_epoch().count()));
                         }));
    // The empty text only reserves the key's place in the sort: with no unknown keys it falls
    // between "importedAt" and "magic".
    top.emplace_back("lines", std::string());  // written in place below: it is nearly all of it
    std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::string out;
    // An estimate to avoid repeated growth, not a limit: 100 lines reserve 4096 + 140000 = 144096
    // bytes, and the string still grows if the text is longer.
    out.reserve(4096 + manifest.lines.size() * 1400);
    JsonText w(out);
    out += "{\n";
    for (std::size_t k = 0; k < top.size(); ++k) {
        w.indent(1);
        w.string(std::string_view(top[k].first));
        out += ": ";
        if (top[k].first != "lines") {
            out += top[k].second;
        } else if (manifest.lines.empty()) {
            out += "[]";
        } else {
            out += "[\n";
            // Each entry goes directly into `out`, which spares a second copy of the largest part
            // of the text. At depth 2 its braces are indented by 8 spaces and its members by 12.
            for (std::size_t i = 0; i < manifest.lines.size(); ++i) {
                w.indent(2);
                writeLineText(manifest.lines[i], out, 2);
                out += i + 1 < manifest.lines.size() ? ",\n" : "\n";
            }
            out += "    ]";
        }
        out += k + 1 < top.size() ? ",\n" : "\n";
    }
    out += "}\n";
    return out;
}

}  // namespace

// Zero ticks mean "no time recorded", matching the 0 that readInteger gives for an absent member.
std::optional<ArchiveTime> archiveTimeFromTicks(qint64 ticks)
{
    if (ticks == 0)
        return std::nullopt;
    return ArchiveTime(ArchiveTicks(ticks));
}

ArchiveTime archiveTimeNow()
{
    return std::chrono::time_point_cast<ArchiveTicks>(std::chrono::system_clock::now());
}

// True for a name that stays within one folder and ends in the blob extension. The extension alone
// is refused, since the name must be longer than it, and its case must match. The colon is barred
// because on Windows it can name a drive or a stream, and the null character because it would end
// the name early in C file calls.
bool isBareBlobFilename(std::string_view name)
{
    constexpr std::string_view ext = kBlobExtension;
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '\0')
            return false;
    return name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext;
}

// Checks the rules between entries, on load and before each save: every line id is non-empty and
// unique, and no two lines share a blob file.
bool validateManifest(const Manifest& m, std::error_code& ec)
{
    // These views point into the ids held by `m`, which does not change during the check. The file
    // names need strings of their own because they are compared in lower case.
    std::unordered_set<std::string_view> ids;
    std::unordered_set<std::string> names;
    for (const ManifestLine& e : m.lines) {
        if (e.lineId.empty() || !ids.insert(e.lineId).second) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return false;
        }
        if (e.blobFilename.empty())
            continue;
        // Names that differ only in letter case count as the same, since some file systems would
        // give both lines one file. Line ids, by contrast, are compared exactly.
        if (!isBareBlobFilename(e.blobFilename) || !names.insert(asciiLower(e.blobFilename)).second) {
            ec = std::make_error_code(std::errc::invalid_argument);
            return false;
        }
    }
    ec.clear();
    return true;
}

// Reads into a local manifest and moves it to `out` at the very end, so `out` is untouched on
// failure. A single bad line fails the whole manifest. A warning is added only after all checks
// have passed, so it accompanies a successful result.
bool manifestFromJson(const QJsonObject& o, Manifest& out, std::error_code& ec,
                      QStringList* warnings)
{
    auto invalid = [&ec] {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    };
    Manifest m;
    const QJsonValue magic = o.value(kMagic);
    if (!magic.isString() || magic.toString() != QLatin1String(kManifestMagic))
        return invalid();
    qint64 i = 0;
    // An absent version reads as 0 and is accepted; only a number above the current one is
    // refused.
    if (!readInteger(o, kFormatVersion, 0, std::numeric_limits<qint32>::max(), i))
        return invalid();
    m.formatVersion = qint32(i);
    if (m.formatVersion > kManifestFormatVersion)
        return invalid();
    if (!readString(o, kProjectLabel, m.projectLabel)
        || !readString(o, kCoordinateReference, m.coordinateReference)
        || !readString(o, kMappingHash, m.mappingHash))
        return invalid();
    if (!readInteger(o, kImportedAt, std::numeric_limits<qint64>::min() + 1,
                     std::numeric_limits<qint64>::max(), i))
        return invalid();
    m.importedAt = archiveTimeFromTicks(i);
    const QJsonValue lines = o.value(kLines);
    if (!lines.isUndefined() && !lines.isNull()) {
        if (!lines.isArray())
            return invalid();
        const QJsonArray a = lines.toArray();
        // Checked before reserving memory for the lines. The separate error code lets loadManifest
        // tell a manifest that is too large from one that is invalid.
        if (std::uint64_t(a.size()) > limits::kMaxManifestLines) {
            ec = std::make_error_code(std::errc::value_too_large);
            return false;
        }
        m.lines.reserve(std::size_t(a.size()));
        for (const QJsonValue& v : a) {
            ManifestLine e;
            if (!lineFromJson(v, e))
                return invalid();
            m.lines.push_back(std::move(e));
        }
    }
    if (!validateManifest(m, ec))
        return false;
    // An absent member is taken to mean crc32. Anything else that is not that exact string, null
    // included, counts as unknown.
    const QJsonValue algorithm = o.value(kChecksumAlgorithm);
    if (!algorithm.isUndefined() && algorithm.toString() != kCrc32) {
        // Checksums of an unknown kind cannot be verified; treat them as not recorded.
        for (ManifestLine& e : m.lines)
            e.blobChecksum = 0;
        // Going through QVariant lets a value of another type show in the message, such as a
        // number, for which QJsonValue::toString gives an empty string.
        const QString text = QStringLiteral("Unknown checksum algorithm \"%1\"; blob checksums are not verified.")
                                 .arg(algorithm.toVariant().toString());
        qWarning().noquote() << text;
        if (warnings)
            warnings->append(text);
    }
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!isKnownTopKey(it.key()))
            m.extra.insert(it.key(), it.value());
    out = std::move(m);
    ec.clear();
    return true;
}

namespace detail {

// The same text that saveManifestLocked writes, for callers that need the bytes without a file.
QByteArray manifestJsonText(const Manifest& manifest)
{
    const std::string text = manifestText(manifest);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// On failure `ec` and `failure` are both set and an empty manifest is returned; on success `ec` is
// cleared and `failure` is None. Takes no lock. Running out of memory is reported through the same
// two values and does not leave as an exception.
Manifest loadManifest(const std::filesystem::path& file, std::error_code& ec,
                      ManifestFailure& failure, QStringList* warnings)
{
    auto fail = [&](std::error_code e, ManifestFailure f) {
        ec = e;
        failure = f;
        return Manifest{};
    };
    try {
        const QString path = core::fromFsPath(file);
        const QFileInfo info(path);
        if (!info.exists())
            return fail(ArchiveErrc::NotFound, ManifestFailure::Missing);
        if (!info.isFile())
            return fail(ArchiveErrc::ReadFailed, ManifestFailure::Unreadable);
        // Checked before readAll, so that the size of the file cannot decide how much memory is
        // taken.
        if (std::uint64_t(info.size()) > limits::kMaxManifestBytes)
            return fail(ArchiveErrc::TooLarge, ManifestFailure::TooLarge);
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return fail(readFailure(path), ManifestFailure::Unreadable);
        // readAll returns whatever it got before an error, so only the error state checked next
        // tells a full read from a partial one.
        const QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return fail(ArchiveErrc::ReadFailed, ManifestFailure::Unreadable);
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            return fail(ArchiveErrc::Corrupt, ManifestFailure::Invalid);
        // The version is looked at before manifestFromJson, which refuses a newer manifest too but
        // only as an invalid argument, and would so report it as Invalid.
        const QJsonObject root = doc.object();
        // A manifest from a newer build is never rebuilt over, so it is told apart.
        const QJsonValue version = root.value(kFormatVersion);
        if (root.value(kMagic).toString() == QLatin1String(kManifestMagic) && version.isDouble()
            && version.toDouble() > kManifestFormatVersion)
            return fail(ArchiveErrc::NewerVersion, ManifestFailure::Newer);
        Manifest m;
        if (!manifestFromJson(root, m, ec, warnings)) {
            // Must come before `ec` is converted below: the comparison relies on the plain errc
            // value that manifestFromJson has set.
            failure = ec == std::errc::value_too_large ? ManifestFailure::TooLarge
                                                       : ManifestFailure::Invalid;
            if (ec.category() == std::generic_category())
                ec = archiveErrorOf(std::errc(ec.value()));
            return Manifest{};
        }
        failure = ManifestFailure::None;
        return m;
    } catch (const std::bad_alloc&) {
        return fail(std::make_error_code(std::errc::not_enough_memory), ManifestFailure::Unreadable);
    } catch (const std::filesystem::filesystem_error&) {
        return fail(ArchiveErrc::ReadFailed, ManifestFailure::Unreadable);
    }
}

// The caller must already hold the manifest's lock. Validates again because it can be called
// without going through saveManifest.
bool saveManifestLocked(const Manifest& manifest, const std::filesystem::path& file,
                        std::error_code& ec)
{
    try {
        if (!validateManifest(manifest, ec))
            return false;
        const QString path = core::fromFsPath(file);
        if (!detail::makeFolder(file.parent_path(), ec))
            return false;
        // The whole text exists before the file is opened, so running out of memory while building
        // it leaves the saved manifest as it was.
        const std::string text = manifestText(manifest);
        platform::SafeFile out(path);
        // The conditions run in order: commit is reached only when the open succeeded and every
        // byte was accepted, and a short write counts as a failure.
        if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) != qint64(text.size())
            || !out.commit()) {
            out.cancelWriting();
            ec = writeFailure(path, out.errorNumber());
            return false;
        }
        ec.clear();
        return true;
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    } catch (const std::filesystem::filesystem_error&) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
}

}  // namespace detail

// For callers that need only the error code: the kind of failure is dropped, and warnings go to
// the log alone.
Manifest loadManifest(const std::filesystem::path& file, std::error_code& ec)
{
    detail::ManifestFailure failure;
    return detail::loadManifest(file, ec, failure, nullptr);
}

// Takes the lock for the write alone. A caller that loads, changes and saves must hold the lock
// across all three steps and use saveManifestLocked, or it may overwrite an entry saved by someone
// else in between.
bool saveManifest(const Manifest& manifest, const std::filesystem::path& file, std::error_code& ec)
{
    try {
        // Done before locking, so that an invalid manifest is refused at once without waiting for
        // the lock or creating a folder.
        if (!validateManifest(manifest, ec))
            return false;
        const QString path = core::fromFsPath(file);
        // The lock file stands beside the manifest, so the folder has to exist before the lock can
        // be taken.
        if (!detail::makeFolder(file.parent_path(), ec))
            return false;
        ArchiveLock lock(path + QStringLiteral(".lock"));
        if (!lock.lock(ArchiveLock::kDefaultTimeoutMs, ec))
            return false;
        return detail::saveManifestLocked(manifest, file, ec);
    } catch (const std::bad_alloc&) {
        ec = std::make_error_code(std::errc::not_enough_memory);
        return false;
    } catch (const std::filesystem::filesystem_error&) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
}

// Searches from the front with an exact, case-sensitive match; null when no line has the id. The
// pointer leads into manifest.lines and is lost when that vector grows or is reassigned.
const ManifestLine* findLine(const Manifest& manifest, std::string_view lineId)
{
    for (const ManifestLine& e : manifest.lines)
        if (e.lineId == lineId)
            return &e;
    return nullptr;
}

// As above, for changing the entry in place. A new lineId or blobFilename given through it must
// stay unique, or the next save is refused by validateManifest.
ManifestLine* findLine(Manifest& manifest, std::string_view lineId)
{
    for (ManifestLine& e : manifest.lines)
        if (e.lineId == lineId)
            return &e;
    return nullptr;
}

// Copies the statistics recorded in the manifest, so no blob has to be read. Doubles that were not
// recorded stay NaN and must be tested before use. The station origin and direction, the station
// definition and the acquisition azimuth are not passed on.
LineStatistics lineStatisticsFromManifest(const ManifestLine& e)
{
    LineStatistics s;
    s.stationCount = e.stationCount;
    s.blobSize = e.blobSize;
    s.minStationSpacing = e.minStationSpacing;
    s.maxStationSpacing = e.maxStationSpacing;
    s.minEasting = e.minEasting;
    s.maxEasting = e.maxEasting;
    s.minNorthing = e.minNorthing;
    s.maxNorthing = e.maxNorthing;
    s.minRl = e.minRl;
    s.maxRl = e.maxRl;
    s.azimuthDegrees = e.azimuthDegrees;
    s.startEasting = e.startEasting;
    s.startNorthing = e.startNorthing;
    s.endEasting = e.endEasting;
    s.endNorthing = e.endNorthing;
    s.temSeriesCount = e.temSeriesCount;
    s.temComponentNames = e.temComponentNames;
    s.auxiliaryFieldNames = e.auxiliaryFieldNames;
    return s;
}

}  // namespace core::archive
