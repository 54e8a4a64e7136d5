#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QTableWidget;

namespace ui {

// Available channels on the left (filtered by category: 0 core, 1 auxiliary, 2 digitised;
// a channel without a category counts as core), selected channels in a table on the right,
// whose further columns callers fill themselves. Items show field labels and hold the keys.
class ChannelSelectionWidget : public QWidget {
    Q_OBJECT

public:
    explicit ChannelSelectionWidget(const QStringList& columnHeaders = {}, QWidget* parent = nullptr);

    void setAvailableChannels(const QStringList& names, const QHash<QString, int>& categories);
    void setSelectedChannels(const QStringList& names);
    QStringList selectedChannels() const;
    void setListTitles(const QString& availableTitle, const QString& selectedTitle);
    void setSelectedCountFormat(const QString& format);

    // For dialogs that hide the category boxes or restyle the table.
    QWidget* categoryFilterRow() const { return m_categoryRow; }
    QTableWidget* selectedTable() const { return m_table; }

signals:
    void selectionChanged();

public slots:
    void handleAddChannels();
    void handleRemoveChannels();
    void handleAddAllChannels();
    void handleClearSelectedChannels();
    void handleChannelFilterChanged();

private:
    void refreshAvailableChannels();
    void updateAvailableListWidth();
    void moveChannelsToSelected();
    void moveChannelsToAvailable();
    void fillTable(const QStringList& names);
    void updateCountLabel();
    bool categoryShown(const QString& name) const;

    QListWidget* m_availableList = nullptr;
    QWidget* m_categoryRow = nullptr;
    QCheckBox* m_coreBox = nullptr;
    QCheckBox* m_auxBox = nullptr;
    QCheckBox* m_digitisedBox = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_countLabel = nullptr;
    QLabel* m_availableTitle = nullptr;
    QLabel* m_selectedTitle = nullptr;
    QString m_countFormat;
    QStringList m_allChannels;
    QHash<QString, int> m_categories;
};

}  // namespace ui
