/*
 * Builds, once per process, the table that gives each KeyId its scope, key text, value type,
 * default, limits and editor hints. Small builders fill a Row, chained calls add the optional
 * parts, and buildTable() then moves every descriptor to the slot numbered by its KeyId and aborts
 * if a slot is filled twice or left empty. That check is what lets descriptor() index the table
 * directly, while findDescriptor() goes from key text to the same entries through a hash built on
 * first use. The table is constant once built, so references and pointers into it stay valid for
 * the rest of the run. Adding a setting takes a KeyId and one row here; the order of the rows does
 * not matter.
 */
#include "settings/KeyDescriptors.h"

#include <QHash>

#include <cstdlib>
#include <limits>
#include "core/Nan.h"

namespace settings {

namespace {

using core::kNaN;
// One-letter names keep the scope column narrow. The scope belongs to the descriptor, so a key is
// moved between project and application by changing this argument and its prefix together.
constexpr Scope P = Scope::Project;
constexpr Scope A = Scope::Application;

// Small builders keep each table row on one line.
struct Row {
    // The descriptor being filled. Parts that no builder or chained call sets keep the defaults of
    // KeyDescriptor.
    KeyDescriptor d;

    // Gives the key its visible label and marks it as part of the schema in one step, so a schema
    // key cannot be left without a label argument. Rows for state such as window positions and
    // view extents leave this call out. Like the other chained calls it returns an lvalue, so
    // push_back copies the row before the temporary dies at the end of the statement.
    Row& schema(const char* label)
    {
        d.label = QString::fromUtf8(label);
        d.inSchema = true;
        return *this;
    }
    // Stores the limits as doubles for integer and real keys alike. They hold for one key at a
    // time: nothing in the table ties a minimum key to its maximum key, or a start to an end.
    Row& range(double lo, double hi, double step = 1)
    {
        d.min = lo;
        d.max = hi;
        d.step = step;
        return *this;
    }
    Row& widget(Widget w)
    {
        d.widget = w;
        return *this;
    }
    // Tells a path that names a directory from one that names a file. Both use Widget::Path, but
    // project/demPath goes without this flag because it names a raster.
    Row& folder()
    {
        d.browseForFolder = true;
        return *this;
    }
    // Label for a value that is built into the program. The colour table folder needs it because
    // its default is a resource path, not a folder a user would recognise.
    Row& builtIn(const char* label)
    {
        d.builtInLabel = QString::fromUtf8(label);
        return *this;
    }
    // Marks keys that only matter together with the Geosoft runtime. The table just records the
    // flag and does not look for the runtime itself.
    Row& geosoftRuntime()
    {
        d.needsGeosoftRuntime = true;
        return *this;
    }
    // Used by the digitising sizes, whose minimums are all above zero (1, 0.25 and 0.1), so
    // falling back to the minimum still gives a usable size.
    Row& invalidReadsAsMin()
    {
        d.invalidReadsAsMin = true;
        return *this;
    }
};

// Common base of all the builders. Text is copied into QString here, so the caller's char pointers
// need to live only for the call. No check is made that the default matches the type or lies
// within a range; the typed builders below see to the type.
Row row(KeyId id, Scope scope, const char* key, ValueType type, QVariant def, Widget widget)
{
    Row r;
    r.d.id = id;
    r.d.scope = scope;
    r.d.key = QString::fromLatin1(key);
    r.d.type = type;
    r.d.def = std::move(def);
    r.d.widget = widget;
    return r;
}

// Needs no range, since a bool has only its two values.
Row boolean(KeyId id, Scope scope, const char* key, bool def)
{
    return row(id, scope, key, ValueType::Bool, def, Widget::Check);
}

// An int converts to double exactly, so keeping integer limits as doubles loses nothing. The step
// is fixed at 1.
Row integer(KeyId id, Scope scope, const char* key, int def, double lo, double hi)
{
    return row(id, scope, key, ValueType::Int, def, Widget::Spin).range(lo, hi, 1);
}

// The default may be NaN, which lies outside any range and therefore cannot be confused with a
// number that was stored within the limits.
Row real(KeyId id, Scope scope, const char* key, double def, double lo, double hi, double step)
{
    return row(id, scope, key, ValueType::Double, def, Widget::DoubleSpin).range(lo, hi, step);
}

// The type stays Text whatever the widget, so paths and palettes are stored as plain strings and
// differ only in how they are edited.
Row text(KeyId id, Scope scope, const char* key, const char* def, Widget widget = Widget::Line)
{
    return row(id, scope, key, ValueType::Text, QString::fromUtf8(def), widget);
}

// The default is an explicit empty QStringList, so the variant holds a list type from the start
// and not an invalid value.
Row list(KeyId id, Scope scope, const char* key)
{
    return row(id, scope, key, ValueType::TextList, QStringList(), Widget::List);
}

// The default is kept as colour text and not as a QColor, so whoever reads the default has to
// parse it.
Row colour(KeyId id, Scope scope, const char* key, const char* def)
{
    return row(id, scope, key, ValueType::Colour, QString::fromLatin1(def), Widget::Colour);
}

// The texts are the spellings that get stored and the labels are what is shown. They are matched
// by position, so both lists need the same length and order. Changing a label is harmless, but
// changing a text means values already stored no longer match it.
Row choice(KeyId id, Scope scope, const char* key, const char* def, QStringList texts, QStringList labels)
{
    Row r = row(id, scope, key, ValueType::EnumText, QString::fromLatin1(def), Widget::Combo);
    // This has to come before the move of texts on the next line. With no labels given, the texts
    // are copied to serve as labels, and after the move there would be nothing left to copy.
    r.d.enumLabels = labels.isEmpty() ? texts : std::move(labels);
    r.d.enumTexts = std::move(texts);
    return r;
}

// The order follows the DisplayDataType enum, so a position is also the enum value:
// "LogConductivity" is at position 3 and LogConductivity is 3. Insert or reorder entries in both
// places together.
const QStringList& displayDataTypeTexts()
{
    static const QStringList texts{QStringLiteral("Resistivity"), QStringLiteral("LogResistivity"),
                                   QStringLiteral("Conductivity"), QStringLiteral("LogConductivity")};
    return texts;
}

// Runs parallel to displayDataTypeTexts(), entry by entry.
const QStringList& displayDataTypeLabels()
{
    static const QStringList labels{QStringLiteral("Resistivity"), QStringLiteral("Log resistivity"),
                                    QStringLiteral("Conductivity"), QStringLiteral("Log conductivity")};
    return labels;
}

// Adds the six keys of one plan map field. It relies on their KeyIds being consecutive from
// lutPath in the order LutPath, Invert, HistogramEqualized, Min, Max, AutoRange. For "rl", offset
// 3 pairs the fourth id with "plan_map/rlMin". If the enum swapped two of them, each id would
// still have exactly one row, so the checks in buildTable() would not notice the wrong pairing.
void addPlanMapField(std::vector<Row>& rows, const char* field, KeyId lutPath, const char* label)
{
    const QByteArray prefix = QByteArray("plan_map/") + field;
    // The builders keep the key text, so these temporaries only need to outlive the call.
    const auto key = [&prefix](const char* suffix) { return prefix + suffix; };
    // The first id is turned into an int because a KeyId cannot be added to directly; the lambda
    // below converts each sum back.
    const int first = static_cast<int>(lutPath);
    const auto id = [first](int offset) { return static_cast<KeyId>(first + offset); };
    rows.push_back(text(id(0), P, key("LutPath").constData(), "", Widget::Palette)
                       .schema((QByteArray(label) + " colour table").constData()));
    rows.push_back(boolean(id(1), P, key("Invert").constData(), false)
                       .schema((QByteArray(label) + ": invert colour table").constData()));
    rows.push_back(boolean(id(2), P, key("HistogramEqualized").constData(), false)
                       .schema((QByteArray(label) + ": histogram equalised").constData()));
    // NaN stands for no limit set, which fits the automatic range being on by default. The two
    // limits have no schema label, unlike the other four keys of the field.
    rows.push_back(real(id(3), P, key("Min").constData(), kNaN, -1e12, 1e12, 1));
    rows.push_back(real(id(4), P, key("Max").constData(), kNaN, -1e12, 1e12, 1));
    rows.push_back(boolean(id(5), P, key("AutoRange").constData(), true)
                       .schema((QByteArray(label) + ": automatic range").constData()));
}

// Works in two passes. Rows are first listed by group for the reader, then placed by id, so the
// list need not follow the enum.
std::vector<KeyDescriptor> buildTable()
{
    using K = KeyId;
    std::vector<Row> rows;
    // One row per KeyId is expected, so this saves the vector from growing and moving its rows
    // while it is filled.
    rows.reserve(static_cast<size_t>(K::Count));

    // application/
    rows.push_back(text(K::StartupProjectPath, A, "application/startupProjectPath", "", Widget::Path)
                       .folder().schema("Start-up project folder"));
    // The recent lists are kept by the program as it runs and carry no schema label.
    rows.push_back(list(K::RecentProjectFolders, A, "application/recentProjectFolders"));
    rows.push_back(list(K::RecentCoordinateReferences, A, "application/recentCoordinateReferences"));
    rows.push_back(text(K::GeosoftRuntimeDllDirectory, A, "application/geosoftRuntimeDllDirectory", "", Widget::Path)
                       .folder().geosoftRuntime().schema("Geosoft runtime DLL directory"));
    rows.push_back(boolean(K::GeosoftRuntimeDiagnostics, A, "application/geosoftRuntimeDiagnostics", false)
                       .geosoftRuntime().schema("Geosoft runtime diagnostics"));
    rows.push_back(boolean(K::WheelZoomRequiresCtrl, A, "application/wheelZoomRequiresCtrl", true)
                       .schema("Mouse wheel zooms only with Ctrl"));
    // Position counts here: "WheelUpZoomsOut" is at 1, the number wheelZoomDirection() reports for
    // it.
    rows.push_back(choice(K::WheelZoomDirection, A, "application/wheelZoomDirection", "WheelUpZoomsIn",
                          {QStringLiteral("WheelUpZoomsIn"), QStringLiteral("WheelUpZoomsOut")},
                          {QStringLiteral("Mouse scroll up zooms in"), QStringLiteral("Mouse scroll up zooms out")})
                       .schema("Mouse scroll direction while zooming"));
    // The default starts with ":/", which Qt resolves inside the program's resources, so colour
    // tables are found even when no folder has been chosen.
    rows.push_back(text(K::LutDirectory, A, "application/lutDirectory", ":/app/lut", Widget::Path)
                       .folder().builtIn("Built-in colour tables").schema("Colour table folder"));
    rows.push_back(text(K::DefaultSectionLut, A, "application/defaultSectionLut", "", Widget::Palette)
                       .schema("Default section colour table"));
    rows.push_back(colour(K::DefaultSurfaceColour, A, "application/defaultSurfaceColour", "#FFFFFF")
                       .schema("Default surface colour"));

    // project/
    rows.push_back(text(K::CoordinateReference, P, "project/coordinateReference", "").schema("Coordinate reference"));
    rows.push_back(integer(K::SectionCount, P, "project/sectionCount", 1, 1, 20).schema("Number of sections"));
    // This key and the vertical exaggeration are stored under project/ although AppSettings groups
    // them with the section settings. Moving them to section/ would orphan the values in existing
    // projects.
    rows.push_back(real(K::MaxSectionDepth, P, "project/maxSectionDepth", 1000, 0, 5000, 10)
                       .schema("Maximum section depth"));
    rows.push_back(real(K::VerticalExaggeration, P, "project/verticalExaggeration", 1.0, 0.5, 10, 0.1)
                       .schema("Vertical exaggeration"));
    rows.push_back(text(K::DemPath, P, "project/demPath", "", Widget::Path).schema("DEM raster"));
    rows.push_back(boolean(K::DemDrapeSections, P, "project/demDrapeSections", false).schema("Drape sections on the DEM"));
    rows.push_back(text(K::ActiveLine, P, "project/activeLine", ""));
    rows.push_back(list(K::LineOrder, P, "project/lineOrder"));
    // Negative positions are allowed because a monitor to the left of or above the primary one has
    // negative coordinates.
    rows.push_back(integer(K::WindowX, P, "project/windowX", 0, -32768, 32768));
    rows.push_back(integer(K::WindowY, P, "project/windowY", 0, -32768, 32768));
    // The lower limits keep a restored window usable: a stored width of 100 clamps to 640.
    rows.push_back(integer(K::WindowWidth, P, "project/windowWidth", 1280, 640, 32768));
    rows.push_back(integer(K::WindowHeight, P, "project/windowHeight", 720, 480, 32768));
    rows.push_back(boolean(K::WindowMaximized, P, "project/windowMaximized", true));
    // All four ends default to 0, which is an empty extent. The ViewStateValid flag, false by
    // default, tells a real saved view from these placeholders; the plan map and tilvane views
    // below follow the same pattern.
    rows.push_back(real(K::ViewMinStation, P, "project/viewMinStation", 0, -1e9, 1e9, 1));
    rows.push_back(real(K::ViewMaxStation, P, "project/viewMaxStation", 0, -1e9, 1e9, 1));
    rows.push_back(real(K::ViewMinRl, P, "project/viewMinRl", 0, -1e9, 1e9, 1));
    rows.push_back(real(K::ViewMaxRl, P, "project/viewMaxRl", 0, -1e9, 1e9, 1));
    rows.push_back(boolean(K::ViewStateValid, P, "project/viewStateValid", false));
    rows.push_back(real(K::PlanMapViewMinX, P, "project/planMapViewMinX", 0, -1e9, 1e9, 1));
    rows.push_back(real(K::PlanMapViewMaxX, P, "project/planMapViewMaxX", 0, -1e9, 1e9, 1));
    rows.push_back(real(K::PlanMapViewMinY, P, "project/planMapViewMinY", 0, -1e9, 1e9, 1));
    rows.push_back(real(K::PlanMapViewMaxY, P, "project/planMapViewMaxY", 0, -1e9, 1e9, 1));
    rows.push_back(boolean(K::PlanMapViewStateValid, P, "project/planMapViewStateValid", false));
    rows.push_back(real(K::TilvaneViewMinX, P, "project/tilvaneViewMinX", 0, -1e9, 1e9, 1));
    rows.push_back(real(K::TilvaneViewMaxX, P, "project/tilvaneViewMaxX", 0, -1e9, 1e9, 1));
    rows.push_back(real(K::TilvaneViewMinY, P, "project/tilvaneViewMinY", 0, -1e9, 1e9, 1));
    rows.push_back(real(K::TilvaneViewMaxY, P, "project/tilvaneViewMaxY", 0, -1e9, 1e9, 1));
    rows.push_back(boolean(K::TilvaneViewStateValid, P, "project/tilvaneViewStateValid", false));
    rows.push_back(boolean(K::TilvaneMaximized, P, "project/tilvaneMaximized", true));
    rows.push_back(boolean(K::PlanMapMaximized, P, "project/planMapMaximized", true));
    // These defaults lie 20 further right and down than those of the plan map window, so the two
    // do not cover each other exactly when shown unmaximised.
    rows.push_back(integer(K::TilvaneWindowX, P, "project/tilvaneWindowX", 220, -32768, 32768));
    rows.push_back(integer(K::TilvaneWindowY, P, "project/tilvaneWindowY", 220, -32768, 32768));
    rows.push_back(integer(K::TilvaneWindowWidth, P, "project/tilvaneWindowWidth", 960, 320, 32768));
    rows.push_back(integer(K::TilvaneWindowHeight, P, "project/tilvaneWindowHeight", 720, 240, 32768));
    rows.push_back(integer(K::PlanMapWindowX, P, "project/planMapWindowX", 200, -32768, 32768));
    rows.push_back(integer(K::PlanMapWindowY, P, "project/planMapWindowY", 200, -32768, 32768));
    rows.push_back(integer(K::PlanMapWindowWidth, P, "project/planMapWindowWidth", 960, 320, 32768));
    rows.push_back(integer(K::PlanMapWindowHeight, P, "project/planMapWindowHeight", 720, 240, 32768));

    // reprocessing/, parentProject/
    rows.push_back(real(K::AlongLineStartStation, P, "reprocessing/alongLineStartStation", 1000, -1e9, 1e9, 1));
    // Reassign Stations: the source (0..4) and a custom axis; NaN means derived from the lines.
    rows.push_back(integer(K::StationSource, P, "reprocessing/stationSource", 0, 0, 4));
    // NaN is needed as the default because 0 is a valid coordinate and a valid azimuth, so it
    // could not mean "not given".
    rows.push_back(real(K::CustomAxisOriginEast, P, "reprocessing/customAxisOriginEast", kNaN, -1e9, 1e9, 1));
    rows.push_back(real(K::CustomAxisOriginNorth, P, "reprocessing/customAxisOriginNorth", kNaN, -1e9, 1e9, 1));
    rows.push_back(real(K::CustomAxisAzimuth, P, "reprocessing/customAxisAzimuth", kNaN, -1e9, 1e9, 1));
    rows.push_back(real(K::CustomAxisLocalEast, P, "reprocessing/customAxisLocalEast", kNaN, -1e9, 1e9, 1));
    rows.push_back(real(K::CustomAxisLocalNorth, P, "reprocessing/customAxisLocalNorth", kNaN, -1e9, 1e9, 1));
    rows.push_back(list(K::SubProjects, P, "parentProject/subProjects"));
    rows.push_back(boolean(K::SubProjectsDisabled, P, "parentProject/subProjectsDisabled", false));
    rows.push_back(text(K::ActiveSubProject, P, "parentProject/activeSubProject", ""));

    // cdi_data/: column numbers are 0-based, -1 = not present.
    rows.push_back(integer(K::CdiFidColumn, P, "cdi_data/fidColumn", -1, -1, 512).schema("Fid column"));
    // From here the lower limit is 0 for the columns that must be present. Only the fid and sensor
    // height columns accept -1.
    rows.push_back(integer(K::CdiLineColumn, P, "cdi_data/lineColumn", 0, 0, 512).schema("Line column"));
    rows.push_back(integer(K::CdiStationColumn, P, "cdi_data/stationColumn", 1, 0, 512).schema("Station column"));
    rows.push_back(integer(K::CdiEastColumn, P, "cdi_data/eastColumn", 2, 0, 512).schema("Easting column"));
    rows.push_back(integer(K::CdiNorthColumn, P, "cdi_data/northColumn", 3, 0, 512).schema("Northing column"));
    rows.push_back(integer(K::CdiRlColumn, P, "cdi_data/rlColumn", 4, 0, 512).schema("RL column"));
    rows.push_back(integer(K::CdiDataColumn, P, "cdi_data/dataColumn", 8, 0, 512).schema("Data column"));
    rows.push_back(choice(K::CdiDataType, P, "cdi_data/dataType", "Conductivity", displayDataTypeTexts(),
                          displayDataTypeLabels())
                       .schema("Stored data type"));
    // The lower limit keeps the scalar above zero: a stored 0 or negative number clamps to 1e-9.
    rows.push_back(real(K::CdiDataScalar, P, "cdi_data/dataScalar", 1.0, 1e-9, 1e9, 0.1).schema("Data scalar"));
    // Despite its key this holds a column number, not a height, and -1 means there is no such
    // column.
    rows.push_back(integer(K::CdiSensorHeight, P, "cdi_data/sensorHeight", -1, -1, 512).schema("Sensor height column"));
    // Starts at 1, which keeps every record; 0 would be no valid stride.
    rows.push_back(integer(K::CdiDecimation, P, "cdi_data/decimation", 1, 1, 512).schema("Decimation"));

    // section/
    rows.push_back(boolean(K::SectionThemeBased, P, "section/themeBased", true).schema("Background follows the theme"));
    rows.push_back(colour(K::SectionTop, P, "section/top", "#C0DCC0").schema("Background top colour"));
    rows.push_back(colour(K::SectionBottom, P, "section/bottom", "#C0F8C0").schema("Background bottom colour"));
    rows.push_back(colour(K::SectionGhostLine, P, "section/ghostLine", "#555555").schema("Ghost line colour"));
    rows.push_back(boolean(K::SectionGhostLineSticky, P, "section/ghostLineSticky", false).schema("Sticky ghost line"));
    rows.push_back(text(K::SectionColourLutPath, P, "section/colourLutPath", "", Widget::Palette).schema("Colour table"));
    rows.push_back(boolean(K::SectionInvertLut, P, "section/invertLut", true).schema("Invert colour table"));
    rows.push_back(boolean(K::SectionHistogramEqualized, P, "section/histogramEqualized", false)
                       .schema("Histogram equalised"));
    rows.push_back(boolean(K::SectionHistogramGlobal, P, "section/histogramGlobal", false).schema("Global histogram"));
    rows.push_back(text(K::SectionHistogramFile, P, "section/histogramFile", "", Widget::Path).schema("Histogram file"));
    // Both ends default to 0, so code that scales by maximum minus minimum must expect a zero span
    // until values are set.
    rows.push_back(real(K::SectionDataMin, P, "section/dataMin", 0, -1e6, 1e6, 0.1).schema("Data minimum"));
    rows.push_back(real(K::SectionDataMax, P, "section/dataMax", 0, -1e6, 1e6, 0.1).schema("Data maximum"));
    rows.push_back(integer(K::SectionStnDecimation, P, "section/stnDecimation", 1, 1, 20).schema("Station decimation"));
    rows.push_back(real(K::SectionStationWidthAdjust, P, "section/stationWidthAdjust", 0.1, 0, 5, 0.05)
                       .schema("Station width adjustment"));
    // Shares its texts with cdi_data/dataType but not its default: data is taken as stored in
    // conductivity and shown as log resistivity unless set otherwise.
    rows.push_back(choice(K::SectionDisplayDataType, P, "section/displayDataType", "LogResistivity",
                          displayDataTypeTexts(), displayDataTypeLabels())
                       .schema("Display data type"));

    // plan_map/ ("planMap/" is a different, raw group)
    rows.push_back(integer(K::PlanMapValueSource, P, "plan_map/valueSource", 2, 0, 3));
    rows.push_back(integer(K::PlanMapValueField, P, "plan_map/valueField", 0, 0, 4));
    rows.push_back(boolean(K::PlanMapShowFlightPath, P, "plan_map/showFlightPath", true).schema("Show flight path"));
    rows.push_back(boolean(K::PlanMapShowCurrentViewExtent, P, "plan_map/showCurrentViewExtent", false)
                       .schema("Show current view extent"));
    rows.push_back(boolean(K::PlanMapUpdateProfileOnHover, P, "plan_map/updateProfileOnHover", true)
                       .schema("Update profile on hover"));
    // The limit of 0.01 keeps a point from shrinking to nothing.
    rows.push_back(real(K::PlanMapDefaultPointWidth, P, "plan_map/defaultPointWidth", 30.0, 0.01, 1e6, 1)
                       .schema("Default point width"));
    rows.push_back(real(K::PlanMapDefaultPointHeight, P, "plan_map/defaultPointHeight", 30.0, 0.01, 1e6, 1)
                       .schema("Default point height"));
    rows.push_back(integer(K::PlanMapBasemapSamplingStride, P, "plan_map/basemapSamplingStride", 10, 1, 100)
                       .schema("Basemap station stride"));
    // Angles are limited and not wrapped, so 370 becomes 360 and not 10.
    rows.push_back(real(K::PlanMapFootprintRotation, P, "plan_map/footprintRotation", 0.0, -360, 360, 1)
                       .schema("Footprint rotation"));
    // The second argument becomes part of the stored key and the last part of the visible label.
    // "logRes" gives "plan_map/logResMin", so its spelling has to stay fixed, while "Log
    // resistivity" may be reworded.
    addPlanMapField(rows, "rl", K::PlanMapRlLutPath, "RL");
    addPlanMapField(rows, "depth", K::PlanMapDepthLutPath, "Depth");
    addPlanMapField(rows, "logRes", K::PlanMapLogResLutPath, "Log resistivity");
    addPlanMapField(rows, "conductance", K::PlanMapConductanceLutPath, "Conductance");
    addPlanMapField(rows, "auxiliary", K::PlanMapAuxiliaryLutPath, "Auxiliary");

    // profile/
    rows.push_back(integer(K::ProfileStartChannel, P, "profile/startChannel", 1, 1, 512).schema("Start channel"));
    rows.push_back(integer(K::ProfileEndChannel, P, "profile/endChannel", 512, 1, 512).schema("End channel"));
    rows.push_back(choice(K::ProfileScaleMode, P, "profile/scaleMode", "LogLinear",
                          {QStringLiteral("LogLinear"), QStringLiteral("Log"), QStringLiteral("Linear")},
                          {QStringLiteral("Log-linear"), QStringLiteral("Log"), QStringLiteral("Linear")})
                       .schema("Amplitude scale"));
    // Stays above zero because a log-linear scale divides by, or takes the logarithm of, its
    // linear limit.
    rows.push_back(real(K::ProfileLinearLimit, P, "profile/linearLimit", 1.0, 0.0001, 100, 0.1).schema("Linear limit"));
    rows.push_back(boolean(K::ProfileStationAutoRange, P, "profile/stationAutoRange", true)
                       .schema("Automatic station range"));
    rows.push_back(real(K::ProfileStationMin, P, "profile/stationMin", 0.0, -1e7, 1e7, 1).schema("Station minimum"));
    rows.push_back(real(K::ProfileStationMax, P, "profile/stationMax", 0.0, -1e7, 1e7, 1).schema("Station maximum"));
    rows.push_back(boolean(K::ProfileAmplitudeAutoRange, P, "profile/amplitudeAutoRange", true)
                       .schema("Automatic amplitude range"));
    rows.push_back(real(K::ProfileAmplitudeMin, P, "profile/amplitudeMin", -1.0, -1e6, 1e6, 0.1)
                       .schema("Amplitude minimum"));
    rows.push_back(real(K::ProfileAmplitudeMax, P, "profile/amplitudeMax", 1.0, -1e6, 1e6, 0.1)
                       .schema("Amplitude maximum"));
    rows.push_back(choice(K::ProfileColourMode, P, "profile/colourMode", "ColourLUT",
                          {QStringLiteral("ColourLUT"), QStringLiteral("Monochrome")},
                          {QStringLiteral("Colour table"), QStringLiteral("Monochrome")})
                       .schema("Line colours"));
    rows.push_back(text(K::ProfileLineColourLutPath, P, "profile/lineColourLutPath", "", Widget::Palette)
                       .schema("Line colour table"));
    rows.push_back(integer(K::ProfileStackedRowCount, P, "profile/stackedRowCount", 1, 1, 8).schema("Stacked rows"));
    // Counts from 1 and shares its upper limit of 8 with the stacked row count. The table does not
    // tie it to the current count, so an index of 5 is accepted while only 2 rows are set.
    rows.push_back(integer(K::ProfileActiveRowIndex, P, "profile/activeRowIndex", 1, 1, 8));
    // The default 0 is within range, so code that takes a channel number modulo this value has to
    // handle 0 first.
    rows.push_back(integer(K::ProfileEmphasiseEveryNthChannel, P, "profile/emphasiseEveryNthChannel", 0, 0, 128)
                       .schema("Emphasise every n-th channel"));
    rows.push_back(real(K::ProfileLineStrokeWidth, P, "profile/lineStrokeWidth", 2.0, 0.1, 10, 0.1)
                       .schema("Line width"));
    rows.push_back(boolean(K::ProfileShowDecayPanel, P, "profile/showDecayPanel", true).schema("Show decay panel"));
    rows.push_back(boolean(K::ProfileShowLegend, P, "profile/showLegend", false).schema("Show legend"));
    rows.push_back(list(K::ProfileHiddenComponents, P, "profile/hiddenComponents"));
    rows.push_back(list(K::ProfileComponentStyles, P, "profile/componentStyles"));

    // tau/
    rows.push_back(choice(K::TauMethod, P, "tau/tauMethod", "TwoPoint",
                          {QStringLiteral("TwoPoint"), QStringLiteral("LogLinear"), QStringLiteral("PowerLaw"),
                           QStringLiteral("V37")},
                          {QStringLiteral("Two-point (first/last)"), QStringLiteral("Log-linear least squares"),
                           QStringLiteral("Power law (t/alpha)"), QStringLiteral("V37 (time to 37% of start)")})
                       .schema("Tau fit method"));
    rows.push_back(boolean(K::TauPositiveOnly, P, "tau/tauPositiveOnly", false).schema("Positive values only"));
    rows.push_back(boolean(K::TauAdaptiveNoise, P, "tau/tauAdaptiveNoise", false).schema("Adaptive noise floor"));
    rows.push_back(boolean(K::TauStopAtRise, P, "tau/tauStopAtRise", true).schema("Stop at first rising gate"));
    // Two points are the fewest that determine a slope, hence the lower limit.
    rows.push_back(integer(K::TauMinPoints, P, "tau/tauMinPoints", 3, 2, 50).schema("Minimum points"));
    rows.push_back(real(K::TauV37TolerancePercent, P, "tau/tauV37TolerancePercent", 5.0, 0, 100, 1)
                       .schema("V37 rise tolerance (%)"));

    // digitising/
    rows.push_back(integer(K::DigitisingActiveSurface, P, "digitising/activeSurface", 0, 0, 64));
    rows.push_back(list(K::DigitisingVisibleSurfaces, P, "digitising/visibleSurfaces"));
    rows.push_back(boolean(K::DigitisingEditOnStartup, P, "digitising/editOnStartup", false)
                       .schema("Start in edit mode"));
    rows.push_back(real(K::DigitisingNodeDiameter, P, "digitising/nodeDiameter", 8, 1, 32, 0.5)
                       .invalidReadsAsMin().schema("Node diameter"));
    rows.push_back(real(K::DigitisingStrokeWidth, P, "digitising/strokeWidth", 1.5, 0.25, 10, 0.25)
                       .invalidReadsAsMin().schema("Stroke width"));
    rows.push_back(real(K::DigitisingSnapTolerance, P, "digitising/snapTolerance", 12, 0.1, 200, 0.5)
                       .invalidReadsAsMin().schema("Snap tolerance"));
    // Eight digits are read by Qt as #AARRGGBB, so this is fully opaque white, the same colour as
    // the six-digit "#ffffff" of the next row.
    rows.push_back(colour(K::DigitisingManualColor, P, "digitising/manualColor", "#ffffffff").schema("Manual node colour"));
    rows.push_back(colour(K::DigitisingSelectionColor, P, "digitising/selectionColor", "#ffffff")
                       .schema("Selection colour"));
    rows.push_back(boolean(K::DigitisingShowNodes, P, "digitising/showNodes", true).schema("Show nodes"));
    rows.push_back(boolean(K::DigitisingShowInterpolatedNodes, P, "digitising/showInterpolatedNodes", false)
                       .schema("Show interpolated nodes"));

    // Starts with one blank descriptor per KeyId. An empty key marks a slot as still free, which
    // both checks below depend on, so no row may have an empty key.
    std::vector<KeyDescriptor> table(static_cast<size_t>(K::Count));
    for (Row& r : rows) {
        const auto index = static_cast<size_t>(r.d.id);
        // The range test must stand first, since the second test would otherwise read past the end
        // of the table.
        if (index >= table.size() || !table[index].key.isEmpty())
            std::abort();  // a table row names a KeyId twice or out of range: a build defect
        // The descriptor is moved out of its row, so rows must not be read after this loop.
        table[index] = std::move(r.d);
    }
    // Catches an enumerator that was added without a row. The first loop cannot see this, because
    // it only visits rows that exist. An abort, unlike an assert, also fires in release builds.
    for (const KeyDescriptor& d : table) {
        if (d.key.isEmpty())
            std::abort();  // a KeyId without a row
    }
    return table;
}

}  // namespace

// The table is built on the first call. C++ guarantees that a local static is initialised once
// even when several threads arrive together.
const std::vector<KeyDescriptor>& keyDescriptors()
{
    static const std::vector<KeyDescriptor> table = buildTable();
    return table;
}

// A plain index without a bounds check. It holds for every real enumerator because buildTable()
// has verified the slots, but KeyId::Count is one past the end and must not be passed.
const KeyDescriptor& descriptor(KeyId id)
{
    return keyDescriptors()[static_cast<size_t>(id)];
}

// Returns null for a key that has no descriptor, such as one in the raw "planMap/" group, so
// callers must test the result. The match is exact, including case. The pointer refers to the
// shared table and must not be deleted.
const KeyDescriptor* findDescriptor(const QString& key)
{
    static const QHash<QString, int> index = [] {
        QHash<QString, int> byKey;
        const auto& table = keyDescriptors();
        // Key texts have to be unique: inserting a text a second time replaces the earlier
        // position, and that descriptor could no longer be found by key.
        for (size_t i = 0; i < table.size(); ++i)
            byKey.insert(table[i].key, static_cast<int>(i));
        return byKey;
    }();
    const auto it = index.constFind(key);
    return it == index.constEnd() ? nullptr : &keyDescriptors()[static_cast<size_t>(it.value())];
}

// Finds the position of a stored text while forgiving outer spaces and case: " v37 " among the tau
// methods gives 3. Only the searched text is trimmed, so the list entries must have no outer
// spaces. Unknown text gives -1, which callers have to handle before using the result as an index.
int enumTextIndex(const QStringList& texts, const QString& text)
{
    const QString trimmed = text.trimmed();
    for (int i = 0; i < texts.size(); ++i) {
        if (texts[i].compare(trimmed, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

}  // namespace settings
