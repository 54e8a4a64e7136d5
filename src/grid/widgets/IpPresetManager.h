#pragma once

// The "Manage IP Presets" dialog of the grid window: a working copy of the presets with their
// names, switches and rule tables, handed back only when the user confirms.

#include "grid/IpPresets.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace grid {

// One table row for the rule: Enabled, File mask, Stretch (combo), Invert, Sun shade, Clip %,
// IPD Y offset (m).
void addIpRuleRow(QTableWidget* table, const IpRule& rule);
// The rules of the rows, in order; rows with a blank mask are skipped, numbers outside their
// limits dropped, other extras gone. The default rules when no row gives one.
QList<IpRule> readIpRulesFromTable(const QTableWidget* table);
// An extras number as the table shows it: six significant digits ("99.5", "2.5e+06").
QString ipExtraNumberText(const QVariant& value);

class IpPresetManagerDialog : public QDialog {
    Q_OBJECT
public:
    // `promptParent` owns the name prompts (the grid window).
    IpPresetManagerDialog(const QList<IpPreset>& presets, int activeIndex, QWidget* promptParent,
                          QWidget* parent = nullptr);

    const QList<IpPreset>& workingPresets() const { return m_presets; }
    // The list's current row within the working presets.
    int chosenIndex() const;
    void showIpPresetInEditor(int index);
    void storeIpPresetFromEditor(int index);

    QListWidget* presetList() const { return m_list; }
    QTableWidget* rulesTable() const { return m_table; }
    QCheckBox* loadLastPolygonCheck() const { return m_loadLastPolygon; }
    QCheckBox* autoShowContoursCheck() const { return m_autoShowContours; }
    QCheckBox* autoShowIpdCheck() const { return m_autoShowIpd; }

    void addPreset();
    void renamePreset();
    void duplicatePreset();
    void deletePreset();
    void addRule();
    void removeSelectedRule();

public slots:
    void accept() override;

private:
    void handleCurrentRowChanged(int row);

    QList<IpPreset> m_presets;
    int m_shown = -1;
    QWidget* m_promptParent = nullptr;
    QListWidget* m_list = nullptr;
    QTableWidget* m_table = nullptr;
    QCheckBox* m_loadLastPolygon = nullptr;
    QCheckBox* m_autoShowContours = nullptr;
    QCheckBox* m_autoShowIpd = nullptr;
};

}  // namespace grid
