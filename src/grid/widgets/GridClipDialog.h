#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class GridSelectionWidget;

// What the Range Clipping dialog hands back.
struct GridClipRequest {
    QString workingFolder;
    QString outputFolder;
    QStringList grids;  // absolute, in the order of the dialog's list
    double percentage = 99.0;
};

// Grids of one folder, an output folder and the central percentage to keep.
class GridClipDialog : public QDialog {
    Q_OBJECT

public:
    explicit GridClipDialog(QWidget* parent = nullptr);

    // No grid is selected; an empty initial output folder takes the proposal for the percentage.
    void setInputs(const QString& workingFolder, const QStringList& grids, const QString& initialOutputFolder);
    std::optional<GridClipRequest> execRequest();
    bool validate(QString* error, GridClipRequest* request) const;
    // <working folder>/clip_<percentage token>; empty without a working folder.
    QString defaultOutputFolder() const;
    void showValidationMessage(const QString& text);

    void accept() override;

public slots:
    void handleBrowseOutputFolder();
    void handleInputChanged();

private:
    void buildUi();

    QString m_workingFolder;
    QString m_lastAutoOutputFolder;
    bool m_updating = false;
    QLabel* m_workingLabel = nullptr;
    QLineEdit* m_outputEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QComboBox* m_methodCombo = nullptr;
    QDoubleSpinBox* m_percentSpin = nullptr;
    GridSelectionWidget* m_grids = nullptr;
    QLabel* m_messageLabel = nullptr;
    QPushButton* m_okButton = nullptr;
};

}  // namespace ui
