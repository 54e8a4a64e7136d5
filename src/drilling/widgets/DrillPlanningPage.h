#pragma once

// The Drill Planning tab: the planned holes of the model in an editable table, the design
// GeoPackage, the ID prefix, the defaults for new holes, and the edit mode in which the main
// window adds and moves planned holes from picks and drags in its views.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace core::drilling {
class Model;
}

namespace ui {

class DrillPlanningPage : public QWidget {
    Q_OBJECT
public:
    // showError shows a message as the window's error; showPage makes this tab current.
    DrillPlanningPage(core::drilling::Model* model, std::function<void(const QString&)> showError,
                      std::function<void()> showPage, QWidget* parent = nullptr);
    ~DrillPlanningPage() override;

    bool designPlacementModeEnabled() const;
    void setDesignPlacementModeEnabled(bool enabled);
    bool hasSelectedDesignedHole() const;
    // Selects the planned hole in the table; false when no row holds it.
    bool selectDesignedHole(const QString& id);
    bool addDesignedHoleAt(const QString& line, double east, double north, double rl, double azimuth,
                           QString* error = nullptr);
    // Without rl or azimuth the hole keeps its own; an empty line keeps its line.
    bool moveDesignedHole(const QString& id, double east, double north, std::optional<double> rl,
                          std::optional<double> azimuth, const QString& line, QString* error, bool preview);
    bool moveSelectedDesignedHole(double east, double north, std::optional<double> rl, std::optional<double> azimuth,
                                  const QString& line, QString* error = nullptr);
    QString nextDesignedHoleId() const;

    void refreshDesignControls();
    void refreshDesignedHolesTable();
    void commitPendingDesignEdit();

signals:
    void designPlacementModeChanged(bool enabled);
    void selectedDesignedHoleChanged(const QString& id);

private:
    void handleDesignPlacementToggled(bool enabled);
    // Edit mode on (else editModeOff), a row edit committed first, and the model still there.
    bool readyForPickOrDrag(const QString& editModeOff, QString* error);
    void scheduleDesignRowCommit(int row, int column);
    void commitDesignedHoleRow(int row);
    bool readFiniteDesignCell(int row, int column, const QString& label, double* value);
    QString cellText(int row, int column) const;
    void failEdit(const QString& message);
    void removeSelectedDesignedHole();
    void handleDesignSelectionChanged();
    void applyDesignGeoPackageName();
    void chooseDesignGeoPackage();
    void applyDesignHolePrefix();
    void updateRemoveEnabled();
    int selectedRow() const;
    int shownHoleCount() const;

    QPointer<core::drilling::Model> m_model;
    std::function<void(const QString&)> m_showError;
    std::function<void()> m_showPage;
    QTimer* m_designEditTimer = nullptr;
    int m_pendingDesignEditRow = -1;
    QString m_currentDesignedHoleId;
    bool m_fillingDesignTable = false;

    QCheckBox* m_editMode = nullptr;
    QLineEdit* m_geoPackage = nullptr;
    QLineEdit* m_prefix = nullptr;
    QDoubleSpinBox* m_dip = nullptr;
    QDoubleSpinBox* m_depth = nullptr;
    QLineEdit* m_label = nullptr;
    QLineEdit* m_comment = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_remove = nullptr;
};

// Trimmed; empty becomes "drill-design.gpkg"; ".gpkg" appended unless it ends so in any case.
QString normalizeDesignGeoPackageName(const QString& text);

}  // namespace ui
