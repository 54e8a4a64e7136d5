#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
struct EpsgCatalogEntry;

namespace ui {

// Modal chooser of a coordinate reference: a search over the built-in EPSG catalogue and the
// user's recent references. It returns text and never writes settings; callers normalise,
// store and remember what it returns.
class EpsgPickerDialog : public QDialog {
    Q_OBJECT

public:
    explicit EpsgPickerDialog(QWidget* parent = nullptr);

    void setRecentSelections(const QStringList& texts);
    void setInitialText(const QString& text);
    QString selectedText() const { return m_selectedText; }

public slots:
    void filterCatalog(const QString& pattern);
    void handleCatalogActivated(QListWidgetItem* item);
    void handleRecentActivated(QListWidgetItem* item);
    void acceptSelection();

private:
    void takeItem(const QListWidgetItem* item);
    void rebuildRecentList();

    QLabel* m_recentLabel = nullptr;
    QListWidget* m_recentList = nullptr;
    QLabel* m_catalogLabel = nullptr;
    QLineEdit* m_searchEdit = nullptr;
    QListWidget* m_catalogList = nullptr;
    QLabel* m_resultsLabel = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QList<const EpsgCatalogEntry*> m_filteredEntries;
    QStringList m_recentSelections;
    QString m_selectedText;
    bool m_filling = false;
};

}  // namespace ui
