#pragma once

// What the section map export takes of the window beyond the command context: the profile
// window's rows and components, a line's profile series, lines on demand and the project-wide
// display range.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

struct ProfileRowSettings;

namespace ui {
struct ProfileSeries;
}
namespace core::drilling {
class Model;
}

namespace mainwindow {

struct AuxiliaryRecord;

class SectionMapPort {
public:
    virtual ~SectionMapPort() = default;

    // The profile window's report rows, Legend switch and component names; none, off and empty
    // while there is no profile window.
    virtual QList<ProfileRowSettings> profileRows() = 0;
    virtual bool profileLegendShown() const = 0;
    virtual QStringList profileComponentNames() const = 0;
    // The line's series as the profile window builds them (its TEM file attached first).
    virtual QList<ui::ProfileSeries> profileSeries(int lineIndex) = 0;
    // Lines on demand: true once the line is in memory (a background load may start); whether a
    // load of it is in flight; the failure recorded for it (empty when none).
    virtual bool ensureLineLoaded(int lineIndex) = 0;
    virtual bool lineLoadPending(int lineIndex) const = 0;
    virtual QString lineLoadError(int lineIndex) const = 0;
    // The project-wide range of a display data type; none when it is not known.
    virtual std::optional<std::pair<double, double>> globalDataRange(int displayDataType) = 0;
    // The auxiliary channel names the plan map offers, and the auxiliary records read again
    // from the project.
    virtual QStringList auxiliaryChannelNames() const = 0;
    virtual QList<AuxiliaryRecord> reloadAuxiliaryRecords() = 0;
    // The window's drill holes and their display options.
    virtual core::drilling::Model* drillingModel() = 0;
};

}  // namespace mainwindow
