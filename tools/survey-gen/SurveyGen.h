#pragma once

#include "survey-gen/NumberFormat.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace surveygen {

inline constexpr int kCdiLayers = 30;
inline constexpr int kMinGates = 20;
inline constexpr int kMaxGates = 40;
inline constexpr int kMaxComponents = 3;
inline constexpr int kMaxLines = 100000;
inline constexpr int kMaxStations = 1000000;

struct Options {
    std::uint64_t seed = 1;
    int lines = 10;
    int stations = 500;
    int components = 3;  // 1 to 3: Z, then X, then Y
    int gates = 30;      // 20 to 40 per component
    QString outputDirectory;
    bool writeCsv = true;
    bool writeGdf2 = true;
    // One CDI file per line ("<base>-cdi/L<line>.cdi"): one row per layer in the legacy CDI
    // export layout (Line,Station,East,North,RL,Depth,Res,LogRes,Con,LogCon).
    bool writeCdi = false;
    // Above 0: the line count is chosen so that the data files (CSV and DAT together) come
    // close to this many bytes, and `lines` is ignored.
    std::uint64_t targetBytes = 0;
    QString baseName = QStringLiteral("survey");
    // The import configurations derive stations from the easting instead of the fiducial.
    bool stationFromEasting = false;
    // Write the DAT through the project's record writer instead of the fast row formatter
    // (same bytes, much slower; for cross-checks).
    bool useProjectDatWriter = false;
};

// Empty when the options can be used, else the reason.
QString validateOptions(const Options& options);

// What a column holds, in the import's role names.
enum class Role { LineId, Station, Easting, Northing, Dem, CdiConductivity, CdiDepth, TemComponent, Auxiliary };
QString roleName(Role role);

// One field of the survey; an array field (count > 1) has the columns NAME_1 … NAME_n.
struct Channel {
    std::string name;
    int count = 1;
    NumberStyle style = NumberStyle::Fixed;
    int width = 0;     // characters per value in the DAT
    int decimals = 0;  // digits written after the decimal point
    std::string unit;
    std::string description;
    std::string nullText;  // empty: the field has no null value
    Role role = Role::Auxiliary;
    std::string temComponentId;
};

struct Layout {
    std::vector<Channel> channels;
    std::vector<int> firstValue;  // index of each channel's first value within a station
    int valueCount = 0;

    QStringList columnNames() const;
    int datRowWidth() const;  // characters of a DAT line without its line end
};

// The fields of a survey with these options, in column order.
Layout buildLayout(const Options& options);

// The deterministic survey: geometry, ground, layered earth, decays and auxiliary channels.
// Every station can be computed on its own, in any order, from the seed alone.
class SurveyModel {
public:
    explicit SurveyModel(const Options& options);

    const Layout& layout() const { return m_layout; }
    int lineCount() const { return m_lines; }
    int stationCount() const { return m_stations; }
    // Distance between neighbouring lines, across them; each line bows and drifts about its place.
    double lineSpacing() const { return m_lineSpacing; }
    std::int64_t lineNumber(int line) const;
    // Gate centre times in milliseconds, as the configuration lists them.
    const std::vector<double>& gateTimesMs() const { return m_gateTimes; }
    static QString componentId(int component);  // "Z", "X", "Y"

    // Fills layout().valueCount numbers for station `station` (file order) of line `line`.
    void station(int line, int station, Number* values) const;

private:
    struct LineFrame;
    LineFrame lineFrame(int line) const;
    double field(std::uint64_t key, double x, double y, double scale, int octaves) const;

    Layout m_layout;
    int m_lines = 0;
    int m_stations = 0;
    int m_components = 0;
    int m_gates = 0;
    std::uint64_t m_key = 0;
    double m_originEast = 0.0;
    double m_originNorth = 0.0;
    double m_alongEast = 1.0;
    double m_alongNorth = 0.0;
    double m_lineSpacing = 200.0;
    double m_stationSpacing = 12.5;
    std::int64_t m_firstLineNumber = 100010;
    double m_backgroundLogSigma = -2.2;
    std::vector<double> m_gateTimes;
    std::vector<double> m_layerBottoms;                 // metres below ground, before scaling
    std::vector<double> m_basis;                        // kCdiLayers × basis count
    std::vector<double> m_sensitivity;                  // gates × kCdiLayers, rows sum to 1
    std::vector<double> m_decayShape;                   // per gate: t^-2.5 / (1 + (tc/t)^1.5)
    double m_noiseFloor = 0.0;                          // pV/A/m^4, standard deviation
};

// Formats stations as CSV and fixed-width DAT lines.
class RowFormatter {
public:
    explicit RowFormatter(const Layout& layout);

    void appendCsvHeader(std::string& out) const;
    void appendCsvRow(const Number* values, std::string& out) const;  // ends in "\n"
    // Ends in "\r\n" as the project's GDF2 writer does. False when a value does not fit its
    // field (the row is then left out).
    bool appendDatRow(const Number* values, std::string& out) const;
    // One CDI row per layer of the station, each ending in "\n".
    void appendCdiRows(const Number* values, std::string& out) const;
    static const char* cdiHeader();

private:
    const Layout* m_layout;
    std::vector<NumberStyle> m_styles;  // per value
    std::vector<int> m_decimals;
    std::vector<int> m_widths;
    std::size_t m_maxCsvRow = 0;
    std::size_t m_maxDatRow = 0;
};

struct OutputFiles {
    QString csv;
    QString csvConfig;
    QString dfn;
    QString dat;
    QString gdf2Config;
    QString cdiFolder;
};
// The CDI file of line number `lineNumber` in the CDI folder.
QString cdiFileName(std::int64_t lineNumber);
// The file names under the output folder for these options (whether written or not).
OutputFiles outputFiles(const Options& options);

// Import configurations for the generated files, with paths relative to the output folder.
QJsonObject csvImportConfig(const Options& options, const SurveyModel& model);
QJsonObject gdf2ImportConfig(const Options& options, const SurveyModel& model);

// The line count that brings the data files close to options.targetBytes (at least 1).
int linesForTargetSize(const Options& options);

struct Callbacks {
    std::function<bool()> cancelRequested;                 // polled between stations
    std::function<void(int linesDone, int lineCount)> progress;
};

struct Outcome {
    bool ok = false;
    bool cancelled = false;
    QString error;
    int lines = 0;
    std::int64_t stations = 0;
    QStringList files;          // absolute paths, in writing order
    std::uint64_t dataBytes = 0;  // bytes of the CSV, DAT and CDI files
    double seconds = 0.0;
    double megabytesPerSecond() const { return seconds > 0 ? double(dataBytes) / 1e6 / seconds : 0.0; }
};

// Writes the survey. Files appear under their names only when complete; a failed or cancelled
// run leaves no partial file behind.
Outcome generateSurvey(const Options& options, const Callbacks& callbacks = {});

}  // namespace surveygen
