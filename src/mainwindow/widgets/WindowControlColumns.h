#pragma once

#include <QObject>

#include <memory>

class MainWindow;
class QColor;
class QString;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace ui {
class CdiDiagnosticsTable;
class StationCdiWidget;
}

namespace mainwindow {

struct AnnotationStyle;
struct LeftColumn;
struct RightColumn;
class LineContextMapView;

// The side columns' controls: the left column's section and line context tools, the right
// column's annotation, digitising and station model panels, and the line context map, built
// once and kept in step with the stored settings.
class WindowControlColumns : public QObject {
public:
    explicit WindowControlColumns(MainWindow& window);
    ~WindowControlColumns() override;

    // Left control column: the section tools and the line context tools, built once.
    void buildLeftControlColumn();
    LeftColumn* controlColumn() const { return m_leftColumn.get(); }
    // Every section control shows its stored value again, without a change signal or a write.
    void applySectionSettingsToControls();
    double currentVerticalExaggeration() const;

    // Right control column: annotation, digitising and the picked station's model.
    void installRightControlColumn();
    QWidget* buildRightControlColumn(QWidget* parent);
    RightColumn* rightColumn() const { return m_rightColumn.get(); }
    void populateAnnotationTypeTable();
    void applyAnnotationTypeTablePalette();
    void styleAnnotationTypeTableHeader();
    AnnotationStyle annotationStyle() const;
    void syncAnnotationStyleInputs();
    bool applyAnnotationStyleInputs();
    void syncDigitisingStyleInputs();
    void applyDigitisingStyleInputs();
    void setDigitisingEditMode(bool on);
    bool annotationPointsVisible() const;
    void updateStationDetails(const QString& message);
    ui::StationCdiWidget* stationCdiWidget() const;
    ui::CdiDiagnosticsTable* cdiDiagnosticsTable() const;

    // The line context map in its panel (absent when the map could not be made) and its feed.
    LineContextMapView* lineContextMap() const { return m_lineContextMap; }
    void setupLineContextMap();
    void connectLineContextFeed();

private:
    void buildAnnotationPanel(QVBoxLayout* panelsLayout);
    void buildDigitisingPanel(QVBoxLayout* panelsLayout);
    void buildSectionToolsPage(QWidget* page);
    void buildLineContextToolsPage(QWidget* page);

    MainWindow& m_window;
    LineContextMapView* m_lineContextMap = nullptr;  // a child of the panel; may be absent
    std::unique_ptr<LeftColumn> m_leftColumn;
    std::shared_ptr<RightColumn> m_rightColumn;  // shared: the type stays incomplete here
};

}  // namespace mainwindow
