/*
 * Declares a Qt dialog that collects the settings of a section grid export and hands them back as
 * one Request value. The plain members hold the seeded settings beside the widgets that show them,
 * and validate is const and reports through its two pointers. Because execForRequest returns an
 * optional, a caller has to handle the case in which there is no request.
 */
#pragma once
// "Export Sections": cell sizes, format, output data type and the options of a section grid
// export (GCPs, one CSV, local stations, the DOI cut-out) into one output folder.

#include <QDialog>
#include <QString>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace ui {

class ExportSectionGridsDialog : public QDialog {
    Q_OBJECT
public:
    // The values are written out because setDefaults and m_format carry the format as a plain int;
    // renumbering an entry changes what such an int means.
    enum Format : int { ErMapper = 0, Geosoft = 1, GeoTiff = 2, Csv = 3 };
    enum BelowDoiMode : int { FadeColours = 0, TransparentNoData = 1 };

    struct Request {
        double horizontalCellSize = 1.0;
        double verticalCellSize = 1.0;
        Format format = ErMapper;
        // An int code, not an enum. Its default of 2 equals that of the three data type members
        // below, so a default Request and a fresh dialog agree.
        int outputDataType = 2;
        bool writeGcps = true;
        bool singleCsvFile = false;
        bool useLocalStation = false;
        bool useDoiCutout = false;
        BelowDoiMode belowDoiMode = FadeColours;
        QString outputFolder;
    };

    explicit ExportSectionGridsDialog(QWidget* parent = nullptr);

    void setDefaults(double horizontal, double vertical, const QString& outputFolder, int format, int inputDataType,
                     int outputDataType, bool doiAvailable, bool doiByDefault);
    void setLocalStationAvailable(bool available);
    std::optional<Request> execForRequest();
    bool validate(QString* error, Request* request) const;

public slots:
    void handleBrowse();
    void handleInputChanged();
    void accept() override;

private:
    void buildUi();
    void resetToDefaults();
    void setStatusMessage(const QString& text);
    Format currentFormat() const;

    double m_horizontal = 1.0;
    double m_vertical = 1.0;
    int m_format = ErMapper;
    int m_inputDataType = 2;
    int m_outputDataType = 2;
    int m_geoTiffDataType = 2;
    bool m_writeGcps = true;
    bool m_doiAvailable = false;
    bool m_localStationAvailable = false;
    bool m_doiByDefault = true;
    QString m_folder;

    // Null until the widgets are made, so code that can run earlier has to test them first.
    QDoubleSpinBox* m_horizontalBox = nullptr;
    QDoubleSpinBox* m_verticalBox = nullptr;
    QComboBox* m_formatBox = nullptr;
    QLabel* m_inputType = nullptr;
    QComboBox* m_outputType = nullptr;
    QCheckBox* m_gcps = nullptr;
    QCheckBox* m_singleCsv = nullptr;
    QCheckBox* m_localStation = nullptr;
    QCheckBox* m_doi = nullptr;
    QComboBox* m_belowDoi = nullptr;
    QLineEdit* m_folderBox = nullptr;
    QLabel* m_status = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

}  // namespace ui
