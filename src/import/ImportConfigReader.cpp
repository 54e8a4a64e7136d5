/*
 * Turns a JSON import configuration into an ArchiveImportRequest and can start the import with it.
 * Control runs from importFromConfigFile through loadImportConfigFile, which checks and reads the
 * file, to parseImportConfig, which gives the JSON object to a short-lived ConfigParser. The
 * parser fills the request in a fixed order: source settings, column mappings, then output and
 * depth settings, where the log path read earlier is checked against the output folder. Some keys
 * fall back to a default on a bad value while others end the parse with a message, and a failed
 * parse returns no request.
 */
#include "import/ImportConfigReader.h"

#include "core/NumberParse.h"
#include "core/Paths.h"
#include "core/StationDefinition.h"
#include "import/ImportRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <filesystem>
#include <limits>

namespace qirdata {

using core::archive::ColumnMapping;

namespace {

QString trImportConfig(const char* text)
{
    return QCoreApplication::translate("ImportConfig", text);
}

// A value of the wrong type counts as an absent one: the number 5 gives an empty text here, not
// "5". Callers that must tell the two apart test the key and its type themselves.
QString textOf(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

// Only a JSON true or false counts; 1 or "true" gives the fallback without an error.
bool flagOf(const QJsonValue& value, bool fallback)
{
    return value.isBool() ? value.toBool() : fallback;
}

// A JSON number without a fractional part.
std::optional<double> integralOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double v = value.toDouble();
    // 3.0 passes and 3.5 does not. The result stays a double because a whole JSON number can be
    // too large for an integer type, so callers check the range before they narrow it.
    if (!std::isfinite(v) || std::trunc(v) != v)
        return std::nullopt;
    return v;
}

// An integral number from 1 to 2147483647.
std::optional<qint32> positiveIntOf(const QJsonValue& value)
{
    const std::optional<double> v = integralOf(value);
    // The range is tested on the double, since converting an out-of-range double to an integer is
    // undefined behaviour. 2147483647 is exact as a double, so the upper bound itself is accepted.
    if (!v || *v < 1.0 || *v > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(*v);
}

// A finite number given as a JSON number or as numeric text.
std::optional<double> finiteNumberOf(const QJsonValue& value)
{
    double v = std::numeric_limits<double>::quiet_NaN();
    if (value.isDouble()) {
        v = value.toDouble();
    } else if (value.isString()) {
        // The view points into a temporary QString that lives until the end of this statement;
        // keeping the view for later use would leave it dangling.
        const std::optional<double> parsed = core::parseDouble(QStringView(value.toString()));
        if (!parsed)
            return std::nullopt;
        v = *parsed;
    } else {
        return std::nullopt;
    }
    // Tested for both forms, so an infinite or NaN result from the text parser is refused too.
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Gate times: an array of finite times of 0 ms or more, each above the one before. Anything
// else is refused with the key and element named; index times would pass for real ones.
std::optional<QList<double>> gateTimesOf(const char* key, const QJsonValue& value, QString* error)
{
    // error must not be null here, unlike in the public functions, because a refusal writes to it
    // directly.
    const QLatin1String name(key);
    if (!value.isArray()) {
        *error = trImportConfig("%1 must be an array of finite times in milliseconds.").arg(name);
        return std::nullopt;
    }
    QList<double> times;
    const QJsonArray elements = value.toArray();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const std::optional<double> v = finiteNumberOf(elements.at(i));
        // The missing-value test comes first because the other two read the value. With 0.1, 0.3,
        // 0.3 the last element is refused, as equal times do not ascend; the message gives its
        // 0-based index, 2.
        const char* problem = nullptr;
        if (!v)
            problem = "%1[%2] is not a finite time in milliseconds.";
        else if (*v < 0.0)
            problem = "%1[%2] is a negative time.";
        else if (!times.isEmpty() && *v <= times.back())
            problem = "%1[%2] is not later than the time before it.";
        if (problem) {
            *error = trImportConfig(problem).arg(name).arg(i);
            return std::nullopt;
        }
        times.append(*v);
    }
    // An empty array passes and gives an empty list.
    return times;
}

// The position in names is the result, and readSecondPart casts it to the type of cdiDataType, so
// the order here must match that enum's values. "logconductivity" gives 3.
std::optional<qint32> cdiDataTypeFromName(const QString& text)
{
    static const char* const names[] = {"Resistivity", "LogResistivity", "Conductivity", "LogConductivity"};
    const QString key = text.trimmed();
    for (qint32 i = 0; i < 4; ++i) {
        if (key.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    return std::nullopt;
}

// The canonical form of an absolute path whose tail may not exist yet: the deepest existing
// folder is resolved (symbolic links included) and the rest appended.
QString canonicalPrefixPath(const QString& absolutePath)
{
    std::error_code ec;
    const std::filesystem::path canonical =
        std::filesystem::weakly_canonical(core::toFsPath(QDir::cleanPath(absolutePath)), ec);
    // If the file system reports an error, the path is only tidied as text, and liesInside
    // compares that.
    if (ec)
        return QDir::cleanPath(absolutePath);
    return QDir::cleanPath(core::fromFsPath(canonical));
}

// Both paths get the same treatment first, because a plain text comparison needs one spelling for
// one folder.
bool liesInside(const QString& path, const QString& folder)
{
    QString prefix = canonicalPrefixPath(folder);
    // The closing slash keeps the match to whole folder names: with the folder /data/out, the file
    // /data/out2/log.csv does not start with /data/out/. A root such as / already ends in one.
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    const QString candidate = canonicalPrefixPath(path);
    // The folder itself is not inside: its path lacks the closing slash, and for a root the size
    // test refuses it.
    return candidate.size() > prefix.size() && candidate.startsWith(prefix);
}

// Holds the state of one parse. m_config is a reference, so the JSON object must outlive the
// parser; parseImportConfig creates and uses the parser in one expression.
class ConfigParser {
public:
    ConfigParser(const QJsonObject& config, const QString& baseFolder, QString* error)
        : m_config(config), m_base(baseFolder), m_error(error)
    {
    }

    std::optional<ArchiveImportRequest> parse(const QString& outputOverride);

private:
    // Returns false so that a reader can store the message and stop in one statement. With a null
    // m_error the message is dropped, but the parse still stops.
    bool fail(const QString& message)
    {
        if (m_error)
            *m_error = message;
        return false;
    }
    QJsonValue value(const char* key) const { return m_config.value(QLatin1String(key)); }
    bool has(const char* key) const { return m_config.contains(QLatin1String(key)); }

    bool readFirstPart(ArchiveImportRequest& r);
    bool readMapping(const QJsonValue& element, ColumnMapping& m);
    bool readSecondPart(ArchiveImportRequest& r, const QString& outputOverride);

    const QJsonObject& m_config;
    QString m_base;
    QString* m_error;
};

// The order of the three steps is also the order in which problems are reported, as the first
// failure ends the parse. readSecondPart needs the log path that readFirstPart has resolved.
std::optional<ArchiveImportRequest> ConfigParser::parse(const QString& outputOverride)
{
    ArchiveImportRequest request;
    if (!readFirstPart(request))
        return std::nullopt;
    const QJsonValue mappings = value("columnMappings");
    if (!mappings.isArray() || mappings.toArray().isEmpty()) {
        fail(trImportConfig("Import config contains no column mappings"));
        return std::nullopt;
    }
    // One bad mapping refuses the whole configuration. The mappings keep their JSON order.
    for (const QJsonValue& element : mappings.toArray()) {
        ColumnMapping mapping;
        if (!readMapping(element, mapping))
            return std::nullopt;
        request.columnMappings.append(mapping);
    }
    if (!readSecondPart(request, outputOverride))
        return std::nullopt;
    return request;
}

bool ConfigParser::readFirstPart(ArchiveImportRequest& r)
{
    // A configuration without a version is accepted. A given one must be the JSON number 1; the
    // text "1" is refused.
    if (has("version")) {
        const QJsonValue version = value("version");
        if (!(version.isDouble() && version.toDouble() == 1.0)) {
            qint64 shown = 1;
            if (const std::optional<double> v = integralOf(version);
                v && *v >= double(std::numeric_limits<qint32>::min()) && *v <= double(std::numeric_limits<qint32>::max()))
                shown = qint64(*v);
            return fail(trImportConfig("Unsupported import config version: %1").arg(shown));
        }
    }
    r.projectLabel = textOf(value("projectLabel"));
    r.coordinateReference = textOf(value("coordinateReference"));
    // An unknown snap mode quietly becomes None, whereas an unknown lineMatchMode below is
    // refused.
    r.appendSnapMode = parseAppendSnapMode(textOf(value("appendSnapMode")), AppendSnapMode::None);
    r.lineIdAsInteger = flagOf(value("lineIdAsInteger"), false);
    // Without the key the request keeps its own default. A null or a number is an error, not a way
    // to ask for the default.
    if (has("lineMatchMode")) {
        const QJsonValue mode = value("lineMatchMode");
        if (!mode.isString())
            return fail(trImportConfig("Line matching mode must be Exact or Numeric."));
        const QString text = mode.toString().trimmed();
        if (text.compare(QLatin1String("Exact"), Qt::CaseInsensitive) == 0)
            r.lineMatchMode = LineMatchMode::Exact;
        else if (text.compare(QLatin1String("Numeric"), Qt::CaseInsensitive) == 0)
            r.lineMatchMode = LineMatchMode::Numeric;
        else
            return fail(trImportConfig("Invalid line matching mode: %1").arg(text));
    }
    // A blank text resolves to an empty path, so the one test below covers a missing key, a value
    // that is not a string and a text of blanks.
    r.sourcePath = resolveConfigPath(textOf(value("sourcePath")), m_base);
    if (r.sourcePath.isEmpty())
        return fail(trImportConfig("Import config is missing sourcePath"));
    r.defnPath = resolveConfigPath(textOf(value("defnPath")), m_base);
    r.useGdf2 = flagOf(value("useGdf2"), false);
    if (has("expectedColumnCount")) {
        const std::optional<qint32> count = positiveIntOf(value("expectedColumnCount"));
        if (!count)
            return fail(trImportConfig("expectedColumnCount must be a positive integer."));
        r.expectedColumnCount = *count;
    }
    // Only resolved here; readSecondPart applies the default and the folder check once the output
    // folder is known.
    r.appendPointLogPath = resolveConfigPath(textOf(value("appendPointLogPath")), m_base);
    // Not trimmed, so a tab or a space can be the delimiter. Only the first character counts: ";;"
    // gives a semicolon, and an empty text gives a comma.
    const QString delimiter = textOf(value("textDelimiter"));
    r.textDelimiter = delimiter.isEmpty() ? QLatin1Char(',') : delimiter.front();
    r.textHasHeader = flagOf(value("textHasHeader"), true);
    // Unlike expectedColumnCount, a bad header row is not an error: 0, -2 and 1.5 all give row 1.
    r.textHeaderRow = positiveIntOf(value("textHeaderRow")).value_or(1);
    r.textIgnorePrefix = textOf(value("textIgnorePrefix"));
    r.columnLabels.clear();
    // A label that is not a string becomes an empty one instead of being dropped, so the labels
    // after it keep their positions. If the value is not an array, toArray gives an empty one and
    // no labels result.
    for (const QJsonValue& label : value("columnLabels").toArray())
        r.columnLabels.append(textOf(label));
    return true;
}

bool ConfigParser::readMapping(const QJsonValue& element, ColumnMapping& m)
{
    if (!element.isObject())
        return fail(trImportConfig("Each column mapping must be an object."));
    const QJsonObject o = element.toObject();
    // This hides the member function of the same name: inside readMapping, keys are looked up in
    // the mapping object, not in the whole configuration.
    const auto has = [&](const char* key) { return o.contains(QLatin1String(key)); };
    const auto get = [&](const char* key) { return o.value(QLatin1String(key)); };

    const QString roleText = textOf(get("role"));
    const std::optional<core::archive::ImportRole> role = parseImportRole(roleText);
    if (!role)
        return fail(trImportConfig("Unknown import role '%1'.").arg(roleText));
    m.role = *role;
    QString fieldName;
    if (has("fieldName")) {
        if (!get("fieldName").isString())
            return fail(trImportConfig("fieldName must be a string."));
        fieldName = get("fieldName").toString();
    }
    // The JSON counts columns from 1 and the mapping from 0, so column 3 is stored as 2.
    // positiveIntOf has ruled out 0, so the stored value cannot be negative.
    if (has("column")) {
        const std::optional<qint32> column = positiveIntOf(get("column"));
        if (!column)
            return fail(trImportConfig("column must be a positive 1-based integer."));
        m.column = *column - 1;
    }
    m.fieldName = fieldName.trimmed();
    // The mere presence of one of these keys refuses the mapping, even beside a valid fieldName,
    // so a position given that way is not ignored without notice.
    if (has("columnNo") || has("sourceIndex") || has("sourceLabel"))
        return fail(trImportConfig("Import JSON uses fieldName and optional 1-based column, not columnNo/sourceIndex/sourceLabel."));
    // A blank fieldName counts as none. The column test relies on a new ColumnMapping starting
    // with a negative column, since the code above stores only 0 or more.
    if (m.fieldName.isEmpty() && m.column < 0)
        return fail(trImportConfig("Each mapping needs fieldName or column."));
    m.temComponentId = textOf(get("temComponentId"));
    // The factor may be numeric text, and an unusable one gives 1.0. The sign stays in temFactor
    // and is also recorded in the flag: -2.5 is stored as -2.5 with the flag true.
    m.temFactor = finiteNumberOf(get("temFactor")).value_or(1.0);
    m.temFactorNegative = m.temFactor < 0.0;
    if (has("temLastChannel")) {
        if (!get("temLastChannel").isString())
            return fail(trImportConfig("temLastChannel must be a string."));
        m.temLastChannel = get("temLastChannel").toString();
    }
    if (has("temLastChannelColumn")) {
        const std::optional<qint32> column = positiveIntOf(get("temLastChannelColumn"));
        if (!column)
            return fail(trImportConfig("temLastChannelColumn must be a positive 1-based integer."));
        m.temLastChannelColumn = *column - 1;
    }
    m.temSignalType = textOf(get("temSignalType")).trimmed();
    m.temUnits = textOf(get("temUnits")).trimmed();
    // The lists are checked one by one, and their lengths are not compared here. An absent key
    // leaves its list untouched. The last branch of the assignment stands for temEndTimesMs, so a
    // further key would need a branch of its own.
    for (const char* key : {"temTimesMs", "temStartTimesMs", "temEndTimesMs"}) {
        if (!has(key))
            continue;
        QString problem;
        const std::optional<QList<double>> times = gateTimesOf(key, get(key), &problem);
        if (!times)
            return fail(problem);
        (qstrcmp(key, "temTimesMs") == 0        ? m.temTimesMs
         : qstrcmp(key, "temStartTimesMs") == 0 ? m.temStartTimesMs
                                                : m.temEndTimesMs) = *times;
    }
    m.auxNullEnabled = flagOf(get("auxNullEnabled"), false);
    // A null value that is not a number is no null value: 0 would blank every zero reading.
    m.auxNullValue = finiteNumberOf(get("auxNullValue"));
    m.groupTag = textOf(get("groupTag"));
    return true;
}

bool ConfigParser::readSecondPart(ArchiveImportRequest& r, const QString& outputOverride)
{
    QString output = textOf(value("outputDirectory"));
    // A blank override leaves the configured folder in force. A relative override is joined to
    // m_base like a configured path, not to the working directory of the process.
    if (!outputOverride.trimmed().isEmpty())
        output = outputOverride;
    r.outputDirectory = resolveConfigPath(output, m_base);
    // With no folder given, the output goes to the configuration's own folder, so the log path
    // below has a folder to be built from or tested against.
    if (r.outputDirectory.isEmpty())
        r.outputDirectory = QDir::cleanPath(QDir(m_base).absolutePath());
    // The default is built from the output folder, so only a configured path needs the test. The
    // two-argument arg call fills both places at once, so a percent sign in the first path is not
    // taken for a place marker.
    if (r.appendPointLogPath.isEmpty()) {
        r.appendPointLogPath = QDir(r.outputDirectory).filePath(QStringLiteral("tessaron_import.append-points.csv"));
    } else if (!liesInside(r.appendPointLogPath, r.outputDirectory)) {
        // A configuration may come from another program: it must not choose which file is written.
        return fail(trImportConfig("appendPointLogPath %1 lies outside the output folder %2.")
                        .arg(QDir::toNativeSeparators(r.appendPointLogPath), QDir::toNativeSeparators(r.outputDirectory)));
    }
    r.cdiDepthMode = parseCdiDepthMode(textOf(value("cdiDepthMode")), CdiDepthMode::Field);
    const QJsonValue constant = value("cdiDepthConstantValue");
    r.cdiDepthConstantValue = constant.isDouble() ? constant.toDouble() : 0.0;
    r.cdiDepthValues.clear();
    // An entry that is not a JSON number becomes 0.0 and keeps its place, so the depths after it
    // do not shift. Numeric text is not converted here, unlike for temFactor.
    for (const QJsonValue& v : value("cdiDepthValues").toArray())
        r.cdiDepthValues.append(v.isDouble() ? v.toDouble() : 0.0);
    r.depthFieldType = parseDepthFieldType(textOf(value("depthFieldType")), DepthFieldType::BottomDepth);
    r.depthSignConvention =
        parseDepthSignConvention(textOf(value("depthSignConvention")), DepthSignConvention::BelowGroundPositive);
    r.cdiInputLayout = parseCdiInputLayout(textOf(value("cdiInputLayout")), CdiInputLayout::ArrayPerRecord);
    if (has("cdiDataType")) {
        // A misspelt type must not silently turn conductivities into resistivities.
        const QString text = textOf(value("cdiDataType"));
        const std::optional<qint32> type = cdiDataTypeFromName(text);
        if (!type)
            return fail(trImportConfig("Unknown cdiDataType '%1'. Use Resistivity, LogResistivity, Conductivity or "
                           "LogConductivity.")
                            .arg(text));
        r.cdiDataType = static_cast<decltype(r.cdiDataType)>(*type);
    }
    const QJsonValue scalar = value("cdiDataScalar");
    // The scalar must be above 0: 0, -2 and numeric text all give 1.0.
    r.cdiDataScalar = scalar.isDouble() && scalar.toDouble() > 0.0 ? scalar.toDouble() : 1.0;
    r.writeLegacyOutputs = flagOf(value("writeLegacyOutputs"), false);
    // A definition that is given but cannot be parsed ends the whole parse, with the message of
    // its own parser.
    if (has("stationDefinition")) {
        QString message;
        std::shared_ptr<const core::StationDefinitionSet> definitions =
            core::parseStationDefinition(value("stationDefinition"), &message);
        if (!definitions)
            return fail(message);
        r.stationDefinition = std::move(definitions);
    }
    // The second key is looked at only when the first is absent. A first key with a value that is
    // not a boolean gives false and does not lead on to the second.
    r.useLineDirectionForStation = has("useLineDirectionForStation")
        ? flagOf(value("useLineDirectionForStation"), false)
        : flagOf(value("geosoftUseLineDirectionForStation"), false);
    // targetMode wins over appendToExisting. A lone appendToExisting of false gives Overwrite,
    // while neither key, or an unknown targetMode, gives Append.
    if (has("targetMode"))
        r.targetMode = parseImportTargetMode(textOf(value("targetMode")), ImportTargetMode::Append);
    else if (has("appendToExisting"))
        r.targetMode = flagOf(value("appendToExisting"), false) ? ImportTargetMode::Append : ImportTargetMode::Overwrite;
    else
        r.targetMode = ImportTargetMode::Append;
    r.auxiliaryNullValue = finiteNumberOf(value("auxiliaryNullValue"));
    return true;
}

}  // namespace

// With the base /p/cfg, ../raw/a.csv gives /p/raw/a.csv. A blank text stays empty instead of
// becoming the base folder, which lets callers recognise a path that was not given.
QString resolveConfigPath(const QString& path, const QString& baseFolder)
{
    const QString text = path.trimmed();
    if (text.isEmpty())
        return QString();
    if (QFileInfo(text).isRelative())
        return QDir::cleanPath(QDir(baseFolder).filePath(text));
    return core::resolvedAbsolutePath(text);
}

std::optional<ArchiveImportRequest> parseImportConfig(const QJsonObject& config, const QString& baseFolder,
                                                      const QString& outputOverride, QString* error)
{
    // Cleared first, so that a message from an earlier call cannot pass for one from this call.
    if (error)
        error->clear();
    return ConfigParser(config, baseFolder, error).parse(outputOverride);
}

std::optional<ArchiveImportRequest> loadImportConfigFile(const QString& path, const QString& outputOverride,
                                                         QString* error)
{
    if (error)
        error->clear();
    const QFileInfo info(path);
    QFile file(path);
    // Only a regular file: a pipe or device would block or never end.
    if (!core::checkRegularFile(path, nullptr) || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = trImportConfig("Unable to open import config %1").arg(path);
        return std::nullopt;
    }
    // The size is checked before readAll, so an oversized file is refused without being read into
    // memory.
    if (const QString tooLarge = core::projectFileTooLargeText(path); !tooLarge.isEmpty()) {
        if (error)
            *error = tooLarge;
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON with an array at the top level is refused as well, since the keys are looked up
    // in an object.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = trImportConfig("Failed to parse import config: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    const QJsonObject config = document.object();
    std::optional<ArchiveImportRequest> request =
        parseImportConfig(config, info.absolutePath(), outputOverride, error);
    if (!request)
        return std::nullopt;
    // parseImportConfig has already filled in a default path, so the key is tested, not the path.
    // A key that is present but blank keeps tessaron_import.append-points.csv.
    if (!config.contains(QLatin1String("appendPointLogPath"))) {
        QString name = info.completeBaseName();
        // The suffix .import is 7 characters long: survey.import.json has the base name
        // survey.import, which gives survey.append-points.csv.
        if (name.endsWith(QLatin1String(".import"), Qt::CaseInsensitive))
            name.chop(7);
        request->appendPointLogPath = QDir(request->outputDirectory).filePath(name + QStringLiteral(".append-points.csv"));
    }
    return request;
}

ImportSummary importFromConfigFile(const QString& path, const QString& outputOverride, QString* error)
{
    // A separate message leaves *error untouched when loading succeeds; after that it is passed on
    // to importToArchive.
    QString message;
    std::optional<ArchiveImportRequest> request = loadImportConfigFile(path, outputOverride, &message);
    if (!request) {
        if (error)
            *error = message;
        return ImportSummary();
    }
    return importToArchive(*request, error, ImportExecutionOptions());
}

}  // namespace qirdata
