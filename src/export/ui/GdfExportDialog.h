#pragma once
// "Export GDF": the output file, the lines (all or a chosen set) and the fields written besides
// the fixed columns; the choices load from and save to "*.export-gdf.json" files.

#include "ui/common/widgets/LineSelectionWidget.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace exporting {
struct GdfExportConfig;
}

namespace ui {

class ChannelSelectionWidget;

class GdfExportDialog : public QDialog {
    Q_OBJECT

public:
    enum FieldCategory : int { Core = 0, Auxiliary = 1, TemArray = 2 };

    struct FieldEntry {
        QString name;
        QString label;
        int category = Core;
        bool cdiField = false;
    };

    struct Request {
        QString outputPath;
        bool selectAllLines = true;
        QStringList selectedLineIds;
        bool forceNumericLineId = false;
        bool includeAuxFields = true;
        bool includeTemArrays = true;
        bool includeCdiConductivity = true;
        bool includeCdiDepth = true;
        QStringList selectedAuxFields;
        QStringList selectedTemArrays;
    };

    // The last accepted choices of one project folder, kept for the life of the process.
    struct LastChoices {
        bool hasValue = false;
        QString outputPath;
        bool selectAllLines = true;
        QStringList selectedLineIds;
        bool forceNumericLineId = false;
        bool cdiChecked = true;
        bool auxChecked = true;
        bool temChecked = true;
        QStringList selectedFields;
    };

    explicit GdfExportDialog(QWidget* parent = nullptr);

    // `projectFolder` keys the remembered choices, so one project's choices never come back in
    // another.
    void setDefaults(const QString& defaultOutputPath, const QList<LineSelectionEntry>& lines,
                     const QList<FieldEntry>& fields, const QString& projectFolder = {});
    std::optional<Request> execForRequest();

    static exporting::GdfExportConfig configFromRequest(const Request& request);
    static QStringList selectedFieldsFromConfig(const exporting::GdfExportConfig& config);
    // The remembered choices of a project folder (compared as cleaned paths).
    static LastChoices& lastChoices(const QString& projectFolder);

private slots:
    void handleBrowse();
    void handleLoadConfig();
    void handleSaveConfig();
    void handleChooseLines();
    void handleLineSelectionModeChanged();
    void handleInputChanged();

private:
    void buildUi();
    void setFields(const QList<FieldEntry>& fields);
    void restoreLastChoices();
    void refreshAvailableFields();
    void updateLineSelectionSummary();
    bool validate(QString* error, Request* request);
    void setBoxesBlocked(bool blocked);

    QLineEdit* m_path = nullptr;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_selection = nullptr;
    QPushButton* m_choose = nullptr;
    QCheckBox* m_forceNumeric = nullptr;
    QLabel* m_lineSummary = nullptr;
    QCheckBox* m_cdi = nullptr;
    QCheckBox* m_aux = nullptr;
    QCheckBox* m_tem = nullptr;
    ChannelSelectionWidget* m_fields = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_export = nullptr;

    QString m_defaultOutputPath;
    QString m_projectFolder;
    QList<LineSelectionEntry> m_lines;
    QList<FieldEntry> m_fieldEntries;
    QHash<QString, int> m_categories;
    QStringList m_selectedLineIds;
};

}  // namespace ui
