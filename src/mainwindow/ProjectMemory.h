#pragma once

#include "settings/SettingsGroups.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace settings {
class AppSettings;
}

namespace mainwindow {

// The canonical folder of a project path (absolute when it does not exist), cleaned; "" stays "".
QString normalizedProjectFolderPath(const QString& path);
// Two project paths name the same project: the normalised forms compared as this file system
// compares names (case-sensitively; a trailing separator does not count).
bool isSameProject(const QString& a, const QString& b);

inline constexpr int kMaxRecentProjects = 50;
// The recent list with the project put first, or empty when the path is not an existing folder or
// ".tem" file (suffix in any case). Entries naming the same path are dropped; at most 50 stay.
std::optional<QStringList> withRecentProject(const QStringList& recent, const QString& path);

// The arguments of the process that continues with a project: the folder and the carried run
// options; with no folder, the project open now; with neither, the current arguments (program
// left out). Start options such as "--new" or "--select-project" are never replayed onto a project.
QStringList restartArguments(const QString& folder, const QString& currentProjectFolder,
                             const QStringList& currentArguments, const QStringList& carriedOptions);

// The plan map's display settings as the window exchanges them with the plan map.
struct PlanMapViewSettings {
    struct FieldStyle {
        QString lutPath;
        bool invert = false;
        bool histogramEqualized = false;
        double minimum = std::numeric_limits<double>::quiet_NaN();
        double maximum = std::numeric_limits<double>::quiet_NaN();
        bool autoRange = true;
        double reserved1 = std::numeric_limits<double>::quiet_NaN();
        double reserved2 = std::numeric_limits<double>::quiet_NaN();
    };
    int valueSource = 2;  // 0 core, 1 auxiliary, 2 digitised
    int valueField = 0;   // 0..4
    QString coreChannel;
    QString activeAuxiliarySelection;
    bool tauMode = false;
    QString otherAuxiliarySelection;
    bool showFlightPath = true;
    bool showGridOverlay = false;
    bool showAnnotations = true;
    bool showAnnotationLabels = false;
    bool showCurrentViewExtent = false;
    double defaultPointWidth = 30.0;
    double defaultPointHeight = 30.0;
    double footprintRotation = 0.0;
    bool updateProfileOnHover = true;
    // RL, depth, log resistivity, conductance, auxiliary.
    std::array<FieldStyle, 5> fields;
};

// The channel texts the window mirrors from the plan map.
struct PlanMapChannelSelection {
    QString core;
    QString activeAuxiliary;
    QString otherAuxiliary;
    bool operator==(const PlanMapChannelSelection&) const = default;
};
PlanMapChannelSelection channelSelection(const PlanMapViewSettings& settings);

// The stored "plan_map/" group and the three "planMap/show" flags as the plan map's settings.
PlanMapViewSettings buildPlanMapSettings(const settings::PlanMapSettings& group, settings::AppSettings& store);
// Stores settings that came back from the plan map; true when its samples must be rebuilt (value
// source, the auxiliary field flip within digitised values, or a channel changed).
bool storePlanMapSettings(settings::AppSettings& store, const PlanMapViewSettings& settings,
                          const PlanMapChannelSelection& previousChannels);

}  // namespace mainwindow

using mainwindow::normalizedProjectFolderPath;
