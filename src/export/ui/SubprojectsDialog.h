#pragma once

// Edits the parent project's subproject list: add folders (chooser or drop), remove, reorder,
// switch the whole list off, and ask for the parent's settings to be copied to every listed
// folder. The dialog itself reads and writes no settings.

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QListWidget;
class QMimeData;
class QPushButton;

namespace ui {

class SubprojectsDialog : public QDialog {
    Q_OBJECT
public:
    SubprojectsDialog(const QString& parentFolder, const QStringList& entries, bool disabled, QWidget* parent = nullptr);

    // The stored entry of every row, in row order.
    QStringList subprojectFolders() const;
    bool subprojectsDisabled() const;

    // Adds the folders not yet listed (the parent itself never); the rest go into one warning.
    void addFolders(const QStringList& paths);
    // -1 moves the selected rows up one, +1 down; a block at an edge stays.
    void moveSelection(int step);
    // The local folders a drag carries; empty when any of its URLs is something else.
    static QStringList localFoldersFromMimeData(const QMimeData* mime);

signals:
    void copyParentSettingsRequested(const QStringList& references);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateControls();
    void updateMoveButtons();
    QString resolvedEntry(const QString& entry) const;

    QString m_parentFolder;
    QCheckBox* m_disabled = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
    QPushButton* m_copy = nullptr;
};

}  // namespace ui
