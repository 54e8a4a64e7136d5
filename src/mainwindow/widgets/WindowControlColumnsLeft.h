#pragma once

#include <QObject>

#include <memory>

class MainWindow;
class QWidget;

namespace settings {
struct SectionSettings;
}
namespace ui {
class CollapsiblePanel;
struct ColourMappingPanelWidgets;
}

namespace mainwindow {

struct LeftColumn;
class LineContextMapView;

// The left control column: the section tools (controls, navigation, colour mapping, auxiliary
// curves) and the line context tools, built once and kept in step with the stored settings, and
// the line context map in its centre panel.
class WindowControlColumnsLeft : public QObject {
public:
    explicit WindowControlColumnsLeft(MainWindow& window);
    ~WindowControlColumnsLeft() override;

    // The section tools and the line context tools, built once.
    void buildLeftControlColumn();
    LeftColumn* controlColumn() const { return m_leftColumn.get(); }
    // Every section control shows its stored value again, without a change signal or a write.
    void applySectionSettingsToControls();
    double currentVerticalExaggeration() const;

    // The line context map in its panel (absent when the map could not be made) and its feed.
    LineContextMapView* lineContextMap() const { return m_lineContextMap; }
    void setupLineContextMap();
    void connectLineContextFeed();

private:
    // The section tools page: its controls, navigation, colour mapping and auxiliary panels.
    void buildSectionToolsPage(QWidget* page);
    QWidget* buildSectionControlsPanel(QWidget* page);
    void addSectionCountRow(ui::CollapsiblePanel* controls);
    void addDepthAndExaggerationRow(ui::CollapsiblePanel* controls);
    void addGridAndDecimationRow(ui::CollapsiblePanel* controls);
    QWidget* buildSectionNavigationPanel(QWidget* page);
    QWidget* buildSectionColourPanel(QWidget* page);
    // The palette, inversion, mapping, scope and histogram file controls.
    void connectSectionMappingControls(const ui::ColourMappingPanelWidgets& w, const settings::SectionSettings& section);
    // The range inputs, their reset and clip buttons, and the histogram's handles.
    void connectSectionRangeControls(const settings::SectionSettings& section);
    QWidget* buildSectionAuxiliaryPanel(QWidget* page);
    void buildLineContextToolsPage(QWidget* page);

    MainWindow& m_window;
    LineContextMapView* m_lineContextMap = nullptr;  // a child of the panel; may be absent
    std::unique_ptr<LeftColumn> m_leftColumn;
};

}  // namespace mainwindow
