#pragma once

// The value that describes a project's drill holes: source files, column mappings, log
// channels, display options, collar elevation and where planned holes are kept.

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace core::drilling {

enum class SourceRole { Collar, Survey, Log };
enum class DipConvention { PositiveDown, NegativeDown, FromVertical };
enum class ChannelStyle { Colour, LeftCurve, RightCurve, LeftColour, RightColour };
enum class ElevationPolicy { File, Terrain, FileThenTerrain };
enum class SectionSearchMode { TraceIntersectsWindow, CollarInWindow };

struct Channel {
    QString field;
    QString name;
    QString units;
    bool numeric = true;
    bool enabled = true;
    bool visible = true;
    ChannelStyle style = ChannelStyle::Colour;
    bool logarithmic = false;
    bool invert = false;
    bool manualRange = false;
    double minimum = 0.0;
    double maximum = 100.0;
    double width = 8.0;
    bool showBorder = true;
    QColor borderColour = QColor(Qt::black);
    double borderWidth = 1.0;

    bool operator==(const Channel&) const = default;
};

struct Source {
    SourceRole role = SourceRole::Collar;
    QString path;
    QChar delimiter = QLatin1Char(',');
    int headerRow = 1;
    QMap<QString, QString> fields;  // mapping key -> CSV header name
    QList<Channel> channels;
    double nullValue = -999.25;
    double defaultAzimuth = 0.0;
    double defaultDip = 90.0;
    DipConvention dipConvention = DipConvention::PositiveDown;

    bool operator==(const Source&) const = default;
};

struct Configuration {
    QList<Source> sources;
    double foreground = 100.0;
    double background = 100.0;
    double endMargin = 0.0;
    SectionSearchMode searchMode = SectionSearchMode::TraceIntersectsWindow;
    double depthTickSpacing = 50.0;
    bool showMap = false;
    bool showGrid = false;
    bool showContext = false;
    bool showSection = false;
    bool showLabels = true;
    bool showPlanTraces = false;
    bool showSectionLabels = true;
    double planLabelAzimuth = 90.0;
    double sectionLabelAngle = 0.0;
    bool showLogs = true;
    bool showDepths = true;
    QColor colour = QColor(0x00, 0x80, 0x80);
    double markerSize = 7.0;
    ElevationPolicy elevationPolicy = ElevationPolicy::File;
    QString terrainPath;
    QString designGeoPackage = QStringLiteral("drill-design.gpkg");
    QString designHolePrefix = QStringLiteral("PLAN");
    QStringList dataFilterChannels;
    QString holeIdFilter;
    bool holeIdFilterRegex = false;

    // True when the configuration can be used; otherwise the first problem goes to `error`
    // (left alone on success).
    bool validate(QString* error = nullptr) const;

    bool operator==(const Configuration&) const = default;
};

// The internal dip (degrees from horizontal, positive down) of a value in a convention.
double dipFromConvention(double value, DipConvention convention);

// Display name (name, else field) trimmed and case-folded, a line feed, then the units.
QString channelKey(const Channel& channel);

// Copies the eleven display fields (visibility, style, scale, range, width, border) of from into
// to; the field, name, units, type and enabled switch stay.
void copyChannelDisplay(const Channel& from, Channel* to);
// Whether the display fields of a and b are the same.
bool sameChannelDisplay(const Channel& a, const Channel& b);

// The name (the field when it has none), then " [units]" when it has units.
QString channelTitle(const Channel& channel);

// The nine column mapping keys a source may use.
const QStringList& mappingKeys();

}  // namespace core::drilling
