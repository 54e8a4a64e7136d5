#pragma once

// The auxiliary channels drawn over the sections: the records, kept with the project's settings,
// and the table of the section tools that lists and edits them.

#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/AuxiliaryRecords.h"
#include "mainwindow/commands/CommandContext.h"

#include <QList>
#include <QObject>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QTableWidget;
class QTableWidgetItem;

namespace mainwindow {

class AuxiliaryTableCommands : public QObject {
    Q_OBJECT
public:
    explicit AuxiliaryTableCommands(CommandContext& context, QObject* parent = nullptr);

    const QList<AuxiliaryRecord>& records() const { return m_records; }
    // Replaces the records without storing them or touching the table.
    void setRecords(const QList<AuxiliaryRecord>& records) { m_records = records; }
    // Reads the records of the settings' project unless they came from it already.
    void reloadRecords();
    void saveRecords();
    // The records replaced, stored, listed and drawn.
    void applyRecords(const QList<AuxiliaryRecord>& records);
    // The auxiliary channels of the loaded lines; records without a field take the first. A
    // refresh that rescans many stations finishes later, on channelNamesChanged.
    const QStringList& channelNames() const { return m_channelNames; }
    void refreshChannelNames();
    bool channelNamesPending() const { return m_nameCache.isCollecting(); }

    // The control column's table and its buttons: connected once, rows filled from the records.
    void connectTable();
    void rebuildTable();
    void styleHeader();
    // The table drops the colours it took under the previous theme.
    void resetPalette();

    // The user's edits.
    void addRecord();
    void removeCurrentRecord();

signals:
    // The records changed: the sections and the digitising overlays draw them anew.
    void curvesChanged();
    // The channel names were refreshed (the table lists them already).
    void channelNamesChanged();

private:
    QTableWidget* table() const;
    void currentCellChanged(int currentRow);
    void itemChanged(QTableWidgetItem* item);
    void itemDoubleClicked(QTableWidgetItem* item);
    void fieldChanged(QComboBox* combo);
    void styleModeChanged(QComboBox* combo, QLineEdit* scale, QLineEdit* offset);
    void commitNumber(QLineEdit* edit, double AuxiliaryRecord::*fieldOf);
    void commitNullValue(QLineEdit* edit);
    int editorRow(const QObject* editor) const;
    // Stored, and drawn anew.
    void recordsEdited();
    void adoptChannelNames(const QStringList& names);

    CommandContext& m_context;
    QList<AuxiliaryRecord> m_records;
    QStringList m_channelNames;
    AuxChannelNameCache m_nameCache;
    bool m_tableUpdating = false;
    bool m_recordsLoaded = false;
    QString m_recordsFolder;  // the settings store's project folder the records belong to
};

}  // namespace mainwindow
