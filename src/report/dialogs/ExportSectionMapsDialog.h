#pragma once

#include "ui/common/widgets/LineSelectionWidget.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace ui {

class LayoutDesignerBridge;
struct SectionMapLayout;
struct SectionMapReport;

// "Export Layout": the layout to use (a file, or the project's default held in memory), the
// designer, layouts written from the default or from a template, and one page per chosen line
// written as PNG or PDF.
class ExportSectionMapsDialog : public QDialog {
    Q_OBJECT
public:
    // (line index, layout, cancelled, status, error) -> the line's page; a null picture on failure.
    using RenderLine = std::function<SectionMapReport(int, const SectionMapLayout&, const std::function<bool()>&,
                                                      const std::function<void(const QString&)>&, QString*)>;
    // Replaces the message boxes in tests: (icon, text, buttons, folder offered) -> the answer.
    using MessageHook = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString&,
                                                                  QMessageBox::StandardButtons, const QString&)>;

    ExportSectionMapsDialog(const QList<LineSelectionEntry>& lines, const QStringList& preselectedIds,
                            const QString& projectFolder, RenderLine renderLine, QWidget* parent,
                            const QJsonObject& defaultLayout, const QJsonObject& designerContext);
    ~ExportSectionMapsDialog() override;

    void launchDesigner();
    bool loadLayoutJson(QJsonObject* layout, QString* error) const;
    void saveLayoutAs(const QJsonObject& layout, const QString& caption, const QString& sourcePath);
    void saveDefaultLayout();
    bool buildExportLayout(SectionMapLayout* layout, QString* error) const;
    void exportMaps();
    void generateFromTemplate();

    QString layoutPath() const;
    QString defaultLayoutPath() const { return m_defaultLayoutPath; }
    const QJsonObject& defaultLayout() const { return m_defaultLayout; }
    LineSelectionWidget* lineSelection() const { return m_lineSelection; }
    LayoutDesignerBridge* designerBridge() const { return m_designerBridge; }

    void setMessageHookForTests(MessageHook hook) { m_messageHook = std::move(hook); }
    // The processor count the workers box offers; 0 restores the machine's own.
    static void setProcessorCountForTests(int count);

protected:
    virtual QString chooseTemplatePath();
    virtual QString chooseLayoutSavePath(const QString& caption);

private:
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        const QString& title = {});
    void showSummary(const QString& text, const QString& folder);

    LineSelectionWidget* m_lineSelection = nullptr;
    QLineEdit* m_layoutPathEdit = nullptr;
    QLineEdit* m_outputFolderEdit = nullptr;
    QRadioButton* m_pdfButton = nullptr;
    QSpinBox* m_workersSpin = nullptr;
    QComboBox* m_widthModeCombo = nullptr;
    QDoubleSpinBox* m_scaleSpin = nullptr;
    QPushButton* m_exportButton = nullptr;
    QList<LineSelectionEntry> m_lines;
    RenderLine m_renderLine;
    QJsonObject m_defaultLayout;
    QJsonObject m_designerContext;
    QString m_projectFolder;
    QString m_defaultLayoutPath;
    LayoutDesignerBridge* m_designerBridge = nullptr;
    MessageHook m_messageHook;
    bool m_exporting = false;
};

// The file stem of a line label: the digits of "Line 1001", "L1001", "line_1001" or "1001",
// otherwise the label, with characters unsafe in file names replaced by "_" and trimmed.
QString sectionMapFileStem(const QString& label);

// "Map Template Profiles": one row per template profile choosing the current profile row that
// supplies it. OK is enabled only while every row has a choice.
QDialog* createProfileMappingDialog(QWidget* parent, const QList<QJsonObject>& templateProfiles,
                                    const QList<QJsonObject>& currentRows);
// The chosen current row of each template profile, in order.
QList<int> profileMappingOf(const QDialog& dialog);

}  // namespace ui
