#pragma once

#include "core/ArchiveRecords.h"
#include "datareaders/DatasetReader.h"
#include "import/LineDirectionScan.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace ui {

// Previews and picks line azimuths found in a second source or in a project field; it changes
// nothing itself, the command applies selectedResults.
class LineDirectionsDialog : public QDialog {
    Q_OBJECT
public:
    LineDirectionsDialog(const core::archive::Manifest& manifest, const QString& projectFolder,
                         datareaders::DatasetReaderFactory factory = {}, QWidget* parent = nullptr);

    QList<qirdata::LineDirectionResult> selectedResults() const;
    QString scanDescription() const;

    // Replaces the file chooser behind both "Browse..." buttons (tests); empty restores it.
    using OpenFileChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& start,
                                                  const QString& filter)>;
    static void setOpenFileChooser(OpenFileChooser chooser);

private:
    enum class PathRow { Data, Definition };

    void readFields();
    void preview();
    void invalidatePreview();
    void updateControlStates();
    core::archive::ImportMapping sourceMapping() const;
    void browseForFile(PathRow row);
    QLineEdit* addPathRow(class QFormLayout* form, const QString& label, PathRow row);
    QComboBox* addFieldPickerRow(class QFormLayout* form, const QString& label);
    bool projectSource() const;
    bool gdbSource() const;
    int method() const;
    void showResults();

    core::archive::Manifest m_manifest;
    QString m_projectFolder;
    datareaders::DatasetReaderFactory m_factory;
    QList<qirdata::LineDirectionResult> m_results;

    QComboBox* m_source = nullptr;
    QLineEdit* m_dataPath = nullptr;
    QPushButton* m_dataBrowse = nullptr;
    QLineEdit* m_definitionPath = nullptr;
    QPushButton* m_definitionBrowse = nullptr;
    QComboBox* m_delimiter = nullptr;
    QCheckBox* m_header = nullptr;
    QComboBox* m_method = nullptr;
    QComboBox* m_lineField = nullptr;
    QComboBox* m_eastingField = nullptr;
    QComboBox* m_northingField = nullptr;
    QComboBox* m_valueField = nullptr;
    QComboBox* m_requireField = nullptr;
    QCheckBox* m_numericMatching = nullptr;
    QLineEdit* m_nullValue = nullptr;
    QSpinBox* m_gdbInterval = nullptr;
    QLabel* m_status = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_apply = nullptr;
};

}  // namespace ui
