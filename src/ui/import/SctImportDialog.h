#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace ui {

class EpsgSelectorWidget;

// Scans a folder tree for SCT sections and converts the checked ones into a new project. Both
// runs are off the GUI thread; a scan can be cancelled, a conversion (bounded, staged) cannot.
class SctImportDialog : public QDialog {
public:
    explicit SctImportDialog(QWidget* parent = nullptr);
    ~SctImportDialog() override;

    void scan();
    void importSections();
    QStringList selectedSctPaths() const;
    void applyFilter();
    void updateSelectionStatus();
    QString destinationFolder() const;

    // While a scan runs this asks it to stop; while a conversion runs it does nothing.
    void reject() override;

private:
    void setBusy(bool busy, bool cancellable);
    void setFilteredChecks(bool checked);

    QLineEdit* sourceFolderEdit = nullptr;
    QLineEdit* filterEdit = nullptr;
    QLineEdit* destinationFolderEdit = nullptr;
    EpsgSelectorWidget* crsSelector = nullptr;
    QTableWidget* sectionTable = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* scanButton = nullptr;
    QPushButton* createProjectButton = nullptr;
    bool busy = false;

    QWidget* content = nullptr;  // everything above the buttons
    std::shared_ptr<std::atomic_bool> scanCancel;  // set while a scan runs
};

}  // namespace ui
