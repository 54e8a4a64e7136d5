#pragma once
// "Export CDI Section Views": cell sizes, registration offset, legend, DOI cut-out, packaging,
// output and lines of the CDI section view export. It validates as the inputs change and asks
// before an existing ZIP is replaced; it exports nothing itself.

#include "ui/common/widgets/LineSelectionWidget.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace ui {

struct CdiPlanExportOptions {
    double horizontalCellSize = 1.0;
    double verticalCellSize = 1.0;
    double eastingOffset = 0.0;
    double northingOffset = 0.0;
    QStringList lineIds;
    int legendOrientation = 0;  // 0 vertical, 1 horizontal
    bool useDoiCutout = false;
    int belowDoiMode = 0;  // 0 faded colours, 1 transparent
    bool packageZip = false;
    QString outputPath;  // ends in ".zip" when packaging
};

// What the export remembers of an accepted dialog for the next run in the same project.
struct CdiPlanDialogState {
    CdiPlanExportOptions options;
    QStringList selectedLineIds;  // including selections the filters hide
    LineSelectionFilterState filter;
};

class ExportCdiPlanDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportCdiPlanDialog(QWidget* parent = nullptr);

    void setLines(const QList<LineSelectionEntry>& lines, const QStringList& preselected);
    void setDefaults(double horizontal, double vertical, const QString& outputPath, bool packaging, bool doiAvailable,
                     bool doiCutout);
    void restoreState(const CdiPlanDialogState& state);
    // Runs the dialog; the options when it was accepted with valid inputs.
    std::optional<CdiPlanExportOptions> execOptions();
    CdiPlanDialogState captureState(const CdiPlanExportOptions& options) const;

    // The first failing check's message, or true with the options filled.
    bool validateInputs(QString* message, CdiPlanExportOptions* options) const;

public slots:
    void handleBrowse();
    void handleInputChanged();
    void handlePackagingToggled(bool checked);
    void accept() override;

private:
    void applyStoredValues();
    void updateOutputLabels();
    void showValidationMessage(const QString& message);
    void dropConfirmation();

    double m_defaultHorizontal = 1.0;
    double m_defaultVertical = 1.0;
    int m_defaultOrientation = 0;
    QString m_defaultOutput;
    bool m_defaultPackaging = false;
    bool m_doiAvailable = false;
    bool m_defaultDoi = true;
    QString m_confirmedPath;  // empty: no replacement confirmed
    bool m_lastPackaging = false;

    QDoubleSpinBox* m_horizontal = nullptr;
    QDoubleSpinBox* m_vertical = nullptr;
    QDoubleSpinBox* m_eastingOffset = nullptr;
    QDoubleSpinBox* m_northingOffset = nullptr;
    QComboBox* m_orientation = nullptr;
    QCheckBox* m_useDoi = nullptr;
    QComboBox* m_belowDoi = nullptr;
    QCheckBox* m_packageZip = nullptr;
    QLabel* m_outputLabel = nullptr;
    QLineEdit* m_output = nullptr;
    LineSelectionWidget* m_lines = nullptr;
    QLabel* m_status = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

}  // namespace ui
