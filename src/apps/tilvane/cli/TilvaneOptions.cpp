/*
 * Turns the program's arguments into one checked TilvaneCommandLineOptions record, in two passes.
 * The first looks for --advanced wherever it stands and loads its JSON file into the record. The
 * second walks the arguments from left to right and writes over what the file set, so the command
 * line wins even when --advanced comes last. Conflicts between settings are judged after both
 * passes, on the merged record. A failing step sets a message and parsing stops there, so the
 * record's error is the first violation met.
 */
#include "apps/tilvane/cli/TilvaneOptions.h"
#include "core/Paths.h"

#include "core/NumberParse.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace tilvane {

namespace {

// ---- the --advanced file ----

bool failWith(QString* message, const QString& text)
{
    *message = text;
    // Constant false, so a reader can set its message and leave in one return statement.
    return false;
}

// Catches misspelt keys, which the readers below would otherwise take for absent ones and skip
// without a word. The comparison is case-sensitive: "Invert" is refused where "invert" is allowed.
bool rejectUnknownAdvancedKeys(const QJsonObject& object, const QStringList& allowed, QString* message)
{
    // QJsonObject keeps its keys sorted, so the first unknown one is the smallest.
    for (const QString& key : object.keys()) {
        if (!allowed.contains(key))
            return failWith(message, QStringLiteral("Unknown option: %1").arg(key));
    }
    return true;
}

// An absent key succeeds and leaves `out` alone, so an empty optional still means "not asked for".
// A JSON null counts as present and is refused, as it is not a boolean.
bool readAdvancedBoolOption(const QJsonObject& object, const QString& key, std::optional<bool>* out, QString* message)
{
    if (!object.contains(key))
        return true;
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return failWith(message, key + QStringLiteral(" must be a boolean"));
    *out = value.toBool();
    return true;
}

// Fifteen significant digits hide binary rounding and 'g' drops trailing zeros, so the bounds read
// "0.6" and "360" in messages.
QString boundText(double value)
{
    return QString::number(value, 'g', 15);
}

// An absent key leaves `out` at the caller's default. Both bounds are inclusive; a caller that
// needs an open end must test for it itself, as readDisplayObject does for percent.
bool readAdvancedNumberOption(const QJsonObject& object, const QString& key, double minimum, double maximum,
                              double* out, QString* message)
{
    if (!object.contains(key))
        return true;
    const QJsonValue value = object.value(key);
    const double number = value.isDouble() ? value.toDouble() : std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(number) || number < minimum || number > maximum)
        return failWith(message, QStringLiteral("%1 must be a number in [%2, %3]")
                                     .arg(key, boundText(minimum), boundText(maximum)));
    *out = number;
    return true;
}

// Takes exactly two finite numbers in strictly rising order: [0, 10] passes, while [5, 5], [10, 0]
// and [0, 5, 10] fail.
bool readAdvancedRangeOption(const QJsonObject& object, const QString& key, std::optional<ValueRange>* out,
                             QString* message)
{
    if (!object.contains(key))
        return true;
    const QJsonValue value = object.value(key);
    const QJsonArray pair = value.toArray();
    const bool good = value.isArray() && pair.size() == 2 && pair.at(0).isDouble() && pair.at(1).isDouble()
                      && std::isfinite(pair.at(0).toDouble()) && std::isfinite(pair.at(1).toDouble())
                      && pair.at(0).toDouble() < pair.at(1).toDouble();
    if (!good)
        return failWith(message, key + QStringLiteral(" must be [minimum, maximum] with minimum < maximum"));
    *out = ValueRange(pair.at(0).toDouble(), pair.at(1).toDouble());
    return true;
}

// Only checks; the value stays in the object and readAdvancedFile converts it later. The upper
// limit keeps that cast to qint32 in range. 3.0 counts as an integer, 3.5 does not.
bool readAdvancedPositiveInteger(const QJsonObject& object, const QString& key, QString* message)
{
    if (!object.contains(key))
        return true;
    const QJsonValue value = object.value(key);
    const double number = value.isDouble() ? value.toDouble() : std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(number) || number < 1.0 || number > 2147483647.0 || std::floor(number) != number)
        return failWith(message, key + QStringLiteral(" must be a positive integer"));
    return true;
}

// The tolerance absorbs binary rounding: 0.29 * 100 comes out just below 29 and still passes with
// 1e-8. A tolerance of 0 demands an exact whole number.
bool isWholeWithin(double value, double tolerance)
{
    return std::fabs(value - std::round(value)) <= tolerance;
}

// Absolute against `folder` unless already absolute.
QString absoluteAgainst(const QString& folder, const QString& value)
{
    // cleanPath folds the dots away: "../c.lut" against "/a/b" gives "/a/c.lut".
    return QDir::cleanPath(QDir(folder).filePath(value));
}

// Tells a palette file from a bare table name: "warm" is a name, "warm.csv" and "luts/warm" are
// paths. A ":/" resource holds a slash and so also answers true; the caller has to set it apart.
bool isLutPath(const QString& lut)
{
    return lut.contains(QLatin1Char('/')) || lut.contains(QLatin1Char('\\'))
           || lut.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
           || lut.endsWith(QLatin1String(".lut"), Qt::CaseInsensitive)
           || lut.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

// Fills `display` field by field, so a failure can leave it half written. readAdvancedObject
// therefore passes a local record and copies it out only on success.
bool readDisplayObject(const QJsonValue& value, const QString& folder, GridDisplayOptions* display, QString* message)
{
    if (!value.isObject())
        return failWith(message, QStringLiteral("display must be an object"));
    const QJsonObject object = value.toObject();
    // The chain stops at the first failure, which keeps that reader's message from being
    // overwritten by a later one.
    if (!rejectUnknownAdvancedKeys(object,
                                   {QStringLiteral("histogram"), QStringLiteral("invert"), QStringLiteral("percent"),
                                    QStringLiteral("lut"), QStringLiteral("range"), QStringLiteral("focusRange")},
                                   message)
        || !readAdvancedBoolOption(object, QStringLiteral("histogram"), &display->histogram, message)
        || !readAdvancedBoolOption(object, QStringLiteral("invert"), &display->invert, message)
        || !readAdvancedRangeOption(object, QStringLiteral("range"), &display->range, message)
        || !readAdvancedRangeOption(object, QStringLiteral("focusRange"), &display->focusRange, message))
        return false;
    // The number reader's lower bound is inclusive, so 0 is turned away here. The outer failWith
    // also replaces the reader's own "[0, 100]" text, so 0 and 101 both report the half-open
    // range.
    if (object.contains(QStringLiteral("percent"))) {
        double percent = 0.0;
        if (!readAdvancedNumberOption(object, QStringLiteral("percent"), 0.0, 100.0, &percent, message)
            || percent == 0.0)
            return failWith(message, QStringLiteral("percent must be in (0, 100]"));
        display->percent = percent;
    }
    if (display->percent && display->range)
        return failWith(message, QStringLiteral("Use display.percent or display.range, not both"));
    if (object.contains(QStringLiteral("lut"))) {
        const QJsonValue lut = object.value(QStringLiteral("lut"));
        if (!lut.isString() || lut.toString().isEmpty())
            return failWith(message, QStringLiteral("lut must be a non-empty path or Qt resource path"));
        QString text = lut.toString();
        // Only real file paths are joined to the folder. A resource path has to keep its leading
        // colon, and a bare name has to stay as written to be recognised as one.
        if (isLutPath(text) && !text.startsWith(QLatin1Char(':')))
            text = absoluteAgainst(folder, text);
        display->lut = text;
    }
    return true;
}

// Keys left out keep the defaults of the SunShadeOptions passed in, except `enabled`. The step
// checks at the end run on the finished record, so they cover defaults as well as values from the
// file.
bool readSunShadeObject(const QJsonValue& value, SunShadeOptions* sun, QString* message)
{
    if (!value.isObject())
        return failWith(message, QStringLiteral("sunShade must be an object"));
    const QJsonObject object = value.toObject();
    // One row per numeric key: inclusive bounds and the member that receives the value. The table
    // feeds both the allowed list and the reading loop, so a key added here is at once accepted,
    // range-checked and stored. Rules on step size are separate, further down.
    struct Number {
        const char* key;
        double minimum, maximum;
        double SunShadeOptions::*field;
    };
    static const Number numbers[] = {
        {"azimuth", 0, 360, &SunShadeOptions::azimuth},    {"elevation", 0, 90, &SunShadeOptions::elevation},
        {"strength", 0, 1, &SunShadeOptions::strength},    {"ambient", 0, 1, &SunShadeOptions::ambient},
        {"relief", 1, 100, &SunShadeOptions::relief},      {"gamma", 0.6, 1.2, &SunShadeOptions::gamma},
        {"vibrance", 0, 0.6, &SunShadeOptions::vibrance},  {"snowCap", 0, 100, &SunShadeOptions::snowCap},
    };
    QStringList allowed{QStringLiteral("enabled")};
    for (const Number& n : numbers)
        allowed.append(QString::fromLatin1(n.key));
    if (!rejectUnknownAdvancedKeys(object, allowed, message))
        return false;
    std::optional<bool> enabled;
    if (!readAdvancedBoolOption(object, QStringLiteral("enabled"), &enabled, message))
        return false;
    // An object without "enabled" means shading off, whatever the record's default is.
    sun->enabled = enabled.value_or(false);
    for (const Number& n : numbers) {
        if (!readAdvancedNumberOption(object, QString::fromLatin1(n.key), n.minimum, n.maximum, &(sun->*n.field),
                                      message))
            return false;
    }
    // Dividing by 5 turns "multiple of 5" into "whole number": 45 gives 9 and passes, 47 gives 9.4
    // and fails.
    if (!isWholeWithin(sun->azimuth / 5.0, 1e-8) || !isWholeWithin(sun->elevation / 5.0, 1e-8)
        || !isWholeWithin(sun->relief, 0.0) || !isWholeWithin(sun->snowCap, 0.0))
        return failWith(message,
                        QStringLiteral("Sun angles must be multiples of 5 degrees; relief and snowCap must be integers"));
    for (double v : {sun->strength, sun->ambient, sun->gamma, sun->vibrance}) {
        // Two decimals become a whole number of hundredths: 0.85 passes, 0.855 gives 85.5 and
        // fails.
        if (!isWholeWithin(v * 100.0, 1e-8))
            return failWith(message, QStringLiteral("Advanced shading values support at most two decimal places"));
    }
    return true;
}

// Works on the locals `read` and `rest` and assigns the outputs in the last steps, so a file that
// fails anywhere leaves both untouched. Messages carry no path here; parseAdvancedOptionsJson puts
// it in front.
bool readAdvancedObject(const QString& path, GridDisplayOptions* display, QJsonObject* remaining, QString* message)
{
    QFile file(path);
    QString notRegular;
    if (!core::checkRegularFile(path, &notRegular))
        return failWith(message, notRegular);
    // The size is judged before readAll() takes the whole file into memory. A non-empty text is
    // itself the message.
    if (const QString tooLarge = core::projectFileTooLargeText(path); !tooLarge.isEmpty())
        return failWith(message, tooLarge);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(message, file.errorString());
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failWith(message, parseError.errorString());
    if (!document.isObject())
        return failWith(message, QStringLiteral("Expected a JSON object"));
    const QJsonObject object = document.object();
    if (!rejectUnknownAdvancedKeys(
            object,
            {QStringLiteral("display"), QStringLiteral("sunShade"), QStringLiteral("inputs"), QStringLiteral("epsg"),
             QStringLiteral("exportGeoTiff"), QStringLiteral("writeProcessingSidecar"), QStringLiteral("exportSct"),
             QStringLiteral("combineMultiband"), QStringLiteral("stripPrefix"), QStringLiteral("ipPresetIndex"),
             QStringLiteral("ipPreset"), QStringLiteral("analyzeHistogramBatch"), QStringLiteral("analysisOut")},
            message))
        return false;

    // Relative paths in the file count from the file's own folder, not from the working directory,
    // so the same file works wherever the program is started.
    const QString folder = QFileInfo(path).absolutePath();
    GridDisplayOptions read;
    if (object.contains(QStringLiteral("display"))
        && !readDisplayObject(object.value(QStringLiteral("display")), folder, &read, message))
        return false;
    // The optional is filled whenever the key is present, even with shading off. conflictError
    // looks at presence alone, so {"enabled": false} still clashes with --analyze-hst.
    if (object.contains(QStringLiteral("sunShade"))) {
        SunShadeOptions sun;
        if (!readSunShadeObject(object.value(QStringLiteral("sunShade")), &sun, message))
            return false;
        read.sunShade = sun;
    }

    // Display and sunShade are already in `read`; what stays in this copy goes back to the caller,
    // with its path values rewritten below.
    QJsonObject rest = object;
    rest.remove(QStringLiteral("display"));
    rest.remove(QStringLiteral("sunShade"));
    if (rest.contains(QStringLiteral("ipPreset")) && rest.contains(QStringLiteral("ipPresetIndex")))
        return failWith(message, QStringLiteral("Use ipPreset or ipPresetIndex, not both"));
    // Only the types are checked here. The values stay in `rest`, where readAdvancedFile picks
    // them up.
    for (const char* key : {"exportSct", "stripPrefix", "analyzeHistogramBatch", "writeProcessingSidecar"}) {
        std::optional<bool> ignored;
        if (!readAdvancedBoolOption(rest, QString::fromLatin1(key), &ignored, message))
            return false;
    }
    for (const char* key : {"epsg", "ipPresetIndex"}) {
        if (!readAdvancedPositiveInteger(rest, QString::fromLatin1(key), message))
            return false;
    }
    for (const char* name : {"exportGeoTiff", "combineMultiband", "ipPreset", "analysisOut"}) {
        const QString key = QString::fromLatin1(name);
        if (!rest.contains(key))
            continue;
        const QJsonValue value = rest.value(key);
        // For these two keys an empty string means "do it, without a given name", the same as a
        // bare --export-geotiff or --combine-multiband. The other two have no such meaning and
        // must hold text.
        const bool mayBeEmpty = key == QLatin1String("exportGeoTiff") || key == QLatin1String("combineMultiband");
        if (!value.isString() || (!mayBeEmpty && value.toString().isEmpty()))
            return failWith(message, key + QStringLiteral(" must be a string"));
        // ipPreset is a name, not a path. Empty values are skipped because joining one to the
        // folder would give the folder itself and lose the "no name" meaning.
        if (key != QLatin1String("ipPreset") && !value.toString().isEmpty())
            rest.insert(key, absoluteAgainst(folder, value.toString()));
    }
    if (rest.contains(QStringLiteral("inputs"))) {
        const QJsonValue value = rest.value(QStringLiteral("inputs"));
        if (!value.isArray())
            return failWith(message, QStringLiteral("inputs must be an array of paths"));
        // The list is rebuilt with absolute paths in the same order; duplicates are kept and an
        // empty array is accepted.
        QJsonArray absolute;
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isString() || element.toString().isEmpty())
                return failWith(message, QStringLiteral("inputs must contain non-empty paths"));
            absolute.append(absoluteAgainst(folder, element.toString()));
        }
        rest.insert(QStringLiteral("inputs"), absolute);
    }
    *display = read;
    *remaining = rest;
    return true;
}

// ---- the command line ----

const QString kAdvanced = QStringLiteral("--advanced");

// A longer word such as "--advancedx" does not match and ends up as an unknown option in
// readArguments.
bool isAdvancedArgument(const QString& argument)
{
    return argument == kAdvanced || argument.startsWith(kAdvanced + QLatin1Char('='));
}

// Exactly the option, or the option followed by "=" and its value.
bool matchesOption(const QString& argument, const QString& name)
{
    // Asking for "=" right after the name keeps "--ip-preset-index=2" from matching "--ip-preset".
    return argument == name || (argument.startsWith(name) && argument.size() > name.size()
                                && argument.at(name.size()) == QLatin1Char('='));
}

// Reads "--name=value" or "--name value". In the second form `index` moves onto the value, and the
// caller's loop then steps past it. The next argument is taken whatever it looks like, so "--epsg
// --invert" fails on "--invert" as a number. "--name=" returns an empty string, which the caller
// has to judge.
std::optional<QString> requiredOptionValue(const QStringList& arguments, const QString& name, qsizetype* index,
                                           QString* error)
{
    const QString& argument = arguments.at(*index);
    if (argument != name)
        return argument.mid(name.size() + 1);
    if (*index + 1 >= arguments.size()) {
        *error = QStringLiteral("Missing value for option: %1").arg(name);
        return std::nullopt;
    }
    ++*index;
    return arguments.at(*index);
}

// The next argument is taken as the value unless it starts with "--". So "--export-geotiff a.grd"
// makes a.grd the output name, not an input, and "--export-geotiff --invert" leaves the name
// empty. Writing "--export-geotiff=" before a grid keeps the name empty and the grid an input.
QString optionalOptionValue(const QStringList& arguments, const QString& name, qsizetype* index)
{
    const QString& argument = arguments.at(*index);
    if (argument != name)
        return argument.mid(name.size() + 1).trimmed();
    if (*index + 1 < arguments.size() && !arguments.at(*index + 1).startsWith(QLatin1String("--"))) {
        ++*index;
        return arguments.at(*index).trimmed();
    }
    return {};
}

// Gives nothing for "0", "-3", "12a" or "2147483648", as toInt reports overflow as a failure. It
// sets no message; the caller knows which option to name.
std::optional<qint32> positiveInteger(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

// The first pass. It must run before readArguments, which overwrites these fields, and it leaves
// other arguments for that pass to judge.
void readAdvancedFile(const QStringList& arguments, TilvaneCommandLineOptions& o)
{
    bool seen = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!isAdvancedArgument(argument))
            continue;
        if (seen) {
            o.error = QStringLiteral("--advanced may only be specified once");
            return;
        }
        seen = true;
        QString path;
        if (argument == kAdvanced) {
            if (i + 1 < arguments.size())
                path = arguments.at(++i);
        } else {
            path = argument.mid(kAdvanced.size() + 1);
        }
        // Covers both --advanced as the last argument and "--advanced=" with nothing after it.
        if (path.isEmpty()) {
            o.error = QStringLiteral("--advanced requires a JSON file path");
            return;
        }
        QJsonObject rest;
        QString message;
        if (!parseAdvancedOptionsJson(path, &o.display, &rest, &message)) {
            o.error = message;
            return;
        }
        o.advancedLoaded = true;
        // These three settings are held twice. Command-line options change only the top-level
        // copies, so after parsing those are the effective ones, while `display` still shows what
        // the file said.
        o.histogramStretch = o.display.histogram;
        o.invert = o.display.invert;
        o.percent = o.display.percent;
        o.exportSct = rest.value(QStringLiteral("exportSct")).toBool();
        o.writeProcessingSidecar = rest.value(QStringLiteral("writeProcessingSidecar")).toBool();
        o.stripPrefix = rest.value(QStringLiteral("stripPrefix")).toBool();
        o.analyzeHst = rest.value(QStringLiteral("analyzeHistogramBatch")).toBool();
        // Presence and name are kept apart, since an empty name is still a request to export.
        o.exportGeoTiff = rest.contains(QStringLiteral("exportGeoTiff"));
        o.geoTiffName = rest.value(QStringLiteral("exportGeoTiff")).toString();
        o.combineMultiband = rest.contains(QStringLiteral("combineMultiband"));
        o.combineName = rest.value(QStringLiteral("combineMultiband")).toString();
        o.analysisOut = rest.value(QStringLiteral("analysisOut")).toString();
        o.ipPresetName = rest.value(QStringLiteral("ipPreset")).toString();
        if (rest.contains(QStringLiteral("epsg")))
            o.epsg = qint32(rest.value(QStringLiteral("epsg")).toDouble());
        // The file counts presets from 1 and the record from 0: 3 is stored as 2.
        if (rest.contains(QStringLiteral("ipPresetIndex")))
            o.ipPresetIndex = qint32(rest.value(QStringLiteral("ipPresetIndex")).toDouble()) - 1;
        // Provisional: the first positional argument in readArguments throws this list away.
        for (const QJsonValue& input : rest.value(QStringLiteral("inputs")).toArray())
            o.inputs.append(input.toString());
    }
}

// Notes which options stood on the command line itself, because the record cannot show it
// afterwards. "--linear --histogram" leaves just histogramStretch = true, and each preset option
// wipes the other's value.
struct Remembered {
    bool linear = false;
    bool histogram = false;
    bool presetIndex = false;
    bool presetName = false;
};

// The second pass; false at the first violation.
bool readArguments(const QStringList& arguments, TilvaneCommandLineOptions& o, Remembered& seen)
{
    auto is = [](const QString& a, const char* name) { return a == QLatin1String(name); };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // Already loaded by readAdvancedFile, so the option and its path are stepped over; without
        // the extra step the path would be taken for an input grid.
        if (a == kAdvanced) {
            ++i;
        } else if (a.startsWith(kAdvanced + QLatin1Char('='))) {
        } else if (is(a, "--help") || is(a, "-h")) {
            o.help = true;
        } else if (is(a, "--version") || is(a, "-V")) {
            o.version = true;
        } else if (is(a, "--qgis-plugin-info")) {
            o.qgisPluginInfo = true;
        } else if (is(a, "--export-sct")) {
            o.exportSct = true;
        } else if (is(a, "--linear")) {
            o.histogramStretch = false;
            seen.linear = true;
        } else if (is(a, "--histogram")) {
            o.histogramStretch = true;
            seen.histogram = true;
        } else if (is(a, "--invert")) {
            o.invert = true;
        } else if (matchesOption(a, QStringLiteral("--percent"))) {
            const std::optional<QString> value = requiredOptionValue(arguments, QStringLiteral("--percent"), &i, &o.error);
            if (!value)
                return false;
            const std::optional<double> percent = core::parseDouble(QStringView(value->trimmed()));
            if (!percent || !std::isfinite(*percent) || *percent <= 0.0 || *percent > 100.0) {
                o.error = QStringLiteral("--percent must be a number in the range (0, 100]");
                return false;
            }
            o.percent = *percent;
            // Percent and range exclude each other, so a percent given here drops the range the
            // file may have set instead of reporting a conflict.
            o.display.range.reset();
        } else if (matchesOption(a, QStringLiteral("--epsg"))) {
            const std::optional<QString> value = requiredOptionValue(arguments, QStringLiteral("--epsg"), &i, &o.error);
            if (!value)
                return false;
            o.epsg = positiveInteger(value->trimmed());
            if (!o.epsg) {
                o.error = QStringLiteral("--epsg must be a positive integer");
                return false;
            }
        } else if (matchesOption(a, QStringLiteral("--combine-multiband"))) {
            o.combineMultiband = true;
            o.combineName = optionalOptionValue(arguments, QStringLiteral("--combine-multiband"), &i);
        } else if (is(a, "--strip-prefix")) {
            o.stripPrefix = true;
        } else if (matchesOption(a, QStringLiteral("--export-geotiff"))) {
            o.exportGeoTiff = true;
            o.geoTiffName = optionalOptionValue(arguments, QStringLiteral("--export-geotiff"), &i);
        } else if (matchesOption(a, QStringLiteral("--ip-preset-index"))) {
            const std::optional<QString> value =
                requiredOptionValue(arguments, QStringLiteral("--ip-preset-index"), &i, &o.error);
            if (!value)
                return false;
            const std::optional<qint32> number = positiveInteger(value->trimmed());
            if (!number) {
                o.error = QStringLiteral("--ip-preset-index must be a positive integer");
                return false;
            }
            // Stored from 0, so 3 becomes 2. Clearing the name lets an index given here replace a
            // preset name from the file; `seen` still catches both options on the command line.
            o.ipPresetIndex = *number - 1;
            o.ipPresetName.clear();
            seen.presetIndex = true;
        } else if (matchesOption(a, QStringLiteral("--ip-preset"))) {
            const std::optional<QString> value =
                requiredOptionValue(arguments, QStringLiteral("--ip-preset"), &i, &o.error);
            if (!value)
                return false;
            o.ipPresetName = value->trimmed();
            o.ipPresetIndex.reset();
            seen.presetName = true;
            if (o.ipPresetName.isEmpty()) {
                o.error = QStringLiteral("--ip-preset requires a non-empty value");
                return false;
            }
        } else if (is(a, "--analyze-hst")) {
            o.analyzeHst = true;
        } else if (matchesOption(a, QStringLiteral("--analysis-out"))) {
            // A relative directory stays as typed here, whereas one from the --advanced file has
            // been made absolute.
            const std::optional<QString> value =
                requiredOptionValue(arguments, QStringLiteral("--analysis-out"), &i, &o.error);
            if (!value)
                return false;
            o.analysisOut = value->trimmed();
            if (o.analysisOut.isEmpty()) {
                o.error = QStringLiteral("--analysis-out requires a non-empty directory path");
                return false;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            // Also reached by a flag that takes no value but is given one, such as "--invert=1". A
            // word with a single dash, other than -h and -V, goes on to the branch below as an
            // input.
            o.error = QStringLiteral("Unknown option: %1").arg(a);
            return false;
        } else {
            // The first positional argument replaces the file's list and later ones add to it: a
            // file naming a.grd and b.grd with c.grd on the command line gives c.grd alone.
            if (!o.inputsFromCommandLine)
                o.inputs.clear();
            o.inputs.append(a);
            o.inputsFromCommandLine = true;
        }
    }
    return true;
}

// Returns the first rule broken, or an empty string. It sees the merged record, so the two sides
// of a conflict may come from the file and the command line.
QString conflictError(const TilvaneCommandLineOptions& o, const Remembered& seen)
{
    if ((seen.presetIndex && seen.presetName) || (o.ipPresetIndex && !o.ipPresetName.isEmpty()))
        return QStringLiteral("Use either --ip-preset-index or --ip-preset, not both");
    if (seen.linear && seen.histogram)
        return QStringLiteral("Use either --linear or --histogram, not both");
    // The sidecar can only be asked for in the file, but --export-geotiff on the command line is
    // enough to satisfy it.
    if (o.writeProcessingSidecar && !o.exportGeoTiff)
        return QStringLiteral("writeProcessingSidecar requires a GeoTIFF export");
    if (o.combineMultiband && o.inputs.size() < 2)
        return QStringLiteral("--combine-multiband requires at least two positional grids");
    if (o.stripPrefix && !o.combineMultiband)
        return QStringLiteral("--strip-prefix is currently only valid with --combine-multiband");
    const GridDisplayOptions& d = o.display;
    // The optionals are tested for presence, not for their value, so --linear or "invert": false
    // is refused here just like --histogram.
    if (o.analyzeHst
        && (o.exportSct || o.exportGeoTiff || o.combineMultiband || o.histogramStretch || o.invert || o.percent
            || o.epsg || o.ipPresetIndex || !o.ipPresetName.isEmpty() || d.lut || d.range || d.focusRange
            || d.sunShade))
        return QStringLiteral("--analyze-hst cannot be combined with export/display operation options");
    return {};
}

}  // namespace

// Puts the path in front of any message, and clears `error` on success so that a text left from an
// earlier call is not read as a failure.
bool parseAdvancedOptionsJson(const QString& path, GridDisplayOptions* display, QJsonObject* remaining,
                              QString* error)
{
    QString message;
    if (!readAdvancedObject(path, display, remaining, &message)) {
        *error = QStringLiteral("%1: %2").arg(path, message);
        return false;
    }
    error->clear();
    return true;
}

// After an error the record may be half filled, so callers must look at `error` before any other
// field.
TilvaneCommandLineOptions parseTilvaneCommandLine(const QStringList& arguments)
{
    TilvaneCommandLineOptions o;
    readAdvancedFile(arguments, o);
    if (!o.error.isEmpty())
        return o;
    Remembered seen;
    if (!readArguments(arguments, o, seen))
        return o;
    o.error = conflictError(o, seen);
    return o;
}

TilvaneCommandLineOptions parseTilvaneCommandLine(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QFile::decodeName(argv[i]));
    return parseTilvaneCommandLine(arguments);
}

}  // namespace tilvane
