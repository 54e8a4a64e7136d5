#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <limits>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ui {

// A line offered for selection.
struct LineSelectionEntry {
    int index = -1;  // the caller's own index, carried through untouched
    QString id;      // identity of the line
    QString label;   // shown; the id when blank
    double azimuth = std::numeric_limits<double>::quiet_NaN();  // degrees from grid north
};

// The filter controls as callers save and restore them.
struct LineSelectionFilterState {
    QString text;
    bool eastWest = false;
    bool northSouth = false;
    int directionIndex = 0;
    double azimuthFrom = 0.0;
    double azimuthTo = 360.0;
};

// Two lists, available and selected lines, with filters by name and direction. Filters only
// hide lines: a hidden selected line stays selected (allSelectedLineIds), while
// selectedLineIds and selectedLines report what the selected list shows.
class LineSelectionWidget : public QWidget {
    Q_OBJECT

public:
    explicit LineSelectionWidget(QWidget* parent = nullptr);

    void setLines(const QList<LineSelectionEntry>& lines, const QStringList& selectedIds);

    QStringList selectedLineIds() const;
    QList<LineSelectionEntry> selectedLines() const;
    bool hasSelection() const;
    QStringList allSelectedLineIds() const;
    QString currentSelectedLineId() const;

    LineSelectionFilterState filterState() const;
    void setFilterState(const LineSelectionFilterState& state);

signals:
    void selectionChanged();

public slots:
    void handleAdd();
    void handleRemove();
    void handleAddAll();
    void handleClear();
    void handleAvailableDoubleClick();
    void handleSelectedDoubleClick();
    void handleFilterChanged();

private:
    // The filter controls read once per pass over the lines.
    struct Filter {
        QString text;
        bool eastWest;
        bool northSouth;
        int direction;
        double azimuthFrom;
        double azimuthTo;
        bool matches(const LineSelectionEntry& line) const;
    };
    Filter currentFilter() const;
    bool filterActive() const;
    void refreshLists();

    QList<LineSelectionEntry> m_lines;
    QStringList m_lineTexts;         // shown text of each line
    std::vector<int> m_sortedOrder;  // line indices in shown order
    QSet<QString> m_selectedIds;
    bool m_refreshing = false;

    QLineEdit* m_filterEdit = nullptr;
    QCheckBox* m_eastWest = nullptr;
    QCheckBox* m_northSouth = nullptr;
    QComboBox* m_direction = nullptr;
    QWidget* m_azimuthRow = nullptr;
    QDoubleSpinBox* m_azimuthFrom = nullptr;
    QDoubleSpinBox* m_azimuthTo = nullptr;
    QLabel* m_availableLabel = nullptr;
    QLabel* m_selectedLabel = nullptr;
    QListWidget* m_availableList = nullptr;
    QListWidget* m_selectedList = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_addAllButton = nullptr;
    QPushButton* m_clearButton = nullptr;
};

}  // namespace ui
