/*
 * Converts station definitions between JSON and a map keyed by line, and computes local-grid
 * coordinates for the custom mode. Parsing accepts either one definition, stored under the empty
 * key, or a "perLine" object with a "lines" map and an optional "default". Both forms pass through
 * the same single-object reader, and a failure yields null rather than a partly filled set.
 * Writing picks the shorter form when all definitions compare equal.
 */
#include "core/StationDefinition.h"

#include "core/Azimuth.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>
#include <numbers>
#include "core/Nan.h"

namespace core {

namespace {

using core::kNaN;

// Indexed by the Mode value, so the order must match the enum: 0 is "column", 3 is "auto".
// "perLine" is absent because it describes a set of definitions, not a mode of one.
const char* const kModeNames[] = {"column", "easting", "northing", "auto", "custom",
                                  "alongLineDistance"};

const QString kPerLineError = QStringLiteral(
    "Per-line stationDefinition requires a lines object and at least one line or a default.");
const QString kDefaultError = QStringLiteral("Invalid or duplicate station definition default.");

// Returns false so that a caller can report and fail in one statement; a null `error` drops the
// text.
bool setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Reads one definition object. Absent or null numbers keep their defaults.
bool definitionFromJson(const QJsonValue& value, StationDefinition& out, QString* error)
{
    if (!value.isObject())
        return setError(error, QStringLiteral("Station definition must be a JSON object."));
    const QJsonObject object = value.toObject();
    // Filled separately and copied to `out` at the end, so a failure leaves `out` untouched.
    StationDefinition def;
    const QJsonValue modeValue = object.value(QStringLiteral("mode"));
    if (!modeValue.isUndefined() && !modeValue.isNull()) {
        // Only text can name a mode. A number gives -1 and is rejected, even one that is a valid
        // Mode value such as 3.
        const qint32 mode = modeValue.isString() ? stationDefinitionModeFromName(modeValue.toString())
                                                 : -1;
        if (mode < 0) {
            QString shown = modeValue.toString();
            if (!modeValue.isString()) {
                // Show the JSON text of a non-text mode, e.g. 3 or true.
                shown = QString::fromUtf8(
                    QJsonDocument(QJsonArray{modeValue}).toJson(QJsonDocument::Compact));
                // A JSON document holds an array or an object, not a bare value, so the mode was
                // wrapped in an array; this cuts the brackets, turning "[3]" into "3".
                shown = shown.mid(1, shown.size() - 2);
            }
            return setError(error, QStringLiteral("Invalid station definition mode: %1").arg(shown));
        }
        def.mode = mode;
    }
    struct NumberField {
        const char* key;
        double StationDefinition::*member;
    };
    // Pairs each JSON key with the member it fills. The keys must match those written by
    // stationDefinitionToJson, and a new numeric field needs an entry in both places.
    static const NumberField fields[] = {
        {"originEast", &StationDefinition::originEast},
        {"originNorth", &StationDefinition::originNorth},
        {"azimuthDegrees", &StationDefinition::azimuthDegrees},
        {"localEast", &StationDefinition::localEast},
        {"localNorth", &StationDefinition::localNorth},
        {"startStation", &StationDefinition::startStation},
    };
    for (const NumberField& field : fields) {
        const QJsonValue v = object.value(QLatin1String(field.key));
        if (v.isUndefined() || v.isNull())
            continue;
        // Numbers given as text, such as "12.5", are refused rather than converted.
        if (!v.isDouble())
            return setError(error, QStringLiteral("Invalid station definition value: %1")
                                       .arg(QLatin1String(field.key)));
        def.*field.member = v.toDouble();
    }
    // Applied in every mode, so an input outside one turn is stored in the range the struct
    // promises.
    def.azimuthDegrees = normalizedAzimuth(def.azimuthDegrees);
    out = def;
    return true;
}

}  // namespace

// Compares only the fields that the mode uses. Two easting definitions with different origins are
// equal, and a custom one ignores startStation.
bool StationDefinition::operator==(const StationDefinition& other) const
{
    if (mode != other.mode)
        return false;
    // Plain == is false for NaN, which is what we want.
    if (mode == ModeCustom) {
        return originEast == other.originEast && originNorth == other.originNorth
               && azimuthDegrees == other.azimuthDegrees && localEast == other.localEast
               && localNorth == other.localNorth;
    }
    if (mode == ModeAlongLineDistance)
        return startStation == other.startStation;
    return true;
}

// Projects the offset from the origin onto the axis that points along the azimuth, which is
// measured clockwise from north. With azimuth 90, origin (100, 200) and localEast 0, the point
// (110, 205) gives 10.
double StationDefinition::localEastAt(double east, double north) const
{
    if (mode != ModeCustom || !std::isfinite(east) || !std::isfinite(north))
        return kNaN;
    const double a = azimuthDegrees * std::numbers::pi / 180.0;
    return std::sin(a) * (east - originEast) + std::cos(a) * (north - originNorth) + localEast;
}

// Projects onto the axis 90 degrees counter-clockwise from the azimuth. With azimuth 90, origin
// (100, 200) and localNorth 0, the point (110, 205) gives 5; with azimuth 0 this axis points west.
double StationDefinition::localNorthOf(double east, double north) const
{
    if (mode != ModeCustom || !std::isfinite(east) || !std::isfinite(north))
        return kNaN;
    const double a = azimuthDegrees * std::numbers::pi / 180.0;
    return std::sin(a) * (north - originNorth) - std::cos(a) * (east - originEast) + localNorth;
}

double StationDefinition::stationAt(double east, double north) const
{
    return localNorthOf(east, north);
}

double localNorthAt(const std::optional<StationDefinition>& definition, double east, double north)
{
    return definition ? definition->localNorthOf(east, north) : kNaN;
}

double stationAt(const std::optional<StationDefinition>& definition, double east, double north)
{
    return localNorthAt(definition, east, north);
}

// Gives an empty string for a value outside the table, which stationDefinitionToJson uses to
// detect a mode without a name.
QString stationDefinitionModeName(qint32 mode)
{
    if (mode < 0 || mode >= qint32(std::size(kModeNames)))
        return QString();
    return QLatin1String(kModeNames[mode]);
}

qint32 stationDefinitionModeFromName(const QString& name)
{
    const QString trimmed = name.trimmed();
    for (qint32 i = 0; i < qint32(std::size(kModeNames)); ++i) {
        // Case and outer spaces do not matter: " Easting " gives 1.
        if (trimmed.compare(QLatin1String(kModeNames[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QJsonObject stationDefinitionToJson(const StationDefinition& definition)
{
    QJsonObject object;
    const QString modeName = stationDefinitionModeName(definition.mode);
    object.insert(QStringLiteral("mode"),
                  modeName.isEmpty() ? QJsonValue(definition.mode) : QJsonValue(modeName));
    // Non-finite numbers are left out and read back as the defaults.
    auto put = [&object](const char* key, double value) {
        if (std::isfinite(value))
            object.insert(QLatin1String(key), value);
    };
    put("originEast", definition.originEast);
    put("originNorth", definition.originNorth);
    put("azimuthDegrees", definition.azimuthDegrees);
    put("localEast", definition.localEast);
    put("localNorth", definition.localNorth);
    put("startStation", definition.startStation);
    return object;
}

// Clears `error` first, so text left from an earlier call cannot be taken for a failure of this
// one.
std::shared_ptr<const StationDefinitionSet> parseStationDefinition(const QJsonValue& value,
                                                                   QString* error)
{
    if (error)
        error->clear();
    if (!value.isObject()) {
        setError(error, QStringLiteral("Station definition must be a JSON object."));
        return nullptr;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue modeValue = object.value(QStringLiteral("mode"));
    // Tested before the single form, because definitionFromJson knows no "perLine" mode. For the
    // same reason a "perLine" object nested under "lines" is an error.
    const bool perLine = modeValue.isString()
                         && modeValue.toString().trimmed().compare(QLatin1String("perLine"),
                                                                   Qt::CaseInsensitive)
                                == 0;
    auto set = std::make_shared<StationDefinitionSet>();
    if (!perLine) {
        StationDefinition def;
        if (!definitionFromJson(value, def, error))
            return nullptr;
        set->insert(QString(), def);
        return set;
    }

    const QJsonValue linesValue = object.value(QStringLiteral("lines"));
    const QJsonValue defaultValue = object.value(QStringLiteral("default"));
    const bool hasDefault = !defaultValue.isUndefined() && !defaultValue.isNull();
    // "lines" must be present even when a default is given, though it may then be an empty object.
    if (!linesValue.isObject()) {
        setError(error, kPerLineError);
        return nullptr;
    }
    const QJsonObject lines = linesValue.toObject();
    if (lines.isEmpty() && !hasDefault) {
        setError(error, kPerLineError);
        return nullptr;
    }
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        StationDefinition def;
        QString lineError;
        if (!definitionFromJson(it.value(), def, &lineError)) {
            setError(error, lineError);
            return nullptr;
        }
        set->insert(it.key(), def);
    }
    if (hasDefault) {
        StationDefinition def;
        // An empty key under "lines" is a default too; two defaults are ambiguous.
        if (lines.contains(QString()) || !definitionFromJson(defaultValue, def, nullptr)) {
            setError(error, kDefaultError);
            return nullptr;
        }
        set->insert(QString(), def);
    }
    return set;
}

QJsonObject writeStationDefinition(const StationDefinitionSet& definitions)
{
    // The empty object does not read back as an empty set: parseStationDefinition turns it into
    // one default definition in column mode.
    if (definitions.isEmpty())
        return QJsonObject();
    const StationDefinition& first = definitions.first();
    bool allEqual = true;
    for (const StationDefinition& def : definitions) {
        // The first definition is also compared with itself. A custom one holding NaN is not equal
        // even to itself, so it takes the per-line form.
        if (!(def == first)) {
            allEqual = false;
            break;
        }
    }
    if (allEqual)
        return stationDefinitionToJson(first);

    QJsonObject lines;
    for (auto it = definitions.begin(); it != definitions.end(); ++it) {
        // The empty key goes under "default" instead, since the parser rejects a default given in
        // both places.
        if (!it.key().isEmpty())
            lines.insert(it.key(), stationDefinitionToJson(it.value()));
    }
    QJsonObject object;
    object.insert(QStringLiteral("mode"), QStringLiteral("perLine"));
    object.insert(QStringLiteral("lines"), lines);
    const auto defaultIt = definitions.constFind(QString());
    if (defaultIt != definitions.constEnd())
        object.insert(QStringLiteral("default"), stationDefinitionToJson(defaultIt.value()));
    return object;
}

}  // namespace core
