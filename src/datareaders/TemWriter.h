#pragma once

// Writing legacy TEM profile text that the TEM reader takes back.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace core {
struct ProjectDataset;
}

namespace qirdata {

// C locale, 15 significant digits, fixed or exponent form whichever is shorter (as a text
// stream's smart notation writes them). NaN gives `missing`.
void appendTemNumber(std::string& out, double value, std::string_view missing = "*");
// With a fixed number of decimals when decimals >= 0.
void appendTemNumber(std::string& out, double value, int decimals, std::string_view missing);

struct TemTextRow {
    double station = std::numeric_limits<double>::quiet_NaN();
    double east = std::numeric_limits<double>::quiet_NaN();
    double north = std::numeric_limits<double>::quiet_NaN();
    double elevation = std::numeric_limits<double>::quiet_NaN();
    QString component;
    std::vector<double> samples;                         // channel values in order
    std::vector<std::pair<QString, double>> auxiliary;   // by column label
    int fallbackStation = 0;                             // written when the station is not finite
};

struct TemTextLayout {
    QString description;
    QStringList headerLines;
    QStringList columns;
    QList<int> columnWidths;    // all 0 or empty: comma-separated
    QList<int> columnDecimals;  // -1: 15 significant digits
    QList<double> times;        // written inline when not empty
    QList<double> widths;
};

// "Line,Station,East,North,DTM,RADAR,C,CH01,...".
QStringList defaultTemColumns(int channelCount);

// The whole file text; the line column holds lineText.
std::string temFileText(const TemTextLayout& layout, const QString& lineText, const std::vector<TemTextRow>& rows);

struct TemExportResult {
    QStringList files;
    QString error;
    bool cancelled = false;
};

// One ".tem" per line and TEM group (component, units, name, decay, times, widths, header),
// staged beside the destination, which must be an existing empty folder, and moved in at the end.
// `cancelled` returning true (asked before each line and before the move) abandons the staged
// files: the destination stays empty and the error reads "Export canceled".
TemExportResult exportTemFiles(const core::ProjectDataset& dataset, const QString& destination,
                               const std::function<void(int, int)>& progress,
                               const std::function<bool()>& cancelled = {});

}  // namespace qirdata
