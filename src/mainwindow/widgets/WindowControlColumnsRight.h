#pragma once

#include <QObject>

#include <memory>

class MainWindow;
class QString;
class QVBoxLayout;
class QWidget;

namespace ui {
class CdiDiagnosticsTable;
class CollapsiblePanel;
class StationCdiWidget;
}

namespace mainwindow {

struct AnnotationStyle;
struct RightColumn;

// The right control column: the annotation and digitising panels with their style inputs, and
// the picked station's model, built once into the "Section properties" section.
class WindowControlColumnsRight : public QObject {
public:
    explicit WindowControlColumnsRight(MainWindow& window);
    ~WindowControlColumnsRight() override;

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

private:
    void buildAnnotationPanel(QVBoxLayout* panelsLayout);
    void addAnnotationTools(ui::CollapsiblePanel* panel, QVBoxLayout* content);
    void addAnnotationFileRow(ui::CollapsiblePanel* panel, QVBoxLayout* content);
    void addAnnotationTypeTable(ui::CollapsiblePanel* panel, QVBoxLayout* content);
    void addAnnotationProperties(ui::CollapsiblePanel* panel, QVBoxLayout* content);
    void addAnnotationRecentRow(ui::CollapsiblePanel* panel, QVBoxLayout* content);
    void buildDigitisingPanel(QVBoxLayout* panelsLayout);

    MainWindow& m_window;
    std::shared_ptr<RightColumn> m_rightColumn;  // shared: the type stays incomplete here
};

}  // namespace mainwindow
