/*
 * Collects the settings of one plan slice export and hands them back as a Request. A caller first
 * passes ranges, paths and field names to setDefaults and then calls execForRequest, which resets
 * the inputs to those defaults and runs the dialog. The widgets hold the working state, and
 * validate is where it is read into a Request.
 */
#pragma once
// "Export Plan Slices": depth or RL levels, the CSV file, an optional station filter on one
// auxiliary field, the DOI cut-out and whether the values stay as auxiliary fields in memory.

#include <QDialog>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace ui {

class FloatInputWidget;

class ExportDepthSlicesDialog : public QDialog {
    Q_OBJECT
public:
    enum SliceType : int { Depth = 0, Rl = 1 };
    // The values equal the row order of the condition box, which stores them as item data; change
    // both together.
    enum FilterCondition : int { Less = 0, LessOrEqual = 1, Greater = 2, GreaterOrEqual = 3, Equal = 4, NotEqual = 5 };

    struct Request {
        SliceType sliceType = Depth;
        double start = 0.0;
        double end = 0.0;
        double increment = 1.0;
        QString outputPath;  // as typed, trimmed
        bool storeAsAuxiliaryFields = false;
        bool useDoiCutout = false;
        bool filterEnabled = false;
        // Filled from the field box even when filterEnabled is false, so check that flag first.
        QString filterField;
        FilterCondition filterCondition = Less;
        // Stays 0.0 when the filter is off.
        double filterValue = 0.0;
    };

    explicit ExportDepthSlicesDialog(QWidget* parent = nullptr);

    void setDefaults(double startDepth, double endDepth, double depthIncrement, double startRl, double endRl,
                     double rlIncrement, const QString& depthPath, const QString& rlPath,
                     const QStringList& auxFieldNames, bool doiAvailable, bool doiByDefault);
    std::optional<Request> execForRequest();
    bool validate(QString* error, Request* request) const;

public slots:
    void handleBrowse();
    void handleModeChanged();
    void handleInputChanged();
    void accept() override;

private:
    void buildUi();
    void resetToDefaults();
    void applySliceType();
    void updateFilterControls();
    bool isRlMode() const;
    void setStatusMessage(const QString& text);
    QString defaultPathForMode() const;

    // Used until setDefaults replaces them. Each slice type keeps its own start, end and
    // increment, because the spin boxes show only one type at a time.
    double m_startDepth = 50.0;
    double m_endDepth = 200.0;
    double m_depthIncrement = 50.0;
    double m_startRl = 0.0;
    double m_endRl = 100.0;
    double m_rlIncrement = 50.0;
    QString m_depthPath;
    QString m_rlPath;
    // Without empty names or duplicates, sorted for display.
    QStringList m_fields;
    bool m_doiAvailable = false;
    bool m_doiByDefault = true;
    QString m_confirmedPath;  // empty: no replacement confirmed

    // Null until buildUi creates them.
    QRadioButton* m_depth = nullptr;
    QRadioButton* m_rl = nullptr;
    QLabel* m_startLabel = nullptr;
    QLabel* m_endLabel = nullptr;
    QDoubleSpinBox* m_start = nullptr;
    QDoubleSpinBox* m_end = nullptr;
    QDoubleSpinBox* m_increment = nullptr;
    QLineEdit* m_path = nullptr;
    QCheckBox* m_store = nullptr;
    QCheckBox* m_doi = nullptr;
    QCheckBox* m_filter = nullptr;
    QComboBox* m_field = nullptr;
    QComboBox* m_condition = nullptr;
    FloatInputWidget* m_value = nullptr;
    QLabel* m_status = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

}  // namespace ui
