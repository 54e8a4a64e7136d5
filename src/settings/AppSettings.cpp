/*
 * Gives typed access to the application's and the project's settings, held in m_io under the ids
 * of one key list. Getters read m_io at the time of the call and keep no copy, while setters pass
 * through set(), which writes by the key's descriptor and marks the store dirty. Written values
 * stay staged until save() flushes both scopes; setProjectFolder() flushes the project scope alone
 * before it points m_io at another folder. The group functions collect related keys into plain
 * structs, which are snapshots: changing a struct does not change the store. The digitising
 * display settings are the exception, since that struct can write itself back.
 */
#include "settings/AppSettings.h"

#include "settings/SettingsFunctions.h"
#include "settings/TypedAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace settings {

using K = KeyId;

// Created on the first call and shared by the whole process. The language guarantees that
// concurrent first calls construct it once.
AppSettings& AppSettings::instance()
{
    static AppSettings store;
    return store;
}

AppSettings::AppSettings() = default;
AppSettings::~AppSettings() = default;

// Raises a depth counter rather than setting a flag, so guards can nest: two live guards make the
// depth 2, and it is back at its old value when both are gone. The guard keeps a reference, so the
// store must outlive it.
AppSettings::UpdateGuard::UpdateGuard(AppSettings& store)
    : m_store(store)
{
    m_store.m_updateDepth.fetch_add(1, std::memory_order_relaxed);
}

// Runs on every way out of the guard's scope, early returns and exceptions included, so the count
// stays balanced. The relaxed order keeps the count itself exact but does not order other memory
// accesses around it.
AppSettings::UpdateGuard::~UpdateGuard()
{
    m_store.m_updateDepth.fetch_sub(1, std::memory_order_relaxed);
}

// The folder m_io works on now. It can differ from startupProjectPath(), because the fallback
// folder chosen for an empty argument is not stored under that key.
QString AppSettings::projectFolder() const
{
    return m_io.projectFolder();
}

// Switches the project scope to another folder. A named folder is also remembered as the start-up
// project; an empty argument instead means the remembered project or, failing that, a "data"
// folder. For example, "survey/../north" given in /home/u becomes /home/u/north.
void AppSettings::setProjectFolder(const QString& folder)
{
    // A relative folder is made absolute now: the stored path is read by programs started in
    // other working folders.
    QString resolved = folder.trimmed().isEmpty() ? folder : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // This branch reads the remembered path without writing it, so a start without a project
    // leaves the user's last choice as it was. The other branch stages the new path before the
    // comparison below, so it is recorded even when that folder is already open.
    if (folder.isEmpty()) {
        resolved = startupProjectPath();
        if (resolved.isEmpty()) {
            // The program's folder is known once an application object exists; before that the
            // working folder has to serve.
            const QString programFolder =
                QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
            resolved = QDir(programFolder).filePath(QStringLiteral("data"));
        }
    } else {
        set(K::StartupProjectPath, resolved);
    }
    // Paths are case-sensitive here.
    if (QDir::cleanPath(resolved) == QDir::cleanPath(m_io.projectFolder()))
        return;
    // Staged project values belong to the folder being left: write them before switching. The
    // application's stay staged for the next save (the window's close): a start switching to
    // another project would otherwise wait on the settings file's syncs before its window shows.
    m_io.flush(Scope::Project);
    // Comes last: values staged before this point have gone to the old folder, and later project
    // reads and writes use the new one.
    m_io.setProjectFolder(resolved);
}

// Writes staged values of both scopes and tells whether both stores are free of errors. With
// nothing to write it skips the flush but still checks the states, so false can also stem from an
// earlier operation.
bool AppSettings::save()
{
    // Either sign is enough. The flag can still be up after setProjectFolder() has flushed the
    // project scope, and m_io may hold changes that did not pass through set().
    if (m_dirty.load(std::memory_order_relaxed) || m_io.hasPendingChanges()) {
        m_io.flush();
        m_dirty.store(false, std::memory_order_relaxed);
    }
    return m_io.projectStatus() == QSettings::NoError && m_io.applicationStatus() == QSettings::NoError;
}

// Access by id for callers that handle settings generically. The descriptor decides how the stored
// value is read, so the variant's type follows the key and not the caller.
QVariant AppSettings::typedValue(KeyId id) const
{
    return readTyped(m_io, descriptor(id));
}

// The generic counterpart of the named setters. It takes the same path through set(), so the
// change is staged and picked up by save() in the same way.
void AppSettings::setTypedValue(KeyId id, const QVariant& value)
{
    set(id, value);
}

// The one place where this class writes a value. A new setter should go through it: writing to
// m_io directly would leave the dirty flag down. No range is checked here, nor in the setters that
// call it.
void AppSettings::set(KeyId id, const QVariant& value)
{
    writeTyped(m_io, descriptor(id), value);
    // Raised even when the new value equals the stored one; the cost is at most an extra flush.
    m_dirty.store(true, std::memory_order_relaxed);
}

// application/

QString AppSettings::startupProjectPath() const { return readText(m_io, K::StartupProjectPath); }
QStringList AppSettings::recentProjectFolders() const { return readTextList(m_io, K::RecentProjectFolders); }
// The list is handed on as the complete new value. Merging, ordering and dropping duplicates are
// left to the caller.
void AppSettings::setRecentProjectFolders(const QStringList& folders) { set(K::RecentProjectFolders, folders); }
QStringList AppSettings::recentCoordinateReferences() const { return readTextList(m_io, K::RecentCoordinateReferences); }
void AppSettings::setRecentCoordinateReferences(const QStringList& references)
{
    set(K::RecentCoordinateReferences, references);
}
QString AppSettings::geosoftRuntimeDllDirectory() const { return readText(m_io, K::GeosoftRuntimeDllDirectory); }
void AppSettings::setGeosoftRuntimeDllDirectory(const QString& folder) { set(K::GeosoftRuntimeDllDirectory, folder); }
bool AppSettings::geosoftRuntimeDiagnostics() const { return readBool(m_io, K::GeosoftRuntimeDiagnostics); }
void AppSettings::setGeosoftRuntimeDiagnostics(bool enabled) { set(K::GeosoftRuntimeDiagnostics, enabled); }
bool AppSettings::wheelZoomRequiresCtrl() const { return readBool(m_io, K::WheelZoomRequiresCtrl); }
// Returned as a position in the key's list of choices and not as the stored text, so callers have
// to agree with the order of that list.
int AppSettings::wheelZoomDirection() const { return readEnumIndex(m_io, K::WheelZoomDirection); }
QString AppSettings::lutDirectory() const { return readText(m_io, K::LutDirectory); }
QString AppSettings::defaultSectionLut() const { return readText(m_io, K::DefaultSectionLut); }
void AppSettings::setDefaultSectionLut(const QString& path) { set(K::DefaultSectionLut, path); }

ApplicationSettings AppSettings::applicationGroup() const
{
    // Built from the single getters where they exist, so a group and a getter cannot disagree
    // about which key they read.
    ApplicationSettings s;
    s.startupProjectPath = startupProjectPath();
    s.recentProjectFolders = recentProjectFolders();
    s.recentCoordinateReferences = recentCoordinateReferences();
    s.geosoftRuntimeDllDirectory = geosoftRuntimeDllDirectory();
    s.geosoftRuntimeDiagnostics = geosoftRuntimeDiagnostics();
    s.wheelZoomRequiresCtrl = wheelZoomRequiresCtrl();
    s.wheelZoomDirection = wheelZoomDirection();
    s.lutDirectory = lutDirectory();
    s.defaultSectionLut = defaultSectionLut();
    // Read straight from its key, unlike the fields above, which go through getters.
    s.defaultSurfaceColour = readColour(m_io, K::DefaultSurfaceColour);
    return s;
}

// project/

QString AppSettings::coordinateReference() const { return readText(m_io, K::CoordinateReference); }
void AppSettings::setCoordinateReference(const QString& reference) { set(K::CoordinateReference, reference); }
// The value comes as stored. A caller that divides by it or sizes something with it has to handle
// zero and negative numbers itself.
int AppSettings::sectionCount() const { return readInt(m_io, K::SectionCount); }
void AppSettings::setSectionCount(int count) { set(K::SectionCount, count); }
QString AppSettings::demPath() const { return readText(m_io, K::DemPath); }
void AppSettings::setDemPath(const QString& path) { set(K::DemPath, path); }
QString AppSettings::activeLine() const { return readText(m_io, K::ActiveLine); }
void AppSettings::setActiveLine(const QString& path) { set(K::ActiveLine, path); }
QStringList AppSettings::lineOrder() const { return readTextList(m_io, K::LineOrder); }
void AppSettings::setLineOrder(const QStringList& order) { set(K::LineOrder, order); }
// Position, size and the maximized flag are five separate keys. None of these setters touches
// another key, so saving a window's placement takes a call for each part that changed.
void AppSettings::setWindowX(int x) { set(K::WindowX, x); }
void AppSettings::setWindowY(int y) { set(K::WindowY, y); }
void AppSettings::setWindowWidth(int width) { set(K::WindowWidth, width); }
void AppSettings::setWindowHeight(int height) { set(K::WindowHeight, height); }
void AppSettings::setWindowMaximized(bool maximized) { set(K::WindowMaximized, maximized); }
// The four bounds and the valid flag are stored independently: writing a bound does not raise the
// flag, and lowering the flag leaves the old bounds in place. A caller that saves a view has to
// set the flag itself.
void AppSettings::setViewMinStation(double value) { set(K::ViewMinStation, value); }
void AppSettings::setViewMaxStation(double value) { set(K::ViewMaxStation, value); }
void AppSettings::setViewMinRl(double value) { set(K::ViewMinRl, value); }
void AppSettings::setViewMaxRl(double value) { set(K::ViewMaxRl, value); }
void AppSettings::setViewStateValid(bool valid) { set(K::ViewStateValid, valid); }
// The same five-part pattern as the view above, under keys of its own, so the views do not
// overwrite one another.
void AppSettings::setPlanMapViewMinX(double value) { set(K::PlanMapViewMinX, value); }
void AppSettings::setPlanMapViewMaxX(double value) { set(K::PlanMapViewMaxX, value); }
void AppSettings::setPlanMapViewMinY(double value) { set(K::PlanMapViewMinY, value); }
void AppSettings::setPlanMapViewMaxY(double value) { set(K::PlanMapViewMaxY, value); }
void AppSettings::setPlanMapViewStateValid(bool valid) { set(K::PlanMapViewStateValid, valid); }
// A third set of bounds with its own flag. Minimum and maximum are not compared, so a reversed
// pair is stored as given.
void AppSettings::setTilvaneViewMinX(double value) { set(K::TilvaneViewMinX, value); }
void AppSettings::setTilvaneViewMaxX(double value) { set(K::TilvaneViewMaxX, value); }
void AppSettings::setTilvaneViewMinY(double value) { set(K::TilvaneViewMinY, value); }
void AppSettings::setTilvaneViewMaxY(double value) { set(K::TilvaneViewMaxY, value); }
void AppSettings::setTilvaneViewStateValid(bool valid) { set(K::TilvaneViewStateValid, valid); }

ProjectSettings AppSettings::projectGroup() const
{
    // Each call reads about forty keys again. For one or two values a single getter or
    // typedValue() costs less; take the group when the values are needed together.
    ProjectSettings s;
    s.coordinateReference = coordinateReference();
    s.sectionCount = sectionCount();
    // Depth and exaggeration are delivered here although their setters stand with those of the
    // section settings.
    s.maxSectionDepth = readDouble(m_io, K::MaxSectionDepth);
    s.verticalExaggeration = readDouble(m_io, K::VerticalExaggeration);
    s.demPath = demPath();
    s.demDrapeSections = readBool(m_io, K::DemDrapeSections);
    s.activeLine = activeLine();
    s.lineOrder = lineOrder();
    // Window geometry is returned unchecked. Whether the rectangle still fits a screen is for the
    // code that applies it to decide.
    s.windowX = readInt(m_io, K::WindowX);
    s.windowY = readInt(m_io, K::WindowY);
    s.windowWidth = readInt(m_io, K::WindowWidth);
    s.windowHeight = readInt(m_io, K::WindowHeight);
    s.windowMaximized = readBool(m_io, K::WindowMaximized);
    s.viewMinStation = readDouble(m_io, K::ViewMinStation);
    s.viewMaxStation = readDouble(m_io, K::ViewMaxStation);
    s.viewMinRl = readDouble(m_io, K::ViewMinRl);
    s.viewMaxRl = readDouble(m_io, K::ViewMaxRl);
    s.viewStateValid = readBool(m_io, K::ViewStateValid);
    s.planMapViewMinX = readDouble(m_io, K::PlanMapViewMinX);
    s.planMapViewMaxX = readDouble(m_io, K::PlanMapViewMaxX);
    s.planMapViewMinY = readDouble(m_io, K::PlanMapViewMinY);
    s.planMapViewMaxY = readDouble(m_io, K::PlanMapViewMaxY);
    s.planMapViewStateValid = readBool(m_io, K::PlanMapViewStateValid);
    s.tilvaneViewMinX = readDouble(m_io, K::TilvaneViewMinX);
    s.tilvaneViewMaxX = readDouble(m_io, K::TilvaneViewMaxX);
    s.tilvaneViewMinY = readDouble(m_io, K::TilvaneViewMinY);
    s.tilvaneViewMaxY = readDouble(m_io, K::TilvaneViewMaxY);
    s.tilvaneViewStateValid = readBool(m_io, K::TilvaneViewStateValid);
    // The other two windows' placements follow the same scheme as the main one, with a maximized
    // flag plus position and size. setTypedValue() can write these keys like any other.
    s.tilvaneMaximized = readBool(m_io, K::TilvaneMaximized);
    s.planMapMaximized = readBool(m_io, K::PlanMapMaximized);
    s.tilvaneWindowX = readInt(m_io, K::TilvaneWindowX);
    s.tilvaneWindowY = readInt(m_io, K::TilvaneWindowY);
    s.tilvaneWindowWidth = readInt(m_io, K::TilvaneWindowWidth);
    s.tilvaneWindowHeight = readInt(m_io, K::TilvaneWindowHeight);
    s.planMapWindowX = readInt(m_io, K::PlanMapWindowX);
    s.planMapWindowY = readInt(m_io, K::PlanMapWindowY);
    s.planMapWindowWidth = readInt(m_io, K::PlanMapWindowWidth);
    s.planMapWindowHeight = readInt(m_io, K::PlanMapWindowHeight);
    return s;
}

// reprocessing/, parentProject/

double AppSettings::alongLineStartStation() const { return readDouble(m_io, K::AlongLineStartStation); }
// Stored as given; it is not compared with the stations of any line.
void AppSettings::setAlongLineStartStation(double station) { set(K::AlongLineStartStation, station); }
QStringList AppSettings::subProjects() const { return readTextList(m_io, K::SubProjects); }
// Replaces the whole list. The active sub-project is a key of its own and is not adjusted when its
// folder drops out of the list.
void AppSettings::setSubProjects(const QStringList& folders) { set(K::SubProjects, folders); }
bool AppSettings::subProjectsDisabled() const { return readBool(m_io, K::SubProjectsDisabled); }
// A switch beside the list: disabling keeps both the folders and the active choice, so enabling
// again brings them back.
void AppSettings::setSubProjectsDisabled(bool disabled) { set(K::SubProjectsDisabled, disabled); }
QString AppSettings::activeSubProject() const { return readText(m_io, K::ActiveSubProject); }
void AppSettings::setActiveSubProject(const QString& folder) { set(K::ActiveSubProject, folder); }

// cdi_data/

CdiDataSettings AppSettings::cdiDataGroup() const
{
    // Column numbers are returned as stored, without a check against the columns of any file; the
    // reader of the data has to do that.
    CdiDataSettings s;
    s.fidColumn = readInt(m_io, K::CdiFidColumn);
    s.lineColumn = readInt(m_io, K::CdiLineColumn);
    s.stationColumn = readInt(m_io, K::CdiStationColumn);
    s.eastColumn = readInt(m_io, K::CdiEastColumn);
    s.northColumn = readInt(m_io, K::CdiNorthColumn);
    s.rlColumn = readInt(m_io, K::CdiRlColumn);
    s.dataColumn = readInt(m_io, K::CdiDataColumn);
    // The index is cast straight to the enum, so the key's list of choices and the enumerators
    // must keep the same order. Inserting a value in one of them would silently change what stored
    // settings mean.
    s.dataType = static_cast<section::DisplayDataType>(readEnumIndex(m_io, K::CdiDataType));
    s.dataScalar = readDouble(m_io, K::CdiDataScalar);
    s.sensorHeight = readInt(m_io, K::CdiSensorHeight);
    s.decimation = readInt(m_io, K::CdiDecimation);
    return s;
}

// section/

SectionSettings AppSettings::sectionGroup() const
{
    // Maximum depth and vertical exaggeration are not part of this group; projectGroup() returns
    // them.
    SectionSettings s;
    s.themeBased = readBool(m_io, K::SectionThemeBased);
    s.top = readColour(m_io, K::SectionTop);
    s.bottom = readColour(m_io, K::SectionBottom);
    s.ghostLine = readColour(m_io, K::SectionGhostLine);
    s.ghostLineSticky = readBool(m_io, K::SectionGhostLineSticky);
    s.colourLutPath = readText(m_io, K::SectionColourLutPath);
    s.invertLut = readBool(m_io, K::SectionInvertLut);
    s.histogramEqualized = readBool(m_io, K::SectionHistogramEqualized);
    s.histogramGlobal = readBool(m_io, K::SectionHistogramGlobal);
    s.histogramFile = readText(m_io, K::SectionHistogramFile);
    s.dataMin = readDouble(m_io, K::SectionDataMin);
    s.dataMax = readDouble(m_io, K::SectionDataMax);
    s.stnDecimation = readInt(m_io, K::SectionStnDecimation);
    s.stationWidthAdjust = readDouble(m_io, K::SectionStationWidthAdjust);
    // Uses the same enum as the data type in cdiDataGroup() but a separate key, so the two can
    // differ. The cast needs the same matching order.
    s.displayDataType = static_cast<section::DisplayDataType>(readEnumIndex(m_io, K::SectionDisplayDataType));
    return s;
}

// Reads the one key, for callers that would otherwise build the whole section group for a single
// flag.
bool AppSettings::histogramEqualized() const { return readBool(m_io, K::SectionHistogramEqualized); }
void AppSettings::setColourLutPath(const QString& path) { set(K::SectionColourLutPath, path); }
void AppSettings::setInvertLut(bool invert) { set(K::SectionInvertLut, invert); }
// Equalizing, the global switch and the histogram file are three keys, and changing one leaves the
// others alone. The file path therefore survives while equalizing is off.
void AppSettings::setHistogramEqualized(bool equalized) { set(K::SectionHistogramEqualized, equalized); }
void AppSettings::setHistogramGlobal(bool global) { set(K::SectionHistogramGlobal, global); }
// The two limits are written one at a time, so between the calls a reader can see a new minimum
// with an old maximum. The pair is not put in order either.
void AppSettings::setDataMin(double value) { set(K::SectionDataMin, value); }
void AppSettings::setDataMax(double value) { set(K::SectionDataMax, value); }
void AppSettings::setStnDecimation(int decimation) { set(K::SectionStnDecimation, decimation); }
void AppSettings::setHistogramFile(const QString& path) { set(K::SectionHistogramFile, path); }
// This value and the exaggeration below come back through projectGroup(), not sectionGroup().
void AppSettings::setMaxSectionDepth(double depth) { set(K::MaxSectionDepth, depth); }
void AppSettings::setVerticalExaggeration(double exaggeration) { set(K::VerticalExaggeration, exaggeration); }

// plan_map/

namespace {

// Reads one field's style from six consecutive key ids, starting at its LUT path. The enum must
// therefore list each field's keys without gaps in the order path, invert, equalized, min, max,
// auto range. A key inserted between them would shift the later reads to the wrong settings
// without a compile error.
PlanMapFieldStyle readFieldStyle(const SettingsIO& io, KeyId lutPath)
{
    const int first = static_cast<int>(lutPath);
    // Turns an offset into a key: starting from PlanMapRlLutPath, offset 3 gives PlanMapRlMin and
    // offset 5 gives PlanMapRlAutoRange.
    const auto id = [first](int offset) { return static_cast<KeyId>(first + offset); };
    PlanMapFieldStyle s;
    s.lutPath = readText(io, id(0));
    s.invert = readBool(io, id(1));
    s.histogramEqualized = readBool(io, id(2));
    s.min = readDouble(io, id(3));
    s.max = readDouble(io, id(4));
    s.autoRange = readBool(io, id(5));
    return s;
}

}  // namespace

// Combines the map's general options with one style block for each of the five fields. To add a
// field, add its six keys as one run in the enum and one more readFieldStyle() call here.
PlanMapSettings AppSettings::planMapGroup() const
{
    PlanMapSettings s;
    // Source and field are read as plain integers and not as choices, so a number outside the
    // range the map knows can come back.
    s.valueSource = readInt(m_io, K::PlanMapValueSource);
    s.valueField = readInt(m_io, K::PlanMapValueField);
    s.showFlightPath = readBool(m_io, K::PlanMapShowFlightPath);
    s.showCurrentViewExtent = readBool(m_io, K::PlanMapShowCurrentViewExtent);
    s.updateProfileOnHover = readBool(m_io, K::PlanMapUpdateProfileOnHover);
    s.defaultPointWidth = readDouble(m_io, K::PlanMapDefaultPointWidth);
    s.defaultPointHeight = readDouble(m_io, K::PlanMapDefaultPointHeight);
    s.basemapSamplingStride = readInt(m_io, K::PlanMapBasemapSamplingStride);
    s.footprintRotation = readDouble(m_io, K::PlanMapFootprintRotation);
    // The LUT path key stands for the field's whole run; passing any other key of the run would
    // misplace all six reads.
    s.rl = readFieldStyle(m_io, K::PlanMapRlLutPath);
    s.depth = readFieldStyle(m_io, K::PlanMapDepthLutPath);
    s.logRes = readFieldStyle(m_io, K::PlanMapLogResLutPath);
    s.conductance = readFieldStyle(m_io, K::PlanMapConductanceLutPath);
    s.auxiliary = readFieldStyle(m_io, K::PlanMapAuxiliaryLutPath);
    return s;
}

// Source and field are stored separately, and setting one does not reset the other. A caller that
// changes the source has to see to a field that fits it.
void AppSettings::setValueSource(int source) { set(K::PlanMapValueSource, source); }
void AppSettings::setValueField(int field) { set(K::PlanMapValueField, field); }
void AppSettings::setShowFlightPath(bool show) { set(K::PlanMapShowFlightPath, show); }
void AppSettings::setShowCurrentViewExtent(bool show) { set(K::PlanMapShowCurrentViewExtent, show); }
void AppSettings::setDefaultPointWidth(double width) { set(K::PlanMapDefaultPointWidth, width); }
void AppSettings::setDefaultPointHeight(double height) { set(K::PlanMapDefaultPointHeight, height); }
void AppSettings::setFootprintRotation(double degrees) { set(K::PlanMapFootprintRotation, degrees); }
// The per-field setters name their keys directly, while readFieldStyle() reaches the same keys by
// offset. The names here show the order which that function relies on.
void AppSettings::setRlLutPath(const QString& path) { set(K::PlanMapRlLutPath, path); }
void AppSettings::setRlInvert(bool invert) { set(K::PlanMapRlInvert, invert); }
void AppSettings::setRlHistogramEqualized(bool equalized) { set(K::PlanMapRlHistogramEqualized, equalized); }
// Setting a limit does not turn the automatic range off, and turning that on keeps the typed
// limits. They are still there when the user goes back to a fixed range.
void AppSettings::setRlMin(double value) { set(K::PlanMapRlMin, value); }
void AppSettings::setRlMax(double value) { set(K::PlanMapRlMax, value); }
void AppSettings::setRlAutoRange(bool autoRange) { set(K::PlanMapRlAutoRange, autoRange); }
void AppSettings::setDepthLutPath(const QString& path) { set(K::PlanMapDepthLutPath, path); }
void AppSettings::setDepthInvert(bool invert) { set(K::PlanMapDepthInvert, invert); }
void AppSettings::setDepthHistogramEqualized(bool equalized) { set(K::PlanMapDepthHistogramEqualized, equalized); }
void AppSettings::setDepthMin(double value) { set(K::PlanMapDepthMin, value); }
void AppSettings::setDepthMax(double value) { set(K::PlanMapDepthMax, value); }
void AppSettings::setDepthAutoRange(bool autoRange) { set(K::PlanMapDepthAutoRange, autoRange); }
void AppSettings::setLogResLutPath(const QString& path) { set(K::PlanMapLogResLutPath, path); }
void AppSettings::setLogResInvert(bool invert) { set(K::PlanMapLogResInvert, invert); }
void AppSettings::setLogResHistogramEqualized(bool equalized) { set(K::PlanMapLogResHistogramEqualized, equalized); }
void AppSettings::setLogResMin(double value) { set(K::PlanMapLogResMin, value); }
void AppSettings::setLogResMax(double value) { set(K::PlanMapLogResMax, value); }
void AppSettings::setLogResAutoRange(bool autoRange) { set(K::PlanMapLogResAutoRange, autoRange); }
void AppSettings::setConductanceLutPath(const QString& path) { set(K::PlanMapConductanceLutPath, path); }
void AppSettings::setConductanceInvert(bool invert) { set(K::PlanMapConductanceInvert, invert); }
void AppSettings::setConductanceHistogramEqualized(bool equalized)
{
    set(K::PlanMapConductanceHistogramEqualized, equalized);
}
void AppSettings::setConductanceMin(double value) { set(K::PlanMapConductanceMin, value); }
void AppSettings::setConductanceMax(double value) { set(K::PlanMapConductanceMax, value); }
void AppSettings::setConductanceAutoRange(bool autoRange) { set(K::PlanMapConductanceAutoRange, autoRange); }
// The last of the five fields; its keys need the same order as the others, because planMapGroup()
// reads them through the shared helper.
void AppSettings::setAuxiliaryLutPath(const QString& path) { set(K::PlanMapAuxiliaryLutPath, path); }
void AppSettings::setAuxiliaryInvert(bool invert) { set(K::PlanMapAuxiliaryInvert, invert); }
void AppSettings::setAuxiliaryHistogramEqualized(bool equalized)
{
    set(K::PlanMapAuxiliaryHistogramEqualized, equalized);
}
void AppSettings::setAuxiliaryMin(double value) { set(K::PlanMapAuxiliaryMin, value); }
void AppSettings::setAuxiliaryMax(double value) { set(K::PlanMapAuxiliaryMax, value); }
void AppSettings::setAuxiliaryAutoRange(bool autoRange) { set(K::PlanMapAuxiliaryAutoRange, autoRange); }

// profile/

ProfileSettings AppSettings::profileGroup() const
{
    // Ranges come back together with their automatic flags. The limits are filled in even when a
    // flag is on, so the user of the struct has to test the flag first.
    ProfileSettings s;
    s.startChannel = readInt(m_io, K::ProfileStartChannel);
    s.endChannel = readInt(m_io, K::ProfileEndChannel);
    // A choice index, like the colour mode further down; setScaleMode() and setColourMode() take
    // the same kind of number.
    s.scaleMode = readEnumIndex(m_io, K::ProfileScaleMode);
    s.linearLimit = readDouble(m_io, K::ProfileLinearLimit);
    s.stationAutoRange = readBool(m_io, K::ProfileStationAutoRange);
    s.stationMin = readDouble(m_io, K::ProfileStationMin);
    s.stationMax = readDouble(m_io, K::ProfileStationMax);
    s.amplitudeAutoRange = readBool(m_io, K::ProfileAmplitudeAutoRange);
    s.amplitudeMin = readDouble(m_io, K::ProfileAmplitudeMin);
    s.amplitudeMax = readDouble(m_io, K::ProfileAmplitudeMax);
    s.colourMode = readEnumIndex(m_io, K::ProfileColourMode);
    s.lineColourLutPath = readText(m_io, K::ProfileLineColourLutPath);
    s.stackedRowCount = readInt(m_io, K::ProfileStackedRowCount);
    // Not limited to the row count read just above, so a stored index can lie beyond the last row
    // after the count has been lowered.
    s.activeRowIndex = readInt(m_io, K::ProfileActiveRowIndex);
    s.emphasiseEveryNthChannel = readInt(m_io, K::ProfileEmphasiseEveryNthChannel);
    s.lineStrokeWidth = readDouble(m_io, K::ProfileLineStrokeWidth);
    s.showDecayPanel = readBool(m_io, K::ProfileShowDecayPanel);
    s.showLegend = readBool(m_io, K::ProfileShowLegend);
    // Hidden components and component styles are text lists of their own. Their lengths are not
    // matched here.
    s.hiddenComponents = readTextList(m_io, K::ProfileHiddenComponents);
    s.componentStyles = readTextList(m_io, K::ProfileComponentStyles);
    return s;
}

// Start and end channel are not compared, so the caller keeps the start at or before the end.
void AppSettings::setStartChannel(int channel) { set(K::ProfileStartChannel, channel); }
void AppSettings::setEndChannel(int channel) { set(K::ProfileEndChannel, channel); }
// Lowering the count leaves the active row index untouched; the caller has to move it when its row
// disappears.
void AppSettings::setStackedRowCount(int count) { set(K::ProfileStackedRowCount, count); }
void AppSettings::setActiveRowIndex(int index) { set(K::ProfileActiveRowIndex, index); }
// Zero and negative numbers are passed on as they are, so code that takes a remainder by this
// value must exclude zero first.
void AppSettings::setEmphasiseEveryNthChannel(int n) { set(K::ProfileEmphasiseEveryNthChannel, n); }
void AppSettings::setLinearLimit(double limit) { set(K::ProfileLinearLimit, limit); }
void AppSettings::setLineStrokeWidth(double width) { set(K::ProfileLineStrokeWidth, width); }
// Writes the limit alone; the automatic flag for stations has its own setter below and decides on
// its own.
void AppSettings::setStationMin(double value) { set(K::ProfileStationMin, value); }
void AppSettings::setStationMax(double value) { set(K::ProfileStationMax, value); }
void AppSettings::setAmplitudeMin(double value) { set(K::ProfileAmplitudeMin, value); }
void AppSettings::setAmplitudeMax(double value) { set(K::ProfileAmplitudeMax, value); }
void AppSettings::setStationAutoRange(bool autoRange) { set(K::ProfileStationAutoRange, autoRange); }
void AppSettings::setAmplitudeAutoRange(bool autoRange) { set(K::ProfileAmplitudeAutoRange, autoRange); }
void AppSettings::setShowDecayPanel(bool show) { set(K::ProfileShowDecayPanel, show); }
void AppSettings::setShowLegend(bool show) { set(K::ProfileShowLegend, show); }
void AppSettings::setLineColourLutPath(const QString& path) { set(K::ProfileLineColourLutPath, path); }
void AppSettings::setComponentStyles(const QStringList& styles) { set(K::ProfileComponentStyles, styles); }
// The number is a choice index, which readEnumIndex() returns again in profileGroup(). It has to
// lie within the key's list of choices.
void AppSettings::setScaleMode(int mode) { set(K::ProfileScaleMode, mode); }
void AppSettings::setColourMode(int mode) { set(K::ProfileColourMode, mode); }

// tau/

int AppSettings::tauMethod() const { return readEnumIndex(m_io, K::TauMethod); }
// Takes the index that tauMethod() returns, so a value read from one can be handed back to the
// other unchanged.
void AppSettings::setTauMethod(int method) { set(K::TauMethod, method); }
bool AppSettings::tauPositiveOnly() const { return readBool(m_io, K::TauPositiveOnly); }
void AppSettings::setTauPositiveOnly(bool enabled) { set(K::TauPositiveOnly, enabled); }
bool AppSettings::tauAdaptiveNoise() const { return readBool(m_io, K::TauAdaptiveNoise); }
void AppSettings::setTauAdaptiveNoise(bool enabled) { set(K::TauAdaptiveNoise, enabled); }
bool AppSettings::tauStopAtRise() const { return readBool(m_io, K::TauStopAtRise); }
void AppSettings::setTauStopAtRise(bool enabled) { set(K::TauStopAtRise, enabled); }
// No lower bound is applied, so a fit that needs some number of points has to enforce that itself.
int AppSettings::tauMinPoints() const { return readInt(m_io, K::TauMinPoints); }
void AppSettings::setTauMinPoints(int points) { set(K::TauMinPoints, points); }
double AppSettings::tauV37TolerancePercent() const { return readDouble(m_io, K::TauV37TolerancePercent); }
// The value is a percentage: 5 stands for five percent, not 0.05.
void AppSettings::setTauV37TolerancePercent(double percent) { set(K::TauV37TolerancePercent, percent); }

// digitising/

DigitisingSettings AppSettings::digitisingGroup() const
{
    // Holds just the surface choices. The drawing options under the same heading are read by
    // digitisingDisplaySettings(), and the start-up switch has its own getter.
    DigitisingSettings s;
    s.activeSurface = activeSurface();
    s.visibleSurfaces = readTextList(m_io, K::DigitisingVisibleSurfaces);
    return s;
}

int AppSettings::activeSurface() const { return readInt(m_io, K::DigitisingActiveSurface); }
// Making a surface active does not add it to the visible ones, since those are a separate list.
void AppSettings::setActiveSurface(int surface) { set(K::DigitisingActiveSurface, surface); }
void AppSettings::setVisibleSurfaces(const QStringList& surfaces) { set(K::DigitisingVisibleSurfaces, surfaces); }
bool AppSettings::editOnStartup() const { return readBool(m_io, K::DigitisingEditOnStartup); }

// Reads the display options from the shared store into a free-standing copy. Editing the copy has
// no effect until its save() is called, so a dialog can drop it to cancel.
DigitisingDisplaySettings digitisingDisplaySettings()
{
    const SettingsIO& io = AppSettings::instance().io();
    DigitisingDisplaySettings s;
    s.nodeDiameter = readDouble(io, K::DigitisingNodeDiameter);
    s.strokeWidth = readDouble(io, K::DigitisingStrokeWidth);
    s.snapTolerance = readDouble(io, K::DigitisingSnapTolerance);
    s.manualColor = readColour(io, K::DigitisingManualColor);
    s.selectionColor = readColour(io, K::DigitisingSelectionColor);
    s.showNodes = readBool(io, K::DigitisingShowNodes);
    s.showInterpolatedNodes = readBool(io, K::DigitisingShowInterpolatedNodes);
    return s;
}

// Writes back the seven values that digitisingDisplaySettings() reads; a new field has to be added
// to both, or it is lost on the way. Fields that were not edited are written too, so an old copy
// overwrites changes made in the meantime.
bool DigitisingDisplaySettings::save() const
{
    AppSettings& store = AppSettings::instance();
    store.setTypedValue(K::DigitisingNodeDiameter, nodeDiameter);
    store.setTypedValue(K::DigitisingStrokeWidth, strokeWidth);
    store.setTypedValue(K::DigitisingSnapTolerance, snapTolerance);
    store.setTypedValue(K::DigitisingManualColor, manualColor);
    store.setTypedValue(K::DigitisingSelectionColor, selectionColor);
    store.setTypedValue(K::DigitisingShowNodes, showNodes);
    store.setTypedValue(K::DigitisingShowInterpolatedNodes, showInterpolatedNodes);
    // Flushes the whole store and not just these keys, so other staged settings are written as
    // well and their errors can make the result false.
    return store.save();
}

}  // namespace settings
