#pragma once

#include "settings/KeyDescriptors.h"
#include "settings/SettingsGroups.h"
#include "settings/SettingsIO.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>

namespace settings {

// The process-wide settings store: typed accessors over the descriptor table, on top of one
// SettingsIO. Typed getters of project keys read the project scope, then the application scope,
// then the default, and clamp; typed setters convert, clamp and stage in the key's scope and mark
// the store dirty. Nothing reaches the disk before save().
//
// Construct it with instance() on the main thread (in main) before worker threads read from it.
class AppSettings {
public:
    static AppSettings& instance();

    AppSettings(const AppSettings&) = delete;
    AppSettings& operator=(const AppSettings&) = delete;

    SettingsIO& io() { return m_io; }
    const SettingsIO& io() const { return m_io; }

    // Empty: the stored start-up project folder, else "data" beside the executable. A non-empty
    // folder is staged as the start-up project folder. When the folder differs from the active
    // one, the staged values are saved first and then the project scope moves to it.
    void setProjectFolder(const QString& folder);
    QString projectFolder() const;
    QString activeProjectFolder() const { return projectFolder(); }

    // Flushes both scopes when anything is staged or dirty. False when either settings file
    // reports an error afterwards.
    bool save();
    bool isDirty() const { return m_dirty.load(std::memory_order_relaxed); }

    // Scoped batch of typed writes.
    class UpdateGuard {
    public:
        explicit UpdateGuard(AppSettings& store = AppSettings::instance());
        ~UpdateGuard();
        UpdateGuard(const UpdateGuard&) = delete;
        UpdateGuard& operator=(const UpdateGuard&) = delete;

    private:
        AppSettings& m_store;
    };
    int updateDepth() const { return m_updateDepth.load(std::memory_order_relaxed); }

    // Any typed key through its descriptor.
    QVariant typedValue(KeyId id) const;
    void setTypedValue(KeyId id, const QVariant& value);

    // application/
    QString startupProjectPath() const;
    QStringList recentProjectFolders() const;
    void setRecentProjectFolders(const QStringList& folders);
    QStringList recentCoordinateReferences() const;
    void setRecentCoordinateReferences(const QStringList& references);
    QString geosoftRuntimeDllDirectory() const;
    void setGeosoftRuntimeDllDirectory(const QString& folder);
    bool geosoftRuntimeDiagnostics() const;
    void setGeosoftRuntimeDiagnostics(bool enabled);
    bool wheelZoomRequiresCtrl() const;
    int wheelZoomDirection() const;  // 1 when "WheelUpZoomsOut", else 0
    QString lutDirectory() const;
    QString defaultSectionLut() const;
    void setDefaultSectionLut(const QString& path);
    ApplicationSettings applicationGroup() const;

    // project/
    QString coordinateReference() const;
    void setCoordinateReference(const QString& reference);
    int sectionCount() const;
    void setSectionCount(int count);
    QString demPath() const;
    void setDemPath(const QString& path);
    QString activeLine() const;
    void setActiveLine(const QString& path);  // "" clears
    QStringList lineOrder() const;
    void setLineOrder(const QStringList& order);
    void setWindowX(int x);
    void setWindowY(int y);
    void setWindowWidth(int width);
    void setWindowHeight(int height);
    void setWindowMaximized(bool maximized);
    void setViewMinStation(double value);
    void setViewMaxStation(double value);
    void setViewMinRl(double value);
    void setViewMaxRl(double value);
    void setViewStateValid(bool valid);
    void setPlanMapViewMinX(double value);
    void setPlanMapViewMaxX(double value);
    void setPlanMapViewMinY(double value);
    void setPlanMapViewMaxY(double value);
    void setPlanMapViewStateValid(bool valid);
    void setTilvaneViewMinX(double value);
    void setTilvaneViewMaxX(double value);
    void setTilvaneViewMinY(double value);
    void setTilvaneViewMaxY(double value);
    void setTilvaneViewStateValid(bool valid);
    ProjectSettings projectGroup() const;

    // reprocessing/
    double alongLineStartStation() const;
    void setAlongLineStartStation(double station);

    // parentProject/
    QStringList subProjects() const;
    void setSubProjects(const QStringList& folders);
    bool subProjectsDisabled() const;
    void setSubProjectsDisabled(bool disabled);
    QString activeSubProject() const;  // "." or "" = the parent project itself
    void setActiveSubProject(const QString& folder);

    // cdi_data/
    CdiDataSettings cdiDataGroup() const;

    // section/ (and the section keys of project/)
    SectionSettings sectionGroup() const;
    bool histogramEqualized() const;
    void setColourLutPath(const QString& path);
    void setInvertLut(bool invert);
    void setHistogramEqualized(bool equalized);
    void setHistogramGlobal(bool global);
    void setDataMin(double value);
    void setDataMax(double value);
    void setStnDecimation(int decimation);
    void setHistogramFile(const QString& path);
    void setMaxSectionDepth(double depth);
    void setVerticalExaggeration(double exaggeration);

    // plan_map/
    PlanMapSettings planMapGroup() const;
    void setValueSource(int source);
    void setValueField(int field);
    void setShowFlightPath(bool show);
    void setShowCurrentViewExtent(bool show);
    void setDefaultPointWidth(double width);
    void setDefaultPointHeight(double height);
    void setFootprintRotation(double degrees);
    void setRlLutPath(const QString& path);
    void setRlInvert(bool invert);
    void setRlHistogramEqualized(bool equalized);
    void setRlMin(double value);
    void setRlMax(double value);
    void setRlAutoRange(bool autoRange);
    void setDepthLutPath(const QString& path);
    void setDepthInvert(bool invert);
    void setDepthHistogramEqualized(bool equalized);
    void setDepthMin(double value);
    void setDepthMax(double value);
    void setDepthAutoRange(bool autoRange);
    void setLogResLutPath(const QString& path);
    void setLogResInvert(bool invert);
    void setLogResHistogramEqualized(bool equalized);
    void setLogResMin(double value);
    void setLogResMax(double value);
    void setLogResAutoRange(bool autoRange);
    void setConductanceLutPath(const QString& path);
    void setConductanceInvert(bool invert);
    void setConductanceHistogramEqualized(bool equalized);
    void setConductanceMin(double value);
    void setConductanceMax(double value);
    void setConductanceAutoRange(bool autoRange);
    void setAuxiliaryLutPath(const QString& path);
    void setAuxiliaryInvert(bool invert);
    void setAuxiliaryHistogramEqualized(bool equalized);
    void setAuxiliaryMin(double value);
    void setAuxiliaryMax(double value);
    void setAuxiliaryAutoRange(bool autoRange);

    // profile/
    ProfileSettings profileGroup() const;
    void setStartChannel(int channel);
    void setEndChannel(int channel);
    void setStackedRowCount(int count);
    void setActiveRowIndex(int index);
    void setEmphasiseEveryNthChannel(int n);
    void setLinearLimit(double limit);
    void setLineStrokeWidth(double width);
    void setStationMin(double value);
    void setStationMax(double value);
    void setAmplitudeMin(double value);
    void setAmplitudeMax(double value);
    void setStationAutoRange(bool autoRange);
    void setAmplitudeAutoRange(bool autoRange);
    void setShowDecayPanel(bool show);
    void setShowLegend(bool show);
    void setLineColourLutPath(const QString& path);
    void setComponentStyles(const QStringList& styles);
    void setScaleMode(int mode);    // any other value writes "LogLinear"
    void setColourMode(int mode);   // 1 writes "Monochrome", anything else "ColourLUT"

    // tau/
    int tauMethod() const;  // 0..3, see parseTauMethod
    void setTauMethod(int method);  // other numbers write "TwoPoint"
    bool tauPositiveOnly() const;
    void setTauPositiveOnly(bool enabled);
    bool tauAdaptiveNoise() const;
    void setTauAdaptiveNoise(bool enabled);
    bool tauStopAtRise() const;
    void setTauStopAtRise(bool enabled);
    int tauMinPoints() const;
    void setTauMinPoints(int points);
    double tauV37TolerancePercent() const;
    void setTauV37TolerancePercent(double percent);

    // digitising/
    DigitisingSettings digitisingGroup() const;
    int activeSurface() const;
    void setActiveSurface(int surface);
    void setVisibleSurfaces(const QStringList& surfaces);
    bool editOnStartup() const;

private:
    AppSettings();
    ~AppSettings();

    void set(KeyId id, const QVariant& value);

    SettingsIO m_io;
    std::atomic<bool> m_dirty{false};
    std::atomic<int> m_updateDepth{0};
};

}  // namespace settings
