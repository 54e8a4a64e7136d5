#pragma once

// Tilvane's command line: one record, parsed and checked before any application object exists.

#include "views/SunShadingSettings.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QJsonObject;

namespace tilvane {

// The window's own sun shading record, so requested shading applies without translation.
using SunShadeOptions = ui::SunShadingSettings;

using ValueRange = std::pair<double, double>;

// Display settings for the selected grids; only what was asked for is set.
struct GridDisplayOptions {
    std::optional<bool> histogram;  // true: histogram stretch, false: linear
    std::optional<bool> invert;
    std::optional<double> percent;  // kept percentage, (0, 100]
    std::optional<QString> lut;     // colour-table name, absolute palette path or ":" resource
    std::optional<ValueRange> range;
    std::optional<ValueRange> focusRange;
    std::optional<SunShadeOptions> sunShade;
};

struct TilvaneCommandLineOptions {
    bool help = false;
    bool version = false;
    bool qgisPluginInfo = false;
    bool exportSct = false;
    bool exportGeoTiff = false;
    bool writeProcessingSidecar = false;
    bool combineMultiband = false;
    bool stripPrefix = false;
    std::optional<bool> histogramStretch;
    std::optional<bool> invert;
    std::optional<double> percent;
    std::optional<qint32> epsg;
    QString geoTiffName;
    QString combineName;
    std::optional<qint32> ipPresetIndex;  // zero-based
    QString ipPresetName;
    bool analyzeHst = false;
    QString analysisOut;
    QStringList inputs;
    bool inputsFromCommandLine = false;
    GridDisplayOptions display;
    bool advancedLoaded = false;
    QString error;  // the first violation; empty when the command line is good
};

// argv in the local encoding (decoded as file names), the program first.
TilvaneCommandLineOptions parseTilvaneCommandLine(int argc, char** argv);
// The same for decoded arguments, the program first.
TilvaneCommandLineOptions parseTilvaneCommandLine(const QStringList& arguments);

// Reads and checks an --advanced file whole. On success `display` holds what the file sets and
// `remaining` the top-level keys other than display and sunShade, path values made absolute
// against the file's folder. On failure `error` is "<path as given>: <message>".
bool parseAdvancedOptionsJson(const QString& path, GridDisplayOptions* display, QJsonObject* remaining,
                              QString* error);

}  // namespace tilvane
