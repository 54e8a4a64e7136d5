#pragma once

// The window in which a user keeps the list of Libraries and configures one Playbook at a time:
// parameter mappings, entry and recovery scripts, arguments and where a run's results are found.

#include "processing/external/PlaybookLibrary.h"

#include <QDialog>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace ui {

class LibraryConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit LibraryConfigDialog(QWidget* parent = nullptr);
    ~LibraryConfigDialog() override;

private:
    void showError(const QString& message);
    void fillLibraries();
    void fillPlaybooks();
    void addLibrary();
    void removeLibrary();
    void selectPlaybook(int row);
    void fillControls();
    void updateFieldChoices(QComboBox* mode, QComboBox* field, const QStringList& names);
    // The typed mapping of the row whose Field / reference editor this is, taken into the playbook.
    void commitField(QComboBox* field);
    bool collect();
    // Collects the controls, runs the step on the current playbook and refills the controls;
    // false, with the error shown, when any of it fails.
    bool collectAndRun(const std::function<bool(QString* error)>& step);
    bool collectAndRescan();
    void rescan();
    void smartRules();
    void editFile();
    void openOccurrence(int row, int column);
    void afterEdit(const QString& relativePath);
    bool editPlaybookFile(const QString& relativePath, const QString& placeholder, int line);
    void showFolder();
    void save();

    QList<processing::external::PlaybookEntry> m_entries;
    QJsonObject m_playbook;
    QString m_folder;
    bool m_populating = false;
    QListWidget* m_libraries = nullptr;
    QListWidget* m_playbooks = nullptr;
    QTableWidget* m_parameters = nullptr;
    QListWidget* m_files = nullptr;
    QComboBox* m_entry = nullptr;
    QComboBox* m_recovery = nullptr;
    QLineEdit* m_arguments = nullptr;
    QComboBox* m_importJson = nullptr;
    QLineEdit* m_resultData = nullptr;
    QLineEdit* m_resultDefinition = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_save = nullptr;
};

}  // namespace ui
