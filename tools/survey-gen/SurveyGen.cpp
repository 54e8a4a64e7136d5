/*
 * Turns a set of options and a SurveyModel into survey files on disk: a CSV, a fixed-width DAT
 * with its definition, one CDI text file per flight line, and JSON import configs that describe
 * the CSV and the DAT. The Layout ties these together: buildLayout fixes the channel order, and
 * the row formatters, the record type, the configs and the CDI export all read one flat array of
 * values in that order. generateSurvey drives the run: it validates the options, settles the line
 * count, then has the model fill the array station by station and appends each row to memory
 * buffers that are flushed in blocks. The CSV and DAT are finished only after the last line, while
 * each CDI file is finished with its own line.
 */
#include "survey-gen/SurveyGen.h"

#include "datareaders/Gdf2Writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

namespace surveygen {

namespace {

// Buffers are tested against this 4 MiB threshold after a row is appended, so they run slightly
// past it. That is why generateSurvey reserves another 64 KiB on top.
constexpr std::size_t kFlushBytes = std::size_t(4) << 20;
// Stations between two calls of the cancel callback, so that the callback costs little per row.
constexpr int kCancelPollStations = 256;

// Fills the fields that every channel has. nullText and temComponentId stay at their defaults, and
// buildLayout sets them afterwards on the channels that need them.
Channel makeChannel(const char* name, int count, NumberStyle style, int width, int decimals, const char* unit,
                    const char* description, Role role)
{
    Channel channel;
    channel.name = name;
    channel.count = count;
    channel.style = style;
    channel.width = width;
    channel.decimals = decimals;
    channel.unit = unit;
    channel.description = description;
    channel.role = role;
    return channel;
}

// Elements count from 0 but column names from 1: element 0 of COND is COND_1. A channel with a
// single value keeps its bare name. The CSV header and the import configs both get their names
// here, which keeps them in step.
QString columnName(const Channel& channel, int element)
{
    const QString name = QString::fromStdString(channel.name);
    return channel.count > 1 ? QStringLiteral("%1_%2").arg(name).arg(element + 1) : name;
}

// Hands the whole buffer to the file and empties it, so the next call does not write the same
// bytes twice. An empty buffer counts as success. On failure the buffer keeps its content and
// *error is set, so error must not be null.
bool writeAll(QSaveFile& file, std::string& buffer, QString* error)
{
    if (buffer.empty())
        return true;
    if (file.write(buffer.data(), static_cast<qint64>(buffer.size())) != static_cast<qint64>(buffer.size())) {
        *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
        return false;
    }
    buffer.clear();
    return true;
}

// The conditions run in order and stop at the first failure. Without a successful commit,
// QSaveFile drops its temporary file and leaves a file already at the path as it was.
bool writeJsonFile(const QString& path, const QJsonObject& object, QString* error)
{
    QSaveFile file(path);
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

// Describes the DAT columns for the definition file and for gdf2::DatWriter. Widths are copied
// unchanged from the layout, because appendDatRow pads to the same widths.
gdf2::RecordType gdf2RecordType(const Layout& layout)
{
    gdf2::RecordType type;
    for (const Channel& channel : layout.channels) {
        gdf2::Field field;
        field.name = channel.name;
        field.repeat = channel.count;
        field.width = channel.width;
        switch (channel.style) {
        case NumberStyle::Integer:
            field.type = gdf2::FormatType::I;
            field.decimals = 0;
            break;
        case NumberStyle::Fixed:
            field.type = gdf2::FormatType::F;
            field.decimals = channel.decimals;
            break;
        case NumberStyle::Scientific:
            // An E field of d decimals is written with d + 1 digits after the point.
            field.type = gdf2::FormatType::E;
            // COND, with 5 decimals in the layout, is therefore declared with 4.
            field.decimals = channel.decimals - 1;
            break;
        }
        // Empty texts are skipped, which leaves the field's own defaults for unit, description and
        // null value.
        if (!channel.unit.empty())
            field.unit = channel.unit;
        if (!channel.description.empty())
            field.description = channel.description;
        if (!channel.nullText.empty())
            field.nullValue = channel.nullText;
        type.fields.push_back(std::move(field));
    }
    return type;
}

// Builds the settings shared by the CSV and GDF2 configs. The callers add the source path and the
// format-specific keys.
QJsonObject commonConfig(const Options& options, const SurveyModel& model, const QString& archiveSuffix)
{
    const Layout& layout = model.layout();
    QJsonObject config;
    config.insert(QStringLiteral("version"), 1);
    config.insert(QStringLiteral("projectLabel"),
                  QStringLiteral("Synthetic survey, seed %1").arg(QString::number(options.seed)));
    config.insert(QStringLiteral("coordinateReference"), QStringLiteral("EPSG:28352"));
    // Counts single values, not channels: 11 scalars, two arrays of kCdiLayers, and components *
    // gates TEM values.
    config.insert(QStringLiteral("expectedColumnCount"), layout.valueCount);

    QJsonArray mappings;
    const QJsonArray times = [&model] {
        QJsonArray array;
        for (double t : model.gateTimesMs())
            array.append(t);
        return array;
    }();
    // One mapping per channel, not per column. An array is named by its first column, and a TEM
    // array also by its last, so EM data of 20 gates maps from the column ending in _1 to the one
    // ending in _20.
    for (const Channel& channel : layout.channels) {
        QJsonObject mapping;
        mapping.insert(QStringLiteral("role"), roleName(channel.role));
        mapping.insert(QStringLiteral("fieldName"), columnName(channel, 0));
        if (channel.role == Role::TemComponent) {
            mapping.insert(QStringLiteral("temComponentId"), QString::fromStdString(channel.temComponentId));
            mapping.insert(QStringLiteral("temLastChannel"), columnName(channel, channel.count - 1));
            mapping.insert(QStringLiteral("temTimesMs"), times);
            mapping.insert(QStringLiteral("temSignalType"), QStringLiteral("dB/dt"));
            mapping.insert(QStringLiteral("temUnits"), QString::fromStdString(channel.unit));
        }
        // Only auxiliary channels with a null text get these keys. In the layout built below that
        // is MagTMI, whose text becomes the number -99999.
        if (channel.role == Role::Auxiliary && !channel.nullText.empty()) {
            mapping.insert(QStringLiteral("auxNullEnabled"), true);
            mapping.insert(QStringLiteral("auxNullValue"), QString::fromStdString(channel.nullText).toDouble());
        }
        mappings.append(mapping);
    }
    config.insert(QStringLiteral("columnMappings"), mappings);

    // The suffix gives the two configs different targets: base name demo yields demo-archive-csv
    // and demo-archive-gdf2. Since targetMode is Overwrite, a shared name would let one import
    // replace the other.
    config.insert(QStringLiteral("outputDirectory"), QStringLiteral("%1-archive-%2").arg(options.baseName, archiveSuffix));
    config.insert(QStringLiteral("targetMode"), QStringLiteral("Overwrite"));
    config.insert(QStringLiteral("cdiDepthMode"), QStringLiteral("Field"));
    config.insert(QStringLiteral("depthFieldType"), QStringLiteral("BottomDepth"));
    config.insert(QStringLiteral("depthSignConvention"), QStringLiteral("BelowGroundPositive"));
    config.insert(QStringLiteral("cdiInputLayout"), QStringLiteral("ArrayPerRecord"));
    config.insert(QStringLiteral("cdiDataType"), QStringLiteral("Conductivity"));
    config.insert(QStringLiteral("cdiDataScalar"), 1.0);
    if (options.stationFromEasting) {
        QJsonObject definition;
        definition.insert(QStringLiteral("mode"), QStringLiteral("easting"));
        config.insert(QStringLiteral("stationDefinition"), definition);
    }
    return config;
}

}  // namespace

// The order of the add calls is the column order of the CSV and DAT and the index order of the
// value array. appendCdiRows finds seven of these channels by name and repeats their decimals as
// literals, so a renamed channel or a changed precision among Line, Fiducial, Easting, Northing,
// Elevation, COND and DEPTH has to be carried over there.
Layout buildLayout(const Options& options)
{
    Layout layout;
    auto add = [&layout](Channel channel) {
        // Recorded before the count is added, so it is the index of the channel's first value:
        // Line gets 0, Fiducial 1, and COND 11 after the eleven scalars.
        layout.firstValue.push_back(layout.valueCount);
        layout.valueCount += channel.count;
        layout.channels.push_back(std::move(channel));
    };
    using S = NumberStyle;
    add(makeChannel("Line", 1, S::Integer, 10, 0, "", "Line number", Role::LineId));
    add(makeChannel("Fiducial", 1, S::Fixed, 12, 1, "s", "Fiducial", Role::Station));
    add(makeChannel("Easting", 1, S::Fixed, 12, 2, "m", "Easting (GDA94 MGA zone 52)", Role::Easting));
    add(makeChannel("Northing", 1, S::Fixed, 12, 2, "m", "Northing (GDA94 MGA zone 52)", Role::Northing));
    add(makeChannel("Elevation", 1, S::Fixed, 9, 2, "m", "Ground elevation (AHD)", Role::Dem));
    add(makeChannel("TxHeight", 1, S::Fixed, 8, 2, "m", "Transmitter loop height above ground", Role::Auxiliary));
    add(makeChannel("TxCurrent", 1, S::Fixed, 9, 3, "A", "Transmitter peak current", Role::Auxiliary));
    add(makeChannel("PLNI", 1, S::Fixed, 10, 4, "", "Power line noise intensity", Role::Auxiliary));
    Channel mag = makeChannel("MagTMI", 1, S::Fixed, 11, 3, "nT", "Total magnetic intensity", Role::Auxiliary);
    mag.nullText = "-99999";
    add(std::move(mag));
    add(makeChannel("Residual", 1, S::Fixed, 8, 3, "", "Inversion data residual", Role::Auxiliary));
    add(makeChannel("DOI", 1, S::Fixed, 8, 2, "m", "Depth of investigation", Role::Auxiliary));
    add(makeChannel("COND", kCdiLayers, S::Scientific, 12, 5, "S/m", "Layer conductivity", Role::CdiConductivity));
    add(makeChannel("DEPTH", kCdiLayers, S::Fixed, 9, 2, "m", "Depth to layer bottom", Role::CdiDepth));
    // The EM channels come last because their number and length depend on the options. Everything
    // before them keeps the same index in every layout built here.
    for (int c = 0; c < options.components; ++c) {
        const std::string id = SurveyModel::componentId(c).toStdString();
        const std::string name = "EM" + id;
        const std::string description = id + " component dB/dt";
        Channel channel = makeChannel(name.c_str(), options.gates, S::Scientific, 13, 5, "pV/A/m^4",
                                      description.c_str(), Role::TemComponent);
        channel.temComponentId = id;
        add(std::move(channel));
    }
    return layout;
}

// Returns the first problem found, or an empty string when the options are acceptable;
// generateSurvey tests for exactly that. The line count is checked even when a target size will
// later replace it.
QString validateOptions(const Options& options)
{
    if (options.lines < 1 || options.lines > kMaxLines)
        return QStringLiteral("Line count must be between 1 and %1.").arg(kMaxLines);
    if (options.stations < 1 || options.stations > kMaxStations)
        return QStringLiteral("Station count must be between 1 and %1.").arg(kMaxStations);
    if (options.components < 1 || options.components > kMaxComponents)
        return QStringLiteral("Component count must be between 1 and %1.").arg(kMaxComponents);
    if (options.gates < kMinGates || options.gates > kMaxGates)
        return QStringLiteral("Gate count must be between %1 and %2.").arg(kMinGates).arg(kMaxGates);
    if (options.outputDirectory.trimmed().isEmpty())
        return QStringLiteral("No output folder given.");
    if (!options.writeCsv && !options.writeGdf2 && !options.writeCdi)
        return QStringLiteral("Choose at least one output format (csv, gdf2 or both).");
    // The base name is joined to the output folder and given suffixes, so a slash would move the
    // files to another folder.
    const QString& base = options.baseName;
    if (base.isEmpty() || base.contains(QLatin1Char('/')) || base.contains(QChar(0)) || base.startsWith(QLatin1Char('.')))
        return QStringLiteral("Base name must be a plain file name.");
    return QString();
}

// These strings are written as the role of each column mapping in the import configs. A value that
// matches no case is reported as Auxiliary.
QString roleName(Role role)
{
    switch (role) {
    case Role::LineId: return QStringLiteral("LineId");
    case Role::Station: return QStringLiteral("Station");
    case Role::Easting: return QStringLiteral("Easting");
    case Role::Northing: return QStringLiteral("Northing");
    case Role::Dem: return QStringLiteral("Dem");
    case Role::CdiConductivity: return QStringLiteral("CdiConductivity");
    case Role::CdiDepth: return QStringLiteral("CdiDepth");
    case Role::TemComponent: return QStringLiteral("TemComponent");
    case Role::Auxiliary: return QStringLiteral("Auxiliary");
    }
    return QStringLiteral("Auxiliary");
}

// Gives valueCount names, in the same order as the value array, so name i belongs to value i.
QStringList Layout::columnNames() const
{
    QStringList names;
    names.reserve(valueCount);
    for (const Channel& channel : channels) {
        for (int e = 0; e < channel.count; ++e)
            names.append(columnName(channel, e));
    }
    return names;
}

// Width of the fields alone. Code that needs the size of a whole record adds 2 for the CR LF.
int Layout::datRowWidth() const
{
    int width = 0;
    for (const Channel& channel : channels)
        width += channel.width * channel.count;
    return width;
}

// Spreads the per-channel settings over single values, so the row loops can use one index for
// value, style, decimals and width. Only a pointer to the layout is kept, so the layout must
// outlive the formatter.
RowFormatter::RowFormatter(const Layout& layout) : m_layout(&layout)
{
    for (const Channel& channel : layout.channels) {
        for (int e = 0; e < channel.count; ++e) {
            m_styles.push_back(channel.style);
            m_decimals.push_back(channel.decimals);
            m_widths.push_back(channel.width);
        }
    }
    // Upper bound for one CSV row: 33 bytes for each number with its comma, plus 2. formatNumber
    // gets a bare pointer and no limit, so this bound must hold for every style a channel may use.
    m_maxCsvRow = static_cast<std::size_t>(layout.valueCount) * 33 + 2;
    m_maxDatRow = static_cast<std::size_t>(layout.datRowWidth()) + 2;
}

void RowFormatter::appendCsvHeader(std::string& out) const
{
    out += m_layout->columnNames().join(QLatin1Char(',')).toStdString();
    out += '\n';
}

// Grows the string to the largest possible row, writes straight into it, then cuts it back to the
// bytes used. This avoids a capacity check for each number.
void RowFormatter::appendCsvRow(const Number* values, std::string& out) const
{
    const std::size_t start = out.size();
    out.resize(start + m_maxCsvRow);
    char* p = out.data() + start;
    const std::size_t count = m_styles.size();
    for (std::size_t i = 0; i < count; ++i) {
        p = formatNumber(p, values[i], m_styles[i], m_decimals[i]);
        *p++ = ',';
    }
    // Every value was followed by a comma, so the last comma is turned into the line end. This
    // needs at least one value in the layout.
    p[-1] = '\n';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

// Writes one fixed-width record with each value right-aligned. Returns false if a value is too
// long for its field, and then out has the size it had before the call, without a partial record.
bool RowFormatter::appendDatRow(const Number* values, std::string& out) const
{
    const std::size_t start = out.size();
    out.resize(start + m_maxDatRow);
    char* p = out.data() + start;
    const std::size_t count = m_styles.size();
    char text[40];
    for (std::size_t i = 0; i < count; ++i) {
        // Formatted aside first, because the padding in front depends on the length.
        const char* end = formatNumber(text, values[i], m_styles[i], m_decimals[i]);
        const auto length = static_cast<int>(end - text);
        const int width = m_widths[i];
        // A value may fill its field completely, leaving no blank before it. A 6-character value
        // in a field of 8 gets 2 blanks.
        if (length > width) {
            out.resize(start);
            return false;
        }
        std::memset(p, ' ', static_cast<std::size_t>(width - length));
        p += width - length;
        std::memcpy(p, text, static_cast<std::size_t>(length));
        p += length;
    }
    *p++ = '\r';
    *p++ = '\n';
    // The fields add up to datRowWidth and the line end to 2, so each record has the same length.
    // generateSurvey counts DAT bytes on that basis.
    out.resize(static_cast<std::size_t>(p - out.data()));
    return true;
}

// The column order must match appendCdiRows, which writes the first four from its prefix and the
// other six for each layer. Station holds the Fiducial value.
const char* RowFormatter::cdiHeader()
{
    return "Line,Station,East,North,RL,Depth,Res,LogRes,Con,LogCon\n";
}

// Writes kCdiLayers rows for one station, each placed at the top of its layer. With elevation
// 250.00 and a first layer bottom at 5.00, the first row has RL 250.00 and depth 0.00, the second
// RL 245.00 and depth 5.00. The bottom of the deepest layer is not written. The layout must
// contain all seven channels looked up here.
void RowFormatter::appendCdiRows(const Number* values, std::string& out) const
{
    const Layout& layout = *m_layout;
    const auto first = [&layout](const char* name) {
        for (std::size_t c = 0; c < layout.channels.size(); ++c) {
            if (layout.channels[c].name == name)
                return layout.firstValue[c];
        }
        return -1;
    };
    // Saves the name search on every station; being thread_local, it needs no lock. The key is the
    // layout's address alone, so another layout later placed at that address reuses the indices.
    // That works because buildLayout gives these seven channels the same positions whatever the
    // options are, and a new channel that depends on an option must therefore come after them.
    static thread_local const Layout* cachedLayout = nullptr;
    static thread_local int index[7];
    if (cachedLayout != &layout) {
        const char* names[] = {"Line", "Fiducial", "Easting", "Northing", "Elevation", "COND", "DEPTH"};
        for (int k = 0; k < 7; ++k)
            index[k] = first(names[k]);
        cachedLayout = &layout;
    }
    // Line, station and position, the same on every row of the station.
    char prefix[4 * 40];
    char* p = prefix;
    // The decimals passed here say how the stored mantissa is scaled, so they have to equal those
    // in buildLayout.
    p = formatNumber(p, values[index[0]], NumberStyle::Integer, 0);
    *p++ = ',';
    p = formatNumber(p, values[index[1]], NumberStyle::Fixed, 1);
    *p++ = ',';
    p = formatNumber(p, values[index[2]], NumberStyle::Fixed, 2);
    *p++ = ',';
    p = formatNumber(p, values[index[3]], NumberStyle::Fixed, 2);
    *p++ = ',';
    const std::size_t prefixLength = static_cast<std::size_t>(p - prefix);
    const Number elevation = values[index[4]];
    const Number* cond = values + index[5];
    const Number* depth = values + index[6];
    Number above{0, 0};  // bottom depth of the layer above; 0 at the surface
    char text[6 * 40];  // six values of at most 33 characters and their separators
    for (int layer = 0; layer < kCdiLayers; ++layer) {
        out.append(prefix, prefixLength);
        // RL and depth share the two decimals of elevation and depth, so they stay exact.
        char* q = formatNumber(text, Number{elevation.mantissa - above.mantissa, 0}, NumberStyle::Fixed, 2);
        *q++ = ',';
        q = formatNumber(q, above, NumberStyle::Fixed, 2);
        *q++ = ',';
        // Starts from the rounded conductivity that is also written to the Con column, so the
        // derived columns agree with it. A conductivity of 0.01 gives resistivity 100, LogRes 2
        // and LogCon -2.
        const double conductivity = toDouble(cond[layer], NumberStyle::Scientific, 5);
        // Zero conductivity gives resistivity 0 instead of a division by zero. The logarithms
        // below are likewise written as 0 when their argument is not positive.
        const double resistivity = conductivity != 0.0 ? 1.0 / conductivity : 0.0;
        q = formatNumber(q, quantizeScientific(resistivity, 5), NumberStyle::Scientific, 5);
        *q++ = ',';
        q = formatNumber(q, quantizeFixed(resistivity > 0.0 ? std::log10(resistivity) : 0.0, 4), NumberStyle::Fixed, 4);
        *q++ = ',';
        q = formatNumber(q, cond[layer], NumberStyle::Scientific, 5);
        *q++ = ',';
        q = formatNumber(q, quantizeFixed(conductivity > 0.0 ? std::log10(conductivity) : 0.0, 4), NumberStyle::Fixed, 4);
        *q++ = '\n';
        out.append(text, static_cast<std::size_t>(q - text));
        // The bottom of this layer is the top of the next one, so this must come after the row is
        // written.
        above = depth[layer];
    }
}

// Line number 1001 gives L1001.cdi.
QString cdiFileName(std::int64_t lineNumber)
{
    return QStringLiteral("L%1.cdi").arg(lineNumber);
}

// Only composes absolute paths and creates nothing. The config builders call it again, so names in
// the configs cannot drift from the files written.
OutputFiles outputFiles(const Options& options)
{
    const QDir dir(options.outputDirectory);
    const QString& base = options.baseName;
    OutputFiles files;
    files.csv = dir.absoluteFilePath(base + QStringLiteral(".csv"));
    files.csvConfig = dir.absoluteFilePath(base + QStringLiteral("-csv.import.json"));
    files.dfn = dir.absoluteFilePath(base + QStringLiteral(".dfn"));
    files.dat = dir.absoluteFilePath(base + QStringLiteral(".dat"));
    files.gdf2Config = dir.absoluteFilePath(base + QStringLiteral("-gdf2.import.json"));
    files.cdiFolder = dir.absoluteFilePath(base + QStringLiteral("-cdi"));
    return files;
}

QJsonObject csvImportConfig(const Options& options, const SurveyModel& model)
{
    const OutputFiles files = outputFiles(options);
    QJsonObject config = commonConfig(options, model, QStringLiteral("csv"));
    // Only the bare name is stored. The config is written to the same folder as its data file.
    config.insert(QStringLiteral("sourcePath"), QFileInfo(files.csv).fileName());
    config.insert(QStringLiteral("textDelimiter"), QStringLiteral(","));
    config.insert(QStringLiteral("textHasHeader"), true);
    // Matches the single header line that appendCsvHeader puts at the top.
    config.insert(QStringLiteral("textHeaderRow"), 1);
    return config;
}

QJsonObject gdf2ImportConfig(const Options& options, const SurveyModel& model)
{
    const OutputFiles files = outputFiles(options);
    QJsonObject config = commonConfig(options, model, QStringLiteral("gdf2"));
    config.insert(QStringLiteral("sourcePath"), QFileInfo(files.dat).fileName());
    config.insert(QStringLiteral("defnPath"), QFileInfo(files.dfn).fileName());
    config.insert(QStringLiteral("useGdf2"), true);
    return config;
}

// Measures the first line by formatting it in memory, then divides the target by its size. The
// target covers all chosen formats together. The result is an estimate, since CSV and CDI numbers
// vary in length from line to line, and CDI headers, the definition and the configs are not
// counted. A target of 0 keeps the requested line count.
int linesForTargetSize(const Options& options)
{
    if (options.targetBytes == 0)
        return options.lines;
    Options probe = options;
    probe.lines = 1;
    const SurveyModel model(probe);
    const RowFormatter formatter(model.layout());
    std::vector<Number> values(static_cast<std::size_t>(model.layout().valueCount));
    std::string csv;
    std::string dat;
    std::uint64_t header = 0;
    if (options.writeCsv) {
        formatter.appendCsvHeader(csv);
        header = csv.size();
        // The header occurs once per file, so it is kept out of the bytes per line and taken off
        // the target instead.
        csv.clear();
    }
    std::uint64_t perLine = 0;
    for (int s = 0; s < probe.stations; ++s) {
        model.station(0, s, values.data());
        if (options.writeCsv)
            formatter.appendCsvRow(values.data(), csv);
        if (options.writeGdf2)
            perLine += static_cast<std::uint64_t>(model.layout().datRowWidth()) + 2;
        // CDI rows go into the same string as the CSV rows, since only the total length is used.
        if (options.writeCdi)
            formatter.appendCdiRows(values.data(), csv);
    }
    perLine += csv.size();
    // Happens only if no format or no station was chosen, and prevents a division by zero.
    if (perLine == 0)
        return 1;
    const std::uint64_t body = options.targetBytes > header ? options.targetBytes - header : 0;
    // Adding half a line rounds to the nearest count: with 300 bytes per line, a body of 1000
    // gives 1150 / 300 = 3 lines and 1100 gives 1250 / 300 = 4.
    const std::uint64_t lines = (body + perLine / 2) / perLine;
    // A target smaller than one line, or than the header, still yields one line.
    return static_cast<int>(std::clamp<std::uint64_t>(lines, 1, kMaxLines));
}

// Every failure returns early with outcome.error set, and ok becomes true only at the very end.
// Uncommitted QSaveFile objects discard their temporary files on such a return, but CDI files of
// lines already finished stay on disk and remain listed in outcome.files.
Outcome generateSurvey(const Options& requested, const Callbacks& callbacks)
{
    const auto started = std::chrono::steady_clock::now();
    Outcome outcome;
    outcome.error = validateOptions(requested);
    if (!outcome.error.isEmpty())
        return outcome;
    Options options = requested;
    // Must follow validation, which ensures that there are stations and a format to measure. The
    // model is then built with the final line count.
    options.lines = linesForTargetSize(requested);

    if (!QDir().mkpath(options.outputDirectory)) {
        outcome.error = QStringLiteral("Cannot create output folder %1").arg(QDir::toNativeSeparators(options.outputDirectory));
        return outcome;
    }
    const SurveyModel model(options);
    const Layout& layout = model.layout();
    const RowFormatter formatter(layout);
    const OutputFiles files = outputFiles(options);
    // Declared before projectDat, so it outlives the writer that is given its address.
    const gdf2::RecordType recordType = gdf2RecordType(layout);

    // Everything goes to temporary names first; only complete files are renamed into place.
    std::unique_ptr<QSaveFile> csvFile;
    std::unique_ptr<QSaveFile> datFile;
    std::unique_ptr<gdf2::DatWriter> projectDat;
    std::string csvBuffer;
    std::string datBuffer;
    auto openFile = [&outcome](std::unique_ptr<QSaveFile>& file, const QString& path) {
        file = std::make_unique<QSaveFile>(path);
        if (!file->open(QIODevice::WriteOnly)) {
            outcome.error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file->errorString());
            return false;
        }
        return true;
    };
    if (options.writeCsv) {
        if (!openFile(csvFile, files.csv))
            return outcome;
        csvBuffer.reserve(kFlushBytes + (std::size_t(1) << 16));
        formatter.appendCsvHeader(csvBuffer);
    }
    gdf2::ValueMap recordValues;
    if (options.writeGdf2) {
        if (options.useProjectDatWriter) {
            projectDat = std::make_unique<gdf2::DatWriter>(QFile::encodeName(files.dat).toStdString(), &recordType);
            if (!projectDat->isOpen()) {
                outcome.error = QString::fromStdString(projectDat->errorText());
                return outcome;
            }
            // Sized once here, so the station loop only assigns elements. The map is keyed by
            // name, so channel names must be unique.
            for (const Channel& channel : layout.channels)
                recordValues[channel.name].resize(static_cast<std::size_t>(channel.count));
        } else {
            if (!openFile(datFile, files.dat))
                return outcome;
            datBuffer.reserve(kFlushBytes + (std::size_t(1) << 16));
        }
    }

    if (options.writeCdi && !QDir().mkpath(files.cdiFolder)) {
        outcome.error = QStringLiteral("Cannot create output folder %1").arg(QDir::toNativeSeparators(files.cdiFolder));
        return outcome;
    }
    std::unique_ptr<QSaveFile> cdiFile;
    std::string cdiBuffer;
    std::uint64_t cdiBytes = 0;

    std::vector<Number> values(static_cast<std::size_t>(layout.valueCount));
    const std::uint64_t datRowBytes = static_cast<std::uint64_t>(layout.datRowWidth()) + 2;
    // Starts with the header that is already in the buffer.
    std::uint64_t csvBytes = csvBuffer.size();
    std::uint64_t datBytes = 0;
    // Runs on across lines, so short lines are polled too: with 100 stations per line the first
    // poll comes at station 56 of the third line.
    int sincePoll = 0;
    for (int line = 0; line < options.lines; ++line) {
        QString cdiPath;
        if (options.writeCdi) {
            cdiPath = QDir(files.cdiFolder).absoluteFilePath(cdiFileName(model.lineNumber(line)));
            if (!openFile(cdiFile, cdiPath))
                return outcome;
            cdiBuffer.reserve(kFlushBytes + (std::size_t(1) << 16));
            cdiBuffer = RowFormatter::cdiHeader();
        }
        // From here on the file pointers tell which formats are active; each one is set only if
        // its format was chosen.
        for (int s = 0; s < options.stations; ++s) {
            if (callbacks.cancelRequested && ++sincePoll >= kCancelPollStations) {
                sincePoll = 0;
                if (callbacks.cancelRequested()) {
                    outcome.cancelled = true;
                    outcome.error = QStringLiteral("Generation cancelled");
                    return outcome;
                }
            }
            model.station(line, s, values.data());
            if (cdiFile) {
                formatter.appendCdiRows(values.data(), cdiBuffer);
                if (cdiBuffer.size() >= kFlushBytes) {
                    // Added before the write, because writeAll empties the buffer.
                    cdiBytes += cdiBuffer.size();
                    if (!writeAll(*cdiFile, cdiBuffer, &outcome.error))
                        return outcome;
                }
            }
            if (csvFile) {
                // Counted per row from the growth of the buffer, as its total size drops back at
                // every flush.
                const std::size_t before = csvBuffer.size();
                formatter.appendCsvRow(values.data(), csvBuffer);
                csvBytes += csvBuffer.size() - before;
                if (csvBuffer.size() >= kFlushBytes && !writeAll(*csvFile, csvBuffer, &outcome.error))
                    return outcome;
            }
            if (datFile) {
                if (!formatter.appendDatRow(values.data(), datBuffer)) {
                    outcome.error = QStringLiteral("A value of line %1 station %2 does not fit its DAT field")
                                        .arg(model.lineNumber(line))
                                        .arg(s);
                    return outcome;
                }
                datBytes += datRowBytes;
                if (datBuffer.size() >= kFlushBytes && !writeAll(*datFile, datBuffer, &outcome.error))
                    return outcome;
            } else if (projectDat) {
                for (std::size_t c = 0; c < layout.channels.size(); ++c) {
                    const Channel& channel = layout.channels[c];
                    std::vector<gdf2::Value>& target = recordValues[channel.name];
                    const Number* first = values.data() + layout.firstValue[c];
                    for (int e = 0; e < channel.count; ++e) {
                        // Integers pass as their exact mantissa; the other styles are scaled back
                        // to a double using the channel's decimals.
                        if (channel.style == NumberStyle::Integer)
                            target[static_cast<std::size_t>(e)] = static_cast<std::int64_t>(first[e].mantissa);
                        else
                            target[static_cast<std::size_t>(e)] = toDouble(first[e], channel.style, channel.decimals);
                    }
                }
                if (!projectDat->writeRecord(recordValues)) {
                    outcome.error = QString::fromStdString(projectDat->errorText());
                    return outcome;
                }
                // The project writer's output is counted at the width given by the layout rather
                // than measured.
                datBytes += datRowBytes;
            }
        }
        // Writes what is left below the flush threshold and commits the file, so only one CDI file
        // is open at a time.
        if (cdiFile) {
            cdiBytes += cdiBuffer.size();
            if (!writeAll(*cdiFile, cdiBuffer, &outcome.error))
                return outcome;
            if (!cdiFile->commit()) {
                outcome.error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(cdiPath), cdiFile->errorString());
                return outcome;
            }
            cdiFile.reset();
            outcome.files.append(cdiPath);
        }
        // Added per completed line, so a cancelled run does not count the stations of the line it
        // stopped in.
        outcome.stations += options.stations;
        if (callbacks.progress)
            callbacks.progress(line + 1, options.lines);
    }
    // Last chance to cancel before the DAT and CSV are put in place. It also covers runs with
    // fewer than kCancelPollStations stations, which are never polled in the loop.
    if (callbacks.cancelRequested && callbacks.cancelRequested()) {
        outcome.cancelled = true;
        outcome.error = QStringLiteral("Generation cancelled");
        return outcome;
    }

    // The definition goes first, so a DAT never appears without it.
    if (options.writeGdf2) {
        std::string error;
        if (!gdf2::writeDefinitionFile(QFile::encodeName(files.dfn).toStdString(), recordType, &error)) {
            outcome.error = QString::fromStdString(error);
            return outcome;
        }
        outcome.files.append(files.dfn);
        // The rows still in the buffer must be written before the commit. Without datFile,
        // projectDat is set and finishes its own file.
        if (datFile) {
            if (!writeAll(*datFile, datBuffer, &outcome.error))
                return outcome;
            if (!datFile->commit()) {
                outcome.error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(files.dat), datFile->errorString());
                return outcome;
            }
        } else if (!projectDat->finish()) {
            outcome.error = QString::fromStdString(projectDat->errorText());
            return outcome;
        }
        outcome.files.append(files.dat);
    }
    if (csvFile) {
        if (!writeAll(*csvFile, csvBuffer, &outcome.error))
            return outcome;
        if (!csvFile->commit()) {
            outcome.error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(files.csv), csvFile->errorString());
            return outcome;
        }
        outcome.files.append(files.csv);
        // Written after the CSV is committed, so a new config does not appear ahead of its data.
        if (!writeJsonFile(files.csvConfig, csvImportConfig(options, model), &outcome.error))
            return outcome;
        outcome.files.append(files.csvConfig);
    }
    // Comes after the CSV block, so a failure there leaves the DAT and its definition in place
    // without their config.
    if (options.writeGdf2) {
        if (!writeJsonFile(files.gdf2Config, gdf2ImportConfig(options, model), &outcome.error))
            return outcome;
        outcome.files.append(files.gdf2Config);
    }

    outcome.ok = true;
    outcome.lines = options.lines;
    // Covers the survey data only, not the definition or the JSON configs. The seconds below also
    // include the time spent on measuring the line size.
    outcome.dataBytes = csvBytes + datBytes + cdiBytes;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return outcome;
}

}  // namespace surveygen
