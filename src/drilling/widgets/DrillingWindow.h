#pragma once

// The drilling window: the Config tab (sources, field mappings, bounded preview, collar elevation,
// background Load, Open and Save JSON), the Display tab, the Query tab and the Drill Planning tab.
// It works on the main window's model and never owns it; closing it only hides it.

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace core::drilling {
class Model;
struct Configuration;
struct LoadResult;
}  // namespace core::drilling

namespace ui {

class DrillingWindow : public QDialog {
    Q_OBJECT
public:
    explicit DrillingWindow(core::drilling::Model* model, QWidget* parent = nullptr);
    ~DrillingWindow() override;

    void setVisibleSectionHoleIds(const QStringList& ids);
    // Why the project's drilling setup could not be saved, shown below the tabs whatever tab the
    // user works in; empty clears it.
    void setSetupSaveError(const QString& error);

    // Drill planning: the edit mode and the operations the main window's picks and drags use.
    // Those that can fail return false with the reason in error.
    bool designPlacementModeEnabled() const;
    void setDesignPlacementModeEnabled(bool enabled);
    bool hasSelectedDesignedHole() const;
    bool selectDesignedHole(const QString& id);
    bool addDesignedHoleAt(const QString& line, double east, double north, double rl, double azimuth,
                           QString* error = nullptr);
    bool moveDesignedHole(const QString& id, double east, double north, std::optional<double> rl,
                          std::optional<double> azimuth, const QString& line, QString* error, bool preview);
    bool moveSelectedDesignedHole(double east, double north, std::optional<double> rl, std::optional<double> azimuth,
                                  const QString& line, QString* error = nullptr);

    // The function the background load runs; tests replace it to hold, fail or throw.
    using LoadFunction = std::function<core::drilling::LoadResult(const core::drilling::Configuration&)>;
    static void setLoadFunction(LoadFunction function);

signals:
    void loadFinished(bool success);
    void designPlacementModeChanged(bool enabled);
    void selectedDesignedHoleChanged(const QString& id);
    void projectDemRequested();

public slots:
    void startLoad();
    void inspectHole(const QString& id);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Private;
    void saveWindowGeometry();

    QByteArray savedGeometry;
    std::unique_ptr<Private> d;
};

// Helpers of the Config tab, public for their tests.
namespace drillingconfig {
QStringList mappingTargetsForRole(int role);
QStringList requiredMappingsForRole(int role);
QString findHeader(const QString& name, const QStringList& headers);
QString suggestMappingHeader(const QString& target, const QStringList& headers);
bool parseFiniteNumber(const QString& text, double* value);
}  // namespace drillingconfig

}  // namespace ui
