#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;

namespace ui {

// Grid files to process: available and selected lists with a filter on the full path. The
// filter only hides grids; hidden selected grids stay selected and are returned.
class GridSelectionWidget : public QWidget {
    Q_OBJECT

public:
    explicit GridSelectionWidget(QWidget* parent = nullptr);

    // Paths are made absolute; duplicates and blanks are dropped; preselected paths that are
    // not among the grids (compared case-sensitively) are ignored.
    void setAvailableGrids(const QStringList& grids, const QStringList& preselected);
    // Absolute paths in the order of the available grids (by file name).
    QStringList selectedGrids() const;

signals:
    void selectionChanged();

private:
    void refreshLists();
    void moveSelectedItems(QListWidget* list, bool add);
    void setMatchingGridsSelected(bool selected);
    bool matchesFilter(const QString& path) const;

    QStringList m_availableGrids;
    QSet<QString> m_selectedSet;
    QLineEdit* m_filterEdit = nullptr;
    QListWidget* m_availableList = nullptr;
    QListWidget* m_selectedList = nullptr;
    QLabel* m_availableTitle = nullptr;
    QLabel* m_selectedTitle = nullptr;
};

}  // namespace ui
