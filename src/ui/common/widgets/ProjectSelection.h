#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMessageBox;
class QDialogButtonBox;
class QWidget;

// The canonical form of a project location: absolute, links resolved when it exists, cleaned.
QString normalizeProjectLocation(const QString& path);

// The error text for a location, empty when it may be opened: a native TEM file, or a folder
// with CDI or TEM files, a project archive, or an enabled subproject other than itself.
QString validateProjectLocation(const QString& path);

enum WelcomeChoice { WelcomeOpenProject = 0, WelcomeImportData = 1, WelcomeClosed = 2 };
// The box shown when no project is known yet; returns a WelcomeChoice.
int showWelcomeDialog(QWidget* parent);
// The welcome box itself, not yet shown (owned by the caller).
QMessageBox* createWelcomeBox(QWidget* parent);
// The box that says why a location was not opened, offering "Open Project..." again.
QMessageBox* createUnableToOpenBox(const QString& error, QWidget* parent);

// "Select Project": recent projects plus a free path.
class RecentProjectsDialog : public QDialog {
    Q_OBJECT
public:
    RecentProjectsDialog(const QStringList& recentFolders, QWidget* parent = nullptr);

    QString selectedPath() const { return m_selectedPath; }

    QListWidget* recentList() const { return m_list; }
    QLineEdit* pathEdit() const { return m_pathEdit; }
    QDialogButtonBox* buttonBox() const { return m_buttons; }

private:
    void updateOkButton();
    void acceptSelection();
    void acceptItem(QListWidgetItem* item);
    void browseForFolder();
    void openTemFile();

    QListWidget* m_list = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QString m_selectedPath;
};

// Asks until a location validates or the user gives up (then empty). A non-empty initial path
// is validated first; the dialog opens only when it is empty or refused.
QString chooseProjectLocation(const QStringList& recentFolders, QWidget* parent, const QString& initialPath);
