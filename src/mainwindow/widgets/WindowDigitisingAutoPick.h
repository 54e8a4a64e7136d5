#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class MainWindow;

namespace heatmap {
class CdiRasterWidget;
}
namespace core {
struct Line;
}
namespace settings {
struct CdiDataSettings;
}
namespace core::digitising {
class DigitisingService;
struct AutoPickRule;
struct Node;
}

namespace mainwindow {

class WindowDigitising;

// Auto-pick from the Digitising panel and the node menu: a node's rule, quick modes and stops, one
// rule over every line, interpolated nodes made manual, and fitting the section to the surface.
// Part of the digitising, whose service, edit mode and selection it uses.
class WindowDigitisingAutoPick {
public:
    explicit WindowDigitisingAutoPick(WindowDigitising& digitising) : m_digitising(digitising) {}
    void attach(MainWindow& window) { m_window = &window; }

    void handleEditAutoPickRule();
    void showNodeContextMenu(heatmap::CdiRasterWidget* raster, double station, QPoint screenPos);
    void applyQuickAutoPickMode(const QString& path, int surfaceIndex, double x, int mode);
    void toggleAutoPickStop(const QString& path, int surfaceIndex, const core::digitising::Node& node, bool stop);
    void handleAutoPickAllLines();
    void handleConvertInterpolatedNodes();
    void handleAutoFitActiveSurface();

private:
    // What a run over the lines did.
    struct AutoPickRunOutcome {
        QStringList skipped;
        QStringList warnings;
        int updated = 0;
        int processed = 0;
        bool cancelled = false;
        std::optional<std::pair<QString, double>> focus;  // the first picked node
    };
    std::optional<core::digitising::Node> autoPickSeed(const QStringList& run, int n, const QString& activeLine,
                                                       QString* seedPath) const;
    core::digitising::Node seedRuleNode(const std::optional<core::digitising::Node>& seed,
                                        const QString& activeLine) const;
    bool confirmReplacingPicks(const QStringList& run, int n, const QString& title) const;
    void autoPickLine(const QString& path, const QString& name, int n, const core::digitising::AutoPickRule& rule,
                      const settings::CdiDataSettings& cdi, AutoPickRunOutcome& out);
    static QString autoPickSummary(const AutoPickRunOutcome& out, const core::digitising::AutoPickRule& rule, int total);

    core::digitising::DigitisingService* editableService() const;
    // Edit mode on and a service, else the box that says which is missing.
    bool readyForDigitisingCommand(const QString& title, const QString& editModeText) const;
    // The dataset's line paths in order, then (alsoSlots, or slotsWhenEmpty and none) the sections' lines.
    QStringList digitisingRunPaths(bool slotsWhenEmpty, bool alsoSlots) const;
    QString lineDisplayName(const QString& path) const;
    std::optional<core::Line> loadLineForAutoPick(const QString& path, QString* error);
    // The run's anchors at the first and last usable station; empty with *failure set when one fails.
    QList<core::digitising::Node> boundaryNodes(const core::Line& line, const QString& path,
                                                const core::digitising::AutoPickRule& rule,
                                                const settings::CdiDataSettings& cdi, QString* failure) const;

    WindowDigitising& m_digitising;
    MainWindow* m_window = nullptr;
};

}  // namespace mainwindow
