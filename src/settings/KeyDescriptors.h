#pragma once

#include "settings/Scope.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace settings {

// Every typed key. The descriptor table is indexed by this enum.
enum class KeyId : int {
    // application/
    StartupProjectPath,
    RecentProjectFolders,
    RecentCoordinateReferences,
    GeosoftRuntimeDllDirectory,
    GeosoftRuntimeDiagnostics,
    WheelZoomRequiresCtrl,
    WheelZoomDirection,
    LutDirectory,
    DefaultSectionLut,
    DefaultSurfaceColour,
    // project/
    CoordinateReference,
    SectionCount,
    MaxSectionDepth,
    VerticalExaggeration,
    DemPath,
    DemDrapeSections,
    ActiveLine,
    LineOrder,
    WindowX,
    WindowY,
    WindowWidth,
    WindowHeight,
    WindowMaximized,
    ViewMinStation,
    ViewMaxStation,
    ViewMinRl,
    ViewMaxRl,
    ViewStateValid,
    PlanMapViewMinX,
    PlanMapViewMaxX,
    PlanMapViewMinY,
    PlanMapViewMaxY,
    PlanMapViewStateValid,
    TilvaneViewMinX,
    TilvaneViewMaxX,
    TilvaneViewMinY,
    TilvaneViewMaxY,
    TilvaneViewStateValid,
    TilvaneMaximized,
    PlanMapMaximized,
    TilvaneWindowX,
    TilvaneWindowY,
    TilvaneWindowWidth,
    TilvaneWindowHeight,
    PlanMapWindowX,
    PlanMapWindowY,
    PlanMapWindowWidth,
    PlanMapWindowHeight,
    // reprocessing/, parentProject/
    AlongLineStartStation,
    StationSource,
    CustomAxisOriginEast,
    CustomAxisOriginNorth,
    CustomAxisAzimuth,
    CustomAxisLocalEast,
    CustomAxisLocalNorth,
    SubProjects,
    SubProjectsDisabled,
    ActiveSubProject,
    // cdi_data/
    CdiFidColumn,
    CdiLineColumn,
    CdiStationColumn,
    CdiEastColumn,
    CdiNorthColumn,
    CdiRlColumn,
    CdiDataColumn,
    CdiDataType,
    CdiDataScalar,
    CdiSensorHeight,
    CdiDecimation,
    // section/
    SectionThemeBased,
    SectionTop,
    SectionBottom,
    SectionGhostLine,
    SectionGhostLineSticky,
    SectionColourLutPath,
    SectionInvertLut,
    SectionHistogramEqualized,
    SectionHistogramGlobal,
    SectionHistogramFile,
    SectionDataMin,
    SectionDataMax,
    SectionStnDecimation,
    SectionStationWidthAdjust,
    SectionDisplayDataType,
    // plan_map/
    PlanMapValueSource,
    PlanMapValueField,
    PlanMapShowFlightPath,
    PlanMapShowCurrentViewExtent,
    PlanMapUpdateProfileOnHover,
    PlanMapDefaultPointWidth,
    PlanMapDefaultPointHeight,
    PlanMapBasemapSamplingStride,
    PlanMapFootprintRotation,
    PlanMapRlLutPath,
    PlanMapRlInvert,
    PlanMapRlHistogramEqualized,
    PlanMapRlMin,
    PlanMapRlMax,
    PlanMapRlAutoRange,
    PlanMapDepthLutPath,
    PlanMapDepthInvert,
    PlanMapDepthHistogramEqualized,
    PlanMapDepthMin,
    PlanMapDepthMax,
    PlanMapDepthAutoRange,
    PlanMapLogResLutPath,
    PlanMapLogResInvert,
    PlanMapLogResHistogramEqualized,
    PlanMapLogResMin,
    PlanMapLogResMax,
    PlanMapLogResAutoRange,
    PlanMapConductanceLutPath,
    PlanMapConductanceInvert,
    PlanMapConductanceHistogramEqualized,
    PlanMapConductanceMin,
    PlanMapConductanceMax,
    PlanMapConductanceAutoRange,
    PlanMapAuxiliaryLutPath,
    PlanMapAuxiliaryInvert,
    PlanMapAuxiliaryHistogramEqualized,
    PlanMapAuxiliaryMin,
    PlanMapAuxiliaryMax,
    PlanMapAuxiliaryAutoRange,
    // profile/
    ProfileStartChannel,
    ProfileEndChannel,
    ProfileScaleMode,
    ProfileLinearLimit,
    ProfileStationAutoRange,
    ProfileStationMin,
    ProfileStationMax,
    ProfileAmplitudeAutoRange,
    ProfileAmplitudeMin,
    ProfileAmplitudeMax,
    ProfileColourMode,
    ProfileLineColourLutPath,
    ProfileStackedRowCount,
    ProfileActiveRowIndex,
    ProfileEmphasiseEveryNthChannel,
    ProfileLineStrokeWidth,
    ProfileShowDecayPanel,
    ProfileShowLegend,
    ProfileHiddenComponents,
    ProfileComponentStyles,
    // tau/
    TauMethod,
    TauPositiveOnly,
    TauAdaptiveNoise,
    TauStopAtRise,
    TauMinPoints,
    TauV37TolerancePercent,
    // digitising/
    DigitisingActiveSurface,
    DigitisingVisibleSurfaces,
    DigitisingEditOnStartup,
    DigitisingNodeDiameter,
    DigitisingStrokeWidth,
    DigitisingSnapTolerance,
    DigitisingManualColor,
    DigitisingSelectionColor,
    DigitisingShowNodes,
    DigitisingShowInterpolatedNodes,

    Count
};

enum class ValueType { Bool, Int, Double, Text, TextList, Colour, EnumText, Bytes };

// How the preferences dialog edits a key. Path is text with a browse button; Palette a colour
// table file.
enum class Widget { Check, Spin, DoubleSpin, Line, Combo, Colour, Path, Palette, List };

struct KeyDescriptor {
    KeyId id = KeyId::Count;
    Scope scope = Scope::Project;
    QString key;  // "group/name", case-sensitive
    ValueType type = ValueType::Text;
    QVariant def;  // Bool: bool, Int: int, Double: double (may be NaN), Colour and EnumText: text
    double min = 0;
    double max = 0;
    double step = 1;
    QStringList enumTexts;   // EnumText: stored texts; their index is the number callers use
    QStringList enumLabels;  // EnumText: what the dialog shows, one per text
    QString label;
    Widget widget = Widget::Line;
    bool inSchema = false;
    // Digitising display rule: a value below the minimum or not a number reads as the minimum.
    bool invalidReadsAsMin = false;
    // Path widgets: browse for a folder rather than a file.
    bool browseForFolder = false;
    // Path widgets whose default is a folder compiled into the program: what the dialog shows
    // instead of that internal path.
    QString builtInLabel;
    // Settings of the Geosoft GX runtime, which this platform does not have.
    bool needsGeosoftRuntime = false;

    bool isNumeric() const { return type == ValueType::Int || type == ValueType::Double; }
    QString group() const { return key.section(QLatin1Char('/'), 0, 0); }
    QString name() const { return key.section(QLatin1Char('/'), 1); }
};

// The single table of typed keys, in KeyId order.
const std::vector<KeyDescriptor>& keyDescriptors();
const KeyDescriptor& descriptor(KeyId id);
// Null when the key has no descriptor (a raw key).
const KeyDescriptor* findDescriptor(const QString& key);

// Index of text among texts, trimmed and ignoring case; -1 when absent.
int enumTextIndex(const QStringList& texts, const QString& text);

}  // namespace settings
