#pragma once

// The Export Project Archive dialog: format, an empty destination folder, the scope (all lines,
// a subset polygon drawn on the line map, or chosen lines) and the data fields.

#include "mainwindow/archive_export/ArchiveExportWriter.h"
#include "mainwindow/archive_export/LineMapPreview.h"

#include <QDialog>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QAbstractButton;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

namespace heatmap {
class PlanMapRasterWidget;
}

namespace ui {

class ChannelSelectionWidget;
class LineSelectionWidget;
class PlanDigitisingController;
class PlanMapPreviewWidget;

struct ProjectArchiveExportSelection {
    QString exportDestinationFolder;
    bool temFiles = false;
    bool selectLines = false;
    QList<int> selectedLineIndices;
    bool subsetMode = false;
    QList<QList<QPointF>> subsetPolygons;
    QString sourceProjectName;
    QString sourcePath;
    bool subsetDataFields = false;
    QStringList selectedDataFields;
};

}  // namespace ui

namespace mainwindow {

// The line map of a picking dialog: hidden station cells giving the padded extent, the tracks in
// the theme's colour, following the dialog's palette.
void setupLineMapView(heatmap::PlanMapRasterWidget* map, const QString& objectName, const LineMapPreview& preview,
                      QWidget* dialog);

class ProjectArchiveExportDialog : public QDialog {
    Q_OBJECT
public:
    ProjectArchiveExportDialog(const core::ProjectDataset& dataset, const QString& initialDestination,
                               const QString& projectFolder, const QString& defaultSourceProjectName,
                               QWidget* parent = nullptr);

    // The first rule the choices break, or empty when Export may be pressed.
    QString validateExportSelection() const;
    // The choices after Export was accepted.
    ui::ProjectArchiveExportSelection selection() const;

    // A subset file read into the polygon editor; false (warning shown, nothing changed) on failure.
    bool loadSubsetFile(const QString& path);
    // The name "Save config..." proposes, inside the initial destination.
    QString proposedConfigPath() const;
    bool saveSubsetConfigTo(const QString& path);
    void expandPolygonToBounds();
    void clearPolygon();

    QList<QPointF> polygon() const { return m_polygon; }
    ui::PlanDigitisingController* digitisingController() const { return m_controller; }

private:
    // The dialog's parts, built in order.
    void addFormatRow(QVBoxLayout* layout);
    QPushButton* addDestinationRow(QVBoxLayout* layout, const QString& initialDestination, const QString& projectFolder);
    void addScopeRow(QVBoxLayout* layout);
    QPushButton* addExtentTab();
    void addFieldsTab();
    QDialogButtonBox* addButtons(QVBoxLayout* layout);
    void setupPolygonEditor();
    void setupFieldLists();
    void connectControls(QPushButton* browse, QPushButton* load, QDialogButtonBox* buttons);
    void buildLineList(const core::ProjectDataset& dataset);
    void refreshExportDialog();
    void chooseExportDestination();
    void loadSubsetPolygonIntoDialog();
    void saveSubsetConfig();
    void acceptExportDialog();

    QString m_initialDestination;
    QString m_projectFolder;
    QString m_defaultSourceProjectName;
    LineMapPreview m_preview;
    mainwindow::ExportDataFields m_fields;
    QList<QPointF> m_polygon;
    QString m_sourceProjectName;
    QString m_loadedFile;
    int m_selectLinesTab = 1;

    QRadioButton* m_archiveFormat = nullptr;
    QRadioButton* m_temFormat = nullptr;
    QLineEdit* m_destination = nullptr;
    QRadioButton* m_scopeAll = nullptr;
    QRadioButton* m_scopeSubset = nullptr;
    QRadioButton* m_scopeLines = nullptr;
    QTabWidget* m_tabs = nullptr;
    QStackedWidget* m_extentStack = nullptr;
    ui::PlanMapPreviewWidget* m_map = nullptr;
    ui::PlanDigitisingController* m_controller = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_reason = nullptr;
    QPushButton* m_saveConfig = nullptr;
    QPushButton* m_expand = nullptr;
    QPushButton* m_clear = nullptr;
    ui::LineSelectionWidget* m_lines = nullptr;
    QRadioButton* m_fieldsAll = nullptr;
    QRadioButton* m_fieldsSubset = nullptr;
    ui::ChannelSelectionWidget* m_fieldWidget = nullptr;
    QPushButton* m_export = nullptr;
};

// Runs the dialog (through `run` when given, else exec) and returns the choices, or nothing
// after Cancel.
std::optional<ui::ProjectArchiveExportSelection> promptProjectArchiveExportSelectionDialogImpl(
    QWidget* parent, const core::ProjectDataset& dataset, const QString& initialDestination, const QString& projectFolder,
    const QString& defaultSourceProjectName, const std::function<int(QDialog&)>& run = {});

}  // namespace mainwindow
