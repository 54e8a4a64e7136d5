#pragma once

// The project packager window: a preview of what packaging would do, and the two operations
// (copy linked files into the project and restart, or a portable ZIP).

#include "packager/PackageOperations.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QCheckBox;
class QSpinBox;
class QTreeWidget;
class QFormLayout;

namespace settings {
class SettingsIO;
}

namespace ui {

class ProjectPackagerDialog : public QDialog {
public:
    ProjectPackagerDialog(settings::SettingsIO& settings, QStringList folders, QWidget* parent = nullptr);

    const packager::Result& packageResult() const { return m_result; }

    void refreshPreview();
    void updateOperationMode();
    void browseZipFile();
    void showFileContextMenu(const QPoint& position);
    void package();

    static QString subsampledZipPath(const QString& path, int step);

    // Tests pick the browsed file name; the default asks with a file dialog.
    using SaveFileChooser = std::function<QString(QWidget* parent, const QString& start)>;
    static void setSaveFileChooser(SaveFileChooser chooser);

private:
    QString defaultZipPath() const;
    bool zipMode() const;

    settings::SettingsIO& m_settings;
    QStringList m_folders;
    packager::Plan m_plan;
    packager::ArchivePlan m_archivePlan;
    packager::Result m_result;
    bool m_running = false;

    QFormLayout* m_form = nullptr;
    QLineEdit* m_projectFolder = nullptr;
    QRadioButton* m_copyMode = nullptr;
    QRadioButton* m_zipMode = nullptr;
    QLineEdit* m_destination = nullptr;
    QWidget* m_zipRow = nullptr;
    QLineEdit* m_zipFilename = nullptr;
    QWidget* m_subsampleRow = nullptr;
    QCheckBox* m_includeSubprojects = nullptr;
    QSpinBox* m_subsample = nullptr;
    QCheckBox* m_includeAllFiles = nullptr;
    QTreeWidget* m_files = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_packageButton = nullptr;
};

}  // namespace ui
