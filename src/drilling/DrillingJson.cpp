/*
 * Converts a drilling configuration to a JSON object and back, storing source and terrain paths
 * relative to a base folder. Writing walks from the configuration through its sources to their
 * channels; reading follows the same levels but refuses unknown keys at each. Absent optional keys
 * keep the defaults of the structs. Structural errors and unknown words end the reading at once,
 * while wrong value types collect in one string shared by the three levels and are reported after
 * the last source. The destination changes only when the whole object has been read and has passed
 * validate().
 */
#include "drilling/DrillingJson.h"

#include "drilling/DrillingConfiguration.h"

#include <QDir>
#include <QJsonArray>

#include <cmath>
#include <utility>

namespace core::drilling {

namespace {

// Ties an enum to its JSON words by position: the word at index i stands for the enumerator with
// value i. Reordering an enum without its table would change the meaning of stored configurations.
// The array has room for five words, the size of the largest table; count keeps the loops away
// from the null entries at the end of shorter ones.
template <typename E>
struct EnumWords {
    const char* words[5];
    int count;
};

constexpr EnumWords<SourceRole> kRoles{{"collar", "survey", "log"}, 3};
constexpr EnumWords<DipConvention> kDips{{"positiveDown", "negativeDown", "fromVertical"}, 3};
constexpr EnumWords<ChannelStyle> kStyles{{"colour", "leftCurve", "rightCurve", "leftColour", "rightColour"}, 5};
constexpr EnumWords<ElevationPolicy> kPolicies{{"file", "terrain", "fileThenTerrain"}, 3};
constexpr EnumWords<SectionSearchMode> kModes{{"traceIntersectsWindow", "collarInWindow"}, 2};

template <typename E>
QString wordOf(const EnumWords<E>& words, E value)
{
    // A value outside the table gives an empty string instead of an index past the words, and the
    // reader later refuses that as an unknown word.
    const int i = static_cast<int>(value);
    return i >= 0 && i < words.count ? QString::fromLatin1(words.words[i]) : QString();
}

template <typename E>
bool enumFromWord(const EnumWords<E>& words, const QString& word, E* out)
{
    // The match is exact, including case: "leftCurve" is found and "leftcurve" is not. Without a
    // match, out keeps what it had.
    for (int i = 0; i < words.count; ++i) {
        if (word == QLatin1String(words.words[i])) {
            *out = static_cast<E>(i);
            return true;
        }
    }
    return false;
}

QString colourName(const QColor& colour)
{
    // Alpha comes first and is written even for opaque colours, so transparency survives the round
    // trip. The default colour (0, 128, 128) becomes "#ff008080".
    return colour.name(QColor::HexArgb).toLower();
}

// Has to name every key that writeConfigurationJson() inserts; one left out here would make the
// reader refuse the program's own output. The same bond holds between sourceKeys() and
// sourceToJson(), and between channelKeys() and channelToJson().
const QStringList& topLevelKeys()
{
    static const QStringList keys{
        QStringLiteral("version"),          QStringLiteral("sources"),           QStringLiteral("foreground"),
        QStringLiteral("background"),       QStringLiteral("endMargin"),         QStringLiteral("searchMode"),
        QStringLiteral("depthTickSpacing"), QStringLiteral("showMap"),           QStringLiteral("showGrid"),
        QStringLiteral("showContext"),      QStringLiteral("showSection"),       QStringLiteral("showLabels"),
        QStringLiteral("showPlanTraces"),   QStringLiteral("showSectionLabels"), QStringLiteral("planLabelAzimuth"),
        QStringLiteral("sectionLabelAngle"), QStringLiteral("showLogs"),         QStringLiteral("showDepths"),
        QStringLiteral("dataFilterChannels"), QStringLiteral("holeIdFilter"),    QStringLiteral("holeIdFilterRegex"),
        QStringLiteral("colour"),           QStringLiteral("markerSize"),        QStringLiteral("elevationPolicy"),
        QStringLiteral("terrainPath"),      QStringLiteral("designGeoPackage"),  QStringLiteral("designHolePrefix")};
    return keys;
}

const QStringList& sourceKeys()
{
    static const QStringList keys{QStringLiteral("role"),       QStringLiteral("path"),
                                  QStringLiteral("delimiter"),  QStringLiteral("headerRow"),
                                  QStringLiteral("fields"),     QStringLiteral("channels"),
                                  QStringLiteral("nullValue"),  QStringLiteral("defaultAzimuth"),
                                  QStringLiteral("defaultDip"), QStringLiteral("dipConvention")};
    return keys;
}

const QStringList& channelKeys()
{
    static const QStringList keys{
        QStringLiteral("field"),       QStringLiteral("name"),        QStringLiteral("units"),
        QStringLiteral("numeric"),     QStringLiteral("enabled"),     QStringLiteral("visible"),
        QStringLiteral("style"),       QStringLiteral("logarithmic"), QStringLiteral("invert"),
        QStringLiteral("manualRange"), QStringLiteral("minimum"),     QStringLiteral("maximum"),
        QStringLiteral("width"),       QStringLiteral("showBorder"),  QStringLiteral("borderColour"),
        QStringLiteral("borderWidth")};
    return keys;
}

// Refusing unknown keys makes a misspelt optional key an error; otherwise its setting would
// silently fall back to the default.
QString firstUnknownKey(const QJsonObject& object, const QStringList& allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!allowed.contains(it.key()))
            return it.key();
    }
    return {};
}

// Reads present keys of one object; a wrong type is remembered (the last one wins) and the
// field keeps its value.
class ValueReader {
public:
    // Keeps a reference and a pointer, not copies, so the object and the error string must outlive
    // the reader. Readers for different levels are given the same string.
    ValueReader(const QJsonObject& object, QString* typeError) : m_object(object), m_typeError(typeError) {}

    void string(const char* key, QString* out) const
    {
        // An absent key is undefined and leaves out alone. A JSON null is not undefined, so it
        // counts as a wrong type.
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        if (v.isString())
            *out = v.toString();
        else
            *m_typeError = QLatin1String(key) + QStringLiteral(": expected string.");
    }
    void flag(const char* key, bool* out) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        if (v.isBool())
            *out = v.toBool();
        else
            *m_typeError = QLatin1String(key) + QStringLiteral(": expected boolean.");
    }
    void number(const char* key, double* out) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        if (v.isDouble() && std::isfinite(v.toDouble()))
            *out = v.toDouble();
        else
            *m_typeError = QLatin1String(key) + QStringLiteral(": expected finite number.");
    }
    void colour(const char* key, QColor* out) const
    {
        QString name;
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined())
            return;
        // Called for its side effect on a wrong type, where it records the error. Text that names
        // no colour yields an invalid QColor, which validate() refuses later for the main colour
        // and for the borders of enabled channels.
        string(key, &name);
        if (v.isString())
            *out = QColor::fromString(name);
    }
    // False means one thing: the value is text but not a known word. A missing key and a wrong
    // type both return true with out unchanged, so that callers do not report a type error as an
    // unknown word.
    template <typename E>
    bool word(const char* key, const EnumWords<E>& words, E* out) const
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined())
            return true;
        QString text;
        string(key, &text);
        if (!v.isString())
            return true;  // a type error, already recorded
        return enumFromWord(words, text, out);
    }

private:
    // Refers to the caller's object, which must stay alive and unchanged while values are read.
    const QJsonObject& m_object;
    // Belongs to readConfigurationJson(), which tests it once after all sources are read; a later
    // error overwrites an earlier one.
    QString* m_typeError;
};

// Writes every field, defaults included, so a stored channel does not change if a default in
// Channel does.
QJsonObject channelToJson(const Channel& c)
{
    QJsonObject o;
    o.insert(QStringLiteral("field"), c.field);
    o.insert(QStringLiteral("name"), c.name);
    o.insert(QStringLiteral("units"), c.units);
    o.insert(QStringLiteral("numeric"), c.numeric);
    o.insert(QStringLiteral("enabled"), c.enabled);
    o.insert(QStringLiteral("visible"), c.visible);
    o.insert(QStringLiteral("style"), wordOf(kStyles, c.style));
    o.insert(QStringLiteral("logarithmic"), c.logarithmic);
    o.insert(QStringLiteral("invert"), c.invert);
    o.insert(QStringLiteral("manualRange"), c.manualRange);
    o.insert(QStringLiteral("minimum"), c.minimum);
    o.insert(QStringLiteral("maximum"), c.maximum);
    o.insert(QStringLiteral("width"), c.width);
    o.insert(QStringLiteral("showBorder"), c.showBorder);
    o.insert(QStringLiteral("borderColour"), colourName(c.borderColour));
    o.insert(QStringLiteral("borderWidth"), c.borderWidth);
    return o;
}

QJsonObject sourceToJson(const Source& s, const QString& baseFolder)
{
    QJsonObject o;
    o.insert(QStringLiteral("role"), wordOf(kRoles, s.role));
    // The folder must be the one later given to the reader, or a relative path will resolve to a
    // different file.
    o.insert(QStringLiteral("path"), toRelativeConfigPath(s.path, baseFolder));
    o.insert(QStringLiteral("delimiter"), QString(s.delimiter));
    o.insert(QStringLiteral("headerRow"), s.headerRow);
    QJsonObject fields;
    // Mappings are written as they stand, blank ones too; checkSource() treats a blank mapping as
    // unmapped.
    for (auto it = s.fields.cbegin(); it != s.fields.cend(); ++it)
        fields.insert(it.key(), it.value());
    o.insert(QStringLiteral("fields"), fields);
    QJsonArray channels;
    for (const Channel& c : s.channels)
        channels.append(channelToJson(c));
    o.insert(QStringLiteral("channels"), channels);
    o.insert(QStringLiteral("nullValue"), s.nullValue);
    o.insert(QStringLiteral("defaultAzimuth"), s.defaultAzimuth);
    o.insert(QStringLiteral("defaultDip"), s.defaultDip);
    o.insert(QStringLiteral("dipConvention"), wordOf(kDips, s.dipConvention));
    return o;
}

bool jsonFail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// Fills a local channel and moves it out at the end, so a failure leaves out untouched. A wrong
// value type does not fail here: it goes to typeError and the field keeps its default until the
// top level reports it.
bool readChannel(const QJsonValue& value, QString* typeError, Channel* out, QString* error)
{
    if (!value.isObject())
        return jsonFail(error, QStringLiteral("Channel must be an object."));
    const QJsonObject o = value.toObject();
    const QString unknown = firstUnknownKey(o, channelKeys());
    if (!unknown.isEmpty())
        return jsonFail(error, QStringLiteral("Channel: unknown key ") + unknown);
    const ValueReader r(o, typeError);
    Channel c;
    r.string("field", &c.field);
    r.string("name", &c.name);
    r.string("units", &c.units);
    // The word has to be tested on the spot, because an unknown one is not recorded in typeError.
    if (!r.word("style", kStyles, &c.style))
        return jsonFail(error, QStringLiteral("Unknown channel style."));
    r.flag("numeric", &c.numeric);
    r.flag("enabled", &c.enabled);
    r.flag("visible", &c.visible);
    r.flag("logarithmic", &c.logarithmic);
    r.flag("invert", &c.invert);
    r.flag("manualRange", &c.manualRange);
    r.number("minimum", &c.minimum);
    r.number("maximum", &c.maximum);
    r.number("width", &c.width);
    r.flag("showBorder", &c.showBorder);
    r.number("borderWidth", &c.borderWidth);
    r.colour("borderColour", &c.borderColour);
    *out = std::move(c);
    return true;
}

// Role and fields must be present; the other keys may be absent. An absent path stays empty and
// passes here, but validate() then refuses the source.
bool readSource(const QJsonValue& value, const QString& baseFolder, QString* typeError, Source* out, QString* error)
{
    if (!value.isObject())
        return jsonFail(error, QStringLiteral("Each source must be an object."));
    const QJsonObject o = value.toObject();
    const QString unknown = firstUnknownKey(o, sourceKeys());
    if (!unknown.isEmpty())
        return jsonFail(error, QStringLiteral("Source: unknown key ") + unknown);
    const ValueReader r(o, typeError);
    Source s;
    QString role;
    QString path;
    // Preset so that an absent delimiter means a comma, while an explicit empty string has size 0
    // and is refused below.
    QString delimiter = QStringLiteral(",");
    r.string("role", &role);
    r.string("path", &path);
    r.string("delimiter", &delimiter);
    // No default role is assumed. An absent or non-text role leaves the string empty, which
    // matches no word, so both end in this message.
    if (!enumFromWord(kRoles, role, &s.role))
        return jsonFail(error, QStringLiteral("Unknown or missing source role."));
    // The size counts UTF-16 units, because the delimiter is held in one QChar. A tab passes; a
    // character that needs a surrogate pair has size 2 and does not.
    if (delimiter.size() != 1)
        return jsonFail(error, QStringLiteral("delimiter must be one character."));
    s.delimiter = delimiter.at(0);
    s.path = toAbsoluteConfigPath(path, baseFolder);

    const QJsonValue headerRow = o.value(QStringLiteral("headerRow"));
    if (!headerRow.isUndefined()) {
        // Read as a double because JSON has a single number type. NaN stands in for non-numbers. 3
        // passes, 2.5 differs from its floor and fails, and the upper bound is the largest 32-bit
        // int, which keeps the cast below in range.
        const double row = headerRow.toDouble(std::nan(""));
        if (!headerRow.isDouble() || !std::isfinite(row) || row != std::floor(row) || row < 1.0 || row > 2147483647.0)
            return jsonFail(error, QStringLiteral("headerRow must be a positive integer."));
        s.headerRow = static_cast<int>(row);
    }
    r.number("nullValue", &s.nullValue);
    r.number("defaultAzimuth", &s.defaultAzimuth);
    r.number("defaultDip", &s.defaultDip);
    if (!r.word("dipConvention", kDips, &s.dipConvention))
        return jsonFail(error, QStringLiteral("Unknown dipConvention."));

    const QJsonValue fields = o.value(QStringLiteral("fields"));
    // An absent value is not an object either, so leaving out fields is an error even though an
    // empty object is accepted at this point. validate() decides later which mappings the role
    // needs.
    if (!fields.isObject())
        return jsonFail(error, QStringLiteral("Source fields must be an object."));
    const QJsonObject fieldObject = fields.toObject();
    for (auto it = fieldObject.begin(); it != fieldObject.end(); ++it) {
        if (!it.value().isString())
            return jsonFail(error, QStringLiteral("Field mappings must be strings."));
        s.fields.insert(it.key(), it.value().toString());
    }

    const QJsonValue channels = o.value(QStringLiteral("channels"));
    // Channels may be left out, as collar and survey sources do not need them; for a log source
    // validate() then refuses the empty list.
    if (!channels.isUndefined()) {
        if (!channels.isArray())
            return jsonFail(error, QStringLiteral("channels must be an array."));
        const QJsonArray array = channels.toArray();
        for (const QJsonValue& entry : array) {
            Channel channel;
            // The message is already in error, so it is passed up unchanged.
            if (!readChannel(entry, typeError, &channel, error))
                return false;
            s.channels.append(std::move(channel));
        }
    }
    *out = std::move(s);
    return true;
}

}  // namespace

QString toRelativeConfigPath(const QString& path, const QString& baseFolder)
{
    // Empty has to stay empty: resolved against the base it would become a path to the folder, and
    // the checks for a missing path would no longer notice.
    if (path.isEmpty())
        return {};
    const QDir base(baseFolder.isEmpty() ? QDir::currentPath() : baseFolder);
    // The path is first made absolute against the base, so relative and absolute input give the
    // same result. With base "/proj", both "/proj/data/a.csv" and "data/../data/a.csv" become
    // "data/a.csv". On Windows a path on another drive has no relative form and stays absolute.
    return QDir::cleanPath(base.relativeFilePath(base.absoluteFilePath(path)));
}

QString toAbsoluteConfigPath(const QString& path, const QString& baseFolder)
{
    if (path.isEmpty())
        return {};
    const QDir base(baseFolder.isEmpty() ? QDir::currentPath() : baseFolder);
    // Undoes toRelativeConfigPath() for the same base: "data/a.csv" under "/proj" becomes
    // "/proj/data/a.csv". A path that is already absolute is merely tidied.
    return QDir::cleanPath(base.absoluteFilePath(path));
}

QJsonObject writeConfigurationJson(const Configuration& c, const QString& baseFolder)
{
    QJsonArray sources;
    for (const Source& s : c.sources)
        sources.append(sourceToJson(s, baseFolder));
    QJsonObject o;
    // Must equal the number that readConfigurationJson() accepts.
    o.insert(QStringLiteral("version"), 1);
    o.insert(QStringLiteral("sources"), sources);
    o.insert(QStringLiteral("foreground"), c.foreground);
    o.insert(QStringLiteral("background"), c.background);
    o.insert(QStringLiteral("endMargin"), c.endMargin);
    o.insert(QStringLiteral("searchMode"), wordOf(kModes, c.searchMode));
    o.insert(QStringLiteral("depthTickSpacing"), c.depthTickSpacing);
    o.insert(QStringLiteral("showMap"), c.showMap);
    o.insert(QStringLiteral("showGrid"), c.showGrid);
    o.insert(QStringLiteral("showContext"), c.showContext);
    o.insert(QStringLiteral("showSection"), c.showSection);
    o.insert(QStringLiteral("showLabels"), c.showLabels);
    o.insert(QStringLiteral("showPlanTraces"), c.showPlanTraces);
    o.insert(QStringLiteral("showSectionLabels"), c.showSectionLabels);
    o.insert(QStringLiteral("planLabelAzimuth"), c.planLabelAzimuth);
    o.insert(QStringLiteral("sectionLabelAngle"), c.sectionLabelAngle);
    o.insert(QStringLiteral("showLogs"), c.showLogs);
    o.insert(QStringLiteral("showDepths"), c.showDepths);
    o.insert(QStringLiteral("dataFilterChannels"), QJsonArray::fromStringList(c.dataFilterChannels));
    o.insert(QStringLiteral("holeIdFilter"), c.holeIdFilter);
    o.insert(QStringLiteral("holeIdFilterRegex"), c.holeIdFilterRegex);
    o.insert(QStringLiteral("colour"), colourName(c.colour));
    o.insert(QStringLiteral("markerSize"), c.markerSize);
    o.insert(QStringLiteral("elevationPolicy"), wordOf(kPolicies, c.elevationPolicy));
    o.insert(QStringLiteral("terrainPath"), toRelativeConfigPath(c.terrainPath, baseFolder));
    // Stored exactly as held, unlike the source and terrain paths, and the reader takes it back
    // unchanged; the default is a bare file name.
    o.insert(QStringLiteral("designGeoPackage"), c.designGeoPackage);
    o.insert(QStringLiteral("designHolePrefix"), c.designHolePrefix);
    return o;
}

bool readConfigurationJson(const QJsonObject& object, const QString& baseFolder, Configuration* destination,
                           QString* error)
{
    if (!destination)
        return jsonFail(error, QStringLiteral("No configuration destination."));
    // Everything is read into this local value, so a failure at any point leaves the destination
    // as it was.
    Configuration c;
    const QString unknown = firstUnknownKey(object, topLevelKeys());
    if (!unknown.isEmpty())
        return jsonFail(error, QStringLiteral("Configuration: unknown key ") + unknown);
    const QJsonValue version = object.value(QStringLiteral("version"));
    // A text "1" is refused, as is a missing version; the number may be written 1 or 1.0.
    if (!version.isDouble() || version.toDouble() != 1.0)
        return jsonFail(error, QStringLiteral("Unsupported or missing drilling JSON version (expected 1)."));
    const QJsonValue sources = object.value(QStringLiteral("sources"));
    if (!sources.isArray())
        return jsonFail(error, QStringLiteral("sources must be an array."));

    const QJsonValue filters = object.value(QStringLiteral("dataFilterChannels"));
    if (!filters.isUndefined()) {
        if (!filters.isArray())
            return jsonFail(error, QStringLiteral("dataFilterChannels must be an array."));
        const QJsonArray array = filters.toArray();
        for (const QJsonValue& entry : array) {
            if (!entry.isString() || entry.toString().isEmpty())
                return jsonFail(error, QStringLiteral("dataFilterChannels entries must be nonempty channel keys."));
            // Repeats are dropped and the first position is kept: "a", "b", "a" gives "a", "b".
            // Unlike the scalar settings, a wrong type in this list fails at once.
            if (!c.dataFilterChannels.contains(entry.toString()))
                c.dataFilterChannels.append(entry.toString());
        }
    }

    // One string for the whole read. It is handed down to the sources and channels and has to be
    // tested before the result is used.
    QString typeError;
    const ValueReader r(object, &typeError);
    r.string("holeIdFilter", &c.holeIdFilter);
    r.flag("holeIdFilterRegex", &c.holeIdFilterRegex);
    r.number("foreground", &c.foreground);
    r.number("background", &c.background);
    r.number("endMargin", &c.endMargin);
    r.number("depthTickSpacing", &c.depthTickSpacing);
    if (!r.word("searchMode", kModes, &c.searchMode))
        return jsonFail(error, QStringLiteral("Unknown searchMode."));
    r.number("markerSize", &c.markerSize);
    r.flag("showMap", &c.showMap);
    r.flag("showGrid", &c.showGrid);
    r.flag("showContext", &c.showContext);
    r.flag("showSection", &c.showSection);
    r.flag("showLabels", &c.showLabels);
    r.flag("showPlanTraces", &c.showPlanTraces);
    // Must stand between the two reads: section labels follow showLabels unless they have their
    // own key. An object with showLabels false and no showSectionLabels gives false for both, not
    // the struct default of true.
    c.showSectionLabels = c.showLabels;
    r.flag("showSectionLabels", &c.showSectionLabels);
    r.number("planLabelAzimuth", &c.planLabelAzimuth);
    r.number("sectionLabelAngle", &c.sectionLabelAngle);
    r.flag("showLogs", &c.showLogs);
    r.flag("showDepths", &c.showDepths);
    r.colour("colour", &c.colour);
    if (!r.word("elevationPolicy", kPolicies, &c.elevationPolicy))
        return jsonFail(error, QStringLiteral("Unknown elevationPolicy."));
    // Read into a local first because the stored form is relative; an absent key remains empty
    // rather than turning into the base folder.
    QString terrain;
    r.string("terrainPath", &terrain);
    c.terrainPath = toAbsoluteConfigPath(terrain, baseFolder);
    r.string("designGeoPackage", &c.designGeoPackage);
    r.string("designHolePrefix", &c.designHolePrefix);

    const QJsonArray sourceArray = sources.toArray();
    for (const QJsonValue& entry : sourceArray) {
        Source source;
        if (!readSource(entry, baseFolder, &typeError, &source, error))
            return false;
        c.sources.append(std::move(source));
    }
    // Comes before validate(), since a field of the wrong type still holds its default and could
    // pass there. If foreground and a later channel width are both text, the message names width,
    // the last one recorded.
    if (!typeError.isEmpty())
        return jsonFail(error, typeError);
    // Values that are well formed but unusable stop here, such as a marker size of 0 or a log
    // source without an enabled channel.
    if (!c.validate(error))
        return false;
    *destination = std::move(c);
    // validate() does not touch error on success, so text left from an earlier call is cleared
    // here.
    if (error)
        error->clear();
    return true;
}

}  // namespace core::drilling
