#pragma once

#include "settings/DisplayDataType.h"

#include <QColor>
#include <QString>
#include <QStringList>

namespace settings {

// Records that read one settings group at once. Every field is read with the descriptor rules
// (project scope first, then the application scope, then the default; numbers clamped).

// "application/"
struct ApplicationSettings {
    QString startupProjectPath;
    QStringList recentProjectFolders;
    QStringList recentCoordinateReferences;
    QString geosoftRuntimeDllDirectory;
    bool geosoftRuntimeDiagnostics = false;
    bool wheelZoomRequiresCtrl = true;
    int wheelZoomDirection = 0;  // 1: turning the wheel up zooms out
    QString lutDirectory;
    QString defaultSectionLut;
    QColor defaultSurfaceColour;
};

// "project/"
struct ProjectSettings {
    QString coordinateReference;
    int sectionCount = 1;
    double maxSectionDepth = 1000;
    double verticalExaggeration = 1.0;
    QString demPath;
    bool demDrapeSections = false;
    QString activeLine;
    QStringList lineOrder;
    int windowX = 0;
    int windowY = 0;
    int windowWidth = 1280;
    int windowHeight = 720;
    bool windowMaximized = true;
    double viewMinStation = 0;
    double viewMaxStation = 0;
    double viewMinRl = 0;
    double viewMaxRl = 0;
    bool viewStateValid = false;
    double planMapViewMinX = 0;
    double planMapViewMaxX = 0;
    double planMapViewMinY = 0;
    double planMapViewMaxY = 0;
    bool planMapViewStateValid = false;
    double tilvaneViewMinX = 0;
    double tilvaneViewMaxX = 0;
    double tilvaneViewMinY = 0;
    double tilvaneViewMaxY = 0;
    bool tilvaneViewStateValid = false;
    bool tilvaneMaximized = true;
    bool planMapMaximized = true;
    int tilvaneWindowX = 220;
    int tilvaneWindowY = 220;
    int tilvaneWindowWidth = 960;
    int tilvaneWindowHeight = 720;
    int planMapWindowX = 200;
    int planMapWindowY = 200;
    int planMapWindowWidth = 960;
    int planMapWindowHeight = 720;
};

// "cdi_data/": column numbers are 0-based, -1 means the column is not present.
struct CdiDataSettings {
    int fidColumn = -1;
    int lineColumn = 0;
    int stationColumn = 1;
    int eastColumn = 2;
    int northColumn = 3;
    int rlColumn = 4;
    int dataColumn = 8;
    section::DisplayDataType dataType = section::Conductivity;
    double dataScalar = 1.0;
    int sensorHeight = -1;
    int decimation = 1;
};

// "section/"
struct SectionSettings {
    bool themeBased = true;
    QColor top;
    QColor bottom;
    QColor ghostLine;
    bool ghostLineSticky = false;
    QString colourLutPath;
    bool invertLut = true;
    bool histogramEqualized = false;
    bool histogramGlobal = false;
    QString histogramFile;
    double dataMin = 0;
    double dataMax = 0;
    int stnDecimation = 1;
    double stationWidthAdjust = 0.1;
    section::DisplayDataType displayDataType = section::LogResistivity;
};

struct PlanMapFieldStyle {
    QString lutPath;
    bool invert = false;
    bool histogramEqualized = false;
    double min = 0;  // NaN when unset
    double max = 0;  // NaN when unset
    bool autoRange = true;
};

// "plan_map/"
struct PlanMapSettings {
    int valueSource = 2;  // 0 core, 1 auxiliary, 2 digitised, 3 tau
    int valueField = 0;
    bool showFlightPath = true;
    bool showCurrentViewExtent = false;
    bool updateProfileOnHover = true;
    double defaultPointWidth = 30.0;
    double defaultPointHeight = 30.0;
    int basemapSamplingStride = 10;
    double footprintRotation = 0.0;
    PlanMapFieldStyle rl;
    PlanMapFieldStyle depth;
    PlanMapFieldStyle logRes;
    PlanMapFieldStyle conductance;
    PlanMapFieldStyle auxiliary;
};

// "profile/"
struct ProfileSettings {
    int startChannel = 1;
    int endChannel = 512;
    int scaleMode = 0;  // LogLinear 0, Log 1, Linear 2
    double linearLimit = 1.0;
    bool stationAutoRange = true;
    double stationMin = 0.0;
    double stationMax = 0.0;
    bool amplitudeAutoRange = true;
    double amplitudeMin = -1.0;
    double amplitudeMax = 1.0;
    int colourMode = 0;  // ColourLUT 0, Monochrome 1
    QString lineColourLutPath;
    int stackedRowCount = 1;
    int activeRowIndex = 1;
    int emphasiseEveryNthChannel = 0;
    double lineStrokeWidth = 2.0;
    bool showDecayPanel = true;
    bool showLegend = false;
    QStringList hiddenComponents;
    QStringList componentStyles;
};

// "digitising/" surfaces.
struct DigitisingSettings {
    int activeSurface = 0;
    QStringList visibleSurfaces;
};

// "digitising/" display. Numbers above their maximum read as the maximum; below the minimum or
// not a number as the minimum. An invalid colour keeps the default.
struct DigitisingDisplaySettings {
    double nodeDiameter = 8;
    double strokeWidth = 1.5;
    double snapTolerance = 12;
    QColor manualColor;
    QColor selectionColor;
    bool showNodes = true;
    bool showInterpolatedNodes = false;

    // Stages the seven keys in the project scope (numbers clamped as on reading, colours as
    // names), then saves the process-wide store. False when that save fails.
    bool save() const;
};

// Reads the digitising display keys of the process-wide store.
DigitisingDisplaySettings digitisingDisplaySettings();

}  // namespace settings
