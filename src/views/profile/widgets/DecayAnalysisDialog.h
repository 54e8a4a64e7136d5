#pragma once

#include "views/profile/DecayAnalysis.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace ui {

class FloatInputWidget;

// One TEM component offered for the scan, with what the caller counted of it.
struct DecayAnalysisComponentRow {
    QString key;
    QString label;
    qint64 lineCount = 0;
    qint64 stationCount = 0;
    qint64 seriesCount = 0;
};

// Edits the project's "decayAnalysis/" settings: every change is checked, staged at once and
// announced, so the profile redraws its analysis shading while the user types. Run mode adds the
// outputs of a project-wide run and a Calculate button.
class DecayAnalysisDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode { Preview = 0, Run = 1 };

    // projectFolder is the loaded project's folder, where the proposed CSV file goes.
    DecayAnalysisDialog(const QList<DecayAnalysisComponentRow>& components, QWidget* parent = nullptr,
                        int mode = Preview, const QString& projectFolder = QString());

    QStringList selectedComponentKeys() const;
    DecayAnalysisOptions options() const;
    void saveSettings() const;

    QTreeWidget* componentTree() const { return m_tree; }
    FloatInputWidget* scanFromField() const { return m_minTime; }
    QCheckBox* limitEndTimeBox() const { return m_useMaxTime; }
    FloatInputWidget* scanToField() const { return m_maxTime; }
    FloatInputWidget* minAbsAmplitudeField() const { return m_minAbs; }
    QSpinBox* minConsecutiveSpin() const { return m_minRun; }
    QSpinBox* minStrongSpin() const { return m_minStrong; }
    FloatInputWidget* minFractionField() const { return m_minFraction; }
    QCheckBox* auxOutputBox() const { return m_writeAux; }
    QLineEdit* labelEdit() const { return m_label; }
    QCheckBox* exportCsvBox() const { return m_exportCsv; }
    QLineEdit* csvPathEdit() const { return m_csvPath; }
    QPushButton* browseButton() const { return m_browse; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* calculateButton() const { return m_calculate; }

signals:
    void previewChanged();
    void exportRequested();

private:
    void addRunOutputRows(QFormLayout* form);
    void connectFields(bool run);
    void loadSettings();
    void updateValidation();
    void populateComponentTree();
    void applyComponentSelection(const QStringList& keys);
    void browseCsvPath();
    void refresh();
    void onExportCsvToggled(bool checked);
    // The shown value, or the field's default when it is empty or does not parse.
    double fieldValue(const FloatInputWidget* field, double fallback) const;

    QList<DecayAnalysisComponentRow> m_components;
    int m_mode = Preview;
    QString m_projectFolder;
    QTreeWidget* m_tree = nullptr;
    FloatInputWidget* m_minTime = nullptr;
    QCheckBox* m_useMaxTime = nullptr;
    FloatInputWidget* m_maxTime = nullptr;
    FloatInputWidget* m_minAbs = nullptr;
    QSpinBox* m_minRun = nullptr;
    QSpinBox* m_minStrong = nullptr;
    FloatInputWidget* m_minFraction = nullptr;
    QCheckBox* m_writeAux = nullptr;
    QLineEdit* m_label = nullptr;
    QCheckBox* m_exportCsv = nullptr;
    QLineEdit* m_csvPath = nullptr;
    QPushButton* m_browse = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_calculate = nullptr;
};

// The options of a run: taken (and the settings staged again) while the dialog is shown, or
// after exec() accepts it; nothing otherwise.
std::optional<DecayAnalysisOptions> runDecayAnalysisDialog(DecayAnalysisDialog& dialog);

FloatInputWidget* createDecayAnalysisNumberField(QWidget* parent, double minimum, double maximum, int decimals,
                                                 const QString& placeholder, const QString& inputToolTip,
                                                 const QString& unitText, const QString& unitToolTip);

}  // namespace ui
